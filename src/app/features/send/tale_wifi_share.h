#pragma once
// "On this Wi-Fi": serves one tale file over plain HTTP on the local network while the
// send dialog is open, and reports each receiver's progress.
//
// The server listens on the announced address only and answers only under a random
// 128-bit token path that the link carries (404 elsewhere), so a neighbour who finds the
// port gets nothing; receivers simply GET the link's address.

#include "shared/net/http_request_parser.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class HttpExchange;
class HttpResponder;

enum class WifiSendStatus {
  sending, // a receiver connected; sent before the answer starts
  sent,    // the whole file was written to that receiver
  stopped, // the transfer to that receiver ended short or failed
};

// One network interface as the address choice sees it.
struct NetInterface {
  QString name;
  bool wireless = false;        // the system marks it wireless
  bool virtualOrBridge = false; // a bridge or a virtual device (docker, virbr, veth, tun...)
  QStringList addresses;        // in the system's order; loopback and link-local left out

  bool operator==(const NetInterface &) const = default;
};

// What the system says of one interface, read from a sysfs-style folder (normally
// "/sys/class/net"): wireless when "<name>/wireless" or "<name>/phy80211" exists; virtual
// when "<name>/bridge" exists, the entry resolves under a "devices/virtual" folder, or the
// name is one of the usual virtual ones (docker*, virbr*, veth*, br-*).
struct NetInterfaceKind {
  bool wireless = false;
  bool virtualOrBridge = false;
};
NetInterfaceKind linuxInterfaceKind(const QString &sysClassNet, const QString &name);
// The system's interfaces with their IPv4 and IPv6 addresses.
QList<NetInterface> systemNetworkInterfaces();

// The IPv4 address to announce, or none: the first private address on a Wi-Fi interface
// (marked wireless, or named "wlan*", "wifi*" or "*wi-fi*"), else the first "192.168.",
// else the first 172.16/12, else the first "10.". Bridges and virtual interfaces never
// count.
std::optional<QString> _lanAddress(const QList<NetInterface> &interfaces);
// Four dot-separated parts, the first exactly "172" and the second an integer 16..31.
bool _isPrivate172(const QString &address);
// name without double quotes, every UTF-16 unit outside 0x20..0x7E as "-".
QString wifiHeaderName(const QString &name);

class TaleWifiShare : public QObject {
  Q_OBJECT
public:
  struct Options {
    // The interface listing; the system's by default.
    std::function<QList<NetInterface>()> interfaces = systemNetworkInterfaces;
    // Announce and bind this address instead of choosing one (tests use 127.0.0.1).
    std::optional<QHostAddress> address;
    // Diagnostic lines; the console by default.
    std::function<void(const QString &)> log;
    HttpLimits limits;
  };

  explicit TaleWifiShare(QObject *parent = nullptr);
  TaleWifiShare(Options options, QObject *parent = nullptr);
  ~TaleWifiShare() override;

  // Serves taleFile as fileName; answers the Wi-Fi link, or none when there is no usable
  // local address or the file does not exist. Throws HttpListenException when the server
  // cannot listen. Called once per share.
  std::optional<QString> start(const QString &taleFile, const QString &fileName);
  // Closes the server and cuts running transfers (each reported stopped). Safe at any
  // time and more than once.
  void stop();
  bool isServing() const { return server != nullptr; }

  // Set by the dialog's log view while it is shown.
  std::function<void(WifiSendStatus, const QString &remote)> onStatus;

private:
  void _serve(HttpExchange *exchange);
  void _log(const QString &line) const;
  void _report(WifiSendStatus status, const QString &remote);

  Options _options;
  std::unique_ptr<HttpResponder> server;
  QString _file;
  QString _headerName;
  QByteArray _tokenPath; // "/" + token
};
