// The page editor's media controls as a user drives them, over scripted pickers, a fake
// preparation and a camera check that answers when the test says so.
#include "app/creator/creator_tales.h"
#include "features/creator/media_prepare.h"
#include "features/creator/ui/camera_capture_page.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/reader/ui/reader_stage.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/app_folders.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/icon_button.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"
#include "support/dialog_text.h"
#include "support/screen_shots.h"

#include "shared/ui/switch_button.h"
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// Polls the condition up to 300 times with a 10 ms wait between tries, so about three seconds at
// most; each wait also runs the event loop, which lets coroutines and queued signals advance. The
// final call to done() is returned, so a condition that becomes true during the last wait still
// counts.
template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

// Builds a 160 by 90 image of one colour and encodes it as PNG in memory. The harness uses dark
// magenta for bytes already on the page and dark cyan for the prepared result, so a byte
// comparison shows which of the two reached the preview.
QByteArray pngBytes(QColor color) {
  QImage image(160, 90, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Every page made here has the id "s3", which is why the asset paths the tests expect all begin
// with "assets/s3". Each medium is left empty unless it is passed in.
TaleScene mediaPage(std::optional<QString> image = std::nullopt, std::optional<QString> video = std::nullopt,
                    std::optional<QString> audio = std::nullopt) {
  TaleScene page = creatorPage(QStringLiteral("s3"), QStringLiteral("media"), QStringLiteral("By the river"));
  page.image = std::move(image);
  page.video = std::move(video);
  page.audio = std::move(audio);
  return page;
}

// Returns the first button whose text matches exactly and that would be shown with root, or null
// when none does. Buttons hidden inside root do not count, so a test can use null to mean that a
// control is gone.
QPushButton *buttonNamed(QWidget *root, const QString &text) {
  for (QPushButton *b : root->findChildren<QPushButton *>())
    if (b->text() == text && b->isVisibleTo(root))
      return b;
  return nullptr;
}

// Matches icon buttons by tooltip, because they carry no text; hidden ones are skipped as in
// buttonNamed.
IconButton *iconNamed(QWidget *root, const QString &tooltip) {
  for (IconButton *b : root->findChildren<IconButton *>())
    if (b->toolTip() == tooltip && b->isVisibleTo(root))
      return b;
  return nullptr;
}

// Matches switches by their label text, skipping those not visible within root.
NorvaneSwitch *switchNamed(QWidget *root, const QString &text) {
  for (NorvaneSwitch *box : root->findChildren<NorvaneSwitch *>())
    if (box->text() == text && box->isVisibleTo(root))
      return box;
  return nullptr;
}

// Looks among the actions of the button's menu by exact text, returning null when none matches;
// the button must have a menu.
QAction *menuEntry(QPushButton *menuButton, const QString &text) {
  for (QAction *action : menuButton->menu()->actions())
    if (action->text() == text)
      return action;
  return nullptr;
}

// Answers once its object's name changes: lets a test hold a step and look meanwhile.
QCoro::Task<> gate(QObject *gate) {
  // With no gate the step goes on at once. This also covers a ScriptedRecorder whose QPointer gate
  // has been destroyed, since it then passes null.
  if (!gate)
    co_return;
  // The awaitable is created before suspending, so a rename made by the test after this point
  // wakes the coroutine; a rename made earlier would be missed.
  auto opened = qCoro(gate, &QObject::objectNameChanged);
  co_await std::move(opened);
}

// Records a few bytes; refuses, or has no microphone, when told to; its start waits for
// startGate when there is one.
class ScriptedRecorder final : public SoundRecorder {
public:
  ScriptedRecorder(bool allowed, bool microphone, QObject *startGate = nullptr)
      : _allowed(allowed), _microphone(microphone), _startGate(startGate) {}
  bool hasMicrophone() override { return _microphone; }
  bool permitted() override { return _allowed; }
  // Keeps the file path for stop() and then holds until the start gate opens, which keeps the
  // screen in its starting state for as long as the test wants.
  QCoro::Task<> start(QString file) override {
    _file = file;
    auto waiting = gate(_startGate);
    co_await std::move(waiting);
  }
  // Writes the fixed bytes "m4a bytes" to the path given to start() and returns that path; if the
  // file cannot be opened it answers with no recording. Tests compare the page's media to these
  // bytes.
  QCoro::Task<std::optional<QString>> stop() override {
    QFile out(_file);
    if (!out.open(QIODevice::WriteOnly))
      co_return std::nullopt;
    out.write("m4a bytes");
    co_return _file;
  }
  void release() override {}

private:
  bool _allowed;
  bool _microphone;
  // A QPointer, so the recorder sees null, and does not wait, once the harness's gate object is
  // gone.
  QPointer<QObject> _startGate;
  QString _file;
};

// A machine with no camera attached, as the camera module reports it.
class AbsentCamera final : public mediakit::Camera {
public:
  // Reports no device at all, and a recording that is already stopped and has failed, with an
  // empty file; it gives CameraCapturePage a camera with nothing behind it.
  bool present() const override { return false; }
  void setNotices(std::function<void(const QImage &)>, std::function<void()>) override {}
  void start() override {}
  void stop() override {}
  bool readyForPhoto() const override { return false; }
  void takePhoto(const QString &, std::function<void(const QString &)>) override {}
  void startRecording(const QString &) override {}
  void stopRecording() override {}
  bool recordingStopped() const override { return true; }
  bool recordingFailed() const override { return true; }
  QString recordedFile() const override { return {}; }
};

// Opens a page editor over fake services and records what the screen asks of them. Each field
// below can be set before open() to script the answers; the lambdas capture this, so the harness
// must outlive the screen.
struct Harness {
  std::unique_ptr<QWidget> window;
  PageStack *stack = nullptr;
  // The task returned by openPageEditor; tests await it after leaving the screen to read the edit
  // result.
  std::optional<QCoro::Task<std::optional<PageEditResult>>> opened;

  QStringList assets; // "write <path>" and "delete <path>", in order
  // The answer given by both pickers; resetting it makes every pick act as a cancelled choice.
  std::optional<QString> picked = QStringLiteral("/photos/picked.jpg");
  QByteArray cleaned = pngBytes(Qt::darkCyan);
  QString prepareError;                 // thrown by the preparation when set
  bool camera = false;                  // the camera check's answer
  std::unique_ptr<QObject> cameraGate;  // the check waits for it when set
  std::unique_ptr<QObject> prepareGate; // the preparation waits for it when set
  // Each picture source the screen asked for, in order, so a test can tell which picker or menu
  // entry actually ran.
  QList<PictureSource> asked;
  // Counts how many preparations began, including any still waiting on prepareGate.
  int prepareStarted = 0;
  bool recordingAllowed = true;
  bool microphone = true;
  std::unique_ptr<QObject> startGate; // the recorder's start waits for it when set
  // Runs just before each recorder is built, so it sees the screen as it stands at that moment.
  std::function<void()> recorderMade; // called as each recorder is made

  PageEditorScreen *open(const TaleScene &page, QSize size = QSize(800, 600)) {
    // A two-page tale with a plain text page first and the edited page second.
    const Tale tale =
        creatorTale({creatorPage(QStringLiteral("s1"), QStringLiteral("text"), QStringLiteral("Hi")), page});
    // Replacing the window deletes any earlier one along with its stack, so calling open() twice
    // on one harness starts afresh.
    window = std::make_unique<QWidget>();
    NorvaneStyle::apply(window.get(), QStringLiteral("Norvane"));
    window->resize(size);
    stack = new PageStack(window.get());
    stack->setGeometry(window->rect());
    // A bare home page is pushed first so the editor opens on top of it, and stack->top() can
    // later tell the two apart.
    auto *home = new QWidget();
    stack->push(home);
    window->show();
    // Makes the window active so keyboard focus and key clicks reach its widgets.
    QApplication::setActiveWindow(window.get());

    PageEditorRequest request;
    request.tale = tale;
    request.page = page;
    // Only an existing image gets preloaded bytes; existing video and sound paths arrive with no
    // media.
    if (page.image)
      request.media.insert(*page.image, pngBytes(Qt::darkMagenta));
    PageEditorActions actions;
    actions.onSave = [](TaleScene) -> QCoro::Task<> { co_return; };
    // Logs "write" when bytes are given and "delete" when they are not, keeping the order of calls
    // so tests can check a write comes before a delete.
    actions.onAsset = [this](QString path, std::optional<QByteArray> bytes) -> QCoro::Task<> {
      assets << (bytes ? QStringLiteral("write ") : QStringLiteral("delete ")) + path;
      co_return;
    };
    // Logs "move" and answers with no path; none of the tests here expect this entry.
    actions.onPreparedAsset = [this](QString path, QString) -> QCoro::Task<std::optional<QString>> {
      assets << QStringLiteral("move ") + path;
      co_return std::nullopt;
    };
    // Always agrees, so a removal goes ahead without a question being asked.
    actions.confirmDelete = []() -> QCoro::Task<bool> { co_return true; };
    auto services = std::make_shared<PageMediaServices>();
    services->pickPicture = [this](PictureSource source) -> QCoro::Task<std::optional<QString>> {
      asked << source;
      co_return picked;
    };
    services->pickSound = [this]() -> QCoro::Task<std::optional<QString>> { co_return picked; };
    // Shared by photo and video. It counts its start, waits on prepareGate, throws
    // MediaPrepareError when prepareError is set, and otherwise returns the dark cyan PNG with the
    // extension ".png". That extension is why a picked jpg comes back as "assets/s3.png".
    const auto prepare = [this](QString) -> QCoro::Task<CleanedMedia> {
      ++prepareStarted;
      auto waiting = gate(prepareGate.get());
      co_await std::move(waiting);
      if (!prepareError.isEmpty())
        throw MediaPrepareError(prepareError);
      co_return CleanedMedia{cleaned, QStringLiteral(".png"), {}};
    };
    services->preparePhoto = prepare;
    services->prepareVideo = prepare;
    // Holds on cameraGate when it is set, then answers with the camera field, which is false
    // unless a test changes it.
    services->hasCamera = [this]() -> QCoro::Task<bool> {
      auto waiting = gate(cameraGate.get());
      co_await std::move(waiting);
      co_return camera;
    };
    // Each recorder reads recordingAllowed, microphone and startGate as they are when it is made,
    // not as they were at open().
    services->makeRecorder = [this] {
      if (recorderMade)
        recorderMade();
      return std::make_unique<ScriptedRecorder>(recordingAllowed, microphone, startGate.get());
    };
    actions.mediaServices = services;
    opened = openPageEditor(home, std::move(request), std::move(actions));
    // Waits until the editor screen is the top of the stack, which happens as the open task runs;
    // after about three seconds it gives up and returns null.
    if (!spinUntil([this] { return qobject_cast<PageEditorScreen *>(stack->top()) != nullptr; }))
      return nullptr;
    return qobject_cast<PageEditorScreen *>(stack->top());
  }
};

} // namespace

class TestPageEditorScreenMedia : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // The camera buttons stand enabled until the check answers, then follow its answer;
  // so do the Replace menu's camera entries.
  void cameraControlsFollowTheCheck() {
    // The gate keeps the camera check unanswered until the test opens it.
    Harness h;
    h.cameraGate = std::make_unique<QObject>();
    PageEditorScreen *screen = h.open(mediaPage());
    QVERIFY(screen);
    // Gives the check time to begin while the gate is still closed, so the enabled state tested
    // next is the state before any answer.
    QTest::qWait(20);
    QVERIFY(buttonNamed(screen, QStringLiteral("Take photo"))->isEnabled());
    QVERIFY(buttonNamed(screen, QStringLiteral("Record video"))->isEnabled());
    // Renaming the gate releases the check, which answers false, the camera field's default.
    h.cameraGate->setObjectName(QStringLiteral("no camera"));
    QVERIFY(spinUntil([&] { return !buttonNamed(screen, QStringLiteral("Take photo"))->isEnabled(); }));
    QVERIFY(!buttonNamed(screen, QStringLiteral("Record video"))->isEnabled());
    // "Pick photo" still works, and the Replace menu then offers no camera either.
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Pick photo")), Qt::LeftButton);
    // The picked photo goes through preparation with no gate; "Replace" appears once the page has
    // a picture.
    QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Replace")) != nullptr; }));
    QPushButton *replace = buttonNamed(screen, QStringLiteral("Replace"));
    QVERIFY(!menuEntry(replace, QStringLiteral("Take photo"))->isEnabled());
    QVERIFY(!menuEntry(replace, QStringLiteral("Record video"))->isEnabled());
    QVERIFY(menuEntry(replace, QStringLiteral("Pick video"))->isEnabled());
    // Only the photo picker ran; the disabled camera entries were never asked for.
    QCOMPARE(h.asked, QList<PictureSource>{PictureSource::pickPhoto});
  }

  // Each row gives a page and the names that must or must not appear among the media controls. A
  // name may be a button text, an icon tooltip or a switch label.
  void controlsFollowThePage_data() {
    QTest::addColumn<TaleScene>("page");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    const auto photo = std::optional<QString>(QStringLiteral("assets/s3.png"));
    const auto video = std::optional<QString>(QStringLiteral("assets/s3.mp4"));
    const auto sound = std::optional<QString>(QStringLiteral("assets/s3.m4a"));
    // The tooltip of the icon that loops the sound along with the video.
    const QString loop = QStringLiteral("Loop audio with the video");
    // An empty page offers all six ways to add media, and nothing that needs existing media.
    QTest::newRow("nothing yet") << mediaPage() << QStringList{"Pick photo",   "Pick video", "Take photo",
                                                               "Record video", "Pick audio", "Record audio"}
                                 << QStringList{"Replace", "Mute video", loop, "Remove audio", "Audio"};
    // With a photo, "Replace" takes the place of the pick buttons, the video switches stay hidden,
    // and sound can still be added.
    QTest::newRow("photo, no sound") << mediaPage(photo)
                                     << QStringList{"Replace", "Pick audio", "Record audio"}
                                     << QStringList{"Pick photo", "Mute video", loop, "Remove audio"};
    QTest::newRow("video without sound still loops sound")
        << mediaPage(std::nullopt, video) << QStringList{"Replace", "Mute video", "Loop video", loop}
        << QStringList{"Remove audio", "Audio"};
    // With sound present, "Audio" and "Remove audio" appear while "Pick audio" goes away; the loop
    // icon and "Loop video" stay hidden because there is no video.
    QTest::newRow("photo with sound")
        << mediaPage(photo, std::nullopt, sound) << QStringList{"Audio", "Remove audio"}
        << QStringList{loop, "Pick audio", "Loop video"};
  }
  void controlsFollowThePage() {
    QFETCH(TaleScene, page);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    Harness h;
    PageEditorScreen *screen = h.open(page);
    QVERIFY(screen);
    // Searches only the media controls, so a matching text elsewhere on the screen cannot satisfy
    // the check.
    QWidget *controls = screen->mediaControls();
    // True when any of the three kinds of control carries the name and is visible.
    const auto present = [controls](const QString &name) {
      return buttonNamed(controls, name) || iconNamed(controls, name) || switchNamed(controls, name);
    };
    for (const QString &name : shown)
      QVERIFY2(present(name), qPrintable(name));
    for (const QString &name : hidden)
      QVERIFY2(!present(name), qPrintable(name));
  }

  // A picked photo shows "Preparing" while it is prepared, is written as the page's png,
  // and the preview and the form follow it; the page then leaves with it.
  void pickedPhotoReachesThePage() {
    Harness h;
    // Holding the preparation leaves time to look at the busy cover while it is up.
    h.prepareGate = std::make_unique<QObject>();
    // The page starts with a jpg, so the prepared png replaces it and the old file must be
    // deleted.
    PageEditorScreen *screen = h.open(mediaPage(QStringLiteral("assets/s3.jpg")));
    QVERIFY(screen);
    QPushButton *replace = buttonNamed(screen, QStringLiteral("Replace"));
    QVERIFY(replace);
    // Runs the menu entry straight away, without opening the menu.
    menuEntry(replace, QStringLiteral("Pick photo"))->trigger();
    auto *cover = screen->findChild<BusyCover *>();
    QVERIFY(spinUntil([&] { return cover->isBusy(); }));
    QCOMPARE(cover->text(), QStringLiteral("Preparing"));
    QVERIFY(spinUntil([&] { return h.prepareStarted == 1; })); // once the cover was drawn
    h.prepareGate->setObjectName(QStringLiteral("go"));
    QVERIFY(spinUntil([&] { return !cover->isBusy(); }));
    // The new png is written before the old jpg is deleted, so the page never lacks a stored
    // picture in between.
    QCOMPARE(h.assets, (QStringList{"write assets/s3.png", "delete assets/s3.jpg"}));
    QCOMPARE(screen->previewStage()->fields().scene.image,
             std::optional<QString>(QStringLiteral("assets/s3.png")));
    // The preview holds the prepared bytes, the dark cyan image, not the dark magenta ones
    // preloaded for the jpg.
    QCOMPARE(screen->previewStage()->fields().media.value(QStringLiteral("assets/s3.png")), h.cleaned);
    QVERIFY(!screen->previewStage()->fields().media.contains(QStringLiteral("assets/s3.jpg")));
    // Leaving the screen completes the task opened by the harness; the returned task is not needed
    // here.
    auto leaving = screen->handleBack();
    (void)leaving;
    const std::optional<PageEditResult> answer = awaitTask(std::move(*h.opened));
    QVERIFY(answer);
    QCOMPARE(answer->scene.image, std::optional<QString>(QStringLiteral("assets/s3.png")));
  }

  void failedPreparationShowsItsSentence() {
    Harness h;
    // The error text carries a "Bad state: " prefix; the dialog checked below shows the sentence
    // without it.
    h.prepareError = QStringLiteral("Bad state: That photo is still too large to add.");
    PageEditorScreen *screen = h.open(mediaPage());
    QVERIFY(screen);
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Pick photo")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }));
    QCOMPARE(openDialogText(), QStringLiteral("That photo is still too large to add."));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    // After the error the cover is down, nothing was written, and the page still has no picture.
    QVERIFY(!screen->findChild<BusyCover *>()->isBusy());
    QVERIFY(h.assets.isEmpty());
    QVERIFY(buttonNamed(screen, QStringLiteral("Pick photo"))); // still no picture
  }

  void cancelledPickDoesNothing() {
    Harness h;
    // With no picked path, every picker answers as if the user cancelled.
    h.picked.reset();
    PageEditorScreen *screen = h.open(mediaPage());
    QVERIFY(screen);
    // All three can be pressed one after another because a cancelled pick leaves each button in
    // place.
    for (const QString &name :
         {QStringLiteral("Pick photo"), QStringLiteral("Pick video"), QStringLiteral("Pick audio")})
      QTest::mouseClick(buttonNamed(screen, name), Qt::LeftButton);
    // A fixed wait, because nothing visible should change for a condition to poll on.
    QTest::qWait(50);
    QVERIFY(h.assets.isEmpty());
    QVERIFY(DialogOverlay::top() == nullptr);
    QVERIFY(!screen->findChild<BusyCover *>()->isBusy());
    QVERIFY(buttonNamed(screen, QStringLiteral("Pick photo")));
  }

  // The switches, the sound loop and "Remove audio" change the page at once (the preview
  // shows it) and the saved page keeps them.
  void switchesAndSoundRemoval() {
    Harness h;
    // A video with a wav sound and the sound loop on, so all three toggles start in a known state.
    TaleScene page =
        mediaPage(std::nullopt, QStringLiteral("assets/s3.mp4"), QStringLiteral("assets/s3.wav"));
    page.audioLoop = true;
    PageEditorScreen *screen = h.open(page);
    QVERIFY(screen);
    // On the box itself: the switch's row is as wide as the form.
    for (const QString &name : {QStringLiteral("Mute video"), QStringLiteral("Loop video")}) {
      NorvaneSwitch *box = switchNamed(screen, name);
      // Clicks 8 px from the left edge, halfway down; each switch toggles from off to on.
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    IconButton *loop = iconNamed(screen, QStringLiteral("Loop audio with the video"));
    // Tab focus and Space test the loop icon by keyboard, turning the loop off.
    loop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(loop, Qt::Key_Space);
    // Off: drawn faint in the on-surface colour instead of the primary one.
    QVERIFY(loop->iconColor() != NorvaneStyle::themeOf(screen).colorScheme.primary);
    // The off colour has an alpha of 0.45, compared within 0.01 to allow for float rounding.
    QVERIFY(qAbs(loop->iconColor().alphaF() - 0.45f) < 0.01f);
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Remove audio")), Qt::LeftButton);
    // Removing the sound deletes exactly the wav, after confirmDelete agrees.
    QVERIFY(spinUntil([&] { return h.assets == QStringList{QStringLiteral("delete assets/s3.wav")}; }));
    QVERIFY(!buttonNamed(screen, QStringLiteral("Remove audio")));
    // The loop icon stays after the sound is removed, as in the data row where a video without
    // sound still shows it.
    QVERIFY(iconNamed(screen, QStringLiteral("Loop audio with the video")));
    const TaleScene shown = screen->previewStage()->fields().scene;
    QVERIFY(shown.videoMuted);
    QVERIFY(shown.videoLoop);
    QVERIFY(!shown.audioLoop);
    QVERIFY(!shown.audio);
    // The saved result must keep all four changes, not just the preview.
    auto leaving = screen->handleBack();
    (void)leaving;
    const std::optional<PageEditResult> answer = awaitTask(std::move(*h.opened));
    QVERIFY(answer);
    QVERIFY(answer->scene.videoMuted && answer->scene.videoLoop && !answer->scene.audioLoop);
    QVERIFY(!answer->scene.audio);
  }

  // The switches' subtitles stay in the secondary colour the screen's texts do not take.
  void switchSubtitlesKeepTheirColour() {
    Harness h;
    PageEditorScreen *screen = h.open(mediaPage(std::nullopt, QStringLiteral("assets/s3.mp4")));
    QVERIFY(screen);
    const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
    // If the two colours were equal, the comparison below could not tell whether the subtitles
    // kept theirs.
    QVERIFY(theme.mutedOnSurface() != theme.colorScheme.onSurface);
    for (const QString &text :
         {QStringLiteral("The separate audio clip can still play."),
          QStringLiteral("The video keeps playing until the reader leaves this page.")}) {
      QLabel *note = nullptr;
      // Scans every label, and the last one with the exact text is the one checked.
      for (QLabel *label : screen->findChildren<QLabel *>())
        if (label->text() == text)
          note = label;
      QVERIFY2(note, qPrintable(text));
      QCOMPARE(note->palette().color(QPalette::WindowText), theme.mutedOnSurface());
    }
  }

  // "Record audio" turns into "Stop"; stopping gives the page its m4a. Refused, the press
  // does nothing at all; without a microphone it says so.
  void recordingFromTheForm_data() {
    // Three cases: recording allowed with a microphone, refused with a microphone, and allowed
    // with no microphone.
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("microphone");
    QTest::newRow("recorded") << true << true;
    QTest::newRow("refused") << false << true;
    QTest::newRow("no microphone") << true << false;
  }
  void recordingFromTheForm() {
    QFETCH(bool, allowed);
    QFETCH(bool, microphone);
    QTemporaryDir temp;
    // Recordings go to this temporary folder, so the test can check that nothing is left there;
    // the override is cleared on every return path.
    AppFolders::overridePrivateTemp(temp.path());
    Harness h;
    h.recordingAllowed = allowed;
    h.microphone = microphone;
    // A page with a photo and no sound, so "Record audio" is offered.
    PageEditorScreen *screen = h.open(mediaPage(QStringLiteral("assets/s3.png")));
    QVERIFY(screen);
    QPushButton *record = buttonNamed(screen, QStringLiteral("Record audio"));
    QVERIFY(record && record->isEnabled());
    record->setFocus(Qt::TabFocusReason);
    QTest::keyClick(record, Qt::Key_Space);
    if (!microphone) {
      QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }));
      QCOMPARE(openDialogText(), QStringLiteral("There is no microphone to record from."));
      QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
      QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
      QVERIFY(buttonNamed(screen, QStringLiteral("Record audio")));
      QVERIFY(!buttonNamed(screen, QStringLiteral("Stop")));
      QVERIFY(h.assets.isEmpty());
      // Without a microphone no file was ever started, so the temporary folder stays empty.
      QCOMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());
      AppFolders::overridePrivateTemp(QString());
      return;
    }
    if (!allowed) {
      // "Starting…" until the refusal comes back, then as it was.
      QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Record audio")) != nullptr; }));
      QVERIFY(!buttonNamed(screen, QStringLiteral("Stop")));
      QVERIFY(DialogOverlay::top() == nullptr);
      QVERIFY(h.assets.isEmpty());
      AppFolders::overridePrivateTemp(QString());
      return;
    }
    QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Stop")) != nullptr; }));
    // While recording, "Pick audio" is hidden along with the button that "Stop" replaced.
    QVERIFY(!buttonNamed(screen, QStringLiteral("Pick audio")));
    // By keyboard the focus follows: Stop takes it from the button it replaced.
    QPushButton *stop = buttonNamed(screen, QStringLiteral("Stop"));
    QVERIFY(stop->hasFocus());
    QTest::keyClick(stop, Qt::Key_Space);
    QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Remove audio")) != nullptr; }));
    // The recording is stored under the page id with an m4a extension, and only that one write
    // happens.
    QCOMPARE(h.assets, QStringList{QStringLiteral("write assets/s3.m4a")});
    QCOMPARE(screen->previewStage()->fields().scene.audio,
             std::optional<QString>(QStringLiteral("assets/s3.m4a")));
    // The preview holds exactly the bytes ScriptedRecorder::stop wrote.
    QCOMPARE(screen->previewStage()->fields().media.value(QStringLiteral("assets/s3.m4a")),
             QByteArray("m4a bytes"));
    // After stopping, the keyboard focus lands on the "Audio" menu button that now stands for the
    // sound.
    QVERIFY(buttonNamed(screen, QStringLiteral("Audio"))->hasFocus());
    // The temporary recording no longer remains in the folder once it has been written to the
    // page.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());
    AppFolders::overridePrivateTemp(QString());
  }

  // "Replace" and "Audio" open their menus by Enter or Space and return at once, the first
  // item under the keys; Escape closes the menu and leaves the keyboard on the button, and
  // an item taken by the keys runs.
  void menusByKeyboard_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("first");
    // Four rows: each menu button opened by Enter and by Space, each row naming that menu's first
    // item.
    for (const auto &[name, first] : {std::pair{"Replace", "Pick photo"}, std::pair{"Audio", "Pick audio"}})
      for (const auto &[keyName, key] :
           {std::pair{"Enter", Qt::Key_Return}, std::pair{"Space", Qt::Key_Space}})
        QTest::addRow("%s by %s", name, keyName)
            << QString::fromLatin1(name) << int(key) << QString::fromLatin1(first);
  }
  void menusByKeyboard() {
    QFETCH(QString, menu);
    QFETCH(int, key);
    QFETCH(QString, first);
    QTemporaryDir temp;
    AppFolders::overridePrivateTemp(temp.path());
    Harness h;
    // Cancelled picks make sure that running a picker item changes nothing on the page.
    h.picked.reset();
    // A photo and a sound, so both "Replace" and "Audio" are present with their menus.
    PageEditorScreen *screen =
        h.open(mediaPage(QStringLiteral("assets/s3.png"), std::nullopt, QStringLiteral("assets/s3.m4a")));
    QVERIFY(screen);
    QPushButton *button = buttonNamed(screen, menu);
    QVERIFY(button && button->menu());
    // A menu that waited for its close would hold the key press: it is let go after a while.
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [] {
      if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    });
    // Focuses the button, arms the release timer and presses the key. It succeeds only if the
    // press returned within one second, so the menu did not hold the key, and the menu became
    // visible within another second.
    const auto open = [&] {
      button->setFocus(Qt::TabFocusReason);
      release.start(2000);
      QElapsedTimer clock;
      clock.start();
      QTest::keyClick(button, Qt::Key(key));
      const qint64 took = clock.elapsed();
      return took < 1000 && QTest::qWaitFor([&] { return button->menu()->isVisible(); }, 1000);
    };
    QVERIFY(open());
    QCOMPARE(QApplication::activePopupWidget(), button->menu());
    // The first item is highlighted at once, so the arrow keys and Enter act from there.
    QVERIFY(button->menu()->activeAction());
    QCOMPARE(button->menu()->activeAction()->text(), first);
    QTest::keyClick(button->menu(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !button->menu()->isVisible(); }, 1000));
    QCOMPARE(QApplication::focusWidget(), button);
    // The button must not stay drawn as pressed once its menu has closed.
    QVERIFY(!button->isDown());

    // Down to the second item, Enter runs it.
    QVERIFY(open());
    // Down highlights the second item. For "Replace" that runs the video picker; for "Audio" it
    // starts a recording, which is why the temporary folder was set.
    QTest::keyClick(button->menu(), Qt::Key_Down);
    QTest::keyClick(button->menu(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return !button->menu()->isVisible(); }, 1000));
    if (menu == QStringLiteral("Replace"))
      QVERIFY(spinUntil([&] { return h.asked == QList<PictureSource>{PictureSource::pickVideo}; }));
    else
      QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Stop")) != nullptr; }));
    // Stopped so it cannot fire into a later test after this one ends.
    release.stop();
    AppFolders::overridePrivateTemp(QString());
  }

  // Making the recorder and its first look at the sound devices can hold the program for
  // seconds: from the press, "Record audio" says (and is named) "Starting…", drawn before the
  // recorder is made, until the recorder answers: recording ("Stop"), or no microphone (its
  // sentence, with "Record audio" behind it). A press meanwhile starts nothing more.
  void recordingSaysItIsStarting_data() {
    QTest::addColumn<bool>("microphone");
    QTest::newRow("recording") << true;
    QTest::newRow("no microphone") << false;
  }
  void recordingSaysItIsStarting() {
    QFETCH(bool, microphone);
    const QString starting = QStringLiteral("Starting…");
    QTemporaryDir temp;
    AppFolders::overridePrivateTemp(temp.path());
    Harness h;
    h.microphone = microphone;
    // Holds the recorder's start so the starting state can be watched for as long as needed.
    h.startGate = std::make_unique<QObject>();
    PageEditorScreen *screen = h.open(mediaPage(QStringLiteral("assets/s3.png")));
    QVERIFY(screen);
    QPushButton *record = buttonNamed(screen, QStringLiteral("Record audio"));
    QVERIFY(record);
    // In sight, as for a person who presses it.
    screen->findChild<QScrollArea *>()->ensureWidgetVisible(record);
    // Paint events only reach a widget with a visible part, and the filter below relies on them.
    QVERIFY(spinUntil([&] { return !record->visibleRegion().isEmpty(); }));
    // What the button showed on the screen, last drawn, when each recorder was made.
    struct Drawn : QObject {
      QString text;
      bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
          text = static_cast<QPushButton *>(watched)->text();
        return false;
      }
    } drawn;
    record->installEventFilter(&drawn);
    QStringList drawnWhenMade;
    // Puts down the last painted text at the moment each recorder is made; one entry reading
    // "Starting…" shows the label reached the screen first.
    h.recorderMade = [&] { drawnWhenMade << drawn.text; };
    // The name assistive tools read, which must change along with the label.
    const auto spoken = [](QWidget *w) {
      return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };

    record->setFocus(Qt::TabFocusReason);
    QTest::keyClick(record, Qt::Key_Space);
    // The label changes within the key press itself, before any event loop turn.
    QCOMPARE(record->text(), starting);
    QCOMPARE(spoken(record), starting);
    QVERIFY(record->isVisible() && record->hasFocus());
    // A second press while starting; the single entry checked below shows it made no second
    // recorder.
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return !drawnWhenMade.isEmpty(); }));
    QCOMPARE(drawnWhenMade, QStringList{starting});
    if (!microphone) {
      QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }));
      QCOMPARE(openDialogText(), QStringLiteral("There is no microphone to record from."));
      QCOMPARE(record->text(), QStringLiteral("Record audio"));
      QCOMPARE(spoken(record), QStringLiteral("Record audio"));
      QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
      QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
      AppFolders::overridePrivateTemp(QString());
      return;
    }
    // The recorder starts as slowly as it likes: the button keeps saying so.
    QTest::qWait(200);
    QCOMPARE(record->text(), starting);
    QVERIFY(!buttonNamed(screen, QStringLiteral("Stop")));
    h.startGate->setObjectName(QStringLiteral("sound arrives"));
    QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Stop")) != nullptr; }));
    // Once recording, the record button itself is hidden and "Stop" stands in its place.
    QVERIFY(!record->isVisible());
    QCOMPARE(drawnWhenMade.size(), 1);
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Stop")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return buttonNamed(screen, QStringLiteral("Remove audio")) != nullptr; }));
    QVERIFY(buttonNamed(screen, QStringLiteral("Audio")));
    AppFolders::overridePrivateTemp(QString());
  }

  void accessibleNames() {
    Harness h;
    // A video with sound, so the switches, the loop icon and the sound buttons are all checked.
    PageEditorScreen *screen =
        h.open(mediaPage(std::nullopt, QStringLiteral("assets/s3.mp4"), QStringLiteral("assets/s3.m4a")));
    QVERIFY(screen);
    ACCESSIBLE_NAMES_CHECK(screen->mediaControls());
    // A second harness with its own window; the first stays open while this one is checked.
    Harness empty;
    QVERIFY(empty.open(mediaPage()));
    ACCESSIBLE_NAMES_CHECK(empty.stack->top());

    // The capture page with a camera that reports none, in photo mode.
    CameraCapturePage capture(CameraCapturePage::Mode::photo, std::make_unique<AbsentCamera>());
    capture.resize(800, 600);
    capture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&capture));
    ACCESSIBLE_NAMES_CHECK(&capture);
  }

  // No camera attached, and no camera module to ask at all: each says so, and there is
  // nothing to press.
  void captureWithoutACamera_data() {
    QTest::addColumn<bool>("moduleLoaded");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("none attached") << true << QStringLiteral("No camera was found.");
    QTest::newRow("module missing") << false << QStringLiteral("The camera could not be used.");
  }
  void captureWithoutACamera() {
    QFETCH(bool, moduleLoaded);
    QFETCH(QString, sentence);
    for (const auto mode : {CameraCapturePage::Mode::photo, CameraCapturePage::Mode::video}) {
      // A null camera stands for a camera module that could not be loaded; each mode must give the
      // row's sentence.
      CameraCapturePage capture(mode, moduleLoaded ? std::make_unique<AbsentCamera>() : nullptr);
      capture.show();
      QCOMPARE(capture.statusText(), sentence);
      QVERIFY(!capture.shutter()->isEnabled());
      // Clicking the disabled shutter must leave the sentence unchanged.
      QTest::mouseClick(capture.shutter(), Qt::LeftButton);
      QCOMPARE(capture.statusText(), sentence);
    }
  }

  void shots() {
    // Runs only when NORVANE_SHOTS is set, so ordinary test runs take no pictures.
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("set NORVANE_SHOTS to a folder to take the pictures");
    const std::pair<const char *, TaleScene> pages[] = {
        {"empty", mediaPage()},
        {"photo", mediaPage(QStringLiteral("assets/s3.png"), std::nullopt, QStringLiteral("assets/s3.m4a"))},
        {"video", mediaPage(std::nullopt, QStringLiteral("assets/s3.mp4"), QStringLiteral("assets/s3.m4a"))}};
    // Landscape, portrait and 800 by 600, each with all three pages and then the capture page.
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      for (const auto &[name, page] : pages) {
        Harness h;
        // A camera that answers yes, so the pictures show the camera buttons enabled.
        h.camera = true;
        PageEditorScreen *screen = h.open(page, size);
        QVERIFY(screen);
        // The media controls near the top, under the line field, once laid out.
        QTest::qWait(80);
        auto *scroll = screen->findChild<QScrollArea *>();
        // The controls' top edge in the scroll content's coordinates, used to scroll them into
        // view.
        const int top = screen->mediaControls()->mapTo(scroll->widget(), QPoint(0, 0)).y();
        // Leaves 160 px of content above the controls; QScrollBar clamps a negative value to its
        // minimum.
        scroll->verticalScrollBar()->setValue(top - 160);
        QTest::qWait(80);
        // Names like "page_media_photo_1280x720", one per page and size.
        saveShot(h.window.get(), QStringLiteral("page_media_%1_%2x%3")
                                     .arg(QLatin1String(name))
                                     .arg(size.width())
                                     .arg(size.height()));
      }
      CameraCapturePage capture(CameraCapturePage::Mode::video, std::make_unique<AbsentCamera>());
      capture.resize(size);
      capture.show();
      QTest::qWait(50);
      saveShot(&capture, QStringLiteral("camera_capture_%1x%2").arg(size.width()).arg(size.height()));
    }
  }
};

// Creates the application the widgets need and runs each private slot as a test.
QTEST_MAIN(TestPageEditorScreenMedia)
#include "test_page_editor_screen_media.moc"
