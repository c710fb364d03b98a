#pragma once
// Our sink writer: encodes 8-bit 4:2:0 pictures to H.264 and 16-bit interleaved PCM to
// AAC, and writes both into an MP4 file that was created exclusively beforehand. Times are
// in 100-ns units.

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;

namespace media {

struct VideoOutSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  int frameRateNumerator = 30;
  int frameRateDenominator = 1;
  int64_t averageBitRate = 4000000;
  // How the pictures are coded (FFmpeg's colour enumerations), written into the stream so
  // players show them as the source was shown.
  int colourSpace = 2;     // unspecified
  int colourRange = 1;     // limited
  int colourPrimaries = 2; // unspecified
  int colourTransfer = 2;  // unspecified
};

struct AudioOutSettings {
  int sampleRate = 44100; // of the PCM input and the AAC output
  int channels = 2;
  int64_t averageBytesPerSecond = 16000;
};

class MediaSinkWriter {
public:
  // Writes into fd (owned by the writer from now on, closed by it).
  static std::unique_ptr<MediaSinkWriter> create(int fd);
  ~MediaSinkWriter();
  MediaSinkWriter(const MediaSinkWriter &) = delete;
  MediaSinkWriter &operator=(const MediaSinkWriter &) = delete;

  // Each answers the stream index, or -1 on failure.
  int addVideoStream(const VideoOutSettings &settings);
  int addAudioStream(const AudioOutSettings &settings);
  bool beginWriting();

  // frame: an 8-bit 4:2:0 picture of the stream's size. The writer takes a reference to
  // its memory, so the caller must not write into it again (FFmpeg's writable rule).
  bool writeVideo(int stream, int64_t time, int64_t duration, const AVFrame *frame);
  // pcm: whole 16-bit interleaved sample frames.
  bool writeAudio(int stream, int64_t time, const uint8_t *pcm, size_t size);

  // Flushes the encoders, writes the index and closes the file. Called once; false when
  // anything in the file's writing failed.
  bool finalize();

private:
  MediaSinkWriter();
  struct Private;
  std::unique_ptr<Private> d;
};

} // namespace media
