#pragma once
// The roads by which the reader brings a tale onto the device, without widgets: a pasted
// Wi-Fi link, a pasted tale link, or a tale file the user chose. Every road ends in one
// import under a new id and answers the imported tale, or throws a TaleFileException whose
// message is the one sentence to show.

#include "features/reader/wifi_receiver.h"
#include "features/tale/device_downloads.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Readers of pasted links over the sending feature's link formats, sealed file and public
// download; the app hands them to the reader's list. Empty ones find no link in any text.
struct TaleLinkRoads {
  // The sender's address when the whole trimmed text is a Wi-Fi link.
  std::function<std::optional<QUrl>(const QString &text)> wifiFileUri;
  // True when the text holds a tale link.
  std::function<bool(const QString &text)> hasTaleLink;
  // Downloads the linked tale, unseals it when sealed, imports it; deletes its files.
  std::function<QCoro::Task<SavedTale>(QString text, TaleFileImport import)> fetchTaleLink;
};
// What a pasted text leads to.
enum class PastedRoad { wifi, taleLink, none };
PastedRoad pastedRoad(const TaleLinkRoads &roads, const QString &text);

// Imports the chosen file's private copy under a new id. The copy stays until the import
// has ended and is deleted then, whether it succeeded or not.
QCoro::Task<SavedTale> importChosenTale(ChosenImport chosen, TaleFileImport import);
