// The tale editor screen as an author meets it, over a library of its own and with the
// app's roads. NORVANE_SHOTS names a folder for screenshots at three window sizes.
#include "app.h"
#include "app/creator/creator_tales.h"
#include "features/creator/creator_errors.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/paths_screen.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "support/dialog_text.h"
#include "support/screen_stack.h"

#include "features/creator/ui/video_frame_still.h"

#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"
#include "shared/platform/preferences.h"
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
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>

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

QByteArray pngBytes(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Every file under folder with its bytes, by path relative to it.
QMap<QString, QByteArray> filesUnder(const QString &folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly))
      files.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
  }
  return files;
}

// A tale library of its own in a temporary folder. The file system's rename, through which
// every tale file is put in place, is watched: it counts the tale files packed and can be
// made slow or made to fail.
struct Library {
  QTemporaryDir root;
  QString folder = root.filePath(QStringLiteral("tales"));
  std::shared_ptr<TaleStore> store;
  std::atomic<int> packs{0}; // since the last add()
  std::atomic<int> packDelayMs{0};
  std::atomic<bool> packsFail{false};

  Library() {
    QDir().mkpath(folder);
    QDir().mkpath(root.filePath(QStringLiteral("temp")));
    AppFolders::overrideDocuments(root.path());
    AppFolders::overridePrivateTemp(root.filePath(QStringLiteral("temp")));
    Preferences::install(std::make_shared<MemoryPreferences>());
    Preferences::instance().setBool(QStringLiteral("confirm_before_delete"), false);
    FileSystem::setRenameHookForTests([this](const QString &from, const QString &to) {
      if (to.endsWith(QLatin1String(".nvq"))) {
        if (packsFail) {
          errno = EIO;
          return false;
        }
        QThread::msleep(ulong(packDelayMs.load()));
        ++packs;
      }
      return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    });
    store = TaleStore::over(folder, {{}, [](const QString &) -> QCoro::Task<std::optional<QByteArray>> {
                                       std::optional<QByteArray> bytes = pngBytes(Qt::darkMagenta);
                                       co_return bytes;
                                     }});
  }
  ~Library() {
    store.reset();
    FileSystem::setRenameHookForTests({});
    AppFolders::overrideDocuments({});
    AppFolders::overridePrivateTemp({});
    Preferences::install(nullptr);
  }

  QString taleFile(const QString &id) const {
    return folder + QStringLiteral("/") + id + QStringLiteral(".nvq");
  }

  // The tale's file, with bytes for each medium its pages name.
  void add(const Tale &tale) {
    QHash<QString, QString> media;
    for (const TaleScene &scene : tale.scenes)
      for (const QString &path : sceneAssetPaths(scene)) {
        const QString file = root.filePath(QStringLiteral("medium-") + QString::number(media.size()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(path.endsWith(QLatin1String(".jpg")) ? pngBytes(Qt::darkCyan)
                                                       : QByteArray("sound or video"));
        media.insert(path, file);
      }
    rewriteTaleFile(taleFile(tale.id), media, std::nullopt, tale);
    packs = 0; // counted from here: the packs of the screen under test
  }

  // What the library holds of the tale: its file, its draft and its pending media.
  QMap<QString, QByteArray> holding(const QString &id) const {
    QMap<QString, QByteArray> files;
    for (auto [name, bytes] : filesUnder(folder).asKeyValueRange())
      if (name.startsWith(id + QStringLiteral(".")) && !name.startsWith(id + QStringLiteral(".thumbs")))
        files.insert(name, bytes);
    return files;
  }
};

// One editor screen over a tale in a library of its own, as the lowest page of a page
// stack, with the app's roads: the page editor and the paths screen it opens are the
// real ones.
struct Fixture {
  Library library;
  QStringList thumbAsked;
  std::unique_ptr<PageStack> stack = std::make_unique<PageStack>();
  TaleEditorScreen *screen = nullptr;
  QString taleId;
  QMap<QString, QByteArray> before; // what the library held once the tale was loaded

  // unreadable: the tale's file is not a tale file.
  explicit Fixture(const Tale &tale, QSize size = QSize(800, 600), bool unreadable = false)
      : taleId(tale.id) {
    if (unreadable) {
      QFile out(library.taleFile(tale.id));
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write("not a tale");
    } else {
      library.add(tale);
    }
    TaleEditorScreen::Sources sources = TaleEditorScreen::sourcesOf(library.store);
    sources.thumb = [this, thumb = sources.thumb](QString id,
                                                  TaleScene scene) -> QCoro::Task<std::optional<QByteArray>> {
      thumbAsked.append(scene.id);
      auto loading = thumb(std::move(id), std::move(scene));
      std::optional<QByteArray> bytes = co_await std::move(loading);
      co_return bytes;
    };
    AppServices services;
    services.taleStore = [store = library.store]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
      std::shared_ptr<TaleStore> kept = store;
      co_return kept;
    };
    screen = new TaleEditorScreen(std::move(sources), tale.id, AppRoads(services).taleEditor());
    showOnStack(*stack, screen, size);
  }
  ~Fixture() {
    dismissOpenDialogs();
    stack.reset();
  }
  bool loaded() {
    const bool done =
        spinUntil([&] { return screen->session()->tale().has_value() && !screen->session()->saving(); });
    before = library.holding(taleId);
    return done;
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
  // The tale as the library holds it now, its draft applied.
  Tale stored() const { return awaitTask(library.store->load(taleId)).tale; }
  // Nothing of the tale was stored since it was loaded.
  bool untouched() const { return library.holding(taleId) == before; }
  // The page editor on top once it shows that page.
  PageEditorScreen *pageEditorOn(const QString &pageId) const {
    PageEditorScreen *editor = nullptr;
    spinUntil([&] {
      editor = qobject_cast<PageEditorScreen *>(stack->top());
      return editor && editor->isVisible() && editor->form().scene().id == pageId;
    });
    return editor && editor->form().scene().id == pageId ? editor : nullptr;
  }
};

QString dialogText() {
  return openDialogText();
}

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
    ACCESSIBLE_NAMES_CHECK(f.screen);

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
    QVERIFY(spinUntil([&] { return f.stored().title == stored; }));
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
    QVERIFY(spinUntil([&] { return f.stored().title == QStringLiteral("Wolf day"); }));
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
    Fixture f(taleOf({page(QStringLiteral("s1"))}));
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
      QVERIFY(f.untouched());
      QCOMPARE(f.stack->top(), f.screen);
      return;
    }
    PageEditorScreen *opened = f.pageEditorOn(QStringLiteral("s2"));
    QVERIFY(opened);
    QCOMPARE(opened->form().scene().kind, kind);
    const Tale stored = f.stored();
    QCOMPARE(idsOf(stored), ids);
    QCOMPARE(stored.scenes.last().kind, kind);
    QVERIFY(f.settled());
    QCOMPARE(f.shownIds(), ids);
  }

  // "Copy page" on the second of three puts the copy third, named s4, with its media
  // written as new pending files.
  void copyPage() {
    TaleScene second = page(QStringLiteral("s2"), QStringLiteral("media"));
    second.image = QStringLiteral("assets/s2.jpg");
    Fixture f(taleOf({page(QStringLiteral("s1")), second, page(QStringLiteral("s3"))}));
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->tiles()[1]->copyButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return f.shownIds().size() == 4; }));
    QCOMPARE(f.shownIds(), (QStringList{"s1", "s2", "s4", "s3"}));
    QCOMPARE(f.stored().scenes[2].image, std::optional<QString>(QStringLiteral("assets/s4.jpg")));
    QVERIFY(awaitTask(f.library.store->pendingPaths(f.taleId)).contains(QStringLiteral("assets/s4.jpg")));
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
    Preferences::instance().setBool(QStringLiteral("confirm_before_delete"), setting);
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
      QVERIFY(f.untouched());
      return;
    }
    QVERIFY(spinUntil([&] { return f.shownIds() == ids; }));
    QCOMPARE(idsOf(f.stored()), ids);
    if (pointed) {
      QVERIFY(f.stored().scenes[0].choices.isEmpty());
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
    QCOMPARE(rowIds(), idsOf(f.stored()));
    TalePageTile *last = f.screen->showRow(149);
    QCOMPARE(last->nameText(), QStringLiteral("Page 150 of 150"));
    last->deleteButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last->deleteButton(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.screen->addPageButton());

    f.screen->showRow(120)->handle()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.screen->showRow(120)->handle(), Qt::Key_Up);
    QVERIFY(spinUntil([&] { return f.screen->showRow(119)->pageId() == QStringLiteral("s121"); }));
    QCOMPARE(f.screen->showRow(120)->pageId(), QStringLiteral("s120"));
    QCOMPARE(idsOf(f.stored())[119], QStringLiteral("s121"));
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
    QCOMPARE(idsOf(f.stored()), (QStringList{"s2", "s1", "s3"}));
    QVERIFY(spinUntil([&] { return f.screen->tiles()[1]->handle()->hasFocus(); }));
    QVERIFY(f.settled());
    const QMap<QString, QByteArray> moved = f.library.holding(f.taleId);
    // Up on the first page and Down on the last change nothing.
    QTest::keyClick(f.screen->tiles()[0]->handle(), Qt::Key_Up);
    QTest::keyClick(f.screen->tiles()[2]->handle(), Qt::Key_Down);
    QTest::qWait(30);
    QCOMPARE(f.library.holding(f.taleId), moved);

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
    QCOMPARE(idsOf(f.stored()), (QStringList{"s1", "s3", "s2"}));
  }

  // The edit loop: the page editor stores its page through the screen, "Next page" opens
  // the next page's editor, and the rows show what was stored.
  void editLoop() {
    Fixture f(taleOf({page(QStringLiteral("s1")), page(QStringLiteral("s2"))}));
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->tiles()[0], Qt::LeftButton, {}, QPoint(200, 20));
    PageEditorScreen *first = f.pageEditorOn(QStringLiteral("s1"));
    QVERIFY(first);
    QPlainTextEdit *words = nullptr;
    for (QPlainTextEdit *edit : first->findChildren<QPlainTextEdit *>())
      if (edit->accessibleName() == QStringLiteral("Words"))
        words = edit;
    QVERIFY(words);
    words->setFocus(Qt::TabFocusReason);
    words->selectAll();
    QTest::keyClicks(words, QStringLiteral("Changed words"));
    IconButton *next = nullptr;
    for (IconButton *button : first->findChildren<IconButton *>())
      if (button->label() == QStringLiteral("Next page"))
        next = button;
    QVERIFY(next);
    QTest::mouseClick(next, Qt::LeftButton);
    PageEditorScreen *second = f.pageEditorOn(QStringLiteral("s2"));
    QVERIFY(second);
    QCOMPARE(second->form().scene().text, QStringLiteral("Words of s2"));
    PageStack::goBack(second);
    QVERIFY(spinUntil([&] { return f.stack->top() == f.screen; }));
    QVERIFY(f.settled());
    QCOMPARE(f.stored().scenes[0].text, QStringLiteral("Changed words"));
    QVERIFY(spinUntil([&] { return f.screen->tiles()[0]->wordsText() == QStringLiteral("Changed words"); }));
  }

  // A page whose media cannot be read says why instead of opening an editor without them.
  void unreadableMediaSaysSo() {
    TaleScene photo = page(QStringLiteral("s1"), QStringLiteral("media"));
    photo.image = QStringLiteral("assets/s1.jpg");
    Fixture f(taleOf({photo}));
    QVERIFY(f.loaded());
    // The tale's file loses the picture behind the editor's back.
    TaleScene bare = photo;
    bare.image.reset();
    f.library.add(taleOf({bare}));
    f.screen->tiles()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.screen->tiles()[0], Qt::Key_Return);
    QVERIFY(
        spinUntil([] { return dialogText().contains(QStringLiteral("Missing file for assets/s1.jpg.")); }));
    QCOMPARE(f.stack->top(), f.screen);
  }

  // "Paths" opens the paths screen with the tale; a page it answers opens in the editor.
  void pathsOpensChosenPage() {
    Fixture f(taleOf({page(QStringLiteral("s1")), page(QStringLiteral("s2"))}));
    QVERIFY(f.loaded());
    QTest::mouseClick(f.screen->pathsButton(), Qt::LeftButton);
    PathsScreen *paths = nullptr;
    QVERIFY(spinUntil(
        [&] { return (paths = qobject_cast<PathsScreen *>(f.stack->top())) && paths->isVisible(); }));
    auto summary = paths->openSummary(2);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Edit this page")) != nullptr; }));
    QVERIFY2(dialogText().contains(QStringLiteral("Words of s2")), qPrintable(dialogText()));
    QTest::mouseClick(openDialogButton(QStringLiteral("Edit this page")), Qt::LeftButton);
    QVERIFY(f.pageEditorOn(QStringLiteral("s2")));
  }

  // Leaving packs the tale once however often back is pressed, under the saving cover; a
  // failed pack says so and the screen stays, ready to be left again.
  void leavePacksOnce() {
    Fixture f(taleOf({page(QStringLiteral("s1"))}));
    QVERIFY(f.loaded());
    f.library.packDelayMs = 50;
    auto first = f.screen->handleBack();
    auto second = f.screen->handleBack();
    QVERIFY(spinUntil([&] { return f.screen->savingCover()->isBusy(); }));
    QCOMPARE(f.screen->titleBar()->title(), QStringLiteral("Saving tale"));
    // The title bar's check mark, above the cover, saves nothing meanwhile.
    QTest::mouseClick(f.screen->saveMark(), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(second)), false);
    QCOMPARE(awaitTask(std::move(first)), true);
    QCOMPARE(f.library.packs.load(), 1);
  }
  void leaveFailureStays() {
    Fixture f(taleOf({page(QStringLiteral("s1"))}));
    QVERIFY(f.loaded());
    f.library.packsFail = true;
    auto leaving = f.screen->handleBack();
    QVERIFY(spinUntil([] { return dialogText().contains(QString::fromUtf8(kCouldNotSaveTale)); }));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(leaving)), false);
    QVERIFY(!f.screen->savingCover()->isBusy());
    f.library.packsFail = false;
    QCOMPARE(awaitTask(f.screen->handleBack()), true);
  }

  // On the app's page stack, Escape is the back action: the tale is packed, then the
  // screen leaves; the keyboard reaches every control of a row in order.
  void escapeOnStackPacksAndLeaves() {
    Library library;
    library.add(taleOf({page(QStringLiteral("s1"))}));
    PageStack stack;
    stack.resize(800, 600);
    stack.push(new QWidget);
    stack.show();
    QApplication::setActiveWindow(&stack);
    auto *screen = new TaleEditorScreen(TaleEditorScreen::sourcesOf(library.store), QStringLiteral("t1"),
                                        AppRoads(AppServices{}).taleEditor());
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
    QCOMPARE(library.packs.load(), 1);
    QVERIFY(!awaitTask(std::move(pushed)).has_value());
  }

  // A tale that cannot be loaded keeps the spinner, and leaving closes without saving.
  void loadFailureLeavesAtOnce() {
    Fixture f(taleOf({page(QStringLiteral("s1"))}), QSize(800, 600), true);
    QTest::qWait(50);
    QVERIFY(!f.screen->addPageButton()->isEnabled());
    QVERIFY(!f.screen->saveMark()->isEnabled());
    QCOMPARE(awaitTask(f.screen->handleBack()), true);
    QCOMPARE(f.library.packs.load(), 0);
    QCOMPARE(f.library.holding(f.taleId).value(QStringLiteral("t1.nvq")), QByteArray("not a tale"));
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
      saveShot(f.screen, name);
      f.library.packDelayMs = 200;
      auto leaving = f.screen->handleBack();
      QVERIFY(spinUntil([&] { return f.screen->savingCover()->isBusy(); }));
      saveShot(f.screen, name + QStringLiteral("_saving"));
      QVERIFY(awaitTask(std::move(leaving)));
      Fixture empty(taleOf({}), size);
      QVERIFY(empty.loaded());
      saveShot(empty.screen, name + QStringLiteral("_empty"));
    }
  }
};

QTEST_MAIN(TestTaleEditorScreen)
#include "test_tale_editor_screen.moc"
