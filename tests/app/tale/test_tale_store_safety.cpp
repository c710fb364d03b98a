// What the store leaves behind and shares: one asset-path rule with the reader, nothing in
// the library that does not read back, a file of its own per preparation, the sweep of
// handed-over copies, a save's sweep left to a later turn, one store per library, one
// rename per published file, and reads that stay within a cap.

#include "test_tale_store_fixture.h"

#include "shared/platform/file_system.h"

#include <QCoroTask>
#include <QFileInfo>

namespace {

QStringList namesIn(const QString &dir) {
  QStringList names =
      QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

void setModified(const QString &path, const QDateTime &when) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Counts the renames of the file helpers while alive.
struct RenameCounter {
  RenameCounter() {
    FileSystem::setRenameHookForTests([this](const QString &from, const QString &to) {
      renames.append(QFileInfo(from).fileName() + " -> " + QFileInfo(to).fileName());
      return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    });
  }
  ~RenameCounter() { FileSystem::setRenameHookForTests({}); }
  QStringList renames;
};

} // namespace

class TestTaleStoreSafety : public QObject {
  Q_OBJECT
private slots:
  void assetPathsFollowTheReadersRule_data();
  void assetPathsFollowTheReadersRule();
  void importOfDottedNamesLands();
  void importThatDoesNotReadBackLeavesNothing();
  void preparationsHaveTheirOwnFiles();
  void sweepOfHandedCopies_data();
  void sweepOfHandedCopies();
  void importHoldsItsSource();
  void foldersMovedAsideAreSwept();
  void aSaveLeavesTheSweepToALaterTurn();
  void clashCheckFollowsChangesAfterAList_data();
  void clashCheckFollowsChangesAfterAList();
  void onePublishPerFile();
  void sceneMediaReadsAreCapped();
};

void TestTaleStoreSafety::assetPathsFollowTheReadersRule_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("served");
  QTest::newRow("plain") << "assets/s1.jpg" << true;
  QTest::newRow("two dots inside a name") << "assets/a..b.jpg" << true;
  QTest::newRow("name ending in dots") << "assets/a.." << true;
  QTest::newRow("backslashes") << "assets\\s1.jpg" << true;
  QTest::newRow("parent") << "../t1.nvq" << false;
  QTest::newRow("parent inside") << "assets/../../x.jpg" << false;
  QTest::newRow("absolute") << "/etc/passwd" << false;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("dot segment") << "assets/./s1.jpg" << false;
}

void TestTaleStoreSafety::assetPathsFollowTheReadersRule() {
  QFETCH(QString, path);
  QFETCH(bool, served);
  StoreFixture fx;
  auto store = fx.store();
  const QString error = taleErrorOf([&] { wait(store->writePending("t1", path, "bytes")); });
  QCOMPARE(error, served ? QString("(no error)") : "Missing file for " + path + ".");
  if (served) {
    QCOMPARE(wait(store->readAsset("t1", path)), std::optional<QByteArray>("bytes"));
    QCOMPARE(isSafeAssetPath(QString(path).replace('\\', '/')), true);
  }
}

void TestTaleStoreSafety::importOfDottedNamesLands() {
  // The reader accepts "a..b"; so must every step of the import, or the file lands in the
  // library and then fails to load.
  StoreFixture fx;
  auto store = fx.store();
  const QByteArray photo = picture(16, 16);
  writeTaleFile(fx.work("in.nvq"), makeTale("x", "Dots", {picturePage("s1", "assets/a..b.jpg")}),
                {{"assets/a..b.jpg", photo}}, fx.work("m"));
  const SavedTale saved = wait(store->importFile(fx.work("in.nvq"), "n1"));
  QCOMPARE(*saved.tale.scenes[0].image, QString("assets/a..b.jpg"));
  QVERIFY(saved.cover.has_value());
  QCOMPARE(wait(store->list()).size(), 1);
  QCOMPARE(wait(store->readAsset("n1", "assets/a..b.jpg")), std::optional<QByteArray>(photo));
}

void TestTaleStoreSafety::importThatDoesNotReadBackLeavesNothing() {
  StoreFixture fx;
  auto store = fx.store();
  writeTaleFile(fx.work("in.nvq"), makeTale("x", "In", {page("s1")}), {}, fx.work("m"));
  // A damaged draft under the new id makes the new tale unreadable once it is in place.
  writeBytes(fx.inTales("n1.words.json"), "{ not json");
  bool failed = false;
  try {
    wait(store->importFile(fx.work("in.nvq"), "n1"));
  } catch (const std::exception &) {
    failed = true;
  }
  QVERIFY(failed);
  QCOMPARE(namesIn(fx.tales()), QStringList{"n1.words.json"});
  QVERIFY(QFileInfo::exists(fx.work("in.nvq")));
}

void TestTaleStoreSafety::preparationsHaveTheirOwnFiles() {
  StoreFixture fx;
  auto store = fx.store();
  wait(store->save(makeTale("t1", "Owl", {page("s1")})));
  wait(store->saveWords(makeTale("t1", "Owl draft", {page("s1")})));
  // A share prepares the tale and serves it; an export of the same tale prepares and
  // ends its own while the share still runs.
  const PreparedTaleFile share = wait(store->prepareShareFile("t1"));
  const PreparedTaleFile exported = wait(store->prepareShareFile("t1"));
  QVERIFY(share.temporary && exported.temporary);
  QVERIFY(share.file != exported.file);
  store->discardPrepared(exported);
  wait(store->sweepLeftovers());
  QVERIFY(!QFileInfo::exists(exported.file));
  QCOMPARE(readTaleIndex(share.file).tale.title, QString("Owl draft"));
  store->discardPrepared(share);
  QVERIFY(!QFileInfo::exists(share.file));
  // The library's own file is never a prepared copy to discard.
  wait(store->save(makeTale("t2", "Fox", {page("s1")})));
  const PreparedTaleFile plain = wait(store->prepareShareFile("t2"));
  store->discardPrepared(plain);
  QVERIFY(QFileInfo::exists(fx.inTales("t2.nvq")));
}

void TestTaleStoreSafety::sweepOfHandedCopies_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("earlierRun");
  QTest::addColumn<bool>("held");
  QTest::addColumn<bool>("swept");
  QTest::newRow("left by a crash") << "handed-abc.nvq" << true << false << true;
  QTest::newRow("in use by an import") << "handed-abc.nvq" << true << true << false;
  QTest::newRow("made by this run") << "handed-abc.nvq" << false << false << false;
  QTest::newRow("not a copy of ours") << "handed-abc.txt" << true << false << false;
  QTest::newRow("medium") << "nvq_t1_1_2.mp4" << true << false << true;
}

void TestTaleStoreSafety::sweepOfHandedCopies() {
  QFETCH(QString, name);
  QFETCH(bool, earlierRun);
  QFETCH(bool, held);
  QFETCH(bool, swept);
  StoreFixture fx;
  auto store = fx.store();
  const QString path = fx.temp() + "/" + name;
  writeBytes(path, "x");
  if (earlierRun)
    setModified(path, QDateTime::currentDateTimeUtc().addDays(-1));
  if (held)
    store->holdFile(path);
  wait(store->sweepLeftovers());
  QCOMPARE(QFileInfo::exists(path), !swept);
  if (held)
    store->releaseFile(path);
}

void TestTaleStoreSafety::importHoldsItsSource() {
  StoreFixture fx;
  auto store = fx.store();
  // A copy from an earlier run's hand-off that is being imported right now: the sweep
  // that the import itself runs must not take its source away.
  const QString copy = fx.temp() + "/handed-x1.nvq";
  writeTaleFile(copy, makeTale("x", "Handed", {page("s1")}), {}, fx.work("m"));
  setModified(copy, QDateTime::currentDateTimeUtc().addDays(-1));
  auto importing = store->importFile(copy, "n1");
  wait(store->sweepLeftovers());
  QCOMPARE(wait(std::move(importing)).tale.title, QString("Handed"));
  QVERIFY(QFileInfo::exists(copy));
  wait(store->sweepLeftovers());
  QVERIFY(!QFileInfo::exists(copy));
}

void TestTaleStoreSafety::clashCheckFollowsChangesAfterAList_data() {
  QTest::addColumn<QString>("change"); // what happens to the listed tale "Owl" before the import
  QTest::addColumn<QString>("imported");
  QTest::addColumn<bool>("clash");
  QTest::newRow("nothing, same title") << "none"
                                       << "Owl" << true;
  QTest::newRow("draft retitled, new title") << "draft"
                                             << "Fox" << true;
  QTest::newRow("draft retitled, old title") << "draft"
                                             << "Owl" << false;
  QTest::newRow("saved under a new title") << "save"
                                           << "Fox" << true;
  QTest::newRow("saved under a new title, old title") << "save"
                                                      << "Owl" << false;
  QTest::newRow("deleted") << "delete"
                           << "Owl" << false;
}

void TestTaleStoreSafety::clashCheckFollowsChangesAfterAList() {
  QFETCH(QString, change);
  QFETCH(QString, imported);
  QFETCH(bool, clash);
  StoreFixture fx;
  auto store = fx.store();
  wait(store->save(makeTale("t1", "Owl", {page("s1")})));
  QCOMPARE(wait(store->list()).size(), 1); // the list remembers what it read
  if (change == "draft")
    wait(store->saveWords(makeTale("t1", "Fox", {page("s1")})));
  else if (change == "save")
    wait(store->save(makeTale("t1", "Fox", {page("s1"), page("s2")})));
  else if (change == "delete")
    wait(store->deleteTale("t1"));
  writeTaleFile(fx.work("in.nvq"), makeTale("x", imported, {page("s1")}), {}, fx.work("m"));
  const SavedTale saved = wait(store->importFile(fx.work("in.nvq"), "n1"));
  QCOMPARE(saved.tale.title != imported, clash);
}

void TestTaleStoreSafety::foldersMovedAsideAreSwept() {
  StoreFixture fx;
  auto store = fx.store();
  // Left by a save or sweep that ended before its clean-up did; one still being deleted
  // is held and left to its deleter.
  writeBytes(fx.inTales("t1.saved-k2.tmp/assets/s1.jpg"), "x");
  writeBytes(fx.inTales("t2.thumbs.k3.tmp/a.jpg"), "x");
  writeBytes(fx.inTales("t3.saved-k4.tmp/assets/s1.jpg"), "x");
  writeBytes(fx.inTales("t4.thumbs/a.jpg"), "x");
  writeBytes(fx.inTales("t5.pending/assets/s1.jpg"), "x");
  store->holdFile(fx.inTales("t3.saved-k4.tmp"));
  wait(store->sweepLeftovers());
  QTRY_COMPARE_WITH_TIMEOUT(namesIn(fx.tales()), QStringList{"t3.saved-k4.tmp"}, 5000);
  store->releaseFile(fx.inTales("t3.saved-k4.tmp"));
  wait(store->sweepLeftovers());
  QTRY_COMPARE_WITH_TIMEOUT(namesIn(fx.tales()), QStringList(), 5000);
}

// A save ends once its file is in place: the library's leftovers go on a later turn, and
// not at all when the store is gone by then.
void TestTaleStoreSafety::aSaveLeavesTheSweepToALaterTurn() {
  StoreFixture fx;
  auto store = fx.store();
  writeBytes(fx.inTales("gone.thumbs/a.jpg"), "x");
  QStringList atTheEnd;
  const auto saving = [&]() -> QCoro::Task<> {
    auto save = store->save(makeTale("t1", "Owl", {page("s1")}));
    co_await std::move(save);
    atTheEnd = namesIn(fx.tales()); // before the event loop turns again
  };
  wait(saving());
  QCOMPARE(atTheEnd, (QStringList{"gone.thumbs", "t1.nvq"}));
  QTRY_COMPARE_WITH_TIMEOUT(namesIn(fx.tales()), QStringList{"t1.nvq"}, 5000);

  writeBytes(fx.inTales("left.thumbs/a.jpg"), "x");
  const auto savingThenGone = [&]() -> QCoro::Task<> {
    {
      auto save = store->save(makeTale("t1", "Owl", {page("s1"), page("s2")}));
      co_await std::move(save);
    }
    store.reset();
  };
  wait(savingThenGone());
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  QCOMPARE(namesIn(fx.tales()), (QStringList{"left.thumbs", "t1.nvq"}));
}

void TestTaleStoreSafety::onePublishPerFile() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = videoPage("s1", "assets/s1.mp4");
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {scene}), {{"assets/s1.mp4", "video"}},
                fx.work("m"));
  writeTaleFile(fx.work("in.nvq"), makeTale("x", "In", {page("s1")}), {}, fx.work("m"));
  {
    RenameCounter counter;
    const auto file = wait(store->videoFile("t1", scene));
    QVERIFY(file);
    QCOMPARE(counter.renames.size(), 1);
    QVERIFY(counter.renames[0].endsWith(" -> " + QFileInfo(*file).fileName()));
  }
  {
    RenameCounter counter;
    wait(store->save(makeTale("t2", "Fox", {page("s1")})));
    QCOMPARE(counter.renames.filter("-> t2.nvq").size(), 1);
    QCOMPARE(counter.renames.filter(".nvq.tmp").size(), 0); // no second partial file
  }
  {
    RenameCounter counter;
    wait(store->importFile(fx.work("in.nvq"), "n1"));
    QCOMPARE(counter.renames.filter("-> n1.nvq").size(), 1);
    QCOMPARE(counter.renames.filter(".nvq.tmp").size(), 0);
  }
  QCOMPARE(namesIn(fx.temp()).filter(".tmp"), QStringList());
  QCOMPARE(namesIn(fx.tales()).filter(".tmp"), QStringList());
}

void TestTaleStoreSafety::sceneMediaReadsAreCapped() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = picturePage("s1", "assets/s1.jpg");
  wait(store->writePending("t1", "assets/s1.jpg", "x"));
  // A sparse file: as large as the cap allows, then one byte more, without writing it.
  QFile big(fx.inTales("t1.pending/assets/s1.jpg"));
  QVERIFY(big.open(QIODevice::ReadWrite));
  QVERIFY(big.resize(TaleStore::kMaxSceneMediumBytes));
  big.close();
  QCOMPARE(wait(store->readSceneMedia("t1", scene)).value("assets/s1.jpg").size(),
           TaleStore::kMaxSceneMediumBytes);
  QVERIFY(big.open(QIODevice::ReadWrite));
  QVERIFY(big.resize(TaleStore::kMaxSceneMediumBytes + 1));
  big.close();
  QCOMPARE(taleErrorOf([&] { wait(store->readSceneMedia("t1", scene)); }),
           QString("Missing file for assets/s1.jpg."));
}

QTEST_GUILESS_MAIN(TestTaleStoreSafety)
#include "test_tale_store_safety.moc"
