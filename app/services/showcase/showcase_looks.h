#pragma once
// Built-in lighting and grading presets: a key light, rim and fill spot lights, a colour
// grade and the environment's share of the light, applied in one step.
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_settings.h"

namespace kestrune {

struct ShowcaseLook {
  std::string id;  // stored in the settings' lookId
  std::string name;
  std::optional<ShowcaseLightSetting> light;
  std::optional<ShowcaseSpotLight> rimLight;
  std::optional<ShowcaseSpotLight> fillLight;
  ShowcaseGrade grade;
  std::optional<double> envFill;
  bool operator==(const ShowcaseLook&) const = default;
};

// The six looks in the order the look row shows them.
const std::vector<ShowcaseLook>& showcaseLooks();
const ShowcaseLook* showcaseLookById(const std::string& id);

// Replaces all five lighting values by the look's (what the look leaves out is removed,
// a neutral grade is stored as no grade) and records the look's id.
ShowcaseSettings showcaseApplyLook(const ShowcaseSettings& settings, const ShowcaseLook& look);
// The settings still carry exactly the look's five values (no tolerance).
bool showcaseMatchesLook(const ShowcaseSettings& settings, const ShowcaseLook& look);

}  // namespace kestrune
