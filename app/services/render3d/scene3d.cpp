/*
 * Implements the lookups on a loaded scene: texture sampling on the CPU, the centre and radius of
 * the bounds, and the search for the screen material. Both samplers work on TexturePixels alone,
 * which is why dispose() can drop the decoded images and leave sampling intact. Textures without
 * an area sample as black.
 */
#include "app/services/render3d/scene3d.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kestrune::render3d {

namespace {

// floor(c) clamped to 0 .. n - 1; a coordinate that is not a number reads as 0.
int clampedFloor(double c, int n) {
  // The negated test also catches a value that is not a number, for which each comparison is
  // false.
  if (!(c > 0)) return 0;
  // Must come before the cast, since converting a double too large for int is undefined.
  if (c >= n - 1) return n - 1;
  return static_cast<int>(std::floor(c));
}

int clampIndex(long long i, int n) { return static_cast<int>(std::clamp<long long>(i, 0, n - 1)); }

}  // namespace

void TexturePixels::sampleRgb(int* out, double u, double v) const {
  if (width <= 0 || height <= 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const int x = clampedFloor(u * width, width);
  const int y = clampedFloor(v * height, height);
  const std::uint8_t* p = rgba.data() + 4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(width) * y);
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
}

void TexturePixels::sampleRgbBilinear(int* out, double u, double v) const {
  if (width <= 0 || height <= 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // Texel centres lie at half positions, so subtracting 0.5 makes a whole number mean exactly on a
  // texel. With width 2, u = 0.25 gives 0 and u = 0.5 gives 0.5, halfway between the two.
  double fx = u * width - 0.5;
  double fy = v * height - 0.5;
  // Far outside the image every corner clamps to the same edge texel anyway.
  fx = std::isnan(fx) ? 0 : std::clamp(fx, -2.0, width + 1.0);
  fy = std::isnan(fy) ? 0 : std::clamp(fy, -2.0, height + 1.0);
  const double x0f = std::floor(fx), y0f = std::floor(fy);
  const double a = fx - x0f, b = fy - y0f;
  const long long x0 = static_cast<long long>(x0f), y0 = static_cast<long long>(y0f);
  // At the border both neighbours clamp to the same texel, so the blend returns the edge colour.
  const int xa = clampIndex(x0, width), xb = clampIndex(x0 + 1, width);
  const int ya = clampIndex(y0, height), yb = clampIndex(y0 + 1, height);
  auto at = [&](int x, int y) {
    return rgba.data() + 4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(width) * y);
  };
  const std::uint8_t* p00 = at(xa, ya);
  const std::uint8_t* p10 = at(xb, ya);
  const std::uint8_t* p01 = at(xa, yb);
  const std::uint8_t* p11 = at(xb, yb);
  // The four weights add up to 1, so the rounded blend stays within 0 to 255.
  const double w00 = (1 - a) * (1 - b), w10 = a * (1 - b), w01 = (1 - a) * b, w11 = a * b;
  for (int ch = 0; ch < 3; ++ch) {
    out[ch] = static_cast<int>(std::lround(w00 * p00[ch] + w10 * p10[ch] + w01 * p01[ch] + w11 * p11[ch]));
  }
}

Material3D Material3D::defaultMaterial() {
  Material3D m;
  m.name = "default";
  return m;
}

std::array<double, 3> Scene3D::center() const {
  return {(bounds.min[0] + bounds.max[0]) / 2, (bounds.min[1] + bounds.max[1]) / 2,
          (bounds.min[2] + bounds.max[2]) / 2};
}

double Scene3D::boundingRadius() const {
  const double dx = (bounds.max[0] - bounds.min[0]) / 2;
  const double dy = (bounds.max[1] - bounds.min[1]) / 2;
  const double dz = (bounds.max[2] - bounds.min[2]) / 2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void Scene3D::dispose() {
  // Only the image handle is replaced; baseColorPixels is a separate copy and is left alone.
  for (Material3D& m : materials) m.baseColorImage = toolkit::Image();
}

std::optional<int> Scene3D::guessScreenMaterialIndex() const {
  static const char* const kWords[] = {"screen", "display", "wallpaper", "lcd", "oled", "lockscreen", "homescreen"};
  for (std::size_t i = 0; i < materials.size(); ++i) {
    std::string lower = materials[i].name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The words are tried within one material before moving on, so material order decides and the
    // order of the words does not.
    for (const char* w : kWords) {
      if (lower.find(w) != std::string::npos) return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::render3d
