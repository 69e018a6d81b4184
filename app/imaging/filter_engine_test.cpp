#include "app/imaging/filter_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/shader_wrappers.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

// Every pixel its own opaque colour, varying smoothly.
Image ramp(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
      p[3] = 255;
    }
  }
  return Image::fromPremultiplied(w, h, px);
}

// Left half black, right half white, opaque.
Image step(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 255);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      for (int k = 0; k < 3; ++k) px[(static_cast<std::size_t>(y) * w + x) * 4 + k] = 0;
    }
  }
  return Image::fromPremultiplied(w, h, px);
}

const std::uint8_t* pixel(const Image& image, int x, int y) {
  return image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
}

int largestDifference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  int worst = 0;
  for (std::size_t i = 0; i < a.byteCount(); ++i) {
    worst = std::max(worst, std::abs(int(a.premultipliedData()[i]) - int(b.premultipliedData()[i])));
  }
  return worst;
}

void expectCopy(const Image& out, const Image& in) {
  EXPECT_FALSE(out.sharesPixelsWith(in));
  EXPECT_EQ(out.premultipliedBytes(), in.premultipliedBytes());
}

TEST(FilterEnginePinch, AmountZeroAndPointsAtTheRadiusStay) {
  const Image image = ramp(48, 32);
  expectCopy(await(FilterEngine::pinch(image, 0)), image);
  // r = 16 about (24, 16): with any amount, pixels whose distance from the centre is r or more
  // keep their colour; the disc's inside moves.
  for (double amount : {0.6, -0.6}) {
    const Image out = await(FilterEngine::pinch(image, amount));
    int changedInside = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 48; ++x) {
        const double d = std::hypot(x + 0.5 - 24, y + 0.5 - 16);
        // The mesh is linear between its vertices: leave a cell's width of slack at the rim.
        if (d >= 16 + 1.2) {
          for (int k = 0; k < 4; ++k) ASSERT_EQ(pixel(out, x, y)[k], pixel(image, x, y)[k]) << x << "," << y;
        } else if (d < 12) {
          changedInside += std::abs(int(pixel(out, x, y)[0]) - int(pixel(image, x, y)[0])) > 2;
        }
      }
    }
    EXPECT_GT(changedInside, 50) << amount;
  }
}

TEST(FilterEnginePinch, PositiveAmountsEnlargeTheCentre) {
  // A small dot in the middle grows under a positive pinch and shrinks under a negative one.
  std::vector<std::uint8_t> px(64 * 64 * 4, 0);
  for (int y = 28; y < 36; ++y) {
    for (int x = 28; x < 36; ++x) std::fill_n(&px[(y * 64 + x) * 4], 4, 255);
  }
  const Image dot = Image::fromPremultiplied(64, 64, px);
  auto covered = [](const Image& image) {
    int n = 0;
    for (std::size_t i = 3; i < image.byteCount(); i += 4) n += image.premultipliedData()[i] > 127;
    return n;
  };
  EXPECT_GT(covered(await(FilterEngine::pinch(dot, 0.5))), covered(dot) * 3 / 2);
  EXPECT_LT(covered(await(FilterEngine::pinch(dot, -0.5))), covered(dot) * 2 / 3);
}

TEST(FilterEngineWave, AmplitudeZeroOnlyResamplesAndShortWavelengthsCountAsOne) {
  const Image image = ramp(40, 24);
  EXPECT_LE(largestDifference(await(FilterEngine::wave(image, 0, 30)), image), 1);
  EXPECT_EQ(await(FilterEngine::wave(image, 3, 0.5)).premultipliedBytes(),
            await(FilterEngine::wave(image, 3, 1)).premultipliedBytes());
  // A real wave moves the rows: the column at a quarter wavelength shifts down by the amplitude.
  const Image waved = await(FilterEngine::wave(image, 4, 32));
  EXPECT_NEAR(pixel(waved, 8, 12)[1], pixel(image, 8, 8)[1], 2);
}

TEST(FilterEnginePixelate, SmallImagesBecomeOneCellAndCellsOfOneCopy) {
  const Image image = ramp(10, 10);
  const Image one = await(FilterEngine::pixelate(image, 16));
  ASSERT_EQ(one.width(), 10);
  ASSERT_EQ(one.height(), 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      for (int k = 0; k < 4; ++k) ASSERT_EQ(pixel(one, x, y)[k], pixel(one, 0, 0)[k]);
    }
  }
  expectCopy(await(FilterEngine::pixelate(image, 1)), image);
  // 30 x 20 with cells of 10: 3 x 2 blocks, each flat.
  const Image blocks = await(FilterEngine::pixelate(ramp(30, 20), 10));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      ASSERT_EQ(pixel(blocks, x, y)[0], pixel(blocks, x / 10 * 10, y / 10 * 10)[0]);
    }
  }
  EXPECT_NE(pixel(blocks, 0, 0)[0], pixel(blocks, 29, 0)[0]);
}

TEST(FilterEngineBlur, SigmaAtMostOneHundredthCopies) {
  const Image image = step(24, 8);
  expectCopy(await(FilterEngine::gaussianBlur(image, 0.01)), image);
  const Image blurred = await(FilterEngine::gaussianBlur(image, 0.011));
  EXPECT_EQ(blurred.width(), 24);
  const Image wide = await(FilterEngine::gaussianBlur(image, 3));
  EXPECT_GT(pixel(wide, 11, 4)[0], 40);   // white leaks into the black side
  EXPECT_LT(pixel(wide, 12, 4)[0], 215);  // and black into the white
  EXPECT_EQ(pixel(wide, 0, 4)[3], 255);   // clamped edges: nothing fades out at the border
  EXPECT_EQ(pixel(wide, 23, 0)[3], 255);
  expectCopy(await(FilterEngine::unsharpMask(image, 0.001, 2, 0)), image);
  expectCopy(await(FilterEngine::highPass(image, 0.01)), image);
}

TEST(FilterEngineBlur, AboveOneHundredthItGoesThroughTheBlur) {
  // A true kernel that narrow changes no byte, so the path shows through the size limit: the
  // copy takes any image, the blur refuses one above the largest side.
  const Image tall = Image::fromPremultiplied(1, FilterEngine::kMaxSide + 1,
                                              std::vector<std::uint8_t>(std::size_t(FilterEngine::kMaxSide + 1) * 4));
  EXPECT_EQ(await(FilterEngine::gaussianBlur(tall, 0.01)).height(), FilterEngine::kMaxSide + 1);
  EXPECT_THROW(await(FilterEngine::gaussianBlur(tall, 0.011)), FilterRefusal);
  std::vector<std::uint8_t> px(9 * 9 * 4, 0);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  std::fill_n(&px[(4 * 9 + 4) * 4], 3, 255);
  const Image dot = Image::fromPremultiplied(9, 9, px);
  const Image clearly = await(FilterEngine::gaussianBlur(dot, 1));
  EXPECT_LT(pixel(clearly, 4, 4)[0], 255);
  EXPECT_GT(pixel(clearly, 5, 4)[0], 0);
}

TEST(FilterEngineBlur, GivesTheBytesOfDrawingTheImageThroughABlurFilter) {
  // Translucent, uneven pixels on odd sizes, some narrower than the kernel, at sigmas of the
  // true kernel and of the three boxes.
  struct Case {
    int w, h;
    double sigma;
  };
  for (const Case& c : {Case{37, 23, 0.7}, Case{37, 23, 1.7}, Case{37, 23, 2.0}, Case{41, 19, 5.3}, Case{1, 9, 3},
                        Case{9, 1, 1.2}, Case{3, 2, 8}}) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(c.w) * c.h * 4);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      state = state * 1664525u + 1013904223u;
      const int a = static_cast<int>(state >> 24);
      for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(a * static_cast<int>((state >> (k * 8)) & 255) / 255);
      px[i + 3] = static_cast<std::uint8_t>(a);
    }
    const Image image = Image::fromPremultiplied(c.w, c.h, px);
    const Image drawn = toolkit::drawToImageSync(c.w, c.h, [&](toolkit::Canvas& canvas) {
      toolkit::Paint paint;
      paint.filterQuality = toolkit::FilterQuality::high;
      paint.imageFilter = toolkit::ImageFilter::blur(c.sigma, c.sigma, toolkit::TileMode::clamp);
      canvas.drawImage(image, {0, 0}, paint);
    });
    const Image blurred = await(FilterEngine::gaussianBlur(image, c.sigma));
    ASSERT_EQ(blurred.byteCount(), drawn.byteCount()) << c.w << " x " << c.h;
    EXPECT_EQ(blurred.premultipliedBytes(), drawn.premultipliedBytes()) << c.w << " x " << c.h << " sigma " << c.sigma;
    EXPECT_GT(largestDifference(blurred, image), 0) << c.w << " x " << c.h << " sigma " << c.sigma;
  }
}

struct ProgramFallbackTest : ::testing::Test {
  void TearDown() override {
    HighPassShader::instance().resetForTesting();
    UnsharpMaskShader::instance().resetForTesting();
    StylizeShader::instance().resetForTesting();
  }
  static ShaderWrapper::ProgramLoader failing() {
    return [](const std::string& asset) -> toolkit::FragmentProgram { throw std::runtime_error("no " + asset); };
  }
};

TEST_F(ProgramFallbackTest, AMissingProgramGivesACopyAndOneLogLine) {
  HighPassShader::instance().resetForTesting(failing());
  UnsharpMaskShader::instance().resetForTesting(failing());
  StylizeShader::instance().resetForTesting(failing());
  const Image image = step(16, 8);
  toolkit::testing::CapturedLog log;
  expectCopy(await(FilterEngine::highPass(image, 2)), image);
  EXPECT_EQ(log.count("highPass: program shaders/high_pass.frag is not available"), 1);
  expectCopy(await(FilterEngine::highPass(image, 2)), image);  // the remembered failure too
  EXPECT_EQ(log.count("highPass: program shaders/high_pass.frag is not available"), 2);
  expectCopy(await(FilterEngine::unsharpMask(image, 1, 2, 0)), image);
  EXPECT_EQ(log.count("unsharpMask: program shaders/unsharp_mask.frag is not available"), 1);
  expectCopy(await(FilterEngine::stylize(image, true, 1)), image);
  EXPECT_EQ(log.count("stylize: program shaders/stylize.frag is not available"), 1);
}

TEST_F(ProgramFallbackTest, WithTheirProgramsTheShaderOperationsDraw) {
  HighPassShader::instance().resetForTesting();
  // A flat image has no detail: mid grey at full alpha.
  std::vector<std::uint8_t> px(12 * 12 * 4, 200);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  const Image flat = Image::fromPremultiplied(12, 12, px);
  const Image detail = await(FilterEngine::highPass(flat, 3));
  EXPECT_NEAR(pixel(detail, 6, 6)[0], 128, 1);
  EXPECT_EQ(pixel(detail, 6, 6)[3], 255);
  // Unsharp masking steepens the step: the dark side next to it gets darker than it was blurred.
  const Image image = step(24, 8);
  const Image sharp = await(FilterEngine::unsharpMask(image, 1, 2, 0));
  EXPECT_EQ(sharp.premultipliedBytes(), image.premultipliedBytes());  // already as sharp as it gets
  const Image soft = await(FilterEngine::gaussianBlur(image, 1.5));
  const Image resharpened = await(FilterEngine::unsharpMask(soft, 2, 1.5, 0));
  EXPECT_LT(pixel(resharpened, 10, 4)[0], pixel(soft, 10, 4)[0]);
  EXPECT_GT(pixel(resharpened, 13, 4)[0], pixel(soft, 13, 4)[0]);
  // Find edges: white where flat, dark along the step.
  const Image edges = await(FilterEngine::stylize(image, false, 1));
  EXPECT_EQ(pixel(edges, 2, 4)[0], 255);
  EXPECT_LT(pixel(edges, 12, 4)[0], 128);
}

TEST(FilterEngineLimits, RefusesImagesAboveTheLargestSideBeforeDrawing) {
  const Image tall = Image::fromPremultiplied(1, FilterEngine::kMaxSide + 1,
                                              std::vector<std::uint8_t>(std::size_t(FilterEngine::kMaxSide + 1) * 4));
  for (auto& operation : std::vector<std::function<QCoro::Task<Image>()>>{
           [&] { return FilterEngine::gaussianBlur(tall, 2); },
           [&] { return FilterEngine::pixelate(tall, 4); },
           [&] { return FilterEngine::pinch(tall, 0.5); },
           [&] { return FilterEngine::wave(tall, 2, 20); },
       }) {
    try {
      await(operation());
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& refusal) {
      EXPECT_EQ(refusal.message(), "This filter could not read the layer - try again");
    }
  }
  // The largest side itself is fine.
  const Image edge = Image::fromPremultiplied(1, FilterEngine::kMaxSide,
                                              std::vector<std::uint8_t>(std::size_t(FilterEngine::kMaxSide) * 4));
  EXPECT_EQ(await(FilterEngine::pixelate(edge, 4)).height(), FilterEngine::kMaxSide);
}

}  // namespace
}  // namespace kestrune
