/*
 * Opens a file through the fd-based I/O with FFmpeg's demuxer restricted to a list of containers,
 * the file protocol only, and no nested opens. It picks the first non-cover-art video stream and
 * the first audio stream. The caller then chooses one video output, either BGRA at the coded size,
 * turned upright from the display matrix, or 8-bit 4:2:0 at a chosen even size, and may select
 * audio with PCM output. readSample alternates between taking an already decoded frame and feeding
 * one packet, for at most 256 steps. Converted samples point into buffers owned by Private that
 * later reads reuse. A packet refused by a full decoder is held and resent first.
 */
#include "host/media/media_source_reader.h"

#include "host/media/media_file_io.h"
#include "host/media/media_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace media {

namespace {
// Containers a picked video may come in. Playlists, concatenation lists, image
// sequences and raw streams are not among them.
constexpr const char *kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,asf,mpeg,mpegts,flv,ogg,dv,mxf";

// Packets a single read may consume before it gives up with an empty read.
constexpr int kPacketsPerRead = 256;

// Frame size limits: a side up to 16384 and at most 64 Mi pixels (256 MiB per frame).
constexpr uint32_t kMaxSide = 16384;
// 64 Mi pixels at 4 bytes each is 256 MiB per frame.
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

constexpr AVRational kHundredNs{1, 10000000};

// Nested opens (external references, playlists) are refused outright.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
  // Answers every attempt by the demuxer to open a second file with a permission error.
  return AVERROR(EPERM);
}

void quietLogs() {
  static std::once_flag once;
  // The log level is process-wide, so it is set once.
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Maps a stream's matrix to a swscale coefficient table; every value not listed, unspecified
// included, uses BT.601.
int swsColorspace(AVColorSpace space) {
  switch (space) {
  case AVCOL_SPC_BT709:
    return SWS_CS_ITU709;
  case AVCOL_SPC_FCC:
    return SWS_CS_FCC;
  case AVCOL_SPC_SMPTE240M:
    return SWS_CS_SMPTE240M;
  case AVCOL_SPC_BT2020_NCL:
  case AVCOL_SPC_BT2020_CL:
    return SWS_CS_BT2020;
  default:
    return SWS_CS_ITU601;
  }
}

// Clockwise turn, in quarter turns, that shows the stream upright.
int quarterTurns(const AVStream *st) {
  size_t size = 0;
  const uint8_t *data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A display matrix is nine 32-bit values; anything shorter counts as no rotation.
  if (!data || size < 9 * sizeof(int32_t))
    return 0;
  int32_t matrix[9];
  std::memcpy(matrix, data, sizeof(matrix));
  const double angle = av_display_rotation_get(matrix);
  if (std::isnan(angle))
    return 0;
  // FFmpeg reports the angle counterclockwise. Example: -90 gives 1 turn, 90 gives lround(-1) % 4
  // = -1 and then 3, and 180 gives -2 and then 2.
  const double clockwise = -angle;
  long turns = std::lround(clockwise / 90.0) % 4;
  if (turns < 0)
    turns += 4;
  return int(turns);
}

// Decoding state of one chosen stream.
struct StreamState {
  int index = -1; // in the container
  AVStream *stream = nullptr;
  AVCodecContext *decoder = nullptr;
  bool selected = false;
  bool ended = false; // end of stream reported
  // The expected time of the next frame in 100 ns units, used when a frame has no timestamp and
  // for the end-of-stream answer.
  int64_t nextTime = 0;
};
} // namespace

struct MediaSourceReader::Private {
  int fd = -1;
  AVIOContext *io = nullptr;
  AVFormatContext *format = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  // While true, packet is not unreferenced, so the next feed resends it to heldStream's decoder.
  bool holding = false; // packet waits for a decoder that was full
  int heldStream = -1;
  bool demuxEnded = false;

  StreamState video, audio;
  int turns = 0;
  // Stays 0 when the stream's size is outside the limits, which makes both video output setters
  // refuse.
  uint32_t codedWidth = 0, codedHeight = 0; // before the rotation

  // Video output.
  SwsContext *sws = nullptr;
  // The colour details last given to sws, so they are set again only when they change; -1 forces
  // the first setting.
  int swsSpace = -1, swsRange = -1;
  AVFrame *rgb = nullptr;
  // Packed turned BGRA, sized once when the output is chosen and there is a turn.
  std::vector<uint8_t> turned;

  // 4:2:0 output: a decoded picture handed on as it is, or one made here.
  bool yuv = false;
  uint32_t outWidth = 0, outHeight = 0;
  bool fullRange = false; // the range the pictures handed on keep
  // Takes over the decoder's own picture on the no-copy path.
  AVFrame *passed = nullptr;
  AVFrame *converted = nullptr; // same size as decoded, 4:2:0
  AVFrame *made = nullptr;      // output size, turned and scaled

  // Audio output.
  PcmType pcm;
  AVChannelLayout pcmLayout{};
  SwrContext *swr = nullptr;
  // The resampler's input format, rate and layout, which decide whether it can be reused.
  int swrFormat = -1, swrRate = -1;
  AVChannelLayout swrLayout{};
  // Set once the resampler has been flushed at the audio end, so the flush runs only once.
  bool swrDrained = false;
  std::vector<uint8_t> samples;

  // The format context is closed before the custom I/O and fd, which it neither owns nor closes.
  ~Private() {
    sws_freeContext(sws);
    swr_free(&swr);
    av_channel_layout_uninit(&pcmLayout);
    av_channel_layout_uninit(&swrLayout);
    av_frame_free(&rgb);
    av_frame_free(&passed);
    av_frame_free(&converted);
    av_frame_free(&made);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video.decoder);
    avcodec_free_context(&audio.decoder);
    avformat_close_input(&format);
    closeFileIo(io);
    if (fd >= 0)
      ::close(fd);
  }

  // Packets of streams not selected map to null and are dropped.
  StreamState *byContainerIndex(int i) {
    if (video.selected && i == video.index)
      return &video;
    if (audio.selected && i == audio.index)
      return &audio;
    return nullptr;
  }

  // AVDISCARD_ALL lets the demuxer skip streams that are not selected; run again whenever the
  // selection changes.
  void updateDiscards() {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const bool wanted =
          (video.selected && int(i) == video.index) || (audio.selected && int(i) == audio.index);
      format->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
  }

  // Called once per stream, the first time an output is set for it; frameThreads is true for video
  // and false for audio.
  bool openDecoder(StreamState &s, bool frameThreads) {
    const AVCodec *codec = avcodec_find_decoder(s.stream->codecpar->codec_id);
    if (!codec)
      return false;
    s.decoder = avcodec_alloc_context3(codec);
    if (!s.decoder || avcodec_parameters_to_context(s.decoder, s.stream->codecpar) < 0)
      return false;
    // Lets the decoder stamp frames in the stream's time base.
    s.decoder->pkt_timebase = s.stream->time_base;
    // Each frame thread keeps its own reference frames: a bound keeps a 1080p source's
    // memory the same on a machine with many cores.
    s.decoder->thread_count = int(std::clamp(sysconf(_SC_NPROCESSORS_ONLN), 1L, 4L));
    // Audio decoders get slice threads only.
    s.decoder->thread_type = frameThreads ? (FF_THREAD_FRAME | FF_THREAD_SLICE) : FF_THREAD_SLICE;
    return avcodec_open2(s.decoder, codec, nullptr) >= 0;
  }

  // Prefers the best-effort timestamp, then pts, then continues from the last frame, e.g. 9000 in
  // a 1/90000 time base gives 1,000,000 (0.1 s).
  int64_t frameTime(StreamState &s, const AVFrame *f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
      ts = f->pts;
    if (ts == AV_NOPTS_VALUE)
      return s.nextTime;
    return av_rescale_q(ts, s.stream->time_base, kHundredNs);
  }

  // Fills the answer's time and duration and moves nextTime past this frame; the caller sets the
  // picture itself.
  void answerVideo(ReadResult &r, const AVFrame *f) {
    const int64_t time = frameTime(video, f);
    int64_t duration = 0;
    if (f->pkt_duration > 0)
      duration = av_rescale_q(f->pkt_duration, video.stream->time_base, kHundredNs);
    video.nextTime = time + duration;
    r.ok = true;
    r.streamIndex = MediaSourceReader::FirstVideoStream;
    r.timestamp = time;
    r.hasSample = true;
    r.sample.duration = duration;
  }

  static bool isPlain420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }
  // Full range counts whether the frame says so or its format is a full-range 4:2:0, 4:2:2 or
  // 4:4:4 format.
  static bool isFullRange(const AVFrame *f) {
    return f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
           f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
  }

  // A 4:2:0 picture to write into: its own memory when nothing else holds it, else new
  // memory (the writer may still be encoding the last one).
  static bool writablePicture(AVFrame *&f, int width, int height) {
    // Reused when it has the same size and no other reference, i.e. the writer has let go of it.
    if (f && f->width == width && f->height == height && av_frame_is_writable(f))
      return true;
    if (!f)
      f = av_frame_alloc();
    if (!f)
      return false;
    // Drops only this reference; a reference the writer holds keeps the old memory alive while new
    // memory is allocated.
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    return av_frame_get_buffer(f, 0) >= 0;
  }

  // A picture that is not 8-bit 4:2:0 in the kept range becomes one, at its own size and
  // with its own matrix; only the sample layout (and a differing range) changes.
  const AVFrame *to420(const AVFrame *f) {
    const bool full = isFullRange(f);
    // Already plain 4:2:0 in the kept range (or with no range stated) goes on unchanged.
    if (isPlain420(f->format) && (full == fullRange || f->color_range == AVCOL_RANGE_UNSPECIFIED))
      return f;
    // A different context back from the cache needs its colour details set again, whatever the
    // cached keys say.
    SwsContext *before = sws;
    sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                               AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
      return nullptr;
    const int space = swsColorspace(f->colorspace);
    // Bit 0 is the input range and bit 1 the output range, e.g. full input to limited output gives
    // 1.
    const int range = (full ? 1 : 0) | (fullRange ? 2 : 0);
    if (sws != before || space != swsSpace || range != swsRange) {
      const int *coefficients = sws_getCoefficients(space);
      // Same coefficients on both sides, so only the range changes; brightness 0 and contrast and
      // saturation 1.0 in 16.16 fixed point.
      sws_setColorspaceDetails(sws, coefficients, full ? 1 : 0, coefficients, fullRange ? 1 : 0, 0, 1 << 16,
                               1 << 16);
      swsSpace = space;
      swsRange = range;
    }
    if (!writablePicture(converted, f->width, f->height))
      return nullptr;
    if (sws_scale(sws, f->data, f->linesize, 0, f->height, converted->data, converted->linesize) <= 0)
      return nullptr;
    return converted;
  }

  bool convertVideoYuv(ReadResult &r) {
    const AVFrame *f = frame;
    // Checked per frame, because a decoded frame's size can differ from the stream parameters
    // checked at open.
    if (f->width <= 0 || f->height <= 0 || uint32_t(f->width) > kMaxSide || uint32_t(f->height) > kMaxSide)
      return false;
    // Stamps time and duration first; a later failure here makes receive clear the whole answer.
    answerVideo(r, f);
    const uint32_t shownW = turns % 2 ? uint32_t(f->height) : uint32_t(f->width);
    const uint32_t shownH = turns % 2 ? uint32_t(f->width) : uint32_t(f->height);
    // Only untouched pictures qualify: no turn, the exact output size, plain 4:2:0 and the kept
    // range.
    if (turns == 0 && shownW == outWidth && shownH == outHeight && isPlain420(f->format) &&
        (isFullRange(f) == fullRange || f->color_range == AVCOL_RANGE_UNSPECIFIED)) {
      // The decoder's own picture goes on: no copy at all.
      av_frame_unref(passed);
      // Moving the picture out leaves frame empty, so the av_frame_unref in receive cannot release
      // what was handed on.
      av_frame_move_ref(passed, frame);
      r.sample.frame = passed;
      return true;
    }
    const AVFrame *in = to420(f);
    if (!in)
      return false;
    // A conversion alone suffices when no turn or scaling is needed.
    if (turns == 0 && shownW == outWidth && shownH == outHeight) {
      r.sample.frame = in;
      return true;
    }
    if (!writablePicture(made, int(outWidth), int(outHeight)))
      return false;
    made->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    for (int plane = 0; plane < 3; ++plane) {
      // Chroma planes are half size rounded up, e.g. width 1081 gives 541; outWidth and outHeight
      // are even, so the shift is exact.
      const uint32_t shift = plane == 0 ? 0 : 1;
      const Plane source{in->data[plane], in->linesize[plane], (uint32_t(in->width) + shift) >> shift,
                         (uint32_t(in->height) + shift) >> shift};
      if (!samplePlane(source, turns, made->data[plane], made->linesize[plane], outWidth >> shift,
                       outHeight >> shift))
        return false;
    }
    r.sample.frame = made;
    return true;
  }

  // BGRA is always produced at the coded size; a decoded frame of another size is scaled to it,
  // because rgb and turned were sized once.
  bool convertVideo(ReadResult &r) {
    if (yuv)
      return convertVideoYuv(r);
    const AVFrame *f = frame;
    if (f->width <= 0 || f->height <= 0)
      return false;
    sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), int(codedWidth),
                               int(codedHeight), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
      return false;
    const int space = swsColorspace(f->colorspace);
    const int range = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (space != swsSpace || range != swsRange) {
      // The input uses its own matrix and range; the BGRA output uses the default coefficients at
      // full range.
      sws_setColorspaceDetails(sws, sws_getCoefficients(space), range, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                               0, 1 << 16, 1 << 16);
      swsSpace = space;
      swsRange = range;
    }
    if (sws_scale(sws, f->data, f->linesize, 0, f->height, rgb->data, rgb->linesize) <= 0)
      return false;

    answerVideo(r, f);
    if (turns == 0) {
      r.sample.data = rgb->data[0];
      // The size is linesize times height, so it includes row padding; defaultStride reports the
      // same linesize here.
      r.sample.size = size_t(rgb->linesize[0]) * codedHeight;
      return true;
    }
    turnFrame();
    r.sample.data = turned.data();
    r.sample.size = turned.size();
    return true;
  }

  // Turns the converted frame clockwise by the stream's quarter turns into `turned`.
  void turnFrame() {
    // Reads the BGRA frame as 32-bit pixels through memcpy and writes packed rows into turned.
    const uint32_t w = codedWidth, h = codedHeight;
    const uint8_t *src = rgb->data[0];
    const size_t pitch = size_t(rgb->linesize[0]);
    auto *out = reinterpret_cast<uint32_t *>(turned.data());
    auto pixel = [&](uint32_t x, uint32_t y) {
      uint32_t v;
      std::memcpy(&v, src + size_t(y) * pitch + size_t(x) * 4, 4);
      return v;
    };
    // Half a turn keeps the sides and reverses both axes.
    if (turns == 2) {
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          out[size_t(y) * w + x] = pixel(w - 1 - x, h - 1 - y);
      return;
    }
    // Shown size is h x w; walk in tiles so both sides stay in cache.
    const uint32_t ow = h, oh = w;
    constexpr uint32_t tile = 32;
    // Each 32x32 output tile is filled by sampling stored (y, h - 1 - x) for one turn, or stored
    // (w - 1 - y, x) for three turns.
    for (uint32_t ty = 0; ty < oh; ty += tile)
      for (uint32_t tx = 0; tx < ow; tx += tile)
        for (uint32_t y = ty; y < std::min(oh, ty + tile); ++y)
          for (uint32_t x = tx; x < std::min(ow, tx + tile); ++x)
            out[size_t(y) * ow + x] = turns == 1 ? pixel(y, h - 1 - x) : pixel(w - 1 - y, x);
  }

  // Rebuilds the resampler only when the input format, rate or layout changes. Output is always
  // 16-bit interleaved at pcm.sampleRate in pcmLayout.
  bool setUpResampler(const AVFrame *f) {
    AVChannelLayout in{};
    // An unordered or invalid layout is replaced by the default layout for its channel count.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
      av_channel_layout_default(&in, f->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
      return false;
    if (in.nb_channels <= 0) {
      av_channel_layout_uninit(&in);
      return false;
    }
    // Reusing the resampler keeps samples it buffered between frames.
    if (swr && swrFormat == f->format && swrRate == f->sample_rate &&
        av_channel_layout_compare(&in, &swrLayout) == 0) {
      av_channel_layout_uninit(&in);
      return true;
    }
    swr_free(&swr);
    const int ok = swr_alloc_set_opts2(&swr, &pcmLayout, AV_SAMPLE_FMT_S16, pcm.sampleRate, &in,
                                       AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    if (ok < 0 || !swr || swr_init(swr) < 0) {
      av_channel_layout_uninit(&in);
      swr_free(&swr);
      return false;
    }
    swrFormat = f->format;
    swrRate = f->sample_rate;
    av_channel_layout_uninit(&swrLayout);
    // The struct copy moves in's allocation into swrLayout, which now frees it, so in is not
    // uninitialised here.
    swrLayout = in;
    return true;
  }

  // Converts `count` input samples (or drains the resampler when input is null).
  bool resample(const uint8_t **input, int count, ReadResult &r, int64_t time) {
    // An upper bound on the output for count inputs plus whatever the resampler still buffers.
    const int room = swr_get_out_samples(swr, count);
    if (room < 0)
      return false;
    const size_t bytesPerFrame = size_t(pcm.channels) * 2;
    // At least one sample frame, so the buffer has memory even when room is 0.
    samples.resize(std::max<size_t>(size_t(room) * bytesPerFrame, bytesPerFrame));
    uint8_t *out[1] = {samples.data()};
    const int made = swr_convert(swr, out, room, input, count);
    if (made < 0)
      return false;
    // Duration follows the samples made, e.g. 1024 at 48000 Hz gives 213,333.
    const int64_t duration = av_rescale(made, 10000000, pcm.sampleRate);
    audio.nextTime = time + duration;
    r.ok = true;
    r.streamIndex = MediaSourceReader::FirstAudioStream;
    r.timestamp = time;
    // A resampler that kept everything buffered gives an ok answer with no sample.
    r.hasSample = made > 0;
    r.sample.data = samples.data();
    r.sample.size = size_t(made) * bytesPerFrame;
    r.sample.duration = duration;
    return true;
  }

  // Timestamps come from the decoded frame, or continue from the last one.
  bool convertAudio(ReadResult &r) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || !setUpResampler(frame))
      return false;
    return resample(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, r,
                    frameTime(audio, frame));
  }

  // Takes a decoded frame from the stream when one is ready. True when r holds an
  // answer (a sample, the stream's end, or a failure).
  bool receive(StreamState &s, ReadResult &r) {
    // Frame is shared by both streams and is empty again before this returns.
    const int ret = avcodec_receive_frame(s.decoder, frame);
    if (ret == 0) {
      const bool ok = &s == &video ? convertVideo(r) : convertAudio(r);
      // After the no-copy video path, frame is already empty.
      av_frame_unref(frame);
      if (!ok)
        r = ReadResult{};
      // A resampler still filling up gives no samples yet: keep reading.
      return !ok || r.hasSample;
    }
    if (ret == AVERROR(EAGAIN))
      return false;
    if (ret == AVERROR_EOF) {
      // At the decoder's end, audio first flushes the resampler once. When that gives samples they
      // are answered, and a later call that meets EOF again reports the end.
      if (&s == &audio && swr && !swrDrained) {
        swrDrained = true;
        if (!resample(nullptr, 0, r, audio.nextTime)) {
          r = ReadResult{};
          return true;
        }
        if (r.hasSample)
          return true;
        r = ReadResult{};
      }
      // The end is reported with ok set and the stream's next expected time.
      s.ended = true;
      r.ok = true;
      r.streamIndex =
          &s == &video ? MediaSourceReader::FirstVideoStream : MediaSourceReader::FirstAudioStream;
      r.endOfStream = true;
      r.timestamp = s.nextTime;
      return true;
    }
    // A frame the decoder could not rebuild is skipped, as players do.
    return false;
  }

  // Streams that are not selected, have no decoder or have ended are never wanted.
  bool wants(int which, const StreamState &s) const {
    if (!s.selected || !s.decoder || s.ended)
      return false;
    if (which == MediaSourceReader::AnyStream)
      return true;
    // A request for one kind wants only that stream, e.g. FirstAudioStream never wants video.
    return (which == MediaSourceReader::FirstVideoStream) == (&s == &video);
  }

  // Feeds one packet to its decoder. False on a failure of the file or a decoder.
  bool feed(int which) {
    // A held packet is resent before anything new is read; if its stream is no longer selected,
    // ret stays 0 and the packet is dropped.
    if (holding) {
      StreamState *s = byContainerIndex(heldStream);
      // A stream without a decoder also leaves ret at 0, so its held packet is dropped.
      const int ret = s && s->decoder ? avcodec_send_packet(s->decoder, packet) : 0;
      // Still full: its frames are taken first on the next step (the read's step limit
      // keeps a decoder that never takes it from looping forever).
      if (ret == AVERROR(EAGAIN))
        return true;
      holding = false;
      av_packet_unref(packet);
      // A packet the decoder refuses as broken is skipped, as players do.
      return ret != AVERROR(ENOMEM);
    }
    // After the demuxer's end nothing is read. True while a wanted stream can still give frames;
    // false once none can, which makes readSample fail.
    if (demuxEnded)
      return wants(which, video) || wants(which, audio);
    const int ret = av_read_frame(format, packet);
    if (ret == AVERROR_EOF) {
      demuxEnded = true;
      // Null packets put every opened decoder into draining, so their last frames come out before
      // EOF.
      for (StreamState *s : {&video, &audio})
        if (s->selected && s->decoder)
          avcodec_send_packet(s->decoder, nullptr);
      return true;
    }
    if (ret < 0)
      return false;
    StreamState *s = byContainerIndex(packet->stream_index);
    // Packets of streams not wanted by this read are dropped.
    if (!s || !wants(which, *s) || !s->decoder) {
      av_packet_unref(packet);
      return true;
    }
    const int sent = avcodec_send_packet(s->decoder, packet);
    // A full decoder must give frames first; the packet is kept for the next feed.
    if (sent == AVERROR(EAGAIN)) {
      holding = true;
      heldStream = packet->stream_index;
      return true;
    }
    av_packet_unref(packet);
    // Only out of memory fails the read; any other refusal skips the packet.
    return sent != AVERROR(ENOMEM);
  }
};

MediaSourceReader::MediaSourceReader() : d(std::make_unique<Private>()) {}
MediaSourceReader::~MediaSourceReader() = default;

// Any null return below still frees everything, the fd included, through the reader's destructor.
std::unique_ptr<MediaSourceReader> MediaSourceReader::open(const QString &path) {
  quietLogs();
  std::unique_ptr<MediaSourceReader> reader(new MediaSourceReader());
  Private &p = *reader->d;
  p.fd = openRegularFileForReading(path);
  if (p.fd < 0)
    return nullptr;
  p.io = openFileIo(p.fd, false);
  p.format = avformat_alloc_context();
  p.packet = av_packet_alloc();
  p.frame = av_frame_alloc();
  if (!p.io || !p.format || !p.packet || !p.frame)
    return nullptr;
  p.format->pb = p.io;
  p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  p.format->io_open = refuseNestedOpen;
  // The context frees these strings itself, so they are duplicated with av_strdup.
  p.format->format_whitelist = av_strdup(kFormatWhitelist);
  p.format->protocol_whitelist = av_strdup("file");
  AVDictionary *options = nullptr;
  // MOV options: no data references and no absolute paths, so the demuxer has no reason to open
  // other files.
  av_dict_set(&options, "enable_drefs", "0", 0);
  av_dict_set(&options, "use_absolute_path", "0", 0);
  const int opened = avformat_open_input(&p.format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    p.format = nullptr; // freed by avformat_open_input on failure
    return nullptr;
  }
  if (avformat_find_stream_info(p.format, nullptr) < 0)
    return nullptr;
  for (unsigned i = 0; i < p.format->nb_streams; ++i) {
    AVStream *st = p.format->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    // Video streams that are attached pictures (cover art) are skipped.
    if (type == AVMEDIA_TYPE_VIDEO && p.video.index < 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      p.video.index = int(i);
      p.video.stream = st;
    } else if (type == AVMEDIA_TYPE_AUDIO && p.audio.index < 0) {
      p.audio.index = int(i);
      p.audio.stream = st;
    }
  }
  if (p.video.stream) {
    p.video.selected = true;
    p.turns = quarterTurns(p.video.stream);
    const AVCodecParameters *par = p.video.stream->codecpar;
    // A size outside the limits leaves the coded size 0, so the stream can be queried but not
    // decoded.
    if (par->width > 0 && par->height > 0 && uint32_t(par->width) <= kMaxSide &&
        uint32_t(par->height) <= kMaxSide && uint64_t(par->width) * uint64_t(par->height) <= kMaxPixels) {
      p.codedWidth = uint32_t(par->width);
      p.codedHeight = uint32_t(par->height);
    }
  }
  // Only video is wanted at first; audio waits for selectAudio.
  p.updateDiscards();
  return reader;
}

// The size is reported as shown after the turn. The frame rate is the average one, otherwise the
// base rate, otherwise the type's default.
bool MediaSourceReader::nativeVideoType(VideoType &type) const {
  if (!d->video.stream)
    return false;
  type = {};
  const bool sideways = d->turns % 2 == 1;
  type.width = sideways ? d->codedHeight : d->codedWidth;
  type.height = sideways ? d->codedWidth : d->codedHeight;
  AVRational rate = d->video.stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0)
    rate = d->video.stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    type.frameRateNumerator = rate.num;
    type.frameRateDenominator = rate.den;
  }
  return true;
}

// BGRA and 4:2:0 outputs exclude each other; the buffers are made on the first call only.
bool MediaSourceReader::setVideoOutputRgb32() {
  Private &p = *d;
  if (!p.video.stream || p.codedWidth == 0 || p.codedHeight == 0 || p.yuv)
    return false;
  if (!p.video.decoder && !p.openDecoder(p.video, true))
    return false;
  if (!p.rgb) {
    p.rgb = av_frame_alloc();
    if (!p.rgb)
      return false;
    p.rgb->format = AV_PIX_FMT_BGRA;
    p.rgb->width = int(p.codedWidth);
    p.rgb->height = int(p.codedHeight);
    if (av_frame_get_buffer(p.rgb, 0) < 0)
      return false;
    // The turned buffer is needed, and made, only when there is a turn.
    if (p.turns != 0)
      p.turned.assign(size_t(p.codedWidth) * p.codedHeight * 4, 0);
  }
  return true;
}

// Refused after BGRA was chosen, and for odd sizes, sizes below 2 or sides above 16384.
bool MediaSourceReader::setVideoOutputYuv420(uint32_t width, uint32_t height) {
  Private &p = *d;
  if (!p.video.stream || p.codedWidth == 0 || p.codedHeight == 0 || p.rgb || width < 2 || height < 2 ||
      width % 2 || height % 2 || width > kMaxSide || height > kMaxSide)
    return false;
  if (!p.video.decoder && !p.openDecoder(p.video, true))
    return false;
  p.passed = av_frame_alloc();
  if (!p.passed)
    return false;
  p.yuv = true;
  p.outWidth = width;
  p.outHeight = height;
  const AVCodecParameters *par = p.video.stream->codecpar;
  // The kept range is decided once here from the stream parameters; every later picture is
  // converted to it.
  p.fullRange = par->color_range == AVCOL_RANGE_JPEG || par->format == AV_PIX_FMT_YUVJ420P ||
                par->format == AV_PIX_FMT_YUVJ422P || par->format == AV_PIX_FMT_YUVJ444P;
  return true;
}

// The range reported is the kept one, so it is limited until the 4:2:0 output has been set.
VideoColour MediaSourceReader::videoColour() const {
  VideoColour colour;
  if (!d->video.stream)
    return colour;
  const AVCodecParameters *par = d->video.stream->codecpar;
  colour.space = par->color_space;
  colour.range = d->fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  colour.primaries = par->color_primaries;
  colour.transfer = par->color_trc;
  // 4:2:0 keeps no matrix of its own for RGB-coded or unusual streams: the common one.
  if (colour.space == AVCOL_SPC_RGB || colour.space == AVCOL_SPC_RESERVED || colour.space >= AVCOL_SPC_NB)
    colour.space = AVCOL_SPC_UNSPECIFIED;
  if (colour.primaries == AVCOL_PRI_RESERVED0 || colour.primaries == AVCOL_PRI_RESERVED ||
      colour.primaries >= AVCOL_PRI_NB)
    colour.primaries = AVCOL_PRI_UNSPECIFIED;
  if (colour.transfer == AVCOL_TRC_RESERVED0 || colour.transfer == AVCOL_TRC_RESERVED ||
      colour.transfer >= AVCOL_TRC_NB)
    colour.transfer = AVCOL_TRC_UNSPECIFIED;
  return colour;
}

// A turned frame is packed at its shown width, e.g. 1920x1080 turned once gives 1080 * 4 = 4320.
// Otherwise it is the BGRA frame's linesize once that frame exists.
int64_t MediaSourceReader::defaultStride() const {
  if (d->turns != 0)
    return int64_t(d->turns % 2 == 1 ? d->codedHeight : d->codedWidth) * 4;
  return d->rgb ? int64_t(d->rgb->linesize[0]) : int64_t(d->codedWidth) * 4;
}

bool MediaSourceReader::selectAudio() {
  if (!d->audio.stream)
    return false;
  d->audio.selected = true;
  d->updateDiscards();
  return true;
}

// The stream's rate and channel count come from its parameters, or from the opened decoder when
// the parameters lack them.
bool MediaSourceReader::setAudioOutputPcm() {
  Private &p = *d;
  if (!p.audio.selected)
    return false;
  if (!p.audio.decoder && !p.openDecoder(p.audio, false))
    return false;
  const AVCodecParameters *par = p.audio.stream->codecpar;
  const int rate = par->sample_rate > 0 ? par->sample_rate : p.audio.decoder->sample_rate;
  const int channels =
      par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : p.audio.decoder->ch_layout.nb_channels;
  // Rates other than 44100 and 48000 go to 48000 when above 44100, else to 44100, e.g. 96000 gives
  // 48000 and 22050 gives 44100.
  if (rate <= 0 || channels <= 0)
    return false;
  // The AAC encoder is fed what players everywhere take: 44.1 or 48 kHz, one or two
  // channels. Anything else is converted here.
  p.pcm.sampleRate = (rate == 44100 || rate == 48000) ? rate : (rate > 44100 ? 48000 : 44100);
  // Mono stays mono; every other count becomes stereo, e.g. 6 channels are mixed down to 2.
  p.pcm.channels = channels == 1 ? 1 : 2;
  av_channel_layout_uninit(&p.pcmLayout);
  av_channel_layout_default(&p.pcmLayout, p.pcm.channels);
  return true;
}

PcmType MediaSourceReader::currentPcmType() const {
  return d->pcm;
}

MajorType MediaSourceReader::majorType(int streamIndex) const {
  if (streamIndex == FirstVideoStream && d->video.selected)
    return MajorType::Video;
  if (streamIndex == FirstAudioStream && d->audio.selected)
    return MajorType::Audio;
  return MajorType::Unknown;
}

// Fails at once when the requested stream has no output set. Each step first asks every wanted
// stream for a decoded frame and then feeds one packet. After 256 steps the read gives up.
ReadResult MediaSourceReader::readSample(int streamIndex) {
  Private &p = *d;
  if ((streamIndex == FirstVideoStream && !p.rgb && !p.yuv) ||
      (streamIndex == FirstAudioStream && p.pcm.sampleRate == 0))
    return {};
  for (int step = 0; step < kPacketsPerRead; ++step) {
    for (StreamState *s : {&p.video, &p.audio}) {
      if (!p.wants(streamIndex, *s))
        continue;
      // With AnyStream, a stream whose output is not set is never decoded into an answer.
      if (s == &p.video && !p.rgb && !p.yuv)
        continue;
      if (s == &p.audio && p.pcm.sampleRate == 0)
        continue;
      ReadResult r;
      if (p.receive(*s, r))
        return r;
    }
    if (!p.feed(streamIndex))
      return {};
  }
  // Ok with no sample and no end tells the caller to read again.
  ReadResult empty;
  empty.ok = true;
  return empty;
}

} // namespace media
