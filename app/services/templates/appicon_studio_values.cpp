/*
 * Converts the badge, the backdrop and the design brief to and from JSON, and keeps the brief
 * within its limits. The readers start from default values and overwrite what the JSON supplies,
 * so an absent or null key leaves the default in place. The badge and backdrop readers throw for
 * some wrong types but replace unknown enum names with a fallback, while the brief reader drops
 * what it cannot use. Briefs that are read or copied pass through `capped`, where trimming,
 * removal of duplicates and the limits are applied.
 */
#include "app/services/templates/appicon_studio_values.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "app/core/color/json_color.h"
#include "app/core/json_read.h"
#include "app/core/unicode_text.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// Treats a JSON null like a missing key. The pointer leads into `object`, so it must not outlive
// it or a change to it.
const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Trims before cutting, so leading white space does not use up the count. Counting grapheme
// clusters keeps a combined emoji or an accented letter whole.
std::string trimmedPrefix(const std::string& text, std::size_t count) {
  return firstGraphemeClusters(trimUnicodeWhitespace(text), count);
}

}  // namespace

// --- badge

Json AppIconBadge::toJson() const {
  Json j;
  j["enabled"] = enabled;
  j["text"] = text;
  j["corner"] = appIconCornerName(corner);
  j["colorArgb"] = colorArgb;
  j["textColorArgb"] = textColorArgb;
  j["style"] = appIconBadgeStyleName(style);
  j["size"] = size;
  return j;
}

AppIconBadge AppIconBadge::fromJson(const Json& json) {
  if (!json.is_object()) throw JsonFormatError("badge: not an object");
  AppIconBadge b;
  if (const Json* v = present(json, "enabled")) {
    if (!v->is_boolean()) json_read::fail("enabled", "a boolean");
    b.enabled = v->get<bool>();
  }
  if (const Json* v = present(json, "text")) {
    if (!v->is_string()) json_read::fail("text", "a string");
    b.text = v->get<std::string>();
  }
  // A corner that is not a string is skipped and keeps the default, unlike "enabled" and "text",
  // which throw. The same holds for "style" below.
  if (const Json* v = present(json, "corner"); v && v->is_string()) {
    b.corner = appIconCornerFromName(v->get_ref<const std::string&>()).value_or(AppIconCorner::topRight);
  }
  // The member's initial value is the fallback, so the default colours are stated only in the
  // struct.
  b.colorArgb = argbAt(json, "colorArgb", b.colorArgb);
  b.textColorArgb = argbAt(json, "textColorArgb", b.textColorArgb);
  if (const Json* v = present(json, "style"); v && v->is_string()) {
    b.style = appIconBadgeStyleFromName(v->get_ref<const std::string&>()).value_or(AppIconBadgeStyle::ribbon);
  }
  // is_number also accepts integers, so a stored 1 reads as 1.0.
  if (const Json* v = present(json, "size")) {
    if (!v->is_number()) json_read::fail("size", "a number");
    b.size = v->get<double>();
  }
  return b;
}

// --- backdrop

const FillStylePtr& AppIconBackdrop::whiteFill() {
  static const FillStylePtr white = std::make_shared<const SolidFill>(Color::fromArgb(0xFFFFFFFFu));
  return white;
}

Json AppIconBackdrop::toJson() const {
  Json j;
  j["kind"] = appIconBackdropKindName(kind);
  // `fill` is a public member and may be null. It is then written as white, so it reads back as
  // white and not as null.
  j["fill"] = (fill ? fill : whiteFill())->toJson();
  if (imagePath) j["imagePath"] = *imagePath;
  return j;
}

AppIconBackdrop AppIconBackdrop::fromJson(const Json& json) {
  if (!json.is_object()) throw JsonFormatError("backdrop: not an object");
  AppIconBackdrop b;
  if (const Json* v = present(json, "imagePath")) {
    if (!v->is_string()) json_read::fail("imagePath", "a string");
    b.imagePath = v->get<std::string>();
  }
  if (const Json* v = present(json, "kind"); v && v->is_string()) {
    b.kind = appIconBackdropKindFromName(v->get_ref<const std::string&>()).value_or(AppIconBackdropKind::theme);
  }
  // Has to come after both "imagePath" and "kind" are read. {"kind": "image"} alone becomes theme,
  // while a path given with another kind is kept.
  if (b.kind == AppIconBackdropKind::image && !b.imagePath) b.kind = AppIconBackdropKind::theme;
  if (const Json* v = present(json, "fill")) {
    if (!v->is_object()) throw FillStyleFormatError("backdrop: \"fill\" is not an object");
    b.fill = FillStyle::fromJson(*v);
  }
  return b;
}

// --- brief

AppIconBrief AppIconBrief::capped(const std::string& avoid, std::optional<AppIconCategory> category,
                                  const std::string& name, const std::vector<AppIconVibe>& vibes) {
  AppIconBrief b;
  // The first occurrence of a vibe wins and later repeats take no place: a, a, b, c, d gives a, b,
  // c.
  for (AppIconVibe v : vibes) {
    if (b.vibes_.size() >= kMaxVibes) break;
    if (std::find(b.vibes_.begin(), b.vibes_.end(), v) == b.vibes_.end()) b.vibes_.push_back(v);
  }
  b.name_ = trimmedPrefix(name, kMaxNameLength);
  b.avoid_ = trimmedPrefix(avoid, kMaxAvoidLength);
  b.category_ = category;
  return b;
}

// An unset change keeps the old value. A set but empty string clears the text, and a new vibe list
// replaces the old one whole.
AppIconBrief AppIconBrief::copyWith(const Changes& c) const {
  // An empty optional already means "keep", so removing the category needs its own flag.
  std::optional<AppIconCategory> category = c.clearCategory ? std::nullopt : (c.category ? c.category : category_);
  return capped(c.avoid.value_or(avoid_), category, c.name.value_or(name_), c.vibes.value_or(vibes_));
}

Json AppIconBrief::toJson() const {
  // Starts as an object because a default Json is null; an empty brief is thus written as {}.
  Json j = Json::object();
  if (!name_.empty()) j["name"] = name_;
  if (category_) j["category"] = appIconCategoryName(*category_);
  if (!vibes_.empty()) {
    Json list = Json::array();
    for (AppIconVibe v : vibes_) list.push_back(appIconVibeName(v));
    j["vibes"] = std::move(list);
  }
  if (!avoid_.empty()) j["avoid"] = avoid_;
  return j;
}

AppIconBrief AppIconBrief::fromJson(const Json& json) {
  if (!json.is_object()) return AppIconBrief{};
  // A missing key and a value of the wrong type both give an empty string, which the brief holds
  // as not set.
  auto text = [&](const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::optional<AppIconCategory> category;
  if (auto it = json.find("category"); it != json.end() && it->is_string()) {
    category = appIconCategoryFromName(it->get_ref<const std::string&>());
  }
  std::vector<AppIconVibe> vibes;
  if (auto it = json.find("vibes"); it != json.end() && it->is_array()) {
    // Unusable entries are dropped before the cap, so they do not take one of the three places.
    for (const Json& v : *it) {
      if (!v.is_string()) continue;
      if (auto vibe = appIconVibeFromName(v.get_ref<const std::string&>())) vibes.push_back(*vibe);
    }
  }
  return capped(text("avoid"), category, text("name"), vibes);
}

// Covers the fields that equality compares, so equal briefs hash alike. std::hash may differ
// between program runs, so the result should not be stored.
std::size_t AppIconBrief::hashCode() const {
  std::size_t h = std::hash<std::string>{}(name_);
  // -1 stands for no category.
  hashCombine(h, category_ ? static_cast<int>(*category_) : -1);
  std::size_t vibesHash = 0;
  for (AppIconVibe v : vibes_) hashCombine(vibesHash, static_cast<int>(v));
  hashCombine(h, vibesHash);
  hashCombine(h, avoid_);
  return h;
}

}  // namespace kestrune
