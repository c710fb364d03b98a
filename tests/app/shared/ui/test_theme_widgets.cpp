/*
 * Checks the theme swatch and the tale theme picker. The swatch paints a filled, bordered square
 * with rounded corners at a fixed size. The picker is a label plus a combo box of themes. It shows
 * an unknown id as a resolved default, and it calls back only when the user picks. When it is set
 * to a different theme it builds a new combo box, and the tests cover doing that from inside the
 * old box's own signal while keeping keyboard focus and Tab order.
 */
#include "shared/theme/norvane_themes.h"
#include "shared/theme/ui/tale_theme_picker.h"
#include "shared/theme/ui/theme_swatch.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class TestThemeWidgets : public QObject {
  Q_OBJECT
private slots:
  void swatchDrawsRoundedSquare() {
    ThemeSwatch swatch(QColor(0xE0, 0x7A, 0x3D), QColor(Qt::white), 28);
    QCOMPARE(swatch.size(), QSize(28, 28));
    QCOMPARE(swatch.sizeHint(), QSize(28, 28));
    // Converting to ARGB32 makes pixel() give one format, alpha included, whatever format the grab
    // came back in.
    const QImage image = swatch.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIsSet("NORVANE_SAVE_GRABS"))
      image.scaled(224, 224).save(QStringLiteral("/tmp/theme_swatch.png"));
    // On a high-density screen the grab holds more pixels than the widget's 28 logical ones, so
    // the image is compared in logical size.
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(28, 28));
    // Probes use the physical width s, so the centre, edge and corner checks land on the same
    // spots at any pixel ratio.
    const int s = image.width();
    QCOMPARE(QColor(image.pixel(s / 2, s / 2)), QColor(0xE0, 0x7A, 0x3D)); // filled
    QCOMPARE(QColor(image.pixel(s / 2, 0)), QColor(Qt::white));            // border along the edge
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                                // rounded corner left clear
  }

  void pickerShowsResolvedValue() {
    QStringList picked;
    // An unknown id is shown as the resolved theme, and building the picker does not count as a
    // pick.
    TaleThemePicker picker(QStringLiteral("Tale theme"), QStringLiteral("NotATheme"),
                           [&](const QString &id) { picked << id; });
    QCOMPARE(picker.findChild<QLabel *>()->text(), QStringLiteral("Tale theme"));
    QComboBox *combo = picker.comboBox();
    QCOMPARE(combo->count(), 25);
    QCOMPARE(combo->itemText(0), QStringLiteral("Banana"));
    QCOMPARE(combo->itemText(24), QStringLiteral("Sunset"));
    QCOMPARE(combo->currentText(), QStringLiteral("Norvane"));
    QCOMPARE(picker.shownThemeId(), QStringLiteral("Norvane"));
    QVERIFY(picked.isEmpty());

    // A user pick calls back with the entry's id.
    combo->setFocus();
    // Setting the index from code, one entry before Easter, is not a pick: picked stays empty. The
    // Down key then moves to Easter as a user would, and only that calls back.
    const int easter = combo->findText(QStringLiteral("Easter"));
    combo->setCurrentIndex(easter - 1);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(picked, QStringList{QStringLiteral("Easter")});

    picker.resize(320, 80);
    if (qEnvironmentVariableIsSet("NORVANE_SAVE_GRABS"))
      picker.grab().save(QStringLiteral("/tmp/tale_theme_picker.png"));
  }

  void pickerFollowsOutsideChange() {
    QStringList picked;
    TaleThemePicker picker(QStringLiteral("Tale theme"), QStringLiteral("Dark"),
                           [&](const QString &id) { picked << id; });
    QCOMPARE(picker.shownThemeId(), QStringLiteral("Dark"));
    QComboBox *before = picker.comboBox();
    // The padded id resolves to the theme already shown, so no new field is built.
    picker.setThemeId(QStringLiteral(" Dark "));
    QCOMPARE(picker.comboBox(), before); // same resolved value: the field stays
    picker.setThemeId(QStringLiteral("Sunset"));
    QCOMPARE(picker.shownThemeId(), QStringLiteral("Sunset"));
    // After the rebuild the replaced field is no longer a child, so only the new one is found.
    QCOMPARE(picker.findChildren<QComboBox *>().size(), 1);
    QVERIFY(picked.isEmpty()); // an outside change is not a pick
  }

  // The owner answers a pick by setting another theme at once: the old field is still
  // inside its signal when the new one replaces it.
  void pickerRebuiltFromInsideOnChanged() {
    // The callback captures picker by reference and runs only on a user pick, which happens after
    // picker is set below.
    TaleThemePicker *picker = nullptr;
    QStringList picked;
    TaleThemePicker owner(QStringLiteral("Tale theme"), QStringLiteral("Dark"), [&](const QString &id) {
      picked << id;
      picker->setThemeId(QStringLiteral("Sunset"));
    });
    picker = &owner;
    QPointer<QComboBox> old = owner.comboBox();
    old->setFocus();
    // Down from Dark selects the next entry, DarkChrome, and the callback at once sets Sunset
    // while the old box is still emitting.
    QTest::keyClick(old, Qt::Key_Down);
    QCOMPARE(picked, QStringList{QStringLiteral("DarkChrome")});
    QCOMPARE(owner.shownThemeId(), QStringLiteral("Sunset"));
    QVERIFY(owner.comboBox() != old);
    // The old box is not destroyed inside its own signal. The retry loop spins the event loop
    // until its deferred deletion has run.
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000);
  }

  // A field built anew (the tale's theme arrived, or a keyboard pick the owner answered)
  // keeps the old field's place in Tab order and the keyboard, if it had it.
  void pickerRebuiltKeepsItsPlaceForTheKeyboard() {
    // The window is shown and made active so Tab and focus behave as they do for a user.
    QWidget window;
    auto *box = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    TaleThemePicker *picker = nullptr;
    // Any pick other than Sunset is answered with Sunset, so the keyboard pick below rebuilds the
    // field from inside its signal.
    auto *owner = new TaleThemePicker(QStringLiteral("Tale theme"), QString(), [&](const QString &id) {
      if (id != QStringLiteral("Sunset"))
        picker->setThemeId(QStringLiteral("Sunset"));
    });
    picker = owner;
    auto *after = new QPushButton(QStringLiteral("After"));
    box->addWidget(before);
    box->addWidget(owner);
    box->addWidget(after);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A rebuild from outside, after the window is shown, must still leave the new field between
    // before and after in Tab order.
    owner->setThemeId(QStringLiteral("Dark"));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(owner->comboBox()->hasFocus());
    // Dark moves to the next entry, and the owner answers with Sunset, so the field is rebuilt
    // while it has focus.
    QTest::keyClick(owner->comboBox(), Qt::Key_Down);
    QTRY_COMPARE(owner->shownThemeId(), QStringLiteral("Sunset"));
    // On failure the message names whichever widget holds focus instead.
    QTRY_VERIFY2(owner->comboBox()->hasFocus(),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QStringLiteral("nothing")));
    QTest::keyClick(owner->comboBox(), Qt::Key_Tab);
    QTRY_VERIFY(after->hasFocus());
    // Backtab from after must land on the rebuilt field, not on a removed one.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(owner->comboBox()->hasFocus());
  }
};

QTEST_MAIN(TestThemeWidgets)
#include "test_theme_widgets.moc"
