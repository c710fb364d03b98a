#pragma once
// Root of the app module: the stack of full-screen pages (the first and lowest stays for
// the life of the app), the channels to the host and the one tale library every screen
// shares. Screens reach it with NorvaneApp::of(this); navigation itself is PageStack's.
//
// The class is inline on purpose: screens live in app_ui and their tests link no app
// module, yet they find the root through it.

#include "engine/messenger.h"
#include "features/home/home_screen_startup.h"
#include "shared/navigation/ui/page_stack.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <optional>

namespace engine {
struct AppEntry;
}

class NorvaneApp : public PageStack {
public:
  explicit NorvaneApp(engine::Messenger &messenger, TaleStoreSource taleStore = {}, QWidget *parent = nullptr)
      : PageStack(parent), _messenger(&messenger), _taleStore(std::move(taleStore)) {
    setWindowTitle(QStringLiteral("Norvane Varev"));
  }

  // The channels to the host program.
  engine::Messenger &messenger() const { return *_messenger; }
  // The app's one tale library, handed to every screen.
  const TaleStoreSource &taleStore() const { return _taleStore; }

  // The app root that holds a widget (a page, or anything inside one).
  static NorvaneApp *of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
      if (auto app = dynamic_cast<const NorvaneApp *>(w))
        return const_cast<NorvaneApp *>(app);
    return nullptr;
  }

private:
  engine::Messenger *_messenger;
  TaleStoreSource _taleStore;
};

// The app module's own start (app.cpp): builds the root with its first screen.
QWidget *runNorvaneApp(const engine::AppEntry &entry);

// One tale library made by make on first use and then shared: every caller gets the same
// store, callers during the making wait for it, and a failed making is tried again by the
// next caller (the folder may be writable by then). The app's is over the documents'
// "tales" folder, with its examples (TaleStore::documents).
inline TaleStoreSource oneTaleStore(TaleStoreSource make) {
  struct Shared {
    TaleStoreSource make;
    std::shared_ptr<TaleStore> store;
    // The making under way, awaited by everyone who asks meanwhile.
    std::optional<QFuture<std::shared_ptr<TaleStore>>> making;
  };
  auto shared = std::make_shared<Shared>();
  shared->make = std::move(make);
  // Every answer is a local copy: this QCoro moves from an lvalue given to co_return, which
  // would empty the kept store.
  return [shared]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
    if (std::shared_ptr<TaleStore> kept = shared->store)
      co_return kept;
    if (!shared->making) {
      auto promise = std::make_shared<QPromise<std::shared_ptr<TaleStore>>>();
      promise->start();
      shared->making = promise->future();
      [](std::shared_ptr<Shared> shared,
         std::shared_ptr<QPromise<std::shared_ptr<TaleStore>>> promise) -> QCoro::Task<> {
        try {
          auto making = shared->make();
          std::shared_ptr<TaleStore> store = co_await std::move(making);
          shared->store = store;
          promise->addResult(store);
        } catch (...) {
          promise->setException(std::current_exception());
        }
        shared->making.reset();
        promise->finish();
      }(shared, promise);
      // The making may have ended already, either way.
      if (std::shared_ptr<TaleStore> kept = shared->store)
        co_return kept;
      if (!shared->making) {
        QFuture<std::shared_ptr<TaleStore>> failed = promise->future();
        (void)failed.result(); // rethrows the making's error
      }
    }
    QFuture<std::shared_ptr<TaleStore>> future = *shared->making;
    std::shared_ptr<TaleStore> store = co_await std::move(future);
    co_return store;
  };
}

// The first and lowest screen (first_screen.cpp).
QWidget *createFirstScreen(NorvaneApp &app);
