#pragma once
// QR codes from libqrencode, loaded the first time a code is drawn (the Wi-Fi send's
// dialog), not with the program: most starts never show one.

#include <QByteArray>
#include <QString>
#include <optional>

struct QrModules {
  int width = 0;   // modules per side
  QByteArray dark; // row by row, non-zero for a dark module
};

// libqrencode's file name, of the major version built against.
QString defaultQrLibrary();

// The code of `text` at error-correction level M, the smallest version it fits; none when
// it does not fit or the library (or one of its functions) is missing.
std::optional<QrModules> encodeQr(const QByteArray &text, const QString &library = defaultQrLibrary());
