// An author's whole road, on the real widgets of the app root as the program builds it
// (home screen first, the one documents library), in a sandboxed home: make a tale from
// the Creator, write its pages, branch them, move, copy and delete pages, step through it
// in the preview, leave (the tale is packed), export it, check the file with unzip, and
// read it in the Reader after importing it. Keys where a user would use them (Tab, Enter,
// Escape), the mouse elsewhere; every wait is bounded.

#include "app.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/page_picker.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/home/ui/home_screen.h"
#include "features/reader/ui/reader_flow.h"
#include "features/reader/ui/reader_play_screen.h"
#include "features/reader/ui/reader_stage.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "support/app_journey.h"
#include "support/await_task.h"
#include "support/dialog_text.h"

#include "shared/ui/switch_button.h"
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using journey::click;
using journey::dialogSays;
using journey::press;
using journey::shownDialog;

namespace {

constexpr int kWaitMs = 10000;

// The pickers a user would answer: this journey never needs one, so any question is
// recorded and answered with nothing.
class ScriptedPickers final : public FilePickers {
public:
  QStringList asked;
  QCoro::Task<std::optional<QString>> pickFolder(QString startFolder) override {
    asked << QStringLiteral("folder ") + startFolder;
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<QString>> pickFile(QString startFolder, QString extension) override {
    asked << QStringLiteral("file ") + startFolder + QLatin1Char(' ') + extension;
    co_return std::nullopt;
  }
};

QByteArray photoBytes() {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(QColor(40, 110, 150));
  for (int y = 60; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      image.setPixelColor(x, y, QColor(60, 140 + x / 4, 70));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

template <typename T> T *childNamed(QWidget *root, const QString &name) {
  if (!root)
    return nullptr;
  for (T *w : root->findChildren<T *>()) {
    if (w->accessibleName() == name)
      return w;
    if constexpr (std::is_base_of_v<QAbstractButton, T>)
      if (w->text() == name)
        return w;
  }
  return nullptr;
}

IconButton *iconNamed(QWidget *root, const QString &label) {
  if (root)
    for (IconButton *b : root->findChildren<IconButton *>())
      if (b->label() == label)
        return b;
  return nullptr;
}

// Clears a field by keyboard and types the text.
void typeInto(QWidget *field, const QString &text) {
  QVERIFY(field);
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

QStringList sceneIds(const Tale &tale) {
  QStringList ids;
  for (const TaleScene &page : tale.scenes)
    ids << page.id;
  return ids;
}

const TaleScene *sceneOf(const Tale &tale, const QString &id) {
  for (const TaleScene &page : tale.scenes)
    if (page.id == id)
      return &page;
  return nullptr;
}

} // namespace

class TestAuthorJourney : public QObject {
  Q_OBJECT
  journey::AppJourney _journey;
  std::shared_ptr<ScriptedPickers> _pickers;

  template <typename Screen> Screen *topAs() const { return _journey.topAs<Screen>(); }
  template <typename Screen> Screen *waitTop() { return _journey.waitTop<Screen>(kWaitMs); }
  std::shared_ptr<TaleStore> store() { return _journey.store(); }

  // With NORVANE_SHOTS naming a folder: the window as it stands, at three sizes.
  void shot(const QString &name) {
    const QString folder = qEnvironmentVariable("NORVANE_SHOTS");
    if (folder.isEmpty())
      return;
    QDir().mkpath(folder);
    const QSize size = _journey.app->size();
    for (const QSize at : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      _journey.app->resize(at);
      QTest::qWait(80);
      _journey.app->grab().save(
          QStringLiteral("%1/journey-%2-%3x%4.png").arg(folder, name).arg(at.width()).arg(at.height()));
    }
    _journey.app->resize(size);
    QTest::qWait(30);
  }

  // The page editor open on that page, once it shows.
  PageEditorScreen *editorOn(const QString &pageId) {
    PageEditorScreen *editor = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          editor = topAs<PageEditorScreen>();
          return editor && editor->isVisible() && editor->form().scene().id == pageId;
        },
        kWaitMs);
    return editor && editor->form().scene().id == pageId ? editor : nullptr;
  }

  // The tale editor back on top with its saves done and its rows on show.
  TaleEditorScreen *editorSettled() {
    auto *screen = waitTop<TaleEditorScreen>();
    const auto settled = [&] {
      if (screen->session()->saving() || screen->session()->editing())
        return false;
      const QList<TalePageTile *> rows = screen->tiles();
      return std::all_of(rows.begin(), rows.end(), [](QWidget *row) { return row->isVisible(); });
    };
    if (!screen || !QTest::qWaitFor(settled, kWaitMs))
      return nullptr;
    // A person sees the screen before pressing Escape again: no quick second press.
    PageStack *stack = PageStack::of(screen);
    if (!stack || !QTest::qWaitFor([&] { return stack->takesBack(); }, kWaitMs))
      return nullptr;
    return screen;
  }

  TalePageTile *tileOf(TaleEditorScreen *screen, const QString &pageId) {
    for (TalePageTile *tile : screen->tiles())
      if (tile->pageId() == pageId)
        return tile;
    return nullptr;
  }

  QStringList rowIds(TaleEditorScreen *screen) {
    QStringList ids;
    for (TalePageTile *tile : screen->tiles())
      ids << tile->pageId();
    return ids;
  }

  // Opens a page from its row with the mouse (on the row's top, away from its buttons).
  PageEditorScreen *openRow(TaleEditorScreen *screen, const QString &pageId) {
    TalePageTile *tile = tileOf(screen, pageId);
    if (!tile)
      return nullptr;
    screen->findChild<QScrollArea *>()->ensureWidgetVisible(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, 6));
    return editorOn(pageId);
  }

  // "Add page", the kind question answered with the mouse; the new page's editor.
  PageEditorScreen *addPage(TaleEditorScreen *screen, const QString &kind, const QString &expectedId) {
    QTest::mouseClick(screen->addPageButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return dialogSays(QStringLiteral("What is this page?")); }, kWaitMs))
      return nullptr;
    QTest::mouseClick(openDialogButton(kind), Qt::LeftButton);
    return editorOn(expectedId);
  }

  // The choice with those words on the preview's stage, pressed with the mouse.
  bool pressPreviewControl(PageEditorScreen *editor, const QString &name) {
    ReaderStage *stage = editor->previewStage();
    if (!stage)
      return false;
    editor->findChild<QScrollArea *>()->ensureWidgetVisible(stage);
    for (const ReaderStage::Control &control : stage->controls())
      if (control.name == name) {
        QTest::mouseClick(stage, Qt::LeftButton, {}, control.rect.center());
        return true;
      }
    return false;
  }

  // The stage of the Reader's play screen once it shows that page.
  ReaderStage *playing(const QString &pageId) {
    ReaderStage *stage = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          QWidget *top = _journey.app->top();
          stage = top ? top->findChild<ReaderStage *>() : nullptr;
          return stage && stage->isVisible() && stage->media().shownScene() &&
                 stage->media().shownScene()->id == pageId;
        },
        kWaitMs);
    return stage && stage->media().shownScene() && stage->media().shownScene()->id == pageId ? stage
                                                                                             : nullptr;
  }

private Q_SLOTS:
  void init() {
    _pickers = std::make_shared<ScriptedPickers>();
    QVERIFY(_journey.setUp(_pickers));
    _journey.preferences->setBool(QStringLiteral("confirm_before_delete"), true);
    _journey.storeSources.videoStills = [](const QString &) -> QCoro::Task<std::optional<QByteArray>> {
      co_return std::nullopt;
    };
    _journey.start({}, QSize(1280, 720));
  }

  void cleanup() { _journey.tearDown(); }

  // Two quick Escapes while the page editor leaves or the tale editor saves on leaving:
  // the second is dropped, and the author lands exactly one screen back and stays there.
  void twoQuickEscapesGoOneScreenBack_data() {
    QTest::addColumn<bool>("fromPage");
    QTest::addColumn<int>("apartMs");
    QTest::newRow("page editor, one turn") << true << -1;
    QTest::newRow("page editor, 40 ms apart") << true << 40;
    QTest::newRow("tale editor, one turn") << false << -1;
    QTest::newRow("tale editor, 40 ms apart") << false << 40;
  }
  void twoQuickEscapesGoOneScreenBack() {
    QFETCH(bool, fromPage);
    QFETCH(int, apartMs);
    auto *list = _journey.openNewTaleDialog(kWaitMs);
    QVERIFY(list);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Quick keys"));
    press(Qt::Key_Return);
    TaleEditorScreen *tales = editorSettled();
    QVERIFY(tales);
    QVERIFY(QTest::qWaitFor(
        [&] { return tales->session()->tale().has_value() && tales->addPageButton()->isEnabled(); },
        kWaitMs));
    QPointer<QWidget> expected = list;
    if (fromPage) {
      PageEditorScreen *page = addPage(tales, QStringLiteral("Text"), QStringLiteral("s1"));
      QVERIFY(page);
      typeInto(childNamed<QPlainTextEdit>(page, QStringLiteral("Words")), QStringLiteral("A quick one."));
      expected = tales;
    }
    press(Qt::Key_Escape);
    if (apartMs >= 0)
      QTest::qWait(apartMs);
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == expected; }, kWaitMs));
    if (fromPage)
      QVERIFY(editorSettled());
    // Nothing left waiting takes the author further.
    QTest::qWait(300);
    QVERIFY(expected && _journey.app->top() == expected);
  }

  void makeEditExportAndReadATale() {
    // ---- Creator, "New tale", the title.
    auto *list = _journey.openNewTaleDialog(kWaitMs);
    QVERIFY(list);
    shot(QStringLiteral("title-dialog"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  Fox walk "));
    press(Qt::Key_Return);

    TaleEditorScreen *tales = editorSettled();
    QVERIFY(tales);
    QVERIFY(QTest::qWaitFor([&] { return tales->session()->tale().has_value(); }, kWaitMs));
    const QString taleId = tales->session()->taleId();
    QCOMPARE(tales->titleField()->text(), QStringLiteral("Fox walk"));
    QVERIFY(tales->emptyHint()->isVisible());
    shot(QStringLiteral("tale-editor-empty"));

    // ---- A words page: label, Enter to the words, the words; Escape saves and goes back.
    PageEditorScreen *page = addPage(tales, QStringLiteral("Text"), QStringLiteral("s1"));
    QVERIFY(page);
    typeInto(childNamed<QLineEdit>(page, QStringLiteral("Label")), QStringLiteral("Start"));
    press(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), childNamed<QPlainTextEdit>(page, QStringLiteral("Words")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("The fox wakes by the river."));
    press(Qt::Key_Escape);
    tales = editorSettled();
    QVERIFY(tales);
    QCOMPARE(rowIds(tales), QStringList{"s1"});

    // A second words page from "Add page".
    page = addPage(tales, QStringLiteral("Text"), QStringLiteral("s2"));
    QVERIFY(page);
    typeInto(childNamed<QPlainTextEdit>(page, QStringLiteral("Words")),
             QStringLiteral("The fox swims across."));
    press(Qt::Key_Escape);
    tales = editorSettled();
    QVERIFY(tales);
    QCOMPARE(rowIds(tales), (QStringList{"s1", "s2"}));

    // ---- Leave: the tale is packed, the list shows it.
    press(Qt::Key_Escape);
    list = waitTop<CreatorTaleListScreen>();
    QVERIFY(list);
    std::shared_ptr<TaleStore> library = store();
    SavedTale saved = awaitTask(library->load(taleId));
    QCOMPARE(sceneIds(saved.tale), (QStringList{"s1", "s2"}));
    QCOMPARE(saved.tale.title, QStringLiteral("Fox walk"));
    QCOMPARE(saved.tale.start, QStringLiteral("s1"));

    // ---- A media page whose photo comes through the store, as the media actions write it.
    Tale withPhoto = saved.tale;
    TaleScene heron;
    heron.id = QStringLiteral("s3");
    heron.kind = QStringLiteral("media");
    heron.image = QStringLiteral("assets/s3.png");
    withPhoto.scenes.append(heron);
    awaitTask(library->writePending(taleId, *heron.image, photoBytes()));
    awaitTask(library->saveWords(withPhoto));

    // ---- The tale again from its card (the list reloads after the editor closed).
    TaleListCard *card = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          card = nullptr;
          for (TaleListCard *c : list->findChildren<TaleListCard *>())
            if (c->title() == QStringLiteral("Fox walk") && c->isVisible())
              card = c;
          return card != nullptr;
        },
        kWaitMs));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
    tales = editorSettled();
    QVERIFY(tales);
    QVERIFY(QTest::qWaitFor([&] { return rowIds(tales).size() == 3; }, kWaitMs));

    // The media page: its line at the top, and a label.
    page = openRow(tales, QStringLiteral("s3"));
    QVERIFY(page);
    typeInto(childNamed<QLineEdit>(page, QStringLiteral("Label")), QStringLiteral("Heron"));
    typeInto(childNamed<QPlainTextEdit>(page, QStringLiteral("Line")), QStringLiteral("A heron watches."));
    click(childNamed<QPushButton>(page, QStringLiteral("Top")));
    // ... and a back-to button to the first page, with its own words.
    click(childNamed<NorvaneSwitch>(page, QStringLiteral("Back to")));
    auto *backWords = childNamed<QLineEdit>(page, QStringLiteral("Button words"));
    QVERIFY(backWords);
    QCOMPARE(backWords->text(), QStringLiteral("Back"));
    typeInto(backWords, QStringLiteral("Back to the river"));
    QCOMPARE(page->form().current().backToNext, std::optional<QString>(QStringLiteral("s1")));
    press(Qt::Key_Escape);
    tales = editorSettled();
    QVERIFY(tales);
    QCOMPARE(tileOf(tales, QStringLiteral("s3"))->wayOnText(), QStringLiteral("Back to the river"));

    // The first page asks a choice: two rows, their words, one target picked from the list.
    page = openRow(tales, QStringLiteral("s1"));
    QVERIFY(page);
    click(childNamed<NorvaneSwitch>(page, QStringLiteral("Choices")));
    typeInto(childNamed<QLineEdit>(page, QStringLiteral("First choice")), QStringLiteral("Swim"));
    typeInto(childNamed<QLineEdit>(page, QStringLiteral("Second choice")), QStringLiteral("Watch"));
    QList<PagePicker *> pickers;
    for (PagePicker *picker : page->findChildren<PagePicker *>())
      if (picker->isVisible())
        pickers << picker;
    QCOMPARE(pickers.size(), 2);
    std::sort(pickers.begin(), pickers.end(), [](QWidget *a, QWidget *b) {
      return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    // The second row already goes to the heron; picking it again from the list by keys.
    page->findChild<QScrollArea *>()->ensureWidgetVisible(pickers[1]);
    click(pickers[1]);
    auto *pickList = waitTop<PagePickList>();
    QVERIFY(pickList);
    shot(QStringLiteral("page-picker"));
    QListWidget *rows = pickList->list();
    rows->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 5 && rows->currentRow() != 1; ++i)
      press(rows->currentRow() < 1 ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(rows->currentRow(), 1);
    press(Qt::Key_Return);
    page = editorOn(QStringLiteral("s1"));
    QVERIFY(page);
    const TaleScene first = page->form().current();
    QCOMPARE(first.choices, (QList<TaleChoice>{{QStringLiteral("Swim"), QStringLiteral("s2")},
                                               {QStringLiteral("Watch"), QStringLiteral("s3")}}));
    press(Qt::Key_Escape);
    tales = editorSettled();
    QVERIFY(tales);
    QCOMPARE(tileOf(tales, QStringLiteral("s1"))->wayOnText(), QStringLiteral("2 choices"));

    // ---- Reorder by keys: the heron's handle, reached with Tab, moved up one place.
    QTest::mouseClick(tales->titleField(), Qt::LeftButton);
    TalePageTile *heronRow = tileOf(tales, QStringLiteral("s3"));
    for (int i = 0; i < 30 && QApplication::focusWidget() != heronRow->handle(); ++i)
      press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), heronRow->handle());
    press(Qt::Key_Up);
    QVERIFY(QTest::qWaitFor([&] { return rowIds(tales) == QStringList{"s1", "s3", "s2"}; }, kWaitMs));
    tales = editorSettled();

    // Copy the heron (its photo too), then delete the copy after the question.
    click(tileOf(tales, QStringLiteral("s3"))->copyButton());
    QVERIFY(QTest::qWaitFor([&] { return rowIds(tales) == QStringList{"s1", "s3", "s4", "s2"}; }, kWaitMs));
    tales = editorSettled();
    QVERIFY(awaitTask(library->pendingPaths(taleId)).contains(QStringLiteral("assets/s4.png")));
    click(tileOf(tales, QStringLiteral("s4"))->deleteButton());
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Delete this page?")); }, kWaitMs));
    shot(QStringLiteral("delete-page"));
    click(openDialogButton(QStringLiteral("Delete")));
    QVERIFY(QTest::qWaitFor([&] { return rowIds(tales) == QStringList{"s1", "s3", "s2"}; }, kWaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] { return !awaitTask(library->pendingPaths(taleId)).contains(QStringLiteral("assets/s4.png")); },
        kWaitMs));

    shot(QStringLiteral("tale-editor"));

    // ---- The preview steps: its choice and back-to buttons store the page and open the next.
    page = openRow(tales, QStringLiteral("s1"));
    QVERIFY(page);
    shot(QStringLiteral("page-editor-preview"));
    QVERIFY(pressPreviewControl(page, QStringLiteral("Watch")));
    page = editorOn(QStringLiteral("s3"));
    QVERIFY(page);
    QVERIFY(pressPreviewControl(page, QStringLiteral("Back to the river")));
    page = editorOn(QStringLiteral("s1"));
    QVERIFY(page);
    QVERIFY(pressPreviewControl(page, QStringLiteral("Swim")));
    page = editorOn(QStringLiteral("s2"));
    QVERIFY(page);
    // The last page in order has no next step; Escape ends the loop on the page list.
    QVERIFY(!page->previewStage()->fields().onNext);
    press(Qt::Key_Escape);
    tales = editorSettled();
    QVERIFY(tales);

    // ---- Leave: packed, the words draft gone into the file.
    press(Qt::Key_Escape);
    list = waitTop<CreatorTaleListScreen>();
    QVERIFY(list);
    saved = awaitTask(library->load(taleId));
    QCOMPARE(sceneIds(saved.tale), (QStringList{"s1", "s3", "s2"}));
    QCOMPARE(sceneOf(saved.tale, "s3")->text, QStringLiteral("A heron watches."));
    QCOMPARE(sceneOf(saved.tale, "s3")->label, std::optional<QString>(QStringLiteral("Heron")));
    QVERIFY(sceneOf(saved.tale, "s3")->lineAtTop);
    QVERIFY(awaitTask(library->pendingPaths(taleId)).isEmpty());

    // ---- Export from the card; the dialog names where it went.
    QVERIFY(QTest::qWaitFor(
        [&] {
          card = nullptr;
          for (TaleListCard *c : list->findChildren<TaleListCard *>())
            if (c->title() == QStringLiteral("Fox walk") && c->isVisible())
              card = c;
          return card != nullptr;
        },
        kWaitMs));
    click(iconNamed(card, QStringLiteral("Export")));
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Saved")); }, kWaitMs));
    QString exported;
    QDirIterator found(_journey.sandbox->path(), {QStringLiteral("*.nvq")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
      const QString path = found.next();
      if (QFileInfo(path).fileName().startsWith(QStringLiteral("Fox walk-Export-")))
        exported = path;
    }
    QVERIFY2(!exported.isEmpty(), "no exported file in the sandbox");
    shot(QStringLiteral("exported"));
    QVERIFY(dialogSays(QFileInfo(exported).fileName()));
    press(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));

    // The file is a sound ZIP for an ordinary tool.
    ProgramSandbox::Run &unzip =
        _journey.sandbox->start(QStringLiteral("unzip"), {QStringLiteral("-t"), exported}, true);
    QVERIFY(ProgramSandbox::finished(unzip));
    QVERIFY2(unzip.process->exitStatus() == QProcess::NormalExit && unzip.process->exitCode() == 0,
             unzip.out.constData());

    // ---- Back home, the Reader: get the tale from the export folder's list.
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == _journey.home; }, kWaitMs));
    click(_journey.home->findChild<QPushButton *>(QStringLiteral("ReaderButton")));
    auto *reader = waitTop<ReaderListScreen>();
    QVERIFY(reader);
    QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    QStringList idsBefore;
    for (const SavedTale &listed : reader->tales())
      idsBefore << listed.tale.id;
    const qsizetype before = idsBefore.size();
    click(reader->getButton());
    DownloadTaleList *downloads = nullptr;
    QWidget *row = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          downloads = shownDialog() ? shownDialog()->findChild<DownloadTaleList *>() : nullptr;
          row = downloads && !downloads->loading() ? downloads->rowFor(exported) : nullptr;
          return row && row->isVisible();
        },
        kWaitMs));
    click(row);
    QVERIFY(QTest::qWaitFor([&] { return reader->tales().size() == before + 1; }, kWaitMs));
    if (QTest::qWaitFor([] { return shownDialog() != nullptr; }, 2000))
      press(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    QVERIFY(_pickers->asked.isEmpty());

    // The imported copy (a new id beside the author's own, its title told apart from the
    // original's), opened by keys.
    qsizetype importedAt = -1;
    for (qsizetype i = 0; i < reader->tales().size(); ++i)
      if (!idsBefore.contains(reader->tales()[i].tale.id))
        importedAt = i;
    QVERIFY(importedAt >= 0);
    QVERIFY(reader->tales()[importedAt].tale.title.startsWith(QStringLiteral("Fox walk-Import-")));
    TaleListCard *readerCard = reader->cards().value(importedAt);
    QVERIFY(readerCard);
    for (int i = 0; i < 30 && QApplication::focusWidget() != readerCard; ++i)
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : reader, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), readerCard);
    press(Qt::Key_Return);
    auto *overview = waitTop<ReaderVisitScreen>();
    QVERIFY(overview);
    QVERIFY(QTest::qWaitFor([&] { return !overview->loading(); }, kWaitMs));
    auto *head = overview->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    head->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);

    // ---- Played by pressing the choices: Watch, the back-to button, Swim to the end.
    ReaderStage *stage = playing(QStringLiteral("s1"));
    QVERIFY(stage);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    stage = playing(QStringLiteral("s3"));
    QVERIFY(stage);
    QCOMPARE(stage->fields().scene.offeredChoices().size(), 1);
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    QVERIFY(playing(QStringLiteral("s1")));
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    stage = playing(QStringLiteral("s2"));
    QVERIFY(stage);
    QVERIFY(!stage->fields().onNext); // the end of the tale
    press(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == overview; }, kWaitMs));
  }
};

QTEST_MAIN(TestAuthorJourney)
#include "test_author_journey.moc"
