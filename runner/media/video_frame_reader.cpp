/*
 * Opens a local video with FFmpeg, decodes it packet by packet and turns each wanted frame into
 * cropped, scaled RGBA. Open builds a Decoder that owns the FFmpeg objects and stores it in
 * decoder_ only once every step has succeeded, so a non-null decoder_ is ready to read. ReadFrame
 * pulls frames, works out their times and drops those that come too early; convert has sws_scale
 * write the whole frame as RGBA, and ResampleRgba cuts and scales it. When a frame's format, size,
 * crop or colors change, readCurrentType first sets up the conversion again, so the output size
 * can change in mid-stream.
 */
#include "runner/media/video_frame_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vellicor {
namespace {

// This is the lowest 64-bit value, so a time must be compared with it before any arithmetic, or
// the result would overflow or be nonsense.
constexpr std::int64_t kNoTime = AV_NOPTS_VALUE;

// The decoders refuse frames with more pixels than this before allocating them: the largest
// visible size, with room for the rows and columns that codecs pad and crop.
constexpr std::int64_t kMaxDecodedPixels = std::int64_t{kMaxVideoEdge + 64} * (kMaxVideoEdge + 64);

const char* const kSizeStep = "Frame size within 16384 x 16384";

// The YUV matrix a frame says it uses; BT.601 when it says nothing, as FFmpeg assumes.
int swsMatrix(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;
  }
}

// The cast drops the fraction, so a caller that wants rounding adds 0.5 first.
std::uint8_t clampByte(double value) {
  if (value <= 0.0) return 0;
  if (value >= 255.0) return 255;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

ReaderStatus ReaderStatus::failure(const std::string& code, const char* step, int error) {
  char message[160];
  // The negative FFmpeg code is printed as its unsigned 32-bit pattern: -22 reads 0xFFFFFFEA.
  // snprintf cuts a message that would not fit.
  std::snprintf(message, sizeof message, "%s failed (0x%08" PRIX32 ").", step, static_cast<std::uint32_t>(error));
  return {false, code, message};
}

ScaledSize ScaleToMaxEdge(std::int32_t width, std::int32_t height, std::int32_t maxEdge) {
  ScaledSize out{width, height};
  const std::int32_t longer = std::max(width, height);
  // Sizes only shrink. With maxEdge 500, 1920 x 1080 gets s = 0.2604 and becomes 500 x 281. The
  // floor of 1 matters for thin pictures: 16000 x 10 at 100 would otherwise round to a height of
  // 0.
  if (maxEdge > 0 && maxEdge < longer) {
    const double s = static_cast<double>(maxEdge) / longer;
    out.width = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(width * s)));
    out.height = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(height * s)));
  }
  return out;
}

CropRect ReadDisplayAperture(const std::optional<VideoArea>& aperture, std::uint32_t frameWidth,
                             std::uint32_t frameHeight) {
  const auto w = static_cast<std::int64_t>(frameWidth), h = static_cast<std::int64_t>(frameHeight);
  if (!aperture || aperture->width < 1 || aperture->height < 1 || w < 1 || h < 1)
    return {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  // Clamping to w - 1 leaves at least one column inside the frame, so the size below never drops
  // under 1. An offset of 2000 in a 1920 wide frame becomes 1919 with a width of 1.
  const std::int64_t x = std::clamp<std::int64_t>(aperture->offsetX, 0, w - 1);
  const std::int64_t y = std::clamp<std::int64_t>(aperture->offsetY, 0, h - 1);
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
          static_cast<std::int32_t>(std::min(w - x, aperture->width)),
          static_cast<std::int32_t>(std::min(h - y, aperture->height))};
}

void ResampleRgba(const std::uint8_t* frame, std::int64_t stride, const CropRect& crop, std::int32_t outWidth,
                  std::int32_t outHeight, std::uint8_t* out) {
  // Coordinates are relative to the crop; its offset is added here, in 64 bits before the result
  // becomes a byte offset.
  const auto pixel = [&](std::int32_t x, std::int32_t y) {
    return frame + (crop.y + y) * stride + std::int64_t{crop.x + x} * 4;
  };
  // Rows are copied one by one because the source has its own stride and crop offset while the
  // output is tightly packed. Alpha is then overwritten, whatever the source held.
  if (outWidth == crop.width && outHeight == crop.height) {
    for (std::int32_t y = 0; y < outHeight; ++y) {
      std::uint8_t* row = out + std::int64_t{y} * outWidth * 4;
      std::memcpy(row, pixel(0, y), std::size_t(outWidth) * 4);
      for (std::int32_t x = 0; x < outWidth; ++x) row[x * 4 + 3] = 255;
    }
    return;
  }
  // Source positions of every output column, computed once.
  struct Tap {
    // The two neighboring source positions, and the weight of i1 between 0 and 1; i0 gets the
    // rest.
    std::int32_t i0, i1;
    double f;
  };
  const auto taps = [](std::int32_t outSize, std::int32_t inSize) {
    std::vector<Tap> all(static_cast<std::size_t>(outSize));
    for (std::int32_t o = 0; o < outSize; ++o) {
      // Pixel centers are mapped onto pixel centers, hence the two halves. From 4 columns to 2,
      // output 0 lands on 0.5 and mixes columns 0 and 1 equally. From 2 to 4, the ends land on
      // -0.25 and 1.25; the clamp pulls them to 0 and 1, so the edge pixels repeat and nothing
      // outside the crop is read.
      double s = (o + 0.5) * inSize / outSize - 0.5;
      s = std::clamp(s, 0.0, static_cast<double>(inSize - 1));
      const auto i0 = static_cast<std::int32_t>(s);
      all[std::size_t(o)] = {i0, std::min(i0 + 1, inSize - 1), s - i0};
    }
    return all;
  };
  const std::vector<Tap> columns = taps(outWidth, crop.width);
  const std::vector<Tap> rows = taps(outHeight, crop.height);
  for (std::int32_t r = 0; r < outHeight; ++r) {
    const Tap& ty = rows[std::size_t(r)];
    std::uint8_t* dst = out + std::int64_t{r} * outWidth * 4;
    for (std::int32_t c = 0; c < outWidth; ++c, dst += 4) {
      const Tap& tx = columns[std::size_t(c)];
      const std::uint8_t* p00 = pixel(tx.i0, ty.i0);
      const std::uint8_t* p10 = pixel(tx.i1, ty.i0);
      const std::uint8_t* p01 = pixel(tx.i0, ty.i1);
      const std::uint8_t* p11 = pixel(tx.i1, ty.i1);
      // Mixes along x in the upper and lower source rows, then along y between the two results.
      // The byte differences are computed as signed int, so falling edges work too.
      for (int k = 0; k < 3; ++k) {
        const double top = p00[k] + (p10[k] - p00[k]) * tx.f;
        const double bottom = p01[k] + (p11[k] - p01[k]) * tx.f;
        dst[k] = clampByte(top + (bottom - top) * ty.f + 0.5);
      }
      dst[3] = 255;
    }
  }
}

// Owns all FFmpeg state of one open video. Open fills it step by step, and each pointer stays null
// until its step is reached.
struct VideoFrameReader::Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int streamIndex = -1;
  AVRational timeBase{1, 1000};
  std::int64_t startTime = 0;
  // Set once the file has no more packets and the decoder has been told to give out the frames it
  // still holds.
  bool drained = false;
  // What the current type was read from.
  int pixelFormat = AV_PIX_FMT_NONE;
  int codedWidth = 0, codedHeight = 0;
  std::size_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
  AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
  // The whole decoded frame as RGBA, before cropping and scaling.
  std::vector<std::uint8_t> rgba;
  std::int64_t rgbaStride = 0;
  // Counts every decoded frame, skipped ones included, to give a time to frames without a
  // timestamp.
  std::int64_t frames = 0;

  // These calls accept null, so a Decoder abandoned halfway through Open is released the same way
  // as a complete one.
  ~Decoder() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // Compares everything the scaler, the RGBA buffer and the crop were derived from. A new property
  // that influences the conversion must be recorded in readCurrentType and compared here, or a
  // change in mid-stream would go unnoticed.
  bool sameType(const AVFrame& f) const {
    return f.format == pixelFormat && f.width == codedWidth && f.height == codedHeight && f.crop_left == cropLeft &&
           f.crop_top == cropTop && f.crop_right == cropRight && f.crop_bottom == cropBottom &&
           f.colorspace == colorSpace && f.color_range == colorRange;
  }
};

VideoFrameReader::VideoFrameReader() = default;
VideoFrameReader::~VideoFrameReader() { Close(); }

// After this ReadFrame reports the end of the stream, not an error. The size, rate and duration
// getters keep their last values.
void VideoFrameReader::Close() {
  decoder_.reset();
  endOfStream_ = true;
}

// The previous video is dropped before anything is tried, so a failure does not bring it back.
// Everything is built in the local d; an early return frees it and leaves decoder_ null, after
// which ReadFrame reports the end of the stream.
ReaderStatus VideoFrameReader::Open(const std::string& path, std::int32_t maxEdge, std::int64_t startMs) {
  decoder_.reset();
  endOfStream_ = true;
  maxEdge_ = std::max<std::int32_t>(0, maxEdge);
  startMs_ = std::max<std::int64_t>(0, startMs);
  auto d = std::make_unique<Decoder>();
  const auto fail = [](const char* step, int error) { return ReaderStatus::failure("OPEN_FAILED", step, error); };

  // The path names a local regular file: a FIFO or a device would hold the open below. A path
  // that names nothing is left to the open, which tells it as missing.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail("Regular file check", AVERROR(EINVAL));
  // No other protocol, and nothing in the file may reach one.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // The explicit prefix keeps a path with a colon in it from being parsed as some other protocol.
  const std::string url = "file:" + path;
  int error = avformat_open_input(&d->format, url.c_str(), nullptr, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (error < 0) return fail("avformat_open_input", error);

  // Probing decodes a little; the size bound holds there too.
  std::vector<AVDictionary*> streamOptions(d->format->nb_streams, nullptr);
  // One dictionary per stream, as avformat_find_stream_info expects. They remain ours and are
  // freed before the error is looked at.
  for (AVDictionary*& o : streamOptions) av_dict_set_int(&o, "max_pixels", kMaxDecodedPixels, 0);
  error = avformat_find_stream_info(d->format, streamOptions.empty() ? nullptr : streamOptions.data());
  for (AVDictionary*& o : streamOptions) av_dict_free(&o);
  if (error < 0) return fail("avformat_find_stream_info", error);

  const AVCodec* decoder = nullptr;
  // On success the result is the stream's index, not merely a zero status, which is why error is
  // read as an index below.
  error = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  // A cover picture of an audio file is no video.
  if (error >= 0 && (d->format->streams[error]->disposition & AV_DISPOSITION_ATTACHED_PIC))
    error = AVERROR_STREAM_NOT_FOUND;
  if (error == AVERROR_DECODER_NOT_FOUND) return fail("avcodec_find_decoder", error);
  if (error < 0) return fail("No video stream", error);
  d->streamIndex = error;
  // Lets the demuxer drop packets of other streams early. ReadFrame still checks the index of each
  // packet it gets.
  for (unsigned i = 0; i < d->format->nb_streams; ++i) {
    if (static_cast<int>(i) != d->streamIndex) d->format->streams[i]->discard = AVDISCARD_ALL;
  }
  AVStream* stream = d->format->streams[d->streamIndex];
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->width < 1 || parameters->height < 1) return fail("No frame size", AVERROR_INVALIDDATA);
  // This looks at the size the container declares. Frames may differ from it, so readCurrentType
  // checks the visible size again.
  if (parameters->width > kMaxVideoEdge || parameters->height > kMaxVideoEdge) return fail(kSizeStep, AVERROR(ERANGE));
  if (!decoder) return fail("avcodec_find_decoder", AVERROR_DECODER_NOT_FOUND);

  d->codec = avcodec_alloc_context3(decoder);
  if (!d->codec) return fail("avcodec_alloc_context3", AVERROR(ENOMEM));
  error = avcodec_parameters_to_context(d->codec, parameters);
  if (error < 0) return fail("avcodec_parameters_to_context", error);
  d->codec->pkt_timebase = stream->time_base;
  // Zero lets FFmpeg choose the number of threads. Frame threading delays output by several
  // packets, which ReadFrame absorbs by feeding until a frame comes out. Both settings must
  // precede avcodec_open2.
  d->codec->thread_count = 0;
  d->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  d->codec->max_pixels = kMaxDecodedPixels;
  // The visible area is cut out here, exactly, whatever its alignment.
  d->codec->apply_cropping = 0;
  error = avcodec_open2(d->codec, decoder, nullptr);
  if (error < 0) return fail("avcodec_open2", error);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->packet || !d->frame) return fail("av_frame_alloc", AVERROR(ENOMEM));

  sourceWidth_ = parameters->width;
  sourceHeight_ = parameters->height;
  // Until the first frame tells otherwise, the decoded frame is the visible size.
  frameWidth_ = static_cast<std::uint32_t>(sourceWidth_);
  frameHeight_ = static_cast<std::uint32_t>(sourceHeight_);
  crop_ = {0, 0, sourceWidth_, sourceHeight_};
  const ScaledSize out = ScaleToMaxEdge(crop_.width, crop_.height, maxEdge_);
  outWidth_ = out.width;
  outHeight_ = out.height;
  // The rate is a divisor in ReadFrame, so it must stay above 0; 30 stands in when the stream
  // gives none.
  fps_ = 30.0;
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) fps_ = av_q2d(stream->avg_frame_rate);

  d->timeBase = stream->time_base;
  // Subtracted from every timestamp, so that reported times count from the stream's start.
  d->startTime = stream->start_time == kNoTime ? 0 : stream->start_time;
  durationMs_ = 0;
  // The container's duration is in microseconds, so dividing by 1000 gives milliseconds. The
  // stream's own duration, in its time base, is the fallback; with neither, duration and frame
  // count are 0.
  if (d->format->duration != kNoTime && d->format->duration > 0) {
    durationMs_ = d->format->duration / (AV_TIME_BASE / 1000);
  } else if (stream->duration != kNoTime && stream->duration > 0) {
    durationMs_ = av_rescale_q_rnd(stream->duration, d->timeBase, AVRational{1, 1000}, AV_ROUND_ZERO);
  }
  // An estimate, not a count of real frames: 10010 ms at 29.97 fps gives 300. It is clamped as a
  // double because casting a value out of range would be undefined.
  const double frames = std::round(static_cast<double>(durationMs_) / 1000.0 * fps_);
  frameCount_ = static_cast<std::int32_t>(std::clamp(frames, 0.0, double(std::numeric_limits<std::int32_t>::max())));

  if (startMs_ > 0) {
    const std::int64_t target =
        av_rescale_q(startMs_, AVRational{1, 1000}, d->timeBase) + d->startTime;
    // Seeks to a keyframe at or before the target, since decoding has to begin at one. ReadFrame
    // then decodes and drops the frames up to startMs. In a 1/90000 time base, 2000 ms is 180000
    // ticks plus the start time.
    error = av_seek_frame(d->format, d->streamIndex, target, AVSEEK_FLAG_BACKWARD);
    if (error < 0) return fail("av_seek_frame", error);
  }
  decoder_ = std::move(d);
  endOfStream_ = false;
  return {};
}

ReaderStatus VideoFrameReader::readCurrentType(const AVFrame& f) {
  Decoder& d = *decoder_;
  const auto fail = [](const char* step, int error) { return ReaderStatus::failure("READ_FAILED", step, error); };
  if (f.width < 1 || f.height < 1) return fail("No frame size", AVERROR_INVALIDDATA);
  std::optional<VideoArea> area;
  if (f.crop_left || f.crop_top || f.crop_right || f.crop_bottom) {
    // Caps the unsigned borders before they enter signed arithmetic. A 1920 x 1088 frame with 8
    // hidden rows at the bottom gives an area of 1920 x 1080. Borders that swallow the whole frame
    // give a size below 1, for which ReadDisplayAperture returns the full frame.
    const auto big = [](std::size_t v) { return static_cast<std::int64_t>(std::min<std::size_t>(v, INT32_MAX)); };
    area = VideoArea{big(f.crop_left), big(f.crop_top), f.width - big(f.crop_left) - big(f.crop_right),
                     f.height - big(f.crop_top) - big(f.crop_bottom)};
  }
  const CropRect crop = ReadDisplayAperture(area, static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height));
  if (crop.width > kMaxVideoEdge || crop.height > kMaxVideoEdge) return fail(kSizeStep, AVERROR(ERANGE));

  const auto pixelFormat = static_cast<AVPixelFormat>(f.format);
  // Input and output sizes are equal, so this step only converts the pixel format. Scaling waits
  // until after the crop, which keeps hidden border pixels from bleeding into the visible edge.
  SwsContext* scaler = sws_getCachedContext(d.scaler, f.width, f.height, pixelFormat, f.width, f.height,
                                            AV_PIX_FMT_RGBA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!scaler) return fail("sws_getContext", AVERROR(EINVAL));
  d.scaler = scaler;
  // The stream's own matrix and range; the output is full-range RGB.
  const int* matrix = sws_getCoefficients(swsMatrix(f.colorspace));
  // Only a frame marked as JPEG range is read as full range. The last three values are neutral: no
  // brightness shift, and contrast and saturation of 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(scaler, matrix, f.color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

  d.pixelFormat = f.format;
  d.codedWidth = f.width;
  d.codedHeight = f.height;
  d.cropLeft = f.crop_left;
  d.cropTop = f.crop_top;
  d.cropRight = f.crop_right;
  d.cropBottom = f.crop_bottom;
  d.colorSpace = f.colorspace;
  d.colorRange = f.color_range;
  // Rows on 64 bytes, and a spare row for converters that write a little past the end.
  d.rgbaStride = (std::int64_t{f.width} * 4 + 63) / 64 * 64;
  d.rgba.assign(static_cast<std::size_t>(d.rgbaStride * (f.height + 1)), 0);

  frameWidth_ = static_cast<std::uint32_t>(f.width);
  frameHeight_ = static_cast<std::uint32_t>(f.height);
  crop_ = crop;
  const ScaledSize out = ScaleToMaxEdge(crop.width, crop.height, maxEdge_);
  outWidth_ = out.width;
  outHeight_ = out.height;
  return {};
}

ReaderStatus VideoFrameReader::convert(const AVFrame& f, std::vector<std::uint8_t>& out) {
  Decoder& d = *decoder_;
  // True for the first frame and after any change of type.
  if (!d.scaler || !d.sameType(f)) {
    ReaderStatus status = readCurrentType(f);
    if (!status.ok) return status;
  }
  std::uint8_t* planes[4] = {d.rgba.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(d.rgbaStride), 0, 0, 0};
  const int rows = sws_scale(d.scaler, f.data, f.linesize, 0, f.height, planes, strides);
  if (rows < 0) return ReaderStatus::failure("READ_FAILED", "sws_scale", rows);
  // Sized only now, because readCurrentType may just have changed the output size.
  out.resize(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(outHeight_) * 4);
  ResampleRgba(d.rgba.data(), d.rgbaStride, crop_, outWidth_, outHeight_, out.data());
  return {};
}

ReaderStatus VideoFrameReader::ReadFrame(std::int64_t skipUntilMs, Frame& frame) {
  frame.rgba.clear();
  frame.ptsMs = 0;
  frame.endOfStream = false;
  if (!decoder_ || endOfStream_) {
    frame.endOfStream = true;
    return {};
  }
  Decoder& d = *decoder_;
  const auto fail = [](const char* step, int error) { return ReaderStatus::failure("READ_FAILED", step, error); };
  // In milliseconds: 20 at 25 fps. This tolerance keeps a frame whose time falls slightly before
  // the requested one.
  const double halfFrame = 500.0 / fps_;
  for (;;) {
    // Frames are asked for first, and packets are fed only when the decoder wants more. One packet
    // may yield several frames or none, and a decoder that has just asked for input will accept
    // the next packet.
    int error = avcodec_receive_frame(d.codec, d.frame);
    if (error >= 0) {
      std::int64_t stamp = d.frame->best_effort_timestamp;
      if (stamp == kNoTime) stamp = d.frame->pts;
      double t;
      std::int64_t ptsMs;
      if (stamp == kNoTime) {
        // No time at all: the frame's place in the stream at the nominal rate.
        t = static_cast<double>(d.frames) * 1000.0 / fps_;
        ptsMs = static_cast<std::int64_t>(t);
      } else {
        const std::int64_t relative = stamp - d.startTime;
        // t keeps the fraction for the comparison below, while ptsMs is cut to whole milliseconds:
        // 3003 ticks of 1/90000 are 33.37 and 33.
        t = static_cast<double>(relative) * av_q2d(d.timeBase) * 1000.0;
        ptsMs = av_rescale_q_rnd(relative, d.timeBase, AVRational{1, 1000}, AV_ROUND_ZERO);
      }
      ++d.frames;
      // The later of the two limits decides. At 25 fps with startMs 1000, a frame at 960 is
      // dropped and one at 980 is kept. Dropped frames skip the costly conversion.
      if ((startMs_ > 0 && static_cast<double>(startMs_) - halfFrame > t) ||
          (skipUntilMs > 0 && static_cast<double>(skipUntilMs) - halfFrame > t)) {
        av_frame_unref(d.frame);
        continue;
      }
      ReaderStatus status = convert(*d.frame, frame.rgba);
      // Releases the frame's buffers before the status is checked, so both outcomes give them
      // back.
      av_frame_unref(d.frame);
      if (!status.ok) {
        frame.rgba.clear();
        return status;
      }
      frame.ptsMs = ptsMs;
      return {};
    }
    if (error == AVERROR_EOF || (error == AVERROR(EAGAIN) && d.drained)) {
      endOfStream_ = true;
      frame.endOfStream = true;
      return {};
    }
    if (error != AVERROR(EAGAIN)) return fail("avcodec_receive_frame", error);

    error = av_read_frame(d.format, d.packet);
    if (error == AVERROR_EOF) {
      d.drained = true;
      // A null packet starts draining: the loop goes on receiving the delayed frames until the
      // decoder reports its end. AVERROR_EOF here means that draining had already begun, so it is
      // no failure.
      error = avcodec_send_packet(d.codec, nullptr);
      if (error < 0 && error != AVERROR_EOF) return fail("avcodec_send_packet", error);
      continue;
    }
    if (error < 0) return fail("av_read_frame", error);
    if (d.packet->stream_index != d.streamIndex) {
      av_packet_unref(d.packet);
      continue;
    }
    error = avcodec_send_packet(d.codec, d.packet);
    // The decoder keeps its own reference to what it needs. Releasing the packet before the error
    // check also means that a call after a failed send goes on with the following packet.
    av_packet_unref(d.packet);
    if (error < 0) return fail("avcodec_send_packet", error);
  }
}

}  // namespace vellicor
