// WebP through libwebp (still images) and libwebpdemux (animations, colour profile).
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {
namespace raster_detail {
namespace {

std::uint32_t le24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
std::uint32_t le32(const std::uint8_t* p) { return le24(p) | (std::uint32_t{p[3]} << 24); }

// The canvas size of an extended file as declared in its VP8X chunk, read before libwebp
// sees the data: libwebp rejects the largest sizes with a generic error, this names them.
bool vp8xCanvas(std::span<const std::uint8_t> b, std::int64_t& w, std::int64_t& h) {
  if (b.size() < 30 || std::memcmp(b.data() + 12, "VP8X", 4) != 0 || le32(b.data() + 16) < 10) return false;
  w = std::int64_t{le24(b.data() + 24)} + 1;
  h = std::int64_t{le24(b.data() + 27)} + 1;
  return true;
}

const char* statusText(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the data ends early (truncated file)";
    case VP8_STATUS_OK: break;
  }
  return "ok";
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

}  // namespace

DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  std::int64_t w = 0, h = 0;
  if (vp8xCanvas(bytes, w, h)) checkPixelBound(w, h, options, "WebP");
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) throw RasterError(std::string("WebP data is invalid: ") + statusText(status));
  checkPixelBound(features.width, features.height, options, "WebP");

  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) throw RasterError("WebP data is invalid: the container cannot be parsed (truncated or corrupt)");
  DecodedImage result;
  result.frameCount = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    result.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    result.orientation = exifOrientation(std::span<const std::uint8_t>(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }

  if (!features.has_animation) {
    RgbaImage image(features.width, features.height);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.data(), image.byteCount(), image.stride())) {
      throw RasterError("WebP data is invalid: the image data cannot be decoded (truncated or corrupt)");
    }
    result.image = std::move(image);
    return result;
  }

  if (options.allFrames) {
    const std::int64_t total = std::int64_t{features.width} * features.height * result.frameCount;
    if (total > options.maxAnimationPixels) {
      throw RasterError("WebP animation of " + std::to_string(result.frameCount) + " frames of " +
                        std::to_string(features.width) + " x " + std::to_string(features.height) +
                        " pixels exceeds the limit of " + std::to_string(options.maxAnimationPixels) +
                        " pixels for all frames");
    }
  }
  WebPAnimDecoderOptions animOptions;
  if (!WebPAnimDecoderOptionsInit(&animOptions)) throw RasterError("WebP: cannot set up the decoder");
  animOptions.color_mode = MODE_RGBA;
  animOptions.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(WebPAnimDecoderNew(&data, &animOptions));
  if (!anim) throw RasterError("WebP animation is invalid (truncated or corrupt)");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(anim.get(), &info)) throw RasterError("WebP animation is invalid");
  int previousTimestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(anim.get())) {
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp)) {
      throw RasterError("WebP animation frame " + std::to_string(result.frames.size() + 1) +
                        " cannot be decoded (truncated or corrupt)");
    }
    const std::size_t n = std::size_t{info.canvas_width} * info.canvas_height * 4;
    RgbaImage frame(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                    std::vector<std::uint8_t>(canvas, canvas + n));
    if (result.image.isNull()) result.image = frame;
    if (!options.allFrames) break;
    result.frames.push_back({std::move(frame), timestamp - previousTimestamp});
    previousTimestamp = timestamp;
  }
  if (result.image.isNull()) throw RasterError("WebP animation has no frames");
  return result;
}

}  // namespace raster_detail

std::vector<std::uint8_t> encodeWebp(const RgbaImage& image, const WebpEncodeOptions& options) {
  if (image.isNull()) throw RasterError("Cannot encode an empty image as WebP");
  if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION) {
    throw RasterError("WebP cannot hold an image of " + std::to_string(image.width()) + " x " +
                      std::to_string(image.height()) + " pixels (at most 16383 per side)");
  }
  if (!(options.quality >= 0 && options.quality <= 100)) {
    throw RasterError("WebP quality " + std::to_string(options.quality) + " is outside 0..100");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw RasterError("WebP: cannot set up the encoder");
  config.quality = options.quality;
  if (options.lossless) {
    config.lossless = 1;
    config.exact = 1;  // keep the colour under transparent pixels
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw RasterError("WebP: cannot set up the encoder");
  picture.width = image.width();
  picture.height = image.height();
  picture.use_argb = 1;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool imported = WebPPictureImportRGBA(&picture, image.data(), image.stride());
  const bool encoded = imported && WebPEncode(&config, &picture);
  const WebPEncodingError error = picture.error_code;
  WebPPictureFree(&picture);
  if (!encoded) {
    WebPMemoryWriterClear(&writer);
    throw RasterError("WebP encoding failed (error " + std::to_string(static_cast<int>(error)) + ")");
  }
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace toolkit
