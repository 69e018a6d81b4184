// Fuzz target: an ICC profile as a picture, a document or the user's choice of CMYK output
// profile brings it: the tag directory and description, then the CMYK transform in both
// intents with colours through it both ways and the gamut check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/services/color/cmyk_transform.h"
#include "app/services/color/icc/icc_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  kestrune::iccContentHash(bytes);
  const std::optional<kestrune::IccProfile> profile = kestrune::IccProfile::parse(bytes);
  if (!profile) return 0;
  for (const auto& [signature, entry] : profile->tags()) {
    // The directory lies inside the profile.
    if (std::uint64_t(entry.offset) + entry.size > profile->bytes().size()) __builtin_trap();
  }
  for (const kestrune::CmykIntent intent : {kestrune::CmykIntent::relativeColorimetric, kestrune::CmykIntent::perceptual}) {
    const std::shared_ptr<kestrune::CmykTransform> transform = kestrune::CmykTransform::create(*profile, intent);
    if (!transform) continue;
    std::array<double, 4> inks{};
    std::array<double, 3> rgb{};
    for (const std::array<double, 3>& colour :
         {std::array<double, 3>{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0.2, 0.6, 0.9}, {0.5, 0.5, 0.5}}) {
      transform->rgbToCmyk(inks, colour[0], colour[1], colour[2]);
      // Inks and colours are fractions, whatever the profile's tables hold.
      for (const double ink : inks) {
        if (!(ink >= 0 && ink <= 1)) __builtin_trap();
      }
      transform->cmykToRgb(rgb, inks[0], inks[1], inks[2], inks[3]);
      for (const double channel : rgb) {
        if (!(channel >= 0 && channel <= 1)) __builtin_trap();
      }
      kestrune::cmykGamutCheck(*transform, colour[0], colour[1], colour[2]);
    }
  }
  return 0;
}
