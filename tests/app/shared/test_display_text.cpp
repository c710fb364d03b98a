// Texts from tale files shown in bounded form.

#include "shared/text/display_text.h"

#include <QTest>

class TestDisplayText : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void cuts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("shown");
    const QString e = QString(QChar(0x2026));
    QTest::newRow("short stays whole") << "Pick our dinner" << 20 << "Pick our dinner";
    QTest::newRow("exactly the limit stays whole") << "abcde" << 5 << "abcde";
    QTest::newRow("one over is cut with an ellipsis") << "abcdef" << 5 << QString("abcd" + e);
    QTest::newRow("empty") << "" << 5 << "";
    QTest::newRow("a limit below one still shows the ellipsis") << "abc" << 0 << e;
    // U+1F600 is a surrogate pair: the cut never keeps half of it.
    QTest::newRow("surrogate pair kept whole or dropped")
        << QString("ab" + QString::fromUtf8("\xF0\x9F\x98\x80") + "cd") << 4 << QString("ab" + e);
    // "e" + combining acute: the mark never starts the cut-off part alone.
    QTest::newRow("combining mark stays with its letter")
        << QString("abe" + QString(QChar(0x0301)) + "xyz") << 4 << QString("ab" + e);
  }
  void cuts() {
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, shown);
    QCOMPARE(displayText(text, maxChars), shown);
  }

  void hugeTextsAreCutQuickly() {
    const QString huge(8 * 1024 * 1024, QLatin1Char('x'));
    const QString shown = displayText(huge);
    QCOMPARE(shown.size(), kDisplayTitleChars);
    QVERIFY(shown.endsWith(QChar(0x2026)));
  }
};

QTEST_GUILESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
