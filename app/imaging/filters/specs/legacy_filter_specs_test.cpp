/*
 * Tests the three older filters through the same route a caller takes: find a spec by id, start
 * from its defaults, replace single values with `with`, and await the spec's `run` on a small
 * synthetic image. Declarations such as slider ranges and visible parameters are checked without
 * running anything, while the pixel tests compare premultiplied bytes. The stylize tests share the
 * StylizeShader singleton with the rest of the process, so their fixture resets it after each
 * test.
 */
#include "app/imaging/filters/specs/legacy_filter_specs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/shader_wrappers.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// The reference stays valid after the loop because the list returned by kLegacyFilterSpecs
// outlives the call. An unknown id throws, so a misspelt one fails the test at once with its name.
const FilterSpec& spec(const std::string& id) {
  for (const auto& s : kLegacyFilterSpecs()) {
    if (s->id == id) return *s;
  }
  throw std::logic_error("no spec " + id);
}

// Every pixel a different opaque colour.
toolkit::Image ramp(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // The factors keep the channels inside a byte up to 32 x 32, the largest size used here: 31
      // * 8 = 248 and (31 + 31) * 4 = 248. A larger image would wrap around and repeat colours.
      // Alpha 255 makes premultiplied and straight values the same.
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = static_cast<std::uint8_t>(y * 8);
      p[2] = static_cast<std::uint8_t>((x + y) * 4);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, px);
}

toolkit::Image run(const FilterSpec& s, FilterInput input, FilterValues values) {
  // The default context carries no setup from the test, and awaiting here lets an exception from
  // the filter surface in the calling test.
  return toolkit::testing::await(s.run(std::move(input), std::move(values), FilterRunContext{}));
}

TEST(LegacySpecs, ThreeUnlistedSpecsInOrder) {
  std::vector<std::string> ids;
  for (const auto& s : kLegacyFilterSpecs()) {
    ids.push_back(s->id);
    EXPECT_FALSE(s->listed) << s->id;
    EXPECT_TRUE(s->adjustable) << s->id;
    EXPECT_TRUE(std::holds_alternative<FullResPreview>(s->preview)) << s->id;
    EXPECT_FALSE(s->readyCheck) << s->id;
    EXPECT_TRUE(s->run) << s->id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"pixelate", "distort", "stylize"}));
  EXPECT_FALSE(spec("pixelate").outset);
  EXPECT_FALSE(spec("distort").outset);
  EXPECT_EQ(spec("stylize").outset(spec("stylize").defaults()), 2);
  // The cast is unchecked, so it relies on the cell slider staying the first parameter and staying
  // a SliderParam.
  const auto& cell = static_cast<const SliderParam&>(*spec("pixelate").params[0]);
  EXPECT_EQ(cell.min, 2);
  EXPECT_EQ(cell.max, 200);
  EXPECT_EQ(cell.initial, 16);
  EXPECT_EQ(cell.unit, ParamUnit::pixels);
}

TEST(LegacySpecs, DistortAndStylizeShowTheParamsOfTheirType) {
  // Collects ids in the order visibleParams gives them, so the comparisons below check order as
  // well as visibility.
  auto visible = [](const FilterSpec& s, const FilterValues& values) {
    std::vector<std::string> ids;
    for (const auto& p : s.visibleParams(values)) ids.push_back(p->id);
    return ids;
  };
  const FilterSpec& distort = spec("distort");
  EXPECT_EQ(visible(distort, distort.defaults()), (std::vector<std::string>{"type", "amplitude", "wavelength"}));
  EXPECT_EQ(visible(distort, distort.defaults().with("type", std::make_shared<ChoiceValue>("pinch"))),
            (std::vector<std::string>{"type", "amount"}));
  const FilterSpec& stylize = spec("stylize");
  EXPECT_EQ(visible(stylize, stylize.defaults()), (std::vector<std::string>{"type", "strength"}));
  EXPECT_EQ(visible(stylize, stylize.defaults().with("type", std::make_shared<ChoiceValue>("emboss"))),
            (std::vector<std::string>{"type", "amount"}));
}

TEST(LegacySpecs, PixelateScalesTheCell) {
  const FilterSpec& pixelate = spec("pixelate");
  const toolkit::Image image = ramp(16, 16);
  // 16 source units at half scale: cells of 8 pixels.
  const toolkit::Image out = run(pixelate, wholeImageInput(image, 0.5), pixelate.defaults());
  // The lambda below indexes rows with a fixed stride of 16, so a different width has to stop the
  // test here.
  ASSERT_EQ(out.width(), 16);
  const auto px = out.premultipliedBytes();
  auto at = [&](int x, int y) { return std::vector<std::uint8_t>(&px[(y * 16 + x) * 4], &px[(y * 16 + x) * 4] + 4); };
  // With 8-pixel cells the 16 x 16 image splits into 2 x 2 blocks. Opposite corners of a block
  // must match, and the first pixels of neighbouring blocks must differ.
  EXPECT_EQ(at(0, 0), at(7, 7));
  EXPECT_EQ(at(8, 0), at(15, 7));
  EXPECT_NE(at(0, 0), at(8, 0));
  EXPECT_NE(at(0, 0), at(0, 8));
  // A cell of 2 at half scale is one pixel: an unchanged copy.
  const FilterValues two = pixelate.defaults().with("cell", std::make_shared<NumberValue>(2));
  const toolkit::Image copy = run(pixelate, wholeImageInput(image, 0.5), two);
  // Equal bytes alone would also hold for the input handed straight back, so the copy must own
  // separate pixels.
  EXPECT_FALSE(copy.sharesPixelsWith(image));
  EXPECT_EQ(copy.premultipliedBytes(), image.premultipliedBytes());
}

TEST(LegacySpecs, DistortPinchOfZeroLeavesTheImage) {
  const FilterSpec& distort = spec("distort");
  const toolkit::Image image = ramp(32, 32);
  const FilterValues values = distort.defaults()
                                  .with("type", std::make_shared<ChoiceValue>("pinch"))
                                  .with("amount", std::make_shared<NumberValue>(0));
  const toolkit::Image out = run(distort, wholeImageInput(image, 1), values);
  EXPECT_EQ(out.premultipliedBytes(), image.premultipliedBytes());
}

struct StylizeSpecTest : ::testing::Test {
  // A failing loader left in the singleton would make later users of the shader refuse too.
  void TearDown() override { StylizeShader::instance().resetForTesting(); }
};

TEST_F(StylizeSpecTest, RefusesWhileItsProgramIsMissing) {
  StylizeShader::instance().resetForTesting(
      [](const std::string& asset) -> toolkit::FragmentProgram { throw std::runtime_error("no " + asset); });
  const FilterSpec& stylize = spec("stylize");
  for (int attempt = 0; attempt < 2; ++attempt) {  // the remembered failure refuses as well
    try {
      run(stylize, wholeImageInput(ramp(8, 8), 1), stylize.defaults());
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& refusal) {
      // The loader's runtime_error has to arrive as a FilterRefusal with this text. If it escaped
      // unchanged, this handler would not match and the test would fail.
      EXPECT_EQ(refusal.message(), "This filter could not start - try again");
    }
  }
}

TEST_F(StylizeSpecTest, RunsWithItsProgram) {
  // Starts from a fresh singleton without the throwing loader, so the result does not depend on
  // which test ran before.
  StylizeShader::instance().resetForTesting();
  const FilterSpec& stylize = spec("stylize");
  const toolkit::Image image = ramp(8, 8);
  const toolkit::Image out = run(stylize, wholeImageInput(image, 1), stylize.defaults());
  EXPECT_EQ(out.width(), 8);
  EXPECT_EQ(out.height(), 8);
  // Checks that the shader changed something, without pinning exact pixel values.
  EXPECT_NE(out.premultipliedBytes(), image.premultipliedBytes());
}

}  // namespace
}  // namespace kestrune
