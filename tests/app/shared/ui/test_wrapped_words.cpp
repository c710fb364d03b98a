// Lines worked out from word advances break where a word-wrapped label breaks them, at
// every width a layout may ask for, and keep every word of the text.

#include "shared/ui/wrapped_words.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QtTest>

namespace {

// How many lines the painter's own word wrap makes of the text at that width.
int qtLineCount(const QFontMetrics &metrics, const QString &text, int width) {
  const QRect room(0, 0, width, 1 << 20);
  const int height = metrics.boundingRect(room, Qt::TextWordWrap, text).height();
  return qMax(1, (height - metrics.height() + metrics.lineSpacing()) / metrics.lineSpacing());
}

QString linesOf(const QString &text, const QList<WrappedWords::Line> &lines) {
  QStringList out;
  for (const WrappedWords::Line &line : lines)
    out << text.mid(line.start, line.length);
  return out.join(QLatin1Char('|'));
}

} // namespace

class TestWrappedWords : public QObject {
  Q_OBJECT
private slots:
  void breaksWhereTheLabelBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("a note") << QStringLiteral("Page 12 \"The old mill by the river\" leads back to page 3, "
                                              "so a reader can go round and round there");
    QTest::newRow("one word") << QStringLiteral("Nowhere");
    QTest::newRow("line breaks") << QStringLiteral(
        "First line of the note\nand the second one, a little longer");
    QTest::newRow("double spaces") << QStringLiteral("Words  with  two  spaces  between  them  all  along");
    QTest::newRow("a word wider than the line")
        << QStringLiteral("Short words then averyveryverylongwordwithoutanyspaceatall and more");
    QTest::newRow("empty") << QString();
  }
  void breaksWhereTheLabelBreaks() {
    QFETCH(QString, text);
    const QFont font(QStringLiteral("Sans"), 13);
    const QFontMetrics metrics(font);
    QHash<QString, qreal> known;
    const WrappedWords wrapped(text, QFontMetricsF(font), known);
    for (int width = 30; width <= 1500; width += 3) {
      QVERIFY2(wrapped.lineCount(width) == qtLineCount(metrics, text, width),
               qPrintable(QStringLiteral("at %1: %2 lines against %3")
                              .arg(width)
                              .arg(wrapped.lineCount(width))
                              .arg(qtLineCount(metrics, text, width))));
      const QList<WrappedWords::Line> lines = wrapped.lines(width);
      QCOMPARE(lines.size(), wrapped.lineCount(width));
      // Every word is kept, in order; only the spaces where a line breaks are left out.
      QString joined = linesOf(text, lines);
      joined.replace(QLatin1Char('|'), QLatin1Char(' '));
      QCOMPARE(joined.simplified(), text.simplified());
      for (const WrappedWords::Line &line : lines) {
        const QString shown = text.mid(line.start, line.length);
        QVERIFY2(!shown.contains(QLatin1Char(' ')) || metrics.horizontalAdvance(shown) <= width + 2,
                 qPrintable(shown));
      }
    }
  }

  // A line break ends a line even where the next word would fit, and a closing one leaves
  // an empty line, as the label shows it.
  void lineBreaksStandWhereTheyAre() {
    const QFont font(QStringLiteral("Sans"), 13);
    const QFontMetrics metrics(font);
    QHash<QString, qreal> known;
    const QString text = QStringLiteral("a\n\nb c\n");
    const WrappedWords wrapped(text, QFontMetricsF(font), known);
    QCOMPARE(linesOf(text, wrapped.lines(1000)), QStringLiteral("a||b c|"));
    QCOMPARE(wrapped.lineCount(1000), qtLineCount(metrics, text, 1000));
  }
};

QTEST_MAIN(TestWrappedWords)
#include "test_wrapped_words.moc"
