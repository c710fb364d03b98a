#pragma once
// The stack of full-screen pages every screen stands on. A page is pushed over the one
// below; the lowest page stays for the life of the stack. A page may be pushed for an
// answer that a coroutine awaits, and a page may hold the back action (Escape, the
// window's close, its back arrow) while its own work runs before it leaves.

#include "shared/ui/focus_hand.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

class QStackedLayout;

// A page that decides itself whether the back action may take it off the stack. While
// the answer is awaited the back action is held: a back action asked meanwhile is dropped
// while that page is still on top (it is saving or leaving), and waits its turn once the
// page has left (see PageStack::back); repeated closes do nothing more.
class PageBackHandler {
public:
  virtual ~PageBackHandler() = default;
  // True: the page leaves now. False: it stays (it may leave later by itself).
  virtual QCoro::Task<bool> handleBack() = 0;
  // How long after this page has left by a back action a further one is still the same
  // quick press (a second Escape while it saved and left) and is dropped; 0 for none.
  virtual int quietAfterLeavingMs() const { return 0; }
  // What an editor that saves on leaving asks: below the time anyone takes to see the
  // screen below and press again, above a quick double press.
  static constexpr int kQuickSecondBackMs = 120;
};

// Carries one page's answer to the coroutine awaiting it.
class PageAnswerWaiter : public QObject {
  Q_OBJECT
public:
  std::optional<QVariant> value;
  bool resolved = false;
Q_SIGNALS:
  void done();
};

// Tells one waiting back action whether its turn came or it was dropped.
class PageBackTurn : public QObject {
  Q_OBJECT
public:
  bool granted = false;
Q_SIGNALS:
  void decided();
};

class PageStack : public QWidget {
  Q_OBJECT
public:
  explicit PageStack(QWidget *parent = nullptr);
  ~PageStack() override;

  // The stack that holds a widget (a page, or anything inside one).
  static PageStack *of(const QWidget *widget);

  int depth() const;
  QWidget *top() const;
  bool isHoldingBack() const { return _backRunning; }
  // Whether a back action asked now would act (none is dropped as a quick second press).
  bool takesBack() const;

  // Shows the page over the current one, full size; the stack owns it from now on.
  void push(QWidget *page);
  // Pushes the page and completes with what it answers (answer()), or none when it leaves
  // any other way (back, pop, deleted, the stack going away). The answer arrives from the
  // event loop, once the page is off the stack.
  QCoro::Task<std::optional<QVariant>> pushForResult(QWidget *page);
  // The page leaves with an answer for whoever awaits it. Only the top page answers.
  void answer(QWidget *page, const QVariant &value);
  // Removes the top page and deletes it once control returns to the event loop. The
  // first page is never removed.
  void pop();

  // The back action on the top page: its PageBackHandler decides (awaited), else a page
  // may refuse by ignoring the close event it is sent. Completes with whether it left
  // (also when it left by itself while its handler ran). Asked while another back action
  // runs on the page still on top (a fast second Escape while it saves or leaves), it is
  // dropped: one quick Escape more never takes the person a screen further. Asked once
  // that page has gone while its handler still ends, it waits until that one has ended
  // and then acts on the page on top by then; waiting ones go in the order asked, and a
  // window close that came meanwhile takes over from them. With a page named, a back that waited acts only
  // if that page is still on top: a second press of a page's own back arrow never takes
  // the page below.
  QCoro::Task<bool> back(QPointer<QWidget> onlyFrom = {});
  // The back action without waiting: whether the top page left at once.
  bool maybePop();

  // The back action from inside a page (its back arrow, its own Escape): acts only when
  // the page is the top one, also when it waits for a back action already running. A page shown outside any
  // stack closes its window.
  static void goBack(QWidget *page);
  // The page leaves at once, without asking it (its own close button after its work).
  static void leave(QWidget *page);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void _remove(QWidget *page, std::optional<QVariant> value);
  void _resolve(QWidget *page, std::optional<QVariant> value);
  QCoro::Task<bool> _backOnce();
  void _passTurn();
  void _dropWaitingBacks();
  QCoro::Task<> _closeWindowAfterPages();
  bool _anyPageHoldsBack() const;

  QStackedLayout *_stack;
  QHash<QWidget *, QPointer<PageAnswerWaiter>> _waiters;
  // Where the keyboard was on each page when another was pushed over it.
  QHash<QWidget *, FocusMark> _focusBelow;
  QPointer<QWidget> _watchedWindow;
  // Back actions asked while one runs, in order. While any wait, the back stays held.
  QList<QPointer<PageBackTurn>> _waitingBacks;
  bool _backRunning = false;
  // Until then a back action is dropped (see PageBackHandler::quietAfterLeavingMs).
  QDeadlineTimer _quietUntil;
  // The page whose back handler runs, while it runs.
  QPointer<QWidget> _backPage;
  bool _closing = false;
  bool _closeWanted = false;  // a window close came while a back action ran
  bool _closingPages = false; // the pages are leaving for a window close
};
