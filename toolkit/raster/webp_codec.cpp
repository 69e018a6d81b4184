// WebP through libwebp (still images) and libwebpdemux (animations, colour profile).
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {
namespace raster_detail {
namespace {

// Turns WebP bytes into straight-alpha RGBA images and such images back into WebP. Decoding moves
// from cheap checks to costly work: the container's length, the declared canvas, the header, then
// the demuxer for the colour profile and orientation. A still picture is decoded in one go. An
// animation first has its frames' rectangles added up, then its wanted frames decoded, and then
// these are composed in order on one canvas that carries over from frame to frame. Composing
// relies on the rectangles having been checked against that canvas while decoding. Failures that
// libwebp reports leave as RasterError.
std::uint32_t le24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
std::uint32_t webpCodecLe32(const std::uint8_t* p) { return le24(p) | (std::uint32_t{p[3]} << 24); }

// The canvas size of an extended file as declared in its VP8X chunk, read before libwebp
// sees the data: libwebp rejects the largest sizes with a generic error, this names them.
bool vp8xCanvas(std::span<const std::uint8_t> b, std::int64_t& w, std::int64_t& h) {
  // Thirty bytes reach the end of the height: 12 of RIFF header, 8 of chunk tag and length, 4 of
  // flags, then 3 each for width and height. On false, w and h are left as they were.
  if (b.size() < 30 || std::memcmp(b.data() + 12, "VP8X", 4) != 0 || webpCodecLe32(b.data() + 16) < 10) return false;
  // The file stores each side less one, so the bytes FF 3F 00 (16383) mean 16384 pixels. The
  // largest side is 2^24, hence the 64-bit results for a caller that multiplies them.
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
    // Success and any value not listed both end at "ok" below, so callers test the status before
    // they ask for its text.
    case VP8_STATUS_OK: break;
  }
  return "ok";
}

// Lets unique_ptr free the demuxer on each way out of decodeWebp, thrown errors included.
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

}  // namespace

// The RIFF container states its length: a file shorter than that is cut off, and is
// refused before the picture's buffer is taken.
void checkRiffLength(std::span<const std::uint8_t> b) {
  if (b.size() < 12) throw RasterError("WebP data ends early (truncated file)");
  // The stored length leaves out the 8 bytes of the tag and of the length itself: 92 stored means
  // a 100-byte file. The sum is made in 64 bits because a length near 2^32 would wrap to a small
  // number and pass. Data longer than declared is accepted.
  const std::uint64_t declared = std::uint64_t{webpCodecLe32(b.data() + 4)} + 8;
  if (declared > b.size()) {
    throw RasterError("WebP data ends early (truncated file): the container declares " +
                      std::to_string(declared) + " bytes where the data has " + std::to_string(b.size()));
  }
}

namespace {

// One frame's pixels as libwebp decodes them into memory of its own, which is only
// committed as rows are written: a file that ends early fails with little taken.
std::vector<std::uint8_t> decodeRgba(const std::uint8_t* data, std::size_t size, int width, int height,
                                     const char* what) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw RasterError("WebP: cannot set up the decoder");
  config.output.colorspace = MODE_RGBA;
  config.options.use_threads = 0;
  const VP8StatusCode status = WebPDecode(data, size, &config);
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  // The bitstream has its own idea of the size, which can differ from what the caller read in the
  // container. The stride must be exactly width * 4 because the pixels are taken below as one run
  // of bytes, with no room for padding between rows.
  if (status != VP8_STATUS_OK || config.output.width != width || config.output.height != height ||
      config.output.u.RGBA.stride != width * 4 || config.output.u.RGBA.size < bytes) {
    WebPFreeDecBuffer(&config.output);
    throw RasterError(std::string("WebP data is invalid: ") + what + " cannot be decoded (" +
                      (status == VP8_STATUS_OK ? "unexpected size" : statusText(status)) + ")");
  }
  std::vector<std::uint8_t> pixels;
  try {
    pixels = takeMallocedBytes(config.output.u.RGBA.rgba, bytes);
  } catch (...) {
    // The output buffer belongs to libwebp's config, so it has to be released on this path too
    // before the error leaves.
    WebPFreeDecBuffer(&config.output);
    throw RasterError("WebP: out of memory");
  }
  WebPFreeDecBuffer(&config.output);
  return pixels;
}

// One frame's place on the canvas, its timing and its pixels. The rectangle and dispose outlive
// the pixels: the next frame still reads them to know what was cleared.
struct AnimationFrame {
  int x = 0, y = 0, width = 0, height = 0;
  int durationMs = 0;
  bool hasAlpha = false;
  WebPMuxAnimDispose dispose = WEBP_MUX_DISPOSE_NONE;
  WebPMuxAnimBlend blend = WEBP_MUX_BLEND;
  std::vector<std::uint8_t> rgba;  // width x height, released once composed

  // Compares sizes only. That is enough because decodeWebp refuses frames that reach outside the
  // canvas, so a frame of full size can only sit at 0, 0.
  bool covers(int canvasWidth, int canvasHeight) const {
    return width == canvasWidth && height == canvasHeight;
  }
  bool contains(int cx, int cy) const { return cx >= x && cx < x + width && cy >= y && cy < y + height; }
};

// Straight-alpha "over" in the integer arithmetic animation players use, so frames
// come out as they show elsewhere.
void blendOver(const std::uint8_t* src, std::uint8_t* dst) {
  const std::uint32_t srcA = src[3];
  if (srcA == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  // Besides saving work, this keeps blendA at 1 or more, so the division below cannot be by zero.
  if (srcA == 0) return;
  const std::uint32_t dstFactorA = (dst[3] * (256 - srcA)) >> 8;
  const std::uint32_t blendA = srcA + dstFactorA;
  // A 24-bit reciprocal replaces a division per channel. With source alpha 128 over an opaque
  // pixel, dstFactorA is 127, blendA 255 and scale 65793; colours 200 over 100 give (25600 +
  // 12700) * 65793 >> 24 = 150. The product stays below 2^32, since the weighted sum is at most
  // 255 * blendA and blendA * scale at most 2^24.
  const std::uint32_t scale = (1u << 24) / blendA;
  for (int c = 0; c < 3; ++c) {
    dst[c] = static_cast<std::uint8_t>(((src[c] * srcA + dst[c] * dstFactorA) * scale) >> 24);
  }
  dst[3] = static_cast<std::uint8_t>(blendA);
}

// Sets the frame's rectangle to transparent black. There is no clipping here: the rectangle must
// already be known to lie within the canvas.
void clearRect(RgbaImage& canvas, const AnimationFrame& f) {
  for (int y = f.y; y < f.y + f.height; ++y) std::memset(canvas.row(y) + std::size_t(f.x) * 4, 0, std::size_t(f.width) * 4);
}

// Puts a frame on the canvas: copied as it is where nothing shows beneath it, blended
// over the canvas elsewhere. The frame's pixels are released.
void compose(RgbaImage& canvas, AnimationFrame& f, const AnimationFrame* previous, bool keyFrame) {
  // A key frame has nothing visible beneath it, so it is copied even when the file asks for
  // blending.
  const bool blend = !keyFrame && f.blend == WEBP_MUX_BLEND;
  const bool previousCleared = previous && previous->dispose == WEBP_MUX_DISPOSE_BACKGROUND;
  const std::size_t rowBytes = std::size_t(f.width) * 4;
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* src = f.rgba.data() + std::size_t(y) * rowBytes;
    std::uint8_t* dst = canvas.row(f.y + y) + std::size_t(f.x) * 4;
    if (!blend) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (int x = 0; x < f.width; ++x) {
      // Where the previous frame was cleared, the frame shows as it is.
      if (previousCleared && previous->contains(f.x + x, f.y + y)) {
        // Blending over a cleared pixel would not be exact: with alpha 3 the scale is 5592405, and
        // colour 200 would come out as 199. The copy also keeps the colour of fully transparent
        // pixels, which blendOver would drop.
        std::memcpy(dst + x * 4, src + x * 4, 4);
      } else {
        blendOver(src + x * 4, dst + x * 4);
      }
    }
  }
  // Swapping with an empty vector gives the memory back now; clear() would keep the capacity until
  // the frame list goes.
  std::vector<std::uint8_t>().swap(f.rgba);
}

}  // namespace

DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  checkRiffLength(bytes);
  std::int64_t w = 0, h = 0;
  if (vp8xCanvas(bytes, w, h)) checkPixelBound(w, h, options, "WebP");
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) throw RasterError(std::string("WebP data is invalid: ") + statusText(status));
  checkPixelBound(features.width, features.height, options, "WebP");

  // The demuxer refers to these bytes without copying them, so the caller's data must stay in
  // place while demux and its iterators are in use.
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) throw RasterError("WebP data is invalid: the container cannot be parsed (truncated or corrupt)");
  DecodedImage result;
  // This is the file's own count, also when only the first frame is decoded.
  result.frameCount = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    // The iterator's bytes are copied before it is released. A file without the chunk leaves the
    // profile as DecodedImage sets it up.
    result.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    result.orientation = exifOrientation(std::span<const std::uint8_t>(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }

  if (!features.has_animation) {
    result.image = RgbaImage(features.width, features.height,
                             decodeRgba(bytes.data(), bytes.size(), features.width, features.height, "the image data"));
    return result;
  }

  const int canvasWidth = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const int canvasHeight = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  checkPixelBound(canvasWidth, canvasHeight, options, "WebP");
  {
    // The frames' rectangles, read from the container without decoding anything.
    std::uint64_t framePixels = 0;
    WebPIterator each;
    // Frame numbers start at 1; 0 would ask libwebp for the last frame.
    if (WebPDemuxGetFrame(demux.get(), 1, &each)) {
      do {
        // A negative side counts as 0, as it would otherwise become a huge unsigned number. Ten
        // frames of 100 x 50 add up to 50000.
        framePixels += std::uint64_t(std::max(each.width, 0)) * std::uint64_t(std::max(each.height, 0));
      } while (WebPDemuxNextFrame(&each));
      WebPDemuxReleaseIterator(&each);
    }
    checkAnimationBound(canvasWidth, canvasHeight, result.frameCount, framePixels, options, "WebP");
  }
  // Every frame that is wanted is decoded before the first canvas is taken, so a file
  // whose later frame is broken is refused without holding canvases.
  std::vector<AnimationFrame> frames;
  WebPIterator iter;
  if (!WebPDemuxGetFrame(demux.get(), 1, &iter)) throw RasterError("WebP animation has no frames");
  // Releases the iterator when a frame is refused in the loop as well as at the end. Being
  // declared after demux, it is destroyed first, which libwebp requires.
  struct IterReleaser {
    WebPIterator* it;
    ~IterReleaser() { WebPDemuxReleaseIterator(it); }
  } releaser{&iter};
  do {
    AnimationFrame f;
    f.x = iter.x_offset;
    f.y = iter.y_offset;
    f.width = iter.width;
    f.height = iter.height;
    f.durationMs = iter.duration;
    f.hasAlpha = iter.has_alpha != 0;
    f.dispose = iter.dispose_method;
    f.blend = iter.blend_method;
    // Checked before decoding, and the ground on which covers, clearRect and compose work without
    // bounds tests. A frame 100 wide at x = 30 on a canvas 120 wide ends at 130 and is refused.
    if (f.width <= 0 || f.height <= 0 || f.x < 0 || f.y < 0 || f.x + f.width > canvasWidth ||
        f.y + f.height > canvasHeight) {
      throw RasterError("WebP animation frame " + std::to_string(frames.size() + 1) + " lies outside the canvas");
    }
    const std::string what = "animation frame " + std::to_string(frames.size() + 1);
    f.rgba = decodeRgba(iter.fragment.bytes, iter.fragment.size, f.width, f.height, what.c_str());
    frames.push_back(std::move(f));
  } while (options.allFrames && WebPDemuxNextFrame(&iter));

  RgbaImage canvas;
  // Whether the frame before was a key frame. Such a frame began on a transparent canvas, so
  // clearing its rectangle leaves nothing visible and makes the next one a key frame too, even if
  // the rectangle was small. The other ways to be one are to come first, or to fill the canvas
  // while being opaque or not blended.
  bool previousKey = false;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    AnimationFrame& f = frames[k];
    const AnimationFrame* previous = k > 0 ? &frames[k - 1] : nullptr;
    // A key frame starts from a transparent canvas and is shown as it is.
    const bool keyFrame =
        !previous || ((!f.hasAlpha || f.blend == WEBP_MUX_NO_BLEND) && f.covers(canvasWidth, canvasHeight)) ||
        (previous->dispose == WEBP_MUX_DISPOSE_BACKGROUND && (previousKey || previous->covers(canvasWidth, canvasHeight)));
    previousKey = keyFrame;
    if (!previous && f.covers(canvasWidth, canvasHeight)) {
      canvas = RgbaImage(canvasWidth, canvasHeight, std::move(f.rgba));  // the frame is the canvas
    } else {
      if (!previous) {
        canvas = RgbaImage(canvasWidth, canvasHeight);
      } else if (keyFrame) {
        canvas.fill({});
      } else if (previous->dispose == WEBP_MUX_DISPOSE_BACKGROUND) {
        // Disposal is put off until the next frame is drawn, so the stored picture of the previous
        // frame still shows it. It must come before compose, which takes that area to be empty.
        clearRect(canvas, *previous);
      }
      compose(canvas, f, previous, keyFrame);
    }
    if (!options.allFrames) break;
    // Copied, not moved, because later frames draw on this canvas. It also has to precede the move
    // below: in an animation of one frame both happen in the same pass.
    if (k == 0) result.image = canvas;
    if (k + 1 == frames.size()) {
      result.frames.push_back({std::move(canvas), f.durationMs});
    } else {
      result.frames.push_back({canvas, f.durationMs});
    }
  }
  if (!options.allFrames) result.image = std::move(canvas);
  return result;
}

}  // namespace raster_detail

std::vector<std::uint8_t> encodeWebp(const RgbaImage& image, const WebpEncodeOptions& options) {
  if (image.isNull()) throw RasterError("Cannot encode an empty image as WebP");
  if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION) {
    throw RasterError("WebP cannot hold an image of " + std::to_string(image.width()) + " x " +
                      std::to_string(image.height()) + " pixels (at most 16383 per side)");
  }
  // The negated form also turns away a NaN, for which both comparisons are false.
  if (!(options.quality >= 0 && options.quality <= 100)) {
    throw RasterError("WebP quality " + std::to_string(options.quality) + " is outside 0..100");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw RasterError("WebP: cannot set up the encoder");
  // For lossless output libwebp reads quality as effort: higher is slower and smaller, with the
  // same pixels.
  config.quality = options.quality;
  if (options.lossless) {
    config.lossless = 1;
    config.exact = 1;  // keep the colour under transparent pixels
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw RasterError("WebP: cannot set up the encoder");
  picture.width = image.width();
  picture.height = image.height();
  // Has to be set before the import, since it decides whether the pixels are kept as ARGB or
  // converted to YUV there.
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
    // A failed run may already have written part of the file into the writer's memory.
    WebPMemoryWriterClear(&writer);
    throw RasterError("WebP encoding failed (error " + std::to_string(static_cast<int>(error)) + ")");
  }
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace toolkit
