// The host's media channel end to end: calls go through a real messenger to the
// registered handler; videos are made here with the ffmpeg program and the results are
// checked with ffprobe and ffmpeg, which share no code path with ours beyond the codecs.

#include "host/media/camera_check.h"
#include "host/media/video_transcoder.h"
#include "host/media/windows_media_channel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace {

// Bound for each ffmpeg or ffprobe run; run kills a program still going when it passes, and the
// caller sees a failure.
constexpr int kProcessTimeoutMs = 120000;
// How long call waits for the channel's one answer before qFatal ends the whole test program.
constexpr int kCallTimeoutMs = 120000;

// Runs a program to its end within the time limit; a program still running is killed.
QByteArray run(const QString &program, const QStringList &args, bool *ok) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, args);
  // A program that cannot be started at all counts as a failure with empty output, so a missing
  // ffmpeg shows up as failed fixtures rather than a hang.
  if (!p.waitForStarted(10000)) {
    *ok = false;
    return {};
  }
  if (!p.waitForFinished(kProcessTimeoutMs)) {
    // The short second wait reaps the killed process so no child outlives the QProcess object.
    p.kill();
    p.waitForFinished(5000);
    *ok = false;
    return {};
  }
  *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  // Standard error is kept apart from standard output and only logged on failure, so ffprobe's
  // JSON on stdout stays parseable.
  if (!*ok)
    qWarning().noquote() << program << args.join(' ') << p.readAllStandardError();
  // Output comes back even when ok is false; every caller checks ok before using it.
  return p.readAllStandardOutput();
}

bool ffmpeg(const QStringList &args) {
  bool ok = false;
  // -nostdin keeps ffmpeg from reading the test's input, -v error keeps the log quiet, and -y
  // answers the overwrite question in advance; standard output is dropped because only success
  // matters here.
  run(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args, &ok);
  return ok;
}

// Holds ffprobe's stream array; stream gives the first stream of a codec_type or an empty object
// when there is none, so checks on a missing stream read as zero or empty values and fail their
// comparisons.
struct Probe {
  QJsonArray streams;
  QJsonObject stream(const QString &type) const {
    for (const auto &s : streams)
      if (s.toObject().value("codec_type").toString() == type)
        return s.toObject();
    return {};
  }
  int count(const QString &type) const {
    int n = 0;
    for (const auto &s : streams)
      n += s.toObject().value("codec_type").toString() == type;
    return n;
  }
};

std::optional<Probe> probe(const QString &path) {
  bool ok = false;
  const QByteArray out =
      run(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-of", "json", path}, &ok);
  // Only a failed ffprobe run gives nullopt; output that is not JSON gives a Probe with no
  // streams.
  if (!ok)
    return std::nullopt;
  return Probe{QJsonDocument::fromJson(out).object().value("streams").toArray()};
}

// The first frame of a video as ffmpeg shows it, as an RGB image.
QImage firstFrame(const QString &path, int w, int h) {
  bool ok = false;
  const QByteArray raw = run(
      QStringLiteral("ffmpeg"),
      {"-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
      &ok);
  // rgb24 carries exactly three bytes per pixel, so a 64x48 frame is 9216 bytes; any other size
  // means the expected dimensions were wrong and a null image is returned.
  if (!ok || raw.size() != w * h * 3)
    return {};
  // The QImage built over raw does not own the bytes, and raw dies at return, so copy makes the
  // image own its pixels.
  return QImage(reinterpret_cast<const uchar *>(raw.constData()), w, h, w * 3, QImage::Format_RGB888).copy();
}

bool isRed(QColor c) {
  // Loose bounds let lossy coding and colour conversion move pure red off 255,0,0 while still
  // telling it apart from blue.
  return c.red() > 190 && c.green() < 70 && c.blue() < 70;
}
bool isBlue(QColor c) {
  return c.blue() > 190 && c.red() < 70 && c.green() < 70;
}

// Overwrites little-endian 32-bit fields of an AVI's headers in place.
bool patchAvi(const QString &path, std::optional<int32_t> width, std::optional<int32_t> height) {
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite))
    return false;
  // The whole file is read, edited in memory and written back over itself at the same length.
  QByteArray d = f.readAll();
  auto put = [&](qsizetype at, int32_t v) {
    // put refuses any field that would run past the end of the file, and that refusal makes
    // patchAvi fail.
    if (at < 0 || at + 4 > d.size())
      return false;
    std::memcpy(d.data() + at, &v, 4);
    return true;
  };
  // The first avih chunk is the main AVI header and the first strf is the video stream's format;
  // both are needed, since each size is written into both.
  const qsizetype avih = d.indexOf("avih"), strf = d.indexOf("strf");
  if (avih < 0 || strf < 0)
    return false;
  bool ok = true;
  if (width)
    ok = ok && put(avih + 8 + 32, *width) && put(strf + 8 + 4, *width);
  if (height)
    ok = ok && put(avih + 8 + 36, *height < 0 ? -*height : *height) && put(strf + 8 + 8, *height);
  // Without rewinding, the write would land after the bytes just read and double the file.
  f.seek(0);
  return ok && f.write(d) == d.size();
}

} // namespace

class TestMediaChannel : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  QTemporaryDir _cache; // this run's own cache folder, so outputs of other runs never mix in
  // Created in initTestCase after the channel's cache folder is set, and deleted in
  // cleanupTestCase.
  engine::Messenger *_messenger = nullptr;

  QString fixture(const QString &name) const { return _dir.filePath(name); }

  engine::MethodResult call(const QString &method, const QVariant &arguments = {}) {
    std::optional<engine::MethodResult> answer;
    int answers = 0;
    // The callback captures answer and answers by reference, so the wait below must not return
    // while an answer could still arrive.
    _messenger->invokeMethod(QStringLiteral("norvane/windows_media"), method, arguments,
                             [&](const engine::MethodResult &r) {
                               answer = r;
                               ++answers;
                             });
    // qFatal ends the program instead of returning, because a late answer would otherwise write
    // into locals that no longer exist.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, kCallTimeoutMs))
      qFatal("no answer from the media channel");
    QTest::qWait(20); // a second answer would arrive here
    // Exactly one answer per call is part of the channel's contract and is checked on every call,
    // not only in dedicated tests.
    if (answers != 1)
      qFatal("the media channel answered more than once");
    return *answer;
  }

  QStringList videoOutputs() const {
    // Listing is taken before and after failing work and compared, so any output left behind shows
    // up as a difference.
    return QDir(outputFolder()).entryList({"nvq-video-*.mp4"}, QDir::Files);
  }
  static QString outputFolder() {
    // Follows XDG_CACHE_HOME through GenericCacheLocation, which is why initTestCase sets that
    // variable before anything asks for this path.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath("norvane-varev/tmp");
  }

  // Transcodes through the channel; answers the output path and removes the file once
  // the caller's checks ran (the file belongs to the caller).
  QString transcode(const QString &source) {
    const engine::MethodResult r = call("prepareVideo", source);
    // Failure or a result that is not a string comes back as an empty path; each caller checks
    // isEmpty and removes a real output through its own scope guard.
    if (!r.isSuccess() || r.value.typeId() != QMetaType::QString) {
      qWarning() << "prepareVideo failed:" << r.code << r.message;
      return {};
    }
    return r.value.toString();
  }

private slots:
  void initTestCase() {
    QVERIFY(_dir.isValid());
    QVERIFY(_cache.isValid());
    // Must come before the first outputFolder call and before the channel writes anything, so all
    // outputs land in this run's temporary cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(_cache.path()));
    // Confirms Qt picked up the variable; otherwise output checks would look into the user's real
    // cache.
    QCOMPARE(outputFolder(), QDir(_cache.path()).filePath("norvane-varev/tmp"));
    _messenger = new engine::Messenger(this);
    // Registration must happen before call, which sends to the name this channel is registered
    // under.
    registerWindowsMediaChannel(*_messenger);

    // Two 64x24 colours stacked give a 64x48 picture: rows 0 to 23 red, rows 24 to 47 blue, so the
    // points (32,4) and (32,43) sit well inside each half.
    const QString redBlue = "color=red:s=64x24:d=1[a];color=blue:s=64x24:d=1[b];[a][b]vstack";
    // Red over blue, H.264 in MP4, no audio.
    QVERIFY(ffmpeg({"-filter_complex", redBlue + ",format=yuv420p", "-r", "10", "-c:v", "libx264",
                    fixture("redblue.mp4")}));
    // The same picture stored bottom-up: rows written in reverse, then the header says so.
    QVERIFY(ffmpeg({"-filter_complex", redBlue + ",vflip", "-r", "10", "-frames:v", "3", "-c:v", "rawvideo",
                    "-pix_fmt", "bgr24", fixture("bottomup.avi")}));
    // Leaves the width and writes height 48 as positive, so the flipped rows are read bottom-up
    // and the picture should come out upright again.
    QVERIFY(patchAvi(fixture("bottomup.avi"), std::nullopt, 48));
    // Turned a quarter clockwise for display, as phones store upright videos.
    QVERIFY(ffmpeg({"-i", fixture("redblue.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                    fixture("rotated.mp4")}));
    // A half turn swaps the halves: blue on top and red below once shown.
    QVERIFY(ffmpeg({"-i", fixture("redblue.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=180",
                    fixture("upsidedown.mp4")}));
    // 22.05 kHz mono audio.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=15:d=1", "-f", "lavfi", "-i",
                    "sine=f=440:r=22050:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
                    "1", fixture("audio22k.mp4")}));
    // 96 kHz, 24-bit, six channels.
    QVERIFY(ffmpeg({"-f",
                    "lavfi",
                    "-i",
                    "testsrc=s=160x120:r=15:d=1",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=f=440:r=96000:d=1",
                    "-filter_complex",
                    "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]",
                    "-map",
                    "0:v",
                    "-map",
                    "[a]",
                    "-c:v",
                    "libx264",
                    "-pix_fmt",
                    "yuv420p",
                    "-c:a",
                    "pcm_s24le",
                    fixture("surround.mkv")}));
    // Several streams: only the first video and the first audio may be read and written.
    QVERIFY(ffmpeg({"-f",
                    "lavfi",
                    "-i",
                    "testsrc=s=96x64:r=10:d=1",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=s=32x32:r=10:d=1",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=f=440:r=22050:d=1",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=f=880:r=48000:d=1",
                    "-map",
                    "0:v",
                    "-map",
                    "1:v",
                    "-map",
                    "2:a",
                    "-map",
                    "3:a",
                    "-c:v",
                    "libx264",
                    "-pix_fmt",
                    "yuv420p",
                    "-c:a",
                    "aac",
                    "-ac",
                    "1",
                    fixture("many.mkv")}));
    // Odd size over 1920.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=1921x1081:r=10", "-frames:v", "3", "-c:v", "libx264",
                    "-pix_fmt", "yuv444p", fixture("odd.mp4")}));
    // Full-range pictures, as cameras and screen recorders store them.
    QVERIFY(ffmpeg({"-filter_complex", redBlue + ",format=yuvj420p", "-r", "10", "-c:v", "libx264",
                    "-color_range", "pc", fixture("fullrange.mp4")}));
    // No video at all.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac", fixture("sound.m4a")}));
    // A video stream without a frame size.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=red:s=64x48:d=1", "-frames:v", "2", "-c:v", "rawvideo",
                    "-pix_fmt", "bgr24", fixture("nosize.avi")}));
    // Zero width and height in both headers give a video stream with no frame size.
    QVERIFY(patchAvi(fixture("nosize.avi"), 0, 0));

    // Text with a video-like purpose only in its role here: not media, so both methods must refuse
    // it.
    QFile text(fixture("notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("These are not the frames you are looking for.\n");
    text.close();
    // Lists that would make a demuxer open other files.
    QFile concat(fixture("list.ffconcat"));
    QVERIFY(concat.open(QIODevice::WriteOnly));
    concat.write("ffconcat version 1.0\nfile 'redblue.mp4'\n");
    concat.close();
    QFile playlist(fixture("list.m3u8"));
    QVERIFY(playlist.open(QIODevice::WriteOnly));
    playlist.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nredblue.mp4\n#EXT-X-ENDLIST\n");
    playlist.close();
    // Opening a named pipe for reading blocks until a writer appears, so the failure rows check
    // that the channel answers with an error for it.
    QVERIFY(::mkfifo(QFile::encodeName(fixture("pipe.mp4")).constData(), 0600) == 0);
  }

  // ffmpeg applies the rotate tag when decoding, so the 64x48 source shows as 48x64 with red on
  // the left at x 4 and blue on the right at x 43; this pins the direction the channel's own
  // results are held to.
  void rotationAsFfmpegShowsIt() {
    const QImage shown = firstFrame(fixture("rotated.mp4"), 48, 64);
    QVERIFY(!shown.isNull());
    QVERIFY(isRed(shown.pixelColor(4, 32)));
    QVERIFY(isBlue(shown.pixelColor(43, 32)));
  }

  void badArguments_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    // Every row expects the same bad_args answer, so an invalid argument is rejected before the
    // method name is looked at.
    QTest::newRow("still, no argument") << "videoStill" << QVariant();
    QTest::newRow("still, empty path") << "videoStill" << QVariant(QString());
    QTest::newRow("still, a number") << "videoStill" << QVariant(42);
    QTest::newRow("transcode, no argument") << "prepareVideo" << QVariant();
    QTest::newRow("transcode, empty path") << "prepareVideo" << QVariant(QString(""));
    // Only a QString counts as a path; the same text as bytes is refused.
    QTest::newRow("transcode, bytes") << "prepareVideo" << QVariant(QByteArray("/tmp/x.mp4"));
    // An unknown method with no argument still gets bad_args; with a real path, as in
    // unknownMethodWithPath, it gets NotImplemented.
    QTest::newRow("unknown method, no argument") << "rotate" << QVariant();
  }
  void badArguments() {
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    const auto r = call(method, arguments);
    QCOMPARE(r.kind, engine::MethodResult::Kind::Error);
    QCOMPARE(r.code, QString("bad_args"));
    QCOMPARE(r.message, QString("A file path is required."));
    QVERIFY(r.value.isNull());
  }

  void unknownMethodWithPath() {
    QCOMPARE(call("rotate", fixture("redblue.mp4")).kind, engine::MethodResult::Kind::NotImplemented);
  }

  void cameraCheck() {
    const auto plain = call("hasCamera");
    // Any argument is ignored; both answers must be the same Bool that detectCamera gives, so the
    // test checks agreement, not whether a camera exists.
    const auto withArgument = call("hasCamera", 7);
    for (const auto &r : {plain, withArgument}) {
      QVERIFY(r.isSuccess());
      QCOMPARE(r.value.typeId(), int(QMetaType::Bool));
      QCOMPARE(r.value.toBool(), media::detectCamera());
    }
  }

  void stillIsUpright_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("blue");
    QTest::newRow("H.264") << "redblue.mp4" << QSize(64, 48) << QPoint(32, 4) << QPoint(32, 43);
    // The patched bottom-up file must look exactly like the H.264 one: red on top, blue below.
    QTest::newRow("stored bottom-up") << "bottomup.avi" << QSize(64, 48) << QPoint(32, 4) << QPoint(32, 43);
    // Turned a quarter for display; which way is checked against ffmpeg's own display
    // of the file in rotationAsFfmpegShowsIt.
    QTest::newRow("display rotation") << "rotated.mp4" << QSize(48, 64) << QPoint(4, 32) << QPoint(43, 32);
    // The half turn keeps the size and swaps the points, red now at row 43 and blue at row 4.
    QTest::newRow("turned half") << "upsidedown.mp4" << QSize(64, 48) << QPoint(32, 43) << QPoint(32, 4);
  }
  void stillIsUpright() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);
    const auto r = call("videoStill", fixture(file));
    QVERIFY2(r.isSuccess(), qPrintable(r.code));
    QCOMPARE(r.value.typeId(), int(QMetaType::QByteArray));
    const QByteArray jpeg = r.value.toByteArray();
    // Every JPEG begins with the bytes FF D8, the start-of-image marker.
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    QImage image;
    QVERIFY(image.loadFromData(jpeg, "JPEG"));
    // The expected size already reflects any display rotation, so 64x48 turned a quarter must come
    // back as 48x64.
    QCOMPARE(image.size(), size);
    QVERIFY2(isRed(image.pixelColor(red)), qPrintable(image.pixelColor(red).name()));
    QVERIFY2(isBlue(image.pixelColor(blue)), qPrintable(image.pixelColor(blue).name()));
  }

  void stillFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("text file") << fixture("notes.txt");
    QTest::newRow("missing file") << fixture("missing.mp4");
    QTest::newRow("folder") << _dir.path();
    QTest::newRow("named pipe") << fixture("pipe.mp4");
    QTest::newRow("concat list") << fixture("list.ffconcat");
    QTest::newRow("playlist") << fixture("list.m3u8");
    // A URL must be refused as a path rather than opened over the network.
    QTest::newRow("a URL") << QString("http://127.0.0.1:9/x.mp4");
    // The concat: form would join two local files through a protocol, and it must be refused like
    // the lists.
    QTest::newRow("a concat URL") << QString("concat:%1|%1").arg(fixture("redblue.mp4"));
    QTest::newRow("no video stream") << fixture("sound.m4a");
    QTest::newRow("no frame size") << fixture("nosize.avi");
  }
  void stillFailures() {
    QFETCH(QString, path);
    const auto r = call("videoStill", path);
    QCOMPARE(r.kind, engine::MethodResult::Kind::Error);
    QCOMPARE(r.code, QString("still"));
    QCOMPARE(r.message, QString("Could not read the first frame."));
    QVERIFY(r.value.isNull());
  }

  void transcodeFailuresLeaveNoFile() {
    const QStringList before = videoOutputs();
    // The same inputs as stillFailures except the folder and the URLs; each must fail with the
    // video code and leave nothing in the output folder.
    for (const QString &path :
         {fixture("notes.txt"), fixture("missing.mp4"), fixture("pipe.mp4"), fixture("list.ffconcat"),
          fixture("list.m3u8"), fixture("sound.m4a"), fixture("nosize.avi")}) {
      const auto r = call("prepareVideo", path);
      QCOMPARE(r.kind, engine::MethodResult::Kind::Error);
      QCOMPARE(r.code, QString("video"));
      QCOMPARE(r.message, QString("Could not prepare that video."));
    }
    QCOMPARE(videoOutputs(), before);
  }

  void transcodeWithoutAudio() {
    const QString out = transcode(fixture("redblue.mp4"));
    QVERIFY(!out.isEmpty());
    const auto cleanup = qScopeGuard([&] { QFile::remove(out); });
    QCOMPARE(QFileInfo(out).absolutePath(), QFileInfo(outputFolder()).absoluteFilePath());
    // Names are nvq-video- followed by a positive number with no leading zero.
    QVERIFY2(QRegularExpression("^nvq-video-[1-9][0-9]*\\.mp4$").match(QFileInfo(out).fileName()).hasMatch(),
             qPrintable(out));
    // The output must not be readable by group or others, and its folder must grant them no access
    // at all.
    QCOMPARE(QFileInfo(out).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(outputFolder()).permissions() & others, QFile::Permissions());
    const auto p = probe(out);
    QVERIFY(p);
    // A source without audio must give exactly one stream, so no silent track is added.
    QCOMPARE(p->streams.size(), 1);
    const QJsonObject v = p->stream("video");
    QCOMPARE(v.value("codec_name").toString(), QString("h264"));
    QCOMPARE(v.value("width").toInt(), 64);
    QCOMPARE(v.value("height").toInt(), 48);
    // The frame count must equal the source's, as ffprobe reports it for both, so no frames are
    // dropped or duplicated.
    QCOMPARE(v.value("nb_frames").toString(),
             probe(fixture("redblue.mp4"))->stream("video").value("nb_frames").toString());
    QCOMPARE(v.value("r_frame_rate").toString(), QString("10/1"));
    const QImage frame = firstFrame(out, 64, 48);
    QVERIFY(!frame.isNull());
    QVERIFY2(isRed(frame.pixelColor(32, 4)), qPrintable(frame.pixelColor(32, 4).name()));
    QVERIFY2(isBlue(frame.pixelColor(32, 43)), qPrintable(frame.pixelColor(32, 43).name()));
  }

  void transcodeConvertsAudio_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The rows show where each source ends up: 22.05 kHz mono becomes 44.1 kHz mono, and 96 kHz
    // six channels becomes 48 kHz stereo.
    QTest::newRow("22.05 kHz mono") << "audio22k.mp4" << 44100 << 1;
    QTest::newRow("96 kHz 24-bit six channels") << "surround.mkv" << 48000 << 2;
  }
  void transcodeConvertsAudio() {
    QFETCH(QString, file);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const QString out = transcode(fixture(file));
    QVERIFY(!out.isEmpty());
    const auto cleanup = qScopeGuard([&] { QFile::remove(out); });
    const auto p = probe(out);
    QVERIFY(p);
    QCOMPARE(p->streams.size(), 2);
    const QJsonObject v = p->stream("video"), a = p->stream("audio");
    QCOMPARE(v.value("codec_name").toString(), QString("h264"));
    QCOMPARE(v.value("width").toInt(), 160);
    QCOMPARE(v.value("height").toInt(), 120);
    QCOMPARE(v.value("nb_frames").toString(), QString("15"));
    QCOMPARE(a.value("codec_name").toString(), QString("aac"));
    QCOMPARE(a.value("sample_rate").toString(), QString::number(rate));
    QCOMPARE(a.value("channels").toInt(), channels);
    // All of the second of sound arrived.
    const double seconds = a.value("duration").toString().toDouble();
    // ffprobe gives duration as a string; the range allows AAC's padding while still catching lost
    // or doubled sound.
    QVERIFY2(seconds > 0.95 && seconds < 1.1, qPrintable(QString::number(seconds)));
  }

  void transcodeKeepsOnlyTheFirstStreams() {
    const QString out = transcode(fixture("many.mkv"));
    QVERIFY(!out.isEmpty());
    const auto cleanup = qScopeGuard([&] { QFile::remove(out); });
    const auto p = probe(out);
    QVERIFY(p);
    QCOMPARE(p->count("video"), 1);
    QCOMPARE(p->count("audio"), 1);
    QCOMPARE(p->streams.size(), 2);
    // 96 wide is the first video stream; the second one is 32 wide.
    QCOMPARE(p->stream("video").value("width").toInt(), 96);
    // The first audio stream is the 22.05 kHz one, brought to 44.1 kHz.
    QCOMPARE(p->stream("audio").value("sample_rate").toString(), QString("44100"));
  }

  void transcodeFollowsDisplayRotation() {
    const QString out = transcode(fixture("rotated.mp4"));
    QVERIFY(!out.isEmpty());
    const auto cleanup = qScopeGuard([&] { QFile::remove(out); });
    const auto p = probe(out);
    QVERIFY(p);
    const QJsonObject v = p->stream("video");
    QCOMPARE(v.value("width").toInt(), 48);
    QCOMPARE(v.value("height").toInt(), 64);
    // The pixels themselves are upright: nothing is left for a player to turn.
    QVERIFY(!v.contains("side_data_list"));
    const QImage frame = firstFrame(out, 48, 64);
    QVERIFY(!frame.isNull());
    QVERIFY2(isRed(frame.pixelColor(4, 32)), qPrintable(frame.pixelColor(4, 32).name()));
    QVERIFY2(isBlue(frame.pixelColor(43, 32)), qPrintable(frame.pixelColor(43, 32).name()));
  }

  // Pictures go to the encoder as they were coded: full-range samples stay full range and
  // say so, and the colours come out as they went in.
  void transcodeKeepsColourCoding() {
    // Checks the fixture is full range first; without that, the later check would prove nothing.
    QCOMPARE(probe(fixture("fullrange.mp4"))->stream("video").value("color_range").toString(), QString("pc"));
    const QString out = transcode(fixture("fullrange.mp4"));
    QVERIFY(!out.isEmpty());
    const auto cleanup = qScopeGuard([&] { QFile::remove(out); });
    const auto p = probe(out);
    QVERIFY(p);
    QCOMPARE(p->stream("video").value("color_range").toString(), QString("pc"));
    const QImage frame = firstFrame(out, 64, 48);
    const QImage original = firstFrame(fixture("fullrange.mp4"), 64, 48);
    QVERIFY(!frame.isNull() && !original.isNull());
    // A tolerance of 6 per channel allows for re-encoding, while a range mix-up would shift these
    // colours far more.
    for (const QPoint at : {QPoint(32, 4), QPoint(32, 43)}) {
      const QColor a = frame.pixelColor(at), b = original.pixelColor(at);
      QVERIFY2(qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 &&
                   qAbs(a.blue() - b.blue()) <= 6,
               qPrintable(a.name() + " " + b.name()));
    }
  }

  void transcodeScalesDown() {
    const QString out = transcode(fixture("odd.mp4"));
    QVERIFY(!out.isEmpty());
    const auto cleanup = qScopeGuard([&] { QFile::remove(out); });
    const auto p = probe(out);
    QVERIFY(p);
    // 1921x1081 must come out at exactly 1920x1080, so the scaled size ends even and within 1920.
    QCOMPARE(p->stream("video").value("width").toInt(), 1920);
    QCOMPARE(p->stream("video").value("height").toInt(), 1080);
  }

  // Work still running when the channel goes away is told to stop; it leaves no file.
  void stoppedTranscodeLeavesNoFile() {
    const QStringList before = videoOutputs();
    // The stop flag is set before the call, so the work is told to stop before it can finish.
    std::atomic_bool stop{true};
    QString output;
    // prepareVideo reports failure yet still fills output with the path it chose, and that path
    // must not exist.
    QVERIFY(!media::prepareVideo(fixture("redblue.mp4"), output, &stop));
    QVERIFY(output.startsWith(outputFolder()));
    QVERIFY(!QFile::exists(output));
    QCOMPARE(videoOutputs(), before);
  }

  void cleanupTestCase() {
    // Deleted here, while the fixtures and cache folders still exist; the null pointer keeps
    // anything later from calling through it.
    delete _messenger;
    _messenger = nullptr;
  }
};

QTEST_GUILESS_MAIN(TestMediaChannel)
#include "test_media_channel.moc"
