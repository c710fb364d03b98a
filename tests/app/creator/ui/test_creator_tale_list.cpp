// The creator's tale list as a user meets it. NORVANE_SHOTS names a folder for screenshots
// at three window sizes.
#include "features/creator/ui/creator_tale_list.h"

#include "app.h"
#include "app/tale/test_tale_store_fixture.h"
#include "features/creator/ui/tale_editor_screen.h"

#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/icon_button.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"
#include "support/dialog_text.h"
#include "support/screen_stack.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// A tale of that many text pages in the library, last changed that many minutes before
// noon of the first of January.
void addTale(TaleStore &store, const QString &file, const QString &id, const QString &title, int pages,
             int minutesAgo) {
  QList<TaleScene> scenes;
  for (int i = 1; i <= pages; ++i)
    scenes << page(QStringLiteral("s") + QString::number(i));
  Tale tale = makeTale(id, title, scenes);
  tale.themeId = QStringLiteral("Norvane");
  awaitTask(store.save(tale));
  QFile written(file);
  QVERIFY(written.open(QIODevice::ReadWrite));
  QVERIFY(written.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * minutesAgo),
                              QFileDevice::FileModificationTime));
}

// A tale the library holds when the list opens.
struct Listed {
  QString id, title;
  int pages = 1;
  int minutesAgo = 0;
};

template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

QList<TaleListCard *> cardsOf(CreatorTaleListScreen *screen) {
  QList<TaleListCard *> cards;
  if (QWidget *list = static_cast<QScrollArea *>(screen->listArea())->widget())
    cards = list->findChildren<TaleListCard *>();
  return cards;
}

IconButton *actionOf(TaleListCard *card, const QString &name) {
  for (IconButton *b : card->findChildren<IconButton *>())
    if (b->label() == name)
      return b;
  return nullptr;
}

bool dialogSays(const QString &text) {
  DialogOverlay *layer = DialogOverlay::top();
  if (!layer)
    return false;
  for (QLabel *label : layer->findChildren<QLabel *>())
    if (label->text().contains(text))
      return true;
  return false;
}

// The list over a library of its own, in a page stack, with the app's roads: a tale opens
// in the real tale editor.
struct Fixture {
  StoreFixture library;
  std::shared_ptr<TaleStore> store = library.store();
  // The library cannot be opened while this is set.
  bool failOpening = false;
  std::unique_ptr<PageStack> stack = std::make_unique<PageStack>();
  CreatorTaleListScreen *screen = nullptr;

  explicit Fixture(const QList<Listed> &tales, QSize size = {800, 600}, bool failing = false)
      : failOpening(failing) {
    Preferences::instance().setBool(QStringLiteral("norvane_other_apps_seen"), true);
    for (const Listed &tale : tales)
      addTale(*store, library.inTales(tale.id + QStringLiteral(".nvq")), tale.id, tale.title, tale.pages,
              tale.minutesAgo);
    AppServices services;
    services.taleStore = [this]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
      if (failOpening)
        throw TaleFileException(QStringLiteral("This is not a tale file."));
      std::shared_ptr<TaleStore> kept = store;
      co_return kept;
    };
    screen = new CreatorTaleListScreen(creatorStoreOf(services.taleStore), AppRoads(services).creator());
    showOnStack(*stack, screen, size);
  }
  ~Fixture() {
    dismissOpenDialogs();
    stack.reset();
  }
  bool loaded() {
    return spinUntil([this] { return !screen->session()->loading(); });
  }
  // The tale editor the list opened, once it shows its tale's title.
  TaleEditorScreen *editorShowing(const QString &title) {
    TaleEditorScreen *editor = nullptr;
    spinUntil([&] {
      editor = qobject_cast<TaleEditorScreen *>(stack->top());
      return editor && editor->isVisible() && editor->session()->tale() &&
             editor->titleField()->text() == title;
    });
    return editor && editor->titleField()->text() == title ? editor : nullptr;
  }
  QList<SavedTale> stored() const { return awaitTask(store->list()); }
};

} // namespace

class TestCreatorTaleList : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { NorvaneStyle::loadFonts(); }

  // The cards in the chosen order, each with its four named actions; "New tale" once loaded.
  void cardsWithTheirActions() {
    Fixture f({{"a", "Old walk", 3, 30}, {"b", "New walk", 1, 1}});
    // "New tale" waits for the list (on a busy machine the list may be there already).
    QCOMPARE(f.screen->newTaleButton()->isEnabled(), !f.screen->session()->loading());
    QVERIFY(f.loaded());
    const QList<TaleListCard *> cards = cardsOf(f.screen);
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0]->title(), QStringLiteral("New walk"));
    for (const QString name : {"Export", "Clone", "Send", "Delete"})
      QVERIFY2(actionOf(cards[0], name), qPrintable(name));
    QVERIFY(f.screen->newTaleButton()->isEnabled());
    ACCESSIBLE_NAMES_CHECK(f.screen);

    // A tap on a card opens its tale.
    QTest::mouseClick(cards[1], Qt::LeftButton, {}, QPoint(20, 20));
    TaleEditorScreen *editor = f.editorShowing(QStringLiteral("Old walk"));
    QVERIFY(editor);
    QCOMPARE(editor->session()->taleId(), QStringLiteral("a"));
    QVERIFY(spinUntil([&] { return editor->tiles().size() == 3; }));
  }

  // A failed reload says so and offers to try again, instead of loading forever.
  void failedReloadOffersRetry() {
    Fixture f({{"a", "Moon", 1, 1}}, {800, 600}, true);
    QVERIFY(f.loaded());
    QVERIFY(spinUntil([&] { return f.screen->retryButton()->isVisible(); }));
    QVERIFY(!f.screen->newTaleButton()->isVisible());
    ACCESSIBLE_NAMES_CHECK(f.screen);
    f.failOpening = false;
    f.screen->retryButton()->setFocus();
    QTest::keyClick(f.screen->retryButton(), Qt::Key_Space);
    QVERIFY(spinUntil([&] { return cardsOf(f.screen).size() == 1; }));
    QVERIFY(f.screen->listArea()->isVisible());
  }

  // "New tale": the title question, the tale saved with the title trimmed, its editor opened.
  void newTale() {
    Fixture f({});
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->newTaleButton(), Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogSays(QStringLiteral("Tale title")); }));
    auto *field = DialogOverlay::top()->findChild<QLineEdit *>();
    QVERIFY(field && field->hasFocus());
    QCOMPARE(field->placeholderText(), QStringLiteral("First fire"));
    QTest::keyClicks(field, QStringLiteral("  Night walk "));
    QTest::keyClick(field, Qt::Key_Return);
    TaleEditorScreen *editor = f.editorShowing(QStringLiteral("Night walk"));
    QVERIFY(editor);
    const QList<SavedTale> made = f.stored();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made[0].tale.title, QStringLiteral("Night walk"));
    QCOMPARE(editor->session()->taleId(), made[0].tale.id);
    // Back from the editor, the list shows the new tale.
    QTest::mouseClick(editor->findChild<QWidget *>(QStringLiteral("titleBarBack")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return f.stack->top() == f.screen; }));
    QVERIFY(spinUntil([&] { return cardsOf(f.screen).size() == 1; }));

    // Cancel makes nothing.
    QTest::mouseClick(f.screen->newTaleButton(), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Cancel")) != nullptr; }));
    QTest::mouseClick(openDialogButton(QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(f.stored().size(), 1);
  }

  // Delete asks while the setting is on (dismissing keeps the tale), not when it is off.
  void deleteAsksWhenSet() {
    Fixture f({{"a", "Moon", 1, 1}});
    QVERIFY(f.loaded());
    QTest::mouseClick(actionOf(cardsOf(f.screen)[0], QStringLiteral("Delete")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogSays(QStringLiteral("Delete this tale?")); }));
    QVERIFY(dialogSays(QStringLiteral("Moon")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(f.stored().size(), 1);

    Preferences::instance().setBool(QStringLiteral("confirm_before_delete"), false);
    QTest::mouseClick(actionOf(cardsOf(f.screen)[0], QStringLiteral("Delete")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return f.stored().isEmpty(); }));
    QVERIFY(DialogOverlay::top() == nullptr);
    QVERIFY(spinUntil([&] { return f.screen->session()->tales().isEmpty(); }));
  }

  // A failed clone says so, and the busy cover goes.
  void failedCloneSaysSo() {
    Fixture f({{"a", "Moon", 1, 1}});
    QVERIFY(f.loaded());
    // The copy cannot be put in place.
    FileSystem::setRenameHookForTests([](const QString &, const QString &) {
      errno = EIO;
      return false;
    });
    QTest::mouseClick(actionOf(cardsOf(f.screen)[0], QStringLiteral("Clone")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogSays(QStringLiteral("Could not clone this tale.")); }));
    QVERIFY(!f.screen->busyCover()->isBusy());
    QCOMPARE(f.stored().size(), 1);
  }

  // A change of the library elsewhere reloads the list.
  void reloadsOnLibraryChange() {
    Fixture f({{"a", "Moon", 1, 1}});
    QVERIFY(f.loaded());
    addTale(*f.store, f.library.inTales(QStringLiteral("b.nvq")), QStringLiteral("b"), QStringLiteral("Sun"),
            2, 0);
    f.store->libraryChanges().raise();
    QVERIFY2(spinUntil([&] { return cardsOf(f.screen).size() == 2; }),
             qPrintable(QString::number(f.screen->session()->tales().size())));
  }

  // Tab walks the bar, each card and its actions, then "New tale"; Return presses it.
  void keyboard() {
    Fixture f({{"a", "Moon", 1, 1}});
    QVERIFY(f.loaded());
    TaleListCard *card = cardsOf(f.screen)[0];
    QWidget *back = f.screen->findChild<QWidget *>(QStringLiteral("titleBarBack"));
    QVERIFY(back);
    back->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached;
    for (int i = 0; i < 30 && QApplication::focusWidget() != f.screen->newTaleButton(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.append(QApplication::focusWidget());
    }
    QCOMPARE(QApplication::focusWidget(), f.screen->newTaleButton());
    const qsizetype cardAt = reached.indexOf(card);
    QStringList names;
    for (QWidget *w : reached)
      names << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + spokenName(w);
    QVERIFY2(cardAt >= 0, qPrintable(names.join(QStringLiteral(", "))));
    QVERIFY(reached.indexOf(actionOf(card, QStringLiteral("Export"))) > cardAt);
    QVERIFY(reached.indexOf(actionOf(card, QStringLiteral("Delete"))) >
            reached.indexOf(actionOf(card, QStringLiteral("Export"))));
    QTest::keyClick(f.screen->newTaleButton(), Qt::Key_Return);
    QVERIFY(spinUntil([] { return dialogSays(QStringLiteral("Tale title")); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(f.stored().size(), 1);
  }

  void shots() {
    const QString folder = qEnvironmentVariable("NORVANE_SHOTS");
    if (folder.isEmpty())
      QSKIP("set NORVANE_SHOTS to a folder to write screenshots");
    QDir().mkpath(folder);
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      {
        Fixture f({{"a", "The lighthouse keeper", 12, 30},
                   {"b", "Night walk", 1, 1},
                   {"c", "A tale with a title long enough to need cutting at the end of the card", 4, 90}},
                  size);
        QVERIFY(f.loaded());
        QTest::qWait(50);
        f.screen->grab().save(folder + QStringLiteral("/creator-list-") + tag + QStringLiteral(".png"));
        QVERIFY(f.screen->session()->beginBusy(QStringLiteral("Cloning")));
        QTest::qWait(50);
        f.screen->grab().save(folder + QStringLiteral("/creator-list-busy-") + tag + QStringLiteral(".png"));
      }
      {
        Fixture f({}, size);
        QVERIFY(f.loaded());
        QTest::qWait(50);
        f.screen->grab().save(folder + QStringLiteral("/creator-list-empty-") + tag + QStringLiteral(".png"));
      }
      {
        Fixture f({}, size, true);
        QVERIFY(f.loaded());
        QTest::qWait(50);
        f.screen->grab().save(folder + QStringLiteral("/creator-list-failed-") + tag +
                              QStringLiteral(".png"));
      }
    }
  }
};

QTEST_MAIN(TestCreatorTaleList)
#include "test_creator_tale_list.moc"
