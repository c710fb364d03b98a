#include "host/media/video_transcoder.h"

#include "host/media/host_temp_folder.h"
#include "host/media/media_file_io.h"
#include "host/media/media_frames.h"
#include "host/media/media_sink_writer.h"
#include "host/media/media_source_reader.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace media {

namespace {
// Reads in a row that give neither a sample nor an end before the file counts as broken;
// each such read has already gone through many packets.
constexpr int kMaxEmptyReads = 1000;
// Names tried when another transcode took the same tick.
constexpr int kNameAttempts = 1000;

// Creates "nvq-video-<tick>.mp4" exclusively; on a clash the next tick is tried.
int createOutput(const QString &folder, QString &output) {
  uint64_t tick = tickCount();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++tick) {
    output = QDir(folder).filePath(QStringLiteral("nvq-video-%1.mp4").arg(tick));
    const int fd = createFileExclusively(output);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}
} // namespace

bool writeVideoFrame(MediaSinkWriter &writer, int stream, int64_t time, int64_t duration,
                     const AVFrame *frame) {
  if (!frame)
    return false;
  return writer.writeVideo(stream, time, duration > 0 ? duration : 0, frame);
}

bool prepareVideo(const QString &source, QString &output, const std::atomic_bool *stop) {
  output.clear();
  const QString folder = appPrivateTempFolder();
  if (folder.isEmpty())
    return false;
  const int fd = createOutput(folder, output);
  if (fd < 0)
    return false;
  // The name is reserved by the empty file; every failure from here on removes it.
  const QByteArray nativeOutput = QFile::encodeName(output);
  auto removeOutput = [&] { ::unlink(nativeOutput.constData()); };

  std::unique_ptr<MediaSinkWriter> writer;
  auto fail = [&] {
    if (writer)
      writer->finalize();
    else
      ::close(fd);
    writer.reset();
    removeOutput();
    return false;
  };

  auto reader = MediaSourceReader::open(source);
  if (!reader)
    return fail();
  VideoType type;
  if (!reader->nativeVideoType(type))
    return fail();
  // Without a frame size there is nothing sensible to encode.
  if (type.width == 0 || type.height == 0)
    return fail();
  if (type.frameRateNumerator <= 0 || type.frameRateDenominator <= 0) {
    type.frameRateNumerator = 30;
    type.frameRateDenominator = 1;
  }
  const FrameSize out = outputSize(type.width, type.height);
  // Pictures stay in the decoder's 4:2:0 form all the way to the encoder; they are
  // turned or scaled only when the output differs from what was decoded.
  if (!reader->setVideoOutputYuv420(out.width, out.height))
    return fail();
  const VideoColour colour = reader->videoColour();

  const bool audioPresent = reader->selectAudio();
  PcmType pcm;
  if (audioPresent) {
    if (!reader->setAudioOutputPcm())
      return fail();
    pcm = reader->currentPcmType();
  }

  writer = MediaSinkWriter::create(fd);
  if (!writer) {
    // create() took the descriptor and closed it.
    removeOutput();
    return false;
  }
  VideoOutSettings videoOut;
  videoOut.width = out.width;
  videoOut.height = out.height;
  videoOut.frameRateNumerator = type.frameRateNumerator;
  videoOut.frameRateDenominator = type.frameRateDenominator;
  videoOut.averageBitRate = 4000000;
  videoOut.colourSpace = colour.space;
  videoOut.colourRange = colour.range;
  videoOut.colourPrimaries = colour.primaries;
  videoOut.colourTransfer = colour.transfer;
  const int videoStream = writer->addVideoStream(videoOut);
  if (videoStream < 0)
    return fail();
  int audioStream = -1;
  if (audioPresent) {
    AudioOutSettings audioOut;
    audioOut.sampleRate = pcm.sampleRate > 0 ? pcm.sampleRate : 44100;
    audioOut.channels = pcm.channels > 0 ? pcm.channels : 2;
    audioOut.averageBytesPerSecond = 16000;
    audioStream = writer->addAudioStream(audioOut);
    if (audioStream < 0)
      return fail();
  }
  if (!writer->beginWriting())
    return fail();

  bool videoEnded = false;
  bool audioEnded = !audioPresent;
  int emptyEnds = 0;
  int emptyReads = 0;
  auto finish = [&] {
    const bool ok = writer->finalize();
    writer.reset();
    if (!ok)
      removeOutput();
    return ok;
  };

  for (;;) {
    if (videoEnded && audioEnded)
      return finish();
    if (stop && stop->load())
      return fail();
    const ReadResult read = reader->readSample(MediaSourceReader::AnyStream);
    if (!read.ok)
      return fail();
    const MajorType major = reader->majorType(read.streamIndex);
    if (read.hasSample) {
      emptyEnds = 0;
      emptyReads = 0;
      if (read.endOfStream) {
        if (major == MajorType::Video)
          videoEnded = true;
        else if (major == MajorType::Audio)
          audioEnded = true;
      }
      if (major != MajorType::Video) {
        if (audioPresent &&
            !writer->writeAudio(audioStream, read.timestamp, read.sample.data, read.sample.size))
          return fail();
        continue;
      }
      if (!writeVideoFrame(*writer, videoStream, read.timestamp, read.sample.duration, read.sample.frame))
        return fail();
      continue;
    }
    if (read.endOfStream) {
      if (major == MajorType::Video)
        videoEnded = true;
      else if (major == MajorType::Audio)
        audioEnded = true;
      else
        ++emptyEnds;
    } else if (++emptyReads > kMaxEmptyReads) {
      return fail();
    }
    if (emptyEnds > 4 || (videoEnded && audioEnded))
      return finish();
  }
}

} // namespace media
