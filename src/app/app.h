#pragma once
// Root of the app module: a stack of full-screen pages, the first and lowest of which
// stays for the life of the app. Screens reach it with NorvaneApp::of(this) to push and
// pop pages and to use the messenger.
//
// The class is inline on purpose: screens live in app_ui and their tests link no app
// module, yet they push pages and install channel handlers through it.

#include "engine/messenger.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QWidget>

namespace engine {
struct AppEntry;
}

class NorvaneApp : public QWidget {
public:
  explicit NorvaneApp(engine::Messenger &messenger, QWidget *parent = nullptr)
      : QWidget(parent), _messenger(&messenger), _stack(new QStackedLayout(this)) {
    setWindowTitle(QStringLiteral("Norvane Varev"));
    _stack->setContentsMargins(0, 0, 0, 0);
  }

  // The channels to the host program.
  engine::Messenger &messenger() const { return *_messenger; }

  // The app root that holds a widget (a page, or anything inside one).
  static NorvaneApp *of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
      if (auto app = dynamic_cast<const NorvaneApp *>(w))
        return const_cast<NorvaneApp *>(app);
    return nullptr;
  }

  int depth() const { return _stack->count(); }
  QWidget *top() const { return _stack->currentWidget(); }

  // Shows the page over the current one, full size; the app owns it from now on.
  void push(QWidget *page) {
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    page->setFocus(Qt::OtherFocusReason);
  }

  // Removes the top page and deletes it once control returns to the event loop (its
  // destroyed() signal tells whoever waits for it). The first page is never removed.
  void pop() {
    if (depth() <= 1)
      return;
    QWidget *page = top();
    _stack->removeWidget(page);
    page->hide();
    page->deleteLater();
    if (QWidget *below = top())
      below->setFocus(Qt::OtherFocusReason);
  }

  // The system back action: the top page may refuse by ignoring the close event it is
  // sent (override closeEvent). Answers whether a page was removed.
  bool maybePop() {
    if (depth() <= 1)
      return false;
    QCloseEvent close;
    QCoreApplication::sendEvent(top(), &close);
    if (!close.isAccepted())
      return false;
    pop();
    return true;
  }

protected:
  // Escape reaches here when no widget inside the page used it.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      maybePop();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

private:
  engine::Messenger *_messenger;
  QStackedLayout *_stack;
};

// The app module's own start (app.cpp): builds the root with its first screen.
QWidget *runNorvaneApp(const engine::AppEntry &entry);

// The first and lowest screen (first_screen.cpp).
QWidget *createFirstScreen(NorvaneApp &app);
