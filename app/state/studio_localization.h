#pragma once
// A document's text in several locales. The page's layers always show one locale, the active
// one; for the others the localization keeps override records per text layer: for the base
// locale the layer's full text values, for every other locale the values that differ from
// the base. The locale swap computes the layers of any locale from the current layers and
// the overrides, and the localization that goes with them.
//
// Values: nothing here changes its input. Two localizations are equal when their JSON forms
// encode to the same text (order of locales and of map entries included).
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/core/insertion_ordered_map.h"
#include "app/layers/editor_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_style_run.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct EditorDocumentState;

// The values of one text layer in one locale; an unset field takes the layer's own value.
struct LocaleLayerOverride {
  std::optional<std::string> content{};
  std::optional<TextRunList> runs{};
  std::optional<double> fontSize{};
  std::optional<std::string> fontFamily{};
  std::optional<int> fontWeight{};  // 100..900 in steps of 100
  std::optional<Rect> bounds{};
  std::optional<toolkit::Matrix4> transform{};
  // Carried with the override, never computed here.
  std::optional<std::string> sourceHash{};
  std::optional<std::string> appliedHash{};
  bool overflow = false;

  // Only the set fields, in the order above; "overflow" only when true.
  nlohmann::ordered_json toJson() const;
  // None for a value that is not an object; otherwise every field on its own, a value of the
  // wrong kind leaving it unset ("fontSize" with a log line).
  static std::optional<LocaleLayerOverride> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const LocaleLayerOverride&) const = default;
};

// Per-layer localization settings.
struct LocaleLayerMeta {
  bool doNotTranslate = false;
  nlohmann::ordered_json toJson() const { return {{"doNotTranslate", doNotTranslate}}; }
  bool operator==(const LocaleLayerMeta&) const = default;
};

// Layer id -> override, in insertion order.
using LocaleLayerMap = InsertionOrderedMap<std::string, LocaleLayerOverride>;
// Locale -> its layer map, in insertion order.
using LocaleOverrides = InsertionOrderedMap<std::string, LocaleLayerMap>;
using LocaleMetaMap = InsertionOrderedMap<std::string, LocaleLayerMeta>;

class StudioLocalization {
 public:
  StudioLocalization(std::string baseLocale, std::string activeLocale, std::vector<std::string> locales,
                     LocaleOverrides overrides = {}, LocaleMetaMap meta = {});

  const std::string& baseLocale() const { return baseLocale_; }
  const std::string& activeLocale() const { return activeLocale_; }
  const std::vector<std::string>& locales() const { return locales_; }
  const LocaleOverrides& overrides() const { return overrides_; }
  const LocaleMetaMap& meta() const { return meta_; }

  // More than one locale.
  bool isLocalized() const { return locales_.size() > 1; }

  struct Changes {
    std::optional<std::string> baseLocale{};
    std::optional<std::string> activeLocale{};
    std::optional<std::vector<std::string>> locales{};
    std::optional<LocaleOverrides> overrides{};
    std::optional<LocaleMetaMap> meta{};
  };
  StudioLocalization copyWith(const Changes& changes) const;

  // "baseLocale", "activeLocale", "locales"; "overrides" without locales whose map is empty
  // (left out when none remains); "meta" with only the layers marked do-not-translate (left
  // out when none is).
  nlohmann::ordered_json toJson() const;
  // None unless an object with string "baseLocale" and "activeLocale" and a "locales" list
  // (its strings, in order) that holds both. Malformed overrides and settings are skipped one
  // by one, and a field of the wrong kind in an override leaves that field unset.
  static std::optional<StudioLocalization> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const StudioLocalization& other) const;

 private:
  std::string baseLocale_;
  std::string activeLocale_;
  std::vector<std::string> locales_;
  LocaleOverrides overrides_;
  LocaleMetaMap meta_;
};

// The localization with the layer ids of every locale's map and of the settings replaced by
// the ids they got when a project was read; other ids stay, order is kept and, when two old
// ids map to one new id, the later entry wins.
StudioLocalization remapLocalizationIds(const StudioLocalization& localization,
                                        const std::map<std::string, std::string>& ids);

// Whether applying the override would change the layer (hashes and overflow not compared).
bool overrideChanges(const TextLayer& layer, const LocaleLayerOverride& override);
// The layer with the override applied: the very same layer when nothing changes. An override
// that sets the content without runs leaves the layer without runs.
std::shared_ptr<const TextLayer> applyTextOverride(const std::shared_ptr<const TextLayer>& layer,
                                                   const LocaleLayerOverride& override);
// The layer's full text values as an override (its base record).
LocaleLayerOverride textSnapshotOf(const TextLayer& layer);
// How the layer differs from its base record, with the hashes and overflow of the active
// locale's previous override.
LocaleLayerOverride divergenceFrom(const TextLayer& layer, const LocaleLayerOverride& base,
                                   const std::optional<LocaleLayerOverride>& previous);

struct LocaleSwap {
  LayerList layers;
  StudioLocalization localization;
};
// The layers shown in `target` and the localization that goes with them. The state must have
// a localization (std::invalid_argument otherwise). Swapping to the active locale returns the
// state's very layer list.
LocaleSwap swapToLocale(const EditorDocumentState& state, const std::string& target);

// The text layers of every locale but the active one, locale by locale in walk order; empty
// without a localization or with fewer than two locales. Smart-object contents are not entered.
std::vector<EditorLayerPtr> otherLocaleLayers(const EditorDocumentState& state);

}  // namespace kestrune

template <>
struct std::hash<kestrune::StudioLocalization> {
  size_t operator()(const kestrune::StudioLocalization& l) const noexcept;
};
