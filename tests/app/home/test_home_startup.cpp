/*
 * Tests the home screen start-up: importing a tale named in a hand-off file, share events, a file
 * and text offered by the host, removal of an earlier run's leftovers from the private folder, and
 * deletion of due Drive copies. services() wires fake hooks. importFile takes the file's content
 * as the saved title, can be held back by a Gate, counts how many imports run at once, and throws
 * for content that starts with "broken". FakeView only records what the screen was told. init
 * builds a fresh temporary folder, messenger, view and in-memory preferences for every test.
 * makeStartup must run after init because the start-up keeps a reference to the view.
 */
#include "engine/messenger.h"
#include "features/home/home_screen_startup.h"
#include "features/send/drive_keep.h"
#include "features/send/tale_drive_service.h"
#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"
#include "support/fake_drive_service.h"
#include "support/test_access.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records every call so tests can compare titles and messages, and check that progress is opened
// and closed the same number of times.
class FakeView : public HomeScreenView {
public:
  QString version;
  int progressShown = 0;
  int progressClosed = 0;
  QStringList saved;
  QStringList messages;
  QStringList readerTexts;
  void setVersionLabel(const QString &label) override { version = label; }
  void showOpeningProgress() override { ++progressShown; }
  void closeOpeningProgress() override { ++progressClosed; }
  // Both coroutines finish at once, so the start-up never waits on the fake screen.
  QCoro::Task<> showSaved(QString title) override {
    saved.append(title);
    co_return;
  }
  QCoro::Task<> showMessage(QString text) override {
    messages.append(text);
    co_return;
  }
  void openReaderWithText(const QString &text) override { readerTexts.append(text); }
};

// Holds imports until it is opened.
class Gate : public QObject {
  Q_OBJECT
public:
  // Starts open so imports pass straight through unless a test closes the gate.
  bool open = true;
  // open is set before the signal, so imports waiting on released resume, and later imports skip
  // the wait.
  void release() {
    open = true;
    Q_EMIT released();
  }
Q_SIGNALS:
  void released();
};

struct Imported {
  QString path;
  QByteArray content;
};

QByteArray readAll(const QString &path) {
  QFile f(path);
  // A missing or unreadable file gives empty bytes rather than a failure.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  // If the open fails, QVERIFY records the failure and returns from this helper only.
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

} // namespace

class TestHomeStartup : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<engine::Messenger> messenger;
  std::unique_ptr<FakeView> view;
  std::unique_ptr<Gate> gate;
  QList<Imported> imports;
  int libraryChanges = 0;
  // running counts the imports in progress. mostRunning keeps the highest count, so a value of 1
  // proves the imports ran one after another.
  int running = 0;
  int mostRunning = 0;
  QString handOff;
  QString privateDir;
  // Called each time the start-up looks up the hand-off path, so a test can observe the state at
  // that moment.
  std::function<void()> onHandOffLookup;

  HomeStartupServices services() {
    HomeStartupServices s;
    // The content is read before any wait on the gate, so the file must still exist when the
    // import is called.
    s.importFile = [this](QString file, QString) -> QCoro::Task<QString> {
      ++running;
      mostRunning = std::max(mostRunning, running);
      const QByteArray content = readAll(file);
      if (!gate->open)
        co_await qCoro(gate.get(), &Gate::released);
      // running drops before the throw, so a failing import leaves the counters balanced.
      --running;
      if (content.startsWith("broken"))
        throw std::runtime_error("not a zip");
      imports.append({file, content});
      co_return QString::fromUtf8(content);
    };
    s.sweepLeftovers = []() -> QCoro::Task<> { co_return; };
    s.libraryChanged = [this] { ++libraryChanges; };
    // A text counts as a tale link when it contains this address anywhere.
    s.holdsTaleLink = [](const QString &text) { return text.contains("https://tales.example/t/"); };
    s.programVersion = [] { return QStringLiteral("1.1.0+113"); };
    s.handOffFile = [this] {
      if (onHandOffLookup)
        onHandOffLookup();
      return handOff;
    };
    s.privateFolder = [this] { return privateDir; };
    return s;
  }

  std::unique_ptr<HomeScreenStartup> makeStartup() {
    // The view is passed by reference and is not owned, so it must outlive the start-up.
    return std::make_unique<HomeScreenStartup>(*view, messenger.get(), services());
  }

  // A tale file outside the app; its content doubles as the imported title.
  QString outsideFile(const QString &name, const QByteArray &content) {
    // The outside folder is created in init; these files stand for the user's own files.
    const QString path = dir->filePath("outside/" + name);
    writeFile(path, content);
    return path;
  }

  // Hidden files are listed too, so a dot-file left behind would also fail the check.
  QStringList privateLeftovers() const { return QDir(privateDir).entryList(QDir::Files | QDir::Hidden); }

  // Invokes "opened" and waits for the answer.
  bool callOpened() {
    bool answered = false;
    // The reply callback flips the flag. qWaitFor spins the event loop for up to 5 seconds and
    // returns false if no answer came.
    messenger->invokeMethod("norvane/windows_open", "opened", {},
                            [&](const engine::MethodResult &) { answered = true; });
    return QTest::qWaitFor([&] { return answered; }, 5000);
  }

private slots:
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QDir(dir->path()).mkpath("outside");
    QDir(dir->path()).mkpath("private");
    QDir(dir->path()).mkpath("appdata");
    handOff = dir->filePath("appdata/open-path.txt");
    privateDir = dir->filePath("private");
    messenger = std::make_unique<engine::Messenger>();
    view = std::make_unique<FakeView>();
    gate = std::make_unique<Gate>();
    imports.clear();
    // Resets all three counters; the chained assignment sets each one to 0.
    libraryChanges = running = mostRunning = 0;
    onHandOffLookup = nullptr;
    Preferences::install(std::make_shared<MemoryPreferences>());
    // Clock and Drive service are cleared so no test inherits another test's fixed time or fake
    // Drive.
    Clock::install(nullptr);
    TaleDriveService::install(nullptr);
  }
  void cleanup() {
    Preferences::install(nullptr);
    Clock::install(nullptr);
    TaleDriveService::install(nullptr);
  }

  // Blanks and line breaks around the path are trimmed before the path is used. A path to a file
  // that does not exist is dropped without any message.
  void handOffFileContents_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("pathExists");
    QTest::addColumn<bool>("imported");
    QTest::newRow("plain path") << ""
                                << "" << true << true;
    QTest::newRow("blanks and line breaks around") << "  \t"
                                                   << " \r\n"
                                                   << true << true;
    QTest::newRow("missing file") << ""
                                  << "\n"
                                  << false << false;
  }
  void handOffFileContents() {
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(bool, pathExists);
    QFETCH(bool, imported);
    // For the missing-file row, the path points at a file that is never written.
    const QString tale =
        pathExists ? outsideFile("my tale.nvq", "My tale") : dir->filePath("outside/none.nvq");
    writeFile(handOff, (prefix + tale + suffix).toUtf8());
    auto startup = makeStartup();
    QCoro::waitFor(TestAccess::importWindowsOpenPath(*startup));
    // The hand-off file is removed in every row, whether or not anything was imported.
    QVERIFY(!QFile::exists(handOff));
    QCOMPARE(imports.size(), imported ? 1 : 0);
    QCOMPARE(view->saved, imported ? QStringList{"My tale"} : QStringList{});
    QVERIFY(view->messages.isEmpty());
    QCOMPARE(view->progressShown, view->progressClosed);
    if (imported) {
      // Imported from a private copy; the user's file stays, the copy is gone.
      QVERIFY(imports.first().path.startsWith(privateDir + "/"));
      QCOMPARE(imports.first().content, QByteArray("My tale"));
      QVERIFY(QFile::exists(tale));
      QCOMPARE(libraryChanges, 1);
    }
    QVERIFY(privateLeftovers().isEmpty());
  }

  void handOffFileWithoutPath_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only blanks") << QByteArray(" \t\r\n  \n");
  }
  // A hand-off file with no path is deleted and nothing else happens: no progress, import, message
  // or save.
  void handOffFileWithoutPath() {
    QFETCH(QByteArray, content);
    writeFile(handOff, content);
    auto startup = makeStartup();
    QCoro::waitFor(TestAccess::importWindowsOpenPath(*startup));
    QVERIFY(!QFile::exists(handOff));
    QCOMPARE(view->progressShown, 0);
    QVERIFY(imports.isEmpty() && view->messages.isEmpty() && view->saved.isEmpty());
  }

  // importFile throws on this content. The start-up shows one message, closes the progress it
  // opened and reports no library change; the user's file stays and the private copy is removed.
  void failedImportKeepsUsersFile() {
    const QString tale = outsideFile("broken.nvq", "broken bytes");
    writeFile(handOff, tale.toUtf8());
    auto startup = makeStartup();
    QCoro::waitFor(TestAccess::importWindowsOpenPath(*startup));
    QCOMPARE(view->messages, QStringList{"Could not open that tale."});
    QVERIFY(view->saved.isEmpty());
    QCOMPARE(view->progressShown, 1);
    QCOMPARE(view->progressClosed, 1);
    QCOMPARE(libraryChanges, 0);
    QVERIFY(QFile::exists(tale));
    QVERIFY(privateLeftovers().isEmpty());
  }

  void startReadsHandOffAfterInstallingHandler() {
    const QString tale = outsideFile("a.nvq", "Started with");
    writeFile(handOff, tale.toUtf8());
    bool handlerBeforeRead = false;
    // Records whether the "opened" handler was already installed when the start-up read the
    // hand-off path; the test requires that it was.
    onHandOffLookup = [&] { handlerBeforeRead = messenger->hasMethodHandler("norvane/windows_open"); };
    auto startup = makeStartup();
    startup->start();
    QTRY_COMPARE_WITH_TIMEOUT(view->saved, QStringList{"Started with"}, 5000);
    QVERIFY(handlerBeforeRead);
    // The version label is shown exactly as programVersion returns it.
    QCOMPARE(view->version, QString("1.1.0+113"));
    // The share channels are not offered here: nothing else happens.
    QVERIFY(view->messages.isEmpty());
    QVERIFY(view->readerTexts.isEmpty());
  }

  // Several tales handed over in a row while the first still imports: each call reads
  // and clears the hand-off file at once, and every tale is imported, one at a time.
  void handOversInARowAreAllImported() {
    auto startup = makeStartup();
    startup->start();
    // The test waits until start has installed the handler before it invokes "opened".
    QTRY_VERIFY_WITH_TIMEOUT(messenger->hasMethodHandler("norvane/windows_open"), 5000);
    // With the gate closed, every import stops at its wait, so the hand-overs pile up behind the
    // first.
    gate->open = false;
    // "Second" appears twice: a repeated tale is imported again, not skipped, and the saved list
    // keeps this order.
    const QStringList names{"First", "Second", "Third", "Second"};
    for (const QString &name : names) {
      writeFile(handOff, outsideFile(name + ".nvq", name.toUtf8()).toUtf8());
      QVERIFY(callOpened());
      // Each call deletes the hand-off file before it answers, so the next write cannot be mixed
      // with the previous path.
      QVERIFY(!QFile::exists(handOff)); // consumed before the answer
    }
    // Nothing has been imported while the gate is closed.
    QCOMPARE(imports.size(), 0);
    gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(view->saved.size(), 4, 5000);
    QCOMPARE(view->saved, names);
    QCOMPARE(mostRunning, 1);
    QCOMPARE(libraryChanges, 4);
    QCOMPARE(view->progressShown, view->progressClosed);
    // The private copies can still be in the folder right after the last save, so the check polls.
    QTRY_VERIFY_WITH_TIMEOUT(privateLeftovers().isEmpty(), 5000);
  }

  // Two "opened" calls with no hand-off file answer without showing progress or a message.
  void openedWithoutHandOffFileDoesNothing() {
    auto startup = makeStartup();
    startup->start();
    QVERIFY(callOpened());
    QVERIFY(callOpened());
    QCOMPARE(view->progressShown, 0);
    QVERIFY(view->messages.isEmpty());
  }

  // A killed run leaves recordings, camera captures and the host's partial videos in the
  // private folder; start-up removes an earlier run's, and nothing else there, nor anything a
  // link points at.
  void startRemovesEarlierRecordings() {
    // Files older than this run stand for an earlier run; files written now stand for the current
    // one.
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-1);
    // The file is opened again only to set its modification time back by one day.
    const auto make = [&](const QString &name, bool old) {
      const QString path = QDir(privateDir).filePath(name);
      writeFile(path, "bytes");
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadWrite));
      if (old)
        QVERIFY(f.setFileTime(earlier, QFileDevice::FileModificationTime));
    };
    // Old files named recording-, capture- and nvq-video- are removed. Fresh ones with those names
    // stay, as do names that only contain those words or use other prefixes.
    make("recording-a1.m4a", true);
    make("capture-b2.jpg", true);
    make("capture-c3.mp4", true);
    make("recording-now.m4a", false); // this run's, maybe still being recorded
    make("nvq-video-1234.mp4", true);
    make("nvq-video-5678.mp4", false); // this run's, maybe still being transcoded
    make("nvq_prepared-d4.video", true);
    make("handed-e5.nvq", true);
    make("my-recording-f6.m4a", true);
    const QString victim = outsideFile("recording-kept.m4a", "not ours");
    // A link in the private folder whose name looks like a recording must stay, and the user's
    // file it points at must keep its content.
    QVERIFY(QFile::link(victim, QDir(privateDir).filePath("recording-link.m4a")));
    // A folder with a matching name is left alone.
    QVERIFY(QDir(privateDir).mkpath("capture-folder"));
    auto startup = makeStartup();
    startup->start();
    // The listing is sorted by name so it can be compared with a fixed list. System is included so
    // links are listed as well.
    QTRY_COMPARE_WITH_TIMEOUT(
        QDir(privateDir).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
        (QStringList{"handed-e5.nvq", "my-recording-f6.m4a", "nvq-video-5678.mp4", "nvq_prepared-d4.video",
                     "recording-link.m4a", "recording-now.m4a"}),
        5000);
    QCOMPARE(readAll(victim), QByteArray("not ours"));
    QVERIFY(QFileInfo(QDir(privateDir).filePath("capture-folder")).isDir());
  }

  // A plain sentence and a non-text value are ignored, a text with a tale link opens the reader,
  // and "nvq-file:" followed by a path imports that file.
  void shareEvents_data() {
    QTest::addColumn<QVariant>("event");
    QTest::addColumn<int>("imports");
    QTest::addColumn<int>("readerOpens");
    QTest::newRow("plain sentence") << QVariant("Look at this lovely tale!") << 0 << 0;
    QTest::newRow("tale link") << QVariant("Read it: https://tales.example/t/abc#k") << 0 << 1;
    QTest::newRow("not a text") << QVariant(42) << 0 << 0;
    QTest::newRow("tale file") << QVariant("nvq-file:") << 1 << 0; // path appended below
  }
  void shareEvents() {
    QFETCH(QVariant, event);
    QFETCH(int, imports);
    QFETCH(int, readerOpens);
    const QString shared = outsideFile("shared.nvq", "Shared tale");
    // The path of the shared file is known only after outsideFile runs, so it is appended here.
    if (event.toString() == "nvq-file:")
      event = "nvq-file:" + shared;
    auto startup = makeStartup();
    startup->start();
    messenger->sendEvent("norvane/share-events", event);
    if (imports)
      QTRY_COMPARE_WITH_TIMEOUT(view->saved, QStringList{"Shared tale"}, 5000);
    // this-> picks the member list, because the fetched count has the same name.
    QCOMPARE(this->imports.size(), imports);
    QCOMPARE(view->readerTexts.size(), readerOpens);
    QVERIFY(view->messages.isEmpty());
    // A file shared by another program is never deleted by the import.
    QVERIFY(QFile::exists(shared));
  }

  // A shared path with no file behind it shows the failure message without calling importFile.
  void sharedFileThatIsMissingSaysSo() {
    auto startup = makeStartup();
    startup->start();
    messenger->sendEvent("norvane/share-events", QString("nvq-file:" + dir->filePath("gone.nvq")));
    QTRY_COMPARE_WITH_TIMEOUT(view->messages, QStringList{"Could not open that tale."}, 5000);
    QVERIFY(imports.isEmpty());
  }

  void shareEventsStopWithTheScreen() {
    auto startup = makeStartup();
    startup->start();
    // The start-up is destroyed while the view stays alive; events sent after that reach no
    // handler, so the reader does not open.
    startup.reset();
    messenger->sendEvent("norvane/share-events", QString("https://tales.example/t/abc"));
    QVERIFY(view->readerTexts.isEmpty());
  }

  void hostOfferingInitialFileAndText() {
    const QString shared = outsideFile("initial.nvq", "Initial tale");
    // Stands in for the host: it answers the two initial-share methods and reports every other
    // method as not implemented.
    messenger->setMethodHandler(
        "norvane/share", [&](const QString &method, const QVariant &, engine::Reply reply) {
          if (method == "getInitialFile")
            reply(engine::MethodResult::success(shared));
          else if (method == "getInitialText")
            reply(engine::MethodResult::success(QString("https://tales.example/t/xyz")));
          else
            reply(engine::MethodResult::notImplemented());
        });
    auto startup = makeStartup();
    startup->start();
    QTRY_COMPARE_WITH_TIMEOUT(view->saved, QStringList{"Initial tale"}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(view->readerTexts, QStringList{"https://tales.example/t/xyz"}, 5000);
    QVERIFY(QFile::exists(shared));
  }

  // The start-up hands the installed Drive service to the clean-up of due copies.
  void cleanUpDeletesDueCopiesAndKeepsFailedOnes() {
    // A fixed clock makes the due dates exact.
    auto clock = std::make_shared<FixedClock>(QDateTime::fromMSecsSinceEpoch(1'000'000'000'000LL, Qt::UTC));
    Clock::install(clock);
    DriveKeep::remember("first", 1);
    DriveKeep::remember("second", 1);
    DriveKeep::remember("gone", 1);
    DriveKeep::remember("young", 30);
    // After the clock moves on by one day, the three copies remembered with 1 are due and "young",
    // remembered with 30, is not.
    clock->set(clock->now().addDays(1));
    auto drive = std::make_shared<FakeDriveService>();
    drive->linked = true;
    drive->failing = {"first"};
    drive->missing = {"gone"};
    TaleDriveService::install(drive);
    auto startup = makeStartup();
    QCoro::waitFor(TestAccess::cleanOldSends(*startup));
    // The Drive link is loaded and resumed before any delete, and deletes run in the order the
    // copies were remembered; "young" is never tried.
    QCOMPARE(drive->calls,
             (QStringList{"loadPersistedLink", "resume", "delete first", "delete second", "delete gone"}));
    QStringList left;
    for (const auto &c : TestAccess::driveCopies())
      left << c.fileId;
    // The failed delete is remembered for the next start; the deleted and the missing
    // copies are forgotten.
    QCOMPARE(left, (QStringList{"first", "young"}));
  }
};

QTEST_GUILESS_MAIN(TestHomeStartup)
#include "test_home_startup.moc"
