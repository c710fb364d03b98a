// The sweep of leftovers and the seeding of the example tales.

#include "features/tale/tale_store_sweep.h"

#include "shared/platform/app_folders.h"
#include "shared/platform/detached_task.h"
#include "shared/platform/file_holds.h"
#include "shared/platform/file_system.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMarkerName = QStringLiteral("examples.seeded");
const QByteArray kMarkerValue = QByteArrayLiteral("2");

struct BundledExample {
  QString id;
  QString asset;
};

const QList<BundledExample> &bundledExamples() {
  static const QList<BundledExample> examples{
      {QStringLiteral("pick-our-dinner"), QStringLiteral("assets/examples/pick-our-dinner.nvq")},
      {QStringLiteral("raverez-ir-ura-vuzav"),
       QStringLiteral("assets/examples/ver-evuroze-ve-vav-aruro.nvq")},
  };
  return examples;
}

// Files of the private folder older than this process are leftovers of an earlier run.
const qint64 kProcessStartMs = QDateTime::currentMSecsSinceEpoch();

QString osError() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

enum class Kind { file, folder, other };

struct Entry {
  QByteArray raw; // the name as the file system gives it
  Kind kind;
  QString name() const { return QFile::decodeName(raw); }
};

// One pass over a folder (not recursive), kinds from the listing itself where the file
// system gives them: a library of many tales costs no look-up per entry.
std::optional<QList<Entry>> listFolder(const QString &folder) {
  const QByteArray native = QFile::encodeName(folder);
  DIR *dir = ::opendir(native.constData());
  if (!dir) {
    if (errno == ENOENT)
      return std::nullopt;
    throw FileSystemException(osError(), folder);
  }
  QList<Entry> entries;
  errno = 0;
  while (dirent *e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    // Links are neither folders to empty nor files to keep: they are left alone.
    const Kind kind = type == DT_DIR ? Kind::folder : type == DT_REG ? Kind::file : Kind::other;
    entries.append(Entry{QByteArray(e->d_name), kind});
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) {
    errno = err;
    throw FileSystemException(osError(), folder);
  }
  return entries;
}

// Whether a name ends with an ASCII suffix, ignoring ASCII case.
bool endsWithNoCase(const QByteArray &raw, const char *suffix) {
  const qsizetype n = qsizetype(std::strlen(suffix));
  return raw.size() >= n && qstrnicmp(raw.constData() + raw.size() - n, suffix, n) == 0;
}

bool isAscii(const QByteArray &raw) {
  return std::all_of(raw.cbegin(), raw.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name lowered when it carries a suffix the sweep acts on, else empty. Plain names
// (nearly all) are matched as bytes: a library of many tales decodes only what it acts on.
QString loweredIfActedOn(const Entry &entry) {
  if (isAscii(entry.raw)) {
    if (!(endsWithNoCase(entry.raw, ".tmp") || endsWithNoCase(entry.raw, ".bak") ||
          endsWithNoCase(entry.raw, ".nvq.in") || entry.raw.endsWith(".thumbs") ||
          entry.raw.endsWith(".pending")))
      return {};
  }
  return entry.name().toLower();
}

void removeFile(const QString &path) {
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
    throw FileSystemException(osError(), path);
}

// Deletes a folder moved aside, then lets its hold go. Nobody waits for it; the hold keeps
// the holds alive, whether or not the library is still there.
QCoro::Task<> removeAside(std::shared_ptr<void> hold, QString aside) {
  QFuture<bool> removing = QtConcurrent::run([aside] { return FileSystem::removeTree(aside); });
  const bool removed = co_await removing;
  if (!removed)
    qWarning().noquote() << "Could not delete" << aside << "(the next sweep tries again)";
  hold.reset();
}

std::optional<QByteArray> loadBundledExample(const TaleSweep::ExampleSource &examples, const QString &asset) {
  if (examples)
    return examples(asset);
  QFile file(QStringLiteral(":/") + asset);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll();
}

} // namespace

TaleSweep::TaleSweep(QString folder, std::shared_ptr<FileHolds> holds,
                     std::function<bool(const QString &)> isBeingEdited, ExampleSource examples)
    : _folder(std::move(folder)), _holds(std::move(holds)), _isBeingEdited(std::move(isBeingEdited)),
      _examples(std::move(examples)) {}

void TaleSweep::discardFolder(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A link in a folder's place is removed, never followed.
    if (S_ISLNK(st.st_mode))
      removeFile(path);
    return;
  }
  const QString aside = path + QLatin1Char('.') +
                        QString::number(QRandomGenerator::system()->generate64(), 36) +
                        QStringLiteral(".tmp");
  if (!FileSystem::renamePath(path, aside)) {
    if (!FileSystem::removeTree(path))
      throw FileSystemException(QStringLiteral("Could not delete the folder"), path);
    return;
  }
  // Held while it is deleted, so a sweep meanwhile leaves it to its deleter.
  startDetached(removeAside(holdUntilDropped(_holds, aside), aside), "deleting a folder");
}

void TaleSweep::sweep() {
  if (const std::optional<QList<Entry>> entries = listFolder(_folder)) {
    // Only tale files and drafts are asked for by name below.
    QSet<QByteArray> names;
    names.reserve(entries->size());
    for (const Entry &entry : *entries)
      if (entry.raw.endsWith(".nvq") || entry.raw.endsWith(".words.json"))
        names.insert(entry.raw);
    // A cache or pending folder beside its tale file or draft: named by the same bytes.
    const auto besideIts = [&names](const Entry &entry, const char *suffix, const char *owner) {
      return entry.raw.endsWith(suffix) &&
             names.contains(entry.raw.chopped(qsizetype(qstrlen(suffix))) + owner);
    };
    const auto path = [this](const QString &name) { return _folder + QLatin1Char('/') + name; };
    for (const Entry &entry : *entries) {
      // Most of a large library's folders are caches of tales that are there.
      if (entry.kind == Kind::folder && besideIts(entry, ".thumbs", ".nvq"))
        continue;
      const QString lower = loweredIfActedOn(entry);
      if (lower.isEmpty())
        continue;
      const QString name = entry.name();
      if (entry.kind == Kind::folder) {
        if (lower.endsWith(QStringLiteral(".tmp"))) {
          // A folder moved aside whose deletion did not finish (or another run's).
          if (!_holds->isHeld(path(name)))
            discardFolder(path(name));
        } else if (name.endsWith(QStringLiteral(".thumbs"))) {
          // Names in it carry size and time: only a cache without its tale can go stale.
          const QString taleId = name.chopped(int(qstrlen(".thumbs")));
          if (!_isBeingEdited(taleId))
            discardFolder(path(name));
        } else if (name.endsWith(QStringLiteral(".pending"))) {
          const QString taleId = name.chopped(int(qstrlen(".pending")));
          if (!besideIts(entry, ".pending", ".words.json") && !_isBeingEdited(taleId) &&
              !_holds->isHeld(path(name)))
            discardFolder(path(name));
        }
        continue;
      }
      // Files, and links in their place (a link is removed, never followed).
      if (!(lower.endsWith(QStringLiteral(".tmp")) || lower.endsWith(QStringLiteral(".bak")) ||
            lower.endsWith(QStringLiteral(".nvq.in"))))
        continue;
      const QString full = path(name);
      if (_holds->isHeld(full))
        continue;
      if (lower.endsWith(QStringLiteral(".bak"))) {
        // A backup whose target is gone is the only complete copy: put it back.
        const QString target = full.chopped(4);
        struct stat st {};
        if (::lstat(QFile::encodeName(target).constData(), &st) != 0 && errno == ENOENT &&
            FileSystem::renamePath(full, target))
          continue;
      }
      removeFile(full);
    }
  }
  try {
    const QString temp = AppFolders::privateTemp();
    const std::optional<QList<Entry>> entries = listFolder(temp);
    for (const Entry &entry : entries ? *entries : QList<Entry>()) {
      if (entry.kind == Kind::folder)
        continue;
      const QString name = entry.name();
      const QString path = temp + QLatin1Char('/') + name;
      if (_holds->isHeld(path))
        continue;
      if (name.startsWith(QStringLiteral("nvq_"))) {
        QFile::remove(path);
      } else if ((name.startsWith(QStringLiteral("handed-")) &&
                  (name.endsWith(QStringLiteral(".nvq")) || name.endsWith(QStringLiteral(".tmp")))) ||
                 name == QStringLiteral("wifi-get.tmp") ||
                 (name.startsWith(QStringLiteral("get-")) &&
                  (name.endsWith(QStringLiteral(".tmp")) || name.endsWith(QStringLiteral(".tmp.plain"))))) {
        // Private copies of handed-over tales, and tales received from the Wi-Fi or through
        // a link (and their partial files). One made by this run may still be on its way
        // to an import; only an earlier run's copy is surely left over.
        if (QFileInfo(path).lastModified().toMSecsSinceEpoch() < kProcessStartMs)
          QFile::remove(path);
      }
    }
  } catch (const std::exception &e) {
    qWarning().noquote() << "Temporary files were not swept:" << e.what();
  }
}

QStringList TaleSweep::seedExamples() {
  const QString marker = _folder + QLatin1Char('/') + kMarkerName;
  QByteArray current;
  if (QFileInfo(marker).isFile()) {
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
      throw FileSystemException(file.errorString(), marker);
    current = file.readAll().trimmed();
  }
  if (current == kMarkerValue)
    return {};
  if (!QDir().mkpath(_folder))
    throw FileSystemException(QStringLiteral("Could not create the folder"), _folder);
  bool complete = true;
  QStringList written;
  for (const BundledExample &example : bundledExamples()) {
    const QString target = _folder + QLatin1Char('/') + example.id + QStringLiteral(".nvq");
    const bool write = current.isEmpty() ? !QFileInfo::exists(target)
                                         : (example.id == QStringLiteral("raverez-ir-ura-vuzav") &&
                                            QFileInfo(target).isFile());
    if (!write)
      continue;
    const std::optional<QByteArray> bytes = loadBundledExample(_examples, example.asset);
    if (!bytes) {
      // A build without its examples: try again on the next start.
      qWarning().noquote() << "The example tale" << example.asset << "is not in this build.";
      complete = false;
      continue;
    }
    FileHold hold(target, *_holds); // and the partial file beside it
    FileSystem::writeReplacing(target, *bytes, FileSystem::PublishOptions{true, true});
    written.append(example.id);
  }
  if (complete) {
    FileHold hold(marker, *_holds);
    FileSystem::writeReplacing(marker, kMarkerValue + '\n', FileSystem::PublishOptions{true, true});
  }
  return written;
}
