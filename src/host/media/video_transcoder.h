#pragma once
// Turns a video file into an MP4 with H.264 video and AAC audio in the app's private
// temporary folder, the longer side at most 1920 pixels and both sides even.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct AVFrame;

namespace media {

class MediaSinkWriter;

// output is set to the new file's path before any reading starts. On failure the
// output file does not remain. A set stop flag ends the work as a failure.
bool prepareVideo(const QString &source, QString &output, const std::atomic_bool *stop = nullptr);

// Writes one 4:2:0 picture of the output size to the writer's video stream.
bool writeVideoFrame(MediaSinkWriter &writer, int stream, int64_t time, int64_t duration,
                     const AVFrame *frame);

} // namespace media
