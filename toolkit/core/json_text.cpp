#include "toolkit/core/json_text.h"

#include <nlohmann/json.hpp>

namespace toolkit {

// Both read the characters through one pair of pointers: one input type, so each value type
// has one parser, shared by the two functions (allow_exceptions is a run-time flag of it).
template <typename J>
J parseJsonText(std::string_view text) {
  return J::parse(text.data(), text.data() + text.size());
}

template <typename J>
J parseJsonTextOrDiscarded(std::string_view text) {
  return J::parse(text.data(), text.data() + text.size(), nullptr, false);
}

template nlohmann::json parseJsonText<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parseJsonText<nlohmann::ordered_json>(std::string_view);
template nlohmann::json parseJsonTextOrDiscarded<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parseJsonTextOrDiscarded<nlohmann::ordered_json>(std::string_view);

}  // namespace toolkit
