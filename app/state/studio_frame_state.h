#pragma once
// The studio frame state: a document laid out as a row of device frames, with the design
// template, its tokens, the role of each token key and the slot of each document colour.
// Its stored form is the family file's "studio" metadata. Nothing in this edition starts it,
// so it keeps its initial value; the canvas size lock still follows it.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/device_targets.h"
#include "app/services/templates/design/color_slot.h"
#include "app/services/templates/spec/studio_token_roles.h"
#include "app/services/templates/spec/template_catalog.h"
#include "app/services/templates/spec/template_tokens.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct StudioFrameLayout {
  DeviceTarget device;  // the frames' device
  int frameCount = 3;
  double spacing = 80.0;

  // Device "iphone_6_9", 3 frames, spacing 80.
  static StudioFrameLayout initial();

  bool operator==(const StudioFrameLayout&) const = default;
};

struct StudioFrameState {
  bool active = false;
  std::optional<std::string> documentId;  // the document session the frames work on
  StudioFrameLayout layout = StudioFrameLayout::initial();
  std::optional<std::string> templateId;
  std::optional<TemplateTokens> tokens;
  StudioRoleMap roles;
  ColorSlotMap colorSlots;

  // Active, and on that document.
  bool isActiveOn(const std::optional<std::string>& id) const {
    return active && id.has_value() && documentId == id;
  }

  bool operator==(const StudioFrameState&) const = default;
};

class StudioFrameController : public toolkit::StateNotifier<StudioFrameState> {
 public:
  StudioFrameController() : toolkit::StateNotifier<StudioFrameState>(build()) {}
  // The initial state: inactive, no document, the initial layout, no template.
  static StudioFrameState build() { return StudioFrameState{}; }
};

extern const toolkit::StateNotifierProvider<StudioFrameController> studioFrameProvider;

// The local template's record for the "localTemplate" key, without its preview image; none
// unless the id names one of the catalog's local templates.
std::optional<nlohmann::ordered_json> _localTemplateJson(
    const std::optional<std::string>& templateId,
    const StudioTemplateCatalog::Lists& lists = StudioTemplateCatalog::editionLists());

// The stored "studio" object: "deviceId", "frameCount", "spacing", then "templateId" and
// "tokens" when set, "roles" and "colorSlots" when not empty, and "localTemplate" when the
// template is a local one.
nlohmann::ordered_json studioFrameMetaJson(
    const StudioFrameState& state, const StudioTemplateCatalog::Lists& lists = StudioTemplateCatalog::editionLists());

}  // namespace kestrune
