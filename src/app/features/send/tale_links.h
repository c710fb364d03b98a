#pragma once
// Tale links (a Drive file and the key of its sealed content) and Wi-Fi links (the local
// address a sender serves a tale from): built for sending, found in free text for
// receiving. Pure text work; nothing here throws.

#include <QString>
#include <QUrl>
#include <optional>

namespace TaleLinks {
inline constexpr char kScheme[] = "razivavoreri";
} // namespace TaleLinks

struct SharedTaleLink {
  QString driveFileId;        // never empty
  std::optional<QString> key; // unpadded base64url; none for a plain Drive file link

  bool operator==(const SharedTaleLink &) const = default;
};

// "razivavoreri://t/" + file id + "/" + key.
QString taleLink(const QString &fileId, const QString &key);
// "https://" + the maker's web host + "/t/" + file id + "/" + key.
QString httpsTaleLink(const QString &fileId, const QString &key);
// The first app tale link anywhere in text, else the first web tale link, else a Drive
// file address (without a key), else none.
std::optional<SharedTaleLink> sharedTaleLinkFromText(const QString &text);
// The id of a Drive file address ("?id=", "&id=" or "/file/d/") in the trimmed text.
std::optional<QString> driveFileIdFromText(const QString &text);

// "razivavoreri://w?u=" + localUrl written as a form field value.
QString wifiShareLink(const QString &localUrl);
// The sender's http URL on a private or loopback IPv4 address when the whole trimmed text
// is a Wi-Fi link; else none.
std::optional<QUrl> wifiFileUri(const QString &text);
// True for a dotted-quad IPv4 address in 10/8, 127/8, 172.16/12 or 192.168/16.
bool _isPrivateLan(const QString &host);
