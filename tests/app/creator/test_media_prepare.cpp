// Preparing photos and videos for a tale: the widths tried, the sentences of each failure,
// a real photo turned upright and cleaned, and the host's video file handed over and
// always deleted.

#include "features/creator/media_prepare.h"
#include "features/tale/tale_store.h"
#include "media_fixtures.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"

#include <QColorSpace>
#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <cmath>

using namespace fixtures;
using media_prepare::PhotoShrinker;

namespace {

// A marker stored in the GPS field of the test EXIF blocks; the prepared photo's bytes are
// searched for it to show that the GPS data was dropped.
const QByteArray kGpsText = "GPSSECRET-48.8584N-2.2945E";

// The sentence of the preparation's failure, or "" when it did not fail that way.
template <typename Work> QString failureOf(Work work) {
  // Only MediaPrepareError is caught, so any other exception leaves failureOf. When the work
  // finishes without throwing, an empty sentence comes back.
  try {
    work();
  } catch (const MediaPrepareError &error) {
    return error.sentence();
  }
  return {};
}

// Builds an ISO media box: a 32-bit size that counts the 8 header bytes, then the four-letter
// type, then the payload. For example, a 4-byte payload gives a size of 12.
QByteArray box(const QByteArray &type, const QByteArray &payload) {
  return be32(quint32(payload.size() + 8)) + type + payload;
}

// A small movie-first file whose movie box carries a title.
QByteArray taggedMp4() {
  const QByteArray ftyp = box("ftyp", "isom" + be32(512) + "isommp41");
  // The stco entry must point at the first byte of the mdat payload. The box is built twice
  // because that offset depends on the movie box's own size.
  const auto moovWith = [](quint32 offset) {
    return box("moov",
               box("mvhd", QByteArray(12, 'm')) + box("udta", box("titl", "A private title")) +
                   box("trak",
                       box("mdia", box("minf", box("stbl", box("stco", be32(0) + be32(1) + be32(offset)))))));
  };
  // The offset is always 4 bytes wide, so moovWith(0) has the same size as moovWith(at). This
  // makes at equal to ftyp + moov + the 8-byte mdat header.
  const quint32 at = quint32(ftyp.size() + moovWith(0).size() + 8);
  return ftyp + moovWith(at) + box("mdat", QByteArray(64, 'v'));
}

// Returns true only when the file opens and every byte is written, so a short write fails the
// caller's QVERIFY.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestMediaPrepare : public QObject {
  Q_OBJECT

  QTemporaryDir _temp;
  // _files holds the inputs and the host's files. It is kept apart from _temp, which initTestCase
  // makes the app's private temp folder, so listings of _temp count only what preparation wrote.
  QTemporaryDir _files;

private slots:
  void initTestCase() {
    QVERIFY(_temp.isValid() && _files.isValid());
    AppFolders::overridePrivateTemp(_temp.path());
  }
  // An empty path clears the override so that later suites see the normal folder.
  void cleanupTestCase() { AppFolders::overridePrivateTemp({}); }

  // Each entry in sizes is the shrinker's answer for the try at that position. Only the widths
  // asked and the chosen result are checked; chosen matters only as zero or non-zero. 2097152 is 2
  // × 1024 × 1024, so it fits, and one byte more moves on to the next width. A zero-length answer
  // is skipped like an undecodable one.
  void shrinkWidths_data() {
    QTest::addColumn<QList<qsizetype>>("sizes"); // by width tried; -1: none
    QTest::addColumn<int>("chosen");             // 0: too large
    QTest::addColumn<int>("tries");
    QTest::newRow("first fits") << QList<qsizetype>{1000, 1, 1, 1, 1} << 1920 << 1;
    QTest::newRow("second fits") << QList<qsizetype>{3000000, 1900000, 1, 1, 1} << 1440 << 2;
    QTest::newRow("exactly the limit") << QList<qsizetype>{2097152, 1, 1, 1, 1} << 1920 << 1;
    QTest::newRow("one byte over") << QList<qsizetype>{2097153, 5, 1, 1, 1} << 1440 << 2;
    QTest::newRow("undecodable, then fits") << QList<qsizetype>{-1, -1, 10, 1, 1} << 1080 << 3;
    QTest::newRow("empty answers") << QList<qsizetype>{0, 0, 0, 0, 7} << 608 << 5;
    QTest::newRow("never fits") << QList<qsizetype>{3000000, 3000000, 3000000, 3000000, 2100000} << 0 << 5;
    QTest::newRow("never decodes") << QList<qsizetype>{-1, -1, -1, -1, -1} << 0 << 5;
  }
  void shrinkWidths() {
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(int, chosen);
    QFETCH(int, tries);
    QList<int> asked;
    // Records every width asked and answers from sizes by position. Positions past the list answer
    // -1, meaning no picture. The fill character changes with each try, so the answers differ.
    const PhotoShrinker shrinker = [&](const QByteArray &, int width) -> std::optional<QByteArray> {
      const qsizetype size = sizes.value(asked.size(), -1);
      asked.append(width);
      if (size < 0)
        return std::nullopt;
      return QByteArray(size, char('0' + asked.size()));
    };
    QByteArray result;
    const QString failure = failureOf([&] { result = media_prepare::shrinkPhoto("picture", shrinker); });
    // The widths are tried in this fixed order and the ladder stops at the first fit. For example,
    // "second fits" asks only for 1920 and 1440.
    QCOMPARE(asked, QList<int>({1920, 1440, 1080, 810, 608}).first(tries));
    if (chosen == 0) {
      QCOMPARE(failure, QString("That photo is still too large to add."));
    } else {
      QVERIFY(failure.isEmpty());
      // The fitting answer is returned whole: its size is the size given for the last try.
      QCOMPARE(result.size(), sizes[tries - 1]);
    }
  }

  void photoTurnedUprightAndCleaned() {
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    QVERIFY(!profile.isEmpty());
    // A 2400×1600 JPEG carrying orientation 6, two dates, the GPS marker, an ICC profile and a
    // comment segment that names a person.
    const QByteArray jpeg =
        afterSoi(encode(pattern(2400, 1600), "jpeg", 85),
                 exifSegment(exifTiff(6, "2023:07:14 09:30:00", "2023:07:14 09:29:59", kGpsText)) +
                     iccSegments(profile, 60000) + segment(0xFE, "taken by Someone"));
    const QString path = _files.filePath("photo.jpg");
    QVERIFY(writeFile(path, jpeg));

    // A photo is handed back in memory: its bytes are filled and its file stays empty.
    const CleanedMedia media = awaitTask(preparePhoto(path));
    QCOMPARE(media.extension, QString(".png"));
    QVERIFY(media.file.isEmpty());
    QCOMPARE(mediaKind(media.bytes), MediaKind::png);
    QVERIFY(media.bytes.size() <= 2097152);
    const QImage image = QImage::fromData(media.bytes);
    QVERIFY(!image.isNull());
    // Stored lying on its side: the prepared photo stands upright.
    QVERIFY(QList<int>({1920, 1440, 1080, 810, 608}).contains(image.width()));
    QCOMPARE(image.height(), image.width() * 3 / 2);

    // What survives: the orientation is rewritten as 1 because the pixels are already turned. The
    // two dates and the ICC profile are kept byte for byte.
    const MediaKeep keep = readMediaKeep(media.bytes);
    QCOMPARE(keep.orientation, std::optional<int>(1));
    QCOMPARE(keep.dateTime, std::optional<QString>("2023:07:14 09:30:00"));
    QCOMPARE(keep.dateTimeOriginal, std::optional<QString>("2023:07:14 09:29:59"));
    QCOMPARE(keep.iccProfile, std::optional<QByteArray>(profile));
    QVERIFY(!media.bytes.contains(kGpsText));
    QVERIFY(!media.bytes.contains("Someone"));

    // The exiftool cross-check runs only where that tool is installed. All the checks above have
    // passed by this point.
    if (!have("exiftool"))
      QSKIP("exiftool is not installed");
    const QString out = _files.filePath("prepared.png");
    QVERIFY(writeFile(out, media.bytes));
    const auto tags = exifTags(out);
    QVERIFY(tags);
    for (const QString &key : tags->keys())
      QVERIFY2(!key.contains("GPS") && !key.contains("Comment"), qPrintable(key));
    QCOMPARE(tags->value("IFD0:Orientation").toInt(), 1);
  }

  // PNG and WebP photos lying on their side (or mirrored) by their EXIF orientation come
  // out as the same JPEG photo does: turned upright, with the orientation written as 1.
  void photoUprightInEveryKind_data() {
    // Every EXIF orientation value, 1 through 8, for both PNG and WebP.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("orientation");
    for (const char *kind : {"png", "webp"})
      for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("%s, orientation %d", kind, orientation) << QByteArray(kind) << orientation;
  }
  void photoUprightInEveryKind() {
    QFETCH(QByteArray, kind);
    QFETCH(int, orientation);
    // Four corners of four colours: every turn and mirror puts them elsewhere.
    QImage stored(96, 48, QImage::Format_RGB32);
    // The corner index is (bottom ? 2 : 0) + (right ? 1 : 0): red at top left, green at top right,
    // blue at bottom left, near-white at bottom right.
    const QRgb corners[] = {qRgb(230, 20, 20), qRgb(20, 200, 20), qRgb(20, 20, 230), qRgb(240, 240, 240)};
    for (int y = 0; y < stored.height(); ++y)
      for (int x = 0; x < stored.width(); ++x)
        stored.setPixel(x, y, corners[(y >= 24 ? 2 : 0) + (x >= 48 ? 1 : 0)]);
    const QByteArray tiff = exifTiff(orientation, "2023:07:14 09:30:00", "2023:07:14 09:29:59", kGpsText);
    QByteArray photo;
    if (kind == "png") {
      photo = insertChunk(encode(stored, "png"), "IEND", pngChunkOf("eXIf", tiff));
    } else {
      photo = riff(vp8x(0x08, stored.width(), stored.height()) + webpImageChunk(stored) +
                   webpChunk("EXIF", tiff));
      // Qt must be able to decode the built WebP itself, or the comparison below would prove
      // nothing.
      QVERIFY(!QImage::fromData(photo).isNull());
    }
    // Precondition: the built photo really carries the orientation under test.
    QCOMPARE(readMediaKeep(photo).orientation, std::optional<int>(orientation));
    // The JPEG decoder turns by the orientation: the same photo as JPEG shows the way.
    const QByteArray jpeg = afterSoi(encode(stored, "jpeg", 95), exifSegment(tiff));
    const PhotoShrinker shrinker = media_prepare::uprightShrinker();
    // The reference is the JPEG sent through the same upright shrinker, so both sides went through
    // the same scaling.
    const QImage expected = QImage::fromData(media_prepare::preparePhotoBytes(jpeg, shrinker).bytes);

    const CleanedMedia media = media_prepare::preparePhotoBytes(photo, media_prepare::uprightShrinker());
    QCOMPARE(mediaKind(media.bytes), MediaKind::png);
    QCOMPARE(readMediaKeep(media.bytes).orientation, std::optional<int>(1));
    const QImage image = QImage::fromData(media.bytes);
    QCOMPARE(image.size(), expected.size());
    // 1920 is the first width of the ladder; the 96-pixel source is scaled up to it.
    QCOMPARE(image.width(), 1920);
    for (const QPointF at :
         {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
      // Samples the centre of each quadrant. The tolerance of 40 per channel allows for JPEG loss
      // in the reference.
      const QPoint p(int(at.x() * image.width()), int(at.y() * image.height()));
      const QColor got = image.pixelColor(p), want = expected.pixelColor(p);
      QVERIFY2(
          qAbs(got.red() - want.red()) < 40 && qAbs(got.green() - want.green()) < 40 &&
              qAbs(got.blue() - want.blue()) < 40,
          qPrintable(QString("at %1,%2: %3, want %4").arg(p.x()).arg(p.y()).arg(got.name(), want.name())));
    }
  }

  // Decoded once at the widest width: the narrower ones are scaled from that picture and
  // keep the heights in proportion to the source.
  void photoWidthsFromOneDecode() {
    // The odd height checks rounding. For 1440, 2001 × 1440 / 3000 = 960.48 rounds to 960; for
    // 608, 405.536 rounds to 406.
    const QByteArray png = encode(pattern(3000, 2001), "png");
    const PhotoShrinker shrinker = media_prepare::uprightShrinker();
    for (const int width : {1920, 1440, 1080, 810, 608}) {
      const auto out = shrinker(png, width);
      QVERIFY(out);
      const QImage image = QImage::fromData(*out);
      QCOMPARE(image.width(), width);
      QCOMPARE(image.height(), int(std::llround(2001.0 * width / 3000)));
    }
  }

  void photoFailures() {
    const QString garbage = _files.filePath("garbage.jpg");
    // The bytes begin like a JPEG but never decode at any width. The failure is therefore the "too
    // large" sentence, as in the "never decodes" row.
    QVERIFY(writeFile(garbage, lit("\xFF\xD8\xFF\xE0 this is not a picture at all")));
    QCOMPARE(failureOf([&] { awaitTask(preparePhoto(garbage)); }),
             QString("That photo is still too large to add."));

    // The shrinker's answer must clean: a "PNG" without its end chunk cannot.
    const PhotoShrinker broken = [](const QByteArray &, int) -> std::optional<QByteArray> {
      // A PNG signature and a zero-length IHDR chunk with no IEND. The input is ignored, so the
      // failure comes from cleaning the answer, not from decoding it.
      return QByteArray("\x89PNG\r\n\x1A\n", 8) + be32(0) + "IHDR" + be32(0);
    };
    QCOMPARE(failureOf([&] { awaitTask(media_prepare::preparePhoto(garbage, broken)); }),
             QString("Could not strip that photo."));

    // A file that cannot be read is the file system's error, not a sentence of ours.
    bool fileError = false;
    try {
      // failureOf would let this exception through, so it is caught here instead.
      awaitTask(preparePhoto(_files.filePath("no such photo.jpg")));
    } catch (const FileSystemException &) {
      fileError = true;
    }
    QVERIFY(fileError);
  }

  void videoHandOver_data() {
    QTest::addColumn<int>("hostAnswer"); // 0 none, 1 "", 2 a missing file, 3 an empty file, 4 given bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");
    const QString notPrepared = "Could not prepare that video.", notStripped = "Could not strip that video.";
    QTest::newRow("no answer") << 0 << QByteArray() << notPrepared;
    QTest::newRow("empty path") << 1 << QByteArray() << notPrepared;
    QTest::newRow("missing file") << 2 << QByteArray() << notPrepared;
    QTest::newRow("empty file") << 3 << QByteArray() << notPrepared;
    QTest::newRow("not a video") << 4 << QByteArray("plain text in a file") << notStripped;
    // Cutting the last 5 bytes leaves the mdat box declaring more bytes than the file holds.
    QTest::newRow("broken video") << 4 << taggedMp4().chopped(5) << notStripped;
    QTest::newRow("a video") << 4 << taggedMp4() << QString();
  }
  void videoHandOver() {
    QFETCH(int, hostAnswer);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    // Removed first so that a file left by an earlier row cannot turn the "missing file" row into
    // a present one.
    const QString hostFile = _files.filePath("nvq-video-1.mp4");
    QFile::remove(hostFile);
    if (hostAnswer >= 3)
      QVERIFY(writeFile(hostFile, bytes));
    QString askedFor;
    // Records the path it is asked for and answers by hostAnswer. Row 2 names the host file but
    // never writes it.
    const media_prepare::VideoTranscoder transcoder =
        [&](QString path) -> QCoro::Task<std::optional<QString>> {
      askedFor = path;
      if (hostAnswer == 0)
        co_return std::nullopt;
      co_return hostAnswer == 1 ? QString() : hostFile;
    };
    // A listing taken before preparation, used to show that failures leave nothing behind in the
    // private temp folder.
    const QStringList tempBefore = QDir(_temp.path()).entryList(QDir::Files);
    CleanedMedia media;
    QCOMPARE(failureOf([&] {
               media = awaitTask(media_prepare::prepareVideo("/videos/picked.mov", transcoder, nullptr));
             }),
             failure);
    QCOMPARE(askedFor, QString("/videos/picked.mov"));
    // This holds in every row: in each failure and on success.
    QVERIFY(!QFile::exists(hostFile)); // the host's file is always gone
    if (!failure.isEmpty()) {
      QCOMPARE(QDir(_temp.path()).entryList(QDir::Files), tempBefore);
      return;
    }
    QCOMPARE(media.extension, QString(".mp4"));
    QVERIFY(media.bytes.isEmpty());
    // On success the cleaned video is a file in the private temp folder, not bytes in memory.
    QCOMPARE(QFileInfo(media.file).absolutePath(), QFileInfo(_temp.path()).absoluteFilePath());
    QFile cleaned(media.file);
    QVERIFY(cleaned.open(QIODevice::ReadOnly));
    const QByteArray out = cleaned.readAll();
    QVERIFY(!out.contains("A private title"));
    // The output must match cleanForTale on the same input exactly, not merely lack the title.
    QCOMPARE(out, cleanForTale(bytes)->bytes);
    // The test owns the prepared file, so it deletes it.
    cleaned.remove();
  }

  // An import's sweep while the video is cleaned, or before the prepared file is moved, must
  // leave the file; once the answer is dropped the next sweep takes it.
  void preparedVideoOutlivesSweeps() {
    QTemporaryDir docs;
    QVERIFY(docs.isValid());
    AppFolders::overrideDocuments(docs.path());
    Preferences::install(std::make_shared<MemoryPreferences>());
    std::shared_ptr<TaleStore> store =
        awaitTask(TaleStore::documents({[](const QString &) { return std::optional<QByteArray>(); }, {}}));
    const QString hostFile = _files.filePath("nvq-video-2.mp4");
    QVERIFY(writeFile(hostFile, taggedMp4()));
    // Lists the prepared video files that a sweep could take from the private temp folder.
    const auto prepared = [this] {
      return QDir(_temp.path()).entryList({QStringLiteral("nvq_prepared-*")}, QDir::Files);
    };
    // The cleaning waits on the one worker until the sweep has run.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore swept;
    // The only worker is held by this task until swept is released, or for at most 10 seconds.
    // Pool work queued behind it cannot start before the sweep has run.
    pool->start([&swept] { swept.tryAcquire(1, 10000); });
    QStringList seenBySweep;
    const media_prepare::VideoTranscoder transcoder = [&](QString) -> QCoro::Task<std::optional<QString>> {
      // Fires at the first wait after the transcode, once the cleaned file exists.
      QTimer::singleShot(0, [&] {
        seenBySweep = prepared();
        // The sweep runs to completion inside the timer and only then frees the worker.
        awaitTask(store->sweepLeftovers());
        swept.release();
      });
      co_return hostFile;
    };
    CleanedMedia media =
        awaitTask(media_prepare::prepareVideo("/videos/picked.mov", transcoder, store->holds()));
    pool->setMaxThreadCount(threads);
    // The sweep saw exactly the one prepared file, so it existed then and the sweep left it in
    // place.
    QCOMPARE(seenBySweep, QStringList{QFileInfo(media.file).fileName()});
    QVERIFY(QFile::exists(media.file));
    awaitTask(store->sweepLeftovers());
    QVERIFY(QFile::exists(media.file));
    const QString file = media.file;
    // Replacing media drops the only CleanedMedia naming the file, so the next sweep is free to
    // delete it.
    media = CleanedMedia{};
    awaitTask(store->sweepLeftovers());
    QVERIFY(!QFile::exists(file));

    // The store is released before the preferences and the documents folder it was built on are
    // cleared.
    store.reset();
    Preferences::install(nullptr);
    AppFolders::overrideDocuments({});
  }

  // With no transcoder at all, preparation fails with the same sentence as a host that answers
  // nothing.
  void noHostGivesNoVideo() {
    // Nothing answers on the media channel.
    QCOMPARE(failureOf([&] { awaitTask(prepareVideo(_files.filePath("clip.mp4"), nullptr)); }),
             QString("Could not prepare that video."));
  }
};

// The tests run under a QCoreApplication, whose event loop the zero-delay QTimer in
// preparedVideoOutlivesSweeps needs.
QTEST_GUILESS_MAIN(TestMediaPrepare)
#include "test_media_prepare.moc"
