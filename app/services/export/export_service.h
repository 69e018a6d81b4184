#pragma once
// Pictures into PNG files: a canvas image or straight RGBA bytes, optionally flattened onto
// an opaque matte first, encoded on a background worker with the sRGB profile attached.
// The service holds no state; make instances freely.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/color/color.h"
#include "toolkit/canvas/image.h"
#include "toolkit/raster/image_codec.h"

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

  // The PNG of `encode`, written to the file at `path` on the background worker as it is made
  // (writeFileReplacing): nothing of the file is held beside the frame but the few strips the
  // encoder has in flight. Completes once the file is in place; a failed encode or write
  // propagates and leaves what was at `path` as it was.
  QCoro::Task<void> encodeToFile(toolkit::Image image, std::string path,
                                 std::optional<Color> opaqueMatte = std::nullopt,
                                 std::optional<ExportMetadata> metadata = std::nullopt) const;

  // The buffer with every pixel made opaque: each colour channel c with alpha a becomes
  // (c * a + m * (255 - a)) / 255 (integer division), m the matte channel as a byte. A buffer
  // moved in is flattened where it is, without a second copy of the frame; a caller's buffer
  // that is passed as it is stays as it is. A trailing partial pixel is kept unchanged.
  static std::vector<std::uint8_t> flattenOntoMatte(std::vector<std::uint8_t> rgba, const Color& matte);

  // The job for straight RGBA bytes of width x height pixels, flattened onto the matte when
  // one is given; throws std::invalid_argument as encodeRgba does.
  static EncodeJob encodeJob(std::vector<std::uint8_t> rgba, int width, int height,
                             const std::optional<Color>& opaqueMatte, std::optional<ExportMetadata> metadata);

  // The worker's step: the PNG bytes of a job (Paeth on every row, level 6, the sRGB
  // profile as iCCP; RGB when opaque), then the job's EXIF block as eXIf and its XMP packet
  // as iTXt before the image data. Safe on any thread.
  static std::vector<std::uint8_t> encodePngJob(EncodeJob job);
  // The same bytes handed to `sink` piece after piece, in file order, as they are made.
  static void encodePngJob(EncodeJob job, const toolkit::ByteSink& sink);

 private:
  // The job for an image's straight pixels, the image let go of once they are read.
  QCoro::Task<EncodeJob> imageJob(toolkit::Image image, std::optional<Color> opaqueMatte,
                                  std::optional<ExportMetadata> metadata) const;
};

// Writes what `produce` hands to the sink it is given into a new temporary file beside `path`,
// as it comes, and renames it over `path` once it is complete and on disk: what is at `path`
// is replaced (a link itself, never what it points to), and on any failure (of `produce` or
// of the file system) the temporary file goes, `path` is left as it was and the failure
// propagates. The file system's refusals throw std::runtime_error("Cannot write <path>:
// <reason>"). The sink may be called from any thread, one call at a time.
void writeFileReplacing(const std::string& path, const std::function<void(const toolkit::ByteSink&)>& produce);
// The same for bytes already made.
void writeFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kestrune
