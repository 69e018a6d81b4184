/*
 * Turns a CMYK profile into the lookup tables of a proof entry by sampling its transform over an
 * even grid of RGB colours. bakeCmykTables parses the bytes and builds a transform of its own, so
 * a worker needs nothing but the request. It then fills the proof, gamut and ink tables and a
 * separate table of the four ink amounts.
 */
#include "app/services/color/cmyk_table_bake.h"

#include <algorithm>
#include <array>
#include <memory>

#include "app/core/color/color.h"
#include "app/services/color/cmyk_transform.h"
#include "app/services/color/icc/icc_profile.h"

namespace kestrune {

namespace cmyk_table_bake_detail {

inline std::uint8_t byteOf(double v) { return static_cast<std::uint8_t>(Color::channelByte(v)); }

// Alpha is fixed at 255, so the colour bytes are the same premultiplied or not.
inline void put(std::vector<std::uint8_t>& buffer, std::size_t at, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  buffer[at] = r;
  buffer[at + 1] = g;
  buffer[at + 2] = b;
  buffer[at + 3] = 255;
}

// Red runs fastest, then green, then blue, so the inks of a grid point start at byte 4 * (r + n *
// (g + n * b)).
std::vector<std::uint8_t> separationTable(CmykTransform& transform) {
  constexpr int n = CmykBakeResult::kSeparationSteps;
  std::vector<std::uint8_t> table(CmykBakeResult::kSeparationBytes);
  std::array<double, 4> inks;
  std::size_t at = 0;
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        // Dividing by n - 1 makes the last step exactly 1, so pure white and full colours are
        // sampled.
        transform.rgbToCmyk(inks, r / double(n - 1), g / double(n - 1), b / double(n - 1));
        for (double ink : inks) table[at++] = byteOf(ink);
      }
    }
  }
  return table;
}

}  // namespace cmyk_table_bake_detail

std::optional<CmykBakeResult> bakeCmykTables(const CmykBakeRequest& request) {
  const auto profile = IccProfile::parse(request.profileBytes);
  if (!profile) return std::nullopt;
  const std::shared_ptr<CmykTransform> transform = CmykTransform::create(*profile, request.intent);
  if (!transform) return std::nullopt;
  CmykBakeResult result;
  // Assigns only the base part of the result; the description and separations are filled in after
  // it.
  static_cast<CmykProofTables&>(result) = bakeProofAndGamut(*transform);
  result.description = transform->description();
  result.separations = cmyk_table_bake_detail::separationTable(*transform);
  return result;
}

CmykProofTables bakeProofAndGamut(CmykTransform& transform) {
  using cmyk_table_bake_detail::byteOf;
  using cmyk_table_bake_detail::put;
  constexpr int n = CmykProofTables::kGridSteps;
  CmykProofTables tables;
  for (auto* buffer : {&tables.proof, &tables.gamut, &tables.inkCmy, &tables.inkK}) {
    // Texels that no grid point writes stay fully transparent.
    buffer->assign(CmykProofTables::kBytes, 0);
  }
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        const double red = r / double(n - 1), green = g / double(n - 1), blue = b / double(n - 1);
        const std::size_t at = CmykProofTables::offsetOf(r, g, b);
        const CmykGamutResult check = cmykGamutCheck(transform, red, green, blue);
        put(tables.proof, at, byteOf(check.r), byteOf(check.g), byteOf(check.b));
        const std::uint8_t mask = check.outOfGamut ? 255 : 0;
        put(tables.gamut, at, mask, mask, mask);
        put(tables.inkCmy, at, byteOf(check.inks[0]), byteOf(check.inks[1]), byteOf(check.inks[2]));
        const std::uint8_t k = byteOf(check.inks[3]);
        // One amount goes into all three channels, so a reader may take any of them.
        put(tables.inkK, at, k, k, k);
      }
    }
  }
  return tables;
}

std::array<double, 12> inkColorsOf(CmykTransform& transform) {
  std::array<double, 12> colors{};
  std::array<double, 3> rgb;
  for (int ink = 0; ink < 4; ++ink) {
    std::array<double, 4> amounts{0, 0, 0, 0};
    amounts[ink] = 1;
    transform.cmykToRgb(rgb, amounts[0], amounts[1], amounts[2], amounts[3]);
    // Three channels per ink: the green of black (ink 3) lands at 3 * 3 + 1 = 10. The clamp keeps
    // colours outside sRGB within 0 to 1.
    for (int c = 0; c < 3; ++c) colors[3 * ink + c] = std::clamp(rgb[c], 0.0, 1.0);
  }
  return colors;
}

}  // namespace kestrune
