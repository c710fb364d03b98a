// The library folder: seeding, drafts and pending media, save, import, copy, delete,
// send preparation, the sweep and file replacement.

#include "features/tale/zip/zip_writer.h"
#include "test_tale_store_fixture.h"

#include "shared/platform/file_system.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

// Lists every entry, hidden and system ones included, sorted by name, so a test can compare a
// whole folder to an exact list and any leftover temporary or backup file makes it fail.
QStringList namesIn(const QString &dir) {
  QStringList names =
      QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

} // namespace

// Each slot builds its own StoreFixture, so every test starts with an empty library and fresh
// globals; a slot ending in _data supplies the rows for the slot of the same name.
class TestTaleStoreLibrary : public QObject {
  Q_OBJECT
private slots:
  void seeding_data();
  void seeding();
  void seedingWaitsForMissingExamples();
  void secondDocumentsWritesNothing();

  void saveTakesPendingMediaAndCleansUp();
  void saveWithMissingMediaChangesNothing();
  void loadAppliesDraftAndDropsMissingMedia();
  void loadOfMissingTaleFails();
  void innerIdDecidesDraftAndPending();
  void listSkipsDamagedTalesAndDrafts();
  void listSkipsUnfitInnerIds();

  void pendingPaths_data();
  void pendingPaths();

  void importRetitlesOnExactClash_data();
  void importRetitlesOnExactClash();
  void failedImportLeavesNothing();
  void importIgnoresSourceId();

  void cloneTakesDraftAndPendingMedia();
  void deleteRemovesEverything();
  void prepareShareFile();

  void sweepRules();
  void sweepKeepsThumbnailsOfUnchangedTales();
  void sweepKeepsEditedAndHeldFiles();
  void sweepRestoresLoneBackup();
  void sweepDuringSaveAndImport();
  void sweepDoesNotFollowLinks();

  void replaceFallsBackToBackup();
  void replaceFailureRestoresTarget();

  void libraryChangesCount();
};

// ---- Seeding ----

void TestTaleStoreLibrary::seeding_data() {
  // Each row gives the marker file's bytes, the two example files before seeding and the two
  // after; "-" stands for an absent file.
  QTest::addColumn<QByteArray>("marker");     // "-" for none
  QTest::addColumn<QByteArray>("pickBefore"); // "-" for absent
  QTest::addColumn<QByteArray>("raverezBefore");
  QTest::addColumn<QByteArray>("pickAfter");
  QTest::addColumn<QByteArray>("raverezAfter");
  const QByteArray pick = "example:assets/examples/pick-our-dinner.nvq";
  const QByteArray raverez = "example:assets/examples/ver-evuroze-ve-vav-aruro.nvq";
  // The fake examples source returns "example:" plus the asset path, so pick and raverez are the
  // bytes a freshly seeded file holds.
  QTest::newRow("first run") << QByteArray("-") << QByteArray("-") << QByteArray("-") << pick << raverez;
  QTest::newRow("first run keeps an existing file")
      << QByteArray("-") << QByteArray("mine") << QByteArray("-") << QByteArray("mine") << raverez;
  // A marker of only white space counts as no marker, so both examples are written as on a first
  // run.
  QTest::newRow("empty marker is a first run")
      << QByteArray("  \n") << QByteArray("-") << QByteArray("-") << pick << raverez;
  // With marker "1" the first example is left as it was, while an existing second example is
  // rewritten from its asset.
  QTest::newRow("older marker refreshes only the second example")
      << QByteArray("1\n") << QByteArray("old") << QByteArray("old") << QByteArray("old") << raverez;
  // The second example is refreshed only while its file exists: with both files gone, an older
  // marker brings neither back.
  QTest::newRow("older marker does not bring a deleted example back")
      << QByteArray("1") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("-");
  // " 2 " trims to the current marker, so nothing is written and the old second example stays.
  QTest::newRow("current marker, spaces around it")
      << QByteArray(" 2 \n") << QByteArray("-") << QByteArray("old") << QByteArray("-") << QByteArray("old");
}

void TestTaleStoreLibrary::seeding() {
  QFETCH(QByteArray, marker);
  QFETCH(QByteArray, pickBefore);
  QFETCH(QByteArray, raverezBefore);
  QFETCH(QByteArray, pickAfter);
  QFETCH(QByteArray, raverezAfter);
  StoreFixture fx;
  QDir().mkpath(fx.tales());
  // The marker and example files are put in place before documents() runs, as a previous start
  // would have left them.
  if (marker != "-")
    writeBytes(fx.inTales("examples.seeded"), marker);
  if (pickBefore != "-")
    writeBytes(fx.inTales("pick-our-dinner.nvq"), pickBefore);
  if (raverezBefore != "-")
    writeBytes(fx.inTales("raverez-ir-ura-vuzav.nvq"), raverezBefore);

  // The constructor pointed the app's documents folder at docs, so the store's folder must be the
  // fixture's library.
  auto store = wait(fx.documents());
  QCOMPARE(store->folder, fx.tales());

  auto contentOf = [&](const QString &name) {
    return QFileInfo::exists(fx.inTales(name)) ? readBytes(fx.inTales(name)) : QByteArray("-");
  };
  QCOMPARE(contentOf("pick-our-dinner.nvq"), pickAfter);
  QCOMPARE(contentOf("raverez-ir-ura-vuzav.nvq"), raverezAfter);
  // Unless the marker already trims to "2", seeding leaves it as exactly "2\n".
  if (marker.trimmed() != "2")
    QCOMPARE(readBytes(fx.inTales("examples.seeded")), QByteArray("2\n"));
  // No file ending in .tmp may be left in the library once seeding is done.
  QCOMPARE(namesIn(fx.tales()).filter(".tmp"), QStringList());
}

void TestTaleStoreLibrary::seedingWaitsForMissingExamples() {
  StoreFixture fx;
  // The source gives bytes only for assets whose path contains "pick"; for the other example it
  // returns nullopt, as if that asset were missing.
  wait(TaleStore::documents({[](const QString &asset) -> std::optional<QByteArray> {
                               if (asset.contains("pick"))
                                 return QByteArray("pick");
                               return std::nullopt;
                             },
                             {}}));
  QCOMPARE(readBytes(fx.inTales("pick-our-dinner.nvq")), QByteArray("pick"));
  // Without the marker, a later start with both examples fills the gap.
  QVERIFY(!QFileInfo::exists(fx.inTales("examples.seeded")));
  // The second start keeps the existing first example, fills in only the missing one, and only
  // then writes the marker.
  wait(TaleStore::documents(
      {[](const QString &) -> std::optional<QByteArray> { return QByteArray("new"); }, {}}));
  QCOMPARE(readBytes(fx.inTales("pick-our-dinner.nvq")), QByteArray("pick"));
  QCOMPARE(readBytes(fx.inTales("raverez-ir-ura-vuzav.nvq")), QByteArray("new"));
  QCOMPARE(readBytes(fx.inTales("examples.seeded")), QByteArray("2\n"));
}

// The first documents() writes the marker, so the second one neither restores a deleted example
// nor overwrites a changed one.
void TestTaleStoreLibrary::secondDocumentsWritesNothing() {
  StoreFixture fx;
  wait(fx.documents());
  QFile::remove(fx.inTales("pick-our-dinner.nvq"));
  writeBytes(fx.inTales("raverez-ir-ura-vuzav.nvq"), "changed");
  wait(fx.documents());
  QVERIFY(!QFileInfo::exists(fx.inTales("pick-our-dinner.nvq")));
  QCOMPARE(readBytes(fx.inTales("raverez-ir-ura-vuzav.nvq")), QByteArray("changed"));
}

// ---- Save and load ----

void TestTaleStoreLibrary::saveTakesPendingMediaAndCleansUp() {
  StoreFixture fx;
  auto store = fx.store();
  const QByteArray photo = picture(40, 30);
  const QByteArray unused = picture(10, 10);
  wait(store->writePending("t1", "assets\\s1.jpg", photo)); // backslashes become folders
  QCOMPARE(readBytes(fx.inTales("t1.pending/assets/s1.jpg")), photo);
  // s9 is written pending, but no scene of the tale refers to it, so save leaves it out of the
  // file.
  wait(store->writePending("t1", "assets/s9.jpg", unused));
  Tale tale = makeTale("t1", "  Owl  ", {picturePage("s1", "assets/s1.jpg"), page("s2")});
  // A draft and a thumbnail cache are made first so the test can check that save removes them
  // along with the pending folder.
  wait(store->saveWords(tale));
  QDir().mkpath(fx.inTales("t1.thumbs"));
  writeBytes(fx.inTales("t1.thumbs/x.jpg"), "cache");

  wait(store->save(tale));

  // The pending media are moved aside at once and deleted on a worker.
  QVERIFY(!QFileInfo::exists(fx.inTales("t1.pending")));
  // Polled for up to five seconds because the deletion runs on a worker. In the end only the tale
  // file may remain, so the draft and the thumbnail folder go too.
  QTRY_COMPARE_WITH_TIMEOUT(namesIn(fx.tales()), QStringList{"t1.nvq"}, 5000);
  const TaleZipIndex index = readTaleIndex(fx.inTales("t1.nvq"));
  // The title given as "  Owl  " is stored without its surrounding spaces.
  QCOMPARE(index.tale.title, QString("Owl"));
  QCOMPARE(index.names, (QSet<QString>{"tale.json", "assets/s1.jpg"})); // unreferenced s9 left out
  QCOMPARE(readTaleAsset(fx.inTales("t1.nvq"), "assets/s1.jpg"), std::optional<QByteArray>(photo));

  // A later save carries the medium over from the old file.
  tale.scenes[1].text = "Changed";
  // The pending folder is gone by now, so the photo can only be carried over from the previous
  // t1.nvq.
  wait(store->save(tale));
  QCOMPARE(readTaleAsset(fx.inTales("t1.nvq"), "assets/s1.jpg"), std::optional<QByteArray>(photo));
  QCOMPARE(wait(store->load("t1")).tale.scenes[1].text, QString("Changed"));
}

void TestTaleStoreLibrary::saveWithMissingMediaChangesNothing() {
  StoreFixture fx;
  auto store = fx.store();
  wait(store->save(makeTale("t1", "Owl", {page("s1")})));
  const QByteArray before = readBytes(fx.inTales("t1.nvq"));
  wait(store->writePending("t1", "assets/s1.jpg", picture(8, 8)));
  // s1.jpg has pending bytes, but s2.jpg exists nowhere, so saving this tale must fail before
  // anything is replaced.
  const Tale broken =
      makeTale("t1", "Owl", {picturePage("s1", "assets/s1.jpg"), picturePage("s2", "assets/s2.jpg")});
  wait(store->saveWords(broken));
  const QByteArray draft = readBytes(fx.inTales("t1.words.json"));

  // The error names s2.jpg, the asset with no bytes in either place.
  QCOMPARE(taleErrorOf([&] { wait(store->save(broken)); }), QString("Missing file for assets/s2.jpg."));
  // On failure the tale file, the draft and the pending medium stay as they were, and no temporary
  // file is left.
  QCOMPARE(readBytes(fx.inTales("t1.nvq")), before);
  QCOMPARE(readBytes(fx.inTales("t1.words.json")), draft);
  QVERIFY(QFileInfo::exists(fx.inTales("t1.pending/assets/s1.jpg")));
  QVERIFY(!QFileInfo::exists(fx.inTales("t1.nvq.tmp")));
}

void TestTaleStoreLibrary::loadAppliesDraftAndDropsMissingMedia() {
  StoreFixture fx;
  auto store = fx.store();
  const Tale saved = makeTale("t1", "Owl", {picturePage("s1", "assets/s1.jpg"), page("s2")});
  // The saved file holds s1's picture and the pending folder holds s2.png. s2's audio and s3's
  // picture exist nowhere, so loading must clear them while keeping the draft's title and all
  // three scenes.
  writeTaleFile(fx.inTales("t1.nvq"), saved, {{"assets/s1.jpg", picture(20, 20)}}, fx.work("m"));
  wait(store->writePending("t1", "assets/s2.png", picture(8, 8, "png")));
  TaleScene s2 = picturePage("s2", "assets/s2.png");
  s2.audio = "assets/s2.m4a"; // nowhere: cleared
  const Tale draft = makeTale("t1", "Owl draft",
                              {picturePage("s1", "assets/s1.jpg"), s2, picturePage("s3", "assets/s3.jpg")});
  wait(store->saveWords(draft));
  // The draft is compact JSON.
  QVERIFY(!readBytes(fx.inTales("t1.words.json")).contains('\n'));

  const SavedTale loaded = wait(store->load("t1"));
  QCOMPARE(loaded.tale.title, QString("Owl draft"));
  QCOMPARE(loaded.tale.scenes.size(), 3);
  QCOMPARE(loaded.tale.scenes[0].image, std::optional<QString>("assets/s1.jpg"));
  QCOMPARE(loaded.tale.scenes[1].image, std::optional<QString>("assets/s2.png"));
  QCOMPARE(loaded.tale.scenes[1].audio, std::nullopt);
  QCOMPARE(loaded.tale.scenes[2].image, std::nullopt);
  // modified comes from the tale file's time on disk, not from the draft's.
  QCOMPARE(loaded.modified, QFileInfo(fx.inTales("t1.nvq")).lastModified());
  QVERIFY(loaded.cover.has_value());
}

void TestTaleStoreLibrary::loadOfMissingTaleFails() {
  StoreFixture fx;
  auto store = fx.store();
  // Only a draft exists, and a draft without a tale file is not a tale on this device for load or
  // prepareShareFile.
  wait(store->saveWords(makeTale("t1", "Owl", {page("s1")})));
  QCOMPARE(taleErrorOf([&] { wait(store->load("t1")); }), QString("That tale is not on this device."));
  // An id with a parent segment gets the same refusal, so it never reaches a file outside the
  // library.
  QCOMPARE(taleErrorOf([&] { wait(store->load("../t1")); }), QString("That tale is not on this device."));
  QCOMPARE(taleErrorOf([&] { wait(store->prepareShareFile("t1")); }),
           QString("That tale is not on this device."));
}

void TestTaleStoreLibrary::innerIdDecidesDraftAndPending() {
  StoreFixture fx;
  auto store = fx.store();
  // The file is named file-name.nvq but holds the id "inner". The draft saved under that inner id
  // is the one applied, so drafts key on the id in the file, not on the file name.
  writeTaleFile(fx.inTales("file-name.nvq"), makeTale("inner", "Inner", {page("s1")}), {}, fx.work("m"));
  wait(store->saveWords(makeTale("inner", "Inner draft", {page("s1")})));
  const QList<SavedTale> tales = wait(store->list());
  QCOMPARE(tales.size(), 1);
  QCOMPARE(tales[0].tale.id, QString("inner"));
  QCOMPARE(tales[0].tale.title, QString("Inner draft"));
}

void TestTaleStoreLibrary::listSkipsDamagedTalesAndDrafts() {
  StoreFixture fx;
  auto store = fx.store();
  // Each damaged case must be dropped without failing the whole listing: a draft that is not JSON,
  // one that is not UTF-8, one that is a JSON array rather than an object, a .nvq that is not a
  // ZIP, and a file with another ending.
  writeTaleFile(fx.inTales("good.nvq"), makeTale("good", "Good", {page("s1")}), {}, fx.work("m"));
  writeTaleFile(fx.inTales("bad-json.NVQ"), makeTale("bad-json", "B", {page("s1")}), {}, fx.work("m"));
  writeBytes(fx.inTales("bad-json.words.json"), "{not json");
  writeTaleFile(fx.inTales("bad-utf8.nvq"), makeTale("bad-utf8", "B", {page("s1")}), {}, fx.work("m"));
  writeBytes(fx.inTales("bad-utf8.words.json"), "{\"title\":\"\xff\"}");
  writeTaleFile(fx.inTales("array.nvq"), makeTale("array", "B", {page("s1")}), {}, fx.work("m"));
  writeBytes(fx.inTales("array.words.json"), "[1]");
  writeBytes(fx.inTales("text.nvq"), "just some words");
  writeBytes(fx.inTales("notes.txt"), "not a tale");

  const QList<SavedTale> tales = wait(store->list());
  QCOMPARE(tales.size(), 1);
  QCOMPARE(tales[0].tale.id, QString("good"));
  // Unlike list, load reports the damaged draft instead of skipping it.
  QCOMPARE(taleErrorOf([&] { wait(store->load("array")); }), QString("The words file is not a tale."));
}

void TestTaleStoreLibrary::listSkipsUnfitInnerIds() {
  StoreFixture fx;
  auto store = fx.store();
  // Our tale writer refuses such ids: the file is built through the raw ZIP writer with an
  // id that would name files outside the library.
  Tale hostile = makeTale("x", "Hostile", {page("s1")});
  hostile.id = "../../escape";
  {
    const std::string json = hostile.toJson().dump(2);
    QFile out(fx.inTales("hostile.nvq"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    TaleZip::ZipWriter writer(out.handle(), out.fileName());
    // Only tale.json is written, which is all list needs in order to read the id and refuse it.
    writer.addDeflated("tale.json", QByteArray::fromStdString(json), QDateTime::currentDateTime());
    writer.finish();
  }
  // The file must not be empty, so the empty list below comes from the id check rather than from
  // an unreadable file.
  QVERIFY(QFileInfo(fx.inTales("hostile.nvq")).size() > 0);
  const QList<SavedTale> tales = wait(store->list());
  QCOMPARE(tales.size(), 0);
}

// ---- Pending media ----

void TestTaleStoreLibrary::pendingPaths_data() {
  // Each row gives a pending media path and whether writePending accepts it.
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("plain") << "assets/s1.jpg" << true;
  QTest::newRow("backslashes") << "assets\\s1.jpg" << true;
  QTest::newRow("parent") << "../x.jpg" << false;
  QTest::newRow("inner parent") << "assets/../../x.jpg" << false;
  QTest::newRow("absolute") << "/etc/x.jpg" << false;
  QTest::newRow("empty") << "" << false;
  // A drive prefix is refused just as an absolute path is.
  QTest::newRow("drive") << "c:x.jpg" << false;
  QTest::newRow("empty segment") << "assets//x.jpg" << false;
  QTest::newRow("control") << QString("assets/x\n.jpg") << false;
}

void TestTaleStoreLibrary::pendingPaths() {
  QFETCH(QString, path);
  QFETCH(bool, accepted);
  StoreFixture fx;
  auto store = fx.store();
  const QString error = taleErrorOf([&] { wait(store->writePending("t1", path, "bytes")); });
  if (!accepted) {
    // Refused paths report "Missing file for" with the path exactly as given, from both
    // writePending and deletePending.
    QCOMPARE(error, "Missing file for " + path + ".");
    QCOMPARE(taleErrorOf([&] { wait(store->deletePending("t1", path)); }), "Missing file for " + path + ".");
    QVERIFY(!QFileInfo::exists(fx.root.filePath("docs/x.jpg")));
    QVERIFY(!QFileInfo::exists(fx.root.filePath("x.jpg")));
    return;
  }
  QCOMPARE(error, QString("(no error)"));
  // The backslash row lists the same file with forward slashes, so both accepted rows end in one
  // stored path.
  QCOMPARE(wait(store->pendingPaths("t1")), QStringList{"assets/s1.jpg"});
  wait(store->deletePending("t1", path));
  wait(store->deletePending("t1", path)); // absent: fine
  QCOMPARE(wait(store->pendingPaths("t1")), QStringList());
  // A tale with no pending folder lists nothing instead of failing.
  QCOMPARE(wait(store->pendingPaths("nothing")), QStringList());
}

// ---- Import ----

void TestTaleStoreLibrary::importRetitlesOnExactClash_data() {
  // Each row gives the existing saved title, that tale's draft title, the incoming title and the
  // title expected after import.
  QTest::addColumn<QString>("existing");
  QTest::addColumn<QString>("draft"); // the existing tale's draft title, empty for none
  QTest::addColumn<QString>("imported");
  QTest::addColumn<QString>("expected");
  // On an exact clash the new title is the incoming title, then "-Import-", then the fixed clock's
  // time with dashes between its parts, then ".nvq".
  QTest::newRow("clash") << "Owl"
                         << ""
                         << "Owl"
                         << "Owl-Import-2024-03-07-09-05-01.nvq";
  // Matching is case-sensitive: "owl" does not clash with "Owl".
  QTest::newRow("other case") << "Owl"
                              << ""
                              << "owl"
                              << "owl";
  QTest::newRow("longer") << "Owl"
                          << ""
                          << "Owl 2"
                          << "Owl 2";
  QTest::newRow("no clash") << "Owl"
                            << ""
                            << "Fox"
                            << "Fox";
  // The existing tale's draft title is the one compared: with a draft titled Fox, importing Fox
  // clashes and importing Owl does not.
  QTest::newRow("draft title counts") << "Owl"
                                      << "Fox"
                                      << "Fox"
                                      << "Fox-Import-2024-03-07-09-05-01.nvq";
  QTest::newRow("saved title under a draft") << "Owl"
                                             << "Fox"
                                             << "Owl"
                                             << "Owl";
}

void TestTaleStoreLibrary::importRetitlesOnExactClash() {
  QFETCH(QString, existing);
  QFETCH(QString, draft);
  QFETCH(QString, imported);
  QFETCH(QString, expected);
  StoreFixture fx;
  auto store = fx.store();
  wait(store->save(makeTale("old", existing, {page("s1")})));
  if (!draft.isEmpty())
    wait(store->saveWords(makeTale("old", draft, {page("s1")})));
  // The source's own id "their-id" is replaced by the id passed to importFile.
  Tale incoming = makeTale("their-id", "x", {picturePage("s1", "assets/s1.jpg")});
  incoming.title = imported;
  const QByteArray photo = picture(16, 16);
  writeTaleFile(fx.work("in.nvq"), incoming, {{"assets/s1.jpg", photo}}, fx.work("m"));
  // The spy is attached before the import, so a count of zero shows import itself emits no change.
  QSignalSpy changes(&store->libraryChanges(), &TaleLibraryChanges::changed);

  const SavedTale saved = wait(store->importFile(fx.work("in.nvq"), "new-id"));
  QCOMPARE(saved.tale.id, QString("new-id"));
  QCOMPARE(saved.tale.title, expected);
  QCOMPARE(readTaleAsset(fx.inTales("new-id.nvq"), "assets/s1.jpg"), std::optional<QByteArray>(photo));
  QVERIFY(QFileInfo::exists(fx.work("in.nvq"))); // the source is only read
  QCOMPARE(namesIn(fx.tales()).filter(".nvq"), (QStringList{"new-id.nvq", "old.nvq"}));
  QCOMPARE(changes.size(), 0); // raising it is the home screen's call
}

void TestTaleStoreLibrary::failedImportLeavesNothing() {
  StoreFixture fx;
  auto store = fx.store();
  // Every failing import below must leave the library folder empty.
  writeBytes(fx.work("junk.nvq"), "this is not a zip file at all");
  QCOMPARE(taleErrorOf([&] { wait(store->importFile(fx.work("junk.nvq"), "n1")); }),
           QString("This is not a tale file."));
  QCOMPARE(namesIn(fx.tales()), QStringList());
  // A new id that cannot name a file is refused before anything is written.
  writeTaleFile(fx.work("ok.nvq"), makeTale("x", "X", {page("s1")}), {}, fx.work("m"));
  QCOMPARE(taleErrorOf([&] { wait(store->importFile(fx.work("ok.nvq"), "bad/id")); }),
           QString("This is not a tale file."));
  QCOMPARE(namesIn(fx.tales()), QStringList());
  // A missing source fails with FileSystemException rather than TaleFileException, and still
  // writes nothing.
  QVERIFY_THROWS_EXCEPTION(FileSystemException, wait(store->importFile(fx.work("missing.nvq"), "n2")));
  QCOMPARE(namesIn(fx.tales()), QStringList());
}

void TestTaleStoreLibrary::importIgnoresSourceId() {
  StoreFixture fx;
  auto store = fx.store();
  writeTaleFile(fx.work("in.nvq"), makeTale("same", "A", {page("s1")}), {}, fx.work("m"));
  // The same file imported twice gives two tales under the new ids. The id inside the file plays
  // no part, and the second title clashes with the first.
  wait(store->importFile(fx.work("in.nvq"), "first"));
  wait(store->importFile(fx.work("in.nvq"), "second"));
  const QList<SavedTale> tales = wait(store->list());
  QCOMPARE(tales.size(), 2);
  QStringList titles{tales[0].tale.title, tales[1].tale.title};
  titles.sort();
  QCOMPARE(titles, (QStringList{"A", "A-Import-2024-03-07-09-05-01.nvq"}));
}

// ---- Copy, delete, send ----

void TestTaleStoreLibrary::cloneTakesDraftAndPendingMedia() {
  StoreFixture fx;
  auto store = fx.store();
  const QByteArray saved1 = picture(20, 20), pending2 = picture(30, 30);
  // src has s1 in its file, s2 only as pending media, and a draft that uses both; the clone is
  // made from the loaded tale, which already carries the draft.
  writeTaleFile(fx.inTales("src.nvq"),
                makeTale("src", "Src", {picturePage("s1", "assets/s1.jpg"), page("s2")}),
                {{"assets/s1.jpg", saved1}}, fx.work("m"));
  wait(store->writePending("src", "assets/s2.jpg", pending2));
  const Tale draft =
      makeTale("src", "Src", {picturePage("s1", "assets/s1.jpg"), picturePage("s2", "assets/s2.jpg")});
  wait(store->saveWords(draft));
  const SavedTale seen = wait(store->load("src"));

  // The copy takes the given id and title and media from both places. It gets no draft of its own,
  // while the source keeps its draft and pending media.
  wait(store->cloneTale(seen.tale, "copy", "Src-Copy"));
  const TaleZipIndex index = readTaleIndex(fx.inTales("copy.nvq"));
  QCOMPARE(index.tale.id, QString("copy"));
  QCOMPARE(index.tale.title, QString("Src-Copy"));
  QCOMPARE(readTaleAsset(fx.inTales("copy.nvq"), "assets/s1.jpg"), std::optional<QByteArray>(saved1));
  QCOMPARE(readTaleAsset(fx.inTales("copy.nvq"), "assets/s2.jpg"), std::optional<QByteArray>(pending2));
  QVERIFY(!QFileInfo::exists(fx.inTales("copy.words.json")));
  QVERIFY(QFileInfo::exists(fx.inTales("src.words.json")));
  QVERIFY(QFileInfo::exists(fx.inTales("src.pending/assets/s2.jpg")));
}

void TestTaleStoreLibrary::deleteRemovesEverything() {
  StoreFixture fx;
  auto store = fx.store();
  // t1 gets a file, a draft, pending media and thumbnails; deleting it must leave only t2's file.
  wait(store->save(makeTale("t1", "Owl", {page("s1")})));
  wait(store->save(makeTale("t2", "Fox", {page("s1")})));
  wait(store->saveWords(makeTale("t1", "Owl", {page("s1")})));
  wait(store->writePending("t1", "assets/s1.jpg", "x"));
  writeBytes(fx.inTales("t1.thumbs/a.jpg"), "x");
  wait(store->deleteTale("t1"));
  QCOMPARE(namesIn(fx.tales()), QStringList{"t2.nvq"});
  wait(store->deleteTale("t1")); // nothing left: fine
}

void TestTaleStoreLibrary::prepareShareFile() {
  StoreFixture fx;
  auto store = fx.store();
  const QByteArray photo = picture(20, 20);
  wait(store->save(makeTale("t1", "Owl", {page("s1")})));
  const QByteArray library = readBytes(fx.inTales("t1.nvq"));

  // With no draft or pending media, the library file itself is handed out, and it is marked not
  // temporary so the sender must not delete it.
  PreparedTaleFile plain = wait(store->prepareShareFile("t1"));
  QCOMPARE(plain.file, fx.inTales("t1.nvq"));
  QVERIFY(!plain.temporary);

  wait(store->writePending("t1", "assets/s1.jpg", photo));
  wait(store->saveWords(makeTale("t1", "Owl draft", {picturePage("s1", "assets/s1.jpg")})));
  // With a draft, a fresh file is built beside the library file, named with the tale file's name
  // plus ".share-" and ending in ".tmp". It holds the draft words and pending media, while the
  // library file and draft stay unchanged.
  PreparedTaleFile prepared = wait(store->prepareShareFile("t1"));
  QVERIFY(prepared.file.startsWith(fx.inTales("t1.nvq.share-")) && prepared.file.endsWith(".tmp"));
  QVERIFY(prepared.temporary);
  QCOMPARE(readTaleIndex(prepared.file).tale.title, QString("Owl draft"));
  QCOMPARE(readTaleAsset(prepared.file, "assets/s1.jpg"), std::optional<QByteArray>(photo));
  QCOMPARE(readBytes(fx.inTales("t1.nvq")), library);
  QVERIFY(QFileInfo::exists(fx.inTales("t1.words.json")));

  // The sweep leaves the prepared file alone until the sender lets it go.
  wait(store->sweepLeftovers());
  QVERIFY(QFileInfo::exists(prepared.file));
  // releaseFile drops the hold, so the next sweep removes the file as a .tmp leftover.
  store->releaseFile(prepared.file);
  wait(store->sweepLeftovers());
  QVERIFY(!QFileInfo::exists(prepared.file));

  // Every preparation has a file of its own: ending one (an export) leaves another (a
  // share being served) whole and held.
  PreparedTaleFile serving = wait(store->prepareShareFile("t1"));
  PreparedTaleFile exporting = wait(store->prepareShareFile("t1"));
  QVERIFY(serving.file != exporting.file);
  // discardPrepared deletes its file at once, without waiting for a sweep.
  store->discardPrepared(exporting);
  QVERIFY(!QFileInfo::exists(exporting.file));
  wait(store->sweepLeftovers());
  QCOMPARE(readTaleIndex(serving.file).tale.title, QString("Owl draft"));
  store->discardPrepared(serving);
  QCOMPARE(namesIn(fx.tales()).filter(".tmp"), QStringList());
}

// ---- Sweep ----

void TestTaleStoreLibrary::sweepRules() {
  StoreFixture fx;
  auto store = fx.store();
  // Expected outcome: files ending in .tmp in any case, the .in file and the backup whose target
  // exists go, while keep.nvq, keep.txt and t1's draft stay.
  for (const char *name : {"a.nvq.tmp", "b.words.json.TMP", "c.nvq.bak", "d.nvq.in", "keep.nvq", "keep.txt",
                           "t1.words.json", "e.import.tmp"})
    writeBytes(fx.inTales(name), "x");
  writeBytes(fx.inTales("c.nvq"), "target"); // so the backup is not the only copy
  // t1 has a draft, so its pending folder stays; t2 has none, so its pending folder goes.
  // t1.thumbs goes because no t1.nvq exists.
  writeBytes(fx.inTales("t1.pending/assets/s1.jpg"), "x");
  writeBytes(fx.inTales("t2.pending/assets/s1.jpg"), "x");
  writeBytes(fx.inTales("t1.thumbs/a.jpg"), "x");
  writeBytes(fx.inTales("other/a.tmp"), "x"); // not recursive
  // In the temporary folder, names starting with "nvq_" are removed and other files stay.
  writeBytes(fx.temp() + "/nvq_t1_1_2.mp4", "x");
  writeBytes(fx.temp() + "/other.mp4", "x");

  wait(store->sweepLeftovers());
  // Folders are moved aside at once and deleted on a worker nobody waits for.
  QTRY_COMPARE_WITH_TIMEOUT(
      namesIn(fx.tales()),
      (QStringList{"c.nvq", "keep.nvq", "keep.txt", "other", "t1.pending", "t1.words.json"}), 5000);
  QVERIFY(QFileInfo::exists(fx.inTales("other/a.tmp")));
  QCOMPARE(namesIn(fx.temp()), QStringList{"other.mp4"});

  // Without a folder the sweep still cleans the temporary folder.
  writeBytes(fx.temp() + "/nvq_x", "x");
  // This folder does not exist, yet the sweep must not fail.
  auto nowhere = TaleStore::over(fx.root.filePath("nowhere"));
  wait(nowhere->sweepLeftovers());
  QCOMPARE(namesIn(fx.temp()), QStringList{"other.mp4"});
}

void TestTaleStoreLibrary::sweepKeepsThumbnailsOfUnchangedTales() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = picturePage("s1", "assets/s1.jpg");
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {scene}), {{"assets/s1.jpg", picture(300, 200)}},
                fx.work("m"));
  writeTaleFile(fx.inTales("t2.nvq"), makeTale("t2", "U", {scene}), {{"assets/s1.jpg", picture(200, 300)}},
                fx.work("m2"));
  // Each thumbFor call caches one thumbnail, so t1's cache folder holds exactly one file.
  QVERIFY(wait(store->thumbFor("t1", scene)));
  QVERIFY(wait(store->thumbFor("t2", scene)));
  const QStringList t1Cache = namesIn(fx.inTales("t1.thumbs"));
  QCOMPARE(t1Cache.size(), 1);
  writeBytes(fx.inTales("gone.thumbs/a.jpg"), "x"); // its tale is gone

  // Saving t2 drops t2's thumbnails only; the unchanged t1 keeps its own, and a cache
  // without its tale goes.
  wait(store->save(makeTale("t2", "U2", {scene})));
  // t2's cache is removed by the save itself, before the save returns.
  QVERIFY(!QFileInfo::exists(fx.inTales("t2.thumbs")));
  QCOMPARE(namesIn(fx.inTales("t1.thumbs")), t1Cache);
  // gone.thumbs is removed on a worker, hence the polling.
  QTRY_COMPARE_WITH_TIMEOUT(namesIn(fx.tales()), (QStringList{"t1.nvq", "t1.thumbs", "t2.nvq"}), 5000);
  wait(store->sweepLeftovers());
  QCOMPARE(namesIn(fx.inTales("t1.thumbs")), t1Cache);
  // The kept thumbnail is the one used: nothing new is made for the unchanged file.
  QVERIFY(wait(store->thumbFor("t1", scene)));
  QCOMPARE(namesIn(fx.inTales("t1.thumbs")), t1Cache);
}

void TestTaleStoreLibrary::sweepKeepsEditedAndHeldFiles() {
  StoreFixture fx;
  auto store = fx.store();
  writeBytes(fx.inTales("t1.pending/assets/s1.jpg"), "x");
  writeBytes(fx.inTales("busy.nvq.tmp"), "x");
  writeBytes(fx.inTales("busy.nvq.tmp.k3j.tmp"), "x"); // the writer's own partial file
  writeBytes(fx.inTales("busy.nvq.tmpx.tmp"), "x");    // another name: swept
  // A held temporary file stays, and so does a file named after it plus "." and a suffix ending in
  // ".tmp"; any other name sharing the prefix is swept.
  writeBytes(fx.temp() + "/nvq_busy.part", "x");
  writeBytes(fx.temp() + "/nvq_busy.part.x1.tmp", "x");
  // Editing is counted: two begins need two ends before t1's pending folder can be swept.
  store->beginEditing("t1");
  store->beginEditing("t1");
  store->holdFile(fx.inTales("busy.nvq.tmp"));
  store->holdFile(fx.temp() + "/nvq_busy.part");
  wait(store->sweepLeftovers());
  QVERIFY(QFileInfo::exists(fx.inTales("t1.pending/assets/s1.jpg")));
  QVERIFY(QFileInfo::exists(fx.inTales("busy.nvq.tmp")));
  QVERIFY(QFileInfo::exists(fx.inTales("busy.nvq.tmp.k3j.tmp")));
  QVERIFY(!QFileInfo::exists(fx.inTales("busy.nvq.tmpx.tmp")));
  QVERIFY(QFileInfo::exists(fx.temp() + "/nvq_busy.part"));
  QVERIFY(QFileInfo::exists(fx.temp() + "/nvq_busy.part.x1.tmp"));
  // One begin is still open, so the pending folder survives this sweep.
  store->endEditing("t1");
  wait(store->sweepLeftovers());
  QVERIFY(QFileInfo::exists(fx.inTales("t1.pending/assets/s1.jpg")));
  store->endEditing("t1");
  store->releaseFile(fx.inTales("busy.nvq.tmp"));
  store->releaseFile(fx.temp() + "/nvq_busy.part");
  wait(store->sweepLeftovers());
  // Once every edit and hold has ended, the library empties, with the pending folder going on a
  // worker, and the temporary folder is cleaned before the sweep returns.
  QTRY_COMPARE_WITH_TIMEOUT(namesIn(fx.tales()), QStringList(), 5000);
  QCOMPARE(namesIn(fx.temp()), QStringList());
}

void TestTaleStoreLibrary::sweepDuringSaveAndImport() {
  StoreFixture fx;
  auto store = fx.store();
  auto other = store; // the one store of the library, as documents() gives it
  // 16 × 1024 × 1024 = 16,777,216 bytes, used both as the pending medium and as the medium inside
  // the imported file.
  const QByteArray big(16 * 1024 * 1024, 'p');
  wait(store->writePending("t1", "assets/s1.jpg", big));
  writeTaleFile(fx.work("in.nvq"), makeTale("x", "In", {picturePage("s1", "assets/s1.jpg")}),
                {{"assets/s1.jpg", big}}, fx.work("m"));
  // Both run on workers while the other store sweeps the folder.
  auto saving = store->save(makeTale("t1", "Owl", {picturePage("s1", "assets/s1.jpg")}));
  auto importing = store->importFile(fx.work("in.nvq"), "n1");
  wait(other->sweepLeftovers()); // t1 has no draft: only the running save keeps its media
  wait(std::move(saving));
  QCOMPARE(wait(std::move(importing)).tale.id, QString("n1"));
  // Both files hold the full medium and no .tmp is left, so the sweep removed nothing the running
  // save and import were using.
  QCOMPARE(readTaleAsset(fx.inTales("t1.nvq"), "assets/s1.jpg")->size(), big.size());
  QCOMPARE(readTaleAsset(fx.inTales("n1.nvq"), "assets/s1.jpg")->size(), big.size());
  QCOMPARE(namesIn(fx.tales()).filter(".tmp"), QStringList());
}

void TestTaleStoreLibrary::sweepRestoresLoneBackup() {
  StoreFixture fx;
  auto store = fx.store();
  // Interrupted between the two renames: the backup is the only complete copy.
  writeBytes(fx.inTales("t1.nvq.bak"), "complete");
  writeBytes(fx.inTales("t1.nvq.tmp"), "new");
  wait(store->sweepLeftovers());
  // The stray .tmp is removed and the backup is renamed back to t1.nvq.
  QCOMPARE(namesIn(fx.tales()), QStringList{"t1.nvq"});
  QCOMPARE(readBytes(fx.inTales("t1.nvq")), QByteArray("complete"));
}

void TestTaleStoreLibrary::sweepDoesNotFollowLinks() {
  StoreFixture fx;
  auto store = fx.store();
  writeBytes(fx.work("outside/keep.jpg"), "keep");
  QDir().mkpath(fx.inTales("t1.thumbs"));
  // These links point outside the library: one sits inside a thumbnail cache, and two stand where
  // a pending folder and a cache would be.
  QVERIFY(QFile::link(fx.work("outside"), fx.inTales("t1.thumbs/link")));
  QVERIFY(QFile::link(fx.work("outside"), fx.inTales("t2.pending")));
  QVERIFY(QFile::link(fx.work("outside"), fx.inTales("t3.thumbs")));
  wait(store->sweepLeftovers());
  wait(store->deleteTale("t2"));
  // The sweep and the delete remove the links themselves but never the files they point to.
  QVERIFY(QFileInfo::exists(fx.work("outside/keep.jpg")));
  QVERIFY(!QFileInfo::exists(fx.inTales("t1.thumbs")));
  // A pending folder that is a link is not read as media either.
  QVERIFY(QFile::link(fx.work("outside"), fx.inTales("t4.pending")));
  QCOMPARE(wait(store->pendingPaths("t4")), QStringList());
}

// ---- Replacing files ----

void TestTaleStoreLibrary::replaceFallsBackToBackup() {
  StoreFixture fx;
  auto store = fx.store();
  wait(store->saveWords(makeTale("t1", "One", {page("s1")})));
  // The first rename over an existing file fails: the old file is moved aside first.
  int calls = 0;
  FileSystem::setRenameHookForTests([&](const QString &from, const QString &to) {
    ++calls;
    if (calls == 1) {
      errno = EACCES;
      return false;
    }
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  });
  // Three calls: the failed first try, moving the old file aside, then the retry. Only the words
  // file remains, so the moved-aside copy is removed afterwards.
  wait(store->saveWords(makeTale("t1", "Two", {page("s1")})));
  QCOMPARE(calls, 3);
  QVERIFY(readBytes(fx.inTales("t1.words.json")).contains("\"Two\""));
  QCOMPARE(namesIn(fx.tales()), QStringList{"t1.words.json"});
}

void TestTaleStoreLibrary::replaceFailureRestoresTarget() {
  StoreFixture fx;
  auto store = fx.store();
  wait(store->saveWords(makeTale("t1", "One", {page("s1")})));
  const QByteArray before = readBytes(fx.inTales("t1.words.json"));
  // Every rename of the new file fails; only moving the old one aside works.
  FileSystem::setRenameHookForTests([&](const QString &from, const QString &to) {
    // Only renames of the new .tmp file fail; moving the old file aside succeeds and must then be
    // undone.
    if (from.endsWith(".tmp")) {
      errno = EACCES;
      return false;
    }
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  });
  QVERIFY_THROWS_EXCEPTION(FileSystemException, wait(store->saveWords(makeTale("t1", "Two", {page("s1")}))));
  // After the failure the old words are back in place, and no backup or temporary file is left.
  QCOMPARE(readBytes(fx.inTales("t1.words.json")), before);
  QCOMPARE(namesIn(fx.tales()), QStringList{"t1.words.json"});

  // The same failure during a save keeps the old tale file and the draft.
  FileSystem::setRenameHookForTests({});
  wait(store->save(makeTale("t2", "Fox", {page("s1")})));
  const QByteArray tale = readBytes(fx.inTales("t2.nvq"));
  FileSystem::setRenameHookForTests([&](const QString &from, const QString &) {
    errno = EXDEV;
    return !from.endsWith(".tmp") && false;
  });
  // The failed save keeps the earlier tale file's bytes and leaves no t2.nvq.tmp behind.
  QVERIFY_THROWS_EXCEPTION(FileSystemException, wait(store->save(makeTale("t2", "Fox two", {page("s1")}))));
  FileSystem::setRenameHookForTests({});
  QCOMPARE(readBytes(fx.inTales("t2.nvq")), tale);
  QVERIFY(!QFileInfo::exists(fx.inTales("t2.nvq.tmp")));
}

void TestTaleStoreLibrary::libraryChangesCount() {
  StoreFixture fx;
  auto store = fx.store();
  // A second store over another folder keeps a counter of its own.
  auto other = TaleStore::over(fx.work("other"));
  QSignalSpy spy(&store->libraryChanges(), &TaleLibraryChanges::changed);
  QSignalSpy otherSpy(&other->libraryChanges(), &TaleLibraryChanges::changed);
  // Each raise increments the counter and emits changed with the new value, so after two raises
  // both the value and the second signal's argument are 2.
  store->libraryChanges().raise();
  store->libraryChanges().raise();
  QCOMPARE(store->libraryChanges().value(), 2);
  QCOMPARE(spy.size(), 2);
  QCOMPARE(spy.at(1).at(0).toInt(), 2);
  QCOMPARE(otherSpy.size(), 0); // each library counts its own
}

// Runs every private slot of the class under a QCoreApplication rather than a GUI application.
QTEST_GUILESS_MAIN(TestTaleStoreLibrary)
#include "test_tale_store_library.moc"
