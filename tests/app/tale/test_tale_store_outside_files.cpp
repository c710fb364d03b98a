// Files that reach the store from outside its own writes: imports whose description
// would grow past the cap once stored, drafts of a hostile shape, and prepared media
// files moved into a tale's pending media.

#include "test_tale_store_fixture.h"

#include "features/tale/zip/zip_writer.h"
#include "shared/platform/file_system.h"

#include <QCoroTask>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList namesIn(const QString &dir) {
  QStringList names =
      QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

// A tale file holding only the description bytes given, stored as they are.
void writeRawTaleFile(const QString &path, const QByteArray &description) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  QVERIFY(fd >= 0);
  TaleZip::ZipWriter writer(fd, path);
  writer.addDeflated(QStringLiteral("tale.json"), description, QDateTime::currentDateTime());
  writer.finish();
  ::close(fd);
}

// The compact description of a tale of n pages with nothing but an id and a kind.
QByteArray minimalPages(int n) {
  QByteArray json = R"({"format":1,"id":"wide","title":"Wide","start":"p0","scenes":[)";
  json.reserve(json.size() + qsizetype(n) * 28);
  for (int i = 0; i < n; ++i) {
    if (i)
      json += ',';
    json += R"({"id":"p)" + QByteArray::number(i) + R"(","kind":"text"})";
  }
  json += "]}";
  return json;
}

} // namespace

class TestTaleStoreOutsideFiles : public QObject {
  Q_OBJECT
private slots:
  void emptyLibraryListsNothing();
  void importGrowingPastTheCapLeavesNothing();
  void importStoredJustWithinTheCapLands();
  void draftsFollowTheDescriptionRules_data();
  void draftsFollowTheDescriptionRules();

  void preparedFileMovesIntoPending();
  void onlyOwnPreparedFilesMove_data();
  void onlyOwnPreparedFilesMove();
  void sweepKeepsHeldPreparedFiles();
};

void TestTaleStoreOutsideFiles::emptyLibraryListsNothing() {
  // What a refused import leaves: the folder with no tale file in it (and a stray file).
  StoreFixture fx;
  auto store = fx.store();
  QVERIFY(wait(store->list()).isEmpty());
  writeBytes(fx.inTales("notes.txt"), "not a tale");
  QVERIFY(wait(store->list()).isEmpty());
}

void TestTaleStoreOutsideFiles::importGrowingPastTheCapLeavesNothing() {
  StoreFixture fx;
  auto store = fx.store();
  // Small and within the cap as it comes; normalised and indented it would not be.
  const QByteArray description = minimalPages(200000);
  QVERIFY(description.size() < kMaxTaleJsonBytes);
  const Tale incoming = readTaleDescription(description);
  QCOMPARE(taleErrorOf([&] { (void)writeTaleDescription(normalizeTale(incoming)); }),
           QString("This is not a tale file."));
  writeRawTaleFile(fx.work("wide.nvq"), description);
  const QByteArray source = readBytes(fx.work("wide.nvq"));
  QVERIFY(source.size() < 1024 * 1024);

  QCOMPARE(taleErrorOf([&] { wait(store->importFile(fx.work("wide.nvq"), "w1")); }),
           QString("This is not a tale file."));
  QCOMPARE(namesIn(fx.tales()), QStringList());
  QCOMPARE(readBytes(fx.work("wide.nvq")), source);
  QVERIFY(wait(store->list()).isEmpty());
}

void TestTaleStoreOutsideFiles::importStoredJustWithinTheCapLands() {
  // Pages of many lines (each choice adds some) and one long text bring the stored
  // description to a few bytes under the cap: the import must not refuse it early.
  StoreFixture fx;
  auto store = fx.store();
  QList<TaleScene> scenes;
  for (int i = 0; i < 3000; ++i) {
    TaleScene scene = page(QString("p%1").arg(i), "w");
    scene.choices = {TaleChoice{"Left", "p0"}, TaleChoice{"Right", "p1"}, TaleChoice{"Back", "p2"}};
    scenes << scene;
  }
  Tale tale = makeTale("near", "Near", scenes);
  const qint64 without = writeTaleDescription(tale).size();
  QVERIFY(without < kMaxTaleJsonBytes - 100);
  tale.scenes[0].text = QString(kMaxTaleJsonBytes - without - 10, QChar('x'));
  tale = normalizeTale(tale);
  QVERIFY(writeTaleDescription(tale).size() > kMaxTaleJsonBytes - 16);
  writeTaleFile(fx.work("near.nvq"), tale, {}, fx.work("m"));

  const SavedTale imported = wait(store->importFile(fx.work("near.nvq"), "n1"));
  QCOMPARE(imported.tale.scenes.size(), 3000);
  QCOMPARE(imported.tale.scenes[0].text.size(), tale.scenes[0].text.size());
  QCOMPARE(namesIn(fx.tales()), QStringList{"n1.nvq"});
}

void TestTaleStoreOutsideFiles::draftsFollowTheDescriptionRules_data() {
  QTest::addColumn<QByteArray>("words");
  QTest::addColumn<QString>("message");
  const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
  QTest::newRow("nested deeper than the cap") << R"({"title":)" + deep + "}"
                                              << "This is not a tale file.";
  QTest::newRow("deep array") << deep << "This is not a tale file.";
  QTest::newRow("not an object") << QByteArray("[1]") << "The words file is not a tale.";
  QTest::newRow("broken UTF-8") << QByteArray("{\"title\":\"\xc0\xaf\"}") << "This is not a tale file.";
}

void TestTaleStoreOutsideFiles::draftsFollowTheDescriptionRules() {
  QFETCH(QByteArray, words);
  QFETCH(QString, message);
  StoreFixture fx;
  auto store = fx.store();
  writeTaleFile(fx.inTales("good.nvq"), makeTale("good", "Good", {page("s1")}), {}, fx.work("m"));
  writeTaleFile(fx.inTales("d.nvq"), makeTale("d", "D", {page("s1")}), {}, fx.work("m"));
  writeBytes(fx.inTales("d.words.json"), words);

  QCOMPARE(taleErrorOf([&] { wait(store->load("d")); }), message);
  const QList<SavedTale> tales = wait(store->list());
  QCOMPARE(tales.size(), 1);
  QCOMPARE(tales[0].tale.id, QString("good"));
}

void TestTaleStoreOutsideFiles::preparedFileMovesIntoPending() {
  StoreFixture fx;
  auto store = fx.store();
  store->beginEditing("t1");
  const QString asset = "assets/clip.mp4";
  // An earlier pending copy of the same asset is replaced.
  wait(store->writePending("t1", asset, "old bytes"));
  const QString prepared = fx.temp() + "/nvq_prepared-clip.mp4";
  const QByteArray video = QByteArray(3 * 1024 * 1024, 'v') + "end";
  store->holdFile(prepared);
  writeBytes(prepared, video);
  wait(store->writePreparedPending("t1", asset, prepared));
  store->releaseFile(prepared);

  QVERIFY(!QFileInfo::exists(prepared));
  QCOMPARE(wait(store->pendingPaths("t1")), QStringList{asset});
  QCOMPARE(wait(store->readAsset("t1", asset)), std::optional<QByteArray>(video));
  // Nothing partial is left beside the pending file.
  QCOMPARE(namesIn(fx.inTales("t1.pending/assets")), QStringList{"clip.mp4"});
  QCOMPARE(namesIn(fx.temp()), QStringList());

  // And it is packed by a save like any pending medium.
  Tale tale = makeTale("t1", "Clip", {videoPage("s1", asset)});
  wait(store->save(tale));
  store->endEditing("t1");
  QCOMPARE(wait(store->readAsset("t1", asset)), std::optional<QByteArray>(video));
  QVERIFY(!QFileInfo::exists(fx.inTales("t1.pending")));
}

void TestTaleStoreOutsideFiles::onlyOwnPreparedFilesMove_data() {
  QTest::addColumn<QString>("where"); // "temp" or "work"
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("link");
  QTest::newRow("outside the temporary folder") << "work"
                                                << "nvq_prepared-a.mp4" << false;
  QTest::newRow("without the prefix") << "temp"
                                      << "nvq_1_2_3.mp4" << false;
  QTest::newRow("a link to a user's file") << "temp"
                                           << "nvq_prepared-b.mp4" << true;
  QTest::newRow("missing") << "temp"
                           << "nvq_prepared-none.mp4" << false;
}

void TestTaleStoreOutsideFiles::onlyOwnPreparedFilesMove() {
  QFETCH(QString, where);
  QFETCH(QString, name);
  QFETCH(bool, link);
  StoreFixture fx;
  auto store = fx.store();
  const QString userFile = fx.work("holiday.mp4");
  writeBytes(userFile, "the user's own video");
  const QString path = (where == "temp" ? fx.temp() : fx.work(QString())) + "/" + name;
  if (link)
    QVERIFY(QFile::link(userFile, path));
  else if (!name.contains("none"))
    writeBytes(path, "prepared");

  QCOMPARE(taleErrorOf([&] { wait(store->writePreparedPending("t1", "assets/v.mp4", path)); }),
           QString("Missing file for assets/v.mp4."));
  QCOMPARE(wait(store->pendingPaths("t1")), QStringList());
  QCOMPARE(readBytes(userFile), QByteArray("the user's own video"));
  QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !name.contains("none"));
}

void TestTaleStoreOutsideFiles::sweepKeepsHeldPreparedFiles() {
  StoreFixture fx;
  auto store = fx.store();
  const QString held = fx.temp() + "/nvq_prepared-held.mp4";
  const QString dropped = fx.temp() + "/nvq_prepared-dropped.mp4";
  store->holdFile(held);
  writeBytes(held, "being prepared");
  writeBytes(dropped, "left over");
  wait(store->sweepLeftovers());
  QCOMPARE(namesIn(fx.temp()), QStringList{"nvq_prepared-held.mp4"});

  // Once the move is done and the hold let go, nothing of it stays behind to sweep.
  store->beginEditing("t1");
  wait(store->writePreparedPending("t1", "assets/v.mp4", held));
  store->releaseFile(held);
  wait(store->sweepLeftovers());
  QCOMPARE(namesIn(fx.temp()), QStringList());
  QCOMPARE(wait(store->readAsset("t1", "assets/v.mp4")), std::optional<QByteArray>("being prepared"));
  store->endEditing("t1");
}

QTEST_GUILESS_MAIN(TestTaleStoreOutsideFiles)
#include "test_tale_store_outside_files.moc"
