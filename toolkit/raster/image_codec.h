#pragma once
// Decoding and encoding of PNG, JPEG, WebP, GIF and BMP bytes to and from RgbaImage.
// Every function is reentrant (no shared state), so it may run on any worker thread.
// Failures throw RasterError with a readable message: unknown, truncated, corrupt or
// oversized data never crashes, hangs or allocates the pixels of a refused image.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/raster/rgba_image.h"

namespace toolkit {

enum class ImageFormat { unknown, png, jpeg, webp, gif, bmp };

// "png", "jpeg", "webp", "gif", "bmp" or "unknown".
const char* imageFormatName(ImageFormat format);

// Sniffs the magic bytes; the file name plays no part.
ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

struct DecodeOptions {
  // Refuse images whose width x height exceeds this, before any pixel memory is taken.
  std::int64_t maxPixels = std::int64_t{16384} * 16384;
  // Bound on the pixels of all frames together when `allFrames` is set.
  std::int64_t maxAnimationPixels = std::int64_t{16384} * 16384;
  // Turn the pixels so that the EXIF orientation is 1 (see applyExifOrientation).
  bool applyOrientation = false;
  // Animated GIF and WebP: decode every frame into DecodedImage::frames.
  bool allFrames = false;
};

struct ImageFrame {
  RgbaImage image;      // the whole canvas as it is shown during this frame
  int durationMs = 0;   // display time of the frame
};

struct DecodedImage {
  RgbaImage image;                     // the first frame, straight alpha
  ImageFormat format = ImageFormat::unknown;
  int orientation = 1;                 // EXIF orientation as found (1..8; 1 when absent)
  bool orientationApplied = false;     // true when `image` and `frames` were turned to 1
  std::vector<std::uint8_t> iccProfile;  // embedded ICC profile bytes, empty when none
  int frameCount = 1;                  // frames in the file
  // Every frame of a GIF or an animated WebP when DecodeOptions::allFrames, else empty.
  std::vector<ImageFrame> frames;
};

// Decodes the first frame (and optionally all frames) of PNG, JPEG, WebP, GIF or BMP bytes.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// The transform that shows an image stored with EXIF orientation 1..8 upright:
// 1 none, 2 mirror left-right, 3 rotate 180, 4 mirror top-bottom, 5 transpose,
// 6 rotate 90 clockwise, 7 transverse, 8 rotate 90 counter-clockwise.
// Other values leave the image unchanged.
RgbaImage applyExifOrientation(const RgbaImage& image, int orientation);

// The orientation tag (0x0112) of an EXIF TIFF block ("II*\0" or "MM\0*", optionally
// preceded by "Exif\0\0"); 1 when absent or unreadable.
int exifOrientation(std::span<const std::uint8_t> exif);

enum class PngFilter { adaptive, none, sub, up, average, paeth };
enum class PngLayout {
  rgba,  // 8-bit RGB with alpha
  rgb,   // 8-bit RGB, alpha dropped
  grey,  // 8-bit luminance (a grey pixel keeps its value exactly), alpha dropped
};

struct PngEncodeOptions {
  int compressionLevel = 6;  // zlib level 0..9
  PngFilter filter = PngFilter::adaptive;
  PngLayout layout = PngLayout::rgba;
  std::vector<std::uint8_t> iccProfile{};  // written as iCCP when not empty
  std::string iccProfileName = "ICC profile";
  // Keyword (1..79 printable Latin-1 bytes) and UTF-8 text; tEXt when ASCII, else iTXt.
  std::vector<std::pair<std::string, std::string>> textChunks{};
};

struct JpegEncodeOptions {
  int quality = 90;                      // 1..100
  std::vector<std::uint8_t> iccProfile{};  // split over APP2 "ICC_PROFILE" segments
  std::vector<std::uint8_t> exif{};      // TIFF block written as the APP1 "Exif" segment
};

struct WebpEncodeOptions {
  float quality = 80;     // 0..100; for lossless, the effort spent on compression
  bool lossless = false;  // lossless keeps every byte, also the colour of transparent pixels
};

std::vector<std::uint8_t> encodePng(const RgbaImage& image, const PngEncodeOptions& options = {});
// Alpha is dropped: composite onto a background first where transparency matters.
std::vector<std::uint8_t> encodeJpeg(const RgbaImage& image, const JpegEncodeOptions& options = {});

// Where an encoder writes the file it makes, piece after piece in file order, as it makes it
// (a file, a socket): the encoders above hold the whole file, these hold a piece of about
// 1 MiB at most. A sink may be called from a worker thread of the encoder, one call at a time;
// an exception it throws ends the encoding and reaches the caller.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t length)>;
// The same bytes as encodePng and encodeJpeg give, written to `sink`.
void encodePng(const RgbaImage& image, const PngEncodeOptions& options, const ByteSink& sink);
void encodeJpeg(const RgbaImage& image, const JpegEncodeOptions& options, const ByteSink& sink);
std::vector<std::uint8_t> encodeWebp(const RgbaImage& image, const WebpEncodeOptions& options = {});

}  // namespace toolkit
