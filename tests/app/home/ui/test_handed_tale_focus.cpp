// A tale handed to the running app (a file dropped on its window, or named by a second
// start of the program) is imported by the home screen whatever screen shows, and "Saved"
// says so over that screen. Walked on the app root as the program builds it, with the
// app's own start-up services and library: once the person closes "Saved" by keyboard,
// the keyboard is on a control of the screen that shows (the one it was on, or the
// screen's first when none was chosen yet), also when the tale came while another
// program's window was in front, and the next Escape does there what it always does.

#include "features/reader/ui/reader_tale_list.h"
#include "support/app_journey.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

using journey::dialogSays;
using journey::press;
using journey::shownDialog;

namespace {

constexpr int kWaitMs = 20000;

QString describe(const QWidget *w) {
  return w ? QStringLiteral("%1 \"%2\"")
                 .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
           : QStringLiteral("nothing");
}

} // namespace

class TestHandedTaleFocus : public QObject {
  Q_OBJECT
  journey::AppJourney _journey;

private Q_SLOTS:
  void init() {
    QVERIFY(_journey.setUp(nullptr));
    _journey.start({}, QSize(1280, 720));
  }
  void cleanup() { _journey.tearDown(); }

  void keyboardIsBackOnTheScreenAfterSaved_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("fromOutside");
    QTest::addColumn<int>("closeKey");
    for (const char *where : {"home, no control yet", "home, on Reader", "reader list"})
      for (const bool fromOutside : {false, true})
        for (const auto &[key, keyName] :
             {std::pair{int(Qt::Key_Return), "Enter"}, {int(Qt::Key_Escape), "Escape"}})
          QTest::newRow(qPrintable(QStringLiteral("%1, %2, closed by %3")
                                       .arg(QString::fromLatin1(where),
                                            fromOutside ? QStringLiteral("dropped from another window")
                                                        : QStringLiteral("window in front"),
                                            QString::fromLatin1(keyName))))
              << QString::fromLatin1(where) << fromOutside << key;
  }
  void keyboardIsBackOnTheScreenAfterSaved() {
    QFETCH(QString, where);
    QFETCH(bool, fromOutside);
    QFETCH(int, closeKey);
    HomeScreen *home = _journey.waitTop<HomeScreen>();
    QVERIFY(home);
    auto *readerButton = home->findChild<QPushButton *>(QStringLiteral("ReaderButton"));
    QVERIFY(readerButton);
    if (where != QStringLiteral("home, no control yet")) {
      // The person walks to Reader by keyboard.
      QVERIFY(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, kWaitMs));
      for (int i = 0; i < 4 && QApplication::focusWidget() != readerButton; ++i)
        press(Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), readerButton);
    }
    if (where == QStringLiteral("reader list")) {
      press(Qt::Key_Return);
      auto *reader = _journey.waitTop<ReaderListScreen>();
      QVERIFY(reader);
      QVERIFY(QTest::qWaitFor([&] { return !reader->loading(); }, kWaitMs));
    }
    QWidget *screen = _journey.app->top();
    // The control that had the keyboard, if any did.
    QWidget *before = QApplication::focusWidget();
    if (before && !(before->focusPolicy() & Qt::TabFocus))
      before = nullptr;
    QCOMPARE(before == nullptr, where == QStringLiteral("home, no control yet"));

    const QString file = _journey.sandbox->filePath("Dinner.nvq");
    QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"), file));
    // Dropped from a file manager, the tale comes while that program's window is in front;
    // the person comes back to the app once it says "Saved".
    if (fromOutside)
      QApplication::setActiveWindow(nullptr);
    QVERIFY(_journey.handOver(file));
    QVERIFY(QTest::qWaitFor([] { return dialogSays(QStringLiteral("Saved")); }, kWaitMs));
    if (fromOutside) {
      QApplication::setActiveWindow(_journey.app.get());
      QVERIFY(QTest::qWaitForWindowActive(_journey.app.get()));
    }
    press(Qt::Key(closeKey));
    QVERIFY(QTest::qWaitFor([] { return shownDialog() == nullptr; }, kWaitMs));
    QCOMPARE(_journey.app->top(), screen);

    // A control of the screen has the keyboard, not the window or the screen itself.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY2(focused && focused != screen && screen->isAncestorOf(focused) && focused->isVisible() &&
                 focused->isEnabled() && (focused->focusPolicy() & Qt::TabFocus),
             qPrintable(describe(focused)));
    if (before)
      QCOMPARE(focused, before);

    // One Escape does what it does there: the reader's list goes back home; home, the
    // lowest screen, stays.
    QVERIFY(QTest::qWaitFor([&] { return _journey.app->takesBack(); }, kWaitMs));
    press(Qt::Key_Escape);
    if (screen == home) {
      QTest::qWait(50);
      QCOMPARE(_journey.app->top(), home);
      QCOMPARE(shownDialog(), nullptr);
    } else {
      QVERIFY(QTest::qWaitFor([&] { return _journey.app->top() == home; }, kWaitMs));
    }
  }
};

QTEST_MAIN(TestHandedTaleFocus)
#include "test_handed_tale_focus.moc"
