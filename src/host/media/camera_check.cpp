/*
 * Looks for a video capture device by opening each video* node of the devices folder, in name
 * order and at most 64 of them, and asking each through the V4L2 capability query whether it
 * captures video.
 */
#include "host/media/camera_check.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {
// Video device nodes looked at; a machine has far fewer.
constexpr int kMaxNodes = 64;

bool isCaptureDevice(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  // Read-only and non-blocking so opening a busy node does not wait; O_NOCTTY keeps a terminal
  // node from becoming the controlling terminal.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  bool capture = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    v4l2_capability cap {};
    int r;
    do
      r = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
      // A node of a multi-node device lists its own abilities in device_caps.
      const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      capture = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
    }
  }
  ::close(fd);
  return capture;
}
} // namespace

bool detectCamera(const QString &devicesFolder) {
  const QStringList nodes =
      QDir(devicesFolder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                    QDir::Name);
  int looked = 0;
  for (const QString &name : nodes) {
    // The count covers names tried, so the 65th name ends the search.
    if (++looked > kMaxNodes)
      break;
    if (isCaptureDevice(QDir(devicesFolder).filePath(name)))
      return true;
  }
  return false;
}

} // namespace media
