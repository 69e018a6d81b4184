#include "app/imaging/blur/directional_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "toolkit/testing/test_support.h"

namespace {

// What a stand-in program saw in each draw (read at the draw's first fragment).
struct SeenDraw {
  std::array<float, 10> floats{};
  int width = 0, height = 0;
  toolkit::SamplerFilter sourceFilter = toolkit::SamplerFilter::nearest;
  toolkit::SamplerFilter noiseFilter = toolkit::SamplerFilter::linear;
  int noiseSide = 0;
};
std::mutex seenMutex;
std::vector<SeenDraw> seen;

}  // namespace

// Records its draw and passes the source through unchanged.
TOOLKIT_FRAGMENT_KERNEL(recordingDirectional, "shaders/test_recording_directional.frag", 10, 2) {
  if (fragCoord.x == 0.5f && fragCoord.y == 0.5f) {
    SeenDraw d;
    for (int i = 0; i < 10; ++i) d.floats[static_cast<std::size_t>(i)] = in.uniform(i);
    d.width = in.sampler(0).image().width();
    d.height = in.sampler(0).image().height();
    d.sourceFilter = in.sampler(0).filter();
    d.noiseFilter = in.sampler(1).filter();
    d.noiseSide = in.sampler(1).image().width();
    std::lock_guard lock(seenMutex);
    seen.push_back(d);
  }
  return in.sampler(0).texelFetch(static_cast<int>(std::floor(fragCoord.x)), static_cast<int>(std::floor(fragCoord.y)));
}

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::Offset;
using toolkit::testing::await;

constexpr double kPi = std::numbers::pi;

Image filled(int w, int h, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), px.begin(), px.end());
  return Image::fromPremultiplied(w, h, std::move(bytes));
}

Image directionalBlurRandomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const int a = (rng() % 4 == 0) ? 255 : static_cast<int>(rng() % 256);
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(rng() % (a + 1));
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}

FilterRunContext never() { return {}; }

class DirectionalBlurSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    DirectionalBlurShader::instance().resetForTesting([](const std::string&) {
      return toolkit::FragmentProgram::fromAsset("shaders/test_recording_directional.frag");
    });
    std::lock_guard lock(seenMutex);
    seen.clear();
  }
  void TearDown() override { DirectionalBlurShader::instance().resetForTesting(); }
  static std::vector<SeenDraw> draws() {
    std::lock_guard lock(seenMutex);
    return seen;
  }
};

// One expected draw: mode, centre, direction, taps, jitter, and the size it draws over.
struct Expected {
  double mode, cx, cy, dx, dy, a, b, jitter;
  int width, height;
};

void expectDraws(const std::vector<Expected>& expected, const std::vector<SeenDraw>& got) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Expected& e = expected[i];
    const double values[] = {double(e.width), double(e.height), e.mode, e.cx, e.cy, e.dx, e.dy, e.a, e.b, e.jitter};
    for (int k = 0; k < 10; ++k) {
      EXPECT_NEAR(got[i].floats[static_cast<std::size_t>(k)], values[k], 1e-5) << "draw " << i << " slot " << k;
    }
    EXPECT_EQ(got[i].width, e.width);
    EXPECT_EQ(got[i].height, e.height);
    EXPECT_EQ(got[i].sourceFilter, toolkit::SamplerFilter::linear);
    EXPECT_EQ(got[i].noiseFilter, toolkit::SamplerFilter::nearest);
    EXPECT_EQ(got[i].noiseSide, 256);
  }
}

// The doubling taps of a path d long in n draws: t = d / 2^n x 2^i / 2.
std::vector<Expected> doubling(Expected base, double d, int n) {
  std::vector<Expected> out;
  for (int i = 0; i < n; ++i) {
    const double t = d / std::ldexp(1.0, n) * std::ldexp(1.0, i) / 2;
    Expected e = base;
    e.a = -t;
    e.b = t;
    out.push_back(e);
  }
  return out;
}

TEST_F(DirectionalBlurSchedule, MotionBlurPassesFollowTheDistance) {
  const Image src = directionalBlurRandomImage(20, 12, 1);
  struct Case {
    double angle, distance;
    int passes;
  };
  // Off the axes (along them no draw is made: see below); a thousandth of a degree still moves
  // the long draws' taps across the row.
  const Case cases[] = {{10, 1, 1},  {20, 16, 4},     {-20, 17, 5},        {30, 64, 6},
                        {75, 5, 3}, {-45, 2000, 11}, {0.001, 40000, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    SetUp();
    const Image out = await(motionBlur(src, never(), c.angle, c.distance));
    EXPECT_EQ(out.width(), 20);
    EXPECT_EQ(out.height(), 12);
    const double t = c.angle * kPi / 180;
    const int padX = static_cast<int>(std::ceil(std::abs(std::cos(t)) * c.distance / 2));
    const int padY = static_cast<int>(std::ceil(std::abs(std::sin(t)) * c.distance / 2));
    Expected base{0, 0, 0, std::cos(t), -std::sin(t), 0, 0, 0, 20 + 2 * padX + 4, 12 + 2 * padY + 4};
    expectDraws(doubling(base, c.distance, c.passes), draws());
    // The recording program passes pixels through: the crop gives back the source.
    EXPECT_EQ(out.premultipliedBytes(), src.premultipliedBytes());
  }
  SetUp();
  const Image same = await(motionBlur(src, never(), 0, 0.5));
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(same.premultipliedBytes(), src.premultipliedBytes());
  EXPECT_FALSE(same.sharesPixelsWith(src));
}

TEST_F(DirectionalBlurSchedule, MotionBlurAlongAnAxisBlursWithoutADraw) {
  // Along a row or a column every sample lies on the pixel's own line: the draws run as passes
  // straight over the lines, not through the program (which here would pass pixels through).
  const Image src = directionalBlurRandomImage(10, 10, 2);
  for (const double angle : {0.0, 90.0, 180.0, -90.0}) {
    SetUp();
    const Image out = await(motionBlur(src, never(), angle, 9));
    EXPECT_TRUE(draws().empty()) << angle;
    EXPECT_NE(out.premultipliedBytes(), src.premultipliedBytes()) << angle;
  }
}

TEST_F(DirectionalBlurSchedule, RadialBlurSpacingAndShift) {
  const Image src = directionalBlurRandomImage(48, 32, 3);
  const Offset centre(10, 6);
  const double far = std::hypot(38.0, 26.0);  // to the corner (48, 32)
  {
    SetUp();
    await(radialBlur(src, centre, RadialMethod::zoom, RadialQuality::good, never(), 100));
    const double b = std::log(0.5);
    const int n = static_cast<int>(std::ceil(std::log2(-b * far / 2)));
    auto expected = doubling({2, 10, 6, 0, 0, 0, 0, 0, 48, 32}, -b, n);
    expected.push_back({2, 10, 6, 0, 0, b / 2, b / 2, 0, 48, 32});
    expectDraws(expected, draws());
  }
  {
    SetUp();
    await(radialBlur(src, centre, RadialMethod::spin, RadialQuality::best, never(), 30));
    const double a = 15 * kPi / 180;
    const int n = static_cast<int>(std::ceil(std::log2(2 * a * far / 0.5)));
    expectDraws(doubling({1, 10, 6, 0, 0, 0, 0, 0, 48, 32}, 2 * a, n), draws());  // symmetric: no shift
  }
  {
    SetUp();
    await(radialBlur(src, centre, RadialMethod::spin, RadialQuality::draft, never(), 30));
    const double a = 15 * kPi / 180;
    expectDraws({{1, 10, 6, 0, 0, -a, a, 1, 48, 32}}, draws());
  }
  {
    SetUp();
    // A centre outside the image still measures to the farthest corner, (48, 0).
    await(radialBlur(src, Offset(-20, 100), RadialMethod::spin, RadialQuality::good, never(), 10));
    const double a = 5 * kPi / 180;
    const int n = static_cast<int>(std::ceil(std::log2(2 * a * std::hypot(68.0, 100.0) / 2)));
    expectDraws(doubling({1, -20, 100, 0, 0, 0, 0, 0, 48, 32}, 2 * a, n), draws());
  }
  {
    SetUp();
    const Image same = await(radialBlur(src, centre, RadialMethod::zoom, RadialQuality::best, never(), 0.005));
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(same.premultipliedBytes(), src.premultipliedBytes());
  }
}

TEST_F(DirectionalBlurSchedule, BinomialRoundsAlternateTheAxes) {
  const Image src = directionalBlurRandomImage(16, 9, 4);
  await(binomialBlur(src, 3, never()));
  std::vector<Expected> expected;
  for (int r = 0; r < 3; ++r) {
    expected.push_back({0, 0, 0, 1, 0, -0.5, 0.5, 0, 16, 9});
    expected.push_back({0, 0, 0, 0, 1, -0.5, 0.5, 0, 16, 9});
  }
  expectDraws(expected, draws());
  SetUp();
  const Image same = await(binomialBlur(src, 0, never()));
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(same.premultipliedBytes(), src.premultipliedBytes());
}

TEST_F(DirectionalBlurSchedule, CancelBeforeADrawStopsTheRunAndKeepsTheInput) {
  const Image src = directionalBlurRandomImage(16, 16, 5);
  const long shares = src.shareCount();
  struct Case {
    const char* name;
    std::function<QCoro::Task<Image>(FilterRunContext)> run;
    int drawsBeforeCancel;
  };
  const Case cases[] = {
      {"motion", [&](FilterRunContext c) { return motionBlur(src, c, 30, 64); }, 2},
      {"motion along a row", [&](FilterRunContext c) { return motionBlur(src, c, 0, 64); }, 0},
      {"binomial", [&](FilterRunContext c) { return binomialBlur(src, 3, c); }, 2},
      {"zoom shift", [&](FilterRunContext c) { return radialBlur(src, {3, 3}, RadialMethod::zoom,
                                                                 RadialQuality::good, c, 50); }, 0},
      {"draft", [&](FilterRunContext c) { return radialBlur(src, {3, 3}, RadialMethod::spin,
                                                            RadialQuality::draft, c, 50); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    int asked = 0;
    FilterRunContext context{[&] { return ++asked > c.drawsBeforeCancel; }};
    EXPECT_THROW(await(c.run(context)), FilterCancelledSignal);
    EXPECT_EQ(static_cast<int>(draws().size()), c.drawsBeforeCancel);
    EXPECT_EQ(src.shareCount(), shares);
  }
  // The zoom's shift pass is asked too: cancelled after every doubling draw has run.
  SetUp();
  int asked = 0;
  const int n = uniformAveragePasses(-std::log(0.75) * std::hypot(13.0, 13.0), 2);
  FilterRunContext late{[&] { return ++asked > n; }};
  EXPECT_THROW(await(radialBlur(src, {3, 3}, RadialMethod::zoom, RadialQuality::good, late, 50)),
               FilterCancelledSignal);
  EXPECT_EQ(static_cast<int>(draws().size()), n);
}

TEST_F(DirectionalBlurSchedule, AProgramThatFailsToLoadRefusesEveryLaterRun) {
  int loads = 0;
  DirectionalBlurShader::instance().resetForTesting([&](const std::string& asset) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("cannot load " + asset);
  });
  const Image src = directionalBlurRandomImage(8, 8, 6);
  auto expectRefusal = [](auto&& task) {
    try {
      await(std::move(task));
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), "This filter could not start - try again");
    }
  };
  expectRefusal(motionBlur(src, never(), 10, 8));
  expectRefusal(motionBlur(src, never(), 0, 8));
  expectRefusal(motionBlur(src, never(), 90, 8));
  expectRefusal(binomialBlur(src, 1, never()));
  expectRefusal(radialBlur(src, {4, 4}, RadialMethod::spin, RadialQuality::draft, never(), 20));
  expectRefusal(radialBlur(src, {4, 4}, RadialMethod::zoom, RadialQuality::best, never(), 20));
  EXPECT_EQ(loads, 1);
}

TEST(DirectionalBlurShaderTest, SlotValuesPerMotion) {
  const Image img = filled(30, 20, {0, 0, 0, 255});
  using U = toolkit::DirectionalBlurUniforms;
  const U t = DirectionalBlurShader::uniformsFor(img, false, TranslateMotion{{0.6, -0.8}}, -2, 2);
  EXPECT_EQ(t.slotValues(), (std::array<double, 10>{30, 20, 0, 0, 0, 0.6, -0.8, -2, 2, 0}));
  const U s = DirectionalBlurShader::uniformsFor(img, true, SpinMotion{{7, 9}}, 0.1, -0.1);
  EXPECT_EQ(s.slotValues(), (std::array<double, 10>{30, 20, 1, 7, 9, 0, 0, 0.1, -0.1, 1}));
  const U z = DirectionalBlurShader::uniformsFor(img, false, ZoomMotion{{-3, 4}}, 0, -0.5);
  EXPECT_EQ(z.slotValues(), (std::array<double, 10>{30, 20, 2, -3, 4, 0, 0, 0, -0.5, 0}));
  EXPECT_EQ(uniformAveragePasses(1, 1), 1);
  EXPECT_EQ(uniformAveragePasses(16, 1), 4);
  EXPECT_EQ(uniformAveragePasses(17, 1), 5);
  EXPECT_EQ(uniformAveragePasses(1e9, 1), 14);
}

// ---- the real program ----

std::uint8_t at(const std::vector<std::uint8_t>& px, int w, int x, int y, int ch) {
  return px[(static_cast<std::size_t>(y) * w + x) * 4 + ch];
}

// [1 2 1] / 4 along x then y per round, edges repeated; rounded half away from zero after every
// round (`perAxis` false) or after every axis, as the draws hand 8-bit images to each other.
std::vector<std::uint8_t> binomialOracle(std::vector<std::uint8_t> px, int w, int h, int rounds, bool perAxis) {
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::uint8_t> next(px.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          auto p = [&](int i, int j) { return int(at(px, w, std::clamp(i, 0, w - 1), std::clamp(j, 0, h - 1), ch)); };
          int value;
          if (perAxis) {
            auto row = [&](int j) { return (p(x - 1, j) + 2 * p(x, j) + p(x + 1, j) + 2) / 4; };
            value = (row(y - 1) + 2 * row(y) + row(y + 1) + 2) / 4;
          } else {
            int sum = 0;
            for (int j = -1; j <= 1; ++j) {
              for (int i = -1; i <= 1; ++i) sum += (2 - std::abs(i)) * (2 - std::abs(j)) * p(x + i, y + j);
            }
            value = (sum + 8) / 16;
          }
          next[(static_cast<std::size_t>(y) * w + x) * 4 + ch] = static_cast<std::uint8_t>(value);
        }
      }
    }
    px = std::move(next);
  }
  return px;
}

int worstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(DirectionalBlurOracle, BinomialBlurMatchesTheDirectConvolution) {
  const int w = 48, h = 48;
  const Image src = directionalBlurRandomImage(w, h, 11);
  for (int rounds : {1, 3}) {
    SCOPED_TRACE(rounds);
    const auto got = await(binomialBlur(src, rounds, never())).premultipliedBytes();
    // Bit for bit the separable kernel with each draw's rounding.
    EXPECT_EQ(got, binomialOracle(src.premultipliedBytes(), w, h, rounds, true));
    // One 8-bit rounding per axis instead of per round: one round stays within 1; every round
    // adds at most about one more (half up twice leans upwards).
    EXPECT_LE(worstDifference(got, binomialOracle(src.premultipliedBytes(), w, h, rounds, false)), rounds == 1 ? 1 : 2);
    for (std::size_t i = 0; i < got.size(); i += 4) {
      ASSERT_LE(std::max({got[i], got[i + 1], got[i + 2]}), got[i + 3]);
    }
  }
}

TEST(DirectionalBlurOracle, MotionBlurOfALineIsTheBoxAverageAlongIt) {
  const int side = 96, line = 48;
  for (const bool vertical : {false, true}) {
    // An opaque black image crossed by a one-pixel white line, blurred across it.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4, 0);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        std::uint8_t* p = &px[(static_cast<std::size_t>(y) * side + x) * 4];
        const bool on = (vertical ? y : x) == line;
        p[0] = p[1] = p[2] = on ? 255 : 0;
        p[3] = 255;
      }
    }
    const Image src = Image::fromPremultiplied(side, side, px);
    // Every draw reads between texel centres, which softens the segment's ends by up to a pixel:
    // from about 40 pixels on, and at powers of two, the result is the box within 2 levels.
    for (double distance : {16.0, 32.0, 40.0, 47.0, 64.0}) {
      SCOPED_TRACE(distance);
      const auto got = await(motionBlur(src, never(), vertical ? 90 : 0, distance)).premultipliedBytes();
      int worst = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          // The exact mean of the pixel line over the segment centred on the pixel.
          const double c = (vertical ? y : x) + 0.5;
          const double overlap =
              std::max(0.0, std::min(c + distance / 2, line + 1.0) - std::max(c - distance / 2, double(line)));
          const double box = 255 * overlap / distance;
          for (int ch = 0; ch < 3; ++ch) {
            worst = std::max(worst, int(std::lround(std::abs(at(got, side, x, y, ch) - box))));
          }
          ASSERT_EQ(at(got, side, x, y, 3), 255);
        }
      }
      EXPECT_LE(worst, 2) << (vertical ? "vertical" : "horizontal");
    }
  }
}

// Motion Blur as the draws make it: the source padded by repeating its edge pixels, the
// log-step average along the direction, and the crop.
Image drawnMotionBlur(const Image& src, double angle, double distance) {
  const int w = src.width(), h = src.height();
  const double t = angle * kPi / 180;
  const int padX = static_cast<int>(std::ceil(std::abs(std::cos(t)) * distance / 2));
  const int padY = static_cast<int>(std::ceil(std::abs(std::sin(t)) * distance / 2));
  const int pw = w + 2 * padX + 4, ph = h + 2 * padY + 4, left = padX + 2, top = padY + 2;
  const std::vector<std::uint8_t> in = src.premultipliedBytes();
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(pw) * ph * 4);
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      const int sx = std::clamp(x - left, 0, w - 1), sy = std::clamp(y - top, 0, h - 1);
      std::memcpy(&padded[(static_cast<std::size_t>(y) * pw + x) * 4], &in[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
    }
  }
  const auto blurred = await(uniformAverage(Image::fromPremultiplied(pw, ph, padded),
                                            TranslateMotion{{std::cos(t), -std::sin(t)}}, never(), distance / 2,
                                            -distance / 2, 1, 1))
                           .premultipliedBytes();
  std::vector<std::uint8_t> out(in.size());
  for (int y = 0; y < h; ++y) {
    std::memcpy(&out[static_cast<std::size_t>(y) * w * 4], &blurred[(static_cast<std::size_t>(y + top) * pw + left) * 4],
                static_cast<std::size_t>(w) * 4);
  }
  return Image::fromPremultiplied(w, h, std::move(out));
}

TEST(DirectionalBlurOracle, MotionBlurAlongAnAxisIsTheDrawnBlurBitForBit) {
  // Distances of one draw and of many, whole and between texels, past a side; bands of every
  // height down to a few rows (the columns' bands overlap by the draws' reach); columns taken
  // in strips of 64, the last one short.
  for (const int processors : {8, 2}) {
    setBandRunnerProcessorsForTesting(processors);
    unsigned seed = 30;
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{19, 67}, std::pair{150, 9}}) {
      const Image src = directionalBlurRandomImage(w, h, seed++);
      for (const double angle : {0.0, 90.0, 180.0, -90.0}) {
        for (const double distance : {1.0, 2.0, 3.0, 8.0, 10.0, 17.0, 50.0, 64.0, 150.0}) {
          ASSERT_EQ(await(motionBlur(src, never(), angle, distance)).premultipliedBytes(),
                    drawnMotionBlur(src, angle, distance).premultipliedBytes())
              << w << " x " << h << " at " << angle << " degrees over " << distance << " on " << processors;
        }
      }
    }
  }
  setBandRunnerProcessorsForTesting(0);
}

TEST(DirectionalBlurOracle, EdgesAverageRepeatedEdgePixels) {
  // Left half white, right half grey: a long blur keeps the colours of the edges, not transparency.
  const int w = 40, h = 6;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = x < w / 2 ? 255 : 100;
      p[3] = 255;
    }
  }
  const auto got = await(motionBlur(Image::fromPremultiplied(w, h, px), never(), 0, 30)).premultipliedBytes();
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(at(got, w, 0, y, 0), 255);
    EXPECT_EQ(at(got, w, w - 1, y, 0), 100);
    for (int x = 0; x < w; ++x) EXPECT_EQ(at(got, w, x, y, 3), 255);
  }
}

TEST(DirectionalBlurOracle, AFlatImageStaysUnderEveryKernel) {
  const Image flat = filled(33, 21, {40, 90, 10, 180});
  const auto bytes = flat.premultipliedBytes();
  const Offset centre(5, 30);
  EXPECT_EQ(await(motionBlur(flat, never(), 37, 23)).premultipliedBytes(), bytes);
  EXPECT_EQ(await(binomialBlur(flat, 3, never())).premultipliedBytes(), bytes);
  for (RadialMethod method : {RadialMethod::spin, RadialMethod::zoom}) {
    for (RadialQuality quality : {RadialQuality::draft, RadialQuality::good, RadialQuality::best}) {
      EXPECT_EQ(await(radialBlur(flat, centre, method, quality, never(), 60)).premultipliedBytes(), bytes)
          << toString(method) << " " << toString(quality);
    }
  }
}

TEST(DirectionalBlurOracle, SpinTurnsAboutTheCentreAndZoomPullsTowardsIt) {
  // A bright dot 10 px right of the centre: spin spreads it up and down around the circle, zoom
  // spreads it along the ray towards the centre (the far end of a zoom is 1 - amount / 200).
  const int side = 41;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4, 0);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  auto dot = [&](int x, int y) {
    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * side + x) * 4];
    p[0] = p[1] = p[2] = 255;
  };
  dot(30, 20);
  const Image src = Image::fromPremultiplied(side, side, px);
  const Offset centre(20.5, 20.5);
  const auto spin = await(radialBlur(src, centre, RadialMethod::spin, RadialQuality::best, never(), 40)).premultipliedBytes();
  EXPECT_GT(at(spin, side, 30, 17, 0), 0);  // about 17 degrees round the circle of radius 10
  EXPECT_GT(at(spin, side, 30, 23, 0), 0);
  EXPECT_EQ(at(spin, side, 26, 20, 0), 0);
  EXPECT_LT(at(spin, side, 30, 20, 0), 128);
  const auto zoom = await(radialBlur(src, centre, RadialMethod::zoom, RadialQuality::best, never(), 60)).premultipliedBytes();
  EXPECT_GT(at(zoom, side, 32, 20, 0), 0);  // pixels farther out gather the dot towards the centre
  EXPECT_EQ(at(zoom, side, 27, 20, 0), 0);
  EXPECT_EQ(at(zoom, side, 30, 25, 0), 0);
}

}  // namespace
}  // namespace kestrune
