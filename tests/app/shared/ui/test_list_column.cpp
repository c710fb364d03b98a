// The column a scroll area fits to its width: rows whose height follows the width are
// measured once at that width, not again each time rows are added below them.

#include "shared/ui/list_column.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A wrapped text that counts how often its height is worked out.
class CountedText : public QLabel {
public:
  explicit CountedText(const QString &text) : QLabel(text) { setWordWrap(true); }
  int heightForWidth(int width) const override {
    ++measured;
    return QLabel::heightForWidth(width);
  }
  mutable int measured = 0;
};

// A row as the lists make them: a widget with its own layout around a wrapped title.
QWidget *row(int number, QList<CountedText *> &texts) {
  auto *row = new QWidget;
  auto *box = new QVBoxLayout(row);
  box->setContentsMargins(8, 8, 8, 8);
  auto *text =
      new CountedText(QStringLiteral("Row %1, a title long enough to wrap in a narrow window").arg(number));
  box->addWidget(text);
  texts << text;
  return row;
}

void settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

} // namespace

class TestListColumn : public QObject {
  Q_OBJECT
private slots:
  void rowsInPlaceAreNotMeasuredAgainAsMoreArrive() {
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.resize(260, 400);
    auto *column = new ListColumn;
    auto *rows = new QVBoxLayout(column);
    scroll.setWidget(column);
    QList<CountedText *> texts;
    for (int i = 0; i < 40; ++i)
      rows->addWidget(row(i, texts));
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    settle();
    const qsizetype placed = texts.size();
    QList<int> before;
    for (const CountedText *text : texts)
      before << text->measured;

    // New rows arrive a few per turn, each batch shown as it comes.
    for (int turn = 0; turn < 4; ++turn) {
      for (int i = 0; i < 5; ++i) {
        QWidget *added = row(int(texts.size()), texts);
        rows->addWidget(added);
        added->show();
      }
      settle();
    }
    for (qsizetype i = 0; i < placed; ++i)
      QCOMPARE(texts[i]->measured, before[i]);

    // The column still holds every row at their wrapped height: the last one is reached.
    QWidget *last = texts.last()->parentWidget();
    QCOMPARE(column->width(), scroll.viewport()->width());
    QVERIFY(texts.last()->height() > texts.last()->fontMetrics().height()); // wrapped
    QVERIFY(last->geometry().bottom() < column->height());
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    settle();
    const QRect shown(last->mapTo(scroll.viewport(), QPoint(0, 0)), last->size());
    QVERIFY(scroll.viewport()->rect().contains(shown));
  }
};

QTEST_MAIN(TestListColumn)
#include "test_list_column.moc"
