#pragma once
// Pictures into PNG files: a canvas image or straight RGBA bytes, optionally flattened onto
// an opaque matte first, encoded on a background worker with the sRGB profile attached.
// The service holds no state; make instances freely.
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/color/color.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The metadata an export writes into its file, as opaque bytes: a TIFF-structured EXIF
// block and an XMP packet, each optional.
struct ExportMetadata {
  std::shared_ptr<const std::vector<std::uint8_t>> exifBlock;
  std::shared_ptr<const std::vector<std::uint8_t>> xmpPacket;
};

// What the encoding worker gets: its own copy of the straight RGBA bytes (row-major,
// 4 bytes per pixel), the size, and whether the picture is opaque (a matte was given).
struct EncodeJob {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  bool opaque = false;
  std::optional<ExportMetadata> metadata;
};

class ExportService {
 public:
  // The image's pixels as straight RGBA bytes; fails with "Failed to read image pixels"
  // when the image has none.
  QCoro::Task<std::vector<std::uint8_t>> readStraightRgba(toolkit::Image image) const;

  // PNG bytes of the image: RGB without alpha over the matte when one is given, else RGBA
  // with straight alpha; with metadata, its EXIF block and XMP packet are spliced in.
  QCoro::Task<std::vector<std::uint8_t>> encode(toolkit::Image image, std::optional<Color> opaqueMatte = std::nullopt,
                                                std::optional<ExportMetadata> metadata = std::nullopt) const;
  // The same from straight RGBA bytes of width x height pixels. Throws std::invalid_argument
  // when the buffer does not hold exactly that many pixels.
  QCoro::Task<std::vector<std::uint8_t>> encodeRgba(std::vector<std::uint8_t> rgba, int width, int height,
                                                    std::optional<Color> opaqueMatte = std::nullopt,
                                                    std::optional<ExportMetadata> metadata = std::nullopt) const;

  // The buffer with every pixel made opaque: each colour channel c with alpha a becomes
  // (c * a + m * (255 - a)) / 255 (integer division), m the matte channel as a byte. A buffer
  // moved in is flattened where it is, without a second copy of the frame; a caller's buffer
  // that is passed as it is stays as it is. A trailing partial pixel is kept unchanged.
  static std::vector<std::uint8_t> flattenOntoMatte(std::vector<std::uint8_t> rgba, const Color& matte);

  // The worker's step: the PNG bytes of a job (Paeth on every row, level 6, the sRGB
  // profile as iCCP; RGB when opaque), then the job's EXIF block as eXIf and its XMP packet
  // as iTXt before the image data. Safe on any thread.
  static std::vector<std::uint8_t> encodePngJob(EncodeJob job);
};

}  // namespace kestrune
