/*
 * Checks blendPixel and blendRow in two ways: against a slow double-precision model of each mode,
 * within one byte step, and against exact integer rules, single-pixel calls or a stored hash, with
 * no tolerance. The model takes premultiplied pixels scaled to 0..1 through reference(), which
 * picks Porter-Duff coefficients or a blend function, and toByte() brings the result back for
 * comparison. The row tests build pixels from index patterns or fixed-seed generators, so each run
 * sees the same bytes. Because blendRow works in place, they keep the untouched destination beside
 * the blended row.
 */
#include "toolkit/canvas/blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace toolkit;

namespace {

// Reference compositing in double precision, written from the textbook definitions
// (Porter-Duff coefficients; separable and non-separable blend functions on straight colour).
struct D4 {
  // Channels are premultiplied and scaled to 0..1; straight colour appears only inside
  // reference(), as plain arrays.
  double r, g, b, a;
};

D4 porterDuff(double fa, double fb, D4 s, D4 d) {
  return {fa * s.r + fb * d.r, fa * s.g + fb * d.g, fa * s.b + fb * d.b, fa * s.a + fb * d.a};
}

// The weights sum to 1, so adding the same amount to all three channels moves the luminosity by
// exactly that amount; setLum relies on this.
double lum(const double c[3]) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
// Pulls out-of-range channels back towards the luminosity, which stays as it was. For {-0.2, 0.5,
// 0.5} the luminosity is 0.29, so the first pass scales distances from it by 0.29 / 0.49 and gives
// about {0, 0.414, 0.414}, still 0.29.
void clipColor(double c[3]) {
  const double l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (n < 0) c[i] = l + (c[i] - l) * l / (l - n);
  }
  // Measured again because the first pass may already have drawn the largest channel closer; the
  // old maximum would scale by the wrong amount.
  const double l2 = lum(c), x2 = std::max({c[0], c[1], c[2]});
  (void)x;
  for (int i = 0; i < 3; ++i) {
    if (x2 > 1) c[i] = l2 + (c[i] - l2) * (1 - l2) / (x2 - l2);
  }
}
void setLum(double c[3], double l) {
  const double d = l - lum(c);
  for (int i = 0; i < 3; ++i) c[i] += d;
  clipColor(c);
}
double sat(const double c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
// Stretches the channels so that the smallest is 0 and the largest is s, with the middle one
// keeping its relative place. With s = 0.3, {0.2, 0.8, 0.5} becomes {0, 0.3, 0.15}.
void setSat(double c[3], double s) {
  int mx = 0, mn = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[mx]) mx = i;
    if (c[i] < c[mn]) mn = i;
  }
  // The two indices meet only when all channels are equal; leaving here also avoids dividing by a
  // zero range below.
  if (mx == mn) {
    c[0] = c[1] = c[2] = 0;
    return;
  }
  // The indices 0, 1 and 2 sum to 3, so this is the one left over. Its channel must be rescaled
  // first, while the old maximum and minimum are still in place.
  const int md = 3 - mx - mn;
  c[md] = (c[md] - c[mn]) * s / (c[mx] - c[mn]);
  c[mx] = s;
  c[mn] = 0;
}

using Separable = std::function<double(double cs, double cb)>;
using NonSeparable = std::function<void(const double cs[3], const double cb[3], double out[3])>;

// Multiply with 2 * cs up to one half, screen with 2 * cs - 1 above it; both give cb at cs = 0.5.
// For cs = 0.75 and cb = 0.4 the result is 0.4 + 0.5 - 0.2 = 0.7. Overlay reuses it with the
// arguments swapped.
double hardLight(double cs, double cb) { return cs <= 0.5 ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1); }

// An empty function means the mode is not separable, and reference() then turns to
// nonSeparableFor().
Separable separableFor(BlendMode m) {
  switch (m) {
    case BlendMode::screen: return [](double s, double b) { return s + b - s * b; };
    case BlendMode::multiply: return [](double s, double b) { return s * b; };
    case BlendMode::overlay: return [](double s, double b) { return hardLight(b, s); };
    case BlendMode::darken: return [](double s, double b) { return std::min(s, b); };
    case BlendMode::lighten: return [](double s, double b) { return std::max(s, b); };
    case BlendMode::colorDodge:
      // The backdrop is tested first, so black stays black even under a full source; the second
      // test keeps 1 - s from being zero in the division.
      return [](double s, double b) { return b == 0 ? 0.0 : s >= 1 ? 1.0 : std::min(1.0, b / (1 - s)); };
    case BlendMode::colorBurn:
      // The mirror of dodge: a white backdrop wins over a black source, and s is above zero by the
      // time it divides.
      return [](double s, double b) { return b >= 1 ? 1.0 : s <= 0 ? 0.0 : 1 - std::min(1.0, (1 - b) / s); };
    case BlendMode::hardLight: return hardLight;
    case BlendMode::softLight:
      return [](double s, double b) {
        if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
        // The two curves meet at b = 0.25, where the polynomial gives ((4 - 12) * 0.25 + 4) * 0.25
        // = 0.5, the same as the square root.
        const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
        return b + (2 * s - 1) * (d - b);
      };
    case BlendMode::difference: return [](double s, double b) { return std::abs(s - b); };
    case BlendMode::exclusion: return [](double s, double b) { return s + b - 2 * s * b; };
    default: return nullptr;
  }
}

NonSeparable nonSeparableFor(BlendMode m) {
  switch (m) {
    case BlendMode::hue:
      return [](const double s[3], const double b[3], double o[3]) {
        std::copy(s, s + 3, o);
        // Saturation has to be set before luminosity: setSat moves the smallest channel to 0 and
        // so changes the luminosity that setLum then fixes.
        setSat(o, sat(b));
        setLum(o, lum(b));
      };
    case BlendMode::saturation:
      return [](const double s[3], const double b[3], double o[3]) {
        std::copy(b, b + 3, o);
        setSat(o, sat(s));
        setLum(o, lum(b));
      };
    case BlendMode::color:
      return [](const double s[3], const double b[3], double o[3]) {
        std::copy(s, s + 3, o);
        setLum(o, lum(b));
      };
    case BlendMode::luminosity:
      return [](const double s[3], const double b[3], double o[3]) {
        std::copy(b, b + 3, o);
        setLum(o, lum(s));
      };
    default: return nullptr;
  }
}

// Coefficient modes, plus and modulate return from the switch on premultiplied values; the rest
// fall through to the blend-function formula. A mode added to the enum needs a case here or in one
// of the two lookup functions, since calling an empty std::function throws.
D4 reference(BlendMode m, D4 s, D4 d) {
  using B = BlendMode;
  switch (m) {
    case B::clear: return porterDuff(0, 0, s, d);
    case B::src: return porterDuff(1, 0, s, d);
    case B::dst: return porterDuff(0, 1, s, d);
    case B::srcOver: return porterDuff(1, 1 - s.a, s, d);
    case B::dstOver: return porterDuff(1 - d.a, 1, s, d);
    case B::srcIn: return porterDuff(d.a, 0, s, d);
    case B::dstIn: return porterDuff(0, s.a, s, d);
    case B::srcOut: return porterDuff(1 - d.a, 0, s, d);
    case B::dstOut: return porterDuff(0, 1 - s.a, s, d);
    case B::srcATop: return porterDuff(d.a, 1 - s.a, s, d);
    case B::dstATop: return porterDuff(1 - d.a, s.a, s, d);
    case B::xor_: return porterDuff(1 - d.a, 1 - s.a, s, d);
    case B::plus:
      return {std::min(1.0, s.r + d.r), std::min(1.0, s.g + d.g), std::min(1.0, s.b + d.b), std::min(1.0, s.a + d.a)};
    case B::modulate: return {s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a};
    default: break;
  }
  // Straight colours; the blend term applies where both are present.
  const double cs[3] = {s.a > 0 ? s.r / s.a : 0, s.a > 0 ? s.g / s.a : 0, s.a > 0 ? s.b / s.a : 0};
  // A pixel with zero alpha has no straight colour; 0 stands in to avoid dividing by zero, and its
  // weight s.a * d.a is zero anyway.
  const double cb[3] = {d.a > 0 ? d.r / d.a : 0, d.a > 0 ? d.g / d.a : 0, d.a > 0 ? d.b / d.a : 0};
  double bl[3];
  if (auto f = separableFor(m)) {
    for (int i = 0; i < 3; ++i) bl[i] = f(std::min(1.0, cs[i]), std::min(1.0, cb[i]));
  } else {
    nonSeparableFor(m)(cs, cb, bl);
  }
  const double ps[3] = {s.r, s.g, s.b}, pd[3] = {d.r, d.g, d.b};
  double o[3];
  // Source alone, destination alone, and the blend where both overlap. With two opaque pixels the
  // first two terms vanish and the blend remains.
  for (int i = 0; i < 3; ++i) o[i] = (1 - d.a) * ps[i] + (1 - s.a) * pd[i] + s.a * d.a * bl[i];
  return {o[0], o[1], o[2], s.a + d.a - s.a * d.a};
}

D4 toD(Rgba8 p) { return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0}; }

int toByte(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Takes straight colour and rounds each product to the nearest byte: 250 at alpha 160 is 40000 /
// 255 = 156.86, stored as 157.
Rgba8 premul(int r, int g, int b, int a) {
  auto pm = [a](int c) { return std::uint8_t((c * a + 127) / 255); };
  return {pm(r), pm(g), pm(b), std::uint8_t(a)};
}

}  // namespace

// The parameter is the stored index of a mode, cast back to BlendMode in the test body.
class BlendModeTable : public ::testing::TestWithParam<int> {};

TEST_P(BlendModeTable, MatchesCompositingFormulas) {
  const BlendMode mode = BlendMode(GetParam());
  // Opaque and translucent sources over opaque and translucent destinations, with colours that
  // reach the branches of the piecewise modes (dark, light, saturated, grey, black, white).
  const Rgba8 sources[] = {premul(255, 0, 0, 255),   premul(30, 200, 90, 255),  premul(250, 240, 10, 160),
                           premul(128, 128, 128, 77), premul(0, 0, 0, 255),      premul(255, 255, 255, 200),
                           premul(10, 60, 220, 33),   premul(200, 100, 50, 0)};
  const Rgba8 dests[] = {premul(0, 0, 255, 255),   premul(200, 180, 20, 255), premul(64, 128, 192, 128),
                         premul(255, 255, 255, 255), premul(0, 0, 0, 90),      premul(120, 30, 240, 230),
                         premul(90, 90, 90, 0)};
  for (const Rgba8& s : sources)
    for (const Rgba8& d : dests) {
      const Rgba8 got = blendPixel(mode, s, d);
      const D4 e = reference(mode, toD(s), toD(d));
      // The expected value is rounded once from doubles, so the tolerance of one step below leaves
      // room for a kernel that rounds differently.
      const int want[4] = {toByte(e.r), toByte(e.g), toByte(e.b), toByte(e.a)};
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], 1) << blendModeName(mode) << " channel " << c << " src (" << int(s[0]) << ","
                                        << int(s[1]) << "," << int(s[2]) << "," << int(s[3]) << ") dst ("
                                        << int(d[0]) << "," << int(d[1]) << "," << int(d[2]) << "," << int(d[3])
                                        << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, BlendModeTable, ::testing::Range(0, kBlendModeCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so blendModeName must keep to that for
                           // all modes.
                           return std::string(blendModeName(BlendMode(info.param)));
                         });

// Step 0 repeats one red pixel over three blue ones. At coverage 128 red rises from 0 to about 128
// and blue falls from 255 to about 127, while alpha stays 255 because both pixels are opaque.
TEST(BlendRow, CoverageInterpolatesBetweenDestinationAndResult) {
  const Rgba8 src = premul(255, 0, 0, 255);
  std::uint8_t dst[12] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  const std::uint8_t cov[3] = {0, 128, 255};
  blendRow(BlendMode::src, src.data(), 0, cov, dst, 3);
  EXPECT_EQ((Rgba8{dst[0], dst[1], dst[2], dst[3]}), (Rgba8{0, 0, 255, 255}));  // untouched
  EXPECT_NEAR(dst[4], 128, 1);
  EXPECT_NEAR(dst[6], 127, 1);
  EXPECT_EQ(dst[7], 255);
  EXPECT_EQ((Rgba8{dst[8], dst[9], dst[10], dst[11]}), (Rgba8{255, 0, 0, 255}));
}

TEST(BlendMode, NamesRoundTripInStoredOrder) {
  EXPECT_STREQ(blendModeName(BlendMode::xor_), "xor");
  // Pins the last index, so a mode inserted or removed earlier in the stored order fails here.
  EXPECT_EQ(int(BlendMode::luminosity), 28);
  for (int i = 0; i < kBlendModeCount; ++i) EXPECT_EQ(blendModeFromName(blendModeName(BlendMode(i))), BlendMode(i));
  EXPECT_FALSE(blendModeFromName("SrcOver"));
  EXPECT_FALSE(blendModeFromName(""));
}

namespace {

// Multiply and screen of premultiplied pixels at full coverage land on the exactly rounded
// result: N / 255 for an integer N never lies on a half, so no byte may be off by one.
TEST(BlendRow, MultiplyAndScreenRoundExactly) {
  // A remainder of 127 rounds down (254 / 255 is 0) and one of 128 rounds up (255 / 255 is 1).
  auto round255 = [](long n) { return int((n + 127) / 255); };
  int checked = 0;
  for (int sa = 0; sa < 256; sa += 3)
    for (int da = 0; da < 256; da += 5)
      for (int sc = 0; sc <= sa; sc += 7)
        for (int dc = 0; dc <= da; dc += 11) {
          const Rgba8 s{std::uint8_t(sc), std::uint8_t(sc / 2), 0, std::uint8_t(sa)};
          const Rgba8 d{std::uint8_t(dc), std::uint8_t(da), std::uint8_t(dc / 3), std::uint8_t(da)};
          const Rgba8 m = blendPixel(BlendMode::multiply, s, d);
          const Rgba8 k = blendPixel(BlendMode::screen, s, d);
          // The union of both alphas, held over 255 so that it rounds once. For sa = 51 and da =
          // 100 it is (38505 - 5100) / 255 = 131.
          const int alpha = round255(255L * (sa + da) - long(sa) * da);
          for (int c = 0; c < 3; ++c) {
            const long S = s[c], D = d[c];
            // On premultiplied bytes the overlap term is simply S * D, because the alphas cancel
            // against the straight colours.
            ASSERT_EQ(m[c], round255((255 - da) * S + (255 - sa) * D + S * D)) << sa << " " << sc << " " << da << " " << dc;
            ASSERT_EQ(k[c], round255(255 * (S + D) - S * D)) << sa << " " << sc << " " << da << " " << dc;
          }
          ASSERT_EQ(m[3], alpha);
          ASSERT_EQ(k[3], alpha);
          ++checked;
        }
  EXPECT_GT(checked, 10000);
  // A colour above its alpha is not premultiplied: multiply reads it as full colour, and
  // neither mode lets a colour exceed the alpha of the result.
  const Rgba8 odd = blendPixel(BlendMode::multiply, Rgba8{200, 0, 0, 100}, Rgba8{255, 255, 255, 255});
  EXPECT_LE(odd[0], odd[3]);
  // Unlimited, screen would give red 250 + 200 - 196 = 254, while the resulting alpha is only
  // about 29.
  const Rgba8 bright = blendPixel(BlendMode::screen, Rgba8{250, 0, 0, 10}, Rgba8{200, 0, 0, 20});
  EXPECT_LE(bright[0], bright[3]);
}

// A row blends as its pixels do one at a time: runs of every length around the four-pixel
// steps, coverage full, partial and none, and pixels whose colour exceeds their alpha among
// premultiplied ones.
TEST(BlendRow, RowsBlendAsTheirPixelsOneByOne) {
  unsigned seed = 2024;
  // Takes the top byte of the 32-bit state, as the low bits of such a generator repeat after short
  // cycles.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  auto pixel = [&](bool premultipliedOnly) {
    const std::uint8_t a = std::uint8_t(next() % 4 == 0 ? 255 : next());
    Rgba8 p{};
    // Without premultipliedOnly, about one channel in eight becomes a free byte that may exceed
    // alpha; the others are scaled to at most a.
    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(premultipliedOnly || next() % 8 ? next() * a / 255 : next());
    p[3] = a;
    return p;
  };
  for (const BlendMode mode : {BlendMode::multiply, BlendMode::screen, BlendMode::srcOver})
    for (const int srcStep : {4, 0})  // a source per pixel, one colour for the row
      for (const int count : {1, 3, 4, 5, 8, 13, 33, 64})
        for (const int coverage : {0, 1, 2})  // none given, all full, mixed
          for (const int runs : {0, 1, 2}) {  // none, runs of opaque sources, runs of clear destinations
            std::vector<std::uint8_t> src(count * 4), dst(count * 4), cov(count);
            for (int i = 0; i < count; ++i) {
              Rgba8 s = pixel(i % 5 != 3), d = pixel(i % 7 != 2);
              // Runs of nine opaque sources, and below of eight clear destinations, each hold a
              // whole aligned group of four. Periods of 13 and 11 shift their borders against
              // those groups.
              if (runs == 1 && (i % 13 < 9 || srcStep == 0)) s[3] = 255;
              if (runs == 2 && i % 11 < 8) d = Rgba8{0, 0, 0, 0};
              std::memcpy(&src[i * 4], s.data(), 4);
              std::memcpy(&dst[i * 4], d.data(), 4);
              cov[i] = std::uint8_t(coverage == 2 && i % 3 == 1 ? next() : 255);
            }
            std::vector<std::uint8_t> row = dst;
            blendRow(mode, src.data(), srcStep, coverage ? cov.data() : nullptr, row.data(), count);
            for (int i = 0; i < count; ++i) {
              std::uint8_t one[4];
              std::memcpy(one, &dst[i * 4], 4);
              // With step 0 the index stays on the first pixel, the same constant colour the whole
              // row used. The destination comes from dst, which the row call left unchanged.
              blendRow(mode, &src[srcStep * i], srcStep, coverage ? &cov[i] : nullptr, one, 1);
              for (int c = 0; c < 4; ++c)
                ASSERT_EQ(row[i * 4 + c], one[c])
                    << blendModeName(mode) << " step " << srcStep << " count " << count << " coverage " << coverage
                    << " runs " << runs << " pixel " << i << " channel " << c;
            }
          }
}

// Source-over keeps the bytes of its integer rule, (s * c + 127) / 255 for the covered source
// and that plus (d * (255 - its alpha) + 127) / 255, at every coverage and every source alpha,
// over destinations clear, opaque and translucent, with colours at and above their alpha
// (whose sums keep their low byte), in rows long enough for the four-pixel steps.
TEST(BlendRow, SourceOverKeepsItsIntegerRuleAtEveryCoverageAndAlpha) {
  auto div255 = [](int x) { return (x + 127) / 255; };
  constexpr int kCount = 12;
  std::vector<std::uint8_t> src(kCount * 4), dst(kCount * 4), cov(kCount), row(kCount * 4);
  for (int c = 0; c < 256; ++c)
    for (int sa = 0; sa < 256; ++sa) {
      for (int i = 0; i < kCount; ++i) {
        // Each group of four holds one clear destination, one opaque and two whose alpha varies
        // with the loops.
        const int da = i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : (sa * 7 + c * 3 + i * 41) % 256;
        // The factors run from 0 to 7 sevenths of the source alpha and 0 to 5 fifths of the
        // destination alpha, so colours reach from zero up to alpha itself.
        for (int ch = 0; ch < 3; ++ch) {
          // Pixel 11 carries a colour above its alpha in source and destination.
          src[i * 4 + ch] = std::uint8_t(i == 11 ? 255 - ch : sa * ((i * 3 + ch * 5) % 8) / 7);
          dst[i * 4 + ch] = std::uint8_t(i == 11 ? 250 : da * ((i + ch * 3) % 6) / 5);
        }
        src[i * 4 + 3] = std::uint8_t(i == 11 ? sa / 2 : sa);
        dst[i * 4 + 3] = std::uint8_t(i == 11 ? 10 : da);
        // The first eight pixels share one coverage, giving two uniform groups of four; the last
        // four differ from one another, giving a mixed group.
        cov[i] = std::uint8_t(i < 8 ? c : (c + i * 37) % 256);
      }
      row = dst;
      blendRow(BlendMode::srcOver, src.data(), 4, cov.data(), row.data(), kCount);
      for (int i = 0; i < kCount; ++i) {
        const int k = cov[i];
        int s[4];
        // Coverage scales the source alpha along with its colour, and that reduced alpha then
        // decides how much destination remains.
        for (int ch = 0; ch < 4; ++ch) s[ch] = k == 255 ? src[i * 4 + ch] : div255(src[i * 4 + ch] * k);
        for (int ch = 0; ch < 4; ++ch) {
          // The mask matters for pixel 11: at full coverage with sa = 0, red is 255 + 250 = 505
          // and keeps 249. Zero coverage agrees with the general rule, as the source becomes 0 and
          // d * 255 divides back to d.
          const int want = k == 0 ? dst[i * 4 + ch] : (s[ch] + div255(dst[i * 4 + ch] * (255 - s[3]))) & 0xFF;
          ASSERT_EQ(row[i * 4 + ch], want) << "coverage " << k << " source alpha " << sa << " pixel " << i
                                          << " channel " << ch;
        }
      }
    }
}


// Plus keeps its bytes: a sweep of translucent and opaque sources, constant and per pixel, over
// destinations of every kind, at coverage none, partial and full, hashed (FNV-1a) against the
// bytes the one-channel-at-a-time float arithmetic gave.
TEST(BlendRow, PlusKeepsItsBytes) {
  unsigned seed = 77;
  auto next = [&seed] { return std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  std::uint64_t hash = 1469598103934665603ull;
  for (const int srcStep : {0, 4})
    for (const int count : {1, 7, 64, 301}) {
      std::vector<std::uint8_t> src(count * 4), dst(count * 4), cov(count);
      for (int i = 0; i < count; ++i) {
        // Source alpha is drawn before destination alpha, and skipped draws do not advance the
        // generator. Changing the order or number of draws changes later bytes and so the expected
        // hash.
        const std::uint8_t sa = i % 9 == 0 ? 255 : next(), da = i % 5 == 0 ? 255 : i % 11 == 0 ? 0 : next();
        for (int c = 0; c < 3; ++c) {
          src[i * 4 + c] = std::uint8_t(next() * sa / 255);
          dst[i * 4 + c] = std::uint8_t(i % 13 == 4 ? next() : next() * da / 255);  // some above their alpha
        }
        src[i * 4 + 3] = sa;
        dst[i * 4 + 3] = da;
        cov[i] = i % 4 == 0 ? 255 : i % 4 == 1 ? 0 : next();
      }
      // Each pass starts from a fresh copy of dst, so the covered result does not build on the
      // uncovered one.
      for (const bool covered : {false, true}) {
        std::vector<std::uint8_t> row = dst;
        blendRow(BlendMode::plus, src.data(), srcStep, covered ? cov.data() : nullptr, row.data(), count);
        // One hash runs through the whole sweep and depends on byte order, so the order of the
        // loops is part of the expected value.
        for (const std::uint8_t b : row) hash = (hash ^ b) * 1099511628211ull;
      }
    }
  // A mismatch says only that some byte changed, not which. A change to the sweep itself needs a
  // new value, taken from arithmetic known to give the intended bytes.
  EXPECT_EQ(hash, 0x0f25821b26211345ull);
}

}  // namespace
