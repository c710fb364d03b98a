#include "shared/navigation/ui/page_stack.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QDebug>
#include <QKeyEvent>
#include <QStackedLayout>
#include <utility>

namespace {
// The direct page of stack that holds widget, or null.
QWidget *pageOf(const PageStack *stack, QWidget *widget) {
  for (QWidget *w = widget; w; w = w->parentWidget())
    if (w->parentWidget() == stack)
      return w;
  return nullptr;
}
} // namespace

PageStack::PageStack(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {
  _stack->setContentsMargins(0, 0, 0, 0);
}

PageStack::~PageStack() {
  // Whoever awaits a page hears "no answer", from the event loop, after the stack is gone.
  for (auto it = _waiters.cbegin(); it != _waiters.cend(); ++it)
    if (PageAnswerWaiter *waiter = it.value(); waiter && !waiter->resolved) {
      waiter->resolved = true;
      QMetaObject::invokeMethod(waiter, &PageAnswerWaiter::done, Qt::QueuedConnection);
    }
  _waiters.clear();
  _dropWaitingBacks();
  // Pages are deleted by the base class, after this object's members: they must not call
  // back into it then.
  for (QObject *child : children())
    disconnect(child, nullptr, this, nullptr);
  if (_watchedWindow && _watchedWindow != this)
    _watchedWindow->removeEventFilter(this);
}

PageStack *PageStack::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget())
    if (auto stack = qobject_cast<const PageStack *>(w))
      return const_cast<PageStack *>(stack);
  return nullptr;
}

int PageStack::depth() const {
  return _stack->count();
}

QWidget *PageStack::top() const {
  return _stack->currentWidget();
}

void PageStack::push(QWidget *page) {
  if (QWidget *below = top()) {
    QWidget *focused = QApplication::focusWidget();
    if (focused && below->isAncestorOf(focused))
      _focusBelow.insert(below, markFocus(focused));
  }
  _stack->addWidget(page);
  _stack->setCurrentWidget(page);
  connect(page, &QObject::destroyed, this, [this, page] {
    // A page deleted by someone else is off the stack (the layout drops it) and answers
    // nothing.
    _resolve(page, std::nullopt);
    _focusBelow.remove(page);
  });
  // A page that put the focus on one of its controls as it showed keeps that choice.
  QWidget *focused = window()->focusWidget();
  if (!focused || !page->isAncestorOf(focused))
    page->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<QVariant>> PageStack::pushForResult(QWidget *page) {
  // The waiter lives in this frame, not in the stack: it outlives both page and stack.
  auto waiter = std::make_unique<PageAnswerWaiter>();
  _waiters.insert(page, waiter.get());
  push(page);
  if (!waiter->resolved) {
    auto answered = qCoro(waiter.get(), &PageAnswerWaiter::done);
    co_await std::move(answered);
  }
  co_return waiter->value;
}

void PageStack::answer(QWidget *page, const QVariant &value) {
  if (!page || depth() <= 1 || top() != page)
    return;
  _remove(page, value);
}

void PageStack::pop() {
  if (depth() <= 1)
    return;
  _remove(top(), std::nullopt);
}

void PageStack::_remove(QWidget *page, std::optional<QVariant> value) {
  _stack->removeWidget(page);
  page->hide();
  page->deleteLater();
  _focusBelow.remove(page);
  _resolve(page, std::move(value));
  if (QWidget *below = top()) {
    // Back where it was, also when the page below rebuilt that control meanwhile (a
    // setting changed on the page that was over it).
    if (!handFocusBack(below, _focusBelow.take(below)))
      below->setFocus(Qt::OtherFocusReason);
  }
}

void PageStack::_resolve(QWidget *page, std::optional<QVariant> value) {
  QPointer<PageAnswerWaiter> waiter = _waiters.take(page);
  if (!waiter || waiter->resolved)
    return;
  waiter->resolved = true;
  waiter->value = std::move(value);
  QMetaObject::invokeMethod(waiter.data(), &PageAnswerWaiter::done, Qt::QueuedConnection);
}

bool PageStack::takesBack() const {
  return !(_backRunning && _backPage && top() == _backPage) && _quietUntil.hasExpired();
}

QCoro::Task<bool> PageStack::back(QPointer<QWidget> onlyFrom) {
  const bool fromPage = !onlyFrom.isNull();
  QPointer<PageStack> self(this);
  if (!takesBack())
    co_return false;
  if (_backRunning) {
    auto turn = std::make_unique<PageBackTurn>();
    _waitingBacks.append(turn.get());
    auto deciding = qCoro(turn.get(), &PageBackTurn::decided);
    co_await std::move(deciding);
    if (!self || !turn->granted)
      co_return false;
    // The turn was handed over with the back still held, so nothing slipped in between.
    self->_backRunning = false;
    if (std::exchange(self->_closeWanted, false)) {
      // A window close that came meanwhile takes over from the waiting back actions.
      self->_dropWaitingBacks();
      if (!self->_closingPages)
        self->_closeWindowAfterPages();
      co_return false;
    }
    if (fromPage && self->top() != onlyFrom) {
      self->_passTurn();
      co_return false;
    }
  }
  auto once = self->_backOnce();
  const bool left = co_await std::move(once);
  if (self)
    self->_passTurn();
  co_return left;
}

void PageStack::_passTurn() {
  while (!_waitingBacks.isEmpty() && !_waitingBacks.constFirst())
    _waitingBacks.removeFirst();
  if (_waitingBacks.isEmpty())
    return;
  if (_closingPages) {
    // The pages are leaving for a window close: that decides from here on.
    _dropWaitingBacks();
    return;
  }
  QPointer<PageBackTurn> next = _waitingBacks.takeFirst();
  next->granted = true;
  // Held until the next one runs, from the event loop, so a newer back queues behind it.
  _backRunning = true;
  QMetaObject::invokeMethod(next.data(), &PageBackTurn::decided, Qt::QueuedConnection);
}

void PageStack::_dropWaitingBacks() {
  const QList<QPointer<PageBackTurn>> waiting = std::exchange(_waitingBacks, {});
  for (const QPointer<PageBackTurn> &turn : waiting)
    if (turn)
      QMetaObject::invokeMethod(turn.data(), &PageBackTurn::decided, Qt::QueuedConnection);
}

QCoro::Task<bool> PageStack::_backOnce() {
  if (depth() <= 1)
    co_return false;
  QPointer<QWidget> page = top();
  if (auto *handler = dynamic_cast<PageBackHandler *>(page.data())) {
    QPointer<PageStack> self(this);
    _backRunning = true;
    _backPage = page;
    const int quiet = handler->quietAfterLeavingMs();
    bool leave = false;
    try {
      auto asking = handler->handleBack();
      leave = co_await std::move(asking);
    } catch (const std::exception &e) {
      qWarning() << "back action failed:" << e.what();
    } catch (...) {
      qWarning() << "back action failed";
    }
    if (!self)
      co_return false;
    self->_backRunning = false;
    self->_backPage = nullptr;
    // Left by itself while it worked, or about to be taken off: a quick second press stays
    // on the page below.
    if (quiet > 0 && (leave || !page || self->_stack->indexOf(page) < 0))
      self->_quietUntil = QDeadlineTimer(quiet);
    // A window close that came while the page worked goes on once the page has left.
    const bool closeWanted = std::exchange(self->_closeWanted, false);
    if (closeWanted)
      self->_dropWaitingBacks();
    if (!leave)
      co_return false;
    bool left = false;
    // The page may have left by itself, or been taken off, while it worked.
    if (!page || self->_stack->indexOf(page) < 0) {
      left = true;
    } else if (self->top() == page.data() && self->depth() > 1) {
      // A page pushed over it meanwhile is not taken away in its place.
      self->_remove(page, std::nullopt);
      left = true;
    }
    if (left && closeWanted && !self->_closingPages)
      self->_closeWindowAfterPages();
    co_return left;
  }
  QCloseEvent close;
  QCoreApplication::sendEvent(page, &close);
  if (!close.isAccepted() || !page || top() != page.data())
    co_return false;
  _remove(page, std::nullopt);
  co_return true;
}

bool PageStack::maybePop() {
  const int before = depth();
  back();
  return depth() < before;
}

void PageStack::goBack(QWidget *page) {
  PageStack *stack = of(page);
  if (!stack) {
    if (page)
      page->window()->close();
    return;
  }
  QWidget *own = pageOf(stack, page);
  if (own && own == stack->top())
    stack->back(own);
}

void PageStack::leave(QWidget *page) {
  PageStack *stack = of(page);
  if (!stack) {
    if (page)
      page->window()->close();
    return;
  }
  QWidget *own = pageOf(stack, page);
  if (own && own == stack->top() && stack->depth() > 1)
    stack->_remove(own, std::nullopt);
}

void PageStack::keyPressEvent(QKeyEvent *event) {
  // Escape reaches here when no widget inside the page used it.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PageStack::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The window's close is a back action too: watch the window this stack shows in.
  if (window() != _watchedWindow) {
    if (_watchedWindow)
      _watchedWindow->removeEventFilter(this);
    _watchedWindow = window();
    _watchedWindow->installEventFilter(this);
  }
}

bool PageStack::_anyPageHoldsBack() const {
  for (int i = 1; i < _stack->count(); ++i)
    if (dynamic_cast<PageBackHandler *>(_stack->widget(i)))
      return true;
  return false;
}

bool PageStack::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _watchedWindow && event->type() == QEvent::Close && !_closing) {
    // Pages with work of their own finish it before the window goes.
    if (_backRunning || _anyPageHoldsBack()) {
      event->ignore();
      if (_closingPages)
        return true;
      // One close is enough: a back action under way finishes first, then the rest go.
      if (_backRunning)
        _closeWanted = true;
      else
        _closeWindowAfterPages();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<> PageStack::_closeWindowAfterPages() {
  QPointer<PageStack> self(this);
  _closingPages = true;
  while (self && self->depth() > 1) {
    // The pages go one after another, each in the turn the one above left.
    self->_quietUntil = QDeadlineTimer();
    auto leaving = self->back();
    const bool left = co_await std::move(leaving);
    if (!self)
      co_return;
    if (!left) {
      // A page that stays ends the closing; a later close starts again.
      self->_closingPages = false;
      co_return;
    }
  }
  if (!self)
    co_return;
  self->_closingPages = false;
  if (!self->_watchedWindow)
    co_return;
  QPointer<QWidget> window = self->_watchedWindow;
  self->_closing = true;
  window->close();
  if (self)
    self->_closing = false;
}
