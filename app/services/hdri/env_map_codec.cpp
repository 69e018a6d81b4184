/*
 * Turns an equirectangular HDR picture into the data the renderer samples, and packs that data
 * into a byte format and back. prefilterHdri reduces the picture twice, projects the smaller copy
 * onto spherical harmonics, scales both to a fixed brightness and then finds the key light in the
 * larger one. encodeEnvMap and decodeEnvMap must agree on the offsets, and decodeEnvMap checks the
 * sizes before it allocates. tonemapToJpg is a separate path from the same source picture to a
 * preview. No state is kept between calls.
 */
#include "app/services/hdri/env_map_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune::hdri {

// put and take copy bytes unchanged, so a big-endian build would write files that other builds
// cannot read.
static_assert(std::endian::native == std::endian::little, "the environment file is written in native order");

namespace {

constexpr std::size_t kHeader = 80;
constexpr std::uint32_t kVersion = 3;
constexpr std::uint32_t kMaxSide = 16384;
// Nine basis functions times three colour channels, the count projectSh produces.
constexpr std::uint32_t kMinSh = 27;
constexpr std::uint32_t kMaxSh = 1024;

double luminance(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// The caller must keep at + sizeof(T) inside the buffer. memcpy is used because the offset need
// not be aligned for T.
template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof(T));
}

template <typename T>
T take(std::span<const std::uint8_t> bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// [floor(n * i / m), floor(n * (i + 1) / m)), widened to one when empty.
std::pair<int, int> spanOf(int n, int m, int i) {
  // The product is taken in 64 bits since n * i can exceed an int. Shrinking 5 to 2 gives [0,2)
  // and [2,5), with no gap or overlap; growing 2 to 4 gives [0,1), [0,1), [1,2), [1,2), so source
  // pixels repeat.
  const int a = static_cast<int>(static_cast<std::int64_t>(n) * i / m);
  int b = static_cast<int>(static_cast<std::int64_t>(n) * (i + 1) / m);
  if (b <= a) b = a + 1;
  return {a, std::min(b, n)};
}

}  // namespace

// The lengths come from the vectors and are not compared with width and height. decodeEnvMap
// accepts the result when sharpRgb holds width * height * 3 floats, both sides are 1 to 16384 and
// there are 27 to 1024 SH floats.
std::vector<std::uint8_t> encodeEnvMap(const EnvMapData& data) {
  const std::size_t pixelFloats = data.sharpRgb.size();
  const std::size_t shFloats = data.shCoefficients.size();
  std::vector<std::uint8_t> out(kHeader + 4 * pixelFloats + 4 * shFloats, 0);
  std::memcpy(out.data(), "VENK", 4);
  put<std::uint32_t>(out, 4, kVersion);
  put<std::uint32_t>(out, 8, static_cast<std::uint32_t>(data.width));
  put<std::uint32_t>(out, 12, static_cast<std::uint32_t>(data.height));
  put<std::uint32_t>(out, 16, static_cast<std::uint32_t>(shFloats));
  put<std::uint32_t>(out, 20, 0);
  const double doubles[7] = {data.yawTurns, data.keyDirX, data.keyDirY, data.keyDirZ,
                             data.keyR,     data.keyG,    data.keyB};
  // Seven doubles from offset 24 end at 80, exactly where the pixels begin. The order here must
  // match the reads at the end of decodeEnvMap.
  for (int i = 0; i < 7; ++i) put<double>(out, 24 + 8 * static_cast<std::size_t>(i), doubles[i]);
  if (pixelFloats) std::memcpy(out.data() + kHeader, data.sharpRgb.data(), 4 * pixelFloats);
  if (shFloats) std::memcpy(out.data() + kHeader + 4 * pixelFloats, data.shCoefficients.data(), 4 * shFloats);
  return out;
}

EnvMapData decodeEnvMap(std::span<const std::uint8_t> bytes) {
  // Comes first because the reads below touch offsets inside the header.
  if (bytes.size() < kHeader) throw HdrFormatException("Environment file is truncated");
  if (std::memcmp(bytes.data(), "VENK", 4) != 0) throw HdrFormatException("Not an environment file");
  const auto version = take<std::uint32_t>(bytes, 4);
  if (version != kVersion) {
    throw HdrFormatException("Environment file version " + std::to_string(version) + " is not known");
  }
  const auto w = take<std::uint32_t>(bytes, 8);
  const auto h = take<std::uint32_t>(bytes, 12);
  const auto n = take<std::uint32_t>(bytes, 16);
  // Bounded first, so the length below is computed without overflow and a map the renderer
  // could not sample (no pixels, too few SH numbers) is never handed out.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || n < kMinSh || n > kMaxSh) {
    throw HdrFormatException("Environment file has an impossible size");
  }
  // Widened before multiplying: the largest map has 16384 * 16384 * 3 floats, over 3 billion
  // bytes. A 256 x 128 map with 27 SH floats must be 80 + 393216 + 108 = 393404 bytes long.
  const std::uint64_t pixelFloats = std::uint64_t{w} * h * 3;
  const std::uint64_t expected = kHeader + pixelFloats * 4 + std::uint64_t{n} * 4;
  if (bytes.size() != expected) throw HdrFormatException("Environment file is the wrong length");
  EnvMapData d;
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  d.sharpRgb.resize(pixelFloats);
  std::memcpy(d.sharpRgb.data(), bytes.data() + kHeader, pixelFloats * 4);
  d.shCoefficients.resize(n);
  std::memcpy(d.shCoefficients.data(), bytes.data() + kHeader + pixelFloats * 4, std::size_t{n} * 4);
  d.yawTurns = take<double>(bytes, 24);
  d.keyDirX = take<double>(bytes, 32);
  d.keyDirY = take<double>(bytes, 40);
  d.keyDirZ = take<double>(bytes, 48);
  d.keyR = take<double>(bytes, 56);
  d.keyG = take<double>(bytes, 64);
  d.keyB = take<double>(bytes, 72);
  return d;
}

namespace env_detail {

// The source must be at least 1 x 1, or the count divided by below would be 0. A 1024 x 512 source
// reduced to 256 x 128 averages blocks of 4 x 4 pixels.
EquirectHdr areaResample(const EquirectHdr& image, int width, int height) {
  EquirectHdr out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0.0f);
  for (int y = 0; y < height; ++y) {
    const auto [r0, r1] = spanOf(image.height, height, y);
    for (int x = 0; x < width; ++x) {
      const auto [c0, c1] = spanOf(image.width, width, x);
      double sum[3] = {0, 0, 0};
      for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
          const float* p = image.pixel(c, r);
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const double count = static_cast<double>(r1 - r0) * (c1 - c0);
      float* o = out.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<float>(sum[c] / count);
    }
  }
  return out;
}

// Sums colour times basis function over the sphere, with channel c of function k at index 3 * k +
// c. Rows are weighted by the sine of the polar angle, because an equirectangular row near a pole
// covers less of the sphere.
std::vector<float> projectSh(const EquirectHdr& image) {
  double acc[27] = {};
  double weight = 0;
  const double pi = std::numbers::pi;
  for (int i = 0; i < image.height; ++i) {
    const double theta = (i + 0.5) * pi / image.height;
    const double s = std::sin(theta);
    for (int j = 0; j < image.width; ++j) {
      const double phi = ((j + 0.5) / image.width - 0.5) * 2 * pi;
      // Up is +y, and the middle of the picture faces -z: theta = pi / 2 and phi = 0 give (0, 0,
      // -1). The order of the basis terms below has to stay the one evaluateSh reads.
      const double x = s * std::sin(phi), y = std::cos(theta), z = -s * std::cos(phi);
      const double basis[9] = {0.282095,           0.488603 * y,     0.488603 * z,
                               0.488603 * x,       1.092548 * x * y, 1.092548 * y * z,
                               0.315392 * (3 * z * z - 1), 1.092548 * x * z, 0.546274 * (x * x - y * y)};
      const float* p = image.pixel(j, i);
      for (int k = 0; k < 9; ++k) {
        for (int c = 0; c < 3; ++c) acc[3 * k + c] += p[c] * basis[k] * s;
      }
      weight += s;
    }
  }
  std::vector<float> sh(27);
  // Makes the weights add up to the full sphere, 4 * pi, whatever the picture size. A uniform
  // picture of value 1 gets a first coefficient of 0.282095 * 4 * pi, about 3.545.
  const double f = weight > 0 ? 4 * pi / weight : 0;
  for (int k = 0; k < 27; ++k) sh[static_cast<std::size_t>(k)] = static_cast<float>(acc[k] * f);
  return sh;
}

// A plain mean over 16 x 32 = 512 directions without the sine weight, so rows near the poles count
// as much as those at the horizon. Changing that would shift the brightness prefilterHdri scales
// to.
double meanDiffuseLuminance(const EnvMapData& data) {
  double sum = 0;
  const double pi = std::numbers::pi;
  for (int i = 0; i < 16; ++i) {
    const double theta = (i + 0.5) / 16 * pi;
    for (int j = 0; j < 32; ++j) {
      const double phi = ((j + 0.5) / 32 - 0.5) * 2 * pi;
      double e[3];
      data.evaluateSh(e, std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi));
      sum += 0.2126 * e[0] + 0.7152 * e[1] + 0.0722 * e[2];
    }
  }
  return sum / 512;
}

KeyLight keyLight(const EquirectHdr& scaled) {
  KeyLight key;
  // Below any score of a black pixel, so an all-black picture still selects its first one. The
  // strict comparison keeps the first of equal scores, topmost and then leftmost.
  double best = -1;
  for (int row = 0; row < scaled.height; ++row) {
    // sin of the polar angle, taken from the nearer pole so that rows mirrored about the
    // horizon weigh exactly the same.
    const double r = (row + 0.5) / scaled.height;
    const double w = std::sin(std::min(r, 1 - r) * std::numbers::pi);
    for (int column = 0; column < scaled.width; ++column) {
      const double score = luminance(scaled.pixel(column, row)) * w;
      if (score > best) {
        best = score;
        key.column = column;
        key.row = row;
      }
    }
  }
  render3d::equirectUvToDir(key.direction, (key.column + 0.5) / scaled.width, (key.row + 0.5) / scaled.height);
  const float* p = scaled.pixel(key.column, key.row);
  const double lum = luminance(p);
  // Divided by its luminance, the colour keeps the tint and drops the strength: (2, 2, 2) becomes
  // (1, 1, 1). A nearly black pixel leaves the default white.
  if (lum > 1e-9) {
    for (int c = 0; c < 3; ++c) key.color[c] = p[c] / lum;
  }
  return key;
}

double medianLuminance(const EquirectHdr& image) {
  const double area = static_cast<double>(image.width) * image.height;
  // Aims at roughly 20000 samples however large the picture is. For 1024 x 512 the step is
  // lround(5.12) = 5, giving 205 x 103 = 21115 samples.
  const int step = std::max(1, static_cast<int>(std::lround(std::sqrt(area / 20000))));
  std::vector<double> values;
  for (int r = 0; r < image.height; r += step) {
    for (int c = 0; c < image.width; c += step) values.push_back(luminance(image.pixel(c, r)));
  }
  if (values.empty()) return 1;
  std::sort(values.begin(), values.end());
  const double m = values[values.size() / 2];
  // tonemapToJpg divides by this, so an almost black picture yields 1 instead of a huge exposure.
  return m > 1e-6 ? m : 1;
}

std::uint8_t encodeChannel(double v) {
  // Written as a negation so that NaN gives 0 too.
  if (!(v > 0)) return 0;
  // Squeezes any finite positive value below 1 before the sRGB curve. An input of 0.18 becomes
  // about 0.1525 here and 109 as a byte.
  v = v / (1 + v);
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
}

// About 139.3 degrees, in the convention atan2(x, -z) that prefilterHdri uses, so it points
// towards +x and +z.
double studioAzimuth() { return std::atan2(0.43, -0.5); }

}  // namespace env_detail

EnvMapData prefilterHdri(const EquirectHdr& image) {
  using namespace env_detail;
  EquirectHdr sharp = areaResample(image, 256, 128);
  EnvMapData d;
  d.width = 256;
  d.height = 128;
  d.shCoefficients = projectSh(areaResample(image, 64, 32));
  const double mean = meanDiffuseLuminance(d);
  // One factor goes to both the SH and the pixels so that they stay in proportion: a mean of 0.56
  // halves them. A nearly black picture keeps its values.
  const double scale = mean > 1e-9 ? 0.28 / mean : 1;
  for (float& v : d.shCoefficients) v = static_cast<float>(v * scale);
  for (float& v : sharp.pixels) v = static_cast<float>(v * scale);
  const KeyLight key = keyLight(sharp);
  const double x = key.direction[0], y = key.direction[1], z = key.direction[2];
  // Turning by rot adds it to the azimuth and leaves the height alone. A key light at -z has
  // azimuth 0, so yawTurns is about 0.387 and the direction becomes about (0.652, 0, 0.758). The
  // pixels and SH are not rotated; yawTurns records the turn for them.
  const double rot = studioAzimuth() - std::atan2(x, -z);
  d.yawTurns = rot / (2 * std::numbers::pi);
  d.keyDirX = x * std::cos(rot) - z * std::sin(rot);
  d.keyDirY = y;
  d.keyDirZ = z * std::cos(rot) + x * std::sin(rot);
  d.keyR = key.color[0];
  d.keyG = key.color[1];
  d.keyB = key.color[2];
  d.sharpRgb = std::move(sharp.pixels);
  return d;
}

std::vector<std::uint8_t> tonemapToJpg(const EquirectHdr& image) {
  using namespace env_detail;
  const double scale = image.width <= 2048 ? 1.0 : 2048.0 / image.width;
  // A very flat picture could round to a height of 0, hence the lower bound. 4096 x 2048 becomes
  // 2048 x 1024, while narrower pictures keep their size.
  const int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  // The median is taken from the source picture, not the reduced one, and is moved to 0.18, which
  // encodeChannel turns into 109.
  const double exposure = 0.18 / medianLuminance(image);
  const EquirectHdr small = areaResample(image, width, height);
  // Filled with 255 so that alpha is opaque; the loop writes just the three colour bytes.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
  for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
    for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = encodeChannel(small.pixels[i * 3 + c] * exposure);
  }
  toolkit::JpegEncodeOptions options;
  options.quality = 88;
  return toolkit::encodeJpeg(toolkit::RgbaImage(width, height, std::move(rgba)), options);
}

}  // namespace kestrune::hdri
