/*
 * Converts a CMYK profile reference to and from JSON, and supplies its default and its hash.
 * Reading is strict about the id and description but falls back to a default intent.
 */
#include "app/state/cmyk_profile_ref.h"

#include "app/core/json_lenient.h"
#include "app/core/json_read.h"

namespace kestrune {

const CmykProfileRef& CmykProfileRef::defaultRef() {
  static const CmykProfileRef ref{"builtin:cmyk-default", "FOGRA39L Coated", CmykIntent::relativeColorimetric};
  return ref;
}

nlohmann::ordered_json CmykProfileRef::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["description"] = description;
  j["intent"] = cmykIntentName(intent);
  return j;
}

std::optional<CmykProfileRef> CmykProfileRef::fromJson(const nlohmann::ordered_json& value) {
  const auto& id = member(value, "id");
  const auto& description = member(value, "description");
  // The type test has to come first, because get_ref throws when the value is not a string.
  if (!id.is_string() || id.get_ref<const std::string&>().empty() || !description.is_string()) return std::nullopt;
  const auto& intent = member(value, "intent");
  CmykIntent parsed = CmykIntent::relativeColorimetric;
  // A missing, non-string or unknown intent leaves the fallback in place, so it does not cost the
  // whole reference.
  if (intent.is_string()) parsed = cmykIntentFromName(intent.get_ref<const std::string&>()).value_or(parsed);
  return CmykProfileRef{id.get<std::string>(), description.get<std::string>(), parsed};
}

}  // namespace kestrune

// Combines the same three fields that the defaulted operator== compares, so equal references hash
// alike.
size_t std::hash<kestrune::CmykProfileRef>::operator()(const kestrune::CmykProfileRef& r) const noexcept {
  size_t seed = 0;
  kestrune::hashCombine(seed, r.id);
  kestrune::hashCombine(seed, r.description);
  kestrune::hashCombine(seed, static_cast<int>(r.intent));
  return seed;
}
