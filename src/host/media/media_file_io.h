#pragma once
// File access for the media layer. The demuxer and muxer get our own I/O on a file
// descriptor, so a path is never read as a URL (no protocol, no "concat:" or "http:").

#include <QString>
#include <cstdint>

struct AVIOContext;

namespace media {

// Opens a regular file for reading; -1 for anything else (missing, folder, device, FIFO).
int openRegularFileForReading(const QString &path);

// Creates a new file exclusively (0600, no symlink followed); -1 on failure.
int createFileExclusively(const QString &path);

// An I/O context over fd that owns neither the fd nor anything else; free it with
// closeFileIo. write selects a writable context.
AVIOContext *openFileIo(int fd, bool write);
void closeFileIo(AVIOContext *&io);

// Milliseconds since the system started (the output name's tick count).
uint64_t tickCount();

} // namespace media
