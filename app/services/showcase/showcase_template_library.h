#pragma once
// The built-in camera moves, in the order the Templates card shows them.
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_templates.h"

namespace kestrune {

// A new list on every call.
std::vector<ShowcaseTemplate> showcaseTemplateLibrary();

// One library entry; the timeline is stored in its motion-only form.
ShowcaseTemplate libraryTemplate(const std::string& id, const std::string& name, const ShowcaseTimeline& timeline,
                                 std::optional<std::string> deviceId = std::nullopt, bool foldable = false);

}  // namespace kestrune
