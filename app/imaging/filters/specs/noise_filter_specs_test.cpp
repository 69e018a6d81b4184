/*
 * Checks the noise family at three levels: the declared parameters and outsets, the wire format's
 * treatment of hidden values, and the pixels that come out. The pixel tests mostly run a spec and
 * then call the kernel directly with the arguments the spec should have derived, expecting
 * identical bytes. That pins rounding, percentage conversion and argument order without storing
 * reference images. Where a match could be a coincidence, a further check shows that a
 * neighbouring argument gives a different picture.
 */
#include "app/imaging/filters/specs/noise_filter_specs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/blur/median.h"
#include "app/imaging/noise/reduce_noise.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using toolkit::testing::await;

const FilterSpec& noiseFamily(const std::string& id) { return specById(kNoiseFilterSpecs(), id); }

// Opaque, every pixel a different colour, with a few speckles.
toolkit::Image speckled(int w, int h) {
  // With widths up to 48 and heights up to 40, red stays within 60 to 154 and green within 90 to
  // 168 outside the speckles, so neither wraps around.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Marks one pixel in every eleven along a row, shifted from row to row: columns 0, 11, 22 in
      // row 0 and 6, 17, 28 in row 1. These isolated outliers give the median and noise reduction
      // something to remove.
      const bool speck = (x * 7 + y * 13) % 11 == 0;
      p[0] = static_cast<std::uint8_t>(speck ? 250 : 60 + x * 2);
      p[1] = static_cast<std::uint8_t>(speck ? 10 : 90 + y * 2);
      p[2] = static_cast<std::uint8_t>((x * y) % 200);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, px);
}

toolkit::Image runNoise(const std::string& id, FilterInput input, const FilterValues& values) {
  // Rethrows into the test whatever the filter throws, since the task is awaited here. The values
  // are taken by const reference so that a test can reuse one set for several runs.
  return await(noiseFamily(id).run(std::move(input), values, FilterRunContext{}));
}

// A shorthand that can be nested to change several values, leaving the spec's defaults as they
// were.
FilterValues set(FilterValues values, const std::string& id, FilterValuePtr value) { return values.with(id, std::move(value)); }
FilterValuePtr num(double v) { return std::make_shared<NumberValue>(v); }

// Reads the declared list, so parameters hidden by the current mode are included, unlike with
// visibleParams.
std::vector<std::string> paramIds(const FilterSpec& spec) {
  std::vector<std::string> ids;
  for (const auto& p : spec.params) ids.push_back(p->id);
  return ids;
}

TEST(NoiseSpecs, DeclareFiveListedSpecsInOrder) {
  struct Expected {
    const char* id;
    const char* title;
    bool adjustable;
    std::vector<std::string> params;
  };
  const std::vector<Expected> expected = {
      {"noise", "Add Noise", true, {"amount", "distribution", "monochromatic"}},
      {"despeckle", "Despeckle", false, {}},
      {"dust_and_scratches", "Dust & Scratches", true, {"radius", "threshold"}},
      {"median", "Median", true, {"radius"}},
      {"reduce_noise", "Reduce Noise", true,
       {"mode", "strength", "preserve_details", "reduce_color_noise", "sharpen_details", "remove_jpeg_artifact",
        "red_strength", "red_preserve_details", "green_strength", "green_preserve_details", "blue_strength",
        "blue_preserve_details"}},
  };
  // The loop below indexes the specs by the expected count, so a shorter list must stop the test
  // before it reads past the end.
  ASSERT_EQ(kNoiseFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kNoiseFilterSpecs()[i];
    EXPECT_EQ(s.id, expected[i].id);
    EXPECT_EQ(s.title, expected[i].title);
    EXPECT_EQ(s.adjustable, expected[i].adjustable) << s.id;
    EXPECT_EQ(paramIds(s), expected[i].params) << s.id;
    EXPECT_TRUE(s.listed) << s.id;
    EXPECT_FALSE(s.readyCheck) << s.id;
    EXPECT_TRUE(std::holds_alternative<FullResPreview>(s.preview)) << s.id;
    EXPECT_TRUE(s.run) << s.id;
  }
  // The casts here are unchecked and depend on the first parameter of both specs being a slider.
  const auto& radius = static_cast<const SliderParam&>(*noiseFamily("median").params[0]);
  EXPECT_EQ(radius.min, 1);
  EXPECT_EQ(radius.max, 500);
  EXPECT_EQ(radius.initial, 1);
  EXPECT_EQ(radius.softMax, 50);
  EXPECT_EQ(radius.unit, ParamUnit::pixels);
  const auto& amount = static_cast<const SliderParam&>(*noiseFamily("noise").params[0]);
  EXPECT_EQ(amount.max, 400);
  EXPECT_EQ(amount.initial, 15);
  EXPECT_EQ(amount.reference, 0);
  EXPECT_EQ(amount.unit, ParamUnit::percent);
  const FilterSpec& reduce = noiseFamily("reduce_noise");
  // The six general parameters take indices 0 to 5, so 7 is the second red slider and 11 the
  // second blue one. Checking the second of a pair shows that the heading reaches both.
  EXPECT_EQ(reduce.params[7]->group, "Red");
  EXPECT_EQ(reduce.params[7]->groupTone, ParamGroupTone::red);
  EXPECT_EQ(reduce.params[11]->group, "Blue");
  EXPECT_EQ(reduce.params[11]->groupTone, ParamGroupTone::blue);
}

TEST(NoiseSpecs, Outsets) {
  EXPECT_FALSE(noiseFamily("noise").outset);
  const FilterSpec& despeckle = noiseFamily("despeckle");
  EXPECT_EQ(despeckle.outset(despeckle.defaults()), 3);
  const FilterSpec& median = noiseFamily("median");
  // Radius plus one: 7 gives 8 here, and 4 gives 5 for Dust & Scratches below.
  EXPECT_EQ(median.outset(set(median.defaults(), "radius", num(7))), 8);
  const FilterSpec& dust = noiseFamily("dust_and_scratches");
  EXPECT_EQ(dust.outset(set(dust.defaults(), "radius", num(4))), 5);
  const FilterSpec& reduce = noiseFamily("reduce_noise");
  EXPECT_EQ(reduce.outset(set(reduce.defaults(), "reduce_color_noise", num(0))), 13);
  // The initial colour noise of 45 gives 0.45 * 6 = 2.7, rounded up to 3, hence 13 + 3 * 3 = 22.
  EXPECT_EQ(reduce.outset(reduce.defaults()), 22);
  EXPECT_EQ(reduce.outset(set(reduce.defaults(), "reduce_color_noise", num(100))), 31);
  // Even 1 percent counts as a full step, since 0.06 rounds up to 1: 13 + 3 = 16. Rounding to
  // nearest would give 13.
  EXPECT_EQ(reduce.outset(set(reduce.defaults(), "reduce_color_noise", num(1))), 16);
}

TEST(NoiseSpecs, ChannelSlidersShowOnlyInAdvancedModeAndKeepTheirValues) {
  const FilterSpec& reduce = noiseFamily("reduce_noise");
  // The mode is left at basic while a red value is stored, so the value exists but its slider is
  // hidden.
  const FilterValues basic = set(reduce.defaults(), "red_strength", num(4));
  EXPECT_EQ(reduce.visibleParams(basic).size(), 6u);
  const Json wire = valuesToWire(reduce, basic);
  EXPECT_FALSE(wire.contains("red_strength"));
  // The JSON names no mode, so the default basic applies and the hidden value is refused rather
  // than dropped. std::get throws if the result holds the other alternative, which fails the test.
  EXPECT_EQ(std::get<WireError>(valuesFromWire(reduce, Json{{"green_strength", 2}})).message,
            "green_strength has no effect when mode is basic");
  // The same value is accepted once the mode that shows it comes along in the same object.
  const FilterValues advanced = std::get<WireOk>(valuesFromWire(reduce, Json{{"mode", "advanced"}, {"green_strength", 2}})).values;
  EXPECT_EQ(advanced.number("green_strength"), 2);
  EXPECT_EQ(reduce.visibleParams(advanced).size(), 12u);
}

TEST(NoiseSpecs, MedianAndDustRadiiNeverFallBelowOnePixel) {
  const toolkit::Image image = speckled(40, 36);
  // The reference picture for radius 1, which the two runs at scale 0.3 below must reproduce.
  const auto one = await(medianFilter(image, 1, FilterRunContext{})).premultipliedBytes();
  const FilterSpec& median = noiseFamily("median");
  // The initial radius 1 times 0.3 is 0.3, which rounds to 0 and is raised to 1.
  EXPECT_EQ(runNoise("median", wholeImageInput(image, 0.3), median.defaults()).premultipliedBytes(), one);
  // 2 x 0.3 = 0.6 rounds to 1 as well; 2 x 0.8 = 1.6 to 2.
  EXPECT_EQ(runNoise("median", wholeImageInput(image, 0.3), set(median.defaults(), "radius", num(2))).premultipliedBytes(), one);
  EXPECT_EQ(runNoise("median", wholeImageInput(image, 0.8), set(median.defaults(), "radius", num(2))).premultipliedBytes(),
            await(medianFilter(image, 2, FilterRunContext{})).premultipliedBytes());

  // Dust & Scratches: the threshold is rounded, 12.5 to 13.
  const FilterSpec& dust = noiseFamily("dust_and_scratches");
  const auto at13 = await(medianFilter(image, 1, FilterRunContext{}, 13)).premultipliedBytes();
  // Shows that thresholds 12 and 13 differ on this image. Without that, the comparison below would
  // also pass if 12.5 were cut to 12.
  ASSERT_NE(at13, await(medianFilter(image, 1, FilterRunContext{}, 12)).premultipliedBytes());
  EXPECT_EQ(runNoise("dust_and_scratches", wholeImageInput(image, 0.3), set(dust.defaults(), "threshold", num(12.5)))
                .premultipliedBytes(),
            at13);
}

TEST(NoiseSpecs, AddNoiseAtZeroAnswersAnUnchangedCopy) {
  const toolkit::Image image = speckled(32, 32);
  const FilterSpec& noise = noiseFamily("noise");
  const toolkit::Image out = runNoise("noise", wholeImageInput(image, 1), set(noise.defaults(), "amount", num(0)));
  // Amount 0 must still produce an image with its own pixels, not the input passed through.
  EXPECT_FALSE(out.sharesPixelsWith(image));
  EXPECT_EQ(out.premultipliedBytes(), image.premultipliedBytes());
  // The defaults add noise; Gaussian noise differs from uniform.
  const auto uniform = runNoise("noise", wholeImageInput(image, 1), noise.defaults()).premultipliedBytes();
  // Confirms that the initial amount changes the image, so the next comparison is between two
  // noisy results.
  EXPECT_NE(uniform, image.premultipliedBytes());
  EXPECT_NE(runNoise("noise", wholeImageInput(image, 1),
                     set(noise.defaults(), "distribution", std::make_shared<ChoiceValue>("gaussian")))
                .premultipliedBytes(),
            uniform);
}

TEST(NoiseSpecs, ReduceNoiseSendsChannelsOnlyInAdvancedModeAndAlignsItsGridWithTheContent) {
  const toolkit::Image image = speckled(48, 40);
  const FilterSpec& reduce = noiseFamily("reduce_noise");
  // Red values are stored while the mode stays basic; the first run must ignore them.
  FilterValues values = set(set(reduce.defaults(), "red_strength", num(9)), "red_preserve_details", num(20));
  // JPEG artifact removal is switched on because the content origin feeds its block grid.
  values = set(values, "remove_jpeg_artifact", std::make_shared<FlagValue>(true));
  FilterInput input = wholeImageInput(image, 1);
  // Moves the content to (3, 5) in the image, which the spec must turn into first column -3 and
  // first row -5.
  input.contentOrigin = Point{3, 5};

  // The spec's defaults in kernel units: strength 6 unchanged, and 60, 45 and 25 percent as
  // fractions.
  ReduceNoiseSettings settings{.strength = 6, .preserveDetails = 0.6, .colorNoise = 0.45, .sharpen = 0.25,
                               .removeJpegArtifacts = true};
  const auto basic = await(reduceNoise(image, settings, -3, -5, FilterRunContext{}, 1)).premultipliedBytes();
  EXPECT_EQ(runNoise("reduce_noise", input, values).premultipliedBytes(), basic);
  // Another grid offset gives another picture.
  EXPECT_NE(await(reduceNoise(image, settings, 0, 0, FilterRunContext{}, 1)).premultipliedBytes(), basic);

  // Red holds 9 and 20 percent as stored above; green and blue keep their initial zeros but still
  // need entries, as the position names the channel.
  settings.perChannel = std::vector<ReduceNoiseChannel>{{9, 0.2}, {0, 0}, {0, 0}};
  const auto advanced = await(reduceNoise(image, settings, -3, -5, FilterRunContext{}, 1)).premultipliedBytes();
  // Proves that the channel entries change this image, which gives the basic comparison above its
  // meaning: leaked red values would have shown.
  ASSERT_NE(advanced, basic);
  EXPECT_EQ(runNoise("reduce_noise", input, set(values, "mode", std::make_shared<ChoiceValue>("advanced")))
                .premultipliedBytes(),
            advanced);
}

}  // namespace
}  // namespace kestrune
