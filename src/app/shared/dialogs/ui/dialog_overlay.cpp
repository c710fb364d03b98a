#include "shared/dialogs/ui/dialog_overlay.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"

#include <QAbstractButton>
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
    : QWidget(screen->window()), _place(place), _dismissible(dismissible), _escapeCloses(dismissible) {
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  // What a screen reader says when the layer itself has the focus; dialogs with a title
  // name it.
  setAccessibleName(QStringLiteral("Dialog"));
  AccessibleRoles::setRole(this, QAccessible::Dialog);
  // Dialogs take the look of the screen that opens them, and what is inside finds it there.
  NorvaneStyle::wearLookOf(this, screen);
  setPalette(NorvaneStyle::palette(theme));
  setStyleSheet(NorvaneStyle::styleSheet(theme));
  setFont(NorvaneStyle::font(theme.textTheme.bodyMedium));

  _panel = new QFrame(this);
  _panel->setObjectName(QStringLiteral("norvaneDialogPanel"));
  const QColor raised = NorvaneStyle::raisedSurface(theme);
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
  // Content that appears or grows while the layer is up (a message line added later)
  // sizes the panel again.
  _panel->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { _holdFocus(now); });
}

DialogOverlay::~DialogOverlay() {
  // The caller hears of a layer torn down with its window too, but only from the event
  // loop, once the window is gone.
  if (!_answered)
    _answer(dismissed);
  _unblockBehind();
}

// What lies behind the layer refuses assistive technology's actions while it shows: they
// act on controls directly (a "Press" action clicks a button without any mouse or key
// event). It keeps its look; the backdrop already dims it.
void DialogOverlay::_blockBehind() {
  QWidget *holder = parentWidget();
  if (!holder)
    return;
  const QObjectList children = holder->children();
  for (QObject *child : children) {
    auto *w = qobject_cast<QWidget *>(child);
    if (!w || w == this || w->isWindow() || AccessibleRoles::actionsRefused(w) ||
        w->objectName() == QLatin1String("norvaneFocusRing"))
      continue;
    AccessibleRoles::setActionsRefused(w, true);
    _blocked.append(w);
  }
}

void DialogOverlay::_unblockBehind() {
  const QList<QPointer<QWidget>> blocked = std::exchange(_blocked, {});
  for (const QPointer<QWidget> &w : blocked)
    if (w)
      AccessibleRoles::setActionsRefused(w, false);
}

void DialogOverlay::setAlert() {
  AccessibleRoles::setRole(this, QAccessible::AlertMessage);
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
  // The window's own focus, not the application's: a dialog that comes by itself (a tale
  // dropped from another program's window) opens while that window is in front, when the
  // application's focus is nowhere.
  _previousFocus = markFocus(window()->focusWidget());
  openLayers().append(this);
  setGeometry(parentWidget()->rect());
  _layoutPanel();
  show();
  raise();
  if (_initialFocus)
    _initialFocus->setFocus(Qt::OtherFocusReason);
  else
    setFocus(Qt::OtherFocusReason);
  _blockBehind();
  const int result = co_await qCoro(waiter.get(), &DialogWaiter::done);
  co_return result;
}

void DialogOverlay::finish(int result) {
  if (_answered)
    return;
  _answer(result);
  _unblockBehind();
  hide();
  _handFocusBack();
  deleteLater();
}

void DialogOverlay::_handFocusBack() {
  QWidget *before = _previousFocus.widget;
  if (before && before->isVisible() && before->isEnabled()) {
    // Back to the control that had the keyboard. A screen that held it itself (no control
    // chosen yet, as a page arrives) or the window's root hands it to its first control,
    // so Tab, Enter and Escape act on the screen at once.
    if ((before->focusPolicy() & Qt::TabFocus) || !focusFirstControl(before, this))
      before->setFocus(Qt::OtherFocusReason);
    return;
  }
  QWidget *holder = parentWidget();
  QWidget *now = window()->focusWidget();
  if (!holder || (now && now != holder && !isAncestorOf(now)))
    return; // something else took the keyboard meanwhile
  // What had the keyboard is gone (a list rebuilt meanwhile) or nothing had it: its
  // rebuilt control or the first control of the screen that shows takes it, as after a
  // page; the window only when the screen has none.
  if (!handFocusBack(holder, _previousFocus))
    holder->setFocus(Qt::OtherFocusReason);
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
  } else if (watched == _panel && event->type() == QEvent::LayoutRequest && isVisible()) {
    _layoutPanel();
  }
  return QWidget::eventFilter(watched, event);
}

void DialogOverlay::_layoutPanel() {
  const QRect area = rect();
  if (_place == Place::center) {
    // 40 of inset at the sides and 24 above and below; 280 to 560 (or the panel's own
    // limit) wide.
    const int width = qMin(area.width(), qBound(qMin(280, _maxWidth), area.width() - 80, _maxWidth));
    const int maxHeight = qMax(0, area.height() - 48);
    _panel->setFixedWidth(width);
    const int wanted =
        _layout->hasHeightForWidth() ? _layout->totalHeightForWidth(width) : _panel->sizeHint().height();
    _panel->setFixedHeight(qMin(maxHeight, wanted));
    _panel->move((area.width() - width) / 2, (area.height() - _panel->height()) / 2);
  } else {
    const int width = qMin(area.width(), 640);
    _panel->setFixedWidth(width);
    const int maxHeight = int(area.height() * _maxHeightFactor);
    const int wanted =
        _layout->hasHeightForWidth() ? _layout->totalHeightForWidth(width) : _panel->sizeHint().height();
    _panel->setFixedHeight(qMin(maxHeight, wanted));
    _panel->move((area.width() - width) / 2, area.height() - _panel->height());
  }
}

QList<QWidget *> DialogOverlay::_focusChain() const {
  // Reading order of the panel's controls (the order they were added in).
  // The window's focus chain is a ring; the panel's controls need not follow one another
  // in it, so the whole ring is walked (bounded, in case it is broken).
  QList<QWidget *> chain;
  int steps = 0;
  for (QWidget *w = _panel->nextInFocusChain(); w && w != _panel && steps < 100000;
       w = w->nextInFocusChain(), ++steps) {
    if (!_panel->isAncestorOf(w))
      continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(_panel) && w->isEnabled() && !w->focusProxy())
      chain.append(w);
  }
  return chain;
}

bool DialogOverlay::focusNextPrevChild(bool next) {
  // Tab never leaves the dialog: it goes round its controls.
  const QList<QWidget *> chain = _focusChain();
  if (chain.isEmpty()) {
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  QWidget *current = QApplication::focusWidget();
  qsizetype at = chain.indexOf(current);
  if (at < 0)
    at = next ? chain.size() - 1 : 0;
  const qsizetype to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
  chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void DialogOverlay::_holdFocus(QWidget *now) {
  if (_answered || !isVisible() || !now || now->window() != window())
    return;
  if (now == this || isAncestorOf(now)) {
    _lastFocus = now;
    return;
  }
  // Only the uppermost layer of the window holds the keyboard; one above this one (a
  // layer opened from this dialog) has it.
  for (QWidget *w = now; w; w = w->parentWidget())
    if (auto *other = qobject_cast<DialogOverlay *>(w); other && other != this)
      return;
  if (DialogOverlay *uppermost = top(); uppermost && uppermost != this && uppermost->window() == window())
    return;
  // Something behind the dialog took the focus (a page pushed by code, a click that got
  // through): give it back.
  QWidget *back = _lastFocus ? _lastFocus.data() : (_initialFocus ? _initialFocus.data() : this);
  QMetaObject::invokeMethod(
      back, [back] { back->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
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
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Reaches here when the focused control did not use it (a text field, no button).
    if (_defaultButton && _defaultButton->isEnabled() && _defaultButton->isVisible())
      _defaultButton->animateClick();
    event->accept();
    return;
  }
  // Every other key stops here: nothing behind the dialog hears it.
  event->accept();
}

void DialogOverlay::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 138));
}
