/*
 * Keeps the style runs of a text: ranges of code units that override some of the base style.
 * normalizeRuns turns any list into the form the lookups rely on, with runs sorted, not
 * overlapping, inside the text and carrying at least one property. It clips each run, lays the
 * runs over one another in list order and then joins equal neighbours. Reading from JSON ends in
 * the same normalisation, so stored runs need not be in order. Ranges are half-open throughout: s
 * belongs to the run, e does not.
 */
#include "app/layers/text/text_style_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/core/number_text.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

// The names are the same strings toJson uses as keys for these properties.
const char* textRunPropertyName(TextRunProperty property) {
  switch (property) {
    case TextRunProperty::fontFamily: return "fontFamily";
    case TextRunProperty::fontSize: return "fontSize";
    case TextRunProperty::fontWeight: return "fontWeight";
    case TextRunProperty::fontStyle: return "fontStyle";
    case TextRunProperty::fill: return "fill";
    case TextRunProperty::letterSpacing: return "letterSpacing";
    case TextRunProperty::underline: return "underline";
    case TextRunProperty::lineThrough: return "lineThrough";
  }
  return "fontFamily";
}

std::string toString(TextRunProperty property) { return std::string("TextRunProperty.") + textRunPropertyName(property); }

// One colour to stand for the fill: a solid fill's own, or a gradient's first stop. There is none
// without a fill, for a gradient without stops, or for another kind of fill.
std::optional<Color> TextStyleRun::color() const {
  if (!fill) return std::nullopt;
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) return solid->color;
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) {
    if (!gradient->stops.empty()) return gradient->stops.front().color;
  }
  return std::nullopt;
}

// The range is left out on purpose of the comparison, since mergeAdjacent asks this of runs at
// different places. An unset property differs from one set to the base value.
bool TextStyleRun::sameStyleAs(const TextStyleRun& o) const {
  return fontFamily == o.fontFamily && fontSize == o.fontSize && fontWeight == o.fontWeight &&
         fontStyle == o.fontStyle && fillStylesEqual(fill, o.fill) && letterSpacing == o.letterSpacing &&
         underline == o.underline && lineThrough == o.lineThrough;
}

// What counts is whether a property is set, not its value: underline set to false is a style,
// because it can override an underlined base.
bool TextStyleRun::hasStyle() const {
  return fontFamily || fontSize || fontWeight || fontStyle || fill || letterSpacing || underline || lineThrough;
}

// Works on a copy and keeps the range. The result may have no style left, which clearRunProperties
// tests for.
TextStyleRun TextStyleRun::without(const std::set<TextRunProperty>& properties) const {
  TextStyleRun out = *this;
  for (TextRunProperty p : properties) {
    switch (p) {
      case TextRunProperty::fontFamily: out.fontFamily.reset(); break;
      case TextRunProperty::fontSize: out.fontSize.reset(); break;
      case TextRunProperty::fontWeight: out.fontWeight.reset(); break;
      case TextRunProperty::fontStyle: out.fontStyle.reset(); break;
      case TextRunProperty::fill: out.fill.reset(); break;
      case TextRunProperty::letterSpacing: out.letterSpacing.reset(); break;
      case TextRunProperty::underline: out.underline.reset(); break;
      case TextRunProperty::lineThrough: out.lineThrough.reset(); break;
    }
  }
  return out;
}

TextStyleRun TextStyleRun::withRange(int start, int end) const {
  TextStyleRun out = *this;
  out.s = start;
  out.e = end;
  return out;
}

std::string TextStyleRun::toString() const {
  std::vector<std::string> parts;
  if (fontFamily) parts.push_back("family: " + *fontFamily);
  if (fontSize) parts.push_back("size: " + doubleText(*fontSize));
  if (fontWeight) parts.push_back("weight: " + std::to_string(*fontWeight));
  if (fontStyle) parts.push_back(std::string("style: ") + (*fontStyle == toolkit::FontStyle::italic ? "italic" : "normal"));
  if (fill) {
    if (dynamic_cast<const GradientFill*>(fill.get())) {
      parts.push_back("fill: gradient");
    } else {
      char hex[16];
      // The colour is printed as ARGB in hex without padding: opaque black gives ff000000, and a
      // fill without a colour gives 0.
      std::snprintf(hex, sizeof hex, "%x", color().value_or(Color{0, 0, 0, 0}).toArgb());
      parts.push_back(std::string("fill: ") + hex);
    }
  }
  if (letterSpacing) parts.push_back("tracking: " + doubleText(*letterSpacing));
  // Only a true value is shown, so a run that switches the underline off looks here like one that
  // leaves it unset; toJson keeps the two apart.
  if (underline == true) parts.push_back("underline");
  if (lineThrough == true) parts.push_back("lineThrough");
  std::string out = "TextStyleRun(" + std::to_string(s) + ".." + std::to_string(e);
  for (const auto& p : parts) out += ", " + p;
  return out + ")";
}

// Unset properties are left out rather than written as null, so reading them back leaves them
// unset.
Json TextStyleRun::toJson() const {
  Json j;
  j["s"] = s;
  j["e"] = e;
  if (fontFamily) j["fontFamily"] = *fontFamily;
  if (fontSize) j["fontSize"] = *fontSize;
  if (fontWeight) j["fontWeight"] = *fontWeight;
  // The same 0 and 1 that textRunsFromJson maps back to normal and italic.
  if (fontStyle) j["fontStyle"] = *fontStyle == toolkit::FontStyle::italic ? 1 : 0;
  if (fill) {
    j["fill"] = fill->toJson();
    // Written beside the full fill, this gives fillAt something to use when the fill itself cannot
    // be read.
    if (const auto c = color()) j["color"] = c->toArgb();
  }
  if (letterSpacing) j["letterSpacing"] = *letterSpacing;
  if (underline) j["underline"] = *underline;
  if (lineThrough) j["lineThrough"] = *lineThrough;
  return j;
}

namespace {

// The new run replaces the old style over its range wholesale.
std::vector<TextStyleRun> overlay(const std::vector<TextStyleRun>& list, const TextStyleRun& r) {
  std::vector<TextStyleRun> out;
  // At most one old run can contain the new one and split in two; with the new run itself that
  // makes two more entries.
  out.reserve(list.size() + 2);
  for (const TextStyleRun& x : list) {
    // Runs that only touch do not overlap, since the end is exclusive.
    if (x.e <= r.s || x.s >= r.e) {
      out.push_back(x);
      continue;
    }
    // Keep what sticks out on either side. An old run 0..10 under a new one 3..6 leaves 0..3 and
    // 6..10; an old run fully covered leaves nothing.
    if (x.s < r.s) out.push_back(x.withRange(x.s, r.s));
    if (r.e < x.e) out.push_back(x.withRange(r.e, x.e));
  }
  out.push_back(r);
  // The pieces do not overlap and none is empty, so no two share a start and the order is
  // unambiguous.
  std::sort(out.begin(), out.end(), [](const TextStyleRun& a, const TextStyleRun& b) { return a.s < b.s; });
  return out;
}

// Drops empty or unstyled runs and joins neighbours that touch and look alike: 0..3 and 3..6 with
// the same style become 0..6. The list must be sorted, because each run is compared only with the
// last one kept.
TextRunList mergeAdjacent(const std::vector<TextStyleRun>& list) {
  if (list.size() < 2) {
    if (list.size() == 1 && (list[0].s >= list[0].e || !list[0].hasStyle())) return TextRunList();
    return list.empty() ? TextRunList() : TextRunList(list);
  }
  std::vector<TextStyleRun> out;
  for (const TextStyleRun& run : list) {
    if (run.s >= run.e || !run.hasStyle()) continue;
    if (!out.empty() && run.s == out.back().e && run.sameStyleAs(out.back())) {
      out.back().e = run.e;
    } else {
      out.push_back(run);
    }
  }
  return out.empty() ? TextRunList() : TextRunList(std::move(out));
}

}  // namespace

// Later runs win, and they do not blend with earlier ones. Weight 700 over 0..10 followed by
// italic over 4..6 gives weight 700 on 0..4 and 6..10, and on 4..6 italic without the weight.
TextRunList normalizeRuns(const std::vector<TextStyleRun>& runs, int length) {
  if (runs.empty()) return TextRunList();
  // clamp needs its lower bound not to exceed the upper, so a negative length is raised to 0
  // first; every run is then empty and dropped.
  length = std::max(length, 0);
  std::vector<TextStyleRun> kept;
  for (const TextStyleRun& run : runs) {
    const int s = std::clamp(run.s, 0, length);
    const int e = std::clamp(run.e, 0, length);
    // Unstyled runs must go before the overlay step, where they would erase the style of earlier
    // runs beneath them.
    if (s >= e || !run.hasStyle()) continue;
    kept.push_back(run.withRange(s, e));
  }
  if (kept.empty()) return TextRunList();
  // From here on the list is sorted and free of overlaps after each step, as overlay expects of
  // its input.
  std::vector<TextStyleRun> list{kept.front()};
  for (std::size_t i = 1; i < kept.size(); ++i) list = overlay(list, kept[i]);
  return mergeAdjacent(list);
}

// Cuts the runs to the range and counts them from its start: a run 2..8 seen through 5..10 becomes
// 0..3. The order is kept.
std::vector<TextStyleRun> runsInRange(const std::vector<TextStyleRun>& runs, int start, int end) {
  std::vector<TextStyleRun> out;
  for (const TextStyleRun& run : runs) {
    if (run.e > start && run.s < end) out.push_back(run.withRange(std::max(run.s, start) - start, std::min(run.e, end) - start));
  }
  return out;
}

// The runs must be sorted by start, as the search gives up at the first run beyond the index. The
// result points into the given vector, so it lasts only as long as that vector is unchanged; null
// means the base style applies.
const TextStyleRun* runAt(const std::vector<TextStyleRun>& runs, int index) {
  for (const TextStyleRun& run : runs) {
    if (run.s > index) return nullptr;
    if (run.s <= index && index < run.e) return &run;
  }
  return nullptr;
}

TextRunList clearRunProperties(const TextRunList& runs, const std::set<TextRunProperty>& properties) {
  if (runs.empty() || properties.empty()) return runs;
  std::vector<TextStyleRun> rest;
  for (const TextStyleRun& run : runs) {
    TextStyleRun cleared = run.without(properties);
    if (cleared.hasStyle()) rest.push_back(std::move(cleared));
  }
  // Clearing can make neighbours equal: two touching runs of weight 700 in sizes 20 and 30 become
  // one run once the size is gone.
  return mergeAdjacent(rest);
}

// Each family once, in order of first use; unset and empty names are passed over.
std::vector<std::string> runFontFamilies(const std::vector<TextStyleRun>& runs) {
  std::vector<std::string> out;
  for (const TextStyleRun& run : runs) {
    if (!run.fontFamily || run.fontFamily->empty()) continue;
    if (std::find(out.begin(), out.end(), *run.fontFamily) == out.end()) out.push_back(*run.fontFamily);
  }
  return out;
}

namespace {

// A number truncated towards zero and held to the integer range.
std::optional<int> truncatedInt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = std::trunc(it->get<double>());
  // Converting a double outside the integer range is undefined, so it is clamped first: 1e12
  // becomes 2147483647.
  return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Accepts whole numbers as well, so 20 reads as 20.0. A missing key or another type counts as
// unset.
std::optional<double> realAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Only true and false are accepted; a stored 0 or 1 leaves the property unset.
std::optional<bool> boolAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A readable fill object takes precedence over the plain colour. Null, meaning no fill override,
// is returned when neither can be used.
FillStylePtr fillAt(const Json& object) {
  const auto fill = object.find("fill");
  if (fill != object.end() && fill->is_object()) {
    try {
      return FillStyle::fromJson(*fill);
    } catch (const std::exception&) {
      // An unreadable fill falls back to the stored colour below.
    }
  }
  const auto color = object.find("color");
  if (color != object.end() && color->is_number()) {
    const double argb = std::trunc(color->get<double>());
    // The range is tested before the conversion, as a double that does not fit 32 unsigned bits
    // must not be cast.
    if (argb >= 0 && argb <= 4294967295.0) return solidFill(static_cast<std::uint32_t>(argb));
  }
  return nullptr;
}

}  // namespace

// Tolerant by element: an entry that is no object or lacks a numeric start or end is skipped,
// while a property of the wrong type is ignored and the rest of its run kept.
TextRunList textRunsFromJson(const Json& value, int length) {
  if (!value.is_array() || value.empty()) return TextRunList();
  std::vector<TextStyleRun> runs;
  for (const Json& element : value) {
    if (!element.is_object()) continue;
    const auto s = truncatedInt(element, "s");
    const auto e = truncatedInt(element, "e");
    if (!s || !e) continue;
    TextStyleRun run;
    run.s = *s;
    run.e = *e;
    if (const auto w = element.find("fontWeight"); w != element.end() && w->is_number()) {
      const double v = std::trunc(w->get<double>());  // 700.9 is weight 700
      // Any number outside the list below, such as 650, becomes 400, which is why 400 itself is
      // not listed.
      run.fontWeight = 400;
      for (int known : {100, 200, 300, 500, 600, 700, 800, 900}) {
        if (v == known) run.fontWeight = known;
      }
    }
    if (const auto style = truncatedInt(element, "fontStyle")) {
      // Values of 0 or less mean normal and values of 1 or more italic, so an unexpected number
      // still gives a valid style.
      run.fontStyle = std::clamp(*style, 0, 1) == 1 ? toolkit::FontStyle::italic : toolkit::FontStyle::normal;
    }
    run.fill = fillAt(element);
    if (const auto f = element.find("fontFamily"); f != element.end() && f->is_string()) run.fontFamily = f->get<std::string>();
    run.fontSize = realAt(element, "fontSize");
    run.letterSpacing = realAt(element, "letterSpacing");
    run.underline = boolAt(element, "underline");
    run.lineThrough = boolAt(element, "lineThrough");
    runs.push_back(std::move(run));
  }
  // Only now are the ranges clipped to the text, overlaps resolved and runs without a usable
  // property removed.
  return normalizeRuns(runs, length);
}

// No runs give an empty array, not null.
Json textRunsToJson(const TextRunList& runs) {
  Json out = Json::array();
  for (const TextStyleRun& run : runs) out.push_back(run.toJson());
  return out;
}

}  // namespace kestrune

// Combines the range and all eight style properties, so runs that differ only in position normally
// hash apart too. A property added to the run belongs here as well as in sameStyleAs, hasStyle and
// without.
std::size_t std::hash<kestrune::TextStyleRun>::operator()(const kestrune::TextStyleRun& run) const noexcept {
  using kestrune::hash_util::hashCombine;
  std::size_t seed = 0;
  hashCombine(seed, std::hash<int>{}(run.s));
  hashCombine(seed, std::hash<int>{}(run.e));
  hashCombine(seed, std::hash<std::optional<std::string>>{}(run.fontFamily));
  hashCombine(seed, std::hash<std::optional<double>>{}(run.fontSize));
  hashCombine(seed, std::hash<std::optional<int>>{}(run.fontWeight));
  // Adding one keeps a set style whose enumerator is 0 apart from an unset one.
  hashCombine(seed, run.fontStyle ? std::size_t(*run.fontStyle) + 1 : 0);
  hashCombine(seed, run.fill ? run.fill->hashCode() : 0);
  hashCombine(seed, std::hash<std::optional<double>>{}(run.letterSpacing));
  hashCombine(seed, std::hash<std::optional<bool>>{}(run.underline));
  hashCombine(seed, std::hash<std::optional<bool>>{}(run.lineThrough));
  return seed;
}
