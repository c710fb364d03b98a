// The help catalog and the bold runs of help bodies.

#include "features/home/app_help_catalog.h"

#include <QSet>
#include <QtTest>

// Registers the run list with the meta-type system so a QTest data column can hold it.
Q_DECLARE_METATYPE(QList<HelpBodyRun>)

class TestHelpCatalog : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void catalogHoldsItsEntriesInOrder() {
    // The expected ids in catalog order: 22 entries.
    const QStringList ids = {
        "what_is",    "other_apps",    "creator",    "reader",        "confirm_delete", "phone_theme",
        "tale_theme", "two_choices",   "page_marks", "picture_sound", "text_page",      "preview_controls",
        "page_label", "line",          "drive_link", "drive_clean",   "import_ways",    "tale_files",
        "send_tale",  "visited_pages", "get_tale",   "paths"};
    QStringList got;
    for (const AppHelpSection &s : appHelpCatalog()) {
      got << s.id;
      // QVERIFY2 prints the section id on failure, so a bad entry can be found at once.
      QVERIFY2(!s.title.isEmpty() && !s.body.isEmpty(), qPrintable(s.id));
      // Paragraphs are separated by exactly one empty line.
      QVERIFY2(!s.body.contains(QStringLiteral("\n\n\n")) && !s.body.startsWith(QLatin1Char('\n')),
               qPrintable(s.id));
    }
    QCOMPARE(got, ids);
    // The screen list is the 22 catalog entries plus one more at the end, which gives 23.
    const QList<AppHelpSection> screen = appHelpScreenSections();
    QCOMPARE(screen.size(), 23);
    QCOMPARE(screen.last().id, QStringLiteral("windows_hotkeys"));
  }

  void quotedBodiesAreKeptWordForWord() {
    // fromUtf8 is used because the body holds escaped multi-byte characters that QStringLiteral
    // would not decode the same way.
    QCOMPARE(appHelpById(QStringLiteral("line"))->body,
             QString::fromUtf8(
                 "Optional. The empty box says \xe2\x80\x9cWrite something (optional)\xe2\x80\x9d. Choose "
                 "Bottom or Top. Bottom sits on the bottom of the picture and grows upward. Top sits on "
                 "the top and grows downward. The words stay visible in theater."));
    QCOMPARE(appHelpById(QStringLiteral("drive_link"))->body,
             QStringLiteral(
                 "Link uses your Google account. The app creates the tale file on your Drive. It only sees "
                 "files it created.\n\nUnlink forgets the account on this phone. It does not delete files "
                 "on Drive."));
    QCOMPARE(appHelpById(QStringLiteral("confirm_delete"))->title, QStringLiteral("Confirm before delete"));
    // The earlier check forbids triple line breaks, so each "\n\n" counts one paragraph break: 8
    // paragraphs for reader, 3 for what_is, 5 for the keys section.
    QCOMPARE(appHelpById(QStringLiteral("reader"))->body.count(QStringLiteral("\n\n")), 7);
    QCOMPARE(appHelpById(QStringLiteral("what_is"))->body.count(QStringLiteral("\n\n")), 2);
    QCOMPARE(appHelpKeysSection().body.count(QStringLiteral("\n\n")), 4);
    QVERIFY(
        appHelpKeysSection().body.startsWith(QStringLiteral("These keys work while a tale is playing.\n\n")));
  }

  void lookupIsExact() {
    QCOMPARE(appHelpById(QStringLiteral("paths"))->title, QStringLiteral("Paths"));
    // The hotkeys section appears on the screen but cannot be found by id. Lookup is
    // case-sensitive ("Paths" fails), and an empty id finds nothing.
    QVERIFY(!appHelpById(QStringLiteral("windows_hotkeys")));
    QVERIFY(!appHelpById(QStringLiteral("Paths")));
    QVERIFY(!appHelpById(QString()));
  }

  // A pair of double asterisks turns bold only when it closes on the same line around some text.
  // Unmatched, empty or line-crossing pairs stay in the plain text as written, markers included.
  void boldRuns_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<HelpBodyRun>>("runs");
    QTest::newRow("bold start") << QStringLiteral("**New tale** starts a tale.")
                                << QList<HelpBodyRun>{{"New tale", true}, {" starts a tale.", false}};
    QTest::newRow("plain") << QStringLiteral("No marks.") << QList<HelpBodyRun>{{"No marks.", false}};
    QTest::newRow("unmatched pair") << QStringLiteral("a ** b") << QList<HelpBodyRun>{{"a ** b", false}};
    QTest::newRow("four asterisks") << QStringLiteral("x **** y") << QList<HelpBodyRun>{{"x **** y", false}};
    QTest::newRow("across a line break")
        << QStringLiteral("**one\ntwo** end") << QList<HelpBodyRun>{{"**one\ntwo** end", false}};
    // Each bold run ends at the next closing pair, so "A" and "B" stay separate and " and " stays
    // plain.
    QTest::newRow("two runs, shortest match")
        << QStringLiteral("**A** and **B**")
        << QList<HelpBodyRun>{{"A", true}, {" and ", false}, {"B", true}};
    QTest::newRow("second paragraph")
        << QStringLiteral("One.\n\n**Theater** hides.")
        << QList<HelpBodyRun>{{"One.\n\n", false}, {"Theater", true}, {" hides.", false}};
    // Empty text gives an empty list, not one empty plain run.
    QTest::newRow("empty") << QString() << QList<HelpBodyRun>{};
  }
  void boldRuns() {
    QFETCH(QString, text);
    QFETCH(QList<HelpBodyRun>, runs);
    QCOMPARE(helpBodyRuns(text), runs);
  }

  // Covers every section shown on screen, including the hotkeys one that appHelpById cannot reach.
  void everyBoldRunInTheCatalogIsShort() {
    // A stray pair of asterisks would turn half a paragraph bold.
    for (const AppHelpSection &s : appHelpScreenSections())
      for (const HelpBodyRun &run : helpBodyRuns(s.body)) {
        // Checks that bold runs stay under 30 characters.
        QVERIFY2(!run.bold || run.text.size() < 30, qPrintable(s.id + QStringLiteral(": ") + run.text));
        // A plain run that still contains "**" would mean a marker that was not turned into bold.
        QVERIFY2(run.bold || !run.text.contains(QStringLiteral("**")), qPrintable(s.id));
      }
  }
};

QTEST_GUILESS_MAIN(TestHelpCatalog)
#include "test_help_catalog.moc"
