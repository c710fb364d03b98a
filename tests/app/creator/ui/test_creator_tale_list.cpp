// The creator's tale list as a user meets it. NORVANE_SHOTS names a folder for screenshots
// at three window sizes.
#include "features/creator/ui/creator_tale_list.h"

#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/icon_button.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"
#include "support/dialog_text.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

SavedTale saved(const QString &id, const QString &title, int pages, int minutesAgo) {
  SavedTale s;
  s.tale.id = id;
  s.tale.title = title;
  s.tale.themeId = QStringLiteral("Norvane");
  for (int i = 1; i <= pages; ++i) {
    TaleScene page;
    page.id = QStringLiteral("s") + QString::number(i);
    page.kind = QStringLiteral("text");
    s.tale.scenes.append(page);
  }
  s.modified = QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * minutesAgo);
  return s;
}

class FakeListStore final : public CreatorListStore {
public:
  QList<SavedTale> tales;
  bool failList = false;
  bool failClone = false;
  QStringList deleted;

  QCoro::Task<QList<SavedTale>> list() override {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (failList)
      throw TaleFileException(QStringLiteral("This is not a tale file."));
    QList<SavedTale> copy = tales; // co_return moves from what it is given
    co_return copy;
  }
  QCoro::Task<> save(Tale tale) override {
    tales.append(SavedTale{tale, std::nullopt, QDateTime(QDate(2026, 1, 2), QTime(9, 0))});
    co_return;
  }
  QCoro::Task<> deleteTale(QString taleId) override {
    deleted.append(taleId);
    tales.removeIf([&](const SavedTale &t) { return t.tale.id == taleId; });
    co_return;
  }
  QCoro::Task<> cloneTale(Tale, QString, QString) override {
    if (failClone)
      throw TaleFileException(QStringLiteral("That tale is not on this device."));
    co_return;
  }
  QCoro::Task<ExportPlace> exportToDownloads(QString taleId) override {
    co_return ExportPlace{QStringLiteral("/home/me/Downloads"), taleId + QStringLiteral(".nvq")};
  }
  std::shared_ptr<TaleStore> taleStore() const override { return nullptr; }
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

struct Fixture {
  std::shared_ptr<FakeListStore> store = std::make_shared<FakeListStore>();
  std::unique_ptr<CreatorTaleListScreen> screen;
  QStringList opened;

  explicit Fixture(QList<SavedTale> tales, QSize size = {800, 600}) {
    auto prefs = std::make_shared<MemoryPreferences>();
    prefs->setBool(QStringLiteral("norvane_other_apps_seen"), true);
    Preferences::install(prefs);
    store->tales = std::move(tales);
    // The list over a fake store: its road to the tale editor records what it was asked.
    CreatorTaleListScreen::Roads roads;
    roads.openTaleEditor = [this](QWidget *, std::shared_ptr<TaleStore>, QString taleId) -> QCoro::Task<> {
      opened.append(taleId);
      co_return;
    };
    screen = std::make_unique<CreatorTaleListScreen>(
        [s = store]() -> QCoro::Task<std::shared_ptr<CreatorListStore>> {
          co_return std::static_pointer_cast<CreatorListStore>(s);
        },
        std::move(roads));
    screen->resize(size);
    screen->show();
    QApplication::setActiveWindow(screen.get());
  }
  ~Fixture() {
    while (DialogOverlay *layer = DialogOverlay::top()) {
      layer->finish(DialogOverlay::dismissed);
      QTest::qWait(5);
    }
  }
  bool loaded() {
    return spinUntil([this] { return !screen->session()->loading(); });
  }
};

} // namespace

class TestCreatorTaleList : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { NorvaneStyle::loadFonts(); }

  // The cards in the chosen order, each with its four named actions; "New tale" once loaded.
  void cardsWithTheirActions() {
    Fixture f({saved("a", "Old walk", 3, 30), saved("b", "New walk", 1, 1)});
    QVERIFY(!f.screen->newTaleButton()->isEnabled());
    QVERIFY(f.loaded());
    const QList<TaleListCard *> cards = cardsOf(f.screen.get());
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0]->title(), QStringLiteral("New walk"));
    for (const QString name : {"Export", "Clone", "Send", "Delete"})
      QVERIFY2(actionOf(cards[0], name), qPrintable(name));
    QVERIFY(f.screen->newTaleButton()->isEnabled());
    ACCESSIBLE_NAMES_CHECK(f.screen.get());

    // A tap on a card opens its tale.
    QTest::mouseClick(cards[1], Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(spinUntil([&] { return !f.opened.isEmpty(); }));
    QCOMPARE(f.opened, QStringList{"a"});
  }

  // A failed reload says so and offers to try again, instead of loading forever.
  void failedReloadOffersRetry() {
    Fixture f({saved("a", "Moon", 1, 1)});
    f.store->failList = true;
    QVERIFY(f.loaded());
    QVERIFY(spinUntil([&] { return f.screen->retryButton()->isVisible(); }));
    QVERIFY(!f.screen->newTaleButton()->isVisible());
    ACCESSIBLE_NAMES_CHECK(f.screen.get());
    f.store->failList = false;
    f.screen->retryButton()->setFocus();
    QTest::keyClick(f.screen->retryButton(), Qt::Key_Space);
    QVERIFY(spinUntil([&] { return cardsOf(f.screen.get()).size() == 1; }));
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
    QVERIFY(spinUntil([&] { return !f.opened.isEmpty(); }));
    QCOMPARE(f.store->tales.size(), 1);
    QCOMPARE(f.store->tales[0].tale.title, QStringLiteral("Night walk"));
    QCOMPARE(f.opened, QStringList{f.store->tales[0].tale.id});
    QVERIFY(spinUntil([&] { return cardsOf(f.screen.get()).size() == 1; }));

    // Cancel makes nothing.
    QTest::mouseClick(f.screen->newTaleButton(), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Cancel")) != nullptr; }));
    QTest::mouseClick(openDialogButton(QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(f.store->tales.size(), 1);
  }

  // Delete asks while the setting is on (dismissing keeps the tale), not when it is off.
  void deleteAsksWhenSet() {
    Fixture f({saved("a", "Moon", 1, 1)});
    QVERIFY(f.loaded());
    QTest::mouseClick(actionOf(cardsOf(f.screen.get())[0], QStringLiteral("Delete")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogSays(QStringLiteral("Delete this tale?")); }));
    QVERIFY(dialogSays(QStringLiteral("Moon")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QVERIFY(f.store->deleted.isEmpty());

    Preferences::instance().setBool(QStringLiteral("confirm_before_delete"), false);
    QTest::mouseClick(actionOf(cardsOf(f.screen.get())[0], QStringLiteral("Delete")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return !f.store->deleted.isEmpty(); }));
    QVERIFY(DialogOverlay::top() == nullptr);
    QVERIFY(spinUntil([&] { return f.screen->session()->tales().isEmpty(); }));
  }

  // A failed clone says so, and the busy cover goes.
  void failedCloneSaysSo() {
    Fixture f({saved("a", "Moon", 1, 1)});
    f.store->failClone = true;
    QVERIFY(f.loaded());
    QTest::mouseClick(actionOf(cardsOf(f.screen.get())[0], QStringLiteral("Clone")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogSays(QStringLiteral("Could not clone this tale.")); }));
    QVERIFY(!f.screen->busyCover()->isBusy());
  }

  // A change of the library elsewhere reloads the list.
  void reloadsOnLibraryChange() {
    Fixture f({saved("a", "Moon", 1, 1)});
    QVERIFY(f.loaded());
    f.store->tales.append(saved("b", "Sun", 2, 0));
    taleLibraryChanged();
    QVERIFY2(spinUntil([&] { return cardsOf(f.screen.get()).size() == 2; }),
             qPrintable(QString::number(f.screen->session()->tales().size())));
  }

  // Tab walks the bar, each card and its actions, then "New tale"; Return presses it.
  void keyboard() {
    Fixture f({saved("a", "Moon", 1, 1)});
    QVERIFY(f.loaded());
    TaleListCard *card = cardsOf(f.screen.get())[0];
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
    QCOMPARE(f.store->tales.size(), 1);
  }

  void shots() {
    const QString folder = qEnvironmentVariable("NORVANE_SHOTS");
    if (folder.isEmpty())
      QSKIP("set NORVANE_SHOTS to a folder to write screenshots");
    QDir().mkpath(folder);
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      {
        Fixture f(
            {saved("a", "The lighthouse keeper", 12, 30), saved("b", "Night walk", 1, 1),
             saved("c", "A tale with a title long enough to need cutting at the end of the card", 4, 90)},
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
        Fixture f({}, size);
        f.store->failList = true;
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
