// The titles kept for the title-clash check, and the change feed that keeps them true.

#include "features/tale/tale_store_titles.h"

#include "features/tale/tale.h"

#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QtDebug>

#include <array>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Every change to a name in the folder and to the files it names, and the folder's own end.
constexpr uint32_t kFeedMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                               IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// On a kept file itself: a change of its link count (a name given or taken elsewhere).
constexpr uint32_t kFileMask = IN_ATTRIB | IN_DONT_FOLLOW;
// Watches are shared by all of the user's programs: past this many files the rest are
// compared on every pass instead.
constexpr qsizetype kMaxFileWatches = 4096;

// File systems whose every change passes through this machine's kernel, so reaches the
// feed. Network shares, user-space and layered file systems can change underneath it.
bool feedSeesEveryChange(const QString &folder) {
  struct statfs fs {};
  if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case 0xEF53UL:     // ext2, ext3, ext4
  case 0x58465342UL: // xfs
  case 0x9123683EUL: // btrfs
  case 0x01021994UL: // tmpfs
  case 0xF2F52010UL: // f2fs
  case 0xCA451A4EUL: // bcachefs
  case 0x2FC12FC1UL: // zfs
  case 0x4D44UL:     // vfat
  case 0x2011BAB0UL: // exfat
  case 0x7366746EUL: // ntfs3
    return true;
  default:
    return false;
  }
}

qint64 nsOf(const struct timespec &t) {
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool isTaleName(const QByteArray &raw) {
  return raw.size() >= 4 && qstrnicmp(raw.constData() + raw.size() - 4, ".nvq", 4) == 0;
}

const QString kWordsSuffix = QStringLiteral(".words.json");

} // namespace

TaleTitles::TaleTitles(QString folder, Reader reader)
    : _folder(std::move(folder)), _reader(std::move(reader)) {
  // Watched from the start, so a library list can stand in for the first pass.
  QMutexLocker lock(&_mutex);
  _watch();
}

TaleTitles::~TaleTitles() {
  if (_feed >= 0)
    ::close(_feed);
}

bool TaleTitles::_watch() {
  if (_feed >= 0 && _watchId >= 0)
    return true;
  _complete = false;
  // Files watched for an earlier watch of the folder are not known to be this folder's.
  _unwatchFiles();
  if (_feed < 0)
    _feed = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (_feed < 0)
    return false;
  const QByteArray native = QFile::encodeName(_folder);
  struct stat before {};
  if (::stat(native.constData(), &before) != 0)
    return false;
  _watchId = ::inotify_add_watch(_feed, native.constData(), kFeedMask);
  if (_watchId < 0)
    return false;
  // The folder watched must be the one looked up: one swapped in meanwhile is not.
  struct stat after {};
  if (::stat(native.constData(), &after) != 0 || after.st_dev != before.st_dev ||
      after.st_ino != before.st_ino) {
    _unwatch();
    return false;
  }
  _dev = qint64(after.st_dev);
  _ino = qint64(after.st_ino);
  _feedTrusted = feedSeesEveryChange(_folder);
  return true;
}

void TaleTitles::_unwatch() {
  if (_feed >= 0 && _watchId >= 0)
    ::inotify_rm_watch(_feed, _watchId);
  _watchId = -1;
  _complete = false;
  _unwatchFiles();
}

void TaleTitles::_unwatchFiles() {
  for (auto it = _fileWatches.cbegin(); it != _fileWatches.cend(); ++it)
    ::inotify_rm_watch(_feed, it.key());
  _fileWatches.clear();
  for (Entry &entry : _entries)
    entry.fileWatch = -1;
}

void TaleTitles::_watchFile(int dirFd, const QString &name, Entry &entry, const struct stat &seen) {
  // Only sure entries need it (the others are read on every pass), and only where the
  // folder's feed is trusted (elsewhere every pass compares the entries).
  if (entry.unsure || !_feedTrusted || _watchId < 0 || _fileWatches.size() >= kMaxFileWatches)
    return;
  const QByteArray native = QFile::encodeName(name);
  const int wd = ::inotify_add_watch(
      _feed, QFile::encodeName(_folder + QStringLiteral("/") + name).constData(), kFileMask);
  if (wd < 0)
    return;
  // One file watch per file: a name that had it before is gone from the folder, which the
  // folder's feed has told, so the watch passes to the name the file has now.
  if (const auto had = _fileWatches.constFind(wd); had != _fileWatches.cend() && *had != name) {
    const auto other = _entries.find(*had);
    if (other != _entries.end() && other->fileWatch == wd)
      other->fileWatch = -1;
  }
  _fileWatches.insert(wd, name);
  entry.fileWatch = wd;
  // A name given elsewhere before the watch began is told by the link count alone.
  struct stat now {};
  if (::fstatat(dirFd, native.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != seen.st_ino ||
      now.st_nlink != seen.st_nlink || nsOf(now.st_ctim) != nsOf(seen.st_ctim))
    entry.unsure = true;
}

void TaleTitles::_unwatchFile(const QString &name, Entry &entry) {
  if (entry.fileWatch >= 0 && _fileWatches.value(entry.fileWatch) == name) {
    ::inotify_rm_watch(_feed, entry.fileWatch);
    _fileWatches.remove(entry.fileWatch);
  }
  entry.fileWatch = -1;
}

void TaleTitles::_clearEntries() {
  for (auto it = _entries.begin(); it != _entries.end(); ++it)
    _unwatchFile(it.key(), *it);
  _entries.clear();
}

bool TaleTitles::_drain(QSet<QString> &names, QSet<QString> &draftIds) {
  if (_feed < 0)
    return false;
  bool whole = true;
  alignas(struct inotify_event) std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t got = ::read(_feed, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return whole && errno == EAGAIN;
    }
    if (got == 0)
      return false;
    for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= got;) {
      const auto *event = reinterpret_cast<const struct inotify_event *>(buffer.data() + at);
      at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        whole = false;
        continue;
      }
      if (event->wd != _watchId) {
        // A kept file's own watch: its name is read again. Any other is a watch given up.
        const auto file = _fileWatches.constFind(event->wd);
        if (file == _fileWatches.cend())
          continue;
        names.insert(*file);
        if (event->mask & IN_IGNORED) {
          const auto entry = _entries.find(*file);
          if (entry != _entries.end() && entry->fileWatch == event->wd)
            entry->fileWatch = -1;
          _fileWatches.erase(file);
        }
        continue;
      }
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        if (event->mask & IN_IGNORED)
          _watchId = -1;
        whole = false;
        continue;
      }
      if (event->len == 0)
        continue;
      const QByteArray raw(event->name, qsizetype(::strnlen(event->name, event->len)));
      if (isTaleName(raw)) {
        names.insert(QFile::decodeName(raw));
      } else if (raw.endsWith(".words.json")) {
        draftIds.insert(QFile::decodeName(raw).chopped(kWordsSuffix.size()));
      }
    }
  }
}

qint64 TaleTitles::_wordsCtimeNs(int dirFd, const QString &id) const {
  struct stat st {};
  if (::fstatat(dirFd, QFile::encodeName(id + kWordsSuffix).constData(), &st, 0) != 0)
    return -1;
  return nsOf(st.st_ctim);
}

std::optional<TaleTitles::Entry> TaleTitles::_entryOf(int dirFd, const QString &name,
                                                      const struct stat &linkStat,
                                                      const std::optional<Read> &read,
                                                      bool failedForGood) const {
  struct stat st = linkStat;
  const bool link = S_ISLNK(linkStat.st_mode);
  if (link && ::fstatat(dirFd, QFile::encodeName(name).constData(), &st, 0) != 0)
    return std::nullopt;
  if (!S_ISREG(st.st_mode))
    return std::nullopt;
  Entry entry;
  entry.ino = qint64(st.st_ino);
  entry.size = qint64(st.st_size);
  entry.mtimeNs = nsOf(st.st_mtim);
  entry.ctimeNs = nsOf(st.st_ctim);
  // A link's target, and a file with another name elsewhere, can change without a word
  // to this folder's feed; so can a read that failed for a passing reason.
  entry.unsure = link || st.st_nlink > 1 || (!read && !failedForGood);
  if (read) {
    entry.id = read->id;
    entry.title = read->title;
    // Only compared where the feed is not trusted; drafts are otherwise told by the feed.
    if (!_feedTrusted)
      entry.wordsCtimeNs = _wordsCtimeNs(dirFd, read->id);
  }
  return entry;
}

void TaleTitles::_update(int dirFd, const QString &name, bool compareFirst) {
  const QByteArray native = QFile::encodeName(name);
  struct stat linkStat {};
  if (::fstatat(dirFd, native.constData(), &linkStat, AT_SYMLINK_NOFOLLOW) != 0) {
    if (const auto known = _entries.find(name); known != _entries.end()) {
      _unwatchFile(name, *known);
      _entries.erase(known);
    }
    return;
  }
  if (compareFirst) {
    const auto known = _entries.constFind(name);
    if (known != _entries.cend() && !known->unsure && !S_ISLNK(linkStat.st_mode) &&
        known->ino == qint64(linkStat.st_ino) && known->size == qint64(linkStat.st_size) &&
        known->mtimeNs == nsOf(linkStat.st_mtim) && known->ctimeNs == nsOf(linkStat.st_ctim) &&
        (!known->title || known->wordsCtimeNs == _wordsCtimeNs(dirFd, known->id)))
      return;
  }
  if (const auto known = _entries.find(name); known != _entries.end())
    _unwatchFile(name, *known);
  // Looked up before it is read: a change meanwhile shows as a difference next time.
  std::optional<Read> read;
  bool failedForGood = false;
  if (S_ISREG(linkStat.st_mode) || S_ISLNK(linkStat.st_mode)) {
    try {
      read = _reader(_folder + QStringLiteral("/") + name);
    } catch (const TaleFileException &e) {
      failedForGood = true;
      qWarning().noquote() << "Skipping tale" << name << ":" << e.message();
    } catch (const std::exception &e) {
      qWarning().noquote() << "Skipping tale" << name << ":" << e.what();
    }
  }
  if (std::optional<Entry> entry = _entryOf(dirFd, name, linkStat, read, failedForGood)) {
    _watchFile(dirFd, name, *entry, linkStat);
    _entries.insert(name, std::move(*entry));
  } else {
    _entries.remove(name);
  }
}

QStringList TaleTitles::titles() {
  QMutexLocker lock(&_mutex);
  ++_passes;
  QSet<QString> dirty;
  QSet<QString> draftIds;
  bool full = !_watch() || !_complete;
  if (!_drain(dirty, draftIds))
    full = true;
  const QByteArray native = QFile::encodeName(_folder);
  struct stat folderStat {};
  if (::stat(native.constData(), &folderStat) != 0) {
    _unwatch();
    _entries.clear();
    return {};
  }
  if (qint64(folderStat.st_dev) != _dev || qint64(folderStat.st_ino) != _ino || _watchId < 0) {
    // Another folder now has the name (or the watch ended): watched afresh, read whole.
    _unwatch();
    _watch();
    full = true;
  }
  const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    _clearEntries();
    _complete = false;
    return {};
  }
  const auto closeDir = qScopeGuard([dirFd] { ::close(dirFd); });
  if (full) {
    // One pass over the folder. Where the feed tells every change, the files are read
    // again (a change in the same tick as the last reading can keep size and times);
    // elsewhere an unchanged entry keeps what was read, as nothing better is to be had.
    const int listFd = ::dup(dirFd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
      if (listFd >= 0)
        ::close(listFd);
      _clearEntries();
      _complete = false;
      return {};
    }
    QSet<QString> present;
    while (const dirent *entry = ::readdir(dir)) {
      const QByteArray raw(entry->d_name);
      if (isTaleName(raw))
        present.insert(QFile::decodeName(raw));
    }
    ::closedir(dir);
    const bool compare = !_feedTrusted || _watchId < 0;
    if (compare) {
      for (auto it = _entries.begin(); it != _entries.end();) {
        if (present.contains(it.key())) {
          ++it;
        } else {
          _unwatchFile(it.key(), *it);
          it = _entries.erase(it);
        }
      }
    } else {
      _clearEntries();
    }
    for (const QString &name : present)
      _update(dirFd, name, compare);
    _complete = !compare;
  } else {
    // A sure file the feed does not watch itself is compared instead.
    QStringList unwatched;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
      if (it->unsure || (it->title && draftIds.contains(it->id)))
        dirty.insert(it.key());
      else if (it->fileWatch < 0)
        unwatched.append(it.key());
    }
    for (const QString &name : dirty)
      _update(dirFd, name, false);
    for (const QString &name : std::as_const(unwatched))
      if (!dirty.contains(name))
        _update(dirFd, name, true);
  }
  QStringList titles;
  titles.reserve(_entries.size());
  for (const Entry &entry : std::as_const(_entries))
    if (entry.title)
      titles.append(*entry.title);
  return titles;
}

quint64 TaleTitles::beginListing() {
  // Called on the UI thread: a pass reading the whole folder meanwhile is not waited for
  // (its own reading serves the next import).
  const std::unique_lock<QMutex> lock(_mutex, std::try_to_lock);
  if (!lock.owns_lock())
    return 0;
  // The listing sees every change made before it starts: those queued so far are let go
  // (the entries kept are then unsure until the listing is remembered).
  if (_watch()) {
    QSet<QString> names;
    QSet<QString> draftIds;
    _drain(names, draftIds);
  }
  _complete = false;
  return ++_passes;
}

void TaleTitles::remember(quint64 stamp, const QList<Listed> &listed) {
  const std::unique_lock<QMutex> lock(_mutex, std::try_to_lock);
  if (stamp == 0 || !lock.owns_lock())
    return;
  // A pass since the listing began may have drained changes the listing did not see.
  if (stamp != _passes || _watchId < 0 || !_feedTrusted)
    return;
  const int dirFd = ::open(QFile::encodeName(_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return;
  const auto closeDir = qScopeGuard([dirFd] { ::close(dirFd); });
  _clearEntries();
  for (const Listed &one : listed) {
    if (std::optional<Entry> entry = _entryOf(dirFd, one.name, one.linkStat, one.read, one.failedForGood)) {
      _watchFile(dirFd, one.name, *entry, one.linkStat);
      _entries.insert(one.name, std::move(*entry));
    }
  }
  _complete = true;
}
