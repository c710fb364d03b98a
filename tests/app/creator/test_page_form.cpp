/*
 * Checks PageForm, the editable state of one tale page: what its choice rows, back-to link and
 * switches start with, how the setters change them, and that current() builds the page the form
 * shows. Each test makes a tale of pages s1, s2, … with the helpers below, opens a form on one of
 * them, drives setters and compares the form's readings or the built TaleScene. Slots ending in
 * _data feed rows to the slot of the same name through QFETCH, so each row runs that test once.
 * Row limits, naming, steps between pages and the leaving and deleting answers each have a test of
 * their own.
 */
#include "app/creator/creator_tales.h"
#include "features/creator/page_form.h"

#include <QTest>

namespace {

// Builds a page whose words are "words of <id>", so a page's text tells which id it came from; the
// kind defaults to a text page.
TaleScene page(const QString &id, const QString &kind = QStringLiteral("text")) {
  return creatorPage(id, kind, QStringLiteral("words of ") + id);
}

// Takes the scene list by value and moves it into creatorTale, so brace-built lists can be passed
// straight in.
Tale taleOf(QList<TaleScene> scenes) {
  return creatorTale(std::move(scenes));
}

// Collects each row's target in row order, so a whole set of rows compares against one expected
// list.
QStringList targetsOf(const QList<ChoiceDraft> &rows) {
  QStringList targets;
  for (const ChoiceDraft &row : rows)
    targets.append(row.target);
  return targets;
}

// The same for stored choices, reading next, so a built page compares against the same expected
// lists as the form's rows.
QStringList targetsOf(const QList<TaleChoice> &choices) {
  QStringList targets;
  for (const TaleChoice &choice : choices)
    targets.append(choice.next);
  return targets;
}

} // namespace

// Qt Test runs each private slot as a test of its own, in the order they are declared.
class TestPageForm : public QObject {
  Q_OBJECT
private slots:
  // What the form starts with, for tales with 0, 1 and 2 other pages and for stored links.
  void setUp_data() {
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("storedBackTo"); // empty: none
    QTest::addColumn<QStringList>("storedChoices");
    QTest::addColumn<QStringList>("rowTargets");
    QTest::addColumn<QString>("backToTarget");
    QTest::addColumn<bool>("choicesOn");
    QTest::addColumn<bool>("backToOn");

    // With no other page, the rows and back-to can only fall back to the page itself, s1, and both
    // switches stay off.
    QTest::newRow("alone") << 1 << "" << QStringList{} << QStringList{"s1", "s1"} << "s1" << false << false;
    // With one other page, both default rows point at it.
    QTest::newRow("one other page") << 2 << "" << QStringList{} << QStringList{"s2", "s2"} << "s2" << false
                                    << false;
    // Default rows take the other pages in order, s2 then s3, while back-to defaults to the first
    // other page.
    QTest::newRow("two other pages") << 3 << "" << QStringList{} << QStringList{"s2", "s3"} << "s2" << false
                                     << false;
    // Three stored choices come back as three rows, repeats kept, and turn the choices switch on;
    // back-to still shows its default s2.
    QTest::newRow("stored choices") << 3 << "" << QStringList{"s3", "s2", "s3"}
                                    << QStringList{"s3", "s2", "s3"} << "s2" << true << false;
    // A stored back-to shows its own target and turns its switch on, while the rows keep their
    // defaults.
    QTest::newRow("stored back-to") << 3 << "s3" << QStringList{} << QStringList{"s2", "s3"} << "s3" << false
                                    << true;
    // Links to itself or to a page that is gone become what the picker shows.
    QTest::newRow("self and missing targets shown as the first other page")
        << 3 << "s1" << QStringList{"s1", "s9"} << QStringList{"s2", "s2"} << "s2" << true << true;
    // With no other page, even stored self-links show their switches off, so nothing that points
    // back at the page is saved.
    QTest::newRow("alone with self-choices: switches show off")
        << 1 << "s1" << QStringList{"s1", "s1"} << QStringList{"s1", "s1"} << "s1" << false << false;
  }
  // Builds pages s1 up to pageCount, stores the row's links on s1, opens the form on s1, then
  // checks the shown state and that current() saves exactly that.
  void setUp() {
    QFETCH(int, pageCount);
    QFETCH(QString, storedBackTo);
    QFETCH(QStringList, storedChoices);
    QFETCH(QStringList, rowTargets);
    QFETCH(QString, backToTarget);
    QFETCH(bool, choicesOn);
    QFETCH(bool, backToOn);

    QList<TaleScene> scenes;
    for (int i = 1; i <= pageCount; ++i)
      scenes.append(page(QStringLiteral("s") + QString::number(i)));
    // Every stored choice gets the same words, "go"; only the targets differ between rows.
    for (const QString &target : storedChoices)
      scenes[0].choices.append(TaleChoice{QStringLiteral("go"), target});
    if (!storedBackTo.isEmpty())
      scenes[0].backToNext = storedBackTo;
    // The form gets the tale and s1 with its stored links, which the tale's own s1 also carries.
    const PageForm form(taleOf(scenes), scenes[0]);

    QCOMPARE(targetsOf(form.choices()), rowTargets);
    QCOMPARE(form.backToTarget(), backToTarget);
    QCOMPARE(form.choicesShownOn(), choicesOn);
    QCOMPARE(form.backToShownOn(), backToOn);
    // The words read "Back" only when no back-to was stored; with a stored back-to and no stored
    // words they come back empty.
    QCOMPARE(form.backToWords(), storedBackTo.isEmpty() ? QStringLiteral("Back") : QString());
    // Whatever shows is what is saved.
    const TaleScene built = form.current();
    // asksChoice follows the shown switch, so a switch that shows off saves no choices.
    QCOMPARE(built.asksChoice(), choicesOn);
    if (choicesOn)
      QCOMPARE(targetsOf(built.choices), rowTargets);
    QCOMPARE(built.hasBackTo(), backToOn);
    if (backToOn)
      QCOMPARE(built.backToNext, std::optional<QString>(backToTarget));
    // Whatever was stored, no choice the built page offers may lead back to s1, the page being
    // edited.
    for (const TaleChoice &choice : built.offeredChoices())
      QVERIFY(choice.next != QStringLiteral("s1"));
  }

  // The page built from the form, for the switches and positions that decide its links.
  void current_data() {
    QTest::addColumn<int>("index"); // of the edited page in s1..s3
    QTest::addColumn<bool>("choicesOn");
    QTest::addColumn<bool>("backToOn");
    QTest::addColumn<int>("choiceCount");
    QTest::addColumn<QString>("backTo"); // empty: none
    QTest::addColumn<QString>("next");   // empty: none

    // A plain first page continues to the page after it in order, s2.
    QTest::newRow("plain page continues") << 0 << false << false << 0 << ""
                                          << "s2";
    // The last plain page has no next page.
    QTest::newRow("plain last page ends") << 2 << false << false << 0 << ""
                                          << "";
    // With choices on, next is cleared and the two default rows are saved.
    QTest::newRow("choices, no next") << 1 << true << false << 2 << ""
                                      << "";
    // Back-to alone saves its target s1 with no choices and no next.
    QTest::newRow("back-to without choices") << 1 << false << true << 0 << "s1"
                                             << "";
    // With both switches on, the rows and the back-to link are saved together.
    QTest::newRow("back-to keeps the choices") << 1 << true << true << 2 << "s1"
                                               << "";
  }
  void current() {
    QFETCH(int, index);
    QFETCH(bool, choicesOn);
    QFETCH(bool, backToOn);
    QFETCH(int, choiceCount);
    QFETCH(QString, backTo);
    QFETCH(QString, next);

    // Three plain pages; the row's index picks which one is edited.
    const Tale tale = taleOf({page("s1"), page("s2"), page("s3")});
    TaleScene edited = tale.scenes[index];
    // A made-up next on the edited copy shows current() works next out afresh instead of keeping
    // the page's own value.
    edited.next = QStringLiteral("stale");
    PageForm form(tale, edited);
    form.setChoicesOn(choicesOn);
    form.setBackToOn(backToOn);
    // Set after the switches; s1 is another page for the rows that turn back-to on, which edit s2.
    form.setBackToTarget(QStringLiteral("s1"));
    // Leading and trailing spaces are there to show the words are not trimmed.
    form.setChoiceWords(0, QStringLiteral(" left "));

    const TaleScene built = form.current();
    QCOMPARE(built.choices.size(), choiceCount);
    if (choiceCount)
      QCOMPARE(built.choices[0].text, QStringLiteral(" left ")); // words are kept as typed
    // value_or maps no back-to to an empty string, matching the empty column.
    QCOMPARE(built.backToNext.value_or(QString()), backTo);
    if (!backTo.isEmpty())
      QCOMPARE(built.backToText, std::optional<QString>(QStringLiteral("Back")));
    QCOMPARE(built.next.value_or(QString()), next);
  }

  // Words are kept as typed, the label trimmed, a blank label cleared.
  void namedPage() {
    const Tale tale = taleOf({page("s1"), page("s2")});
    PageForm form(tale, tale.scenes[0]);
    // Spaces around the words must survive into the built page.
    form.setLine(QStringLiteral("  Once  "));
    form.setLabel(QStringLiteral("  Cave "));
    QCOMPARE(form.current().text, QStringLiteral("  Once  "));
    QCOMPARE(form.current().label, std::optional<QString>(QStringLiteral("Cave")));
    // The name joins the page number and the trimmed label with an em dash.
    QCOMPARE(form.fromName(), QStringLiteral("Page 1 \u2014 Cave"));
    form.setLabel(QStringLiteral("   "));
    // A label of only spaces is saved as no label at all, and the name falls back to the bare page
    // number.
    QCOMPARE(form.current().label, std::optional<QString>());
    QCOMPARE(form.fromName(), QStringLiteral("Page 1"));
  }

  // The picker offers other pages only; nothing can point a row at this page.
  void targetsStayOnOtherPages() {
    const Tale tale = taleOf({page("s1"), page("s2"), page("s3")});
    // The middle page s2 is edited, so its own id is the one the form must refuse; its default
    // rows are s1 and s3.
    PageForm form(tale, tale.scenes[1]);
    // Pointing a row at the page itself, or at an unknown id, is ignored, so both rows keep their
    // defaults.
    form.setChoiceTarget(0, QStringLiteral("s2"));
    form.setChoiceTarget(1, QStringLiteral("nowhere"));
    // Back-to likewise refuses its own page and keeps its default, the first other page s1.
    form.setBackToTarget(QStringLiteral("s2"));
    QCOMPARE(targetsOf(form.choices()), (QStringList{"s1", "s3"}));
    QCOMPARE(form.backToTarget(), QStringLiteral("s1"));
    // A real other page is taken, even one another row already points at.
    form.setChoiceTarget(1, QStringLiteral("s1"));
    QCOMPARE(targetsOf(form.choices()), (QStringList{"s1", "s1"}));
  }

  // Rows: up to 10, named in order, removed only above 2, moved with their targets.
  void choiceRows() {
    const Tale tale = taleOf({page("s1"), page("s2"), page("s3")});
    // Editing s1, so the other pages are s2 and s3 and the default rows target them in that order.
    PageForm form(tale, tale.scenes[0]);
    form.setChoicesOn(true);
    // Two rows are the floor, so removing from the starting two fails.
    QVERIFY(!form.removeChoice(0));
    // Starting from two rows, eight adds reach the cap of ten.
    for (int i = 2; i < 10; ++i)
      QVERIFY(form.addChoice());
    QVERIFY(!form.canAddChoice());
    QVERIFY(!form.addChoice());
    QCOMPARE(form.choices().size(), 10);
    QCOMPARE(form.choices()[2].target, QStringLiteral("s2")); // a new row targets the first other page

    // The first five names are spelled out and the rest are numbered from 6; choiceName takes a
    // zero-based index.
    const QStringList names{"First choice", "Second choice", "Third choice", "Fourth choice", "Fifth choice",
                            "Choice 6",     "Choice 7",      "Choice 8",     "Choice 9",      "Choice 10"};
    for (int k = 0; k < 10; ++k)
      QCOMPARE(PageForm::choiceName(k), names[k]);

    form.setChoiceWords(1, QStringLiteral("east"));
    // Row 1 started with target s3, so moving it to the last place must carry both its words and
    // s3 along.
    QVERIFY(form.reorderChoices(1, 9));
    QCOMPARE(form.choices()[9], (ChoiceDraft{QStringLiteral("east"), QStringLiteral("s3")}));
    // Index 10 is past the last row and a move to the same place moves nothing; both answer false.
    QVERIFY(!form.reorderChoices(3, 10));
    QVERIFY(!form.reorderChoices(4, 4));

    // Eight removals bring ten rows back to two, where removal stops and adding is allowed again.
    for (int i = 0; i < 8; ++i)
      QVERIFY(form.removeChoice(0));
    QVERIFY(!form.removeChoice(0));
    QCOMPARE(form.choices().size(), 2);
    QVERIFY(form.canAddChoice());
  }

  // What lets a page be left, and which steps show.
  void leavingAndSteps_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("video");
    QTest::addColumn<bool>("canLeave");
    // A text page can be left once it has words that are not blank.
    QTest::newRow("text with words") << "text"
                                     << "hi"
                                     << ""
                                     << "" << true;
    // Words made only of spaces and line breaks count as blank.
    QTest::newRow("text with blank words") << "text"
                                           << "  \n "
                                           << ""
                                           << "" << false;
    // A media page needs a photo or a video; its words do not matter.
    QTest::newRow("media with photo, no words") << "media"
                                                << ""
                                                << "assets/s2.jpg"
                                                << "" << true;
    QTest::newRow("media with video") << "media"
                                      << ""
                                      << ""
                                      << "assets/s2.mp4" << true;
    // Words alone do not let a media page be left.
    QTest::newRow("media with nothing") << "media"
                                        << "words"
                                        << ""
                                        << "" << false;
  }
  // Checks canLeave for each row, that the steps follow it, and that saving turns the steps off.
  void leavingAndSteps() {
    QFETCH(QString, kind);
    QFETCH(QString, words);
    QFETCH(QString, image);
    QFETCH(QString, video);
    QFETCH(bool, canLeave);
    TaleScene middle = page("s2", kind);
    if (!image.isEmpty())
      middle.image = image;
    if (!video.isEmpty())
      middle.video = video;
    // The middle page is edited so that both a previous and a next page exist.
    PageForm form(taleOf({page("s1"), middle, page("s3")}), middle);
    form.setLine(words);
    QCOMPARE(form.canLeave(), canLeave);
    QCOMPARE(form.stepsAllowed(), canLeave);
    // While saving, the steps stay off even where the page could be left.
    form.setSaving(true);
    QVERIFY(!form.stepsAllowed());
  }

  // Checks the previous and next step targets and the "Page n of m" title, which all come from the
  // page's position in the tale.
  void stepsAndTitle() {
    const Tale tale = taleOf({page("s1"), page("s2"), page("s3")});
    PageForm first(tale, tale.scenes[0]);
    // The first page has no previous step, only a next one.
    QCOMPARE(first.previousPageId(), std::optional<QString>());
    QCOMPARE(first.nextPageId(), std::optional<QString>(QStringLiteral("s2")));
    QCOMPARE(first.titleText(), QStringLiteral("Page 1 of 3"));
    PageForm last(tale, tale.scenes[2]);
    QCOMPARE(last.previousPageId(), std::optional<QString>(QStringLiteral("s2")));
    QCOMPARE(last.nextPageId(), std::optional<QString>());
    // A start page that is not first has no previous step either.
    Tale moved = tale;
    moved.start = QStringLiteral("s2");
    QCOMPARE(PageForm(moved, moved.scenes[1]).previousPageId(), std::optional<QString>());
    // A page missing from the tale counts as the first.
    PageForm missing(tale, page("s9"));
    // A page missing from the tale is titled as page 1 yet has no next step.
    QCOMPARE(missing.titleText(), QStringLiteral("Page 1 of 3"));
    QCOMPARE(missing.nextPageId(), std::optional<QString>());
    // The picker names a missing page as number 0 and, with no label, uses its words after the
    // dash.
    QCOMPARE(pickerPageName(tale, page("s9")), QStringLiteral("Page 0 \u2014 words of s9"));
  }

  // Leaving answers the built page; discarding answers the held page, deleted.
  void answers() {
    TaleScene second = page("s2");
    second.image = QStringLiteral("assets/s2.jpg");
    const Tale tale = taleOf({page("s1"), second});
    PageForm form(tale, second);
    form.setLine(QString());
    // Takes a copy of the held scene, so the photo change below starts from what the form holds.
    TaleScene withPhoto = form.scene();
    withPhoto.image = QStringLiteral("assets/s2.png");
    withPhoto.id = QStringLiteral("other"); // the id and kind of the page never change
    // setScene takes the new photo while the form keeps its own id, as the next check shows.
    form.setScene(withPhoto);
    QCOMPARE(form.scene().id, QStringLiteral("s2"));

    // leaving bundles the built page with the page to open next and the kind of page to create.
    const PageEditResult next = form.leaving(QStringLiteral("s1"), PageKind::Media);
    QCOMPARE(next.scene, form.current());
    QCOMPARE(next.openId, std::optional<QString>(QStringLiteral("s1")));
    QCOMPARE(next.createKind, std::optional<PageKind>(PageKind::Media));
    QVERIFY(!next.deleted);

    // deleting answers the held scene, the one with the png set above, marked deleted and with
    // nowhere to go.
    const PageEditResult gone = form.deleting();
    QVERIFY(gone.deleted);
    QCOMPARE(gone.scene.image, std::optional<QString>(QStringLiteral("assets/s2.png")));
    QVERIFY(!gone.openId && !gone.createKind);
  }

  // Turning "Back to" on fills blank words; with no other page neither switch turns on.
  void switches() {
    const Tale two = taleOf({page("s1"), page("s2")});
    PageForm form(two, two.scenes[0]);
    // Words of only spaces count as blank and are filled in when the switch turns on.
    form.setBackToWords(QStringLiteral("  "));
    form.setBackToOn(true);
    QCOMPARE(form.backToWords(), QStringLiteral("Back"));
    // Typed words survive turning the switch off and on again; only blank ones are filled.
    form.setBackToWords(QStringLiteral("Home"));
    form.setBackToOn(false);
    form.setBackToOn(true);
    QCOMPARE(form.backToWords(), QStringLiteral("Home"));

    const Tale one = taleOf({page("s1")});
    // A one-page tale has nothing to link to.
    PageForm alone(one, one.scenes[0]);
    alone.setChoicesOn(true);
    alone.setBackToOn(true);
    QVERIFY(!alone.choicesShownOn() && !alone.backToShownOn() && !alone.canAsk());
    // With the switch refused, the built page carries no choices either.
    QVERIFY(alone.current().choices.isEmpty());
  }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestPageForm)
#include "test_page_form.moc"
