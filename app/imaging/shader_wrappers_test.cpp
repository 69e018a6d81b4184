/*
 * Checks the shader wrappers by the uniforms, samplers and pixels of the shaders they build. The
 * usual path is a buildShader call that answers null, a load awaited through blockingWait, a
 * second buildShader whose float slots and images are read back, and shadeAll to turn the shader
 * into bytes compared with sums worked out by hand. Wrappers reached through instance() are shared
 * by the whole process, so the tests reset them to keep one test's state out of the next.
 * resetForTesting also accepts a loader, which lets a test count loads or make them fail.
 */
#include "app/imaging/shader_wrappers.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QTransform>

#include <stdexcept>

#include "toolkit/async/blocking_wait.h"
#include "toolkit/shaders/filter_kernels.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// The noise's first two pixels' red and green, and an FNV-1a digest of all its bytes, as a
// SplitMix64 generator seeded with 1337 gives them.
constexpr std::uint8_t kFrostHead[4] = {182, 203, 52, 119};
constexpr std::uint64_t kFrostDigest = 0xfdee71cef97b689eull;

// A wrapper of the shared-load rule over a program of the registry, for the rule itself.
class SharedLoadWrapper : public ShaderWrapper {
 public:
  SharedLoadWrapper() : ShaderWrapper("SharedLoadWrapper", "shaders/high_pass.frag", ShaderLoadRule::sharedLoad, true, {}) {}
  // Makes newShader callable from the test; it gives null after a failed load and a shader after a
  // good one.
  std::shared_ptr<toolkit::FragmentShader> build() const { return newShader(); }
};

// The bytes are taken as already premultiplied, so r, g and b must not exceed a. The callers keep
// to this with alpha 255, or with all four at 0.
toolkit::Image wrapperSolid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return toolkit::Image::fromPremultiplied(w, h, px);
}

// Shades the whole area under an identity transform into tightly packed RGBA rows, so pixel (x, y)
// starts at byte (y * w + x) * 4.
std::vector<std::uint8_t> shadeAll(const toolkit::FragmentShader& shader, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  shader.shade(QRect(0, 0, w, h), QTransform(), out.data(), w * 4);
  return out;
}

// A blurred copy whose texels alternate between transparent and opaque grey 80, in a checker.
toolkit::Image checkeredBlur(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    // Starting at y % 2 puts grey where x + y is even: columns 0, 2, 4 in row 0 and 1, 3, 5 in row
    // 1. expectTexelByTexel relies on the same parity.
    for (int x = (y % 2); x < w; x += 2) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = 80;
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, px);
}

// Every pixel of a combine of opaque grey 100 with checkeredBlur is `overClear` where the
// blurred texel is transparent and `overGrey` where it is grey: each texel is read by itself,
// never with a sliver of its neighbour, wherever it lies.
void expectTexelByTexel(const toolkit::FragmentShader& shader, int w, int h, int overClear, int overGrey) {
  const auto out = shadeAll(shader, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &out[(static_cast<std::size_t>(y) * w + x) * 4];
      const int expected = (x + y) % 2 == 0 ? overGrey : overClear;
      // A failed ASSERT leaves only this helper, at the first wrong pixel; the calling test goes
      // on.
      ASSERT_NEAR(p[0], expected, 1) << x << ", " << y;
      ASSERT_EQ(p[3], 255) << x << ", " << y;
    }
  }
}

// The shader is the shared instance, so TearDown resets it even when an ASSERT has ended the test
// early.
struct HighPassShaderTest : ::testing::Test {
  HighPassShader& shader = HighPassShader::instance();
  void TearDown() override { shader.resetForTesting(); }
};

TEST_F(HighPassShaderTest, BuildsNothingUntilLoadedThenTheUniformsInOrder) {
  shader.resetForTesting();
  const auto source = wrapperSolid(4, 4, 200, 100, 50, 255);
  const auto blurred = wrapperSolid(4, 4, 100, 100, 100, 255);
  EXPECT_FALSE(shader.isLoaded());
  EXPECT_EQ(shader.buildShader(blurred, {4, 4}, source), nullptr);

  toolkit::blockingWait(shader.preload());
  ASSERT_TRUE(shader.isLoaded());
  // The size is 4 x 3 although the images are 4 x 4, so swapped width and height slots would show.
  auto built = shader.buildShader(blurred, {4, 3}, source);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->floatAt(0), 4.0f);
  EXPECT_EQ(built->floatAt(1), 3.0f);
  // Sampler 0 is the source and sampler 1 the blur, the reverse of the order in which buildShader
  // takes them. Red 200 against 100 tells them apart.
  EXPECT_EQ(built->samplerAt(0).image().premultipliedData()[0], 200);
  EXPECT_EQ(built->samplerAt(1).image().premultipliedData()[0], 100);

  // The detail above the blur around mid grey: 200 - 100 + 128, 100 - 100 + 128, 50 - 100 + 128.
  built = shader.buildShader(blurred, {4, 4}, source);
  const auto out = shadeAll(*built, 4, 4);
  EXPECT_NEAR(out[0], 228, 1);
  EXPECT_NEAR(out[1], 128, 1);
  EXPECT_NEAR(out[2], 78, 1);
  EXPECT_EQ(out[3], 255);

  // Both images are read texel by texel: 100 + 128 over a clear texel, 100 - 80 + 128 over grey.
  EXPECT_EQ(built->samplerAt(0).filter(), toolkit::SamplerFilter::nearest);
  EXPECT_EQ(built->samplerAt(1).filter(), toolkit::SamplerFilter::nearest);
  // Neither 37 nor 23 is a power of two, so dividing a coordinate by them is inexact in binary,
  // which puts the texel lookup to a harder test than a 4 x 4 image would.
  const auto grey = wrapperSolid(37, 23, 100, 100, 100, 255);
  expectTexelByTexel(*shader.buildShader(checkeredBlur(37, 23), {37, 23}, grey), 37, 23, 228, 148);
}

TEST_F(HighPassShaderTest, AFailedLoadIsReportedOnceAndNeverRetried) {
  int loads = 0;
  // The return type must be written out: a lambda that only throws would otherwise be deduced to
  // return void.
  shader.resetForTesting([&](const std::string& asset) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("no program " + asset);
  });
  // Only the first await throws. The later ones complete quietly although nothing is loaded, so a
  // caller has to look at isLoaded or loadFailed rather than rely on an exception.
  EXPECT_THROW(toolkit::blockingWait(shader.preload()), std::runtime_error);
  EXPECT_TRUE(shader.loadFailed());
  EXPECT_EQ(shader.loadError(), "no program shaders/high_pass.frag");
  EXPECT_NO_THROW(toolkit::blockingWait(shader.preload()));
  EXPECT_NO_THROW(toolkit::blockingWait(shader.preload()));
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(shader.isLoaded());
  EXPECT_EQ(shader.buildShader(wrapperSolid(1, 1, 0, 0, 0, 0), {1, 1}, wrapperSolid(1, 1, 0, 0, 0, 0)), nullptr);
}

TEST_F(HighPassShaderTest, ALoadedProgramIsNotLoadedAgain) {
  int loads = 0;
  shader.resetForTesting([&](const std::string& asset) {
    ++loads;
    return toolkit::FragmentProgram::fromAsset(asset);
  });
  // The loader above asks for the program by its asset name, so the kernels are registered before
  // preload runs it.
  toolkit::registerFilterKernels();
  toolkit::blockingWait(shader.preload());
  toolkit::blockingWait(shader.preload());
  EXPECT_EQ(loads, 1);
}

TEST(SharedLoadTest, EveryCallAwaitsTheOneLoadAndItsFailure) {
  SharedLoadWrapper wrapper;
  int loads = 0;
  int told = 0;
  // Added before both resets and still told after the second, so a reset keeps the listeners.
  wrapper.loaded().addListener([&] { ++told; });
  wrapper.resetForTesting([&](const std::string&) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("broken asset");
  });
  EXPECT_THROW(toolkit::blockingWait(wrapper.preload()), std::runtime_error);
  // Under the shared-load rule a later call throws the stored failure again without running the
  // loader, where HighPassShader reports it once and then stays quiet.
  EXPECT_THROW(toolkit::blockingWait(wrapper.preload()), std::runtime_error);
  EXPECT_EQ(loads, 1);
  // Listeners hear of a successful load only.
  EXPECT_EQ(told, 0);
  EXPECT_EQ(wrapper.build(), nullptr);

  wrapper.resetForTesting([&](const std::string& asset) {
    ++loads;
    return toolkit::FragmentProgram::fromAsset(asset);
  });
  toolkit::registerFilterKernels();
  toolkit::blockingWait(wrapper.preload());
  toolkit::blockingWait(wrapper.preload());
  // The counter runs across both loaders: one failed load before the reset and one good load after
  // it, shared by two preload calls.
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(told, 1);
  EXPECT_NE(wrapper.build(), nullptr);
}

TEST(FrostNoiseTextureTest, TheSameBytesOnEveryRun) {
  const auto first = FrostNoiseTexture::pixels();
  // 256 x 256 pixels of 4 bytes.
  ASSERT_EQ(first.size(), 262144u);
  EXPECT_EQ(first, FrostNoiseTexture::pixels());
  // Fixed by the seed, not by the platform's library: the first pixels and a digest.
  const std::vector<std::uint8_t> head(first.begin(), first.begin() + 8);
  std::uint64_t digest = 1469598103934665603ull;
  // The product wraps modulo 2^64, and each step feeds the next, so the digest depends on the
  // order of the bytes as well as on their values.
  for (std::uint8_t b : first) digest = (digest ^ b) * 1099511628211ull;
  int redSum = 0;
  for (std::size_t i = 0; i < first.size(); i += 4) {
    EXPECT_EQ(first[i + 2], 0);
    EXPECT_EQ(first[i + 3], 255);
    // At most 65536 x 255 = 16711680, which fits an int.
    redSum += first[i];
  }
  // Uniform bytes average near 127.5.
  EXPECT_NEAR(redSum / 65536.0, 127.5, 1.5);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{kFrostHead[0], kFrostHead[1], 0, 255, kFrostHead[2], kFrostHead[3], 0, 255}));
  EXPECT_EQ(digest, kFrostDigest);
}

TEST(FrostNoiseTextureTest, TwoEnsuresDuringTheBuildGetTheSameImage) {
  auto& texture = FrostNoiseTexture::instance();
  texture.resetForTesting();
  int told = 0;
  // The listener refers to a local counter while the texture outlives the test, hence the removal
  // by id at the end.
  const auto id = texture.built().addListener([&] { ++told; });
  // Both tasks are created before either is awaited, so the second request is made without waiting
  // for the first one's image.
  auto a = texture.ensure();
  auto b = texture.ensure();
  const auto first = toolkit::blockingWait(std::move(a));
  const auto second = toolkit::blockingWait(std::move(b));
  EXPECT_EQ(first.premultipliedData(), second.premultipliedData());
  EXPECT_EQ(first.width(), 256);
  EXPECT_EQ(told, 1);
  // A request after the build gives the same bytes and no second notification.
  const auto third = toolkit::blockingWait(texture.ensure());
  EXPECT_EQ(third.premultipliedData(), first.premultipliedData());
  EXPECT_EQ(told, 1);
  texture.built().removeListener(id);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST(FilterShadersTest, UnsharpMaskAndStylizeSetTheirUniformsInOrder) {
  auto& unsharp = UnsharpMaskShader::instance();
  auto& stylize = StylizeShader::instance();
  unsharp.resetForTesting();
  stylize.resetForTesting();
  const auto source = wrapperSolid(3, 3, 100, 100, 100, 255);
  const auto blurred = wrapperSolid(3, 3, 80, 80, 80, 255);
  EXPECT_EQ(unsharp.buildShader(blurred, {3, 3}, source, 1.5, 0.02), nullptr);
  EXPECT_EQ(stylize.buildShader({3, 3}, source, StylizeShader::Mode::emboss, 0.5), nullptr);
  toolkit::blockingWait(unsharp.preload());
  toolkit::blockingWait(stylize.preload());

  auto sharpen = unsharp.buildShader(blurred, {3, 3}, source, 1.5, 0.02, 0.01);
  ASSERT_NE(sharpen, nullptr);
  const std::vector<float> floats = {sharpen->floatAt(0), sharpen->floatAt(1), sharpen->floatAt(2),
                                     sharpen->floatAt(3), sharpen->floatAt(4)};
  // Slots 0 to 4 hold width, height, amount, threshold and knee.
  EXPECT_EQ(floats, (std::vector<float>{3, 3, 1.5f, 0.02f, 0.01f}));
  // 100 + 1.5 x (100 - 80) = 130, the difference well above threshold and knee.
  EXPECT_NEAR(shadeAll(*sharpen, 3, 3)[0], 130, 1);
  // Below the threshold nothing changes.
  auto gentle = unsharp.buildShader(blurred, {3, 3}, source, 1.5, 0.5);
  EXPECT_NEAR(shadeAll(*gentle, 3, 3)[0], 100, 1);
  // Both images are read texel by texel: 100 + 1.5 x 100 over a clear texel, 100 + 1.5 x 20
  // over grey.
  EXPECT_EQ(sharpen->samplerAt(0).filter(), toolkit::SamplerFilter::nearest);
  EXPECT_EQ(sharpen->samplerAt(1).filter(), toolkit::SamplerFilter::nearest);
  const auto grey = wrapperSolid(37, 23, 100, 100, 100, 255);
  // The larger expected value, 250, is still under 255, so clamping cannot hide a wrong sum.
  expectTexelByTexel(*unsharp.buildShader(checkeredBlur(37, 23), {37, 23}, grey, 1.5, 0), 37, 23, 250, 130);

  auto emboss = stylize.buildShader({3, 3}, source, StylizeShader::Mode::emboss, 0.5);
  ASSERT_NE(emboss, nullptr);
  // Slot 2 carries the mode, 1 for emboss and 0 for findEdges; slot 3 carries the amount.
  EXPECT_EQ(emboss->floatAt(2), 1.0f);
  EXPECT_EQ(emboss->floatAt(3), 0.5f);
  // Byte 4 * 4 is the red of pixel 4, the centre of the 3 x 3 image and the only one with all its
  // neighbours inside.
  EXPECT_NEAR(shadeAll(*emboss, 3, 3)[4 * 4], 128, 1);  // flat: mid grey
  auto edges = stylize.buildShader({3, 3}, source, StylizeShader::Mode::findEdges, 1);
  EXPECT_EQ(edges->floatAt(2), 0.0f);
  EXPECT_EQ(shadeAll(*edges, 3, 3)[4 * 4], 255);  // flat: no edge, white
  unsharp.resetForTesting();
  stylize.resetForTesting();
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// The layout checked here is 12 header slots followed by blocks of 12. Those read below start at
// 12 for colour positions, 24 for colour midpoint exponents, 36 for red, 48 for green, 72 for
// opacity positions, 84 for their exponents and 96 for opacities.
TEST(GradientRampShaderTest, PacksStopsIntoBlocksOfTwelve) {
  const auto one = GradientRamp::normalized({RampColorStop(Color::fromArgb(0xFFFF8000), 0.3, 0.25)},
                                            {RampOpacityStop{0.5, 0.0, 0.01}, RampOpacityStop{1.0, 1.0, 0.5}},
                                            GradientInterpolation::linear);
  const auto f = GradientRampShader::uniformsFor(true, {30, 40}, one, true, GradientShape::diamond, 2, {1, 2});
  EXPECT_EQ((std::vector<double>(f.begin(), f.begin() + 12)),
            (std::vector<double>{1, 2, 30, 40, 4, 1, 1, 1, 1, 2, 1.0 / 255.0, 2}));
  // A single colour stop fills all twelve slots of its blocks. Its colour 0xFFFF8000 gives red 1
  // and green 0x80 = 128 / 255.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(f[12 + i], one.colorStops()[0].position) << i;
    EXPECT_NEAR(f[24 + i], 0.5, 1e-12) << i;  // midpoint 0.25
    EXPECT_EQ(f[36 + i], 1.0) << i;
    EXPECT_NEAR(f[48 + i], 128 / 255.0, 1e-9) << i;
  }
  EXPECT_EQ(f[72], 0.0);
  EXPECT_EQ(f[73], 1.0);
  EXPECT_EQ(f[83], 1.0);  // slots beyond the last stop repeat it
  // About 0.231; without the limit a midpoint of 0.01 would give about 0.151.
  EXPECT_NEAR(f[84], std::log(0.5) / std::log(0.05), 1e-12);  // 0.01 is held at 0.05
  EXPECT_EQ(f[85], 1.0);
  EXPECT_EQ(f[96], 0.5);

  std::vector<RampColorStop> twelve;
  for (int i = 0; i < 12; ++i) twelve.emplace_back(Color::fromArgb(0xFF000000u + static_cast<std::uint32_t>(i)), i / 11.0);
  const auto many = GradientRampShader::uniformsFor(false, {}, GradientRamp::normalized(twelve, {}), false,
                                                    GradientShape::linear, 1, {});
  // Slot 8 is the number of colour stops, 1 in the ramp above and 12 here. Slot 10 was 1 / 255
  // with both flags on and is 0 with both off.
  EXPECT_EQ(many[8], 12);
  EXPECT_EQ(many[10], 0);
  // Twelve stops fill the block exactly, with positions from 0 to 1 and nothing repeated.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(many[12 + i], i / 11.0, 1e-12);
}

TEST(GradientRampShaderTest, DrawsTheRampOnceLoadedAndNotifies) {
  auto& shader = GradientRampShader::instance();
  shader.resetForTesting();
  const auto ramp = GradientRamp::normalized(
      {RampColorStop(Color::fromArgb(0xFF000000), 0), RampColorStop(Color::fromArgb(0xFFFFFFFF), 1)}, {},
      GradientInterpolation::classic);
  EXPECT_EQ(shader.buildShader(false, {16, 0}, ramp, false, GradientShape::linear, 1, {0, 0}), nullptr);
  int told = 0;
  const auto id = shader.loaded().addListener([&] { ++told; });
  toolkit::blockingWait(shader.ensureReady());
  EXPECT_EQ(told, 1);
  auto built = shader.buildShader(false, {16, 0}, ramp, false, GradientShape::linear, 1, {0, 0});
  ASSERT_NE(built, nullptr);
  const auto px = shadeAll(*built, 16, 1);
  // Pixels are sampled at their centres: the first of 16 lies at 0.5 / 16 of the ramp, about level
  // 8, and the last at 15.5 / 16, about level 247.
  EXPECT_NEAR(px[0], 0.5 / 16 * 255, 1);
  EXPECT_NEAR(px[15 * 4], 15.5 / 16 * 255, 1);
  EXPECT_EQ(px[15 * 4 + 3], 255);
  auto reversed = shader.buildShader(false, {16, 0}, ramp, true, GradientShape::linear, 1, {0, 0});
  // Reversing swaps the ends, so the first pixel now has the value the last one had.
  EXPECT_NEAR(shadeAll(*reversed, 16, 1)[0], 15.5 / 16 * 255, 1);
  shader.loaded().removeListener(id);

  // A failed load: ensureReady still completes, nothing is built, nothing retried.
  int loads = 0;
  shader.resetForTesting([&](const std::string&) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("gone");
  });
  // ensureReady swallows the load error even on the first call, unlike preload in the tests above;
  // the null from buildShader is what shows the failure.
  EXPECT_NO_THROW(toolkit::blockingWait(shader.ensureReady()));
  EXPECT_NO_THROW(toolkit::blockingWait(shader.ensureReady()));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(shader.buildShader(false, {16, 0}, ramp, false, GradientShape::linear, 1, {0, 0}), nullptr);
  // The failing loader refers to this test's local counter, so the shared shader must not keep it
  // past the end.
  shader.resetForTesting();
}

TEST(GradientRampShaderTest, MidpointExponents) {
  EXPECT_EQ(GradientRampShader::midpointExponent(0.5), 1);
  EXPECT_NEAR(GradientRampShader::midpointExponent(0.25), 0.5, 1e-12);
  EXPECT_EQ(GradientRampShader::midpointExponent(0.01), GradientRampShader::midpointExponent(0.05));
  EXPECT_EQ(GradientRampShader::midpointExponent(0.99), GradientRampShader::midpointExponent(0.95));
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST(ProofAndToneShadersTest, BothProgramsLoadFromTheRegistry) {
  SoftProofShader& proof = SoftProofShader::instance();
  ToneBrushShader& tone = ToneBrushShader::instance();
  proof.resetForTesting();
  tone.resetForTesting();
  int told = 0;
  // Only the proof shader is listened to, so the tone shader's load must not raise the count.
  const std::size_t listener = proof.loaded().addListener([&] { ++told; });
  EXPECT_NO_THROW(toolkit::blockingWait(proof.preload()));
  EXPECT_NO_THROW(toolkit::blockingWait(tone.preload()));
  EXPECT_TRUE(proof.isLoaded());
  EXPECT_TRUE(tone.isLoaded());
  EXPECT_FALSE(proof.loadFailed());
  EXPECT_FALSE(tone.loadFailed());
  EXPECT_EQ(told, 1);
  proof.loaded().removeListener(listener);
  // The programs read what their kernels declare.
  const auto proofProgram = toolkit::FragmentProgram::fromAsset("shaders/soft_proof.frag");
  // These counts change with the kernels' declarations: adding a uniform or an image to either
  // kernel means changing them here too.
  EXPECT_EQ(proofProgram.floatCount(), 19);
  EXPECT_EQ(proofProgram.samplerCount(), 5);
  const auto toneProgram = toolkit::FragmentProgram::fromAsset("shaders/tone_brush.frag");
  EXPECT_EQ(toneProgram.floatCount(), 5);
  EXPECT_EQ(toneProgram.samplerCount(), 2);
  proof.resetForTesting();
  tone.resetForTesting();
}

}  // namespace
}  // namespace kestrune
