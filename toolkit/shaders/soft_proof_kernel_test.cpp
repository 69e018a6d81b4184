/*
 * Draws small rows of pixels through the soft proof shader and compares the resulting bytes with
 * values worked out by hand. The tests share four lookup cubes with simple formulas (identity, a
 * gamut split on red, and ink amounts), so the expected colours follow from arithmetic. One helper
 * registers the kernel, fills the uniforms and samplers, draws, and reads the row back. Mode 0 is
 * checked as the plain proof, 1 as the gamut warning, and 2 to 5 as single inks.
 */
#include "toolkit/shaders/soft_proof_kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {
namespace {

using Rgba = std::array<int, 4>;
using CubeColour = std::function<std::array<double, 3>(double r, double g, double b)>;

// A 512 x 512 cube texture: grid point (r, g, b) at column (b mod 8) x 64 + r, row
// (b div 8) x 64 + g, holding f of its colour.
Image cube(const CubeColour& f) {
  std::vector<std::uint8_t> px(512 * 512 * 4);
  for (int b = 0; b < 64; ++b) {
    for (int g = 0; g < 64; ++g) {
      for (int r = 0; r < 64; ++r) {
        const auto c = f(r / 63.0, g / 63.0, b / 63.0);
        // For example, r = 5, g = 2, b = 10 lands in column 2 x 64 + 5 = 133 and row 1 x 64 + 2 =
        // 66, so its bytes start at 4 x (512 x 66 + 133) = 135700.
        const std::size_t at = 4 * (512 * std::size_t((b / 8) * 64 + g) + std::size_t((b % 8) * 64 + r));
        // Clamping comes before scaling because a value outside 0..1 would not fit in a byte.
        for (int i = 0; i < 3; ++i) px[at + i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0, 1.0) * 255));
        px[at + 3] = 255;
      }
    }
  }
  return Image::fromPremultiplied(512, 512, std::move(px));
}

struct Tables {
  Image proof = cube([](double r, double g, double b) { return std::array<double, 3>{r, g, b}; });
  // Out of gamut where red is above one half.
  Image gamut = cube([](double r, double, double) {
    // The step falls between grid indices 31 (31/63 = 0.492) and 32 (0.508). Interpolation blends
    // the two there, so test colours should keep their red well away from one half.
    const double v = r > 0.5 ? 1 : 0;
    return std::array<double, 3>{v, v, v};
  });
  Image inkCmy = cube([](double r, double g, double b) { return std::array<double, 3>{1 - r, 1 - g, 1 - b}; });
  Image inkK = cube([](double r, double g, double b) {
    const double k = 1 - std::max({r, g, b});
    return std::array<double, 3>{k, k, k};
  });
};

const Tables& tables() {
  // Built on the first call and then shared, because each of the four cubes evaluates its function
  // at 262144 grid points.
  static const Tables t;
  return t;
}

// Each source pixel (premultiplied RGBA bytes) drawn through the kernel in `mode`.
std::vector<Rgba> proofed(const std::vector<Rgba>& source, int mode, std::array<double, 3> warning = {1, 0, 1},
                          double warningOpacity = 1) {
  registerSoftProofKernel();
  std::vector<std::uint8_t> px;
  // The bytes go in as they are, so callers must pass colour channels no larger than the alpha.
  for (const Rgba& p : source) px.insert(px.end(), {std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]), std::uint8_t(p[3])});
  const int w = static_cast<int>(source.size());
  const Image image = Image::fromPremultiplied(w, 1, std::move(px));
  auto shader = FragmentProgram::fromAsset("shaders/soft_proof.frag").fragmentShader();
  shader->setFloat(0, w);
  shader->setFloat(1, 1);
  shader->setFloat(2, mode);
  shader->setFloat(3, warningOpacity);
  // The uniforms are positional: the warning colour fills slots 4 to 6, and the inks fill 7 to 18
  // with three floats each.
  for (int i = 0; i < 3; ++i) shader->setFloat(4 + i, warning[i]);
  // Cyan, magenta, yellow and black inks.
  const double inks[12] = {0, 1, 1, 1, 0, 1, 1, 1, 0, 0.1, 0.1, 0.1};
  for (int i = 0; i < 12; ++i) shader->setFloat(7 + i, inks[i]);
  // Nearest sampling keeps neighbouring test colours in the one-row image from mixing.
  shader->setImageSampler(0, image, SamplerFilter::nearest);
  shader->setImageSampler(1, tables().proof);
  shader->setImageSampler(2, tables().gamut);
  shader->setImageSampler(3, tables().inkCmy);
  shader->setImageSampler(4, tables().inkK);
  const Image out = drawToImageSync(w, 1, [&](Canvas& canvas) {
    Paint paint;
    paint.shader = Shader::custom(shader);
    canvas.drawRect(Rect::fromLTWH(0, 0, w, 1), paint);
  });
  std::vector<Rgba> result;
  for (int x = 0; x < w; ++x) {
    const std::uint8_t* p = out.premultipliedData() + x * 4;
    result.push_back({p[0], p[1], p[2], p[3]});
  }
  return result;
}

void expectNear(const Rgba& actual, const Rgba& expected, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " channel " << i;
}

TEST(SoftProofKernelTest, AnIdentityProofGivesTheColourBackBetweenGridPoints) {
  // Black and white sit on the first and last grid points. The other two fall between points: red
  // 100 is at 100 x 63 / 255 = 24.7, so the result depends on interpolation on all three axes.
  const std::vector<Rgba> source = {{0, 0, 0, 255}, {255, 255, 255, 255}, {100, 37, 201, 255}, {13, 250, 128, 255}};
  const auto out = proofed(source, 0);
  for (std::size_t i = 0; i < source.size(); ++i) expectNear(out[i], source[i], 1, "identity");
}

TEST(SoftProofKernelTest, ProofedColoursComeFromTheTableAndKeepTheAlpha) {
  const std::vector<Rgba> source = {{64, 32, 16, 128}, {0, 0, 0, 0}};
  const auto out = proofed(source, 0);
  // Half alpha: the straight colour (128, 64, 32) proofed as itself, premultiplied again.
  expectNear(out[0], {64, 32, 16, 128}, 1, "half alpha");
  // The tolerance is 0 because a pixel without alpha has no straight colour to look up, and any
  // leftover colour byte would exceed its alpha.
  expectNear(out[1], {0, 0, 0, 0}, 0, "transparent");
}

TEST(SoftProofKernelTest, TheGamutWarningCoversOnlyColoursOutsideTheGamut) {
  const auto out = proofed({{230, 40, 40, 255}, {40, 200, 40, 255}}, 1);
  // Red 230 is 0.90, above the table's one half, while 40 is 0.16. At full opacity the warning
  // replaces the colour entirely.
  expectNear(out[0], {255, 0, 255, 255}, 1, "outside");
  expectNear(out[1], {40, 200, 40, 255}, 1, "inside");
  const auto half = proofed({{230, 40, 40, 255}}, 1, {1, 0, 1}, 0.5);
  // Halfway between colour and warning: (230 + 255) / 2 = 242.5, 40 / 2 = 20 and (40 + 255) / 2 =
  // 147.5.
  expectNear(half[0], {243, 20, 148, 255}, 2, "half covered");
}

TEST(SoftProofKernelTest, EachInkShowsAloneInItsColourOnWhite) {
  // (51, 102, 255): cyan 0.8, magenta 0.6, yellow 0, black 0.
  const std::vector<Rgba> source = {{51, 102, 255, 255}};
  // An ink of amount a takes a x (1 - ink colour) off white. Cyan 0.8 leaves red at 0.2 x 255 =
  // 51, and magenta 0.6 leaves green at 0.4 x 255 = 102.
  expectNear(proofed(source, 2)[0], {51, 255, 255, 255}, 2, "cyan");
  expectNear(proofed(source, 3)[0], {255, 102, 255, 255}, 2, "magenta");
  expectNear(proofed(source, 4)[0], {255, 255, 255, 255}, 1, "yellow");
  // Grey 0.2: black ink 0.8 of (0.1, 0.1, 0.1) on white.
  expectNear(proofed({{51, 51, 51, 255}}, 5)[0], {71, 71, 71, 255}, 2, "black");
}

}  // namespace
}  // namespace toolkit
