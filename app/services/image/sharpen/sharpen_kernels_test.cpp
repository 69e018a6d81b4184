#include "app/services/image/sharpen/sharpen_kernels.h"

#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/services/image/blur/directional_blur.h"
#include "app/services/image/blur/smart_blur.h"
#include "app/services/image/filter_engine.h"
#include "app/services/image/shader_wrappers.h"
#include "toolkit/testing/golden_image.h"
#include "toolkit/testing/test_support.h"

namespace {

// What one draw was given, in slot order. The images are kept as handles, so a test can ask
// whether a slot shares pixels with the source.
struct SeenDraw {
  std::vector<float> floats;
  std::vector<toolkit::Image> images;
  std::vector<toolkit::SamplerFilter> filters;
};
// Guards seen, as kernels may run on threads other than the test's.
std::mutex seenMutex;
std::vector<SeenDraw> seen;

void recordDraw(const toolkit::FragmentInputs& in) {
  SeenDraw d;
  for (int i = 0; i < in.floatCount; ++i) d.floats.push_back(in.uniform(i));
  for (int i = 0; i < in.samplerCount; ++i) {
    d.images.push_back(in.sampler(i).image());
    d.filters.push_back(in.sampler(i).filter());
  }
  std::lock_guard lock(seenMutex);
  seen.push_back(std::move(d));
}

}  // namespace

// Stand-ins that record their draw and pass the source through.
TOOLKIT_FRAGMENT_KERNEL(recordingSmartSharpen, "shaders/test_recording_smart_sharpen.frag", 8, 4) {
  // Only the centre of the first pixel records, which makes one entry per draw rather than one per
  // pixel. The 8 floats and 4 samplers declared above are the slots the smart sharpen tests read.
  if (fragCoord.x == 0.5f && fragCoord.y == 0.5f) recordDraw(in);
  return in.sampler(0).texelFetch(static_cast<int>(std::floor(fragCoord.x)), static_cast<int>(std::floor(fragCoord.y)));
}
TOOLKIT_FRAGMENT_KERNEL(recordingUnsharp, "shaders/test_recording_unsharp.frag", 5, 2) {
  if (fragCoord.x == 0.5f && fragCoord.y == 0.5f) recordDraw(in);
  // Returning the source texel unchanged lets a test expect the output to equal its input.
  return in.sampler(0).texelFetch(static_cast<int>(std::floor(fragCoord.x)), static_cast<int>(std::floor(fragCoord.y)));
}

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

// An empty context, for runs that must not be cancelled.
FilterRunContext never() { return {}; }

std::vector<SeenDraw> draws() {
  std::lock_guard lock(seenMutex);
  return seen;
}
void forget() {
  // Also releases the recorded images, which would otherwise keep handles on earlier sources.
  std::lock_guard lock(seenMutex);
  seen.clear();
}

ShaderWrapper::ProgramLoader standIn(const char* asset) {
  return [asset](const std::string&) { return toolkit::FragmentProgram::fromAsset(asset); };
}

// A 48 x 48 picture with flat areas, hard and soft edges, noise, a half-transparent band and a
// transparent corner.
Image fixture() {
  const int side = 48;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
  std::uint32_t state = 7;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // A fixed seed and unsigned wrap-around give the same noise on every run, which the golden
      // files depend on. The top three bits less 4 give -4 .. 3.
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 29) - 4;
      int r = x < 16 ? 20 : (x < 32 ? 120 : 230), g = y < 24 ? 50 : 210, b = (x * 5 + y * 3) % 256;
      if ((x - 24) * (x - 24) + (y - 20) * (y - 20) < 49) r = g = b = 245;
      const int a = (x > 40 && y < 8) ? 0 : (y > 40 ? 140 : 255);
      // Noise is added and clamped before the alpha is applied, so no colour exceeds its alpha:
      // 230 at alpha 140 becomes 126.
      auto pm = [&](int c) { return static_cast<std::uint8_t>((std::clamp(c + noise, 0, 255) * a + 127) / 255); };
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * side + x) * 4];
      p[0] = pm(r), p[1] = pm(g), p[2] = pm(b), p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return Image::fromPremultiplied(side, side, std::move(px));
}

// The colour is taken as already premultiplied, so callers keep it at or below alpha.
Image flat(int w, int h, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), px.begin(), px.end());
  return Image::fromPremultiplied(w, h, std::move(bytes));
}

void expectGolden(const std::string& name, const Image& image) {
  toolkit::testing::expectWithinOneOfRawGolden(
      image.premultipliedBytes(),
      QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/" + QString::fromStdString(name) + ".rgba");
}

void expectRefusal(QCoro::Task<Image>&& task) {
  try {
    await(std::move(task));
    // Reached only if the filter finished. An exception of another type isn't caught here and
    // fails the test as well.
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not start - try again");
  }
}

std::uint8_t at(const std::vector<std::uint8_t>& px, int w, int x, int y, int ch) {
  return px[(static_cast<std::size_t>(y) * w + x) * 4 + ch];
}

TEST(BasicSharpen, TheThreeFiltersDrawTheUnsharpProgramWithTheirKnee) {
  UnsharpMaskShader::instance().resetForTesting(standIn("shaders/test_recording_unsharp.frag"));
  const Image src = fixture();
  struct Case {
    double amount, high, low;
    double threshold, knee;
  };
  // High and low are levels: the threshold is low / 255 and the knee (high - low) / 255, not below
  // 0. So 24 and 8 give 8 / 255 and 16 / 255, while 4 and 10 give a knee of 0.
  const Case cases[] = {
      {1, 0, 0, 0, 0},                   // Sharpen
      {3, 0, 0, 0, 0},                   // Sharpen More
      {1.5, 24, 8, 8.0 / 255, 16.0 / 255},  // Sharpen Edges
      {1, 4, 10, 10.0 / 255, 0},         // a knee below its start: none
  };
  for (const Case& c : cases) {
    forget();
    const Image out = await(basicSharpen(src, never(), c.amount, c.high, c.low));
    const auto got = draws();
    ASSERT_EQ(got.size(), 1u);
    // Slot order: width, height, amount, threshold, knee. The comparison is in float because
    // uniforms are floats.
    const double values[] = {48, 48, c.amount, c.threshold, c.knee};
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(got[0].floats[static_cast<std::size_t>(k)], values[k]) << k;
    // The first sampler has to be the source itself, not a copy.
    EXPECT_TRUE(got[0].images[0].sharesPixelsWith(src));
    // The reference is one binomial round of the source.
    EXPECT_EQ(got[0].images[1].premultipliedBytes(), await(binomialBlur(src, 1, never())).premultipliedBytes());
    EXPECT_EQ(out.premultipliedBytes(), src.premultipliedBytes());
  }
  UnsharpMaskShader::instance().resetForTesting();
}

TEST(BasicSharpen, CancelAfterTheBlurAndRefusalWithoutTheProgram) {
  const Image src = fixture();
  // Taken before the run; an equal count afterwards shows that the cancelled filter kept no handle
  // on the source.
  const long shares = src.shareCount();
  int asked = 0;
  // Two checks inside the binomial round, then the one after it.
  FilterRunContext context{[&] { return ++asked > 2; }};
  EXPECT_THROW(await(basicSharpen(src, context, 1)), FilterCancelledSignal);
  // Exactly three: nothing asks again once the answer was yes.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(src.shareCount(), shares);
  // The loader's plain runtime_error has to reach the caller as a FilterRefusal with the fixed
  // message.
  UnsharpMaskShader::instance().resetForTesting([](const std::string& asset) -> toolkit::FragmentProgram {
    throw std::runtime_error("cannot load " + asset);
  });
  expectRefusal(basicSharpen(src, never(), 1));
  expectRefusal(basicSharpen(src, never(), 3));
  UnsharpMaskShader::instance().resetForTesting();
}

TEST(BasicSharpen, SharpensEdgesAndLeavesFlatAreasAlone) {
  // Two flat halves, 90 and 150, split at column 12.
  const int w = 24, h = 10;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = x < 12 ? 90 : 150;
      p[3] = 255;
    }
  }
  const Image step = Image::fromPremultiplied(w, h, px);
  struct Filter {
    double amount, high, low;
  };
  for (const auto& [amount, high, low] : {Filter{1, 0, 0}, Filter{3, 0, 0}, Filter{1.5, 24, 8}}) {
    const auto out = await(basicSharpen(step, never(), amount, high, low)).premultipliedBytes();
    // Sharpening overshoots on both sides of the step: the last dark column falls below 90 and the
    // first light one rises above 150.
    EXPECT_LT(at(out, w, 11, 5, 0), 90) << amount;
    EXPECT_GT(at(out, w, 12, 5, 0), 150) << amount;
    for (int y = 0; y < h; ++y) {
      // The nearest of these, 9 and 14, lie two columns from the edge columns 11 and 12, so a blur
      // reaching up to two pixels still sees one flat value there. Alpha is compared as well.
      for (int x : {0, 5, 9, 14, 18, 23}) {
        for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(at(out, w, x, y, ch), at(px, w, x, y, ch)) << amount << " " << x;
      }
    }
  }
  // Sharpen Edges leaves a low-contrast texture (below 8 levels) bit for bit.
  std::vector<std::uint8_t> soft(px.size());
  for (std::size_t i = 0; i < soft.size(); i += 4) {
    // The texture repeats 120, 122, 124, so no two pixels differ by more than 4 levels.
    soft[i] = soft[i + 1] = soft[i + 2] = static_cast<std::uint8_t>(120 + (i / 4) % 3 * 2);
    soft[i + 3] = 255;
  }
  const Image texture = Image::fromPremultiplied(w, h, soft);
  EXPECT_EQ(await(basicSharpen(texture, never(), 1.5, 24, 8)).premultipliedBytes(), soft);
  const Image plain = flat(17, 9, {50, 100, 25, 200});
  for (double amount : {1.0, 3.0}) {
    EXPECT_EQ(await(basicSharpen(plain, never(), amount)).premultipliedBytes(), plain.premultipliedBytes());
  }
}

class SmartSharpenDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    SmartSharpenShader::instance().resetForTesting(standIn("shaders/test_recording_smart_sharpen.frag"));
    forget();
  }
  void TearDown() override { SmartSharpenShader::instance().resetForTesting(); }
};

TEST_F(SmartSharpenDraw, InactiveTonesBindTheSourceAndTheSlotsFollowTheValues) {
  const Image src = fixture();
  // A tone is inactive when its fade or its tonal width is 0; off and noWidth cover one case each.
  const SmartSharpenTone off{0, 5, 0.5}, noWidth{0.7, 5, 0}, shadow{0.5, 3, 0.4}, light{0.25, 6, 0.3};
  struct Case {
    SmartSharpenTone shadow, highlight;
    double noise, threshold;
  };
  // Noise is limited to 0 .. 1 and scaled to 24 levels: 2 counts as 1 and gives 24 / 255, -1 gives
  // 0, and 0.5 gives 12 / 255.
  const Case cases[] = {{off, noWidth, 2, 24.0 / 255}, {shadow, off, -1, 0}, {shadow, light, 0.5, 12.0 / 255}};
  for (const Case& c : cases) {
    forget();
    // The highlight tone is the second argument and the shadow the fifth. Both have the same type,
    // so a swap would compile; the different fades and widths in the last case would catch it.
    await(smartSharpen(src, c.highlight, SmartSharpenRemove::gaussian, never(), c.shadow, 1.7, 0, 2, c.noise));
    const auto got = draws();
    ASSERT_EQ(got.size(), 1u);
    const double values[] = {48, 48, 1.7, c.threshold, c.shadow.fade, c.shadow.tonalWidth, c.highlight.fade,
                             c.highlight.tonalWidth};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(got[0].floats[static_cast<std::size_t>(k)], values[k]) << k;
    for (auto f : got[0].filters) EXPECT_EQ(f, toolkit::SamplerFilter::nearest);
    // Samplers in order: source, removal blur, shadow blur, highlight blur. An inactive tone binds
    // the source in place of its blur.
    EXPECT_TRUE(got[0].images[0].sharesPixelsWith(src));
    EXPECT_FALSE(got[0].images[1].sharesPixelsWith(src));
    EXPECT_EQ(got[0].images[2].sharesPixelsWith(src), !c.shadow.isActive());
    EXPECT_EQ(got[0].images[3].sharesPixelsWith(src), !c.highlight.isActive());
    // The tone blurs are Gaussians of the tone radius.
    if (c.shadow.isActive()) {
      EXPECT_EQ(got[0].images[2].premultipliedBytes(),
                await(FilterEngine::gaussianBlur(src, c.shadow.radius)).premultipliedBytes());
    }
  }
}

TEST_F(SmartSharpenDraw, EachRemovalBlursItsOwnWay) {
  const Image src = fixture();
  const SmartSharpenTone off{};
  const double radius = 1.5;
  // The expected blurs are made by the public filters themselves. At radius 1.5 lens uses a smart
  // blur of radius 3 and motion a length of about 5.2. A uniform line of length sqrt(12) x sigma
  // has standard deviation sigma, so motion spreads as far as the Gaussian does.
  const std::pair<SmartSharpenRemove, Image> cases[] = {
      {SmartSharpenRemove::gaussian, await(FilterEngine::gaussianBlur(src, radius))},
      {SmartSharpenRemove::lens,
       await(smartBlur(src, SmartBlurMode::normal, SmartBlurQuality::high, never(), 2 * radius, 255, false))},
      {SmartSharpenRemove::motion, await(motionBlur(src, never(), 30, kSmartSharpenMotionLengthPerSigma * radius))},
  };
  for (const auto& [removal, expected] : cases) {
    forget();
    await(smartSharpen(src, off, removal, never(), off, 1, 30, radius, 0));
    const auto got = draws();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].images[1].premultipliedBytes(), expected.premultipliedBytes()) << toString(removal);
  }
}

TEST_F(SmartSharpenDraw, CancelAfterEachBlurKeepsTheInput) {
  const Image src = fixture();
  const long shares = src.shareCount();
  // Active for both shadow and highlight, so all three blurs run and each is followed by a check.
  const SmartSharpenTone tone{0.5, 2, 0.5};
  // Gaussian removal: checks after the removal, after the shadow and after the highlight blur.
  for (int allowed : {0, 1, 2}) {
    forget();
    int asked = 0;
    // Says yes on check number allowed + 1, which moves the cancel one blur later in each round.
    FilterRunContext context{[&] { return ++asked > allowed; }};
    EXPECT_THROW(await(smartSharpen(src, tone, SmartSharpenRemove::gaussian, context, tone, 1, 0, 2, 0.1)),
                 FilterCancelledSignal);
    EXPECT_EQ(asked, allowed + 1);
    // The cancel has to come before the draw, even after the last blur.
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(src.shareCount(), shares);
  }
  // The motion removal also asks between its own passes (before its first of four here).
  forget();
  int asked = 0;
  FilterRunContext first{[&] { return ++asked > 0; }};
  EXPECT_THROW(await(smartSharpen(src, tone, SmartSharpenRemove::motion, first, tone, 1, 0, 4, 0.1)),
               FilterCancelledSignal);
  EXPECT_EQ(asked, 1);
}

TEST(SmartSharpen, RefusesWithoutItsProgram) {
  SmartSharpenShader::instance().resetForTesting([](const std::string& asset) -> toolkit::FragmentProgram {
    throw std::runtime_error("cannot load " + asset);
  });
  const Image src = fixture();
  expectRefusal(smartSharpen(src, {}, SmartSharpenRemove::lens, never(), {}, 1, 0, 1, 0.1));
  // A second run must refuse as well, whichever removal is chosen.
  expectRefusal(smartSharpen(src, {}, SmartSharpenRemove::gaussian, never(), {}, 1, 0, 1, 0.1));
  SmartSharpenShader::instance().resetForTesting();
}

TEST(SmartSharpen, MatchesItsGoldenImagesAndLeavesFlatColour) {
  const Image src = fixture();
  struct Case {
    const char* name;
    SmartSharpenRemove removal;
    SmartSharpenTone shadow, highlight;
    double amount, angle, radius, noise;
  };
  const Case cases[] = {
      {"smart_sharpen_gaussian_r2", SmartSharpenRemove::gaussian, {}, {}, 1, 0, 2, 0.1},
      {"smart_sharpen_lens_r1_tones", SmartSharpenRemove::lens, {0.6, 3, 0.5}, {0.8, 2, 0.4}, 2.5, 0, 1, 0},
      {"smart_sharpen_motion_r2_a30", SmartSharpenRemove::motion, {}, {0.5, 4, 0.6}, 1.5, 30, 2, 0.5},
  };
  for (const Case& c : cases) {
    expectGolden(c.name, await(smartSharpen(src, c.highlight, c.removal, never(), c.shadow, c.amount, c.angle,
                                            c.radius, c.noise)));
  }
  const Image plain = flat(20, 14, {120, 60, 30, 230});
  for (SmartSharpenRemove removal : {SmartSharpenRemove::gaussian, SmartSharpenRemove::lens, SmartSharpenRemove::motion}) {
    // Blurring one flat colour must give exactly that colour up to the borders, or amount 3 would
    // enlarge the error. Noise 0 leaves no threshold to hide it.
    EXPECT_EQ(await(smartSharpen(plain, {0.5, 2, 0.5}, removal, never(), {0.5, 2, 0.5}, 3, 10, 2, 0))
                  .premultipliedBytes(),
              plain.premultipliedBytes())
        << toString(removal);
  }
}

TEST(SmartSharpen, TheMarginFollowsTheRemovalAndTheActiveTones) {
  const SmartSharpenTone off{}, wide{0.5, 20, 0.5}, faded{0, 20, 0.5}, narrow{0.5, 20, 0};
  // The widest blur sets the margin, not the sum: 3 x 20 + 2 = 62 for the tone beats 3 x 4 + 2 =
  // 14 for the removal. With the tone faded out or without width, 14 remains.
  EXPECT_DOUBLE_EQ(smartSharpenSupport(off, SmartSharpenRemove::gaussian, wide, 4), 62);
  EXPECT_DOUBLE_EQ(smartSharpenSupport(off, SmartSharpenRemove::gaussian, faded, 4), 14);
  EXPECT_DOUBLE_EQ(smartSharpenSupport(narrow, SmartSharpenRemove::gaussian, off, 4), 14);
  EXPECT_DOUBLE_EQ(smartSharpenSupport(wide, SmartSharpenRemove::lens, off, 3), 62);
  EXPECT_DOUBLE_EQ(smartSharpenSupport(off, SmartSharpenRemove::lens, off, 3), 9);
  // Half the motion length, as the line is centred on its pixel, plus 3: about 6.46 at radius 2.
  EXPECT_DOUBLE_EQ(smartSharpenSupport(off, SmartSharpenRemove::motion, off, 2), 2 * std::sqrt(12.0) / 2 + 1 + 2);
  EXPECT_DOUBLE_EQ(kSmartSharpenMotionLengthPerSigma, std::sqrt(12.0));
  EXPECT_EQ(toString(SmartSharpenRemove::motion), "SmartSharpenRemove.motion");
}

}  // namespace
}  // namespace kestrune
