#pragma once
// A private home for programs a test starts: its own HOME, XDG folders and runtime folder
// (so tests never meet each other or a running app), and every program started in it is
// stopped by its id when the sandbox goes.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class ProgramSandbox {
public:
  struct Run {
    std::unique_ptr<QProcess> process;
    QByteArray out;
  };
  static constexpr int kWaitMs = 30000;

  ProgramSandbox() {
    if (!_dir.isValid() || !QDir(_dir.path()).mkdir("run") ||
        !QFile::setPermissions(filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      return;
    // The same folders for this process, for the parts a test plays itself.
    qputenv("HOME", _dir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", filePath("run").toUtf8());
    qputenv("XDG_DATA_HOME", filePath("data").toUtf8());
    _valid = true;
  }
  ~ProgramSandbox() {
    for (auto &run : _runs)
      stop(*run);
  }
  ProgramSandbox(const ProgramSandbox &) = delete;
  ProgramSandbox &operator=(const ProgramSandbox &) = delete;

  bool isValid() const { return _valid; }
  QString path() const { return _dir.path(); }
  QString filePath(const QString &name) const { return _dir.filePath(name); }
  void setEnvironment(const QString &key, const QString &value) { _extra.insert(key, value); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", path());
    env.insert("XDG_RUNTIME_DIR", filePath("run"));
    env.insert("XDG_DATA_HOME", filePath("data"));
    env.insert("XDG_CACHE_HOME", filePath("cache"));
    env.insert("XDG_CONFIG_HOME", filePath("config"));
    env.insert("XDG_DOCUMENTS_DIR", filePath("Documents"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("NORVANE_TRACE", "1");
    for (auto it = _extra.cbegin(); it != _extra.cend(); ++it)
      env.insert(it.key(), it.value());
    return env;
  }

  // Starts program; out collects its standard output, and its errors too when merged.
  Run &start(const QString &program, const QStringList &arguments, bool mergeErrors = false) {
    auto run = std::make_unique<Run>();
    run->process = std::make_unique<QProcess>();
    run->process->setProcessEnvironment(environment());
    run->process->setProcessChannelMode(mergeErrors ? QProcess::MergedChannels : QProcess::SeparateChannels);
    Run *raw = run.get();
    QObject::connect(raw->process.get(), &QProcess::readyReadStandardOutput, raw->process.get(),
                     [raw] { raw->out += raw->process->readAllStandardOutput(); });
    raw->process->start(program, arguments);
    _runs.push_back(std::move(run));
    return *raw;
  }

  static bool finished(Run &run) {
    return run.process->state() == QProcess::NotRunning || run.process->waitForFinished(kWaitMs);
  }

  static void stop(Run &run) {
    if (run.process->state() != QProcess::NotRunning) {
      run.process->kill();
      run.process->waitForFinished(kWaitMs);
    }
  }

private:
  QTemporaryDir _dir;
  bool _valid = false;
  QHash<QString, QString> _extra;
  std::vector<std::unique_ptr<Run>> _runs;
};
