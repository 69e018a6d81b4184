/*
 * Pins down how an image adjustment set behaves as a value: what it writes to JSON, what it reads
 * back, what a copy keeps, and when it counts as changing nothing. Sets are built through make
 * from designated fields or through fromJson, then checked by toJson, isIdentity and the sub-model
 * pointers. The written form is sparse, so a key that is absent means a default, and several tests
 * lean on that to tell which field was hit. Being written and being an identity are separate
 * questions, and the tables check them side by side.
 */
#include "app/layers/image/image_adjustments.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "app/layers/image/adjustment_helpers_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace image_adjustments_test {

using adjustment_test::Json;
using adjustment_test::keysOf;
using adjustment_test::make;
using adjustment_test::parse;
using adjustment_test::share;



// Lifts the middle of the master curve from 0.5 to 0.7, so the curves are no identity and are
// neither left out by the writer nor ignored by isIdentity.
ToneCurves bentMaster() {
  ToneCurves curves;
  curves.rgb = ToneCurve{{{0, 0}, {0.5, 0.7}, {1, 1}}};
  return curves;
}

TEST(ImageAdjustments, DefaultSetIsEmptyAndShared) {
  EXPECT_EQ(ImageAdjustments::identity()->toJson(), Json::object());
  EXPECT_TRUE(ImageAdjustments::identity()->isIdentity());
  EXPECT_FALSE(ImageAdjustments::identity()->hasLookRecord());
  // A null JSON value gives back the shared identity object itself, which the pointer comparison
  // proves. For an empty object only the content is checked, so callers shouldn't count on the
  // same pointer there.
  EXPECT_EQ(ImageAdjustments::fromJson(Json()), ImageAdjustments::identity());
  const auto fromEmpty = ImageAdjustments::fromJson(Json::object());
  EXPECT_TRUE(fromEmpty->isIdentity());
  EXPECT_EQ(fromEmpty->toJson(), Json::object());
}

TEST(ImageAdjustments, SparseWriterTable) {
  struct Case {
    const char* name;
    ImageAdjustmentFields fields;
    const char* expected;  // the written JSON
    // Kept apart from the expected JSON because the two can disagree: a look id with its strength
    // is written, yet the set still counts as identity.
    bool identity;
  };
  // A number is left out when it lies less than 0.000001 from its default: brightness 0.0000005
  // vanishes, 0.000001 is written, and a LUT strength of 1.0000005 is taken as the default 1.
  // Strengths of a LUT or a look are written only beside their id. Levels and look members are
  // written but leave the identity flag true.
  const Case cases[] = {
      {"brightness below the edge", {.brightness = 0.0000005}, "{}", true},
      {"brightness at the edge", {.brightness = 0.000001}, R"({"brightness": 0.000001})", false},
      {"companion defaults",
       {.vignetteMidpoint = 0.5, .grainSize = 1, .caSamples = 3, .bokehFocusArea = 0.3},
       "{}",
       true},
      {"fringing samples", {.caSamples = 5}, R"({"caSamples": 5.0})", false},
      {"LUT strength without a LUT", {.lutIntensity = 0.4}, "{}", true},
      {"LUT strength with a LUT", {.lutId = "warm", .lutIntensity = 0.4}, R"({"lutId": "warm", "lutIntensity": 0.4})",
       false},
      {"full LUT strength", {.lutId = "warm", .lutIntensity = 1.0000005}, R"({"lutId": "warm"})", false},
      {"look strength without a look", {.lookIntensity = 0.3}, "{}", true},
      {"look with strength", {.lookId = "film", .lookIntensity = 0.3}, R"({"lookId": "film", "lookIntensity": 0.3})",
       true},
      {"identity curves", {.toneCurves = share<ToneCurves>()}, "{}", true},
      {"levels only", {.levels = share<ToneLevels>(LevelsParams{.inBlack = 0.0002})},
       R"({"levels": {"rgb": {"inBlack": 0.0002, "inWhite": 1.0, "gamma": 1.0, "outBlack": 0.0, "outWhite": 1.0}}})",
       true},
      {"selective colour under selc",
       {.selectiveColor = share<SelectiveColor>(std::array<double, 9>{0.5})},
       R"({"selc": {"c": [0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], "m": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0],
           "y": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], "k": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0],
           "abs": false}})",
       false},
      {"inactive split tone", {.splitTone = share<SplitTone>(SplitTone{.strength = 0})}, "{}", true},
      {"look base", {.lookBase = ImageAdjustments::identity()}, R"({"lookBase": {}})", true},
  };
  for (const auto& c : cases) {
    const auto set = make(c.fields);
    EXPECT_EQ(set->toJson(), parse(c.expected)) << c.name;
    EXPECT_EQ(set->isIdentity(), c.identity) << c.name;
  }
  // The table can't catch this, because JSON equality treats 5 and 5.0 as equal. The sample count
  // has to be written as a floating-point number although it is a whole one.
  EXPECT_TRUE(make({.caSamples = 5})->toJson()["caSamples"].is_number_float());
}

// The written keys must come in the order of the fields. C++20 designated initialisers have to
// follow the declaration order too, so the initialiser and the expected list run in parallel. Each
// sub-model is given content that gets written, or its key would be missing from the list.
TEST(ImageAdjustments, KeysFollowTheFieldOrder) {
  const auto set = make({.brightness = 0.1,
                         .blurRadius = 2,
                         .lutId = "x",
                         .toneCurves = share<ToneCurves>(bentMaster()),
                         .levels = share<ToneLevels>(LevelsParams{.gamma = 2}),
                         .hsl = share<ColorMixer>(std::array<double, 8>{1}),
                         .vibrance = 0.2,
                         .halation = 0.3,
                         .gradientMap = share<GradientMap>(std::vector<GradientMapStop>{{0, {}}}),
                         .colorOverlay = share<ColorOverlay>(),
                         .lookId = "l",
                         .lookBase = make({.contrast = 0.5})});
  // The expected order is not alphabetical, as brightness stands before blurRadius, so a JSON type
  // or writer that sorts its keys fails here.
  EXPECT_EQ(keysOf(set->toJson()),
            (std::vector<std::string>{"brightness", "blurRadius", "lutId", "toneCurves", "levels", "hsl", "vibrance",
                                      "halation", "gradientMap", "colorOverlay", "lookId", "lookBase"}));
}

TEST(ImageAdjustments, ReadsIntegersAndRejectsWrongTypes) {
  // A whole number in the file is accepted for a floating-point field.
  EXPECT_EQ(ImageAdjustments::fromJson(parse(R"({"brightness": 1})"))->brightness, 1.0);
  // Wrong types throw instead of falling back to defaults, also inside sub-models and in the look
  // base. A boolean is no number, and a numeric string isn't converted. At the top level an array
  // or a string is refused, whereas null is accepted as the identity set.
  for (const char* bad : {R"({"brightness": "0.5"})", R"({"grainSize": true})", R"({"lutId": 3})",
                          R"({"lookId": {}})", R"({"toneCurves": []})", R"({"selc": 5})", R"({"levels": {"r": 3}})",
                          R"({"hsl": {"h": "x"}})", R"({"lookBase": "x"})", R"({"lookBase": {"tint": "1"}})",
                          R"([1, 2])", R"("adjustments")"}) {
    EXPECT_THROW(ImageAdjustments::fromJson(parse(bad)), JsonFormatError) << bad;
  }
}

TEST(ImageAdjustments, ReaderDropsSubModelsThatChangeNothing) {
  // Sub-models that would have no effect are left null. Members missing from an entry and arrays
  // that are too short are filled up with defaults, so these partial entries parse. Levels have a
  // wider tolerance than plain numbers: 0.00005 is dropped here, while 0.0002 is written in the
  // sparse table. The entry under selectiveColor would shift colours if it were used, but has no
  // effect, since the member's key is selc.
  const auto set = ImageAdjustments::fromJson(parse(R"({
      "toneCurves": {"rgb": [[0, 0], [1, 1]]},
      "levels": {"rgb": {"inBlack": 0.00005}},
      "hsl": {"h": [0]},
      "selc": {"abs": true},
      "selectiveColor": {"c": [1]},
      "splitTone": {"strength": 0},
      "channelMixer": {"m": [1, 0, 0, 0, 1, 0, 0, 0, 1]},
      "blackWhite": {"w": [1, 1, 1, 1, 1, 1, 1, 1], "amount": 0},
      "calibration": {"rH": 0.0000001},
      "colorOverlay": {"opacity": 0},
      "gradientMap": {"stops": [{"p": 0.5, "c": 1}]}})"));
  EXPECT_FALSE(set->toneCurves || set->levels || set->hsl || set->selectiveColor || set->splitTone ||
               set->channelMixer || set->blackWhite || set->calibration || set->colorOverlay);
  // One stop makes no gradient, so the map is an identity, but its presence must still survive
  // reading and writing.
  ASSERT_TRUE(set->gradientMap);  // kept although it changes nothing
  EXPECT_TRUE(set->isIdentity());
  EXPECT_EQ(keysOf(set->toJson()), std::vector<std::string>{"gradientMap"});
}

TEST(ImageAdjustments, NonFiniteNumbersReadAsDefaults) {
  // Built in memory because JSON text has no way to write NaN or infinity.
  Json json = Json::object();
  json["brightness"] = std::numeric_limits<double>::quiet_NaN();
  json["grainSize"] = std::numeric_limits<double>::infinity();
  json["lutIntensity"] = -std::numeric_limits<double>::infinity();
  json["contrast"] = 0.25;
  const auto set = ImageAdjustments::fromJson(json);
  EXPECT_EQ(set->brightness, 0);
  // Grain size and LUT strength default to 1, which shows that a bad number falls back to the
  // field's own default and not simply to 0. The valid contrast beside them must come through
  // unharmed.
  EXPECT_EQ(set->grainSize, 1);
  EXPECT_EQ(set->lutIntensity, 1);
  EXPECT_EQ(set->contrast, 0.25);
}

TEST(ImageAdjustments, LookBaseIsReadOneLevelDeep) {
  // The innermost exposure is a string, which would throw if it were parsed. That the call
  // succeeds proves the reader stops at the first look base and never looks into the second.
  const auto set = ImageAdjustments::fromJson(parse(R"({
      "lookId": "film", "lookIntensity": 0.8,
      "lookBase": {"exposure": 0.5, "lookId": "older", "lookIntensity": 0.2,
                   "lookBase": {"exposure": "not even read", "lookBase": {"lookBase": {}}}}})"));
  EXPECT_EQ(set->lookId, "film");
  EXPECT_EQ(set->lookIntensity, 0.8);
  ASSERT_TRUE(set->lookBase);
  EXPECT_EQ(set->lookBase->exposure, 0.5);
  // Look members inside the base are dropped, its strength included, so a base can't carry a look
  // record of its own and the nesting can't grow with repeated saves.
  EXPECT_FALSE(set->lookBase->lookId);
  EXPECT_FALSE(set->lookBase->lookBase);
  EXPECT_FALSE(set->lookBase->hasLookRecord());
  EXPECT_EQ(set->toJson(), parse(R"({"lookId": "film", "lookIntensity": 0.8, "lookBase": {"exposure": 0.5}})"));
}

TEST(ImageAdjustments, RoundTripKeepsEveryMember) {
  // Each member is set away from its default so that the sparse writer has to write it. The
  // gradient stops are given in falling order, 1 before 0, to show later that nothing sorts them.
  const auto set = make({
      .brightness = 0.1, .contrast = -0.2, .saturation = 0.3, .hueShift = 45, .temperature = 0.4, .tint = -0.5,
      .exposure = 0.6, .highlights = -0.7, .shadows = 0.8, .whites = 0.9, .blacks = -0.1, .sharpness = 0.2,
      .vignette = 0.3, .vignetteMidpoint = 0.4, .vignetteFeather = 0.6, .vignetteRoundness = -0.5,
      .grainIntensity = 0.2, .grainSize = 2, .grainRoughness = 0.7, .chromaticAberration = 0.1, .caAngle = 30,
      .caRadialIntensity = 0.5, .caSamples = 7, .bokehRadius = 4, .bokehTilt = 10, .bokehFocusArea = 0.2,
      .bokehFocusX = 0.3, .bokehFocusY = 0.7, .blurRadius = 1.5, .lutId = "user_mine", .lutIntensity = 0.6,
      .toneCurves = share<ToneCurves>(bentMaster()),
      .levels = share<ToneLevels>(ToneLevels{.g = {.gamma = 1.5}}),
      .hsl = share<ColorMixer>(std::array<double, 8>{}, std::array<double, 8>{0, 0.5}),
      .selectiveColor = share<SelectiveColor>(SelectiveColor{.k = {1}, .mode = SelectiveColorMode::absolute}),
      .vibrance = 0.1, .clarity = 0.2, .texture = 0.3, .dehaze = 0.4, .invert = 1, .posterizeLevels = 4,
      .threshold = 0.5, .bloom = 0.6, .halation = 0.7,
      .gradientMap = share<GradientMap>(GradientMap{{{1, Color::fromArgb(0xFFFF0000u)}, {0, {}}}, 0.5}),
      .splitTone = share<SplitTone>(SplitTone{.strength = 0.8, .balance = 0.2, .gLum = 0.1}),
      .channelMixer = share<ChannelMixer>(ChannelMixer::monochrome({})),
      .blackWhite = share<BlackWhiteMix>(BlackWhiteMix{{0.5, 0.5}, 0.9}),
      .calibration = share<CameraCalibration>(CameraCalibration{.bS = 0.25}),
      .colorOverlay = share<ColorOverlay>(ColorOverlay{.angle = 45, .blend = OverlayBlend::screen}),
      .lookId = "film", .lookIntensity = 0.5, .lookBase = make({.exposure = 1}),
  });
  const Json written = set->toJson();
  // Going through text, not just the JSON object, also covers number formatting and parsing.
  const auto back = ImageAdjustments::fromJson(toolkit::parseJsonText<Json>(written.dump()));
  EXPECT_EQ(back->toJson(), written);
  // Dereferenced because reading creates new sub-model objects; only their values can match, not
  // the pointers.
  EXPECT_EQ(*back->toneCurves, *set->toneCurves);
  EXPECT_EQ(*back->levels, *set->levels);
  EXPECT_EQ(*back->selectiveColor, *set->selectiveColor);
  EXPECT_EQ(*back->splitTone, *set->splitTone);
  EXPECT_EQ(*back->blackWhite, *set->blackWhite);
  EXPECT_EQ(*back->colorOverlay, *set->colorOverlay);
  EXPECT_EQ(back->gradientMap->stops, set->gradientMap->stops);  // stored order, unsorted
  EXPECT_EQ(back->caSamples, 7);
  EXPECT_EQ(back->lookBase->exposure, 1);
  // A member at its default isn't written, so a new one has to be added to the list above with
  // another value, and this count raised with it, to be covered by the round trip.
  EXPECT_EQ(written.size(), 53u);  // every member differs from its default, so every key is there
}

TEST(ImageAdjustments, CopyKeepsSetsAndClearsFields) {
  const auto curves = share<ToneCurves>(bentMaster());
  const auto mixer = share<ChannelMixer>(ChannelMixer::monochrome({}));
  const auto base = make({.exposure = 1});
  const auto original = make({.brightness = 0.2, .caSamples = 5, .bokehFocusX = 0.1, .lutId = "warm",
                              .toneCurves = curves, .channelMixer = mixer, .lookId = "film", .lookBase = base});

  // An empty change list still makes a new set, but sub-models are shared by pointer and not
  // cloned.
  const auto kept = original->copyWith({});
  EXPECT_NE(kept, original);  // a new set
  EXPECT_EQ(kept->toJson(), original->toJson());
  EXPECT_EQ(kept->toneCurves, curves);  // the same sub-model objects
  EXPECT_EQ(kept->channelMixer, mixer);
  EXPECT_EQ(kept->lookBase, base);

  const auto other = share<ToneCurves>(ToneCurves{.b = ToneCurve{{{0, 0.2}, {1, 1}}}});
  // A field left out keeps its old value, whereas one given as an empty optional or a null pointer
  // is cleared. The change types therefore have to tell "not given" from "given as empty";
  // brightness 0 is likewise a real change from 0.2 and not a missing one.
  const auto changed = original->copyWith({.brightness = 0,
                                           .lutId = std::optional<std::string>{},
                                           .toneCurves = other,
                                           .selectiveColor = share<SelectiveColor>(std::array<double, 9>{1}),
                                           .channelMixer = nullptr,
                                           .lookId = std::optional<std::string>{"print"},
                                           .lookBase = ImageAdjustmentsPtr{}});
  EXPECT_EQ(changed->brightness, 0);
  EXPECT_FALSE(changed->lutId);
  EXPECT_EQ(changed->toneCurves, other);
  ASSERT_TRUE(changed->selectiveColor);
  EXPECT_FALSE(changed->channelMixer);
  // Replacing the look id and clearing the look base in one call are independent of each other.
  EXPECT_EQ(changed->lookId, "print");
  EXPECT_FALSE(changed->lookBase);
  // Carried over whatever changes.
  EXPECT_EQ(changed->caSamples, 5);
  EXPECT_EQ(changed->bokehFocusX, 0.1);
  // The original is untouched.
  EXPECT_EQ(original->lutId, "warm");
  EXPECT_EQ(original->channelMixer, mixer);
}

TEST(ImageAdjustments, IdentityTable) {
  struct Case {
    const char* name;
    ImageAdjustmentFields fields;
    bool identity;
  };
  // Closeness to the default decides for numbers: bloom 0.0000009 passes as none, while a vignette
  // midpoint of 0.4 counts even without a vignette. NaN never counts as close to a default. A
  // gradient map needs two stops to matter, and a split tone of strength 0.000001 is still off.
  // Levels, looks and a LUT strength without a LUT don't break the identity.
  const Case cases[] = {
      {"brightness", {.brightness = 0.01}, false},
      {"vignette midpoint away from its default", {.vignetteMidpoint = 0.4}, false},
      {"blur", {.blurRadius = 3}, false},
      {"not a number", {.contrast = std::numeric_limits<double>::quiet_NaN()}, false},
      {"a LUT id", {.lutId = ""}, false},
      {"bent curves", {.toneCurves = share<ToneCurves>(bentMaster())}, false},
      {"mixer", {.hsl = share<ColorMixer>(std::array<double, 8>{0, 0, 0.1})}, false},
      {"mixer of zeros", {.hsl = share<ColorMixer>()}, true},
      {"threshold", {.threshold = 0.5}, false},
      {"bloom", {.bloom = 0.0000009}, true},
      {"gradient map", {.gradientMap = share<GradientMap>(std::vector<GradientMapStop>{{0, {}}, {1, {}}})}, false},
      {"gradient map of one stop", {.gradientMap = share<GradientMap>(std::vector<GradientMapStop>{{0, {}}})}, true},
      {"split tone", {.splitTone = share<SplitTone>()}, false},
      {"split tone at the edge", {.splitTone = share<SplitTone>(SplitTone{.strength = 0.000001})}, true},
      {"channel mixer", {.channelMixer = share<ChannelMixer>(ChannelMixer::monochrome({}))}, false},
      {"identity channel mixer", {.channelMixer = share<ChannelMixer>()}, true},
      {"black and white", {.blackWhite = share<BlackWhiteMix>()}, false},
      {"black and white at zero", {.blackWhite = share<BlackWhiteMix>(BlackWhiteMix{{}, 0})}, true},
      {"calibration", {.calibration = share<CameraCalibration>(CameraCalibration{.shadowTint = 0.1})}, false},
      {"overlay", {.colorOverlay = share<ColorOverlay>()}, false},
      {"clear overlay", {.colorOverlay = share<ColorOverlay>(ColorOverlay{.opacity = 0})}, true},
      {"levels", {.levels = share<ToneLevels>(LevelsParams{.gamma = 2})}, true},
      {"look strengths", {.lutIntensity = 0, .lookIntensity = 0}, true},
      {"look base", {.lookBase = make({.brightness = 1})}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(make(c.fields)->isIdentity(), c.identity) << c.name;
}

TEST(ImageAdjustments, LevelsAndLooksForTheLayerStore) {
  // Levels have a query of their own: isIdentity ignores them, so code that must not lose a
  // levels-only set has to ask isIdentityWithLevels. That one still takes default levels as no
  // change and still notices ordinary fields such as exposure.
  const auto levelsOnly = make({.levels = share<ToneLevels>(LevelsParams{.inBlack = 0.2})});
  EXPECT_TRUE(levelsOnly->isIdentity());
  EXPECT_FALSE(levelsOnly->isIdentityWithLevels());
  EXPECT_TRUE(make({.levels = share<ToneLevels>()})->isIdentityWithLevels());
  EXPECT_FALSE(make({.exposure = 0.3})->isIdentityWithLevels());

  // A look leaves the set an identity, so hasLookRecord is what reveals it. Either an id or a base
  // is enough, even a base that is itself the identity set.
  const auto lookOnly = make({.lookId = "film"});
  EXPECT_TRUE(lookOnly->isIdentity());
  EXPECT_TRUE(lookOnly->hasLookRecord());
  EXPECT_TRUE(make({.lookBase = ImageAdjustments::identity()})->hasLookRecord());
}

TEST(ImageAdjustments, AdjustmentFieldsNameTheirFields) {
  const std::pair<AdjustmentField, const char*> fields[] = {
      {AdjustmentField::exposure, "exposure"},       {AdjustmentField::contrast, "contrast"},
      {AdjustmentField::highlights, "highlights"},   {AdjustmentField::shadows, "shadows"},
      {AdjustmentField::whites, "whites"},           {AdjustmentField::blacks, "blacks"},
      {AdjustmentField::brightness, "brightness"},   {AdjustmentField::saturation, "saturation"},
      {AdjustmentField::vibrance, "vibrance"},       {AdjustmentField::hueShift, "hueShift"},
      {AdjustmentField::temperature, "temperature"}, {AdjustmentField::tint, "tint"},
      {AdjustmentField::blurRadius, "blurRadius"},
  };
  for (const auto& [field, key] : fields) {
    ImageAdjustmentFields f;
    // Writes through the member pointer that the enum value maps to. Since only the changed field
    // is written, the single key in the JSON shows which member was really hit; a swapped mapping
    // would produce another key.
    f.*adjustmentFieldMember(field) = 0.25;
    EXPECT_EQ(make(f)->toJson(), (Json{{key, 0.25}})) << key;
  }
}

}  // namespace image_adjustments_test
}  // namespace kestrune
