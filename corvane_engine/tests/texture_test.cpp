/*
 * Exercises the flat C-style image, sampler and texture functions against known values. PNG bytes
 * are made in memory, decoded to float images and compared with hand-worked linear values. The
 * texture tests then push float images and raw bytes into small textures and check which uploads
 * are refused. Image and sampler tests call straight from the test thread, while texture work goes
 * through the fixture's render thread, where each texture is destroyed after its last use.
 * Refusals are checked by return value and, in several cases, by the text captured from stdout.
 */
#include <atomic>
#include <memory>
#include <vector>

#include <filament/Texture.h>
#include <filament/TextureSampler.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"

using namespace corvane::testing;

namespace {

// Pixels must be tightly packed, w * h * channels bytes, because the row stride passed on is w *
// channels. The encoder hands its output to a callback, which appends to the vector reached
// through ctx, so the result is complete even if it arrives in several pieces.
std::vector<uint8_t> encodePng(int w, int h, int channels, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, channels, pixels.data(), w * channels);
  return out;
}

TEST(ImageDecode, SrgbSamplesAreLinearisedAndAlphaIsKept) {
  // 2x1 RGBA: mid grey half transparent, then black and white opaque.
  const std::vector<uint8_t> rgba = {128, 128, 128, 128, 0, 255, 10, 255};
  const auto png = encodePng(2, 1, 4, rgba);

  TLinearImage* rgb = Image_decode(png.data(), png.size(), "ignored", false);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(Image_getChannels(rgb), 3u);
  EXPECT_EQ(Image_getWidth(rgb), 2u);
  EXPECT_EQ(Image_getHeight(rgb), 1u);
  const float* p = Image_getBytes(rgb);
  // 128/255 is about 0.502, on the power part of the sRGB curve: ((0.502 + 0.055) / 1.055)^2.4
  // gives 0.2159.
  EXPECT_NEAR(p[0], 0.2159f, 1e-4f);
  // With three channels the second pixel starts at index 3, so this is its red, not the first
  // pixel's alpha.
  EXPECT_FLOAT_EQ(p[3], 0.0f);
  EXPECT_FLOAT_EQ(p[4], 1.0f);
  // 10/255 is about 0.039, below the 0.04045 threshold of the sRGB curve, so the linear segment
  // applies: a plain division by 12.92, written here as a factor.
  EXPECT_NEAR(p[5], 10.0f / 255.0f * 0.07739938f, 1e-7f);
  Image_destroy(rgb);

  TLinearImage* withAlpha = Image_decode(png.data(), png.size(), nullptr, true);
  ASSERT_NE(withAlpha, nullptr);
  EXPECT_EQ(Image_getChannels(withAlpha), 4u);
  EXPECT_FLOAT_EQ(Image_getBytes(withAlpha)[3], 128.0f / 255.0f);  // alpha is not linearised
  Image_destroy(withAlpha);
  // Destroying null has to be harmless; returning from the call is the whole check.
  Image_destroy(nullptr);
}

TEST(ImageDecode, UndecodableDataIsNullWithTheSourceLocatedLine) {
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Image_decode(junk, sizeof junk, "x", true), nullptr);
  EXPECT_EQ(Image_decode(nullptr, 0, "x", true), nullptr);
  // The pattern must match the whole capture, so each of the two failed decodes has to log exactly
  // one line. The line number is left open so that edits to the source don't break the test.
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::MatchesRegex("(Error: texture_exports.cpp:[0-9]+ Failed to decode image\n){2}"));
}

TEST(ImageCreate, EmptyImageIsZeroFilled) {
  TLinearImage* image = Image_createEmpty(3, 2, 4);
  ASSERT_NE(image, nullptr);
  // 3 x 2 pixels of 4 channels make 24 floats.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(Image_getBytes(image)[i], 0.0f);
  Image_destroy(image);
}

struct AnisotropyCase {
  double value;
  float expected;
};
class SamplerAnisotropy : public ::testing::TestWithParam<AnisotropyCase> {};

// The stored exponent is read back as a power of two: 16 gives 4 and reads as 16, while 1000 has
// exponent 9, is capped at 7 and reads as 128. The sign is dropped, so -8 reads as 8, and 1 has
// exponent 0.
TEST_P(SamplerAnisotropy, StoresTheBase2ExponentUpTo7) {
  TTextureSampler* s = TextureSampler_create();
  TextureSampler_setAnisotropy(s, GetParam().value);
  EXPECT_EQ(s->getAnisotropy(), GetParam().expected);
  TextureSampler_destroy(s);
}

INSTANTIATE_TEST_SUITE_P(Values, SamplerAnisotropy,
                         ::testing::Values(AnisotropyCase{16.0, 16.0f}, AnisotropyCase{1000.0, 128.0f},
                                           AnisotropyCase{-8.0, 8.0f}, AnisotropyCase{1.0, 1.0f}));

TEST(Samplers, FilteringComparisonAndNullSetters) {
  using S = filament::TextureSampler;
  // The arguments are raw enum values in the order min filter, mag filter, then wrap S, T and R.
  // The last differs from the other two wraps so that a mixed-up order would show.
  TTextureSampler* s = TextureSampler_createWithFiltering(5, 1, 1, 1, 0);
  EXPECT_EQ(s->getMinFilter(), S::MinFilter::LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(s->getMagFilter(), S::MagFilter::LINEAR);
  EXPECT_EQ(s->getWrapModeS(), S::WrapMode::REPEAT);
  EXPECT_EQ(s->getWrapModeT(), S::WrapMode::REPEAT);
  EXPECT_EQ(s->getWrapModeR(), S::WrapMode::CLAMP_TO_EDGE);
  EXPECT_EQ(s->getAnisotropy(), 1.0f);
  EXPECT_EQ(s->getCompareMode(), S::CompareMode::NONE);
  TextureSampler_destroy(s);

  TTextureSampler* c = TextureSampler_createWithComparison(1, 3);
  EXPECT_EQ(c->getCompareMode(), S::CompareMode::COMPARE_TO_TEXTURE);
  EXPECT_EQ(c->getCompareFunc(), S::CompareFunc::G);
  EXPECT_EQ(c->getMinFilter(), S::MinFilter::NEAREST);
  TextureSampler_destroy(c);

  // Setters on a null sampler must return without touching it; there is nothing to compare
  // afterwards.
  TextureSampler_setMinFilter(nullptr, 1);
  TextureSampler_setAnisotropy(nullptr, 4.0);
  TextureSampler_setCompareMode(nullptr, 1, 1);
  TextureSampler_destroy(nullptr);
}

class TextureBuildTest : public EngineFixture {};

TEST_F(TextureBuildTest, BuildUnknownFormatGivesRgba8AndExternalLogs) {
  onRenderThread([this] {
    TTexture* t = Texture_build(engine, 8, 4, 1, 2, 0x10, 0, 0, 200);
    ASSERT_NE(t, nullptr);
    // Format 200 is not a known one, so the build falls back to 30 instead of failing. The 46
    // asked for below is known and comes back unchanged.
    EXPECT_EQ(Texture_getFormat(t), 30u);
    EXPECT_EQ(Texture_getWidth(t), 8u);
    EXPECT_EQ(Texture_getHeight(t), 4u);
    EXPECT_EQ(Texture_getDepth(t), 1u);
    EXPECT_EQ(Texture_getLevels(t), 2u);
    TTexture* rgba16f = Texture_build(engine, 2, 2, 1, 1, 0x10, 0, 0, 46);
    EXPECT_EQ(Texture_getFormat(rgba16f), 46u);
    ::testing::internal::CaptureStdout();
    // A -1 where the other builds pass 0 selects the external path. The capture is compared in
    // full, so the build may print nothing else.
    TTexture* external = Texture_build(engine, 4, 4, 1, 1, 0x10, -1, 0, 30);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Building external texture\n");
    EXPECT_NE(external, nullptr);
    Engine_destroyTexture(engine, t);
    Engine_destroyTexture(engine, rgba16f);
    Engine_destroyTexture(engine, external);
  });
}

TEST_F(TextureBuildTest, LoadImageChecksTheBufferFormat) {
  onRenderThread([this] {
    TTexture* t = Texture_build(engine, 2, 2, 1, 1, 0x10, 0, 0, 46);
    TLinearImage* image = Image_createEmpty(2, 2, 4);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Texture_loadImage(engine, t, image, 0, 7, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unsupported buffer format type : 0\n");
    // The same image is accepted once the buffer format is 6, so the refusal above came from the
    // format alone.
    EXPECT_TRUE(Texture_loadImage(engine, t, image, 6, 7, 0));  // RGBA floats
    Image_destroy(image);  // the upload holds its own share of the pixels
    const std::vector<uint8_t> bytes(16, 200);
    TTexture* small = Texture_build(engine, 2, 2, 1, 1, 0x10, 0, 0, 30);
    // A 2x2x1 region of 4-byte pixels needs exactly 16 bytes, the smallest buffer that passes.
    EXPECT_TRUE(Texture_setImage(engine, small, 0, bytes.data(), bytes.size(), 0, 0, 0, 2, 2, 1, 6, 0));
    // A region the buffer cannot fill, and one outside the level, upload nothing and say so.
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Texture_setImage(engine, small, 0, bytes.data(), 15, 0, 0, 0, 2, 2, 1, 6, 0));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("smaller than its 2x2x1 region"),
              std::string::npos);
    // 3 x 3 x 4 is 36 bytes, enough for the region, so the refusal can only come from the region
    // exceeding the 2x2 level.
    const std::vector<uint8_t> big(36, 200);
    EXPECT_FALSE(Texture_setImage(engine, small, 0, big.data(), big.size(), 0, 0, 0, 3, 3, 1, 6, 0));
    // Waiting for the driver here ends pending work before the textures are destroyed and the
    // local byte vectors go out of scope.
    Engine_flushAndWait(engine);
    Engine_destroyTexture(engine, t);
    Engine_destroyTexture(engine, small);
  });
}

// Pixels handed over are given back exactly once: after an upload the engine has read, and
// when it refuses one (a buffer too small for the region, a region outside the level).
TEST_F(TextureBuildTest, HandedPixelsAreGivenBackOnceWhateverTheUpload) {
  // The answer callback captures nothing, so it reaches its results through static storage. That
  // storage outlives the test, hence the clear before use.
  static Completions uploads;
  uploads.values.clear();
  struct Handed {
    std::vector<uint8_t> pixels;
    // Atomic because the release callback may run on a different thread from the one that reads
    // the count.
    std::atomic<int> released{0};
  };
  const auto release = [](void* context) { static_cast<Handed*>(context)->released.fetch_add(1); };
  const auto answer = [](bool ok) { uploads.add(ok ? 1 : 0); };
  TTexture* small = onRenderThread([this] { return Texture_build(engine, 2, 2, 1, 1, 0x10, 0, 0, 30); });
  struct Case {
    const char* what;
    // bytes is what is really allocated and size is what the engine is told; 16 against 15 makes
    // the buffer look one byte short.
    std::size_t bytes, size;
    uint32_t width;
    int64_t uploaded;
  };
  const Case cases[] = {
      {"a whole level", 16, 16, 2, 1},
      {"a buffer too small for its region", 16, 15, 2, 0},
      {"a region outside the level", 36, 36, 3, 0},
  };
  // Each context address is given to the engine, so it must not move when the vector grows;
  // holding the entries by pointer keeps it fixed.
  std::vector<std::unique_ptr<Handed>> handed;
  ::testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    handed.push_back(std::make_unique<Handed>());
    handed.back()->pixels.assign(c.bytes, 200);
    Texture_setImageHandedRenderThread(engine, small, 0, handed.back()->pixels.data(), c.size, 0, 0, 0, c.width,
                                       c.width, 1, 6, 0, release, handed.back().get(), answer);
  }
  // An answer does not prove that the pixels were given back. The flush and the drain that follow
  // let outstanding releases run before they are counted.
  ASSERT_TRUE(uploads.waitFor(std::size(cases)));
  onRenderThread([this] {
    Engine_flushAndWait(engine);
    return 0;
  });
  drain(thread);
  ::testing::internal::GetCapturedStdout();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Answers are matched to cases by index, which relies on them arriving in the order of the
    // calls.
    EXPECT_EQ(uploads.values[i], cases[i].uploaded) << cases[i].what;
    // Zero would mean pixels never given back, two a double release.
    EXPECT_EQ(handed[i]->released.load(), 1) << cases[i].what;
  }
  onRenderThread([this, small] {
    Engine_destroyTexture(engine, small);
    return 0;
  });
}

}  // namespace
