// The two example tales that ship with the app: they read back as valid tales with the
// fixed ids, and a first start seeds them into the library.
// The files in assets/examples are drawn by tools/make_assets.

#include "../test_tale_store_fixture.h"

#include "features/tale/ui/example_tales.h"

#include <QCoroTask>

namespace {

const QString kPickAsset = QStringLiteral(":/assets/examples/pick-our-dinner.nvq");
const QString kFoxAsset = QStringLiteral(":/assets/examples/ver-evuroze-ve-vav-aruro.nvq");

} // namespace

class TestTaleStoreExamples : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { installBundledExampleTales(); }

  void examplesReadBack_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    // The help names the examples by these titles.
    QTest::newRow("dinner") << kPickAsset << "pick-our-dinner"
                            << "Zari Vod Idivav";
    QTest::newRow("fox") << kFoxAsset << "raverez-ir-ura-vuzav"
                         << "Ver Evuroze ve Vav Aruro";
  }

  void examplesReadBack() {
    QFETCH(QString, asset);
    QFETCH(QString, id);
    QFETCH(QString, title);
    StoreFixture fx;
    QVERIFY2(QFile::exists(asset), "the example is compiled into the app");
    const QString copy = fx.work("example.nvq");
    QVERIFY(QFile::copy(asset, copy));
    const TaleZipIndex index = readTaleIndex(copy);
    QCOMPARE(index.tale.id, id);
    QCOMPARE(index.tale.title, title);
    QCOMPARE(normalizeTale(index.tale), index.tale); // written by our own writer
    bool photo = false, choice = false, backTo = false, ends = false;
    for (const TaleScene &scene : index.tale.scenes) {
      QVERIFY(!scene.text.isEmpty());
      for (const QString &path : sceneAssetPaths(scene)) {
        QVERIFY(index.names.contains(path));
        const auto bytes = readTaleAsset(copy, path);
        QVERIFY(bytes && !QImage::fromData(*bytes).isNull());
        photo = true;
      }
      choice = choice || scene.asksChoice();
      backTo = backTo || scene.hasBackTo();
      ends = ends || (!scene.offersChoice() && !scene.next);
    }
    QVERIFY(photo && choice && backTo && ends);
  }

  void firstStartSeedsTheRealExamples() {
    StoreFixture fx;
    auto store = wait(TaleStore::documents()); // the app's own examples: its resources
    QCOMPARE(readBytes(fx.inTales("pick-our-dinner.nvq")), readBytes(kPickAsset));
    QCOMPARE(readBytes(fx.inTales("raverez-ir-ura-vuzav.nvq")), readBytes(kFoxAsset));
    const QList<SavedTale> tales = wait(store->list());
    QCOMPARE(tales.size(), 2);
    for (const SavedTale &tale : tales) {
      QVERIFY(tale.cover.has_value());
      QCOMPARE(QImage::fromData(*tale.cover).width(), 128);
    }
  }
};

QTEST_MAIN(TestTaleStoreExamples)
#include "test_tale_store_examples.moc"
