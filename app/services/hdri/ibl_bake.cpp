/*
 * Turns an equirectangular HDR picture into the bytes of KTX cube maps. For the light, the picture
 * becomes a pyramid of halvings, whose small level is projected to spherical harmonics twice: raw
 * for the key light, then clamped and scaled for the file. Five cube levels are then filtered from
 * the clamped pyramid. The sky samples the full-resolution picture directly and borrows just the
 * scale k from the light's steps. The pyramid's pixels stay unscaled: k is already in the
 * harmonics that normalized returns, but texels get it while they are packed, so the pyramid and k
 * must travel together.
 */
#include "app/services/hdri/ibl_bake.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "toolkit/canvas/parallel.h"

namespace kestrune::hdri {
namespace ibl_detail {
namespace {

constexpr double kPi = std::numbers::pi;

double luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// Band constants c and band factors A(l) of the nine coefficients, in table order.
constexpr std::array<double, 9> kShConstant{0.282095, 0.488603, 0.488603, 0.488603, 1.092548,
                                            1.092548, 0.315392, 1.092548, 0.546274};
// These factors turn radiance coefficients into irradiance, one value per band. projectSh divides
// them by pi, which leaves 1, 2/3 and 1/4 for bands 0, 1 and 2.
constexpr std::array<double, 9> kBandFactor{kPi,           2 * kPi / 3,   2 * kPi / 3,   2 * kPi / 3, kPi / 4,
                                            kPi / 4,       kPi / 4,       kPi / 4,       kPi / 4};

// Holds the polynomial parts alone; kShConstant supplies the constants. The order matters
// elsewhere: entries 1, 2 and 3 are y, z, x, and keyDirectionFrom puts them back into x, y, z.
std::array<double, 9> shBasis(double x, double y, double z) {
  return {1, y, z, x, x * y, y * z, 3 * z * z - 1, x * z, x * x - y * y};
}

std::array<double, 3> normalize(std::array<double, 3> v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is returned as it is, since dividing by its length would give NaN.
  if (length <= 0) return v;
  return {v[0] / length, v[1] / length, v[2] / length};
}

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Level levelOf(const EquirectHdr& image) { return Level{image.width, image.height, image.pixels}; }

// Red takes bits 0 to 10, green 11 to 21 and blue 22 to 31. Blue has one mantissa bit less, so (1,
// 1, 1) packs as 960, 960 << 11 and 480 << 22.
std::uint32_t packTexel(double r, double g, double b) {
  return packUFloat(6, r) | packUFloat(6, g) << 11 | packUFloat(5, b) << 22;
}

// One cube level: six faces of n x n texels, value(direction) per texel, times k, packed.
template <typename Value>
std::vector<std::uint32_t> bakeFaces(int n, double k, const Value& value) {
  std::vector<std::uint32_t> words(static_cast<std::size_t>(6) * n * n);
  // The work is split over the 6n rows of all faces together, so row 300 at n = 256 is row 44 of
  // face 1. Each row writes its own slice of words, which needs no lock, but value may run on
  // several threads at once and must not change shared state.
  toolkit::parallelFor(6 * n, 8, [&](int begin, int end) {
    for (int faceRow = begin; faceRow < end; ++faceRow) {
      const int face = faceRow / n;
      const int row = faceRow % n;
      std::uint32_t* out = words.data() + (static_cast<std::size_t>(face) * n + row) * n;
      for (int column = 0; column < n; ++column) {
        const std::array<double, 3> rgb = value(texelDirection(face, column, row, n));
        out[column] = packTexel(rgb[0] * k, rgb[1] * k, rgb[2] * k);
      }
    }
  });
  return words;
}

// One precomputed direction of the filter lobe. The set depends on roughness and the size of the
// top level, not on the texel, so one list serves a whole cube level.
struct LobeSample {
  std::array<double, 3> l;  // tangent-space light direction
  double lod;
};

// Spreads 96 half vectors over a GGX lobe with alpha = roughness squared, taking the view
// direction equal to the normal. Roughness must be above 0: at 0, cosTheta is 1, t is 0 and d
// becomes 0 / 0, which is why prefilterLevel treats level 0 apart.
std::vector<LobeSample> lobeSamples(double roughness, const Level& top) {
  const double alpha2 = std::pow(roughness, 4);
  const double texelSolidAngle = 4 * kPi / (static_cast<double>(top.width) * top.height);
  std::vector<LobeSample> samples;
  for (std::uint32_t i = 0; i < 96; ++i) {
    const double phi = 2 * kPi * radicalInverse(i);
    // The half step keeps xi strictly between 0 and 1.
    const double xi = (i + 0.5) / 96.0;
    const double cosTheta = std::sqrt((1 - xi) / (1 + (alpha2 - 1) * xi));
    const double sinTheta = std::sqrt(std::max(0.0, 1 - cosTheta * cosTheta));
    // Reflects the normal (0, 0, 1) about the half vector, which doubles its tilt.
    const std::array<double, 3> l{2 * cosTheta * sinTheta * std::cos(phi), 2 * cosTheta * sinTheta * std::sin(phi),
                                  2 * cosTheta * cosTheta - 1};
    // Half vectors tilted by 45 degrees or more reflect to or below the horizon and add no light.
    // At roughness 1, l[2] is 1 - 2 * xi, so 48 of the 96 samples remain.
    if (l[2] <= 0) continue;
    const double t = (alpha2 - 1) * cosTheta * cosTheta + 1;
    const double d = alpha2 / (kPi * t * t);
    // The full density is D * NoH / (4 * VoH); with the view along the normal the two cosines are
    // equal and cancel.
    const double pdf = d / 4;
    const double sampleSolidAngle = 1 / (96 * pdf);
    // A sample reads the level whose texels cover about the solid angle it stands for. Each level
    // quadruples a texel's solid angle, hence half the log2; the extra 1 blurs one level further
    // to hide the low sample count. A ratio of 16 gives 0.5 * 4 + 1 = 3.
    samples.push_back({l, std::max(0.0, 0.5 * std::log2(sampleSolidAngle / texelSolidAngle) + 1)});
  }
  return samples;
}

std::vector<std::uint32_t> prefilterLevel(const Pyramid& pyramid, int level, double k, double roughness) {
  const int n = 256 >> level;
  // Level 0 is the mirror level: each texel is one lookup at full resolution, without a lobe.
  if (level == 0) {
    return bakeFaces(n, k, [&](const std::array<double, 3>& dir) { return pyramid.sample(0, dir); });
  }
  const std::vector<LobeSample> samples = lobeSamples(roughness, pyramid.levels.front());
  return bakeFaces(n, k, [&](const std::array<double, 3>& normal) {
    // The cross product with Y vanishes for a normal near the poles, so X takes over there.
    const std::array<double, 3> up =
        std::abs(normal[1]) >= 0.999 ? std::array<double, 3>{1, 0, 0} : std::array<double, 3>{0, 1, 0};
    const std::array<double, 3> t = normalize(cross(up, normal));
    // Both inputs are unit length and perpendicular, so the result needs no normalising.
    const std::array<double, 3> b = cross(normal, t);
    std::array<double, 3> sum{0, 0, 0};
    double weights = 0;
    for (const LobeSample& s : samples) {
      const std::array<double, 3> world{t[0] * s.l[0] + b[0] * s.l[1] + normal[0] * s.l[2],
                                        t[1] * s.l[0] + b[1] * s.l[1] + normal[1] * s.l[2],
                                        t[2] * s.l[0] + b[2] * s.l[1] + normal[2] * s.l[2]};
      const std::array<double, 3> v = pyramid.sample(s.lod, world);
      // Samples are weighted by their cosine to the normal and divided by the same weights below,
      // so a constant environment keeps its value whatever number of samples was dropped.
      for (int c = 0; c < 3; ++c) sum[c] += s.l[2] * v[c];
      weights += s.l[2];
    }
    if (weights <= 0) return std::array<double, 3>{0, 0, 0};
    return std::array<double, 3>{sum[0] / weights, sum[1] / weights, sum[2] / weights};
  });
}

// Shifting the bytes out one by one gives little-endian output on any host.
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Pyramid Pyramid::from(const EquirectHdr& image) {
  Level top = levelOf(image);
  while (top.width > 1024) top = half(top);
  return fromTop(std::move(top));
}

// The top level is kept even if it is too small to halve, so levels has at least one entry, which
// sample and levelAtMost rely on. A 1024 x 512 top yields heights 512, 256, 128, 64, 32, 16 and 8,
// seven levels.
Pyramid Pyramid::fromTop(Level top) {
  Pyramid p;
  p.levels.push_back(std::move(top));
  // A level of one pixel's width or height cannot be halved again.
  while (p.levels.back().height >= 9 && p.levels.back().width >= 2) p.levels.push_back(half(p.levels.back()));
  return p;
}

// Averages blocks of 2 x 2 pixels. Integer division drops an odd last column or row: 1025 x 9
// becomes 512 x 4. The level must be at least 2 pixels each way, or the result is empty.
Level Pyramid::half(const Level& level) {
  Level out;
  out.width = level.width / 2;
  out.height = level.height / 2;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  const auto at = [&](int x, int y, int c) {
    return level.rgb[(static_cast<std::size_t>(y) * level.width + x) * 3 + c];
  };
  for (int i = 0; i < out.height; ++i) {
    for (int j = 0; j < out.width; ++j) {
      for (int c = 0; c < 3; ++c) {
        out.rgb[(static_cast<std::size_t>(i) * out.width + j) * 3 + c] =
            0.25f * (at(2 * j, 2 * i, c) + at(2 * j + 1, 2 * i, c) + at(2 * j, 2 * i + 1, c) +
                     at(2 * j + 1, 2 * i + 1, c));
      }
    }
  }
  return out;
}

// Keeps the harmonics cheap: a 1024 x 512 top is projected from 128 x 64 pixels. The fallback
// serves wide, flat pictures, such as a 512 x 4 top that is too low to halve.
const Level& Pyramid::levelAtMost() const {
  for (const Level& level : levels) {
    if (level.width <= 128) return level;
  }
  return levels.back();
}

// Blends two bilinear lookups, so lod 2.3 is 0.7 of level 2 plus 0.3 of level 3. Past the last
// level lo and hi are the same index and the weights still add up to 1, so a large lod reads the
// smallest level.
std::array<double, 3> Pyramid::sample(double lod, const std::array<double, 3>& d) const {
  const int count = static_cast<int>(levels.size());
  const int lo = std::clamp(static_cast<int>(std::floor(lod)), 0, count - 1);
  const int hi = std::clamp(lo + 1, 0, count - 1);
  const double f = std::clamp(lod - lo, 0.0, 1.0);
  // +Z gives u = 0.5, the centre column, and +X gives u = 0.25. projectSh uses the inverse of this
  // mapping, so the two must change together.
  const double u = 0.5 + std::atan2(-d[0], d[2]) / (2 * kPi);
  // Rounding can push a unit vector's y slightly past 1, where asin would return NaN.
  const double v = 0.5 - std::asin(std::clamp(d[1], -1.0, 1.0)) / kPi;
  std::array<double, 3> out{0, 0, 0};
  const int which[2] = {lo, hi};
  const double weight[2] = {1 - f, f};
  for (int s = 0; s < 2; ++s) {
    if (weight[s] <= 0) continue;
    const Level& level = levels[which[s]];
    // Pixel centres lie at half coordinates, so the shift makes whole numbers fall on centres.
    const double px = level.width * u - 0.5;
    const double py = level.height * v - 0.5;
    const double x0 = std::floor(px);
    const double y0 = std::floor(py);
    const double fx = px - x0;
    const double fy = py - y0;
    // Columns wrap round the horizon while rows are clamped at the poles. The remainder of -1 is
    // -1 in C++, so the width is added to reach the last column.
    const auto wrap = [&](double x) {
      const long m = static_cast<long>(x) % level.width;
      return static_cast<int>(m < 0 ? m + level.width : m);
    };
    const int c0 = wrap(x0);
    const int c1 = wrap(x0 + 1);
    const int r0 = std::clamp(static_cast<int>(y0), 0, level.height - 1);
    const int r1 = std::clamp(static_cast<int>(y0) + 1, 0, level.height - 1);
    const auto px_ = [&](int x, int y) { return &level.rgb[(static_cast<std::size_t>(y) * level.width + x) * 3]; };
    const float* p00 = px_(c0, r0);
    const float* p10 = px_(c1, r0);
    const float* p01 = px_(c0, r1);
    const float* p11 = px_(c1, r1);
    for (int c = 0; c < 3; ++c) {
      const double top = p00[c] * (1 - fx) + p10[c] * fx;
      const double bottom = p01[c] * (1 - fx) + p11[c] * fx;
      out[c] += weight[s] * (top * (1 - fy) + bottom * fy);
    }
  }
  return out;
}

// Sums radiance times basis over the sphere, then folds the band factor, 1 / pi and the constant
// of the reconstruction into the result. A reader can therefore evaluate the bare polynomials of
// shBasis. For a uniform value g the first coefficient is 0.282095 * 0.282095 * 4 * pi * g, which
// is about g.
Sh projectSh(const Level& level) {
  std::array<double, 27> sum{};
  const double w = level.width;
  const double h = level.height;
  for (int i = 0; i < level.height; ++i) {
    const double theta = (i + 0.5) * kPi / h;
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    // Rows near the poles cover less of the sphere; without the sine they would count too much.
    const double solidAngle = (2 * kPi / w) * (kPi / h) * sinTheta;
    for (int j = 0; j < level.width; ++j) {
      const double phi = ((j + 0.5) / w - 0.5) * 2 * kPi;
      const std::array<double, 9> basis = shBasis(-sinTheta * std::sin(phi), cosTheta, sinTheta * std::cos(phi));
      const float* p = &level.rgb[(static_cast<std::size_t>(i) * level.width + j) * 3];
      for (int k = 0; k < 9; ++k) {
        const double factor = kShConstant[k] * basis[k] * solidAngle;
        for (int c = 0; c < 3; ++c) sum[k * 3 + c] += p[c] * factor;
      }
    }
  }
  Sh out{};
  for (int k = 0; k < 9; ++k) {
    for (int c = 0; c < 3; ++c) {
      out[k * 3 + c] = static_cast<float>(kBandFactor[k] * kShConstant[k] / kPi * sum[k * 3 + c]);
    }
  }
  return out;
}

// Limits luminance to factor times the 95th percentile, measured by area on the sphere. If that
// percentile is 0.5 and factor is 50, the limit is 25 and a pixel at 10000 is scaled by 0.0025.
Level clamped(const Level& level, double factor) {
  struct Entry {
    double luminance;
    double weight;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(level.width) * level.height);
  double total = 0;
  for (int i = 0; i < level.height; ++i) {
    // The sine stands for a pixel's area, so the crowded rows near the poles do not shift the
    // percentile.
    const double weight = std::sin((i + 0.5) * kPi / level.height);
    for (int j = 0; j < level.width; ++j) {
      const float* p = &level.rgb[(static_cast<std::size_t>(i) * level.width + j) * 3];
      entries.push_back({luminance(p[0], p[1], p[2]), weight});
      total += weight;
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.luminance < b.luminance; });
  double threshold = entries.empty() ? 0 : entries.back().luminance;
  double running = 0;
  for (const Entry& e : entries) {
    running += e.weight;
    if (running >= 0.95 * total) {
      threshold = e.luminance;
      break;
    }
  }
  const double limit = threshold * factor;
  // A picture that is black over 95 percent of its area has a limit of 0, which would wipe out its
  // few lights; it is returned unchanged. The negated test catches NaN too.
  if (!(limit > 0)) return level;
  Level out = level;
  for (std::size_t p = 0; p < out.rgb.size(); p += 3) {
    const double l = luminance(out.rgb[p], out.rgb[p + 1], out.rgb[p + 2]);
    if (l > limit) {
      // One scale for the three channels lowers the brightness and keeps the hue.
      const double scale = limit / l;
      for (int c = 0; c < 3; ++c) out.rgb[p + c] = static_cast<float>(out.rgb[p + c] * scale);
    }
  }
  return out;
}

Normalized normalized(Pyramid pyramid, std::optional<double> clampFactor, double target) {
  // The halvings are rebuilt from the clamped top because the old ones have already averaged the
  // bright pixels in.
  if (clampFactor) pyramid = Pyramid::fromTop(clamped(pyramid.levels.front(), *clampFactor));
  Normalized out;
  out.sh = projectSh(pyramid.levelAtMost());
  const double l0 = luminance(out.sh[0], out.sh[1], out.sh[2]);
  // A nearly black picture keeps a factor of 1 instead of a huge one. A uniform 0.4 with target
  // 0.72 gives k = 1.8.
  out.k = l0 > 1e-9 ? target / l0 : 1.0;
  for (float& v : out.sh) v = static_cast<float>(v * out.k);
  out.pyramid = std::move(pyramid);
  return out;
}

// Mirrors the 32 bits and reads them as a binary fraction, giving evenly spread values from 0 up
// to below 1. For example 1 gives 0.5, 2 gives 0.25 and 3 gives 0.75.
double radicalInverse(std::uint32_t i) {
  std::uint32_t bits = i;
  bits = (bits << 16) | (bits >> 16);
  bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
  bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
  bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
  bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
  return bits / 4294967296.0;
}

// Packs x as an unsigned float with a 5-bit exponent of bias 15 above m mantissa bits. Zero,
// negative values and NaN become 0.
std::uint32_t packUFloat(int m, double x) {
  if (!(x > 0)) return 0;
  const std::uint32_t mantissaMask = (1u << m) - 1;
  // Saturates at the largest finite value, 65024 for m = 6. Exponent field 30 is the highest used,
  // because 31 means infinity or NaN.
  if (std::isinf(x) || x >= std::ldexp(2.0 - std::ldexp(1.0, -m), 15)) return mantissaMask | (30u << m);
  int e = static_cast<int>(std::floor(std::log(x) / std::log(2.0)));
  // Below 2^-14 the exponent field is 0 and the mantissa has no implied 1: 2^-15 becomes 0.5 * 64
  // = 32 for m = 6.
  if (e < -14) {
    const double word = std::round(x / std::ldexp(1.0, -14) * std::ldexp(1.0, m));
    return static_cast<std::uint32_t>(std::clamp(word, 0.0, static_cast<double>(mantissaMask)));
  }
  auto mantissa = static_cast<std::int64_t>(std::round((x / std::ldexp(1.0, e) - 1) * std::ldexp(1.0, m)));
  // Rounding can carry into the exponent: 1.9999 gives a mantissa of 64 for m = 6 and is stored as
  // 2.0. The saturation above keeps this carry from reaching exponent field 31.
  if (mantissa > static_cast<std::int64_t>(mantissaMask)) {
    mantissa = 0;
    ++e;
  }
  return static_cast<std::uint32_t>(mantissa) | static_cast<std::uint32_t>(e + 15) << m;
}

// The luminances of the three linear coefficients form a vector towards the strongest light. With
// no such direction the result is straight up and white; color may be null.
std::array<double, 3> keyDirectionFrom(const Sh& s, std::array<double, 3>* color) {
  const double l1 = luminance(s[3], s[4], s[5]);
  const double l2 = luminance(s[6], s[7], s[8]);
  const double l3 = luminance(s[9], s[10], s[11]);
  const double a = std::sqrt(l3 * l3 + l1 * l1 + l2 * l2);
  if (a < 1e-9) {
    if (color) *color = {1, 1, 1};
    return {0, 1, 0};
  }
  const std::array<double, 3> d{l3 / a, l1 / a, l2 / a};
  if (color) {
    std::array<double, 3> c{};
    // Evaluates the linear band of each channel along the direction found, which gives the tint of
    // the light from there.
    for (int ch = 0; ch < 3; ++ch) c[ch] = s[9 + ch] * d[0] + s[3 + ch] * d[1] + s[6 + ch] * d[2];
    const double l = luminance(c[0], c[1], c[2]);
    *color = l > 1e-9 ? std::array<double, 3>{c[0] / l, c[1] / l, c[2] / l} : std::array<double, 3>{1, 1, 1};
  }
  return d;
}

// Divides the length of the linear band by the ambient term, so scaling the whole picture leaves
// the ratio unchanged.
double directionalOf(const Sh& s) {
  const double l0 = luminance(s[0], s[1], s[2]);
  if (!(l0 > 1e-9)) return 0;
  const double l1 = luminance(s[3], s[4], s[5]);
  const double l2 = luminance(s[6], s[7], s[8]);
  const double l3 = luminance(s[9], s[10], s[11]);
  return std::sqrt(l1 * l1 + l2 * l2 + l3 * l3) / l0;
}

std::string formatG(double x) {
  if (x == 0) return "0";
  char scientific[64];
  // The exponent is read from the rounded text, not from x: 999999.5 rounds to 1.00000e+06 and so
  // takes the exponent form.
  std::snprintf(scientific, sizeof scientific, "%.5e", x);
  const char* ePos = std::strchr(scientific, 'e');
  const int e = std::atoi(ePos + 1);
  // Text without a point is left alone, or 100000 would lose its zeros.
  const auto trimmed = [](std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  if (e >= -6 && e < 6) {
    char plain[64];
    // 5 - e decimals make six significant digits: 0.000012 has e = -5 and is printed with 10
    // decimals before trimming.
    std::snprintf(plain, sizeof plain, "%.*f", 5 - e, x);
    return trimmed(plain);
  }
  const std::string mantissa(static_cast<const char*>(scientific), ePos);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", e < 0 ? '-' : '+', std::abs(e));
  return trimmed(mantissa) + exponent;
}

std::vector<std::uint8_t> writeKtx(const std::vector<std::vector<std::uint32_t>>& levels, const Sh& sh,
                                   int faceSize) {
  std::string text;
  for (int k = 0; k < 9; ++k) {
    text += formatG(sh[k * 3]) + " " + formatG(sh[k * 3 + 1]) + " " + formatG(sh[k * 3 + 2]) + "\n";
  }
  std::vector<std::uint8_t> keyValue{'s', 'h', 0};
  keyValue.insert(keyValue.end(), text.begin(), text.end());
  keyValue.push_back(0);
  // The unpadded length goes into the file, while the data is filled up to a multiple of 4. Nine
  // lines of zeros make 3 + 54 + 1 = 58 bytes, padded to 60.
  const auto length = static_cast<std::uint32_t>(keyValue.size());
  const std::uint32_t padded = (length + 3) / 4 * 4;
  keyValue.resize(padded, 0);

  std::vector<std::uint8_t> out{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  putLe32(out, 0x04030201);
  putLe32(out, 0x8C3A);  // glType
  putLe32(out, 1);       // glTypeSize
  putLe32(out, 0x1907);  // glFormat RGB
  putLe32(out, 0x8C3A);  // glInternalFormat
  putLe32(out, 0x8C3A);  // glBaseInternalFormat
  putLe32(out, static_cast<std::uint32_t>(faceSize));
  putLe32(out, static_cast<std::uint32_t>(faceSize));
  putLe32(out, 0);
  putLe32(out, 0);
  putLe32(out, 6);
  putLe32(out, static_cast<std::uint32_t>(levels.size()));
  // This size includes the 4-byte length field that follows, hence the extra 4.
  putLe32(out, padded + 4);
  putLe32(out, length);
  out.insert(out.end(), keyValue.begin(), keyValue.end());
  int n = faceSize;
  for (const std::vector<std::uint32_t>& level : levels) {
    // For a cube map this field holds the size of one face, though six follow. The levels must
    // therefore start at faceSize and halve in order.
    putLe32(out, static_cast<std::uint32_t>(n) * n * 4);
    const std::size_t start = out.size();
    out.resize(start + level.size() * 4);
    for (std::size_t i = 0; i < level.size(); ++i) {
      for (int b = 0; b < 4; ++b) out[start + i * 4 + b] = static_cast<std::uint8_t>(level[i] >> (8 * b));
    }
    n = std::max(1, n / 2);
  }
  return out;
}

// a runs to the right and b upwards from -1 to 1, taken at texel centres. Row 0 is the top of a
// face, so b falls as row grows.
std::array<double, 3> texelDirection(int face, int column, int row, int n) {
  const double a = 2 * (column + 0.5) / n - 1;
  const double b = 1 - 2 * (row + 0.5) / n;
  switch (face) {
    case 0: return normalize({1, b, -a});
    case 1: return normalize({-1, b, a});
    case 2: return normalize({a, 1, -b});
    case 3: return normalize({a, -1, b});
    case 4: return normalize({a, b, 1});
    default: return normalize({-a, b, -1});
  }
}

}  // namespace ibl_detail

using namespace ibl_detail;

ShowcaseIblBake bakeShowcaseIbl(std::span<const std::uint8_t> bytes) {
  return bakeShowcaseIblFrom(decodeRadianceHdr(bytes));
}

ShowcaseIblBake bakeShowcaseIblFrom(const EquirectHdr& image) {
  const Pyramid source = Pyramid::from(image);
  const Sh raw = projectSh(source.levelAtMost());
  // Works on a copy of source, so raw above still describes the unclamped picture and the key
  // light follows the real sun.
  const Normalized light = normalized(source, kSunClampFactor, kTargetDcLuminance);
  constexpr double kRoughness[5] = {0.0, 0.13, 0.3, 0.5, 1.0};
  std::vector<std::vector<std::uint32_t>> levels;
  for (int m = 0; m < 5; ++m) levels.push_back(prefilterLevel(light.pyramid, m, light.k, kRoughness[m]));
  ShowcaseIblBake bake;
  bake.keyDirection = keyDirectionFrom(raw, &bake.keyColor);
  bake.directionalRatio = directionalOf(raw);
  bake.ktx = writeKtx(levels, light.sh, 256);
  return bake;
}

std::vector<std::uint8_t> bakeShowcaseSky(std::span<const std::uint8_t> bytes, std::optional<double> clampFactor,
                                          std::optional<double> target) {
  return bakeShowcaseSkyFrom(decodeRadianceHdr(bytes), clampFactor, target);
}

std::vector<std::uint8_t> bakeShowcaseSkyFrom(const EquirectHdr& image, std::optional<double> clampFactor,
                                              std::optional<double> target) {
  // Only level 0 of the full-resolution pyramid is read, so no halvings are made.
  Pyramid full;
  full.levels.push_back(Level{image.width, image.height, image.pixels});
  double s = 1;
  // Just k is taken from the clamped light; the sky's own pixels keep the full brightness of the
  // sun. With either option absent the scale stays 1.
  if (clampFactor && target) s = normalized(Pyramid::from(image), clampFactor, *target).k;
  const std::vector<std::vector<std::uint32_t>> levels{
      bakeFaces(768, s, [&](const std::array<double, 3>& dir) { return full.sample(0, dir); })};
  // The zero coefficients keep the "sh" entry in the file, so both kinds of file have the same
  // layout.
  return writeKtx(levels, Sh{}, 768);
}

}  // namespace kestrune::hdri
