// The tale editor screen as an author meets it, over a store in memory. NORVANE_SHOTS names
// a folder for screenshots at three window sizes.
#include "app/creator/creator_tales.h"
#include "features/creator/creator_errors.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "support/dialog_text.h"

#include "features/creator/ui/video_frame_still.h"

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/tale_theme_picker.h"
#include "shared/ui/brief_notice.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/title_bar.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"
#include "support/screen_shots.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

TaleScene page(const QString &id, const QString &kind = QStringLiteral("text")) {
  return creatorPage(id, kind, QStringLiteral("Words of ") + id);
}

Tale taleOf(QList<TaleScene> scenes) {
  return normalizeTale(creatorTale(std::move(scenes), QStringLiteral("Fox walk")));
}

// A store in memory that logs its calls; a failure can be armed per call name, and every
// call can be made to wait.
class FakeEditStore final : public TaleEditStore {
public:
  Tale stored;
  QMap<QString, QByteArray> pending;
  QStringList log;
  QSet<QString> failing;
  std::chrono::milliseconds delay{0};

  QCoro::Task<> pause() {
    if (delay.count() > 0)
      co_await QCoro::sleepFor(delay);
  }
  void maybeFail(const QString &call) {
    if (failing.contains(call))
      throw TaleFileException(QStringLiteral("Could not ") + call + QStringLiteral("."));
  }
  QCoro::Task<Tale> load(QString) override {
    co_await pause();
    maybeFail(QStringLiteral("load"));
    Tale copy = stored;
    co_return copy;
  }
  QCoro::Task<> saveWords(Tale tale) override {
    co_await pause();
    log.append(QStringLiteral("saveWords ") + idsOf(tale).join(QLatin1Char(',')));
    maybeFail(QStringLiteral("saveWords"));
    stored = tale;
  }
  QCoro::Task<> save(Tale tale) override {
    co_await pause();
    log.append(QStringLiteral("save"));
    maybeFail(QStringLiteral("save"));
    stored = tale;
  }
  QCoro::Task<> writePending(QString, QString path, QByteArray bytes) override {
    co_await pause();
    log.append(QStringLiteral("write ") + path);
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
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString, TaleScene scene, bool skipVideo) override {
    co_await pause();
    QMap<QString, QByteArray> media;
    for (const QString &path : sceneAssetPaths(scene)) {
      if (skipVideo && scene.video && path == *scene.video)
        continue;
      if (!pending.contains(path))
        throw TaleFileException(QStringLiteral("Missing file for ") + path + QStringLiteral("."));
      media.insert(path, pending.value(path));
    }
    co_return media;
  }
  QCoro::Task<std::optional<QString>> videoFile(QString, TaleScene scene) override {
    co_await pause();
    if (!scene.video)
      co_return std::nullopt;
    co_return QStringLiteral("/videos/") + *scene.video;
  }
  void beginEditing(const QString &) override {}
  void endEditing(const QString &) override {}
};

QByteArray pngBytes(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// One editor screen shown over a fake store, with the roads it is given (scripted ones
// stand for the page editor and paths screen where the test looks at what they were asked).
struct Fixture {
  std::shared_ptr<FakeEditStore> store = std::make_shared<FakeEditStore>();
  bool confirmSetting = false;
  QStringList thumbAsked;
  std::unique_ptr<TaleEditorScreen> screen;

  explicit Fixture(const Tale &tale, QSize size = QSize(800, 600), QSet<QString> failing = {},
                   TaleEditorScreen::Roads roads = {}) {
    store->stored = tale;
    store->failing = std::move(failing);
    TaleEditorScreen::Sources sources;
    sources.edits = store;
    sources.thumb = [this](QString, TaleScene scene) -> QCoro::Task<std::optional<QByteArray>> {
      thumbAsked.append(scene.id);
      std::optional<QByteArray> bytes = pngBytes(Qt::darkCyan);
      co_return bytes;
    };
    sources.still = [](QString, TaleScene) -> QCoro::Task<std::optional<QByteArray>> {
      std::optional<QByteArray> bytes = pngBytes(Qt::darkMagenta);
      co_return bytes;
    };
    sources.confirmDelete = [this]() -> QCoro::Task<bool> {
      const bool setting = confirmSetting;
      co_return setting;
    };
    screen = std::make_unique<TaleEditorScreen>(std::move(sources), tale.id, std::move(roads));
    screen->resize(size);
    screen->show();
    QApplication::setActiveWindow(screen.get());
  }
  bool loaded() {
    return spinUntil([&] { return screen->session()->tale().has_value() && !screen->session()->saving(); });
  }
  bool settled() {
    return spinUntil([&] { return !screen->session()->saving(); });
  }
  QStringList shownIds() const {
    QStringList ids;
    for (TalePageTile *tile : screen->tiles())
      ids << tile->pageId();
    return ids;
  }
};

QString dialogText() {
  return openDialogText();
}

// The page editor, scripted: what it was opened with, and its answers in turn.
struct ScriptedPageEditor {
  QStringList opened;
  QList<PageEditorRequest> requests;
  QList<std::optional<PageEditResult>> answers;
  std::optional<TaleScene> saveFirst; // stored through onSave before answering

  TaleEditorScreen::Roads roads(TaleEditorScreen::PathsOpener paths = {}) {
    return {[this](QWidget *, std::shared_ptr<TaleStore>, PageEditorRequest request,
                   PageEditorActions actions) -> QCoro::Task<std::optional<PageEditResult>> {
              opened << request.page.id;
              requests << request;
              if (saveFirst) {
                auto saving = actions.onSave(*saveFirst);
                co_await std::move(saving);
              }
              std::optional<PageEditResult> answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
              co_return answer;
            },
            std::move(paths)};
  }
};

void mouseAt(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

} // namespace

class TestTaleEditorScreen : public QObject {
  Q_OBJECT
private slots:
  // The rows show each page's place, words and how it goes on; a tale without pages shows
  // the hint instead.
  void rowsShowPages() {
    TaleScene back = page(QStringLiteral("s1"));
    back.backToNext = QStringLiteral("s2");
    back.label = QStringLiteral("  Dark wood  ");
    TaleScene three = page(QStringLiteral("s2"), QStringLiteral("media"));
    three.text.clear();
    for (const QString &to : {QStringLiteral("s1"), QStringLiteral("s3"), QStringLiteral("s1")})
      three.choices.append(TaleChoice{QStringLiteral("Go ") + to, to});
    Fixture f(taleOf({back, three, page(QStringLiteral("s3"))}));
    QVERIFY(f.loaded());
    QCOMPARE(f.screen->titleField()->text(), QStringLiteral("Fox walk"));
    QCOMPARE(f.screen->saveMark()->label(), QStringLiteral("Saved"));
    QCOMPARE(f.screen->titleBar()->title(), QStringLiteral("Edit tale"));
    QVERIFY(f.screen->emptyHint()->isHidden());
    const QList<TalePageTile *> tiles = f.screen->tiles();
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles[0]->nameText(), QStringLiteral("Page 1 of 3"));
    QCOMPARE(tiles[0]->wayOnText(), QStringLiteral("Back"));
    QCOMPARE(tiles[1]->wordsText(), QStringLiteral("Media"));
    QCOMPARE(tiles[1]->wayOnText(), QStringLiteral("3 choices"));
    QCOMPARE(tiles[2]->wayOnText(), QStringLiteral("Tap to continue"));
    QCOMPARE(tiles[2]->handle()->accessibleName(), QStringLiteral("Move page"));
    QCOMPARE(tiles[0]->marks()->marks(), QList<PageMark>{PageMark::Text});
    QVERIFY(tiles[1]->marks()->isHidden());
    ACCESSIBLE_NAMES_CHECK(f.screen.get());

    Fixture empty(taleOf({}));
    QVERIFY(empty.loaded());
    QVERIFY(!empty.screen->emptyHint()->isHidden());
    QVERIFY(empty.screen->tiles().isEmpty());
    QVERIFY(empty.screen->addPageButton()->isEnabled());
  }

  // A page with a picture shows its thumbnail; a page with a video shows the video's still
  // and never asks for a thumbnail.
  void thumbnails() {
    TaleScene photo = page(QStringLiteral("s1"), QStringLiteral("media"));
    photo.image = QStringLiteral("assets/s1.jpg");
    TaleScene video = page(QStringLiteral("s2"), QStringLiteral("media"));
    video.video = QStringLiteral("assets/s2.mp4");
    Fixture f(taleOf({photo, video}));
    QVERIFY(f.loaded());
    const QList<TalePageTile *> tiles = f.screen->tiles();
    QVERIFY(spinUntil([&] { return tiles[0]->thumb()->hasPicture(); }));
    QVERIFY(tiles[1]->thumb()->videoStill() != nullptr);
    QVERIFY(spinUntil([&] { return tiles[1]->thumb()->videoStill()->hasStill(); }));
    QCOMPARE(f.thumbAsked, QStringList{QStringLiteral("s1")});
  }

  // The mark says "Save" while the field differs from the stored title; any save takes the
  // field's text, and a padded title settles once stored.
  void titleSaveMark_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("new title") << "Owl night"
                               << "Owl night";
    QTest::newRow("padded") << "  Owl night  "
                            << "Owl night";
  }
  void titleSaveMark() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Fixture f(taleOf({page(QStringLiteral("s1"))}));
    QVERIFY(f.loaded());
    f.screen->titleField()->setText(typed);
    QCOMPARE(f.screen->saveMark()->label(), QStringLiteral("Save"));
    QTest::mouseClick(f.screen->saveMark(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return f.store->stored.title == stored; }));
    QVERIFY(f.settled());
    QCOMPARE(f.screen->saveMark()->label(), QStringLiteral("Saved"));
    QCOMPARE(f.screen->titleField()->text(), typed);
    auto *notice = f.screen->findChild<BriefNotice *>();
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Saved"));

    // A title typed but not confirmed goes with the next save of anything (Enter here).
    f.screen->titleField()->setText(QStringLiteral("Wolf day"));
    f.screen->titleField()->setFocus();
    QTest::keyClick(f.screen->titleField(), Qt::Key_Return);
    QVERIFY(spinUntil([&] { return f.store->stored.title == QStringLiteral("Wolf day"); }));
  }

  // "Add page" asks the kind, stores the new page after the last and opens it at once;
  // dismissing the question adds nothing.
  void addPage_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("kind");
    QTest::newRow("media") << "Media" << QStringList{"s1", "s2"} << "media";
    QTest::newRow("text") << "Text" << QStringList{"s1", "s2"} << "text";
    QTest::newRow("dismissed") << "escape" << QStringList{"s1"} << "";
  }
  void addPage() {
    QFETCH(QString, press);
    QFETCH(QStringList, ids);
    QFETCH(QString, kind);
    ScriptedPageEditor editor;
    Fixture f(taleOf({page(QStringLiteral("s1"))}), QSize(800, 600), {}, editor.roads());
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->addPageButton(), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Media")) != nullptr; }));
    if (press == QLatin1String("escape"))
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
      QTest::mouseClick(openDialogButton(press), Qt::LeftButton);
    if (kind.isEmpty()) {
      QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
      QTest::qWait(30);
      QVERIFY(f.store->log.isEmpty());
      QVERIFY(editor.opened.isEmpty());
      return;
    }
    QVERIFY(spinUntil([&] { return !editor.opened.isEmpty(); }));
    QCOMPARE(editor.opened, QStringList{QStringLiteral("s2")});
    QCOMPARE(idsOf(f.store->stored), ids);
    QCOMPARE(f.store->stored.scenes.last().kind, kind);
    QVERIFY(f.settled());
    QCOMPARE(f.shownIds(), ids);
  }

  // "Copy page" on the second of three puts the copy third, named s4, with its media
  // written as new pending files.
  void copyPage() {
    TaleScene second = page(QStringLiteral("s2"), QStringLiteral("media"));
    second.image = QStringLiteral("assets/s2.jpg");
    Fixture f(taleOf({page(QStringLiteral("s1")), second, page(QStringLiteral("s3"))}));
    f.store->pending.insert(QStringLiteral("assets/s2.jpg"), pngBytes(Qt::red));
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->tiles()[1]->copyButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return f.shownIds().size() == 4; }));
    QCOMPARE(f.shownIds(), (QStringList{"s1", "s2", "s4", "s3"}));
    QCOMPARE(f.store->stored.scenes[2].image, std::optional<QString>(QStringLiteral("assets/s4.jpg")));
    QVERIFY(f.store->pending.contains(QStringLiteral("assets/s4.jpg")));
    QCOMPARE(f.screen->tiles()[2]->nameText(), QStringLiteral("Page 3 of 4"));
  }

  // Deleting asks only when pages point at the page or the setting says so; the pages that
  // point at it are named, and a two-choice page left with one continues to the next page.
  void deletePage_data() {
    QTest::addColumn<bool>("pointed");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("press"); // "" when no question may show
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("unpointed, setting off") << false << false << "" << QStringList{"s1", "s2"};
    QTest::newRow("unpointed, setting on, keep") << false << true << "Keep" << QStringList{"s1", "s2", "s3"};
    QTest::newRow("pointed, delete") << true << false << "Delete" << QStringList{"s1", "s2"};
    QTest::newRow("pointed, dismissed") << true << false << "escape" << QStringList{"s1", "s2", "s3"};
  }
  void deletePage() {
    QFETCH(bool, pointed);
    QFETCH(bool, setting);
    QFETCH(QString, press);
    QFETCH(QStringList, ids);
    TaleScene first = page(QStringLiteral("s1"));
    if (pointed)
      first.choices = {TaleChoice{QStringLiteral("Left"), QStringLiteral("s2")},
                       TaleChoice{QStringLiteral("Right"), QStringLiteral("s3")}};
    Fixture f(taleOf({first, page(QStringLiteral("s2")), page(QStringLiteral("s3"))}));
    f.confirmSetting = setting;
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->tiles()[2]->deleteButton(), Qt::LeftButton);
    if (!press.isEmpty()) {
      QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Keep")) != nullptr; }));
      QVERIFY(dialogText().contains(QStringLiteral("Delete this page?")));
      QCOMPARE(dialogText().contains(QStringLiteral("These pages point at it:")), pointed);
      if (pointed)
        QVERIFY(dialogText().contains(QStringLiteral("Page 1")));
      if (press == QLatin1String("escape"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else
        QTest::mouseClick(openDialogButton(press), Qt::LeftButton);
    }
    if (ids.size() == 3) {
      QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
      QTest::qWait(30);
      QVERIFY(f.store->log.isEmpty());
      return;
    }
    QVERIFY(spinUntil([&] { return f.shownIds() == ids; }));
    QCOMPARE(idsOf(f.store->stored), ids);
    if (pointed) {
      QVERIFY(f.store->stored.scenes[0].choices.isEmpty());
      QCOMPARE(f.screen->tiles()[0]->wayOnText(), QStringLiteral("Tap to continue"));
    }
  }

  // A long tale's rows are made as they come into view: all of them, in page order, Tab
  // going from the last row to "Add page", and a row made late moves like any other (the
  // moved page keeps the keyboard through the rebuild).
  void longTaleRowsComeInOrder() {
    QList<TaleScene> pages;
    for (int i = 1; i <= 150; ++i)
      pages << page(QStringLiteral("s%1").arg(i));
    Fixture f(taleOf(pages));
    QVERIFY(f.loaded());
    const auto rowIds = [&] {
      QStringList ids;
      for (int i = 0; i < 150; ++i)
        ids << f.screen->showRow(i)->pageId();
      return ids;
    };
    QCOMPARE(rowIds(), idsOf(f.store->stored));
    TalePageTile *last = f.screen->showRow(149);
    QCOMPARE(last->nameText(), QStringLiteral("Page 150 of 150"));
    last->deleteButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last->deleteButton(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.screen->addPageButton());

    f.screen->showRow(120)->handle()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.screen->showRow(120)->handle(), Qt::Key_Up);
    QVERIFY(spinUntil([&] { return f.screen->showRow(119)->pageId() == QStringLiteral("s121"); }));
    QCOMPARE(f.screen->showRow(120)->pageId(), QStringLiteral("s120"));
    QCOMPARE(idsOf(f.store->stored)[119], QStringLiteral("s121"));
    QVERIFY(spinUntil([&] { return f.screen->showRow(119)->handle()->hasFocus(); }));
  }

  // The handle moves its page by keyboard (and keeps the keyboard) and by dragging.
  void movePages() {
    Fixture f(taleOf({page(QStringLiteral("s1")), page(QStringLiteral("s2")), page(QStringLiteral("s3"))}));
    QVERIFY(f.loaded());
    QWidget *handle = f.screen->tiles()[0]->handle();
    handle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(handle, Qt::Key_Down);
    QVERIFY(spinUntil([&] { return f.shownIds() == QStringList({"s2", "s1", "s3"}); }));
    QCOMPARE(idsOf(f.store->stored), (QStringList{"s2", "s1", "s3"}));
    QVERIFY(spinUntil([&] { return f.screen->tiles()[1]->handle()->hasFocus(); }));
    // Up on the first page and Down on the last change nothing.
    QTest::keyClick(f.screen->tiles()[0]->handle(), Qt::Key_Up);
    QTest::keyClick(f.screen->tiles()[2]->handle(), Qt::Key_Down);
    QTest::qWait(30);
    QCOMPARE(f.store->log.size(), 1);

    // Drag the first row's handle below the last row.
    QWidget *dragged = f.screen->tiles()[0]->handle();
    TalePageTile *last = f.screen->tiles()[2];
    const QPoint below = dragged->mapFromGlobal(last->mapToGlobal(QPoint(10, last->height() - 2)));
    mouseAt(dragged, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    mouseAt(dragged, QEvent::MouseMove, QPoint(5, 30), Qt::LeftButton);
    QVERIFY(f.screen->findChild<QWidget *>(QStringLiteral("PageDropLine"))->isVisible());
    mouseAt(dragged, QEvent::MouseMove, below, Qt::LeftButton);
    mouseAt(dragged, QEvent::MouseButtonRelease, below, Qt::NoButton);
    QVERIFY(spinUntil([&] { return f.shownIds() == QStringList({"s1", "s3", "s2"}); }));
    QCOMPARE(idsOf(f.store->stored), (QStringList{"s1", "s3", "s2"}));
  }

  // The edit loop: the page editor stores its page through the screen, "Next page" opens
  // the next page's editor, and the rows show what was stored.
  void editLoop() {
    ScriptedPageEditor editor;
    TaleScene edited = page(QStringLiteral("s1"));
    edited.text = QStringLiteral("Changed words");
    editor.saveFirst = edited;
    editor.answers = {PageEditResult{edited, QStringLiteral("s2")}, std::nullopt};
    Fixture f(taleOf({page(QStringLiteral("s1")), page(QStringLiteral("s2"))}), QSize(800, 600), {},
              editor.roads());
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->tiles()[0], Qt::LeftButton, {}, QPoint(200, 20));
    QVERIFY(spinUntil([&] { return editor.opened.size() == 2; }));
    QCOMPARE(editor.opened, (QStringList{"s1", "s2"}));
    QVERIFY(!editor.requests[0].videoFile.has_value());
    QVERIFY(f.settled());
    QCOMPARE(f.store->stored.scenes[0].text, QStringLiteral("Changed words"));
    QVERIFY(spinUntil([&] { return f.screen->tiles()[0]->wordsText() == QStringLiteral("Changed words"); }));
  }

  // A page whose media cannot be read says why instead of opening an editor without them.
  void unreadableMediaSaysSo() {
    ScriptedPageEditor editor;
    TaleScene photo = page(QStringLiteral("s1"), QStringLiteral("media"));
    photo.image = QStringLiteral("assets/s1.jpg");
    Fixture f(taleOf({photo}), QSize(800, 600), {}, editor.roads());
    QVERIFY(f.loaded());
    f.screen->tiles()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.screen->tiles()[0], Qt::Key_Return);
    QVERIFY(
        spinUntil([] { return dialogText().contains(QStringLiteral("Missing file for assets/s1.jpg.")); }));
    QVERIFY(editor.opened.isEmpty());
  }

  // "Paths" opens the paths screen with the tale; a page it answers opens in the editor.
  void pathsOpensChosenPage() {
    ScriptedPageEditor editor;
    QStringList pathsSaw;
    Fixture f(taleOf({page(QStringLiteral("s1")), page(QStringLiteral("s2"))}), QSize(800, 600), {},
              editor.roads([&](QWidget *, std::shared_ptr<TaleStore>,
                               Tale tale) -> QCoro::Task<std::optional<QString>> {
                pathsSaw = idsOf(tale);
                std::optional<QString> chosen = QStringLiteral("s2");
                co_return chosen;
              }));
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->pathsButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return !editor.opened.isEmpty(); }));
    QCOMPARE(pathsSaw, (QStringList{"s1", "s2"}));
    QCOMPARE(editor.opened, QStringList{QStringLiteral("s2")});
  }

  // Leaving packs the tale once however often back is pressed, under the saving cover; a
  // failed pack says so and the screen stays, ready to be left again.
  void leavePacksOnce() {
    Fixture f(taleOf({page(QStringLiteral("s1"))}));
    QVERIFY(f.loaded());
    f.store->delay = 50ms;
    auto first = f.screen->handleBack();
    auto second = f.screen->handleBack();
    QVERIFY(spinUntil([&] { return f.screen->savingCover()->isBusy(); }));
    QCOMPARE(f.screen->titleBar()->title(), QStringLiteral("Saving tale"));
    // The title bar's check mark, above the cover, saves nothing meanwhile.
    QTest::mouseClick(f.screen->saveMark(), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(second)), false);
    QCOMPARE(awaitTask(std::move(first)), true);
    QCOMPARE(f.store->log, QStringList{QStringLiteral("save")});
  }
  void leaveFailureStays() {
    Fixture f(taleOf({page(QStringLiteral("s1"))}));
    QVERIFY(f.loaded());
    f.store->failing.insert(QStringLiteral("save"));
    auto leaving = f.screen->handleBack();
    QVERIFY(spinUntil([] { return dialogText().contains(QString::fromUtf8(kCouldNotSaveTale)); }));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(leaving)), false);
    QVERIFY(!f.screen->savingCover()->isBusy());
    f.store->failing.clear();
    QCOMPARE(awaitTask(f.screen->handleBack()), true);
  }

  // On the app's page stack, Escape is the back action: the tale is packed, then the
  // screen leaves; the keyboard reaches every control of a row in order.
  void escapeOnStackPacksAndLeaves() {
    auto store = std::make_shared<FakeEditStore>();
    store->stored = taleOf({page(QStringLiteral("s1"))});
    PageStack stack;
    stack.resize(800, 600);
    stack.push(new QWidget);
    stack.show();
    QApplication::setActiveWindow(&stack);
    TaleEditorScreen::Sources sources;
    sources.edits = store;
    auto *screen = new TaleEditorScreen(std::move(sources), QStringLiteral("t1"), {});
    auto pushed = stack.pushForResult(screen);
    QPointer<TaleEditorScreen> alive(screen);
    QVERIFY(spinUntil([&] { return screen->session()->tale().has_value(); }));

    screen->titleField()->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int i = 0; i < 9; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << spokenName(QApplication::focusWidget());
    }
    // Reading order: the paths row's help before the page rows, "Add page" after them.
    QVERIFY2(reached.join(QLatin1Char('|'))
                 .contains(QStringLiteral(
                     "Paths|Help: Paths|Page 1 of 1: Words of s1|Move page|Copy page|Delete page|Add page")),
             qPrintable(reached.join(QLatin1Char('|'))));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return alive.isNull() || stack.depth() == 1; }));
    QCOMPARE(store->log, QStringList{QStringLiteral("save")});
    QVERIFY(!awaitTask(std::move(pushed)).has_value());
  }

  // A tale that cannot be loaded keeps the spinner, and leaving closes without saving.
  void loadFailureLeavesAtOnce() {
    Fixture f(taleOf({page(QStringLiteral("s1"))}), QSize(800, 600), {QStringLiteral("load")});
    QTest::qWait(50);
    QVERIFY(!f.screen->addPageButton()->isEnabled());
    QVERIFY(!f.screen->saveMark()->isEnabled());
    QCOMPARE(awaitTask(f.screen->handleBack()), true);
    QVERIFY(!f.store->log.contains(QStringLiteral("save")));
  }

  void screenshots() {
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("set NORVANE_SHOTS to a folder to take screenshots");
    TaleScene photo = page(QStringLiteral("s1"), QStringLiteral("media"));
    photo.image = QStringLiteral("assets/s1.jpg");
    photo.audio = QStringLiteral("assets/s1.m4a");
    photo.label = QStringLiteral("The gate");
    photo.text = QStringLiteral("The fox stops at the old gate. Beyond it the wood is dark and quiet, and "
                                "something moves between the trees.");
    photo.choices = {TaleChoice{QStringLiteral("Go in"), QStringLiteral("s2")},
                     TaleChoice{QStringLiteral("Turn back"), QStringLiteral("s3")}};
    TaleScene video = page(QStringLiteral("s2"), QStringLiteral("media"));
    video.video = QStringLiteral("assets/s2.mp4");
    video.videoMuted = true;
    video.videoLoop = true;
    TaleScene back = page(QStringLiteral("s3"));
    back.backToNext = QStringLiteral("s1");
    back.backToText = QStringLiteral("Try again");
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      Fixture f(taleOf({photo, video, back}), size);
      QVERIFY(f.loaded());
      QTest::qWait(100);
      const QString name = QStringLiteral("tale_editor_%1x%2").arg(size.width()).arg(size.height());
      saveShot(f.screen.get(), name);
      f.store->delay = 200ms;
      auto leaving = f.screen->handleBack();
      QVERIFY(spinUntil([&] { return f.screen->savingCover()->isBusy(); }));
      saveShot(f.screen.get(), name + QStringLiteral("_saving"));
      QVERIFY(awaitTask(std::move(leaving)));
      Fixture empty(taleOf({}), size);
      QVERIFY(empty.loaded());
      saveShot(empty.screen.get(), name + QStringLiteral("_empty"));
    }
  }
};

QTEST_MAIN(TestTaleEditorScreen)
#include "test_tale_editor_screen.moc"
