/*
 * Pins the table of looks to literal values and checks that applying a look and matching it belong
 * together. Applying starts from settings in which all five lighting values are already filled, so
 * a value that is merely left alone shows up as an error. Matching starts from an applied look and
 * changes one value at a time. Two small helpers supply the filled settings and a lookup that
 * reports unknown ids.
 */
#include "app/services/showcase/showcase_looks.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrune;

namespace {

// Settings carrying a value in each of the five places a look writes, and more.
ShowcaseSettings lit() {
  ShowcaseSettings::Changes c;
  // The numbers are arbitrary; what counts is that they differ from those of every look, so
  // leftovers can be recognised.
  c.light = ShowcaseLightSetting{1, 2, 3, 4, 0xFF010203};
  c.rimLight = ShowcaseSpotLight{1, 2, 3, 4, 5, 0xFF040506};
  c.fillLight = ShowcaseSpotLight{6, 7, 8, 9, 10, 0xFF070809};
  c.grade = ShowcaseGrade{ShowcaseToneMapper::agx, 1, 1, 1, 1, 1, 1, 1, 1};
  c.envFill = 0.5;
  // These two are not lighting values. They are set so that the tests can see that applying a look
  // preserves them.
  c.environmentId = "env_studio";
  c.aspect = ShowcaseAspect::square;
  return ShowcaseSettings{}.copyWith(c);
}

const ShowcaseLook& look(const std::string& id) {
  const ShowcaseLook* l = showcaseLookById(id);
  if (!l) {
    // An unknown id marks the test as failed but still returns a valid reference, so the test runs
    // on instead of dereferencing null. The fallback is static because the reference outlives this
    // call.
    ADD_FAILURE() << id;
    static const ShowcaseLook none;
    return none;
  }
  return *l;
}

}  // namespace

TEST(ShowcaseLooks, SixLooksInOrder) {
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& l : showcaseLooks()) got.emplace_back(l.id, l.name);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"neutral", "Neutral"},
                                                                   {"noir_red_rim", "Noir red rim"},
                                                                   {"cool_studio", "Cool studio"},
                                                                   {"golden_hour", "Golden hour"},
                                                                   {"teal_orange", "Teal and orange"},
                                                                   {"soft_daylight", "Soft daylight"}}));
  // Comparing addresses shows that the lookup returns the element of the shared table, here the
  // fourth, and not a copy.
  EXPECT_EQ(showcaseLookById("golden_hour"), &showcaseLooks()[3]);
  // The display name is no substitute for the id.
  EXPECT_EQ(showcaseLookById("Golden hour"), nullptr);
  EXPECT_EQ(showcaseLookById(""), nullptr);
}

TEST(ShowcaseLooks, LookValues) {
  // The expected values repeat the table on purpose: an accidental edit there, or two numbers
  // swapped in a positional list, fails here. Exact comparison works because both sides come from
  // the same literals.
  const ShowcaseLook& noir = look("noir_red_rim");
  EXPECT_EQ(noir.light, (ShowcaseLightSetting{35, 35, 35000, 6, 0xFFFFFFFF}));
  EXPECT_EQ(noir.rimLight, (ShowcaseSpotLight{125, -15, 1.0, 3500000, 35, 0xFFFF2A1F}));
  EXPECT_EQ(noir.fillLight, (ShowcaseSpotLight{-70, -10, 1.6, 150000, 45, 0xFF5A6A8C}));
  EXPECT_EQ(noir.grade, (ShowcaseGrade{ShowcaseToneMapper::filmic, -0.3, 1.15, 1, 0, 0, 0, 0, 0.45}));
  EXPECT_EQ(noir.envFill, 0.12);

  const ShowcaseLook& cool = look("cool_studio");
  EXPECT_EQ(cool.light, (ShowcaseLightSetting{20, 55, 80000, 12, 0xFFFFFFFF}));
  EXPECT_EQ(cool.rimLight, std::nullopt);
  EXPECT_EQ(cool.fillLight, (ShowcaseSpotLight{-90, 10, 1.8, 200000, 50, 0xFF9EC6FF}));
  EXPECT_EQ(cool.grade, (ShowcaseGrade{ShowcaseToneMapper::pbrNeutral, 0.3, 1.05, 1, -0.3, 0, 0, 0, 0}));
  EXPECT_EQ(cool.envFill, 0.6);

  const ShowcaseLook& golden = look("golden_hour");
  EXPECT_EQ(golden.light, (ShowcaseLightSetting{70, 15, 90000, 4, 0xFFFFC27A}));
  EXPECT_EQ(golden.rimLight, (ShowcaseSpotLight{-125, 10, 1.2, 1000000, 35, 0xFFFFD9A0}));
  EXPECT_EQ(golden.fillLight, std::nullopt);
  EXPECT_EQ(golden.grade, (ShowcaseGrade{ShowcaseToneMapper::filmic, 0, 1, 1.1, 0.5, 0, 0, 0, 0.25}));
  EXPECT_EQ(golden.envFill, 0.4);

  const ShowcaseLook& teal = look("teal_orange");
  EXPECT_EQ(teal.light, (ShowcaseLightSetting{45, 30, 70000, 6, 0xFFFFB070}));
  EXPECT_EQ(teal.rimLight, (ShowcaseSpotLight{125, 5, 1.1, 2800000, 35, 0xFF2FD0D0}));
  EXPECT_EQ(teal.fillLight, (ShowcaseSpotLight{-80, 0, 1.6, 200000, 45, 0xFF1E6B7A}));
  EXPECT_EQ(teal.grade, (ShowcaseGrade{ShowcaseToneMapper::aces, 0, 1.2, 1.15, 0, -0.1, 0, 0, 0.3}));
  EXPECT_EQ(teal.envFill, 0.25);

  const ShowcaseLook& soft = look("soft_daylight");
  EXPECT_EQ(soft.light, (ShowcaseLightSetting{25, 60, 70000, 18, 0xFFFFFFFF}));
  EXPECT_EQ(soft.rimLight, std::nullopt);
  EXPECT_EQ(soft.fillLight, (ShowcaseSpotLight{-60, 20, 1.8, 120000, 60, 0xFFFFFFFF}));
  EXPECT_EQ(soft.grade, (ShowcaseGrade{ShowcaseToneMapper::pbrNeutral, 0.7, 0.95, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(soft.envFill, 1.0);

  const ShowcaseLook& neutral = look("neutral");
  // The neutral look leaves out all four optional values; its grade is always present and must
  // count as neutral.
  EXPECT_FALSE(neutral.light || neutral.rimLight || neutral.fillLight || neutral.envFill);
  EXPECT_TRUE(neutral.grade.isNeutral());
}

TEST(ShowcaseApplyLook, ReplacesAllFiveLightingValuesAndRecordsTheId) {
  for (const auto& l : showcaseLooks()) {
    SCOPED_TRACE(l.id);
    const ShowcaseSettings before = lit();
    const ShowcaseSettings s = showcaseApplyLook(before, l);
    EXPECT_EQ(s.light, l.light);
    EXPECT_EQ(s.rimLight, l.rimLight);
    EXPECT_EQ(s.fillLight, l.fillLight);
    EXPECT_EQ(s.envFill, l.envFill);
    // A neutral grade is stored as an empty value, so comparing with the look's own grade would
    // fail for that look.
    if (l.grade.isNeutral()) EXPECT_EQ(s.grade, std::nullopt);
    else EXPECT_EQ(s.grade, l.grade);
    EXPECT_EQ(s.lookId, std::optional<std::string>(l.id));
    EXPECT_TRUE(showcaseMatchesLook(s, l));
    // Nothing else changes.
    EXPECT_EQ(s.environmentId, before.environmentId);
    EXPECT_EQ(s.aspect, before.aspect);
    // With the five lighting values and the id cleared on both sides, whatever remains must be
    // equal. This covers settings that are not named in this test.
    EXPECT_EQ(s.copyWith({.clearLight = true, .clearRimLight = true, .clearFillLight = true, .clearGrade = true,
                          .clearEnvFill = true, .clearLookId = true}),
              before.copyWith({.clearLight = true, .clearRimLight = true, .clearFillLight = true, .clearGrade = true,
                               .clearEnvFill = true, .clearLookId = true}));
    // Also proves that no two looks share all five values; otherwise settings from one would match
    // another as well.
    for (const auto& other : showcaseLooks()) {
      if (other.id != l.id) {
        EXPECT_FALSE(showcaseMatchesLook(s, other)) << other.id;
      }
    }
  }
}

TEST(ShowcaseApplyLook, NeutralClearsEverythingAndCoolStudioRemovesTheRim) {
  const ShowcaseSettings neutral = showcaseApplyLook(lit(), look("neutral"));
  // The starting settings had all five values, so each empty one here was actively removed.
  EXPECT_FALSE(neutral.light || neutral.rimLight || neutral.fillLight || neutral.grade || neutral.envFill);
  EXPECT_EQ(neutral.lookId, std::optional<std::string>("neutral"));
  // The removed grade must also be absent from the JSON, not written as a neutral one.
  EXPECT_FALSE(neutral.toJson().contains("grade"));

  const ShowcaseSettings cool = showcaseApplyLook(lit(), look("cool_studio"));
  EXPECT_EQ(cool.rimLight, std::nullopt);
  // The rim disappears because the look has none, while the fill is present because the look
  // brings its own.
  EXPECT_NE(cool.fillLight, std::nullopt);
}

TEST(ShowcaseMatchesLook, AnyChangeOfTheFiveBreaksTheMatch) {
  // This look has all five values set, so each of them can be both changed and removed below.
  const ShowcaseLook& noir = look("noir_red_rim");
  const ShowcaseSettings applied = showcaseApplyLook(ShowcaseSettings{}, noir);
  // Stops the test if the starting point does not match, since every expected mismatch below would
  // then prove nothing.
  ASSERT_TRUE(showcaseMatchesLook(applied, noir));

  struct Case {
    const char* name;
    ShowcaseSettings settings;
  };
  ShowcaseLightSetting light = *noir.light;
  light.intensity += 1;
  ShowcaseGrade grade = noir.grade;
  // Differs from 0.45 by only 1e-10, which a comparison with a tolerance would let pass.
  grade.vignette = 0.4500000001;
  // Each row departs from the applied look in one of the five values. The steps are small, such as
  // a cone of 36 for 35 or a colour one higher in its last digit, and the name identifies the row
  // on failure.
  const Case cases[] = {
      {"key light", applied.copyWith({.light = light})},
      {"no key light", applied.copyWith({.clearLight = true})},
      {"rim light", applied.copyWith({.rimLight = noir.rimLight->copyWith({.coneDeg = 36})})},
      {"no rim light", applied.copyWith({.clearRimLight = true})},
      {"fill light", applied.copyWith({.fillLight = noir.fillLight->copyWith({.color = 0xFF5A6A8D})})},
      {"grade, by a hair", applied.copyWith({.grade = grade})},
      {"tone mapper", applied.copyWith({.grade = noir.grade.copyWith({.toneMapper = ShowcaseToneMapper::aces})})},
      {"no grade", applied.copyWith({.clearGrade = true})},
      {"environment share", applied.copyWith({.envFill = 0.13})},
      {"no environment share", applied.copyWith({.clearEnvFill = true})},
  };
  for (const auto& c : cases) EXPECT_FALSE(showcaseMatchesLook(c.settings, noir)) << c.name;

  // Other settings and the recorded id do not take part.
  EXPECT_TRUE(showcaseMatchesLook(applied.copyWith({.aspect = ShowcaseAspect::square, .clearLookId = true}), noir));
}

TEST(ShowcaseMatchesLook, MissingGradeCountsAsNeutral) {
  const ShowcaseLook& neutral = look("neutral");
  // Fresh settings carry no lighting at all, so they match the neutral look without it ever being
  // applied.
  EXPECT_TRUE(showcaseMatchesLook(ShowcaseSettings{}, neutral));
  // A default grade that is stored explicitly must be treated the same as none.
  EXPECT_TRUE(showcaseMatchesLook(ShowcaseSettings{}.copyWith({.grade = ShowcaseGrade{}}), neutral));
  // An environment share of 0.0 is a set value and differs from no share, so it breaks the match.
  EXPECT_FALSE(showcaseMatchesLook(ShowcaseSettings{}.copyWith({.envFill = 0.0}), neutral));
  EXPECT_FALSE(showcaseMatchesLook(lit(), neutral));
}
