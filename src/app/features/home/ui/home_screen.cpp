#include "features/home/ui/home_screen.h"

#include "features/home/ui/home_screen_icons.h"

#include <QCoroSignal>
#include <QDialog>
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

namespace {

const QColor background(0x1A, 0x12, 0x0B);
const QColor textColor(0xF3, 0xE6, 0xD0);
const QColor roleButtonColor(0x5C, 0x46, 0x36);
const QColor dialogColor(0x2B, 0x20, 0x18);

QColor withOpacity(QColor c, qreal opacity) {
  c.setAlphaF(opacity);
  return c;
}

QString rgba(const QColor &c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel *textLabel(const QString &text, int pixelSize, int weight = 400, QColor color = textColor) {
  auto *label = new QLabel(text);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
  return label;
}

QPushButton *roleButton(const QIcon &icon, const QString &text) {
  auto *button = new QPushButton(icon, text);
  button->setIconSize(QSize(28, 28));
  button->setMinimumHeight(64);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setCursor(Qt::PointingHandCursor);
  QFont font = button->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  button->setFont(font);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                       " border-radius: 12px; padding: 14px 20px; }"
                                       "QPushButton:hover { background: %3; }"
                                       "QPushButton:pressed { background: %4; }"
                                       "QPushButton:focus { border: 2px solid %5; }")
                            .arg(roleButtonColor.name(), textColor.name(), roleButtonColor.lighter(115).name(),
                                 roleButtonColor.lighter(130).name(), rgba(withOpacity(textColor, 0.6))));
  return button;
}

QToolButton *rowIconButton(const QIcon &icon, const QString &tooltip) {
  auto *button = new QToolButton;
  button->setIcon(icon);
  button->setIconSize(QSize(22, 22));
  button->setMinimumSize(36, 36);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                                       "QToolButton:hover, QToolButton:focus { background: %1; }")
                            .arg(rgba(withOpacity(textColor, 0.1))));
  return button;
}

// The home picture, fitted into the given height without cropping.
QLabel *homeImage(int height, qreal ratio) {
  auto *label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  const QImage image(QStringLiteral(":/home/home.jpg"));
  if (!image.isNull()) {
    const QSize fitted = image.size().scaled(QSize(100000, height), Qt::KeepAspectRatio);
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(fitted * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
  }
  label->setFixedHeight(height);
  label->setMinimumWidth(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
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
    QPen pen(textColor, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(rect().adjusted(4, 4, -4, -4), -_angle * 16, 270 * 16);
  }

private:
  int _angle = 0;
};

// The import's progress: the user cannot close it.
class OpeningDialog : public QDialog {
public:
  explicit OpeningDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(true);
    setStyleSheet(QStringLiteral("QDialog { background: %1; border-radius: 16px; }").arg(dialogColor.name()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addWidget(new Spinner);
    layout->addWidget(textLabel(QStringLiteral("Opening the tale…"), 16));
  }
  void reject() override {} // neither Escape nor a click outside closes it
};

// A message dialog without a title (or with one): the sentence and a full-width "OK".
class MessageDialog : public QDialog {
public:
  MessageDialog(QWidget *parent, const QString &title, const QString &text)
      : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(true);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(dialogColor.name()));
    setMinimumWidth(280);
    setMaximumWidth(480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    if (!title.isEmpty()) {
      QLabel *heading = textLabel(title, 22, 600);
      heading->setAlignment(Qt::AlignLeft);
      layout->addWidget(heading);
    }
    QLabel *body = textLabel(text, 16);
    body->setAlignment(Qt::AlignLeft);
    layout->addWidget(body);
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setMinimumHeight(40);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                                     " padding: 8px 16px; font-weight: 600; }")
                          .arg(roleButtonColor.name(), textColor.name()));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
    ok->setFocus();
  }
};

QCoro::Task<> showAndWait(QDialog *dialog) {
  QPointer<QDialog> guard(dialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  if (guard)
    co_await qCoro(dialog, &QDialog::finished);
}

} // namespace

HomeScreen::HomeScreen(engine::Messenger *messenger, HomeStartupServices services, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("HomeScreen"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::WindowText, textColor);
  setPalette(pal);

  _startup = new HomeScreenStartup(*this, messenger, std::move(services), this);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea;
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  outer->addWidget(_scroll);
  _landscape = width() > height();
  _rebuild();
}

HomeScreen::~HomeScreen() {
  // The start-up must not reach this screen once it is going.
  delete _startup;
  _startup = nullptr;
}

void HomeScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_started)
    return;
  _started = true;
  _startup->start();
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
  const qreal ratio = devicePixelRatioF();
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("HomeBody"));
  auto *column = new QVBoxLayout(body);
  const int vertical = _landscape ? 12 : 24;
  column->setContentsMargins(24, vertical, 24, vertical);
  column->setSpacing(0);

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
    column->addWidget(homeImage(220, ratio));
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
    column->addWidget(homeImage(140, ratio));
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
  _versionText = textLabel(_versionLabel, 14, 400, withOpacity(textColor, 0.7));
  _versionText->setObjectName(QStringLiteral("VersionLabel"));
  _versionText->setWordWrap(false);
  _versionText->setVisible(!_versionLabel.isEmpty());
  row->addWidget(_versionText);
  const QColor iconColor = withOpacity(textColor, 0.75);
  auto *about = rowIconButton(HomeIcons::info(iconColor, 22), QStringLiteral("About Norvane Varev"));
  about->setObjectName(QStringLiteral("AboutButton"));
  connect(about, &QToolButton::clicked, this, &HomeScreen::_openAbout);
  row->addWidget(about);
  auto *settings = rowIconButton(HomeIcons::settings(iconColor, 22), QStringLiteral("Settings"));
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
  _progress = new OpeningDialog(this);
  _progress->setObjectName(QStringLiteral("OpeningDialog"));
  _progress->open();
}

void HomeScreen::closeOpeningProgress() {
  if (_progress) {
    _progress->hide();
    _progress->deleteLater();
  }
  _progress = nullptr;
}

QCoro::Task<> HomeScreen::showSaved(QString title) {
  auto *dialog = new MessageDialog(this, QStringLiteral("Saved"), title);
  dialog->setObjectName(QStringLiteral("SavedDialog"));
  co_await showAndWait(dialog);
}

QCoro::Task<> HomeScreen::showMessage(QString text) {
  auto *dialog = new MessageDialog(this, QString(), text);
  dialog->setObjectName(QStringLiteral("StayMessage"));
  co_await showAndWait(dialog);
}

// The reader's list arrives with the reader; until then a handed-over link has no screen
// to open.
void HomeScreen::openReaderWithText(const QString &) {}

void HomeScreen::_openCreator() {}
void HomeScreen::_openReader() {}
void HomeScreen::_openAbout() {}
void HomeScreen::_openSettings() {}
