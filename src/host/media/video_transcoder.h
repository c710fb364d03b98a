#pragma once
// Turns a video file into an MP4 with H.264 video and AAC audio in the app's private
// temporary folder, the longer side at most 1920 pixels and both sides even.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace media {

class MediaSinkWriter;

// output is set to the new file's path before any reading starts. On failure the
// output file does not remain. A set stop flag ends the work as a failure.
bool prepareVideo(const QString &source, QString &output, const std::atomic_bool *stop = nullptr);

// Writes one scaled frame (width x height x 4 bytes) to the writer's video stream.
bool writeVideoFrame(MediaSinkWriter &writer, int stream, int64_t time, int64_t duration,
                     const uint8_t *frame, size_t size, uint32_t width, uint32_t height);

} // namespace media
