// Start-up time: from starting the program to the first frame of the app's root view
// on screen, beside two baselines measured the same way in the same run: a bare Qt
// Widgets window, and a plain Qt window showing the home screen's texts, fonts and
// picture (startup_same_content_window).
//   bench_startup [rounds]        (run with QT_QPA_PLATFORM=offscreen or on a display)
// All are timed from QProcess::start to the line each prints after its first frame.
// Every round starts the three in a rotating order; the ratios are taken within each
// round and their medians reported.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The bare window: what any Qt Widgets program pays before its first frame.
int runBareWindow(int argc, char **argv, QElapsedTimer &sinceMain) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.move(10, 10);
  window.resize(1280, 720);
  struct FirstPaint : QObject {
    QElapsedTimer *clock;
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::Paint) {
        std::printf("norvane: first-frame %lld\n", static_cast<long long>(clock->elapsed()));
        std::fflush(stdout);
        removeEventFilter(this);
      }
      return false;
    }
  } firstPaint;
  firstPaint.clock = &sinceMain;
  window.installEventFilter(&firstPaint);
  window.show();
  return app.exec();
}

struct Sample {
  double outsideMs = -1; // start() to the line
  double insideMs = -1;  // what the program itself counted from its main
};

Sample timeOne(const QString &program, const QStringList &arguments, const QProcessEnvironment &env) {
  QProcess process;
  process.setProcessEnvironment(env);
  QElapsedTimer clock;
  clock.start();
  process.start(program, arguments);
  Sample sample;
  QByteArray out;
  while (clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
    process.waitForReadyRead(100);
    out += process.readAllStandardOutput();
    const qsizetype at = out.indexOf("norvane: first-frame ");
    if (at >= 0 && out.indexOf('\n', at) > at) {
      sample.outsideMs = clock.nsecsElapsed() / 1e6;
      const qsizetype end = out.indexOf('\n', at);
      const qsizetype begin = at + qsizetype(sizeof("norvane: first-frame ") - 1);
      sample.insideMs = out.mid(begin, end - begin).toDouble();
      break;
    }
  }
  process.kill(); // by its own pid
  process.waitForFinished(5000);
  return sample;
}

// The value below which the given share of the values lie (nearest rank).
double quantile(std::vector<double> values, double share) {
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, size_t(share * double(values.size())));
  return values[at];
}

double median(std::vector<double> values) {
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
  QElapsedTimer sinceMain;
  sinceMain.start();
  // Without a display both programs draw off screen, for both the same.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
    return runBareWindow(argc, argv, sinceMain);

  QCoreApplication core(argc, argv);
  const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
  const QString self = QCoreApplication::applicationFilePath();
  const QString program = QStringLiteral(NORVANE_BUILD_DIR "/norvane_tales");

  // The instance lock lives in the runtime folder, which a desktop session keeps in
  // memory (/run/user/<uid>); lock files there cost no disk flush. Use such a folder.
  QString runtimeBase = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtimeBase.isEmpty() && QDir(QStringLiteral("/dev/shm")).exists())
    runtimeBase = QStringLiteral("/dev/shm");
  std::printf("runtime folders under %s\n",
              qPrintable(runtimeBase.isEmpty() ? QDir::tempPath() : runtimeBase));

  const QString sameContent = QStringLiteral(NORVANE_BUILD_DIR "/bench/startup_same_content_window");
  std::vector<double> bareOut, sameOut, appOut, appIn, sameIn, toSame, toBare;
  for (int round = 0; round < rounds + 1; ++round) {
    // Each start in fresh folders, so it is the first instance and finds no leftovers.
    QTemporaryDir home;
    QTemporaryDir runtime(runtimeBase.isEmpty() ? QString()
                                                : runtimeBase + QStringLiteral("/bench-startup-XXXXXX"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      env.insert(name, home.filePath(name));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", home.path());
    env.insert("NORVANE_TRACE", "1");

    // Rotate which goes first; round 0 only warms the caches.
    Sample bare, same, app;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((round + turn) % 3) {
      case 0:
        bare = timeOne(self, {"--bare"}, env);
        break;
      case 1:
        same = timeOne(sameContent, {}, env);
        break;
      default:
        app = timeOne(program, {}, env);
        break;
      }
    }
    if (round == 0)
      continue;
    std::printf("round %2d  bare %6.1f ms   same content %6.1f ms (%4.0f in main)   norvane_tales %6.1f ms "
                "(%4.0f in main)\n",
                round, bare.outsideMs, same.outsideMs, same.insideMs, app.outsideMs, app.insideMs);
    if (bare.outsideMs > 0 && same.outsideMs > 0 && app.outsideMs > 0) {
      bareOut.push_back(bare.outsideMs);
      sameOut.push_back(same.outsideMs);
      appOut.push_back(app.outsideMs);
      sameIn.push_back(same.insideMs);
      appIn.push_back(app.insideMs);
      toSame.push_back(app.outsideMs / same.outsideMs);
      toBare.push_back(app.outsideMs / bare.outsideMs);
    }
  }
  std::printf("\nmedians of %zu rounds to the first frame: bare window %.1f ms, same-content window %.1f ms, "
              "norvane_tales %.1f ms\n",
              appOut.size(), median(bareOut), median(sameOut), median(appOut));
  std::printf("counted from main: same-content window %.0f ms, norvane_tales %.0f ms\n", median(sameIn),
              median(appIn));
  const auto range = [](const std::vector<double> &values) {
    return values.empty() ? std::pair(-1.0, -1.0)
                          : std::pair(*std::min_element(values.begin(), values.end()),
                                      *std::max_element(values.begin(), values.end()));
  };
  std::printf("paired ratio norvane_tales / baseline \"same-content window\" (startup_same_content_window): "
              "min %.2f / median %.2f / max %.2f (goal <= 1.15)\n",
              range(toSame).first, median(toSame), range(toSame).second);
  std::printf("paired ratio norvane_tales / baseline \"bare window\": min %.2f / median %.2f / max %.2f\n",
              range(toBare).first, median(toBare), range(toBare).second);
  std::printf("paired ratio to the same-content window, quartiles: %.2f .. %.2f (a loaded machine widens "
              "them)\n",
              quantile(toSame, 0.25), quantile(toSame, 0.75));
  return 0;
}
