/*
 * Implements comparison, hashing and debug text for the filter value kinds, and the lookup table
 * that holds them by param id. Each equals first narrows the other operand to its own kind, and
 * each hash starts from a kind tag, so both treat the kind as part of the value. FilterValues
 * builds on these: its equality, hash and text call the entries' own methods and handle null
 * entries themselves. The typed getters share one checked cast that throws on a mismatch, while
 * operator[] only looks up.
 */
#include "app/imaging/filters/filter_values.h"

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "app/core/number_text.h"

namespace kestrune {

namespace {

// Spreads nearby inputs over the whole range by shifts and multiplications that wrap modulo 2^64.
// The work is done in 64 bits and then narrowed to size_t.
std::size_t mix(std::size_t h) {
  std::uint64_t z = static_cast<std::uint64_t>(h) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

// The result depends on order: seed 1 with h 5 mixes 36, while seed 5 with h 1 mixes 156. Lists
// and coordinate pairs rely on this to tell their arrangements apart.
std::size_t combine(std::size_t seed, std::size_t h) { return mix(seed * 31 + h); }

std::size_t doubleHash(double d) { return std::hash<double>{}(d == 0 ? 0.0 : d); }  // 0.0 == -0.0

// Kind tags keep equal payloads of different kinds from hashing alike.
enum Tag : std::size_t { tNumber = 1, tChoice, tFlag, tPoint, tCurve, tImageRef, tColor, tKernel, tPins };

template <typename T>
const T* as(const FilterValue& v) {
  // Gives null for another kind, which is why every equals tests the pointer before it reads the
  // payload.
  return dynamic_cast<const T*>(&v);
}

}  // namespace

bool NumberValue::equals(const FilterValue& other) const {
  const auto* o = as<NumberValue>(other);
  return o && o->value_ == value_;
}
std::size_t NumberValue::hash() const { return combine(tNumber, doubleHash(value_)); }
std::string NumberValue::toString() const { return "NumberValue(" + doubleText(value_) + ")"; }

bool ChoiceValue::equals(const FilterValue& other) const {
  const auto* o = as<ChoiceValue>(other);
  return o && o->id_ == id_;
}
std::size_t ChoiceValue::hash() const { return combine(tChoice, std::hash<std::string>{}(id_)); }
std::string ChoiceValue::toString() const { return "ChoiceValue(" + id_ + ")"; }

bool FlagValue::equals(const FilterValue& other) const {
  const auto* o = as<FlagValue>(other);
  return o && o->value_ == value_;
}
std::size_t FlagValue::hash() const { return combine(tFlag, std::hash<bool>{}(value_)); }
std::string FlagValue::toString() const { return std::string("FlagValue(") + (value_ ? "true" : "false") + ")"; }

bool PointValue::equals(const FilterValue& other) const {
  const auto* o = as<PointValue>(other);
  return o && o->x_ == x_ && o->y_ == y_;
}
std::size_t PointValue::hash() const { return combine(combine(tPoint, doubleHash(x_)), doubleHash(y_)); }
std::string PointValue::toString() const { return "PointValue(" + doubleText(x_) + ", " + doubleText(y_) + ")"; }

bool CurveValue::equals(const FilterValue& other) const {
  const auto* o = as<CurveValue>(other);
  return o && o->points_ == points_;
}
std::size_t CurveValue::hash() const {
  // An empty curve hashes to the bare tag. Each point folds in y before offset, so swapping the
  // two normally changes the hash.
  std::size_t h = tCurve;
  for (const auto& p : points_) h = combine(combine(h, doubleHash(p.y)), doubleHash(p.offset));
  return h;
}
std::string CurveValue::toString() const {
  std::string out = "CurveValue([";
  for (std::size_t i = 0; i < points_.size(); ++i) {
    out += (i ? ", (" : "(") + doubleText(points_[i].y) + ", " + doubleText(points_[i].offset) + ")";
  }
  return out + "])";
}

bool ImageRefValue::equals(const FilterValue& other) const {
  const auto* o = as<ImageRefValue>(other);
  return o && o->sha_ == sha_;
}
// An absent sha adds 0 under the tag, so two empty references hash alike, just as they compare
// equal.
std::size_t ImageRefValue::hash() const { return combine(tImageRef, sha_ ? std::hash<std::string>{}(*sha_) : 0); }
std::string ImageRefValue::toString() const { return "ImageRefValue(" + (sha_ ? *sha_ : std::string("null")) + ")"; }

std::string ColorValue::hex() const {
  // Eight chars hold exactly the hash sign, six digits and the terminating zero. The mask below
  // keeps the number to six digits, because the held alpha would otherwise make it eight.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(argb_ & 0x00FFFFFFu));
  return buffer;
}
bool ColorValue::equals(const FilterValue& other) const {
  const auto* o = as<ColorValue>(other);
  return o && o->argb_ == argb_;
}
std::size_t ColorValue::hash() const { return combine(tColor, argb_); }
std::string ColorValue::toString() const { return "ColorValue(" + hex() + ")"; }

bool KernelValue::equals(const FilterValue& other) const {
  const auto* o = as<KernelValue>(other);
  return o && o->cells_ == cells_;
}
std::size_t KernelValue::hash() const {
  std::size_t h = tKernel;
  // A negative cell wraps to a large size_t, which is well defined and the same for equal cells.
  for (int c : cells_) h = combine(h, static_cast<std::size_t>(c));
  return h;
}
std::string KernelValue::toString() const {
  std::string out = "KernelValue([";
  for (std::size_t i = 0; i < cells_.size(); ++i) out += (i ? ", " : "") + std::to_string(cells_[i]);
  return out + "])";
}

// Pins are compared position by position through their own ==, so the list's order counts here and
// in hash. The size check keeps the loop within both lists, and every pointer in them must be
// non-null because it is dereferenced.
bool BlurPinsValue::equals(const FilterValue& other) const {
  const auto* o = as<BlurPinsValue>(other);
  if (!o || o->pins_.size() != pins_.size()) return false;
  for (std::size_t i = 0; i < pins_.size(); ++i) {
    if (!(*pins_[i] == *o->pins_[i])) return false;
  }
  return true;
}
std::size_t BlurPinsValue::hash() const {
  std::size_t h = tPins;
  for (const auto& p : pins_) h = combine(h, p->hash());
  return h;
}
std::string BlurPinsValue::toString() const {
  std::string out = "BlurPinsValue([";
  for (std::size_t i = 0; i < pins_.size(); ++i) out += (i ? ", " : "") + pins_[i]->toString();
  return out + "])";
}

FilterValues::FilterValues(Entries entries) : entries_(std::move(entries)) {}

// Null means either that the id is absent or that it is stored with a null value. Code that must
// tell these apart has to ask entries_, as operator== does.
FilterValuePtr FilterValues::operator[](const std::string& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

FilterValues FilterValues::with(const std::string& id, FilterValuePtr value) const {
  // Copies the map but shares the value objects, which are const behind their pointers.
  Entries copy = entries_;
  copy[id] = std::move(value);
  return FilterValues(std::move(copy));
}

template <typename T>
const T& FilterValues::_typed(const std::string& id, const char* expected) const {
  // This local pointer only keeps the value alive during the check. The returned reference stays
  // valid because entries_ also owns the object, so callers must not keep it past the last
  // FilterValues that holds the value.
  const FilterValuePtr value = (*this)[id];
  const T* typed = value ? dynamic_cast<const T*>(value.get()) : nullptr;
  if (!typed) {
    throw std::logic_error("filter value \"" + id + "\" is " + (value ? value->kindName() : "Null") + ", not " +
                           expected);
  }
  return *typed;
}

double FilterValues::number(const std::string& id) const { return _typed<NumberValue>(id, "NumberValue").value(); }
const std::string& FilterValues::choice(const std::string& id) const {
  return _typed<ChoiceValue>(id, "ChoiceValue").id();
}
bool FilterValues::flag(const std::string& id) const { return _typed<FlagValue>(id, "FlagValue").value(); }
const PointValue& FilterValues::point(const std::string& id) const { return _typed<PointValue>(id, "PointValue"); }
const CurveValue& FilterValues::curve(const std::string& id) const { return _typed<CurveValue>(id, "CurveValue"); }
const std::vector<int>& FilterValues::kernel(const std::string& id) const {
  return _typed<KernelValue>(id, "KernelValue").cells();
}
std::uint32_t FilterValues::color(const std::string& id) const { return _typed<ColorValue>(id, "ColorValue").argb(); }
const std::optional<std::string>& FilterValues::imageRef(const std::string& id) const {
  return _typed<ImageRefValue>(id, "ImageRefValue").sha();
}
const std::vector<BlurPinPtr>& FilterValues::blurPins(const std::string& id) const {
  return _typed<BlurPinsValue>(id, "BlurPinsValue").pins();
}

bool FilterValues::operator==(const FilterValues& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (const auto& [id, value] : entries_) {
    const FilterValuePtr theirs = other[id];
    // Separates a missing id from a stored null. Without it, {a: null} and {b: null} would pass as
    // equal: the sizes match and both lookups give null. With equal sizes and unique ids, checking
    // one direction is enough.
    if (other.entries_.count(id) == 0) return false;
    if (!value || !theirs) {
      if (value || theirs) return false;
      continue;
    }
    if (!(*value == *theirs)) return false;
  }
  return true;
}

std::size_t FilterValues::hash() const {
  std::size_t sum = 0;
  // Addition makes the total independent of entry order, as equality requires. Mixing id and value
  // together before adding ties each value to its id, so exchanging two values between ids
  // normally changes the sum. A null value counts as 0.
  for (const auto& [id, value] : entries_) sum += mix(std::hash<std::string>{}(id) * 31 + (value ? value->hash() : 0));
  return mix(sum);
}

std::string FilterValues::toString() const {
  std::string out = "FilterValues({";
  bool first = true;
  for (const auto& [id, value] : entries_) {
    out += (first ? "" : ", ") + id + ": " + (value ? value->toString() : std::string("null"));
    first = false;
  }
  return out + "})";
}

}  // namespace kestrune
