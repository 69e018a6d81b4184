#pragma once
// The pixel size of PNG, JPEG, WebP, GIF and BMP bytes read from their headers alone: no
// pixel data is decoded, so a file cut after its header still answers. Reentrant.
#include <cstdint>
#include <span>

#include "toolkit/raster/image_codec.h"

namespace toolkit {

struct ImageHeaderSize {
  int width = 0;
  int height = 0;
  ImageFormat format = ImageFormat::unknown;
  bool operator==(const ImageHeaderSize&) const = default;
};

// Throws RasterError for unknown data, a header cut short or a size that is not positive.
ImageHeaderSize readImageHeaderSize(std::span<const std::uint8_t> bytes);

}  // namespace toolkit
