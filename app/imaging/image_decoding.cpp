/*
 * Turns encoded raster bytes into an sRGB canvas image in two stages. The first stage decodes a
 * frame, converts it through its embedded ICC profile, resizes it and scans the raw bytes for
 * profile markers. The second stage, entered when that scan hit, rasterises a small probe both
 * synchronously and asynchronously and redraws the image at full size if the two results differ.
 * decodeImageSrgb chains both stages; a caller may instead run decodeFirstFrameSrgb elsewhere and
 * hand its result to finishSrgbDecode. Decoding errors reach the caller, while errors in the
 * second stage are logged and the decoded image is kept.
 */
#include "app/imaging/image_decoding.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "app/core/device_capabilities.h"
#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune {

namespace {

const Log kLog("image");

constexpr std::size_t kScanLimit = 0x40000;

// Pixels of a file with an embedded profile, moved into sRGB the way the platform's codec
// presents them; profiles Qt cannot read leave the pixels as stored.
toolkit::RgbaImage toSrgb(toolkit::RgbaImage image, const std::vector<std::uint8_t>& icc) {
  // Without a profile the pixels pass through untouched, so an untagged file is treated as already
  // being sRGB.
  if (icc.empty() || image.isNull()) return image;
  const QColorSpace space =
      QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
  if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return image;
  // This QImage borrows the buffer of `image` without owning it; the copy below gives the
  // conversion its own memory.
  QImage pixels(image.data(), image.width(), image.height(), image.stride(), QImage::Format_RGBA8888);
  QImage converted = pixels.copy();
  converted.setColorSpace(space);
  converted.convertToColorSpace(QColorSpace::SRgb);
  // The row copy below needs four bytes per pixel in RGBA order, whatever format the colour
  // conversion left behind.
  converted = converted.convertToFormat(QImage::Format_RGBA8888);
  toolkit::RgbaImage out(image.width(), image.height());
  // Rows are copied one at a time because the two images may pad their rows differently.
  for (int y = 0; y < out.height(); ++y) {
    std::memcpy(out.row(y), converted.constScanLine(y), std::size_t(out.stride()));
  }
  return out;
}

// The codec's first frame, at the target size when given.
toolkit::Image decodeFirstFrame(const std::vector<std::uint8_t>& bytes, const ImageDecodeSize& size) {
  toolkit::DecodeOptions options;
  options.applyOrientation = true;
  toolkit::DecodedImage decoded = toolkit::decodeImage(bytes, options);
  // The profile is applied before any resizing, so the bilinear filter blends pixels that are
  // already sRGB.
  toolkit::RgbaImage image = toSrgb(std::move(decoded.image), decoded.iccProfile);
  if (size.targetWidth || size.targetHeight) {
    // A missing side and a side of zero or less are treated alike: it is derived from the other
    // side. A 4000 x 3000 image with target width 200 gets height lround(200 * 3000 / 4000) = 150.
    // If neither side is positive, the width becomes 1 and the height follows from that. Two
    // positive sides are used as given, even when they change the aspect ratio.
    int width = size.targetWidth.value_or(0);
    int height = size.targetHeight.value_or(0);
    if (width <= 0) width = std::max(1, int(std::lround(double(height) * image.width() / image.height())));
    if (height <= 0) height = std::max(1, int(std::lround(double(width) * image.height() / image.width())));
    if (width != image.width() || height != image.height()) {
      image = image.resized(width, height, toolkit::ResizeFilter::bilinear);
    }
  }
  return std::move(image).toCanvasImage();
}

bool matchesAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t limit, const char* signature) {
  const std::size_t length = std::strlen(signature);
  // The whole signature has to fit below `limit`; this check also keeps memcmp inside the bytes.
  if (at + length > limit) return false;
  return std::memcmp(bytes.data() + at, signature, length) == 0;
}

}  // namespace

bool mayCarryColorProfile(std::span<const std::uint8_t> bytes) {
  const std::size_t limit = std::min(bytes.size(), kScanLimit);
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint8_t b = bytes[i];
    // The signatures below start with one of these three letters, so other bytes are skipped
    // cheaply. A new signature with another first letter has to be added here too, or it would not
    // be found.
    if (b != 'I' && b != 'c' && b != 'i') continue;
    if (matchesAt(bytes, i, limit, "ICC_PROF")) return true;
    for (const char* chunk : {"iCCP", "cHRM", "colr", "ICCP"}) {
      if (matchesAt(bytes, i, limit, chunk)) return true;
    }
  }
  // TIFF is recognised by its header alone, whether or not it holds a profile. A false hit costs a
  // probe, not a wrong image.
  if (limit >= 4) {
    if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == '*') return true;
    if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[3] == '*') return true;
  }
  return false;
}

ProbeSize rasterProbeSize(int width, int height) {
  // Including 1 in the maximum keeps the division below defined when both sides are zero.
  const int longest = std::max({width, height, 1});
  // Capping the scale at 1 means small images are not enlarged. For 1000 x 10 the scale is 0.064,
  // giving 64 x 1, since 0.64 rounds to 1.
  const double scale = std::min(1.0, 64.0 / longest);
  return ProbeSize{std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

QCoro::Task<bool> rasterPathsDisagree(toolkit::Image image) {
  const ProbeSize size = rasterProbeSize(image.width(), image.height());
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::low;
    canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()),
                         toolkit::Rect::fromLTWH(0, 0, size.width, size.height), paint);
  }
  const toolkit::Picture picture = recorder.endRecording();
  const toolkit::Image synchronous = picture.toImageSync(size.width, size.height);
  QCoro::Task<toolkit::Image> rasterising = picture.toImage(size.width, size.height);
  const toolkit::Image asynchronous = co_await std::move(rasterising);
  const std::vector<std::uint8_t> a = synchronous.straightBytes();
  const std::vector<std::uint8_t> b = asynchronous.straightBytes();
  // A side without readable bytes proves no difference, so the image is kept.
  if (a.empty() || b.empty()) co_return false;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A tolerance of 2 absorbs rounding: 100 against 102 counts as equal, 100 against 103 does
    // not.
    if (std::abs(int(a[i]) - int(b[i])) > 2) co_return true;
  }
  co_return false;
}

QCoro::Task<toolkit::Image> normalizeToSrgb(toolkit::Image image) {
  bool differs = false;
  try {
    QCoro::Task<bool> probing = rasterPathsDisagree(image);
    differs = co_await std::move(probing);
  } catch (...) {
    kLog.debug("normalizeToSrgb: probe failed (" + exceptionText(std::current_exception()) + ") - keeping the decode");
    // Normalising is optional: a failed probe must not turn a successful decode into an error.
    co_return image;
  }
  if (!differs) co_return image;
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    // Drawn at the origin without scaling, so the redrawn image keeps its pixel dimensions.
    canvas.drawImage(image, toolkit::Offset(0, 0), toolkit::Paint());
  }
  const toolkit::Picture picture = recorder.endRecording();
  try {
    QCoro::Task<toolkit::Image> rasterising = picture.toImage(image.width(), image.height());
    toolkit::Image redrawn = co_await std::move(rasterising);
    co_return redrawn;
  } catch (...) {
    kLog.debug("normalizeToSrgb: re-raster failed (" + exceptionText(std::current_exception()) +
               ") - keeping the decode");
  }
  co_return image;
}

FirstFrameSrgb decodeFirstFrameSrgb(const std::vector<std::uint8_t>& bytes, ImageDecodeSize size) {
  FirstFrameSrgb decoded;
  // Decoding comes first, so undecodable bytes throw before the scan runs.
  decoded.image = decodeFirstFrame(bytes, size);
  decoded.mayCarryProfile = mayCarryColorProfile(bytes);
  return decoded;
}

QCoro::Task<toolkit::Image> finishSrgbDecode(FirstFrameSrgb decoded) {
  if (decoded.mayCarryProfile) {
    QCoro::Task<toolkit::Image> normalising = normalizeToSrgb(std::move(decoded.image));
    co_return co_await std::move(normalising);
  }
  co_return decoded.image;
}

// `bytes` is taken by value so that the coroutine owns it; the decode itself runs before the first
// suspension, on the calling thread.
QCoro::Task<toolkit::Image> decodeImageSrgb(std::vector<std::uint8_t> bytes, ImageDecodeSize size) {
  QCoro::Task<toolkit::Image> finishing = finishSrgbDecode(decodeFirstFrameSrgb(bytes, size));
  co_return co_await std::move(finishing);
}

std::vector<std::string> ImageService::supportedExtensions() {
  std::vector<std::string> extensions{"png", "jpg", "jpeg", "webp", "bmp", "gif"};
  // The raw formats are offered only where the device can develop them, so the list can differ
  // between devices.
  if (DeviceCapabilities::isAvailable(DeviceCapability::rawDevelop)) {
    for (const char* raw : {"cr2", "cr3", "crw", "nef", "nrw", "arw", "sr2", "srf", "dng", "raf", "orf", "rw2", "pef",
                            "srw", "rwl"}) {
      extensions.emplace_back(raw);
    }
  }
  return extensions;
}

}  // namespace kestrune
