#pragma once
// The values carried by method channels: null, bool, int32, int64, double, UTF-8 string,
// typed arrays (uint8, int32, int64, float32, float64), lists and maps.
//
// int32 and int64 are distinct kinds (EncodableValue(int32_t{1}) != EncodableValue(int64_t{1})).
// Integral arguments narrower than 32 bits become int32, uint32_t becomes int64; 64-bit
// unsigned values (size_t) must be cast explicitly. Pointers never turn into bools.
//
// Equality is by value: doubles compare numerically except that NaN equals NaN; maps compare
// as sets of entries (their order does not matter); lists and typed arrays element by element.
//
// EncodableMap keeps insertion order (iteration and encoding follow it), looks keys up by
// hash, and keeps references to entries valid until they are erased (like std::map).
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace toolkit {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

class EncodableMap {
 public:
  using key_type = EncodableValue;
  using mapped_type = EncodableValue;
  using value_type = std::pair<const EncodableValue, EncodableValue>;
  using iterator = std::list<value_type>::iterator;
  using const_iterator = std::list<value_type>::const_iterator;
  using size_type = std::size_t;

  EncodableMap();
  EncodableMap(std::initializer_list<value_type> entries);  // a repeated key keeps the last value
  EncodableMap(const EncodableMap& other);
  EncodableMap(EncodableMap&& other) noexcept;
  EncodableMap& operator=(const EncodableMap& other);
  EncodableMap& operator=(EncodableMap&& other) noexcept;
  ~EncodableMap();

  size_type size() const;
  bool empty() const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  iterator find(const EncodableValue& key);
  const_iterator find(const EncodableValue& key) const;
  bool contains(const EncodableValue& key) const;
  size_type count(const EncodableValue& key) const { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range naming the key when absent.
  EncodableValue& at(const EncodableValue& key);
  const EncodableValue& at(const EncodableValue& key) const;
  // Inserts a null value at the end when absent.
  EncodableValue& operator[](const EncodableValue& key);

  // Inserts at the end unless the key exists (then nothing changes): {position, inserted}.
  std::pair<iterator, bool> insert(value_type entry);
  std::pair<iterator, bool> emplace(EncodableValue key, EncodableValue value);
  // Replaces the value of an existing key in place, or inserts at the end.
  std::pair<iterator, bool> insert_or_assign(EncodableValue key, EncodableValue value);
  size_type erase(const EncodableValue& key);
  iterator erase(const_iterator position);
  void clear();

  friend bool operator==(const EncodableMap& a, const EncodableMap& b);

 private:
  void rebuildIndex();
  std::list<value_type> entries_;
  std::unordered_multimap<std::size_t, iterator> index_;  // key hash -> entry
};

enum class EncodableKind {
  null,
  boolean,
  int32,
  int64,
  float64,
  string,
  uint8List,
  int32List,
  int64List,
  float32List,
  float64List,
  list,
  map,
};

// "null", "bool", "int32", "int64", "double", "string", "uint8 list", ...
const char* encodableKindName(EncodableKind kind);

// A checked accessor met a value of another kind.
class EncodableTypeError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
template <typename T, typename V>
struct VariantIndex;
template <typename T, typename... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Ts> ? true : (++i, false)) || ...);
    return i;
  }();
};

// Alternatives in the order of EncodableKind.
using EncodableVariant =
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                 std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                 std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;
}  // namespace detail

class EncodableValue : public detail::EncodableVariant {
 public:
  using Variant = detail::EncodableVariant;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(std::monostate) {}
  template <typename B>
    requires std::same_as<B, bool>
  EncodableValue(B b) : Variant(std::in_place_type<bool>, b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  EncodableValue(I v) : Variant(integral(v)) {}
  EncodableValue(double v) : Variant(std::in_place_type<double>, v) {}
  EncodableValue(const char* s) : Variant(std::in_place_type<std::string>, s ? s : "") {}
  EncodableValue(std::string s) : Variant(std::in_place_type<std::string>, std::move(s)) {}
  EncodableValue(std::string_view s) : Variant(std::in_place_type<std::string>, s) {}
  EncodableValue(std::vector<std::uint8_t> v) : Variant(std::move(v)) {}
  EncodableValue(std::vector<std::int32_t> v) : Variant(std::move(v)) {}
  EncodableValue(std::vector<std::int64_t> v) : Variant(std::move(v)) {}
  EncodableValue(std::vector<float> v) : Variant(std::move(v)) {}
  EncodableValue(std::vector<double> v) : Variant(std::move(v)) {}
  EncodableValue(EncodableList v) : Variant(std::move(v)) {}
  EncodableValue(EncodableMap v) : Variant(std::move(v)) {}
  EncodableValue(const Variant& v) : Variant(v) {}
  EncodableValue(Variant&& v) : Variant(std::move(v)) {}

  const Variant& variant() const { return *this; }
  Variant& variant() { return *this; }

  EncodableKind kind() const { return static_cast<EncodableKind>(index()); }
  const char* kindName() const { return encodableKindName(kind()); }

  bool isNull() const { return kind() == EncodableKind::null; }
  bool isBool() const { return kind() == EncodableKind::boolean; }
  bool isInt32() const { return kind() == EncodableKind::int32; }
  bool isInt64() const { return kind() == EncodableKind::int64; }
  bool isInteger() const { return isInt32() || isInt64(); }
  bool isDouble() const { return kind() == EncodableKind::float64; }
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isString() const { return kind() == EncodableKind::string; }
  bool isList() const { return kind() == EncodableKind::list; }
  bool isMap() const { return kind() == EncodableKind::map; }

  // Checked access: throws EncodableTypeError ("expected int64, got string").
  bool asBool() const { return get<bool>(); }
  std::int32_t asInt32() const { return get<std::int32_t>(); }
  std::int64_t asInt64() const { return get<std::int64_t>(); }
  double asDouble() const { return get<double>(); }
  const std::string& asString() const { return get<std::string>(); }
  const std::vector<std::uint8_t>& asUint8List() const { return get<std::vector<std::uint8_t>>(); }
  const std::vector<std::int32_t>& asInt32List() const { return get<std::vector<std::int32_t>>(); }
  const std::vector<std::int64_t>& asInt64List() const { return get<std::vector<std::int64_t>>(); }
  const std::vector<float>& asFloat32List() const { return get<std::vector<float>>(); }
  const std::vector<double>& asFloat64List() const { return get<std::vector<double>>(); }
  const EncodableList& asList() const { return get<EncodableList>(); }
  const EncodableMap& asMap() const { return get<EncodableMap>(); }
  EncodableList& asList() { return get<EncodableList>(); }
  EncodableMap& asMap() { return get<EncodableMap>(); }
  // int32 or int64, widened.
  std::int64_t asInteger() const;
  // int32, int64 or double, as a double.
  double asNumber() const;

  // nullptr when the value is of another kind.
  template <typename T>
  const T* getIf() const { return std::get_if<T>(&variant()); }
  template <typename T>
  T* getIf() { return std::get_if<T>(&variant()); }
  template <typename T>
  const T& get() const {
    if (const T* p = getIf<T>()) return *p;
    throwKindMismatch(static_cast<EncodableKind>(detail::VariantIndex<T, Variant>::value));
  }
  template <typename T>
  T& get() {
    if (T* p = getIf<T>()) return *p;
    throwKindMismatch(static_cast<EncodableKind>(detail::VariantIndex<T, Variant>::value));
  }

  // Map lookups by key (usually a string): nullptr when this is not a map or has no such key.
  const EncodableValue* find(const EncodableValue& key) const;
  // As find, but throws: EncodableTypeError when not a map, std::out_of_range when absent.
  const EncodableValue& at(const EncodableValue& key) const;

  // A short readable rendering for logs and test messages (JSON-like; not a format).
  std::string toString() const;

  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  // A total order (kind first, then value) for sorted containers; NaN sorts after numbers.
  friend std::weak_ordering operator<=>(const EncodableValue& a, const EncodableValue& b);
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) { return (a <=> b) < 0; }

 private:
  template <typename I>
  static Variant integral(I v) {
    if constexpr (std::is_signed_v<I> && sizeof(I) <= 4) {
      return Variant(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(v));
    } else if constexpr (std::is_unsigned_v<I> && sizeof(I) < 4) {
      return Variant(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(v));
    } else if constexpr (std::is_signed_v<I> && sizeof(I) <= 8) {
      return Variant(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(v));
    } else if constexpr (std::is_unsigned_v<I> && sizeof(I) == 4) {
      return Variant(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(v));
    } else {
      static_assert(sizeof(I) == 0, "64-bit unsigned values may not fit: cast to int64_t explicitly");
    }
  }
  [[noreturn]] void throwKindMismatch(EncodableKind expected) const;
};

std::size_t hashValue(const EncodableValue& value);
std::ostream& operator<<(std::ostream& os, const EncodableValue& value);

// ---- EncodableMap members that need a complete EncodableValue ----

inline EncodableMap::size_type EncodableMap::size() const { return entries_.size(); }
inline bool EncodableMap::empty() const { return entries_.empty(); }
inline EncodableMap::iterator EncodableMap::begin() { return entries_.begin(); }
inline EncodableMap::iterator EncodableMap::end() { return entries_.end(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return entries_.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return entries_.end(); }

}  // namespace toolkit

template <>
struct std::hash<toolkit::EncodableValue> {
  std::size_t operator()(const toolkit::EncodableValue& v) const { return toolkit::hashValue(v); }
};
