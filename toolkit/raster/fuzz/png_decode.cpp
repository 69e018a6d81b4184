// Fuzz target: PNG bytes as a dropped, pasted or imported picture reaches the decoder.
#include "toolkit/raster/fuzz/decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return toolkit::fuzzing::fuzzImageDecoder(toolkit::ImageFormat::png, data, size);
}
