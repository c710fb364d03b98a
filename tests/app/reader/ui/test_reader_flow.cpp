// The reader end to end from the home screen, through the page stack of the app root:
// list -> visit overview -> play to an ending -> leave, by keys and by mouse; the progress
// outlives the app; a handed-over Wi-Fi link is fetched by the list itself.

#include "app.h"
#include "app/reader/tiny_http_server.h"
#include "app/shared/ui/kit_test_screen.h"
#include "features/home/ui/home_screen.h"
#include "features/reader/reader_get_tale.h"
#include "features/reader/reader_progress.h"
#include "features/reader/tale_link_fetch.h"
#include "features/reader/ui/reader_flow.h"
#include "features/reader/ui/reader_stage.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "features/send/tale_links.h"
#include "features/tale/tale_errors.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"
#include "support/dialog_text.h"
#include "support/library_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kDinnerId = QStringLiteral("0b6f7c1e-1a53-4c1e-9a43-2d8f3c51e001");
const QString kOtherId = QStringLiteral("0b6f7c1e-1a53-4c1e-9a43-2d8f3c51e002");

HomeStartupServices quietHome(const QString &privateDir) {
  HomeStartupServices s;
  s.importFile = [](QString, QString) -> QCoro::Task<QString> { co_return QString(); };
  s.sweepLeftovers = []() -> QCoro::Task<> { co_return; };
  s.libraryChanged = [] {};
  s.holdsTaleLink = [](const QString &) { return false; };
  s.programVersion = [] { return QStringLiteral("1.1.0"); };
  s.handOffFile = [privateDir] { return privateDir + QStringLiteral("/no-hand-off.txt"); };
  s.privateFolder = [privateDir] { return privateDir; };
  return s;
}

QByteArray example(const QString &name) {
  QFile f(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The button of the open dialog with that text, or null.
// Keys go where a user's would: to the widget that has the focus.
void press(Qt::Key key) {
  QWidget *target = QApplication::focusWidget();
  QVERIFY2(target, "nothing has the focus");
  QTest::keyClick(target, key);
}

// Whether this process holds the file open.
bool heldOpen(const QString &path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
  return std::any_of(fds.begin(), fds.end(),
                     [&](const QFileInfo &fd) { return fd.symLinkTarget() == target; });
}

} // namespace

class TestReaderFlow : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _root;
  std::shared_ptr<TaleStore> _store;
  std::shared_ptr<MemoryPreferences> _prefs;
  std::unique_ptr<engine::Messenger> _messenger;
  std::unique_ptr<NorvaneApp> _app;
  HomeScreen *_home = nullptr;

  // A fresh app root over the same library and preferences: what a restart keeps.
  void startApp() {
    _app.reset();
    _messenger = std::make_unique<engine::Messenger>();
    std::shared_ptr<TaleStore> store = _store;
    AppServices services;
    services.taleStore = librarySource(store);
    services.startup = quietHome(_root->path());
    // The network peer behind tale links: none here, so every download fails.
    services.sharedTaleDownload = [](SharedTaleLink, QString) -> QCoro::Task<> {
      throw std::runtime_error("no network in this test");
      co_return;
    };
    _app = std::make_unique<NorvaneApp>(*_messenger, std::move(services));
    _app->resize(1280, 720);
    _home = _app->start();
    _app->show();
    QApplication::setActiveWindow(_app.get());
    QVERIFY(QTest::qWaitForWindowExposed(_app.get()));
  }

  template <typename Screen> Screen *topAs() { return qobject_cast<Screen *>(_app->top()); }

  ReaderListScreen *openList() {
    _home->findChild<QPushButton *>(QStringLiteral("ReaderButton"))->click();
    auto *list = topAs<ReaderListScreen>();
    if (!list || !QTest::qWaitFor([&] { return !list->loading() && list->cards().size() == 2; }, 5000))
      return nullptr;
    return list;
  }

  // The dinner tale's card, reached with Tab and opened with Enter.
  ReaderVisitScreen *openDinnerByKeys(ReaderListScreen *list) {
    TaleListCard *card = nullptr;
    for (TaleListCard *c : list->cards())
      if (c->title() == QStringLiteral("Zari Vod Idivav"))
        card = c;
    if (!card)
      return nullptr;
    for (int i = 0; i < 20 && QApplication::focusWidget() != card; ++i)
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : list, Qt::Key_Tab);
    if (QApplication::focusWidget() != card)
      return nullptr;
    QTest::keyClick(card, Qt::Key_Return);
    auto *overview = topAs<ReaderVisitScreen>();
    if (!overview || !QTest::qWaitFor([&] { return !overview->loading(); }, 5000))
      return nullptr;
    return overview;
  }

  // The play screen's stage once the page is on show.
  ReaderStage *stageShowing(const QString &pageId) {
    auto *play = topAs<ReaderPlayScreen>();
    if (!play)
      return nullptr;
    ReaderStage *stage = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          stage = play->findChild<ReaderStage *>();
          return stage && stage->isVisible() && stage->media().shownScene() &&
                 stage->media().shownScene()->id == pageId;
        },
        5000);
    return shown ? stage : nullptr;
  }

  QStringList blockPages(ReaderVisitScreen *overview) {
    QStringList pages;
    for (const ReaderVisit &v : overview->visits())
      pages << v.id;
    return pages;
  }

private slots:
  void initTestCase() { NorvaneStyle::loadFonts(); }
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    QDir(_root->path()).mkpath(QStringLiteral("temp"));
    AppFolders::overridePrivateTemp(_root->filePath(QStringLiteral("temp")));
    _prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(_prefs);
    _store = TaleStore::over(
        _root->filePath(QStringLiteral("tales")),
        {{}, [](const QString &) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }});
    for (const auto &[name, id] : {std::pair{QStringLiteral("pick-our-dinner.nvq"), kDinnerId},
                                   std::pair{QStringLiteral("ver-evuroze-ve-vav-aruro.nvq"), kOtherId}}) {
      const QString copy = _root->filePath(name);
      QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/") + name, copy));
      awaitTask(_store->importFile(copy, id));
    }
    startApp();
  }
  void cleanup() {
    for (int i = 0; i < 10 && DialogOverlay::top(); ++i) {
      DialogOverlay::top()->finish(0);
      QTest::qWait(10);
    }
    _app.reset();
    _messenger.reset();
    _store.reset();
    Preferences::install(nullptr);
    _root.reset();
  }
  void keysPlayToAnEndingAndTheProgressOutlivesTheApp() {
    ReaderListScreen *list = openList();
    QVERIFY(list);
    QCOMPARE(_app->depth(), 2);
    ReaderVisitScreen *overview = openDinnerByKeys(list);
    QVERIFY(overview);
    // Never read: the start page alone, all its buttons offered.
    QCOMPARE(blockPages(overview), QStringList{"s1"});

    // The start page's head takes the keyboard like any control; Enter plays from it.
    auto *head = overview->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    head->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ReaderStage *stage = stageShowing(QStringLiteral("s1"));
    QVERIFY(stage);
    QVERIFY(stage->hasFocus());
    // Pancakes, Soup, Pizza: the third is Pizza.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    QVERIFY(stageShowing(QStringLiteral("s4")));
    press(Qt::Key_Right); // the page has a next page and no choices
    stage = stageShowing(QStringLiteral("s5"));
    QVERIFY(stage);
    // Left goes back and Right comes again: the arrows' keys also on a page of choices.
    press(Qt::Key_Left);
    QVERIFY(stageShowing(QStringLiteral("s4")));
    press(Qt::Key_Right);
    QVERIFY(stageShowing(QStringLiteral("s5")));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab); // "Time for bed"
    press(Qt::Key_Return);
    stage = stageShowing(QStringLiteral("s6"));
    QVERIFY(stage);
    QVERIFY(!stage->fields().onNext); // an ending
    press(Qt::Key_Right);             // does nothing there
    QVERIFY(stageShowing(QStringLiteral("s6")));

    // Escape leaves the play, and the overview shows what was reached, in that order.
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == overview; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return blockPages(overview).size() == 4; }, 5000));
    QCOMPARE(blockPages(overview), (QStringList{"s1", "s4", "s5", "s6"}));
    // Each page's buttons taken there are gone from its block; "Cook again" stays on s5.
    QVERIFY(overview->visits()[0].taken.size() == 1);

    // Escape walks back: overview -> list -> home.
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == list; }, 5000));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == _home; }, 5000));
    QCOMPARE(_app->depth(), 1);

    // A restart over the same preferences finds the same progress.
    startApp();
    list = openList();
    QVERIFY(list);
    overview = openDinnerByKeys(list);
    QVERIFY(overview);
    QCOMPARE(blockPages(overview), (QStringList{"s1", "s4", "s5", "s6"}));
  }

  void mousePlaysAToggleOfTheaterAndTheCloseButtonLeaves() {
    ReaderListScreen *list = openList();
    QVERIFY(list);
    ReaderVisitScreen *overview = openDinnerByKeys(list);
    QVERIFY(overview);
    // A button not yet taken plays its target and is recorded as taken.
    QPushButton *soup = nullptr;
    for (QPushButton *b : overview->findChildren<QPushButton *>(QStringLiteral("takeButton")))
      if (b->text() == QStringLiteral("Soup"))
        soup = b;
    QVERIFY(soup);
    QTest::mouseClick(soup, Qt::LeftButton);
    ReaderStage *stage = stageShowing(QStringLiteral("s3"));
    QVERIFY(stage);
    auto *play = topAs<ReaderPlayScreen>();
    QVERIFY(play->session()->chrome());

    // A tap in the middle of the stage hides the chrome (Theater) and another brings it back.
    const QPoint middle(stage->width() / 2, stage->height() / 2);
    QTest::mouseClick(stage, Qt::LeftButton, {}, middle);
    QVERIFY(QTest::qWaitFor([&] { return !play->session()->chrome(); }, 5000));
    stage = stageShowing(QStringLiteral("s3"));
    QVERIFY(stage);
    QTest::mouseClick(stage, Qt::LeftButton, {}, middle);
    QVERIFY(QTest::qWaitFor([&] { return play->session()->chrome(); }, 5000));
    stage = stageShowing(QStringLiteral("s3"));
    QVERIFY(stage);

    // The stage's own close button leaves the play.
    std::optional<QRect> close;
    for (const ReaderStage::Control &c : stage->controls())
      if (c.name == QStringLiteral("Close"))
        close = c.rect;
    QVERIFY(close);
    QTest::mouseClick(stage, Qt::LeftButton, {}, close->center());
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == overview; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return blockPages(overview).size() == 2; }, 5000));
    QCOMPARE(blockPages(overview), (QStringList{"s1", "s3"}));
    const auto soupLeft = [&] {
      for (QPushButton *b : overview->findChildren<QPushButton *>(QStringLiteral("takeButton")))
        if (b->text() == QStringLiteral("Soup"))
          return true;
      return false;
    };
    QVERIFY(!soupLeft());

    // The choices of the start page by mouse: the stage names each one with its place.
    QWidget *head = overview->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    QTest::mouseClick(head, Qt::LeftButton);
    stage = stageShowing(QStringLiteral("s1"));
    QVERIFY(stage);
    std::optional<QRect> pancakes;
    for (const ReaderStage::Control &c : stage->controls())
      if (c.name.contains(QStringLiteral("Pancakes")))
        pancakes = c.rect;
    QVERIFY(pancakes);
    QTest::mouseClick(stage, Qt::LeftButton, {}, pancakes->center());
    QVERIFY(stageShowing(QStringLiteral("s2")));
  }

  void theKeyboardComesBackToTheTappedTaleAfterTheReload() {
    ReaderListScreen *list = openList();
    QVERIFY(list);
    TaleListCard *card = list->cards().last();
    const QString tapped = card->property("taleId").toString();
    QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return topAs<ReaderVisitScreen>() != nullptr; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !topAs<ReaderVisitScreen>()->loading(); }, 5000));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == list && !list->loading(); }, 5000));
    // The cards were rebuilt under the keyboard: it is on the new card of the same tale,
    // so Escape and Enter act on this screen and not on nothing.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && list->isAncestorOf(focused));
    QCOMPARE(focused->property("taleId").toString(), tapped);
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == _home; }, 5000));
  }

  void theWindowsBackActionLeavesThePlayOnlyOnceTheTaleIsClosed() {
    ReaderListScreen *list = openList();
    QVERIFY(list);
    ReaderVisitScreen *overview = openDinnerByKeys(list);
    QVERIFY(overview);
    overview->findChild<QWidget *>(QStringLiteral("blockHead"))->setFocus();
    press(Qt::Key_Return);
    QVERIFY(stageShowing(QStringLiteral("s1")));
    QPointer<ReaderPlayScreen> play = topAs<ReaderPlayScreen>();
    QVERIFY(play);
    // The stack's back action shows the play leaving and answers once the tale is closed,
    // by when the play has gone.
    auto backing = _app->back();
    QVERIFY(play && play->leavingShown());
    QVERIFY(_app->isHoldingBack());
    const bool left = awaitTask(std::move(backing));
    QVERIFY(left);
    QCOMPARE(_app->top(), overview);
    QVERIFY(QTest::qWaitFor([&] { return play.isNull(); }, 5000));
  }

  // One close of the window ends the app while a tale plays: the play leaves first
  // (the tale file released, the progress kept), then the other screens and the window.
  void oneCloseOfTheWindowEndsThePlay() {
    ReaderListScreen *list = openList();
    QVERIFY(list);
    ReaderVisitScreen *overview = openDinnerByKeys(list);
    QVERIFY(overview);
    overview->findChild<QWidget *>(QStringLiteral("blockHead"))->setFocus();
    press(Qt::Key_Return);
    QVERIFY(stageShowing(QStringLiteral("s1")));
    QPointer<ReaderPlayScreen> play = topAs<ReaderPlayScreen>();
    press(Qt::Key_Tab);
    press(Qt::Key_Return); // Pancakes
    QVERIFY(stageShowing(QStringLiteral("s2")));
    QVERIFY(heldOpen(_root->filePath(QStringLiteral("tales/") + kDinnerId + QStringLiteral(".nvq"))));
    QVERIFY(!_app->close());
    QVERIFY(QTest::qWaitFor([&] { return !_app->isVisible(); }, 5000));
    QCOMPARE(_app->depth(), 1);
    QVERIFY(QTest::qWaitFor([&] { return play.isNull(); }, 5000));
    const QList<ReaderVisit> kept =
        parseReaderProgress(_prefs->getString(ReaderProgress::_key(kDinnerId)).value_or(QString()));
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.last().id, QStringLiteral("s2"));
    // The tale file was let go.
    QVERIFY(!heldOpen(_root->filePath(QStringLiteral("tales/") + kDinnerId + QStringLiteral(".nvq"))));
  }

  void handedOverWifiLinkIsFetchedByTheList() {
    TinyHttpServer server;
    QVERIFY(server.listening());
    server.answer(200, example("pick-our-dinner.nvq"));
    _home->openReaderWithText(wifiShareLink(server.url().toString()));
    auto *list = topAs<ReaderListScreen>();
    QVERIFY(list);
    // No dialog to confirm: the fetch starts by itself and ends in "Saved".
    QVERIFY(QTest::qWaitFor([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }, 10000));
    QCOMPARE(DialogOverlay::top()->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Saved"));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return list->cards().size() == 3; }, 5000));
    QCOMPARE(server.requests, 1);
    QCOMPARE(QDir(_root->filePath(QStringLiteral("temp"))).entryList(QDir::Files), QStringList());
  }

  void taleLinkWhoseDownloadFailsSaysItCouldNot() {
    // A tale link is recognised; a download that fails says it could not.
    _home->openReaderWithText(QStringLiteral("Look: razivavoreri://t/abcDEF123/k3y"));
    QVERIFY(topAs<ReaderListScreen>());
    QVERIFY(QTest::qWaitFor([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }, 5000));
    QCOMPARE(DialogOverlay::top()->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
             QString::fromUtf8(kCouldNotDownloadTale));
  }
};

QTEST_MAIN(TestReaderFlow)
#include "test_reader_flow.moc"
