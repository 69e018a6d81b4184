#pragma once
// Decoding pictures whose size the caller bounds: the codec's first frame of encoded bytes, as
// stored (no colour conversion, so data maps keep their levels), refused before any pixel
// memory is taken when it has more than `maxPixels` pixels. Runs on a worker; the image arrives
// on the UI thread.
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/canvas/image.h"

namespace kestrune {

// Fails with toolkit::RasterError for bytes the codec cannot read or an image above the bound,
// and with std::invalid_argument for null or empty bytes.
QCoro::Task<toolkit::Image> decodeFirstFrameBounded(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                    std::int64_t maxPixels);

}  // namespace kestrune
