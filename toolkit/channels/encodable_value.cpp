/*
 * Implements an insertion-ordered hash map and the comparison, hashing and text rendering of a
 * tagged value that can hold that map or lists of itself. The map keeps its pairs in a linked list
 * and a multimap from key hash to list iterator, and its mutators must change both together.
 * Lookup hashes the key, then confirms candidates with the value equality defined further down, so
 * equality and hash have to agree on which values are the same. Equality, order, hash and
 * rendering each visit the active alternative and recurse through nested lists and maps.
 */
#include "toolkit/channels/encodable_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace toolkit {

// ---- EncodableMap ----

EncodableMap::EncodableMap() = default;

// Goes through insert_or_assign, so a repeated key takes the later value but keeps its first
// position: {a:1}, {b:2}, {a:3} gives a:3, b:2.
EncodableMap::EncodableMap(std::initializer_list<value_type> entries) {
  for (const auto& e : entries) insert_or_assign(e.first, e.second);
}

// The index can't be copied along with the list: its iterators would still point at the nodes of
// the other map. It is rebuilt over the new nodes instead.
EncodableMap::EncodableMap(const EncodableMap& other) : entries_(other.entries_) { rebuildIndex(); }

// Moving a list hands over its nodes, so the iterators held in the moved index stay valid and
// nothing is rehashed.
EncodableMap::EncodableMap(EncodableMap&& other) noexcept
    : entries_(std::move(other.entries_)), index_(std::move(other.index_)) {
  // A moved-from container is only promised to be in a valid state. Clearing both leaves the
  // source an empty map whose list and index agree.
  other.entries_.clear();
  other.index_.clear();
}

EncodableMap& EncodableMap::operator=(const EncodableMap& other) {
  if (this != &other) {
    // The copy is finished before the swap, so if copying throws, this map still has its old
    // entries and a matching index.
    std::list<value_type> copy(other.entries_);  // keys are const: no element-wise assignment
    entries_.swap(copy);
    rebuildIndex();
  }
  return *this;
}

EncodableMap& EncodableMap::operator=(EncodableMap&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    other.entries_.clear();
    other.index_.clear();
  }
  return *this;
}

EncodableMap::~EncodableMap() = default;

// Must run after entries_ gets new nodes by copying. Distinct keys whose hashes collide each get
// their own index entry, which is why the index is a multimap.
void EncodableMap::rebuildIndex() {
  index_.clear();
  index_.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) index_.emplace(hashValue(it->first), it);
}

// The hash narrows the search to candidates and == decides, so colliding keys are told apart. This
// relies on equal keys having equal hashes: a lookup of -0.0 finds an entry stored under 0.0.
EncodableMap::iterator EncodableMap::find(const EncodableValue& key) {
  auto [lo, hi] = index_.equal_range(hashValue(key));
  for (auto i = lo; i != hi; ++i) {
    if (i->second->first == key) return i->second;
  }
  return entries_.end();
}

EncodableMap::const_iterator EncodableMap::find(const EncodableValue& key) const {
  // The cast is sound because the non-const find changes nothing; the iterator it returns converts
  // to a const_iterator.
  return const_cast<EncodableMap*>(this)->find(key);
}

bool EncodableMap::contains(const EncodableValue& key) const { return find(key) != end(); }

EncodableValue& EncodableMap::at(const EncodableValue& key) {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("EncodableMap has no key " + key.toString());
  return it->second;
}

const EncodableValue& EncodableMap::at(const EncodableValue& key) const {
  return const_cast<EncodableMap*>(this)->at(key);
}

// The returned reference points into a list node, so later insertions don't move it. An absent key
// is looked up twice, here and again in emplace.
EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
  auto it = find(key);
  if (it != end()) return it->second;
  return emplace(key, EncodableValue()).first->second;
}

// The key inside value_type is const, so moving the entry copies the key and moves just the value;
// emplace can move both.
std::pair<EncodableMap::iterator, bool> EncodableMap::insert(value_type entry) {
  auto it = find(entry.first);
  if (it != end()) return {it, false};
  const std::size_t h = hashValue(entry.first);
  entries_.push_back(std::move(entry));
  auto pos = std::prev(entries_.end());
  index_.emplace(h, pos);
  return {pos, true};
}

std::pair<EncodableMap::iterator, bool> EncodableMap::emplace(EncodableValue key, EncodableValue value) {
  auto it = find(key);
  if (it != end()) return {it, false};
  // The hash has to be taken before the key is moved into the list, since a moved-from key no
  // longer has its old content.
  const std::size_t h = hashValue(key);
  entries_.emplace_back(std::move(key), std::move(value));
  auto pos = std::prev(entries_.end());
  index_.emplace(h, pos);
  return {pos, true};
}

// On a match the stored key stays and only the value changes: assigning under -0.0 when 0.0 is
// present leaves 0.0 as the key.
std::pair<EncodableMap::iterator, bool> EncodableMap::insert_or_assign(EncodableValue key, EncodableValue value) {
  auto it = find(key);
  if (it != end()) {
    it->second = std::move(value);
    return {it, false};
  }
  return emplace(std::move(key), std::move(value));
}

// The key is not read after the entry is gone, so it may be a reference to the key stored in the
// map itself.
EncodableMap::size_type EncodableMap::erase(const EncodableValue& key) {
  auto it = find(key);
  if (it == end()) return 0;
  erase(it);
  return 1;
}

// The position must refer to an entry of this map, not end(), because its key is read to find the
// index entry. Returns the iterator after the erased entry.
EncodableMap::iterator EncodableMap::erase(const_iterator position) {
  auto [lo, hi] = index_.equal_range(hashValue(position->first));
  for (auto i = lo; i != hi; ++i) {
    // Matches on the list position rather than the hash, so another key with the same hash keeps
    // its index entry. The index goes first, while the key is still alive to be hashed.
    if (i->second == position) {
      index_.erase(i);
      break;
    }
  }
  return entries_.erase(position);
}

void EncodableMap::clear() {
  index_.clear();
  entries_.clear();
}

// Keys are unique within a map, so with equal sizes it is enough that each key of a is in b with
// an equal value; no second pass from b to a is needed.
bool operator==(const EncodableMap& a, const EncodableMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || !(it->second == v)) return false;
  }
  return true;
}

// ---- kinds ----

const char* encodableKindName(EncodableKind kind) {
  switch (kind) {
    case EncodableKind::null: return "null";
    case EncodableKind::boolean: return "bool";
    case EncodableKind::int32: return "int32";
    case EncodableKind::int64: return "int64";
    case EncodableKind::float64: return "double";
    case EncodableKind::string: return "string";
    case EncodableKind::uint8List: return "uint8 list";
    case EncodableKind::int32List: return "int32 list";
    case EncodableKind::int64List: return "int64 list";
    case EncodableKind::float32List: return "float32 list";
    case EncodableKind::float64List: return "float64 list";
    case EncodableKind::list: return "list";
    case EncodableKind::map: return "map";
  }
  // Reached for a value that is none of the enumerators, such as one produced by a cast.
  return "unknown";
}

void EncodableValue::throwKindMismatch(EncodableKind expected) const {
  throw EncodableTypeError(std::string("expected ") + encodableKindName(expected) + ", got " + kindName());
}

std::int64_t EncodableValue::asInteger() const {
  if (auto* p = getIf<std::int32_t>()) return *p;
  if (auto* p = getIf<std::int64_t>()) return *p;
  throw EncodableTypeError(std::string("expected an integer, got ") + kindName());
}

double EncodableValue::asNumber() const {
  if (auto* p = getIf<std::int32_t>()) return *p;
  // An int64 beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (auto* p = getIf<std::int64_t>()) return static_cast<double>(*p);
  if (auto* p = getIf<double>()) return *p;
  throw EncodableTypeError(std::string("expected a number, got ") + kindName());
}

// The pointer refers into the map's own entry, so it is good until that entry is erased or the map
// is destroyed.
const EncodableValue* EncodableValue::find(const EncodableValue& key) const {
  const EncodableMap* m = getIf<EncodableMap>();
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

// asMap throws the kind error first, so out_of_range means that this is a map without the key.
const EncodableValue& EncodableValue::at(const EncodableValue& key) const { return asMap().at(key); }

// ---- equality, order, hash ----

namespace {

// Plain == is false for two NaNs, which would make a NaN key impossible to find again.
template <typename F>
bool floatEq(F a, F b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Puts NaN above the numbers, infinity included, and treats NaNs as equivalent to each other. With
// the built-in < alone, NaN would be unordered and break the strict weak ordering that sorting
// needs.
template <typename F>
std::weak_ordering floatCmp(F a, F b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) {
    if (na && nb) return std::weak_ordering::equivalent;
    return na ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  if (a < b) return std::weak_ordering::less;
  if (a > b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

template <typename T>
std::weak_ordering elementCmp(const T& a, const T& b) {
  // The built-in <=> on floating point gives a partial_ordering, which doesn't convert to
  // weak_ordering, so these types go through floatCmp.
  if constexpr (std::is_floating_point_v<T>) {
    return floatCmp(a, b);
  } else {
    return a <=> b;
  }
}

// Lexicographic: the first differing element decides, and a prefix sorts before the longer
// sequence. [1, 9] is less than [2], and [1, 2] is less than [1, 2, 0].
template <typename T>
std::weak_ordering sequenceCmp(const std::vector<T>& a, const std::vector<T>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto c = elementCmp(a[i], b[i]);
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

// Returns pointers into m, so m must outlive the result and keep its entries. Sorting by key gives
// two maps with the same entries the same sequence, whatever their insertion order.
std::vector<const EncodableMap::value_type*> sortedEntries(const EncodableMap& m) {
  std::vector<const EncodableMap::value_type*> out;
  out.reserve(m.size());
  for (const auto& e : m) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](auto* x, auto* y) { return (x->first <=> y->first) < 0; });
  return out;
}

// Not symmetric in its arguments, so folding elements in one after another makes the hash depend
// on their order.
std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Must stay in step with floatEq: NaNs with different bits count as equal, and so do 0.0 and -0.0,
// so each group gets one fixed hash.
template <typename F>
std::size_t floatHash(F v) {
  if (std::isnan(v)) return 0x7ff8;
  if (v == 0) return 0;
  return std::hash<F>{}(v);
}

}  // namespace

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // The indexes were found equal above, so get_if can't return null here.
        const T& y = *std::get_if<T>(&b.variant());
        if constexpr (std::is_same_v<T, double>) {
          return floatEq(x, y);
        } else if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>>) {
          return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](auto p, auto q) { return floatEq(p, q); });
        } else {
          return x == y;
        }
      },
      a.variant());
}

std::weak_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) {
  // Kind outranks value, in the order of the variant's alternatives: int32 1000 sorts before int64
  // 1.
  if (a.index() != b.index()) return a.index() <=> b.index();
  return std::visit(
      [&b](const auto& x) -> std::weak_ordering {
        using T = std::decay_t<decltype(x)>;
        const T& y = *std::get_if<T>(&b.variant());
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::weak_ordering::equivalent;
        } else if constexpr (std::is_same_v<T, double>) {
          return floatCmp(x, y);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x.compare(y) <=> 0;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          // Size comes before content for maps, so {z: 9} is less than {a: 1, b: 1}. Lists differ
          // here: sequenceCmp looks at elements first and at length last.
          if (x.size() != y.size()) return x.size() <=> y.size();
          auto ex = sortedEntries(x), ey = sortedEntries(y);
          for (std::size_t i = 0; i < ex.size(); ++i) {
            auto c = ex[i]->first <=> ey[i]->first;
            if (c != 0) return c;
            c = ex[i]->second <=> ey[i]->second;
            if (c != 0) return c;
          }
          return std::weak_ordering::equivalent;
        } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
          return x <=> y;
        } else {
          return sequenceCmp(x, y);
        }
      },
      a.variant());
}

std::size_t hashValue(const EncodableValue& value) {
  // Seeding with the index makes int32 1 and int64 1 start from different seeds, matching their
  // inequality. Null adds nothing more and hashes to 0.
  std::size_t seed = value.index() * 0x100000001b3ULL;
  std::visit(
      [&seed](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, double>) {
          seed = mix(seed, floatHash(x));
        } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
          seed = mix(seed, std::hash<T>{}(x));
        } else if constexpr (std::is_same_v<T, std::string>) {
          seed = mix(seed, std::hash<std::string>{}(x));
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          std::size_t sum = 0;  // order-insensitive, like equality
          // Mixing key with value ties each pair together, and adding the results gives the same
          // sum in whatever order the entries are visited. Unsigned overflow just wraps.
          for (const auto& [k, v] : x) sum += mix(hashValue(k), hashValue(v));
          seed = mix(seed, sum);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          for (const auto& e : x) seed = mix(seed, hashValue(e));
        } else {
          using E = typename T::value_type;
          for (const auto& e : x) {
            if constexpr (std::is_floating_point_v<E>) {
              seed = mix(seed, floatHash(e));
            } else {
              seed = mix(seed, std::hash<E>{}(e));
            }
          }
        }
      },
      value.variant());
  return seed;
}

// ---- rendering ----

namespace {

void appendDouble(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "Infinity" : "-Infinity";
  } else {
    char buf[32];
    // to_chars writes the shortest text that reads back as the same double and adds no terminator,
    // so the string is cut at r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Keeps whole doubles apart from integers: 3.0 comes out of to_chars as "3" and becomes "3.0",
    // while "1e+20" already shows what it is.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    out += s;
  }
}

void appendQuoted(std::string& out, const std::string& s) {
  out += '"';
  // Reading bytes as unsigned keeps those of multi-byte UTF-8 characters above 0x20, so they are
  // copied unchanged; a signed char would make them negative and escape them.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Shows at most 32 elements: an array of 40 prints the first 32, then ", ... (40 total)". Generic
// lists and maps have no such limit.
template <typename T>
void appendTyped(std::string& out, const char* name, const std::vector<T>& v) {
  constexpr std::size_t kShown = 32;
  out += name;
  out += '[';
  for (std::size_t i = 0; i < v.size() && i < kShown; ++i) {
    if (i) out += ", ";
    if constexpr (std::is_floating_point_v<T>) {
      // A float is widened to double first, so 0.1f prints as 0.10000000149011612.
      appendDouble(out, v[i]);
    } else {
      out += std::to_string(v[i]);
    }
  }
  if (v.size() > kShown) out += ", ... (" + std::to_string(v.size()) + " total)";
  out += ']';
}

// Each kind leaves a mark where values could look alike: int64 gets an L suffix, strings get
// quotes and typed arrays a type name, so int32 2 is "2" and int64 2 is "2L".
void append(std::string& out, const EncodableValue& value) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(x) + "L";
        } else if constexpr (std::is_same_v<T, double>) {
          appendDouble(out, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendQuoted(out, x);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          appendTyped(out, "uint8", x);
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
          appendTyped(out, "int32", x);
        } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
          appendTyped(out, "int64", x);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          appendTyped(out, "float32", x);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          appendTyped(out, "float64", x);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          out += '[';
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (i) out += ", ";
            append(out, x[i]);
          }
          out += ']';
        } else {
          out += '{';
          bool first = true;
          for (const auto& [k, v] : x) {
            if (!first) out += ", ";
            first = false;
            append(out, k);
            out += ": ";
            append(out, v);
          }
          out += '}';
        }
      },
      value.variant());
}

}  // namespace

std::string EncodableValue::toString() const {
  std::string out;
  append(out, *this);
  return out;
}

// The text is written as one string, so a field width set on the stream pads the whole rendering,
// not its first piece.
std::ostream& operator<<(std::ostream& os, const EncodableValue& value) { return os << value.toString(); }

}  // namespace toolkit
