/*
 * Checks the token table and the reduction of adjustment sets by kind. fullSet gives a source with
 * its members moved off their defaults, and members lists named checks that tell whether a result
 * carries the source's value or the default. Most kinds run through that table; levels and
 * black-and-white build new objects, so they have tests of their own. Idempotence is checked for
 * all kinds by comparing JSON, because pointers differ between two passes.
 */
#include "app/layers/adjustment/adjustment_kind.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/layers/image/adjustment_helpers_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace adjustment_kind_test {

using adjustment_test::make;
using adjustment_test::share;
using K = AdjustmentKind;

// The expected tokens are written out again here on purpose: tokens are stored with layers, so
// renaming one in the table has to fail this test.
TEST(AdjustmentKind, TokensAreExact) {
  const char* tokens[] = {"brightnessContrast", "levels", "curves", "exposure", "vibrance", "hueSaturation",
                          "colorBalance", "blackAndWhite", "photoFilter", "channelMixer", "gradientMap",
                          "colorLookup", "invert", "posterize", "threshold", "calibration", "selectiveColor"};
  const auto kinds = allAdjustmentKinds();
  // The loop below indexes tokens by position in kinds, so the sizes must agree before it starts.
  ASSERT_EQ(kinds.size(), std::size(tokens));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Ties the numeric value of each enumerator to its place in the list, which catches a kind
    // inserted in the enum but put elsewhere in the array.
    EXPECT_EQ(static_cast<std::size_t>(kinds[i]), i);
    EXPECT_EQ(adjustmentKindToken(kinds[i]), tokens[i]);
    EXPECT_EQ(adjustmentKindFromToken(tokens[i]), kinds[i]);
  }
  // Near misses: another capital, snake case, an empty text and a trailing space. None is trimmed
  // or folded to a match, and each reads as the default kind when it comes from a stored layer.
  for (const char* unknown : {"BrightnessContrast", "brightness_contrast", "selective_color", "Levels", "", "levels "}) {
    EXPECT_EQ(adjustmentKindFromToken(unknown), std::nullopt) << unknown;
    EXPECT_EQ(adjustmentKindOrDefault(std::string_view(unknown)), K::brightnessContrast) << unknown;
  }
  EXPECT_EQ(adjustmentKindOrDefault(std::nullopt), K::brightnessContrast);
  // A valid token that is not the default, so the fallback cannot be what makes this pass.
  EXPECT_EQ(adjustmentKindOrDefault("selectiveColor"), K::selectiveColor);
}

// A set with every member away from its default.
ImageAdjustmentsPtr fullSet() {
  // Sub-models are null by default, so a non-null pointer is enough for members() to see them as
  // changed. The mixer, selective colour and curves also get one altered value each, which gives
  // the JSON comparisons something to carry.
  ColorMixer mixer;
  mixer.h[1] = 0.5;
  SelectiveColor selective;
  selective.k[2] = 0.3;
  ToneCurves curves;
  curves.r = ToneCurve{{{0, 0.2}, {1, 1}}};
  // Designated initializers must follow the declaration order of the members, so a new one has to
  // be inserted at its declared place and not at the end.
  return make({.brightness = 0.2, .contrast = 0.3, .saturation = 0.5, .hueShift = 12, .temperature = 0.4,
               .tint = -0.2, .exposure = 0.6, .highlights = -0.3, .shadows = 0.25, .whites = 0.1, .blacks = -0.15,
               .sharpness = 0.4, .vignette = 0.5, .vignetteMidpoint = 0.7, .vignetteFeather = 0.2,
               .vignetteRoundness = 0.3, .grainIntensity = 0.2, .grainSize = 2, .grainRoughness = 0.5,
               .chromaticAberration = 0.3, .caAngle = 20, .caRadialIntensity = 0.5, .caSamples = 6,
               .bokehRadius = 0.4, .bokehTilt = 10, .bokehFocusArea = 0.5, .bokehFocusX = 0.2, .bokehFocusY = 0.7,
               .blurRadius = 3, .lutId = "warm", .lutIntensity = 0.4,
               .toneCurves = std::make_shared<const ToneCurves>(curves),
               .levels = share<ToneLevels>(LevelsParams{0.1, 0.9, 1.2, 0, 1}), .hsl = share<ColorMixer>(mixer),
               .selectiveColor = share<SelectiveColor>(selective), .vibrance = 0.35, .clarity = 0.2,
               .texture = 0.1, .dehaze = 0.3, .invert = 1, .posterizeLevels = 4, .threshold = 0.5, .bloom = 0.2,
               .halation = 0.1, .gradientMap = share<GradientMap>(GradientMap{{{0, Color{}}, {1, Color{}}}, 1}),
               .splitTone = share<SplitTone>(SplitTone{.strength = 0.6}),
               .channelMixer = share<ChannelMixer>(ChannelMixer{{0.5, 0.4, 0.1, 0, 1, 0, 0, 0, 1}}),
               .blackWhite = share<BlackWhiteMix>(BlackWhiteMix{.amount = 0.7}),
               .calibration = share<CameraCalibration>(CameraCalibration{.rH = 0.2, .shadowTint = 0.1}),
               .colorOverlay = share<ColorOverlay>(), .lookId = "film", .lookIntensity = 0.5,
               .lookBase = make({.brightness = 0.1})});
}

// A member of the set: whether `out` holds `source`'s value for it, and whether it holds the
// default.
struct Member {
  // The key that the kept sets of the kind table refer to, also printed when a check fails.
  std::string name;
  // Exact comparison, with no tolerance: kept values are copied and not computed, so they must
  // match bit for bit or share the same object.
  std::function<bool(const ImageAdjustments& out, const ImageAdjustments& source)> same;
  std::function<bool(const ImageAdjustments& out)> isDefault;
};

// Builds one row per checked member. The closures hold member pointers and plain values only, so
// the list can outlive this call.
std::vector<Member> members() {
  std::vector<Member> list;
  const ImageAdjustmentFields defaults;
  auto number = [&](const char* name, double ImageAdjustmentFields::*field) {
    // Read out here and captured by value below; a closure that referred to defaults would dangle
    // once this function returns.
    const double d = defaults.*field;
    list.push_back({name, [field](const ImageAdjustments& o, const ImageAdjustments& s) { return o.*field == s.*field; },
                    [field, d](const ImageAdjustments& o) { return o.*field == d; }});
  };
  // The parameter is auto because each sub-model has its own pointer type. Equality is identity of
  // the object, so it holds only for kinds that pass the source's pointer on, not for those that
  // build a new one.
  auto pointer = [&](const char* name, auto field) {
    list.push_back({name, [field](const ImageAdjustments& o, const ImageAdjustments& s) { return o.*field == s.*field; },
                    [field](const ImageAdjustments& o) { return o.*field == nullptr; }});
  };
  number("brightness", &ImageAdjustmentFields::brightness);
  number("contrast", &ImageAdjustmentFields::contrast);
  number("saturation", &ImageAdjustmentFields::saturation);
  number("hueShift", &ImageAdjustmentFields::hueShift);
  number("temperature", &ImageAdjustmentFields::temperature);
  number("tint", &ImageAdjustmentFields::tint);
  number("exposure", &ImageAdjustmentFields::exposure);
  number("highlights", &ImageAdjustmentFields::highlights);
  number("shadows", &ImageAdjustmentFields::shadows);
  number("whites", &ImageAdjustmentFields::whites);
  number("blacks", &ImageAdjustmentFields::blacks);
  number("sharpness", &ImageAdjustmentFields::sharpness);
  number("vignette", &ImageAdjustmentFields::vignette);
  number("vignetteMidpoint", &ImageAdjustmentFields::vignetteMidpoint);
  number("grainIntensity", &ImageAdjustmentFields::grainIntensity);
  number("grainSize", &ImageAdjustmentFields::grainSize);
  number("chromaticAberration", &ImageAdjustmentFields::chromaticAberration);
  number("caSamples", &ImageAdjustmentFields::caSamples);
  number("bokehRadius", &ImageAdjustmentFields::bokehRadius);
  number("bokehFocusX", &ImageAdjustmentFields::bokehFocusX);
  number("blurRadius", &ImageAdjustmentFields::blurRadius);
  number("lutIntensity", &ImageAdjustmentFields::lutIntensity);
  number("vibrance", &ImageAdjustmentFields::vibrance);
  number("clarity", &ImageAdjustmentFields::clarity);
  number("texture", &ImageAdjustmentFields::texture);
  number("dehaze", &ImageAdjustmentFields::dehaze);
  number("invert", &ImageAdjustmentFields::invert);
  number("posterizeLevels", &ImageAdjustmentFields::posterizeLevels);
  number("threshold", &ImageAdjustmentFields::threshold);
  number("bloom", &ImageAdjustmentFields::bloom);
  number("halation", &ImageAdjustmentFields::halation);
  number("lookIntensity", &ImageAdjustmentFields::lookIntensity);
  // The two text ids are optional, so their default is having no value, and they fit neither
  // helper above.
  list.push_back({"lutId", [](const ImageAdjustments& o, const ImageAdjustments& s) { return o.lutId == s.lutId; },
                  [](const ImageAdjustments& o) { return !o.lutId; }});
  list.push_back({"lookId", [](const ImageAdjustments& o, const ImageAdjustments& s) { return o.lookId == s.lookId; },
                  [](const ImageAdjustments& o) { return !o.lookId; }});
  pointer("toneCurves", &ImageAdjustmentFields::toneCurves);
  pointer("levels", &ImageAdjustmentFields::levels);
  pointer("hsl", &ImageAdjustmentFields::hsl);
  pointer("selectiveColor", &ImageAdjustmentFields::selectiveColor);
  pointer("gradientMap", &ImageAdjustmentFields::gradientMap);
  pointer("splitTone", &ImageAdjustmentFields::splitTone);
  pointer("channelMixer", &ImageAdjustmentFields::channelMixer);
  pointer("blackWhite", &ImageAdjustmentFields::blackWhite);
  pointer("calibration", &ImageAdjustmentFields::calibration);
  pointer("colorOverlay", &ImageAdjustmentFields::colorOverlay);
  pointer("lookBase", &ImageAdjustmentFields::lookBase);
  return list;
}

// Runs the fifteen kinds that hand members on unchanged. For levels and blackAndWhite the pointer
// comparison would fail, since sanitizeFor makes new curves, levels or mixers for them.
TEST(SanitizeFor, EveryKindKeepsOnlyItsMembers) {
  struct Case {
    K kind;
    // Names must be spelled as in members(). A misspelt one shows up as a failure, because the
    // real member is then expected to be at its default while it holds the source's value.
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {K::brightnessContrast, {"brightness", "contrast"}},
      {K::curves, {"toneCurves"}},
      {K::exposure, {"exposure", "blacks"}},
      {K::vibrance, {"vibrance", "saturation"}},
      {K::hueSaturation, {"hueShift", "saturation", "hsl"}},
      {K::colorBalance, {"splitTone"}},
      {K::photoFilter, {"colorOverlay"}},
      {K::channelMixer, {"channelMixer"}},
      {K::gradientMap, {"gradientMap"}},
      {K::colorLookup, {"lutId", "lutIntensity"}},
      {K::invert, {"invert"}},
      {K::posterize, {"posterizeLevels"}},
      {K::threshold, {"threshold"}},
      {K::calibration, {"calibration"}},
      {K::selectiveColor, {"selectiveColor"}},
  };
  const auto source = fullSet();
  for (const auto& c : cases) {
    const auto out = sanitizeFor(c.kind, *source);
    for (const Member& m : members()) {
      // Both directions matter: a kept member must arrive unchanged, and one that is not kept must
      // be back at its default, so a leak from the source is caught as well as a loss.
      if (c.kept.count(m.name)) {
        EXPECT_TRUE(m.same(*out, *source)) << adjustmentKindToken(c.kind) << " drops " << m.name;
      } else {
        EXPECT_TRUE(m.isDefault(*out)) << adjustmentKindToken(c.kind) << " keeps " << m.name;
      }
    }
  }
}

// The layer's constructor sanitizes its set each time, and copies go through that constructor
// again, so a second pass must not drift from the first.
TEST(SanitizeFor, TwiceIsOnce) {
  const auto source = fullSet();
  for (K kind : allAdjustmentKinds()) {
    const auto once = sanitizeFor(kind, *source);
    const auto twice = sanitizeFor(kind, *once);
    // Compared as JSON because levels and blackAndWhite create new objects on each pass, which
    // would never be equal as pointers.
    EXPECT_EQ(twice->toJson(), once->toJson()) << adjustmentKindToken(kind);
    // The identity set takes other branches than the full one: black-and-white has no mix and no
    // mixer, so the first pass creates the default grey mixer and the second has to read the same
    // weights back from it.
    EXPECT_EQ(sanitizeFor(kind, *ImageAdjustments::identity())->toJson(),
              sanitizeFor(kind, *sanitizeFor(kind, *ImageAdjustments::identity()))->toJson())
        << adjustmentKindToken(kind);
  }
}

TEST(SanitizeFor, BrightnessContrastFromAMixedSet) {
  const auto out = sanitizeFor(K::brightnessContrast, *make({.brightness = 0.2, .saturation = 0.5, .lutId = "warm"}));
  // Contrast is kept by this kind too, but it is at its default in the source and so does not
  // appear in the JSON.
  EXPECT_EQ(out->toJson(), toolkit::parseJsonText<nlohmann::ordered_json>(R"({"brightness": 0.2})"));
}

TEST(SanitizeFor, LevelsAreClampedAndBecomeCurves) {
  // Levels that clamp to the identity leave neither levels nor curves, whatever curves came along.
  ToneCurves bent;
  // Lifts black to 0.3, so the curve would visibly change the image if it were left behind.
  bent.rgb = ToneCurve{{{0, 0.3}, {1, 1}}};
  // All but the middle value lie outside their range and are pulled back to its ends, which gives
  // the neutral 0, 1, 1, 0, 1.
  const auto neutral = sanitizeFor(K::levels, *make({.toneCurves = std::make_shared<const ToneCurves>(bent),
                                                     .levels = share<ToneLevels>(LevelsParams{-0.5, 1.5, 1, -1, 2})}));
  EXPECT_FALSE(neutral->levels);
  EXPECT_FALSE(neutral->toneCurves);
  EXPECT_TRUE(neutral->isIdentity());

  // An input white of 0 is raised to 2/255; the curves are derived from the clamped levels.
  const auto raised = sanitizeFor(K::levels, *make({.levels = share<ToneLevels>(LevelsParams{0, 0, 1, 0, 1})}));
  // Asserts and not merely expects, since the next lines dereference the pointer.
  ASSERT_TRUE(raised->levels);
  EXPECT_DOUBLE_EQ(raised->levels->rgb.inWhite, 2.0 / 255);
  EXPECT_DOUBLE_EQ(raised->levels->rgb.inBlack, 0);
  ASSERT_TRUE(raised->toneCurves);
  // Compared by value with the levels of the result, not of the source, since the clamped levels
  // are the ones the curves must describe.
  EXPECT_EQ(*raised->toneCurves, raised->levels->toCurves());
  EXPECT_FALSE(raised->toneCurves->isIdentity());
  EXPECT_FALSE(raised->isIdentity());

  // Without levels the curves stay as given.
  const auto curvesOnly = sanitizeFor(K::levels, *make({.toneCurves = std::make_shared<const ToneCurves>(bent)}));
  ASSERT_TRUE(curvesOnly->toneCurves);
  // The general copying step has already put the curves in the result, and the levels case leaves
  // them alone when there is nothing to derive from.
  EXPECT_EQ(*curvesOnly->toneCurves, bent);
  // The curves kind keeps curves and drops levels.
  const auto curves = sanitizeFor(K::curves, *fullSet());
  EXPECT_TRUE(curves->toneCurves);
  EXPECT_FALSE(curves->levels);
}

TEST(SanitizeFor, BlackAndWhiteRule) {
  // Three equal rows, so that red, green and blue of the output all get the same grey.
  const std::array<double, 9> greyRows{0.3, 0.59, 0.11, 0.3, 0.59, 0.11, 0.3, 0.59, 0.11};
  const auto plain = sanitizeFor(K::blackAndWhite, *ImageAdjustments::identity());
  ASSERT_TRUE(plain->channelMixer);
  EXPECT_EQ(plain->channelMixer->m, greyRows);
  EXPECT_FALSE(plain->blackWhite);
  // Even an untouched source yields a set that grades, because the monochrome mixer is made
  // whenever there is no active mix.
  EXPECT_FALSE(plain->isIdentity());
  EXPECT_TRUE(plain->needsShaderPath());

  const auto mix = share<BlackWhiteMix>(BlackWhiteMix{.w = {0.1, 0, 0, 0, 0, 0, 0, 0}, .amount = 0.7});
  // Only the first row differs from the identity, which is enough to make the mixer count as
  // mixed; the other two rows are there to show that they are not read.
  const ChannelMixer weights{{0.5, 0.4, 0.1, 0, 1, 0, 0, 0, 1}};
  const auto kept = sanitizeFor(K::blackAndWhite, *make({.channelMixer = share<ChannelMixer>(weights), .blackWhite = mix}));
  // The very same object is passed on, and the mixer is cleared although the source had one, so
  // only one of the two greys the image.
  EXPECT_EQ(kept->blackWhite, mix);
  EXPECT_FALSE(kept->channelMixer);

  // A mix at 0 gives way to the monochrome mixer of the source mixer's first row.
  const auto off = sanitizeFor(K::blackAndWhite, *make({.channelMixer = share<ChannelMixer>(weights),
                                                        .blackWhite = share<BlackWhiteMix>(BlackWhiteMix{.amount = 0})}));
  EXPECT_FALSE(off->blackWhite);
  ASSERT_TRUE(off->channelMixer);
  // The source row 0.5, 0.4, 0.1 repeated three times; the default weights would show here if the
  // mixer had been overlooked.
  EXPECT_EQ(off->channelMixer->m, (std::array<double, 9>{0.5, 0.4, 0.1, 0.5, 0.4, 0.1, 0.5, 0.4, 0.1}));
}

// A calibration with nothing but a shadow tint must not be mistaken for a neutral one, neither
// when it is kept nor when the whole set is asked whether it is the identity.
TEST(SanitizeFor, CalibrationShadowTintAloneSurvives) {
  const auto out = sanitizeFor(K::calibration, *make({.calibration = share<CameraCalibration>(CameraCalibration{.shadowTint = 0.4})}));
  ASSERT_TRUE(out->calibration);
  EXPECT_EQ(out->calibration->shadowTint, 0.4);
  EXPECT_FALSE(out->isIdentity());
}

}  // namespace adjustment_kind_test
}  // namespace kestrune
