/*
 * Sizes, paints and keys an on/off switch: a rounded track with a round thumb, then its text if
 * any. sizeHint and paintEvent place the same pieces, the track from trackRect and then kGap
 * before the text. paintEvent reads the theme on each paint. keyPressEvent makes Enter and Return
 * click it as well.
 */
#include "shared/ui/switch_button.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"

#include <QKeyEvent>
#include <QPainter>

NorvaneSwitch::NorvaneSwitch(QWidget *parent) : NorvaneSwitch(QString(), parent) {}

// Checkable, so each click flips isChecked(); the fixed size policy keeps layouts at sizeHint.
NorvaneSwitch::NorvaneSwitch(const QString &text, QWidget *parent) : QAbstractButton(parent) {
  setText(text);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  NorvaneStyle::setFocusRadius(this, 18);
  AccessibleRoles::setRole(this, QAccessible::CheckBox);
}

QSize NorvaneSwitch::sizeHint() const {
  // The track plus 4 px on either side, since trackRect starts at x = 4: 48 + 8 = 56.
  const int track = kTrackWidth + 8;
  if (text().isEmpty())
    return QSize(track, 36);
  const QFontMetrics metrics(font());
  // For a text 60 px wide: 56 + 12 + 60 + 4 = 132 wide, and never under 36 high.
  return QSize(track + kGap + metrics.horizontalAdvance(text()) + 4, qMax(36, metrics.height() + 8));
}

QRectF NorvaneSwitch::trackRect() const {
  // Centred in height: at a height of 36 the 28-high track starts at y = 4.
  return QRectF(4, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
}

void NorvaneSwitch::paintEvent(QPaintEvent *) {
  // The look in force now, so a theme change repaints it in the new colours.
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  const NorvaneColorScheme &c = theme.colorScheme;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = trackRect();
  QColor trackColor = isChecked() ? c.primary : c.surfaceVariant;
  // The edge of an off track is the outline, which stands out from the surface on every
  // look; the thumb is large and filled when on, smaller and outlined-coloured when off.
  QColor border = isChecked() ? c.primary : c.outline;
  QColor thumb = isChecked() ? c.onPrimary : c.outline;
  QColor ink = c.onSurface;
  if (!isEnabled()) {
    trackColor.setAlphaF(0.12);
    border.setAlphaF(0.12);
    thumb.setAlphaF(0.38);
    ink.setAlphaF(0.38);
  }
  p.setPen(QPen(border, 2));
  p.setBrush(trackColor);
  // Inset by 1 so the 2 px pen stays within the track.
  p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 13, 13);
  // On, the thumb is 20 across and 14 px in from the right end; off, 14 across and 14 px in from
  // the left. Track 4–52 gives centres 38 and 18.
  const qreal d = isChecked() ? 20 : 14;
  const qreal cx = isChecked() ? track.right() - 14 : track.left() + 14;
  p.setPen(Qt::NoPen);
  p.setBrush(thumb);
  p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
  if (!text().isEmpty()) {
    p.setPen(ink);
    p.setFont(font());
    // The text takes all the width right of the track and gap.
    const QRectF words(track.right() + kGap, 0, width() - track.right() - kGap, height());
    p.drawText(words, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
  }
}

void NorvaneSwitch::keyPressEvent(QKeyEvent *event) {
  // Auto-repeats are ignored, so a held key flips the switch once; other keys go to
  // QAbstractButton.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}
