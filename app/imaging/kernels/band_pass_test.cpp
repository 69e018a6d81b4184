/*
 * Checks the band arithmetic and the banded drawing with a shader that writes row and column
 * numbers into the colours, so a band at the wrong place gives wrong bytes. A Recorder supplies
 * the shader factory and the cancel probe, counts how both are used, and lends the shaders an
 * image whose share count tells whether they have been let go.
 */
#include "app/imaging/kernels/band_pass.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "toolkit/testing/test_support.h"

// Red = image row x 10 (the band's top from float 0 plus the band-local row), green = column
// x 20; sampler 0 is only held.
TOOLKIT_FRAGMENT_KERNEL(bandRowsKernel, "shaders/test_band_rows.frag", 1, 1) {
  // Uniform 0 turns the band-local row into an image row: local row 1 of the band at 6 gives 7,
  // hence red 70.
  const float row = std::floor(fragCoord.y) + in.uniform(0);
  const float col = std::floor(fragCoord.x);
  return {row * 10 / 255.0f, col * 20 / 255.0f, 0, 1};
}

namespace kestrune {
namespace {

using toolkit::testing::await;

// Nothing but the test holds the image any more (a worker may let go of its copy of a drawing a
// moment after the result arrived).
bool released(const toolkit::Image& image) {
  return toolkit::testing::pumpUntil([&] { return image.shareCount() == 1; }, std::chrono::seconds(2));
}

// The lambdas handed out capture `this`, so a Recorder has to stay in place until the run it
// serves has ended.
struct Recorder {
  std::vector<double> tops;
  int probes = 0;
  toolkit::Image held = toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 255});
  double failAt = -1;

  BandShaderFactory factory() {
    return [this](double top) {
      // Throws before recording the top, so `tops` lists just the bands that got a shader. The
      // default of -1 matches no band, as tops start at 0.
      if (top == failAt) throw std::runtime_error("band failed");
      tops.push_back(top);
      auto shader = toolkit::FragmentProgram::fromAsset("shaders/test_band_rows.frag").fragmentShader();
      shader->setFloat(0, top);
      shader->setImageSampler(0, held);
      return shader;
    };
  }
  FilterRunContext context(int cancelAtProbe = -1) {
    // Probes are counted from 1, so the default of -1 does not cancel.
    return FilterRunContext{[this, cancelAtProbe] { return ++probes == cancelAtProbe; }};
  }
};

TEST(BandPassRows, RowsPerBand) {
  struct Case {
    int width, height, budget, rows, bands;
  };
  // 3000 rows in bands of 131 make 22 full bands and one of 118 rows, 23 in total. Width 0 is
  // divided as 1, and the resulting 100 rows are cut to the height of 7.
  for (const Case& c : {Case{4000, 3000, 524288, 131, 23}, Case{512, 512, 1048576, 512, 1},
                        Case{600000, 10, 524288, 1, 10}, Case{5, 10, 15, 3, 4}, Case{0, 7, 100, 7, 1}}) {
    const int rows = bandPassRows(c.width, c.height, c.budget);
    EXPECT_EQ(rows, c.rows) << c.width;
    EXPECT_EQ((c.height + rows - 1) / rows, c.bands) << c.width;
  }
}

TEST(DrawInBands, StitchesBandsWithAProbeBeforeEach) {
  Recorder rec;
  // Height 10, width 5: a budget of 15 pixels gives 3 rows per band.
  const toolkit::Image out = await(drawInBands(10, 5, 15, rec.context(), rec.factory()));
  ASSERT_EQ(out.width(), 5);
  ASSERT_EQ(out.height(), 10);
  EXPECT_EQ(rec.tops, (std::vector<double>{0, 3, 6, 9}));
  EXPECT_EQ(rec.probes, 4);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Alpha is full, so the premultiplied bytes equal the colours the shader returned.
      const std::uint8_t* p = out.premultipliedData() + (y * 5 + x) * 4;
      ASSERT_EQ(p[0], y * 10) << x << "," << y;
      ASSERT_EQ(p[1], x * 20) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  }
  EXPECT_TRUE(released(rec.held));  // every shader went with its band
}

TEST(DrawInBands, OneBandIsAnsweredAsItIs) {
  Recorder rec;
  const toolkit::Image out = await(drawInBands(6, 4, 1 << 20, rec.context(), rec.factory()));
  EXPECT_EQ(rec.probes, 1);
  EXPECT_EQ(rec.tops, (std::vector<double>{0}));
  // Row 5, column 0 of the image four pixels wide: red is 5 * 10.
  EXPECT_EQ(out.premultipliedData()[(5 * 4) * 4], 50);
}

TEST(DrawInBands, CancellationAndFailuresReleaseWhatWasMade) {
  Recorder cancelled;
  EXPECT_THROW(await(drawInBands(10, 5, 15, cancelled.context(1), cancelled.factory())), FilterCancelledSignal);
  EXPECT_TRUE(cancelled.tops.empty());
  Recorder later;
  // The third probe cancels after two bands were drawn, so this run has images and shaders to
  // release.
  EXPECT_THROW(await(drawInBands(10, 5, 15, later.context(3), later.factory())), FilterCancelledSignal);
  EXPECT_EQ(later.tops.size(), 2u);
  EXPECT_TRUE(released(later.held));
  Recorder failing;
  // Row 6 is the top of the third band, so two finished bands exist when the factory throws.
  failing.failAt = 6;
  try {
    await(drawInBands(10, 5, 15, failing.context(), failing.factory()));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "band failed");
  }
  EXPECT_EQ(failing.tops.size(), 2u);
  EXPECT_TRUE(released(failing.held));
  Recorder empty;
  // With a width or height of zero the probe and the factory still run once before render refuses
  // the size.
  EXPECT_THROW(await(drawInBands(10, 0, 15, empty.context(), empty.factory())), std::invalid_argument);
  EXPECT_THROW(await(drawInBands(0, 5, 15, empty.context(), empty.factory())), std::invalid_argument);
  // The size is valid here, so the missing shader is what raises the error.
  EXPECT_THROW(await(drawInBands(4, 4, 15, empty.context(), [](double) { return nullptr; })), std::logic_error);
}

}  // namespace
}  // namespace kestrune
