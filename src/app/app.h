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

// One tale library made on first use (the documents' "tales" folder with its examples)
// and then shared: every caller gets the same store (app.cpp).
TaleStoreSource oneDocumentsTaleStore();

// The first and lowest screen (first_screen.cpp).
QWidget *createFirstScreen(NorvaneApp &app);
