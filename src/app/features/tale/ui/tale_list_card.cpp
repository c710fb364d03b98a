#include "features/tale/ui/tale_list_card.h"

#include "shared/text/display_text.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"

#include <QActionGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The 48 by 48 cover: the cover image covering the square, or the fallback icon in the
// on-secondary colour on the secondary colour.
class Cover : public QWidget {
public:
  Cover(const std::optional<QByteArray> &bytes, QIcon fallback, QWidget *parent)
      : QWidget(parent), _fallback(std::move(fallback)) {
    setFixedSize(48, 48);
    if (bytes)
      _image = QImage::fromData(*bytes);
    setObjectName(QStringLiteral("taleCover"));
  }
  bool showsImage() const { return !_image.isNull(); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    if (!_image.isNull()) {
      const QImage scaled = _image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      p.drawImage(QPoint(0, 0), scaled,
                  QRect((scaled.width() - width()) / 2, (scaled.height() - height()) / 2, width(), height()));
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
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setMinimumSize(48, 48);
  setCursor(Qt::PointingHandCursor);
  _menu = new QMenu(this);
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
  setMenu(_menu);
  // The popup menu itself has no "menu indicator" arrow; the icon says what it is.
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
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
  if (isDown() || underMouse()) {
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
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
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
