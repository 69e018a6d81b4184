/*
 * Table-driven reading, writing, comparing and hashing of blur pins. Each pin kind has one static
 * table of fields with ranges and defaults, and the same rows steer the JSON reader, the range
 * messages and the JSON writer. blurPinFromWire checks an object against its kind's table, fills
 * the gaps and hands a full field map to BlurPin::ofKind; toWire turns a pin back into such an
 * object. enabledGalleryPins then picks from a filter's values the pins whose kind is switched on.
 */
#include "app/imaging/filters/blur_pins.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "app/core/number_text.h"
#include "app/imaging/filters/filter_values.h"

namespace kestrune {

namespace {

// Row order matters beyond looks: toWire writes the fields in this order, keysOf lists them so in
// messages, and the reader reports the first bad field in it.
const std::vector<BlurPinField>& irisFields() {
  static const std::vector<BlurPinField> fields = {
      {"x", -0.5, 1.5, 0.5, false, "centre x, fraction of the layer width"},
      {"y", -0.5, 1.5, 0.5, false, "centre y, fraction of the layer height"},
      {"rx", 0.01, 2.0, 0.25, false, "half-width, fraction of the shorter side"},
      {"ry", 0.01, 2.0, 0.25, false, "half-height, fraction of the shorter side"},
      {"rotation", -180, 180, 0, false, "degrees, counter-clockwise"},
      {"roundness", 0, 1, 0, false, "0 ellipse .. 1 rounded rectangle"},
      {"feather", 0, 1, 0.5, false, "share of the radius kept sharp"},
      {"blur", 0, 500, 15, false, "blur radius in px"},
  };
  return fields;
}

// The flag row's three zeros are placeholders: problemWith returns before the range test for a
// flag, and the reader sets a missing flag to false without consulting the default.
const std::vector<BlurPinField>& tiltFields() {
  static const std::vector<BlurPinField> fields = {
      {"x", -0.5, 1.5, 0.5, false, "centre x, fraction of the layer width"},
      {"y", -0.5, 1.5, 0.5, false, "centre y, fraction of the layer height"},
      {"angle", -180, 180, 0, false, "band angle in degrees, 0 = horizontal"},
      {"focus", 0, 2.0, 0.1, false, "half-width of the sharp band, fraction of the shorter side"},
      {"transition", 0, 2.0, 0.15, false, "width of the ramp past the band, fraction of the shorter side"},
      {"blur", 0, 500, 15, false, "blur radius in px"},
      {"distortion", -1, 1, 0, false, "stretches the blur on one side of the band"},
      {"symmetric", 0, 0, 0, true, "distortion on both sides"},
  };
  return fields;
}

// There is no blur or roundness row here, so the reader refuses those keys on a spin pin. Feather
// also means something else than in the iris table: the share that fades out, not the share kept
// sharp.
const std::vector<BlurPinField>& spinFields() {
  static const std::vector<BlurPinField> fields = {
      {"x", -0.5, 1.5, 0.5, false, "centre x, fraction of the layer width"},
      {"y", -0.5, 1.5, 0.5, false, "centre y, fraction of the layer height"},
      {"rx", 0.01, 2.0, 0.2, false, "half-width, fraction of the shorter side"},
      {"ry", 0.01, 2.0, 0.2, false, "half-height, fraction of the shorter side"},
      {"rotation", -180, 180, 0, false, "degrees, counter-clockwise"},
      {"feather", 0, 1, 0.25, false, "share of the radius over which the spin fades out"},
      {"angle", 0, 360, 15, false, "spin in degrees"},
  };
  return fields;
}

// Scrambles the bits so that close inputs give unrelated results; BlurPin::hash adds these up, and
// plain sums of similar values would collide easily.
std::size_t mixHash(std::size_t h) {
  std::uint64_t z = static_cast<std::uint64_t>(h) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

std::size_t valueHash(const BlurPinFieldValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return mixHash(*b ? 0x51u : 0x50u);
  const double d = std::get<double>(v);
  return mixHash(std::hash<double>{}(d == 0 ? 0.0 : d));  // 0.0 and -0.0 are equal
}

std::string valueText(const BlurPinFieldValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return doubleText(std::get<double>(v));
}

std::string keysOf(BlurPinKind kind) {
  std::string out;
  for (const auto& f : blurPinFields(kind)) out += (out.empty() ? "" : ", ") + f.key;
  return out;
}

}  // namespace

std::string_view blurPinKindWireName(BlurPinKind kind) {
  switch (kind) {
    case BlurPinKind::iris: return "iris";
    case BlurPinKind::tilt: return "tilt";
    case BlurPinKind::spin: return "spin";
  }
  return "iris";
}

// Compares against the names blurPinKindWireName gives, so the two directions cannot drift apart.
// The match is exact, including case, and a new kind must be added to this list to be readable.
std::optional<BlurPinKind> blurPinKindFromWire(std::string_view value) {
  for (BlurPinKind k : {BlurPinKind::iris, BlurPinKind::tilt, BlurPinKind::spin}) {
    if (blurPinKindWireName(k) == value) return k;
  }
  return std::nullopt;
}

std::string toString(BlurPinKind kind) { return "BlurPinKind." + std::string(blurPinKindWireName(kind)); }

// Whole numbers lose their decimal point in messages: 15.0 gives "15", while 0.25 goes through
// doubleText.
std::string messageNumber(double x) {
  if (std::isfinite(x) && x == std::trunc(x)) {
    // The bound keeps the cast within long long. Larger whole values are printed by snprintf,
    // where even the largest double, at 309 digits, fits the buffer.
    if (std::fabs(x) < 9.0e15) return std::to_string(static_cast<long long>(x));
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.0f", x);
    return buffer;
  }
  std::string text = doubleText(x);
  return text;
}

std::optional<std::string> BlurPinField::problemWith(const nlohmann::ordered_json& value,
                                                     const std::string& path) const {
  if (isFlag) {
    if (!value.is_boolean()) return path + "." + key + " must be true or false";
    return std::nullopt;
  }
  if (!value.is_number()) return path + "." + key + " must be a number";
  const double v = value.get<double>();
  // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused too.
  // Both ends are allowed: for a blur of 0..500, 500 passes and 600 gives "... is 600, outside
  // 0..500".
  if (!(v >= min && v <= max)) {
    return path + "." + key + " is " + messageNumber(v) + ", outside " + messageNumber(min) + ".." + messageNumber(max);
  }
  return std::nullopt;
}

const std::vector<BlurPinField>& blurPinFields(BlurPinKind kind) {
  switch (kind) {
    case BlurPinKind::iris: return irisFields();
    case BlurPinKind::tilt: return tiltFields();
    case BlurPinKind::spin: return spinFields();
  }
  return irisFields();
}

double BlurPin::number(const std::string& key) const {
  auto it = fields_.find(key);
  // Asking for a missing field, or for a flag as a number, is a caller's mistake and throws,
  // unlike bad input, which the reader reports as text.
  if (it == fields_.end() || !std::holds_alternative<double>(it->second)) {
    throw std::logic_error("blur pin " + std::string(blurPinKindWireName(kind())) + " has no number \"" + key + "\"");
  }
  return std::get<double>(it->second);
}

bool BlurPin::flag(const std::string& key) const {
  auto it = fields_.find(key);
  if (it == fields_.end() || !std::holds_alternative<bool>(it->second)) {
    throw std::logic_error("blur pin " + std::string(blurPinKindWireName(kind())) + " has no flag \"" + key + "\"");
  }
  return std::get<bool>(it->second);
}

std::optional<BlurPinFieldValue> BlurPin::operator[](const std::string& key) const {
  auto it = fields_.find(key);
  if (it == fields_.end()) return std::nullopt;
  return it->second;
}

// Takes the fields as they come, without checking keys or ranges; that is blurPinFromWire's job. A
// value outside the enum gives null.
BlurPinPtr BlurPin::ofKind(BlurPinKind kind, BlurPinFields fields) {
  switch (kind) {
    case BlurPinKind::iris: return std::make_shared<IrisPin>(std::move(fields));
    case BlurPinKind::tilt: return std::make_shared<TiltPin>(std::move(fields));
    case BlurPinKind::spin: return std::make_shared<SpinPin>(std::move(fields));
  }
  return nullptr;
}

// Built once, on the first call, and shared by every caller. Each default is stored as a number,
// which suits the iris table because it has no flag rows.
BlurPinPtr BlurPin::initial() {
  static const BlurPinPtr pin = [] {
    BlurPinFields fields;
    for (const auto& f : blurPinFields(BlurPinKind::iris)) fields[f.key] = f.initial;
    return ofKind(BlurPinKind::iris, std::move(fields));
  }();
  return pin;
}

nlohmann::ordered_json BlurPin::toWire() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(blurPinKindWireName(kind()));
  for (const auto& f : blurPinFields(kind())) {
    auto it = fields_.find(f.key);
    if (it == fields_.end()) continue;  // pins built by the reader hold every field
    if (const bool* b = std::get_if<bool>(&it->second)) {
      out[f.key] = *b;
    } else {
      out[f.key] = std::get<double>(it->second);
    }
  }
  return out;
}

bool BlurPin::operator==(const BlurPin& other) const {
  // With equal sizes and unique keys, looking up one side's keys in the other is enough.
  if (kind() != other.kind() || fields_.size() != other.fields_.size()) return false;
  for (const auto& [key, value] : fields_) {
    auto it = other.fields_.find(key);
    if (it == other.fields_.end() || !(it->second == value)) return false;
  }
  return true;
}

std::size_t BlurPin::hash() const {
  std::size_t sum = 0;
  // Addition makes the result independent of the order of the fields. Mixing each key with its own
  // value first ties them together, so x 0.2, y 0.7 and x 0.7, y 0.2 give different sums.
  for (const auto& [key, value] : fields_) sum += mixHash(std::hash<std::string>{}(key) ^ valueHash(value));
  return mixHash(static_cast<std::size_t>(kind()) * 0x100000001B3ull ^ sum);
}

std::string BlurPin::toString() const {
  std::string out(blurPinKindWireName(kind()));
  out += "{";
  bool first = true;
  for (const auto& [key, value] : fields_) {
    out += (first ? "" : ", ") + key + ": " + valueText(value);
    first = false;
  }
  return out + "}";
}

BlurPinRead blurPinFromWire(const nlohmann::ordered_json& raw, const std::string& path) {
  if (!raw.is_object()) return {path + " must be an object with a \"kind\"", nullptr};
  std::optional<BlurPinKind> kind;
  auto kindIt = raw.find("kind");
  if (kindIt != raw.end() && kindIt->is_string()) kind = blurPinKindFromWire(kindIt->get<std::string>());
  if (!kind) {
    if (kindIt != raw.end() && kindIt->is_string()) {
      const std::string named = kindIt->get<std::string>();
      // These two names get a message that quotes them; any other string, a missing kind or one
      // that isn't a string gets the general message below.
      if (named == "field" || named == "path") {
        return {"Unknown pin kind \"" + named + "\" - Blur Gallery takes iris, tilt or spin", nullptr};
      }
    }
    return {path + ".kind must be one of iris, tilt, spin", nullptr};
  }
  const auto& table = blurPinFields(*kind);
  // Unknown keys are refused before any value is read, so a misspelt field is reported instead of
  // quietly leaving the real one at its default.
  for (auto it = raw.begin(); it != raw.end(); ++it) {
    if (it.key() == "kind") continue;
    bool known = false;
    for (const auto& f : table) known = known || f.key == it.key();
    if (!known) {
      return {path + " (" + std::string(blurPinKindWireName(*kind)) + ") has no field \"" + it.key() +
                  "\" - it takes " + keysOf(*kind),
              nullptr};
    }
  }
  BlurPinFields fields;
  for (const auto& f : table) {
    auto it = raw.find(f.key);
    // A missing field is filled in, so a pin read here holds every field of its kind. An explicit
    // null counts as present and is refused by problemWith.
    if (it == raw.end()) {
      if (f.isFlag) {
        fields[f.key] = false;
      } else {
        fields[f.key] = f.initial;
      }
      continue;
    }
    if (auto problem = f.problemWith(*it, path)) return {problem, nullptr};
    if (f.isFlag) {
      fields[f.key] = it->get<bool>();
    } else {
      // The table decides the stored type, not the JSON: an integer 15 becomes the double 15.0,
      // which number() requires.
      fields[f.key] = it->get<double>();
    }
  }
  return {std::nullopt, BlurPin::ofKind(*kind, std::move(fields))};
}

// The wire names double as the keys of the on/off flags in the values, so renaming a kind would
// also change which flag is read. The pins keep their order and are shared, not cloned.
std::vector<BlurPinPtr> enabledGalleryPins(const FilterValues& values) {
  std::vector<BlurPinPtr> out;
  for (const auto& pin : values.blurPins("pins")) {
    if (values.flag(std::string(blurPinKindWireName(pin->kind())))) out.push_back(pin);
  }
  return out;
}

}  // namespace kestrune
