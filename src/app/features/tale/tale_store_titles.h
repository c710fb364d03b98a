#pragma once
// The titles of the library's tales, owned by TaleStore, for the title-clash check of an
// import: kept between imports, so an import into a large library reads no tale file and
// lists no folder when nothing changed.
//
// What it keeps is checked against the kernel's change feed for the folder (inotify):
// every change to a name in the folder (made by the store or by any other program) is
// queued by the call that makes it, so the next pass sees it whatever the file times say,
// and re-reads only the names it touched. A file with other names elsewhere can be
// written through them without a word to the folder's feed, so such a file is read again
// on every pass; and as a second name can be given to a file after it was read, the feed
// also watches each kept file itself, which tells when its link count changes. Where the
// feed can miss changes (a folder on a network or user-space file system, a link, a feed
// that overflowed or could not be had, a file the feed could not watch) the pass compares
// the entries (inode, size, change and modification times) or reads the files again.
// Left out, as a read per tale on every import would cost more than the rest of the pass:
// a file written through a memory mapping counts as changed only when the feed next tells
// of it.

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/stat.h>

class TaleTitles {
public:
  // A tale file's title (its draft applied) and the id inside it (which names the draft).
  struct Read {
    QString id;
    QString title;
  };
  // Reads a tale file. Throws TaleFileException for a file that is not a tale (it stays
  // without a title until it changes), anything else for a failure that may pass.
  using Reader = std::function<Read(const QString &path)>;

  // What a full listing found of one tale file: how it was looked up (without following a
  // link) and, when it read, its title; failedForGood when it is not a tale.
  struct Listed {
    QString name;
    struct stat linkStat {};
    std::optional<Read> read;
    bool failedForGood = false;
  };

  TaleTitles(QString folder, Reader reader);
  ~TaleTitles();
  TaleTitles(const TaleTitles &) = delete;
  TaleTitles &operator=(const TaleTitles &) = delete;

  // The title of every tale file in the folder (none for files that are not tales). Runs
  // its reads on the calling thread; passes from several threads take turns.
  QStringList titles();

  // A full listing of the folder (a library list) may stand in for a pass: call
  // beginListing before listing the folder and hand what was read to remember. It is
  // taken only when no pass or other listing began in between. Neither waits for a pass
  // that is reading the folder (they run on the UI thread): the listing is then not taken.
  quint64 beginListing();
  void remember(quint64 stamp, const QList<Listed> &listed);

private:
  struct Entry {
    std::optional<QString> title; // none: not a tale
    QString id;
    qint64 ino = -1;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 ctimeNs = -1;
    qint64 wordsCtimeNs = -1; // the draft's, -1 for none
    bool unsure = false;      // looked at again on every pass
    int fileWatch = -1;       // the feed's watch on the file itself, -1 for none
  };

  // Watches the folder when not yet (or no more) watched; false when it cannot.
  bool _watch();
  // Ends the watch on the folder and those on its files.
  void _unwatch();
  // Watches a sure entry's file for a change of its link count, and makes the entry
  // unsure when the file changed since seen was looked up.
  void _watchFile(int dirFd, const QString &name, Entry &entry, const struct stat &seen);
  void _unwatchFile(const QString &name, Entry &entry);
  void _unwatchFiles();
  // Forgets every entry (and the watches on their files).
  void _clearEntries();
  // Takes the queued changes into dirty names and draft ids; false when some were lost.
  bool _drain(QSet<QString> &names, QSet<QString> &draftIds);
  // Looks the name up and reads it when needed; the entry goes when it is no tale file.
  void _update(int dirFd, const QString &name, bool compareFirst);
  std::optional<Entry> _entryOf(int dirFd, const QString &name, const struct stat &linkStat,
                                const std::optional<Read> &read, bool failedForGood) const;
  qint64 _wordsCtimeNs(int dirFd, const QString &id) const;

  const QString _folder;
  const Reader _reader;
  QMutex _mutex;
  int _feed = -1; // inotify descriptor
  int _watchId = -1;
  qint64 _dev = -1, _ino = -1; // the folder watched
  bool _feedTrusted = false;   // the folder's file system reports every change to the feed
  bool _complete = false;      // _entries is the whole folder as of the drained changes
  quint64 _passes = 0;
  QHash<QString, Entry> _entries;   // by file name
  QHash<int, QString> _fileWatches; // the name each file watch stands for
};
