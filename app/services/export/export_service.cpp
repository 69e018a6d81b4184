#include "app/services/export/export_service.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/isolate.h"
#include "app/services/color/srgb_icc.h"
#include "app/services/image/export_metadata_splice.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune {

QCoro::Task<std::vector<std::uint8_t>> ExportService::readStraightRgba(toolkit::Image image) const {
  if (image.isNull() || image.premultipliedData() == nullptr) throw std::runtime_error("Failed to read image pixels");
  co_return image.straightBytes();
}

QCoro::Task<std::vector<std::uint8_t>> ExportService::encode(toolkit::Image image, std::optional<Color> opaqueMatte,
                                                             std::optional<ExportMetadata> metadata) const {
  // Tasks are named locals: GCC 12 mishandles temporaries inside co_await expressions.
  std::vector<std::uint8_t> rgba;
  {
    QCoro::Task<std::vector<std::uint8_t>> reading = readStraightRgba(image);
    rgba = co_await std::move(reading);
  }
  // The encoder works on its own straight copy: the image is let go of before it runs, so a
  // caller that handed over its only reference does not hold the frame twice while it encodes.
  const int width = image.width(), height = image.height();
  image = toolkit::Image();
  QCoro::Task<std::vector<std::uint8_t>> encoding =
      encodeRgba(std::move(rgba), width, height, opaqueMatte, std::move(metadata));
  co_return co_await std::move(encoding);
}

QCoro::Task<std::vector<std::uint8_t>> ExportService::encodeRgba(std::vector<std::uint8_t> rgba, int width, int height,
                                                                 std::optional<Color> opaqueMatte,
                                                                 std::optional<ExportMetadata> metadata) const {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("Cannot encode " + std::to_string(rgba.size()) + " bytes as a " +
                                std::to_string(width) + "x" + std::to_string(height) + " RGBA image");
  }
  EncodeJob job;
  job.width = width;
  job.height = height;
  job.opaque = opaqueMatte.has_value();
  job.metadata = std::move(metadata);
  job.rgba = opaqueMatte ? flattenOntoMatte(std::move(rgba), *opaqueMatte) : std::move(rgba);
  auto work = [job = std::move(job)]() mutable { return encodePngJob(std::move(job)); };
  QCoro::Task<std::vector<std::uint8_t>> encoding = runIsolated(std::move(work), std::string("png export"));
  co_return co_await std::move(encoding);
}

std::vector<std::uint8_t> ExportService::flattenOntoMatte(std::vector<std::uint8_t> rgba, const Color& matte) {
  const unsigned m[3] = {Color::channelByte(matte.r), Color::channelByte(matte.g), Color::channelByte(matte.b)};
  std::vector<std::uint8_t> out = std::move(rgba);
  const std::size_t pixels = out.size() / 4;
  std::uint8_t* p = out.data();
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    if (a == 0) {
      p[0] = static_cast<std::uint8_t>(m[0]);
      p[1] = static_cast<std::uint8_t>(m[1]);
      p[2] = static_cast<std::uint8_t>(m[2]);
    } else {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + m[c] * (255 - a)) / 255);
    }
    p[3] = 255;
  }
  return out;
}

std::vector<std::uint8_t> ExportService::encodePngJob(EncodeJob job) {
  const toolkit::RgbaImage image(job.width, job.height, std::move(job.rgba));
  const IccProfileData icc = srgbIccForPng();
  toolkit::PngEncodeOptions options;
  options.compressionLevel = 6;
  options.filter = toolkit::PngFilter::paeth;
  options.layout = job.opaque ? toolkit::PngLayout::rgb : toolkit::PngLayout::rgba;
  options.iccProfile = icc.data;
  options.iccProfileName = icc.name;
  std::vector<std::uint8_t> png = toolkit::encodePng(image, options);
  if (job.metadata && job.metadata->exifBlock) png = splicePngExif(png, *job.metadata->exifBlock);
  if (job.metadata && job.metadata->xmpPacket) png = splicePngXmp(png, *job.metadata->xmpPacket);
  return png;
}

}  // namespace kestrune
