/*
 * Reads, writes and evaluates the nested parts of an adjustment set. Reading turns a JSON null
 * into no model, or into neutral levels, and throws when the record is not an object; most models
 * that would change nothing also read as none. Writing mirrors this, so a neutral model leaves no
 * trace in the JSON, and fields omitted on writing are those whose defaults reading restores.
 * Gradient maps are the exception: they are kept as long as they have a stop, even when they have
 * no effect. Levels can also be sampled into tone curves.
 */
#include "app/layers/image/adjustment_sub_models.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/json_read.h"
#include "app/layers/image/adjustment_json.h"

namespace kestrune {
namespace submodel_detail {

using adjustment_json::Json;

// Within 1e-6 of `neutral`; a value that is not a number never is.
inline bool near(double v, double neutral) { return std::abs(v - neutral) < 1e-6; }

// An entry that is not a number is not near zero, so it makes the whole list count as non-neutral.
template <std::size_t N>
bool allZero(const std::array<double, N>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return near(v, 0); });
}

template <std::size_t N>
Json numberList(const std::array<double, N>& values) {
  Json out = Json::array();
  for (double v : values) out.push_back(v);
  return out;
}

// The first min(N, size) entries of the list at `key` (starting from zeros), each a number;
// `nullCountsAsZero` lets null entries through as 0.
template <std::size_t N>
std::array<double, N> numbersInto(const Json& list, const char* key, bool nullCountsAsZero) {
  std::array<double, N> out{};
  // A short list leaves the remaining entries at zero and a long one is cut: for N = 8, three
  // numbers fill entries 0 to 2, and a ninth number is never looked at.
  const std::size_t n = std::min(N, list.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Json& entry = list[i];
    // Skipping leaves the zero from the initialisation. Without the flag a null goes on to
    // numberValue, which throws.
    if (entry.is_null() && nullCountsAsZero) continue;
    // The index is put into the key, so an error names the exact entry, such as "h[3]". Numbers
    // that are not finite become 0.
    out[i] = adjustment_json::numberValue(entry, std::string(key) + "[" + std::to_string(i) + "]", 0);
  }
  return out;
}

// A list of exactly N numbers, or none for a list of another length.
template <std::size_t N>
std::optional<std::array<double, N>> exactNumbers(const Json& object, const char* key) {
  // Absent, null and wrong-length lists all give none, but a value of another type throws, and so
  // does a list of the right length with an entry that is not a number.
  const Json* list = adjustment_json::array(object, key);
  if (!list || list->size() != N) return std::nullopt;
  return numbersInto<N>(*list, key, false);
}

// Written with comparisons that fail for a value that is not a number, so such a value gives 0
// instead of passing through.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }

}  // namespace submodel_detail


// ---- levels ----

const LevelsParams& LevelsParams::neutral() {
  static const LevelsParams value{};
  return value;
}

LevelsParams LevelsParams::fromJson(const nlohmann::ordered_json& json) {
  // Levels have no "none" state of their own, so null means the neutral values here, unlike in the
  // optional models below.
  if (json.is_null()) return neutral();
  adjustment_json::requireObject(json, "levels");
  LevelsParams p;
  p.inBlack = adjustment_json::number(json, "inBlack", 0);
  p.inWhite = adjustment_json::number(json, "inWhite", 1);
  p.gamma = adjustment_json::number(json, "gamma", 1);
  p.outBlack = adjustment_json::number(json, "outBlack", 0);
  p.outWhite = adjustment_json::number(json, "outWhite", 1);
  return p;
}

nlohmann::ordered_json LevelsParams::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // All five fields are written, neutral or not; leaving out a neutral channel as a whole is up to
  // ToneLevels::toJson.
  out["inBlack"] = inBlack;
  out["inWhite"] = inWhite;
  out["gamma"] = gamma;
  out["outBlack"] = outBlack;
  out["outWhite"] = outWhite;
  return out;
}

bool LevelsParams::isIdentity() const {
  // This tolerance of 1e-4 is a hundred times wider than the shared near(), which the local name
  // hides. A gamma of 1.00005 therefore counts as neutral.
  const auto near = [](double v, double d) { return std::abs(v - d) < 1e-4; };
  return near(inBlack, 0) && near(inWhite, 1) && near(gamma, 1) && near(outBlack, 0) &&
         near(outWhite, 1);
}

LevelsParams LevelsParams::clamped() const {
  constexpr double kMinGap = 2.0 / 255.0;
  LevelsParams p;
  // White is settled first because the limit for black depends on it. White is at least the gap,
  // so white minus the gap cannot fall below 0. With inBlack 0.9 and inWhite 0.5, white stays 0.5
  // and black drops to 0.5 - 2/255, about 0.492.
  p.inWhite = std::max(submodel_detail::clamp01(inWhite), kMinGap);
  p.inBlack = std::min(submodel_detail::clamp01(inBlack), p.inWhite - kMinGap);
  // The order of the comparisons sends a gamma that is not a number to 0.1. The result is always
  // positive, which transfer() needs for its division.
  p.gamma = gamma > 0.1 ? (gamma < 9.99 ? gamma : 9.99) : 0.1;
  // The outputs are limited one by one and keep their order, so black above white remains possible
  // and gives an inverted ramp.
  p.outBlack = submodel_detail::clamp01(outBlack);
  p.outWhite = submodel_detail::clamp01(outWhite);
  return p;
}

// Maps one input value. With inBlack 0.2, inWhite 0.6, gamma 2 and outputs 0 and 1, an input of
// 0.3 gives t = 0.25, whose square root is 0.5, so the result is 0.5. Gamma must be positive.
double LevelsParams::transfer(double x) const {
  const double range = inWhite - inBlack;
  // A vanishing input range would divide by almost nothing; t becomes 0 instead and the result is
  // outBlack for a positive gamma.
  double t = std::abs(range) >= 1e-6 ? (x - inBlack) / range : 0.0;
  // Must come before the power: a negative base with a fractional exponent gives a value that is
  // not a number.
  t = submodel_detail::clamp01(t);
  t = std::pow(t, 1.0 / gamma);
  return outBlack + (outWhite - outBlack) * t;
}

ToneCurve LevelsParams::toCurve() const {
  // Neutral levels return the identity curve itself, not a sampled line that is only close to it.
  if (isIdentity()) return ToneCurve::identity();
  ToneCurve curve;
  curve.points.reserve(35);
  curve.points.push_back({0, transfer(0)});
  // The 33 samples lie between the input points, where gamma bends the curve, and the two end
  // points cover the flat parts outside; together they make the 35 reserved above. With black 0.2
  // and white 0.6 the step is 0.0125, so sample 8 sits at 0.3.
  for (int i = 0; i <= 32; ++i) {
    const double x = inBlack + (inWhite - inBlack) * i / 32.0;
    curve.points.push_back({submodel_detail::clamp01(x), transfer(x)});
  }
  curve.points.push_back({1, transfer(1)});
  // With inBlack 0 the first sample repeats the point at 0, so the list passed on here can hold
  // duplicate positions.
  return curve.normalized();
}

std::optional<ToneLevels> ToneLevels::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "levels");
  // A missing or null channel reads as neutral, while one that is not an object throws.
  const auto channel = [&](const char* key) {
    const nlohmann::ordered_json* v = adjustment_json::object(json, key);
    return v ? LevelsParams::fromJson(*v) : LevelsParams::neutral();
  };
  ToneLevels levels{channel("rgb"), channel("r"), channel("g"), channel("b")};
  // Four neutral channels give none, so a levels value returned from here does change something by
  // the measure of isIdentity().
  if (levels.isIdentity()) return std::nullopt;
  return levels;
}

std::optional<nlohmann::ordered_json> ToneLevels::toJson() const {
  if (isIdentity()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  const std::pair<const char*, const LevelsParams*> channels[] = {
      {"rgb", &rgb}, {"r", &r}, {"g", &g}, {"b", &b}};
  for (const auto& [key, params] : channels) {
    // A neutral channel can be left out because reading fills it in again. Tiny deviations within
    // the tolerance are lost that way.
    if (!params->isIdentity()) out[key] = params->toJson();
  }
  return out;
}

bool ToneLevels::isIdentity() const {
  return rgb.isIdentity() && r.isIdentity() && g.isIdentity() && b.isIdentity();
}

ToneCurves ToneLevels::toCurves() const {
  return ToneCurves{rgb.toCurve(), r.toCurve(), g.toCurve(), b.toCurve()};
}

// ---- colour mixer ----

std::optional<ColorMixer> ColorMixer::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "hsl");
  const auto list = [&](const char* key) {
    const nlohmann::ordered_json* v = adjustment_json::array(json, key);
    // A missing list means eight zeros, but a null entry inside a list throws, unlike in selective
    // colour.
    return v ? submodel_detail::numbersInto<8>(*v, key, false) : std::array<double, 8>{};
  };
  ColorMixer mixer{list("h"), list("s"), list("l")};
  if (mixer.isIdentity()) return std::nullopt;
  return mixer;
}

std::optional<nlohmann::ordered_json> ColorMixer::toJson() const {
  if (isIdentity()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // All three lists are written once any of them has a non-zero entry, each at its full eight
  // numbers.
  out["h"] = submodel_detail::numberList(h);
  out["s"] = submodel_detail::numberList(s);
  out["l"] = submodel_detail::numberList(l);
  return out;
}

bool ColorMixer::isIdentity() const {
  return submodel_detail::allZero(h) && submodel_detail::allZero(s) && submodel_detail::allZero(l);
}

// ---- selective colour ----

std::optional<SelectiveColor> SelectiveColor::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "selc");
  const auto list = [&](const char* key) {
    const nlohmann::ordered_json* v = adjustment_json::present(json, key);
    // A value that is not a list is tolerated as nine zeros.
    return v && v->is_array() ? submodel_detail::numbersInto<9>(*v, key, true) : std::array<double, 9>{};
  };
  SelectiveColor sc{list("c"), list("m"), list("y"), list("k")};
  const nlohmann::ordered_json* abs = adjustment_json::present(json, "abs");
  // Only a JSON true selects the absolute mode. The number 1, a string or a missing key all give
  // relative, without an error.
  sc.mode = abs && abs->is_boolean() && abs->get<bool>() ? SelectiveColorMode::absolute
                                                         : SelectiveColorMode::relative;
  // The mode plays no part in this test, so an absolute record with nothing but zeros is dropped
  // as well.
  if (sc.isIdentity()) return std::nullopt;
  return sc;
}

std::optional<nlohmann::ordered_json> SelectiveColor::toJson() const {
  if (isIdentity()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["c"] = submodel_detail::numberList(c);
  out["m"] = submodel_detail::numberList(m);
  out["y"] = submodel_detail::numberList(y);
  out["k"] = submodel_detail::numberList(k);
  out["abs"] = mode == SelectiveColorMode::absolute;
  return out;
}

bool SelectiveColor::isIdentity() const {
  return submodel_detail::allZero(c) && submodel_detail::allZero(m) && submodel_detail::allZero(y) && submodel_detail::allZero(k);
}

// ---- split tone ----

bool SplitTone::isActive() const { return strength > 1e-6; }

std::optional<SplitTone> SplitTone::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "splitTone");
  using adjustment_json::color;
  using adjustment_json::number;
  SplitTone t;
  t.s = color(json, "s", 0xFF808080u);
  t.m = color(json, "m", 0xFF808080u);
  t.h = color(json, "h", 0xFF808080u);
  // A record without a strength gets 0.5 and is therefore active, while an explicit 0 or a
  // negative strength makes the whole model read as none, whatever its colours.
  t.strength = number(json, "strength", 0.5);
  t.balance = number(json, "balance", 0);
  t.sLum = number(json, "sLum", 0);
  t.mLum = number(json, "mLum", 0);
  t.hLum = number(json, "hLum", 0);
  t.g = color(json, "g", 0xFF808080u);
  t.gLum = number(json, "gLum", 0);
  t.blending = number(json, "blending", 0.5);
  if (!t.isActive()) return std::nullopt;
  return t;
}

std::optional<nlohmann::ordered_json> SplitTone::toJson() const {
  if (!isActive()) return std::nullopt;
  using adjustment_json::colorJson;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["s"] = colorJson(s);
  out["m"] = colorJson(m);
  out["h"] = colorJson(h);
  out["strength"] = strength;
  out["balance"] = balance;
  // The fields from here on are written only when they differ from the defaults in fromJson: 0 for
  // the luminances, the same grey for g and 0.5 for blending. A default changed in one place must
  // be changed in the other, or stored records would read back differently.
  if (std::abs(sLum) > 1e-6) out["sLum"] = sLum;
  if (std::abs(mLum) > 1e-6) out["mLum"] = mLum;
  if (std::abs(hLum) > 1e-6) out["hLum"] = hLum;
  if (g.toArgb() != 0xFF808080u) out["g"] = colorJson(g);
  if (std::abs(gLum) > 1e-6) out["gLum"] = gLum;
  if (std::abs(blending - 0.5) > 1e-6) out["blending"] = blending;
  return out;
}

// ---- channel mixer ----

ChannelMixer ChannelMixer::monochrome(std::span<const double> weights) {
  static constexpr double kDefault[] = {0.3, 0.59, 0.11};
  // Any count of weights other than three falls back to the defaults, an empty span included.
  const std::span<const double> w = weights.size() == 3 ? weights : std::span<const double>(kDefault);
  // The same three weights fill each row, so the outputs are equal. With the defaults, (200, 100,
  // 50) gives 60 + 59 + 5.5 = 124.5 in each.
  return ChannelMixer{{w[0], w[1], w[2], w[0], w[1], w[2], w[0], w[1], w[2]}};
}

// Reads the first row only, so it describes the whole matrix only when the three rows are equal,
// as monochrome() makes them.
std::array<double, 3> ChannelMixer::monochromeWeights() const { return {m[0], m[1], m[2]}; }

std::optional<ChannelMixer> ChannelMixer::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "channelMixer");
  auto values = submodel_detail::exactNumbers<9>(json, "m");
  if (!values) return std::nullopt;
  ChannelMixer mixer{*values};
  if (mixer.isIdentity()) return std::nullopt;
  return mixer;
}

std::optional<nlohmann::ordered_json> ChannelMixer::toJson() const {
  if (isIdentity()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["m"] = submodel_detail::numberList(m);
  return out;
}

bool ChannelMixer::isIdentity() const {
  for (std::size_t i = 0; i < 9; ++i) {
    // In a 3 x 3 matrix stored in one run the diagonal sits at indices 0, 4 and 8, the multiples
    // of 4.
    if (!submodel_detail::near(m[i], i % 4 == 0 ? 1.0 : 0.0)) return false;
  }
  return true;
}

// ---- black and white ----

bool BlackWhiteMix::isActive() const { return amount > 1e-6; }

std::optional<BlackWhiteMix> BlackWhiteMix::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "blackWhite");
  // Anything but a list of exactly eight numbers gives none.
  const nlohmann::ordered_json* list = adjustment_json::present(json, "w");
  // Tested by hand because exactNumbers would throw for a value that is not a list, which is
  // tolerated here.
  if (!list || !list->is_array() || list->size() != 8) return std::nullopt;
  const auto weights = submodel_detail::numbersInto<8>(*list, "w", false);
  BlackWhiteMix mix{weights, adjustment_json::number(json, "amount", 1)};
  // Only the amount decides. Eight zero weights with an active amount are kept, since they still
  // describe a conversion.
  if (!mix.isActive()) return std::nullopt;
  return mix;
}

std::optional<nlohmann::ordered_json> BlackWhiteMix::toJson() const {
  if (!isActive()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["w"] = submodel_detail::numberList(w);
  out["amount"] = amount;
  return out;
}

// ---- camera calibration ----

namespace submodel_detail {

// Pairs a JSON key with a pointer to the member it fills, so that one loop can serve all the
// fields.
struct CalibrationKey {
  const char* key;
  double CameraCalibration::*field;
};
// Reading, writing and the neutral test all walk this table, so a field added here is covered by
// all three. Its order is also the order of the written keys.
constexpr CalibrationKey kCalibrationKeys[] = {
    {"rH", &CameraCalibration::rH}, {"rS", &CameraCalibration::rS},
    {"gH", &CameraCalibration::gH}, {"gS", &CameraCalibration::gS},
    {"bH", &CameraCalibration::bH}, {"bS", &CameraCalibration::bS},
    {"shadowTint", &CameraCalibration::shadowTint}};

}  // namespace submodel_detail

std::optional<CameraCalibration> CameraCalibration::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "calibration");
  CameraCalibration c;
  for (const auto& [key, field] : submodel_detail::kCalibrationKeys) c.*field = adjustment_json::number(json, key, 0);
  if (c.isIdentity()) return std::nullopt;
  return c;
}

std::optional<nlohmann::ordered_json> CameraCalibration::toJson() const {
  if (isIdentity()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, field] : submodel_detail::kCalibrationKeys) {
    // For finite values this is the exact opposite of near(), so a calibration that is not neutral
    // writes at least one key.
    if (std::abs(this->*field) >= 1e-6) out[key] = this->*field;
  }
  return out;
}

bool CameraCalibration::isIdentity() const {
  for (const auto& entry : submodel_detail::kCalibrationKeys) {
    if (!submodel_detail::near(this->*entry.field, 0)) return false;
  }
  return true;
}

// ---- colour overlay ----

bool ColorOverlay::isActive() const { return opacity > 1e-6; }

std::optional<ColorOverlay> ColorOverlay::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "colorOverlay");
  ColorOverlay o;
  o.start = adjustment_json::color(json, "start", 0xFFFFFFFFu);
  o.end = adjustment_json::color(json, "end", 0xFF000000u);
  o.angle = adjustment_json::number(json, "angle", 90);
  // An empty object is an active overlay, because the opacity defaults to 0.5.
  o.opacity = adjustment_json::number(json, "opacity", 0.5);
  // Clamped before the cast, so the enum gets only 0 to 3: a stored 7 becomes 3, -2 becomes 0 and
  // 2.9 is truncated to 2.
  o.blend = static_cast<OverlayBlend>(std::clamp<int64_t>(adjustment_json::integer(json, "blend", 0), 0, 3));
  if (!o.isActive()) return std::nullopt;
  return o;
}

std::optional<nlohmann::ordered_json> ColorOverlay::toJson() const {
  if (!isActive()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["start"] = adjustment_json::colorJson(start);
  out["end"] = adjustment_json::colorJson(end);
  out["angle"] = angle;
  out["opacity"] = opacity;
  out["blend"] = static_cast<int>(blend);
  return out;
}

// ---- gradient map ----

std::optional<GradientMap> GradientMap::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return std::nullopt;
  adjustment_json::requireObject(json, "gradientMap");
  const nlohmann::ordered_json* list = adjustment_json::array(json, "stops");
  // No stops means no map. A single stop or an amount of 0 still gives a map, although
  // isIdentity() is true for it, so such a map survives reading and writing.
  if (!list || list->empty()) return std::nullopt;
  GradientMap map;
  map.amount = adjustment_json::number(json, "amount", 1);
  map.stops.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const nlohmann::ordered_json& entry = (*list)[i];
    const std::string where = "stops[" + std::to_string(i) + "]";
    if (!entry.is_object()) adjustment_json::fail(where, "an object");
    const nlohmann::ordered_json* p = adjustment_json::present(entry, "p");
    const nlohmann::ordered_json* c = adjustment_json::present(entry, "c");
    if (!p) adjustment_json::fail(where + ".p", "a number");
    // Checked here because color() would quietly turn a missing colour into its fallback of 0.
    if (!c) adjustment_json::fail(where + ".c", "a number");
    // A position that is not finite would break the sort; it reads as 0.
    map.stops.push_back({adjustment_json::numberValue(*p, where + ".p", 0),
                         adjustment_json::color(entry, "c", 0)});
  }
  return map;
}

std::optional<nlohmann::ordered_json> GradientMap::toJson() const {
  if (stops.empty()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["amount"] = amount;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Stops are written in their stored order, not sorted, and beyond kMaxStops too, so nothing of
  // the list is lost.
  for (const GradientMapStop& stop : stops) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["p"] = stop.position;
    entry["c"] = adjustment_json::colorJson(stop.color);
    list.push_back(std::move(entry));
  }
  out["stops"] = std::move(list);
  return out;
}

// One stop alone has no second colour to run to, so it counts as no effect at any amount.
bool GradientMap::isIdentity() const { return amount <= 1e-6 || stops.size() < 2; }

std::vector<GradientMapStop> GradientMap::sortedStops() const {
  std::vector<GradientMapStop> sorted = stops;
  // The stable sort keeps stops at the same position in their stored order, which decides the
  // direction of a hard edge: positions 0.5 (A), 0 and 0.5 (B) become 0, A, B.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const GradientMapStop& a, const GradientMapStop& b) { return a.position < b.position; });
  // Cut after sorting, so the stops with the lowest positions remain, not the first ones stored.
  // The model's own list is untouched, as this is a copy.
  if (sorted.size() > kMaxStops) sorted.resize(kMaxStops);
  return sorted;
}

// Equals the size of sortedStops() without the cost of copying and sorting.
std::size_t GradientMap::count() const { return std::min(stops.size(), kMaxStops); }

}  // namespace kestrune

std::size_t std::hash<kestrune::LevelsParams>::operator()(const kestrune::LevelsParams& p) const noexcept {
  std::size_t h = 0;
  kestrune::hashCombine(h, p.inBlack);
  kestrune::hashCombine(h, p.inWhite);
  kestrune::hashCombine(h, p.gamma);
  kestrune::hashCombine(h, p.outBlack);
  kestrune::hashCombine(h, p.outWhite);
  return h;
}
