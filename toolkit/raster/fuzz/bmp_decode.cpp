// Fuzz target: BMP bytes as a dropped, pasted or imported picture reaches the decoder.
#include "toolkit/raster/fuzz/decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return toolkit::fuzzing::fuzzImageDecoder(toolkit::ImageFormat::bmp, data, size);
}
