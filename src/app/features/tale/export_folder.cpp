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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// Renames from to to unless to exists. False (errno EEXIST) when it does.
bool renameNoReplace(const QString &from, const QString &to) {
  const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // File systems without the flag: a hard link fails on an existing name as well.
  if (::link(a.constData(), b.constData()) != 0)
    return false;
  ::unlink(a.constData());
  return true;
}

QString withNumber(const QString &name, int n) {
  if (n <= 1)
    return name;
  const QString stem = name.endsWith(QLatin1String(".nvq"), Qt::CaseInsensitive) ? name.chopped(4) : name;
  return stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".nvq");
}

// Runs on a worker: copies source into a new file in folder and gives it name, or the
// first free "-N" form of it. Gives the name used.
QString writeExport(const QString &source, const QString &folder, const QString &name) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw FileSystemException(in.errorString(), source);
  const QString temporary = FileSystem::createUniqueFile(folder, QStringLiteral(".nvq-export-"), QStringLiteral(".tmp"));
  try {
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw FileSystemException(out.errorString(), temporary);
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
      if (out.write(chunk) != chunk.size())
        throw FileSystemException(out.errorString(), temporary);
    }
    if (in.error() != QFile::NoError)
      throw FileSystemException(in.errorString(), source);
    if (!out.flush())
      throw FileSystemException(out.errorString(), temporary);
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    FileSystem::syncFile(temporary);
    for (int n = 1; n <= 99; ++n) {
      const QString candidate = withNumber(name, n);
      if (renameNoReplace(temporary, join(folder, candidate)))
        return candidate;
      if (errno != EEXIST)
        throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), join(folder, candidate));
    }
    throw FileSystemException(QStringLiteral("No free file name"), join(folder, name));
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
}

} // namespace

FilePickers &FilePickers::instance() { return *installedPickers(); }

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
    const QString probe = FileSystem::createUniqueFile(folder, QStringLiteral(".norvane-write-test"), QString());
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
  // Futures are kept in named variables: a temporary inside a co_await is destroyed twice
  // by the compiler in use.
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
  for (const QChar c : title) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == '/' || u == '\\')
      continue;
    clean += c;
  }
  // Room for "-99" on a clash.
  constexpr qsizetype budget = 255 - 3;
  QString name = exportTaleName(clean);
  while (name.toUtf8().size() > budget && !clean.isEmpty()) {
    clean.chop(clean.size() >= 2 && clean.back().isLowSurrogate() ? 2 : 1);
    name = exportTaleName(clean);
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
  if (prepared.temporary) {
    QFile::remove(prepared.file);
    TaleStore::releaseFile(prepared.file);
  }
  if (failure)
    std::rethrow_exception(failure);
  co_return place;
}
