// Fuzz target: the link readers over any pasted text. A tale link found names an id and
// key of the link alphabet that stand in the text; a Wi-Fi link found answers an http
// address on a private or loopback IPv4 host in plain decimal form that reads back the
// same when shared again; the address rule accepts only four decimal parts of 0..255.

#include "features/send/tale_links.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

namespace {

bool linkAlphabet(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
  return pattern.match(text).hasMatch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

  if (const std::optional<SharedTaleLink> link = sharedTaleLinkFromText(text)) {
    if (!linkAlphabet(link->driveFileId) || !text.contains(link->driveFileId))
      std::abort();
    if (link->key && (!linkAlphabet(*link->key) || !text.contains(*link->key)))
      std::abort();
    // A link built from what was found reads back the same.
    if (link->key && sharedTaleLinkFromText(taleLink(link->driveFileId, *link->key)) != link)
      std::abort();
  }
  if (const std::optional<QString> id = driveFileIdFromText(text))
    if (!linkAlphabet(*id))
      std::abort();

  if (_isPrivateLan(text)) {
    static const QRegularExpression quad(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$"));
    if (!quad.match(text).hasMatch())
      std::abort();
  }

  for (const QString &candidate : {text, wifiShareLink(text)}) {
    const std::optional<QUrl> url = wifiFileUri(candidate);
    if (!url)
      continue;
    const QString host = url->host();
    static const QRegularExpression decimal(QStringLiteral(
        "^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})$"));
    if (url->scheme() != QLatin1String("http") || !decimal.match(host).hasMatch() || !_isPrivateLan(host))
      std::abort();
    const std::optional<QUrl> again = wifiFileUri(wifiShareLink(url->toString()));
    if (!again || again->host() != host || again->port() != url->port())
      std::abort();
  }
  return 0;
}
