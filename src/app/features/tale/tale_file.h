#pragma once
// The tale file (".nvq"): a ZIP archive holding "tale.json" and the tale's media.
// The writer builds a new file from a tale and the media it references; the readers
// read the index, one entry, or extract one entry to a file. Only the tale store calls
// these.
//
// Errors meant for the user are thrown as TaleFileException; errors of the file system
// (a file that cannot be opened, created or written, a full disk) stay
// FileSystemException.

#include "features/tale/normal_tale.h"
#include "features/tale/tale.h"
#include "shared/platform/file_system.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// What readTaleIndex finds in a tale file.
struct TaleZipIndex {
  Tale tale;                    // read by Tale::fromJson, not normalised
  QSet<QString> names;          // every file entry, "\" replaced by "/"
  QHash<QString, qint64> sizes; // uncompressed size of each entry in names
};

// Largest "tale.json" the readers accept; a bigger one is not a tale file. The writer
// holds to it as well, so every file it writes can be read again.
inline constexpr qint64 kMaxTaleJsonBytes = 16 * 1024 * 1024;

// Deepest nesting of arrays and objects in a "tale.json" (counting the tale object); a
// tale itself needs five levels.
inline constexpr int kMaxTaleJsonDepth = 64;

// Whether reading a description also refuses a tale whose stored description would pass
// kMaxTaleJsonBytes (an import: the store writes what it reads, normalised and indented,
// and a small file of many short pages grows several times).
enum class StoredSizeCheck { Off, RefusePastCap };

// Reads the bytes of a "tale.json": strict UTF-8 JSON nested at most kMaxTaleJsonDepth
// deep, an object, then the reading rules of Tale::fromJson, applied while the text is
// parsed. Takes time linear in the text and memory in the records read; the read stops at
// the first rule known to be broken. Throws TaleFileException: "This is not a tale file."
// for text that is not such JSON or whose tale object repeats a key, "tale.json must be
// an object.", or the reading rule's message. With RefusePastCap, "This is not a tale
// file." as soon as the pages read so far would be stored past the cap. The size cap of
// the text is the caller's (it knows the size before reading the bytes).
Tale readTaleDescription(const QByteArray &bytes, StoredSizeCheck check = StoredSizeCheck::Off);

// Bytes the page takes at least in the description writeTaleDescription stores for a tale
// holding it, whatever the pages around it (its links are not counted).
qint64 storedPageBytesAtLeast(const TaleScene &scene);

// The "tale.json" bytes the writer stores for a tale already normalised: its JSON,
// indented two spaces per level. Throws TaleFileException "This is not a tale file." when
// they would exceed kMaxTaleJsonBytes: the readers would refuse the file.
QByteArray writeTaleDescription(const Tale &normalized);

// Writes a new tale file at outPath: "tale.json" (deflated) first, then each page's media
// in page order, stored from diskFiles (asset path -> file on disk) or carried unchanged
// from the entry of the same name in oldPath. The file appears at outPath only when it is
// complete; a failed write leaves outPath as it was. Throws TaleFileException
// "Missing file for <path>." for a reference found nowhere.
void rewriteTaleFile(const QString &outPath, const QHash<QString, QString> &diskFiles,
                     const std::optional<QString> &oldPath, const NormalTale &tale);
// The same for a tale not yet normalised (tools and tests): normalTale first.
void rewriteTaleFile(const QString &outPath, const QHash<QString, QString> &diskFiles,
                     const std::optional<QString> &oldPath, const Tale &tale);

// The same archive written into out, a new file of the caller's that nobody else sees yet
// (a copy to send): through the descriptor that made it, not renamed and not forced to
// disk. out is closed when done; on failure the caller deletes it.
void writeTaleFileInto(FileSystem::UniqueFile &out, const QHash<QString, QString> &diskFiles,
                       const std::optional<QString> &oldPath, const NormalTale &tale);

// rewriteTaleFile on a background worker; taleJson is read with Tale::fromJson and made a
// NormalTale there first.
QCoro::Task<void> rewriteTaleOffThread(QString outPath, QHash<QString, QString> diskFiles,
                                       std::optional<QString> oldPath, nlohmann::ordered_json taleJson);

// The description, entry names and sizes of a tale file. Throws TaleFileException for a
// file that is not a readable tale; FileSystemException (a file that cannot be opened or
// read) and std::bad_alloc pass unchanged.
TaleZipIndex readTaleIndex(const QString &path, StoredSizeCheck check = StoredSizeCheck::Off);

// readTaleIndex on a background worker: parsing a description of up to 16 MiB takes
// longer than a frame.
QCoro::Task<TaleZipIndex> readTaleIndexOffThread(QString path);

// The uncompressed bytes of the entry named exactly `name`; none when there is no such
// entry or it is larger than maxBytes (an entry of exactly maxBytes is read).
std::optional<QByteArray> readTaleAsset(const QString &path, const QString &name,
                                        std::optional<qint64> maxBytes = std::nullopt);

// Writes the uncompressed content of the entry `name` to outPath (replacing a file there;
// the file appears only when whole and checked). Throws TaleFileException
// "Missing file for <name>." when there is no such entry.
void extractTaleAsset(const QString &path, const QString &name, const QString &outPath);

// extractTaleAsset on a background worker.
QCoro::Task<void> extractTaleAssetOffThread(QString path, QString name, QString outPath);
