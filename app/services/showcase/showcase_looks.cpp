/*
 * Holds the fixed table of looks and moves a look's values into settings or compares them. The
 * table is built once, and lookups hand out pointers into it. Applying a look and matching it must
 * agree on one point: a neutral grade is stored as no grade, so a missing grade has to compare as
 * neutral.
 */
#include "app/services/showcase/showcase_looks.h"

namespace kestrune {

namespace {

using Tone = ShowcaseToneMapper;

// The eight numbers are passed by position, so swapping two of them compiles without complaint.
ShowcaseGrade grade(Tone tone, double exposureEv, double contrast, double saturation, double temperature, double tint,
                    double shadows, double highlights, double vignette) {
  return ShowcaseGrade{tone, exposureEv, contrast, saturation, temperature, tint, shadows, highlights, vignette};
}

std::vector<ShowcaseLook> makeLooks() {
  // After id and name come key, rim and fill light, grade and environment share. Rim and fill have
  // the same type, so their order matters: golden_hour has a rim and no fill, cool_studio the
  // reverse.
  return {
      {"neutral", "Neutral", std::nullopt, std::nullopt, std::nullopt, grade(Tone::linear, 0, 1, 1, 0, 0, 0, 0, 0),
       std::nullopt},
      {"noir_red_rim", "Noir red rim", ShowcaseLightSetting{35, 35, 35000, 6, 0xFFFFFFFF},
       ShowcaseSpotLight{125, -15, 1.0, 3500000, 35, 0xFFFF2A1F}, ShowcaseSpotLight{-70, -10, 1.6, 150000, 45, 0xFF5A6A8C},
       grade(Tone::filmic, -0.3, 1.15, 1, 0, 0, 0, 0, 0.45), 0.12},
      {"cool_studio", "Cool studio", ShowcaseLightSetting{20, 55, 80000, 12, 0xFFFFFFFF}, std::nullopt,
       ShowcaseSpotLight{-90, 10, 1.8, 200000, 50, 0xFF9EC6FF}, grade(Tone::pbrNeutral, 0.3, 1.05, 1, -0.3, 0, 0, 0, 0),
       0.6},
      {"golden_hour", "Golden hour", ShowcaseLightSetting{70, 15, 90000, 4, 0xFFFFC27A},
       ShowcaseSpotLight{-125, 10, 1.2, 1000000, 35, 0xFFFFD9A0}, std::nullopt,
       grade(Tone::filmic, 0, 1, 1.1, 0.5, 0, 0, 0, 0.25), 0.4},
      {"teal_orange", "Teal and orange", ShowcaseLightSetting{45, 30, 70000, 6, 0xFFFFB070},
       ShowcaseSpotLight{125, 5, 1.1, 2800000, 35, 0xFF2FD0D0}, ShowcaseSpotLight{-80, 0, 1.6, 200000, 45, 0xFF1E6B7A},
       grade(Tone::aces, 0, 1.2, 1.15, 0, -0.1, 0, 0, 0.3), 0.25},
      {"soft_daylight", "Soft daylight", ShowcaseLightSetting{25, 60, 70000, 18, 0xFFFFFFFF}, std::nullopt,
       ShowcaseSpotLight{-60, 20, 1.8, 120000, 60, 0xFFFFFFFF}, grade(Tone::pbrNeutral, 0.7, 0.95, 1, 0, 0, 0, 0, 0),
       1.0},
  };
}

}  // namespace

const std::vector<ShowcaseLook>& showcaseLooks() {
  // Never modified after construction, so pointers to its elements stay valid.
  static const std::vector<ShowcaseLook> looks = makeLooks();
  return looks;
}

const ShowcaseLook* showcaseLookById(const std::string& id) {
  for (const auto& look : showcaseLooks()) {
    if (look.id == id) return &look;
  }
  return nullptr;
}

ShowcaseSettings showcaseApplyLook(const ShowcaseSettings& settings, const ShowcaseLook& look) {
  ShowcaseSettings::Changes c;
  c.light = look.light;
  // Every empty value is paired with a clear flag, so a light from the previous look does not
  // linger. The flags test presence, so an envFill of 0 would still be set.
  c.clearLight = !look.light;
  c.rimLight = look.rimLight;
  c.clearRimLight = !look.rimLight;
  c.fillLight = look.fillLight;
  c.clearFillLight = !look.fillLight;
  c.envFill = look.envFill;
  c.clearEnvFill = !look.envFill;
  if (look.grade.isNeutral()) c.clearGrade = true;
  else c.grade = look.grade;
  c.lookId = look.id;
  return settings.copyWith(c);
}

bool showcaseMatchesLook(const ShowcaseSettings& settings, const ShowcaseLook& look) {
  // Comparison is exact, and lookId takes no part in it.
  return settings.light == look.light && settings.rimLight == look.rimLight && settings.fillLight == look.fillLight &&
         settings.grade.value_or(ShowcaseGrade{}) == look.grade && settings.envFill == look.envFill;
}

}  // namespace kestrune
