/*
 * Supplies the frames' starting layout, the provider that holds their state, and the conversion of
 * that state to its stored JSON object. The conversion copies the layout first and then adds the
 * optional parts, asking the template catalog last whether a local template's record must be
 * embedded.
 */
#include "app/state/studio_frame_state.h"

#include <stdexcept>


namespace kestrune {

StudioFrameLayout StudioFrameLayout::initial() {
  // Built on the first call and copied out afterwards. If the device lookup throws, the static
  // stays uninitialized and the next call tries again.
  static const StudioFrameLayout layout = [] {
    const std::optional<DeviceTarget> device = DeviceTargets::byId("iphone_6_9");
    if (!device) throw std::logic_error("the device target iphone_6_9 is missing");
    return StudioFrameLayout{*device, 3, 80.0};
  }();
  return layout;
}

const toolkit::StateNotifierProvider<StudioFrameController> studioFrameProvider(
    [](toolkit::Ref&) { return std::make_unique<StudioFrameController>(); }, "studioFrame");

std::optional<nlohmann::ordered_json> _localTemplateJson(const std::optional<std::string>& templateId,
                                                         const StudioTemplateCatalog::Lists& lists) {
  if (!StudioTemplateCatalog::isLocalTemplate(templateId, lists)) return std::nullopt;
  const std::optional<StudioTemplate> found = StudioTemplateCatalog::byId(templateId, lists);
  if (!found) return std::nullopt;
  // The record is a separate JSON value, so erasing the preview image leaves the catalog's
  // template as it was.
  nlohmann::ordered_json json = found->toJson();
  json.erase("previewImage");
  return json;
}

nlohmann::ordered_json studioFrameMetaJson(const StudioFrameState& state, const StudioTemplateCatalog::Lists& lists) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["deviceId"] = state.layout.device.id;
  json["frameCount"] = state.layout.frameCount;
  json["spacing"] = state.layout.spacing;
  // ordered_json keeps insertion order, so the order of these statements is the order of the keys
  // in the output.
  if (state.templateId) json["templateId"] = *state.templateId;
  if (state.tokens) json["tokens"] = state.tokens->toJson();
  if (!state.roles.empty()) json["roles"] = studioRoleMapToJson(state.roles);
  if (!state.colorSlots.empty()) json["colorSlots"] = colorSlotMapToJson(state.colorSlots);
  if (std::optional<nlohmann::ordered_json> local = _localTemplateJson(state.templateId, lists)) {
    json["localTemplate"] = std::move(*local);
  }
  return json;
}

}  // namespace kestrune
