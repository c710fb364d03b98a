/*
 * Tests the tale-editing logic: the free helpers that work out the next tale after a page-editor
 * answer, a new, moved or deleted page, and the texts of a page row, plus the TaleEditSession that
 * applies them through a store. The session tests run against FakeEditStore, which keeps the tale
 * and its media in memory, logs calls in order and can be made to throw per call name.
 * ScriptedEditor plays back editor answers and records each request it was opened with. Fixture
 * loads the tale through the session and then clears the log, so each test sees only its own
 * calls. Coroutines are run to completion with awaitTask, and a store delay keeps a call suspended
 * so a test can act while it is in flight.
 */
#include "app/creator/creator_tales.h"
#include "features/creator/tale_edit.h"

#include "support/await_task.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

// Registering these types lets QTest data columns and QFETCH carry them.
Q_DECLARE_METATYPE(PageEditResult)
Q_DECLARE_METATYPE(TaleScene)
Q_DECLARE_METATYPE(QList<PageMark>)

namespace {

// Each page gets text derived from its id, so pages can be told apart by their words; page("s1")
// has kind "text" and text "words of s1".
TaleScene page(const QString &id, const QString &kind = QStringLiteral("text")) {
  return creatorPage(id, kind, QStringLiteral("words of ") + id);
}

// Appends one choice per target, in order, labelled "to <target>"; the scene is taken by value, so
// the caller's copy keeps its choices.
TaleScene asking(TaleScene s, const QStringList &targets) {
  for (const QString &target : targets)
    s.choices.append(TaleChoice{QStringLiteral("to ") + target, target});
  return s;
}

// Normalised the way the fake store saves, so expected tales compare like stored ones.
Tale taleOf(QList<TaleScene> scenes) {
  return normalizeTale(creatorTale(std::move(scenes)));
}

// A store in memory that logs every call in order; a failure can be armed per call name.
class FakeEditStore final : public TaleEditStore {
public:
  // What load hands out and what every successful save overwrites.
  Tale stored;
  QMap<QString, QByteArray> pending; // pending media of the tale
  QMap<QString, QByteArray> packed;  // media already in the tale file
  // Call order as seen by tests: load, save, "saveWords <ids>", "write <path>" and "delete
  // <path>"; pendingPaths, readSceneMedia and videoFile are not logged.
  QStringList log;
  QSet<QString> failing;              // call names that throw
  // A nonzero delay keeps a call suspended so a test can call leave again or close the session
  // meanwhile.
  std::chrono::milliseconds delay{0}; // every call waits this long first
  // beginEditing minus endEditing; a test expects it to come back to 0 after close.
  int editing = 0;

  // At zero delay no sleep is awaited, so calls finish without going through the timer.
  QCoro::Task<> pause() {
    if (delay.count() > 0)
      co_await QCoro::sleepFor(delay);
  }
  // Each armed call throws TaleFileException with "Could not <call>."; calls log before checking,
  // so a failed call still shows in the log.
  void maybeFail(const QString &call) {
    if (failing.contains(call))
      throw TaleFileException(QStringLiteral("Could not ") + call + QStringLiteral("."));
  }

  QCoro::Task<Tale> load(QString) override {
    co_await pause();
    log.append(QStringLiteral("load"));
    maybeFail(QStringLiteral("load"));
    Tale copy = stored; // co_return moves from what it is given
    co_return copy;
  }
  // As the library: stored normalised.
  QCoro::Task<Tale> saveWords(Tale tale) override {
    co_await pause();
    // The ids are logged as given, before normalising, so a test sees the page order the session
    // chose, such as "saveWords s1,s2,s4,s3".
    log.append(QStringLiteral("saveWords ") + idsOf(tale).join(QLatin1Char(',')));
    maybeFail(QStringLiteral("saveWords"));
    stored = normalizeTale(tale);
    Tale copy = stored;
    co_return copy;
  }
  QCoro::Task<Tale> save(Tale tale) override {
    co_await pause();
    log.append(QStringLiteral("save"));
    maybeFail(QStringLiteral("save"));
    stored = normalizeTale(tale);
    Tale copy = stored;
    co_return copy;
  }
  // The failure check sits between the log and the insert, so a failed write is logged but leaves
  // no bytes in pending; deletePending has no failure hook.
  QCoro::Task<> writePending(QString, QString path, QByteArray bytes) override {
    co_await pause();
    log.append(QStringLiteral("write ") + path);
    maybeFail(QStringLiteral("writePending"));
    pending.insert(path, bytes);
  }
  QCoro::Task<> deletePending(QString, QString path) override {
    co_await pause();
    log.append(QStringLiteral("delete ") + path);
    pending.remove(path);
  }
  QCoro::Task<QStringList> pendingPaths(QString) override {
    co_await pause();
    co_return pending.keys();
  }
  // Looks up each asset path of the scene, skipping the video when asked. A path found in neither
  // map, or with empty bytes, throws "Missing file for <path>.", which the editor tests expect as
  // the page's media problem.
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString, TaleScene scene, bool skipVideo) override {
    co_await pause();
    maybeFail(QStringLiteral("readSceneMedia"));
    QMap<QString, QByteArray> media;
    for (const QString &path : sceneAssetPaths(scene)) {
      if (skipVideo && scene.video && path == *scene.video)
        continue;
      // For a path in both maps the pending bytes win over the packed ones.
      const QByteArray bytes = pending.value(path, packed.value(path));
      if (bytes.isEmpty())
        throw TaleFileException(QStringLiteral("Missing file for ") + path + QStringLiteral("."));
      media.insert(path, bytes);
    }
    co_return media;
  }
  // Gives "/videos/" plus the video path, e.g. "/videos/assets/s1.mp4", or nullopt for a scene
  // with no video.
  QCoro::Task<std::optional<QString>> videoFile(QString, TaleScene scene) override {
    co_await pause();
    if (!scene.video)
      co_return std::nullopt;
    co_return QStringLiteral("/videos/") + *scene.video;
  }
  void beginEditing(const QString &) override { ++editing; }
  void endEditing(const QString &) override { --editing; }
};

// A store holding the tale, and a session over it that has already run load once.
struct Fixture {
  std::shared_ptr<FakeEditStore> store = std::make_shared<FakeEditStore>();
  std::shared_ptr<TaleEditSession> session;

  explicit Fixture(const Tale &tale) {
    store->stored = tale;
    session = TaleEditSession::create(store, tale.id);
    awaitTask(session->load());
    // Clearing here keeps the initial load out of every test's expected log.
    store->log.clear();
  }
};

// The page editor, scripted: answers in turn, and what it was opened with.
struct ScriptedEditor {
  // Answers are taken from the front; once none are left the opener answers nullopt.
  QList<std::optional<PageEditResult>> answers;
  QList<PageEditorRequest> opened;

  // The lambda captures this, so the ScriptedEditor must outlive every edit call that uses its
  // opener. Each request is recorded before it is answered.
  PageEditorOpener opener() {
    return [this](PageEditorRequest request) -> QCoro::Task<std::optional<PageEditResult>> {
      opened.append(request);
      if (answers.isEmpty())
        co_return std::nullopt;
      co_return answers.takeFirst();
    };
  }
};

// An answer with no delete and no new page: openId names the page to open next, and nullopt
// returns to the list.
PageEditResult leftTo(TaleScene scene, std::optional<QString> openId = std::nullopt) {
  return PageEditResult{std::move(scene), std::move(openId), false, std::nullopt};
}

} // namespace

class TestTaleEdit : public QObject {
  Q_OBJECT
private slots:
  // One answer of the page editor: what is saved and what opens next.
  void editStep_data() {
    QTest::addColumn<PageEditResult>("answer");
    QTest::addColumn<QString>("currentId");
    QTest::addColumn<QStringList>("savedIds"); // empty: nothing saved
    QTest::addColumn<QString>("savedWordsOfCurrent");
    QTest::addColumn<QString>("openNext"); // empty: the loop ends
    QTest::addColumn<bool>("dropUnused");

    // The edited page carries new words so a row can check that the saved current page took the
    // answer's text.
    TaleScene edited = page(QStringLiteral("s2"));
    edited.text = QStringLiteral("new words");
    QTest::newRow("back ends on the list")
        << leftTo(edited) << "s2" << QStringList{"s1", "s2", "s3"} << "new words"
        << "" << false;
    QTest::newRow("next page opens") << leftTo(edited, QStringLiteral("s3")) << "s2"
                                     << QStringList{"s1", "s2", "s3"} << "new words"
                                     << "s3" << false;
    // The fourth field asks for a new page: s4 is placed right after the current s2 and opened
    // next.
    QTest::newRow("new page goes right after") << PageEditResult{edited, std::nullopt, false, PageKind::Media}
                                               << "s2" << QStringList{"s1", "s2", "s4", "s3"} << "new words"
                                               << "s4" << false;
    // The third field deletes the current page: the saved tale lacks s2 and dropUnused is set; no
    // words are checked since the current page is gone.
    QTest::newRow("deleted is removed and media dropped")
        << PageEditResult{edited, std::nullopt, true, std::nullopt} << "s2" << QStringList{"s1", "s3"} << ""
        << "" << true;
    // The current id s9 is not in the tale, so nothing is saved and nothing opens, even though the
    // answer names s1.
    QTest::newRow("missing page ends without saving")
        << leftTo(page(QStringLiteral("s9")), QStringLiteral("s1")) << "s9" << QStringList{} << ""
        << "" << false;
  }
  void editStep() {
    QFETCH(PageEditResult, answer);
    QFETCH(QString, currentId);
    QFETCH(QStringList, savedIds);
    QFETCH(QString, savedWordsOfCurrent);
    QFETCH(QString, openNext);
    QFETCH(bool, dropUnused);

    const Tale tale = taleOf({page("s1"), page("s2"), page("s3")});
    // The leading :: reaches the free function, which the editStep slot of this class would
    // otherwise hide.
    const EditStep step = ::editStep(tale, currentId, answer);
    QCOMPARE(step.save.has_value(), !savedIds.isEmpty());
    if (step.save) {
      QCOMPARE(idsOf(*step.save), savedIds);
      // The current page's index in savedIds finds it in the saved order, e.g. index 1 for s2, or
      // 1 in s1,s2,s4,s3.
      if (!savedWordsOfCurrent.isEmpty())
        QCOMPARE(step.save->scenes[savedIds.indexOf(currentId)].text, savedWordsOfCurrent);
    }
    QCOMPARE(step.openNext.value_or(QString()), openNext);
    QCOMPARE(step.dropUnused, dropUnused);
  }

  // A new page of the kind asked for, with the defaults of a fresh page.
  void newPageDefaults() {
    const AddedPage added = withNewPage(taleOf({page("s1"), page("s3")}), PageKind::Media);
    QCOMPARE(added.id, QStringLiteral("s4")); // s3 is taken, counting starts at count + 1
    QCOMPARE(idsOf(added.tale), (QStringList{"s1", "s3", "s4"}));
    const TaleScene &fresh = added.tale.scenes.last();
    QCOMPARE(fresh.kind, QStringLiteral("media"));
    QVERIFY(fresh.text.isEmpty() && !fresh.label && !fresh.image && !fresh.video && !fresh.audio);
    // Of the flags, only audioLoop starts switched on.
    QVERIFY(fresh.audioLoop && !fresh.videoLoop && !fresh.videoMuted && !fresh.lineAtTop);
    QVERIFY(fresh.choices.isEmpty() && !fresh.backToNext && !fresh.next);
  }

  // Deleting rewires the pages that led to the deleted page.
  void deleteRewires() {
    // s4 is a back-to page leading to s2, so deleting s2 must clear its link.
    TaleScene back = page("s4");
    back.backToText = QStringLiteral("Back");
    back.backToNext = QStringLiteral("s2");
    // s1 chooses between s2 and s3; s3 chooses between s1, s2 and s4.
    const Tale tale =
        taleOf({asking(page("s1"), {"s2", "s3"}), page("s2"), asking(page("s3"), {"s1", "s2", "s4"}), back});
    const Tale after = withoutPage(tale, QStringLiteral("s2"));
    QCOMPARE(idsOf(after), (QStringList{"s1", "s3", "s4"}));
    // Two choices with one gone: no choices, on to the page that now follows.
    QVERIFY(after.scenes[0].choices.isEmpty());
    QCOMPARE(after.scenes[0].next, std::optional<QString>(QStringLiteral("s3")));
    // Three choices with one gone: the other two stay.
    QCOMPARE(after.scenes[1].choices.size(), 2);
    // The back-to of s4 pointed at the deleted s2 and is gone.
    QVERIFY(!after.scenes[2].hasBackTo());
  }

  // from and to are indices into three pages; 0 to 2 moves s1 to the end, giving s2,s3,s1. A move
  // to the same place, past the end or from a negative index expects nullopt.
  void moves_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("ids"); // empty: nothing changes
    QTest::newRow("down") << 0 << 2 << QStringList{"s2", "s3", "s1"};
    QTest::newRow("up") << 2 << 0 << QStringList{"s3", "s1", "s2"};
    QTest::newRow("same place") << 1 << 1 << QStringList{};
    QTest::newRow("past the end") << 0 << 3 << QStringList{};
    QTest::newRow("negative") << -1 << 0 << QStringList{};
  }
  void moves() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, ids);
    const std::optional<Tale> moved = withPageMoved(taleOf({page("s1"), page("s2"), page("s3")}), from, to);
    QCOMPARE(moved.has_value(), !ids.isEmpty());
    if (moved)
      QCOMPARE(idsOf(*moved), ids);
  }

  void rowTexts_data() {
    QTest::addColumn<TaleScene>("scene");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("wayOn");
    QTest::addColumn<QList<PageMark>>("marks");

    // Blank words fall back to the kind's label, "Text" here and "Media" for media pages; other
    // words come back trimmed.
    TaleScene blankText = page("s1");
    blankText.text = QStringLiteral("   ");
    QTest::newRow("blank text page") << blankText << "Text"
                                     << "Tap to continue" << QList<PageMark>{PageMark::Text};

    TaleScene photo = page("s1", "media");
    photo.text = QStringLiteral("  a line  ");
    photo.image = QStringLiteral("assets/s1.jpg");
    photo.audio = QStringLiteral("assets/s1.m4a");
    // Three choices give the way on "3 choices" instead of a tap or back-to text.
    photo = asking(photo, {"s2", "s3", "s4"});
    QTest::newRow("photo with sound, three choices")
        << photo << "a line"
        << "3 choices" << QList<PageMark>{PageMark::Image, PageMark::Audio};

    TaleScene film = page("s1", "media");
    film.text.clear();
    film.video = QStringLiteral("assets/s1.mp4");
    film.audio = QStringLiteral("assets/s1.m4a");
    film.videoMuted = true;
    film.audioLoop = true;
    film.backToText = QStringLiteral("  ");
    film.backToNext = QStringLiteral("s2");
    // Blank back-to words show as "Back"; the marks come in the order Video, Audio, Muted, Loop.
    QTest::newRow("muted video with looping sound, back-to without words")
        << film << "Media"
        << "Back" << QList<PageMark>{PageMark::Video, PageMark::Audio, PageMark::Muted, PageMark::Loop};

    // A copy of film: the sound is removed and the video is no longer muted, so only the Video
    // mark stays while the trimmed back-to words "Home" show.
    TaleScene quiet = film;
    quiet.audio.reset();
    quiet.videoMuted = false;
    quiet.backToText = QStringLiteral(" Home ");
    QTest::newRow("video without loop, back-to words trimmed") << quiet << "Media"
                                                               << "Home" << QList<PageMark>{PageMark::Video};

    // Looping the video brings the Loop mark back; with the back-to gone, the way on is "Tap to
    // continue".
    TaleScene loopingVideo = quiet;
    loopingVideo.videoLoop = true;
    loopingVideo.backToNext.reset();
    QTest::newRow("looping video") << loopingVideo << "Media"
                                   << "Tap to continue" << QList<PageMark>{PageMark::Video, PageMark::Loop};

    // The row name holds the sound as looping; with no video, no Loop mark is expected and the
    // page's own words are shown.
    TaleScene soundOnly = page("s1", "media");
    soundOnly.image = QStringLiteral("assets/s1.png");
    soundOnly.audio = QStringLiteral("assets/s1.m4a");
    QTest::newRow("looping sound without video has no loop mark")
        << soundOnly << "words of s1"
        << "Tap to continue" << QList<PageMark>{PageMark::Image, PageMark::Audio};
  }
  void rowTexts() {
    QFETCH(TaleScene, scene);
    QFETCH(QString, words);
    QFETCH(QString, wayOn);
    QFETCH(QList<PageMark>, marks);
    QCOMPARE(pageRowWords(scene), words);
    QCOMPARE(pageWayOn(scene), wayOn);
    QCOMPARE(pageMarks(scene), marks);
  }

  // Asking is needed when any page points at the page or when the second argument is true; the
  // question lists the pointing pages one per line and is empty for none.
  void deleteQuestion() {
    QVERIFY(!mustAskBeforeDelete({}, false));
    QVERIFY(mustAskBeforeDelete({}, true));
    QVERIFY(mustAskBeforeDelete({QStringLiteral("Page 1")}, false));
    QCOMPARE(deletePageQuestionText({}), QString());
    QCOMPARE(
        deletePageQuestionText({QStringLiteral("Page 1"), QStringLiteral("Page 3 \u2014 Cave")}),
        QStringLiteral("These pages point at it:\nPage 1\nPage 3 \u2014 Cave\n\nChoices that point here "
                       "will be removed. If a page has fewer than 2 choices left, it continues to the next "
                       "page."));
  }

  // Copying the second of three pages: id s4, placed third, media as new pending files.
  void copyPage() {
    // The image is packed and the audio pending, so copying must read from both maps.
    TaleScene s2 = page("s2", "media");
    s2.image = QStringLiteral("assets/s2.jpg");
    s2.audio = QStringLiteral("assets/s2.m4a");
    Fixture f(taleOf({page("s1"), s2, page("s3")}));
    f.store->packed.insert(QStringLiteral("assets/s2.jpg"), "JPEG");
    f.store->pending.insert(QStringLiteral("assets/s2.m4a"), "AUDIO");

    // The page to copy is given by index: 1 is s2.
    awaitTask(f.session->copyPage(1));
    QCOMPARE(idsOf(*f.session->tale()), (QStringList{"s1", "s2", "s4", "s3"}));
    const TaleScene &copy = f.session->tale()->scenes[2];
    QCOMPARE(copy.image, std::optional<QString>(QStringLiteral("assets/s4.jpg")));
    QCOMPARE(copy.audio, std::optional<QString>(QStringLiteral("assets/s4.m4a")));
    // Both media become pending files under the copy's id, wherever the originals were kept.
    QCOMPARE(f.store->pending.value(QStringLiteral("assets/s4.jpg")), QByteArray("JPEG"));
    QCOMPARE(f.store->pending.value(QStringLiteral("assets/s4.m4a")), QByteArray("AUDIO"));
    // The media are written before the tale names them.
    QCOMPARE(f.store->log.last(), QStringLiteral("saveWords s1,s2,s4,s3"));

    // A copy whose media cannot be written adds no page.
    f.store->failing.insert(QStringLiteral("writePending"));
    // With writePending armed, the copy stops before any page is added and saving() is false
    // again.
    awaitTask(f.session->copyPage(1));
    QCOMPARE(f.session->tale()->scenes.size(), 4);
    QVERIFY(!f.session->saving());
  }

  // The media of a deleted page go only once the shortened tale is saved.
  void deleteDropsMediaAfterTheSave() {
    TaleScene s2 = page("s2", "media");
    s2.image = QStringLiteral("assets/s2.png");
    Fixture f(taleOf({asking(page("s1"), {"s2", "s3"}), s2, page("s3")}));
    f.store->pending.insert(QStringLiteral("assets/s2.png"), "PNG");
    // This file is pending but no page names it, so it is expected to be dropped with s2's image
    // once the save succeeds.
    f.store->pending.insert(QStringLiteral("assets/s3.png"), "stale");

    // A failed save keeps the tale and every medium it still names.
    f.store->failing.insert(QStringLiteral("saveWords"));
    // This first delete hits the failing saveWords.
    awaitTask(f.session->deletePage(QStringLiteral("s2")));
    QCOMPARE(idsOf(*f.session->tale()), (QStringList{"s1", "s2", "s3"}));
    QVERIFY(f.store->pending.contains(QStringLiteral("assets/s2.png")));
    QVERIFY(!f.session->saving());

    f.store->failing.clear();
    f.store->log.clear();
    awaitTask(f.session->deletePage(QStringLiteral("s2")));
    QCOMPARE(idsOf(*f.session->tale()), (QStringList{"s1", "s3"}));
    QVERIFY(f.session->tale()->scenes[0].choices.isEmpty());
    // The save is logged before any delete, so media go only after the shortened tale is stored.
    QCOMPARE(f.store->log, (QStringList{"saveWords s1,s3", "delete assets/s2.png", "delete assets/s3.png"}));
  }

  // The edit loop follows the answers from page to page and stops where they say.
  void editLoop() {
    Fixture f(taleOf({page("s1"), page("s2"), page("s3")}));
    ScriptedEditor editor;
    TaleScene first = page("s1");
    first.text = QStringLiteral("first, edited");
    // s1 is saved and opens s2; s2 asks for a new text page, which opens as s4; s4 is left with
    // Back; the last answer is never used.
    editor.answers = {leftTo(first, QStringLiteral("s2")),
                      PageEditResult{page("s2"), std::nullopt, false, PageKind::Text},
                      leftTo(page("s4")), // the new page, left with Back
                      leftTo(page("s1"))};
    // The count is expected to rise by one per saved answer, three here.
    const int refresh = f.session->thumbRefresh();
    awaitTask(f.session->edit(QStringLiteral("s1"), editor.opener()));

    QCOMPARE(editor.opened.size(), 3);
    QCOMPARE(editor.opened[0].page.id, QStringLiteral("s1"));
    QCOMPARE(editor.opened[1].page.id, QStringLiteral("s2"));
    QCOMPARE(editor.opened[2].page.id, QStringLiteral("s4"));
    QCOMPARE(editor.opened[2].page.kind, QStringLiteral("text"));
    QCOMPARE(idsOf(*f.session->tale()), (QStringList{"s1", "s2", "s4", "s3"}));
    QCOMPARE(f.session->tale()->scenes[0].text, QStringLiteral("first, edited"));
    QCOMPARE(f.session->thumbRefresh(), refresh + 3);
    QCOMPARE(editor.answers.size(), 1); // the loop ended on the list

    // An answer naming a page that is gone ends the loop.
    editor.opened.clear();
    // s9 does not exist, so the loop ends after the first page and the second answer stays unused.
    editor.answers = {leftTo(page("s1"), QStringLiteral("s9")), leftTo(page("s1"))};
    awaitTask(f.session->edit(QStringLiteral("s1"), editor.opener()));
    QCOMPARE(editor.opened.size(), 1);
  }

  // The editor gets the media without the video and the video as a file; media that
  // cannot be read still open the page, with the reason.
  void editLoopMedia() {
    TaleScene film = page("s1", "media");
    film.video = QStringLiteral("assets/s1.mp4");
    film.audio = QStringLiteral("assets/s1.m4a");
    TaleScene broken = page("s2", "media");
    broken.image = QStringLiteral("assets/s2.jpg");
    Fixture f(taleOf({film, broken}));
    // Only the audio is stored; the video is skipped when reading and passed as a file, and s2's
    // image is stored nowhere, so its media cannot be read.
    f.store->packed.insert(QStringLiteral("assets/s1.m4a"), "AUDIO");

    ScriptedEditor editor;
    editor.answers = {leftTo(film, QStringLiteral("s2")), leftTo(broken)};
    awaitTask(f.session->edit(QStringLiteral("s1"), editor.opener()));
    QCOMPARE(editor.opened.size(), 2);
    QCOMPARE(editor.opened[0].media.keys(), QStringList{"assets/s1.m4a"});
    QCOMPARE(editor.opened[0].videoFile, std::optional<QString>(QStringLiteral("/videos/assets/s1.mp4")));
    QVERIFY(editor.opened[0].mediaProblem.isEmpty());
    QVERIFY(editor.opened[1].media.isEmpty());
    QCOMPARE(editor.opened[1].mediaProblem, QStringLiteral("Missing file for assets/s2.jpg."));
  }

  // Deleting from the page editor: the save comes first, a failed save keeps the media.
  void editLoopDelete() {
    TaleScene s2 = page("s2", "media");
    s2.image = QStringLiteral("assets/s2.jpg");
    Fixture f(taleOf({page("s1"), s2}));
    f.store->pending.insert(QStringLiteral("assets/s2.jpg"), "JPEG");
    ScriptedEditor editor;
    editor.answers = {PageEditResult{s2, std::nullopt, true, std::nullopt}};
    // With the save failing, the delete keeps both pages and s2's pending image.
    f.store->failing.insert(QStringLiteral("saveWords"));
    awaitTask(f.session->edit(QStringLiteral("s2"), editor.opener()));
    QVERIFY(f.store->pending.contains(QStringLiteral("assets/s2.jpg")));
    QCOMPARE(f.session->tale()->scenes.size(), 2);

    f.store->failing.clear();
    editor.answers = {PageEditResult{s2, std::nullopt, true, std::nullopt}};
    awaitTask(f.session->edit(QStringLiteral("s2"), editor.opener()));
    QVERIFY(f.store->pending.isEmpty());
    QCOMPARE(idsOf(*f.session->tale()), QStringList{"s1"});
  }

  // Every save stores the field's title in its stored form; a padded title settles.
  void titleSaves() {
    Fixture f(taleOf({page("s1")}));
    QVERIFY(!f.session->titleDirty());
    f.session->setTitleText(QStringLiteral("  Night walk  "));
    QVERIFY(f.session->titleDirty());
    // saveTitle returns true when the save succeeds; the title is stored trimmed and the field
    // counts as clean again.
    QVERIFY(awaitTask(f.session->saveTitle()));
    QCOMPARE(f.store->stored.title, QStringLiteral("Night walk"));
    QVERIFY(!f.session->titleDirty());

    // Any other save takes the typed title too; a blank one stores the default.
    f.session->setTitleText(QStringLiteral("   "));
    // A theme change saves the typed title too; a blank title is stored as "Untitled".
    awaitTask(f.session->setTheme(QStringLiteral("Norvane")));
    QCOMPARE(f.store->stored.title, QStringLiteral("Untitled"));
    QVERIFY(!f.session->titleDirty());

    // With saveWords failing, saveTitle returns false, the field stays dirty and savedTitle keeps
    // the last stored title.
    f.store->failing.insert(QStringLiteral("saveWords"));
    f.session->setTitleText(QStringLiteral("Lost"));
    QVERIFY(!awaitTask(f.session->saveTitle()));
    QVERIFY(f.session->titleDirty());
    QCOMPARE(f.session->savedTitle(), QStringLiteral("Untitled"));
  }

  // Leaving packs once however often it is asked; a failed pack can be retried.
  void leaveOnce() {
    Fixture f(taleOf({page("s1")}));
    // The delay keeps the first leave inside its save while the second is asked.
    f.store->delay = 20ms;
    auto first = f.session->leave();
    auto second = f.session->leave();
    // The second call reports Ignored, the first Close, and only one "save" is logged.
    QCOMPARE(awaitTask(std::move(second)), TaleEditSession::LeaveOutcome::Ignored);
    QCOMPARE(awaitTask(std::move(first)), TaleEditSession::LeaveOutcome::Close);
    QCOMPARE(f.store->log.count(QStringLiteral("save")), 1);

    Fixture g(taleOf({page("s1")}));
    // A failed pack reports Failed and clears saving, so leave can be called again and this time
    // reports Close.
    g.store->failing.insert(QStringLiteral("save"));
    QCOMPARE(awaitTask(g.session->leave()), TaleEditSession::LeaveOutcome::Failed);
    QVERIFY(!g.session->saving());
    g.store->failing.clear();
    QCOMPARE(awaitTask(g.session->leave()), TaleEditSession::LeaveOutcome::Close);
  }

  // A tale that never loaded leaves at once, without saving; the sweep is told while the
  // tale is open.
  void leaveWithoutTaleAndEditingMark() {
    auto store = std::make_shared<FakeEditStore>();
    // With load armed to fail, the session stays in loading and leave closes without ever calling
    // save.
    store->failing.insert(QStringLiteral("load"));
    auto session = TaleEditSession::create(store, QStringLiteral("t1"));
    // create marks the tale as being edited at once, before any load.
    QCOMPARE(store->editing, 1);
    awaitTask(session->load());
    QVERIFY(session->loading());
    QCOMPARE(awaitTask(session->leave()), TaleEditSession::LeaveOutcome::Close);
    QVERIFY(!store->log.contains(QStringLiteral("save")));
    // Closing twice brings the count back to 0, so endEditing runs once for the one beginEditing.
    session->close();
    session->close();
    QCOMPARE(store->editing, 0);
  }

  // A step that resumes after the screen is gone changes nothing the screen shows.
  void closedSessionStops() {
    Fixture f(taleOf({page("s1")}));
    // The delay keeps addPage suspended while close runs, so the step resumes on a closed session.
    f.store->delay = 20ms;
    int changes = 0;
    f.session->onChanged = [&] { ++changes; };
    auto adding = f.session->addPage(PageKind::Text);
    const int before = changes;
    f.session->close();
    // The resumed step yields no page id, fires no onChanged and leaves the single page as it was.
    QCOMPARE(awaitTask(std::move(adding)), std::optional<QString>());
    QCOMPARE(changes, before);
    QCOMPARE(f.session->tale()->scenes.size(), 1);
  }

  void unusedPending() {
    TaleScene film = page("s1", "media");
    film.video = QStringLiteral("assets/s1.mp4");
    // Named by the page but not shown, since the page has a video, so it is expected among the
    // unused paths.
    film.image = QStringLiteral("assets/s1.jpg"); // a video hides the picture
    TaleScene sound = page("s2", "media");
    sound.image = QStringLiteral("assets/s2.png");
    sound.audio = QStringLiteral("assets/s2.m4a");
    // The scenes are set after normalising, so the tale holds these two pages exactly as built.
    Tale tale = taleOf({});
    tale.scenes = {film, sound};
    // Of the given paths, s1.jpg is hidden by the video and s3.jpg is named by no page; s1.mp4 and
    // s2.m4a are in use, and s2.png is not among the given paths.
    QCOMPARE(unusedPendingPaths(tale, {"assets/s1.jpg", "assets/s1.mp4", "assets/s2.m4a", "assets/s3.jpg"}),
             (QStringList{"assets/s1.jpg", "assets/s3.jpg"}));
  }
};

// Runs the tests without a GUI application; the moc include below is needed because the Q_OBJECT
// class sits in this .cpp.
QTEST_GUILESS_MAIN(TestTaleEdit)
#include "test_tale_edit.moc"
