// The store's media side: reads and their precedence, the play file, files for players,
// thumbnails, covers, stills and the image scaler.

#include "test_tale_store_fixture.h"

#include "shared/platform/file_system.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Decodes the bytes with whatever image plugins are installed and returns their pixel size; tests
// use it to check the scaled width and height of thumbnails, covers and stills.
QSize imageSize(const QByteArray &bytes) {
  QImage image = QImage::fromData(bytes);
  return image.size();
}

// Sniffs the format from the bytes' content, not from any file name, so a thumbnail is proven to
// be JPEG by what it contains; an unrecognised buffer yields an empty name.
QByteArray formatOf(const QByteArray &bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader::imageFormat(&buffer);
}

// Lists every entry, hidden ones included, so a leftover partial or temporary file shows up in the
// count; sorting makes the list comparable with a fixed QStringList.
QStringList namesIn(const QString &dir) {
  QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  names.sort();
  return names;
}

// A stand-in for the host's first-frame service: counts calls, answers fixed bytes.
struct FakeStill {
  int calls = 0;
  std::optional<QByteArray> answer;
  QStringList paths;
  // The returned callable captures this, so the FakeStill must outlive every store built from it;
  // each call records the path it was given and answers whatever answer holds at that moment.
  TaleStore::VideoStillSource source() {
    return [this](const QString &path) -> QCoro::Task<std::optional<QByteArray>> {
      ++calls;
      paths << path;
      co_return answer;
    };
  }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows its namesake runs once
// per row.
class TestTaleStoreMedia : public QObject {
  Q_OBJECT
private slots:
  void readAssetLimits_data();
  void readAssetLimits();
  void pendingWinsOverTaleFile();
  void badPathsFailBeforeReading();
  void readSceneMedia();

  void playFileHolding();
  void readsThroughHeldFile();

  void videoFileNamesAndPending();
  void videoFileSharesOneExtraction();
  void failedExtractionLeavesNoFile();

  void thumbnailLimits_data();
  void thumbnailLimits();
  void thumbnailIsCached();
  void saveDropsThumbnails();
  void titlesFirstThenCovers();
  void coverFromLargePicture();
  void coverPrefersVideoStill();
  void videoStillIsCachedAndShrunk();

  void shrinkTallPicture();
  void shrinkRefusesOverBudget();
  void shrinkTurnsPhotoUpright();
  void shrinkRefusesJunk();

  void hashIsStable();
};

void TestTaleStoreMedia::readAssetLimits_data() {
  QTest::addColumn<bool>("pending");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("read");
  // Rows straddle the 100-byte limit passed to readAsset, once from the pending folder and once
  // from the tale file: exactly 100 bytes is read, 101 is refused.
  QTest::newRow("pending 100") << true << 100 << true;
  QTest::newRow("pending 101") << true << 101 << false;
  QTest::newRow("tale file 100") << false << 100 << true;
  QTest::newRow("tale file 101") << false << 101 << false;
}

void TestTaleStoreMedia::readAssetLimits() {
  QFETCH(bool, pending);
  QFETCH(int, size);
  QFETCH(bool, read);
  StoreFixture fx;
  auto store = fx.store();
  const QByteArray bytes(size, 'a');
  const Tale tale = makeTale("t1", "T", {picturePage("s1", "assets/s1.jpg")});
  // Puts the same bytes in one of the two sources, so the limit is shown to apply to both.
  if (pending)
    wait(store->writePending("t1", "assets/s1.jpg", bytes));
  else
    writeTaleFile(fx.inTales("t1.nvq"), tale, {{"assets/s1.jpg", bytes}}, fx.work("m"));
  const auto got = wait(store->readAsset("t1", "assets/s1.jpg", 100));
  QCOMPARE(got.has_value(), read);
  if (read)
    QCOMPARE(*got, bytes);
  // With no limit the full asset comes back, even the 101-byte one that the limited read refused.
  QCOMPARE(wait(store->readAsset("t1", "assets/s1.jpg")), std::optional<QByteArray>(bytes));
  // An unknown asset or unknown tale gives an empty result rather than an error, unlike the
  // malformed paths in badPathsFailBeforeReading.
  QCOMPARE(wait(store->readAsset("t1", "assets/none.jpg")), std::nullopt);
  QCOMPARE(wait(store->readAsset("no-tale", "assets/s1.jpg")), std::nullopt);
}

void TestTaleStoreMedia::pendingWinsOverTaleFile() {
  StoreFixture fx;
  auto store = fx.store();
  const Tale tale = makeTale("t1", "T", {picturePage("s1", "assets/s1.jpg")});
  writeTaleFile(fx.inTales("t1.nvq"), tale, {{"assets/s1.jpg", "saved"}}, fx.work("m"));
  // The pending copy is written after the tale file already holds "saved" for the same path; reads
  // must prefer it both before and while the tale file is held for play.
  wait(store->writePending("t1", "assets/s1.jpg", "pending"));
  QCOMPARE(wait(store->readAsset("t1", "assets/s1.jpg")), std::optional<QByteArray>("pending"));
  wait(store->openForPlay("t1"));
  QCOMPARE(wait(store->readAsset("t1", "assets/s1.jpg")), std::optional<QByteArray>("pending"));
  wait(store->closePlay());
}

void TestTaleStoreMedia::badPathsFailBeforeReading() {
  StoreFixture fx;
  auto store = fx.store();
  // No tale file exists here, yet these calls raise errors instead of returning none as unknown
  // tales do, so parent steps, absolute paths and an empty name are rejected before any lookup.
  QCOMPARE(taleErrorOf([&] { wait(store->readAsset("t1", "../t1.nvq")); }),
           QString("Missing file for ../t1.nvq."));
  QCOMPARE(taleErrorOf([&] { wait(store->readAsset("t1", "/etc/passwd")); }),
           QString("Missing file for /etc/passwd."));
  QCOMPARE(taleErrorOf([&] { wait(store->thumbFor("t1", picturePage("s1", "a/../../x.png"))); }),
           QString("Missing file for a/../../x.png."));
  QCOMPARE(taleErrorOf([&] { wait(store->videoFile("t1", videoPage("s1", ""))); }),
           QString("Missing file for ."));
}

void TestTaleStoreMedia::readSceneMedia() {
  StoreFixture fx;
  auto store = fx.store();
  TaleScene scene = videoPage("s1", "assets/s1.mp4");
  scene.audio = "assets/s1.m4a";
  const Tale tale = makeTale("t1", "T", {scene});
  writeTaleFile(fx.inTales("t1.nvq"), tale, {{"assets/s1.mp4", "video"}, {"assets/s1.m4a", "sound"}},
                fx.work("m"));
  const auto all = wait(store->readSceneMedia("t1", scene));
  QCOMPARE(all, (QMap<QString, QByteArray>{{"assets/s1.mp4", "video"}, {"assets/s1.m4a", "sound"}}));
  // Passing true leaves the video out and returns only the audio.
  const auto noVideo = wait(store->readSceneMedia("t1", scene, true));
  QCOMPARE(noVideo, (QMap<QString, QByteArray>{{"assets/s1.m4a", "sound"}}));
  TaleScene missing = scene;
  missing.audio = "assets/gone.m4a";
  // A missing file for any of the scene's assets fails the whole read rather than returning a
  // partial map.
  QCOMPARE(taleErrorOf([&] { wait(store->readSceneMedia("t1", missing)); }),
           QString("Missing file for assets/gone.m4a."));
}

void TestTaleStoreMedia::playFileHolding() {
  StoreFixture fx;
  auto store = fx.store();
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {picturePage("s1", "assets/s1.jpg")}),
                {{"assets/s1.jpg", "one"}}, fx.work("m"));
  QCOMPARE(store->playId(), std::nullopt);
  wait(store->openForPlay("t1"));
  QCOMPARE(store->playId(), std::optional<QString>("t1"));
  // Opening the tale already held keeps it held.
  wait(store->openForPlay("t1"));
  QCOMPARE(store->playId(), std::optional<QString>("t1"));
  // A tale without a tale file holds nothing; its reads go to the pending files only.
  wait(store->writePending("draft-only", "assets/s1.jpg", "pending"));
  wait(store->openForPlay("draft-only"));
  QCOMPARE(store->playId(), std::nullopt);
  QCOMPARE(wait(store->readAsset("draft-only", "assets/s1.jpg")), std::optional<QByteArray>("pending"));
  QCOMPARE(wait(store->readAsset("draft-only", "assets/s2.jpg")), std::nullopt);
  // A damaged file fails the open and holds nothing.
  writeBytes(fx.inTales("bad.nvq"), "not a zip");
  // Re-opening t1 first shows that the failed open of "bad" also releases the file that was held
  // before it.
  wait(store->openForPlay("t1"));
  QCOMPARE(taleErrorOf([&] { wait(store->openForPlay("bad")); }), QString("This is not a tale file."));
  QCOMPARE(store->playId(), std::nullopt);
  // Closing twice completes without error, so closePlay is allowed when nothing is held.
  wait(store->closePlay());
  wait(store->closePlay());
}

void TestTaleStoreMedia::readsThroughHeldFile() {
  StoreFixture fx;
  auto store = fx.store();
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {picturePage("s1", "assets/s1.jpg")}),
                {{"assets/s1.jpg", QByteArray(150000, 'v')}}, fx.work("m"));
  wait(store->openForPlay("t1"));
  // Several reads issued together all complete, in order, through the one open file.
  auto a = store->readAsset("t1", "assets/s1.jpg", 10);
  auto b = store->readAsset("t1", "assets/s1.jpg");
  auto c = store->readAsset("t1", "assets/missing.jpg");
  QCOMPARE(wait(std::move(a)), std::nullopt);
  QCOMPARE(wait(std::move(b))->size(), 150000);
  QCOMPARE(wait(std::move(c)), std::nullopt);
  // videoFile only looks at the path, so a picture asset works too; the written file holds the
  // asset's full bytes while the tale file is held.
  const auto file = wait(store->videoFile("t1", videoPage("s1", "assets/s1.jpg")));
  QVERIFY(file.has_value());
  QCOMPARE(readBytes(*file), QByteArray(150000, 'v'));
  wait(store->closePlay());
}

void TestTaleStoreMedia::videoFileNamesAndPending() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = videoPage("s2", "assets/s2.webm");
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {page("s1"), scene}), {{"assets/s2.webm", "webm"}},
                fx.work("m"));
  // The tale file's modification time in milliseconds is part of the temporary name, so a
  // rewritten tale file gives a new name instead of reusing stale bytes.
  const qint64 ms = QFileInfo(fx.inTales("t1.nvq")).lastModified().toMSecsSinceEpoch();
  const auto file = wait(store->videoFile("t1", scene));
  // Expected name is nvq_<tale id>_<asset hash>_<ms>.mp4 in the temporary folder; the extension is
  // .mp4 even though the asset is .webm.
  QCOMPARE(file, std::optional<QString>(fx.temp() + "/nvq_t1_" + TaleStore::assetHash("assets/s2.webm") +
                                        "_" + QString::number(ms) + ".mp4"));
  QCOMPARE(readBytes(*file), QByteArray("webm"));
  QCOMPARE(namesIn(fx.temp()), QStringList{QFileInfo(*file).fileName()}); // nothing partial left

  // An existing non-empty file is used as it is.
  writeBytes(*file, "already");
  QCOMPARE(wait(store->videoFile("t1", scene)), file);
  QCOMPARE(readBytes(*file), QByteArray("already"));

  wait(store->writePending("t1", "assets/s2.webm", "mine"));
  // A pending copy is handed out in place from the t1.pending folder; nothing is extracted for it.
  QCOMPARE(wait(store->videoFile("t1", scene)),
           std::optional<QString>(fx.inTales("t1.pending/assets/s2.webm")));
  // A page without a video, or a tale that does not exist, gives none rather than an error.
  QCOMPARE(wait(store->videoFile("t1", page("s3"))), std::nullopt);
  QCOMPARE(wait(store->videoFile("none", scene)), std::nullopt);
}

void TestTaleStoreMedia::videoFileSharesOneExtraction() {
  StoreFixture fx;
  auto store = fx.store();
  auto other = fx.store();
  const TaleScene scene = videoPage("s1", "assets/s1.mp4");
  // 3 MiB of content is compared in full below, so every caller is shown to get the complete file.
  const QByteArray video(3 * 1024 * 1024, 'm');
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {scene}), {{"assets/s1.mp4", video}}, fx.work("m"));
  auto a = store->videoFile("t1", scene);
  auto b = other->videoFile("t1", scene);
  auto c = store->videoFile("t1", scene);
  // Two stores built on the same fixture and two calls on one store all resolve to one path, and
  // the temporary folder ends with a single file.
  const auto fa = wait(std::move(a)), fb = wait(std::move(b)), fc = wait(std::move(c));
  QCOMPARE(fa, fb);
  QCOMPARE(fa, fc);
  QCOMPARE(readBytes(*fa), video);
  QCOMPARE(namesIn(fx.temp()).size(), 1);
}

void TestTaleStoreMedia::failedExtractionLeavesNoFile() {
  StoreFixture fx;
  auto store = fx.store();
  // The tale file lacks the asset; extraction must raise the missing-file error and leave no empty
  // or partial file in the temporary folder.
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {page("s1")}), {}, fx.work("m"));
  QCOMPARE(taleErrorOf([&] { wait(store->videoFile("t1", videoPage("s1", "assets/s1.mp4"))); }),
           QString("Missing file for assets/s1.mp4."));
  QCOMPARE(namesIn(fx.temp()), QStringList());
}

void TestTaleStoreMedia::thumbnailLimits_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("thumb");
  // Rows accepted: a 256 x 128 JPEG and a PNG; refused: a truncated header, WebP, non-images, a
  // broken body and anything over the 2 MiB limit.
  QTest::newRow("jpeg") << picture(256, 128) << true;
  QTest::newRow("png") << picture(64, 64, "png") << true;
  QTest::newRow("7 bytes") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10J", 7) << false;
  QTest::newRow("webp") << picture(64, 64, "webp") << false;
  QTest::newRow("not an image") << QByteArray("GIF89a..........") << false;
  QTest::newRow("jpeg header, broken body") << QByteArray("\xFF\xD8\xFF\xE0 broken broken broken") << false;
  QTest::newRow("over 2 MiB") << noisyPng(1100, 1100) << false;
  // Decoders stop at the picture's end marker, so padding only changes the size.
  const QByteArray jpeg = picture(256, 128);
  // 2097152 bytes is 2 MiB: padding the same JPEG to exactly that size is accepted, one byte more
  // is refused, so the limit is inclusive.
  QTest::newRow("2 MiB exactly") << jpeg + QByteArray(2097152 - jpeg.size(), '\0') << true;
  QTest::newRow("2 MiB and 1 byte") << jpeg + QByteArray(2097153 - jpeg.size(), '\0') << false;
}

void TestTaleStoreMedia::thumbnailLimits() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, thumb);
  // Skips the WebP row only when its bytes came out empty; a row with real WebP bytes still runs
  // and expects no thumbnail.
  if (QTest::currentDataTag() == QByteArray("webp") && bytes.isEmpty())
    QSKIP("no WebP writer");
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = picturePage("s1", "assets/s1.jpg");
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {scene}), {{"assets/s1.jpg", bytes}}, fx.work("m"));
  const auto got = wait(store->thumbFor("t1", scene));
  QCOMPARE(got.has_value(), thumb);
  if (thumb) {
    QCOMPARE(formatOf(*got), QByteArray("jpeg")); // JPEG encodes many times faster than PNG
    // Thumbnails are 128 wide: 256 x 128 becomes 128 x 64, and 64 x 64 is enlarged to 128 x 128.
    QCOMPARE(imageSize(*got).width(), 128);
  }
  // A page with a video has no picture thumbnail.
  TaleScene both = scene;
  both.video = "assets/s1.mp4";
  // Adding a video to the same picture page makes thumbFor return none even for a picture it
  // accepted above.
  QCOMPARE(wait(store->thumbFor("t1", both)), std::nullopt);
}

void TestTaleStoreMedia::thumbnailIsCached() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = picturePage("s1", "assets/s1.jpg");
  const QByteArray photo = picture(300, 200);
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {scene}), {{"assets/s1.jpg", photo}}, fx.work("m"));
  const auto first = wait(store->thumbFor("t1", scene));
  QVERIFY(first);
  const qint64 ms = QFileInfo(fx.inTales("t1.nvq")).lastModified().toMSecsSinceEpoch();
  // Cache name is <asset hash>-<byte size>-<tale file ms>.jpg under t1.thumbs, so a change in
  // either size or time makes a new entry.
  const QString cache = fx.inTales("t1.thumbs/") + TaleStore::assetHash("assets/s1.jpg") + "-" +
                        QString::number(photo.size()) + "-" + QString::number(ms) + ".jpg";
  QCOMPARE(readBytes(cache), *first);
  QCOMPARE(namesIn(fx.inTales("t1.thumbs")).size(), 1); // no temporary left behind
  // The second call reads the cache: it does not decode again.
  writeBytes(cache, "cached bytes");
  QCOMPARE(wait(store->thumbFor("t1", scene)), std::optional<QByteArray>("cached bytes"));
  // An empty cache file does not count.
  writeBytes(cache, "");
  QCOMPARE(wait(store->thumbFor("t1", scene)), first);

  // A pending picture gets its own cache name from its own size and time.
  const QByteArray pending = picture(500, 100);
  wait(store->writePending("t1", "assets/s1.jpg", pending));
  const auto fromPending = wait(store->thumbFor("t1", scene));
  // A 500 x 100 picture scaled to width 128 gives 128 x 25.6, rounded to 26.
  QCOMPARE(imageSize(*fromPending), QSize(128, 26));
  // The pending picture's own size and time produce a second cache file beside the first; the
  // first is not removed.
  QCOMPARE(namesIn(fx.inTales("t1.thumbs")).size(), 2);
}

void TestTaleStoreMedia::saveDropsThumbnails() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = picturePage("s1", "assets/s1.jpg");
  const Tale tale = makeTale("t1", "T", {scene});
  // No tale file exists yet; the thumbnail is made from the pending picture alone.
  wait(store->writePending("t1", "assets/s1.jpg", picture(200, 200)));
  QVERIFY(wait(store->thumbFor("t1", scene)));
  QVERIFY(QFileInfo::exists(fx.inTales("t1.thumbs")));
  // Saving removes the whole thumbs folder, and the next thumbFor recreates it.
  wait(store->save(tale));
  QVERIFY(!QFileInfo::exists(fx.inTales("t1.thumbs")));
  QVERIFY(wait(store->thumbFor("t1", scene)));
  QVERIFY(QFileInfo::exists(fx.inTales("t1.thumbs")));
}

void TestTaleStoreMedia::titlesFirstThenCovers() {
  StoreFixture fx;
  auto store = fx.store();
  const TaleScene scene = picturePage("s1", "assets/s1.jpg");
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "Owl", {scene}), {{"assets/s1.jpg", picture(300, 200)}},
                fx.work("m"));
  // Titles at once, nothing decoded or cached yet.
  QList<SavedTale> titles = wait(store->listTitles());
  QCOMPARE(titles.size(), 1);
  QCOMPARE(titles[0].tale.title, QString("Owl"));
  QVERIFY(!titles[0].cover);
  QVERIFY(!QFileInfo::exists(fx.inTales("t1.thumbs")));
  // The card asks for its cover; the next titles-first list finds it cached.
  const std::optional<QByteArray> cover = wait(store->coverFor(titles[0].tale));
  QVERIFY(cover);
  titles = wait(store->listTitles());
  QCOMPARE(titles[0].cover, cover);
  QCOMPARE(wait(store->list())[0].cover, cover);
}

void TestTaleStoreMedia::coverFromLargePicture() {
  StoreFixture fx;
  auto store = fx.store();
  const QByteArray big = noisyPng(1100, 1100);
  // The picture must exceed 2097152 bytes, the limit that makes thumbFor refuse it below.
  QVERIFY(big.size() > 2097152);
  const TaleScene scene = picturePage("s1", "assets/s1.png");
  writeTaleFile(fx.inTales("t1.nvq"), makeTale("t1", "T", {page("s0"), scene}), {{"assets/s1.png", big}},
                fx.work("m"));
  QCOMPARE(wait(store->thumbFor("t1", scene)), std::nullopt);
  // load still makes a cover where thumbFor refuses: the picture is taken out to a temporary file
  // and scaled from there, 1100 x 1100 down to 128 x 128.
  const SavedTale saved = wait(store->load("t1"));
  QVERIFY(saved.cover);
  QCOMPARE(imageSize(*saved.cover), QSize(128, 128));
  const qint64 ms = QFileInfo(fx.inTales("t1.nvq")).lastModified().toMSecsSinceEpoch();
  // Cover caches use a cover- prefix and the same hash-size-time key as thumbnails.
  const QString cache = fx.inTales("t1.thumbs/cover-") + TaleStore::assetHash("assets/s1.png") + "-" +
                        QString::number(big.size()) + "-" + QString::number(ms) + ".jpg";
  QCOMPARE(readBytes(cache), *saved.cover);
  // The picture was taken out to the temporary folder under its own extension.
  const QStringList temp = namesIn(fx.temp());
  QCOMPARE(temp.size(), 1);
  QVERIFY(temp[0].startsWith("nvq_t1_") && temp[0].endsWith(".png"));
  // Replacing the cached cover shows load reads the cache instead of scaling again.
  writeBytes(cache, "cover cache");
  QCOMPARE(wait(store->load("t1")).cover, std::optional<QByteArray>("cover cache"));

  // A pending picture of the very same length in its place: caches outlive the sweeps
  // now, so the old cover must not be shown for it.
  QByteArray other = big;
  // Flipping bits in one middle byte changes the content but keeps the length, so the size part of
  // the cache key alone cannot tell the two apart.
  other[other.size() / 2] = char(other[other.size() / 2] ^ 0x55);
  wait(store->writePending("t1", "assets/s1.png", other));
  QFile pendingFile(fx.inTales("t1.pending/assets/s1.png"));
  QVERIFY(pendingFile.open(QIODevice::ReadWrite));
  // Moving the pending file's time 5 seconds ahead makes its time differ from the tale file's, so
  // the key changes and the stale cover cannot be matched.
  QVERIFY(
      pendingFile.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
  pendingFile.close();
  QVERIFY(wait(store->load("t1")).cover != std::optional<QByteArray>("cover cache"));
}

void TestTaleStoreMedia::coverPrefersVideoStill() {
  StoreFixture fx;
  FakeStill still;
  still.answer = picture(640, 480);
  // Video stills come from the fake service; the first element of the brace list is left default.
  auto store = fx.store({{}, still.source()});
  const Tale tale =
      makeTale("t1", "T", {videoPage("s1", "assets/s1.mp4"), picturePage("s2", "assets/s2.jpg")});
  writeTaleFile(fx.inTales("t1.nvq"), tale,
                {{"assets/s1.mp4", "video bytes"}, {"assets/s2.jpg", picture(1000, 100, "jpeg", Qt::red)}},
                fx.work("m"));
  const SavedTale fromStill = wait(store->load("t1"));
  // The still is preferred over page s2's picture; 640 x 480 scales to 128 x 96 and the service is
  // asked exactly once.
  QCOMPARE(imageSize(*fromStill.cover), QSize(128, 96));
  QCOMPARE(still.calls, 1);

  // No still from the host: the cover comes from the picture.
  QDir(fx.inTales("t1.thumbs")).removeRecursively();
  still.answer.reset();
  const SavedTale fromPicture = wait(store->load("t1"));
  // With no still, the picture decides: 1000 x 100 scaled to width 128 is 128 x 12.8, rounded to
  // 13.
  QCOMPARE(imageSize(*fromPicture.cover), QSize(128, 13));
}

void TestTaleStoreMedia::videoStillIsCachedAndShrunk() {
  StoreFixture fx;
  FakeStill still;
  still.answer = picture(320, 240);
  auto store = fx.store({{}, still.source()});
  const TaleScene scene = videoPage("s1", "assets/s1.mp4");
  wait(store->writePending("t1", "assets/s1.mp4", "video"));
  const auto first = wait(store->videoStill("t1", scene));
  QCOMPARE(imageSize(*first), QSize(128, 96));
  // For a pending video the service receives the path inside the t1.pending folder.
  QCOMPARE(still.paths, QStringList{fx.inTales("t1.pending/assets/s1.mp4")});
  // The second call reads the cached still, so the call count stays at 1.
  QCOMPARE(wait(store->videoStill("t1", scene)), first);
  QCOMPARE(still.calls, 1);
  // Bytes the scaler cannot read are kept as the host gave them.
  QDir(fx.inTales("t1.thumbs")).removeRecursively();
  still.answer = QByteArray("opaque still bytes");
  QCOMPARE(wait(store->videoStill("t1", scene)), std::optional<QByteArray>("opaque still bytes"));
  // A page without a video gets no still and the service is not needed.
  QCOMPARE(wait(store->videoStill("t1", page("s2"))), std::nullopt);
  // A service that fails gives none.
  QDir(fx.inTales("t1.thumbs")).removeRecursively();
  // The co_return makes the lambda a coroutine, so the throw happens inside the returned task and
  // reaches the store when awaited; videoStill turns it into none.
  store = fx.store({{}, [](const QString &) -> QCoro::Task<std::optional<QByteArray>> {
                      throw std::runtime_error("host gone");
                      co_return std::nullopt;
                    }});
  QCOMPARE(wait(store->videoStill("t1", scene)), std::nullopt);
}

void TestTaleStoreMedia::shrinkTallPicture() {
  // Default width is 128: 1000 x 3000 becomes 128 x 384, and the result is PNG even though the
  // input is JPEG.
  const auto png = shrinkImageBytes(picture(1000, 3000));
  QVERIFY(png);
  QCOMPARE(formatOf(*png), QByteArray("png"));
  QCOMPARE(imageSize(*png), QSize(128, 384));
  // An explicit width of 400 enlarges 100 x 50 to 400 x 200, so scaling goes up as well as down.
  QCOMPARE(imageSize(*shrinkImageBytes(picture(100, 50, "png"), 400)), QSize(400, 200));
  // A width of zero or below yields none instead of an empty image.
  QCOMPARE(shrinkImageBytes(picture(100, 50), 0), std::nullopt);
  QCOMPARE(shrinkImageBytes(picture(100, 50), -5), std::nullopt);
}

void TestTaleStoreMedia::shrinkRefusesOverBudget() {
  // A tiny PNG whose header claims 40000 x 40000 pixels.
  QByteArray png = picture(1, 1, "png");
  // In PNG the IHDR tag is followed by the width and then the height, each four bytes big-endian;
  // put32 writes them in that order.
  const int ihdr = png.indexOf("IHDR");
  QVERIFY(ihdr > 0);
  auto put32 = [&](int at, quint32 v) {
    png[at] = char(v >> 24);
    png[at + 1] = char(v >> 16);
    png[at + 2] = char(v >> 8);
    png[at + 3] = char(v);
  };
  put32(ihdr + 4, 40000);
  put32(ihdr + 8, 40000);
  QCOMPARE(shrinkImageBytes(png), std::nullopt);
  // A fit picture whose target size would be over the budget.
  QCOMPARE(shrinkImageBytes(picture(10, 1000), 9000), std::nullopt);
}

void TestTaleStoreMedia::shrinkTurnsPhotoUpright() {
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  // The writer records the rotation as an orientation tag instead of turning the pixels, so the
  // stored image stays 300 x 100.
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  QVERIFY(writer.write(image));
  buffer.close();
  // Stored 300 x 100, shown 100 x 300: the result is 128 wide as shown.
  QCOMPARE(imageSize(*shrinkImageBytes(out)), QSize(128, 384));
}

void TestTaleStoreMedia::shrinkRefusesJunk() {
  // Seven bytes, plain text and a 200 x 200 JPEG cut to its first 40 bytes are all refused with
  // none rather than a broken image.
  QCOMPARE(shrinkImageBytes(QByteArray("1234567")), std::nullopt);
  QCOMPARE(shrinkImageBytes(QByteArray("not an image at all")), std::nullopt);
  QByteArray cut = picture(200, 200);
  cut.truncate(40);
  QCOMPARE(shrinkImageBytes(cut), std::nullopt);
}

void TestTaleStoreMedia::hashIsStable() {
  // The same path hashes the same on every call and different paths differ, which keeps the cache
  // and temporary names repeatable.
  QCOMPARE(TaleStore::assetHash("assets/s1.jpg"), TaleStore::assetHash("assets/s1.jpg"));
  QVERIFY(TaleStore::assetHash("assets/s1.jpg") != TaleStore::assetHash("assets/s2.jpg"));
  // FNV-1a of the empty text: fixed across runs and builds.
  QCOMPARE(TaleStore::assetHash(""), QString("14695981039346656037"));
}

QTEST_GUILESS_MAIN(TestTaleStoreMedia)
#include "test_tale_store_media.moc"
