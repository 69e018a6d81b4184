/*
 * Checks the blur specs from two sides: their declarations (ids, parameters, previews, outsets)
 * and their run functions. Most run tests compare the bytes a spec produces with those of a direct
 * kernel call whose arguments were worked out by hand, so they test the conversion of values and
 * not the look of the blur. Average is instead checked against a computed mean. Inputs come from
 * wholeImageInput, whose rectangles are overridden where the position of the image matters.
 */
#include "app/imaging/filters/specs/blur_filter_specs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/blur/box_blur.h"
#include "app/imaging/blur/directional_blur.h"
#include "app/imaging/blur/smart_blur.h"
#include "app/imaging/blur/surface_blur.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using toolkit::testing::await;

// The reference points into the static spec list, so tests can hold it freely.
const FilterSpec& blurFamily(const std::string& id) { return specById(kBlurFilterSpecs(), id); }

// Opaque, every pixel a different colour, with hard edges to blur.
toolkit::Image stripes(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Cells 3 pixels wide and 5 high alternate between 230 and 20, which gives the hard edges.
      p[0] = static_cast<std::uint8_t>(((x / 3 + y / 5) % 2) ? 230 : 20);
      // Four steps for each pixel keep columns, and below rows, distinct. A byte holds this up to
      // 63, and the largest image used here is 48 x 40.
      p[1] = static_cast<std::uint8_t>(x * 4);
      p[2] = static_cast<std::uint8_t>(y * 4);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, px);
}

// Starts the spec's coroutine with a default context and waits for the result, so a refusal
// surfaces here as an exception in the calling test.
toolkit::Image runBlur(const std::string& id, FilterInput input, const FilterValues& values) {
  return await(blurFamily(id).run(std::move(input), values, FilterRunContext{}));
}

// with answers a changed set and leaves the one it is called on as it was. The motion blur test
// relies on that when it uses its values again after deriving others from them.
FilterValues setValue(FilterValues values, const std::string& id, FilterValuePtr value) {
  return values.with(id, std::move(value));
}
FilterValuePtr number(double v) { return std::make_shared<NumberValue>(v); }
FilterValuePtr option(const char* id) { return std::make_shared<ChoiceValue>(id); }

std::vector<std::string> blurParamIds(const FilterSpec& spec) {
  std::vector<std::string> ids;
  for (const auto& p : spec.params) ids.push_back(p->id);
  return ids;
}

// Order is part of the expectation, since specs are compared by index with the table.
TEST(BlurSpecs, DeclareNineListedSpecsInOrder) {
  struct Expected {
    const char* id;
    const char* title;
    bool adjustable;
    bool autoPreview;
    std::vector<std::string> params;
  };
  const std::vector<Expected> expected = {
      {"average", "Average", false, false, {}},
      {"blur", "Blur", false, false, {}},
      {"blur_more", "Blur More", false, false, {}},
      {"box_blur", "Box Blur", true, true, {"radius"}},
      {"gaussian_blur", "Gaussian Blur", true, false, {"radius"}},
      {"motion_blur", "Motion Blur", true, true, {"angle", "distance"}},
      {"radial_blur", "Radial Blur", true, true, {"amount", "method", "quality", "center"}},
      {"smart_blur", "Smart Blur", true, false, {"radius", "threshold", "quality", "mode"}},
      {"surface_blur", "Surface Blur", true, false, {"radius", "threshold"}},
  };
  // Must be an ASSERT: the loop indexes the spec list by the table's size and would run past its
  // end if the list were shorter.
  ASSERT_EQ(kBlurFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kBlurFilterSpecs()[i];
    EXPECT_EQ(s.id, expected[i].id);
    EXPECT_EQ(s.title, expected[i].title);
    EXPECT_EQ(s.adjustable, expected[i].adjustable) << s.id;
    EXPECT_EQ(std::holds_alternative<AutoPreview>(s.preview), expected[i].autoPreview) << s.id;
    if (!expected[i].autoPreview) {
      // A spec that is not automatic must hold this very alternative, so a third kind of preview
      // would fail as well.
      EXPECT_TRUE(std::holds_alternative<FullResPreview>(s.preview)) << s.id;
    }
    EXPECT_EQ(blurParamIds(s), expected[i].params) << s.id;
    EXPECT_TRUE(s.listed) << s.id;
    EXPECT_FALSE(s.readyCheck) << s.id;
  }
  // These casts are unchecked and depend on both the position and the type of the parameter;
  // reordering a spec's params means changing the indices here.
  const auto& gaussian = static_cast<const SliderParam&>(*blurFamily("gaussian_blur").params[0]);
  EXPECT_EQ(gaussian.min, 0.1);
  EXPECT_EQ(gaussian.max, 1000);
  EXPECT_EQ(gaussian.softMax, 20);
  EXPECT_EQ(gaussian.decimals, 1);
  const auto& angle = static_cast<const SliderParam&>(*blurFamily("motion_blur").params[0]);
  EXPECT_EQ(angle.acceptMin(), -360);
  EXPECT_EQ(angle.acceptMax(), 360);
  const auto& quality = static_cast<const ChoiceParam&>(*blurFamily("smart_blur").params[2]);
  EXPECT_EQ(quality.initial, "medium");
  const auto& mode = static_cast<const ChoiceParam&>(*blurFamily("smart_blur").params[3]);
  EXPECT_EQ(mode.options[1].id, "edge_only");
  EXPECT_EQ(mode.options[1].label, "Edge Only");
  const auto& centre = static_cast<const PointParam&>(*blurFamily("radial_blur").params[3]);
  EXPECT_TRUE(centre.isCentre);
}

// A case with a null param runs on the defaults, for specs whose outset depends on no value. An
// outset of nullopt stands for a spec without an outset function, as with Average and Radial Blur.
TEST(BlurSpecs, Outsets) {
  struct Case {
    const char* id;
    const char* param;
    double value;
    std::optional<double> outset;
  };
  const std::vector<Case> cases = {
      {"average", nullptr, 0, std::nullopt}, {"blur", nullptr, 0, 2},           {"blur_more", nullptr, 0, 4},
      {"box_blur", "radius", 7, 8},          {"gaussian_blur", "radius", 2.5, 9.5}, {"motion_blur", "distance", 30, 17},
      {"radial_blur", nullptr, 0, std::nullopt}, {"smart_blur", "radius", 3.5, 5.5}, {"surface_blur", "radius", 9, 10},
  };
  for (const Case& c : cases) {
    const FilterSpec& spec = blurFamily(c.id);
    FilterValues values = spec.defaults();
    if (c.param) values = setValue(values, c.param, number(c.value));
    const std::optional<double> outset = spec.outset ? spec.outset(values) : std::nullopt;
    // Exact comparison works because the sums are exact in binary: 7 + 1 = 8, 2.5 x 3 + 2 = 9.5,
    // 30 / 2 + 2 = 17.
    EXPECT_EQ(outset, c.outset) << c.id;
  }
}

TEST(BlurSpecs, PixelRadiiRoundAndNeverFallBelowOne) {
  const toolkit::Image image = stripes(40, 32);
  const auto boxOne = await(boxBlur(image, 1)).premultipliedBytes();
  const FilterSpec& box = blurFamily("box_blur");
  // 1 x 0.4 = 0.4 would round to 0, so the lower bound has to raise it to 1.
  EXPECT_EQ(runBlur("box_blur", wholeImageInput(image, 0.4), setValue(box.defaults(), "radius", number(1))).premultipliedBytes(),
            boxOne);
  // 10 x 0.25 = 2.5 rounds away from zero, to 3.
  EXPECT_EQ(runBlur("box_blur", wholeImageInput(image, 0.25), box.defaults()).premultipliedBytes(),
            await(boxBlur(image, 3)).premultipliedBytes());

  const FilterSpec& surface = blurFamily("surface_blur");
  const FilterValues values = setValue(setValue(surface.defaults(), "radius", number(1)), "threshold", number(40));
  // 1 x 0.3 also ends at 1, while the threshold stays 40 whatever the scale.
  EXPECT_EQ(runBlur("surface_blur", wholeImageInput(image, 0.3), values).premultipliedBytes(),
            await(surfaceBlur(image, 1, FilterRunContext{}, 40)).premultipliedBytes());
}

TEST(BlurSpecs, MotionBlurAlongOneLineWhateverTheFold) {
  const FilterSpec& motion = blurFamily("motion_blur");
  // Goes through the wire reader because that is where the fold happens: 120 lies within the
  // accepted range and becomes 120 - 180 = -60.
  const FilterValues read = std::get<WireOk>(valuesFromWire(motion, Json{{"angle", 120}, {"distance", 6}})).values;
  EXPECT_EQ(read.number("angle"), -60);
  const toolkit::Image image = stripes(48, 40);
  const auto folded = runBlur("motion_blur", wholeImageInput(image, 1), read).premultipliedBytes();
  // Setting the value directly bypasses the fold, so the kernel really receives 120 here.
  const auto unfolded = runBlur("motion_blur", wholeImageInput(image, 1), read.with("angle", number(120))).premultipliedBytes();
  EXPECT_EQ(folded, unfolded);
  // Guards against a kernel that does nothing, for which the comparison above would hold as well.
  EXPECT_NE(folded, image.premultipliedBytes());
  // The distance is scaled: 6 source units at scale 0.5 are 3 pixels.
  EXPECT_EQ(runBlur("motion_blur", wholeImageInput(image, 0.5), read).premultipliedBytes(),
            await(motionBlur(image, FilterRunContext{}, -60, 3)).premultipliedBytes());
}

TEST(BlurSpecs, RadialBlurTakesItsCentreFromTheVisibleRectangle) {
  const toolkit::Image image = stripes(48, 40);
  FilterInput input = wholeImageInput(image, 2);
  // The numbers are left, top, right and bottom, so the rectangle is 16 wide and 16 high. It
  // differs from the whole image, so a centre taken from the image's size would land elsewhere and
  // fail.
  input.visibleRect = {4, 2, 20, 18};  // source units
  const FilterSpec& radial = blurFamily("radial_blur");
  const FilterValues values = setValue(setValue(setValue(radial.defaults(), "center", std::make_shared<PointValue>(0.25, 0.5)),
                                                "method", option("zoom")),
                                       "quality", option("best"));
  // (4 + 0.25 x 16, 2 + 0.5 x 16) x 2 = (16, 20) in pixels; the amount is not scaled.
  EXPECT_EQ(runBlur("radial_blur", input, values).premultipliedBytes(),
            await(radialBlur(image, toolkit::Offset(16, 20), RadialMethod::zoom, RadialQuality::best, FilterRunContext{}, 10))
                .premultipliedBytes());
  // A value below the minimum is refused with a message and not clamped to 1.
  EXPECT_EQ(std::get<WireError>(valuesFromWire(radial, Json{{"amount", 0.5}})).message, "amount is 0.5, outside 1..100");
}

TEST(BlurSpecs, AverageTakesTheAlphaWeightedMeanAndKeepsEveryAlpha) {
  // Left half opaque red, right half half-transparent blue: the mean weighs red twice.
  const int w = 32, h = 32;
  // Everything starts as zeros, and the lower right quarter stays that way, which gives the test
  // fully transparent pixels too.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      if (x < w / 2) {
        // The bytes are premultiplied: red and alpha at 255 are opaque red, while blue and alpha
        // both at 128 below are full blue at about half opacity.
        p[0] = p[3] = 255;
      } else if (y < h / 2) {
        p[2] = 128;
        p[3] = 128;
      }
    }
  }
  const toolkit::Image image = toolkit::Image::fromPremultiplied(w, h, px);
  const FilterSpec& average = blurFamily("average");
  const auto out = runBlur("average", wholeImageInput(image, 1), average.defaults()).straightBytes();
  // Red weighs 16 x 32 x 255, blue 16 x 16 x 128: red 255 x 0.7992, blue 255 x 0.2008.
  for (int i = 0; i < w * h; ++i) {
    // An ASSERT, so that a wrong alpha ends the test at the first pixel and does not report
    // hundreds of them.
    ASSERT_EQ(out[i * 4 + 3], px[i * 4 + 3]) << i;
    // A fully transparent pixel has no meaningful straight colour, so only its alpha is compared.
    if (px[i * 4 + 3] == 0) continue;
    // The expected 203.8 and 51.2 are met within 1, which leaves room for rounding when the result
    // is stored premultiplied and converted back.
    EXPECT_NEAR(out[i * 4], 204, 1) << i;
    EXPECT_EQ(out[i * 4 + 1], 0) << i;
    EXPECT_NEAR(out[i * 4 + 2], 51, 1) << i;
  }
  const toolkit::Image clear = toolkit::Image::fromPremultiplied(w, h, std::vector<std::uint8_t>(px.size(), 0));
  try {
    runBlur("average", wholeImageInput(clear, 1), average.defaults());
    // Reached only if the run returns normally. An exception of another type is not caught here
    // and fails the test through the framework.
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "Nothing to average - the area is fully transparent");
  }
}

TEST(BlurSpecs, GaussianAtATinyDeviationAnswersAnUnchangedCopy) {
  const toolkit::Image image = stripes(32, 32);
  const FilterSpec& gaussian = blurFamily("gaussian_blur");
  // Radius 0.1 at scale 0.05: a deviation of 0.005 pixels.
  const toolkit::Image out = runBlur("gaussian_blur", wholeImageInput(image, 0.05), setValue(gaussian.defaults(), "radius", number(0.1)));
  // Even an unchanged result must own its pixels and not alias the input's.
  EXPECT_FALSE(out.sharesPixelsWith(image));
  EXPECT_EQ(out.premultipliedBytes(), image.premultipliedBytes());
  // The counterpart at normal strength: with the default radius of 6 the same image must change.
  EXPECT_NE(runBlur("gaussian_blur", wholeImageInput(image, 1), gaussian.defaults()).premultipliedBytes(), image.premultipliedBytes());
}

TEST(BlurSpecs, SmartBlurRunsItsKernelWithTheScaledRadiusAndTheContentAnchoredNoise) {
  const toolkit::Image image = stripes(48, 40);
  FilterInput input = wholeImageInput(image, 2);
  // Half units and a negative top show that the origin is neither truncated nor clamped: (3 x 2,
  // -1.5 x 2) = (6, -3).
  input.sourceRect = {3, -1.5, 24, 20};  // the image starts at (6, -3) pixels of the content
  const FilterSpec& smart = blurFamily("smart_blur");
  const FilterValues values = setValue(setValue(setValue(setValue(smart.defaults(), "radius", number(1.5)),
                                                         "threshold", number(40)),
                                                "quality", option("high")),
                                       "mode", option("overlay_edge"));
  // The radius is scaled (1.5 x 2 = 3 pixels), the threshold is not.
  EXPECT_EQ(runBlur("smart_blur", input, values).premultipliedBytes(),
            await(smartBlur(image, SmartBlurMode::overlayEdge, SmartBlurQuality::high, FilterRunContext{}, 3, 40, true,
                            toolkit::Offset(6, -3)))
                .premultipliedBytes());
  // At scale 1 the defaults arrive unchanged: radius 3, threshold 25, medium quality and normal
  // mode.
  EXPECT_EQ(runBlur("smart_blur", wholeImageInput(image, 1), smart.defaults()).premultipliedBytes(),
            await(smartBlur(image, SmartBlurMode::normal, SmartBlurQuality::medium, FilterRunContext{}, 3, 25))
                .premultipliedBytes());
  // Together with the two runs above, this makes each quality and each mode pass through the id
  // mapping once.
  const FilterValues edges = setValue(setValue(smart.defaults(), "mode", option("edge_only")), "quality", option("low"));
  EXPECT_EQ(runBlur("smart_blur", wholeImageInput(image, 1), edges).premultipliedBytes(),
            await(smartBlur(image, SmartBlurMode::edgeOnly, SmartBlurQuality::low, FilterRunContext{}, 3, 25))
                .premultipliedBytes());
}

}  // namespace
}  // namespace kestrune
