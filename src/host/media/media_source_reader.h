#pragma once
// Our source reader: opens a local video file and decodes its first video stream to
// 32-bit frames (blue, green, red, fourth byte), shown upright after the file's display
// rotation, and its first audio stream to 16-bit interleaved PCM, one sample per read.
// Only those two streams are read; every other stream is discarded by the demuxer.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;

namespace media {

struct VideoType {
  uint32_t width = 0; // as shown, after the display rotation
  uint32_t height = 0;
  int frameRateNumerator = 0; // 0 when unknown
  int frameRateDenominator = 0;
};

// 16-bit signed samples, channels interleaved.
struct PcmType {
  int sampleRate = 0;
  int channels = 0;
};

enum class MajorType { Unknown, Video, Audio };

// How the first video stream's pictures are coded, as the file says: the values of
// FFmpeg's colour enumerations (unspecified when the file does not say).
struct VideoColour {
  int space = 2;     // AVColorSpace
  int range = 0;     // AVColorRange: 2 for full range
  int primaries = 2; // AVColorPrimaries
  int transfer = 2;  // AVColorTransferCharacteristic
};

struct ReaderSample {
  const uint8_t *data = nullptr; // valid until the next read
  size_t size = 0;
  // With 4:2:0 output: the picture instead of data (8-bit planar, range and matrix as
  // videoColour() says), valid until the next read.
  const AVFrame *frame = nullptr;
  int64_t duration = 0; // 100-ns units, 0 when absent
};

struct ReadResult {
  bool ok = false; // false: the read failed
  int streamIndex = -1;
  bool endOfStream = false;
  int64_t timestamp = 0; // 100-ns units
  bool hasSample = false;
  ReaderSample sample;
};

class MediaSourceReader {
public:
  static constexpr int FirstVideoStream = 0;
  static constexpr int FirstAudioStream = 1;
  static constexpr int AnyStream = -1;

  // Null when the path is not a regular file in a container we accept.
  static std::unique_ptr<MediaSourceReader> open(const QString &path);
  ~MediaSourceReader();
  MediaSourceReader(const MediaSourceReader &) = delete;
  MediaSourceReader &operator=(const MediaSourceReader &) = delete;

  // The first video stream's type; false when the file has no video stream.
  bool nativeVideoType(VideoType &type) const;
  // Starts decoding the first video stream to 32-bit frames of the native size.
  bool setVideoOutputRgb32();
  // Bytes from one row of an output frame to the next (after setVideoOutputRgb32).
  int64_t defaultStride() const;
  // Starts decoding the first video stream to 8-bit 4:2:0 pictures of width x height as
  // shown (even sides): decoded pictures of that size and kind pass through untouched;
  // others are converted, and turned and scaled nearest-neighbour when the size differs.
  bool setVideoOutputYuv420(uint32_t width, uint32_t height);
  VideoColour videoColour() const;

  // Starts reading the first audio stream; false when there is none.
  bool selectAudio();
  // Decodes it to PCM the AAC encoder takes: 44.1 or 48 kHz, mono or stereo.
  bool setAudioOutputPcm();
  PcmType currentPcmType() const;

  MajorType majorType(int streamIndex) const;

  // One decoded sample from the given stream (or any selected stream). A read may also
  // end without a sample: with endOfStream set when that stream has ended, or neither
  // when the file gave nothing usable for a while.
  ReadResult readSample(int streamIndex);

private:
  MediaSourceReader();
  struct Private;
  std::unique_ptr<Private> d;
};

} // namespace media
