/*
 * Turns method-channel calls into an H.264 MP4 file. The handler checks argument types and queues
 * a request; the worker runs it against one process-wide session and sends the outcome back as a
 * reply. A session is driven as Begin, then Append with rising indices, then Finish or Cancel.
 * State holds the FFmpeg objects between those calls, and a non-null format context is what marks
 * a session as open. Output goes to a temporary file beside the target, and the target changes
 * only at the rename that ends Finish.
 */
#include "runner/media/video_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "runner/runner_hooks.h"
#include "runner/view_window.h"

namespace vellicor {
namespace {

// libx264 takes neither side above 16384 pixels here; a frame must also fit a signed 32-bit size.
constexpr std::int32_t kMaxSide = 16384;
constexpr std::int64_t kMaxFrameBytes = 0x7FFFFFFF;

void logLine(const std::string& text) {
  std::fprintf(stderr, "[video_encoder] %s\n", text.c_str());
  std::fflush(stderr);
}

// The target's name as the temporary file's name carries it: cut at a character boundary so
// that "." + name + ".xxxxxxxx.part" still fits the longest file name (255 bytes).
std::string temporaryStem(std::string name) {
  // One byte for the leading dot and 14 for the suffix leave 240 for the name.
  constexpr std::size_t kRoom = 255 - 1 - 14;
  if (name.size() <= kRoom) return name;
  // name[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut would split a character, so n steps back to that character's first byte. With one ASCII
  // byte followed by two-byte characters, offset 240 is a continuation byte and the cut moves to
  // 239.
  std::size_t n = kRoom;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  name.resize(n);
  return name;
}

// A new file beside `target`, created exclusively; empty on failure (errno set).
std::string createTemporaryBeside(const std::string& target) {
  const std::filesystem::path path(target);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[32];
    // The mask keeps 32 bits, so the suffix has exactly eight hex digits, the length that
    // temporaryStem reserves.
    std::snprintf(suffix, sizeof suffix, ".%08" PRIx64 ".part", random() & 0xFFFFFFFFu);
    std::filesystem::path candidate = path.parent_path() / ("." + temporaryStem(path.filename().string()) + suffix);
    // O_EXCL makes the call fail if the name already exists, even as a link, so another file is
    // never opened here. The descriptor is closed at once because FFmpeg later opens the file by
    // name.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate.string();
    }
    // Only a name collision is worth another try; a missing directory or denied permission would
    // fail the same way each time.
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace

std::int64_t encoderBitRate(std::int32_t width, std::int32_t height, std::int32_t fps) {
  // Multiplying by 0.15 first makes the whole product a double. In 32-bit integers, 16384 × 16384
  // × 30 would overflow.
  double rate = width * 0.15 * height * fps;
  if (rate < 1000000.0) rate = 1000000.0;
  return static_cast<std::int64_t>(rate);
}

std::string ffmpegFailure(const char* call, int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  char out[512];
  // The cast shows a negative FFmpeg code as its 32-bit two's complement, so -2 prints as
  // 0xFFFFFFFE.
  std::snprintf(out, sizeof out, "%s failed: %s (0x%08" PRIX32 ")", call, text, static_cast<std::uint32_t>(error));
  return out;
}

// Holds what one session needs between calls. Begin fills it step by step, and release() can undo
// it from any stage because the FFmpeg free functions used there accept null.
struct EncoderSession::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  // Owned by the format context, which is why release() only resets the pointer.
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int32_t width = 0, height = 0, fps = 0, stride = 0;
  // Starting at -1 makes 0 the lowest index that Append accepts.
  std::int64_t lastIndex = -1;
  // Both names outlive release(), since Finish closes the file first and then renames temporary to
  // path.
  std::string path, temporary;

  bool active() const { return format != nullptr; }

  // Frees everything; closes the file. Returns avio_closep's result.
  int release() {
    int closed = 0;
    // The I/O context has to be closed before the format context is freed, because it is reached
    // through format. Closing also flushes buffered bytes, so the result can reveal a late write
    // error.
    if (format && format->pb) closed = avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
    stream = nullptr;
    avcodec_free_context(&codec);
    sws_freeContext(scaler);
    scaler = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    width = height = fps = stride = 0;
    lastIndex = -1;
    return closed;
  }

  void discardFile() {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    path.clear();
  }

  // Sends `input` (nullptr drains) and writes every packet the encoder has ready.
  int encode(AVFrame* input, const char** call) {
    // On failure `call` receives the name of the FFmpeg function that failed, for the error
    // message; on success it is left unchanged.
    int error = avcodec_send_frame(codec, input);
    if (error < 0) {
      *call = "avcodec_send_frame";
      return error;
    }
    for (;;) {
      error = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more input and EOF means it is fully drained; both are the
      // normal end of this loop. One frame may yield no packet or several.
      if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return 0;
      if (error < 0) {
        *call = "avcodec_receive_packet";
        return error;
      }
      // One tick of the codec time base is one frame. Setting it gives the last frame a length, so
      // 12 frames at 30 fps last 12/30 s instead of ending at the last timestamp.
      packet->duration = 1;
      // The muxer may replace the stream's time base when the header is written, so timestamps are
      // converted from the codec's units just before writing.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's reference and leaves the packet blank, so the same
      // AVPacket serves the next pass.
      error = av_interleaved_write_frame(format, packet);
      if (error < 0) {
        *call = "av_interleaved_write_frame";
        return error;
      }
    }
  }
};

EncoderSession::EncoderSession() : state_(std::make_unique<State>()) {}
// A session dropped before Finish is closed and its temporary file deleted.
EncoderSession::~EncoderSession() { Cancel(); }
bool EncoderSession::active() const { return state_->active(); }

EncoderOutcome EncoderSession::Begin(const std::string& path, std::int32_t width, std::int32_t height,
                                     std::int32_t fps) {
  // Sides must be even because YUV 4:2:0 stores one chroma sample for each 2 × 2 block of pixels.
  if (width < 1 || height < 1 || fps < 1 || width % 2 != 0 || height % 2 != 0)
    return EncoderOutcome::failure("INVALID_ARGS", "beginSession requires even width/height and positive fps.");
  State& s = *state_;
  // This returns directly and not through `fail`, which would release the running session and
  // delete its file.
  if (s.active()) return EncoderOutcome::failure("SESSION_ACTIVE", "A video encoding session is already active.");
  if (width > kMaxSide || height > kMaxSide || std::int64_t{width} * height * 4 > kMaxFrameBytes)
    return EncoderOutcome::failure("BEGIN_FAILED", "The frame size is beyond the H.264 encoder's limits.");

  // Undoes whatever part of the set-up has been done, so a failed Begin leaves no open session and
  // no temporary file. The error code is passed in by value, so the clean-up cannot change an
  // errno read by the caller.
  auto fail = [&](const char* call, int error) {
    s.release();
    s.discardFile();
    return EncoderOutcome::failure("BEGIN_FAILED", ffmpegFailure(call, error));
  };

  s.path = path;
  s.temporary = createTemporaryBeside(path);
  if (s.temporary.empty()) return fail("avio_open", AVERROR(errno));

  // The container is named explicitly because the temporary name ends in ".part", from which
  // FFmpeg could not guess MP4.
  int error = avformat_alloc_output_context2(&s.format, nullptr, "mp4", s.temporary.c_str());
  if (error < 0 || !s.format) return fail("avformat_alloc_output_context2", error < 0 ? error : AVERROR(ENOMEM));
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) return fail("avcodec_find_encoder_by_name(libx264)", AVERROR_ENCODER_NOT_FOUND);
  s.codec = avcodec_alloc_context3(x264);
  if (!s.codec) return fail("avcodec_alloc_context3", AVERROR(ENOMEM));

  const std::int64_t bitRate = encoderBitRate(width, height, fps);
  s.codec->width = width;
  s.codec->height = height;
  // With a time base of 1/fps a frame's timestamp is simply its index, which Append relies on.
  s.codec->time_base = AVRational{1, fps};
  s.codec->framerate = AVRational{fps, 1};
  s.codec->sample_aspect_ratio = AVRational{1, 1};
  s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  s.codec->bit_rate = bitRate;
  // Sets at most two seconds between keyframes, 60 frames at 30 fps; the test keeps fps * 2 from
  // overflowing.
  s.codec->gop_size = fps > INT32_MAX / 2 ? INT32_MAX : fps * 2;
  s.codec->profile = FF_PROFILE_H264_HIGH;
  s.codec->colorspace = AVCOL_SPC_BT709;
  s.codec->color_primaries = AVCOL_PRI_BT709;
  s.codec->color_trc = AVCOL_TRC_BT709;
  s.codec->color_range = AVCOL_RANGE_MPEG;
  // MP4 stores the H.264 parameter sets in the file's header and not in the stream. The flag must
  // be set before avcodec_open2, which produces them.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(s.codec->priv_data, "preset", "medium", 0);
  av_opt_set(s.codec->priv_data, "profile", "high", 0);
  error = avcodec_open2(s.codec, x264, nullptr);
  if (error < 0) return fail("avcodec_open2(libx264)", error);

  s.stream = avformat_new_stream(s.format, nullptr);
  if (!s.stream) return fail("avformat_new_stream", AVERROR(ENOMEM));
  s.stream->time_base = s.codec->time_base;
  s.stream->avg_frame_rate = s.codec->framerate;
  // Must follow avcodec_open2, so that the parameter sets are copied into the stream along with
  // the size and format.
  error = avcodec_parameters_from_context(s.stream->codecpar, s.codec);
  if (error < 0) return fail("avcodec_parameters_from_context", error);

  s.stride = width * 4;
  // Only the variable's presence counts; an empty value also flips. It is read once for each
  // session.
  if (std::getenv("KESTRUNE_VIDEO_FLIP") != nullptr) {
    s.stride = -s.stride;
    logLine("KESTRUNE_VIDEO_FLIP set \u2014 stride sign inverted.");
  }
  s.scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
  if (!s.scaler) return fail("sws_getContext", AVERROR(EINVAL));
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Converts full-range RGB to limited-range BT.709, matching the colour tags set on the codec;
  // otherwise players would show shifted colours. 1 << 16 is 1.0 in 16.16 fixed point, leaving
  // contrast and saturation unchanged.
  sws_setColorspaceDetails(s.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.frame || !s.packet) return fail("av_frame_alloc", AVERROR(ENOMEM));
  s.frame->format = AV_PIX_FMT_YUV420P;
  s.frame->width = width;
  s.frame->height = height;
  error = av_frame_get_buffer(s.frame, 0);
  if (error < 0) return fail("av_frame_get_buffer", error);

  error = avio_open(&s.format->pb, s.temporary.c_str(), AVIO_FLAG_WRITE);
  if (error < 0) return fail("avio_open", error);
  // Needs the stream's parameters and the open file, so it comes last among the steps that can
  // fail.
  error = avformat_write_header(s.format, nullptr);
  if (error < 0) return fail("avformat_write_header", error);

  s.width = width;
  s.height = height;
  s.fps = fps;
  char line[160];
  std::snprintf(line, sizeof line, "session %dx%d @%dfps, %u bps, RGB32 stride %ld (%s)", width, height, fps,
                static_cast<unsigned>(bitRate), static_cast<long>(s.stride), s.stride < 0 ? "bottom-up" : "top-down");
  logLine(line);
  return {};
}

EncoderOutcome EncoderSession::Append(const std::vector<std::uint8_t>& rgba, std::int32_t frameIndex) {
  State& s = *state_;
  if (!s.active()) return EncoderOutcome::failure("NO_SESSION", "appendFrame called with no active session.");
  const std::int64_t rowBytes = std::int64_t{s.width} * 4;
  // A longer buffer is accepted and its tail ignored. A 64 × 36 session needs 64 × 4 × 36 = 9216
  // bytes.
  if (static_cast<std::int64_t>(rgba.size()) < rowBytes * s.height)
    return EncoderOutcome::failure("INVALID_ARGS", "Frame buffer smaller than the session size.");
  // MP4 needs rising timestamps: an index at or below the previous one cannot be written.
  if (frameIndex <= s.lastIndex)
    return EncoderOutcome::failure("APPEND_FAILED", "Frame index does not follow the previous frame.");
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a buffer of its own before it is overwritten.
  int error = av_frame_make_writable(s.frame);
  if (error < 0) return EncoderOutcome::failure("APPEND_FAILED", ffmpegFailure("av_frame_make_writable", error));
  // For a negative stride the scaler starts at the last row and walks back. At 64 × 36 that is
  // offset 256 × 35 = 8960 with a stride of -256.
  const std::uint8_t* source = s.stride < 0 ? rgba.data() + rowBytes * (s.height - 1) : rgba.data();
  const int sourceStride = s.stride;
  sws_scale(s.scaler, &source, &sourceStride, 0, s.height, s.frame->data, s.frame->linesize);
  s.frame->pts = frameIndex;
  const char* call = "";
  error = s.encode(s.frame, &call);
  if (error < 0) return EncoderOutcome::failure("APPEND_FAILED", ffmpegFailure(call, error));
  // Moves on only after a successful encode. A failed Append leaves the session open, so the
  // caller still has to finish or cancel it.
  s.lastIndex = frameIndex;
  return {};
}

EncoderOutcome EncoderSession::Finish() {
  State& s = *state_;
  if (!s.active()) return EncoderOutcome::failure("NO_SESSION", "finish called with no active session.");
  const char* call = "";
  // Drains the frames the encoder is still holding; the trailer may be written only after their
  // packets.
  int error = s.encode(nullptr, &call);
  if (error >= 0) {
    error = av_write_trailer(s.format);
    call = "av_write_trailer";
  }
  // Writes are buffered, so an earlier failure may be recorded only in the I/O context. It has to
  // be read before release() closes that context.
  if (error >= 0 && s.format->pb && s.format->pb->error < 0) {
    error = s.format->pb->error;
    call = "avio_write";
  }
  // Runs on success and failure alike, so the session is over whatever Finish returns. `closed`
  // counts only if nothing failed earlier, which keeps the first error as the one reported.
  const int closed = s.release();
  if (error >= 0 && closed < 0) {
    error = closed;
    call = "avio_closep";
  }
  // Both names are in the same directory, so the rename replaces an older file in one step. If the
  // target is a symbolic link, the link itself is replaced.
  if (error >= 0 && std::rename(s.temporary.c_str(), s.path.c_str()) != 0) {
    error = AVERROR(errno);
    call = "rename";
  }
  if (error < 0) {
    s.discardFile();
    return EncoderOutcome::failure("FINISH_FAILED", ffmpegFailure(call, error));
  }
  EncoderOutcome outcome;
  outcome.path = s.path;
  s.temporary.clear();
  s.path.clear();
  return outcome;
}

// Succeeds even with no session open, as both steps do nothing on an empty state.
EncoderOutcome EncoderSession::Cancel() {
  State& s = *state_;
  s.release();
  s.discardFile();
  return {};
}

namespace {

EncoderSession& session() {
  static EncoderSession instance;
  return instance;
}

EncoderReply processEncoderRequest(EncoderRequest& request) {
  EncoderOutcome outcome;
  switch (request.kind) {
    case EncoderRequest::Kind::begin:
      outcome = session().Begin(request.path, request.width, request.height, request.fps);
      break;
    case EncoderRequest::Kind::append:
      outcome = session().Append(request.rgba, request.frameIndex);
      break;
    case EncoderRequest::Kind::finish:
      outcome = session().Finish();
      break;
    case EncoderRequest::Kind::cancel:
      outcome = session().Cancel();
      break;
  }
  return {outcome.ok, std::move(outcome.code), std::move(outcome.message), std::move(outcome.path), std::nullopt};
}

EncoderReply videoEncoderFailed(std::string code, std::string message) {
  return {false, std::move(code), std::move(message), {}, std::nullopt};
}

void answerEncoderReply(EncoderReply& reply) {
  if (!reply.result) return;
  // Of the session operations only a successful Finish sets a path, so only "finish" answers with
  // a string; the others answer without a value.
  if (!reply.ok)
    reply.result->error(reply.code, reply.message);
  else if (!reply.path.empty())
    reply.result->success(toolkit::EncodableValue(reply.path));
  else
    reply.result->success();
}

MediaWorkerTraits<EncoderRequest, EncoderReply> encoderTraits() {
  MediaWorkerTraits<EncoderRequest, EncoderReply> traits;
  traits.threadName = "KestruneVideoEncoder";
  traits.startUp = []() -> long {
    av_log_set_level(AV_LOG_ERROR);
    // The encoder cannot run without libx264.
    return avcodec_find_encoder_by_name("libx264") ? 0 : static_cast<long>(AVERROR_ENCODER_NOT_FOUND);
  };
  traits.process = &processEncoderRequest;
  traits.startUpFailure = [](long status) {
    char message[96];
    std::snprintf(message, sizeof message, "The video encoder could not start (0x%08" PRIX32 ").",
                  static_cast<std::uint32_t>(status));
    return videoEncoderFailed("BEGIN_FAILED", message);
  };
  traits.shutdownReply = [] { return videoEncoderFailed("SHUTDOWN", "The app is closing; the video export was abandoned."); };
  // Cancels any session still open, so its partial file does not stay behind.
  traits.cleanUp = [] { session().Cancel(); };
  traits.answer = &answerEncoderReply;
  traits.post = &ViewWindow::postEncoderReplies;
  return traits;
}

}  // namespace

VideoEncoderWorker& videoEncoderMediaWorker() {
  // Kept until the process exits: no destructor may answer calls after the channels are gone.
  static VideoEncoderWorker* const worker = new VideoEncoderWorker(encoderTraits());
  return *worker;
}

void installVideoEncoderHooks() {
  MediaWorkerHooks& hooks = videoEncoderWorker();
  // The hooks look the worker up when they are called, so installing them does not create it.
  hooks.setWindow = [](QWidget* window) { videoEncoderMediaWorker().SetWindow(window); };
  hooks.deliverReplies = [] { videoEncoderMediaWorker().DeliverReplies(); };
  hooks.shutdown = [] { videoEncoderMediaWorker().Shutdown(); };
}

// Checks only that arguments are present and of the right type; ranges are left to Begin and
// Append. Each early answer uses `result` and returns, because the last step moves it into the
// request.
void handleVideoEncoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  using toolkit::EncodableMap;
  using toolkit::EncodableValue;
  EncoderRequest request;
  if (call.method == "probe") {
    result.success(EncodableValue(EncodableMap{{"available", true}}));
    return;
  } else if (call.method == "beginSession") {
    const auto* path = argumentOf<std::string>(call.arguments, "path");
    const auto* width = argumentOf<std::int32_t>(call.arguments, "width");
    const auto* height = argumentOf<std::int32_t>(call.arguments, "height");
    const auto* fps = argumentOf<std::int32_t>(call.arguments, "fps");
    if (!path || !width || !height || !fps) {
      result.error("INVALID_ARGS", std::string("beginSession requires { path, width, height, fps }"));
      return;
    }
    request.kind = EncoderRequest::Kind::begin;
    request.path = *path;
    request.width = *width;
    request.height = *height;
    request.fps = *fps;
  } else if (call.method == "appendFrame") {
    const auto* rgba = argumentOf<std::vector<std::uint8_t>>(call.arguments, "rgba");
    const auto* index = argumentOf<std::int32_t>(call.arguments, "frameIndex");
    if (!rgba || !index) {
      result.error("INVALID_ARGS", std::string("appendFrame requires { rgba, frameIndex }"));
      return;
    }
    request.kind = EncoderRequest::Kind::append;
    // Copied because the call is const and the request is processed later, on the worker thread.
    request.rgba = *rgba;
    request.frameIndex = *index;
  } else if (call.method == "finish") {
    request.kind = EncoderRequest::Kind::finish;
  } else if (call.method == "cancel") {
    request.kind = EncoderRequest::Kind::cancel;
  } else {
    result.notImplemented();
    return;
  }
  request.result.emplace(std::move(result));
  videoEncoderMediaWorker().Enqueue(std::move(request));
}

}  // namespace vellicor
