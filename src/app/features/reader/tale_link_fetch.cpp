/*
 * Turns a message's tale link into an imported tale. It names a temporary download file in the
 * cache and lets the given downloader fill it. A file that begins with the sealed magic is opened
 * into a plain copy; any other file is copied as it is. The plain copy is then imported under a
 * fresh id. Both temporary files are removed after a good import and on any thrown error, which is
 * rethrown unchanged.
 */
#include "features/reader/tale_link_fetch.h"

#include "features/reader/reader_get_tale.h"
#include "features/send/sealed_tale_file.h"
#include "features/tale/device_downloads.h"
#include "features/tale/tale_errors.h"
#include "shared/platform/new_tale_id.h"

#include <QDebug>
#include <QFile>

namespace {

void removeIfThere(const QString &path) {
  if (!path.isEmpty() && QFile::exists(path))
    QFile::remove(path);
}

// An unreadable file, or one shorter than the magic, counts as not sealed and takes the plain-copy
// road.
bool startsSealed(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray head = file.read(SealedTale::kMagicSize);
  return head.size() == SealedTale::kMagicSize && head == QByteArray(SealedTale::kMagic);
}

} // namespace

QCoro::Task<SavedTale> fetchSharedTale(QString text, TaleFileImport import, SharedTaleDownload downloader) {
  const std::optional<SharedTaleLink> link = sharedTaleLinkFromText(text);
  if (!link)
    throw TaleFileException(QStringLiteral("That message has no tale link."));
  if (!downloader) {
    qWarning().noquote() << "reader: no Drive download is given; a tale link cannot be fetched";
    throw TaleFileException(QString::fromUtf8(kCouldNotDownloadTale));
  }
  // Declared before the try so the catch can delete whichever paths were already set; paths still
  // empty are skipped by removeIfThere.
  QString download;
  QString plain;
  try {
    auto naming = cacheTaleFile(QStringLiteral("get-") + link->driveFileId + QStringLiteral(".tmp"));
    download = co_await std::move(naming);
    plain = download + QStringLiteral(".plain");
    auto downloading = downloader(*link, download);
    co_await std::move(downloading);
    if (startsSealed(download)) {
      auto opening = openSealedTaleFile(download, plain, link->key);
      co_await std::move(opening);
    } else {
      // QFile::copy refuses to overwrite, so a plain copy left by an earlier attempt would make
      // the copy fail.
      removeIfThere(plain);
      if (!QFile::copy(download, plain))
        throw TaleFileException(QString::fromUtf8(kCouldNotDownloadTale));
    }
    auto importing = import(plain, newTaleId());
    SavedTale saved = co_await std::move(importing);
    removeIfThere(download);
    removeIfThere(plain);
    co_return saved;
  } catch (...) {
    // Nothing of a failed fetch stays in the temporary folder either.
    removeIfThere(download);
    removeIfThere(plain);
    throw;
  }
}

TaleLinkRoads readerLinkRoads(SharedTaleDownload download) {
  return {[](const QString &text) { return wifiFileUri(text); },
          [](const QString &text) { return sharedTaleLinkFromText(text).has_value(); },
          [download](QString text, TaleFileImport import) {
            return fetchSharedTale(std::move(text), std::move(import), download);
          }};
}
