// The screens' shared values: the user-facing failure sentence, new tale ids, one-line
// title heads and the brief notice's timing.

#include "features/tale/tale.h"
#include "shared/errors/state_error.h"
#include "shared/notice_timing.h"
#include "shared/platform/file_system.h"
#include "shared/platform/new_tale_id.h"
#include "shared/title_text.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <stdexcept>

Q_DECLARE_METATYPE(std::exception_ptr)

using namespace std::chrono_literals;

class TestScreenKitValues : public QObject {
  Q_OBJECT
private slots:
  // What a message dialog shows for a caught failure.
  void failureSentences() {
    // Sentence-type errors give their sentence unchanged as the dialog text.
    QCOMPARE(failureMessage(StateError(QStringLiteral("Drive upload failed."))),
             QStringLiteral("Drive upload failed."));
    QCOMPARE(failureMessage(TaleFileException(QStringLiteral("This is not a tale file."))),
             QStringLiteral("This is not a tale file."));
    // A plain std::runtime_error also speaks here, unlike in the template form tested below.
    QCOMPARE(failureMessage(std::runtime_error("disk on fire")), QStringLiteral("disk on fire"));
    // A file-system failure keeps its path: the sentence alone would not say which file.
    QCOMPARE(failureMessage(
                 FileSystemException(QStringLiteral("No space left on device"), QStringLiteral("/x/t.nvq"))),
             QStringLiteral("No space left on device: /x/t.nvq"));
    // Non-ASCII sentences survive the trip through what().
    const QString curly = QStringLiteral("The browser did not open \u2014 try again.");
    QCOMPARE(failureMessage(StateError(curly)), curly);
    // what() carries the sentence as UTF-8, so QString::fromUtf8 gets back the em dash unchanged.
    QCOMPARE(QString::fromUtf8(StateError(curly).what()), curly);
  }

  // The exception_ptr overload gives the fallback for a thrown non-exception (42), a sentence
  // error with an empty sentence, and a null pointer.
  void failureSentencesOfCaughtPointers() {
    const QString fallback = QStringLiteral("Could not get the tale.");
    QCOMPARE(
        failureMessage(std::make_exception_ptr(StateError(QStringLiteral("Google sign-in did not finish."))),
                       fallback),
        QStringLiteral("Google sign-in did not finish."));
    QCOMPARE(failureMessage(std::make_exception_ptr(42), fallback), fallback);
    QCOMPARE(failureMessage(std::make_exception_ptr(StateError(QString())), fallback), fallback);
    QCOMPARE(failureMessage(std::exception_ptr(), fallback), fallback);
  }

  // Where only sentence errors may speak (the reader's roads, a chosen file), every other
  // failure shows the fallback: a path or an inner detail never reaches the screen.
  void onlySentenceErrorsSpeakWhenNamed_data() {
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("shown");
    const QString fallback = QStringLiteral("Could not open that tale.");
    QTest::newRow("tale sentence") << std::make_exception_ptr(
                                          TaleFileException(QStringLiteral("This is not a tale file.")))
                                   << QStringLiteral("This is not a tale file.");
    QTest::newRow("state sentence") << std::make_exception_ptr(
                                           StateError(QStringLiteral("Drive upload failed.")))
                                    << QStringLiteral("Drive upload failed.");
    QTest::newRow("file system") << std::make_exception_ptr(
                                        FileSystemException(QStringLiteral("No space left on device"),
                                                            QStringLiteral("/x/t.nvq")))
                                 << fallback;
    QTest::newRow("other exception") << std::make_exception_ptr(std::runtime_error("inflate: bad block"))
                                     << fallback;
    QTest::newRow("not an exception") << std::make_exception_ptr(7) << fallback;
    QTest::newRow("empty sentence") << std::make_exception_ptr(TaleFileException(QString())) << fallback;
    QTest::newRow("none") << std::exception_ptr() << fallback;
  }
  void onlySentenceErrorsSpeakWhenNamed() {
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, shown);
    // The template argument names the one extra sentence type that may speak beside StateError; a
    // FileSystemException or runtime_error gives the fallback here even though the untemplated
    // form shows its text.
    QCOMPARE(failureMessage<TaleFileException>(failure, QStringLiteral("Could not open that tale.")), shown);
  }

  void newTaleIdsAreRandomVersion4UuidsThatNameFiles() {
    // Lowercase hex in 8-4-4-4-12 groups, the version digit 4 leading the third group and 8, 9, a
    // or b leading the fourth.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
      const QString id = newTaleId();
      QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
      QVERIFY(isSafeTaleId(id));
      seen.insert(id);
    }
    // All 64 ids must differ and each must pass isSafeTaleId.
    QCOMPARE(seen.size(), 64);
  }

  void oneLineHeads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxUnits");
    QTest::addColumn<QString>("head");
    QTest::addColumn<bool>("truncated");
    QTest::newRow("short") << QStringLiteral("The cave") << 100 << QStringLiteral("The cave") << false;
    QTest::newRow("exact") << QStringLiteral("abcd") << 4 << QStringLiteral("abcd") << false;
    QTest::newRow("cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd") << true;
    // Each break or tab becomes one space with no collapsing, so "\r\n" turns into two spaces:
    // "a\nb\r\nc\td" gives "a b  c d".
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\td") << 100 << QStringLiteral("a b  c d")
                                 << false;
    QTest::newRow("unicode separators")
        << QStringLiteral("a\u2028b\u2029c") << 100 << QStringLiteral("a b c") << false;
    // An emoji is two UTF-16 units: a cut between them drops the whole character.
    QTest::newRow("surrogate pair") << QStringLiteral("ab\U0001F409c") << 3 << QStringLiteral("ab") << true;
    // With 4 units the emoji fits whole, and truncated is still true because "c" was dropped.
    QTest::newRow("pair kept") << QStringLiteral("ab\U0001F409c") << 4 << QStringLiteral("ab\U0001F409")
                               << true;
    QTest::newRow("empty") << QString() << 10 << QString() << false;
    // Empty text is never truncated, but any text with zero room gives an empty head marked
    // truncated.
    QTest::newRow("zero room") << QStringLiteral("abc") << 0 << QString() << true;
  }
  void oneLineHeads() {
    QFETCH(QString, text);
    QFETCH(int, maxUnits);
    QFETCH(QString, head);
    QFETCH(bool, truncated);
    const OneLineHead result = oneLineHead(text, maxUnits);
    QCOMPARE(result.text, head);
    QCOMPARE(result.truncated, truncated);
  }

  void megabyteTitleKeepsOnlyItsHead() {
    const QString title(4 * 1024 * 1024, QLatin1Char('x'));
    const OneLineHead head = oneLineHead(title, 2048);
    // A 4 Mi-character title cut to 2048 units comes back exactly 2048 units long.
    QCOMPARE(head.text.size(), 2048);
    QVERIFY(head.truncated);
  }

  // Times after the start (ms) and what the notice shows then; "-" is nothing.
  void noticeTiming_data() {
    QTest::addColumn<int>("atMs");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("leftMs");
    // Remaining time is 4000 ms minus the time since showing: 3999 ms after, 1 ms is left, and at
    // exactly 4000 ms the notice is gone.
    QTest::newRow("at once") << 0 << "Saved" << 4000;
    QTest::newRow("nearly over") << 3999 << "Saved" << 1;
    QTest::newRow("over") << 4000 << "-" << -1;
    QTest::newRow("long after") << 60000 << "-" << -1;
    // A clock set back must not keep the notice up for the length of the jump.
    QTest::newRow("clock set back") << -5000 << "-" << -1;
  }
  void noticeTiming() {
    QFETCH(int, atMs);
    QFETCH(QString, shown);
    QFETCH(int, leftMs);
    // A fixed start time keeps the expected values independent of the real clock; only offsets
    // from it matter.
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
    NoticeTiming timing;
    QCOMPARE(timing.length(), 4000ms);
    // Before any show() nothing is shown.
    QVERIFY(!timing.shownAt(start));
    timing.show(QStringLiteral("Saved"), start);
    const QDateTime at = start.addMSecs(atMs);
    QCOMPARE(timing.shownAt(at).value_or(QStringLiteral("-")), shown);
    const auto left = timing.remainingAt(at);
    // -1 stands for "no remaining time", matching the hidden rows.
    QCOMPARE(left ? int(left->count()) : -1, leftMs);
  }

  void newerNoticeReplacesAndRestartsTheTime() {
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
    NoticeTiming timing;
    timing.show(QStringLiteral("Saved"), start);
    // The second show at 3000 ms replaces the text and restarts the clock: at 4500 ms, 1500 ms
    // have passed, leaving 2500 ms, and at 7000 ms its 4000 ms are over.
    timing.show(QStringLiteral("Linked a@b.c."), start.addMSecs(3000));
    QCOMPARE(timing.shownAt(start.addMSecs(4500)), std::optional<QString>(QStringLiteral("Linked a@b.c.")));
    QCOMPARE(timing.remainingAt(start.addMSecs(4500)), std::optional<std::chrono::milliseconds>(2500ms));
    QVERIFY(!timing.shownAt(start.addMSecs(7000)));
    timing.show(QStringLiteral("Saved"), start);
    // hide() clears the notice even inside its shown window.
    timing.hide();
    QVERIFY(!timing.shownAt(start));
  }
};

QTEST_GUILESS_MAIN(TestScreenKitValues)
#include "test_screen_kit_values.moc"
