/*
 * Checks the distort shader against a reference written in doubles. picture makes a source, run
 * draws it through applyDistort, and Oracle computes the expected bytes by mapping each output
 * pixel's centre back to a source point and sampling there; worst then gives the largest byte
 * difference, where 1 is mostly allowed for rounding. Other tests cover settings that must change
 * nothing, the clipping of frames, the slot values and the refusals. The shader is a shared
 * singleton, so the test that breaks its loader has to restore it.
 */
#include "app/imaging/distort/distort_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

#include "app/imaging/distort/offset_tables.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
constexpr double kPi = std::numbers::pi;

// A rectangle from its edges, left, top, right, bottom.
struct R {
  double l, t, r, b;
  operator toolkit::Rect() const { return toolkit::Rect::fromLTRB(l, t, r, b); }
};


// Smooth ramps, a checker and a half-transparent stripe: every neighbour pair differs.
toolkit::Image picture(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      const int a = (y / 6) % 4 == 1 ? 128 : 255;
      const int r = (x * 255) / (w - 1), g = (y * 255) / (h - 1), b = ((x / 4 + y / 4) % 2) ? 230 : 20;
      p[0] = std::uint8_t(r * a / 255), p[1] = std::uint8_t(g * a / 255), p[2] = std::uint8_t(b * a / 255);
      p[3] = std::uint8_t(a);
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(px));
}

// A point in image coordinates, where pixel i covers i .. i + 1 and has its centre at i + 0.5.
struct Q {
  double x, y;
};

// The frame, the centre and the edges of one draw, and the inverse maps written out in doubles.
struct Oracle {
  double l, t, r, b, cx, cy;
  // True holds samples at the frame's edge pixels, false wraps them round to the opposite side of
  // the frame.
  bool repeat;
  double W() const { return r - l; }
  double H() const { return b - t; }
  // The reach of the round distortions. It comes from the frame's shorter side alone, so moving
  // the centre does not change it.
  double R() const { return std::min(W(), H()) / 2; }

  // The turn is a at the centre and falls evenly to 0 at the rim: with a = pi, a point at half the
  // radius turns by pi / 2. Points from the rim outwards stay put.
  Q twirl(double a, double x, double y) const {
    const double vx = x - cx, vy = y - cy, d = std::hypot(vx, vy);
    if (d >= R()) return {x, y};
    const double phi = a * (1 - d / R());
    return {cx + vx * std::cos(phi) - vy * std::sin(phi), cy + vx * std::sin(phi) + vy * std::cos(phi)};
  }
  // A positive a reads from farther out, which shrinks the picture towards the centre: a = 0.7 at
  // half the radius gives k = 1.175. At a = -1, k falls to 0 at the centre but does not go below,
  // so nothing is mirrored.
  Q pinch(double a, double x, double y) const {
    const double vx = x - cx, vy = y - cy, d = std::hypot(vx, vy);
    if (d >= R()) return {x, y};
    const double k = 1 + a * (1 - d / R()) * (1 - d / R());
    return {cx + vx * k, cy + vy * k};
  }
  // Here rho is 1 at half the frame's width or height from the centre, along one axis or as an
  // ellipse. With a = 1, rho = 0.5 moves to 1/3, so the middle is magnified; with a = -1 it moves
  // to about 0.707. Excluding rho = 0 avoids dividing by it.
  Q spherize(double a, int axis, double x, double y) const {
    const double ux = (x - cx) / (W() / 2), uy = (y - cy) / (H() / 2);
    const double rho = axis == 1 ? std::abs(ux) : axis == 2 ? std::abs(uy) : std::hypot(ux, uy);
    if (rho >= 1 || rho <= 0) return {x, y};
    const double moved = a >= 0 ? rho + a * (2 * std::asin(rho) / kPi - rho) : rho - a * (std::sin(kPi * rho / 2) - rho);
    const double k = moved / rho;
    return {axis == 2 ? x : cx + (x - cx) * k, axis == 1 ? y : cy + (y - cy) * k};
  }
  // Style 0 turns the point, 1 pushes it along its radius, and 2 does both with half the turn.
  // With amount 6 and ridges 3 at rr = 1/12, the sine is 1 and w = 6 x 11/12 = 5.5, which style 0
  // uses as 5.5 / R() radians.
  Q zigzag(double amount, double ridges, int style, double x, double y) const {
    const double vx = x - cx, vy = y - cy, d = std::hypot(vx, vy);
    if (d >= R() || d <= 0) return {x, y};
    const double rr = d / R(), w = amount * std::sin(2 * kPi * ridges * rr) * (1 - rr);
    double qx = vx, qy = vy;
    if (style != 1) {
      const double phi = (style == 0 ? w : w / 2) / R();
      qx = vx * std::cos(phi) - vy * std::sin(phi);
      qy = vx * std::sin(phi) + vy * std::cos(phi);
    }
    if (style != 0) qx += vx / d * w, qy += vy / d * w;
    return {cx + qx, cy + qy};
  }
  // Direction 0 turns the angle, clockwise from the top, into x and the distance into y: a point
  // halfway from the centre to the right edge reads a quarter across and half down the frame.
  // Direction 1 is the inverse. In the frame's corners the distance exceeds 1, so the point read
  // lies below the frame and depends on the edge rule.
  Q polar(int direction, double x, double y) const {
    if (direction == 1) {
      const double theta = 2 * kPi * (x - l) / W(), rho = (y - t) / H();
      return {cx + rho * W() / 2 * std::sin(theta), cy - rho * H() / 2 * std::cos(theta)};
    }
    const double ux = (x - cx) / (W() / 2), uy = (y - cy) / (H() / 2);
    double theta = std::atan2(ux, -uy);
    if (theta < 0) theta += 2 * kPi;
    return {l + W() * theta / (2 * kPi), t + H() * std::hypot(ux, uy)};
  }

  int index(long long i, double lo, double hi) const {
    if (repeat) return int(std::clamp<long long>(i, (long long)lo, (long long)hi - 1));
    // The remainder of a negative number is negative or 0 in C++, hence the second + n. For a
    // frame 5 .. 61, column 4 gives (-1 + 56) % 56 = 55 and so lands on column 60.
    const long long n = (long long)(hi - lo), m = ((i - (long long)lo) % n + n) % n;
    return int(lo) + int(m);
  }
  // Bilinear over the frame, premultiplied, rounded half up; colour no larger than alpha.
  void sample(const toolkit::Image& src, Q q, std::uint8_t* out) const {
    // Taking off 0.5 puts pixel centres on whole numbers, so a map that leaves the centre where it
    // is reads that one pixel with weight 1.
    const double fx = q.x - 0.5, fy = q.y - 0.5, x0 = std::floor(fx), y0 = std::floor(fy);
    const double tx = fx - x0, ty = fy - y0;
    const int xa = index((long long)x0, l, r), xb = index((long long)x0 + 1, l, r);
    const int ya = index((long long)y0, t, b), yb = index((long long)y0 + 1, t, b);
    const std::uint8_t* d = src.premultipliedData();
    auto at = [&](int x, int y, int k) { return double(d[(std::size_t(y) * src.width() + x) * 4 + k]); };
    double v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = (at(xa, ya, k) * (1 - tx) + at(xb, ya, k) * tx) * (1 - ty) + (at(xa, yb, k) * (1 - tx) + at(xb, yb, k) * tx) * ty;
    }
    out[3] = std::uint8_t(std::floor(v[3] + 0.5));
    for (int k = 0; k < 3; ++k) out[k] = std::uint8_t(std::min(std::floor(v[k] + 0.5), double(out[3])));
  }
  std::vector<std::uint8_t> image(const toolkit::Image& src, const std::function<Q(double, double)>& map) const {
    // Starts as a copy of the source, so pixels outside the frame are expected unchanged; samples
    // come from src and never from rows already written.
    std::vector<std::uint8_t> out(src.premultipliedData(), src.premultipliedData() + src.byteCount());
    for (int y = int(t); y < int(b); ++y) {
      for (int x = int(l); x < int(r); ++x) sample(src, map(x + 0.5, y + 0.5), &out[(std::size_t(y) * src.width() + x) * 4]);
    }
    return out;
  }
};

// Largest difference of one byte.
int worst(const toolkit::Image& got, const std::vector<std::uint8_t>& want) {
  int most = 0;
  for (std::size_t i = 0; i < want.size(); ++i) most = std::max(most, std::abs(int(got.premultipliedData()[i]) - int(want[i])));
  return most;
}

bool same(const toolkit::Image& a, const toolkit::Image& b) {
  // The sizes are compared first, which keeps std::equal from reading past the end of b.
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.premultipliedData(), a.premultipliedData() + a.byteCount(), b.premultipliedData());
}

toolkit::Image run(const toolkit::Image& src, DistortEdges edges, toolkit::Rect frame,
                   std::shared_ptr<const DistortMapping> mapping, std::optional<toolkit::Offset> centre = {}) {
  return await(applyDistort(src, edges, frame, std::move(mapping), centre));
}

TEST(DistortShader, EveryRadialMappingMatchesItsInverseMapInDoubles) {
  const toolkit::Image src = picture(64, 48);
  struct Case {
    const char* name;
    std::shared_ptr<const DistortMapping> mapping;
    std::function<Q(const Oracle&, double, double)> map;
  };
  // Each mapping is paired with its reference formula under the same settings. The exception is
  // the pinch of -1.4, whose reference uses -1 because the shader's parameter is limited to that.
  const Case cases[] = {
      {"twirl", std::make_shared<DistortTwirl>(kPi), [](const Oracle& o, double x, double y) { return o.twirl(kPi, x, y); }},
      {"twirl back", std::make_shared<DistortTwirl>(-5.0), [](const Oracle& o, double x, double y) { return o.twirl(-5, x, y); }},
      {"pinch", std::make_shared<DistortPinch>(0.7), [](const Oracle& o, double x, double y) { return o.pinch(0.7, x, y); }},
      {"pinch out", std::make_shared<DistortPinch>(-1.4), [](const Oracle& o, double x, double y) { return o.pinch(-1, x, y); }},
      {"spherize", std::make_shared<DistortSpherize>(0.9, SpherizeAxis::normal),
       [](const Oracle& o, double x, double y) { return o.spherize(0.9, 0, x, y); }},
      {"spherize in", std::make_shared<DistortSpherize>(-0.6, SpherizeAxis::horizontal),
       [](const Oracle& o, double x, double y) { return o.spherize(-0.6, 1, x, y); }},
      {"spherize v", std::make_shared<DistortSpherize>(1.0, SpherizeAxis::vertical),
       [](const Oracle& o, double x, double y) { return o.spherize(1, 2, x, y); }},
      {"zigzag around", std::make_shared<DistortZigZag>(6.0, 3.0, ZigZagStyle::aroundCenter),
       [](const Oracle& o, double x, double y) { return o.zigzag(6, 3, 0, x, y); }},
      {"zigzag out", std::make_shared<DistortZigZag>(-4.0, 5.0, ZigZagStyle::outFromCenter),
       [](const Oracle& o, double x, double y) { return o.zigzag(-4, 5, 1, x, y); }},
      {"zigzag pond", std::make_shared<DistortZigZag>(5.0, 4.0, ZigZagStyle::pondRipples),
       [](const Oracle& o, double x, double y) { return o.zigzag(5, 4, 2, x, y); }},
      {"polar", std::make_shared<DistortPolar>(PolarDirection::rectToPolar),
       [](const Oracle& o, double x, double y) { return o.polar(0, x, y); }},
      {"polar back", std::make_shared<DistortPolar>(PolarDirection::polarToRect),
       [](const Oracle& o, double x, double y) { return o.polar(1, x, y); }},
  };
  for (const Case& c : cases) {
    for (DistortEdges edges : {DistortEdges::wrap, DistortEdges::repeat}) {
      // The whole image around an off-centre point, and a part of it around its own centre.
      const Oracle whole{0, 0, 64, 48, 30.25, 22.75, edges == DistortEdges::repeat};
      EXPECT_LE(worst(run(src, edges, R{0, 0, 64, 48}, c.mapping, toolkit::Offset{30.25, 22.75}),
                      whole.image(src, [&](double x, double y) { return c.map(whole, x, y); })),
                1)
          << c.name << " " << toString(edges);
      // The frame passed below, 5.3 .. 60.7 by 4.2 .. 44.1, grows outwards to the whole pixels 5
      // .. 61 by 4 .. 45. No centre is given, so the reference takes the middle of the grown
      // frame, 33 by 24.5.
      const Oracle part{5, 4, 61, 45, 33, 24.5, edges == DistortEdges::repeat};
      EXPECT_LE(worst(run(src, edges, R{5.3, 4.2, 60.7, 44.1}, c.mapping),
                      part.image(src, [&](double x, double y) { return c.map(part, x, y); })),
                1)
          << c.name << " part " << toString(edges);
    }
  }
}

// Rounds an offset to the nearest 1/256 pixel, the precision the comparison assumes for table
// entries: 0.7 becomes 179/256, about 0.6992.
double quantized(float v) { return std::round(double(v) * 256) / 256; }

TEST(DistortShader, OffsetTablesAndDisplaceMatchTheirMaps) {
  const toolkit::Image src = picture(64, 48);
  const Oracle o{2, 3, 62, 43, 32, 23, false};
  const OffsetLists wave = buildWaveTable(60, 3, 40, 9, WaveShape::sine, 9, 2, 1, 0.7, 30, 8);
  for (DistortEdges edges : {DistortEdges::wrap, DistortEdges::repeat}) {
    Oracle e = o;
    e.repeat = edges == DistortEdges::repeat;
    const auto want = e.image(src, [&](double x, double y) {
      // Rows shift x and columns shift y. The lists start at the frame's corner, hence - 3 and -
      // 2, and the int casts drop the half of the pixel centre.
      return Q{x + quantized(wave.rowOffsets[int(y) - 3]), y + quantized(wave.columnOffsets[int(x) - 2])};
    });
    EXPECT_LE(worst(run(src, edges, R{2, 3, 62, 43}, std::make_shared<DistortOffsetTable>(wave.rowOffsets, wave.columnOffsets)),
                    want),
              1)
        << toString(edges);
  }
  // A 7 x 5 map of every kind of push, one pixel transparent.
  std::vector<std::uint8_t> m(7 * 5 * 4);
  for (int i = 0; i < 35; ++i) {
    m[i * 4] = std::uint8_t((i * 37) % 256), m[i * 4 + 1] = std::uint8_t((i * 91 + 40) % 256), m[i * 4 + 2] = 0;
    m[i * 4 + 3] = 255;
  }
  // The middle pixel of the map becomes fully transparent, so samples near it mix in alpha below
  // 255.
  m[17 * 4] = m[17 * 4 + 1] = m[17 * 4 + 3] = 0;
  // Partly transparent, so its colour must be unpremultiplied before it is a push: 150 x 255 / 200
  // = 191.25, which gives dx of about 0.498.
  m[20 * 4 + 3] = 200, m[20 * 4] = 150, m[20 * 4 + 1] = 20;
  const toolkit::Image map = toolkit::Image::fromPremultiplied(7, 5, m);
  // Bilinear lookup in the map, still premultiplied. Coordinates are in map pixels, and neighbours
  // past the border wrap for tiling or stay at the border for stretching.
  auto mapAt = [&](double x, double y, bool wrap, double* v) {
    const double fx = x - 0.5, fy = y - 0.5, x0 = std::floor(fx), y0 = std::floor(fy), tx = fx - x0, ty = fy - y0;
    auto ix = [&](long long i, int n) { return wrap ? int(((i % n) + n) % n) : int(std::clamp<long long>(i, 0, n - 1)); };
    const int xa = ix((long long)x0, 7), xb = ix((long long)x0 + 1, 7), ya = ix((long long)y0, 5), yb = ix((long long)y0 + 1, 5);
    for (int k = 0; k < 4; ++k) {
      auto at = [&](int x_, int y_) { return double(m[(y_ * 7 + x_) * 4 + k]); };
      v[k] = (at(xa, ya) * (1 - tx) + at(xb, ya) * tx) * (1 - ty) + (at(xa, yb) * (1 - tx) + at(xb, yb) * tx) * ty;
    }
  };
  for (DisplaceFit fit : {DisplaceFit::stretch, DisplaceFit::tile}) {
    const double hs = 7.5, vs = -5.25, scale = 2.5;
    const auto want = o.image(src, [&](double x, double y) {
      const bool tile = fit == DisplaceFit::tile;
      double v[4];
      // Stretch spreads the 7 x 5 map over the 60 x 40 frame; tile makes each map pixel 2.5 image
      // pixels wide and repeats it from the frame's corner.
      mapAt(tile ? (x - 2) / scale : (x - 2) * 7 / 60, tile ? (y - 3) / scale : (y - 3) * 5 / 40, tile, v);
      // No alpha means no push, and returning here also avoids dividing by zero below.
      if (v[3] <= 0) return Q{x, y};
      // 128 is no push and 255 a full one. 0 would give -128/127, slightly past -1, so the clamp
      // makes both directions equally strong.
      const double dx = std::clamp((v[0] * 255 / v[3] - 128) / 127, -1.0, 1.0);
      const double dy = std::clamp((v[1] * 255 / v[3] - 128) / 127, -1.0, 1.0);
      return Q{x + hs * dx, y + vs * dy};
    });
    EXPECT_LE(worst(run(src, DistortEdges::wrap, R{2, 3, 62, 43}, std::make_shared<DistortDisplace>(map, hs, vs, fit, scale)),
                    want),
              1)
        << toString(fit);
  }
}

TEST(DistortShader, SettingsThatMoveNothingGiveTheSourceExactly) {
  const toolkit::Image src = picture(64, 48);
  const toolkit::Image map = picture(9, 9);
  // The offset table must fit the frame used below: 3.5 .. 59.5 by 2.5 .. 42.5 grows to 57 columns
  // and 41 rows. Zigzag appears twice, since either no amount or no ridges makes its wave 0.
  const std::shared_ptr<const DistortMapping> none[] = {
      std::make_shared<DistortTwirl>(0.0),
      std::make_shared<DistortPinch>(0.0),
      std::make_shared<DistortSpherize>(0.0, SpherizeAxis::normal),
      std::make_shared<DistortZigZag>(0.0, 5.0, ZigZagStyle::pondRipples),
      std::make_shared<DistortZigZag>(8.0, 0.0, ZigZagStyle::aroundCenter),
      std::make_shared<DistortOffsetTable>(std::vector<float>(41, 0.0f), std::vector<float>(57, 0.0f)),
      std::make_shared<DistortDisplace>(map, 0.0, 0.0, DisplaceFit::tile, 1.0),
  };
  for (const auto& mapping : none) {
    for (DistortEdges edges : {DistortEdges::wrap, DistortEdges::repeat}) {
      // Exact equality is asked for here, not a difference of 1: even a fractional frame and an
      // off-centre point must not resample anything visibly.
      EXPECT_TRUE(same(run(src, edges, R{3.5, 2.5, 59.5, 42.5}, mapping, toolkit::Offset{20.3, 17.9}), src))
          << mapping->kindCode();
    }
  }
}

TEST(DistortShader, FramesAreClippedToWholePixelsOfTheImage) {
  // Left and top round down, right and bottom round up, then all are limited to the 40 x 30 image,
  // so 50.1 ends at 40 and 10.9 at 11.
  const toolkit::Rect f = distortFrameFor(R{-0.5, 10.2, 50.1, 10.9}, 40, 30);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.top, 10);
  EXPECT_EQ(f.right, 40);
  EXPECT_EQ(f.bottom, 11);
  // Starts at x = 50, beyond the 40 columns, and comes back as an empty frame at the origin
  // instead of one with its edges crossed.
  const toolkit::Rect outside = distortFrameFor(R{50, 2, 80, 20}, 40, 30);
  EXPECT_EQ(outside.left, 0);
  EXPECT_EQ(outside.right, 0);
  EXPECT_EQ(outside.bottom, 0);

  // One row of 40 columns takes a table of 1 row entry and 40 column entries.
  const toolkit::Image src = picture(40, 30);
  const toolkit::Image one = run(src, DistortEdges::wrap, R{-0.5, 10.2, 50.1, 10.9},
                                 std::make_shared<DistortOffsetTable>(std::vector<float>{3.0f}, std::vector<float>(40, 0.0f)));
  const Oracle o{0, 10, 40, 11, 20, 10.5, false};
  // A shift of exactly 3 pixels needs no blending, so every byte must match. With wrapping, the
  // last three pixels of the row read columns 0, 1 and 2.
  EXPECT_EQ(worst(one, o.image(src, [](double x, double y) { return Q{x + 3, y}; })), 0);
  // A frame wholly outside the image: a copy, nothing drawn (a table of any size passes).
  const toolkit::Image copy = run(src, DistortEdges::repeat, R{50, 2, 80, 20},
                                  std::make_shared<DistortOffsetTable>(std::vector<float>(7), std::vector<float>()));
  EXPECT_TRUE(same(copy, src));
}

TEST(DistortShader, RefusesAnOffsetTableOfAnotherSize) {
  const toolkit::Image src = picture(40, 120);
  try {
    // The frame has 99 rows and the table 100, so the call must throw, and the message names rows
    // before columns.
    run(src, DistortEdges::repeat, R{0, 0, 40, 99},
        std::make_shared<DistortOffsetTable>(std::vector<float>(100), std::vector<float>(40)));
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "offset table is 100 rows x 40 columns, the frame is 99 x 40");
  }
}

TEST(DistortShader, SlotsCarryTheKindParametersAndSizes) {
  // Out-of-range strengths are limited, as 1.7 to 1 and -3 to -1, while the zigzag amount 24
  // passes unchanged.
  EXPECT_EQ(distortParamsOf(DistortPinch(1.7))[0], 1.0);
  EXPECT_EQ(distortParamsOf(DistortSpherize(-3, SpherizeAxis::vertical)), (std::array<double, 4>{-1, 2, 0, 0}));
  EXPECT_EQ(distortParamsOf(DistortZigZag(24, 5, ZigZagStyle::outFromCenter)), (std::array<double, 4>{24, 5, 1, 0}));
  EXPECT_EQ(distortParamsOf(DistortPolar(PolarDirection::polarToRect))[0], 1);
  EXPECT_EQ(distortParamsOf(DistortTwirl(kPi))[0], kPi);
  const toolkit::Image map = picture(9, 7);
  // A tile scale of 0 would divide by zero when the map is looked up, so 1 is expected in its
  // place.
  EXPECT_EQ(distortParamsOf(DistortDisplace(map, 12.8, -3, DisplaceFit::tile, 0)), (std::array<double, 4>{12.8, -3, 1, 1}));
  EXPECT_EQ(distortParamsOf(DistortDisplace(map, 1, 1, DisplaceFit::stretch, 2)), (std::array<double, 4>{1, 1, 0, 2}));

  const toolkit::Image src = picture(40, 30);
  const toolkit::Image table = toolkit::Image::fromPremultiplied(3, 1, std::vector<std::uint8_t>(12, 255));
  const auto u = DistortShader::uniformsFor({7, 8}, DistortEdges::repeat, R{1, 2, 30, 29}, src, &map, 6,
                                            {12.8, -3, 1, 1}, &table);
  // In order: source size, frame edges, centre, kind, edge rule, the four parameters, four zeros,
  // table size and map size. The sizes all differ, so swapped slots would show.
  const std::array<double, 22> want = {40, 30, 1, 2, 30, 29, 7, 8, 6, 1, 12.8, -3, 1, 1, 0, 0, 0, 0, 3, 1, 9, 7};
  EXPECT_EQ(u, want);
  // With neither map nor table, the size slots checked here hold the source's 40 and 30 instead of
  // 0.
  const auto bare = DistortShader::uniformsFor({0, 0}, DistortEdges::wrap, R{0, 0, 40, 30}, src, nullptr, 0, {}, nullptr);
  EXPECT_EQ(bare[9], 0);
  EXPECT_EQ(bare[18], 40);
  EXPECT_EQ(bare[21], 30);

  // Without a centre the clipped frame's centre is used: the same picture as with it given.
  const auto twirl = std::make_shared<DistortTwirl>(2.0);
  // The frame clips to 0 .. 37 by 4 .. 30, whose middle is 18.5 by 17.
  EXPECT_TRUE(same(run(src, DistortEdges::repeat, R{-10, 4.5, 36.2, 40}, twirl),
                   run(src, DistortEdges::repeat, R{-10, 4.5, 36.2, 40}, twirl, toolkit::Offset{18.5, 17})));
  // Not the centre of the rectangle passed in.
  EXPECT_FALSE(same(run(src, DistortEdges::repeat, R{-10, 4.5, 36.2, 40}, twirl),
                    run(src, DistortEdges::repeat, R{-10, 4.5, 36.2, 40}, twirl, toolkit::Offset{13.1, 22.25})));
}

TEST(DistortShader, RefusesWhileTheProgramCannotLoad) {
  DistortShader& shader = DistortShader::instance();
  // Swaps in a loader that throws, so the run below meets a program that cannot load.
  shader.resetForTesting([](const std::string&) -> toolkit::FragmentProgram { throw std::runtime_error("no program"); });
  try {
    run(picture(8, 8), DistortEdges::repeat, R{0, 0, 8, 8}, std::make_shared<DistortTwirl>(1.0));
    // Unlike FAIL, this does not leave the test, so the reset below still runs and later tests get
    // a working shader.
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& e) {
    EXPECT_EQ(e.message(), "This filter could not start - try again");
  }
  shader.resetForTesting();
  // Drawing again after the reset shows that the earlier failure does not stick to the singleton.
  EXPECT_EQ(run(picture(8, 8), DistortEdges::repeat, R{0, 0, 8, 8}, std::make_shared<DistortTwirl>(1.0)).width(), 8);
}

}  // namespace
}  // namespace kestrune
