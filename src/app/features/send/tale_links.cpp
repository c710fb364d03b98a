#include "features/send/tale_links.h"

#include "shared/net/maker_web_host.h"

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <array>

namespace {

const QRegularExpression &appLinkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("razivavoreri://t/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+)"));
  return pattern;
}

const QRegularExpression &driveIdPattern() {
  static const QRegularExpression pattern(QStringLiteral("(?:[?&]id=|/file/d/)([A-Za-z0-9_-]+)"));
  return pattern;
}

// The web link pattern depends on the maker's host, which tests may change; it is made
// again only when the host differs from the last one. None when there is no host.
std::optional<QRegularExpression> httpsLinkPattern() {
  static QMutex mutex;
  static QString lastHost;
  static std::optional<QRegularExpression> pattern;
  const QString host = MakerWebHost::linkHost();
  QMutexLocker lock(&mutex);
  if (!pattern || host != lastHost) {
    lastHost = host;
    if (host.isEmpty())
      pattern.reset();
    else
      // The whole host is escaped: any character in it stands for itself.
      pattern = QRegularExpression(QStringLiteral("https://(?:www\\.)?") + QRegularExpression::escape(host) +
                                   QStringLiteral("/t/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+)"));
  }
  return host.isEmpty() ? std::nullopt : pattern;
}

// Form encoding: letters, digits and "-._~" stay, a space becomes "+", every other byte
// of the UTF-8 form becomes "%" and two upper-case hex digits.
QString formEncode(const QString &value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QString out;
  for (const char c : value.toUtf8()) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~')
      out += QLatin1Char(char(u));
    else if (u == ' ')
      out += QLatin1Char('+');
    else {
      out += QLatin1Char('%');
      out += QLatin1Char(kHex[u >> 4]);
      out += QLatin1Char(kHex[u & 15]);
    }
  }
  return out;
}

// The form-decoded value of the first query field called name, or none.
std::optional<QString> formField(const QString &query, const QString &name) {
  const QList<QStringView> fields = QStringView(query).split(QLatin1Char('&'));
  for (const QStringView field : fields) {
    const qsizetype eq = field.indexOf(QLatin1Char('='));
    const QStringView key = eq < 0 ? field : field.left(eq);
    if (key != name)
      continue;
    QString value = eq < 0 ? QString() : field.mid(eq + 1).toString();
    // "+" is a space in form encoding; a literal "+" arrives as "%2B".
    value.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(value.toUtf8());
  }
  return std::nullopt;
}

// The host of an http address exactly as written (between "//" and the port, after
// any user part), before a URI parser rewrites it: "127.1", "2130706433" and "010.0.0.1"
// must be judged as the sender wrote them, not as the parser's IPv4 shorthand reads them.
std::optional<QString> writtenHost(const QString &address) {
  const qsizetype slashes = address.indexOf(QStringLiteral("//"));
  if (slashes < 0)
    return std::nullopt;
  const qsizetype start = slashes + 2;
  qsizetype end = address.size();
  for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#'), QLatin1Char('\\')}) {
    const qsizetype at = address.indexOf(stop, start);
    if (at >= 0 && at < end)
      end = at;
  }
  QString authority = address.mid(start, end - start);
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  if (at >= 0)
    authority = authority.mid(at + 1);
  const qsizetype colon = authority.indexOf(QLatin1Char(':'));
  return colon < 0 ? authority : authority.left(colon);
}

// The four parts of a dotted IPv4 address, each read as a decimal integer 0..255; none
// for anything else.
std::optional<std::array<int, 4>> dottedQuad(const QString &host) {
  const QList<QStringView> parts = QStringView(host).split(QLatin1Char('.'));
  if (parts.size() != 4)
    return std::nullopt;
  std::array<int, 4> value{};
  for (int i = 0; i < 4; ++i) {
    const QStringView part = parts[i];
    if (part.isEmpty())
      return std::nullopt;
    int number = 0;
    for (const QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        return std::nullopt;
      number = number * 10 + (c.unicode() - '0');
      if (number > 255)
        return std::nullopt;
    }
    value[size_t(i)] = number;
  }
  return value;
}

} // namespace

QString taleLink(const QString &fileId, const QString &key) {
  return QLatin1String(TaleLinks::kScheme) + QStringLiteral("://t/") + fileId + QLatin1Char('/') + key;
}

QString httpsTaleLink(const QString &fileId, const QString &key) {
  return QStringLiteral("https://") + MakerWebHost::linkHost() + QStringLiteral("/t/") + fileId +
         QLatin1Char('/') + key;
}

std::optional<SharedTaleLink> sharedTaleLinkFromText(const QString &text) {
  const QRegularExpressionMatch app = appLinkPattern().match(text);
  if (app.hasMatch())
    return SharedTaleLink{app.captured(1), app.captured(2)};
  if (const std::optional<QRegularExpression> https = httpsLinkPattern()) {
    const QRegularExpressionMatch web = https->match(text);
    if (web.hasMatch())
      return SharedTaleLink{web.captured(1), web.captured(2)};
  }
  if (const std::optional<QString> id = driveFileIdFromText(text))
    return SharedTaleLink{*id, std::nullopt};
  return std::nullopt;
}

std::optional<QString> driveFileIdFromText(const QString &text) {
  const QRegularExpressionMatch match = driveIdPattern().match(text.trimmed());
  if (!match.hasMatch())
    return std::nullopt;
  return match.captured(1);
}

QString wifiShareLink(const QString &localUrl) {
  return QLatin1String(TaleLinks::kScheme) + QStringLiteral("://w?u=") + formEncode(localUrl);
}

std::optional<QUrl> wifiFileUri(const QString &text) {
  const QUrl link(text.trimmed(), QUrl::StrictMode);
  if (!link.isValid() || link.scheme().toLower() != QLatin1String(TaleLinks::kScheme) ||
      link.host() != QLatin1String("w"))
    return std::nullopt;
  const std::optional<QString> u = formField(link.query(QUrl::FullyEncoded), QStringLiteral("u"));
  if (!u || u->isEmpty())
    return std::nullopt;
  // Tolerant: the sender puts the file name into the path as it is, spaces included.
  QUrl file(*u, QUrl::TolerantMode);
  if (!file.isValid() || file.scheme() != QLatin1String("http") || file.host().isEmpty())
    return std::nullopt;
  // The address rule is applied to the host as written; the answer then names that same
  // address in plain decimal form, so the download goes where the check looked (a parser
  // or resolver would read "010" as octal 8).
  const std::optional<QString> host = writtenHost(*u);
  if (!host || !_isPrivateLan(*host))
    return std::nullopt;
  const std::array<int, 4> quad = *dottedQuad(*host);
  file.setHost(QStringLiteral("%1.%2.%3.%4").arg(quad[0]).arg(quad[1]).arg(quad[2]).arg(quad[3]));
  if (!file.isValid())
    return std::nullopt;
  return file;
}

bool _isPrivateLan(const QString &host) {
  const std::optional<std::array<int, 4>> quad = dottedQuad(host);
  if (!quad)
    return false;
  const std::array<int, 4> &value = *quad;
  return value[0] == 10 || value[0] == 127 || (value[0] == 192 && value[1] == 168) ||
         (value[0] == 172 && value[1] >= 16 && value[1] <= 31);
}
