// Interoperability with other ZIP tools: files we write pass unzip and Python's zipfile;
// files those tools and zip write open in our readers.

#include "features/tale/open_tale_file.h"
#include "features/tale/tale_file.h"
#include "features/tale/zip/zip_writer.h"
#include "fixtures/zip/wait.h"
#include "fixtures/zip/zip_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace ZipFixture;

namespace {
// exitCode stays -1 when the tool never starts, is killed after the timeout, or crashes. Output is
// stdout and stderr merged.
struct Run {
  int exitCode = -1;
  QByteArray out;
};

// Runs a tool with a bounded wait; a tool that does not finish is killed by its id.
Run run(const QString &program, const QStringList &args, const QString &workDir, const QByteArray &input = {}) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  // Merging the channels puts a tool's error text into out, which the QVERIFY2 calls print on
  // failure.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // A tool that never starts yields a default Run with exit code -1, which every caller treats as
  // failure.
  if (!p.waitForStarted(10000))
    return {};
  if (!input.isEmpty())
    p.write(input);
  // The write channel is always closed so a tool reading stdin, such as zip given "-", sees end of
  // input.
  p.closeWriteChannel();
  // A hung tool is killed after 120 s. The short wait after kill collects the process before a
  // failed Run is returned.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    return {};
  }
  // A crash is mapped to -1 so that an abnormal exit can never pass as exit code 0.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// Checks the archive with zipfile.testzip and prints {name: sha256 of the content}.
const char *kPythonCheck = R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit('bad entry ' + bad)
    print(json.dumps({'count': len(z.infolist()),
                      'entries': {i.filename: hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()}}))
)";

// Writes archives the ways other programs do.
const char *kPythonWrite = R"(
import io, sys, zipfile
kind, path = sys.argv[1], sys.argv[2]
tale = open(sys.argv[3], 'rb').read()
media = open(sys.argv[4], 'rb').read()

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def seekable(self): return False

if kind == 'descriptors':
    with open(path, 'wb') as raw, zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        with z.open('tale.json', 'w') as f: f.write(tale)
        with z.open('assets/s1.jpg', 'w') as f: f.write(media)
    sys.exit(0)
with zipfile.ZipFile(path, 'w') as z:
    if kind == 'plain':
        z.writestr('tale.json', tale, zipfile.ZIP_DEFLATED)
        z.writestr('assets/s1.jpg', media, zipfile.ZIP_STORED)
    elif kind == 'zip64':
        with z.open(zipfile.ZipInfo('tale.json'), 'w', force_zip64=True) as f: f.write(tale)
        info = zipfile.ZipInfo('assets/s1.jpg'); info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, 'w', force_zip64=True) as f: f.write(media)
    elif kind == 'comment':
        z.writestr('tale.json', tale, zipfile.ZIP_DEFLATED)
        z.writestr('assets/s1.jpg', media, zipfile.ZIP_DEFLATED)
        z.comment = b'c' * 65535
    elif kind == 'duplicates':
        import warnings; warnings.simplefilter('ignore')
        z.writestr('assets/s1.jpg', b'an older picture', zipfile.ZIP_STORED)
        z.writestr('tale.json', tale, zipfile.ZIP_DEFLATED)
        z.writestr('assets/s1.jpg', media, zipfile.ZIP_DEFLATED)
)";

// A minimal tale whose only scene shows assets/s1.jpg. checkOurReaders expects its id "t1", and
// filesOfZipOpen rewrites the image name.
const QByteArray kTale = R"({"format": 1, "id": "t1", "title": "Owl", "start": "s1",
  "scenes": [{"id": "s1", "kind": "media", "image": "assets/s1.jpg"}]})";

// 300,000 deterministic bytes. For example, i = 128 gives (3968 ^ 1) = 3969, whose low byte is
// 129. The same input is rebuilt in every test and compared exactly.
QByteArray media() {
  QByteArray m;
  for (int i = 0; i < 300000; ++i)
    m.append(char((i * 31) ^ (i >> 7)));
  return m;
}

// toHex gives lowercase hex, the same form as Python's hexdigest, so the strings can be compared
// directly.
QString sha(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// The tale's index, picture and extraction through every reader.
void checkOurReaders(const QString &path, const QByteArray &picture) {
  // Reads the archive five ways: the index, a whole-file read, open-file reads of both entries, an
  // open-file extract and a whole-file extract. All must give the same bytes.
  const TaleZipIndex index = readTaleIndex(path);
  QCOMPARE(index.tale.id, QString("t1"));
  QVERIFY(index.names.contains("assets/s1.jpg"));
  QCOMPARE(index.sizes.value("assets/s1.jpg"), picture.size());
  QCOMPARE(readTaleAsset(path, "assets/s1.jpg").value(), picture);
  auto file = wait(OpenTaleFile::open(path));
  QCOMPARE(wait(file->read("assets/s1.jpg")).value(), picture);
  QCOMPARE(wait(file->read("tale.json")).value(), kTale);
  // Nothing here creates the "extracted" folder before the first extract into it.
  const QString out = QFileInfo(path).absolutePath() + "/extracted/s1.jpg";
  wait(file->extract("assets/s1.jpg", out));
  QCOMPARE(load(out), picture);
  wait(file->close());
  // Removed so the whole-file extract below is checked against a freshly written file, not the
  // previous one.
  QFile::remove(out);
  extractTaleAsset(path, "assets/s1.jpg", out);
  QCOMPARE(load(out), picture);
}

// The script is written into dir and run there, so zip may be a relative name. If Python fails,
// fromJson gets no JSON and an empty object comes back, so the callers' count comparisons fail.
QJsonObject pythonReads(const QString &dir, const QString &zip) {
  save(dir + "/check.py", kPythonCheck);
  const Run r = run("python3", {"check.py", zip}, dir);
  if (r.exitCode != 0)
    qWarning("python: %s", r.out.constData());
  return QJsonDocument::fromJson(r.out).object();
}
} // namespace

class TestZipInterop : public QObject {
  Q_OBJECT
private slots:
  // A missing tool fails the whole test case at once instead of letting each test fail on its own.
  void initTestCase() {
    for (const char *tool : {"python3", "unzip", "zip"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        QFAIL(qPrintable(QString("%1 is missing; scripts/setup.sh installs it").arg(tool)));
  }

  // A tale file with stored, carried (deflated) and JSON entries passes both tools.
  void ourTaleFilePassesOtherTools() {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QByteArray picture = media();
    save(dir + "/p.jpg", picture);
    // The old archive holds the deflated audio. The rewrite must carry it over, since the new tale
    // references it and no replacement file is given.
    save(dir + "/old.nvq", build({deflated("assets/s2.m4a", picture)}));
    Tale tale = Tale::fromJson(nlohmann::ordered_json::parse(kTale.toStdString()));
    // Copies the first scene and turns it into a text scene with audio, so the rewritten tale
    // references both assets.
    TaleScene two = tale.scenes.first();
    two.id = "s2";
    two.image.reset();
    two.kind = "text";
    two.audio = "assets/s2.m4a";
    tale.scenes.append(two);
    rewriteTaleFile(dir + "/t.nvq", {{"assets/s1.jpg", dir + "/p.jpg"}}, dir + "/old.nvq", tale);

    const Run test = run("unzip", {"-t", "t.nvq"}, dir);
    QVERIFY2(test.exitCode == 0, test.out.constData());
    const QJsonObject py = pythonReads(dir, "t.nvq");
    // tale.json, the replaced picture and the carried-over audio.
    QCOMPARE(py.value("count").toInt(), 3);
    const QJsonObject entries = py.value("entries").toObject();
    QCOMPARE(entries.value("assets/s1.jpg").toString(), sha(picture));
    QCOMPARE(entries.value("assets/s2.m4a").toString(), sha(picture));
    // The rewritten tale.json differs from kTale because a scene was added. Its expected hash is
    // therefore taken from our own reader.
    QCOMPARE(entries.value("tale.json").toString(), sha(*readTaleAsset(dir + "/t.nvq", "tale.json")));
    // unzip writes what the archive names, inside the folder.
    QCOMPARE(run("unzip", {"-q", "t.nvq", "-d", "x"}, dir).exitCode, 0);
    QCOMPARE(load(dir + "/x/assets/s1.jpg"), picture);
  }

  // ZIP64 records (written here from a low limit) and the 65,535-entry boundary.
  void ourZip64PassesOtherTools_data() {
    // zip64From is the limit passed to the writer: 0 exercises the ZIP64 records on a small
    // archive, and 0xFFFFFFFF keeps them out of the 32-bit range. The three large rows straddle
    // 0xFFFF = 65535 entries.
    QTest::addColumn<quint64>("zip64From");
    QTest::addColumn<int>("count");
    QTest::newRow("ZIP64 sizes and offsets") << quint64(0) << 3;
    QTest::newRow("65534 entries") << quint64(0xFFFFFFFFu) << 65534;
    QTest::newRow("65535 entries") << quint64(0xFFFFFFFFu) << 65535;
    QTest::newRow("65536 entries") << quint64(0xFFFFFFFFu) << 65536;
  }
  void ourZip64PassesOtherTools() {
    QFETCH(quint64, zip64From);
    QFETCH(int, count);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QByteArray picture = media();
    save(dir + "/p.jpg", picture);
    const QString out = dir + "/w.zip";
    // The writer gets an already open descriptor. Its scope closes before ::close, so the writer
    // is destroyed first.
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
      TaleZip::ZipWriter writer(fd, out, TaleZip::ZipWriter::Limits{zip64From, 0xFFFF});
      const QDateTime now = QDateTime::currentDateTime();
      writer.addDeflated("tale.json", kTale, now);
      writer.addStoredFile("assets/s1.jpg", dir + "/p.jpg", now);
      // One 1-byte file is the source for every filler entry. Filler starts at i = 2 because
      // tale.json and the picture already count as two; 65536 means 65534 fillers.
      save(dir + "/tiny", "t");
      for (int i = 2; i < count; ++i)
        writer.addStoredFile(QString("f/%1").arg(i), dir + "/tiny", now);
      writer.finish();
    }
    ::close(fd);
    const Run test = run("unzip", {"-tq", "w.zip"}, dir);
    QVERIFY2(test.exitCode == 0, test.out.constData());
    const QJsonObject py = pythonReads(dir, "w.zip");
    // Python must see every entry, including the ones beyond 65535.
    QCOMPARE(py.value("count").toInt(), count);
    QCOMPARE(py.value("entries").toObject().value("assets/s1.jpg").toString(), sha(picture));
    checkOurReaders(out, picture);
  }

  // Each kind selects one branch of kPythonWrite.
  void filesOfPythonOpen_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("stored and deflated") << "plain";
    QTest::newRow("data descriptors") << "descriptors";
    QTest::newRow("ZIP64 records") << "zip64";
    QTest::newRow("comment of 65535 bytes") << "comment";
    QTest::newRow("duplicate names") << "duplicates";
  }
  void filesOfPythonOpen() {
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QByteArray picture = media();
    save(dir + "/p.jpg", picture);
    save(dir + "/tale.json", kTale);
    save(dir + "/write.py", kPythonWrite);
    // Arguments follow kPythonWrite's order: kind, output archive, tale file, media file, all
    // relative to dir.
    const Run r = run("python3", {"write.py", kind, "t.nvq", "tale.json", "p.jpg"}, dir);
    QVERIFY2(r.exitCode == 0, r.out.constData());
    checkOurReaders(dir + "/t.nvq", picture);
  }

  void filesOfZipOpen_data() {
    QTest::addColumn<QStringList>("args");
    // fromStdin adds the picture through zip's "-" argument, reading it from stdin.
    QTest::addColumn<bool>("fromStdin");
    QTest::newRow("stored") << QStringList{"-0", "-q"} << false;
    QTest::newRow("deflated") << QStringList{"-9", "-q"} << false;
    QTest::newRow("forced data descriptors") << QStringList{"-fd", "-q"} << false;
    // Here "-" is the archive name, so zip writes the archive to stdout; the else-branch below
    // handles that case.
    QTest::newRow("streamed through a pipe") << QStringList{"-q", "-"} << false;
    QTest::newRow("picture from stdin (ZIP64)") << QStringList{"-q"} << true;
  }
  void filesOfZipOpen() {
    QFETCH(QStringList, args);
    QFETCH(bool, fromStdin);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QByteArray picture = media();
    QDir(dir).mkpath("src/assets");
    save(dir + "/src/assets/s1.jpg", picture);
    save(dir + "/src/tale.json", kTale);
    const QString srcDir = dir + "/src";
    if (fromStdin) {
      // The stdin entry is named "-": the tale names it so.
      save(srcDir + "/tale.json", QByteArray(kTale).replace("assets/s1.jpg", "-"));
      // The two zip runs add to the same archive. The second gets the picture as stdin through
      // Run's input.
      QCOMPARE(run("zip", args + QStringList{"../t.nvq", "tale.json"}, srcDir).exitCode, 0);
      QCOMPARE(run("zip", args + QStringList{"../t.nvq", "-"}, srcDir, picture).exitCode, 0);
      const TaleZipIndex index = readTaleIndex(dir + "/t.nvq");
      // The index must show the scene pointing at the entry named "-".
      QCOMPARE(index.tale.scenes.first().image, std::optional<QString>("-"));
      QCOMPARE(readTaleAsset(dir + "/t.nvq", "-").value(), picture);
      auto file = wait(OpenTaleFile::open(dir + "/t.nvq"));
      QCOMPARE(wait(file->read("-")).value(), picture);
      wait(file->close());
      return;
    }
    if (args.contains("-")) {
      // Through a pipe zip cannot seek back, so it writes data descriptors.
      QProcess p;
      p.setWorkingDirectory(srcDir);
      p.start("zip", args + QStringList{"tale.json", "assets/s1.jpg"});
      QVERIFY(p.waitForStarted(10000));
      if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        QFAIL("zip did not finish");
      }
      QCOMPARE(p.exitCode(), 0);
      // Channels are not merged here, so only the archive bytes on stdout are saved, without zip's
      // messages.
      const QByteArray zipped = p.readAllStandardOutput();
      // Offset 6 of the first local header holds the general-purpose flags. Bit 0x8 marks a data
      // descriptor, confirming the streamed form is really under test.
      QCOMPARE(TaleZip::u16(zipped.constData() + 6) & 0x8, 0x8);
      save(dir + "/t.nvq", zipped);
    } else {
      // zip runs in src, so the entries are named tale.json and assets/s1.jpg, and the archive
      // lands in dir.
      QCOMPARE(run("zip", args + QStringList{"../t.nvq", "tale.json", "assets/s1.jpg"}, srcDir).exitCode, 0);
    }
    checkOurReaders(dir + "/t.nvq", picture);
  }
};

QTEST_GUILESS_MAIN(TestZipInterop)
#include "test_zip_interop.moc"
