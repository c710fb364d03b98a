// A page's picture and sound as the page editor sets them: the paths media get, what a
// replacement writes and deletes (the new file first), which controls show, and the
// actions over fake pickers, preparation and recorder.
#include "app/creator/creator_tales.h"
#include "features/creator/media_prepare.h"
#include "features/creator/page_form.h"
#include "features/creator/page_media.h"
#include "features/creator/tale_edit.h"
#include "shared/errors/state_error.h"
#include "shared/platform/app_folders.h"
#include "support/await_task.h"

#include "../tale/test_tale_store_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

namespace {

// A media page with id s3 and no words, holding whichever of photo, video and sound is passed;
// each defaults to none.
TaleScene mediaPage(std::optional<QString> image = std::nullopt, std::optional<QString> video = std::nullopt,
                    std::optional<QString> audio = std::nullopt) {
  TaleScene page = creatorPage(QStringLiteral("s3"), QStringLiteral("media"), QString());
  page.image = std::move(image);
  page.video = std::move(video);
  page.audio = std::move(audio);
  return page;
}

// An already finished task, for hooks that have nothing to wait on.
QCoro::Task<> done() {
  co_return;
}

// A recorder that writes a few bytes as its recording; none (a recording without sound)
// answers that nothing was recorded.
class FakeRecorder final : public SoundRecorder {
public:
  // permitted() answers this; refusedRecordingDoesNothing turns it off.
  bool allowed = true;
  bool microphone = true;
  std::optional<QByteArray> recorded = "recorded";
  // When set, start throws after noting its file, so a test still knows the path a recording would
  // have used.
  bool startFails = false;
  QString startedWith;
  // Shared with the Editor, so a release can be seen after the recorder itself has been destroyed.
  std::shared_ptr<bool> released = std::make_shared<bool>(false);
  bool hasMicrophone() override { return microphone; }
  bool permitted() override { return allowed; }
  // Notes the path first, so tests can check where recording went and that the file is gone
  // afterwards.
  QCoro::Task<> start(QString file) override {
    startedWith = file;
    if (startFails)
      throw std::runtime_error("no sound came");
    co_return;
  }
  // Writes the recorded bytes to the started file and answers its path; an unset recording, or a
  // file that will not open, answers none.
  QCoro::Task<std::optional<QString>> stop() override {
    QFile out(startedWith);
    if (!recorded || !out.open(QIODevice::WriteOnly))
      co_return std::nullopt;
    out.write(*recorded);
    co_return startedWith;
  }
  void release() override { *released = true; }
};

// The page editor's side of the actions, with every call written down in order.
struct Editor {
  // Built over a one-page tale of the given page, and shared with the actions.
  PageForm form;
  // Bytes held for the page's media, keyed by asset path; the actions add and drop entries here.
  QHash<QString, QByteArray> media;
  // Where a prepared video now plays from; the actions set it once a video file is moved into
  // place.
  std::optional<QString> videoFile;
  QStringList calls;    // "write <path>", "move <path>", "delete <path>"
  QStringList messages; // sentences shown
  // Makes the write and move hooks throw, so failure paths can be driven; deletes still go
  // through.
  bool failWrites = false;
  // The file every picker answers; left unset it stands for a cancelled pick.
  std::optional<QString> picked;
  // What preparation answers, for photos and videos alike.
  std::optional<CleanedMedia> cleaned;
  // When not empty, preparation throws MediaPrepareError with this text instead of answering.
  QString prepareError;
  bool camera = true;
  // The last recorder made, still reachable after the actions take ownership of it.
  FakeRecorder *recorder = nullptr;
  // These four settings and released are copied into each recorder made, so a test sets them
  // before recording starts.
  bool recorderAllowed = true;
  bool microphone = true;
  std::optional<QByteArray> recorded = "recorded";
  bool recordingStartFails = false;
  std::shared_ptr<bool> released = std::make_shared<bool>(false);
  // Built last, over the members above; resetting it stands for the editor going away.
  std::unique_ptr<PageMediaActions> actions;

  // Wires fake services and hooks that read the members when called, not when built, so a test can
  // change them after construction.
  explicit Editor(TaleScene page) : form(creatorTale({page}), page) {
    PageMediaServices services;
    services.pickPicture = [this](PictureSource) -> QCoro::Task<std::optional<QString>> {
      const auto answer = picked;
      co_return answer;
    };
    services.pickSound = [this]() -> QCoro::Task<std::optional<QString>> {
      const auto answer = picked;
      co_return answer;
    };
    // Used for both photo and video preparation; it reads the members before any suspension, then
    // throws or answers.
    const auto prepare = [this](QString) -> QCoro::Task<CleanedMedia> {
      const QString error = prepareError;
      const std::optional<CleanedMedia> answer = cleaned;
      // The thrown text keeps its "Bad state: " prefix; failedPreparationShowsItsSentence shows
      // the sentence without it.
      if (!error.isEmpty())
        throw MediaPrepareError(error);
      co_return answer.value();
    };
    services.preparePhoto = prepare;
    services.prepareVideo = prepare;
    services.hasCamera = [this]() -> QCoro::Task<bool> {
      const bool answer = camera;
      co_return answer;
    };
    // Makes a new FakeRecorder on each call, set up from the Editor's members, and keeps a raw
    // pointer to it.
    services.makeRecorder = [this] {
      auto made = std::make_unique<FakeRecorder>();
      made->allowed = recorderAllowed;
      made->microphone = microphone;
      made->recorded = recorded;
      made->startFails = recordingStartFails;
      made->released = released;
      recorder = made.get();
      return made;
    };
    PageMediaHooks hooks;
    // Writes when given bytes and deletes when given none; under failWrites only the writes throw,
    // before any call is noted.
    hooks.onAsset = [this](QString path, std::optional<QByteArray> bytes) -> QCoro::Task<> {
      if (bytes && failWrites)
        throw std::runtime_error("Bad state: Could not write that file.");
      calls << (bytes ? QStringLiteral("write ") : QStringLiteral("delete ")) + path;
      return done();
    };
    // Moves a prepared file in: it removes the source file and answers a made-up pending path.
    hooks.onPreparedAsset = [this](QString path, QString file) -> QCoro::Task<std::optional<QString>> {
      if (failWrites)
        throw std::runtime_error("Could not write that file.");
      calls << QStringLiteral("move ") + path;
      QFile::remove(file);
      co_return QStringLiteral("/pending/") + path;
    };
    // Keeps each sentence shown, in order.
    hooks.showMessage = [this](QString text) {
      messages << text;
      return done();
    };
    // The actions work on this form, media map and videoFile, which the tests then read back.
    actions =
        std::make_unique<PageMediaActions>(form, media, videoFile, std::move(services), std::move(hooks));
  }
};

// Writes a fixture file and answers its path, throwing unless every byte was written.
QString writeFile(const QString &path, const QByteArray &bytes) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
    throw std::runtime_error("fixture not written");
  return path;
}

} // namespace

class TestPageMedia : public QObject {
  Q_OBJECT

private:
  // Root for the private temp folder and for the fixture files the tests write.
  QTemporaryDir _temp;

private Q_SLOTS:
  void initTestCase() {
    QVERIFY(_temp.isValid());
    // Points the app's private temp folder inside the test's temporary folder.
    AppFolders::overridePrivateTemp(_temp.filePath(QStringLiteral("private")));
  }
  // A store fixture restores the default folder when it goes.
  void init() { AppFolders::overridePrivateTemp(_temp.filePath(QStringLiteral("private"))); }
  void cleanupTestCase() { AppFolders::overridePrivateTemp(QString()); }

  void pictureChanges_data() {
    QTest::addColumn<TaleScene>("page");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("dropped");

    const auto png = QStringLiteral("assets/s3.png");
    const auto mp4 = QStringLiteral("assets/s3.mp4");
    // A new photo writes the page-named png and drops the old jpg path.
    QTest::newRow("a copied jpg goes for the png")
        << mediaPage(QStringLiteral("assets/s3.jpg")) << ".png" << false << png
        << QStringList{QStringLiteral("assets/s3.jpg")};
    // When the new path is the old one, the file is rewritten and nothing is dropped.
    QTest::newRow("same path is rewritten") << mediaPage(png) << ".png" << false << png << QStringList{};
    QTest::newRow("a video drops the photo") << mediaPage(png) << ".mp4" << true << mp4 << QStringList{png};
    QTest::newRow("a photo drops the video")
        << mediaPage(std::nullopt, mp4) << ".png" << false << png << QStringList{mp4};
    // Only the extension differs, yet the old mov path is dropped.
    QTest::newRow("mov replaced by mp4") << mediaPage(std::nullopt, QStringLiteral("assets/s3.mov")) << ".mp4"
                                         << true << mp4 << QStringList{QStringLiteral("assets/s3.mov")};
    // A page holding both a photo and a video, under other names, loses both.
    QTest::newRow("a page holding both loses both")
        << mediaPage(QStringLiteral("assets/other.jpg"), QStringLiteral("assets/old.mp4")) << ".mp4" << true
        << mp4 << QStringList{QStringLiteral("assets/other.jpg"), QStringLiteral("assets/old.mp4")};
    QTest::newRow("an empty page drops nothing") << mediaPage() << ".png" << false << png << QStringList{};
  }
  // Sets muting on and the loop flags apart first, so the change's effect on each shows.
  void pictureChanges() {
    QFETCH(TaleScene, page);
    QFETCH(QString, extension);
    QFETCH(bool, video);
    QFETCH(QString, written);
    QFETCH(QStringList, dropped);
    page.videoMuted = true;
    page.videoLoop = true;
    page.audioLoop = false;
    // pictureChange only calculates: the path to write, the paths to drop and the page after the
    // change.
    const MediaChange change = pictureChange(page, extension, video);
    QCOMPARE(change.written, written);
    QCOMPARE(change.dropped, dropped);
    // Exactly one of image and video holds the written path, chosen by the video flag.
    QCOMPARE(change.page.image, video ? std::nullopt : std::optional<QString>(written));
    QCOMPARE(change.page.video, video ? std::optional<QString>(written) : std::nullopt);
    // A photo turns muting off; the loop flags stay as they were.
    QCOMPARE(change.page.videoMuted, video);
    QVERIFY(change.page.videoLoop);
    QVERIFY(!change.page.audioLoop);
  }

  void soundPaths_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<std::optional<QString>>("oldSound");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("dropped");
    const std::optional<QString> none;
    // The extension is lowered, so Song.MP3 writes assets/s3.mp3.
    QTest::newRow("upper-case mp3") << "Song.MP3" << none << "assets/s3.mp3" << QStringList{};
    // An ogg is stored under m4a, as is a name with no extension at all.
    QTest::newRow("ogg is stored as m4a") << "clip.ogg" << none << "assets/s3.m4a" << QStringList{};
    QTest::newRow("no extension") << "voice" << none << "assets/s3.m4a" << QStringList{};
    // A different extension drops the old m4a.
    QTest::newRow("wav over an m4a") << "take two.wav"
                                     << std::optional<QString>(QStringLiteral("assets/s3.m4a"))
                                     << "assets/s3.wav" << QStringList{QStringLiteral("assets/s3.m4a")};
    // After lowering the path matches the old one, so nothing is dropped.
    QTest::newRow("m4a over the same m4a")
        << "again.M4A" << std::optional<QString>(QStringLiteral("assets/s3.m4a")) << "assets/s3.m4a"
        << QStringList{};
  }
  void soundPaths() {
    QFETCH(QString, fileName);
    QFETCH(std::optional<QString>, oldSound);
    QFETCH(QString, written);
    QFETCH(QStringList, dropped);
    // pickedSoundExtension turns the picked name into the stored extension, and soundChange places
    // it under the page's id.
    const MediaChange change =
        soundChange(mediaPage(std::nullopt, std::nullopt, oldSound), pickedSoundExtension(fileName));
    QCOMPARE(change.written, written);
    QCOMPARE(change.dropped, dropped);
    QCOMPARE(change.page.audio, std::optional<QString>(written));
  }

  // A leading "Bad state: " is dropped and other sentences pass as they are; a TaleFileException's
  // message comes through failureMessage unchanged.
  void failureSentences() {
    QCOMPARE(mediaFailureSentence(QStringLiteral("Bad state: That photo is still too large to add.")),
             QStringLiteral("That photo is still too large to add."));
    QCOMPARE(mediaFailureSentence(QStringLiteral("Could not prepare that video.")),
             QStringLiteral("Could not prepare that video."));
    QCOMPARE(mediaFailureSentence(failureMessage(
                 std::make_exception_ptr(TaleFileException(QStringLiteral("Missing file for x."))),
                 QString::fromUtf8(kSomethingWentWrong))),
             QStringLiteral("Missing file for x."));
  }

  // Each picture source round-trips through its menu string; an unknown string such as "Photo"
  // maps to none.
  void menuValues() {
    for (PictureSource source : {PictureSource::pickPhoto, PictureSource::pickVideo, PictureSource::takePhoto,
                                 PictureSource::filmVideo})
      QCOMPARE(pictureSourceOf(pictureSourceValue(source)), std::optional<PictureSource>(source));
    QCOMPARE(pictureSourceValue(PictureSource::filmVideo), QStringLiteral("film"));
    QCOMPARE(soundSourceOf(QStringLiteral("record")), std::optional<SoundSource>(SoundSource::record));
    QCOMPARE(soundSourceOf(QStringLiteral("pick")), std::optional<SoundSource>(SoundSource::pick));
    QVERIFY(!pictureSourceOf(QStringLiteral("Photo")));
    QVERIFY(!soundSourceOf(QString()));
  }

  void controlsShown_data() {
    QTest::addColumn<TaleScene>("page");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("expected"); // the shown controls, by name

    const auto v = std::optional<QString>(QStringLiteral("assets/s3.mp4"));
    const auto i = std::optional<QString>(QStringLiteral("assets/s3.png"));
    const auto a = std::optional<QString>(QStringLiteral("assets/s3.m4a"));
    // An empty page shows the pick buttons in place of the replace menu; without a camera only the
    // camera control goes.
    QTest::newRow("empty page") << mediaPage() << true << false << "pick camera sound";
    QTest::newRow("empty page, no camera") << mediaPage() << false << false << "pick sound";
    QTest::newRow("photo") << mediaPage(i) << true << false << "replace camera sound";
    // A video shows its switches and the sound loop even with no sound.
    QTest::newRow("video, no sound: loop still offered")
        << mediaPage(std::nullopt, v) << true << false << "replace camera switches sound loop";
    // Once a sound is there, the sound menu and remove take the place of the sound buttons; loop
    // shows only for a video.
    QTest::newRow("photo with sound")
        << mediaPage(i, std::nullopt, a) << true << false << "replace camera soundMenu remove";
    QTest::newRow("video with sound")
        << mediaPage(std::nullopt, v, a) << false << false << "replace switches soundMenu loop remove";
    // While recording, stop replaces every sound control, while the picture controls stay.
    QTest::newRow("recording: Stop alone")
        << mediaPage(std::nullopt, v, a) << true << true << "replace camera switches stop";
  }
  // Names each shown flag in a fixed order and compares the joined list, so the expected string
  // fixes the order too.
  void controlsShown() {
    QFETCH(TaleScene, page);
    QFETCH(bool, camera);
    QFETCH(bool, recording);
    QFETCH(QString, expected);
    const MediaControlsShown s = mediaControlsShown(page, camera, recording);
    QStringList names;
    const std::pair<bool, const char *> all[] = {
        {s.pickButtons, "pick"},       {s.replaceMenu, "replace"}, {s.cameraEnabled, "camera"},
        {s.videoSwitches, "switches"}, {s.stopOnly, "stop"},       {s.soundButtons, "sound"},
        {s.soundMenu, "soundMenu"},    {s.loopSound, "loop"},      {s.removeSound, "remove"}};
    for (const auto &[on, name] : all)
      if (on)
        names << QString::fromLatin1(name);
    QCOMPARE(names.join(QLatin1Char(' ')), expected);
  }

  // The new photo is written before the old one goes, and the page and media follow.
  void replacingAPhotoWritesFirst() {
    // The page starts with a jpg whose bytes are held in media.
    Editor e(mediaPage(QStringLiteral("assets/s3.jpg")));
    e.media.insert(QStringLiteral("assets/s3.jpg"), "old");
    // A heic pick is prepared into png bytes, so the path written takes the png extension.
    e.picked = QStringLiteral("/photos/new.heic");
    e.cleaned = CleanedMedia{"png bytes", QStringLiteral(".png"), {}};
    // pictureAction takes the menu string; "photo" picks a photo.
    awaitTask(e.actions->pictureAction(QStringLiteral("photo")));
    // The write comes before the delete, so the old file stays until the new one is stored.
    QCOMPARE(e.calls, (QStringList{"write assets/s3.png", "delete assets/s3.jpg"}));
    // The media map follows: the jpg key is gone and the png key holds the prepared bytes.
    QCOMPARE(e.media.keys(), QList<QString>{QStringLiteral("assets/s3.png")});
    QCOMPARE(e.media.value(QStringLiteral("assets/s3.png")), QByteArray("png bytes"));
    QCOMPARE(e.form.scene().image, std::optional<QString>(QStringLiteral("assets/s3.png")));
    QVERIFY(!e.actions->preparing());
    QVERIFY(e.messages.isEmpty());
  }

  // A failed write keeps the page, its media and every file it names.
  void failedWriteKeepsThePage() {
    // Same setup as the replacement above, but every write throws.
    Editor e(mediaPage(QStringLiteral("assets/s3.jpg")));
    e.media.insert(QStringLiteral("assets/s3.jpg"), "old");
    e.failWrites = true;
    e.picked = QStringLiteral("/photos/new.png");
    e.cleaned = CleanedMedia{"png bytes", QStringLiteral(".png"), {}};
    awaitTask(e.actions->pickPicture(PictureSource::pickPhoto));
    // The throwing write notes no call, so the old jpg is never deleted.
    QVERIFY(e.calls.isEmpty());
    QCOMPARE(e.form.scene().image, std::optional<QString>(QStringLiteral("assets/s3.jpg")));
    QCOMPARE(e.media.value(QStringLiteral("assets/s3.jpg")), QByteArray("old"));
    // The shown sentence lacks the "Bad state: " prefix the hook threw with.
    QCOMPARE(e.messages, QStringList{QStringLiteral("Could not write that file.")});
    QVERIFY(!e.actions->preparing());
  }

  void failedPreparationShowsItsSentence() {
    Editor e(mediaPage());
    e.picked = QStringLiteral("/videos/huge.mkv");
    e.prepareError = QStringLiteral("Bad state: Could not prepare that video.");
    // Preparation throws before any write, so the page gains no video.
    awaitTask(e.actions->pickPicture(PictureSource::pickVideo));
    QCOMPARE(e.messages, QStringList{QStringLiteral("Could not prepare that video.")});
    QVERIFY(e.calls.isEmpty());
    QVERIFY(!e.form.scene().video);
    QVERIFY(!e.actions->preparing());
  }

  // picked stays unset, so every picker answers none, and an unknown menu string is ignored;
  // nothing is written, shown or changed.
  void cancelledPickDoesNothing() {
    Editor e(mediaPage(QStringLiteral("assets/s3.png")));
    e.cleaned = CleanedMedia{"never", QStringLiteral(".png"), {}};
    awaitTask(e.actions->pictureAction(QStringLiteral("video")));
    awaitTask(e.actions->pickSound());
    awaitTask(e.actions->pictureAction(QStringLiteral("nonsense")));
    QVERIFY(e.calls.isEmpty());
    QVERIFY(e.messages.isEmpty());
    QCOMPARE(e.form.scene().image, std::optional<QString>(QStringLiteral("assets/s3.png")));
  }

  // A cleaned video arrives as a file: it moves into the pending media and plays from
  // there; no bytes of it are held, and the photo and its muting go.
  void videoFileMovesIntoPlace() {
    TaleScene page = mediaPage(QStringLiteral("assets/s3.png"));
    page.videoMuted = true;
    Editor e(page);
    e.media.insert(QStringLiteral("assets/s3.png"), "photo");
    // The prepared file sits in the private temp folder, as a cleaned video would.
    const QString prepared =
        writeFile(QDir(AppFolders::privateTemp()).filePath(QStringLiteral("nvq_prepared-v.video")), "mp4");
    e.picked = QStringLiteral("/videos/clip.mov");
    // No bytes but a file path: the video is handed over as a file.
    e.cleaned = CleanedMedia{{}, QStringLiteral(".mp4"), prepared};
    awaitTask(e.actions->pickPicture(PictureSource::pickVideo));
    // A move in place of a write, then the photo's delete.
    QCOMPARE(e.calls, (QStringList{"move assets/s3.mp4", "delete assets/s3.png"}));
    // Neither the dropped photo nor the moved video keeps bytes in media.
    QVERIFY(e.media.isEmpty());
    QCOMPARE(e.videoFile, std::optional<QString>(QStringLiteral("/pending/assets/s3.mp4")));
    QCOMPARE(e.form.scene().video, std::optional<QString>(QStringLiteral("assets/s3.mp4")));
    QVERIFY(!e.form.scene().image);
    QVERIFY(e.form.scene().videoMuted); // only a photo turns it off
  }

  // A camera shot is the app's own file: it goes once the page holds its cleaned copy, and
  // also when adding it failed.
  void cameraShotIsDeletedAfterwards() {
    // Runs once with writes working and once with them failing; the shot goes either way.
    for (const bool fail : {false, true}) {
      Editor e(mediaPage());
      const QString shot =
          writeFile(QDir(AppFolders::privateTemp()).filePath(QStringLiteral("capture-1.jpg")), "jpg");
      e.picked = shot;
      e.failWrites = fail;
      e.cleaned = CleanedMedia{"png", QStringLiteral(".png"), {}};
      awaitTask(e.actions->pickPicture(PictureSource::takePhoto));
      QVERIFY(!QFile::exists(shot));
      QCOMPARE(e.form.scene().image.has_value(), !fail);
    }
  }

  void cameraCheck() {
    Editor e(mediaPage());
    QVERIFY(e.actions->hasCamera()); // enabled until the check answers
    e.camera = false;
    // loadHardware asks hasCamera and keeps the answer that the controls and sources use.
    awaitTask(e.actions->loadHardware());
    QVERIFY(!e.actions->hasCamera());
    QVERIFY(!e.actions->shown().cameraEnabled);
    // Without a camera, its sources do nothing even when asked directly.
    e.picked = QStringLiteral("/x.jpg");
    e.cleaned = CleanedMedia{"png", QStringLiteral(".png"), {}};
    // "take" reaches a camera source, yet nothing is written.
    awaitTask(e.actions->pictureAction(QStringLiteral("take")));
    QVERIFY(e.calls.isEmpty());
  }

  // A picked clip is stored without its tags, under the extension of its name.
  void pickedSoundIsCleaned() {
    Editor e(mediaPage(QStringLiteral("assets/s3.png"), std::nullopt, QStringLiteral("assets/s3.m4a")));
    const QByteArray frames = QByteArray("\xFF\xFB\x90\x64") + QByteArray(400, 'a');
    const QByteArray id3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + "TPE1Artist";
    const QByteArray id3v1 = "TAG" + QByteArray(125, 'g');
    // The file is tags, then the sound, then a trailing tag; only the middle part may be stored.
    e.picked = writeFile(_temp.filePath(QStringLiteral("Song.MP3")), id3 + frames + id3v1);
    awaitTask(e.actions->soundAction(QStringLiteral("pick")));
    // The upper-case name still gives an mp3 path, and the old m4a goes after the write.
    QCOMPARE(e.calls, (QStringList{"write assets/s3.mp3", "delete assets/s3.m4a"}));
    QCOMPARE(e.media.value(QStringLiteral("assets/s3.mp3")), frames);
    QCOMPARE(e.form.scene().audio, std::optional<QString>(QStringLiteral("assets/s3.mp3")));
    QVERIFY(e.messages.isEmpty());
  }

  // An empty file, or one whose tags cannot be told from its sound, is refused with a
  // sentence and the page keeps its sound.
  void unusableSoundIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sentence");
    // An empty file and a file of tags alone both read as empty.
    QTest::newRow("empty") << QByteArray() << "That sound file is empty.";
    QTest::newRow("only tags") << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x04TIT2", 14)
                               << "That sound file is empty.";
    QTest::newRow("tag longer than the file")
        << QByteArray("ID3\x03\x00\x00\x00\x00\x7F\x7FTPE1", 14) + QByteArray(64, 'a')
        << "Could not strip that sound.";
    QTest::newRow("broken m4a") << QByteArray("\0\0\0\x14"
                                              "ftypM4A \0\0\0\0M4A \0\0\0\x30moov",
                                              28)
                                << "Could not strip that sound.";
  }
  // Each refused file leaves the page on its old m4a and writes nothing.
  void unusableSoundIsRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sentence);
    Editor e(mediaPage(QStringLiteral("assets/s3.png"), std::nullopt, QStringLiteral("assets/s3.m4a")));
    e.picked = writeFile(_temp.filePath(QStringLiteral("clip.mp3")), bytes);
    awaitTask(e.actions->pickSound());
    QCOMPARE(e.messages, QStringList{sentence});
    QVERIFY(e.calls.isEmpty());
    QCOMPARE(e.form.scene().audio, std::optional<QString>(QStringLiteral("assets/s3.m4a")));
  }

  void tooLargeSoundIsRefused() {
    Editor e(mediaPage());
    const QString big = _temp.filePath(QStringLiteral("long.wav"));
    QFile out(big);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // One byte over the limit is enough to be refused, and the page gets no sound.
    QVERIFY(out.resize(PageMediaActions::kMaxSoundBytes + 1)); // sparse: no real bytes written
    out.close();
    e.picked = big;
    awaitTask(e.actions->pickSound());
    QVERIFY(e.calls.isEmpty());
    QCOMPARE(e.messages, QStringList{QStringLiteral("That sound is too large to add.")});
    QVERIFY(!e.form.scene().audio);
  }

  void removingSound() {
    Editor e(mediaPage(std::nullopt, QStringLiteral("assets/s3.mp4"), QStringLiteral("assets/s3.wav")));
    e.media.insert(QStringLiteral("assets/s3.wav"), "wav");
    // Called without awaiting; the delete is already noted when it returns.
    e.actions->removeSound();
    QCOMPARE(e.calls, QStringList{QStringLiteral("delete assets/s3.wav")});
    QVERIFY(!e.form.scene().audio);
    QVERIFY(e.media.isEmpty());
    QVERIFY(!e.actions->shown().removeSound);
    QVERIFY(e.actions->shown().loopSound); // still there: the page has a video
  }

  // Recording goes to a fresh private file (not named after the page), becomes the page's
  // m4a when stopped, and the file is gone afterwards.
  void recordingBecomesThePagesSound() {
    TaleScene page = mediaPage();
    // An id distinct enough to check that the recording file is not named after it.
    page.id = QStringLiteral("escape");
    Editor e(page);
    // The first toggle starts recording with a freshly made recorder.
    awaitTask(e.actions->toggleRecord());
    QVERIFY(e.actions->recording());
    QVERIFY(e.recorder);
    const QString file = e.recorder->startedWith;
    // The recording file lives directly in the private temp folder.
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(AppFolders::privateTemp()).absoluteFilePath());
    QVERIFY(!file.contains(QStringLiteral("escape")));
    QVERIFY(e.actions->shown().stopOnly);
    awaitTask(e.actions->soundAction(QStringLiteral("record"))); // the same toggle: stops
    QVERIFY(!e.actions->recording());
    // The stored path is the page id with m4a, though the recording file did not carry that name.
    QCOMPARE(e.calls, QStringList{QStringLiteral("write assets/escape.m4a")});
    QCOMPARE(e.form.scene().audio, std::optional<QString>(QStringLiteral("assets/escape.m4a")));
    QVERIFY(!QFile::exists(file));
  }

  // A recording that is an empty file, or that holds no sound, is refused with a sentence.
  void emptyRecordingIsRefused_data() {
    QTest::addColumn<std::optional<QByteArray>>("recorded");
    QTest::addColumn<QString>("told");
    QTest::newRow("empty file") << std::optional<QByteArray>(QByteArray()) << "That sound file is empty.";
    QTest::newRow("no sound") << std::optional<QByteArray>() << "No sound was recorded.";
  }
  void emptyRecordingIsRefused() {
    QFETCH(std::optional<QByteArray>, recorded);
    QFETCH(QString, told);
    Editor e(mediaPage());
    e.recorded = recorded;
    // The first toggle starts and the second stops, then checks what was recorded.
    awaitTask(e.actions->toggleRecord());
    const QString file = e.recorder->startedWith;
    // The file exists once recording starts, before the recorder writes anything.
    QVERIFY(QFile::exists(file));
    awaitTask(e.actions->toggleRecord());
    QCOMPARE(e.messages, QStringList{told});
    QVERIFY(e.calls.isEmpty());
    QVERIFY(!e.form.scene().audio);
    // The file goes whether refused for being empty or for holding no sound.
    QVERIFY(!QFile::exists(file));
  }

  // A recording that cannot start (an input that never delivers) says so, stays off and
  // leaves no file.
  void recordingThatCannotStartSaysSo() {
    Editor e(mediaPage());
    e.recordingStartFails = true;
    awaitTask(e.actions->toggleRecord());
    QCOMPARE(e.messages, QStringList{QStringLiteral("Recording could not start.")});
    QVERIFY(!e.actions->recording());
    // start noted its file before throwing, yet that file is gone.
    QVERIFY(!e.recorder->startedWith.isEmpty());
    QVERIFY(!QFile::exists(e.recorder->startedWith));
    QVERIFY(e.calls.isEmpty());
    // The next press tries again.
    e.recorder->startFails = false;
    // Only the existing recorder's flag was cleared, so this retry runs through that same
    // recorder.
    awaitTask(e.actions->toggleRecord());
    QVERIFY(e.actions->recording());
  }

  void noMicrophoneSaysSo() {
    Editor e(mediaPage());
    e.microphone = false;
    const QStringList before = QDir(AppFolders::privateTemp()).entryList(QDir::Files);
    awaitTask(e.actions->soundAction(QStringLiteral("record")));
    QCOMPARE(e.messages, QStringList{QStringLiteral("There is no microphone to record from.")});
    QVERIFY(!e.actions->recording());
    // A recorder is made but never started when there is no microphone.
    QVERIFY(e.recorder && e.recorder->startedWith.isEmpty());
    // No file is left behind in the private folder.
    QCOMPARE(QDir(AppFolders::privateTemp()).entryList(QDir::Files), before);
    QVERIFY(e.calls.isEmpty());
  }

  void refusedRecordingDoesNothing() {
    Editor e(mediaPage());
    e.recorderAllowed = false;
    const QStringList before = QDir(AppFolders::privateTemp()).entryList(QDir::Files);
    awaitTask(e.actions->soundAction(QStringLiteral("record")));
    QVERIFY(!e.actions->recording());
    QVERIFY(e.recorder && e.recorder->startedWith.isEmpty());
    QCOMPARE(QDir(AppFolders::privateTemp()).entryList(QDir::Files), before);
    // A refusal shows no sentence, unlike the missing microphone.
    QVERIFY(e.calls.isEmpty() && e.messages.isEmpty());
  }

  // The editor going away mid-recording: the recorder is released and nothing is added.
  void goingAwayDropsARunningRecording() {
    Editor e(mediaPage());
    awaitTask(e.actions->toggleRecord());
    const QString file = e.recorder->startedWith;
    // Stands in for a partial recording in the started file.
    writeFile(file, "partial");
    // Destroying the actions is the editor going away.
    e.actions.reset();
    QVERIFY(*e.released);
    QVERIFY(!QFile::exists(file));
    QVERIFY(e.calls.isEmpty());
  }

  // Through the tale editor's session into a real store: the cleaned video moves into the
  // pending media whole, the answer is the file the preview plays, and nothing stays held
  // or left in the private folder.
  void preparedVideoMovesIntoTheTale() {
    StoreFixture fx;
    auto store = fx.store();
    // Editing begins before the session is made and ends at the close of the test.
    store->beginEditing(QStringLiteral("t1"));
    const auto session = TaleEditSession::create(taleEditStoreOf(store), QStringLiteral("t1"));
    const QString prepared = fx.temp() + QStringLiteral("/nvq_prepared-clip.video");
    // Over 300 KiB with a marked end, so reading it all back shows nothing was cut.
    const QByteArray video = QByteArray(300 * 1024, 'v') + "end";
    writeBytes(prepared, video);
    // The answer is the path the preview plays; its bytes must equal the prepared file's.
    const std::optional<QString> playable =
        awaitTask(session->setPreparedAsset(QStringLiteral("assets/s3.mp4"), prepared));
    QVERIFY(playable);
    QCOMPARE(readBytes(*playable), video);
    // The prepared file itself is gone from where it was, and the store holds no handle on it.
    QVERIFY(!QFileInfo::exists(prepared));
    QVERIFY(!store->isHeld(prepared));
    QCOMPARE(awaitTask(store->pendingPaths(QStringLiteral("t1"))),
             QStringList{QStringLiteral("assets/s3.mp4")});

    // A file that is not one of ours is refused and left where it is.
    const QString outside = fx.work(QStringLiteral("nvq_prepared-mine.video"));
    writeBytes(outside, "the user's own");
    // Same name pattern, but in the fixture's work folder: the session throws TaleFileException.
    QVERIFY_THROWS_EXCEPTION(TaleFileException,
                             awaitTask(session->setPreparedAsset(QStringLiteral("assets/s4.mp4"), outside)));
    // The refused file is neither moved nor changed.
    QCOMPARE(readBytes(outside), QByteArray("the user's own"));
    store->endEditing(QStringLiteral("t1"));
  }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestPageMedia)
#include "test_page_media.moc"
