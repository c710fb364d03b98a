// The export folder setting, the export of a tale, the importable files and the private
// copies imports work on.

#include "features/tale/device_downloads.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/clock.h"
#include "shared/platform/file_system.h"
#include "shared/platform/preferences.h"

#include "support/await_task.h"
#include "support/leftover_files.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Pickers that answer what the test says.
class ScriptedPickers : public FilePickers {
public:
  // The answer pickFolder gives; nullopt stands for a cancelled picker and is the starting value.
  std::optional<QString> folder;
  std::optional<QString> file;
  QString lastExtension;
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return folder; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString extension) override {
    // Kept so a test can check which extension the caller asked the picker to filter on.
    lastExtension = extension;
    co_return file;
  }
};

// Parent folders are made first. A failed open ends this void helper through QVERIFY and fails the
// test.
void write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}
QByteArray read(const QString &path) {
  QFile f(path);
  // A file that cannot be opened reads as empty bytes.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QStringList entries(const QString &folder) {
  // Hidden files are listed so dot-named probes show up, and sorting by name keeps comparisons
  // stable.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

class TestExportFolder : public QObject {
  Q_OBJECT
private:
  std::unique_ptr<QTemporaryDir> _root;
  std::shared_ptr<ScriptedPickers> _pickers;
  std::shared_ptr<FixedClock> _clock;
  QString path(const QString &name) const { return _root->filePath(name); }

private Q_SLOTS:
  // Runs before each test: folders point into a fresh temp root, preferences live in memory, the
  // pickers answer from fields, and a fixed clock makes export names predictable.
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    QDir(_root->path()).mkpath(QStringLiteral("downloads"));
    QDir(_root->path()).mkpath(QStringLiteral("docs"));
    AppFolders::overrideDownloads(path(QStringLiteral("downloads")));
    AppFolders::overrideDocuments(path(QStringLiteral("docs")));
    AppFolders::overridePrivateTemp(path(QStringLiteral("temp")));
    Preferences::install(std::make_shared<MemoryPreferences>());
    _pickers = std::make_shared<ScriptedPickers>();
    FilePickers::install(_pickers);
    _clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)));
    Clock::install(_clock);
  }
  // Every global is reset before the temp root is removed, so no later test sees paths into a
  // deleted folder.
  void cleanup() {
    FilePickers::install(nullptr);
    Clock::install(nullptr);
    Preferences::install(nullptr);
    AppFolders::overrideDownloads({});
    AppFolders::overrideDocuments({});
    AppFolders::overridePrivateTemp({});
    _root.reset();
  }

  // With nothing stored there is no folder uri and the label falls back to the app folder's name.
  // Empty stored strings count as unset too.
  void folderSettingDefaults() {
    QVERIFY(!QCoro::waitFor(ExportFolder::uri()));
    QCOMPARE(QCoro::waitFor(ExportFolder::label()), QStringLiteral("Norvane Varev"));
    Preferences::instance().setString(QStringLiteral("export_folder_uri"), QString());
    Preferences::instance().setString(QStringLiteral("export_folder_label"), QString());
    QVERIFY(!QCoro::waitFor(ExportFolder::uri()));
    QCOMPARE(QCoro::waitFor(ExportFolder::label()), QStringLiteral("Norvane Varev"));
  }

  // choose() gives nullopt when nothing was chosen, an empty string on success, or a message when
  // the folder is refused.
  void choosingAFolder() {
    // Cancelled, or an empty answer: nothing changes.
    QVERIFY(!QCoro::waitFor(ExportFolder::choose()));
    _pickers->folder = QString();
    QVERIFY(!QCoro::waitFor(ExportFolder::choose()));
    QVERIFY(!Preferences::instance().getString(QStringLiteral("export_folder_uri")));

    const QString good = path(QStringLiteral("shelf"));
    QDir().mkpath(good);
    // A file already carrying the probe's name must survive a successful choice: the write test
    // used some other name.
    write(good + QStringLiteral("/.norvane-write-test"), "keep me");
    _pickers->folder = good;
    QCOMPARE(QCoro::waitFor(ExportFolder::choose()), std::optional<QString>(QString()));
    QCOMPARE(QCoro::waitFor(ExportFolder::uri()), std::optional<QString>(good));
    // For a plain path the label is the path itself.
    QCOMPARE(QCoro::waitFor(ExportFolder::label()), good);
    // The write test used a name of its own and left nothing behind.
    QCOMPARE(entries(good), QStringList{QStringLiteral(".norvane-write-test")});
    QCOMPARE(read(good + QStringLiteral("/.norvane-write-test")), QByteArray("keep me"));

    // A folder that cannot be written is refused and the old choice stays.
    _pickers->folder = path(QStringLiteral("no/such/folder"));
    QCOMPARE(QCoro::waitFor(ExportFolder::choose()),
             std::optional<QString>(QStringLiteral("That folder cannot be written.")));
    QCOMPARE(QCoro::waitFor(ExportFolder::uri()), std::optional<QString>(good));
    QCOMPARE(QCoro::waitFor(ExportFolder::label()), good);
  }

  void safeNames() {
    // The name is the title, then -Export-, then the clock's stamp, then .nvq.
    QCOMPARE(safeExportName(QStringLiteral("Forest")),
             QStringLiteral("Forest-Export-2024-03-07-09-05-01.nvq"));
    // Control characters and the slash are dropped, leaving abcd.
    QCOMPARE(safeExportName(QStringLiteral("a\nb\tc\x7f/d")),
             QStringLiteral("abcd-Export-2024-03-07-09-05-01.nvq"));
    // 300 two-byte characters make 600 UTF-8 bytes, well over the 252-byte cap, so the title is
    // cut.
    const QString longTitle = QString(300, QChar(0x00e9)); // two bytes each
    const QString name = safeExportName(longTitle);
    QVERIFY(name.toUtf8().size() <= 252);
    QVERIFY(name.endsWith(QStringLiteral("-Export-2024-03-07-09-05-01.nvq")));
    QVERIFY(AppFolders::isPlainFileName(name));
    // Surrogate pairs are never cut in half.
    QString emoji;
    // 100 four-byte characters make 400 bytes, so the cut falls inside a run of pairs.
    for (int i = 0; i < 100; ++i)
      emoji += QString::fromUtf8("\xf0\x9f\x8c\xb2");
    const QString cut = safeExportName(emoji);
    QVERIFY(cut.toUtf8().size() <= 252);
    // A lone surrogate would not come back unchanged through UTF-8, so an equal round trip shows
    // no pair was split.
    QCOMPARE(QString::fromUtf8(cut.toUtf8()), cut);
  }

  void longTitlesAreCutAtACharacter_data() {
    QTest::addColumn<QString>("title");
    const QString tree = QString::fromUtf8("\xf0\x9f\x8c\xb2"); // four bytes, a surrogate pair
    QTest::newRow("80,000 letters") << QString(80000, QLatin1Char('a'));
    QTest::newRow("80,000 two-byte letters") << QString(80000, QChar(0x00e9));
    QTest::newRow("80,000 three-byte letters") << QString(80000, QChar(0x6728));
    QTest::newRow("40,000 pairs") << tree.repeated(40000);
    // The suffix is 31 characters, so 219 letters plus suffix is 250 bytes. The next four-byte
    // pair would make 254, over 252, so the stem should be just the 219 letters.
    QTest::newRow("pair across the cut") << QString(219, QLatin1Char('a')) + tree.repeated(10);
    // Spaces around the title are trimmed before the cut, so the stem starts at the first b.
    QTest::newRow("spaces around") << QStringLiteral("   ") + QString(400, QLatin1Char('b')) +
                                          QString(9000, QLatin1Char(' '));
    // Each c is followed by a newline, and the newlines are dropped, leaving 400 letters.
    QTest::newRow("control characters between")
        << QString(400, QLatin1Char('c')).replace(QLatin1Char('c'), QStringLiteral("c\n"));
  }

  void longTitlesAreCutAtACharacter() {
    QFETCH(QString, title);
    const QString suffix = QStringLiteral("-Export-2024-03-07-09-05-01.nvq");
    const QString name = safeExportName(title);
    QVERIFY(name.toUtf8().size() <= 252);
    QVERIFY(name.endsWith(suffix));
    QVERIFY(AppFolders::isPlainFileName(name));
    QCOMPARE(QString::fromUtf8(name.toUtf8()), name); // no half of a pair
    // What stays is the start of the cleaned title, and no shorter than it must be: one
    // more character would not fit.
    QString clean = title;
    // This model of cleaning covers only what these rows contain: newlines and surrounding spaces.
    clean.remove(QLatin1Char('\n'));
    clean = clean.trimmed();
    const QString stem = name.chopped(suffix.size());
    QVERIFY(clean.startsWith(stem));
    // Every row is longer than the room left, so the stem is strictly shorter than the cleaned
    // title.
    QVERIFY(stem.size() < clean.size());
    // A high surrogate is taken with its low half, so the one-more check never builds a half pair.
    const qsizetype next = clean.at(stem.size()).isHighSurrogate() ? 2 : 1;
    // For 80,000 a's the stem is 221 letters: 221 + 31 = 252 fits, and one more gives 253, which
    // does not.
    QVERIFY(QString(clean.left(stem.size() + next) + suffix).toUtf8().size() > 252);
  }

  void exportWritesANewFileEachTime() {
    auto store = TaleStore::over(path(QStringLiteral("docs/tales")));
    QDir().mkpath(store->folder);
    Tale tale;
    tale.id = QStringLiteral("t1");
    tale.title = QStringLiteral("Forest walk");
    TaleScene scene;
    scene.id = QStringLiteral("1");
    scene.kind = QStringLiteral("text");
    scene.text = QStringLiteral("Hello");
    tale.scenes = {scene};
    tale.start = QStringLiteral("1");
    // The tale is written straight into the store's folder so the export has a file to read.
    rewriteTaleFile(store->folder + QStringLiteral("/t1.nvq"), {}, std::nullopt, normalizeTale(tale));

    // With no chosen folder the export goes into an app-named folder under downloads, made when
    // needed.
    const ExportPlace first = awaitTask(exportToDownloads(store, QStringLiteral("t1")));
    const QString folder = path(QStringLiteral("downloads/Norvane Varev"));
    QCOMPARE(first.folder, folder);
    QCOMPARE(first.name, QStringLiteral("Forest walk-Export-2024-03-07-09-05-01.nvq"));
    const QByteArray bytes = read(folder + QStringLiteral("/") + first.name);
    // An exported tale is a zip archive, which starts with PK.
    QVERIFY(bytes.startsWith("PK"));

    // Same second again: the first file stays, the second gets "-2".
    write(folder + QStringLiteral("/Forest walk-Export-2024-03-07-09-05-01-3.nvq"), "someone else's");
    const ExportPlace second = awaitTask(exportToDownloads(store, QStringLiteral("t1")));
    QCOMPARE(second.name, QStringLiteral("Forest walk-Export-2024-03-07-09-05-01-2.nvq"));
    const ExportPlace third = awaitTask(exportToDownloads(store, QStringLiteral("t1")));
    QCOMPARE(third.name, QStringLiteral("Forest walk-Export-2024-03-07-09-05-01-4.nvq"));
    // Earlier exports and the file placed beforehand keep their bytes.
    QCOMPARE(read(folder + QStringLiteral("/") + first.name), bytes);
    QCOMPARE(read(folder + QStringLiteral("/Forest walk-Export-2024-03-07-09-05-01-3.nvq")),
             QByteArray("someone else's"));
    // No temporary file is left in the folder.
    QCOMPARE(leftoverFiles(folder, QStringLiteral(".nvq")), QStringList());

    // A chosen folder is used as it is (not created); one that is gone fails.
    Preferences::instance().setString(QStringLiteral("export_folder_uri"), path(QStringLiteral("gone")));
    bool failed = false;
    try {
      awaitTask(exportToDownloads(store, QStringLiteral("t1")));
    } catch (const FileSystemException &) {
      failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("gone"))));
    const QString shelf = path(QStringLiteral("shelf"));
    QDir().mkpath(shelf);
    Preferences::instance().setString(QStringLiteral("export_folder_uri"), shelf);
    // An existing chosen folder gets the file directly, with no app folder inside it.
    QCOMPARE(awaitTask(exportToDownloads(store, QStringLiteral("t1"))).folder, shelf);
    QCOMPARE(entries(shelf).size(), 1);
  }

  // Only .nvq files, in any letter case, directly inside the app folder and downloads are listed.
  // Backups, other extensions and files in subfolders are skipped.
  void importableFiles() {
    const QString downloads = path(QStringLiteral("downloads"));
    const QString app = downloads + QStringLiteral("/Norvane Varev");
    write(downloads + QStringLiteral("/Tale.NVQ"), "a");
    write(downloads + QStringLiteral("/tale.nvq.bak"), "b");
    write(downloads + QStringLiteral("/notes.txt"), "c");
    write(downloads + QStringLiteral("/sub/deep.nvq"), "d");
    write(app + QStringLiteral("/beta.nvq"), "e");
    write(app + QStringLiteral("/Alpha.nvq"), "f");
    QList<DownloadTale> found = QCoro::waitFor(listImportTales());
    QCOMPARE(found.size(), 3);
    // App folder files come first, ordered by name regardless of case, then downloads. Each entry
    // holds path, name and containing folder.
    QCOMPARE(found[0], (DownloadTale{app + QStringLiteral("/Alpha.nvq"), QStringLiteral("Alpha.nvq"), app}));
    QCOMPARE(found[1], (DownloadTale{app + QStringLiteral("/beta.nvq"), QStringLiteral("beta.nvq"), app}));
    QCOMPARE(found[2],
             (DownloadTale{downloads + QStringLiteral("/Tale.NVQ"), QStringLiteral("Tale.NVQ"), downloads}));

    // The downloads folder chosen as export folder: each file once, under the export folder.
    Preferences::instance().setString(QStringLiteral("export_folder_uri"), downloads + QStringLiteral("/"));
    found = QCoro::waitFor(listImportTales());
    QCOMPARE(found.size(), 3);
    QCOMPARE(found[2].folder, downloads + QStringLiteral("/"));
    // A chosen folder that no longer exists is skipped.
    Preferences::instance().setString(QStringLiteral("export_folder_uri"), path(QStringLiteral("gone")));
    QCOMPARE(QCoro::waitFor(listImportTales()).size(), 3);
  }

  void privateCopies() {
    const QString temp = AppFolders::privateTemp();
    // A plain name maps to that name inside the private temp folder.
    QCOMPARE(QCoro::waitFor(cacheTaleFile(QStringLiteral("x.nvq"))), temp + QStringLiteral("/x.nvq"));
    // Names with folder parts, dot-dot or no name at all are refused with FileSystemException.
    for (const QString &bad :
         {QStringLiteral("../x.nvq"), QStringLiteral("a/b.nvq"), QStringLiteral(".."), QString()}) {
      bool refused = false;
      try {
        awaitTask(cacheTaleFile(bad));
      } catch (const FileSystemException &) {
        refused = true;
      }
      QVERIFY2(refused, qPrintable(bad));
    }

    const QString source = path(QStringLiteral("downloads/Mine.nvq"));
    write(source, "first");
    // The copy goes into private temp under the source's file name.
    const QString copy = awaitTask(copyDownload(source));
    QCOMPARE(copy, temp + QStringLiteral("/Mine.nvq"));
    QCOMPARE(read(copy), QByteArray("first"));
    // Copying again overwrites the same copy with the source's new bytes and leaves a single file.
    write(source, "second");
    QCOMPARE(awaitTask(copyDownload(source)), copy);
    QCOMPARE(read(copy), QByteArray("second"));
    QCOMPARE(entries(temp), QStringList{QStringLiteral("Mine.nvq")});

    bool failed = false;
    try {
      // A missing source fails with a message meant for the user.
      awaitTask(copyDownload(path(QStringLiteral("downloads/missing.nvq"))));
    } catch (const FileSystemException &e) {
      failed = e.message() == QStringLiteral("Could not read that tale.");
    }
    QVERIFY(failed);
  }

  void pickingOneFile() {
    // A cancelled picker gives nullopt, and the picker was asked for the nvq extension.
    QVERIFY(!QCoro::waitFor(pickNvqFile()));
    QCOMPARE(_pickers->lastExtension, QStringLiteral("nvq"));
    // The extension check ignores case. Another extension or an empty answer gives nullopt.
    _pickers->file = QStringLiteral("/x/Story.NVQ");
    QCOMPARE(QCoro::waitFor(pickNvqFile()), std::optional<QString>(QStringLiteral("/x/Story.NVQ")));
    _pickers->file = QStringLiteral("/x/story.txt");
    QVERIFY(!QCoro::waitFor(pickNvqFile()));
    _pickers->file = QString();
    QVERIFY(!QCoro::waitFor(pickNvqFile()));
  }
};

// No widgets are used, so no GUI application is started.
QTEST_GUILESS_MAIN(TestExportFolder)
#include "test_export_folder.moc"
