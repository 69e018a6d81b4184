/*
 * Checks the blur gallery spec as callers see it: declared params, default values, margin,
 * readiness and which params show, and then the shared seed param with its rounding. The gallery
 * tests start from the spec's own defaults and replace single entries through withPins and off, so
 * a changed default can move several expected numbers at once.
 */
#include "app/imaging/filters/specs/blur_gallery_filter_specs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/imaging/filters/specs/pixelate_filter_specs.h"

namespace kestrune {
namespace {

// The reference stays valid between tests because the spec list is a static that keeps the spec
// alive.
const FilterSpec& gallery() { return *kBlurGalleryFilterSpecs().front(); }

// Builds a pin with a full set of fields: flags off, the others at their initial numbers, then the
// given changes on top.
BlurPinPtr pin(BlurPinKind kind, std::initializer_list<std::pair<const char*, double>> changes) {
  BlurPinFields fields;
  for (const auto& f : blurPinFields(kind)) {
    if (f.isFlag) {
      fields[f.key] = false;
    } else {
      fields[f.key] = f.initial;
    }
  }
  // Runs last so that a change wins over the initial number set above.
  for (const auto& [key, value] : changes) fields[key] = value;
  return BlurPin::ofKind(kind, fields);
}

// Only the pin list differs from the defaults, so the three kind toggles stay on.
FilterValues withPins(std::vector<BlurPinPtr> pins) {
  return gallery().defaults().with("pins", std::make_shared<BlurPinsValue>(std::move(pins)));
}

// Gives back a changed set of values; switching a kind off leaves its pins in the list.
FilterValues off(FilterValues values, const char* toggle) {
  return values.with(toggle, std::make_shared<FlagValue>(false));
}

TEST(BlurGallerySpec, DeclaresItsFourteenParams) {
  const FilterSpec& spec = gallery();
  EXPECT_EQ(spec.id, "blur_gallery");
  EXPECT_TRUE(spec.adjustable);
  EXPECT_TRUE(spec.listed);
  ASSERT_TRUE(std::holds_alternative<AutoPreview>(spec.preview));
  // The spec sets AutoPreview without arguments, so these two numbers are the defaults of that
  // type.
  EXPECT_EQ(std::get<AutoPreview>(spec.preview).pixelCount, 4000000);
  EXPECT_EQ(std::get<AutoPreview>(spec.preview).proxySide, 2048);
  std::vector<std::string> ids;
  for (const auto& p : spec.params) ids.push_back(p->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pins", "iris", "tilt", "spin", "bokeh", "bokeh_color", "noise_type",
                                           "noise_amount", "noise_size", "noise_roughness", "noise_color",
                                           "noise_highlights", "seed", "high_quality"}));
  // The unchecked casts here and for the size slider rely on the param order compared above.
  const auto& pins = static_cast<const BlurPinsParam&>(*spec.params[0]);
  EXPECT_EQ(pins.maxPins, 8);
  EXPECT_EQ(pins.initialKind, BlurPinKind::iris);
  EXPECT_EQ(spec.params[2]->label, "Tilt-Shift");
  EXPECT_EQ(spec.params[4]->group, "Effects");
  const auto& size = static_cast<const SliderParam&>(*spec.params[8]);
  EXPECT_EQ(size.initial, 25);
  EXPECT_EQ(size.reference, 25);
  EXPECT_EQ(size.unit, ParamUnit::percent);
  EXPECT_EQ(size.decimals, 0);
}

// 17 is the blur of 15 of the initial iris pin plus the fixed 2.
TEST(BlurGallerySpec, DefaultsHoldOneIrisPinWithAnOutsetOf17) {
  const FilterValues defaults = gallery().defaults();
  ASSERT_EQ(defaults.blurPins("pins").size(), 1u);
  EXPECT_TRUE(*defaults.blurPins("pins")[0] == *BlurPin::initial());
  EXPECT_EQ(defaults.choice("noise_type"), "grain");
  EXPECT_EQ(defaults.number("noise_highlights"), 100);
  EXPECT_EQ(gallery().outset(defaults), 17);
  EXPECT_EQ(gallery().readyCheck(defaults), std::nullopt);
}

TEST(BlurGallerySpec, OutsetsOfEnabledPins) {
  struct Case {
    const char* name;
    FilterValues values;
    std::optional<double> outset;
  };
  // Distortion counts by its absolute value: 20 x (0.5 + 1) = 30, and the fixed 2 makes 32. A
  // positive 0.5 would give the same.
  const auto tilt = pin(BlurPinKind::tilt, {{"blur", 20}, {"distortion", -0.5}});
  const auto spin = pin(BlurPinKind::spin, {});
  // Spin is tried both after and before an iris pin, as either order must give none. With a kind
  // switched off its pin drops out of the sum: iris and a disabled spin give 15 + 2 = 17, and no
  // enabled pin leaves the bare 2.
  const Case cases[] = {
      {"tilt", withPins({tilt}), 32},
      {"iris and tilt", withPins({BlurPin::initial(), tilt}), 15 + 30 + 2},
      {"iris and spin", withPins({BlurPin::initial(), spin}), std::nullopt},
      {"spin first", withPins({spin, BlurPin::initial()}), std::nullopt},
      {"spin off", off(withPins({BlurPin::initial(), spin}), "spin"), 17},
      {"tilt off", off(withPins({BlurPin::initial(), tilt}), "tilt"), 17},
      {"nothing enabled", off(withPins({BlurPin::initial()}), "iris"), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(blurGallerySupport(c.values), c.outset) << c.name;
}

TEST(BlurGallerySpec, ReadyOnlyWithAnEnabledPin) {
  const FilterValues noPins = withPins({});
  EXPECT_EQ(gallery().readyCheck(noPins), "Add a blur pin first");
  const FilterValues irisOff = off(gallery().defaults(), "iris");
  EXPECT_EQ(gallery().readyCheck(irisOff), "Add a blur pin first");
  EXPECT_EQ(irisOff.blurPins("pins").size(), 1u);  // a disabled kind's pins stay in the values
  // Zero blur does not disable a pin, so the filter still counts as ready.
  const FilterValues sharp = withPins({pin(BlurPinKind::iris, {{"blur", 0}})});
  EXPECT_EQ(gallery().readyCheck(sharp), std::nullopt);
  EXPECT_EQ(enabledGalleryPins(sharp).size(), 1u);
  const auto spin = pin(BlurPinKind::spin, {});
  const auto tilt = pin(BlurPinKind::tilt, {});
  // The iris pin in the middle is dropped and the other two keep their order.
  const auto enabled = enabledGalleryPins(off(withPins({spin, BlurPin::initial(), tilt}), "iris"));
  // Stops the test on a wrong count, before the indexes below would reach past the end.
  ASSERT_EQ(enabled.size(), 2u);
  EXPECT_EQ(enabled[0], spin);
  EXPECT_EQ(enabled[1], tilt);
}

TEST(BlurGallerySpec, GrainSettingsShowOnlyForGrainNoise) {
  auto visible = [](const FilterValues& values) {
    std::vector<std::string> ids;
    for (const auto& p : gallery().visibleParams(values)) ids.push_back(p->id);
    return ids;
  };
  const FilterValues grain = gallery().defaults();
  EXPECT_EQ(visible(grain).size(), 14u);
  EXPECT_TRUE(isGrainNoise(grain));
  const FilterValues uniform = grain.with("noise_type", std::make_shared<ChoiceValue>("uniform"));
  EXPECT_FALSE(isGrainNoise(uniform));
  const auto ids = visible(uniform);
  // Two of the 14 params, noise size and roughness, are hidden.
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "noise_size"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "noise_roughness"), ids.end());
  // Hiding a param does not clear it: its value is there again when grain is chosen anew.
  EXPECT_EQ(uniform.number("noise_size"), 25);
  EXPECT_EQ(uniform.number("noise_roughness"), 50);
}

TEST(SeedParam, IsSharedAndRoundsHalvesAwayFromZero) {
  const auto seed = seedParam();
  EXPECT_EQ(seed->id, "seed");
  EXPECT_EQ(seed->min, 0);
  EXPECT_EQ(seed->max, 999999);
  EXPECT_EQ(seed->initial, 1);
  EXPECT_EQ(seed->reference, 1);
  EXPECT_EQ(seed->unit, ParamUnit::plain);
  EXPECT_EQ(seed->decimals, 0);
  EXPECT_TRUE(*gallery().defaults()["seed"] == NumberValue(1));
  struct Case {
    double stored;
    std::int64_t seed;
  };
  // 2.5 tells this rounding from rounding to even, which would give 2. The case -2.5 lies below
  // the slider's minimum of 0 and still comes out as -3, so the rounding does not clamp it to the
  // range.
  for (const Case& c : {Case{2.5, 3}, Case{2.49, 2}, Case{-2.5, -3}, Case{999999, 999999}, Case{0.5, 1}}) {
    FilterValues::Entries e;
    e["seed"] = std::make_shared<NumberValue>(c.stored);
    EXPECT_EQ(roundedSeed(FilterValues(e)), c.seed) << c.stored;
  }
}

}  // namespace
}  // namespace kestrune
