/*
 * Tests the sharpen family from declaration to pixels. Most run tests compare a spec's output byte
 * for byte with a direct call to its kernel using hand-computed arguments, which shows that
 * percentages and scale were converted properly. Margins and the folding of the angle are checked
 * without running a filter. The last test swaps the shader's loader, which is shared state, so its
 * fixture puts it back afterwards.
 */
#include "app/imaging/filters/specs/sharpen_filter_specs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/filter_engine.h"
#include "app/imaging/shader_wrappers.h"
#include "app/imaging/sharpen/sharpen_kernels.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using toolkit::testing::await;

const FilterSpec& sharpenFamily(const std::string& id) { return specById(kSharpenFilterSpecs(), id); }

// Opaque soft checks with a gradient: edges to sharpen and tones in both ends.
toolkit::Image checks(int w, int h) {
  // The cast comes first so that the product is computed as size_t rather than int.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Cells are 6 pixels square: the two integer quotients add up to an even number on every
      // other cell, as on a chessboard.
      const bool on = ((x / 6) + (y / 6)) % 2 == 0;
      p[0] = static_cast<std::uint8_t>(on ? 200 : 40);
      // The gradients fit a byte at the sizes used here, 48 x 40 and 32 x 32. From a width of 87
      // on, x * 3 would pass 255 and wrap.
      p[1] = static_cast<std::uint8_t>(on ? 180 - x : 30 + y);
      p[2] = static_cast<std::uint8_t>(x * 3);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, px);
}

// Waits for the result, so an exception thrown inside the run surfaces at the call; the refusal
// test depends on that.
toolkit::Image runSharpen(const std::string& id, FilterInput input, const FilterValues& values) {
  return await(sharpenFamily(id).run(std::move(input), values, FilterRunContext{}));
}

// Takes the values by copy, so the caller's set is unchanged and one base can serve several
// variants.
FilterValues with(FilterValues values, const std::string& id, double v) {
  return values.with(id, std::make_shared<NumberValue>(v));
}

TEST(SharpenSpecs, DeclareFiveListedSpecsInOrder) {
  const std::vector<std::tuple<const char*, const char*, bool, std::size_t>> expected = {
      {"sharpen_basic", "Sharpen", false, 0}, {"sharpen_edges", "Sharpen Edges", false, 0},
      {"sharpen_more", "Sharpen More", false, 0}, {"smart_sharpen", "Smart Sharpen", true, 11},
      {"sharpen", "Unsharp Mask", true, 3},
  };
  // Must stop the test on a mismatch, since the loop below indexes both lists.
  ASSERT_EQ(kSharpenFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kSharpenFilterSpecs()[i];
    EXPECT_EQ(s.id, std::get<0>(expected[i]));
    EXPECT_EQ(s.title, std::get<1>(expected[i]));
    EXPECT_EQ(s.adjustable, std::get<2>(expected[i])) << s.id;
    EXPECT_EQ(s.params.size(), std::get<3>(expected[i])) << s.id;
    EXPECT_TRUE(s.listed) << s.id;
    EXPECT_FALSE(s.readyCheck) << s.id;
    EXPECT_TRUE(std::holds_alternative<FullResPreview>(s.preview)) << s.id;
    EXPECT_TRUE(s.run) << s.id;
    EXPECT_TRUE(s.outset) << s.id;
  }
  const FilterSpec& smart = sharpenFamily("smart_sharpen");
  std::vector<std::string> ids;
  for (const auto& p : smart.params) ids.push_back(p->id);
  // Fixes the order as well as the names; the casts by index further down, such as 3 for the
  // removal and 6 for the shadow width, depend on it.
  EXPECT_EQ(ids, (std::vector<std::string>{"amount", "radius", "reduce_noise", "remove", "angle", "shadow_fade",
                                           "shadow_tonal_width", "shadow_radius", "highlight_fade",
                                           "highlight_tonal_width", "highlight_radius"}));
  EXPECT_EQ(smart.params[5]->group, "Shadows");
  EXPECT_EQ(smart.params[10]->group, "Highlights");
  const auto& width = static_cast<const SliderParam&>(*smart.params[6]);
  EXPECT_EQ(width.initial, 50);
  EXPECT_EQ(width.reference, 50);
  EXPECT_EQ(width.unit, ParamUnit::percent);
  const auto& toneRadius = static_cast<const SliderParam&>(*smart.params[7]);
  EXPECT_EQ(toneRadius.min, 1);
  EXPECT_EQ(toneRadius.unit, ParamUnit::pixels);
  const auto& remove = static_cast<const ChoiceParam&>(*smart.params[3]);
  EXPECT_EQ(remove.initial, "lens");
  EXPECT_EQ(remove.options[2].label, "Motion Blur");
}

TEST(SharpenSpecs, Outsets) {
  for (const char* id : {"sharpen_basic", "sharpen_edges", "sharpen_more"}) {
    EXPECT_EQ(sharpenFamily(id).outset(sharpenFamily(id).defaults()), 2) << id;
  }
  const FilterSpec& unsharp = sharpenFamily("sharpen");
  // The initial radius 2 gives 2 x 3 + 2 = 8.
  EXPECT_EQ(unsharp.outset(unsharp.defaults()), 8);
  const FilterSpec& smart = sharpenFamily("smart_sharpen");
  FilterValues gaussian =
      with(smart.defaults().with("remove", std::make_shared<ChoiceValue>("gaussian")), "radius", 4);
  // Equal to 3 x 4 + 2; both fades are still 0, so neither tone takes part.
  EXPECT_EQ(smart.outset(gaussian), 14);
  const FilterValues shadow = with(with(with(gaussian, "shadow_fade", 50), "shadow_tonal_width", 50), "shadow_radius", 10);
  // Now the shadow tone's radius 10 decides, 3 x 10 + 2, because it reaches further than the main
  // radius 4.
  EXPECT_EQ(smart.outset(shadow), 32);
  // A tone counts only when its fade and its width are both above 0.
  EXPECT_EQ(smart.outset(with(shadow, "shadow_tonal_width", 0)), 14);
  EXPECT_EQ(smart.outset(with(smart.defaults(), "radius", 4)), 11);  // lens: 2 x 4 + 1, plus 2
}

TEST(SharpenSpecs, SmartSharpenAngleFoldsAndShowsOnlyForMotion) {
  const FilterSpec& smart = sharpenFamily("smart_sharpen");
  // Only the angle is sent, so the removal stays at its initial lens, where the angle is hidden
  // and must be refused rather than silently dropped.
  EXPECT_EQ(std::get<WireError>(valuesFromWire(smart, Json{{"angle", 10}})).message,
            "angle has no effect when remove is lens");
  const FilterValues motion = std::get<WireOk>(valuesFromWire(smart, Json{{"remove", "motion"}, {"angle", 135}})).values;
  // 135 lies outside -90 to 90 and folds by half a turn: 135 - 180 = -45.
  EXPECT_EQ(motion.number("angle"), -45);
  EXPECT_TRUE(valuesToWire(smart, motion).contains("angle"));
  // A hidden angle is also left out when writing, so the default values do not produce a message
  // that reading would refuse.
  EXPECT_FALSE(valuesToWire(smart, smart.defaults()).contains("angle"));
}

TEST(SharpenSpecs, RunsHandTheirKernelsScaledArguments) {
  const toolkit::Image image = checks(48, 40);
  // Empty values suffice because this filter reads none.
  EXPECT_EQ(runSharpen("sharpen_edges", wholeImageInput(image, 1), {}).premultipliedBytes(),
            await(basicSharpen(image, FilterRunContext{}, 1.5, 24, 8)).premultipliedBytes());

  const FilterSpec& smart = sharpenFamily("smart_sharpen");
  FilterValues values = with(with(smart.defaults(), "radius", 2), "amount", 150);
  values = with(with(with(values, "shadow_fade", 40), "shadow_radius", 6), "highlight_fade", 20);
  values = with(values.with("remove", std::make_shared<ChoiceValue>("motion")), "angle", 30);
  // Worked out for scale 0.5: fade 40 gives 0.4 and radius 6 gives 3, while the width keeps its
  // initial 50, hence 0.5. The highlight radius below is the initial 1 halved.
  const SmartSharpenTone shadow{.fade = 0.4, .radius = 3, .tonalWidth = 0.5};
  const SmartSharpenTone highlight{.fade = 0.2, .radius = 0.5, .tonalWidth = 0.5};
  EXPECT_EQ(runSharpen("smart_sharpen", wholeImageInput(image, 0.5), values).premultipliedBytes(),
            await(smartSharpen(image, highlight, SmartSharpenRemove::motion, FilterRunContext{}, shadow, 1.5, 30, 1, 0.1))
                .premultipliedBytes());

  // Unsharp Mask's radius 2 at half resolution sharpens with 1 pixel.
  const FilterSpec& unsharp = sharpenFamily("sharpen");
  const auto sharpened = runSharpen("sharpen", wholeImageInput(image, 0.5), unsharp.defaults()).premultipliedBytes();
  // Without this, the comparison below would also pass if both calls returned the picture
  // unsharpened.
  EXPECT_NE(sharpened, image.premultipliedBytes());
  EXPECT_EQ(sharpened, await(FilterEngine::unsharpMask(image, 1, 1, 0)).premultipliedBytes());
}

TEST(SharpenSpecs, UnsharpMaskAtZeroAnswersAnUnchangedCopy) {
  const toolkit::Image image = checks(32, 32);
  const FilterSpec& unsharp = sharpenFamily("sharpen");
  // Amount 0 adds no sharpening, yet the result must be a separate image: equal bytes, but no
  // shared pixel storage.
  const toolkit::Image out = runSharpen("sharpen", wholeImageInput(image, 1), with(unsharp.defaults(), "amount", 0));
  EXPECT_FALSE(out.sharesPixelsWith(image));
  EXPECT_EQ(out.premultipliedBytes(), image.premultipliedBytes());
}

// The shader is a single shared instance. Restoring it in TearDown, which runs even when the test
// body fails, keeps the throwing loader out of later tests.
struct UnsharpWithoutProgram : ::testing::Test {
  void TearDown() override { UnsharpMaskShader::instance().resetForTesting(); }
};

TEST_F(UnsharpWithoutProgram, RefusesToStart) {
  // Resets the shader and gives it a loader that throws, so the run has to attempt a load and
  // meets the failure there.
  UnsharpMaskShader::instance().resetForTesting(
      [](const std::string&) -> toolkit::FragmentProgram { throw std::runtime_error("no program"); });
  const FilterSpec& unsharp = sharpenFamily("sharpen");
  // Written as try and catch because the message is checked too. An exception of another type is
  // not caught here and fails the test by itself.
  try {
    runSharpen("sharpen", wholeImageInput(checks(32, 32), 1), unsharp.defaults());
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "This filter could not start - try again");
  }
}

}  // namespace
}  // namespace kestrune
