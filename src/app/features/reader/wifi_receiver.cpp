/*
 * Downloads a tale shared by another device into a cache file, then passes that file to the
 * supplied import function under a freshly made id. Errors from naming the file, downloading or
 * importing are all turned into one TaleFileException that carries a sentence for the user. The
 * handlers only record that exception; the code after them removes the cache file and then throws
 * it.
 */
#include "features/reader/wifi_receiver.h"

#include "features/tale/device_downloads.h"
#include "shared/platform/new_tale_id.h"

#include <QDebug>
#include <QFile>

namespace {

const QString kCouldNotGet = QStringLiteral("Could not get the tale.");
const QString kDidNotArrive = QStringLiteral("The tale did not arrive. Try again.");

// An empty name means the cache file was never named, so there is nothing to delete.
void removeIfThere(const QString &file) {
  if (!file.isEmpty() && QFile::exists(file))
    QFile::remove(file);
}

} // namespace

HttpDownloadLimits wifiReceiveLimits() {
  HttpDownloadLimits limits;
  limits.headDeadline = std::chrono::seconds(20);
  limits.idleDeadline = std::chrono::seconds(120);
  // 2 × 1024³ is worked out in qint64 so the product cannot overflow int.
  limits.maxBytes = qint64(2) * 1024 * 1024 * 1024;
  limits.rateWindow = std::chrono::seconds(30);
  limits.minBytesPerWindow = 32 * 1024;
  // Two minutes, plus the announced length at 16 KiB/s (a Wi-Fi shared by a whole room
  // still gives each far more); an hour when no length is announced.
  limits.overall = DownloadTimeBound{std::chrono::minutes(2), 16 * 1024, std::chrono::hours(1)};
  return limits;
}

QCoro::Task<SavedTale> receiveWifiTale(QUrl address, TaleFileImport import, HttpDownloadLimits limits) {
  QString file;
  std::optional<TaleFileException> failure;
  try {
    auto naming = cacheTaleFile(QStringLiteral("wifi-get.tmp"));
    file = co_await std::move(naming);
    // Only the host and port are logged; port(80) reports 80 when the URL names no port.
    qInfo().noquote() << "wifi get" << address.host() + QLatin1Char(':') + QString::number(address.port(80));

    HttpDownloadResult received;
    try {
      auto download = httpDownload(address, file, limits);
      received = co_await std::move(download);
    } catch (const HttpDownloadError &e) {
      qDebug().noquote() << "wifi download:" << e.what();
      // A wrong-size download gets the "try again" sentence; every other download error, such as a
      // timeout, gets the generic one.
      throw TaleFileException(e.kind() == HttpDownloadError::Kind::WrongSize ? kDidNotArrive : kCouldNotGet);
    }
    // An empty body counts as not arrived, so an empty file never reaches the import.
    if (received.bytes == 0)
      throw TaleFileException(kDidNotArrive);
    qInfo().noquote() << "wifi got the file";

    // A Wi-Fi share is never sealed: the file is imported as it arrived.
    auto importing = import(file, newTaleId());
    SavedTale saved = co_await std::move(importing);
    // The success road removes the file here; the failure road removes it after the handlers.
    removeIfThere(file);
    co_return saved;
  } catch (const TaleFileException &e) {
    qInfo().noquote() << "wifi get failed" << e.message();
    // The importer's missing-tale.json sentence is swapped for a Wi-Fi wording; any other
    // TaleFileException passes through unchanged.
    failure = e.message() == QStringLiteral("The tale file has no tale.json.")
                  ? TaleFileException(QStringLiteral("The Wi-Fi copy has no tale.json. Try again."))
                  : e;
  } catch (const std::exception &e) {
    qInfo().noquote() << "wifi get failed" << e.what();
    failure = TaleFileException(kCouldNotGet);
  }
  removeIfThere(file);
  // failure is always set here, because this line is reached only after one of the two handlers
  // ran.
  throw *failure;
}
