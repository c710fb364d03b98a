// Roads a person takes, walked on the app root as the program builds it, in a sandboxed
// home: only the seams of the process are stood in for (the file pickers answer with a
// file made here, the Drive account), while the screens reach each other through the
// app's own roads and videos are prepared by the host's media channel. A tale link's
// Drive download is a peer on the loopback address and the microphone is a recorder that
// hands over a clip made here: both stand in at the seams the app root offers. The
// reader's progress across a restart is walked in test_reader_flow, the author's whole
// road in test_author_journey, the sending roads in test_send_journey.

#include "app.h"
#include "app/reader/tiny_http_server.h"
#include "engine/app_data.h"
#include "engine/channel_names.h"
#include "features/creator/creator_errors.h"
#include "features/creator/page_media.h"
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
#include "features/send/tale_links.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/tale_list_card.h"
#include "host/media/windows_media_channel.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/net/http_download.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/platform/windows_media.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "support/app_journey.h"
#include "support/await_task.h"
#include "support/dialog_text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using journey::click;
using journey::dialogSays;
using journey::press;
using journey::shownDialog;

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

// A microphone that hears a clip made for the journey: a recording is that clip, written
// into the file the page editor asked for.
class ClipRecorder final : public SoundRecorder {
public:
  explicit ClipRecorder(QByteArray clip) : _clip(std::move(clip)) {}
  bool hasMicrophone() override { return true; }
  bool permitted() override { return true; }
  QCoro::Task<> start(QString file) override {
    _file = std::move(file);
    co_return;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    std::optional<QString> done;
    QFile out(_file);
    if (!_file.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(_clip) == _clip.size())
      done = _file;
    co_return done;
  }
  void release() override {}

private:
  QByteArray _clip;
  QString _file;
};

QByteArray exampleTaleBytes() {
  QFile file(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QPushButton *buttonNamed(QWidget *root, const QString &text) {
  if (root)
    for (QPushButton *b : root->findChildren<QPushButton *>())
      if (b->text() == text && b->isVisible())
        return b;
  return nullptr;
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
  journey::AppJourney _journey;
  std::shared_ptr<ScriptedPickers> _pickers;

  // The preferences as the program keeps them: a file, here in the sandbox, read anew by
  // every start.
  void usePreferencesFile() {
    auto prefs = std::make_shared<SettingsPreferences>(_journey.sandbox->filePath("config/norvane.ini"));
    prefs->setBool(QStringLiteral("norvane_other_apps_seen"), true);
    Preferences::install(prefs);
  }

  // The program ends and starts again: a new root over the same folders and files.
  void restartApp() {
    _journey.stop();
    // The old store goes first, written out, as at the end of a run.
    Preferences::install(nullptr);
    usePreferencesFile();
    startApp();
  }

  template <typename Screen> Screen *waitTop() { return _journey.waitTop<Screen>(kWaitMs); }
  std::shared_ptr<TaleStore> store() { return _journey.store(); }
  void startApp(AppServices services = {}) { _journey.start(std::move(services)); }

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

  // The reader's list on top, loaded.
  ReaderListScreen *openReader() {
    QTest::mouseClick(_journey.home->findChild<QPushButton *>(QStringLiteral("ReaderButton")),
                      Qt::LeftButton);
    auto *reader = waitTop<ReaderListScreen>();
    if (!reader || !QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs))
      return nullptr;
    return reader;
  }

  // The tale's card in the reader's list opens its overview, and its first block opens the
  // stage on its first page; the stage once `ready` says so, or none.
  ReaderStage *openFirstPage(ReaderListScreen *reader, const QString &title, ReaderVisitScreen **overview,
                             const std::function<bool(ReaderStage *)> &ready) {
    TaleListCard *card = cardTitled(reader, title);
    if (!card)
      return nullptr;
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    *overview = waitTop<ReaderVisitScreen>();
    if (!*overview || !QTest::qWaitFor([&] { return !(*overview)->loading(); }, kWaitMs))
      return nullptr;
    auto *head = (*overview)->findChild<QWidget *>(QStringLiteral("blockHead"));
    if (!head)
      return nullptr;
    head->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ReaderStage *stage = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          QWidget *top = _journey.app->top();
          stage = top ? top->findChild<ReaderStage *>() : nullptr;
          return stage && stage->isVisible() && ready(stage);
        },
        kWaitMs);
    return shown ? stage : nullptr;
  }

  // The first page plays; Escape goes back to the overview.
  void playFromList(ReaderListScreen *reader, const QString &title) {
    ReaderVisitScreen *overview = nullptr;
    ReaderStage *stage = openFirstPage(reader, title, &overview,
                                       [](ReaderStage *s) { return s->media().shownScene().has_value(); });
    QVERIFY2(stage, "the reader never showed the first page");
    QCOMPARE(stage->media().shownScene()->id, overview->tale()->start);
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == overview; }, kWaitMs));
  }

  // From the home screen: the Creator, "New tale" with that title, and a first page of
  // that kind open in the page editor over the tale editor.
  PageEditorScreen *newTaleWithPage(const QString &title, const QString &kind, TaleEditorScreen **tales) {
    if (!_journey.openNewTaleDialog(kWaitMs))
      return nullptr;
    QTest::keyClicks(QApplication::focusWidget(), title);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    *tales = editorSettled();
    if (!*tales || !QTest::qWaitFor([&] { return (*tales)->session()->tale().has_value(); }, kWaitMs))
      return nullptr;
    QTest::mouseClick((*tales)->addPageButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return dialogSays(QStringLiteral("What is this page?")); }, kWaitMs))
      return nullptr;
    QTest::mouseClick(openDialogButton(kind), Qt::LeftButton);
    return waitTop<PageEditorScreen>();
  }

  // Leaves the page editor and then the tale editor, back on the Creator list: both save.
  CreatorTaleListScreen *leaveToTheCreatorList() {
    press(Qt::Key_Escape);
    TaleEditorScreen *editor = editorSettled();
    if (!editor)
      return nullptr;
    // A person sees the tale editor before pressing Escape again: no quick second press.
    PageStack *stack = PageStack::of(editor);
    if (!stack || !QTest::qWaitFor([&] { return stack->takesBack(); }, 10000))
      return nullptr;
    press(Qt::Key_Escape);
    return waitTop<CreatorTaleListScreen>();
  }

private Q_SLOTS:
  void init() {
    _pickers = std::make_shared<ScriptedPickers>();
    QVERIFY(_journey.setUp(_pickers));
    // The host's media services answer on the messenger the app is given.
    registerWindowsMediaChannel(*_journey.messenger);
    MediaChannel::setMessenger(_journey.messenger.get());
  }

  void cleanup() {
    _journey.stop();
    MediaChannel::setMessenger(nullptr);
    TaleDriveService::install(nullptr);
    _journey.tearDown();
  }

  // A video picked for a media page is prepared by the host, kept in the packed tale and
  // played by the reader, whose file the library's sweep leaves until the play has gone.
  void pickedVideoIsPackedAndPlays() {
    const QString clip = _journey.sandbox->filePath("Beach.mp4");
    QVERIFY(
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2",
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", clip}));
    _pickers->media.insert(MediaPickKind::video, clip);
    startApp();

    // ---- Creator, "New tale", a media page.
    auto *list = _journey.openNewTaleDialog(kWaitMs);
    QVERIFY(list);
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
    list = leaveToTheCreatorList();
    QVERIFY(list);
    std::shared_ptr<TaleStore> library = store();
    const SavedTale saved = awaitTask(library->load(taleId));
    QCOMPARE(saved.tale.scenes.size(), 1);
    QCOMPARE(saved.tale.scenes.first().video, std::optional<QString>(videoPath));
    QVERIFY(awaitTask(library->pendingPaths(taleId)).isEmpty());
    const std::optional<QByteArray> bytes = awaitTask(library->readAsset(taleId, videoPath));
    QVERIFY(bytes && bytes->size() > 1000);
    // An ordinary tool reads it as a two-second video.
    const QString packed = _journey.sandbox->filePath("packed.mp4");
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
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == _journey.home; }, kWaitMs));
    click(_journey.home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    ReaderVisitScreen *overview = nullptr;
    ReaderStage *stage = openFirstPage(reader, QStringLiteral("Beach day"), &overview,
                                       [](ReaderStage *s) { return s->media().videoReady(); });
    QVERIFY2(stage, "the reader never opened the video");
    QCOMPARE(stage->media().shownScene()->video, std::optional<QString>(videoPath));
    // The player tells the picture's size once its first frame is decoded.
    QVERIFY(QTest::qWaitFor([&] { return stage->media().videoSize().has_value(); }, kWaitMs));
    QCOMPARE(*stage->media().videoSize(), QSize(320, 240));
    const std::optional<QString> playing = stage->fields().videoFile;
    QVERIFY(playing && QFileInfo(*playing).fileName().startsWith(QStringLiteral("nvq_")));
    awaitTask(library->sweepLeftovers());
    QVERIFY(QFile::exists(*playing));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == overview; }, kWaitMs));
    // The player goes a moment after the play screen; its file goes with the next sweep.
    QVERIFY(QTest::qWaitFor([&] { return !library->isHeld(*playing); }, kWaitMs));
    awaitTask(library->sweepLeftovers());
    QVERIFY(!QFile::exists(*playing));
  }

  // The settings a person changes are what the next start shows: the theme, the question
  // before deleting a page, and the keep period of sent files.
  void settingsAreKeptAcrossARestart() {
    usePreferencesFile();
    TaleDriveService::install(std::make_shared<LinkedDrive>());
    startApp();

    click(_journey.home->findChild<QToolButton *>(QStringLiteral("SettingsButton")));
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
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == _journey.home; }, kWaitMs));

    restartApp();
    click(_journey.home->findChild<QToolButton *>(QStringLiteral("SettingsButton")));
    settings = waitTop<SettingsScreen>();
    QVERIFY(settings);
    QVERIFY(QTest::qWaitFor([&] { return !settings->logic().state().loading; }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return settings->shownThemeId() == QStringLiteral("BlueGlow"); }, kWaitMs));
    QCOMPARE(settings->findChild<QLabel *>(QStringLiteral("themeName"))->text(), QStringLiteral("BlueGlow"));
    QCOMPARE(settings->findChild<SettingsSwitch *>(QStringLiteral("confirmSwitch"))->isChecked(),
             !confirmBefore);
    QCOMPARE(settings->findChild<QLabel *>(QStringLiteral("keepCaption"))->text(), QStringLiteral("30 days"));
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == _journey.home; }, kWaitMs));
    // The reader wears the theme that was applied.
    click(_journey.home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    QCOMPARE(reader->themeId(), QStringLiteral("BlueGlow"));
  }

  // A tale file chosen on the device comes into the reader's list and plays.
  void chosenTaleFilePlaysInTheReader() {
    const QString file = _journey.sandbox->filePath("Dinner.nvq");
    QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"), file));
    _pickers->file = file;
    startApp();
    click(_journey.home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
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
    playFromList(reader, QStringLiteral("Zari Vod Idivav"));
  }

  // A tale link pasted into the get-a-tale dialog is fetched through the Drive download
  // (here a peer on the loopback address), comes into the reader's list and plays.
  void pastedTaleLinkArrivesAndPlays() {
    TinyHttpServer peer;
    QVERIFY(peer.listening());
    const QByteArray tale = exampleTaleBytes();
    QVERIFY(!tale.isEmpty());
    peer.answer(200, tale);
    auto asked = std::make_shared<QStringList>();
    AppServices services;
    services.sharedTaleDownload = [url = peer.url(), asked](SharedTaleLink link,
                                                            QString path) -> QCoro::Task<> {
      asked->append(link.driveFileId);
      auto downloading = httpDownload(url, std::move(path));
      co_await std::move(downloading);
    };
    startApp(std::move(services));
    ReaderListScreen *reader = openReader();
    QVERIFY(reader);
    const qsizetype before = reader->tales().size();
    click(reader->getButton());
    QPlainTextEdit *field = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          field = shownDialog() ? shownDialog()->findChild<QPlainTextEdit *>(QStringLiteral("pasteField"))
                                : nullptr;
          return field && field->isVisible();
        },
        kWaitMs));
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("Read this: ") +
                                taleLink(QStringLiteral("dinnerFile42"), QStringLiteral("k3y")));
    click(shownDialog()->findChild<QPushButton *>(QStringLiteral("getButton")));
    QVERIFY(QTest::qWaitFor([&] { return reader->tales().size() == before + 1; }, kWaitMs));
    QCOMPARE(*asked, QStringList{QStringLiteral("dinnerFile42")});
    QCOMPARE(peer.requests, 1);
    // "Saved", with the tale's title, and the list again.
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Zari Vod Idivav")); }, kWaitMs));
    click(openDialogButton(QStringLiteral("OK")));
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    QCOMPARE(_journey.app->top(), reader);
    playFromList(reader, QStringLiteral("Zari Vod Idivav"));
  }

  // "Record audio" on a media page: the microphone's recording becomes the page's sound,
  // and leaving the page and the tale keeps it in the saved tale.
  void recordedAudioReachesTheSavedPage() {
    const QString clip = _journey.sandbox->filePath("Hum.m4a");
    QVERIFY(run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=f=330:d=1", "-c:a", "aac", clip}));
    QFile clipFile(clip);
    QVERIFY(clipFile.open(QIODevice::ReadOnly));
    const QByteArray heard = clipFile.readAll();
    QVERIFY(heard.size() > 100);
    const QString photo = _journey.sandbox->filePath("Sky.png");
    QImage sky(64, 48, QImage::Format_RGB32);
    sky.fill(QColor(90, 140, 200));
    QVERIFY(sky.save(photo, "PNG"));
    _pickers->media.insert(MediaPickKind::image, photo);
    auto recordings = std::make_shared<int>(0);
    AppServices services;
    services.soundRecorder = [heard, recordings]() -> std::unique_ptr<SoundRecorder> {
      ++*recordings;
      return std::make_unique<ClipRecorder>(heard);
    };
    startApp(std::move(services));

    TaleEditorScreen *tales = nullptr;
    PageEditorScreen *page = newTaleWithPage(QStringLiteral("Humming"), QStringLiteral("Media"), &tales);
    QVERIFY(page);
    const QString taleId = tales->session()->taleId();
    QPushButton *pickPhoto = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (pickPhoto = buttonNamed(page, QStringLiteral("Pick photo"))); },
                            kWaitMs));
    click(pickPhoto);
    QVERIFY(
        QTest::qWaitFor([&] { return page->form().scene().image.has_value() || shownDialog(); }, kWaitMs));
    QVERIFY2(!shownDialog(), qPrintable(openDialogText()));

    QPushButton *record = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (record = buttonNamed(page, QStringLiteral("Record audio"))); },
                            kWaitMs));
    click(record);
    QPushButton *stop = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (stop = buttonNamed(page, QStringLiteral("Stop"))); }, kWaitMs));
    click(stop);
    QVERIFY(
        QTest::qWaitFor([&] { return page->form().scene().audio.has_value() || shownDialog(); }, kWaitMs));
    QVERIFY2(!shownDialog(), qPrintable(openDialogText()));
    QCOMPARE(*recordings, 1);
    const QString soundPath = *page->form().scene().audio;
    QVERIFY(soundPath.endsWith(QStringLiteral(".m4a")));

    QVERIFY(leaveToTheCreatorList());
    std::shared_ptr<TaleStore> library = store();
    const SavedTale saved = awaitTask(library->load(taleId));
    QCOMPARE(saved.tale.scenes.size(), 1);
    QCOMPARE(saved.tale.scenes.first().audio, std::optional<QString>(soundPath));
    const std::optional<QByteArray> kept = awaitTask(library->readAsset(taleId, soundPath));
    QVERIFY(kept);
    // The recording as heard, in its MPEG-4 box.
    QVERIFY(kept->size() > 100);
    QCOMPARE(kept->mid(4, 4), QByteArray("ftyp"));
    // The private folder keeps no recording once it is on the page.
    QCOMPARE(QDir(_journey.sandbox->filePath("temp")).entryList({QStringLiteral("recording-*")}, QDir::Files),
             QStringList());
  }

  // "Record video" on a media page, with a camera at the device seam: its clip is transcoded
  // by the host, lands on the page and in the saved tale, and the camera's own file goes.
  void filmedVideoReachesTheSavedPage() {
    const QString filmed = _journey.sandbox->filePath("temp/camera-1.mp4");
    QVERIFY(QDir().mkpath(QFileInfo(filmed).path()));
    QVERIFY(
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2",
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", filmed}));
    auto asked = std::make_shared<QList<PictureSource>>();
    AppServices services;
    services.camera = [filmed, asked](PictureSource source) -> QCoro::Task<std::optional<QString>> {
      *asked << source;
      co_return filmed;
    };
    startApp(std::move(services));

    TaleEditorScreen *tales = nullptr;
    PageEditorScreen *page = newTaleWithPage(QStringLiteral("Filmed"), QStringLiteral("Media"), &tales);
    QVERIFY(page);
    const QString taleId = tales->session()->taleId();
    QPushButton *record = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (record = buttonNamed(page, QStringLiteral("Record video"))) && record->isEnabled(); },
        kWaitMs));
    click(record);
    QVERIFY2(
        QTest::qWaitFor([&] { return page->form().scene().video.has_value() || shownDialog(); }, kPrepareMs),
        "the filmed video was never added");
    QVERIFY2(!shownDialog(), qPrintable(openDialogText()));
    QCOMPARE(*asked, QList<PictureSource>{PictureSource::filmVideo});
    const QString videoPath = *page->form().scene().video;
    QVERIFY(videoPath.endsWith(QStringLiteral(".mp4")));
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(filmed); }, kWaitMs));

    QVERIFY(leaveToTheCreatorList());
    std::shared_ptr<TaleStore> library = store();
    const SavedTale saved = awaitTask(library->load(taleId));
    QCOMPARE(saved.tale.scenes.size(), 1);
    QCOMPARE(saved.tale.scenes.first().video, std::optional<QString>(videoPath));
    const std::optional<QByteArray> bytes = awaitTask(library->readAsset(taleId, videoPath));
    QVERIFY(bytes && bytes->size() > 1000);
    QCOMPARE(bytes->mid(4, 4), QByteArray("ftyp"));
  }

  // A page editor whose tale editor has closed its tale stores nothing: leaving the page
  // says it could not save, and the page stays open with what was typed.
  void pageOverAClosedTaleIsNotSaved() {
    startApp();
    TaleEditorScreen *tales = nullptr;
    PageEditorScreen *page = newTaleWithPage(QStringLiteral("Short walk"), QStringLiteral("Text"), &tales);
    QVERIFY(page);
    QPlainTextEdit *words = nullptr;
    for (QPlainTextEdit *edit : page->findChildren<QPlainTextEdit *>())
      if (edit->accessibleName() == QStringLiteral("Words"))
        words = edit;
    QVERIFY(words);
    words->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(words, QStringLiteral("Down the lane"));
    tales->session()->close();
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }, kWaitMs));
    QVERIFY(dialogSays(QString::fromUtf8(kCouldNotSaveTale)));
    click(openDialogButton(QStringLiteral("OK")));
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    QCOMPARE(_journey.app->top(), page);
    QCOMPARE(words->toPlainText(), QStringLiteral("Down the lane"));
  }

  // A second start of the program hands its tale file to the running app: it writes the
  // hand-off file and calls the app on its open channel. The app imports the tale, says so,
  // and the reader lists it.
  void secondStartHandsItsTaleToTheRunningApp() {
    startApp();
    const QString file = _journey.sandbox->filePath("Dinner.nvq");
    QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"), file));
    QVERIFY(_journey.handOver(file, kWaitMs));
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Zari Vod Idivav")); }, kWaitMs));
    QVERIFY(!QFile::exists(engine::handOffFilePath()));
    click(openDialogButton(QStringLiteral("OK")));
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    click(_journey.home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(cardTitled(reader, QStringLiteral("Zari Vod Idivav")));
  }
};

QTEST_MAIN(TestAppJourneys)
#include "test_app_journeys.moc"
