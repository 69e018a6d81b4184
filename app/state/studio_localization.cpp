/*
 * Keeps a document's text in several locales by moving values between the layers and per-locale
 * override records. A swap first rebuilds the base record of each text layer, reduces the locale
 * being left to its differences from that base, then layers the target's override over the base to
 * get the new text. The records travel to and from JSON through tolerant readers, and that JSON
 * text also settles equality and hashing when fields differ. Layers and localization returned by a
 * swap belong together and must be stored together.
 */
#include "app/state/studio_localization.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/core/json_bounded.h"
#include "app/core/log.h"
#include "app/services/project/text_layer_codec.h"
#include "app/state/editor_document_state.h"
#include "app/state/layer_tree.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// Returns a pointer into the given object, so it is valid only while that object lives unchanged.
// A missing key and a non-object both give null, which spares callers a separate check.
const Json* memberOf(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  const Json* value = memberOf(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// 100, 200, ... 900 for a number whose integer part is one of them; 400 for any other number.
int fontWeightOf(const Json& value) {
  // The caller has already checked that the value is a number. For example 700.9 is cut to 700 and
  // kept, while 450 leaves a remainder of 50 and becomes 400.
  const double number = value.get<double>();
  if (!std::isfinite(number)) return 400;
  const double cut = std::trunc(number);
  if (cut >= 100 && cut <= 900 && std::fmod(cut, 100) == 0) return static_cast<int>(cut);
  return 400;
}

// The stored form is x, y, width, height, while Rect takes edges: [10, 20, 100, 50] becomes left
// 10, top 20, right 110, bottom 70. toJson writes width and height back, so the two must change
// together.
std::optional<Rect> boundsOf(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  if (!std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); })) return std::nullopt;
  const double x = value[0].get<double>();
  const double y = value[1].get<double>();
  return Rect{x, y, x + value[2].get<double>(), y + value[3].get<double>()};
}

// All 16 entries must be numbers, or the whole transform is dropped; the order is the one in which
// toJson writes the matrix's m.
std::optional<toolkit::Matrix4> transformOf(const Json& value) {
  if (!value.is_array() || value.size() != 16) return std::nullopt;
  std::array<double, 16> m{};
  for (std::size_t i = 0; i < 16; ++i) {
    if (!value[i].is_number()) return std::nullopt;
    m[i] = value[i].get<double>();
  }
  return toolkit::Matrix4::fromColumnMajor(m);
}

// Null for a layer of another kind, which callers use as the test for text layers.
std::shared_ptr<const TextLayer> asText(const EditorLayerPtr& layer) {
  return std::dynamic_pointer_cast<const TextLayer>(layer);
}

const LocaleLayerMap& mapOf(const LocaleOverrides& overrides, const std::string& locale) {
  // A static empty map lets the function return a reference even for a locale without overrides.
  // Otherwise the reference points into the overrides passed in, which must outlive it.
  static const LocaleLayerMap empty;
  const auto it = overrides.find(locale);
  return it == overrides.end() ? empty : it->second;
}

// Returns a copy, so a caller may move from or change the result without touching the stored map.
std::optional<LocaleLayerOverride> overrideIn(const LocaleLayerMap& map, const std::string& id) {
  const auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// ---- LocaleLayerOverride ----

Json LocaleLayerOverride::toJson() const {
  // The key order is part of the equality of localizations, which may compare the written text, so
  // reordering these lines changes that text.
  Json json = Json::object();
  if (content) json["content"] = *content;
  if (runs) {
    Json list = Json::array();
    for (const TextStyleRun& run : *runs) list.push_back(project::textRunToJson(run));
    json["runs"] = std::move(list);
  }
  if (fontSize) json["fontSize"] = *fontSize;
  if (fontFamily) json["fontFamily"] = *fontFamily;
  if (fontWeight) json["fontWeight"] = *fontWeight;
  if (bounds) json["bounds"] = Json::array({bounds->left, bounds->top, bounds->width(), bounds->height()});
  if (transform) {
    Json values = Json::array();
    for (double v : transform->m) values.push_back(v);
    json["transform"] = std::move(values);
  }
  if (sourceHash) json["sourceHash"] = *sourceHash;
  if (appliedHash) json["appliedHash"] = *appliedHash;
  if (overflow) json["overflow"] = true;
  return json;
}

std::optional<LocaleLayerOverride> LocaleLayerOverride::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  LocaleLayerOverride o;
  o.content = stringMember(value, "content");
  if (const Json* runs = memberOf(value, "runs"); runs && runs->is_array()) {
    // The runs are read against this override's own content, so content has to be read first;
    // without content they are read against an empty text.
    o.runs = project::textRunsForContent(*runs, o.content ? std::string_view(*o.content) : std::string_view());
  }
  if (const Json* size = memberOf(value, "fontSize"); size && !size->is_null()) {
    // Of the wrong kind it is left unset, as every other field of an override is; the rest of
    // the override and of the document still read.
    if (size->is_number()) {
      o.fontSize = size->get<double>();
    } else {
      Log("localization").debug("a locale override's \"fontSize\" is not a number - left unset");
    }
  }
  o.fontFamily = stringMember(value, "fontFamily");
  if (const Json* weight = memberOf(value, "fontWeight"); weight && weight->is_number()) o.fontWeight = fontWeightOf(*weight);
  if (const Json* bounds = memberOf(value, "bounds")) o.bounds = boundsOf(*bounds);
  if (const Json* transform = memberOf(value, "transform")) o.transform = transformOf(*transform);
  o.sourceHash = stringMember(value, "sourceHash");
  o.appliedHash = stringMember(value, "appliedHash");
  const Json* overflow = memberOf(value, "overflow");
  // Only a JSON true sets the flag; a missing key or a value such as 1 or "true" gives false.
  o.overflow = overflow && overflow->is_boolean() && overflow->get<bool>();
  return o;
}

// ---- StudioLocalization ----

StudioLocalization::StudioLocalization(std::string baseLocale, std::string activeLocale,
                                       std::vector<std::string> locales, LocaleOverrides overrides,
                                       LocaleMetaMap meta)
    : baseLocale_(std::move(baseLocale)),
      activeLocale_(std::move(activeLocale)),
      locales_(std::move(locales)),
      overrides_(std::move(overrides)),
      meta_(std::move(meta)) {}

StudioLocalization StudioLocalization::copyWith(const Changes& c) const {
  return StudioLocalization(c.baseLocale ? *c.baseLocale : baseLocale_, c.activeLocale ? *c.activeLocale : activeLocale_,
                            c.locales ? *c.locales : locales_, c.overrides ? *c.overrides : overrides_,
                            c.meta ? *c.meta : meta_);
}

Json StudioLocalization::toJson() const {
  Json json = Json::object();
  json["baseLocale"] = baseLocale_;
  json["activeLocale"] = activeLocale_;
  json["locales"] = locales_;
  Json overrides = Json::object();
  for (const auto& [locale, layers] : overrides_) {
    // A locale with an empty map is written like a locale with no map at all, so the two compare
    // equal.
    if (layers.empty()) continue;
    Json map = Json::object();
    for (const auto& [id, o] : layers) appendNewMember(map, id, o.toJson());
    appendNewMember(overrides, locale, std::move(map));
  }
  if (!overrides.empty()) json["overrides"] = std::move(overrides);
  Json meta = Json::object();
  for (const auto& [id, settings] : meta_) {
    if (settings.doNotTranslate) appendNewMember(meta, id, settings.toJson());
  }
  if (!meta.empty()) json["meta"] = std::move(meta);
  return json;
}

std::optional<StudioLocalization> StudioLocalization::fromJson(const Json& value) {
  const std::optional<std::string> base = stringMember(value, "baseLocale");
  const std::optional<std::string> active = stringMember(value, "activeLocale");
  const Json* list = memberOf(value, "locales");
  if (!base || !active || !list || !list->is_array()) return std::nullopt;
  std::vector<std::string> locales;
  for (const Json& locale : *list) {
    if (locale.is_string()) locales.push_back(locale.get<std::string>());
  }
  const auto listed = [&](const std::string& locale) {
    return std::find(locales.begin(), locales.end(), locale) != locales.end();
  };
  // Checked after the non-string entries were dropped, so both locales are looked up in the list
  // that is actually kept.
  if (!listed(*base) || !listed(*active)) return std::nullopt;
  LocaleOverrides overrides;
  if (const Json* stored = memberOf(value, "overrides"); stored && stored->is_object()) {
    for (const auto& [locale, layers] : stored->items()) {
      if (!layers.is_object()) continue;
      // The entry is created before its records are read, so a locale whose records are all
      // malformed still has an empty map in memory; toJson leaves it out.
      LocaleLayerMap& map = overrides[locale];
      for (const auto& [id, record] : layers.items()) {
        if (std::optional<LocaleLayerOverride> o = LocaleLayerOverride::fromJson(record)) map[id] = std::move(*o);
      }
    }
  }
  LocaleMetaMap meta;
  if (const Json* stored = memberOf(value, "meta"); stored && stored->is_object()) {
    for (const auto& [id, record] : stored->items()) {
      if (!record.is_object()) continue;
      const Json* flag = memberOf(record, "doNotTranslate");
      // A record without a true flag is kept as an unmarked setting. It is not written back, and
      // equality ignores it through the written form.
      meta[id] = LocaleLayerMeta{flag && flag->is_boolean() && flag->get<bool>()};
    }
  }
  return StudioLocalization(*base, *active, std::move(locales), std::move(overrides), std::move(meta));
}

bool StudioLocalization::operator==(const StudioLocalization& other) const {
  if (this == &other) return true;
  // Equal fields write equal text; only otherwise is the written form compared (it leaves out
  // empty layer maps and unmarked settings).
  if (baseLocale_ == other.baseLocale_ && activeLocale_ == other.activeLocale_ && locales_ == other.locales_ &&
      overrides_ == other.overrides_ && meta_ == other.meta_) {
    return true;
  }
  // Both sides are serialized here, so comparing localizations that differ costs far more than
  // comparing ones with equal fields.
  return toJson().dump() == other.toJson().dump();
}

StudioLocalization remapLocalizationIds(const StudioLocalization& localization,
                                        const std::map<std::string, std::string>& ids) {
  // An id without a mapping is returned unchanged. With a to x and b to x, the records of a and b
  // both land on x, and the one visited second overwrites the first.
  const auto newId = [&ids](const std::string& id) {
    const auto it = ids.find(id);
    return it == ids.end() ? id : it->second;
  };
  LocaleOverrides overrides;
  for (const auto& [locale, layers] : localization.overrides()) {
    LocaleLayerMap& map = overrides[locale];
    for (const auto& [id, o] : layers) map[newId(id)] = o;
  }
  LocaleMetaMap meta;
  for (const auto& [id, settings] : localization.meta()) meta[newId(id)] = settings;
  // The base locale, active locale and locale list are not named in the changes, so copyWith takes
  // them over.
  return localization.copyWith({.overrides = std::move(overrides), .meta = std::move(meta)});
}

// ---- applying and recording overrides ----

bool overrideChanges(const TextLayer& layer, const LocaleLayerOverride& o) {
  // An unset field never counts as a change; a field set to the value the layer already has does
  // not either.
  return (o.content && *o.content != layer.content) || (o.runs && !(*o.runs == layer.runs)) ||
         (o.fontSize && *o.fontSize != layer.fontSize) || (o.fontFamily && *o.fontFamily != layer.fontFamily) ||
         (o.fontWeight && *o.fontWeight != layer.fontWeight) || (o.bounds && *o.bounds != layer.LayerCommon::bounds) ||
         (o.transform && *o.transform != layer.LayerCommon::transform);
}

std::shared_ptr<const TextLayer> applyTextOverride(const std::shared_ptr<const TextLayer>& layer,
                                                   const LocaleLayerOverride& o) {
  // Handing back the same pointer matters: swapToLocale compares pointers to decide whether the
  // layer list needs replacing.
  if (!overrideChanges(*layer, o)) return layer;
  LayerCommonChanges common;
  common.bounds = o.bounds;
  common.transform = o.transform;
  TextLayerChanges own;
  own.content = o.content;
  own.fontSize = o.fontSize;
  own.fontFamily = o.fontFamily;
  own.fontWeight = o.fontWeight;
  if (o.runs) {
    own.runs = *o.runs;
  } else if (o.content) {
    // An explicit empty list is needed, because an unset runs field would leave the old text's
    // runs on the new content.
    own.runs = TextRunList();
  }
  return layer->copyWith(common, own);
}

// The hashes and the overflow flag stay unset, since the layer itself carries none of them.
LocaleLayerOverride textSnapshotOf(const TextLayer& layer) {
  LocaleLayerOverride o;
  o.content = layer.content;
  o.runs = layer.runs;
  o.fontSize = layer.fontSize;
  o.fontFamily = layer.fontFamily;
  o.fontWeight = layer.fontWeight;
  o.bounds = layer.LayerCommon::bounds;
  o.transform = layer.LayerCommon::transform;
  return o;
}

LocaleLayerOverride divergenceFrom(const TextLayer& layer, const LocaleLayerOverride& base,
                                   const std::optional<LocaleLayerOverride>& previous) {
  LocaleLayerOverride o;
  const TextRunList baseRuns = base.runs ? *base.runs : TextRunList();
  // Content and runs are recorded as a pair. If only the styling differs, the content is stored as
  // well; if only the content differs, the runs go with it, since applying content without runs
  // would clear them.
  if (!(base.content && layer.content == *base.content && layer.runs == baseRuns)) {
    o.content = layer.content;
    o.runs = layer.runs;
  }
  // A field unset in the base counts as different, so the layer's value is recorded. With a base
  // size of 20, a layer at 20 records nothing and a layer at 24 records 24.
  if (!(base.fontSize && *base.fontSize == layer.fontSize)) o.fontSize = layer.fontSize;
  if (!(base.fontFamily && *base.fontFamily == layer.fontFamily)) o.fontFamily = layer.fontFamily;
  if (!(base.fontWeight && *base.fontWeight == layer.fontWeight)) o.fontWeight = layer.fontWeight;
  if (!(base.bounds && *base.bounds == layer.LayerCommon::bounds)) o.bounds = layer.LayerCommon::bounds;
  if (!(base.transform && *base.transform == layer.LayerCommon::transform)) o.transform = layer.LayerCommon::transform;
  // These marks cannot be derived from the layer, so they would be lost on each swap if they were
  // not carried over from the earlier record.
  if (previous) {
    o.sourceHash = previous->sourceHash;
    o.appliedHash = previous->appliedHash;
    o.overflow = previous->overflow;
  }
  return o;
}

// ---- the swap ----

LocaleSwap swapToLocale(const EditorDocumentState& state, const std::string& target) {
  if (!state.localization) throw std::invalid_argument("swapToLocale: the document has no localization");
  const StudioLocalization& loc = *state.localization;
  const std::string& base = loc.baseLocale();
  const std::string& active = loc.activeLocale();
  // Nothing is recorded in this case: edits live in the layers and reach the overrides only when
  // the locale is left.
  if (target == active) return LocaleSwap{state.layers, loc};

  const LocaleLayerMap& storedBase = mapOf(loc.overrides(), base);
  const LocaleLayerMap& storedActive = mapOf(loc.overrides(), active);
  const LocaleLayerMap& storedTarget = mapOf(loc.overrides(), target);
  LocaleLayerMap newBase;
  LocaleLayerMap newActive;
  LocaleLayerMap newTarget;
  // Replacements go into this list while the walk below reads the original, so changing it cannot
  // disturb the iteration.
  LayerList working = state.layers;

  for (const LayerWalkEntry& entry : walkLayers(state.layers)) {
    const std::shared_ptr<const TextLayer> layer = asText(entry.layer);
    if (!layer) continue;
    const std::string& id = layer->id;
    LocaleLayerOverride record = textSnapshotOf(*layer);
    // While the base is shown, the layer itself is the base record. In another locale the stored
    // record is used instead; a layer without one, such as one added there, makes its current
    // values the base.
    if (active != base) {
      if (std::optional<LocaleLayerOverride> stored = overrideIn(storedBase, id)) record = std::move(*stored);
    }
    newBase[id] = record;
    // Must follow the choice of the base record, since the differences are measured against it. A
    // layer that became its own base yields no differing values.
    if (active != base) newActive[id] = divergenceFrom(*layer, record, overrideIn(storedActive, id));
    // The base goes on first to remove what the locale being left had changed, then the target on
    // top. With base "Hello" at 20 and a target that sets only "Hallo", the layer shows "Hallo" at
    // 20, even if the old locale used 24.
    std::shared_ptr<const TextLayer> shown = applyTextOverride(layer, record);
    const std::optional<LocaleLayerOverride> targetOverride = overrideIn(storedTarget, id);
    if (target != base && targetOverride) shown = applyTextOverride(shown, *targetOverride);
    if (shown != layer) {
      // The path is looked up in the working list each time, as earlier replacements have already
      // produced a new list.
      if (const auto path = findLayerPath(working, id)) working = replaceAtPath(working, *path, shown);
    }
    // The target's text values now live in the layers, so its record shrinks to the marks, which
    // have no other place. A later swap away merges them back through divergenceFrom.
    if (targetOverride && (targetOverride->sourceHash || targetOverride->appliedHash || targetOverride->overflow)) {
      LocaleLayerOverride marks;
      marks.sourceHash = targetOverride->sourceHash;
      marks.appliedHash = targetOverride->appliedHash;
      marks.overflow = targetOverride->overflow;
      newTarget[id] = std::move(marks);
    }
  }

  LocaleOverrides overrides;
  for (const auto& [locale, layers] : loc.overrides()) {
    // These three are rebuilt from the text layers found in the walk; the remaining locales are
    // copied here.
    if (locale == active || locale == target || locale == base) continue;
    LocaleLayerMap& kept = overrides[locale];
    for (const auto& [id, o] : layers) {
      // Records of layers that are no longer in the document are dropped.
      if (findLayer(state.layers, id)) kept[id] = o;
    }
  }
  // Going from de to fr with base en stores differences for de, full records for en and marks for
  // fr. Going back to en stores only marks for en, because the layers then hold the base. The
  // guards keep the base's entry from being written twice.
  if (active != base) overrides[active] = std::move(newActive);
  if (target != base) overrides[base] = std::move(newBase);
  overrides[target] = std::move(newTarget);
  return LocaleSwap{std::move(working), loc.copyWith({.activeLocale = target, .overrides = std::move(overrides)})};
}

std::vector<EditorLayerPtr> otherLocaleLayers(const EditorDocumentState& state) {
  std::vector<EditorLayerPtr> out;
  if (!state.localization || state.localization->locales().size() < 2) return out;
  for (const std::string& locale : state.localization->locales()) {
    if (locale == state.localization->activeLocale()) continue;
    // Each swap starts from the same state and its localization is discarded, so the locales do
    // not influence one another.
    const LocaleSwap swap = swapToLocale(state, locale);
    for (const LayerWalkEntry& entry : walkLayers(swap.layers)) {
      // A layer that looks the same in several locales can appear more than once, even as the same
      // pointer.
      if (asText(entry.layer)) out.push_back(entry.layer);
    }
  }
  return out;
}

}  // namespace kestrune

// Hashes the text that operator== falls back on, so localizations that differ only in empty maps
// or unmarked settings are equal and also hash alike. Each call serializes the whole localization.
size_t std::hash<kestrune::StudioLocalization>::operator()(const kestrune::StudioLocalization& l) const noexcept {
  return std::hash<std::string>{}(l.toJson().dump());
}
