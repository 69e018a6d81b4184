/*
 * Converts filter values to JSON and back, with a filter spec deciding which params exist, what
 * they accept and which are visible. Reading starts from the spec's defaults, decodes the given
 * params over them, then checks visibility and readiness on the finished set; the first problem
 * ends it with a message. Writing emits only visible params, because reading refuses hidden ones.
 * The smart filter entries store their settings through the same two conversions, and their
 * readers return null in place of a message.
 */
#include "app/imaging/filters/filter_wire.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/json_bounded.h"
#include "app/imaging/filters/filter_map_store.h"
#include "app/imaging/filters/filter_registry.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

// The decoded value, or the message of the first problem.
struct Decoded {
  // Null marks failure, and valuesFromWire tests nothing else. A successful decoder must therefore
  // always return an object, even for "no image", which is an ImageRefValue without a sha.
  FilterValuePtr value;
  std::string message;
};

Decoded fail(std::string message) { return Decoded{nullptr, std::move(message)}; }
Decoded ok(FilterValuePtr value) { return Decoded{std::move(value), {}}; }

// Tries each concrete kind in turn and writes the form the matching decoder accepts. A null
// pointer, an image reference without a sha and an unlisted kind all become JSON null.
Json encode(const FilterValuePtr& value) {
  if (!value) return nullptr;
  if (const auto* n = dynamic_cast<const NumberValue*>(value.get())) return n->value();
  if (const auto* c = dynamic_cast<const ChoiceValue*>(value.get())) return c->id();
  if (const auto* f = dynamic_cast<const FlagValue*>(value.get())) return f->value();
  if (const auto* p = dynamic_cast<const PointValue*>(value.get())) return Json::array({p->x(), p->y()});
  if (const auto* curve = dynamic_cast<const CurveValue*>(value.get())) {
    Json out = Json::array();
    for (const CurvePoint& point : curve->points()) out.push_back(Json::array({point.y, point.offset}));
    return out;
  }
  if (const auto* image = dynamic_cast<const ImageRefValue*>(value.get())) {
    if (image->sha()) return *image->sha();
    return nullptr;
  }
  if (const auto* colour = dynamic_cast<const ColorValue*>(value.get())) return colour->hex();
  if (const auto* kernel = dynamic_cast<const KernelValue*>(value.get())) {
    Json out = Json::array();
    for (int cell : kernel->cells()) out.push_back(cell);
    return out;
  }
  if (const auto* pins = dynamic_cast<const BlurPinsValue*>(value.get())) {
    Json out = Json::array();
    for (const BlurPinPtr& pin : pins->pins()) out.push_back(pin->toWire());
    return out;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// "^#?([0-9a-fA-F]{6})$" as the six digits' value.
std::optional<std::uint32_t> parseColour(const std::string& text) {
  // The offset is 1 only when the text is non-empty, so the subtraction below cannot wrap. Both
  // "FF8000" and "#FF8000" leave six digits.
  std::size_t start = !text.empty() && text[0] == '#' ? 1 : 0;
  if (text.size() - start != 6) return std::nullopt;
  std::uint32_t rgb = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Shifts the earlier digits up one hexadecimal place: for "FF8000" the value runs 15, 255,
    // 4088 and ends at 0xFF8000. Six digits fit easily in 32 bits.
    rgb = rgb * 16 + digit;
  }
  return rgb;
}

bool isFraction(const Json& v) {
  // Must come first, because get<double> throws on a value that is not a number. NaN then fails
  // both comparisons below.
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return d >= 0 && d <= 1;
}

Decoded decodeSlider(const SliderParam& p, const Json& raw) {
  if (!raw.is_number()) return fail(p.id + " must be a number");
  const double v = raw.get<double>();
  // Written as a negated "inside" test so that NaN, which fails every comparison, is refused too.
  // Both bounds are accepted.
  if (!(v >= p.acceptMin() && v <= p.acceptMax())) {
    return fail(p.id + " is " + messageNumber(v) + ", outside " + messageNumber(p.acceptMin()) + ".." +
                messageNumber(p.acceptMax()));
  }
  // Only params with zero decimals are held to whole numbers; for others, extra decimals pass
  // through unrounded.
  if (p.decimals == 0 && v != std::round(v)) return fail(p.id + " takes a whole number - got " + messageNumber(v));
  // Folding comes after the checks, so the limits apply to the number as given, and the stored
  // value may differ from it.
  return ok(std::make_shared<NumberValue>(p.fold ? p.fold(v) : v));
}

Decoded decodeChoice(const ChoiceParam& p, const Json& raw) {
  if (raw.is_string()) {
    const auto& text = raw.get_ref<const std::string&>();
    for (const ChoiceOption& option : p.options) {
      if (option.id == text) return ok(std::make_shared<ChoiceValue>(text));
    }
  }
  // Reached both by non-strings and by unknown ids, so both get the same list of choices. Matching
  // is exact, including case.
  std::vector<std::string> ids;
  for (const ChoiceOption& option : p.options) ids.push_back(option.id);
  return fail(p.id + " must be one of " + joined(ids, ", "));
}

Decoded decodeColour(const ColorParam& p, const Json& raw) {
  if (raw.is_string()) {
    if (const auto rgb = parseColour(raw.get_ref<const std::string&>())) {
      return ok(std::make_shared<ColorValue>(0xFF000000u | *rgb));
    }
  }
  return fail(p.id + " must be a colour \"#RRGGBB\"");
}

// Takes [0.5, 1] or {"x": 0.5, "y": 1}; encode writes the array form. Other keys in the object are
// ignored.
Decoded decodePoint(const PointParam& p, const Json& raw) {
  if (raw.is_array() && raw.size() == 2 && isFraction(raw[0]) && isFraction(raw[1])) {
    return ok(std::make_shared<PointValue>(raw[0].get<double>(), raw[1].get<double>()));
  }
  if (raw.is_object()) {
    const auto x = raw.find("x");
    const auto y = raw.find("y");
    if (x != raw.end() && y != raw.end() && isFraction(*x) && isFraction(*y)) {
      return ok(std::make_shared<PointValue>(x->get<double>(), y->get<double>()));
    }
  }
  return fail(p.id + " must be [x, y] fractions 0..1 of the layer");
}

Decoded decodeCurve(const CurveParam& p, const Json& raw) {
  if (!raw.is_array()) return fail(p.id + " must be [[y, offset], ...]");
  // A list longer than the curve takes is refused from its length alone, before any point is
  // read: the count problem of a list one point too long.
  if (raw.size() > static_cast<std::size_t>(std::max(p.maxPoints, 0))) {
    // Borrows the count message by asking problemWith about maxPoints + 1 default points: with a
    // limit of 5, a list of 1000 is reported as one of 6. The result is dereferenced unchecked, so
    // problemWith must report a problem for that count.
    return fail(*p.problemWith(std::vector<CurvePoint>(static_cast<std::size_t>(std::max(p.maxPoints, 0)) + 1)));
  }
  std::vector<CurvePoint> points;
  points.reserve(raw.size());
  for (const Json& element : raw) {
    if (!element.is_array() || element.size() != 2 || !element[0].is_number() || !element[1].is_number()) {
      return fail(p.id + " must be [[y, offset], ...] numbers");
    }
    points.push_back(CurvePoint{element[0].get<double>(), element[1].get<double>()});
  }
  // The loop has checked only the shape of the points; the curve's own rules are left to
  // problemWith.
  if (auto problem = p.problemWith(points)) return fail(std::move(*problem));
  return ok(std::make_shared<CurveValue>(std::move(points)));
}

Decoded decodeKernel(const KernelParam& p, const Json& raw) {
  // Size 3 gives 9 cells, and a negative size counts as 0. Each factor is widened before
  // multiplying, so the product is not computed in int.
  const std::size_t count = static_cast<std::size_t>(std::max(p.size, 0)) * static_cast<std::size_t>(std::max(p.size, 0));
  const std::string shape = p.id + " must be a list of " + std::to_string(count) + " whole numbers";
  if (!raw.is_array()) return fail(shape);
  // Too long a list is refused from its length, before any cell is read.
  if (raw.size() > count) return fail(*p.problemWith(std::vector<int>(count + 1, 0)));
  std::vector<int> cells;
  cells.reserve(raw.size());
  for (const Json& element : raw) {
    if (!element.is_number()) return fail(shape);
    const double v = element.get<double>();
    // Infinity equals its own rounding, so the finite test is needed as well. A value such as 2.0
    // passes as a whole number.
    if (!std::isfinite(v) || v != std::round(v)) return fail(shape);
    // Whole numbers beyond the integers' range are out of any cell's range as well.
    cells.push_back(static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))));
  }
  // A list that is too short gets past the length test above and is judged here, together with the
  // cells' range.
  if (auto problem = p.problemWith(cells)) return fail(std::move(*problem));
  return ok(std::make_shared<KernelValue>(std::move(cells)));
}

Decoded decodeImage(const ImageParam& p, const Json& raw) {
  // An explicit null is a valid setting meaning no map, not a failure.
  if (raw.is_null()) return ok(std::make_shared<ImageRefValue>(std::nullopt));
  // The format is checked first, so only well-formed keys reach the store lookup below.
  if (!raw.is_string() || !FilterMapStore::shaPattern(raw.get_ref<const std::string&>())) {
    return fail(p.id + " must be a stored map sha (40 hex characters)");
  }
  const std::string& sha = raw.get_ref<const std::string&>();
  // The outcome depends on what the store holds at this moment, so the same JSON can be accepted
  // at one time and refused at another.
  if (!FilterMapStore::instance().contains(sha)) return fail(p.missingMessage);
  return ok(std::make_shared<ImageRefValue>(sha));
}

Decoded decodePins(const BlurPinsParam& p, const Json& raw) {
  if (!raw.is_array()) return fail(p.id + " must be a list of pins");
  // The count is checked before any pin is read, so an overlong list costs no decoding.
  if (raw.size() > static_cast<std::size_t>(std::max(p.maxPins, 0))) {
    return fail(p.id + " takes at most " + std::to_string(p.maxPins) + " pins - got " + std::to_string(raw.size()));
  }
  std::vector<BlurPinPtr> pins;
  pins.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The label carries the zero-based index, so for a param "pins" the third pin is named
    // "pins[2]".
    BlurPinRead read = blurPinFromWire(raw[i], p.id + "[" + std::to_string(i) + "]");
    if (read.message) return fail(std::move(*read.message));
    pins.push_back(std::move(read.pin));
  }
  return ok(std::make_shared<BlurPinsValue>(std::move(pins)));
}

// The casts are unchecked and trust kind(): a spec class must return the kind that belongs to its
// own type, or the wrong fields would be read.
Decoded decode(const FilterParamSpec& param, const Json& raw) {
  switch (param.kind()) {
    case ParamKind::slider: return decodeSlider(static_cast<const SliderParam&>(param), raw);
    case ParamKind::choice: return decodeChoice(static_cast<const ChoiceParam&>(param), raw);
    case ParamKind::toggle:
      // Only JSON booleans count; 0, 1 and "true" are refused.
      if (!raw.is_boolean()) return fail(param.id + " must be true or false");
      return ok(std::make_shared<FlagValue>(raw.get<bool>()));
    case ParamKind::color: return decodeColour(static_cast<const ColorParam&>(param), raw);
    case ParamKind::point: return decodePoint(static_cast<const PointParam&>(param), raw);
    case ParamKind::curve: return decodeCurve(static_cast<const CurveParam&>(param), raw);
    case ParamKind::kernel: return decodeKernel(static_cast<const KernelParam&>(param), raw);
    case ParamKind::image: return decodeImage(static_cast<const ImageParam&>(param), raw);
    case ParamKind::blurPins: return decodePins(static_cast<const BlurPinsParam&>(param), raw);
  }
  return fail(param.id + " has a kind this build cannot read");
}

// Why a present param that its values hide cannot be given, named by the spec's choices.
std::string hiddenMessage(const FilterSpec& spec, const FilterParamSpec& param, const FilterValues& values) {
  std::vector<const FilterParamSpec*> choices;
  for (const FilterParamPtr& p : spec.params) {
    if (p->kind() == ParamKind::choice) choices.push_back(p.get());
  }
  // The wording depends on the number of choice params: none gives a general sentence, one gives
  // "radius has no effect when mode is lens", and several give a list such as "mode=lens,
  // quality=best". The values must hold every choice param, because the getter throws on a missing
  // one; valuesFromWire passes the set merged with the defaults.
  if (choices.empty()) return param.id + " has no effect with the other values given";
  if (choices.size() == 1) {
    return param.id + " has no effect when " + choices[0]->id + " is " + values.choice(choices[0]->id);
  }
  std::vector<std::string> settings;
  for (const FilterParamSpec* c : choices) settings.push_back(c->id + "=" + values.choice(c->id));
  return param.id + " has no effect when " + joined(settings, ", ");
}

}  // namespace

Json valuesToWire(const FilterSpec& spec, const FilterValues& values) {
  Json out = Json::object();
  // A visible param that has no entry in values is written as null.
  for (const FilterParamPtr& param : spec.visibleParams(values)) out[param->id] = encode(values[param->id]);
  return out;
}

WireResult valuesFromWire(const FilterSpec& spec, const Json& object) {
  if (!object.is_object()) return WireError{spec.id + " values must be an object"};
  // Depth is checked before any value is decoded, so the later steps work on bounded input.
  if (nestsDeeperThan(object)) {
    return WireError{spec.id + " values nest deeper than " + std::to_string(kMaxBoundedJsonDepth) + " levels"};
  }
  // An unknown key fails the whole object before any value is decoded, even if the other keys are
  // good.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const bool known = std::any_of(spec.params.begin(), spec.params.end(),
                                   [&](const FilterParamPtr& p) { return p->id == it.key(); });
    if (known) continue;
    std::vector<std::string> ids;
    for (const FilterParamPtr& p : spec.params) ids.push_back(p->id);
    return WireError{spec.id + " has no parameter \"" + it.key() + "\" - it takes " +
                     (ids.empty() ? std::string("none") : joined(ids, ", "))};
  }

  // Params missing from the JSON keep these defaults, and overwriting an entry that is already
  // there leaves its place in the order unchanged.
  FilterValues::Entries entries = spec.defaults().entries();
  std::vector<const FilterParamSpec*> present;
  // Follows the spec's order rather than the JSON's, so with several bad values the first declared
  // one is reported.
  for (const FilterParamPtr& param : spec.params) {
    const auto it = object.find(param->id);
    if (it == object.end()) continue;
    Decoded decoded = decode(*param, *it);
    if (!decoded.value) return WireError{std::move(decoded.message)};
    entries[param->id] = std::move(decoded.value);
    present.push_back(param.get());
  }
  // Visibility is judged only once every param is merged, since it may depend on one that is
  // decoded later.
  FilterValues values(std::move(entries));

  // Looks only at params that were given. A hidden param left at its default is no error, but
  // naming one is, even with its default value.
  for (const FilterParamSpec* param : present) {
    if (!param->isVisible(values)) return WireError{hiddenMessage(spec, *param, values)};
  }
  // Runs last, so the check sees a complete set that has already passed the tests on single
  // params.
  if (spec.readyCheck) {
    if (auto message = spec.readyCheck(values)) return WireError{std::move(*message)};
  }
  return WireOk{std::move(values)};
}

FilterSmartEntry::FilterSmartEntry(std::string id, bool enabled, std::string specId, FilterValues values)
    : SmartFilterEntry(std::move(id), enabled), specId_(std::move(specId)), values_(std::move(values)) {}

// Only the id is stored, so each call looks the spec up again and may give null, which toJson
// tests for.
FilterSpecPtr FilterSmartEntry::spec() const { return filterSpecById(specId_); }

Json FilterSmartEntry::toJson() const {
  Json out = headJson();
  out["specId"] = specId_;
  const FilterSpecPtr s = spec();
  out["values"] = s ? valuesToWire(*s, values_) : Json::object();
  return out;
}

Json AutoToneSmartEntry::toJson() const {
  Json out = headJson();
  out["mode"] = autoToneModeName(mode_);
  return out;
}

SmartFilterEntryPtr readFilterSmartEntry(const Json& map, const std::string& id, bool enabled) {
  // Covers the whole entry, not just "values", and comes before dump() below, which recurses
  // through nested data.
  if (nestsDeeperThan(map)) return nullptr;
  const auto specIt = map.find("specId");
  std::string specId;
  if (specIt == map.end()) {
    // Makes a missing id behave like an explicit JSON null, which dump() also turns into "null".
    // Other non-strings are looked up by their JSON text, so the number 5 becomes "5".
    specId = "null";
  } else if (specIt->is_string()) {
    specId = specIt->get<std::string>();
  } else {
    specId = specIt->dump();
  }
  const FilterSpecPtr spec = filterSpecById(specId);
  if (!spec) return nullptr;
  const auto valuesIt = map.find("values");
  // Missing or non-object values are read as an empty object, which gives the spec's defaults,
  // provided its readyCheck accepts them.
  const Json object = valuesIt != map.end() && valuesIt->is_object() ? *valuesIt : Json::object();
  WireResult read = valuesFromWire(*spec, object);
  auto* values = std::get_if<WireOk>(&read);
  // One bad value rejects the whole entry, and the message is dropped because this reader can only
  // return an entry or null.
  if (!values) return nullptr;
  return std::make_shared<const FilterSmartEntry>(id, enabled, spec->id, std::move(values->values));
}

SmartFilterEntryPtr readAutoToneSmartEntry(const Json& map, const std::string& id, bool enabled) {
  const auto modeIt = map.find("mode");
  // There is no default mode: a missing, non-string or unrecognised name gives null.
  if (modeIt == map.end() || !modeIt->is_string()) return nullptr;
  const std::optional<AutoToneMode> mode = autoToneModeFromName(modeIt->get<std::string>());
  if (!mode) return nullptr;
  return std::make_shared<const AutoToneSmartEntry>(id, enabled, *mode);
}

// Links each kind name to its reader in the smart filter registry, so it has to run before stored
// entries of these kinds are read through that registry.
void installFilterSmartEntryReaders() {
  registerSmartFilterEntryReader("filter", &readFilterSmartEntry);
  registerSmartFilterEntryReader("autoTone", &readAutoToneSmartEntry);
}

}  // namespace kestrune
