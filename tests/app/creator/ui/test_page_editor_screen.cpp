// The page editor as a user drives it: the form's edits reach the stored page and the
// answer, the page steps and their keys, discarding a page that cannot be saved, a failed
// save, the choice rows and the live preview.
#include "app/creator/creator_tales.h"
#include "features/creator/creator_errors.h"
#include "features/creator/ui/page_editor_screen.h"
#include "support/dialog_text.h"

#include "features/creator/ui/page_picker.h"
#include "shared/ui/title_bar.h"

#include "features/reader/ui/reader_stage.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/icon_button.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"
#include "support/screen_shots.h"

#include <QCoroSignal>

#include "shared/ui/switch_button.h"
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <stdexcept>

namespace {

template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

TaleScene page(const QString &id, const QString &text = QStringLiteral("words")) {
  return creatorPage(id, QStringLiteral("text"), text);
}

Tale taleOf(QList<TaleScene> scenes) {
  return creatorTale(std::move(scenes));
}

Tale threePages() {
  return taleOf({page(QStringLiteral("a"), QStringLiteral("First words")), page(QStringLiteral("b")),
                 page(QStringLiteral("c"), QStringLiteral("Last words"))});
}

QString dialogText() {
  return openDialogText();
}

template <typename W> W *named(QWidget *root, const QString &name) {
  for (W *w : root->findChildren<W *>())
    if (w->isVisibleTo(root) && (w->accessibleName() == name || w->toolTip() == name))
      return w;
  return nullptr;
}

NorvaneSwitch *switchNamed(QWidget *root, const QString &text) {
  for (NorvaneSwitch *box : root->findChildren<NorvaneSwitch *>())
    if (box->text() == text)
      return box;
  return nullptr;
}

QPushButton *buttonNamed(QWidget *root, const QString &text) {
  for (QPushButton *b : root->findChildren<QPushButton *>())
    if (b->text() == text)
      return b;
  return nullptr;
}

bool labelShown(QWidget *root, const QString &text) {
  for (QLabel *label : root->findChildren<QLabel *>())
    if (label->text() == text && label->isVisibleTo(root))
      return true;
  return false;
}

// A window with a page stack and the editor pushed on it, as the tale editor opens it.
struct Harness {
  std::unique_ptr<QWidget> window;
  PageStack *stack = nullptr;
  QList<TaleScene> saved;
  int failures = 0;                  // saves still to fail
  QObject *hold = nullptr;           // when set, a save waits until its name changes
  int started = 0;                   // saves begun
  QHash<QString, QByteArray> thumbs; // page id to its small picture
  std::optional<QCoro::Task<std::optional<PageEditResult>>> opened;

  PageEditorScreen *open(const Tale &tale, const QString &pageId, QSize size = QSize(800, 600),
                         QString mediaProblem = {}) {
    window = std::make_unique<QWidget>();
    NorvaneStyle::apply(window.get(), QStringLiteral("Norvane"));
    window->resize(size);
    stack = new PageStack(window.get());
    stack->setGeometry(window->rect());
    auto *home = new QWidget();
    home->setObjectName(QStringLiteral("home"));
    stack->push(home);
    window->show();
    QApplication::setActiveWindow(window.get());
    PageEditorRequest request;
    request.tale = tale;
    for (const TaleScene &s : tale.scenes)
      if (s.id == pageId)
        request.page = s;
    request.mediaProblem = std::move(mediaProblem);
    PageEditorActions actions;
    actions.onSave = [this](TaleScene scene) -> QCoro::Task<> {
      ++started;
      if (failures > 0) {
        --failures;
        throw std::runtime_error("disk full");
      }
      if (hold) {
        auto released = qCoro(hold, &QObject::objectNameChanged);
        co_await std::move(released);
      }
      saved.append(scene);
    };
    actions.onAsset = [](QString, std::optional<QByteArray>) -> QCoro::Task<> { co_return; };
    actions.confirmDelete = []() -> QCoro::Task<bool> { co_return true; };
    actions.thumbFor = [this](TaleScene scene) -> QCoro::Task<std::optional<QByteArray>> {
      if (!thumbs.contains(scene.id))
        co_return std::nullopt;
      const QByteArray bytes = thumbs.value(scene.id);
      co_return bytes;
    };
    opened = openPageEditor(home, std::move(request), std::move(actions));
    if (!spinUntil([this] { return qobject_cast<PageEditorScreen *>(stack->top()) != nullptr; }))
      return nullptr;
    return qobject_cast<PageEditorScreen *>(stack->top());
  }

  std::optional<PageEditResult> answer() { return awaitTask(std::move(*opened)); }
};

void type(QWidget *field, const QString &text) {
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(field, text);
}

} // namespace

class TestPageEditorScreen : public QObject {
  Q_OBJECT
private slots:
  // Label, words, choice words and targets typed in the form are what is stored and
  // answered; "Next page" names the following page.
  void formEditsReachAnswer() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    type(named<QLineEdit>(screen, QStringLiteral("Label")), QStringLiteral(" Cave "));
    auto *words = named<QPlainTextEdit>(screen, QStringLiteral("Words"));
    words->selectAll();
    type(words, QStringLiteral("Dark inside"));
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    type(named<QLineEdit>(screen, QStringLiteral("First choice")), QStringLiteral("Go left"));
    type(named<QLineEdit>(screen, QStringLiteral("Second choice")), QStringLiteral("Go right"));
    QTest::mouseClick(named<IconButton>(screen, QStringLiteral("Next page")), Qt::LeftButton);

    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->openId, std::optional<QString>(QStringLiteral("c")));
    QVERIFY(!answer->deleted);
    QCOMPARE(answer->scene.text, QStringLiteral("Dark inside"));
    QCOMPARE(answer->scene.label, std::optional<QString>(QStringLiteral("Cave")));
    const QList<TaleChoice> expected{{QStringLiteral("Go left"), QStringLiteral("a")},
                                     {QStringLiteral("Go right"), QStringLiteral("c")}};
    QCOMPARE(answer->scene.choices, expected);
    QCOMPARE(answer->scene.next, std::nullopt);
    QCOMPARE(h.saved.size(), 1);
    QCOMPARE(h.saved[0], answer->scene);
  }

  // On opening the keyboard is in the words (or the line), at their end: typing adds to
  // them and Space is a space, not a press of the first switch.
  void theWordsHaveTheKeyboardOnOpening_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::newRow("text page") << "text"
                               << "Words";
    QTest::newRow("media page") << "media"
                                << "Line";
  }
  void theWordsHaveTheKeyboardOnOpening() {
    QFETCH(QString, kind);
    QFETCH(QString, field);
    TaleScene only = creatorPage(QStringLiteral("a"), kind, QStringLiteral("Fox"));
    if (kind != QLatin1String("text"))
      only.image = QStringLiteral("assets/a.jpg");
    Harness h;
    PageEditorScreen *screen = h.open(taleOf({only, page(QStringLiteral("b"))}), QStringLiteral("a"));
    QVERIFY(screen);
    auto *words = named<QPlainTextEdit>(screen, field);
    QVERIFY(words);
    QVERIFY(spinUntil([words] { return QApplication::focusWidget() == words; }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" den"));
    QCOMPARE(words->toPlainText(), QStringLiteral("Fox den"));
    QVERIFY(!switchNamed(screen, QStringLiteral("Theater"))->isChecked());
  }

  // The preview leaves room for the form: the label and the words are in sight without
  // scrolling, landscape, portrait and small.
  void firstFieldsInSightUnderThePreview_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("720x1280") << QSize(720, 1280);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void firstFieldsInSightUnderThePreview() {
    QFETCH(QSize, size);
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"), size);
    QVERIFY(screen);
    QTest::qWait(50);
    ReaderStage *stage = screen->previewStage();
    QVERIFY(stage);
    QVERIFY(stage->height() <= size.height() / 2);
    // Still the window's proportion.
    QVERIFY(qAbs(stage->width() * size.height() - stage->height() * size.width()) <=
            size.width() + size.height());
    auto *scroll = screen->findChild<QScrollArea *>();
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    const QList<QWidget *> fields{named<QLineEdit>(screen, QStringLiteral("Label")),
                                  named<QPlainTextEdit>(screen, QStringLiteral("Words"))};
    for (QWidget *field : fields) {
      QVERIFY(field);
      // At least the field's smallest height (the words' first two lines) shows.
      const int shown = field->minimumHeight() > 0 ? field->minimumHeight() : field->height();
      const QRect at(field->mapTo(scroll->viewport(), QPoint(0, 0)), QSize(field->width(), shown));
      QVERIFY2(scroll->viewport()->rect().contains(at), qPrintable(field->accessibleName()));
    }
  }

  // The switches' subtitles are secondary: the on-surface colour at 70 %, while the
  // screen's other texts take the full colour.
  void switchSubtitlesAreSecondary() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    const QColor onSurface = NorvaneStyle::themeOf(screen).colorScheme.onSurface;
    QColor secondary = onSurface;
    secondary.setAlphaF(0.7f);
    for (const QString &text : {QStringLiteral("One button. The choices below wait."),
                                QStringLiteral("Otherwise a tap turns the page.")}) {
      QLabel *note = nullptr;
      for (QLabel *label : screen->findChildren<QLabel *>())
        if (label->text() == text)
          note = label;
      QVERIFY2(note, qPrintable(text));
      QCOMPARE(note->palette().color(QPalette::WindowText), secondary);
    }
    QCOMPARE(switchNamed(screen, QStringLiteral("Choices"))->palette().color(QPalette::WindowText),
             onSurface);
  }

  // Left and Right step only outside text fields, and only where a step is shown.
  void pageKeys_data() {
    QTest::addColumn<QString>("pageId");
    QTest::addColumn<bool>("inTextField");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("opens"); // empty: no step
    QTest::newRow("right outside field") << "b" << false << int(Qt::Key_Right) << "c";
    QTest::newRow("left outside field") << "b" << false << int(Qt::Key_Left) << "a";
    QTest::newRow("left in field moves the cursor") << "b" << true << int(Qt::Key_Left) << "";
    QTest::newRow("right in field moves the cursor") << "b" << true << int(Qt::Key_Right) << "";
    QTest::newRow("no previous on the start page") << "a" << false << int(Qt::Key_Left) << "";
    QTest::newRow("no next on the last page") << "c" << false << int(Qt::Key_Right) << "";
  }
  void pageKeys() {
    QFETCH(QString, pageId);
    QFETCH(bool, inTextField);
    QFETCH(int, key);
    QFETCH(QString, opens);
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), pageId);
    QVERIFY(screen);
    QWidget *target = inTextField
                          ? static_cast<QWidget *>(named<QLineEdit>(screen, QStringLiteral("Label")))
                          : static_cast<QWidget *>(named<NorvaneSwitch>(screen, QStringLiteral("Theater")));
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key(key));
    if (opens.isEmpty()) {
      QTest::qWait(50);
      QVERIFY(h.saved.isEmpty());
      QCOMPARE(h.stack->top(), screen);
      return;
    }
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->openId, std::optional<QString>(opens));
  }

  void stepButtonsFollowThePosition() {
    Harness h;
    PageEditorScreen *first = h.open(threePages(), QStringLiteral("a"));
    QVERIFY(first);
    QVERIFY(!named<IconButton>(first, QStringLiteral("Previous page")));
    QVERIFY(named<IconButton>(first, QStringLiteral("Next page")));
    Harness h2;
    PageEditorScreen *last = h2.open(threePages(), QStringLiteral("c"));
    QVERIFY(named<IconButton>(last, QStringLiteral("Previous page")));
    QVERIFY(!named<IconButton>(last, QStringLiteral("Next page")));
    QVERIFY(!last->previewStage()->fields().onNext);
  }

  // A text page without words cannot be left: no steps, no "New page", and Back asks to
  // discard; "Cancel" keeps the screen, "Discard" answers the page as deleted.
  void emptyPageAsksToDiscard() {
    Tale tale = threePages();
    tale.scenes[1].text.clear();
    Harness h;
    PageEditorScreen *screen = h.open(tale, QStringLiteral("b"));
    QVERIFY(screen);
    QVERIFY(!named<IconButton>(screen, QStringLiteral("Next page"))->isEnabled());
    QVERIFY(!buttonNamed(screen, QStringLiteral("New page"))->isVisibleTo(screen));
    QVERIFY(!screen->previewStage()->fields().onNext && !screen->previewStage()->fields().onBack);
    ACCESSIBLE_NAMES_CHECK(screen);

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen, Qt::Key_Escape);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Discard")) != nullptr; }));
    QVERIFY(dialogText().contains(QStringLiteral("Discard this page?")));
    QVERIFY(dialogText().contains(
        QStringLiteral("This page cannot be saved. Discard removes it from the tale.")));
    QTest::mouseClick(openDialogButton(QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(h.stack->top(), screen);

    // The back arrow asks again once the first question has ended (pressing while it is
    // still ending does nothing).
    IconButton *back = named<IconButton>(screen, QStringLiteral("Back"));
    QVERIFY(spinUntil([back] {
      if (!openDialogButton(QStringLiteral("Discard")))
        QTest::mouseClick(back, Qt::LeftButton);
      return openDialogButton(QStringLiteral("Discard")) != nullptr;
    }));
    QTest::mouseClick(openDialogButton(QStringLiteral("Discard")), Qt::LeftButton);
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QVERIFY(answer->deleted);
    QCOMPARE(answer->scene.id, QStringLiteral("b"));
    QVERIFY(h.saved.isEmpty());
  }

  // Escape on a page that can be left saves it and ends the loop (no page named).
  void escapeSavesAndLeaves() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    QTest::keyClick(screen, Qt::Key_Escape);
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->openId, std::nullopt);
    QCOMPARE(answer->scene.next, std::optional<QString>(QStringLiteral("c")));
    QCOMPARE(h.saved.size(), 1);
  }

  // A failed save says so and keeps the screen with its edits; the next try leaves.
  void failedSaveStays() {
    Harness h;
    h.failures = 1;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    type(named<QLineEdit>(screen, QStringLiteral("Label")), QStringLiteral("Kept"));
    QTest::mouseClick(named<IconButton>(screen, QStringLiteral("Next page")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }));
    QVERIFY(dialogText().contains(QString::fromUtf8(kCouldNotSaveTale)));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(h.stack->top(), screen);
    QVERIFY(!screen->form().saving());
    QVERIFY(!screen->findChild<BusyCover *>()->isBusy());
    QCOMPARE(named<QLineEdit>(screen, QStringLiteral("Label"))->text(), QStringLiteral("Kept"));

    QTest::mouseClick(named<IconButton>(screen, QStringLiteral("Next page")), Qt::LeftButton);
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->scene.label, std::optional<QString>(QStringLiteral("Kept")));
  }

  // While the page is being stored the cover shows "Saving", the steps, the preview's
  // controls and a second leave do nothing; the answer comes once the save ends.
  void savingBlocksASecondLeave() {
    Harness h;
    QObject gate;
    h.hold = &gate;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(named<IconButton>(screen, QStringLiteral("Next page")), Qt::LeftButton);
    auto *cover = screen->findChild<BusyCover *>();
    QVERIFY(spinUntil([cover] { return cover->isBusy(); }));
    QCOMPARE(cover->text(), QStringLiteral("Saving"));
    QVERIFY(!named<IconButton>(screen, QStringLiteral("Next page"))->isEnabled());
    QVERIFY(!named<IconButton>(screen, QStringLiteral("Delete page"))->isEnabled());
    QVERIFY(!named<NorvaneSwitch>(screen, QStringLiteral("Theater"))->isEnabled());
    screen->previewStage()->fields().onChoose(TaleChoice{QStringLiteral("x"), QStringLiteral("a")});
    screen->previewStage()->fields().onToggleChrome();
    QVERIFY(screen->chrome());
    QTest::keyClick(screen, Qt::Key_Escape);
    QTest::keyClick(screen, Qt::Key_Left);
    QCOMPARE(h.stack->top(), screen);

    QVERIFY(spinUntil([&h] { return h.started == 1; }));
    QCOMPARE(h.stack->top(), screen);
    gate.setObjectName(QStringLiteral("go"));
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->openId, std::optional<QString>(QStringLiteral("c")));
    QCOMPARE(h.saved.size(), 1);
  }

  // Rows: two to start, up to ten with their names, removal only above two, and a move
  // carries words and target together.
  void choiceRows() {
    Tale tale = threePages();
    Harness h;
    PageEditorScreen *screen = h.open(tale, QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    QVERIFY(named<QLineEdit>(screen, QStringLiteral("First choice")));
    QVERIFY(named<QLineEdit>(screen, QStringLiteral("Second choice")));
    QVERIFY(!named<IconButton>(screen, QStringLiteral("Remove choice")));
    QPushButton *add = buttonNamed(screen, QStringLiteral("Add choice"));
    for (int i = 0; i < 8; ++i)
      QTest::mouseClick(add, Qt::LeftButton);
    // New rows show once the event loop has run.
    QVERIFY(spinUntil([screen] { return named<QLineEdit>(screen, QStringLiteral("Choice 10")) != nullptr; }));
    QVERIFY(named<QLineEdit>(screen, QStringLiteral("Third choice")));
    QVERIFY(named<QLineEdit>(screen, QStringLiteral("Choice 10")));
    QVERIFY(!add->isEnabled());
    QVERIFY(labelShown(screen, QStringLiteral("A page holds 10 choices.")));
    QCOMPARE(screen->form().choices()[2].target, QStringLiteral("a"));
    QVERIFY(named<IconButton>(screen, QStringLiteral("Remove choice")));
    ACCESSIBLE_NAMES_CHECK(screen);

    type(named<QLineEdit>(screen, QStringLiteral("First choice")), QStringLiteral("one"));
    // The first row's handle moves it down by keyboard.
    QList<IconButton *> handles;
    for (IconButton *b : screen->findChildren<IconButton *>())
      if (b->label() == QStringLiteral("Move choice"))
        handles.append(b);
    QVERIFY(!handles.isEmpty());
    IconButton *firstHandle = nullptr;
    for (IconButton *b : handles)
      if (b->property("choiceRow").toInt() == 0)
        firstHandle = b;
    firstHandle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(firstHandle, Qt::Key_Down);
    QCOMPARE(screen->form().choices()[1], (ChoiceDraft{QStringLiteral("one"), QStringLiteral("a")}));
    QCOMPARE(named<QLineEdit>(screen, QStringLiteral("Second choice"))->text(), QStringLiteral("one"));
    QCOMPARE(named<QLineEdit>(screen, QStringLiteral("First choice"))->text(), QString());

    // Dragging the second row's handle onto the fourth row puts it there.
    IconButton *secondHandle = nullptr, *fourthHandle = nullptr;
    for (IconButton *b : handles) {
      if (b->property("choiceRow").toInt() == 1)
        secondHandle = b;
      if (b->property("choiceRow").toInt() == 3)
        fourthHandle = b;
    }
    const QPoint onFourth = secondHandle->mapFrom(
        screen->window(), fourthHandle->mapTo(screen->window(), fourthHandle->rect().center()));
    QTest::mousePress(secondHandle, Qt::LeftButton, {}, secondHandle->rect().center());
    QTest::mouseRelease(secondHandle, Qt::LeftButton, {}, onFourth);
    QCOMPARE(screen->form().choices()[3], (ChoiceDraft{QStringLiteral("one"), QStringLiteral("a")}));
    QCOMPARE(named<QLineEdit>(screen, QStringLiteral("Fourth choice"))->text(), QStringLiteral("one"));

    QTest::mouseClick(named<IconButton>(screen, QStringLiteral("Remove choice")), Qt::LeftButton);
    QCOMPARE(screen->form().choices().size(), 9);
    QVERIFY(add->isEnabled());
    QVERIFY(!labelShown(screen, QStringLiteral("A page holds 10 choices.")));
  }

  // "Back to" fills in "Back", dims the choices (which keep their words), and the stored
  // page has the back-to link and no next page.
  void backToWins() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    type(named<QLineEdit>(screen, QStringLiteral("First choice")), QStringLiteral("kept"));
    auto *words = named<QLineEdit>(screen, QStringLiteral("Button words"));
    // The fields start hidden; the switch shows them.
    QVERIFY(!words);
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Back to")), Qt::LeftButton);
    words = named<QLineEdit>(screen, QStringLiteral("Button words"));
    QVERIFY(words);
    QCOMPARE(words->text(), QStringLiteral("Back"));
    QVERIFY(!switchNamed(screen, QStringLiteral("Choices"))->isEnabled());
    QCOMPARE(screen->form().choices()[0].words, QStringLiteral("kept"));
    QCOMPARE(screen->previewStage()->fields().scene.offeredChoices().size(), 1);

    QTest::keyClick(screen, Qt::Key_Escape);
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->scene.backToText, std::optional<QString>(QStringLiteral("Back")));
    QCOMPARE(answer->scene.backToNext, std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(answer->scene.next, std::nullopt);
    QCOMPARE(answer->scene.choices.size(), 2);
  }

  // A page alone in its tale can neither branch nor go back, and has no steps.
  void onePageTale() {
    Harness h;
    PageEditorScreen *screen = h.open(taleOf({page(QStringLiteral("solo"))}), QStringLiteral("solo"));
    QVERIFY(screen);
    QVERIFY(!switchNamed(screen, QStringLiteral("Back to"))->isEnabled());
    QVERIFY(!switchNamed(screen, QStringLiteral("Choices"))->isEnabled());
    QVERIFY(labelShown(screen, QStringLiteral("Add another page before this one can go back.")));
    QVERIFY(labelShown(screen, QStringLiteral("Add another page before this one can branch.")));
    QVERIFY(!named<IconButton>(screen, QStringLiteral("Previous page")));
    QVERIFY(!named<IconButton>(screen, QStringLiteral("Next page")));
  }

  // The preview follows the form: words reach the running stage, a new button restarts
  // it, Theater hides the arrows, and a choice in the preview stores and opens its target.
  void previewFollowsTheForm() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    ReaderStage *stage = screen->previewStage();
    type(named<QLineEdit>(screen, QStringLiteral("First choice")), QStringLiteral("Up"));
    QCOMPARE(screen->previewStage(), stage);
    QCOMPARE(stage->fields().scene.choices[0].text, QStringLiteral("Up"));
    QVERIFY(!stage->fields().autoplay);
    QVERIFY(stage->fields().preview);
    QVERIFY(!stage->fields().onLeave);

    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Add choice")), Qt::LeftButton);
    QVERIFY(screen->previewStage() != stage);
    QCOMPARE(screen->previewStage()->fields().scene.choices.size(), 3);

    // Theater sits in the form's column of switches, on its box as they are.
    NorvaneSwitch *theater = named<NorvaneSwitch>(screen, QStringLiteral("Theater"));
    QCOMPARE(theater->mapTo(screen, QPoint(0, 0)).x(),
             switchNamed(screen, QStringLiteral("Back to"))->mapTo(screen, QPoint(0, 0)).x());
    QTest::mouseClick(theater, Qt::LeftButton, {}, QPoint(8, theater->height() / 2));
    QVERIFY(!screen->previewStage()->fields().chrome);
    QTest::mouseClick(theater, Qt::LeftButton, {}, QPoint(8, theater->height() / 2));
    QVERIFY(screen->previewStage()->fields().chrome);

    screen->previewStage()->fields().onChoose(TaleChoice{QStringLiteral("Up"), QStringLiteral("c")});
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->openId, std::optional<QString>(QStringLiteral("c")));
    QCOMPARE(h.saved.size(), 1);
  }

  // "New page" asks the kind and leaves to make it after this page.
  void newPageAsksKind() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("New page")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Media")) != nullptr; }));
    QTest::mouseClick(openDialogButton(QStringLiteral("Media")), Qt::LeftButton);
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QCOMPARE(answer->createKind, std::optional<PageKind>(PageKind::Media));
    QCOMPARE(answer->openId, std::nullopt);
  }

  // "Delete page" under the preview names the pages that lead here and answers deleted.
  void deleteFromPreview() {
    Tale tale = threePages();
    tale.scenes[0].backToText = QStringLiteral("Return");
    tale.scenes[0].backToNext = QStringLiteral("b");
    Harness h;
    PageEditorScreen *screen = h.open(tale, QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(named<IconButton>(screen, QStringLiteral("Delete page")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Delete")) != nullptr; }));
    QVERIFY(dialogText().contains(QStringLiteral("These pages point at it:")));
    QTest::mouseClick(openDialogButton(QStringLiteral("Delete")), Qt::LeftButton);
    const std::optional<PageEditResult> answer = h.answer();
    QVERIFY(answer);
    QVERIFY(answer->deleted);
    QVERIFY(h.saved.isEmpty());
  }

  // A page whose media could not be read still opens, with the reason shown.
  void mediaProblemIsShown() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"), QSize(800, 600),
                                      QStringLiteral("Missing file for assets/b.jpg."));
    QVERIFY(screen);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("OK")) != nullptr; }));
    QVERIFY(dialogText().contains(QStringLiteral("Missing file for assets/b.jpg.")));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCOMPARE(h.stack->top(), screen);
  }

  // The target field opens the page list over the editor: titled with this page's name as
  // typed, the shown page highlighted; a picked row becomes the choice's target.
  void pagePickerPicksTarget() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    type(named<QLineEdit>(screen, QStringLiteral("Label")), QStringLiteral("Cave"));
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    auto *picker = named<PagePicker>(screen, QStringLiteral("Goes to Page 1 \u2014 First words"));
    QVERIFY(picker);
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(spinUntil([&h] { return qobject_cast<PagePickList *>(h.stack->top()) != nullptr; }));
    auto *list = qobject_cast<PagePickList *>(h.stack->top());
    QCOMPARE(list->findChild<TitleBar *>()->title(),
             QStringLiteral("You are selecting a page to go to from Page 2 \u2014 Cave."));
    QCOMPARE(list->list()->accessibleName(),
             QStringLiteral("You are selecting a page to go to from Page 2 \u2014 Cave."));
    QCOMPARE(list->list()->count(), 2);
    QCOMPARE(list->list()->currentRow(), 0);
    QCOMPARE(list->list()->item(1)->text(), QStringLiteral("Page 3 \u2014 Last words"));
    ACCESSIBLE_NAMES_CHECK(list);
    list->list()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list->list(), Qt::Key_Down);
    QTest::keyClick(list->list(), Qt::Key_Return);
    QVERIFY(spinUntil([&h, screen] { return h.stack->top() == screen; }));
    QVERIFY(spinUntil([screen] { return screen->form().choices()[0].target == QStringLiteral("c"); }));
    QCOMPARE(picker->shownId(), QStringLiteral("c"));

    // Leaving the list without a pick changes nothing.
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(spinUntil([&h] { return qobject_cast<PagePickList *>(h.stack->top()) != nullptr; }));
    QTest::keyClick(h.stack->top(), Qt::Key_Escape);
    QVERIFY(spinUntil([&h, screen] { return h.stack->top() == screen; }));
    QCOMPARE(screen->form().choices()[0].target, QStringLiteral("c"));
  }

  // Target fields and the page list show a page's small picture; pages without one and
  // bytes that are no picture show none.
  void targetsShowPictures() {
    Tale tale = threePages();
    tale.scenes[0].image = QStringLiteral("assets/a.png");
    tale.scenes[2].image = QStringLiteral("assets/c.png");
    QImage red(80, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    Harness h;
    h.thumbs = {{QStringLiteral("a"), png}, {QStringLiteral("c"), QByteArray("not a picture")}};
    PageEditorScreen *screen = h.open(tale, QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    auto *first = named<PagePicker>(screen, QStringLiteral("Goes to Page 1 \u2014 First words"));
    auto *second = named<PagePicker>(screen, QStringLiteral("Goes to Page 3 \u2014 Last words"));
    QVERIFY(first && second);
    QVERIFY(spinUntil([first] { return !first->icon().isNull(); }));
    QVERIFY(second->icon().isNull());
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(spinUntil([&h] { return qobject_cast<PagePickList *>(h.stack->top()) != nullptr; }));
    auto *list = qobject_cast<PagePickList *>(h.stack->top());
    QVERIFY(spinUntil([list] { return !list->list()->item(0)->icon().isNull(); }));
    QVERIFY(list->list()->item(1)->icon().isNull());
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(spinUntil([&h, screen] { return h.stack->top() == screen; }));
  }

  // Only the control that has the keyboard focus is marked: the page list draws no frame
  // round itself, neither while the back arrow has the focus nor while it has it (the
  // app's focus ring marks it then). The picked row's bar lies inside the outer band.
  void pageListDrawsNoFocusFrame() {
    Harness h;
    PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"));
    QVERIFY(screen);
    QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
    auto *picker = named<PagePicker>(screen, QStringLiteral("Goes to Page 1 \u2014 First words"));
    QVERIFY(picker);
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(spinUntil([&h] { return qobject_cast<PagePickList *>(h.stack->top()) != nullptr; }));
    auto *pick = qobject_cast<PagePickList *>(h.stack->top());
    QWidget *back = pick->findChild<TitleBar *>()->leadingButton();
    QVERIFY(back);
    const QColor primary = NorvaneStyle::themeOf(pick).colorScheme.primary;
    const auto nearPrimary = [&primary](QColor c) {
      return qAbs(c.red() - primary.red()) + qAbs(c.green() - primary.green()) +
                 qAbs(c.blue() - primary.blue()) <
             60;
    };
    for (QWidget *focused : {back, static_cast<QWidget *>(pick->list())}) {
      focused->setFocus(Qt::TabFocusReason);
      QVERIFY(spinUntil([focused] { return focused->hasFocus(); }));
      const QImage drawn = pick->list()->grab().toImage();
      int marked = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
          const bool band = x < 2 || y < 2 || x >= drawn.width() - 2 || y >= drawn.height() - 2;
          if (band && nearPrimary(drawn.pixelColor(x, y)))
            ++marked;
        }
      QVERIFY2(marked == 0, qPrintable(QStringLiteral("%1 framed pixels with the focus on %2")
                                           .arg(marked)
                                           .arg(focused == back ? "the back arrow" : "the list")));
    }
    QTest::keyClick(pick, Qt::Key_Escape);
    QVERIFY(spinUntil([&h, screen] { return h.stack->top() == screen; }));
  }

  // A media page's line sits at the bottom or the top; the preview follows at once.
  void mediaLinePosition() {
    TaleScene media = page(QStringLiteral("m"), QString());
    media.kind = QStringLiteral("media");
    media.image = QStringLiteral("assets/m.jpg");
    Harness h;
    PageEditorScreen *screen = h.open(taleOf({page(QStringLiteral("a")), media}), QStringLiteral("m"));
    QVERIFY(screen);
    QVERIFY(named<QPlainTextEdit>(screen, QStringLiteral("Line")));
    QVERIFY(buttonNamed(screen, QStringLiteral("Bottom"))->isChecked());
    QTest::mouseClick(buttonNamed(screen, QStringLiteral("Top")), Qt::LeftButton);
    QVERIFY(buttonNamed(screen, QStringLiteral("Top"))->isChecked());
    QVERIFY(!buttonNamed(screen, QStringLiteral("Bottom"))->isChecked());
    QVERIFY(screen->previewStage()->fields().scene.lineAtTop);
    // A media page with a picture can be left without words.
    QVERIFY(buttonNamed(screen, QStringLiteral("New page"))->isVisibleTo(screen));
    ACCESSIBLE_NAMES_CHECK(screen);
  }

  // Opt-in pictures for a look by eye at the three window sizes.
  void shots() {
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("set NORVANE_SHOTS to a folder to take the pictures");
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      Harness h;
      PageEditorScreen *screen = h.open(threePages(), QStringLiteral("b"), size);
      QVERIFY(screen);
      QTest::mouseClick(switchNamed(screen, QStringLiteral("Choices")), Qt::LeftButton);
      type(named<QLineEdit>(screen, QStringLiteral("First choice")), QStringLiteral("Into the cave"));
      QTest::qWait(100);
      saveShot(h.window.get(), QStringLiteral("page_editor_%1x%2").arg(size.width()).arg(size.height()));
      auto *scroll = screen->findChild<QScrollArea *>();
      scroll->ensureWidgetVisible(named<QLineEdit>(screen, QStringLiteral("Label")), 0, 0);
      QTest::qWait(50);
      saveShot(h.window.get(), QStringLiteral("page_editor_form_%1x%2").arg(size.width()).arg(size.height()));
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      QTest::qWait(50);
      saveShot(h.window.get(), QStringLiteral("page_editor_end_%1x%2").arg(size.width()).arg(size.height()));
    }
  }
};

QTEST_MAIN(TestPageEditorScreen)
#include "test_page_editor_screen.moc"
