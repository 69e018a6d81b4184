/*
 * Checks the smart blur from two sides: what each band's draw is given, and which pixels come out.
 * The SmartBlurBands fixture swaps the shader program for a recording kernel, which appends the
 * uniforms and samplers of each band to a mutex-guarded list that the tests read back through
 * bands(). The shader object is shared between tests, so the fixture empties the list before a
 * test and resets the shader after it. The SmartBlurKernel tests compare small pictures with
 * golden files and with worked-out columns, and the kernel's row function with its single
 * fragments.
 */
#include "app/services/image/blur/smart_blur.h"

#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "toolkit/testing/golden_image.h"
#include "toolkit/testing/test_support.h"

namespace {

// What one band's draw received. The filter defaults are the opposite of what the tests expect, so
// a filter that was never recorded fails the comparison.
struct SeenBand {
  std::array<float, 11> floats{};
  toolkit::Image input;
  toolkit::SamplerFilter inputFilter = toolkit::SamplerFilter::nearest;
  toolkit::SamplerFilter noiseFilter = toolkit::SamplerFilter::linear;
  int noiseSide = 0;
};
std::mutex smartBlurSeenMutex;
std::vector<SeenBand> smartBlurSeen;

}  // namespace

// Records each band at its first fragment and passes the band's rows of the input through.
TOOLKIT_FRAGMENT_KERNEL(recordingSmartBlur, "shaders/test_recording_smart_blur.frag", 11, 2) {
  const int x = static_cast<int>(std::floor(fragCoord.x));
  // fragCoord counts rows from the top of the band; uniform 2 holds the band's first row in the
  // image, so the sum is the source row.
  const int y = static_cast<int>(std::floor(fragCoord.y)) + static_cast<int>(in.uniform(2));
  // Fragment centres lie at half coordinates, so only the first pixel of a band matches and each
  // band is recorded once.
  if (fragCoord.x == 0.5f && fragCoord.y == 0.5f) {
    SeenBand b;
    for (int i = 0; i < 11; ++i) b.floats[static_cast<std::size_t>(i)] = in.uniform(i);
    // Keeps the image itself, so that a test can ask later whether it shares pixels with the
    // source.
    b.input = in.sampler(0).image();
    b.inputFilter = in.sampler(0).filter();
    b.noiseFilter = in.sampler(1).filter();
    b.noiseSide = in.sampler(1).image().width();
    std::lock_guard lock(smartBlurSeenMutex);
    smartBlurSeen.push_back(b);
  }
  return in.sampler(0).texelFetch(x, y);
}

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

// A 48 x 48 picture with flat areas, hard edges of several contrasts, a soft ramp, noise and a
// transparent corner.
Image fixture() {
  const int side = 48;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
  // A fixed start value gives the same pixels on every run, which the golden files depend on. The
  // unsigned multiplication wraps by definition.
  std::uint32_t state = 99;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top three bits give 0 to 7, so the noise runs from -4 to 3.
      const int noise = static_cast<int>(state >> 29) - 4;
      int r = x < 16 ? 40 : (x < 32 ? 70 : 200), g = y < 24 ? 60 : 180, b = (x + y) * 2;
      // A bright disc of radius 8 around (30, 30) crosses both the column edge at 32 and the row
      // edge at 24.
      if ((x - 30) * (x - 30) + (y - 30) * (y - 30) < 64) r = g = b = 250;
      const int a = (x < 8 && y < 8) ? 0 : (y > 40 ? 128 : 255);
      // Clamps first, then premultiplies with rounding. The result cannot pass the alpha: 255 at
      // alpha 128 gives (32640 + 127) / 255 = 128.
      auto pm = [&](int c) { return static_cast<std::uint8_t>((std::clamp(c + noise, 0, 255) * a + 127) / 255); };
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * side + x) * 4];
      p[0] = pm(r), p[1] = pm(g), p[2] = pm(b), p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return Image::fromPremultiplied(side, side, std::move(px));
}

// Compares with the checked-in golden within 1 per byte; VELLICOR_UPDATE_GOLDENS writes it.
void expectGolden(const std::string& name, const Image& image) {
  toolkit::testing::expectWithinOneOfRawGolden(
      image.premultipliedBytes(),
      QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/" + QString::fromStdString(name) + ".rgba");
}

FilterRunContext smartBlurNever() { return {}; }

std::uint8_t smartBlurAt(const std::vector<std::uint8_t>& px, int w, int x, int y, int ch) {
  return px[(static_cast<std::size_t>(y) * w + x) * 4 + ch];
}

// Tests that loop over several runs call SetUp again themselves, which resets the shader and
// empties the list between runs. Without the reset in TearDown, later tests would draw with the
// recording kernel.
class SmartBlurBands : public ::testing::Test {
 protected:
  void SetUp() override {
    SmartBlurShader::instance().resetForTesting([](const std::string&) {
      return toolkit::FragmentProgram::fromAsset("shaders/test_recording_smart_blur.frag");
    });
    std::lock_guard lock(smartBlurSeenMutex);
    smartBlurSeen.clear();
  }
  void TearDown() override { SmartBlurShader::instance().resetForTesting(); }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
  static std::vector<SeenBand> bands() {
    std::lock_guard lock(smartBlurSeenMutex);
    return smartBlurSeen;
  }
};

TEST_F(SmartBlurBands, OnePassForNormalTwoOtherwiseWithTheSlotsOfEachBand) {
  // 2048 wide: 512 rows a band within 1,048,576 pixels, three bands over 1100 rows.
  const Image src = Image::fromPremultiplied(2048, 1100, std::vector<std::uint8_t>(2048u * 1100 * 4, 0));
  struct Case {
    SmartBlurMode mode;
    SmartBlurQuality quality;
    double radius;
    bool jitter;
    double edgeMode;
    int quality_code;
  };
  const Case cases[] = {
      {SmartBlurMode::normal, SmartBlurQuality::low, 3, true, 1, 3},
      {SmartBlurMode::edgeOnly, SmartBlurQuality::medium, -2, false, 1, 6},
      {SmartBlurMode::overlayEdge, SmartBlurQuality::high, 40, true, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.mode));
    // Starts each case with an empty list; otherwise the band count below would include the
    // earlier cases.
    SetUp();
    const Image out = await(smartBlur(src, c.mode, c.quality, smartBlurNever(), c.radius, 25, c.jitter, {7, -3}));
    const auto got = bands();
    const std::size_t passes = c.mode == SmartBlurMode::normal ? 1 : 2;
    ASSERT_EQ(got.size(), 3 * passes);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Three bands make one pass, so indices 3 to 5 belong to the edge pass. Within a pass the
      // band tops are 0, 512 and 1024, the last band holding the remaining 76 rows.
      const bool edges = i >= 3;
      // Listed in slot order: width, height, band top, edge pass, radius, threshold, quality,
      // jitter, edge mode and the noise origin. The case with radius -2 expects 0, since a
      // negative radius is raised to zero.
      const double values[] = {2048, 1100, 512.0 * double(i % 3), edges ? 1.0 : 0.0, std::max(0.0, c.radius), 25,
                               double(c.quality_code), c.jitter ? 1.0 : 0.0, c.edgeMode, 7, -3};
      for (int k = 0; k < 11; ++k) EXPECT_FLOAT_EQ(got[i].floats[static_cast<std::size_t>(k)], values[k]) << i << " " << k;
      EXPECT_EQ(got[i].inputFilter, toolkit::SamplerFilter::linear);
      EXPECT_EQ(got[i].noiseFilter, toolkit::SamplerFilter::nearest);
      EXPECT_EQ(got[i].noiseSide, 256);  // bound with jitter off too
      // The blur pass reads the source, the edge pass the blurred image.
      EXPECT_EQ(got[i].input.sharesPixelsWith(src), !edges);
    }
    if (passes == 2) {
      EXPECT_FALSE(out.sharesPixelsWith(got[0].input));
    }
    EXPECT_EQ(out.width(), 2048);
    EXPECT_EQ(out.height(), 1100);
  }
}

TEST_F(SmartBlurBands, TheProbeIsAskedBeforeEveryBandOfEveryPass) {
  const Image src = Image::fromPremultiplied(2048, 1100, std::vector<std::uint8_t>(2048u * 1100 * 4, 0));
  // Edge only takes six bands. Stopping after 0, 2 and 4 covers a cancel before any draw, one
  // inside the blur pass and one after the first band of the edge pass.
  for (int allowed : {0, 2, 4}) {
    SCOPED_TRACE(allowed);
    SetUp();
    int asked = 0;
    // Answers false for the first allowed calls and true on the next, so the number of recorded
    // bands equals allowed only if the probe is asked exactly once before each band.
    FilterRunContext context{[&] { return ++asked > allowed; }};
    EXPECT_THROW(await(smartBlur(src, SmartBlurMode::edgeOnly, SmartBlurQuality::low, context, 2, 10)),
                 FilterCancelledSignal);
    EXPECT_EQ(static_cast<int>(bands().size()), allowed);
  }
}

TEST_F(SmartBlurBands, AProgramThatFailsToLoadRefusesForGood) {
  int loads = 0;
  // The return type must be spelled out: the body only throws, so the lambda would otherwise
  // return void.
  SmartBlurShader::instance().resetForTesting([&](const std::string& asset) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("cannot load " + asset);
  });
  // The second run must refuse with the same message without calling the loader again, which the
  // count of 1 below confirms.
  for (int run = 0; run < 2; ++run) {
    try {
      await(smartBlur(fixture(), SmartBlurMode::normal, SmartBlurQuality::medium, smartBlurNever(), 3, 25));
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), "This filter could not start - try again");
    }
  }
  EXPECT_EQ(loads, 1);
}

TEST(SmartBlurKernel, MatchesItsGoldenImages) {
  const Image src = fixture();
  struct Case {
    const char* name;
    SmartBlurMode mode;
    SmartBlurQuality quality;
    double radius, threshold;
    bool jitter;
  };
  // Together the cases cover the three modes, the three qualities, and jitter on and off. The
  // names are golden file names, so changing a case's settings calls for a new golden.
  const Case cases[] = {
      {"smart_blur_normal_r3_t25", SmartBlurMode::normal, SmartBlurQuality::medium, 3, 25, true},
      {"smart_blur_normal_r8_t60_high", SmartBlurMode::normal, SmartBlurQuality::high, 8, 60, false},
      {"smart_blur_edge_only_r3_t25", SmartBlurMode::edgeOnly, SmartBlurQuality::low, 3, 25, true},
      {"smart_blur_overlay_edge_r5_t40", SmartBlurMode::overlayEdge, SmartBlurQuality::medium, 5, 40, true},
  };
  for (const Case& c : cases) {
    expectGolden(c.name, await(smartBlur(src, c.mode, c.quality, smartBlurNever(), c.radius, c.threshold, c.jitter, {4, 9})));
  }
}

TEST(SmartBlurKernel, EdgesAboveTheThresholdStaySharpAndFlatColourStays) {
  // Columns 0..11 at 100, 12..23 at 140: a 40-level step.
  const int w = 24, h = 8;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = x < 12 ? 100 : 140;
      p[3] = 255;
    }
  }
  const Image step = Image::fromPremultiplied(w, h, px);
  // The threshold of 30 is below the step of 40, so the two sides do not mix and the bytes must
  // match exactly.
  const auto kept = await(smartBlur(step, SmartBlurMode::normal, SmartBlurQuality::high, smartBlurNever(), 4, 30, false))
                        .premultipliedBytes();
  EXPECT_EQ(kept, px);
  // At 50 the step falls under the threshold and is blurred: column 11 rises above 100 and column
  // 12 drops below 140. Column 0 is 12 columns from the first 140, well beyond the radius of 4.
  const auto blurred = await(smartBlur(step, SmartBlurMode::normal, SmartBlurQuality::high, smartBlurNever(), 4, 50, false))
                           .premultipliedBytes();
  EXPECT_GT(smartBlurAt(blurred, w, 11, 4, 0), 100);
  EXPECT_LT(smartBlurAt(blurred, w, 12, 4, 0), 140);
  EXPECT_EQ(smartBlurAt(blurred, w, 0, 4, 0), 100);  // out of reach of the step
  // Edge only: white along the step, black elsewhere, alpha kept; overlay: white over the blur.
  const auto edges = await(smartBlur(step, SmartBlurMode::edgeOnly, SmartBlurQuality::high, smartBlurNever(), 4, 30, false))
                         .premultipliedBytes();
  EXPECT_EQ(smartBlurAt(edges, w, 11, 4, 0), 255);
  EXPECT_EQ(smartBlurAt(edges, w, 12, 4, 0), 255);
  EXPECT_EQ(smartBlurAt(edges, w, 5, 4, 0), 0);
  EXPECT_EQ(smartBlurAt(edges, w, 5, 4, 3), 255);
  const auto overlay = await(smartBlur(step, SmartBlurMode::overlayEdge, SmartBlurQuality::high, smartBlurNever(), 4, 30, false))
                           .premultipliedBytes();
  EXPECT_EQ(smartBlurAt(overlay, w, 11, 4, 0), 255);
  EXPECT_EQ(smartBlurAt(overlay, w, 5, 4, 0), 100);
  // A flat image: unchanged by the blur and by the overlay (it has no edges).
  const Image flat = Image::fromPremultiplied(20, 20, [] {
    std::vector<std::uint8_t> p;
    // 400 pixels fill the 20 x 20 image. The colours stay below the alpha of 200, as premultiplied
    // data requires.
    for (int i = 0; i < 400; ++i) p.insert(p.end(), {30, 90, 150, 200});
    return p;
  }());
  for (SmartBlurMode mode : {SmartBlurMode::normal, SmartBlurMode::overlayEdge}) {
    EXPECT_EQ(await(smartBlur(flat, mode, SmartBlurQuality::medium, smartBlurNever(), 6, 10)).premultipliedBytes(),
              flat.premultipliedBytes());
  }
}

TEST(SmartBlurKernel, RowsGiveTheBytesOfSingleFragments) {
  const Image src = fixture();
  // The same picture serves as noise, since the test only needs both ways of running the kernel to
  // read identical samplers.
  const Image noise = fixture();
  for (double edgePass : {0.0, 1.0}) {
    for (double jitter : {0.0, 1.0}) {
      toolkit::SmartBlurUniforms u;
      // With a band top of 5, fragment row 10 is image row 15, so the row function and the single
      // fragments must apply the same offset to agree.
      u.width = 48, u.height = 48, u.bandTop = 5, u.edgePass = edgePass, u.radius = 6.5, u.threshold = 30;
      // Quality 3 and edge mode 2 are the codes that the band test expects for low and
      // overlayEdge.
      u.quality = 3, u.jitter = jitter, u.edgeMode = 2, u.noiseOriginX = 3, u.noiseOriginY = -7;
      std::array<float, 11> floats{};
      const auto values = u.slotValues();
      for (int i = 0; i < 11; ++i) floats[static_cast<std::size_t>(i)] = static_cast<float>(values[i]);
      const toolkit::Sampler samplers[] = {{src, toolkit::SamplerFilter::linear}, {noise, toolkit::SamplerFilter::nearest}};
      // Refers to floats and samplers by pointer, so both must outlive the calls below.
      const toolkit::FragmentInputs in{floats.data(), 11, samplers, 2};
      std::vector<std::uint8_t> row(48 * 4);
      // Starts at (0.5, 10.5) and steps one pixel to the right for 48 fragments, the same centres
      // that the loop below visits one at a time.
      toolkit::smartBlurRow(in, {0.5, 10.5, 1, 0, 48}, row.data());
      for (int x = 0; x < 48; ++x) {
        std::uint8_t one[4];
        toolkit::storeFragment(toolkit::smartBlurFragment(in, toolkit::glsl::vec2(x + 0.5f, 10.5f)), one);
        for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(row[static_cast<std::size_t>(x) * 4 + ch], one[ch]) << x;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
