#include "features/home/ui/home_screen.h"

#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/home_picture.h"
#include "features/home/ui/home_screen_icons.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/norvane_theme.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

// The picture's resource sits in a static library: make sure it is registered.
static void initHomeResources() {
  Q_INIT_RESOURCE(home);
}

namespace {

// The home screen wears the app's own look.
NorvaneTheme homeTheme() {
  return NorvaneTheme::dark();
}

QColor withOpacity(QColor c, qreal opacity) {
  c.setAlphaF(opacity);
  return c;
}

// The app font at a size and weight.
QFont appFont(int pixelSize, int weight) {
  NorvaneTextStyle style = homeTheme().textTheme.bodyLarge;
  style.size = pixelSize;
  style.weight = weight;
  return NorvaneStyle::font(style);
}

QLabel *textLabel(const QString &text, int pixelSize, int weight = 400, qreal opacity = 1.0) {
  NorvaneTextStyle style = homeTheme().textTheme.bodyLarge;
  style.size = pixelSize;
  style.weight = weight;
  QLabel *label =
      NorvaneStyle::label(text, style.withColor(withOpacity(homeTheme().colorScheme.onSurface, opacity)));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QPushButton *roleButton(const QIcon &icon, const QString &text) {
  QPushButton *button = NorvaneStyle::tonalButton(icon, text);
  button->setFont(appFont(18, 600));
  return button;
}

const QString homePictureSource = QStringLiteral(":/home/home.jpg");

// The picture's row is 220 high in portrait and 140 in landscape (wider than high).
int homePictureHeight(bool landscape) {
  return landscape ? 140 : 220;
}

// The home picture, fitted into the given height (and the column's width) without cropping.
QWidget *homeImage(int height) {
  initHomeResources();
  return new HomePicture(homePictureSource, height);
}

// A turning arc: the progress of a wait with no known end.
class Spinner : public QWidget {
public:
  explicit Spinner(QWidget *parent = nullptr) : QWidget(parent) {
    setFixedSize(40, 40);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
      _angle = (_angle + 12) % 360;
      update();
    });
    timer->start(30);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(homeTheme().colorScheme.onSurface, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(rect().adjusted(4, 4, -4, -4), -_angle * 16, 270 * 16);
  }

private:
  int _angle = 0;
};

} // namespace

HomeScreen::HomeScreen(engine::Messenger *messenger, HomeStartupServices services, HomeRoads roads,
                       QWidget *parent)
    : QWidget(parent), _roads(std::move(roads)) {
  setObjectName(QStringLiteral("HomeScreen"));
  NorvaneStyle::apply(this, std::nullopt);
  // Painted by hand, not filled: a screen marked opaque hides the app root's own paint,
  // by which the engine sees its first frame.
  setAutoFillBackground(false);

  _startup = new HomeScreenStartup(*this, messenger, std::move(services), this);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea;
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab reaches the buttons (the view scrolls to them); the view itself is no stop.
  _scroll->setFocusPolicy(Qt::NoFocus);
  // The screen paints its background itself; the scroll area and its view are transparent,
  // so painting theirs would only fill the whole window again, twice, with nothing.
  _scroll->setAttribute(Qt::WA_NoSystemBackground);
  _scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground);
  outer->addWidget(_scroll);
  // Made inside the app root, it is built at once for the root's size (the layout shown),
  // not first for a default size and then again.
  if (parentWidget())
    resize(parentWidget()->size());
  _landscape = width() > height();
  _rebuild();
}

void HomeScreen::prepare(QSize windowSize, qreal ratio) {
  initHomeResources();
  HomePicture::decodeAhead(homePictureSource, homePictureHeight(windowSize.width() > windowSize.height()),
                           ratio);
}

HomeScreen::~HomeScreen() {
  // The start-up must not reach this screen once it is going.
  delete _startup;
  _startup = nullptr;
}

void HomeScreen::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), homeTheme().scaffoldBackground);
}

void HomeScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_started || _awaitingFirstFrame)
    return;
  // The start-up work waits until the screen's first frame is on screen, so that it does
  // not hold that frame back.
  QWindow *handle = window()->windowHandle();
  if (!handle || handle->isExposed()) {
    _startAfterFirstFrame();
    return;
  }
  _awaitingFirstFrame = handle;
  handle->installEventFilter(this);
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event) {
  // The window paints and flushes the frame while it handles its first expose.
  if (watched == _awaitingFirstFrame && event->type() == QEvent::Expose && _awaitingFirstFrame->isExposed())
    _startAfterFirstFrame();
  return QWidget::eventFilter(watched, event);
}

void HomeScreen::_startAfterFirstFrame() {
  if (_awaitingFirstFrame)
    _awaitingFirstFrame->removeEventFilter(this);
  _awaitingFirstFrame = nullptr;
  if (_started)
    return;
  _started = true;
  // Queued twice: once behind the paint of this expose, and once more behind whatever
  // else was waiting for that frame, then the four operations in their order.
  QPointer<HomeScreen> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
              if (self && self->_startup)
                self->_startup->start();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void HomeScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const bool landscape = width() > height();
  if (landscape != _landscape) {
    _landscape = landscape;
    _rebuild();
  } else {
    _updateSpaces();
  }
}

void HomeScreen::_updateSpaces() {
  for (QWidget *space : std::as_const(_windowSpaces))
    space->setFixedHeight(qRound(height() * 0.06));
}

void HomeScreen::_rebuild() {
  _windowSpaces.clear();
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("HomeBody"));
  body->setAttribute(Qt::WA_NoSystemBackground); // transparent, as the scroll area's view
  auto *column = new QVBoxLayout(body);
  const int vertical = _landscape ? 12 : 24;
  column->setContentsMargins(24, vertical, 24, vertical);
  column->setSpacing(0);

  const QColor textColor = homeTheme().colorScheme.onSurface;
  auto *creator = roleButton(HomeIcons::creator(textColor, 28), QStringLiteral("Creator"));
  creator->setObjectName(QStringLiteral("CreatorButton"));
  connect(creator, &QPushButton::clicked, this, &HomeScreen::_openCreator);
  auto *reader = roleButton(HomeIcons::reader(textColor, 28), QStringLiteral("Reader"));
  reader->setObjectName(QStringLiteral("ReaderButton"));
  connect(reader, &QPushButton::clicked, this, &HomeScreen::_openReader);

  auto windowSpace = [this] {
    auto *space = new QWidget;
    _windowSpaces.append(space);
    return space;
  };

  column->addStretch(1);
  if (!_landscape) {
    column->addWidget(windowSpace());
    column->addWidget(textLabel(QStringLiteral("Norvane Varev"), 32, 700));
    column->addSpacing(16);
    column->addWidget(homeImage(homePictureHeight(false)));
    column->addSpacing(16);
    column->addWidget(textLabel(QStringLiteral("Who is this phone for?"), 18));
    column->addWidget(windowSpace());
    column->addWidget(creator);
    column->addSpacing(8);
    column->addWidget(textLabel(QStringLiteral("Make a tale"), 16));
    column->addSpacing(20);
    column->addWidget(reader);
    column->addSpacing(8);
    column->addWidget(textLabel(QStringLiteral("Play a tale"), 16));
    column->addSpacing(16);
  } else {
    column->addWidget(textLabel(QStringLiteral("Norvane Varev"), 28, 700));
    column->addSpacing(12);
    column->addWidget(homeImage(homePictureHeight(true)));
    column->addSpacing(12);
    column->addWidget(textLabel(QStringLiteral("Who is this phone for?"), 16));
    column->addSpacing(20);
    auto *roles = new QHBoxLayout;
    roles->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(creator);
    left->addWidget(textLabel(QStringLiteral("Make a tale"), 15));
    auto *right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(reader);
    right->addWidget(textLabel(QStringLiteral("Play a tale"), 15));
    roles->addLayout(left, 1);
    roles->addLayout(right, 1);
    column->addLayout(roles);
    column->addSpacing(12);
  }

  // The version row: only as wide as its content, centred.
  auto *row = new QHBoxLayout;
  row->setSpacing(4);
  row->addStretch(1);
  _versionText = textLabel(_versionLabel, 14, 400, 0.7);
  _versionText->setObjectName(QStringLiteral("VersionLabel"));
  _versionText->setWordWrap(false);
  _versionText->setVisible(!_versionLabel.isEmpty());
  row->addWidget(_versionText);
  const QColor iconColor = withOpacity(textColor, 0.75);
  auto *about =
      NorvaneStyle::iconButton(HomeIcons::info(iconColor, 22), QStringLiteral("About Norvane Varev"), 36);
  about->setObjectName(QStringLiteral("AboutButton"));
  connect(about, &QToolButton::clicked, this, &HomeScreen::_openAbout);
  row->addWidget(about);
  auto *settings =
      NorvaneStyle::iconButton(HomeIcons::settings(iconColor, 22), QStringLiteral("Settings"), 36);
  settings->setObjectName(QStringLiteral("SettingsButton"));
  connect(settings, &QToolButton::clicked, this, &HomeScreen::_openSettings);
  row->addWidget(settings);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);

  _scroll->setWidget(body); // deletes the old body
  _body = body;
  _updateSpaces();
}

void HomeScreen::setVersionLabel(const QString &label) {
  _versionLabel = label;
  if (_versionText) {
    _versionText->setText(label);
    _versionText->setVisible(!label.isEmpty());
  }
}

void HomeScreen::showOpeningProgress() {
  if (_progress)
    return;
  // Neither Escape nor a tap outside closes it; the import closes it.
  auto *layer = new DialogOverlay(this, DialogOverlay::Place::center, false);
  layer->setObjectName(QStringLiteral("OpeningDialog"));
  layer->setAccessibleName(QStringLiteral("Opening the tale…"));
  layer->setEscapeCloses(false);
  auto *row = new QHBoxLayout;
  row->setSpacing(20);
  row->addWidget(new Spinner);
  QLabel *opening = textLabel(QStringLiteral("Opening the tale…"), 16);
  opening->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(opening, 1);
  layer->panelLayout()->addLayout(row);
  _progress = layer;
  auto showing = [](QPointer<DialogOverlay> layer) -> QCoro::Task<> {
    if (layer)
      co_await layer->exec();
  }(layer);
  startDetached(std::move(showing), "the opening dialog");
}

void HomeScreen::closeOpeningProgress() {
  if (_progress)
    _progress->finish(0);
  _progress = nullptr;
}

QCoro::Task<> HomeScreen::showSaved(QString title) {
  co_await showSavedDialog(this, title);
}

QCoro::Task<> HomeScreen::showMessage(QString text) {
  co_await showStayMessage(this, text);
}

// A handed-over text opens the reader's list, which fetches it by itself once shown.
void HomeScreen::openReaderWithText(const QString &text) {
  if (_roads.openReader)
    _roads.openReader(this, text);
}

void HomeScreen::_openCreator() {
  if (_roads.openCreator)
    _roads.openCreator(this);
}
void HomeScreen::_openReader() {
  if (_roads.openReader)
    _roads.openReader(this, std::nullopt);
}
void HomeScreen::_openAbout() {
  openAppHelpScreen(this, std::nullopt, _versionLabel);
}
void HomeScreen::_openSettings() {
  if (_roads.openSettings)
    _roads.openSettings(this);
}
