// Fuzz target: a Radiance HDR file as the HDR library, the light bake and the IBL bake read it.
#include <cstddef>
#include <cstdint>

#include "app/services/hdri/radiance_hdr.h"
#include "toolkit/testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const kestrune::hdri::EquirectHdr hdr = kestrune::hdri::decodeRadianceHdr(toolkit::fuzzing::bytesOf(data, size));
    // Every pixel of a picture that was read is there to be read.
    if (hdr.pixels.size() != std::size_t(hdr.width) * std::size_t(hdr.height) * 3) __builtin_trap();
  } catch (const kestrune::hdri::HdrFormatException&) {
  }
  return 0;
}
