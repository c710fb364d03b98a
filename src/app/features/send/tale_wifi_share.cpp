/*
 * Serves one tale file to receivers on the local network. start picks an IPv4 address from the
 * interface listing, or takes the one given in Options, then opens an HttpResponder on a port the
 * system chooses. It returns a Wi-Fi link that carries a random token path and the file name.
 * Every request goes to _serve, which answers 404 outside the token path and otherwise streams the
 * file, reporting sending and then sent or stopped for each receiver. start sets the server, file,
 * header name and token together, and stop drops them; start calls stop first, so one share runs
 * at a time.
 */
#include "features/send/tale_wifi_share.h"

#include "features/send/tale_links.h"
#include "shared/net/http_responder.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>

namespace {

bool isPrivateAddress(const QString &address) {
  return address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")) ||
         _isPrivate172(address);
}

// After lower-casing, "WLAN0", "wifi1" and "Wi-Fi 2" all match, so such interfaces count even when
// the system does not mark them wireless.
bool isWifiName(const QString &name) {
  const QString lower = name.toLower();
  return lower.startsWith(QLatin1String("wlan")) || lower.startsWith(QLatin1String("wifi")) ||
         lower.contains(QLatin1String("wi-fi"));
}

// 128 random bits as hex: the path that the link carries.
QByteArray randomToken() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace

NetInterfaceKind linuxInterfaceKind(const QString &sysClassNet, const QString &name) {
  NetInterfaceKind kind;
  const QString lower = name.toLower();
  kind.virtualOrBridge = lower.startsWith(QLatin1String("docker")) ||
                         lower.startsWith(QLatin1String("virbr")) ||
                         lower.startsWith(QLatin1String("veth")) || lower.startsWith(QLatin1String("br-"));
  // Interface names are one plain component; anything else is not looked up.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
      name == QLatin1String(".."))
    return kind;
  const QDir entry(QDir(sysClassNet).filePath(name));
  kind.wireless = QFileInfo::exists(entry.filePath(QStringLiteral("wireless"))) ||
                  QFileInfo::exists(entry.filePath(QStringLiteral("phy80211")));
  // A virtual device's entry resolves under "/devices/virtual/". A name with no entry resolves to
  // an empty string, which matches nothing.
  const QString resolved = QFileInfo(entry.path()).canonicalFilePath();
  if (QFileInfo::exists(entry.filePath(QStringLiteral("bridge"))) ||
      resolved.contains(QLatin1String("/devices/virtual/")))
    kind.virtualOrBridge = true;
  return kind;
}

QList<NetInterface> systemNetworkInterfaces() {
  QList<NetInterface> out;
  const QString sys = QStringLiteral("/sys/class/net");
  const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface &iface : all) {
    NetInterface item;
    item.name = iface.name();
    const NetInterfaceKind kind = linuxInterfaceKind(sys, iface.name());
    item.wireless = kind.wireless || iface.type() == QNetworkInterface::Wifi;
    item.virtualOrBridge = kind.virtualOrBridge;
    const QList<QNetworkAddressEntry> entries = iface.addressEntries();
    for (const QNetworkAddressEntry &entry : entries) {
      const QHostAddress ip = entry.ip();
      // These addresses are never announced, but an interface left with no addresses is still
      // listed.
      if (ip.isLoopback() || ip.isLinkLocal())
        continue;
      item.addresses.append(ip.toString());
    }
    out.append(item);
  }
  return out;
}

bool _isPrivate172(const QString &address) {
  const QStringList parts = address.split(QLatin1Char('.'));
  if (parts.size() != 4 || parts[0] != QLatin1String("172"))
    return false;
  bool ok = false;
  const int second = parts[1].toInt(&ok);
  return ok && second >= 16 && second <= 31;
}

std::optional<QString> _lanAddress(const QList<NetInterface> &interfaces) {
  // One slot per rank, best first: Wi-Fi private, 192.168, 172.16/12, 10. Each slot keeps the
  // first address that fits, so one address may fill several slots.
  std::optional<QString> kinds[4];
  for (const NetInterface &iface : interfaces) {
    if (iface.virtualOrBridge)
      continue;
    const bool wifi = iface.wireless || isWifiName(iface.name);
    for (const QString &address : iface.addresses) {
      if (address.startsWith(QLatin1String("127.")))
        continue;
      if (wifi && isPrivateAddress(address) && !kinds[0])
        kinds[0] = address;
      if (address.startsWith(QLatin1String("192.168.")) && !kinds[1])
        kinds[1] = address;
      if (_isPrivate172(address) && !kinds[2])
        kinds[2] = address;
      if (address.startsWith(QLatin1String("10.")) && !kinds[3])
        kinds[3] = address;
    }
  }
  for (const std::optional<QString> &kind : kinds)
    if (kind)
      return kind;
  return std::nullopt;
}

QString wifiHeaderName(const QString &name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    if (c == QLatin1Char('"'))
      continue;
    // Quotes are dropped so the name cannot close the quoted Content-Disposition filename, and the
    // result is plain ASCII for the link path and toLatin1. For example, a"bé.nvq gives ab-.nvq.
    out += (c.unicode() >= 0x20 && c.unicode() <= 0x7E) ? c : QLatin1Char('-');
  }
  return out;
}

TaleWifiShare::TaleWifiShare(QObject *parent) : TaleWifiShare(Options{}, parent) {}

TaleWifiShare::TaleWifiShare(Options options, QObject *parent)
    : QObject(parent), _options(std::move(options)) {}

TaleWifiShare::~TaleWifiShare() {
  // Nobody listens any more: the cut transfers are not reported.
  onStatus = nullptr;
  stop();
}

void TaleWifiShare::_log(const QString &line) const {
  if (_options.log)
    _options.log(line);
  else
    qInfo().noquote() << line;
}

void TaleWifiShare::_report(WifiSendStatus status, const QString &remote) {
  if (onStatus)
    onStatus(status, remote);
}

std::optional<QString> TaleWifiShare::start(const QString &taleFile, const QString &fileName) {
  stop();
  QString address;
  if (_options.address) {
    address = _options.address->toString();
  } else {
    const std::optional<QString> chosen = _lanAddress(_options.interfaces());
    if (!chosen)
      return std::nullopt;
    address = *chosen;
    _log(QStringLiteral("wifi address ") + address);
  }
  // Both checks run before any server opens, so no usable address and a missing file both give
  // none without listening.
  if (!QFileInfo(taleFile).isFile())
    return std::nullopt;

  auto responder =
      std::make_unique<HttpResponder>([this](HttpExchange *exchange) { _serve(exchange); }, _options.limits);
  // Port 0 lets the system pick a free port, which is read back right after. The members are set
  // only after listen returns, so a listen that throws leaves nothing serving.
  responder->listen(QHostAddress(address), 0);
  const quint16 port = responder->port();
  server = std::move(responder);
  _file = taleFile;
  _headerName = wifiHeaderName(fileName);
  _tokenPath = '/' + randomToken();
  _log(QStringLiteral("wifi listening ") + address + QLatin1Char(':') + QString::number(port));
  return wifiShareLink(QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(port) +
                       QString::fromLatin1(_tokenPath) + QLatin1Char('/') + _headerName);
}

void TaleWifiShare::_serve(HttpExchange *exchange) {
  const QByteArray path = exchange->request().path();
  // Only the exact token, or the token followed by "/", is served; "/<token>x" is refused, so the
  // prefix cannot be stretched.
  if (path != _tokenPath && !path.startsWith(_tokenPath + '/')) {
    exchange->respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not Found\n");
    return;
  }
  const HttpHeaders headers = {
      {"Content-Type", "application/octet-stream"},
      {"Content-Disposition", "attachment; filename=\"" + _headerName.toLatin1() + '"'}};
  const QFileInfo info(_file);
  const qint64 length = info.exists() ? info.size() : 0;
  // HEAD gets the same status and headers but no log line and no status report.
  if (exchange->request().method == "HEAD") {
    exchange->streamFile(200, headers, _file, length, true);
    return;
  }
  const QString remote = exchange->remoteAddress();
  _log(QStringLiteral("wifi sending ") + remote);
  _report(WifiSendStatus::sending, remote);
  // With this as the context object, the handler is dropped when the share is destroyed. length is
  // captured per request, so each receiver is judged against the size seen when its answer began.
  connect(exchange, &HttpExchange::finished, this,
          [this, remote, length](qint64 count, const QString &error) {
            // With length 1000: count 1000 and no error means sent. Count 0 with an error means
            // stopped, and the error is logged. Count 400, with or without an error, is logged as
            // short and also reported stopped.
            if (count == length && error.isEmpty()) {
              _log(QStringLiteral("wifi sent ") + remote);
              _report(WifiSendStatus::sent, remote);
            } else if (count == 0 && !error.isEmpty()) {
              _log(QStringLiteral("wifi stopped ") + error);
              _report(WifiSendStatus::stopped, remote);
            } else {
              _log(QStringLiteral("wifi short ") + remote + QLatin1Char(' ') + QString::number(count) +
                   QStringLiteral(" of ") + QString::number(length));
              _report(WifiSendStatus::stopped, remote);
            }
          });
  exchange->streamFile(200, headers, _file, length);
}

void TaleWifiShare::stop() {
  // Taking the server out first makes isServing false at once, so a nested stop from a status
  // report returns here.
  std::unique_ptr<HttpResponder> taken = std::move(server);
  if (!taken)
    return;
  taken->close();
  // Deleted from the event loop: stop may be called from a status report, inside one of
  // the server's own signals.
  taken.release()->deleteLater();
}
