/*
 * Checks three parts of getting a tale into the reader. A chosen file's copy must stay on disk
 * until its import ends and be removed afterwards, whatever the outcome. A failed download's
 * logged message must never contain the key from its address. And each pasted text must take the
 * right road. A file-scope list, fed by a message handler, captures everything logged while
 * failureMessage runs.
 */
#include "features/reader/reader_get_tale.h"
#include "features/tale/tale_errors.h"
#include "features/tale/zip/tale_file_errors.h"
#include "shared/errors/state_error.h"
#include "shared/net/http_download.h"
#include "support/await_task.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text) {
  logged.append(text);
}
} // namespace

class TestReaderGetTale : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _dir;

  // Writes a small file that is not a real tale into the temporary directory and returns its path.
  QString copy() {
    const QString file = _dir->filePath(QStringLiteral("chosen.nvq"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write("tale");
    return file;
  }

private slots:
  // Each test gets a new temporary directory; the previous one is deleted along with its contents.
  void init() { _dir = std::make_unique<QTemporaryDir>(); }
  void cleanup() {}

  void chosenCopyLivesUntilTheImportEnds_data() {
    QTest::addColumn<int>("failure"); // 0 none, 1 tale message, 2 other error
    QTest::addColumn<QString>("message");
    QTest::newRow("imported") << 0 << QString();
    QTest::newRow("tale refused") << 1 << QString::fromUtf8(TaleZip::kNotATaleFile);
    QTest::newRow("other error") << 2 << QString::fromUtf8(kCouldNotOpenTale);
  }
  void chosenCopyLivesUntilTheImportEnds() {
    QFETCH(int, failure);
    QFETCH(QString, message);
    const QString file = copy();
    bool presentAfterWait = false;
    // Waits 30 ms on a timer before checking the path, so the check runs after importChosenTale
    // has suspended. Failure 1 throws the tale refusal, and failure 2 throws a plain runtime
    // error.
    auto slowImport = [&, failure](QString path, QString id) -> QCoro::Task<SavedTale> {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(30);
      co_await timer;
      presentAfterWait = QFile::exists(path);
      if (failure == 1)
        TaleZip::throwNotATaleFile();
      if (failure == 2)
        throw std::runtime_error("disk full");
      Tale tale;
      tale.id = id;
      co_return SavedTale{tale, std::nullopt, {}};
    };
    QString shown;
    try {
      // Only TaleFileException is caught, so both failure kinds must reach the test as that type.
      // The plain error arrives carrying the could-not-open message.
      const SavedTale saved = awaitTask(importChosenTale(ChosenImport{file}, slowImport));
      // On success, the tale id handed to the import must pass isSafeTaleId.
      QVERIFY(isSafeTaleId(saved.tale.id));
    } catch (const TaleFileException &e) {
      shown = e.message();
    }
    QVERIFY(presentAfterWait);
    QCOMPARE(shown, message);
    // The copy is gone afterwards in all three rows.
    QVERIFY(!QFile::exists(file));
  }

  // A failed Wi-Fi or web download is logged, but its key (in the address) never is.
  void failedDownloadsLogNoKey() {
    const QString key = QStringLiteral("k7Q9zSecretKey");
    // Qt's text for a missing local file quotes its path.
    const QUrl url = QUrl::fromLocalFile(_dir->filePath(key + QStringLiteral("/tale.nvq")));
    std::exception_ptr failure;
    try {
      awaitTask(httpDownload(url, _dir->filePath(QStringLiteral("get.tmp"))));
    } catch (...) {
      failure = std::current_exception();
    }
    QVERIFY(failure);
    logged.clear();
    // The handler is swapped in only around failureMessage, so only that call's logging is
    // counted.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    const QString shown =
        failureMessage<TaleFileException>(failure, QStringLiteral("Could not get that tale."));
    qInstallMessageHandler(previous);
    QCOMPARE(shown, QStringLiteral("Could not get that tale."));
    // Exactly one line is logged for the failure.
    QCOMPARE(logged.size(), 1);
    QVERIFY2(!logged.join(QLatin1Char('\n')).contains(key), qPrintable(logged.join(QLatin1Char('\n'))));
  }

  void pastedRoads() {
    // With no roads set, any text maps to none.
    QCOMPARE(pastedRoad({}, QStringLiteral("anything")), PastedRoad::none);
    const TaleLinkRoads roads{
        [](const QString &t) -> std::optional<QUrl> {
          return t.startsWith(QStringLiteral("w")) ? std::optional<QUrl>(QUrl(t)) : std::nullopt;
        },
        [](const QString &t) { return t.contains(QStringLiteral("link")); },
        [](QString, TaleFileImport) -> QCoro::Task<SavedTale> { co_return SavedTale{}; }};
    QCOMPARE(pastedRoad(roads, QStringLiteral("wifi link")), PastedRoad::wifi); // Wi-Fi goes first
    QCOMPARE(pastedRoad(roads, QStringLiteral("a link")), PastedRoad::taleLink);
    // An empty text neither starts with w nor contains link, so it takes no road.
    QCOMPARE(pastedRoad(roads, QString()), PastedRoad::none);
  }
};

QTEST_GUILESS_MAIN(TestReaderGetTale)
#include "test_reader_get_tale.moc"
