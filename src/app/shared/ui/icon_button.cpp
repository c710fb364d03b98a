/*
 * Paints one icon of the app's set, centred on a round hover/press disc inside a fixed square
 * button. The theme is looked up on show and on style, parent and palette changes and cached, so
 * paintEvent reads only the cached copy. Enter and Return click the button; every other key goes
 * to QAbstractButton.
 */
#include "shared/ui/icon_button.h"

#include "shared/theme/ui/norvane_theme_style.h"

#include <QKeyEvent>
#include <QPainter>

IconButton::IconButton(NorvaneIcon icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), _icon(icon) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setLabel(tooltip);
  _refreshTheme();
}

void IconButton::setIconKind(NorvaneIcon icon) {
  _icon = icon;
  update();
}

void IconButton::setLabel(const QString &tooltip) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
}

void IconButton::setIconColor(const QColor &color) {
  _color = color;
  update();
}

void IconButton::setIconPixelSize(int size) {
  // Sizes below 1 are clamped to 1, so the button is never smaller than 25 px square.
  _iconSize = qMax(1, size);
  updateGeometry();
  update();
}

QSize IconButton::sizeHint() const {
  // With the default 24, the button is 48 by 48.
  const int side = _iconSize + 24;
  return {side, side};
}

bool IconButton::hitButton(const QPoint &pos) const {
  // The whole rectangle counts, so a press in a corner outside the round disc still presses the
  // button.
  return rect().contains(pos);
}

void IconButton::_refreshTheme() {
  _theme = NorvaneStyle::themeOf(this);
}

void IconButton::showEvent(QShowEvent *event) {
  _refreshTheme();
  QAbstractButton::showEvent(event);
}

void IconButton::changeEvent(QEvent *event) {
  // A screen that changes its look restyles its children; the button follows.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::PaletteChange)
    _refreshTheme();
  QAbstractButton::changeEvent(event);
}

void IconButton::keyPressEvent(QKeyEvent *event) {
  // Keypad Enter carries the keypad modifier; other modifiers make it someone else's key.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
    if (isEnabled())
      animateClick();
    // The key is accepted even when the button is disabled, so it does not reach the parent.
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void IconButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor onSurface = _theme.colorScheme.onSurface;
  QColor color = _color.isValid() ? _color : onSurface;
  // An opaque colour drops to alpha 0.38; one already at 0.5 drops to 0.19.
  if (!isEnabled())
    color.setAlphaF(color.alphaF() * 0.38f);

  const qreal side = qMin(width(), height());
  // The disc is the largest centred square: for a 60 by 48 button, side is 48 and the disc starts
  // at x 6.
  const QRectF disc(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
  // The state layer: a faint disc of the icon's colour on hover, stronger when pressed.
  if (isEnabled() && (isDown() || underMouse())) {
    QColor layer = _color.isValid() ? _color : onSurface;
    // This replaces any alpha of the set colour and uses the undimmed colour, which only applies
    // while enabled.
    layer.setAlphaF(isDown() ? 0.16f : 0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(layer);
    p.drawEllipse(disc.adjusted(2, 2, -2, -2));
  }
  // The icon keeps its own size and is centred, even when the layout stretches the button.
  const QRectF box(QPointF((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0),
                   QSizeF(_iconSize, _iconSize));
  NorvaneIcons::paint(p, _icon, box, color);
}
