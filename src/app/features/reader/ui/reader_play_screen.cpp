#include "features/reader/ui/reader_play_screen.h"

#include "features/reader/reader_stage_layout.h"
#include "features/reader/ui/reader_body.h"
#include "shared/platform/wake_signal.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/spinner.h"

#include <QCoroSignal>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Black at 45 % over everything while the tale is being left; it takes every input.
class LeavingLayer : public QWidget {
public:
  explicit LeavingLayer(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leavingLayer"));
    setAccessibleName(QStringLiteral("Leaving"));
    setFocusPolicy(Qt::StrongFocus);
    // It holds the keyboard only to keep it from the page: no ring round the window.
    NorvaneStyle::setOwnFocusMark(this);
    auto *box = new QVBoxLayout(this);
    box->addStretch(1);
    auto *spinner = new Spinner(this);
    spinner->setColor(Qt::white);
    box->addWidget(spinner, 0, Qt::AlignHCenter);
    box->addSpacing(12);
    auto *word = new QLabel(QStringLiteral("Leaving"), this);
    word->setObjectName(QStringLiteral("leavingWord"));
    word->setStyleSheet(QStringLiteral("color: white;"));
    box->addWidget(word, 0, Qt::AlignHCenter);
    box->addStretch(1);
  }

protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 115)); }
  void mousePressEvent(QMouseEvent *event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
  void keyPressEvent(QKeyEvent *event) override { event->accept(); }
};

} // namespace

ReaderPlayScreen::ReaderPlayScreen(std::shared_ptr<PlayStore> store, QString taleId,
                                   std::optional<QString> startPageId, PlayStageMaker stageMaker,
                                   QWidget *parent)
    : QWidget(parent), _stageMaker(std::move(stageMaker)) {
  setObjectName(QStringLiteral("readerPlayScreen"));
  setFocusPolicy(Qt::StrongFocus);
  // The screen fills the window; its stage marks the highlighted choice itself.
  NorvaneStyle::setOwnFocusMark(this);
  NorvaneStyle::apply(this, std::nullopt);
  _session = new PlaySession(std::move(store), std::move(taleId), std::move(startPageId), this);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  const ReaderBody body = makeReaderBody(this, QStringLiteral("playMessage"));
  _body = body.stack;
  _spinnerPage = body.spinnerPage;
  _message = body.message;
  _stageHolder = new QWidget(_body);
  auto *stageBox = new QVBoxLayout(_stageHolder);
  stageBox->setContentsMargins(0, 0, 0, 0);
  _body->addWidget(_stageHolder);
  root->addWidget(_body);

  // The stage brings its own close button; this one serves the states without a stage.
  _close = new IconButton(NorvaneIcon::close, QStringLiteral("Close"), this);
  _close->setObjectName(QStringLiteral("playClose"));
  _close->resize(_close->sizeHint());
  connect(_close, &QAbstractButton::clicked, this, [this] { _leave(); });

  _leaving = new LeavingLayer(this);
  _leaving->hide();

  connect(_session, &PlaySession::changed, this, [this] { _rebuild(); });
  connect(_session, &PlaySession::closeRequested, this, &ReaderPlayScreen::closed);
  _rebuild();
}

ReaderPlayScreen::~ReaderPlayScreen() = default;

QString ReaderPlayScreen::message() const {
  return _body->currentWidget() == _message ? _message->text() : QString();
}

bool ReaderPlayScreen::leavingShown() const {
  return !_leaving->isHidden();
}

void ReaderPlayScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_started)
    return;
  _started = true;
  setFocus();
  _session->load();
}

void ReaderPlayScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    _leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ReaderPlayScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Where the stage draws its own close button, so the way out stays in one place
  // whether the page, a message or the spinner is shown.
  _close->move(width() - int(StageMetrics::kCloseRight) - _close->width(), int(StageMetrics::kCloseTop));
  _leaving->setGeometry(rect());
}

QCoro::Task<bool> ReaderPlayScreen::handleBack() {
  // The answer waits for the leaving work (the tale file released), so a window close
  // that asked goes on to close the window; the screen itself goes as closed() says.
  auto left = std::make_unique<WakeSignal>();
  connect(this, &ReaderPlayScreen::closed, left.get(), &WakeSignal::wake, Qt::QueuedConnection);
  connect(this, &QObject::destroyed, left.get(), &WakeSignal::wake, Qt::QueuedConnection);
  const bool done = _session->mayClose();
  _leave();
  if (!done) {
    auto leaving = qCoro(left.get(), &WakeSignal::woken);
    co_await std::move(leaving);
  }
  co_return true;
}

void ReaderPlayScreen::_leave() {
  if (_session->leaving())
    return;
  QPointer<ReaderPlayScreen> self(this);
  _session->leave([self]() -> QCoro::Task<> {
    if (!self)
      co_return;
    auto drawn = nextFrameDrawn(self);
    co_await std::move(drawn);
  });
}

PlayStageRequest ReaderPlayScreen::_stageRequest() {
  const PlaySession &s = *_session;
  QPointer<PlaySession> session(_session);
  PlayStageRequest request;
  request.scene = s.scene().value_or(TaleScene{});
  request.media = s.media();
  request.videoFile = s.videoFile();
  request.chrome = s.chrome();
  request.onToggleChrome = [session] {
    if (session)
      session->toggleChrome();
  };
  if (s.nextTarget())
    request.onNext = [session] {
      if (session)
        session->next();
    };
  if (s.backTarget())
    request.onBack = [session] {
      if (session)
        session->back();
    };
  request.onChoose = [session](TaleChoice button) {
    if (session)
      session->choose(button);
  };
  request.onLeave = [this] { _leave(); };
  return request;
}

void ReaderPlayScreen::_rebuild() {
  const PlaySession &s = *_session;
  NorvaneStyle::apply(this, s.tale() ? std::optional<QString>(s.tale()->tale.themeId) : std::nullopt);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  _message->setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  QColor muted = theme.colorScheme.onSurface;
  const std::optional<TaleScene> scene = s.scene();

  QWidget *shown = _spinnerPage;
  if (s.loading()) {
    shown = _spinnerPage;
  } else if (s.error()) {
    _message->setText(*s.error());
    shown = _message;
  } else if (!scene) {
    muted.setAlphaF(0.7);
    _message->setText(QStringLiteral("This tale has no pages yet."));
    shown = _message;
  } else if (s.pageReady()) {
    shown = _stageHolder;
  }
  QPalette palette = _message->palette();
  palette.setColor(QPalette::WindowText, muted);
  _message->setPalette(palette);

  if (shown != _stageHolder && _stage) {
    _stage->hide();
    _stage->deleteLater();
    _stage = nullptr;
    _shownGeneration = -1;
  }
  if (shown == _stageHolder && _stage && _shownGeneration == s.pageGeneration()) {
    // The same page load: Theater changes only the chrome. A new stage would start the
    // video again from 0, restart the page's sound and lose a finished video's Replay.
    if (_shownChrome != s.chrome()) {
      _shownChrome = s.chrome();
      _stage->setRequest(_stageRequest());
    }
  } else if (shown == _stageHolder && _stageMaker) {
    if (_stage) {
      _stage->hide();
      _stage->deleteLater();
    }
    _stage = _stageMaker(_stageRequest(), _stageHolder);
    if (_stage) {
      _stageHolder->layout()->addWidget(_stage);
      _stage->show();
    }
    _shownGeneration = s.pageGeneration();
    _shownChrome = s.chrome();
  }
  _body->setCurrentWidget(shown);
  // With a stage on show, its own close button serves; otherwise ours.
  _close->setVisible(shown != _stageHolder || !_stage);
  _close->raise();
  // One spinner at a time: the Leaving layer brings its own.
  if (Spinner *loading = _spinnerPage->findChild<Spinner *>())
    loading->setVisible(!s.leaving());
  _leaving->setVisible(s.leaving());
  if (s.leaving()) {
    _leaving->raise();
    _leaving->setFocus();
  }
}
