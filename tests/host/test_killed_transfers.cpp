// Transfers killed outright (kill -9) halfway: exporting a tale, sending one over the
// Wi-Fi share, receiving one from the Wi-Fi or through a tale link. Each runs in a child
// process (this program again, given a role) over a private library; after the kill, the
// next start's sweep finds every tale as it was and no file of the transfer left behind.
// Senders and receivers are on 127.0.0.1; every child is stopped by its id.

#include "app/reader/tiny_http_server.h"
#include "features/reader/tale_link_fetch.h"
#include "features/reader/wifi_receiver.h"
#include "features/send/drive_public_download.h"
#include "features/send/tale_links.h"
#include "features/send/tale_wifi_share.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"
#include "support/await_task.h"
#include "support/leftover_files.h"
#include "support/program_sandbox.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <cstdio>

namespace {

constexpr int kWaitMs = 20000;
const QString kTaleId = QStringLiteral("kept-tale");
const QString kLinkText = QStringLiteral("https://drive.example/file/d/F1/view");

// The folders of one run: the library lives in docs/tales.
struct Folders {
  QString docs, temp, downloads;
  QString library() const { return docs + QStringLiteral("/tales"); }
  void apply() const {
    AppFolders::overrideDocuments(docs);
    AppFolders::overridePrivateTemp(temp);
    AppFolders::overrideDownloads(downloads);
  }
};

// ---- the child's side ----

int runChild(const QStringList &args) {
  const auto value = [&](const QString &name) { return args.value(int(args.indexOf(name)) + 1); };
  const Folders folders{value("--docs"), value("--temp"), value("--downloads")};
  folders.apply();
  const QString role = value("--role");
  const QUrl url(value("--url"));
  std::shared_ptr<TaleStore> store = TaleStore::over(folders.library());
  const TaleFileImport import = [store](QString file, QString newId) {
    return store->importFile(file, newId);
  };
  const auto say = [](const QByteArray &line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
  };
  try {
    if (role == "start") {
      awaitTask(store->sweepLeftovers());
    } else if (role == "export") {
      awaitTask(exportToDownloads(store, kTaleId));
    } else if (role == "receive") {
      awaitTask(receiveWifiTale(url, import));
    } else if (role == "fetch") {
      const SharedTaleDownload download = [url](SharedTaleLink link, QString path) -> QCoro::Task<> {
        PublicDownloadOptions options;
        options.endpoint = url;
        auto downloading = downloadSharedTaleFile(link.driveFileId, path, options);
        co_await std::move(downloading);
      };
      awaitTask(fetchSharedTale(kLinkText, import, download));
    } else if (role == "send") {
      const PreparedTaleFile prepared = awaitTask(store->prepareShareFile(kTaleId));
      TaleWifiShare::Options options;
      options.address = QHostAddress(QHostAddress::LocalHost);
      options.log = [](const QString &) {};
      TaleWifiShare share(options);
      const std::optional<QString> link = share.start(prepared.file, QStringLiteral("kept.nvq"));
      if (!link)
        return 2;
      say("link " + link->toUtf8());
      // Serves until it is killed.
      return QCoreApplication::exec();
    }
  } catch (const std::exception &e) {
    say(QByteArray("failed ") + e.what());
    return 1;
  }
  say("done");
  return 0;
}

// ---- the test's side ----

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(7);
  generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
  return bytes;
}

// Every file under folder (hidden ones too) with a digest of its bytes.
QMap<QString, QByteArray> filesUnder(const QString &folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
      hash.addData(&file);
    files.insert(QDir(folder).relativeFilePath(path), hash.result().toHex());
  }
  return files;
}

// Whether the process holds a file in folder open (named or not yet named).
bool writesInto(qint64 pid, const QString &folder) {
  const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
  for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/')))
      return true;
  return false;
}

} // namespace

class TestKilledTransfers : public QObject {
  Q_OBJECT
  std::unique_ptr<ProgramSandbox> _home;
  Folders _folders;

  ProgramSandbox::Run &startChild(const QString &role, const QString &url = {}) {
    return _home->start(QCoreApplication::applicationFilePath(),
                        {"--role", role, "--docs", _folders.docs, "--temp", _folders.temp, "--downloads",
                         _folders.downloads, "--url", url});
  }

  // Kills the child by its id once ready says so, within the bound.
  static bool killWhen(ProgramSandbox::Run &child, const std::function<bool()> &ready) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!ready()) {
      if (deadline.hasExpired() || child.process->state() == QProcess::NotRunning)
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    child.process->kill();
    return child.process->waitForFinished(kWaitMs);
  }

  // The next start, a process of its own: the library's sweep.
  void nextStart() {
    ProgramSandbox::Run &next = startChild("start");
    QVERIFY(ProgramSandbox::finished(next));
    QVERIFY2(next.out.contains("done"), next.out.constData());
  }

private slots:
  void init() {
    _home = std::make_unique<ProgramSandbox>();
    QVERIFY(_home->isValid());
    _folders = {_home->filePath("docs"), _home->filePath("temp"), _home->filePath("downloads")};
    for (const QString &folder : {_folders.library(), _folders.temp, _folders.downloads})
      QVERIFY(QDir().mkpath(folder));
    // One tale with a large medium, so that copying it takes a while.
    const QString medium = _home->filePath("big.m4a");
    QFile file(medium);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(randomBytes(48 * 1024 * 1024));
    file.close();
    Tale tale;
    tale.id = kTaleId;
    tale.title = QStringLiteral("Kept");
    tale.start = QStringLiteral("p1");
    TaleScene page;
    page.id = QStringLiteral("p1");
    page.kind = QStringLiteral("media");
    page.audio = QStringLiteral("media/big.m4a");
    tale.scenes = {page};
    rewriteTaleFile(_folders.library() + "/" + kTaleId + ".nvq", {{*page.audio, medium}}, std::nullopt, tale);
    QVERIFY(QFile::remove(medium));
  }
  void cleanup() {
    _home.reset();
    AppFolders::overrideDocuments({});
    AppFolders::overridePrivateTemp({});
    AppFolders::overrideDownloads({});
  }

  void killedExportLeavesNoPartialFile() {
    const QMap<QString, QByteArray> library = filesUnder(_folders.library());
    ProgramSandbox::Run &child = startChild("export");
    // Killed while the copy is on its way (a file in the export folder open, not yet whole).
    QVERIFY2(killWhen(child, [&] { return writesInto(child.process->processId(), _folders.downloads); }),
             child.out.constData());
    nextStart();
    QCOMPARE(filesUnder(_folders.library()), library);
    QCOMPARE(filesUnder(_folders.temp), (QMap<QString, QByteArray>()));
    // Either nothing, or the whole tale under its own name.
    QCOMPARE(leftoverFiles(_folders.downloads, QStringLiteral(".nvq")), QStringList());
    const QMap<QString, QByteArray> exported = filesUnder(_folders.downloads);
    for (auto it = exported.cbegin(); it != exported.cend(); ++it)
      QCOMPARE(it.value(), library.value(kTaleId + ".nvq"));
  }

  void killedWifiSendLosesNothing() {
    const QMap<QString, QByteArray> library = filesUnder(_folders.library());
    ProgramSandbox::Run &child = startChild("send");
    QTRY_VERIFY_WITH_TIMEOUT(child.out.contains('\n'), kWaitMs);
    const std::optional<QUrl> url = wifiFileUri(QString::fromUtf8(child.out.split(' ').value(1).trimmed()));
    QVERIFY2(url, child.out.constData());
    // A receiver that takes a little and then nothing more: the send is halfway.
    QTcpSocket receiver;
    receiver.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(url->port()));
    QVERIFY(receiver.waitForConnected(kWaitMs));
    receiver.setReadBufferSize(64 * 1024);
    receiver.write("GET " + url->toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                   " HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(killWhen(child, [&] { return receiver.bytesAvailable() > 0; }));
    receiver.abort();
    nextStart();
    QCOMPARE(filesUnder(_folders.library()), library);
    QCOMPARE(filesUnder(_folders.temp), (QMap<QString, QByteArray>()));
  }

  void killedReceiveLeavesNothing_data() {
    QTest::addColumn<QString>("role");
    QTest::newRow("from the Wi-Fi") << QStringLiteral("receive");
    QTest::newRow("through a tale link") << QStringLiteral("fetch");
  }
  void killedReceiveLeavesNothing() {
    QFETCH(QString, role);
    const QMap<QString, QByteArray> library = filesUnder(_folders.library());
    // A sender that gives half of what it announces and then waits.
    TinyHttpServer sender;
    sender.answer(200, randomBytes(256 * 1024), 1024 * 1024);
    sender.hangUp = false;
    ProgramSandbox::Run &child = startChild(role, sender.url().toString());
    // Killed once part of the tale arrived.
    QVERIFY2(killWhen(child,
                      [&] {
                        const QMap<QString, QByteArray> files = filesUnder(_folders.temp);
                        return !files.isEmpty() &&
                               QFileInfo(_folders.temp + "/" + files.firstKey()).size() > 0;
                      }),
             child.out.constData());
    nextStart();
    QCOMPARE(filesUnder(_folders.library()), library);
    QCOMPARE(filesUnder(_folders.temp), (QMap<QString, QByteArray>()));
  }
};

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.contains(QStringLiteral("--role")))
    return runChild(args);
  TestKilledTransfers test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_killed_transfers.moc"
