#pragma once
// The CMYK proof tables of one profile and intent, baked on a worker: the RGB cube sampled on a
// 64 x 64 x 64 grid (channel values i / 63) and laid out as 64 tiles of 64 x 64 pixels in a
// 512 x 512 RGBA image, one tile per blue step (tile column b mod 8, tile row b div 8), red to
// the right and green downwards inside a tile; alpha is always 255.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/color/cmyk_intent.h"

namespace kestrune {

class CmykTransform;

// What the worker gets: copies only.
struct CmykBakeRequest {
  std::vector<std::uint8_t> profileBytes;
  CmykIntent intent = CmykIntent::relativeColorimetric;
};

struct CmykProofTables {
  static constexpr int kGridSteps = 64;
  static constexpr int kSide = 512;
  static constexpr std::size_t kBytes = std::size_t(kSide) * kSide * 4;  // 1 MiB each

  // Byte offset of the pixel of grid point (r, g, b).
  static constexpr std::size_t offsetOf(int r, int g, int b) {
    const int x = (b % 8) * kGridSteps + r;
    const int y = (b / 8) * kGridSteps + g;
    return 4 * (std::size_t(kSide) * y + x);
  }

  std::vector<std::uint8_t> proof;   // the printable colour of each grid point
  std::vector<std::uint8_t> gamut;   // white where out of gamut, black elsewhere
  std::vector<std::uint8_t> inkCmy;  // cyan, magenta, yellow amounts in red, green, blue
  std::vector<std::uint8_t> inkK;    // the black amount in red, green and blue alike
};

// What the worker hands back: byte buffers and plain values only.
struct CmykBakeResult : CmykProofTables {
  static constexpr int kSeparationSteps = 33;
  static constexpr std::size_t kSeparationBytes =
      std::size_t(kSeparationSteps) * kSeparationSteps * kSeparationSteps * 4;

  std::string description;
  // rgbToCmyk on a 33^3 grid (values i / 32), C, M, Y, K bytes per point at
  // 4 * ((b * 33 + g) * 33 + r); 143748 bytes.
  std::vector<std::uint8_t> separations;
};

// Parses the bytes and makes the transform itself; none when either gives none.
std::optional<CmykBakeResult> bakeCmykTables(const CmykBakeRequest& request);
// The four tables of one transform.
CmykProofTables bakeProofAndGamut(CmykTransform& transform);
// The sRGB colours of the pure inks, cyan, magenta, yellow and black, three channels each,
// clamped to 0..1.
std::array<double, 12> inkColorsOf(CmykTransform& transform);

}  // namespace kestrune
