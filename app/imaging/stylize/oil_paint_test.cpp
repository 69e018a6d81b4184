/*
 * Tests the oil paint filter from the slider conversion up to whole runs. The flow field is
 * checked against flowOracle, the same calculation written out a second time, and against a few
 * shapes whose direction is known beforehand. The painted result is compared with stored golden
 * images, and single passes are drawn in bands of several heights that must give equal bytes. The
 * shader wrapper is one shared instance, so the tests that touch it use a fixture that resets it
 * after each of them.
 */
#include "app/imaging/stylize/oil_paint.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <stdexcept>

#include "app/imaging/kernels/band_pass.h"
#include "app/imaging/shader_wrappers.h"
#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "toolkit/testing/golden_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

// Rings around a point, a band of diagonal stripes and a transparent corner: strokes of every
// direction and an edge against transparency.
Bytes paintingPicture(int w, int h) {
  Bytes px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      // Rings 9 pixels apart, light for the first 4.5, around a point off the middle, so the
      // picture is not symmetric.
      const double r = std::hypot(x - w * 0.35, y - h * 0.4);
      const bool ring = std::fmod(r, 9.0) < 4.5;
      // Each stripe covers five values of x + y: 0 to 4 is light, 5 to 9 dark.
      const bool stripe = ((x + y) / 5) % 2 == 0;
      // At 48 x 48 this clears the pixels with x above 36 and y below 12; the stripes fill the
      // rows below 32.
      const int a = (x > w * 3 / 4 && y < h / 4) ? 0 : 255;
      const int red = y > h * 2 / 3 ? (stripe ? 230 : 40) : (ring ? 210 : 60);
      const int green = y > h * 2 / 3 ? 90 : (ring ? 160 : 30);
      // Runs from 0 at the left to 255 at the right; the max avoids a division by zero for an
      // image one pixel wide.
      const int blue = (x * 255) / std::max(w - 1, 1);
      // Colours are multiplied by alpha, as premultiplied bytes require, so the clear corner is
      // zero in all channels.
      p[0] = std::uint8_t(red * a / 255), p[1] = std::uint8_t(green * a / 255), p[2] = std::uint8_t(blue * a / 255);
      p[3] = std::uint8_t(a);
    }
  }
  return px;
}

// The flow field written out directly: single-precision planes, the direction in double.
Bytes flowOracle(const Bytes& px, int w, int h, double sigma) {
  // Repeats the edge pixel for coordinates outside, both for the gradients and for the smoothing.
  auto clampAt = [&](const std::vector<float>& v, int x, int y) {
    return v[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
  };
  std::vector<float> lum(std::size_t(w) * h);
  for (std::size_t i = 0; i < lum.size(); ++i) {
    lum[i] = (0.299f * px[i * 4] + 0.587f * px[i * 4 + 1] + 0.114f * px[i * 4 + 2]) / 255.0f;
  }
  std::vector<float> planes[3];
  for (auto& p : planes) p.resize(lum.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float gx = clampAt(lum, x + 1, y - 1) + 2 * clampAt(lum, x + 1, y) + clampAt(lum, x + 1, y + 1) -
                       (clampAt(lum, x - 1, y - 1) + 2 * clampAt(lum, x - 1, y) + clampAt(lum, x - 1, y + 1));
      const float gy = clampAt(lum, x - 1, y + 1) + 2 * clampAt(lum, x, y + 1) + clampAt(lum, x + 1, y + 1) -
                       (clampAt(lum, x - 1, y - 1) + 2 * clampAt(lum, x, y - 1) + clampAt(lum, x + 1, y - 1));
      // The planes hold the xx, xy and yy products, in the order in which they are read back
      // below.
      planes[0][std::size_t(y) * w + x] = gx * gx;
      planes[1][std::size_t(y) * w + x] = gx * gy;
      planes[2][std::size_t(y) * w + x] = gy * gy;
    }
  }
  // A sigma of 5.3 gives radius 16. There is no upper limit here, so the oracle suits small sigmas
  // only.
  const int r = std::max(int(std::ceil(3 * sigma)), 1);
  std::vector<float> weight(2 * r + 1);
  float total = 0;
  // The total adds up the weights after they are rounded to float, as the filter does, so both
  // divide by the same number.
  for (int i = -r; i <= r; ++i) total += weight[i + r] = float(std::exp(-double(i * i) / (2 * sigma * sigma)));
  for (float& v : weight) v /= total;
  for (auto& plane : planes) {
    // The horizontal result goes to its own buffer, so the vertical pass reads only finished rows.
    std::vector<float> across(plane.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += double(weight[i + r]) * clampAt(plane, x + i, y);
        across[std::size_t(y) * w + x] = float(s);
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += double(weight[i + r]) * clampAt(across, x, y + i);
        plane[std::size_t(y) * w + x] = float(s);
      }
    }
  }
  Bytes out(px.size());
  for (std::size_t i = 0; i < lum.size(); ++i) {
    const double xx = planes[0][i], xy = planes[1][i], yy = planes[2][i];
    const double e = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy);
    const double l1 = (xx + yy + e) / 2, l2 = (xx + yy - e) / 2;
    double tx = l1 - xx, ty = -xy;
    // Reached by flat areas and by exactly vertical edges, where the vector has no length; both
    // get the vertical direction.
    if (tx * tx + ty * ty < 1e-12) tx = 0, ty = 1;
    const double phi = std::atan2(ty, tx);
    const double a = l1 + l2 > 1e-9 ? std::clamp((l1 - l2) / (l1 + l2), 0.0, 1.0) : 0.0;
    // No clamp is needed, since half a cosine plus 0.5 stays within 0..1.
    out[i * 4] = std::uint8_t(std::lround((std::cos(2 * phi) * 0.5 + 0.5) * 255));
    out[i * 4 + 1] = std::uint8_t(std::lround((std::sin(2 * phi) * 0.5 + 0.5) * 255));
    out[i * 4 + 2] = std::uint8_t(std::lround(a * 255));
    out[i * 4 + 3] = 255;
  }
  return out;
}

// A QImage made over outside memory does not own it, and the local bytes go when this function
// returns. The copy gives the result pixels of its own.
QImage asQImage(const toolkit::Image& image) {
  const Bytes bytes = image.premultipliedBytes();
  return QImage(bytes.data(), image.width(), image.height(), image.width() * 4, QImage::Format_RGBA8888_Premultiplied)
      .copy();
}

TEST(OilPaintParams, FromTheSliders) {
  const OilPaintParams p = OilPaintParams::from(5, 3, 2, 4, true, 30, 7, 12, -6, 2);
  EXPECT_DOUBLE_EQ(p.stylizationLength, 14);   // (5 x 1.2 + 1) x 2
  EXPECT_DOUBLE_EQ(p.cleanlinessLength, 16);   // (3 x 2 + 2) x 2
  EXPECT_DOUBLE_EQ(p.flowSigma, 12);           // (2 x 2 + 2) x 2
  EXPECT_DOUBLE_EQ(p.bristleDetail, 0.4);
  EXPECT_TRUE(p.lighting);
  EXPECT_DOUBLE_EQ(p.angle, 30);
  EXPECT_DOUBLE_EQ(p.shine, 0.7);
  EXPECT_DOUBLE_EQ(p.shiftX, -12);
  EXPECT_DOUBLE_EQ(p.shiftY, 6);
  EXPECT_DOUBLE_EQ(p.inverseThickness, 0.25);  // 1 / (2 x 2)
  // The floors: lengths of 1, a sigma of 0.5, a thickness of at least half a pixel per unit.
  const OilPaintParams small = OilPaintParams::from(0, 0, 0, 0, false, 0, 0, 0, 0, 0.1);
  EXPECT_DOUBLE_EQ(small.stylizationLength, 1);
  EXPECT_DOUBLE_EQ(small.cleanlinessLength, 1);
  EXPECT_DOUBLE_EQ(small.flowSigma, 0.5);
  // 1 / (0.5 x 0.1): a scale of 0 counts as 0.5.
  EXPECT_DOUBLE_EQ(small.inverseThickness, 20);
}

TEST(OilFlowField, MatchesADirectStructureTensorWithinOneStep) {
  struct Case {
    int w, h;
    double sigma;
  };
  for (const Case& c : {Case{48, 48, 2}, Case{37, 21, 0.5}, Case{25, 40, 5.3}, Case{3, 1, 1}}) {
    // The 3 x 1 case is too small for the drawn picture and takes random pixels. With a single
    // row, every vertical neighbour is the pixel itself.
    const Bytes px = c.w > 10 ? paintingPicture(c.w, c.h) : randomImage(c.w, c.h, 3);
    const Bytes got = oilFlowField(px, c.w, c.h, c.sigma);
    const Bytes want = flowOracle(px, c.w, c.h, c.sigma);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    // Looks at the largest difference in any byte, so one bad pixel is not averaged away.
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, 1) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
  // A flat area: direction (0, 1), no anisotropy.
  const Bytes flat(16 * 9 * 4, 200);
  const Bytes field = oilFlowField(flat, 16, 9, 3);
  // The doubled angle is 180 degrees: its cosine of -1 packs to 0, and its sine of about 0 to
  // 127.5, rounded to 128.
  for (std::size_t i = 0; i < field.size(); i += 4) ASSERT_EQ(Bytes(&field[i], &field[i] + 4), (Bytes{0, 128, 0, 255}));
  // An opaque shape against transparency is a strong edge: a vertical one orients vertically.
  Bytes half(20 * 10 * 4, 0);
  // The left ten columns are opaque white and the rest is clear, so the edge runs between columns
  // 9 and 10.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) std::fill_n(&half[(y * 20 + x) * 4], 4, 255);
  }
  const Bytes edge = oilFlowField(half, 20, 10, 1);
  // The first pixel right of the edge, in a middle row.
  const std::uint8_t* at = &edge[(5 * 20 + 10) * 4];
  EXPECT_EQ(at[0], 0);    // cos 2 phi = -1: phi = +-90 degrees, along the edge
  EXPECT_GT(at[2], 240);  // strongly oriented
}

TEST(OilFlowField, IsWorkedOutAtMost768PixelsAcross) {
  struct Case {
    int w, h, fw, fh;
  };
  // 3000 x 1500 shrinks by 0.256, 700 x 300 is already small enough and keeps its size, and 5 x
  // 2000 shrinks by 0.384, where 5 becomes 1.92 and rounds to 2.
  for (const Case& c : {Case{3000, 1500, 768, 384}, Case{700, 300, 700, 300}, Case{5, 2000, 2, 768}}) {
    const toolkit::Image image = toolkit::Image::fromPremultiplied(c.w, c.h, Bytes(std::size_t(c.w) * c.h * 4, 255));
    const toolkit::Image flow = await(flowImage(image, 4));
    EXPECT_EQ(flow.width(), c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(flow.height(), c.fh) << c.w << "x" << c.h;
  }
  // At its own size the field is the bytes' own.
  const Bytes px = paintingPicture(48, 48);
  // At 48 x 48 the picture is redrawn at its own size and has to come through with its bytes
  // unchanged, or the fields would differ.
  const toolkit::Image flow = await(flowImage(toolkit::Image::fromPremultiplied(48, 48, px), 0.1));
  EXPECT_EQ(flow.premultipliedBytes(), oilFlowField(px, 48, 48, 0.5));  // sigma held at 0.5
  EXPECT_THROW(await(flowImage(toolkit::Image(), 2)), FilterRefusal);
}

struct OilPaintTest : ::testing::Test {
  // The instance lives as long as the process, so a loader or a failure left in it by one test
  // would reach the next.
  void TearDown() override { OilPaintShader::instance().resetForTesting(); }
};

TEST_F(OilPaintTest, PaintsTheGoldenImages) {
  const toolkit::Image image = toolkit::Image::fromPremultiplied(48, 48, paintingPicture(48, 48));
  // One set has no light and the other has light, a coarser scale and a shifted origin, so both
  // sides of the lighting switch are painted.
  const OilPaintParams plain = OilPaintParams::from(4, 3, 1, 6, false, 0, 0, 0, 0, 1);
  const OilPaintParams lit = OilPaintParams::from(6, 2, 2, 8, true, 135, 8, 3, 3, 1);
  const toolkit::Image a = await(oilPaint(image, plain, FilterRunContext{}));
  const toolkit::Image b = await(oilPaint(image, lit, FilterRunContext{}));
  ASSERT_EQ(a.width(), 48);
  ASSERT_EQ(a.height(), 48);
  // Two plain checks before the golden files: the filter changes the picture, and the parameters
  // matter.
  EXPECT_NE(a.premultipliedBytes(), image.premultipliedBytes());
  EXPECT_NE(a.premultipliedBytes(), b.premultipliedBytes());
  toolkit::testing::expectMatchesGolden(asQImage(a), QString(VELLICOR_TESTDATA_DIR) + "/oil_paint_plain.png");
  toolkit::testing::expectMatchesGolden(asQImage(b), QString(VELLICOR_TESTDATA_DIR) + "/oil_paint_lit.png");
  // The same run twice gives the same bytes.
  EXPECT_EQ(await(oilPaint(image, lit, FilterRunContext{})).premultipliedBytes(), b.premultipliedBytes());
}

TEST_F(OilPaintTest, BandsOfAnySizeGiveTheSameBytes) {
  const int w = 40, h = 53;
  const toolkit::Image image = toolkit::Image::fromPremultiplied(w, h, paintingPicture(w, h));
  const OilPaintParams params = OilPaintParams::from(5, 4, 1, 7, true, 60, 6, 2, 1, 1);
  const toolkit::Image noise = await(FrostNoiseTexture::instance().ensure());
  const toolkit::Image flow = await(flowImage(image, params.flowSigma));
  // Called by hand because this test builds shaders directly instead of going through oilPaint,
  // which waits for the program itself.
  await(OilPaintShader::instance().preload());
  for (int pass : {0, 1}) {
    auto shaderFor = [&](double top) { return OilPaintShader::instance().build(flow, image, noise, params, pass, top); };
    // A limit of w x h pixels lets the whole image be one band, the yardstick for the smaller
    // ones.
    const Bytes whole = await(drawInBands(h, w, w * h, FilterRunContext{}, shaderFor)).premultipliedBytes();
    // 53 rows do not divide evenly by 7 or 20, so the last band is a short one (4 and 13 rows). A
    // shader that took its row from the band instead of the image would show up here.
    for (int rows : {1, 7, 20}) {
      EXPECT_EQ(await(drawInBands(h, w, w * rows, FilterRunContext{}, shaderFor)).premultipliedBytes(), whole)
          << "pass " << pass << ", bands of " << rows << " rows";
    }
  }
  // The uniform slots.
  const auto shader = OilPaintShader::instance().build(flow, image, noise, params, 1, 7);
  ASSERT_TRUE(shader);
  // From the sliders above: 5 x 1.2 + 1 = 7 for the strokes, 8 taps, 7 / 10 bristle, 4 x 2 + 2 =
  // 10 for the clean-up, 60 degrees as pi / 3, and the origin (2, 1) negated. The first four are
  // the image size, the band's top row 7 and pass 1.
  const double want[15] = {40, 53, 7, 1, 7, 8, 0.7, 10, std::cos(M_PI / 3), -std::sin(M_PI / 3), 0.6, 1, -2, -1, 1};
  for (int i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(shader->floatAt(i), float(want[i])) << "slot " << i;
  EXPECT_EQ(shader->samplerAt(1).filter(), toolkit::SamplerFilter::linear);
  EXPECT_EQ(shader->samplerAt(2).filter(), toolkit::SamplerFilter::nearest);
}

TEST_F(OilPaintTest, RefusesAndCancels) {
  const toolkit::Image image = toolkit::Image::fromPremultiplied(30, 20, paintingPicture(30, 20));
  const OilPaintParams params = OilPaintParams::from(2, 2, 1, 5, false, 0, 0, 0, 0, 1);
  // Cancelled after the flow field, and before a band of either pass.
  for (int stopAt : {1, 2, 3}) {
    int asked = 0;
    EXPECT_THROW(await(oilPaint(image, params, FilterRunContext{[&] { return ++asked == stopAt; }})),
                 FilterCancelledSignal)
        << stopAt;
    // An exact count also shows that nothing asks again once the answer was yes.
    EXPECT_EQ(asked, stopAt);
  }
  try {
    await(oilPaint(toolkit::Image(), params, FilterRunContext{}));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
  // A program that fails to load refuses this run and every later one, without loading again.
  int loads = 0;
  // The replacement loader counts its calls and always throws, standing for a program that cannot
  // be loaded.
  OilPaintShader::instance().resetForTesting([&](const std::string&) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("missing asset");
  });
  // The second run must give the same refusal from the remembered failure; the count of 1 shows
  // that the loader was not called again.
  for (int run = 0; run < 2; ++run) {
    try {
      await(oilPaint(image, params, FilterRunContext{}));
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), "This filter could not start - try again");
    }
  }
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace kestrune
