/*
 * Decodes the first frame of encoded picture bytes through runIsolated and hands the image back
 * through the awaited task.
 */
#include "app/services/image/bounded_decode.h"

#include <stdexcept>

#include "app/core/isolate.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {

QCoro::Task<toolkit::Image> decodeFirstFrameBounded(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                    std::int64_t maxPixels) {
  if (!bytes || bytes->empty()) throw std::invalid_argument("no image bytes");
  // The closure holds its own shared_ptr, so the encoded bytes live until the decode has finished
  // with them.
  QCoro::Task<toolkit::Image> decoding = runIsolated(
      [bytes, maxPixels] {
        toolkit::DecodeOptions options;
        options.maxPixels = maxPixels;
        options.maxAnimationPixels = maxPixels;
        return toolkit::decodeImage(*bytes, options).image.toCanvasImage();
      },
      "bounded image decode");
  co_return co_await std::move(decoding);
}

}  // namespace kestrune
