/*
 * Checks the mask kernels mostly by comparing them with slow references written directly from the
 * formulas. Generated planes go through a kernel and its brute-force twin, and the bytes or floats
 * must match exactly. The feather reference takes its box from extendedBoxFor, so the tests of
 * that function's variance support it too. Hand-worked tables and single-pixel planes pin the
 * constants, and one test compares the feather with a real Gaussian kernel within a tolerance.
 * Random planes come from fixed seeds, and no state passes from one test to another.
 */
#include "app/services/mask/mask_refinement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// ---- planes ----------------------------------------------------------------------------

struct Plane {
  int width = 0;
  int height = 0;
  AlphaPlane bytes;
  // Coordinates outside the plane are clamped, so a read past a border repeats the nearest edge
  // pixel. The references get their border rule from this. The plane must hold at least one pixel,
  // since std::clamp needs its lower bound not to exceed its upper one.
  std::uint8_t at(int x, int y) const {
    return bytes[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
  }
};

Plane filled(int width, int height, std::uint8_t value) {
  return {width, height, AlphaPlane(static_cast<std::size_t>(width) * height, value)};
}

// Anti-aliased discs (coverage falls off over one pixel) and one hard rectangle.
Plane blobs(int width, int height, unsigned seed) {
  // The engine's sequence is fixed by the standard but the mapping done by
  // uniform_real_distribution is not, so discs may differ between standard libraries. Expected
  // results should therefore be computed from the plane, not stored as bytes.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  struct Disc {
    double cx, cy, r;
  };
  std::vector<Disc> discs;
  // A braced list is evaluated left to right, so the draws are consumed in the order cx, cy, r.
  for (int i = 0; i < 3; ++i) discs.push_back({u(rng) * width, u(rng) * height, 1.5 + u(rng) * width / 4});
  const int rx0 = static_cast<int>(u(rng) * width), ry0 = static_cast<int>(u(rng) * height);
  Plane p = filled(width, height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double cover = (x >= rx0 && x < rx0 + width / 4 && y >= ry0 && y < ry0 + height / 5) ? 1 : 0;
      // Coverage is full up to r - 1 from the centre and zero from r on. With r = 3 a pixel 2.4
      // away gets 0.6, stored as 153. Taking the maximum keeps overlapping shapes within 1.
      for (const auto& d : discs) cover = std::max(cover, std::clamp(d.r - std::hypot(x - d.cx, y - d.cy), 0.0, 1.0));
      p.bytes[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::lround(cover * 255));
    }
  }
  return p;
}

Plane noise(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Plane p = filled(width, height, 0);
  for (auto& b : p.bytes) b = static_cast<std::uint8_t>(rng() & 0xff);
  return p;
}

Plane inverted(Plane p) {
  for (auto& b : p.bytes) b = static_cast<std::uint8_t>(255 - b);
  return p;
}

// The added rim repeats the border pixels, because at() clamps the negative and overlong
// coordinates; the zeros from filled are all overwritten.
Plane padded(const Plane& p, int pad) {
  Plane out = filled(p.width + 2 * pad, p.height + 2 * pad, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.bytes[static_cast<std::size_t>(y) * out.width + x] = p.at(x - pad, y - pad);
  return out;
}

// ---- slow references, straight from the formulas ----------------------------------------

// The signed field at every pixel of the plane, or at the pixels of an inner window of it.
std::vector<float> bruteSignedField(const Plane& p, int margin = 0) {
  // Larger than any squared distance within the plane, which is at most (w - 1)^2 + (h - 1)^2. It
  // survives as the result only when the other side of the 128 level has no pixels.
  const double far = static_cast<double>(p.width) * p.width + static_cast<double>(p.height) * p.height + 1;
  std::vector<std::pair<int, int>> inside, outside;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) (p.at(x, y) >= 128 ? inside : outside).push_back({x, y});
  std::vector<float> out(p.bytes.size());
  // Only the window inside the margin is evaluated, but pixels in the margin still count as
  // targets. Entries in the margin stay 0 and must not be read as distances.
  for (int y = margin; y < p.height - margin; ++y) {
    for (int x = margin; x < p.width - margin; ++x) {
      const bool in = p.at(x, y) >= 128;
      double best = far;
      for (auto [qx, qy] : in ? outside : inside) best = std::min(best, double((qx - x) * (qx - x) + (qy - y) * (qy - y)));
      // Two neighbours across the boundary get 1 and 0, which puts the edge itself at 0.5. That is
      // why the users of the field subtract 0.5 before scaling.
      out[static_cast<std::size_t>(y) * p.width + x] =
          in ? static_cast<float>(std::sqrt(best)) : static_cast<float>(1.0 - std::sqrt(best));
    }
  }
  return out;
}

double bruteEdgeWidth(const Plane& p) {
  double sum = 0;
  int count = 0;
  // Border pixels are left out because a central difference needs both neighbours; a plane less
  // than 3 pixels wide or high has no candidates.
  for (int y = 1; y < p.height - 1; ++y)
    for (int x = 1; x < p.width - 1; ++x) {
      const int v = p.at(x, y);
      // Nearly transparent and nearly opaque pixels are skipped: at the ends of a ramp one
      // neighbour is already flat, which would pull the mean gradient down.
      if (v <= 12 || v >= 243) continue;
      const double g = std::hypot((p.at(x + 1, y) - p.at(x - 1, y)) / 2.0, (p.at(x, y + 1) - p.at(x, y - 1)) / 2.0);
      // Slopes under one level per pixel count as flat. The mean is therefore at least 1 whenever
      // count is not zero, and the division below is well defined.
      if (g >= 1) sum += g, ++count;
    }
  return count == 0 ? 1 : std::clamp(255 / (sum / count), 1.0, 32.0);
}

Plane bruteWindow(const Plane& p, int radius, bool dilate) {
  Plane out = p;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // The start value is the neutral element of the filter: 0 cannot win a maximum and 255
      // cannot win a minimum.
      int v = dilate ? 0 : 255;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
          v = dilate ? std::max<int>(v, p.at(x + dx, y + dy)) : std::min<int>(v, p.at(x + dx, y + dy));
      out.bytes[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(v);
    }
  return out;
}

AlphaPlane bruteRoundGrowth(const Plane& p, int radius, bool expand) {
  const double ew = bruteEdgeWidth(p);
  // Repeated border pixels are never nearer than the originals, so the padding changes no real
  // distance; it raises the far value for planes with only one side. A full 5 x 5 plane contracted
  // by 7 would otherwise have distance sqrt(51) = 7.14, giving a ramp value below 0 and an emptied
  // mask.
  const int pad = radius + static_cast<int>(std::ceil(ew)) + 2;
  const Plane big = padded(p, pad);
  const std::vector<float> field = bruteSignedField(big, pad);
  AlphaPlane out(p.bytes.size());
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double fv = field[static_cast<std::size_t>(y + pad) * big.width + x + pad];
      // The radius shifts the edge and ew sets the width of the ramp centred on it. Contracting by
      // 4 with ew = 2, a field value of 4 gives (4 - 4 - 0.5) / 2 + 0.5 = 0.25, a byte of 64.
      const double f = std::clamp((fv + (expand ? radius : -radius) - 0.5) / ew + 0.5, 0.0, 1.0);
      const int g = static_cast<int>(std::lround(f * 255));
      const int v = p.at(x, y);
      // Merging with the source keeps expansion from lowering a pixel and contraction from raising
      // one, even where the redrawn ramp is softer than the source.
      out[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(expand ? std::max(v, g) : std::min(v, g));
    }
  return out;
}

// One extended box pass over a line, every output summed afresh.
template <typename T, typename Out>
std::vector<Out> extendedBoxDirect(const std::vector<T>& in, int r, auto combine) {
  const int n = static_cast<int>(in.size());
  auto at = [&](int i) { return in[std::clamp(i, 0, n - 1)]; };
  std::vector<Out> out(n);
  for (int j = 0; j < n; ++j) {
    // The accumulator takes the type of a sum of two samples, so 64-bit integers stay integers and
    // doubles stay doubles.
    decltype(at(0) + at(0)) sum = 0;
    for (int i = -r; i <= r; ++i) sum += at(j + i);
    // The two samples just beyond the box are handed over separately, because combine gives them
    // the fractional weight alpha and does the normalising.
    out[j] = combine(sum, at(j - r - 1) + at(j + r + 1));
  }
  return out;
}

// Three passes along the rows, then three along the columns. The order matters for exact
// comparison, since the results are rounded after each pass and swapping the axes could change the
// last digit.
template <typename T>
void separablePasses(std::vector<T>& field, int width, int height, auto pass) {
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < height; ++y) {
      std::vector<T> line(field.begin() + y * width, field.begin() + (y + 1) * width);
      line = pass(line);
      std::copy(line.begin(), line.end(), field.begin() + y * width);
    }
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < width; ++x) {
      std::vector<T> line(height);
      for (int y = 0; y < height; ++y) line[y] = field[y * width + x];
      line = pass(line);
      for (int y = 0; y < height; ++y) field[y * width + x] = line[y];
    }
}

AlphaPlane bruteFeather(const Plane& p, double variance) {
  // Variances of successive passes add up, so each of the three gets a third.
  const ExtendedBox box = extendedBoxFor(variance / 3);
  const std::int64_t a = std::llround(box.alpha * 65536);
  // The total weight in 16-bit fixed point. For feather 1 the variance is 2/3, each pass gets 2/9,
  // alpha is 1/7, so a = 9362 and g = 65536 + 18724 = 84260.
  const std::int64_t g = 65536LL * (2 * box.radius + 1) + 2 * a;
  std::vector<std::int64_t> wide(p.bytes.begin(), p.bytes.end());
  // 255 * 257 = 65535, so bytes spread over the full 16-bit range and the passes keep fractions of
  // a level. The matching division at the end adds 128 to round to nearest.
  for (auto& v : wide) v *= 257;
  separablePasses(wide, p.width, p.height, [&](const std::vector<std::int64_t>& line) {
    return extendedBoxDirect<std::int64_t, std::int64_t>(line, box.radius,
        [&](std::int64_t sum, std::int64_t outer) { return (sum * 65536 + a * outer + g / 2) / g; });
  });
  AlphaPlane out(p.bytes.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((wide[i] + 128) / 257);
  return out;
}

AlphaPlane bruteSmooth(const Plane& p, double smooth) {
  const double ew = bruteEdgeWidth(p);
  const double sigma = smooth / 4;
  // With smooth = 10 and an edge width of 1, sigma is 2.5, b is 9, c is 1, and the plane is padded
  // by 12 pixels.
  const int b = static_cast<int>(std::ceil(3.5 * sigma)), c = static_cast<int>(std::ceil(ew));
  const int pad = b + c + 2;
  const Plane big = padded(p, pad);
  std::vector<float> field = bruteSignedField(big);
  // Caps long distances and the far value, which would otherwise outweigh the distances near the
  // edge when the blur averages them.
  for (float& v : field) v = std::clamp(v, -float(b + c + 3), float(b + c + 3));
  const ExtendedBox box = extendedBoxFor(sigma * sigma / 3);
  separablePasses(field, big.width, big.height, [&](const std::vector<float>& line) {
    // Sums are taken in double but each pass returns float, so precision is dropped between passes
    // and not within one. The exact comparison depends on where this rounding happens.
    std::vector<double> wide(line.begin(), line.end());
    return extendedBoxDirect<double, float>(wide, box.radius, [&](double sum, double outer) {
      return static_cast<float>((box.alpha * outer + sum) / (2 * box.radius + 1 + 2 * box.alpha));
    });
  });
  const int reach = static_cast<int>(std::ceil(2 * sigma + ew));
  const Plane lowest = bruteWindow(big, reach, false), highest = bruteWindow(big, reach, true);
  AlphaPlane out(p.bytes.size());
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double v = p.at(x, y);
      // High only if the window holds both a nearly opaque and a nearly transparent pixel. With a
      // maximum of 255 and a minimum of 35, w is 220 and the blend weight a is 0.5; at 200 or
      // below the pixel is left alone.
      const double w = std::min<int>(highest.at(x + pad, y + pad), 255 - lowest.at(x + pad, y + pad));
      const double a = std::clamp((w - 200) / 40, 0.0, 1.0);
      double result = v;
      if (a != 0) {
        const double edge = std::clamp((field[(y + pad) * big.width + x + pad] - 0.5) / ew + 0.5, 0.0, 1.0);
        const double mixed = v + (edge * 255 - v) * a;
        result = mixed <= 0 ? 0 : mixed >= 255 ? 255 : std::round(mixed);
      }
      out[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(result);
    }
  return out;
}

// Planes from 5 x 5 to 64 x 64, hard and anti-aliased, plus their inverses.
std::vector<Plane> samplePlanes() {
  std::vector<Plane> planes = {blobs(5, 5, 1), blobs(17, 9, 2), blobs(33, 40, 3), blobs(64, 64, 4), noise(12, 7, 5)};
  Plane hard = filled(20, 16, 0);
  for (int y = 4; y < 12; ++y)
    for (int x = 3; x < 15; ++x) hard.bytes[y * 20 + x] = 255;
  planes.push_back(hard);
  // The count is taken first because the loop appends to the same vector; testing against
  // planes.size() would never end.
  const std::size_t n = planes.size();
  for (std::size_t i = 0; i < n; ++i) planes.push_back(inverted(planes[i]));
  return planes;
}

std::string describe(const Plane& p) { return std::to_string(p.width) + "x" + std::to_string(p.height); }

// ---- tests -------------------------------------------------------------------------------

TEST(MaskRefinement, RefusesPlanesOfTheWrongSize) {
  const AlphaPlane five(5, 0);
  std::vector<double> doubles(5, 0);
  EXPECT_THROW(MaskRefineService::apply(five, 2, 2, 0), std::invalid_argument);
  // The product of -2 and -2 matches the four bytes, so a check of the length alone would let this
  // through; the sign has to be tested as well.
  EXPECT_THROW(MaskRefineService::apply(AlphaPlane(4, 0), -2, -2, 0), std::invalid_argument);
  EXPECT_THROW(expandContractMask(five, 2, 3, 2, true), std::invalid_argument);
  EXPECT_THROW(smoothMaskEdges(five, 3, 2, 10), std::invalid_argument);
  EXPECT_THROW(gaussianBlurMask(five, 1, 4, 2), std::invalid_argument);
  EXPECT_THROW(signedInsideField(five, 2, 2), std::invalid_argument);
  EXPECT_THROW(squaredDistanceTransformInPlace(doubles, 2, 2), std::invalid_argument);
  EXPECT_THROW(estimateEdgeWidth(five, 6, 1), std::invalid_argument);
}

TEST(MaskRefinement, NothingToDoHandsBackTheSamePlane) {
  AlphaPlane plane = blobs(16, 16, 7).bytes;
  const AlphaPlane before = plane;
  // Moving a vector hands over its buffer, so an unchanged address proves that no copy was made.
  const std::uint8_t* data = plane.data();
  const AlphaPlane out = MaskRefineService::apply(std::move(plane), 16, 16, 0, {});
  EXPECT_EQ(out.data(), data);
  EXPECT_EQ(out, before);
  // Threshold 50 is no threshold at all.
  EXPECT_EQ(MaskRefineService::apply(before, 16, 16, 0, {.threshold = 50}), before);
}

TEST(MaskRefinement, ThresholdRampTable) {
  struct Case {
    double threshold;
    int in, out;
  };
  // The expected bytes fit a smoothstep over 32 levels either side of 2.55 times the threshold,
  // with the ramp cut off at 0 and 255. At 30 it runs from 44.5 to 108.5, so 60 lies at 0.242 and
  // becomes 38. At 0 it runs from 0 to 32, which keeps 0 transparent. The rows for -20 and 140
  // behave like 0 and 100.
  const Case cases[] = {
      {0, 0, 0},      {0, 1, 1},      {0, 16, 128},   {0, 31, 254},    {0, 32, 255},   {0, 200, 255},
      {30, 44, 0},    {30, 45, 0},    {30, 60, 38},   {30, 76, 125},   {30, 77, 130},  {30, 108, 255},
      {100, 223, 0},  {100, 239, 128}, {100, 254, 254}, {100, 255, 255}, {75, 159, 0},  {75, 191, 126},
      {75, 200, 178}, {75, 224, 255}, {-20, 0, 0},    {-20, 1, 1},     {140, 254, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold << ", value " << c.in);
    const AlphaPlane out = MaskRefineService::apply(AlphaPlane{static_cast<std::uint8_t>(c.in)}, 1, 1, 0,
                                                   {.threshold = c.threshold});
    EXPECT_EQ(out[0], c.out);
  }
}

TEST(MaskRefinement, SquareFilterUpToThreePixels) {
  for (const Plane& p : samplePlanes()) {
    for (int radius = 1; radius <= 3; ++radius) {
      for (bool expand : {true, false}) {
        SCOPED_TRACE(describe(p) + " radius " + std::to_string(radius) + (expand ? " expand" : " contract"));
        EXPECT_EQ(expandContractMask(p.bytes, p.width, p.height, radius, expand), bruteWindow(p, radius, expand).bytes);
      }
    }
  }
  const Plane column = blobs(1, 9, 8);  // radius longer than a row: the window is the whole row
  EXPECT_EQ(expandContractMask(column.bytes, 1, 9, 3, true), bruteWindow(column, 3, true).bytes);
}

TEST(MaskRefinement, RoundGrowthBeyondThreePixels) {
  for (const Plane& p : samplePlanes()) {
    // Both radii take the distance-field route, and 7 also exceeds the whole extent of the 5 x 5
    // plane.
    for (int radius : {4, 7}) {
      for (bool expand : {true, false}) {
        SCOPED_TRACE(describe(p) + " radius " + std::to_string(radius) + (expand ? " expand" : " contract"));
        EXPECT_EQ(expandContractMask(p.bytes, p.width, p.height, radius, expand), bruteRoundGrowth(p, radius, expand));
      }
    }
  }
}

TEST(MaskRefinement, SquareCornersAtThreeRoundAtFour) {
  Plane dot = filled(21, 21, 0);
  dot.bytes[10 * 21 + 10] = 255;
  const AlphaPlane three = expandContractMask(dot.bytes, 21, 21, 3, true);
  const AlphaPlane four = expandContractMask(dot.bytes, 21, 21, 4, true);
  EXPECT_EQ(three[7 * 21 + 7], 255);  // the corner of the 7 x 7 square
  EXPECT_EQ(three[6 * 21 + 10], 0);
  EXPECT_EQ(four[6 * 21 + 10], 255);  // four straight up is inside the disc
  EXPECT_EQ(four[6 * 21 + 6], 0);     // (4, 4) off is 5.66 away: outside the disc
  // A plane of only 0 and 255 has edge width 1. The field here is 1 - 4.243 = -3.243; adding 4,
  // subtracting 0.5 and adding 0.5 gives 0.757, which is 193.
  EXPECT_EQ(four[7 * 21 + 7], 193);   // (3, 3) off is 4.24 away: on its anti-aliased rim
  EXPECT_EQ(four[7 * 21 + 8], 255);   // (2, 3) off is 3.61 away
}

TEST(MaskRefinement, ZeroAndFullPlanesThroughEveryStep) {
  for (std::uint8_t value : {std::uint8_t(0), std::uint8_t(255)}) {
    const Plane p = filled(9, 6, value);
    SCOPED_TRACE(int(value));
    // Radius 2 goes through the square filter and 5 through the distance field, where a plane
    // without an edge has only the far value to work with.
    for (int radius : {2, 5}) {
      EXPECT_EQ(expandContractMask(p.bytes, 9, 6, radius, true), p.bytes);
      EXPECT_EQ(expandContractMask(p.bytes, 9, 6, radius, false), p.bytes);
    }
    EXPECT_EQ(smoothMaskEdges(p.bytes, 9, 6, 40), p.bytes);
    EXPECT_EQ(gaussianBlurMask(p.bytes, 9, 6, 5), p.bytes);
  }
}

TEST(MaskRefinement, HugeRadiiNeedNoHugePlanes) {
  // A stored mask may ask for any radius; the result is the plane filled or emptied, and
  // nothing the size of the radius is allocated on the way.
  const Plane p = blobs(24, 20, 9);
  const AlphaPlane grown = MaskRefineService::apply(p.bytes, 24, 20, 0, {.contractExpand = INT_MAX});
  EXPECT_TRUE(std::all_of(grown.begin(), grown.end(), [](auto v) { return v == 255; }));
  // INT_MIN has no positive counterpart in int, so turning the setting into a radius by plain
  // negation would overflow.
  const AlphaPlane shrunk = MaskRefineService::apply(p.bytes, 24, 20, 0, {.contractExpand = INT_MIN});
  EXPECT_TRUE(std::all_of(shrunk.begin(), shrunk.end(), [](auto v) { return v == 0; }));
  // The radius grows like sqrt(3 * variance), here about 1.7 million pixels, far past the limit of
  // 65535.
  EXPECT_THROW(extendedBoxFor(1e12), std::invalid_argument);
  EXPECT_THROW(extendedBoxFor(std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_THROW(gaussianBlurMask(p.bytes, 24, 20, 1e300), std::invalid_argument);
}

TEST(MaskRefinement, SmoothEdgesMatchesTheFormula) {
  for (const Plane& p : {blobs(5, 5, 1), blobs(30, 22, 11), blobs(40, 40, 12), inverted(blobs(40, 40, 12))}) {
    for (double smooth : {4.0, 10.0, 23.0}) {
      SCOPED_TRACE(describe(p) + " smooth " + std::to_string(smooth));
      EXPECT_EQ(smoothMaskEdges(p.bytes, p.width, p.height, smooth), bruteSmooth(p, smooth));
    }
  }
  const Plane p = blobs(30, 22, 11);
  // The reference knows neither the upper clamp nor the early return for zero and negative
  // settings, so these cases are compared with the kernel itself or with the source.
  EXPECT_EQ(smoothMaskEdges(p.bytes, 30, 22, 250), smoothMaskEdges(p.bytes, 30, 22, 100));  // clamped to 100
  EXPECT_EQ(smoothMaskEdges(p.bytes, 30, 22, 0), p.bytes);
  EXPECT_EQ(smoothMaskEdges(p.bytes, 30, 22, -3), p.bytes);
}

TEST(MaskRefinement, FeatherIsTheExtendedBoxGaussian) {
  for (const Plane& p : samplePlanes()) {
    for (double feather : {1.0, 2.5, 10.0}) {
      SCOPED_TRACE(describe(p) + " feather " + std::to_string(feather));
      // The variance of a box from -feather to feather: for 1 it is (1 + 0 + 1) / 3 = 2/3. The
      // call through apply below must arrive at the same figure from the feather alone.
      const double variance = feather * (1 + feather) / 3;
      const AlphaPlane blurred = gaussianBlurMask(p.bytes, p.width, p.height, variance);
      EXPECT_EQ(blurred, bruteFeather(p, variance));
      EXPECT_EQ(MaskRefineService::apply(p.bytes, p.width, p.height, feather), blurred);
    }
  }
}

TEST(MaskRefinement, FeatherIsCloseToATrueGaussian) {
  // Away from the borders (where every pass repeats the edge anew) the three boxes are a
  // Gaussian of the same variance within a few levels.
  for (auto [feather, side] : {std::pair{3.0, 48}, {6.0, 80}}) {
    const Plane p = blobs(side, side, 13);
    const double variance = feather * (1 + feather) / 3;
    const int reach = static_cast<int>(std::ceil(4 * std::sqrt(variance)));
    std::vector<double> kernel(2 * reach + 1);
    double total = 0;
    for (int i = -reach; i <= reach; ++i) total += kernel[i + reach] = std::exp(-i * i / (2 * variance));
    for (double& k : kernel) k /= total;
    const AlphaPlane ours = gaussianBlurMask(p.bytes, side, side, variance);
    int worst = 0;
    // The margin leaves a 16 x 16 centre for feather 3 (variance 4, reach 8) and 20 x 20 for
    // feather 6 (reach 15). A side of 4 * reach or less would compare nothing, and the test would
    // pass with worst still 0.
    for (int y = 2 * reach; y < side - 2 * reach; ++y)
      for (int x = 2 * reach; x < side - 2 * reach; ++x) {
        double v = 0;
        for (int dy = -reach; dy <= reach; ++dy)
          for (int dx = -reach; dx <= reach; ++dx) v += kernel[dx + reach] * kernel[dy + reach] * p.at(x + dx, y + dy);
        worst = std::max(worst, std::abs(int(std::lround(v)) - int(ours[y * side + x])));
      }
    EXPECT_LE(worst, 3) << "feather " << feather;
  }
}

TEST(MaskRefinement, ExtendedBoxHasTheAskedVariance) {
  EXPECT_EQ(extendedBoxFor(0), (ExtendedBox{0, 0}));
  EXPECT_EQ(extendedBoxFor(-4), (ExtendedBox{0, 0}));
  // Variance 2 could also be written as radius 1 with alpha 1, the same weights. This pins the
  // form with the larger radius and alpha 0.
  EXPECT_EQ(extendedBoxFor(2), (ExtendedBox{0, 2}));  // exactly r (r + 1) / 3
  EXPECT_EQ(extendedBoxFor(4), (ExtendedBox{0, 3}));
  EXPECT_EQ(extendedBoxFor(2.0 / 9).radius, 0);       // feather 1, a third of 2/3 per pass
  // With radius 0 the variance is 2a / (1 + 2a); setting that to 2/9 gives a = 1/7.
  EXPECT_NEAR(extendedBoxFor(2.0 / 9).alpha, 1.0 / 7, 1e-12);
  for (double variance : {0.1, 2.0 / 9, 0.9, 1.0, 3.3, 110.0 / 9, 57.0, 1234.5}) {
    const ExtendedBox box = extendedBoxFor(variance);
    // The squares over [-r, r] add up to r (r + 1)(2r + 1) / 3, for r = 2 that is 10, and the
    // outer pair adds 2a (r + 1)^2. Dividing by the total weight gives the variance checked below.
    const double r = box.radius, a = box.alpha;
    // Variance of weights 1 on [-r, r] and a at -(r + 1) and r + 1.
    const double boxVariance = (r * (r + 1) * (2 * r + 1) / 3 + 2 * a * (r + 1) * (r + 1)) / (2 * r + 1 + 2 * a);
    EXPECT_NEAR(boxVariance, variance, 1e-9) << variance;
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 1);
  }
}

TEST(MaskRefinement, ApplyRunsTheStepsInOrder) {
  const Plane p = blobs(40, 30, 14);
  // The amount -5 lies beyond the square filter's limit, so the chain covers the round route. Each
  // later step reads the plane left by the one before, including its edge width, so swapping steps
  // can change the result.
  const MaskRefineOptions options{.contractExpand = -5, .smooth = 12, .threshold = 35};
  AlphaPlane chain = MaskRefineService::apply(p.bytes, 40, 30, 0, {.threshold = 35});
  chain = expandContractMask(chain, 40, 30, 5, false);
  chain = smoothMaskEdges(chain, 40, 30, 12);
  // Feather 3 written out as its variance, 3 * (1 + 3) / 3 = 4.
  chain = gaussianBlurMask(chain, 40, 30, 3.0 * 4 / 3);
  EXPECT_EQ(MaskRefineService::apply(p.bytes, 40, 30, 3, options), chain);
}

TEST(SignedInsideField, SingleOpaquePixel) {
  Plane dot = filled(5, 5, 0);
  dot.bytes[12] = 255;
  const std::vector<float> field = signedInsideField(dot.bytes, 5, 5);
  // Index 12 is the centre (2, 2). Its nearest outside pixel is one step away, giving 1, while the
  // four direct neighbours get 1 - 1 = 0.
  EXPECT_EQ(field[12], 1.0f);
  for (int i : {7, 11, 13, 17}) EXPECT_EQ(field[i], 0.0f);
  for (int i : {6, 8, 16, 18}) EXPECT_EQ(field[i], static_cast<float>(1 - std::sqrt(2.0)));
  EXPECT_EQ(field[0], static_cast<float>(1 - std::sqrt(8.0)));
}

TEST(SignedInsideField, MatchesBruteForce) {
  for (const Plane& p : samplePlanes()) {
    SCOPED_TRACE(describe(p));
    // Exact equality is reasonable because squared pixel distances are whole numbers that doubles
    // hold exactly. The root and the subtraction from 1 must be done in double, and narrowed to
    // float only at the end.
    EXPECT_EQ(signedInsideField(p.bytes, p.width, p.height), bruteSignedField(p));
  }
  // Without an inside (or outside) pixel every distance is the far value w^2 + h^2 + 1.
  EXPECT_EQ(signedInsideField(filled(4, 3, 127).bytes, 4, 3), std::vector<float>(12, float(1 - std::sqrt(26.0))));
  // 127 and 128 sit on either side of the level, so these two planes also pin that 128 itself
  // counts as inside. For 4 x 3 the far value is 16 + 9 + 1 = 26.
  EXPECT_EQ(signedInsideField(filled(4, 3, 128).bytes, 4, 3), std::vector<float>(12, float(std::sqrt(26.0))));
  EXPECT_TRUE(signedInsideField({}, 0, 0).empty());
}

TEST(SquaredDistanceTransform, ExactForSampledFunctions) {
  std::mt19937 rng(15);
  for (auto [width, height] : {std::pair{1, 1}, {7, 1}, {1, 9}, {13, 11}, {64, 37}}) {
    std::vector<double> f(static_cast<std::size_t>(width) * height);
    // About a quarter of the samples get a small cost and the rest a large finite one. Whole
    // numbers keep the sums exact, and a finite filler leaves the minimum defined even if no small
    // cost is drawn.
    for (auto& v : f) v = (rng() % 4 == 0) ? double(rng() % 40) : 1e6;
    std::vector<double> expected(f.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double best = std::numeric_limits<double>::infinity();
        for (int qy = 0; qy < height; ++qy)
          for (int qx = 0; qx < width; ++qx)
            best = std::min(best, f[qy * width + qx] + (qx - x) * (qx - x) + (qy - y) * (qy - y));
        expected[y * width + x] = best;
      }
    // Overwrites f, so the expected values have to be complete before this call.
    squaredDistanceTransformInPlace(f, width, height);
    EXPECT_EQ(f, expected) << width << "x" << height;
  }
}

TEST(EstimateEdgeWidth, Table) {
  auto ramp = [](int slope) {
    Plane p = filled(40, 5, 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 40; ++x) p.bytes[y * 40 + x] = static_cast<std::uint8_t>(std::clamp(x * slope, 0, 255));
    return p;
  };
  struct Case {
    const char* what;
    Plane plane;
    double width;
  };
  // Width is 255 over the mean slope: 255 / 15 = 17. In the step of 200 only the pixel at 200 is a
  // mid-tone, with slope (255 - 0) / 2 = 127.5, hence 2. If a slope of exactly 1 were left out,
  // that ramp would have no samples and give 1, not 32.
  const Case cases[] = {
      {"only 0 and 255", [] { Plane p = filled(8, 8, 0); std::fill(p.bytes.begin(), p.bytes.begin() + 32, 255); return p; }(), 1},
      {"slope 15 a pixel", ramp(15), 17},
      {"slope 2 a pixel is clamped", ramp(2), 32},
      {"a gradient of exactly 1 counts", ramp(1), 32},
      {"one step of 200", ramp(200), 2},
      {"too small for an interior", blobs(2, 2, 3), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(estimateEdgeWidth(c.plane.bytes, c.plane.width, c.plane.height), c.width);
    // Holds the reference to the same hand-worked widths, since the round growth and smoothing
    // references build on it.
    EXPECT_DOUBLE_EQ(estimateEdgeWidth(c.plane.bytes, c.plane.width, c.plane.height), bruteEdgeWidth(c.plane));
  }
}

}  // namespace
}  // namespace kestrune
