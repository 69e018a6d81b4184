/*
 * Parses JSON with a limit on nesting and linear-time key insertion, and measures or converts
 * values under the same limit. parseBoundedJson lets the library's parser drive a BoundedBuilder,
 * which writes straight into the root; a refused container or a syntax error stops the parser, and
 * the error kept by the builder decides which exception leaves. The builder keeps the open
 * containers on its own stack, so the depth is the stack's size. toOrderedJson measures the value
 * first with nestsDeeperThan, which uses no recursion, and only then copies it recursively.
 */
#include "app/core/json_bounded.h"

#include <exception>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

// An object of the ordered type gets an index of its keys once it has this many.
constexpr std::size_t kIndexFrom = 16;

// Whether the object type keeps its members in insertion order (nlohmann::ordered_map, a
// vector underneath), where inserting a key searches the members before it.
template <class Object>
concept VectorObject = requires { typename Object::Container; };

// Builds the value from the parser's events, like the library's own builder, with the depth
// limit and the linear key insertion.
template <class Json>
class BoundedBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;
  using object_t = typename Json::object_t;
  using array_t = typename Json::array_t;

  BoundedBuilder(Json& root, int maxDepth) : root_(root), maxDepth_(maxDepth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
  bool string(string_t& value) { return put(Json(std::move(value))); }
  bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  // An object opened both a container and an index, so both are popped; an array has no index, and
  // popping one in end_array would take that of an object around it.
  bool end_object() {
    stack_.pop_back();
    indexes_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  // Finds or makes the member for the name and leaves its address in slot_, where place() puts the
  // value that follows. A repeated name gets the old slot, so {"a":1,"b":2,"a":3} ends as
  // {"a":3,"b":2}.
  bool key(string_t& name) {
    object_t& object = *stack_.back()->template get_ptr<object_t*>();
    if constexpr (VectorObject<object_t>) {
      auto& members = static_cast<typename object_t::Container&>(object);
      Index& index = indexes_.back();
      if (index.empty()) {
        for (auto& member : members) {
          if (member.first == name) {
            slot_ = &member.second;
            return true;
          }
        }
        members.emplace_back(std::move(name), Json());
        slot_ = &members.back().second;
        if (members.size() == kIndexFrom) {
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        }
        return true;
      }
      // The index copies the name before it is moved into the member, and members.size() is the
      // position the new member is about to take.
      const auto [at, added] = index.try_emplace(name, members.size());
      if (!added) {
        slot_ = &members[at->second].second;
        return true;
      }
      members.emplace_back(std::move(name), Json());
      slot_ = &members.back().second;
    } else {
      slot_ = &object[std::move(name)];
    }
    return true;
  }

  // Taking the error's type as a template parameter keeps it whole in the pointer, so a rethrow
  // gives parse_error and not its base class.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    error_ = std::make_exception_ptr(error);
    return false;
  }

  std::exception_ptr error() const { return error_; }
  bool tooDeep() const { return tooDeep_; }

 private:
  using Index = std::unordered_map<std::string, std::size_t>;

  // Places a value where the parser is: the root, the next element of an array, or the
  // member whose key came last. Returns where it went.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *stack_.back();
    if (container.is_array()) {
      array_t& items = *container.template get_ptr<array_t*>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(typename Json::value_t type) {
    // With a limit of 3, {"a":[[[]]]} opens containers at stack sizes 0, 1 and 2, and the fourth
    // is refused at size 3.
    if (static_cast<int>(stack_.size()) >= maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    // Pointers to the open containers stay valid: only the innermost one grows.
    stack_.push_back(place(Json(type)));
    if (type == Json::value_t::object) indexes_.emplace_back();
    return true;
  }

  Json& root_;
  int maxDepth_;
  std::vector<Json*> stack_;
  std::vector<Index> indexes_;  // one per open object
  // Set by key() and used only when the innermost container is an object. A nested object
  // overwrites it, which does no harm because the outer object gets a new key before its next
  // value.
  Json* slot_ = nullptr;
  std::exception_ptr error_;
  bool tooDeep_ = false;
};

}  // namespace

template <class Json>
Json parseBoundedJson(std::string_view text, int maxDepth) {
  Json root;
  BoundedBuilder<Json> builder(root, maxDepth);
  // The flag true demands that the whole text be one value, so trailing text is an error; false
  // refuses comments. Only parse_error and open() return false, so without a stored error the
  // depth was the cause.
  if (Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false)) return root;
  if (builder.error()) std::rethrow_exception(builder.error());
  throw JsonTooDeep(maxDepth);
}

template <class Json>
Json tryParseBoundedJson(std::string_view text, int maxDepth) {
  try {
    return parseBoundedJson<Json>(text, maxDepth);
  } catch (const nlohmann::json::exception&) {
    return Json(Json::value_t::discarded);
  }
}

// Writes to the vector beneath the ordered object, so a key already present would be stored twice.
// Throws the library's type error when the value is not an object.
void appendNewMember(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value) {
  auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
      object.get_ref<nlohmann::ordered_json::object_t&>());
  members.emplace_back(std::move(key), std::move(value));
}

template <class Json>
bool nestsDeeperThan(const Json& value, int maxDepth) {
  // Each pair holds a value and the number of containers around it, so the outermost starts at 0
  // and [] counts as one level.
  std::vector<std::pair<const Json*, int>> open{{&value, 0}};
  while (!open.empty()) {
    const auto [at, depth] = open.back();
    open.pop_back();
    if (!at->is_structured()) continue;
    if (depth + 1 > maxDepth) return true;
    for (const Json& child : *at) {
      if (child.is_structured()) open.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

namespace {

nlohmann::ordered_json orderedCopy(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (auto it = value.begin(); it != value.end(); ++it) appendNewMember(out, it.key(), orderedCopy(it.value()));
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    out.get_ref<nlohmann::ordered_json::array_t&>().reserve(value.size());
    for (const nlohmann::json& item : value) out.push_back(orderedCopy(item));
    return out;
  }
  if (value.is_binary()) return nlohmann::ordered_json::binary(value.get_binary());
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_boolean()) return value.get<bool>();
  // Unsigned goes first because is_number_integer() is true for unsigned values too:
  // 18446744073709551615 read as a signed 64-bit number would become -1.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return value.get<double>();
  if (value.is_discarded()) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  return nullptr;
}

}  // namespace

nlohmann::ordered_json toOrderedJson(const nlohmann::json& value, int maxDepth) {
  // The check must come before the copy, which recurses once per level.
  if (nestsDeeperThan(value, maxDepth)) throw JsonTooDeep(maxDepth);
  return orderedCopy(value);  // recursion no deeper than maxDepth
}

template bool nestsDeeperThan<nlohmann::json>(const nlohmann::json&, int);
template bool nestsDeeperThan<nlohmann::ordered_json>(const nlohmann::ordered_json&, int);
template nlohmann::json parseBoundedJson<nlohmann::json>(std::string_view, int);
template nlohmann::ordered_json parseBoundedJson<nlohmann::ordered_json>(std::string_view, int);
template nlohmann::json tryParseBoundedJson<nlohmann::json>(std::string_view, int);
template nlohmann::ordered_json tryParseBoundedJson<nlohmann::ordered_json>(std::string_view, int);

}  // namespace kestrune
