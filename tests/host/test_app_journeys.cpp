// Roads a person takes, walked on the app root as the program builds it, in a sandboxed
// home: only the seams of the process are stood in for (the file pickers answer with a
// file made here, the Drive account), while the screens reach each other through the
// app's own roads and videos are prepared by the host's media channel. The reader's
// progress across a restart is walked in test_reader_flow, the author's whole road in
// test_author_journey, the sending roads in test_send_journey.

#include "app.h"
#include "engine/app_data.h"
#include "engine/channel_names.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/home/ui/home_screen.h"
#include "features/home/ui/settings_screen.h"
#include "features/home/ui/theme_picker_page.h"
#include "features/reader/ui/reader_stage.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/tale_list_card.h"
#include "host/media/windows_media_channel.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/platform/windows_media.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "support/await_task.h"
#include "support/dialog_text.h"
#include "support/program_sandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int kWaitMs = 20000;
// The host's transcode of a short clip, on a busy machine.
constexpr int kPrepareMs = 120000;

// The desktop's pickers as a person answers them: the media file made for the journey.
class ScriptedPickers final : public FilePickers {
public:
  QHash<MediaPickKind, QString> media;
  std::optional<QString> file;
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override {
    std::optional<QString> answer = file;
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> pickMedia(MediaPickKind kind) override {
    std::optional<QString> answer;
    if (media.contains(kind))
      answer = media.value(kind);
    co_return answer;
  }
};

// A Drive account that is linked, as far as the settings screen asks.
class LinkedDrive final : public TaleDriveService {
public:
  bool hasLinkedBefore() const override { return true; }
  QCoro::Task<bool> resume() override { co_return true; }
  QCoro::Task<> deleteFile(QString) override { co_return; }
  QCoro::Task<> loadPersistedLink() override { co_return; }
  std::optional<QString> email() const override { return QStringLiteral("ann@example.org"); }
  std::optional<QString> lastError() const override { return std::nullopt; }
  bool signInIsConfigured() const override { return true; }
  QCoro::Task<bool> link() override { co_return true; }
  QCoro::Task<> unlink() override { co_return; }
  QCoro::Task<int> wipeNorvaneFolder() override { co_return 0; }
};

DialogOverlay *shownDialog() {
  DialogOverlay *layer = DialogOverlay::top();
  return layer && layer->isVisible() ? layer : nullptr;
}

bool dialogSays(const QString &text) {
  if (DialogOverlay *layer = shownDialog())
    for (QLabel *label : layer->findChildren<QLabel *>())
      if (label->text().contains(text))
        return true;
  return false;
}

QPushButton *buttonNamed(QWidget *root, const QString &text) {
  if (root)
    for (QPushButton *b : root->findChildren<QPushButton *>())
      if (b->text() == text && b->isVisible())
        return b;
  return nullptr;
}

void click(QWidget *widget) {
  QVERIFY(widget);
  QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName()));
  QTest::mouseClick(widget, Qt::LeftButton);
}

void press(Qt::Key key) {
  (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, kWaitMs);
  QWidget *target = QApplication::focusWidget();
  QVERIFY2(target, "nothing has the focus");
  QTest::keyClick(target, key);
}

// Runs a program to its end; its standard output, or none when it failed.
std::optional<QByteArray> run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000))
    return std::nullopt;
  if (!p.waitForFinished(kPrepareMs)) {
    p.kill();
    p.waitForFinished(5000);
    return std::nullopt;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning().noquote() << program << p.readAllStandardError();
    return std::nullopt;
  }
  return p.readAllStandardOutput();
}

} // namespace

class TestAppJourneys : public QObject {
  Q_OBJECT
  std::unique_ptr<ProgramSandbox> _sandbox;
  std::shared_ptr<ScriptedPickers> _pickers;
  std::unique_ptr<engine::Messenger> _messenger;
  std::unique_ptr<NorvaneApp> _app;
  HomeScreen *_home = nullptr;

  // The preferences as the program keeps them: a file, here in the sandbox, read anew by
  // every start.
  void usePreferencesFile() {
    auto prefs = std::make_shared<SettingsPreferences>(_sandbox->filePath("config/norvane.ini"));
    prefs->setBool(QStringLiteral("norvane_other_apps_seen"), true);
    Preferences::install(prefs);
  }

  // The program ends and starts again: a new root over the same folders and files.
  void restartApp() {
    _app.reset();
    _home = nullptr;
    // The old store goes first, written out, as at the end of a run.
    Preferences::install(nullptr);
    usePreferencesFile();
    startApp();
  }

  template <typename Screen> Screen *waitTop() {
    Screen *screen = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          screen = qobject_cast<Screen *>(_app->top());
          return screen && screen->isVisible();
        },
        kWaitMs);
    return screen;
  }

  std::shared_ptr<TaleStore> store() { return awaitTask(_app->taleStore()()); }

  // The root with its first screen, as the app module builds it.
  void startApp() {
    _app = std::make_unique<NorvaneApp>(*_messenger, oneTaleStore(TaleStore::documents));
    _app->resize(1024, 720);
    _home = _app->start();
    _app->show();
    QApplication::setActiveWindow(_app.get());
    QVERIFY(QTest::qWaitForWindowExposed(_app.get()));
  }

  // The tale editor back on top with its saves done.
  TaleEditorScreen *editorSettled() {
    auto *screen = waitTop<TaleEditorScreen>();
    if (!screen ||
        !QTest::qWaitFor([&] { return !screen->session()->saving() && !screen->session()->editing(); },
                         kWaitMs))
      return nullptr;
    return screen;
  }

  TaleListCard *cardTitled(QWidget *list, const QString &title) {
    TaleListCard *card = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          card = nullptr;
          for (TaleListCard *c : list->findChildren<TaleListCard *>())
            if (c->title() == title && c->isVisible())
              card = c;
          return card != nullptr;
        },
        kWaitMs);
    return card;
  }

private Q_SLOTS:
  void init() {
    _sandbox = std::make_unique<ProgramSandbox>();
    QVERIFY(_sandbox->isValid());
    for (const char *name : {"config", "cache", "temp"})
      QVERIFY(QDir(_sandbox->path()).mkpath(QString::fromLatin1(name)));
    qputenv("XDG_CONFIG_HOME", _sandbox->filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", _sandbox->filePath("cache").toUtf8());
    AppFolders::overridePrivateTemp(_sandbox->filePath("temp"));
    auto prefs = std::make_shared<MemoryPreferences>();
    // The other-apps card would fetch its listing; a person who has seen it once.
    prefs->setBool(QStringLiteral("norvane_other_apps_seen"), true);
    Preferences::install(prefs);
    _pickers = std::make_shared<ScriptedPickers>();
    FilePickers::install(_pickers);
    NorvaneStyle::loadFonts();
    installBundledExampleTales();
    // The host's media services answer on the messenger the app is given.
    _messenger = std::make_unique<engine::Messenger>();
    registerWindowsMediaChannel(*_messenger);
    MediaChannel::setMessenger(_messenger.get());
  }

  void cleanup() {
    for (int i = 0; i < 10 && DialogOverlay::top(); ++i) {
      DialogOverlay::top()->finish(0);
      QTest::qWait(10);
    }
    _app.reset();
    MediaChannel::setMessenger(nullptr);
    _messenger.reset();
    FilePickers::install(nullptr);
    TaleDriveService::install(nullptr);
    Preferences::install(nullptr);
    _sandbox.reset();
  }

  // A video picked for a media page is prepared by the host, kept in the packed tale and
  // played by the reader.
  void pickedVideoIsPackedAndPlays() {
    const QString clip = _sandbox->filePath("Beach.mp4");
    QVERIFY(
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2",
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", clip}));
    _pickers->media.insert(MediaPickKind::video, clip);
    startApp();

    // ---- Creator, "New tale", a media page.
    click(_home->findChild<QPushButton *>(QStringLiteral("CreatorButton")));
    auto *list = waitTop<CreatorTaleListScreen>();
    QVERIFY(list);
    QVERIFY(QTest::qWaitFor([&] { return list->newTaleButton()->isEnabled(); }, kWaitMs));
    click(list->newTaleButton());
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Tale title")); }, kWaitMs));
    QVERIFY(QTest::qWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); }, kWaitMs));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Beach day"));
    press(Qt::Key_Return);
    TaleEditorScreen *tales = editorSettled();
    QVERIFY(tales);
    QVERIFY(QTest::qWaitFor([&] { return tales->session()->tale().has_value(); }, kWaitMs));
    const QString taleId = tales->session()->taleId();

    click(tales->addPageButton());
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("What is this page?")); }, kWaitMs));
    click(openDialogButton(QStringLiteral("Media")));
    auto *page = waitTop<PageEditorScreen>();
    QVERIFY(page);

    // ---- "Pick video": the picked clip is transcoded by the host and lands on the page.
    QPushButton *pickVideo = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (pickVideo = buttonNamed(page, QStringLiteral("Pick video"))); },
                            kWaitMs));
    click(pickVideo);
    QVERIFY2(
        QTest::qWaitFor([&] { return page->form().scene().video.has_value() || shownDialog(); }, kPrepareMs),
        "the video was never added");
    QVERIFY2(!shownDialog(), qPrintable(openDialogText()));
    const QString videoPath = *page->form().scene().video;
    QVERIFY(videoPath.endsWith(QStringLiteral(".mp4")));

    // ---- Leave the page and the tale: packed.
    press(Qt::Key_Escape);
    tales = editorSettled();
    QVERIFY(tales);
    press(Qt::Key_Escape);
    list = waitTop<CreatorTaleListScreen>();
    QVERIFY(list);
    std::shared_ptr<TaleStore> library = store();
    const SavedTale saved = awaitTask(library->load(taleId));
    QCOMPARE(saved.tale.scenes.size(), 1);
    QCOMPARE(saved.tale.scenes.first().video, std::optional<QString>(videoPath));
    QVERIFY(awaitTask(library->pendingPaths(taleId)).isEmpty());
    const std::optional<QByteArray> bytes = awaitTask(library->readAsset(taleId, videoPath));
    QVERIFY(bytes && bytes->size() > 1000);
    // An ordinary tool reads it as a two-second video.
    const QString packed = _sandbox->filePath("packed.mp4");
    {
      QFile out(packed);
      QVERIFY(out.open(QIODevice::WriteOnly));
      QCOMPARE(out.write(*bytes), bytes->size());
    }
    const std::optional<QByteArray> probed = run(
        QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format", "-of", "json", packed});
    QVERIFY(probed);
    const QJsonObject probe = QJsonDocument::fromJson(*probed).object();
    bool hasVideo = false;
    for (const QJsonValue stream : probe.value("streams").toArray())
      hasVideo = hasVideo || stream.toObject().value("codec_type").toString() == QStringLiteral("video");
    QVERIFY(hasVideo);
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(seconds > 1.5 && seconds < 2.5, qPrintable(QString::number(seconds)));

    // ---- The Reader plays it.
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == _home; }, kWaitMs));
    click(_home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    TaleListCard *card = cardTitled(reader, QStringLiteral("Beach day"));
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    auto *overview = waitTop<ReaderVisitScreen>();
    QVERIFY(overview);
    QVERIFY(QTest::qWaitFor([&] { return !overview->loading(); }, kWaitMs));
    auto *head = overview->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    head->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ReaderStage *stage = nullptr;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   QWidget *top = _app->top();
                   stage = top ? top->findChild<ReaderStage *>() : nullptr;
                   return stage && stage->isVisible() && stage->media().videoReady();
                 },
                 kWaitMs),
             "the reader never opened the video");
    QCOMPARE(stage->media().shownScene()->video, std::optional<QString>(videoPath));
    // The player tells the picture's size once its first frame is decoded.
    QVERIFY(QTest::qWaitFor([&] { return stage->media().videoSize().has_value(); }, kWaitMs));
    QCOMPARE(*stage->media().videoSize(), QSize(320, 240));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == overview; }, kWaitMs));
  }

  // The settings a person changes are what the next start shows: the theme, the question
  // before deleting a page, and the keep period of sent files.
  void settingsAreKeptAcrossARestart() {
    usePreferencesFile();
    TaleDriveService::install(std::make_shared<LinkedDrive>());
    startApp();

    click(_home->findChild<QToolButton *>(QStringLiteral("SettingsButton")));
    auto *settings = waitTop<SettingsScreen>();
    QVERIFY(settings);
    QVERIFY(QTest::qWaitFor([&] { return !settings->logic().state().loading; }, kWaitMs));
    // The theme, picked and applied.
    click(settings->findChild<QWidget *>(QStringLiteral("themeRow")));
    auto *picker = waitTop<ThemePickerPage>();
    QVERIFY(picker);
    click(picker->findChild<ThemePickerRow *>(QStringLiteral("themeRow_BlueGlow")));
    press(Qt::Key_Escape);
    QVERIFY(waitTop<SettingsScreen>() == settings);
    click(settings->findChild<QPushButton *>(QStringLiteral("applyButton")));
    QVERIFY(QTest::qWaitFor(
        [&] { return !settings->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled(); },
        kWaitMs));
    // The question before deleting, turned over.
    auto *confirm = settings->findChild<SettingsSwitch *>(QStringLiteral("confirmSwitch"));
    QVERIFY(confirm);
    const bool confirmBefore = confirm->isChecked();
    click(confirm);
    QVERIFY(QTest::qWaitFor(
        [&] {
          auto *now = settings->findChild<SettingsSwitch *>(QStringLiteral("confirmSwitch"));
          return now && now->isChecked() != confirmBefore;
        },
        kWaitMs));
    // The keep period, to its longest.
    auto *slider = settings->findChild<QSlider *>(QStringLiteral("keepSlider"));
    QVERIFY(slider);
    slider->setFocus(Qt::TabFocusReason);
    press(Qt::Key_End);
    QVERIFY(QTest::qWaitFor(
        [&] {
          auto *caption = settings->findChild<QLabel *>(QStringLiteral("keepCaption"));
          return caption && caption->text() == QStringLiteral("30 days");
        },
        kWaitMs));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == _home; }, kWaitMs));

    restartApp();
    click(_home->findChild<QToolButton *>(QStringLiteral("SettingsButton")));
    settings = waitTop<SettingsScreen>();
    QVERIFY(settings);
    QVERIFY(QTest::qWaitFor([&] { return !settings->logic().state().loading; }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return settings->shownThemeId() == QStringLiteral("BlueGlow"); }, kWaitMs));
    QCOMPARE(settings->findChild<QLabel *>(QStringLiteral("themeName"))->text(), QStringLiteral("BlueGlow"));
    QCOMPARE(settings->findChild<SettingsSwitch *>(QStringLiteral("confirmSwitch"))->isChecked(),
             !confirmBefore);
    QCOMPARE(settings->findChild<QLabel *>(QStringLiteral("keepCaption"))->text(), QStringLiteral("30 days"));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == _home; }, kWaitMs));
    // The reader wears the theme that was applied.
    click(_home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    QCOMPARE(reader->themeId(), QStringLiteral("BlueGlow"));
  }

  // A tale file chosen on the device comes into the reader's list and plays.
  void chosenTaleFilePlaysInTheReader() {
    const QString file = _sandbox->filePath("Dinner.nvq");
    QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"), file));
    _pickers->file = file;
    startApp();
    click(_home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    const qsizetype before = reader->tales().size();
    click(reader->getButton());
    DownloadTaleList *downloads = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          downloads = shownDialog() ? shownDialog()->findChild<DownloadTaleList *>() : nullptr;
          return downloads && downloads->chooseFileButton()->isVisible();
        },
        kWaitMs));
    click(downloads->chooseFileButton());
    QVERIFY(QTest::qWaitFor([&] { return reader->tales().size() == before + 1; }, kWaitMs));
    if (QTest::qWaitFor([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }, 5000))
      click(openDialogButton(QStringLiteral("OK")));
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    QVERIFY(QFile::exists(file)); // the person's own file stays where it was

    TaleListCard *card = cardTitled(reader, QStringLiteral("Zari Vod Idivav"));
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    auto *overview = waitTop<ReaderVisitScreen>();
    QVERIFY(overview);
    QVERIFY(QTest::qWaitFor([&] { return !overview->loading(); }, kWaitMs));
    auto *head = overview->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    head->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ReaderStage *stage = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          QWidget *top = _app->top();
          stage = top ? top->findChild<ReaderStage *>() : nullptr;
          return stage && stage->isVisible() && stage->media().shownScene();
        },
        kWaitMs));
    QCOMPARE(stage->media().shownScene()->id, overview->tale()->start);
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _app->top() == overview; }, kWaitMs));
  }

  // A second start of the program hands its tale file to the running app: it writes the
  // hand-off file and calls the app on its open channel. The app imports the tale, says so,
  // and the reader lists it.
  void secondStartHandsItsTaleToTheRunningApp() {
    startApp();
    const QString file = _sandbox->filePath("Dinner.nvq");
    QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"), file));
    const QString handOff = engine::handOffFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(handOff).absolutePath()));
    {
      QFile out(handOff);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(file.toUtf8());
    }
    // The call is made again until the app's handler, set up after its first frame, takes it.
    auto answered = std::make_shared<bool>(false);
    QVERIFY(QTest::qWaitFor(
        [&] {
          if (!*answered)
            _messenger->invokeMethod(QString(engine::channels::windowsOpen),
                                     QString(engine::channels::opened), {},
                                     [answered](const engine::MethodResult &result) {
                                       *answered = *answered || result.isSuccess();
                                     });
          return *answered;
        },
        kWaitMs));
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Zari Vod Idivav")); }, kWaitMs));
    QVERIFY(!QFile::exists(handOff));
    click(openDialogButton(QStringLiteral("OK")));
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    click(_home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(cardTitled(reader, QStringLiteral("Zari Vod Idivav")));
  }
};

QTEST_MAIN(TestAppJourneys)
#include "test_app_journeys.moc"
