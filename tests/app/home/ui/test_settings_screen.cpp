/*
 * Drives the settings screen through a real page stack with fake services. Before each test, init
 * installs fresh in-memory preferences and an unlinked fake drive. After each test, cleanup
 * destroys the stack and clears every installed service. Most tests call open, which pushes a
 * plain home page, waits for the window to become active, then pushes a SettingsScreen and waits
 * until its logic state stops loading. Tests then find widgets by object name and act through
 * clicks, key presses or the screen's logic, checking labels, enabled states, focus, stored
 * preferences and overlay dialogs. Data-driven variants cover the theme-closing choices, Tab order
 * with and without a pending theme, help-mark spacing under three themes, and screenshots at
 * several window sizes.
 */
#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/settings_screen.h"
#include "features/home/ui/theme_picker_page.h"
#include "features/send/drive_keep.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/export_folder.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"
#include "support/dialog_text.h"
#include "support/screen_shots.h"
#include "support/test_access.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// Folder picker that answers with whatever the test put in folder at the moment of picking; file
// picks always come back empty, as if cancelled.
class FakePickers : public FilePickers {
public:
  std::optional<QString> folder;
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return folder; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
};

// Drive service whose linked state is only whether account holds an email: link fills in a fixed
// address and reports success, unlink clears it, and wiping the folder reports zero files removed.
class FakeDrive : public TaleDriveService {
public:
  // The start-up clean-up's calls, which the settings screen does not make.
  bool hasLinkedBefore() const override { return account.has_value(); }
  QCoro::Task<bool> resume() override { co_return account.has_value(); }
  QCoro::Task<> deleteFile(QString) override { co_return; }

  std::optional<QString> account;
  // When set, loadPersistedLink ends in an exception instead of completing, which
  // aFailedLoadKeepsTheIndicatorAndStillCloses uses to keep the screen in its loading state.
  bool failLoad = false;
  QCoro::Task<> loadPersistedLink() override {
    if (failLoad)
      throw std::runtime_error("unreadable");
    co_return;
  }
  std::optional<QString> email() const override { return account; }
  std::optional<QString> lastError() const override { return std::nullopt; }
  bool signInIsConfigured() const override { return true; }
  QCoro::Task<bool> link() override {
    account = QStringLiteral("ann@example.org");
    co_return true;
  }
  QCoro::Task<> unlink() override {
    account.reset();
    co_return;
  }
  QCoro::Task<int> wipeNorvaneFolder() override { co_return 0; }
};

QString labelText(QWidget *in, const char *name) {
  auto *label = in->findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<none>");
}

// The button of the dialog shown on top with this text, or null.
} // namespace

class TestSettingsScreen : public QObject {
  Q_OBJECT
  std::shared_ptr<MemoryPreferences> prefs;
  std::shared_ptr<FakeDrive> drive;
  std::unique_ptr<PageStack> stack;
  // QPointer turns null once the settings screen is deleted, which is how the closing tests see
  // that the screen left the stack.
  QPointer<SettingsScreen> screen;

  // The home page under a freshly pushed, loaded settings screen.
  bool open(QSize size = QSize(1280, 720)) {
    stack = std::make_unique<PageStack>();
    auto *home = new QWidget;
    NorvaneStyle::apply(home, std::nullopt);
    stack->push(home);
    stack->resize(size);
    stack->show();
    stack->activateWindow();
    // Key clicks and focus checks need an active window; if activation never comes, open returns
    // false and the caller's QVERIFY fails.
    if (!QTest::qWaitForWindowActive(stack.get()))
      return false;
    screen = new SettingsScreen;
    stack->push(screen);
    // Polls the loading flag every 10 ms for at most 5 s; the return value reports whether loading
    // actually ended within that time.
    QDeadlineTimer deadline(5000);
    while (screen->logic().state().loading && !deadline.hasExpired())
      QTest::qWait(10);
    return !screen->logic().state().loading;
  }

private slots:
  void initTestCase() { QVERIFY(NorvaneStyle::loadFonts()); }
  // Tests that need a linked drive or a saved theme set drive->account or prefs after this and
  // before open, so the screen loads those values.
  void init() {
    prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(prefs);
    drive = std::make_shared<FakeDrive>();
    TaleDriveService::install(drive);
  }
  // The stack, and with it the screen, is destroyed first; then every service is cleared so
  // nothing installed by one test is seen by the next.
  void cleanup() {
    stack.reset();
    FilePickers::install(nullptr);
    TaleDriveService::install(nullptr);
    Preferences::install(nullptr);
  }

  // Skips open on purpose: the load is made to fail, so waiting for loading to end would time out.
  // Only exposure is awaited because the test sends a mouse click but no keys.
  void aFailedLoadKeepsTheIndicatorAndStillCloses() {
    drive->failLoad = true;
    stack = std::make_unique<PageStack>();
    stack->push(new QWidget);
    stack->resize(800, 600);
    stack->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.get()));
    screen = new SettingsScreen;
    stack->push(screen);
    // Expects the spinner to stay, the flag to stay true and no theme row to be built, yet the
    // close button must still pop the screen and leave only the home page.
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QWidget *>(QStringLiteral("loadingSpinner")), 5000);
    QVERIFY(screen->logic().state().loading);
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("themeRow")));
    QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen.isNull(), 5000);
    QCOMPARE(stack->depth(), 1);
  }

  // With no account, the keep switch is off and disabled, no slider exists at all, and both the
  // clean and Apply buttons are disabled.
  void notLinkedRowsAreOffAndDisabled() {
    QVERIFY(open());
    QCOMPARE(labelText(screen, "driveLine"), QStringLiteral("Not linked"));
    QCOMPARE(labelText(screen, "keepLine"), QStringLiteral("Link Google Drive first"));
    auto *keep = screen->findChild<SettingsSwitch *>(QStringLiteral("keepSwitch"));
    QVERIFY(keep && !keep->isChecked() && !keep->isEnabled());
    QVERIFY(!screen->findChild<QSlider *>());
    auto *clean = screen->findChild<QPushButton *>(QStringLiteral("cleanDriveButton"));
    QVERIFY(clean && !clean->isEnabled());
    QVERIFY(!screen->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
    ACCESSIBLE_NAMES_CHECK(screen.data());

    // Linking switches the rows to their linked form.
    auto *linkButton = screen->findChild<QPushButton *>(QStringLiteral("driveButton"));
    QCOMPARE(linkButton->text(), QStringLiteral("Link"));
    linkButton->setFocus();
    // Return on the focused Link button runs FakeDrive::link, which sets the fixed address the
    // next line waits for.
    QTest::keyClick(linkButton, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "driveLine"), QStringLiteral("ann@example.org"), 5000);
    // Nothing was saved through DriveKeep in this test, so the 7-day period shown here is what the
    // screen reports by default.
    QCOMPARE(labelText(screen, "keepLine"), QStringLiteral("Remove sent files after 7 days"));
    auto *unlinkButton = screen->findChild<QPushButton *>(QStringLiteral("driveButton"));
    QCOMPARE(unlinkButton->text(), QStringLiteral("Unlink"));
    // The keyboard stays on the row's button across its change.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(unlinkButton));
    QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("cleanDriveButton"))->isEnabled());
  }

  // The slider's values are positions, not days. The saved 3-day period shows as position 1, and
  // End moves to the last position, which stores 30 days.
  void keepPeriodSlider() {
    drive->account = QStringLiteral("ann@example.org");
    DriveKeep::save({true, 3});
    QVERIFY(open());
    auto *slider = screen->findChild<QSlider *>(QStringLiteral("keepSlider"));
    QVERIFY(slider);
    QCOMPARE(slider->value(), 1);
    QCOMPARE(labelText(screen, "keepCaption"), QStringLiteral("3 days"));
    QCOMPARE(labelText(screen, "keepLine"), QStringLiteral("Remove sent files after 3 days"));
    ACCESSIBLE_NAMES_CHECK(screen.data());

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    // Polled because the stored setting is compared repeatedly until it matches or 5 s pass after
    // the key event.
    QTRY_COMPARE_WITH_TIMEOUT(DriveKeep::load(), (DriveKeepSettings{true, 30}), 5000);
    QCOMPARE(labelText(screen, "keepCaption"), QStringLiteral("30 days"));
    QCOMPARE(labelText(screen, "keepLine"), QStringLiteral("Remove sent files after 30 days"));
    QVERIFY(slider->hasFocus());

    // While dragged, the slider shows the bare number of days it stands at; the stored
    // setting follows each step.
    auto *dragValue = screen->findChild<QLabel *>(QStringLiteral("keepDragValue"));
    // setSliderDown imitates a drag without a mouse. Moving to position 1 while down shows the
    // bare "3" in the drag label and also stores 3 days.
    slider->setSliderDown(true);
    slider->setSliderPosition(1);
    QCOMPARE(dragValue->text(), QStringLiteral("3"));
    QCOMPARE(slider->sliderPosition(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(DriveKeep::load().days, 3, 5000);
    // Releasing the slider must empty the drag label and leave the caption at the position it was
    // dropped on.
    slider->setSliderDown(false);
    QVERIFY(dragValue->text().isEmpty());
    QCOMPARE(labelText(screen, "keepCaption"), QStringLiteral("3 days"));

    // Turning the switch off hides the slider and stores the period unchanged.
    auto *keep = screen->findChild<SettingsSwitch *>(QStringLiteral("keepSwitch"));
    keep->setFocus();
    // Space toggles the switch off; the stored period stays 3, and focus must stay on the switch
    // even though the slider row goes away.
    QTest::keyClick(keep, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(DriveKeep::load(), (DriveKeepSettings{false, 3}), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->findChild<QSlider *>(QStringLiteral("keepSlider")), 5000);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("keepSwitch"));
  }

  // A sent copy is recorded before opening. After Continue, FakeDrive's wipe reports zero files,
  // yet the test expects the recorded copies to be emptied regardless of that count.
  void cleanDriveAsksThenReports() {
    drive->account = QStringLiteral("ann@example.org");
    DriveKeep::remember(QStringLiteral("file-1"), 7);
    QVERIFY(open());
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("cleanDriveButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openDialogButton(QStringLiteral("Continue")), 5000);
    const QList<QLabel *> texts = DialogOverlay::top()->findChildren<QLabel *>();
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](QLabel *l) {
      return l->text().startsWith(
          QStringLiteral("Every sent file in the Norvane Varev folder will be deleted."));
    }));
    // Cancel is only checked for presence; the test then goes on through Continue.
    QVERIFY(openDialogButton(QStringLiteral("Cancel")));
    QTest::mouseClick(openDialogButton(QStringLiteral("Continue")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openDialogButton(QStringLiteral("OK")), 5000);
    const QList<QLabel *> message = DialogOverlay::top()->findChildren<QLabel *>();
    QVERIFY(std::any_of(message.begin(), message.end(),
                        [](QLabel *l) { return l->text() == QStringLiteral("0 files deleted."); }));
    QVERIFY(TestAccess::driveCopies().isEmpty());
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!DialogOverlay::top(), 5000);
    // Dismissing the report with OK leaves the settings screen open with its clean button still in
    // place.
    QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("cleanDriveButton")));
  }

  // A regular file inside a temporary directory is offered as the folder and must be refused with
  // an error dialog; the temporary directory itself is then accepted.
  void exportFolderRow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto pickers = std::make_shared<FakePickers>();
    FilePickers::install(pickers);
    QVERIFY(open());
    QWidget *row = screen->findChild<QWidget *>(QStringLiteral("exportFolderRow"));

    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    pickers->folder = notAFolder;
    row->setFocus();
    // The row is activated once by Return and once by mouse click, so both ways of opening the
    // picker are covered.
    QTest::keyClick(row, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(openDialogButton(QStringLiteral("OK")), 5000);
    QStringList shown;
    for (QLabel *l : DialogOverlay::top()->findChildren<QLabel *>())
      shown << l->text();
    QVERIFY2(shown.contains(QStringLiteral("Cannot use that folder")), qPrintable(shown.join('|')));
    QVERIFY2(shown.contains(QStringLiteral("That folder cannot be written.")), qPrintable(shown.join('|')));
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!DialogOverlay::top(), 5000);
    // After the refusal, the label still shows the folder name in use before the pick.
    QCOMPARE(labelText(screen, "exportFolderLabel"), QStringLiteral("Norvane Varev"));

    pickers->folder = dir.path();
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "exportFolderLabel"), dir.path(), 5000);
  }

  // With empty preferences the confirm switch starts on; one click must store false under
  // confirm_before_delete.
  void confirmSwitchStores() {
    QVERIFY(open());
    auto *confirm = screen->findChild<SettingsSwitch *>(QStringLiteral("confirmSwitch"));
    QVERIFY(confirm->isChecked());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(prefs->getBool(QStringLiteral("confirm_before_delete")), std::optional(false),
                              5000);
    QVERIFY(!confirm->isChecked());
  }

  // choice is the closing dialog's button, leaves says whether the screen closes, and stored is
  // the expected theme preference. An empty string matches a missing preference because the check
  // uses value_or(QString()).
  void pickingReThemesAndClosingAsks_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<QString>("stored");
    QTest::newRow("discard") << "Discard" << true << "";
    QTest::newRow("cancel") << "Cancel" << false << "";
    QTest::newRow("apply") << "Apply" << true << "BlueGlow";
  }
  // Picks BlueGlow in the picker, returns to settings, then presses Escape again so the screen
  // asks about the pending theme and answers with choice.
  void pickingReThemesAndClosingAsks() {
    QFETCH(QString, choice);
    QFETCH(bool, leaves);
    QFETCH(QString, stored);
    QVERIFY(open());
    QWidget *themeRow = screen->findChild<QWidget *>(QStringLiteral("themeRow"));
    themeRow->setFocus();
    QTest::keyClick(themeRow, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ThemePickerPage *>(stack->top()), 5000);
    auto *picker = qobject_cast<ThemePickerPage *>(stack->top());
    QCOMPARE(picker->selected(), QStringLiteral("Norvane"));
    // The keyboard starts on the chosen theme, far down the list.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget()->objectName(), QStringLiteral("themeRow_Norvane"),
                              5000);
    QWidget *chosen = QApplication::focusWidget();
    // The focused row's visible height must equal its full height, so the picker has scrolled the
    // current theme fully into view.
    QVERIFY(chosen->visibleRegion().boundingRect().height() == chosen->height());
    ACCESSIBLE_NAMES_CHECK(picker);
    auto *blue = picker->findChild<ThemePickerRow *>(QStringLiteral("themeRow_BlueGlow"));
    QTest::mouseClick(blue, Qt::LeftButton);
    // Both pages wear the picked theme at once.
    QCOMPARE(picker->selected(), QStringLiteral("BlueGlow"));
    QVERIFY(blue->isSelected());
    // The preview is checked on both pages: the theme each page wears, the window colour of each
    // palette, and the muted colour of the theme name label on settings.
    QCOMPARE(NorvaneStyle::themeOf(picker), NorvaneTheme::forId(QStringLiteral("BlueGlow")));
    QCOMPARE(screen->shownThemeId(), QStringLiteral("BlueGlow"));
    QCOMPARE(NorvaneStyle::themeOf(screen), NorvaneTheme::forId(QStringLiteral("BlueGlow")));
    const NorvaneTheme blueGlow = NorvaneTheme::forId(QStringLiteral("BlueGlow"));
    QCOMPARE(picker->palette().color(QPalette::Window), blueGlow.scaffoldBackground);
    QCOMPARE(screen->palette().color(QPalette::Window), blueGlow.scaffoldBackground);
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("themeName"))
                 ->palette()
                 .color(screen->findChild<QLabel *>(QStringLiteral("themeName"))->foregroundRole()),
             blueGlow.mutedOnSurface());

    // Escape on the stack pops the picker. The picked theme differs from the saved one, so Apply
    // becomes enabled.
    QTest::keyClick(stack.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(stack->top(), static_cast<QWidget *>(screen.data()), 5000);
    QCOMPARE(labelText(screen, "themeName"), QStringLiteral("BlueGlow"));
    QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
    // The keyboard is back on the row that opened the picker (built again for the new look).
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("themeRow"));
    QVERIFY(screen->isAncestorOf(QApplication::focusWidget()));

    // The second Escape meets a pending theme, so a dialog appears instead of the screen closing.
    // With Cancel, the dialog goes and the screen stays on top.
    QTest::keyClick(stack.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(openDialogButton(choice), 5000);
    QTest::mouseClick(openDialogButton(choice), Qt::LeftButton);
    if (leaves)
      QTRY_VERIFY_WITH_TIMEOUT(screen.isNull(), 5000);
    else
      QTRY_VERIFY_WITH_TIMEOUT(!DialogOverlay::top() && stack->top() == screen.data(), 5000);
    // Only Apply writes the theme; Discard and Cancel leave the preference absent.
    QCOMPARE(prefs->getString(QStringLiteral("reader_interface_theme")).value_or(QString()), stored);
  }

  // Banana is saved first. Picking BubbleGum and then Banana again leaves nothing pending, so
  // Apply stays disabled and closing asks nothing.
  void pickingTheSavedThemeAsksNothing() {
    prefs->setString(QStringLiteral("reader_interface_theme"), QStringLiteral("Banana"));
    QVERIFY(open());
    QCOMPARE(screen->shownThemeId(), QStringLiteral("Banana"));
    QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("themeRow")), Qt::LeftButton);
    auto *picker = qobject_cast<ThemePickerPage *>(stack->top());
    QVERIFY(picker);
    QTest::mouseClick(picker->findChild<ThemePickerRow *>(QStringLiteral("themeRow_BubbleGum")),
                      Qt::LeftButton);
    QTest::mouseClick(picker->findChild<ThemePickerRow *>(QStringLiteral("themeRow_Banana")), Qt::LeftButton);
    QTest::keyClick(stack.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(stack->top(), static_cast<QWidget *>(screen.data()), 5000);
    QVERIFY(!screen->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled());
    QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen.isNull(), 5000);
    QVERIFY(!DialogOverlay::top());
  }

  // In reading order, "Apply" (below the rows) last once it is enabled.
  void tabReachesEveryControlInOrder_data() {
    QTest::addColumn<bool>("applyEnabled");
    QTest::newRow("nothing to apply") << false;
    QTest::newRow("another theme picked") << true;
  }
  // The pending theme is set through the screen's logic rather than the picker, so Apply's
  // enabling is checked on its own.
  void tabReachesEveryControlInOrder() {
    QFETCH(bool, applyEnabled);
    drive->account = QStringLiteral("ann@example.org");
    QVERIFY(open());
    QStringList expected = {QStringLiteral("themeRow"),        QStringLiteral("exportFolderRow"),
                            QStringLiteral("confirmSwitch"),   QStringLiteral("driveButton"),
                            QStringLiteral("keepSwitch"),      QStringLiteral("keepSlider"),
                            QStringLiteral("cleanDriveButton")};
    if (applyEnabled) {
      screen->logic().pickTheme(QStringLiteral("BlueGlow"));
      QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled(),
                               5000);
      expected << QStringLiteral("applyButton");
    }
    // Tabbing starts from the close button, with the Tab focus reason so focus behaves as if
    // reached by keyboard.
    screen->findChild<QWidget *>(QStringLiteral("closeButton"))->setFocus(Qt::TabFocusReason);
    QStringList reached;
    // Up to 40 Tab presses record each expected name the first time it gains focus and stop once
    // all are reached. Other widgets passed on the way are ignored, so only the relative order of
    // the expected controls is compared.
    for (int i = 0; i < 40 && reached.size() < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      const QString name =
          QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
      if (expected.contains(name) && !reached.contains(name))
        reached << name;
    }
    QCOMPARE(reached, expected);
  }

  // Every row's help mark stands as far from the last stroke of its title as on every
  // other row, as drawn, whatever the look.
  void helpMarksFollowTheirTitlesAlike_data() {
    QTest::addColumn<QString>("themeId");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("dark") << QStringLiteral("Dark");
    QTest::newRow("saturated") << QStringLiteral("HighContrast");
  }
  void helpMarksFollowTheirTitlesAlike() {
    QFETCH(QString, themeId);
    prefs->setString(QStringLiteral("reader_interface_theme"), themeId);
    QVERIFY(open());
    // Grabs the screen as an image. The next check requires a pixel ratio of 1, so widget
    // coordinates can be read directly as pixel columns.
    const QImage shot = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.devicePixelRatio(), 1.0);
    QStringList gaps;
    QSet<int> distinct;
    for (HelpInfoButton *help : screen->findChildren<HelpInfoButton *>()) {
      // A row's title is taken as the first QLabel found under the help mark's parent.
      QLabel *title = help->parentWidget()->findChildren<QLabel *>().constFirst();
      const QRect t(title->mapTo(screen, QPoint(0, 0)), title->size());
      const QRect h(help->mapTo(screen, QPoint(0, 0)), help->size());
      // The background colour is sampled 4 px to the right of the help mark, at its vertical
      // centre.
      const QRgb ground = shot.pixel(h.right() + 4, h.center().y());
      // A column counts as inked when any pixel within the help mark's height differs from that
      // background.
      const auto inked = [&](int x) {
        for (int y = h.top(); y <= h.bottom(); ++y)
          if (shot.pixel(x, y) != ground)
            return true;
        return false;
      };
      int lastStroke = -1, mark = -1;
      // The last inked column between the title's left edge and the help mark is the title's last
      // stroke; the first inked column inside the mark is where it starts drawing.
      for (int x = t.left(); x < h.left(); ++x)
        if (inked(x))
          lastStroke = x;
      for (int x = h.left(); x <= h.right() && mark < 0; ++x)
        if (inked(x))
          mark = x;
      QVERIFY2(lastStroke >= 0 && mark >= 0, qPrintable(title->text()));
      // The gap is mark minus lastStroke. For example, a stroke ending at x=210 and a mark
      // starting at x=218 give 8, and all five rows must give the same number.
      gaps << QStringLiteral("%1: %2").arg(title->text()).arg(mark - lastStroke);
      distinct.insert(mark - lastStroke);
    }
    QCOMPARE(gaps.size(), 5);
    QVERIFY2(distinct.size() == 1, qPrintable(gaps.join(QStringLiteral(", "))));
  }

  void shots_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("linked");
    QTest::newRow("1280x720 not linked") << QSize(1280, 720) << false;
    QTest::newRow("1280x720 linked") << QSize(1280, 720) << true;
    QTest::newRow("720x1280 linked") << QSize(720, 1280) << true;
    QTest::newRow("800x600 linked") << QSize(800, 600) << true;
  }
  void shots() {
    QFETCH(QSize, size);
    QFETCH(bool, linked);
    if (linked)
      drive->account = QStringLiteral("ann@example.org");
    // Every shot uses the BlueChrome theme, so only window size and link state vary between rows.
    prefs->setString(QStringLiteral("reader_interface_theme"), QStringLiteral("BlueChrome"));
    QVERIFY(open(size));
    const QString tag = QStringLiteral("settings_%1x%2_%3")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(linked ? QStringLiteral("linked") : QStringLiteral("unlinked"));
    // Nothing may stand outside the window.
    for (QWidget *w : screen->findChildren<QWidget *>())
      if (w->isVisible() && qobject_cast<QAbstractButton *>(w))
        QVERIFY2(w->mapTo(screen, QPoint(w->width(), 0)).x() <= screen->width(), qPrintable(w->objectName()));
    saveShot(stack.get(), tag);
    // The keyboard's place shows: a ring round the row Tab reaches.
    screen->findChild<QWidget *>(QStringLiteral("closeButton"))->setFocus(Qt::TabFocusReason);
    // One Tab from the close button must land on the theme row and show the style's focus ring,
    // which the second shot records.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("themeRow"));
    QTRY_VERIFY_WITH_TIMEOUT(NorvaneStyle::focusRing() && NorvaneStyle::focusRing()->isVisible(), 5000);
    saveShot(stack.get(), tag + QStringLiteral("_focus"));
    // Clicking the theme row opens the picker, which is shot at the same window size.
    QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("themeRow")), Qt::LeftButton);
    QVERIFY(qobject_cast<ThemePickerPage *>(stack->top()));
    saveShot(stack.get(), QStringLiteral("theme_picker_%1x%2").arg(size.width()).arg(size.height()));
  }
};

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
