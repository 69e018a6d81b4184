#pragma once
// The showcase's two environment files, baked from one equirectangular HDR picture:
// - the image-based light: a KTX 1.1 cube map, five prefiltered levels (faces 256 down to
//   16) in R11F_G11F_B10F with nine SH irradiance coefficients under the key "sh"; the sun
//   is clamped and the light scaled so that its ambient term has luminance 0.72;
// - the sky: a KTX 1.1 cube map of 768 x 768 faces, one level, raw or scaled like the light.
// Pure functions from bytes to bytes: callers run them on a worker.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/services/hdri/radiance_hdr.h"

namespace kestrune::hdri {

struct ShowcaseIblBake {
  std::vector<std::uint8_t> ktx;
  std::array<double, 3> keyDirection{0, 1, 0};  // unit vector from the scene towards the light
  std::array<double, 3> keyColor{1, 1, 1};      // scaled to luminance 1
  double directionalRatio = 0;                  // 0 or more: how strongly the light comes from one side
};

// Decodes a Radiance file (HdrFormatException passes through) and bakes its light.
ShowcaseIblBake bakeShowcaseIbl(std::span<const std::uint8_t> bytes);
ShowcaseIblBake bakeShowcaseIblFrom(const EquirectHdr& image);

// The light bake's clamp factor and target DC luminance.
constexpr double kSunClampFactor = 50.0;
constexpr double kTargetDcLuminance = 0.72;

// The sky, normalised when both the clamp factor (50) and the target (0.72) are given, raw
// when both are absent.
std::vector<std::uint8_t> bakeShowcaseSky(std::span<const std::uint8_t> bytes,
                                          std::optional<double> clampFactor, std::optional<double> target);
std::vector<std::uint8_t> bakeShowcaseSkyFrom(const EquirectHdr& image, std::optional<double> clampFactor,
                                              std::optional<double> target);

// The steps of the bakes, open to tests.
namespace ibl_detail {

struct Level {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;  // width * height * 3
};

struct Pyramid {
  std::vector<Level> levels;

  // Halved while wider than 1024 pixels, then fromTop.
  static Pyramid from(const EquirectHdr& image);
  // The picture and its halvings until a level is less than 9 pixels high.
  static Pyramid fromTop(Level top);
  static Level half(const Level& level);
  // The first level at most 128 pixels wide, else the last.
  const Level& levelAtMost() const;
  // Trilinear lookup in the showcase's direction convention (centre column along +Z).
  std::array<double, 3> sample(double lod, const std::array<double, 3>& direction) const;
};

using Sh = std::array<float, 27>;

Sh projectSh(const Level& level);
Level clamped(const Level& level, double factor);
struct Normalized {
  Pyramid pyramid;
  Sh sh;
  double k = 1;
};
Normalized normalized(Pyramid pyramid, std::optional<double> clampFactor, double target);
double radicalInverse(std::uint32_t i);
std::uint32_t packUFloat(int mantissaBits, double x);
std::array<double, 3> keyDirectionFrom(const Sh& sh, std::array<double, 3>* color);
double directionalOf(const Sh& sh);
// The SH text's number form: six significant digits, plain from 1e-6 up to below 1e6.
std::string formatG(double x);
// levels: each six faces of N x N packed words, face by face, row by row.
std::vector<std::uint8_t> writeKtx(const std::vector<std::vector<std::uint32_t>>& levels, const Sh& sh,
                                   int faceSize);
// The unit direction of texel (column, row) of face f (+X, -X, +Y, -Y, +Z, -Z) of size n.
std::array<double, 3> texelDirection(int face, int column, int row, int n);

}  // namespace ibl_detail

}  // namespace kestrune::hdri
