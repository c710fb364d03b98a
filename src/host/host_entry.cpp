#include "host/host_entry.h"

#include "engine/app_data.h"
#include "engine/engine_project.h"
#include "host/host_trace.h"
#include "host/platform/open_notice.h"
#include "host/platform/user_lock.h"
#include "host/vellix_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

#include <memory>

namespace {

QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/host/norvane-tales-%1.png").arg(size), QSize(size, size));
  return icon;
}
using namespace std::chrono_literals;

constexpr qsizetype kMaxArgumentUnits = 32767;
// A second start holds the hand-off lock while it waits for the running app to take
// the previous tale; later starts queue behind it.
constexpr auto kHandOffTakenWait = 10s;
constexpr auto kHandOffLockWait = 15s;
constexpr auto kHandOffPoll = 20ms;

const QString kInstanceLockName = QStringLiteral("instance.lock");
const QString kHandOffLockName = QStringLiteral("hand-off.lock");
} // namespace

QByteArray ToUtf8(const char *argument) {
  if (!argument)
    return {};
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder(QByteArrayView(argument));
  if (decoder.hasError() || text.isEmpty())
    return {};
  if (text.size() > kMaxArgumentUnits) {
    text.truncate(kMaxArgumentUnits);
    if (text.back().isHighSurrogate())
      return {};
  }
  return text.toUtf8();
}

QList<QByteArray> CollectArguments(int argc, char **argv) {
  QList<QByteArray> arguments;
  if (argc <= 0 || !argv)
    return arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(ToUtf8(argv[i]));
  return arguments;
}

QByteArray FindTaleArgument(const QList<QByteArray> &arguments) {
  QByteArray tale;
  for (const QByteArray &argument : arguments) {
    if (argument.size() < 4)
      continue;
    QByteArray ending = argument.right(4);
    for (char &c : ending)
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    if (ending == ".nvq")
      tale = argument;
  }
  return tale;
}

QByteArray AbsoluteTaleArgument(const QByteArray &taleArgument) {
  if (taleArgument.isEmpty())
    return taleArgument;
  const QString path = QString::fromUtf8(taleArgument);
  if (QDir::isAbsolutePath(path))
    return taleArgument;
  return QDir::cleanPath(QDir::current().absoluteFilePath(path)).toUtf8();
}

void WriteOpenRequest(const QByteArray &taleArgument) {
  if (taleArgument.isEmpty())
    return;
  const QString folder = engine::localAppDataFolder();
  if (folder.isEmpty())
    return;
  QDir().mkpath(folder);
  // Written aside and renamed, so the app never reads half a path.
  QSaveFile file(engine::handOffFilePath());
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly))
    return;
  if (file.write(taleArgument) != taleArgument.size()) {
    file.cancelWriting();
    return;
  }
  file.commit();
}

bool waitForHandOffTaken(std::chrono::milliseconds limit) {
  const QString path = engine::handOffFilePath();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (QFile::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QThread::msleep(ulong(kHandOffPoll.count()));
  }
  return true;
}

int runHost(int argc, char **argv) {
  startHostClock();
  // Output goes wherever the parent's standard streams go, and no apartment is needed,
  // so the program begins with its engine project.
  engine::EngineProject project;
  project.version = QStringLiteral(NORVANE_VERSION);

  QList<QByteArray> arguments = CollectArguments(argc, argv);
  const QByteArray tale = AbsoluteTaleArgument(FindTaleArgument(arguments));

  // Whoever writes the hand-off file holds this lock from the instance check until the
  // file is written, so a tale named by a first start and tales of second starts opened
  // at the same moment never replace each other.
  UserLock handOffLock(kHandOffLockName);
  handOffLock.take(kHandOffLockWait);
  UserLock instanceLock(kInstanceLockName);
  if (instanceLock.take() == UserLock::Outcome::HeldByOther) {
    QCoreApplication core(argc, argv);
    // One hand-off file holds one path: wait until the running app took the previous one.
    if (!tale.isEmpty())
      waitForHandOffTaken(kHandOffTakenWait);
    WriteOpenRequest(tale);
    handOffLock.release();
    // The running instance restores and raises its window and tells the app.
    SendOpenNotice();
    return 0;
  }

  // First instance (or no lock could be made at all: run as one).
  WriteOpenRequest(tale);
  handOffLock.release();

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The desktop file's name ties the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("norvane-tales"));
  // Listen before the window exists: a notice that finds nobody means the app has not
  // started yet and will read the hand-off file when it does.
  OpenNoticeServer notices;
  if (instanceLock.isTaken())
    notices.listen();

  for (const QByteArray &argument : std::as_const(arguments))
    project.entryArguments.append(QString::fromUtf8(argument));
  arguments.clear();

  auto window = std::make_unique<VellixWindow>(project);
  // Reading the icon's images costs several milliseconds; the window shows without them
  // and takes them right after its first frame.
  window->setAfterFirstFrame([] { QApplication::setWindowIcon(programIcon()); });
  if (!window->open(QStringLiteral("Norvane Varev"), QPoint(10, 10), QSize(1280, 720)))
    return 1;
  QObject::connect(&notices, &OpenNoticeServer::noticed, &app, [&window] { window->openNoticed(); });
  window->setQuitWhenClosed(true);
  const int code = QApplication::exec();
  window.reset();
  return code;
}
