#pragma once
// The template record a document keeps (the family file's manifest key "template"): which
// template it came from, that template's tokens, the roles of its layers and how its colours
// follow the template's colour slots.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/templates/design/color_slot.h"
#include "app/services/templates/design/template_role.h"
#include "app/services/templates/spec/template_tokens.h"

namespace kestrune {

struct DesignTemplateMeta {
  std::optional<std::string> templateId;
  TemplateTokens tokens{};
  TemplateRoleMap roles{};
  ColorSlotMap colorSlots{};

  // {"templateId" (when set), "tokens", "roles" (when not empty), "colorSlots" (when not
  // empty)}.
  nlohmann::ordered_json toJson() const;
  // Absent (or null) "tokens", "roles" and "colorSlots" read as empty objects. A value that is
  // not an object, a "templateId" that is not text, any of the three that is not an object,
  // and the token reader's own errors throw JsonFormatError.
  static DesignTemplateMeta fromJson(const nlohmann::ordered_json& json);

  // The maps compare as sets of entries, whatever their order.
  bool operator==(const DesignTemplateMeta& other) const;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::DesignTemplateMeta> {
  // Independent of the order of the maps' entries.
  std::size_t operator()(const kestrune::DesignTemplateMeta& meta) const noexcept;
};
