#pragma once
// Reading JSON that comes from outside the program (presets, project files, MCP requests,
// connectors' files, catalogs, downloads) at a cost in proportion to its size:
// - no value nests deeper than a limit, so the recursive copies, comparisons and dumps of
//   the JSON library never run out of stack on what was read;
// - an object's keys are inserted in linear time. The ordered JSON type keeps its members in
//   a vector and looks each new key up one by one, which makes an object of n keys cost n^2;
//   here a key is looked up in an index of the object's keys once the object is larger than
//   a few members. A repeated key keeps its first place and takes its last value, as the
//   library's own parser does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

inline constexpr int kMaxBoundedJsonDepth = 256;

// Text whose arrays and objects nest deeper than the limit. A JSON exception, so handlers of
// the library's errors catch it too.
class JsonTooDeep : public nlohmann::json::exception {
 public:
  explicit JsonTooDeep(int maxDepth)
      : nlohmann::json::exception(101, ("JSON nests deeper than " + std::to_string(maxDepth) + " levels").c_str()),
        maxDepth_(maxDepth) {}
  int maxDepth() const { return maxDepth_; }

 private:
  int maxDepth_;
};

// Parses `text` into nlohmann::json or nlohmann::ordered_json. Throws Json::parse_error for
// text that is not JSON, and JsonTooDeep for a value nested deeper than `maxDepth`.
template <class Json>
Json parseBoundedJson(std::string_view text, int maxDepth = kMaxBoundedJsonDepth);

// The same, giving a discarded value (is_discarded()) where parseBoundedJson throws.
template <class Json>
Json tryParseBoundedJson(std::string_view text, int maxDepth = kMaxBoundedJsonDepth);

// Appends a member whose key the object does not hold yet (one taken from another object),
// without the search an ordered object makes on every insert.
void appendNewMember(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// Whether the value holds arrays or objects nested deeper than `maxDepth` levels (a scalar has
// none, [] one), found without recursion: the readers of values handed to them, which copy,
// compare or dump what they keep, ask it before anything else.
template <class Json>
bool nestsDeeperThan(const Json& value, int maxDepth = kMaxBoundedJsonDepth);

// The same value with ordered objects, their members in the order the plain value holds them
// (by key), at a cost in proportion to its size. Throws JsonTooDeep for a value nested deeper
// than `maxDepth`.
nlohmann::ordered_json toOrderedJson(const nlohmann::json& value, int maxDepth = kMaxBoundedJsonDepth);

inline std::string_view bytesAsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

extern template nlohmann::json parseBoundedJson<nlohmann::json>(std::string_view, int);
extern template nlohmann::ordered_json parseBoundedJson<nlohmann::ordered_json>(std::string_view, int);
extern template nlohmann::json tryParseBoundedJson<nlohmann::json>(std::string_view, int);
extern template nlohmann::ordered_json tryParseBoundedJson<nlohmann::ordered_json>(std::string_view, int);
extern template bool nestsDeeperThan<nlohmann::json>(const nlohmann::json&, int);
extern template bool nestsDeeperThan<nlohmann::ordered_json>(const nlohmann::ordered_json&, int);

}  // namespace kestrune
