/*
 * Shows a short message over the bottom of a screen widget and hides it when its time is up.
 * showBriefNotice reuses the screen's existing notice or makes one, and showNotice styles it from
 * the screen's theme, records the show in the timing with the clock's time, places it and calls
 * refresh. refresh asks the timing how long remains: if nothing remains it hides the notice and
 * emits ended, otherwise it rearms a single-shot timer for that long. A filter on the screen
 * re-places the notice when the screen is resized.
 */
#include "shared/ui/brief_notice.h"

#include "shared/platform/clock.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int maxWidth = 560;
constexpr int margin = 16; // from the screen's sides and bottom
} // namespace

BriefNotice::BriefNotice(QWidget *screen) : QWidget(screen) {
  setObjectName(QStringLiteral("briefNotice"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(16, 14, 16, 14);
  _label = new QLabel(this);
  _label->setObjectName(QStringLiteral("briefNoticeText"));
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  box->addWidget(_label);
  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, &BriefNotice::refresh);
  // The screen's resizes reach eventFilter, so a visible notice stays centred at the bottom.
  screen->installEventFilter(this);
  hide();
}

void BriefNotice::setLength(std::chrono::milliseconds length) {
  _timing = NoticeTiming(length);
  // A new length hides any notice now shown, which emits ended.
  hideNotice();
}

void BriefNotice::showNotice(const QString &text) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(parentWidget());
  _background = theme.colorScheme.inverseSurface;
  _label->setFont(NorvaneStyle::font(theme.textTheme.bodyMedium));
  QPalette p = _label->palette();
  p.setColor(QPalette::WindowText, theme.colorScheme.onInverseSurface);
  _label->setPalette(p);
  _label->setText(text);
  setAccessibleName(text);
  _timing.show(text, Clock::instance().now());
  // The notice is placed before it is shown, so it appears at its final spot.
  _place();
  show();
  raise();
  refresh();
}

void BriefNotice::hideNotice() {
  const bool wasShown = isVisible();
  _timing.hide();
  _timer.stop();
  hide();
  // ended is sent only when the notice was visible, so a second hide emits nothing.
  if (wasShown)
    Q_EMIT ended();
}

QString BriefNotice::text() const {
  return isVisible() ? _label->text() : QString();
}

std::optional<std::chrono::milliseconds> BriefNotice::nextCheck() const {
  if (!_timer.isActive())
    return std::nullopt;
  // This is the interval the timer was last started with, not the time left now.
  return std::chrono::milliseconds(_timer.interval());
}

void BriefNotice::refresh() {
  const auto left = _timing.remainingAt(Clock::instance().now());
  if (!left) {
    hideNotice();
    return;
  }
  _timer.start(*left);
}

void BriefNotice::_place() {
  QWidget *screen = parentWidget();
  // On a 400-wide screen the width is min(560, 368) = 368 and x is (400 - 368) / 2 = 16. A screen
  // narrower than 32 gives width 0.
  const int width = qMax(0, qMin(maxWidth, screen->width() - 2 * margin));
  const int height =
      layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
  setGeometry((screen->width() - width) / 2, screen->height() - margin - height, width, height);
}

bool BriefNotice::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
    _place();
  return QWidget::eventFilter(watched, event);
}

void BriefNotice::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(_background);
  p.drawRoundedRect(rect(), 8, 8);
}

BriefNotice *showBriefNotice(QWidget *screen, const QString &text) {
  if (!screen)
    return nullptr;
  // Only a direct child with this name is reused, so each screen holds at most one notice made
  // here.
  auto *notice = screen->findChild<BriefNotice *>(QStringLiteral("briefNotice"), Qt::FindDirectChildrenOnly);
  if (!notice)
    notice = new BriefNotice(screen);
  notice->showNotice(text);
  return notice;
}
