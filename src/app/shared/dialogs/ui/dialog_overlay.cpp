#include "shared/dialogs/ui/dialog_overlay.h"

#include "shared/theme/ui/norvane_theme_style.h"

#include <QApplication>
#include <QCoroSignal>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
QList<QPointer<DialogOverlay>> &openLayers() {
  static QList<QPointer<DialogOverlay>> layers;
  return layers;
}
} // namespace

DialogOverlay::DialogOverlay(QWidget *screen, Place place, bool dismissible)
    : QWidget(screen->window()), _place(place), _dismissible(dismissible) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  // Dialogs take the look of the screen that opens them.
  setPalette(NorvaneStyle::palette(theme));
  setStyleSheet(NorvaneStyle::styleSheet(theme));
  setFont(NorvaneStyle::font(theme.textTheme.bodyMedium));

  _panel = new QFrame(this);
  _panel->setObjectName(QStringLiteral("norvaneDialogPanel"));
  // A raised surface: the surface colour lifted towards the primary colour.
  const QColor s = theme.colorScheme.surface, p = theme.colorScheme.primary;
  const QColor raised = QColor::fromRgbF(s.redF() * 0.89f + p.redF() * 0.11f, s.greenF() * 0.89f + p.greenF() * 0.11f,
                                         s.blueF() * 0.89f + p.blueF() * 0.11f);
  const QString radius = place == Place::center ? QStringLiteral("28px")
                                                : QStringLiteral("28px; border-bottom-left-radius: 0px;"
                                                                 " border-bottom-right-radius: 0px");
  _panel->setStyleSheet(QStringLiteral("QFrame#norvaneDialogPanel { background: %1; border-radius: %2; }")
                            .arg(NorvaneStyle::css(raised), radius));
  _layout = new QVBoxLayout(_panel);
  _layout->setSpacing(0);
  if (place == Place::center)
    _layout->setContentsMargins(24, 24, 24, 24);
  else
    _layout->setContentsMargins(24, 24, 24, 16);

  parentWidget()->installEventFilter(this);
}

DialogOverlay::~DialogOverlay() {
  // The caller hears of a layer torn down with its window too, but only from the event
  // loop, once the window is gone.
  if (!_answered)
    _answer(dismissed);
}

DialogOverlay *DialogOverlay::top() {
  auto &layers = openLayers();
  for (qsizetype i = layers.size() - 1; i >= 0; --i)
    if (layers[i] && layers[i]->isVisible() && !layers[i]->_answered)
      return layers[i];
  return nullptr;
}

QCoro::Task<int> DialogOverlay::exec() {
  auto waiter = std::make_unique<DialogWaiter>();
  _waiter = waiter.get();
  _previousFocus = QApplication::focusWidget();
  openLayers().append(this);
  setGeometry(parentWidget()->rect());
  _layoutPanel();
  show();
  raise();
  if (_initialFocus)
    _initialFocus->setFocus(Qt::OtherFocusReason);
  else
    setFocus(Qt::OtherFocusReason);
  const int result = co_await qCoro(waiter.get(), &DialogWaiter::done);
  co_return result;
}

void DialogOverlay::finish(int result) {
  if (_answered)
    return;
  _answer(result);
  hide();
  if (_previousFocus)
    _previousFocus->setFocus(Qt::OtherFocusReason);
  deleteLater();
}

void DialogOverlay::_answer(int result) {
  _answered = true;
  openLayers().removeAll(QPointer<DialogOverlay>(this));
  openLayers().removeAll(QPointer<DialogOverlay>());
  if (_waiter) {
    QPointer<DialogWaiter> waiter = _waiter;
    QMetaObject::invokeMethod(
        waiter.data(),
        [waiter, result] {
          if (waiter)
            Q_EMIT waiter->done(result);
        },
        Qt::QueuedConnection);
  }
}

bool DialogOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    _layoutPanel();
  }
  return QWidget::eventFilter(watched, event);
}

void DialogOverlay::_layoutPanel() {
  const QRect area = rect();
  if (_place == Place::center) {
    // 40 of inset at the sides and 24 above and below; 280 to 560 wide.
    const int width = qMin(area.width(), qBound(280, area.width() - 80, 560));
    const int maxHeight = qMax(0, area.height() - 48);
    _panel->setFixedWidth(width);
    const int wanted = _layout->hasHeightForWidth() ? _layout->totalHeightForWidth(width) : _panel->sizeHint().height();
    _panel->setFixedHeight(qMin(maxHeight, wanted));
    _panel->move((area.width() - width) / 2, (area.height() - _panel->height()) / 2);
  } else {
    const int width = qMin(area.width(), 640);
    _panel->setFixedWidth(width);
    const int maxHeight = int(area.height() * _maxHeightFactor);
    const int wanted = _layout->hasHeightForWidth() ? _layout->totalHeightForWidth(width) : _panel->sizeHint().height();
    _panel->setFixedHeight(qMin(maxHeight, wanted));
    _panel->move((area.width() - width) / 2, area.height() - _panel->height());
  }
}

void DialogOverlay::mousePressEvent(QMouseEvent *event) {
  if (!_panel->geometry().contains(event->position().toPoint()) && _dismissible)
    finish(dismissed);
  event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    if (_escapeCloses)
      finish(dismissed);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DialogOverlay::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 138));
}
