#pragma once
// What zbarimg reads from the picture of a QR code view; runs as a child, stopped by its id
// when it does not end in time.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

inline QString decodedQr(QWidget *qr) {
  QTemporaryDir dir;
  const QString png = dir.filePath("qr.png");
  if (!qr->grab().save(png))
    return "(not saved)";
  QProcess zbar;
  zbar.start("zbarimg", {"--raw", "-q", "-Sdisable", "-Sqrcode.enable", png});
  if (!zbar.waitForFinished(15000)) {
    zbar.kill();
    zbar.waitForFinished(5000);
    return "(zbarimg did not end)";
  }
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}
