// The app root's stack of full-screen pages and the back action.

#include "app.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A page that may refuse the back action and may use Escape itself.
class Page : public QWidget {
public:
  bool refuseBack = false;
  bool usesEscape = false;
  int backAsked = 0;
  QLineEdit *field;

  Page() : field(new QLineEdit(this)) { (new QVBoxLayout(this))->addWidget(field); }

protected:
  void closeEvent(QCloseEvent *event) override {
    ++backAsked;
    if (refuseBack)
      event->ignore();
  }
  void keyPressEvent(QKeyEvent *event) override {
    if (usesEscape && event->key() == Qt::Key_Escape)
      event->accept();
    else
      QWidget::keyPressEvent(event);
  }
};
} // namespace

class TestHostAppRoot : public QObject {
  Q_OBJECT
private slots:
  void pushAndPop() {
    engine::Messenger messenger;
    NorvaneApp app(messenger);
    app.resize(640, 400);
    auto *home = new Page;
    app.push(home);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QCOMPARE(&app.messenger(), &messenger);

    QPointer<Page> second = new Page;
    app.push(second);
    QCOMPARE(app.depth(), 2);
    QCOMPARE(app.top(), second.data());
    // Pages fill the root.
    QTRY_COMPARE(second->geometry(), app.rect());
    QVERIFY(second->isVisible());
    QVERIFY(!home->isVisible());

    app.pop();
    QCOMPARE(app.depth(), 1);
    QCOMPARE(app.top(), home);
    QVERIFY(home->isVisible());
    QTRY_VERIFY(second.isNull());

    // The first page stays whatever happens.
    app.pop();
    QVERIFY(!app.maybePop());
    QCOMPARE(app.depth(), 1);
    QCOMPARE(home->backAsked, 0);
  }

  void escapeIsTheBackAction_data() {
    QTest::addColumn<bool>("refuseBack");
    QTest::addColumn<bool>("usesEscape");
    QTest::addColumn<int>("depthAfter");
    QTest::addColumn<int>("backAsked");
    QTest::newRow("page leaves") << false << false << 1 << 1;
    QTest::newRow("page refuses") << true << false << 2 << 1;
    QTest::newRow("page uses Escape itself") << false << true << 2 << 0;
  }
  void escapeIsTheBackAction() {
    QFETCH(bool, refuseBack);
    QFETCH(bool, usesEscape);
    QFETCH(int, depthAfter);
    QFETCH(int, backAsked);
    engine::Messenger messenger;
    NorvaneApp app(messenger);
    auto *home = new Page;
    app.push(home);
    auto *page = new Page;
    page->refuseBack = refuseBack;
    page->usesEscape = usesEscape;
    app.push(page);
    // Escape pressed in a text field of the page travels up to the root.
    QTest::keyClick(page->field, Qt::Key_Escape);
    QCOMPARE(app.depth(), depthAfter);
    QCOMPARE(page->backAsked, backAsked);
    // At the first page Escape does nothing.
    if (depthAfter == 1) {
      QTest::keyClick(home->field, Qt::Key_Escape);
      QCOMPARE(app.depth(), 1);
      QCOMPARE(home->backAsked, 0);
    }
  }
};

QTEST_MAIN(TestHostAppRoot)
#include "test_host_app_root.moc"
