/*
 * Holds the app-icon studio's settings for the active document and converts them to and from the
 * JSON stored with it. Stored settings are parsed into an AppIconStudioMeta, copied into start
 * options and handed to start(), which builds a whole new state. Later edits go through copyWith
 * and setState, so listeners get complete states and not single fields. Reading is strict about
 * JSON types but lenient about missing values and unknown names, which fall back to defaults.
 */
#include "app/state/appicon_studio_state.h"

#include <algorithm>
#include <memory>

#include "app/core/json_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

// Built once on first use and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<AppIconPlatform>& defaultAppIconPlatforms() {
  static const std::vector<AppIconPlatform> platforms(kAppIconPlatforms.begin(), kAppIconPlatforms.end());
  return platforms;
}

const std::vector<int>& defaultAppIconExportScales() {
  static const std::vector<int> scales{1, 2, 3};
  return scales;
}

// Both ids must be present: two missing ids do not count as a match.
bool AppIconStudioState::isActiveOn(const std::optional<std::string>& id) const {
  return active && documentId && id && *documentId == *id;
}

// Only the fields listed in Changes can be altered this way; the others, such as the document id
// and platforms, are carried over.
AppIconStudioState AppIconStudioState::copyWith(const Changes& c) const {
  AppIconStudioState s = *this;
  if (c.active) s.active = *c.active;
  if (c.border) s.border = *c.border;
  if (c.brief) s.brief = *c.brief;
  if (c.maskPreview) s.maskPreview = *c.maskPreview;
  // The flag is needed because an empty `showcase` means no change. It wins when both are given.
  if (c.clearShowcase) {
    s.showcase.reset();
  } else if (c.showcase) {
    s.showcase = c.showcase;
  }
  return s;
}

// --- stored settings

Json appIconStudioMetaJson(const AppIconStudioState& s) {
  // The JSON type keeps insertion order, so the keys are stored in the order assigned here.
  // `active` and `documentId` are left out: startFromMeta takes the id as an argument, and start()
  // sets the flag.
  Json j;
  Json platforms = Json::array();
  for (AppIconPlatform p : s.platforms) platforms.push_back(appIconPlatformName(p));
  j["platforms"] = std::move(platforms);
  j["emitLegacySizes"] = s.emitLegacySizes;
  j["maskPreview"] = appIconMaskKindName(s.maskPreview);
  j["hasDarkVariant"] = s.hasDarkVariant;
  j["activeVariant"] = appIconVariantName(s.activeVariant);
  Json scales = Json::array();
  for (int scale : s.exportScales) scales.push_back(scale);
  j["exportScales"] = std::move(scales);
  j["badge"] = s.badge.toJson();
  j["border"] = s.border.toJson();
  j["backdrop"] = s.backdrop.toJson();
  j["androidThemedIcon"] = s.androidThemedIcon;
  j["androidPlayStoreIcon"] = s.androidPlayStoreIcon;
  j["androidFitSafeZone"] = s.androidFitSafeZone;
  // An empty brief or absent showcase leaves its key out, and the reader then keeps the default.
  if (!s.brief.isEmpty()) j["brief"] = s.brief.toJson();
  if (s.showcase) j["showcase"] = s.showcase->toJson();
  return j;
}

namespace {

// A null value is treated like a missing key, so the readers below need only one test. `object`
// must be a JSON object.
const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool flag(const Json& object, const char* key, bool fallback) {
  const Json* v = present(object, key);
  if (!v) return fallback;
  // The fallback is for absent values only; a value of another type, such as "true" in quotes, is
  // an error.
  if (!v->is_boolean()) json_read::fail(key, "a boolean");
  return v->get<bool>();
}

const Json* stringAt(const Json& object, const char* key) {
  const Json* v = present(object, key);
  if (v && !v->is_string()) json_read::fail(key, "a string");
  return v;
}

const Json* objectAt(const Json& object, const char* key) {
  const Json* v = present(object, key);
  if (v && !v->is_object()) json_read::fail(key, "an object");
  return v;
}

const Json* arrayAt(const Json& object, const char* key) {
  const Json* v = present(object, key);
  if (v && !v->is_array()) json_read::fail(key, "a list");
  return v;
}

// A float-to-int conversion that cannot overflow: scales beyond int saturate.
int truncatedScale(const Json& v) {
  // Clamping is done in 64 bits, before narrowing: 5000000000 becomes 2147483647 instead of
  // wrapping.
  const int64_t t = json_read::truncatedInteger(v);
  return static_cast<int>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

}  // namespace

AppIconStudioMeta appIconStudioMetaFromJson(const Json& json) {
  if (!json.is_object()) throw JsonFormatError("app-icon settings: not an object");
  AppIconStudioMeta m;

  // Starts empty so that the defaults come in only when no known platform was listed.
  m.platforms.clear();
  if (const Json* list = arrayAt(json, "platforms")) {
    for (const Json& v : *list) {
      // Entries that are not strings are skipped here, while a wrong entry in exportScales is an
      // error.
      if (!v.is_string()) continue;
      auto p = appIconPlatformFromName(v.get_ref<const std::string&>());
      // Unknown names and repeats are dropped, and the first mention sets the order.
      if (p && std::find(m.platforms.begin(), m.platforms.end(), *p) == m.platforms.end()) m.platforms.push_back(*p);
    }
  }
  if (m.platforms.empty()) m.platforms = defaultAppIconPlatforms();

  if (const Json* v = stringAt(json, "maskPreview")) {
    // An unknown name gives squircle, whereas a missing key leaves the struct's own default.
    m.maskPreview = appIconMaskKindFromName(v->get_ref<const std::string&>()).value_or(AppIconMaskKind::squircle);
  }
  if (const Json* v = stringAt(json, "activeVariant")) {
    m.activeVariant = appIconVariantFromName(v->get_ref<const std::string&>()).value_or(AppIconVariant::light);
  }

  // A missing list keeps the default scales, and so does an empty one. Duplicates are judged after
  // truncation: [2, 2.9, 3] gives 2 and 3.
  if (const Json* list = arrayAt(json, "exportScales")) {
    m.exportScales.clear();
    for (const Json& v : *list) {
      if (!v.is_number()) json_read::fail("exportScales", "a list of numbers");
      const int scale = truncatedScale(v);
      if (std::find(m.exportScales.begin(), m.exportScales.end(), scale) == m.exportScales.end()) {
        m.exportScales.push_back(scale);
      }
    }
    if (m.exportScales.empty()) m.exportScales = defaultAppIconExportScales();
  }

  m.emitLegacySizes = flag(json, "emitLegacySizes", false);
  m.hasDarkVariant = flag(json, "hasDarkVariant", false);

  if (const Json* v = objectAt(json, "badge")) m.badge = AppIconBadge::fromJson(*v);
  if (const Json* v = objectAt(json, "border")) m.border = AppIconBorder::fromJson(*v);
  if (const Json* v = objectAt(json, "backdrop")) m.backdrop = AppIconBackdrop::fromJson(*v);

  // When absent, the themed and Play Store icons count as on, but fitting to the safe zone as off.
  m.androidThemedIcon = flag(json, "androidThemedIcon", true);
  m.androidPlayStoreIcon = flag(json, "androidPlayStoreIcon", true);
  m.androidFitSafeZone = flag(json, "androidFitSafeZone", false);

  // The key is looked up directly, so an explicit null also goes to AppIconBrief::fromJson.
  if (auto it = json.find("brief"); it != json.end()) m.brief = AppIconBrief::fromJson(*it);
  if (const Json* v = present(json, "showcase")) m.showcase = ShowcaseTimeline::fromJson(*v);
  return m;
}

// --- controller

AppIconStudioController::AppIconStudioController() : toolkit::StateNotifier<AppIconStudioState>(build()) {}

AppIconStudioState AppIconStudioController::build() { return AppIconStudioState{}; }

void AppIconStudioController::start(const AppIconBorder& border, AppIconMaskKind maskPreview,
                                    const std::string& documentId, const StartOptions& o) {
  // Built from a fresh state, so nothing of an earlier document's settings carries over.
  AppIconStudioState s;
  s.active = true;
  s.documentId = documentId;
  s.platforms = o.platforms ? *o.platforms : defaultAppIconPlatforms();
  s.emitLegacySizes = o.emitLegacySizes;
  s.maskPreview = maskPreview;
  s.hasDarkVariant = o.hasDarkVariant;
  // Without a dark variant the light one is forced, so the active variant cannot name one that
  // does not exist.
  s.activeVariant = o.hasDarkVariant ? o.activeVariant : AppIconVariant::light;
  s.exportScales = o.exportScales ? *o.exportScales : defaultAppIconExportScales();
  s.badge = o.badge;
  s.border = border;
  s.backdrop = o.backdrop;
  s.androidThemedIcon = o.androidThemedIcon;
  s.androidPlayStoreIcon = o.androidPlayStoreIcon;
  s.androidFitSafeZone = o.androidFitSafeZone;
  s.brief = o.brief;
  s.showcase = o.showcase;
  setState(std::move(s));
}

void AppIconStudioController::startFromMeta(const Json& meta, const std::string& documentId) {
  // Parsing comes before any state change, so settings that throw leave the current state as it
  // was.
  AppIconStudioMeta m = appIconStudioMetaFromJson(meta);
  StartOptions o;
  // The parsed list is never empty, so the default in start() is not used on this path.
  o.platforms = m.platforms;
  o.emitLegacySizes = m.emitLegacySizes;
  o.hasDarkVariant = m.hasDarkVariant;
  o.activeVariant = m.activeVariant;
  o.exportScales = m.exportScales;
  o.badge = m.badge;
  o.backdrop = m.backdrop;
  o.androidThemedIcon = m.androidThemedIcon;
  o.androidPlayStoreIcon = m.androidPlayStoreIcon;
  o.androidFitSafeZone = m.androidFitSafeZone;
  o.brief = m.brief;
  o.showcase = std::move(m.showcase);
  start(m.border, m.maskPreview, documentId, o);
}

const AppIconStudioState& AppIconStudioController::setDesign(const AppIconDesignState& design) {
  // Border and mask change in one step, so listeners do not see a half-applied design.
  setState(state().copyWith({.border = design.border, .maskPreview = design.maskPreview}));
  return state();
}

const AppIconStudioState& AppIconStudioController::setShowcase(std::optional<ShowcaseTimeline> timeline) {
  if (timeline) {
    setState(state().copyWith({.showcase = std::move(timeline)}));
  } else {
    // Passing the empty optional on would leave the old showcase in place, so removal goes through
    // the flag.
    setState(state().copyWith({.clearShowcase = true}));
  }
  return state();
}

const AppIconStudioState& AppIconStudioController::setBrief(const AppIconBrief& brief) {
  setState(state().copyWith({.brief = brief}));
  return state();
}

const toolkit::StateNotifierProvider<AppIconStudioController> appIconStudioProvider(
    [](toolkit::Ref&) { return std::make_unique<AppIconStudioController>(); }, "appIconStudio");

}  // namespace kestrune
