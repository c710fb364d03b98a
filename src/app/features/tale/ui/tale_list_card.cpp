#include "features/tale/ui/tale_list_card.h"

#include "shared/text/display_text.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/menu_button.h"

#include <QActionGroup>
#include <QBuffer>
#include <QCache>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

namespace {

constexpr int kCoverSide = 48;
// A card's margins above and below, and the space between its title and its cover row.
constexpr int kCardMarginV = 12, kCardSpacing = 8;

// A cover decoded straight to the size it is drawn at, centre-cropped to its square, so a
// paint only copies pixels.
QImage decodeCover(const QByteArray &bytes, int side) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty()) {
    // Formats that can decode smaller (JPEG) do so; the rest are shrunk after decoding.
    reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  }
  QImage image = reader.read();
  if (image.isNull())
    return {};
  if (qMin(image.width(), image.height()) != side)
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Covers already decoded, by their bytes and drawn size: lists built again (a new order, a
// reload) show them at once.
struct CoverKey {
  size_t hashA = 0, hashB = 0;
  qsizetype length = 0;
  int side = 0;
  bool operator==(const CoverKey &) const = default;
};
size_t qHash(const CoverKey &key, size_t seed = 0) {
  return qHashMulti(seed, key.hashA, key.hashB, key.length, key.side);
}
QCache<CoverKey, QImage> &coverCache() {
  static QCache<CoverKey, QImage> cache(64 * 1024); // cost in KiB: 64 MiB
  return cache;
}

// Decoding has its own small pool so a list of hundreds of covers does not hold up the
// app's other background work.
QThreadPool &coverPool() {
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool(qApp);
    p->setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 2));
    return p;
  }();
  return *pool;
}

// The 48 by 48 cover: the cover image covering the square, or the fallback icon in the
// on-secondary colour on the secondary colour.
class Cover : public QWidget {
public:
  Cover(const std::optional<QByteArray> &bytes, QIcon fallback, QWidget *parent)
      : QWidget(parent), _fallback(std::move(fallback)) {
    setFixedSize(kCoverSide, kCoverSide);
    setObjectName(QStringLiteral("taleCover"));
    if (!bytes || bytes->isEmpty())
      return;
    const qreal dpr = qGuiApp->devicePixelRatio();
    const int side = qCeil(kCoverSide * dpr);
    const CoverKey key{::qHash(*bytes, 0), ::qHash(*bytes, 0x9e3779b9u), bytes->size(), side};
    if (QImage *cached = coverCache().object(key)) {
      _image = *cached;
      return;
    }
    _pending = true;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
      QImage image = watcher->result();
      watcher->deleteLater();
      _pending = false;
      if (image.isNull())
        return;
      coverCache().insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
      _image = std::move(image);
      update();
    });
    watcher->setFuture(QtConcurrent::run(&coverPool(), decodeCover, *bytes, side));
  }
  bool pending() const { return _pending; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    if (!_image.isNull()) {
      p.drawImage(QRectF(rect()), _image);
      return;
    }
    const NorvaneTheme theme = NorvaneStyle::themeOf(this);
    p.fillRect(rect(), theme.colorScheme.secondary);
    if (_fallback.isNull())
      return;
    // The icon tinted in the on-secondary colour.
    const qreal dpr = devicePixelRatioF();
    QPixmap icon = _fallback.pixmap(QSize(24, 24), dpr);
    QPixmap tinted(icon.size());
    tinted.setDevicePixelRatio(icon.devicePixelRatio());
    tinted.fill(Qt::transparent);
    {
      QPainter t(&tinted);
      t.drawPixmap(0, 0, icon);
      t.setCompositionMode(QPainter::CompositionMode_SourceIn);
      t.fillRect(tinted.rect(), theme.colorScheme.onSecondary);
    }
    p.drawPixmap(QPointF(12, 12), tinted);
  }

private:
  QImage _image;
  QIcon _fallback;
  bool _pending = false;
};

} // namespace

QColor taleCardFill(const NorvaneTheme &theme) {
  const QColor card = theme.card.color, ground = theme.scaffoldBackground, on = theme.colorScheme.onSurface;
  // A card as dark (or as light) as the ground it lies on would vanish: lift it towards
  // the text colour until it stands out.
  const auto distance = [](const QColor &a, const QColor &b) {
    return qAbs(a.lightnessF() - b.lightnessF()) +
           (qAbs(a.redF() - b.redF()) + qAbs(a.greenF() - b.greenF()) + qAbs(a.blueF() - b.blueF())) / 3;
  };
  constexpr float kLeast = 0.06f, kLift = 0.08f;
  if (distance(card, ground) >= kLeast)
    return card;
  return QColor::fromRgbF(ground.redF() * (1 - kLift) + on.redF() * kLift,
                          ground.greenF() * (1 - kLift) + on.greenF() * kLift,
                          ground.blueF() * (1 - kLift) + on.blueF() * kLift);
}

QString talePageCountText(int pageCount) {
  return pageCount == 1 ? QStringLiteral("1 page") : QString::number(pageCount) + QStringLiteral(" pages");
}

TaleListSortButton::TaleListSortButton(TaleListOrder order, std::function<void(TaleListOrder)> onSelected,
                                       QWidget *parent)
    : QToolButton(parent), _order(order), _onSelected(std::move(onSelected)) {
  setToolTip(QStringLiteral("Sort tales"));
  setAccessibleName(QStringLiteral("Sort tales"));
  setAutoRaise(true);
  setMinimumSize(48, 48);
  setCursor(Qt::PointingHandCursor);
  _menu = new QMenu(this);
  // Screen readers name the open menu after what it does.
  _menu->setAccessibleName(QStringLiteral("Sort tales"));
  auto *group = new QActionGroup(_menu);
  group->setExclusive(true);
  for (TaleListOrder o : kTaleListOrders) {
    QAction *action = _menu->addAction(taleListOrderMenuText(o));
    action->setCheckable(true);
    action->setChecked(o == _order);
    action->setData(int(o));
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, o] {
      if (_onSelected)
        _onSelected(o);
    });
  }
  // The order in force (the checked item) is the one first under the keys.
  MenuButton::attach(this, _menu);
}

void TaleListSortButton::setOrder(TaleListOrder order) {
  _order = order;
  for (QAction *action : _menu->actions())
    action->setChecked(action->data().toInt() == int(order));
}

void TaleListSortButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  QColor color = theme.titleBar.foreground;
  if (isDown() || underMouse() || _menu->isVisible()) {
    QColor h = color;
    h.setAlphaF(0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(h);
    p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
  }
  // The sort mark: three lines, each shorter than the one above.
  const QPointF c = QRectF(rect()).center();
  p.setPen(QPen(color, 2, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(c + QPointF(-9, -6), c + QPointF(9, -6));
  p.drawLine(c + QPointF(-9, 0), c + QPointF(3, 0));
  p.drawLine(c + QPointF(-9, 6), c + QPointF(-3, 6));
}

TaleListCard::TaleListCard(QString title, int pageCount, std::optional<QByteArray> cover,
                           std::function<void()> onTap, QList<QWidget *> actions, QIcon fallbackIcon,
                           QWidget *parent)
    : QFrame(parent), _title(std::move(title)), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  NorvaneStyle::setFocusRadius(this, 12);
  // The card shows (and names) a bounded part of a title of any length.
  const QString shownTitle = displayText(_title);
  setAccessibleName(shownTitle);
  // Assistive technology opens the tale as a tap does.
  AccessibleRoles::setPressAction(this, [this] {
    if (_onTap)
      _onTap();
  });
  const NorvaneTextTheme text = NorvaneTheme::_textTheme(true);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, kCardMarginV, 16, kCardMarginV);
  column->setSpacing(kCardSpacing);
  QLabel *titleLabel = NorvaneStyle::label(shownTitle, text.titleMedium.withColor(QColor()), this);
  titleLabel->setObjectName(QStringLiteral("taleTitle"));
  column->addWidget(titleLabel);

  _cover = new Cover(cover, std::move(fallbackIcon), this);
  NorvaneTextStyle countStyle = text.bodyMedium.withColor(QColor());
  countStyle.italic = true;
  _pageCount = NorvaneStyle::label(talePageCountText(pageCount), countStyle, this);
  _pageCount->setObjectName(QStringLiteral("pageCount"));
  _pageCount->setWordWrap(false);

  if (actions.isEmpty()) {
    // The count is centred across the whole row, the cover at its start.
    auto *row = new QGridLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_cover, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(_pageCount, 0, 0, Qt::AlignCenter);
    column->addLayout(row);
  } else {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_cover, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *end = new QVBoxLayout;
    end->setSpacing(4);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    for (QWidget *action : actions)
      buttons->addWidget(action);
    end->addLayout(buttons);
    end->addWidget(_pageCount, 0, Qt::AlignHCenter);
    row->addLayout(end);
    column->addLayout(row);
  }
}

bool TaleListCard::coverPending() const {
  return static_cast<Cover *>(_cover)->pending();
}

void TaleListCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(theme.colorScheme.primary, 1));
  p.setBrush(taleCardFill(theme));
  p.drawRoundedRect(box, 12, 12);
  // Keyboard focus shows as the app's focus ring around the card.
  if (_pressed) {
    QColor h = theme.colorScheme.onSurface;
    h.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(h);
    p.drawRoundedRect(box, 12, 12);
  }
}

void TaleListCard::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    _pressed = true;
    update();
  }
}

void TaleListCard::mouseReleaseEvent(QMouseEvent *event) {
  const bool wasPressed = _pressed;
  _pressed = false;
  update();
  if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      _onTap)
    _onTap();
}

void TaleListCard::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      _onTap) {
    _onTap();
    return;
  }
  QFrame::keyPressEvent(event);
}

void forgetDecodedTaleCovers() {
  coverCache().clear();
}

TurnBatches::TurnBatches(QObject *parent) : QObject(parent), _turn(new QTimer(this)) {
  // A timer, not a posted call: posted calls queued one from another run back to back in
  // one pass of the event loop, so input, timers and drawing waited for several batches.
  _turn->setSingleShot(true);
  _turn->setInterval(0);
  connect(_turn, &QTimer::timeout, this, [this] { _batch(false); });
}

int taleCardsFilling(int height, int gap) {
  // A card is never lower than its cover and margins; a title only makes it higher.
  constexpr int kLeastCard = kCardMarginV + kCoverSide + kCardSpacing + kCardMarginV;
  return std::max(1, height) / (kLeastCard + std::max(0, gap)) + 1;
}

void TurnBatches::start(int count, std::function<void(int)> build, std::function<void()> batchDone,
                        int screenful) {
  stop();
  _count = count;
  _screenful = std::max(1, screenful);
  _next = 0;
  _build = std::move(build);
  _batchDone = std::move(batchDone);
  _batch(true);
}

void TurnBatches::stop() {
  ++_run;
  _turn->stop();
  _count = _next = 0;
  _build = {};
  _batchDone = {};
}

void TurnBatches::_batch(bool first) {
  // A screenful is always built in the first turn; after that each turn makes as many
  // items as fitted in a turn's time before, the showing and placing of them included
  // (often far more than making them), well inside what a user feels as a pause.
  // Small: the list lays out and draws a turn's new cards on the next turn as well.
  constexpr qint64 kTurnNs = 6'000'000;
  QElapsedTimer spent;
  spent.start();
  const quint64 run = _run;
  const int most = first ? _screenful : int(std::max<qint64>(1, kTurnNs / std::max<qint64>(1, _itemNs)));
  int built = 0;
  while (_next < _count && built < most && (built == 0 || first || spent.nsecsElapsed() < kTurnNs)) {
    _build(_next++);
    ++built;
    if (run != _run)
      return; // the build started another run
  }
  if (_batchDone)
    _batchDone();
  if (built > 0)
    _itemNs = spent.nsecsElapsed() / built;
  if (run != _run)
    return;
  if (_next < _count) {
    _turn->start();
    return;
  }
  _build = {};
  _batchDone = {};
  Q_EMIT finished();
}
