/*
 * A clickable full-width band shows a sentence from an OtherAppsListing, starting with the
 * fallback listing and replacing it with whatever the Loader returns each time the card is shown;
 * of overlapping fetches only the latest started is applied. A tap (left click released inside the
 * band, Return, Enter, Space, or the accessibility press action) runs the optional TapAction and
 * then opens the listing's URL through a process-wide opener, but only when it is absolute and
 * passes OtherApps::isMakerPage. The band is drawn inset from the widget, edged with green lines
 * and tinted lighter while hovered or pressed.
 */
#include "features/home/ui/other_apps_card.h"
#include "shared/platform/detached_task.h"
#include "shared/ui/accessible_roles.h"

#include "shared/theme/ui/norvane_theme_style.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kGreen(0x3D, 0xDC, 0x84);
const QColor kBand(0x14, 0x14, 0x14);

// A function-local static, so setUrlOpener replaces the opener for every card at once; until then
// it opens URLs with the desktop's browser.
std::function<void(const QUrl &)> &urlOpener() {
  static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
  return opener;
}

class RobotIcon : public QWidget {
public:
  explicit RobotIcon(QWidget *parent) : QWidget(parent) { setFixedSize(32, 32); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    paintAndroidRobot(p, QRectF(0, 0, 32, 32), kGreen);
  }
};
} // namespace

void paintAndroidRobot(QPainter &p, const QRectF &r, const QColor &color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(r.topLeft());
  // The shape is laid out on a 24-unit grid; scaling maps it onto r, so the card's 32×32 icon
  // draws at 32 / 24 ≈ 1.33 pixels per unit.
  p.scale(r.width() / 24.0, r.height() / 24.0);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Head: a half disc with two antennae and two eyes cut out.
  QPainterPath head;
  head.moveTo(6, 8.5);
  // The sweep runs from the left point (180°) through the top to the right point, giving the upper
  // half of an ellipse 12 wide and 11 tall whose centre line is y = 8.5, where the path started.
  head.arcTo(QRectF(6, 3, 12, 11), 180, -180);
  head.closeSubpath();
  QPainterPath eyes;
  eyes.addEllipse(QPointF(9.5, 6.4), 0.75, 0.75);
  eyes.addEllipse(QPointF(14.5, 6.4), 0.75, 0.75);
  // Subtracting the eyes leaves real holes, so whatever lies behind the robot shows through them.
  p.drawPath(head.subtracted(eyes));
  QPen antenna(color, 0.8, Qt::SolidLine, Qt::RoundCap);
  p.setPen(antenna);
  p.drawLine(QPointF(8.6, 3.9), QPointF(7.4, 1.9));
  p.drawLine(QPointF(15.4, 3.9), QPointF(16.6, 1.9));
  p.setPen(Qt::NoPen);
  // Body, arms and legs.
  QPainterPath body;
  body.addRoundedRect(QRectF(6, 9.3, 12, 9.2), 1.2, 1.2);
  body.addRoundedRect(QRectF(2.8, 9.3, 2.4, 7.2), 1.2, 1.2);
  body.addRoundedRect(QRectF(18.8, 9.3, 2.4, 7.2), 1.2, 1.2);
  body.addRoundedRect(QRectF(8.3, 16, 2.4, 6.2), 1.2, 1.2);
  body.addRoundedRect(QRectF(13.3, 16, 2.4, 6.2), 1.2, 1.2);
  // The five rounded rectangles overlap; simplified() merges them into one outline so they fill as
  // a single shape.
  p.drawPath(body.simplified());
  p.restore();
}

OtherAppsCard::OtherAppsCard(Loader loader, TapAction onTap, QWidget *parent)
    : QWidget(parent), _loader(std::move(loader)), _onTap(std::move(onTap)) {
  // Grows to the full width it is given; its height follows the label and the margins below.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  auto *row = new QHBoxLayout(this);
  // 16 at the sides and 8 above and below set the band off; inside it 20 and 18 (+2 for
  // the green lines).
  row->setContentsMargins(16 + 20, 8 + 2 + 18, 16 + 20, 8 + 2 + 18);
  row->setSpacing(12);
  row->addStretch(1);
  row->addWidget(new RobotIcon(this), 0, Qt::AlignVCenter);
  // The sentence's style comes from the parent's theme, taken once at construction.
  const NorvaneTheme theme = NorvaneStyle::themeOf(parent);
  // _listing is already the fallback here (its in-class initialiser), so the fallback sentence
  // shows until a fetch answers.
  _text = NorvaneStyle::label(_listing.sentence, theme.textTheme.titleMedium.withColor(Qt::white), this);
  _text->setAlignment(Qt::AlignCenter);
  _text->setObjectName(QStringLiteral("otherAppsSentence"));
  row->addWidget(_text, 0, Qt::AlignVCenter);
  row->addStretch(1);
  setToolTip(QString());
  // Screen readers say the sentence; the focus ring goes round the band, not the margin.
  setAccessibleName(_listing.sentence);
  // Activation through assistive technology runs the same tap as a click or key.
  AccessibleRoles::setPressAction(this, [this] { startDetached(tap(), "other apps tap"); });
  // The band lightens under the pointer and more while pressed, as other buttons do.
  setAttribute(Qt::WA_Hover);
  // These margins equal the band inset of _band(), so the focus ring is drawn round the band;
  // radius 0 matches its square corners.
  setProperty("norvaneFocusMargins", QVariant::fromValue(QMargins(16, 8, 16, 8)));
  NorvaneStyle::setFocusRadius(this, 0);
}

QString OtherAppsCard::sentence() const {
  return _text->text();
}

void OtherAppsCard::setUrlOpener(std::function<void(const QUrl &)> opener) {
  urlOpener() = opener ? std::move(opener) : [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// Every show, not just the first, starts a new fetch when a loader is set; an empty loader leaves
// the fallback in place.
void OtherAppsCard::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_loader)
    startDetached(_fetch(), "other apps listing");
}

QCoro::Task<> OtherAppsCard::_fetch() {
  QPointer<OtherAppsCard> self(this);
  // Each fetch takes the next number; when a newer fetch has started meanwhile, this one's answer
  // is dropped below.
  const quint64 generation = ++_generation;
  std::optional<OtherAppsListing> answer;
  try {
    // A loader that throws counts the same as one that answers with nothing.
    answer = co_await _loader();
  } catch (...) {
    answer.reset();
  }
  // Only the most recent fetch counts.
  if (!self || generation != self->_generation)
    co_return;
  // No answer shows the fallback listing, which also puts the fallback back if an earlier fetch
  // had shown something else.
  self->_listing = answer.value_or(OtherAppsListing::fallback());
  self->_text->setText(self->_listing.sentence);
  self->setAccessibleName(self->_listing.sentence);
  self->updateGeometry();
  Q_EMIT self->listingChanged();
}

QCoro::Task<> OtherAppsCard::tap() {
  QPointer<OtherAppsCard> self(this);
  // Copied before onTap is awaited, so a fetch that finishes meanwhile does not change which page
  // this tap opens.
  const OtherAppsListing listing = _listing;
  if (_onTap) {
    try {
      co_await _onTap();
    } catch (...) {
      qWarning("other apps: the tap action failed");
    }
  }
  // StrictMode refuses malformed text; a URL that is invalid, relative, or not a maker page opens
  // nothing, and the tap still completes.
  const QUrl url(listing.url, QUrl::StrictMode);
  if (url.isValid() && !url.isRelative() &&
      OtherApps::isMakerPage(url, QUrl(OtherAppsListing::fallback().url)))
    urlOpener()(url);
  else if (url.isValid() && !url.isRelative() && OtherApps::isMakerPage(url, OtherApps::makerWebHost()))
    urlOpener()(url);
}

QRect OtherAppsCard::_band() const {
  // The band leaves 16 at each side and 8 above and below: a 400×120 card gets a band at (16, 8)
  // of 368×104.
  return rect().adjusted(16, 8, -16, -8);
}

void OtherAppsCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect band = _band();
  p.fillRect(band, kBand);
  p.fillRect(QRect(band.left(), band.top(), band.width(), 2), kGreen);
  // bottom() is the last row inside the band, so the two green rows end exactly on the band's
  // lower edge.
  p.fillRect(QRect(band.left(), band.bottom() - 1, band.width(), 2), kGreen);
  if (_pressed)
    p.fillRect(band, QColor(255, 255, 255, 56));
  else if (underMouse())
    p.fillRect(band, QColor(255, 255, 255, 24));
}

void OtherAppsCard::mousePressEvent(QMouseEvent *event) {
  // A press in the margin outside the band is ignored and leaves the card unpressed.
  if (event->button() == Qt::LeftButton && _band().contains(event->position().toPoint())) {
    _pressed = true;
    update();
  }
}

void OtherAppsCard::mouseReleaseEvent(QMouseEvent *event) {
  // The press state is cleared on any release; a tap needs both the press and the release inside
  // the band, so dragging out before letting go cancels it.
  const bool wasPressed = _pressed;
  _pressed = false;
  update();
  if (wasPressed && event->button() == Qt::LeftButton && _band().contains(event->position().toPoint()))
    startDetached(tap(), "other apps tap");
}

void OtherAppsCard::keyPressEvent(QKeyEvent *event) {
  // Return, Enter and Space tap at once on key press; other keys go to QWidget's handling.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    startDetached(tap(), "other apps tap");
    return;
  }
  QWidget::keyPressEvent(event);
}
