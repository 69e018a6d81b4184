/*
 * Tones a single pixel through the real shader and checks the bytes that come back. The helper
 * builds a 1 x 1 source and a 1 x 1 stroke, so each case depends only on coverage, mode, range and
 * exposure.
 */
#include "toolkit/shaders/tone_brush_kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {
namespace {

using Rgba = std::array<int, 4>;

// One pixel toned with the brush's coverage as alpha.
Rgba toned(Rgba source, int coverage, int mode, int range, double exposure) {
  registerToneBrushKernel();
  const Image image =
      Image::fromPremultiplied(1, 1, {std::uint8_t(source[0]), std::uint8_t(source[1]), std::uint8_t(source[2]),
                                      std::uint8_t(source[3])});
  const auto c = static_cast<std::uint8_t>(coverage);
  // The coverage is repeated in the colour channels to keep the texel validly premultiplied; the
  // kernel reads just its alpha.
  const Image stroke = Image::fromPremultiplied(1, 1, {c, c, c, c});
  auto shader = FragmentProgram::fromAsset("shaders/tone_brush.frag").fragmentShader();
  shader->setFloat(0, 1);
  shader->setFloat(1, 1);
  shader->setFloat(2, mode);
  shader->setFloat(3, range);
  shader->setFloat(4, exposure);
  shader->setImageSampler(0, image);
  shader->setImageSampler(1, stroke);
  const Image out = drawToImageSync(1, 1, [&](Canvas& canvas) {
    Paint paint;
    paint.shader = Shader::custom(shader);
    canvas.drawRect(Rect::fromLTWH(0, 0, 1, 1), paint);
  });
  const std::uint8_t* p = out.premultipliedData();
  return {p[0], p[1], p[2], p[3]};
}

TEST(ToneBrushKernelTest, DodgeLightensAndBurnDarkensUnderTheStroke) {
  const Rgba grey{128, 128, 128, 255};
  struct Case {
    const char* what;
    int coverage, mode, range;
    double exposure;
    int expected;
  };
  // Mid grey belongs wholly to the midtones and a quarter to the shadows and the highlights.
  const Case cases[] = {
      {"no stroke", 0, 0, 1, 1, 128},
      {"no exposure", 255, 1, 1, 0, 128},
      {"dodge midtones", 255, 0, 1, 0.5, 191},
      {"burn midtones", 255, 1, 1, 0.5, 64},
      {"half a stroke", 128, 1, 1, 0.5, 96},
      {"burn shadows", 255, 1, 0, 1, 96},
      {"dodge highlights", 255, 0, 2, 1, 160},
  };
  // Grey 128 has luminance 0.502. Burning the shadows at full exposure weighs 0.498 squared =
  // 0.248 and gives 128 x 0.752 = 96; dodging the highlights weighs 0.252 and gives 128 + 127 x
  // 0.252 = 160.
  for (const Case& c : cases) {
    const Rgba out = toned(grey, c.coverage, c.mode, c.range, c.exposure);
    EXPECT_NEAR(out[0], c.expected, 2) << c.what;
    // The same amount applies to each channel, so a grey must stay grey.
    EXPECT_EQ(out[0], out[2]) << c.what;
    EXPECT_EQ(out[3], 255) << c.what;
  }
}

TEST(ToneBrushKernelTest, TheRangeDecidesWhatChangesAndTheAlphaStays) {
  // Burning the highlights leaves black alone; dodging the shadows leaves white alone.
  EXPECT_EQ(toned({0, 0, 0, 255}, 255, 1, 2, 1)[0], 0);
  EXPECT_EQ(toned({255, 255, 255, 255}, 255, 0, 0, 1)[0], 255);
  // A half-transparent pixel stays premultiplied at its alpha.
  const Rgba half = toned({64, 64, 64, 128}, 255, 1, 1, 0.5);
  EXPECT_EQ(half[3], 128);
  // The straight value is 64 / 128 = 0.5, whose midtone weight is 1. Exposure 0.5 halves it to
  // 0.25, and 0.25 x 128 = 32.
  EXPECT_NEAR(half[0], 32, 2);
  // Exact equality holds because the kernel returns early at zero alpha.
  EXPECT_EQ(toned({0, 0, 0, 0}, 255, 0, 1, 1), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace toolkit
