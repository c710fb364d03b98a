/*
 * Adapts POSIX file descriptors to FFmpeg's custom I/O: openFileIo wraps a descriptor in an
 * AVIOContext whose callbacks retry on EINTR and turn errno into AVERROR codes, and closeFileIo
 * flushes and frees it without closing the descriptor, which the caller opened through the two
 * open functions here.
 */
#include "host/media/media_file_io.h"

#include <QFile>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {
constexpr int kIoBufferSize = 64 * 1024;

int readPacket(void *opaque, uint8_t *buf, int size) {
  const int fd = *static_cast<int *>(opaque);
  for (;;) {
    const ssize_t n = ::read(fd, buf, size_t(size));
    if (n > 0)
      return int(n);
    if (n == 0)
      return AVERROR_EOF;
    if (errno != EINTR)
      return AVERROR(errno);
  }
}

int writePacket(void *opaque, uint8_t *buf, int size) {
  const int fd = *static_cast<int *>(opaque);
  int done = 0;
  // write may take fewer bytes than asked, so it is repeated until the whole packet is out.
  while (done < size) {
    const ssize_t n = ::write(fd, buf + done, size_t(size - done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return AVERROR(errno);
    }
    done += int(n);
  }
  return size;
}

int64_t seekFile(void *opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int *>(opaque);
  // AVSEEK_SIZE asks for the file's size instead of a move; fstat answers it.
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      return AVERROR(errno);
    return st.st_size;
  }
  // AVSEEK_FORCE is masked off so lseek gets a plain SEEK_SET, SEEK_CUR or SEEK_END.
  const off_t r = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(errno) : int64_t(r);
}
} // namespace

int openRegularFileForReading(const QString &path) {
  if (path.isEmpty())
    return -1;
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK so that opening a FIFO cannot hang; it is refused right after.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Reads block again once the descriptor is known to be a regular file.
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int createFileExclusively(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL with O_NOFOLLOW fails on any existing file or link at path, so the answer is always a
  // new file with mode 0600, or -1.
  return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

AVIOContext *openFileIo(int fd, bool write) {
  auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
  // The descriptor is copied to heap memory FFmpeg keeps as opaque; closeFileIo frees it with the
  // buffer.
  auto *fdCopy = static_cast<int *>(av_malloc(sizeof(int)));
  if (!buffer || !fdCopy) {
    av_free(buffer);
    av_free(fdCopy);
    return nullptr;
  }
  *fdCopy = fd;
  AVIOContext *io = avio_alloc_context(buffer, kIoBufferSize, write ? 1 : 0, fdCopy,
                                       write ? nullptr : readPacket, write ? writePacket : nullptr,
                                       seekFile);
  if (!io) {
    av_free(buffer);
    av_free(fdCopy);
    return nullptr;
  }
  io->seekable = AVIO_SEEKABLE_NORMAL;
  return io;
}

void closeFileIo(AVIOContext *&io) {
  if (!io)
    return;
  if (io->write_flag)
    avio_flush(io);
  av_freep(&io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

uint64_t tickCount() {
  timespec ts {};
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

} // namespace media
