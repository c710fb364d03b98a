// The importable-files list of the get-a-tale dialog and the export result dialog.

#include "features/tale/tale.h"
#include "features/tale/tale_errors.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/export_folder.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"
#include "support/screen_shots.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Stands in for the platform pickers. Each call returns the preset answer, where nullopt acts as a
// cancel, and counts the request.
class ScriptedPickers : public FilePickers {
public:
  std::optional<QString> folder;
  std::optional<QString> file;
  // Counts folder and file requests together.
  int asked = 0;
  QCoro::Task<std::optional<QString>> pickFolder(QString) override {
    ++asked;
    co_return folder;
  }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override {
    ++asked;
    co_return file;
  }
};

// Creates missing parent folders first. A failed open fails the test but returns only from this
// helper, so the caller goes on.
void write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Polls up to 300 times, waiting 10 ms and processing events each time, so about 3 s at most. The
// final check decides the result, which also covers a condition met on the last wait.
template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

// Returns an empty string when no overlay or no label of that object name exists, so a QCOMPARE
// fails with a visible difference instead of dereferencing null.
QString dialogText(const char *name) {
  DialogOverlay *layer = DialogOverlay::top();
  if (!layer)
    return QString();
  auto *label = layer->findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}
} // namespace

class TestDeviceDownloads : public QObject {
  Q_OBJECT
private:
  // A fresh temporary root for each test; downloads and private temp both point inside it.
  std::unique_ptr<QTemporaryDir> _root;
  std::shared_ptr<ScriptedPickers> _pickers;
  // Parent of every list built by makeList, so resetting it in cleanup destroys them.
  std::unique_ptr<QWidget> _screen;
  QString path(const QString &name) const { return _root->filePath(name); }

  // The list is owned by _screen through its layout. The trailing stretch keeps the list at its
  // natural height at the top, which affects the saved screenshots.
  DownloadTaleList *makeList(DownloadTaleList::OnChosen onChosen) {
    auto *box = new QVBoxLayout(_screen.get());
    box->setContentsMargins(24, 24, 24, 24);
    auto *list = new DownloadTaleList(std::move(onChosen), _screen.get());
    box->addWidget(list);
    box->addStretch();
    return list;
  }

private Q_SLOTS:
  void initTestCase() { NorvaneStyle::loadFonts(); }
  // Each test starts with an empty downloads folder and in-memory preferences, so a folder chosen
  // in one test never leaks into the next.
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    QDir(_root->path()).mkpath(QStringLiteral("downloads"));
    AppFolders::overrideDownloads(path(QStringLiteral("downloads")));
    AppFolders::overridePrivateTemp(path(QStringLiteral("temp")));
    Preferences::install(std::make_shared<MemoryPreferences>());
    _pickers = std::make_shared<ScriptedPickers>();
    FilePickers::install(_pickers);
    _screen = std::make_unique<QWidget>();
    NorvaneStyle::apply(_screen.get(), QStringLiteral("Norvane"));
    _screen->resize(400, 600);
  }
  // The screen and its lists go first, before the pickers, preferences and folder overrides they
  // were given are removed. The temporary root is deleted last.
  void cleanup() {
    _screen.reset();
    FilePickers::install(nullptr);
    Preferences::install(nullptr);
    AppFolders::overrideDownloads({});
    AppFolders::overridePrivateTemp({});
    _root.reset();
  }

  void listsFilesAndHandsOverACopy() {
    // One file sits in a subfolder and one has an upper-case extension. The count of 2 below shows
    // both are listed.
    write(path(QStringLiteral("downloads/Norvane Varev/Forest.nvq")), "forest");
    write(path(QStringLiteral("downloads/dinner.NVQ")), "dinner");
    QList<QString> chosen;
    QByteArray seen;
    auto *list = makeList([&](ChosenImport import) -> QCoro::Task<> {
      chosen << import.file;
      QFile f(import.file);
      if (f.open(QIODevice::ReadOnly))
        seen = f.readAll();
      co_return;
    });
    QSignalSpy loaded(list, &DownloadTaleList::loaded);
    // Loading starts at construction, before the screen is shown, and the label is already known
    // then.
    QVERIFY(list->loading());
    QCOMPARE(list->label(), QStringLiteral("Norvane Varev"));
    _screen->show();
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    QVERIFY(!list->loading());
    QCOMPARE(list->files().size(), 2);
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("sectionTitle"))->text(),
             QStringLiteral("Norvane Varev"));
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("chooseHint"))->text(),
             QStringLiteral("Select a tale above, or choose the folder."));
    QCOMPARE(list->chooseFolderButton()->toolTip(), QStringLiteral("Choose folder"));
    QCOMPARE(list->chooseFileButton()->toolTip(), QStringLiteral("Choose a file"));
    // The row for the nested file must become visible, not merely exist.
    QVERIFY(
        spinUntil([&] { return list->rowFor(path(QStringLiteral("downloads/dinner.NVQ")))->isVisible(); }));
    saveShot(_screen.get(), QStringLiteral("download-list"));
    ACCESSIBLE_NAMES_CHECK(_screen.get());

    QSignalSpy handled(list, &DownloadTaleList::chosenHandled);
    const QString forest = path(QStringLiteral("downloads/Norvane Varev/Forest.nvq"));
    QWidget *row = list->rowFor(forest);
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return handled.count() >= 1; }));
    // The import receives a copy in private temp named after the chosen file, not the file in
    // downloads.
    QCOMPARE(chosen, QList<QString>{AppFolders::privateTemp() + QStringLiteral("/Forest.nvq")});
    QCOMPARE(seen, QByteArray("forest"));
    // The original stays; the copy is gone once the import is done with it.
    QVERIFY(QFileInfo::exists(forest));
    QVERIFY(!QFileInfo::exists(chosen.first()));
  }

  // A row imports its file however it is pressed: a click, Return, Space, or assistive
  // technology's "Press" action.
  void aRowImportsHoweverPressed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << QStringLiteral("click");
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("Space") << QStringLiteral("Space");
    QTest::newRow("Press action") << QStringLiteral("Press");
  }
  void aRowImportsHoweverPressed() {
    QFETCH(QString, how);
    write(path(QStringLiteral("downloads/Forest.nvq")), "forest");
    QStringList chosen;
    auto *list = makeList([&](ChosenImport import) -> QCoro::Task<> {
      chosen << QFileInfo(import.file).fileName();
      co_return;
    });
    QSignalSpy loaded(list, &DownloadTaleList::loaded);
    _screen->show();
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    QWidget *row = list->rowFor(path(QStringLiteral("downloads/Forest.nvq")));
    QVERIFY(row);
    QSignalSpy handled(list, &DownloadTaleList::chosenHandled);
    if (how == QLatin1String("click")) {
      QTest::mouseClick(row, Qt::LeftButton);
    } else if (how == QLatin1String("Press")) {
      // Uses the accessibility interface: the row must present as a button and offer the standard
      // press action. The names are printed if that action is missing.
      QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row);
      QVERIFY(face);
      QCOMPARE(face->role(), QAccessible::Button);
      QAccessibleActionInterface *actions = face->actionInterface();
      QVERIFY(actions);
      QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
               qPrintable(actions->actionNames().join(QStringLiteral(", "))));
      actions->doAction(QAccessibleActionInterface::pressAction());
    } else {
      // Keys go to the focused widget, so the row is focused first, as by Tab.
      row->setFocus(Qt::TabFocusReason);
      QTest::keyClick(row, how == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Space);
    }
    QVERIFY(spinUntil([&] { return handled.count() >= 1; }));
    QCOMPARE(chosen, QStringList{QStringLiteral("Forest.nvq")});
  }

  void aFailedImportLeavesNoCopyAndSaysWhy() {
    write(path(QStringLiteral("downloads/bad.nvq")), "not a tale");
    auto *list = makeList([](ChosenImport) -> QCoro::Task<> {
      // Every import fails with the message the dialog is expected to show.
      throw TaleFileException(QStringLiteral("This is not a tale file."));
      co_return;
    });
    QSignalSpy loaded(list, &DownloadTaleList::loaded);
    _screen->show();
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    QTest::mouseClick(list->rowFor(path(QStringLiteral("downloads/bad.nvq"))), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    QCOMPARE(dialogText("dialogText"), QStringLiteral("This is not a tale file."));
    // The copy made for the failed import must be gone too.
    QVERIFY(!QFileInfo::exists(AppFolders::privateTemp() + QStringLiteral("/bad.nvq")));
    DialogOverlay::top()->finish(0);

    // A file that vanished after listing says so too.
    write(path(QStringLiteral("downloads/gone.nvq")), "x");
    // A fresh spy, since the earlier one already holds the first load. Choosing the same downloads
    // folder triggers a reload.
    QSignalSpy reloaded(list, &DownloadTaleList::loaded);
    _pickers->folder = path(QStringLiteral("downloads"));
    QTest::mouseClick(list->chooseFolderButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return reloaded.count() >= 1; }));
    // Deleted after the reload, so its row still exists but the file is gone when pressed.
    QFile::remove(path(QStringLiteral("downloads/gone.nvq")));
    QTest::mouseClick(list->rowFor(path(QStringLiteral("downloads/gone.nvq"))), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    QCOMPARE(dialogText("dialogText"), QString::fromUtf8(kCouldNotReadTale));
    DialogOverlay::top()->finish(0);
  }

  void choosingTheFolder() {
    auto *list = makeList([](ChosenImport) -> QCoro::Task<> { co_return; });
    QSignalSpy loaded(list, &DownloadTaleList::loaded);
    _screen->show();
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    // The empty-list text names the default folder by its label.
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("noTales"))->text(),
             QStringLiteral("No tales in Norvane Varev."));

    // Cancelled: nothing changes, nothing is shown.
    QTest::mouseClick(list->chooseFolderButton(), Qt::LeftButton);
    // There is no signal to wait for after a cancel, so a short wait lets the picker run. asked ==
    // 1 proves it was consulted.
    QTest::qWait(50);
    QCOMPARE(_pickers->asked, 1);
    QVERIFY(!DialogOverlay::top());
    QCOMPARE(loaded.count(), 1);

    // A folder that cannot be written.
    _pickers->folder = path(QStringLiteral("missing/folder"));
    QTest::mouseClick(list->chooseFolderButton(), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    QCOMPARE(dialogText("dialogTitle"), QStringLiteral("Cannot use that folder"));
    QCOMPARE(dialogText("dialogText"), QStringLiteral("That folder cannot be written."));
    saveShot(_screen.get(), QStringLiteral("cannot-use-folder"));
    ACCESSIBLE_NAMES_CHECK(_screen.get());
    DialogOverlay::top()->finish(0);

    // A good one: the list reloads under its full path.
    const QString shelf = path(QStringLiteral("shelf"));
    QDir().mkpath(shelf);
    _pickers->folder = shelf;
    QTest::mouseClick(list->chooseFolderButton(), Qt::LeftButton);
    // The spy has counted since the first load, so 2 means the list reloaded exactly once, for the
    // good folder.
    QVERIFY(spinUntil([&] { return loaded.count() == 2; }));
    QCOMPARE(list->label(), shelf);
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("sectionTitle"))->text(), shelf);
    QVERIFY(spinUntil([&] {
      auto *none = list->findChild<QLabel *>(QStringLiteral("noTales"));
      return none && none->text() == QStringLiteral("No tales in ") + shelf + QStringLiteral(".");
    }));
    saveShot(_screen.get(), QStringLiteral("download-list-empty"));
    ACCESSIBLE_NAMES_CHECK(_screen.get());
  }

  void choosingAFile() {
    // A file outside the downloads folder, reached through the file picker.
    const QString elsewhere = path(QStringLiteral("elsewhere/Story.nvq"));
    write(elsewhere, "story");
    QList<QString> chosen;
    auto *list = makeList([&](ChosenImport import) -> QCoro::Task<> {
      chosen << import.file;
      // The callback deletes its copy itself.
      QFile::remove(import.file);
      co_return;
    });
    QSignalSpy loaded(list, &DownloadTaleList::loaded);
    _screen->show();
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    QSignalSpy handled(list, &DownloadTaleList::chosenHandled);
    _pickers->file = elsewhere;
    QTest::mouseClick(list->chooseFileButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return handled.count() >= 1; }));
    QCOMPARE(chosen, QList<QString>{AppFolders::privateTemp() + QStringLiteral("/Story.nvq")});
    // A picked file that is not a tale file name is ignored.
    _pickers->file = path(QStringLiteral("elsewhere/notes.txt"));
    QTest::mouseClick(list->chooseFileButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(chosen.size(), 1);
  }

  void exportDialogTexts() {
    _screen->show();
    // The dialog's labels are read straight after the call, so the overlay is already shown when
    // showExportDialog returns its task.
    auto saved = showExportDialog(_screen.get(), true, QStringLiteral("/home/me/Downloads/Norvane Varev"),
                                  QStringLiteral("Forest-Export-2024-03-07-09-05-01.nvq"));
    QCOMPARE(dialogText("dialogTitle"), QStringLiteral("Saved"));
    QCOMPARE(dialogText("dialogText"),
             QStringLiteral("/home/me/Downloads/Norvane Varev\nForest-Export-2024-03-07-09-05-01.nvq"));
    saveShot(_screen.get(), QStringLiteral("export-saved"));
    ACCESSIBLE_NAMES_CHECK(_screen.get());
    DialogOverlay::top()->finish(0);
    // Once the dialog is finished, its task can complete.
    QCoro::waitFor(std::move(saved));

    auto failed = showExportDialog(_screen.get(), false);
    QCOMPARE(dialogText("dialogTitle"), QStringLiteral("Not saved"));
    QCOMPARE(dialogText("dialogText"), QStringLiteral("Could not export."));
    DialogOverlay::top()->finish(0);
    QCoro::waitFor(std::move(failed));

    // With only an error message given, the dialog shows that message.
    auto why = showExportDialog(_screen.get(), false, std::nullopt, std::nullopt, std::nullopt,
                                QStringLiteral("Disk full."));
    QCOMPARE(dialogText("dialogText"), QStringLiteral("Disk full."));
    DialogOverlay::top()->finish(0);
    QCoro::waitFor(std::move(why));

    // sectionTitle builds a heading label; the check fixes its pixel size at 16.
    QLabel *title = sectionTitle(_screen.get(), QStringLiteral("Get a tale"));
    QCOMPARE(title->font().pixelSize(), 16);
    QCOMPARE(title->text(), QStringLiteral("Get a tale"));
  }
};

// QTEST_MAIN rather than the GUI-less variant, since the test shows widgets, clicks them and saves
// screenshots.
QTEST_MAIN(TestDeviceDownloads)
#include "test_device_downloads.moc"
