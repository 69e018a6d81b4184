#pragma once
// The body of the image decoders' fuzz targets (one per format, each in its own file here):
// bytes of that format through the decoders' public entry points, the header reader and the
// decoder, once for the first frame turned upright and once for every frame. Bytes of
// another format are left to that format's target.
#include <cstddef>
#include <cstdint>

#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/image_header.h"

namespace toolkit::fuzzing {

inline bool holdsWholeImage(const RgbaImage& image) {
  return image.byteCount() == static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4;
}

inline int fuzzImageDecoder(ImageFormat format, const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // -1: not an input of this target, kept out of its corpus.
  if (sniffImageFormat(bytes) != format) return -1;
  try {
    readImageHeaderSize(bytes);
  } catch (const RasterError&) {
  }
  for (const bool allFrames : {false, true}) {
    try {
      const DecodedImage decoded = decodeImage(bytes, {.applyOrientation = !allFrames, .allFrames = allFrames});
      // What is read is whole: a picture of its size, and every frame the size of the canvas.
      if (decoded.format != format || !holdsWholeImage(decoded.image)) __builtin_trap();
      for (const ImageFrame& frame : decoded.frames) {
        if (!holdsWholeImage(frame.image) || frame.image.width() != decoded.image.width() ||
            frame.image.height() != decoded.image.height()) {
          __builtin_trap();
        }
      }
    } catch (const RasterError&) {
    }
  }
  return 0;
}

}  // namespace toolkit::fuzzing
