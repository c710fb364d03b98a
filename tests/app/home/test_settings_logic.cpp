/*
 * Tests the settings screen's logic against fakes. FakeView records each request the logic makes
 * of the screen and returns canned answers. FakeDrive stands in for the Drive service, with
 * switches for failure and a Gate that can hold a sign-in open. FakePickers returns a fixed
 * folder. Before each test, init installs a fresh in-memory preference store, drive and pickers,
 * and cleanup removes them, so every test starts from defaults. Most tests build a logic through
 * loaded(), run one action, then check the state, the stored preferences and the view's records.
 */
#include "features/home/confirm_delete.h"
#include "features/home/settings_screen_logic.h"
#include "features/send/drive_keep.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/export_folder.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"
#include "support/test_access.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counters and lists record every call the logic makes. The optional answers are handed back
// unchanged, so an empty optional plays a dialog dismissed without a choice.
class FakeView : public SettingsScreenView {
public:
  int redraws = 0;
  int closes = 0;
  int saveThemeAsked = 0;
  int cleanAsked = 0;
  std::optional<SaveThemeAnswer> saveThemeAnswer;
  std::optional<bool> cleanAnswer;
  QStringList messages;
  QStringList refusals;
  QStringList notices;
  // One entry per openThemePicker call, holding the id the picker was opened at.
  QStringList pickerStartIds;
  // Ids the picker "picks" before it is closed.
  QStringList picks;

  void stateChanged() override { ++redraws; }
  QCoro::Task<std::optional<SaveThemeAnswer>> askSaveTheme() override {
    ++saveThemeAsked;
    co_return saveThemeAnswer;
  }
  QCoro::Task<std::optional<bool>> askCleanDrive() override {
    ++cleanAsked;
    co_return cleanAnswer;
  }
  QCoro::Task<> showMessage(QString text) override {
    messages.append(text);
    co_return;
  }
  QCoro::Task<> showFolderRefused(QString reason) override {
    refusals.append(reason);
    co_return;
  }
  void showNotice(const QString &text) override { notices.append(text); }
  // Calls onPick for each id in picks, in order and synchronously, before the task ends. The last
  // id is therefore the one the logic holds once openThemes returns.
  QCoro::Task<> openThemePicker(QString currentId, std::function<void(const QString &)> onPick) override {
    pickerStartIds.append(currentId);
    for (const QString &id : std::as_const(picks))
      onPick(id);
    co_return;
  }
  void close() override { ++closes; }
};

// Holds a Drive call until released.
class Gate : public QObject {
  Q_OBJECT
public:
  // Starts open so link() runs straight through. A test sets it false to make link() wait for
  // released.
  bool open = true;
  void release() {
    // Set before emitting, so a link() that starts after the release no longer waits.
    open = true;
    Q_EMIT released();
  }
Q_SIGNALS:
  void released();
};

// Every switch is read when its method is called, so a test sets it before loaded() or before the
// action it affects.
class FakeDrive : public TaleDriveService {
public:
  // The start-up clean-up's calls, which the settings screen does not make.
  bool hasLinkedBefore() const override { return account.has_value(); }
  QCoro::Task<bool> resume() override { co_return account.has_value(); }
  QCoro::Task<> deleteFile(QString) override { co_return; }

  // What loadPersistedLink copies into account. If it is empty, the drive loads as unlinked.
  std::optional<QString> persistedEmail;
  // The linked e-mail. email() returns it, and hasLinkedBefore and resume report whether it is
  // set.
  std::optional<QString> account;
  std::optional<QString> error;
  bool configured = true;
  bool desktopConfigured = false;
  // Makes loadPersistedLink throw instead of copying persistedEmail.
  bool failLoad = false;
  // What link does: none throws, else the answer (and the e-mail it links).
  std::optional<bool> linkAnswer = true;
  std::optional<QString> linkEmail;
  // What the wipe does: none throws.
  std::optional<int> wipeCount = 0;
  int wipes = 0;
  int unlinks = 0;
  Gate gate;

  QCoro::Task<> loadPersistedLink() override {
    if (failLoad)
      throw std::runtime_error("unreadable");
    account = persistedEmail;
    co_return;
  }
  std::optional<QString> email() const override { return account; }
  std::optional<QString> lastError() const override { return error; }
  bool signInIsConfigured() const override { return configured; }
  bool windowsSignInIsConfigured() const override { return desktopConfigured; }
  // Waits on the gate first if it is closed. Then it throws for an empty linkAnswer, links
  // linkEmail on true, and leaves account as it was on false.
  QCoro::Task<bool> link() override {
    if (!gate.open)
      co_await qCoro(&gate, &Gate::released);
    if (!linkAnswer)
      throw std::runtime_error("browser went away");
    if (*linkAnswer)
      account = linkEmail;
    co_return *linkAnswer;
  }
  QCoro::Task<> unlink() override {
    ++unlinks;
    account.reset();
    co_return;
  }
  QCoro::Task<int> wipeNorvaneFolder() override {
    // Counted before any throw, so a test can tell a failed wipe from one never attempted.
    ++wipes;
    if (!wipeCount)
      throw std::runtime_error("Drive did not answer.");
    co_return *wipeCount;
  }
};

// pickFolder ignores its start path and returns folder. pickFile never returns a file.
class FakePickers : public FilePickers {
public:
  std::optional<QString> folder;
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return folder; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
};

} // namespace

class TestSettingsLogic : public QObject {
  Q_OBJECT
  std::shared_ptr<MemoryPreferences> prefs;
  std::shared_ptr<FakeDrive> drive;
  std::shared_ptr<FakePickers> pickers;

  // A loaded logic over the current store and fakes.
  std::unique_ptr<SettingsScreenLogic> loaded(FakeView &view) {
    // Awaits load() before returning, so the state already holds the stored settings and the
    // drive's persisted link.
    auto logic = std::make_unique<SettingsScreenLogic>(view);
    awaitTask(logic->load());
    return logic;
  }

private slots:
  // Qt Test runs init before every test function and every data row, so values stored in one row
  // never reach the next.
  void init() {
    prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(prefs);
    drive = std::make_shared<FakeDrive>();
    TaleDriveService::install(drive);
    pickers = std::make_shared<FakePickers>();
    FilePickers::install(pickers);
  }
  void cleanup() {
    // Installing nullptr leaves no service in place. withoutSignInNothingIsCleaned uses the same
    // call to run with no Drive service at all.
    TaleDriveService::install(nullptr);
    FilePickers::install(nullptr);
    Preferences::install(nullptr);
  }

  // Covers the singular and plural forms. linkedNoticeText falls back to the generic notice for
  // both a missing and an empty e-mail. driveAccountLine's flag only chooses a line while no
  // e-mail is set.
  void texts() {
    QCOMPARE(keepPeriodText(1), QStringLiteral("1 day"));
    QCOMPARE(keepPeriodText(14), QStringLiteral("14 days"));
    QCOMPARE(filesDeletedText(0), QStringLiteral("0 files deleted."));
    QCOMPARE(filesDeletedText(1), QStringLiteral("1 file deleted."));
    QCOMPARE(filesDeletedText(2), QStringLiteral("2 files deleted."));
    QCOMPARE(linkedNoticeText(QStringLiteral("ann@example.org")), QStringLiteral("Linked ann@example.org."));
    QCOMPARE(linkedNoticeText(std::nullopt), QStringLiteral("Linked Google Drive."));
    QCOMPARE(linkedNoticeText(QString()), QStringLiteral("Linked Google Drive."));

    // A default state has no e-mail, so both lines give their not-linked text.
    SettingsState state;
    QCOMPARE(driveAccountLine(state, true), QStringLiteral("Not linked"));
    QCOMPARE(driveAccountLine(state, false), QStringLiteral("Sign-in is not set up on this build yet"));
    QCOMPARE(keepDriveCleanLine(state), QStringLiteral("Link Google Drive first"));
    state.driveEmail = QStringLiteral("ann@example.org");
    state.keep.days = 1;
    QCOMPARE(driveAccountLine(state, false), QStringLiteral("ann@example.org"));
    QCOMPARE(keepDriveCleanLine(state), QStringLiteral("Remove sent files after 1 day"));
  }

  // The slider's four stops are 1, 3, 7 and 30 days, at positions 0 to 3. A count that is not a
  // stop, such as 14 or 0, falls to position 0.
  void slider_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("position");
    QTest::newRow("1 day") << 1 << 0;
    QTest::newRow("3 days") << 3 << 1;
    QTest::newRow("7 days") << 7 << 2;
    QTest::newRow("30 days") << 30 << 3;
    QTest::newRow("a period not offered stands first") << 14 << 0;
    QTest::newRow("zero") << 0 << 0;
  }
  void slider() {
    QFETCH(int, days);
    QFETCH(int, position);
    QCOMPARE(keepSliderPosition(days), position);
  }

  // A value rounds to the nearest stop, with halves going up: 2.5 gives stop 3, which is 30 days.
  // Values are clamped to 0..3, so -2 gives 1 day and 9 gives 30. NaN gives the first stop.
  void sliderRounding_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("days");
    QTest::newRow("just past the first") << 0.4 << 1;
    QTest::newRow("nearer the second") << 0.6 << 3;
    QTest::newRow("halfway rounds up") << 2.5 << 30;
    QTest::newRow("the end") << 3.0 << 30;
    QTest::newRow("below the start") << -2.0 << 1;
    QTest::newRow("past the end") << 9.0 << 30;
    QTest::newRow("not a number") << std::nan("") << 1;
  }
  void sliderRounding() {
    QFETCH(double, value);
    QFETCH(int, days);
    QCOMPARE(keepDaysAtSliderValue(value), days);
  }

  // First checks the defaults read from an empty store, then writes each setting and checks that a
  // new logic reads them all back.
  void loadReadsEveryStoredSetting() {
    FakeView view;
    {
      auto logic = std::make_unique<SettingsScreenLogic>(view);
      // loading is true from construction until load() finishes.
      QVERIFY(logic->state().loading);
      awaitTask(logic->load());
      const SettingsState &s = logic->state();
      QVERIFY(!s.loading);
      QCOMPARE(s.savedThemeId, QStringLiteral("Norvane"));
      QVERIFY(s.confirmBeforeDelete);
      QCOMPARE(s.keep, DriveKeepSettings{});
      QCOMPARE(s.exportFolderLabel, QStringLiteral("Norvane Varev"));
      QVERIFY(!s.driveLinked());
    }
    // Each setting is written through its own key or save function, so the reload below tests the
    // read side only.
    prefs->setString(QStringLiteral("reader_interface_theme"), QStringLiteral("BlueGlow"));
    awaitTask(ConfirmDelete::save(false));
    DriveKeep::save({false, 3});
    prefs->setString(QStringLiteral("export_folder_label"), QStringLiteral("/home/ann/Tales"));
    drive->persistedEmail = QStringLiteral("ann@example.org");
    auto logic = loaded(view);
    const SettingsState &s = logic->state();
    QCOMPARE(s.savedThemeId, QStringLiteral("BlueGlow"));
    QCOMPARE(s.pendingThemeId, QStringLiteral("BlueGlow"));
    // After load, the pending theme equals the saved one, so nothing counts as changed.
    QVERIFY(!s.dirty());
    QVERIFY(!s.confirmBeforeDelete);
    QCOMPARE(s.keep, (DriveKeepSettings{false, 3}));
    QCOMPARE(s.exportFolderLabel, QStringLiteral("/home/ann/Tales"));
    QCOMPARE(s.driveEmail, std::optional<QString>(QStringLiteral("ann@example.org")));
  }

  // A drive load that throws leaves the state loading. Closing then still works and skips the
  // save-theme question.
  void loadFailureStaysLoadingAndCloseStillLeaves() {
    drive->failLoad = true;
    FakeView view;
    auto logic = loaded(view);
    QVERIFY(logic->state().loading);
    awaitTask(logic->close());
    QCOMPARE(view.closes, 1);
    QCOMPARE(view.saveThemeAsked, 0);
  }

  // Each row picks BlueGlow and then picked, so only the last pick counts. The saved id, or an id
  // that stands for the saved default, closes with no question. Any other theme asks. A dismissal
  // or cancel keeps the screen open, and only apply writes the theme.
  void closeWithThemeChoice_data() {
    QTest::addColumn<QString>("picked");
    QTest::addColumn<std::optional<SaveThemeAnswer>>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("stored");
    const std::optional<SaveThemeAnswer> none;
    QTest::newRow("the saved theme again asks nothing") << "Norvane" << none << false << true << "";
    QTest::newRow("an unknown id is the saved default") << "NoSuchTheme" << none << false << true << "";
    QTest::newRow("dismissed stays") << "Banana" << none << true << false << "";
    QTest::newRow("cancel stays") << "Banana" << std::optional(SaveThemeAnswer::cancel) << true << false
                                  << "";
    QTest::newRow("discard leaves unsaved")
        << "Banana" << std::optional(SaveThemeAnswer::discard) << true << true << "";
    QTest::newRow("apply saves then leaves")
        << "Banana" << std::optional(SaveThemeAnswer::apply) << true << true << "Banana";
  }
  void closeWithThemeChoice() {
    QFETCH(QString, picked);
    QFETCH(std::optional<SaveThemeAnswer>, answer);
    QFETCH(bool, asks);
    QFETCH(bool, closes);
    QFETCH(QString, stored);
    FakeView view;
    view.saveThemeAnswer = answer;
    // Two picks also check that the picker's last callback wins.
    view.picks = {QStringLiteral("BlueGlow"), picked};
    auto logic = loaded(view);
    awaitTask(logic->openThemes());
    // The picker opens at the saved theme.
    QCOMPARE(view.pickerStartIds, QStringList{QStringLiteral("Norvane")});
    QCOMPARE(logic->state().pendingThemeId, picked);
    awaitTask(logic->close());
    QCOMPARE(view.saveThemeAsked, asks ? 1 : 0);
    QCOMPARE(view.closes, closes ? 1 : 0);
    // An empty string here means the theme key was never written.
    QCOMPARE(prefs->getString(QStringLiteral("reader_interface_theme")).value_or(QString()), stored);
  }

  // Applying stores the pending theme and makes it the saved one, which clears the unsaved change.
  void applySavesResolvedAndClearsDirty() {
    FakeView view;
    auto logic = loaded(view);
    logic->pickTheme(QStringLiteral("BubbleGum"));
    QVERIFY(logic->state().dirty());
    awaitTask(logic->apply());
    QVERIFY(!logic->state().dirty());
    QCOMPARE(logic->state().savedThemeId, QStringLiteral("BubbleGum"));
    QCOMPARE(prefs->getString(QStringLiteral("reader_interface_theme")),
             std::optional(QStringLiteral("BubbleGum")));
    // The picker starts from the theme chosen here, not the one stored before.
    logic->pickTheme(QStringLiteral("Banana"));
    awaitTask(logic->openThemes());
    QCOMPARE(view.pickerStartIds, QStringList{QStringLiteral("Banana")});
  }

  // Three cases. A cancelled picker changes nothing and refuses nothing. A path that cannot be
  // written is refused with a message and not stored. A writable directory becomes the label and
  // is stored under export_folder_uri.
  void exportFolder() {
    QTemporaryDir writable;
    QVERIFY(writable.isValid());
    FakeView view;
    auto logic = loaded(view);

    // An empty optional is a picker closed without a choice.
    pickers->folder = std::nullopt;
    awaitTask(logic->pickExportFolder());
    QCOMPARE(logic->state().exportFolderLabel, QStringLiteral("Norvane Varev"));
    QVERIFY(view.refusals.isEmpty());

    // A plain file where a folder should be: nothing can be created in it, whoever runs this.
    const QString notAFolder = writable.filePath(QStringLiteral("not-a-folder"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    pickers->folder = notAFolder;
    awaitTask(logic->pickExportFolder());
    QCOMPARE(view.refusals, QStringList{QStringLiteral("That folder cannot be written.")});
    QCOMPARE(logic->state().exportFolderLabel, QStringLiteral("Norvane Varev"));
    QVERIFY(!prefs->contains(QStringLiteral("export_folder_uri")));

    // The temporary directory's own path is writable.
    pickers->folder = writable.path();
    awaitTask(logic->pickExportFolder());
    QCOMPARE(logic->state().exportFolderLabel, writable.path());
    QCOMPARE(prefs->getString(QStringLiteral("export_folder_uri")), std::optional(writable.path()));
  }

  // Each toggle is stored at once, as reading it back through ConfirmDelete::load shows.
  void confirmBeforeDeleteIsStored() {
    FakeView view;
    auto logic = loaded(view);
    awaitTask(logic->setConfirmBeforeDelete(false));
    QVERIFY(!logic->state().confirmBeforeDelete);
    QCOMPARE(awaitTask(ConfirmDelete::load()), false);
    awaitTask(logic->setConfirmBeforeDelete(true));
    QCOMPARE(awaitTask(ConfirmDelete::load()), true);
  }

  // A success gives a notice naming the e-mail, or the generic notice without one. A false answer
  // shows the drive's lastError when set, and otherwise the generic failure. A throw, the empty
  // answer, also shows the generic failure.
  void link_data() {
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<std::optional<QString>>("lastError");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("message");
    const std::optional<QString> none;
    const std::optional<QString> ann = QStringLiteral("ann@example.org");
    QTest::newRow("linked") << std::optional(true) << ann << none << "Linked ann@example.org."
                            << "";
    QTest::newRow("linked without an e-mail") << std::optional(true) << none << none << "Linked Google Drive."
                                              << "";
    QTest::newRow("refused with a reason")
        << std::optional(false) << none << std::optional(QStringLiteral("Access was denied.")) << ""
        << "Access was denied.";
    QTest::newRow("refused without a reason") << std::optional(false) << none << none << ""
                                              << "Google sign-in did not finish.";
    QTest::newRow("broken off") << std::optional<bool>() << none << none << ""
                                << "Google sign-in did not finish.";
  }
  void link() {
    QFETCH(std::optional<bool>, answer);
    QFETCH(std::optional<QString>, email);
    QFETCH(std::optional<QString>, lastError);
    QFETCH(QString, notice);
    QFETCH(QString, message);
    drive->linkAnswer = answer;
    drive->linkEmail = email;
    drive->error = lastError;
    FakeView view;
    auto logic = loaded(view);
    awaitTask(logic->linkDrive());
    QVERIFY(!logic->state().linking);
    // The e-mail is kept only when link answered true.
    QCOMPARE(logic->state().driveEmail, answer == true ? email : std::nullopt);
    QCOMPARE(view.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(view.messages, message.isEmpty() ? QStringList() : QStringList{message});
  }

  // The closed gate keeps link() waiting so linking stays true, and a second press returns without
  // waiting. The logic is then destroyed before the release, and the finished link must not touch
  // the view.
  void linkingShowsProgressAndStopsWhenScreenGoes() {
    drive->gate.open = false;
    drive->linkEmail = QStringLiteral("ann@example.org");
    FakeView view;
    auto logic = loaded(view);
    bool ended = false;
    // Wrapping linkDrive lets the test see when the first call ends, after the logic is gone.
    auto run = [&]() -> QCoro::Task<> {
      auto linking = logic->linkDrive();
      co_await std::move(linking);
      ended = true;
    };
    // QCoro tasks start eagerly, so run() goes on until link() waits on the gate, and linking is
    // already set.
    auto running = run();
    QVERIFY(logic->state().linking);
    // A second press while the sign-in runs starts nothing.
    awaitTask(logic->linkDrive());
    logic.reset();
    // Counted after the logic is gone, so any later redraw would come from the finished link.
    const int redraws = view.redraws;
    drive->gate.release();
    // Polls with the event loop running for up to 5 seconds, which lets released reach the waiting
    // link and run() finish.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
    QCOMPARE(view.redraws, redraws);
    QVERIFY(view.notices.isEmpty());
    QVERIFY(view.messages.isEmpty());
  }

  // Unlinking calls the drive once, clears the link, and turns the keep line back to its
  // link-first text.
  void unlink() {
    drive->persistedEmail = QStringLiteral("ann@example.org");
    FakeView view;
    auto logic = loaded(view);
    QVERIFY(logic->state().driveLinked());
    awaitTask(logic->unlinkDrive());
    QCOMPARE(drive->unlinks, 1);
    QVERIFY(!logic->state().driveLinked());
    QCOMPARE(keepDriveCleanLine(logic->state()), QStringLiteral("Link Google Drive first"));
  }

  // A nullopt argument keeps the current value. The first call turns the setting off and keeps 3
  // days. Slider value 3 then gives 30 days and keeps it off.
  void keepTakesCurrentValuesForWhatIsNotGiven() {
    DriveKeep::save({true, 3});
    FakeView view;
    auto logic = loaded(view);
    awaitTask(logic->setKeep(std::nullopt, false));
    QCOMPARE(DriveKeep::load(), (DriveKeepSettings{false, 3}));
    awaitTask(logic->setKeep(keepDaysAtSliderValue(3), std::nullopt));
    QCOMPARE(DriveKeep::load(), (DriveKeepSettings{false, 30}));
    QCOMPARE(logic->state().keep, (DriveKeepSettings{false, 30}));
    // A slider dragged quickly: the last change is the one stored and shown.
    for (double v : {0.0, 1.0, 2.0})
      awaitTask(logic->setKeep(keepDaysAtSliderValue(v), std::nullopt));
    QCOMPARE(DriveKeep::load().days, 7);
    QCOMPARE(logic->state().keep.days, 7);
    // The settings are stored as compact JSON holding enabled and days.
    QCOMPARE(prefs->getString(QStringLiteral("drive_keep_settings")),
             std::optional(QStringLiteral("{\"enabled\":false,\"days\":7}")));
  }

  // A dismissal or a no wipes nothing and keeps the remembered copies. A wipe that returns a count
  // shows the files-deleted text and forgets the copies. A wipe that throws shows lastError when
  // set, otherwise the exception's own text, and keeps the copies.
  void cleanDrive_data() {
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<std::optional<int>>("count");
    QTest::addColumn<std::optional<QString>>("lastError");
    QTest::addColumn<bool>("wipes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("copiesKept");
    const std::optional<QString> none;
    QTest::newRow("dismissed") << std::optional<bool>() << std::optional(3) << none << false << "" << true;
    QTest::newRow("cancelled") << std::optional(false) << std::optional(3) << none << false << "" << true;
    QTest::newRow("empty folder") << std::optional(true) << std::optional(0) << none << true
                                  << "0 files deleted." << false;
    QTest::newRow("one file") << std::optional(true) << std::optional(1) << none << true << "1 file deleted."
                              << false;
    QTest::newRow("failure with the Drive's reason")
        << std::optional(true) << std::optional<int>()
        << std::optional(QStringLiteral("Link Google Drive in Settings again.")) << true
        << "Link Google Drive in Settings again." << true;
    QTest::newRow("failure with its own text")
        << std::optional(true) << std::optional<int>() << none << true << "Drive did not answer." << true;
  }
  void cleanDrive() {
    QFETCH(std::optional<bool>, answer);
    QFETCH(std::optional<int>, count);
    QFETCH(std::optional<QString>, lastError);
    QFETCH(bool, wipes);
    QFETCH(QString, message);
    QFETCH(bool, copiesKept);
    drive->persistedEmail = QStringLiteral("ann@example.org");
    drive->wipeCount = count;
    drive->error = lastError;
    // Remembers one sent copy, so copiesKept can tell whether cleanDrive cleared the list.
    DriveKeep::remember(QStringLiteral("file-1"), 7);
    FakeView view;
    view.cleanAnswer = answer;
    auto logic = loaded(view);
    awaitTask(logic->cleanDrive());
    // Every row asks exactly once, since the drive is linked in all of them.
    QCOMPARE(view.cleanAsked, 1);
    QCOMPARE(drive->wipes, wipes ? 1 : 0);
    QCOMPARE(view.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(TestAccess::driveCopies().size(), copiesKept ? 1 : 0);
    QVERIFY(!logic->state().cleaning);
  }

  // The desktop has no platform account service; its built-in browser client is what
  // makes "Link" work, so it counts as set up too.
  void signInIsConfiguredByEitherService_data() {
    QTest::addColumn<bool>("platform");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("configured");
    QTest::newRow("neither") << false << false << false;
    QTest::newRow("desktop client only") << false << true << true;
    QTest::newRow("platform only") << true << false << true;
  }
  // Sign-in counts as set up if either the platform flag or the desktop flag is true.
  void signInIsConfiguredByEitherService() {
    QFETCH(bool, platform);
    QFETCH(bool, desktop);
    drive->configured = platform;
    drive->desktopConfigured = desktop;
    FakeView view;
    auto logic = loaded(view);
    QTEST(logic->signInIsConfigured(), "configured");
  }

  // With no Drive service installed, sign-in is not set up and linking fails with the generic
  // message. Cleaning still shows a message, but not the zero-files text, and the remembered copy
  // stays.
  void withoutSignInNothingIsCleaned() {
    TaleDriveService::install(nullptr);
    FakeView view;
    view.cleanAnswer = true;
    DriveKeep::remember(QStringLiteral("file-1"), 7);
    auto logic = loaded(view);
    QVERIFY(!logic->signInIsConfigured());
    awaitTask(logic->linkDrive());
    QCOMPARE(view.messages, QStringList{QStringLiteral("Google sign-in did not finish.")});
    awaitTask(logic->cleanDrive());
    QCOMPARE(TestAccess::driveCopies().size(), 1);
    QCOMPARE(view.messages.size(), 2);
    QVERIFY(view.messages.last() != filesDeletedText(0));
  }
};

// A test main with no widgets, whose application object still runs the event loop that the awaited
// tasks and signals need.
QTEST_GUILESS_MAIN(TestSettingsLogic)
#include "test_settings_logic.moc"
