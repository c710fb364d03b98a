// Tale links and Wi-Fi links, read from free text and built for sending.

#include "features/send/tale_links.h"
#include "shared/net/maker_web_host.h"

#include <QTest>

using OptLink = std::optional<SharedTaleLink>;
using OptUrl = std::optional<QUrl>;

namespace {
// Expected parse result for a link that carries both an id and a key, as app and web tale links
// do.
SharedTaleLink keyed(const QString &id, const QString &key) {
  return {id, key};
}
// Expected parse result with no key, as the drive addresses below give.
SharedTaleLink plain(const QString &id) {
  return {id, std::nullopt};
}
} // namespace

// Table-driven QTest cases for building and reading tale links and Wi-Fi links; init and cleanup
// set and clear the web host around every test function.
class TestTaleLinks : public QObject {
  Q_OBJECT
private slots:
  // Fixes the https origin before each test, so built and parsed web links share a known host.
  void init() { MakerWebHost::overrideForTests(QUrl(QStringLiteral("https://veltrane.example"))); }
  // An empty QUrl clears the override; webHostSetting shows origin() then returns builtIn().
  void cleanup() { MakerWebHost::overrideForTests(QUrl()); }

  void builtLinks() {
    // Underscore and hyphen pass through unchanged; the app form has only "t/id/key" after its
    // scheme.
    QCOMPARE(taleLink("f1", "k_2-"), QString("razivavoreri://t/f1/k_2-"));
    QCOMPARE(httpsTaleLink("f1", "k_2-"), QString("https://veltrane.example/t/f1/k_2-"));
    // Round trip: each built link reads back to the same id and key.
    QCOMPARE(sharedTaleLinkFromText(taleLink("f1", "k_2-")), OptLink(keyed("f1", "k_2-")));
    QCOMPARE(sharedTaleLinkFromText(httpsTaleLink("f1", "k_2-")), OptLink(keyed("f1", "k_2-")));
  }

  void fromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptLink>("expected");
    // The "!" after the key is left out, so the key stops at punctuation.
    QTest::newRow("app link in a message")
        << "Read my tale razivavoreri://t/AbC_1-x/KeY-9_z! Enjoy" << OptLink(keyed("AbC_1-x", "KeY-9_z"));
    // The app link is returned though the web link comes first in the text.
    QTest::newRow("app link wins over an earlier web link")
        << "https://veltrane.example/t/web1/wk then razivavoreri://t/app1/ak."
        << OptLink(keyed("app1", "ak"));
    QTest::newRow("web link with www")
        << "see https://www.veltrane.example/t/id9/k9, thanks" << OptLink(keyed("id9", "k9"));
    // Web links need https, a host matched case-sensitively, a literal dot, and no extra suffix on
    // the host.
    QTest::newRow("web link over http is none") << "http://veltrane.example/t/id9/k9" << OptLink();
    QTest::newRow("web link with capital host") << "https://VELTRANE.example/t/id9/k9" << OptLink();
    QTest::newRow("web link with capital scheme") << "HTTPS://veltrane.example/t/id9/k9" << OptLink();
    QTest::newRow("a dot in the host stands for a dot") << "https://veltraneXexample/t/id9/k9" << OptLink();
    QTest::newRow("other host") << "https://veltrane.example.evil/t/id9/k9" << OptLink();
    // The app scheme must be in lower case here, though wifiFileUri accepts it in capitals.
    QTest::newRow("app link in capitals") << "RAZIVAVORERI://t/id/key" << OptLink();
    QTest::newRow("app link without key") << "razivavoreri://t/id/" << OptLink();
    // Drive addresses give an id with no key, taken from the /file/d/ segment or from an id query
    // parameter.
    QTest::newRow("drive file path") << "https://drive.example.com/file/d/1aB-_c/view?usp=sharing"
                                     << OptLink(plain("1aB-_c"));
    QTest::newRow("drive id parameter")
        << "https://drive.example.com/uc?export=download&id=Zz_9-&x=1" << OptLink(plain("Zz_9-"));
    QTest::newRow("drive id first parameter")
        << "  https://drive.example.com/open?id=Q1  " << OptLink(plain("Q1"));
    QTest::newRow("app link wins over a drive address")
        << "https://drive.example.com/file/d/D1/view razivavoreri://t/A1/K1" << OptLink(keyed("A1", "K1"));
    // "id=" must start a parameter, so the tail of "grid=" does not match.
    QTest::newRow("grid=... is not id=") << "https://x.example/?grid=abc" << OptLink();
    QTest::newRow("no link") << "just words" << OptLink();
    QTest::newRow("empty") << "" << OptLink();
  }
  void fromText() {
    QFETCH(QString, text);
    QFETCH(OptLink, expected);
    QCOMPARE(sharedTaleLinkFromText(text), expected);
  }

  // The host comes from the one build-time setting; every character in it is literal.
  void webHostSetting() {
    // With a port in the host setting, the port is part of the match, so the same host without it
    // and the default test host both fail.
    MakerWebHost::overrideForTests(QUrl(QStringLiteral("https://a-b.example:8443")));
    QCOMPARE(httpsTaleLink("i", "k"), QString("https://a-b.example:8443/t/i/k"));
    QCOMPARE(sharedTaleLinkFromText("x https://a-b.example:8443/t/i/k y"), OptLink(keyed("i", "k")));
    QCOMPARE(sharedTaleLinkFromText("https://a-b.example/t/i/k"), OptLink());
    QCOMPARE(sharedTaleLinkFromText("https://veltrane.example/t/i/k"), OptLink());
    MakerWebHost::overrideForTests(QUrl());
    QCOMPARE(MakerWebHost::origin(), MakerWebHost::builtIn());
    // The expected link uses only builtIn's host part.
    QCOMPARE(httpsTaleLink("i", "k"), "https://" + MakerWebHost::builtIn().host() + "/t/i/k");
  }

  void wifiRoundTrip_data() {
    QTest::addColumn<QString>("url");
    // Spaces, plus, an encoded percent, a hash and an empty path must all survive being packed
    // into the link and read back.
    QTest::newRow("name with spaces") << "http://192.168.1.20:50123/ab12/My Tale 2024.nvq";
    QTest::newRow("plus, percent and hash") << "http://10.0.0.5:8080/t/a+b 100%25 #1.nvq";
    QTest::newRow("no name") << "http://172.16.0.1:1/";
    QTest::newRow("loopback") << "http://127.0.0.1:4000/tok/x.nvq";
  }
  void wifiRoundTrip() {
    QFETCH(QString, url);
    const QString wifi = wifiShareLink(url);
    // The whole http URL is form-encoded into u, so "://" becomes %3A%2F%2F and no raw space is
    // left.
    QVERIFY(wifi.startsWith("razivavoreri://w?u=http%3A%2F%2F"));
    QVERIFY(!wifi.contains(' '));
    // Padding with spaces and a newline shows wifiFileUri trims the text first.
    const OptUrl back = wifiFileUri("  " + wifi + "\n");
    QVERIFY(back);
    // Compared with a tolerant parse, since raw spaces and "#" are not valid as written.
    QCOMPARE(*back, QUrl(url, QUrl::TolerantMode));
    QCOMPARE(back->path(), QUrl(url, QUrl::TolerantMode).path());
  }

  void formEncoding() {
    // Worked example: space becomes "+", "+" becomes %2B, "~" stays, and "é" becomes its UTF-8
    // bytes %C3%A9.
    QCOMPARE(wifiShareLink("http://10.0.0.5:80/a b+c~é"),
             QString("razivavoreri://w?u=http%3A%2F%2F10.0.0.5%3A80%2Fa+b%2Bc~%C3%A9"));
    // Reading back turns "+" into a space and %2B into "+", giving "/a b+c".
    QCOMPARE(wifiFileUri("razivavoreri://w?u=http%3A%2F%2F10.0.0.5%3A80%2Fa+b%2Bc")->path(),
             QString("/a b+c"));
  }

  void wifiLinkRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // Rows made through wifiShareLink vary only the inner URL; hand-written rows vary the outer
    // link.
    const auto w = [](const QString &u) { return wifiShareLink(u); };
    // Loopback and private IPv4 pass; 172 counts only from 16 to 31, octets over 255, names and
    // https are refused.
    QTest::newRow("127.0.0.1") << w("http://127.0.0.1:9/x") << true;
    QTest::newRow("10.0.0.5") << w("http://10.0.0.5:9/x") << true;
    QTest::newRow("172.31.255.1") << w("http://172.31.255.1:9/x") << true;
    QTest::newRow("8.8.8.8") << w("http://8.8.8.8:9/x") << false;
    QTest::newRow("172.15.0.1") << w("http://172.15.0.1:9/x") << false;
    QTest::newRow("172.32.0.1") << w("http://172.32.0.1:9/x") << false;
    QTest::newRow("256.1.1.1") << w("http://256.1.1.1:9/x") << false;
    QTest::newRow("localhost") << w("http://localhost:9/x") << false;
    QTest::newRow("https") << w("https://192.168.1.2:9/x") << false;
    QTest::newRow("other host than w") << "razivavoreri://x?u=http%3A%2F%2F10.0.0.5%2Fx" << false;
    QTest::newRow("no u") << "razivavoreri://w?v=http%3A%2F%2F10.0.0.5%2Fx" << false;
    QTest::newRow("empty u") << "razivavoreri://w?u=" << false;
    QTest::newRow("other scheme") << "http://w?u=http%3A%2F%2F10.0.0.5%2Fx" << false;
    QTest::newRow("scheme in capitals") << "RAZIVAVORERI://W?u=http%3A%2F%2F10.0.0.5%2Fx" << true;
    // Unlike sharedTaleLinkFromText, the Wi-Fi link must be the whole trimmed text.
    QTest::newRow("inside a longer message") << "get it: " + w("http://10.0.0.5:9/x") << false;
    QTest::newRow("empty") << "" << false;
  }
  void wifiLinkRead() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(wifiFileUri(text).has_value(), accepted);
  }

  // The address rule judges the host as the sender wrote it, never a parser's IPv4
  // shorthand, and the answer names the address that was judged, in decimal.
  void wifiLinkHostAsWritten_data() {
    QTest::addColumn<QString>("u");
    QTest::addColumn<QString>("host"); // empty: refused
    // Short, single-number, three-part and hex forms are refused, even where a parser would expand
    // them to a private address.
    QTest::newRow("short form 127.1") << "http://127.1:9/x" << QString();
    QTest::newRow("one number") << "http://2130706433:9/x" << QString();
    QTest::newRow("three parts") << "http://10.0.1:9/x" << QString();
    QTest::newRow("hex part") << "http://0x7f.0.0.1:9/x" << QString();
    // Leading zeros read as decimal: 010 is 10 and passes, while 012 is 12, a public address, and
    // is refused.
    QTest::newRow("leading zero is decimal") << "http://010.0.0.1:9/x"
                                             << "10.0.0.1";
    QTest::newRow("leading zeros everywhere") << "http://192.168.001.020:9/x"
                                              << "192.168.1.20";
    QTest::newRow("octal-looking public") << "http://012.0.0.1:9/x" << QString();
    QTest::newRow("trailing dot") << "http://10.0.0.1.:9/x" << QString();
    QTest::newRow("user part names no host") << "http://10.0.0.1@8.8.8.8:9/x" << QString();
    QTest::newRow("user part before a private host") << "http://me@10.0.0.1:9/x"
                                                     << "10.0.0.1";
    // IPv6, loopback included, and percent-encoded hosts are refused.
    QTest::newRow("IPv6 loopback") << "http://[::1]:9/x" << QString();
    QTest::newRow("percent-encoded host") << "http://%31%30.0.0.1:9/x" << QString();
    QTest::newRow("plain") << "http://172.16.0.1:9/x"
                           << "172.16.0.1";
  }
  void wifiLinkHostAsWritten() {
    QFETCH(QString, u);
    QFETCH(QString, host);
    const OptUrl url = wifiFileUri(wifiShareLink(u));
    // An empty expected host means refusal; otherwise host, port and path must come through, the
    // host in decimal.
    QCOMPARE(url.has_value(), !host.isEmpty());
    if (url) {
      QCOMPARE(url->host(), host);
      QCOMPARE(url->port(), 9);
      QCOMPARE(url->path(), QString("/x"));
    }
  }

  void privateLan_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("expected");
    // The bare host check wants exactly four decimal parts, each 0 to 255, with no sign, space or
    // empty part; leading zeros are allowed.
    const QList<QPair<QString, bool>> cases = {
        {"10.0.0.0", true},     {"10.255.255.255", true}, {"127.0.0.1", true},   {"192.168.0.1", true},
        {"172.16.0.1", true},   {"172.31.255.1", true},   {"172.15.0.1", false}, {"172.32.0.1", false},
        {"192.169.0.1", false}, {"8.8.8.8", false},       {"256.1.1.1", false},  {"10.0.0", false},
        {"10.0.0.1.2", false},  {"10..0.1", false},       {"+10.0.0.1", false},  {"10.0.0.-1", false},
        {"10.0.0.1 ", false},   {"localhost", false},     {"", false},           {"0010.0.0.1", true},
        {"010.0.0.1", true},    {"127.1", false},         {"2130706433", false}, {"10.0.0.256", false}};
    for (const auto &[host, expected] : cases)
      QTest::newRow(qPrintable(host.isEmpty() ? QString("(empty)") : host)) << host << expected;
  }
  void privateLan() {
    QFETCH(QString, host);
    QFETCH(bool, expected);
    QCOMPARE(_isPrivateLan(host), expected);
  }
};

// Creates a QCoreApplication rather than a GUI one, then runs every test slot.
QTEST_GUILESS_MAIN(TestTaleLinks)
#include "test_tale_links.moc"
