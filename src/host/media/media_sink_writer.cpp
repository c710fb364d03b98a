/*
 * Writes an MP4 through FFmpeg, with a libx264 video encoder and an AAC audio encoder. The call
 * order is create with an fd, add the video stream (required) and optionally audio, then
 * beginWriting to write the header and start one worker thread. writeVideo and writeAudio check
 * their input, stamp times and queue jobs that the worker encodes and muxes. finalize lets the
 * worker empty the queue, flushes both encoders, writes the trailer and closes the fd. The caller
 * and the worker share the queue and the stopping and failed flags under one mutex and condition
 * variable. Once any job fails, every later enqueue refuses.
 */
#include "host/media/media_sink_writer.h"

#include "host/media/media_file_io.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace media {

namespace {
// Caller times and durations are in these 100 ns units and are rescaled to each encoder's clock.
constexpr AVRational kHundredNs{1, 10000000};
// A clock fine enough for any frame rate and any variable timing.
constexpr AVRational kVideoClock{1, 90000};
// Frames waiting for the encoder: enough to keep it busy while the next frame is decoded.
constexpr size_t kQueueDepth = 3;
// The encoder's memory grows with its threads and its look-ahead (a frame of each per
// picture in flight): 4 threads and 20 frames hold a 1080p transcode near 400 MiB on any
// number of cores, and run faster than the automatic choice on 4 cores.
constexpr int kMaxEncoderThreads = 4;
// Given as a string because it goes through the encoder's option dictionary.
constexpr const char *kLookAheadFrames = "20";

// A video job carries a new reference to the caller's picture; an audio job carries its own copy
// of the PCM bytes.
struct Job {
  AVFrame *frame = nullptr; // a video frame in the encoder's format; null for sound
  std::vector<uint8_t> pcm;
  // For audio, only the first job's time is used, to seed nextPts.
  int64_t time = 0;
};
} // namespace

struct MediaSinkWriter::Private {
  int fd = -1;
  AVIOContext *io = nullptr;
  AVFormatContext *out = nullptr;
  AVPacket *packet = nullptr;
  bool begun = false;
  bool finished = false;

  struct Video {
    AVStream *stream = nullptr;
    AVCodecContext *encoder = nullptr;
    uint32_t width = 0, height = 0;
    // The minimum value marks that no picture has been stamped yet.
    int64_t lastPts = std::numeric_limits<int64_t>::min();
  } video;

  struct Audio {
    AVStream *stream = nullptr;
    AVCodecContext *encoder = nullptr;
    SwrContext *swr = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    int channels = 0;
    // Counted in samples (encoder time base 1/sampleRate); unset until the first audio job, then
    // advanced by every frame sent.
    int64_t nextPts = AV_NOPTS_VALUE;
  } audio;

  // Encoding and muxing run on one worker thread of the writer, so that decoding and
  // converting the next frame overlaps with encoding this one. All encoder and muxer calls
  // happen there until finalize() has joined it.
  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> queue;
  bool stopping = false;
  bool failed = false;

  // stopping is set under the lock so the worker's wait predicate sees it. The worker returns only
  // once the queue is empty, so queued jobs finish before join. Without a started thread,
  // joinable() is false; a second call (the destructor after finalize) finds nothing to join.
  void stopWorker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (worker.joinable())
      worker.join();
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        // Stopping with jobs still queued does not return here: the queue is drained first.
        changed.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty())
          return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      // After a failure, later jobs are still popped and freed but not encoded, so callers blocked
      // in enqueue are woken and refused.
      bool ok;
      {
        std::lock_guard lock(mutex);
        ok = !failed;
      }
      if (ok)
        ok = job.frame ? encodeVideo(job.frame) : encodeAudio(job);
      av_frame_free(&job.frame);
      {
        std::lock_guard lock(mutex);
        if (!ok)
          failed = true;
      }
      // Wakes an enqueue waiting for room or for the failure flag.
      changed.notify_all();
    }
  }

  // Hands a job to the worker, waiting while the queue is full. False once the worker
  // has failed.
  bool enqueue(Job job) {
    std::unique_lock lock(mutex);
    // Blocks the caller while 3 jobs are waiting, which bounds the memory held by queued pictures.
    changed.wait(lock, [&] { return failed || queue.size() < kQueueDepth; });
    if (failed) {
      lock.unlock();
      // The job never reaches the queue, so its frame reference is released here.
      av_frame_free(&job.frame);
      return false;
    }
    queue.push_back(std::move(job));
    lock.unlock();
    changed.notify_all();
    return true;
  }

  bool encodeVideo(AVFrame *frame) {
    if (avcodec_send_frame(video.encoder, frame) < 0)
      return false;
    return drain(video.encoder, video.stream);
  }

  bool encodeAudio(const Job &job) {
    // Sample frames are bytes / (channels * 2), e.g. 4096 stereo bytes give 1024.
    const size_t count = job.pcm.size() / (size_t(audio.channels) * 2);
    // The first job fixes where audio starts, e.g. time 5,000,000 (0.5 s) at 48000 Hz gives pts
    // 24000; later job times are not used.
    if (audio.nextPts == AV_NOPTS_VALUE)
      audio.nextPts = av_rescale_q(job.time, kHundredNs, audio.encoder->time_base);
    uint8_t **planes = nullptr;
    // A planar float buffer for this job alone, freed after its samples reach the FIFO.
    if (av_samples_alloc_array_and_samples(&planes, nullptr, audio.channels, int(count),
                                           audio.encoder->sample_fmt, 0) < 0)
      return false;
    const uint8_t *in[1] = {job.pcm.data()};
    // The converter changes only the sample layout (16-bit interleaved to planar float); the rate
    // and channels were set equal in addAudioStream.
    const int made = swr_convert(audio.swr, planes, int(count), in, int(count));
    const bool stored =
        made >= 0 && av_audio_fifo_write(audio.fifo, reinterpret_cast<void **>(planes), made) == made;
    av_freep(&planes[0]);
    av_freep(&planes);
    // Only whole encoder frames leave the FIFO here; a remainder waits for more samples or for
    // finalize.
    return stored && encodeAudioFrames(false);
  }

  // The worker is stopped first so that no encoder or muxer call runs while these are freed.
  ~Private() {
    stopWorker();
    for (Job &job : queue)
      av_frame_free(&job.frame);
    avcodec_free_context(&video.encoder);
    avcodec_free_context(&audio.encoder);
    swr_free(&audio.swr);
    if (audio.fifo)
      av_audio_fifo_free(audio.fifo);
    av_frame_free(&audio.frame);
    av_packet_free(&packet);
    avformat_free_context(out);
    closeFileIo(io);
    if (fd >= 0)
      ::close(fd);
  }

  // Takes packets until the encoder wants input (EAGAIN) or is fully flushed (EOF).
  bool drain(AVCodecContext *encoder, AVStream *stream) {
    for (;;) {
      const int ret = avcodec_receive_packet(encoder, packet);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return true;
      if (ret < 0)
        return false;
      // Encoder clock to stream clock: the muxer may have replaced the stream's time base when it
      // wrote the header.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0)
        return false;
    }
  }

  // With last false only full frames are sent; with last true the short remainder goes too.
  // Example: 2500 samples and frame size 1024 send two frames and keep 452, which finalize sends
  // as one frame.
  bool encodeAudioFrames(bool last) {
    AVCodecContext *enc = audio.encoder;
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    // An encoder that reports no frame size gets frames of 1024 samples.
    while (av_audio_fifo_size(audio.fifo) >= frameSize || (last && av_audio_fifo_size(audio.fifo) > 0)) {
      const int count = std::min(frameSize, av_audio_fifo_size(audio.fifo));
      av_frame_unref(audio.frame);
      audio.frame->nb_samples = count;
      audio.frame->format = enc->sample_fmt;
      audio.frame->sample_rate = enc->sample_rate;
      if (av_channel_layout_copy(&audio.frame->ch_layout, &enc->ch_layout) < 0 ||
          av_frame_get_buffer(audio.frame, 0) < 0)
        return false;
      if (av_audio_fifo_read(audio.fifo, reinterpret_cast<void **>(audio.frame->data), count) != count)
        return false;
      audio.frame->pts = audio.nextPts;
      // The pts advances by the samples sent, so the audio track is contiguous from its first
      // time.
      audio.nextPts += count;
      if (avcodec_send_frame(enc, audio.frame) < 0 || !drain(enc, audio.stream))
        return false;
    }
    return true;
  }
};

MediaSinkWriter::MediaSinkWriter() : d(std::make_unique<Private>()) {}
MediaSinkWriter::~MediaSinkWriter() = default;

// From here the writer owns fd, so a null return after this point closes it through the writer's
// destructor; a negative fd is never closed.
std::unique_ptr<MediaSinkWriter> MediaSinkWriter::create(int fd) {
  std::unique_ptr<MediaSinkWriter> writer(new MediaSinkWriter());
  Private &p = *writer->d;
  p.fd = fd;
  if (fd < 0)
    return nullptr;
  p.io = openFileIo(fd, true);
  p.packet = av_packet_alloc();
  if (!p.io || !p.packet || avformat_alloc_output_context2(&p.out, nullptr, "mp4", nullptr) < 0 || !p.out)
    return nullptr;
  // With custom I/O the muxer writes through io and never opens or closes the file itself.
  p.out->pb = p.io;
  p.out->flags |= AVFMT_FLAG_CUSTOM_IO;
  return writer;
}

int MediaSinkWriter::addVideoStream(const VideoOutSettings &s) {
  Private &p = *d;
  // Refuses after the header, a second video stream, and sides that 4:2:0 cannot halve evenly or
  // that are below 2.
  if (p.begun || p.video.encoder || s.width < 2 || s.height < 2 || s.width % 2 || s.height % 2)
    return -1;
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  if (!codec)
    return -1;
  AVCodecContext *enc = p.video.encoder = avcodec_alloc_context3(codec);
  if (!enc)
    return -1;
  enc->width = int(s.width);
  enc->height = int(s.height);
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = kVideoClock;
  enc->framerate = AVRational{s.frameRateNumerator, s.frameRateDenominator};
  enc->sample_aspect_ratio = AVRational{1, 1};
  enc->field_order = AV_FIELD_PROGRESSIVE;
  enc->bit_rate = s.averageBitRate;
  enc->colorspace = AVColorSpace(s.colourSpace);
  // Only full range is kept as such; any other value is written as limited.
  enc->color_range = s.colourRange == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  enc->color_primaries = AVColorPrimaries(s.colourPrimaries);
  enc->color_trc = AVColorTransferCharacteristic(s.colourTransfer);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Threads are the smaller of 4 and the core count, e.g. 2 cores give 2 and 16 cores give 4.
  enc->thread_count = int(std::min<unsigned>(kMaxEncoderThreads, cores));
  // MP4 keeps the codec headers in the container, which this flag asks the encoder to provide.
  if (p.out->oformat->flags & AVFMT_GLOBALHEADER)
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "rc-lookahead", kLookAheadFrames, 0);
  const int opened = avcodec_open2(enc, codec, &options);
  // An option the encoder did not take stays in the dictionary.
  const bool allTaken = av_dict_count(options) == 0;
  av_dict_free(&options);
  if (opened < 0 || !allTaken)
    return -1;
  p.video.stream = avformat_new_stream(p.out, nullptr);
  if (!p.video.stream || avcodec_parameters_from_context(p.video.stream->codecpar, enc) < 0)
    return -1;
  // Only a request; drain rescales to whatever time base the muxer ends up using.
  p.video.stream->time_base = enc->time_base;
  p.video.stream->avg_frame_rate = enc->framerate;

  p.video.width = s.width;
  p.video.height = s.height;
  return p.video.stream->index;
}

int MediaSinkWriter::addAudioStream(const AudioOutSettings &s) {
  Private &p = *d;
  // Only mono and stereo are accepted, matching what the source reader produces.
  if (p.begun || p.audio.encoder || s.sampleRate <= 0 || s.channels < 1 || s.channels > 2)
    return -1;
  const AVCodec *codec = avcodec_find_encoder_by_name("aac");
  if (!codec)
    return -1;
  AVCodecContext *enc = p.audio.encoder = avcodec_alloc_context3(codec);
  if (!enc)
    return -1;
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->sample_rate = s.sampleRate;
  av_channel_layout_default(&enc->ch_layout, s.channels);
  // The settings give bytes per second, e.g. 16000 gives 128000 bit/s.
  enc->bit_rate = s.averageBytesPerSecond * 8;
  enc->time_base = AVRational{1, s.sampleRate};
  if (p.out->oformat->flags & AVFMT_GLOBALHEADER)
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(enc, codec, nullptr) < 0)
    return -1;
  p.audio.stream = avformat_new_stream(p.out, nullptr);
  if (!p.audio.stream || avcodec_parameters_from_context(p.audio.stream->codecpar, enc) < 0)
    return -1;
  p.audio.stream->time_base = enc->time_base;

  // The input side: 16-bit interleaved PCM of the same rate and channels.
  if (swr_alloc_set_opts2(&p.audio.swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &enc->ch_layout,
                          AV_SAMPLE_FMT_S16, enc->sample_rate, 0, nullptr) < 0 ||
      !p.audio.swr || swr_init(p.audio.swr) < 0)
    return -1;
  // The FIFO's first capacity is 4096 samples; it holds converted samples until a full encoder
  // frame is available.
  p.audio.fifo = av_audio_fifo_alloc(enc->sample_fmt, s.channels, 4096);
  p.audio.frame = av_frame_alloc();
  if (!p.audio.fifo || !p.audio.frame)
    return -1;
  p.audio.channels = s.channels;
  return p.audio.stream->index;
}

bool MediaSinkWriter::beginWriting() {
  Private &p = *d;
  // A video stream is required before the header; audio is optional.
  if (p.begun || !p.video.encoder)
    return false;
  if (avformat_write_header(p.out, nullptr) < 0)
    return false;
  p.begun = true;
  // Capturing p by reference is sound only because Private's destructor joins the thread before
  // anything is freed.
  p.worker = std::thread([&p] { p.work(); });
  return true;
}

bool MediaSinkWriter::writeVideo(int stream, int64_t time, int64_t duration, const AVFrame *frame) {
  Private &p = *d;
  auto &v = p.video;
  // The picture must have the stream's size and be 8-bit 4:2:0 in either range flavour.
  if (!p.begun || p.finished || !v.stream || stream != v.stream->index || !frame ||
      frame->width != int(v.width) || frame->height != int(v.height) ||
      (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P))
    return false;
  // A reference, not a copy: the encoding thread reads the caller's picture.
  Job job;
  job.frame = av_frame_alloc();
  if (!job.frame || av_frame_ref(job.frame, frame) < 0) {
    av_frame_free(&job.frame);
    return false;
  }
  // Nothing of the source's coding decisions or attached data reaches the encoder: no
  // forced picture types, no side data (captions, user data), no tags.
  job.frame->pict_type = AV_PICTURE_TYPE_NONE;
  job.frame->key_frame = 0;
  while (job.frame->nb_side_data > 0)
    av_frame_remove_side_data(job.frame, job.frame->side_data[0]->type);
  av_dict_free(&job.frame->metadata);
  job.frame->sample_aspect_ratio = AVRational{1, 1};
  // The full-range 4:2:0 format is relabelled as the plain one the encoder was opened with; the
  // stream's range comes from the encoder settings.
  job.frame->format = AV_PIX_FMT_YUV420P;
  // Rounded to the nearest tick, e.g. 333,333 (1/30 s) becomes 3000 at 90 kHz.
  int64_t pts = av_rescale_q(time, kHundredNs, kVideoClock);
  // The muxer needs rising times; a repeated or backward time follows the previous one.
  if (v.lastPts != std::numeric_limits<int64_t>::min() && pts <= v.lastPts)
    pts = v.lastPts + 1;
  // A repeated time is nudged one tick past the previous one, e.g. 3000 then 3000 become 3000 and
  // 3001.
  v.lastPts = pts;
  job.frame->pts = pts;
  // An unknown or zero duration is passed on as 0.
  job.frame->pkt_duration = duration > 0 ? av_rescale_q(duration, kHundredNs, kVideoClock) : 0;
  job.time = time;
  return p.enqueue(std::move(job));
}

bool MediaSinkWriter::writeAudio(int stream, int64_t time, const uint8_t *pcm, size_t size) {
  Private &p = *d;
  auto &a = p.audio;
  const size_t frameBytes = size_t(a.channels) * 2;
  // Only whole sample frames are accepted, e.g. 10 stereo bytes (frame 4 bytes) are refused.
  if (!p.begun || p.finished || !a.stream || stream != a.stream->index || (size && !pcm) || size % frameBytes)
    return false;
  const size_t count = size / frameBytes;
  // Empty input succeeds without a job.
  if (count == 0)
    return true;
  // Keeps count and count * 4 bytes per float sample within int for the int-sized conversion
  // calls.
  if (count > size_t(std::numeric_limits<int>::max() / 4))
    return false;
  Job job;
  job.pcm.assign(pcm, pcm + size);
  job.time = time;
  return p.enqueue(std::move(job));
}

// Only the first call does anything; a later one answers false.
bool MediaSinkWriter::finalize() {
  Private &p = *d;
  if (p.finished)
    return false;
  p.finished = true;
  p.stopWorker(); // finishes the queued frames first
  // Reading failed without the lock is fine here, because the worker has been joined.
  bool ok = p.begun && !p.failed;
  // Audio first: the FIFO's remainder is sent, then a null frame flushes the encoder.
  if (ok && p.audio.encoder) {
    ok = p.encodeAudioFrames(true) && avcodec_send_frame(p.audio.encoder, nullptr) >= 0 &&
         p.drain(p.audio.encoder, p.audio.stream);
  }
  if (ok && p.video.encoder)
    ok = avcodec_send_frame(p.video.encoder, nullptr) >= 0 && p.drain(p.video.encoder, p.video.stream);
  // The trailer is still written whenever the header was, and its result is combined with earlier
  // failures.
  if (p.begun)
    ok = av_write_trailer(p.out) >= 0 && ok;
  if (p.io) {
    avio_flush(p.io);
    // Write errors from buffered output show up only in the context's error field after the flush.
    ok = ok && p.io->error == 0;
  }
  // Closed before the fd; afterwards the destructor finds io null and fd -1, so nothing is freed
  // or closed twice.
  closeFileIo(p.io);
  if (p.fd >= 0) {
    ok = ::close(p.fd) == 0 && ok;
    p.fd = -1;
  }
  return ok;
}

} // namespace media
