/*
 * Gives each test its own library, temporary folder, in-memory preferences and fixed clock. The
 * constructor installs them in the platform globals and the destructor removes them, so one
 * StoreFixture must live for the whole test and two fixtures must not overlap. Helpers build paths
 * under the fixture's root, open stores over the library, encode pictures and make scenes and
 * tales. They also write complete tale files through rewriteTaleFile from media held in memory.
 * wait blocks on a coroutine task so tests read as plain sequential code.
 */
#pragma once
// A private library folder, temporary folder, preferences and clock per test, and small
// makers of tales, pictures and tale files.

#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/clock.h"
#include "shared/platform/file_system.h"
#include "shared/platform/preferences.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "support/await_task.h"

#include <memory>

// The task is moved in, so it can be waited on only once; tests rely on exceptions thrown inside
// the task reaching the caller through this, as taleErrorOf and QVERIFY_THROWS_EXCEPTION show.
template <typename T> T wait(QCoro::Task<T> &&task) {
  return awaitTask(std::move(task));
}

class StoreFixture {
public:
  // docs and temp become the app's documents and private temporary folders, while work stays
  // outside both for source files and scratch media. The rename hook is cleared so a hook left by
  // an earlier test cannot fail this test's renames.
  StoreFixture() {
    QDir(root.path()).mkpath(QStringLiteral("docs"));
    QDir(root.path()).mkpath(QStringLiteral("temp"));
    QDir(root.path()).mkpath(QStringLiteral("work"));
    AppFolders::overrideDocuments(root.filePath(QStringLiteral("docs")));
    AppFolders::overridePrivateTemp(root.filePath(QStringLiteral("temp")));
    Preferences::install(std::make_shared<MemoryPreferences>());
    // A fixed time makes the time-stamped titles that import gives on a clash predictable.
    clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)));
    Clock::install(clock);
    FileSystem::setRenameHookForTests({});
  }
  // Clears each global the constructor set, then root's QTemporaryDir removes the whole folder
  // tree as the members are destroyed.
  ~StoreFixture() {
    FileSystem::setRenameHookForTests({});
    AppFolders::overrideDocuments({});
    AppFolders::overridePrivateTemp({});
    Clock::install(nullptr);
    Preferences::install(nullptr);
  }

  // The library lives in docs/tales, which the constructor does not create: store() makes it, and
  // documents() is left to make it itself.
  QString tales() const { return root.filePath(QStringLiteral("docs/tales")); }
  QString temp() const { return root.filePath(QStringLiteral("temp")); }
  QString work(const QString &name) const { return root.filePath(QStringLiteral("work/") + name); }
  QString inTales(const QString &name) const { return tales() + QStringLiteral("/") + name; }

  // Examples are seeded from small fakes unless a test says otherwise.
  static TaleStore::Sources sources(TaleStore::Sources given = {}) {
    // Fills only an empty examples source; the fake returns "example:" followed by the asset path,
    // so seeding tests can tell from a file's bytes which asset it came from.
    if (!given.examples)
      given.examples = [](const QString &asset) -> std::optional<QByteArray> {
        return QByteArray("example:") + asset.toUtf8();
      };
    return given;
  }
  // The documents' library, as the app makes it, with sources.
  QCoro::Task<std::shared_ptr<TaleStore>> documents(TaleStore::Sources given = {}) const {
    return TaleStore::documents(sources(std::move(given)));
  }
  // A store over the library without the examples.
  std::shared_ptr<TaleStore> store(TaleStore::Sources given = {}) const {
    // The folder is made before the store is opened. Unlike documents(), the given sources pass
    // through untouched, so no fake examples are added and nothing is seeded.
    QDir().mkpath(tales());
    return TaleStore::over(tales(), std::move(given));
  }

  QTemporaryDir root;
  // Kept so a test can still reach the installed FixedClock after Clock::install takes it.
  std::shared_ptr<FixedClock> clock;
};

// The message of the TaleFileException fn throws, or "(no error)".
template <typename Fn> QString taleErrorOf(Fn fn) {
  try {
    fn();
  } catch (const TaleFileException &e) {
    return e.message();
  }
  return QStringLiteral("(no error)");
}

// A missing or unopenable file reads as empty bytes, so a test that must tell absence from
// emptiness checks QFileInfo::exists first, as seeding does.
inline QByteArray readBytes(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

// Parent folders are made first. On failure QVERIFY and QCOMPARE return only from this helper; the
// test is marked failed, but the caller keeps running.
inline void writeBytes(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

// Encodes into memory through a QBuffer over out; a negative quality leaves the writer's own
// default.
inline QByteArray encodeImage(const QImage &image, const char *format, int quality = -1) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0)
    writer.setQuality(quality);
  writer.write(image);
  return out;
}

// A small picture of a given size and format.
inline QByteArray picture(int width, int height, const char *format = "jpeg", QColor color = Qt::darkCyan) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return encodeImage(image, format, 80);
}

// A PNG of random pixels: hard to compress, so its size follows its pixel count.
inline QByteArray noisyPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  auto *random = QRandomGenerator::global();
  for (int y = 0; y < height; ++y) {
    // Format_RGB32 holds each pixel as one 32-bit word of the form 0xffRRGGBB, so a scan line can
    // be filled as quint32 values with the top byte forced to 0xFF.
    auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
  }
  return encodeImage(image, "png");
}

inline TaleScene page(const QString &id, const QString &text = {}) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("text");
  // An empty text is replaced, so every page has words; for id "s2" the text becomes "Words of
  // s2".
  scene.text = text.isEmpty() ? QStringLiteral("Words of ") + id : text;
  return scene;
}

inline TaleScene picturePage(const QString &id, const QString &image) {
  // Media pages start from a text page and only change kind, so they carry the same default words.
  TaleScene scene = page(id);
  scene.kind = QStringLiteral("media");
  scene.image = image;
  return scene;
}

inline TaleScene videoPage(const QString &id, const QString &video) {
  TaleScene scene = page(id);
  scene.kind = QStringLiteral("media");
  scene.video = video;
  return scene;
}

inline Tale makeTale(const QString &id, const QString &title, QList<TaleScene> scenes) {
  Tale tale;
  tale.id = id;
  tale.title = title;
  tale.scenes = std::move(scenes);
  // Tests compare against the normalized tale, not against the fields exactly as given here.
  return normalizeTale(tale);
}

// Writes a tale file with its media from memory (asset path -> bytes).
inline void writeTaleFile(const QString &path, const Tale &tale, const QMap<QString, QByteArray> &media,
                          const QString &scratch) {
  // Maps each asset path to a scratch file holding its bytes, the form rewriteTaleFile takes.
  // Files are named m0, m1 and so on in key order, so a later call with the same scratch folder
  // overwrites them once the earlier tale file is written.
  QHash<QString, QString> disk;
  QDir().mkpath(scratch);
  int n = 0;
  for (auto it = media.cbegin(); it != media.cend(); ++it) {
    const QString file = scratch + QStringLiteral("/m") + QString::number(n++);
    writeBytes(file, it.value());
    disk.insert(it.key(), file);
  }
  // The target may sit in a folder not made yet, such as the library before any store exists.
  QDir().mkpath(QFileInfo(path).absolutePath());
  rewriteTaleFile(path, disk, std::nullopt, tale);
}
