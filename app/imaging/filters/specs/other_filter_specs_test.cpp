/*
 * Checks the specs that kOtherFilterSpecs lists, first as declarations and then by running them.
 * The argument tests put recording lambdas into a KernelSeam, await a run on the test picture and
 * compare what the kernel was handed with numbers worked out from the values and the input's
 * scale. The last two tests set up no seam, so their bytes come from the real kernels. One fixture
 * swaps the program loader of the shared HighPassShader instance, which is state that outlives a
 * test, and resets it on the way out.
 */
#include "app/imaging/filters/specs/other_filter_specs.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "app/imaging/shader_wrappers.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

const FilterSpec& other(const std::string& id) { return specById(kOtherFilterSpecs(), id); }

// An opaque picture of one colour. With alpha at 255 the premultiplied bytes equal the plain
// channel values, so a test can compare outputs with the colours it passed in. The width is
// widened to size_t before the multiplication, so the byte count is not worked out in int.
Image flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return Image::fromPremultiplied(w, h, std::move(px));
}

// Entry i is compared with spec i, so the order counts as much as the fields. The outsets follow
// from the default values: High Pass with radius 3 gives 3 * 3 + 2 = 11, Maximum and Minimum with
// radius 1 give 2, and Custom's 2 is how far a 5 by 5 kernel reaches from its centre.
TEST(OtherSpecs, DeclareSixListedAdjustableSpecsInOrder) {
  struct Expected {
    const char* id;
    const char* title;
    bool autoPreview;
    std::optional<double> outset;  // with the defaults
    std::vector<std::string> params;
  };
  const std::vector<Expected> expected = {
      {"custom", "Custom", false, 2, {"kernel", "scale", "offset"}},
      {"high_pass", "High Pass", false, 11, {"radius"}},
      {"hsb_hsl", "HSB/HSL", false, 0, {"input", "row_order"}},
      {"maximum", "Maximum", true, 2, {"radius", "preserve"}},
      {"minimum", "Minimum", true, 2, {"radius", "preserve"}},
      {"offset", "Offset", true, std::nullopt, {"horizontal", "vertical", "undefined"}},
  };
  // Has to stop the test on a mismatch, because the loop indexes both lists with one counter and
  // would read past the end of a shorter spec list.
  ASSERT_EQ(kOtherFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kOtherFilterSpecs()[i];
    expectDeclared(s, expected[i].id, expected[i].title, true, expected[i].params);
    // Holds for High Pass as well: a program that cannot be built shows up as a refusal from the
    // run itself, not through a ready check.
    EXPECT_FALSE(s.readyCheck) << s.id;
    if (expected[i].autoPreview) {
      // The assert guards the std::get calls below, which throw when the variant holds another
      // preview type.
      ASSERT_TRUE(std::holds_alternative<AutoPreview>(s.preview)) << s.id;
      EXPECT_EQ(std::get<AutoPreview>(s.preview).pixelCount, 4000000);
      EXPECT_EQ(std::get<AutoPreview>(s.preview).proxySide, 2048);
    } else {
      EXPECT_TRUE(std::holds_alternative<FullResPreview>(s.preview)) << s.id;
    }
    expectDefaultOutset(s, expected[i].outset);
  }
  // A 5 by 5 grid with 5 in the centre (index 12) and -1 at its four direct neighbours (7, 11, 13
  // and 17), so the weights sum to 1.
  EXPECT_EQ(other("custom").defaults().kernel("kernel"),
            (std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(other("hsb_hsl").defaults().choice("row_order"), "hsb");
  EXPECT_EQ(other("offset").defaults().choice("undefined"), "wrap_around");
  EXPECT_EQ(other("maximum").defaults().choice("preserve"), "roundness");
}

// Maximum and Minimum round the radius down and add 1, so a whole radius of 1 still gives 2, which
// rounding up would not. High Pass uses 3 * radius + 2 and keeps the fraction: 2.5 gives 9.5, and
// radius 0 still asks for 2.
TEST(OtherSpecs, OutsetsFollowTheRadius) {
  struct Case {
    const char* id;
    double radius, outset;
  };
  for (const Case c : {Case{"minimum", 0.2, 1}, Case{"minimum", 2.5, 3}, Case{"maximum", 1, 2}, Case{"maximum", 49.9, 50},
                       Case{"high_pass", 0, 2}, Case{"high_pass", 2.5, 9.5}}) {
    const FilterSpec& spec = other(c.id);
    EXPECT_EQ(spec.outset(withValues(spec, {{"radius", numberValue(c.radius)}})), c.outset) << c.id << " " << c.radius;
  }
}

// The shift is multiplied by the scale before it is rounded, with halves going away from zero: 3
// and -3 at 0.5 are 1.5 and -1.5, hence 2 and -2. A shift of 1 at 0.2 rounds to 0 and moves
// nothing.
TEST(OtherSpecs, OffsetShiftsByRoundedScaledPixelsInsideTheRoundedFrame) {
  struct Case {
    double horizontal, vertical, scale;
    int dx, dy;
  };
  for (const Case c : {Case{0, 0, 1, 0, 0}, Case{10, 0, 0.5, 5, 0}, Case{3, -3, 0.5, 2, -2}, Case{-7, 5, 2, -14, 10},
                       Case{1, 1, 0.2, 0, 0}}) {
    KernelSeam seam;
    // Starts empty for each case, so a run that does not reach the kernel fails the comparison
    // even where the expected shift is (0, 0).
    std::optional<std::pair<int, int>> shift;
    seam->offsetImage = [&](Image image, int dx, int dy, OffsetRegion, FilterRunContext, OffsetUndefined) {
      shift = {dx, dy};
      return answerImage(image);
    };
    const FilterSpec& offset = other("offset");
    await(offset.run(wholeImageInput(familyPicture(), c.scale),
                     withValues(offset, {{"horizontal", numberValue(c.horizontal)}, {"vertical", numberValue(c.vertical)}}), FilterRunContext{}));
    EXPECT_EQ(shift, std::make_pair(c.dx, c.dy)) << c.horizontal << ", " << c.vertical << " at " << c.scale;
  }

  // A frame from (2.5, -4.2) to (70.4, 30.5) in image pixels, partly outside the 64 x 64 image.
  KernelSeam seam;
  std::vector<std::pair<std::string, std::vector<int>>> seen;
  seam->offsetImage = [&](Image image, int, int, OffsetRegion r, FilterRunContext, OffsetUndefined rule) {
    seen.emplace_back(toString(rule), std::vector<int>{r.left, r.top, r.right, r.bottom});
    return answerImage(image);
  };
  FilterInput input = wholeImageInput(familyPicture(), 1);
  input.frameRect = {2.5, -4.2, 70.4, 30.5};
  const FilterSpec& offset = other("offset");
  for (const char* fill : {"transparent", "repeat_edge", "wrap_around"}) {
    await(offset.run(input, withValues(offset, {{"undefined", choiceValue(fill)}}), FilterRunContext{}));
  }
  // Each edge is rounded and then kept within the image: 2.5 goes to 3, -4.2 to -4 and then 0,
  // 70.4 to 70 and then 64, 30.5 to 31. The fill rule must not change this region.
  const std::vector<int> frame = {3, 0, 64, 31};
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<int>>>{{"OffsetUndefined.transparent", frame},
                                                                          {"OffsetUndefined.repeatEdge", frame},
                                                                          {"OffsetUndefined.wrapAround", frame}}));
}

// The three recorders write to one list, so the expected strings also depend on the order of the
// awaits below.
TEST(OtherSpecs, MinimumMaximumHsbHslAndCustomPassTheirArguments) {
  KernelSeam seam;
  std::vector<std::string> seen;
  seam->minMax = [&](Image image, MinMaxOp op, bool round, FilterRunContext, double radius) {
    // std::to_string prints six decimals, which is why the expected radii read 1.250000 and
    // 0.500000.
    seen.push_back(toString(op) + (round ? " round " : " square ") + std::to_string(radius));
    return answerImage(image);
  };
  seam->hsbHsl = [&](Image image, HsbHslMode in, HsbHslMode out, FilterRunContext) {
    seen.push_back(toString(in) + " -> " + toString(out));
    return answerImage(image);
  };
  std::optional<CustomWeights> weights;
  seam->customKernel = [&](Image image, CustomWeights w, int offset, FilterRunContext, int scale) {
    weights = w;
    seen.push_back("custom /" + std::to_string(scale) + " +" + std::to_string(offset));
    return answerImage(image);
  };
  const FilterInput half = wholeImageInput(familyPicture(), 0.5);
  const FilterSpec& maximum = other("maximum");
  const FilterSpec& minimum = other("minimum");
  const FilterSpec& hsb = other("hsb_hsl");
  const FilterSpec& custom = other("custom");
  await(maximum.run(half, withValues(maximum, {{"radius", numberValue(2.5)}}), FilterRunContext{}));
  await(minimum.run(half, withValues(minimum, {{"preserve", choiceValue("squareness")}}), FilterRunContext{}));
  await(hsb.run(half, hsb.defaults(), FilterRunContext{}));
  await(hsb.run(half, withValues(hsb, {{"input", choiceValue("hsl")}, {"row_order", choiceValue("rgb")}}), FilterRunContext{}));
  std::vector<int> cells(25);
  // The weights run from -12 to 12 with no value twice, so a kernel passed transposed, reversed or
  // shifted would not compare equal.
  for (int i = 0; i < 25; ++i) cells[i] = i - 12;
  await(custom.run(half,
                   withValues(custom, {{"kernel", std::make_shared<KernelValue>(cells)}, {"scale", numberValue(2.5)}, {"offset", numberValue(-1.5)}}),
                   FilterRunContext{}));
  // At scale 0.5 the radius 2.5 becomes 1.25 and Minimum's default of 1 becomes 0.5, both left
  // unrounded. Custom's scale and offset are rounded away from zero instead, 2.5 to 3 and -1.5 to
  // -2, and ignore the input's scale. The plus in the last string is literal text before the
  // negative offset.
  EXPECT_EQ(seen, (std::vector<std::string>{"MinMaxOp.max round 1.250000", "MinMaxOp.min square 0.500000",
                                            "HsbHslMode.rgb -> HsbHslMode.hsb", "HsbHslMode.hsl -> HsbHslMode.rgb",
                                            "custom /3 +-2"}));
  ASSERT_TRUE(weights);
  EXPECT_EQ(std::vector<int>(weights->begin(), weights->end()), cells);  // not scaled with the input
}

// The radius reaches the kernel as a fraction: the default 3 at scale 0.5 is 1.5, and 0.5 at scale
// 2 is 1.
TEST(OtherSpecs, HighPassScalesItsRadius) {
  KernelSeam seam;
  std::vector<double> radii;
  seam->highPass = [&](Image image, double radius) {
    radii.push_back(radius);
    return answerImage(image);
  };
  const FilterSpec& highPass = other("high_pass");
  await(highPass.run(wholeImageInput(familyPicture(), 0.5), highPass.defaults(), FilterRunContext{}));
  await(highPass.run(wholeImageInput(familyPicture(), 2), withValues(highPass, {{"radius", numberValue(0.5)}}), FilterRunContext{}));
  EXPECT_EQ(radii, (std::vector<double>{1.5, 1}));
}

// A fixture of its own, so that the reset happens in TearDown, which also runs when the test body
// fails. Otherwise the throwing loader would stay in the shared instance for whatever test uses
// High Pass next in the same process.
struct HighPassWithoutProgram : ::testing::Test {
  void TearDown() override { HighPassShader::instance().resetForTesting(); }
};

TEST_F(HighPassWithoutProgram, RefusesToStart) {
  // The loader throws a plain runtime_error. The run has to turn it into a FilterRefusal with a
  // message fit for the user, since the catch below takes no other type.
  HighPassShader::instance().resetForTesting(
      [](const std::string&) -> toolkit::FragmentProgram { throw std::runtime_error("no program"); });
  const FilterSpec& highPass = other("high_pass");
  try {
    await(highPass.run(wholeImageInput(familyPicture(), 1), highPass.defaults(), FilterRunContext{}));
    // Reached when the run finishes without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "This filter could not start - try again");
  }
}

// Runs with default values and the real kernels, so a spec wired to a kernel that hands back its
// input unchanged is caught by the comparison of bytes.
TEST(OtherSpecs, EveryFilterRunsItsKernelOnANewImage) {
  const FilterInput input = wholeImageInput(familyPicture(), 1);
  for (const FilterSpecPtr& spec : kOtherFilterSpecs()) {
    SCOPED_TRACE(spec->id);
    const Image out = runAndCheckFresh(*spec, input, spec->defaults());
    // Offset's defaults move nothing; every other default changes the picture.
    if (spec->id == "offset") {
      EXPECT_EQ(out.premultipliedBytes(), input.image.premultipliedBytes());
    } else {
      EXPECT_NE(out.premultipliedBytes(), input.image.premultipliedBytes());
    }
  }
}

TEST(OtherSpecs, RealRunsKeepWhatTheirValuesPromise) {
  const FilterInput input = wholeImageInput(familyPicture(), 1);
  const auto original = input.image.premultipliedBytes();
  const FilterSpec& offset = other("offset");
  // Wrapped around by exactly the frame's width (and height), every pixel lands on itself.
  EXPECT_EQ(runAndCheckFresh(offset, input, withValues(offset, {{"horizontal", numberValue(64)}, {"vertical", numberValue(-64)}}))
                .premultipliedBytes(),
            original);
  // The counterpart to the full wrap above: one pixel less than the width has to change the
  // picture, so an Offset that ignored its values could not pass both checks.
  EXPECT_NE(runAndCheckFresh(offset, input, withValues(offset, {{"horizontal", numberValue(63)}})).premultipliedBytes(), original);
  const FilterSpec& hsb = other("hsb_hsl");
  // The input mode defaults to rgb, so choosing rgb for the output as well asks for no conversion
  // and must give the bytes back exactly.
  EXPECT_EQ(runAndCheckFresh(hsb, input, withValues(hsb, {{"row_order", choiceValue("rgb")}})).premultipliedBytes(), original);
  const FilterSpec& highPass = other("high_pass");
  // Radius 0 must return the picture itself, not the even grey that subtracting an unblurred copy
  // would leave.
  EXPECT_EQ(runAndCheckFresh(highPass, input, withValues(highPass, {{"radius", numberValue(0)}})).premultipliedBytes(), original);

  // Weights summing to 0 leave only the offset on a flat area: 128 is mid grey.
  const FilterSpec& custom = other("custom");
  // The centre is 4 here instead of the default 5, so on a flat area red becomes 4 * 30 - 4 * 30 +
  // 128 = 128, and the other colours likewise.
  const Image grey = runAndCheckFresh(
      custom, wholeImageInput(flat(64, 64, 30, 200, 90), 1),
      withValues(custom, {{"kernel", std::make_shared<KernelValue>(std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 4, -1, 0,
                                                                               0, 0, -1, 0, 0, 0, 0, 0, 0, 0})},
                    {"offset", numberValue(128)}}));
  // Compares the border and alpha too. If neighbours beyond the edge counted as 0, red at a side
  // pixel would be 30 + 128 = 158, and alpha put through the same sum would drop from 255 to 128.
  EXPECT_EQ(grey.premultipliedBytes(), flat(64, 64, 128, 128, 128).premultipliedBytes());
  // The default weights sum to 1: a flat area keeps its colour.
  EXPECT_EQ(runAndCheckFresh(custom, wholeImageInput(flat(64, 64, 30, 200, 90), 1), custom.defaults()).premultipliedBytes(),
            flat(64, 64, 30, 200, 90).premultipliedBytes());
}

}  // namespace
}  // namespace kestrune
