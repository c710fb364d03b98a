#include "features/tale/export_folder.h"

#include "features/tale/tale.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"
#include "shared/platform/preferences.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUriKey = QStringLiteral("export_folder_uri");
const QString kLabelKey = QStringLiteral("export_folder_label");
const QString kAppFolder = QStringLiteral("Norvane Varev");

class NoPickers : public FilePickers {
public:
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
};

std::shared_ptr<FilePickers> &installedPickers() {
  static std::shared_ptr<FilePickers> pickers = std::make_shared<NoPickers>();
  return pickers;
}

QString join(const QString &folder, const QString &name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString withNumber(const QString &name, int n) {
  if (n <= 1)
    return name;
  const QString stem = name.endsWith(QLatin1String(".nvq"), Qt::CaseInsensitive) ? name.chopped(4) : name;
  return stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".nvq");
}

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

// The copy as a file without a name in folder, named only once whole: a run killed
// halfway leaves nothing in the user's folder, as the system takes such a file back.
// None when the folder's file system has no unnamed files.
std::optional<QString> writeUnnamed(int in, const QString &source, const QString &folder,
                                    const QString &name) {
  if (::access("/proc/self/fd", X_OK) != 0)
    return std::nullopt;
  const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return std::nullopt;
    throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), folder);
  }
  Closer closer{fd};
  FileSystem::copyDescriptor(in, source, fd, join(folder, name));
  ::fchmod(fd, 0644);
  if (::fsync(fd) != 0)
    throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), join(folder, name));
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  for (int n = 1; n <= 99; ++n) {
    const QString candidate = withNumber(name, n);
    const QString target = join(folder, candidate);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                 AT_SYMLINK_FOLLOW) == 0) {
      FileSystem::syncFolder(folder);
      return candidate;
    }
    // A file system that cannot name such a file: the copy is made the named way.
    if (n == 1 && (errno == EXDEV || errno == EPERM || errno == EOPNOTSUPP || errno == ENOENT))
      return std::nullopt;
    if (errno != EEXIST)
      throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), target);
  }
  throw FileSystemException(QStringLiteral("No free file name"), join(folder, name));
}

// Runs on a worker: copies source into a new file in folder and gives it name, or the
// first free "-N" form of it, never over an existing file. Gives the name used.
QString writeExport(const QString &source, const QString &folder, const QString &name) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), source);
  Closer closer{in};
  if (const std::optional<QString> written = writeUnnamed(in, source, folder, name))
    return *written;
  if (::lseek(in, 0, SEEK_SET) != 0)
    throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), source);
  FileSystem::AtomicFile out(join(folder, name));
  FileSystem::copyDescriptor(in, source, out.fd(), out.path());
  // Readable by others like any file the user saves into a shared folder.
  ::fchmod(out.fd(), 0644);
  for (int n = 1; n <= 99; ++n) {
    const QString candidate = withNumber(name, n);
    if (out.commitAsNew(join(folder, candidate)))
      return candidate;
  }
  throw FileSystemException(QStringLiteral("No free file name"), join(folder, name));
}

} // namespace

FilePickers &FilePickers::instance() {
  return *installedPickers();
}

void FilePickers::install(std::shared_ptr<FilePickers> pickers) {
  installedPickers() = pickers ? std::move(pickers) : std::make_shared<NoPickers>();
}

QCoro::Task<std::optional<QString>> ExportFolder::uri() {
  const std::optional<QString> value = Preferences::instance().getString(kUriKey);
  if (value && !value->isEmpty())
    co_return value;
  co_return std::nullopt;
}

QCoro::Task<QString> ExportFolder::label() {
  const std::optional<QString> value = Preferences::instance().getString(kLabelKey);
  co_return value && !value->isEmpty() ? *value : kAppFolder;
}

bool ExportFolder::canWrite(const QString &folder) {
  try {
    const QString probe =
        FileSystem::createUniqueFile(folder, QStringLiteral(".norvane-write-test"), QString());
    QFile file(probe);
    bool written = file.open(QIODevice::WriteOnly) && file.write("ok") == 2 && file.flush();
    file.close();
    if (!QFile::remove(probe))
      written = false;
    return written;
  } catch (const FileSystemException &) {
    return false;
  }
}

QCoro::Task<std::optional<QString>> ExportFolder::choose() {
  const std::optional<QString> current = co_await uri();
  const QString start = current.value_or(QString());
  const std::optional<QString> picked = co_await FilePickers::instance().pickFolder(start);
  if (!picked || picked->isEmpty())
    co_return std::nullopt;
  const QString folder = *picked;
  // The capturing lambda is made outside the co_await: g++ 12 frees the captures of a
  // lambda made inside a co_await expression twice.
  QFuture<bool> probe = QtConcurrent::run([folder] { return canWrite(folder); });
  const bool writable = co_await probe;
  // The answer is built as its own type first: converting in the co_return itself is
  // miscompiled by the compiler in use (the text would be destroyed twice).
  std::optional<QString> answer;
  if (!writable) {
    answer = QStringLiteral("That folder cannot be written.");
    co_return answer;
  }
  Preferences::instance().setString(kUriKey, folder);
  Preferences::instance().setString(kLabelKey, folder);
  answer = QString();
  co_return answer;
}

QCoro::Task<QString> downloadsDirectory() {
  QString folder = AppFolders::downloads();
  if (folder.isEmpty())
    folder = join(QDir::homePath(), QStringLiteral("Downloads"));
  if (!QDir().mkpath(folder))
    throw FileSystemException(QStringLiteral("Cannot create the folder"), folder);
  co_return folder;
}

QString safeExportName(const QString &title) {
  QString clean;
  clean.reserve(title.size());
  for (const QChar c : title) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == '/' || u == '\\')
      continue;
    clean += c;
  }
  // The name trims the title anyway; trimmed first, the cut below measures what stays.
  clean = clean.trimmed();
  // Room for "-99" on a clash.
  constexpr qsizetype budget = 255 - 3;
  const QString whole = exportTaleName(clean);
  const qsizetype wholeBytes = whole.toUtf8().size();
  if (wholeBytes <= budget)
    return whole;
  // Cut the title once, to as many bytes as the name has to lose, at a character's edge
  // (a surrogate pair counts as one character). Encoding it again per character costs
  // quadratic time on a long title.
  const QByteArray utf8 = clean.toUtf8();
  qsizetype keep = utf8.size() - (wholeBytes - budget);
  keep = std::clamp<qsizetype>(keep, 0, utf8.size());
  while (keep > 0 && (quint8(utf8[keep]) & 0xC0) == 0x80)
    --keep;
  QString cut = QString::fromUtf8(utf8.constData(), keep);
  QString name = exportTaleName(cut);
  // The name's own rules (trimming, a fallback for an empty title) may differ from a
  // plain cut by a few characters: finish the last steps one at a time (the cut is
  // already within a few characters of the budget, so this stays short).
  while (name.toUtf8().size() > budget && !cut.isEmpty()) {
    cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
    name = exportTaleName(cut);
  }
  return name;
}

QCoro::Task<ExportPlace> exportToDownloads(std::shared_ptr<TaleStore> store, QString taleId) {
  const PreparedTaleFile prepared = co_await store->prepareShareFile(taleId);
  std::exception_ptr failure;
  ExportPlace place;
  try {
    const SavedTale saved = co_await store->load(taleId);
    const QString name = safeExportName(saved.tale.title);
    const std::optional<QString> chosen = co_await ExportFolder::uri();
    QString folder;
    if (chosen) {
      folder = *chosen;
    } else {
      folder = join(co_await downloadsDirectory(), kAppFolder);
      if (!QDir().mkpath(folder))
        throw FileSystemException(QStringLiteral("Cannot create the folder"), folder);
    }
    const QString source = prepared.file;
    // The worker hands its error back as it was (a worker's own exceptions arrive wrapped).
    QFuture<std::pair<QString, std::exception_ptr>> job = QtConcurrent::run([source, folder, name] {
      try {
        return std::pair<QString, std::exception_ptr>(writeExport(source, folder, name), nullptr);
      } catch (...) {
        return std::pair<QString, std::exception_ptr>(QString(), std::current_exception());
      }
    });
    const auto [written, error] = co_await job;
    if (error)
      std::rethrow_exception(error);
    place = ExportPlace{folder, written};
  } catch (...) {
    failure = std::current_exception();
  }
  // Only this export's own prepared copy goes; a share of the same tale keeps its own.
  store->discardPrepared(prepared);
  if (failure)
    std::rethrow_exception(failure);
  co_return place;
}
