/*
 * Converts a tile border to and from JSON, copies it with replacements, hashes it and supplies the
 * shared defaults. The reader starts from a default border and overwrites only what it finds, so a
 * partial object still gives a complete border. The writer puts the default paint in place of a
 * null fill, so the key is written either way.
 */
#include "app/services/templates/appicon_border.h"

#include <functional>
#include <memory>

#include "app/core/json_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

const FillStylePtr& AppIconBorder::defaultFill() {
  // Built on first use, so it is ready even when a border is created while other static objects
  // are still being initialised.
  static const FillStylePtr white = std::make_shared<const SolidFill>(Color::fromArgb(0xFFFFFFFFu));
  return white;
}

const AppIconBorder& AppIconBorder::defaults() {
  static const AppIconBorder border{};
  return border;
}

Json AppIconBorder::toJson() const {
  Json j;
  j["enabled"] = enabled;
  j["thickness"] = thickness;
  j["fill"] = (fill ? fill : defaultFill())->toJson();
  j["shape"] = appIconMaskKindName(shape);
  j["finish"] = appIconTileFinishName(finish);
  return j;
}

AppIconBorder AppIconBorder::fromJson(const Json& json) {
  AppIconBorder b;
  if (!json.is_object()) throw JsonFormatError("border: not an object");
  auto present = [&](const char* key) -> const Json* {
    auto it = json.find(key);
    // An explicit JSON null counts as an absent key and keeps the default.
    return it == json.end() || it->is_null() ? nullptr : &*it;
  };
  if (const Json* v = present("enabled")) {
    if (!v->is_boolean()) json_read::fail("enabled", "a boolean");
    b.enabled = v->get<bool>();
  }
  if (const Json* v = present("thickness")) {
    if (!v->is_number()) json_read::fail("thickness", "a number");
    b.thickness = v->get<double>();
  }
  if (const Json* v = present("fill")) {
    if (!v->is_object()) throw FillStyleFormatError("border: \"fill\" is not an object");
    b.fill = FillStyle::fromJson(*v);
  }
  // A value that is not a string is skipped, and an unknown name is replaced; both end as squircle
  // without an error.
  if (const Json* v = present("shape"); v && v->is_string()) {
    b.shape = appIconMaskKindFromName(v->get_ref<const std::string&>()).value_or(AppIconMaskKind::squircle);
  }
  if (const Json* v = present("finish"); v && v->is_string()) {
    b.finish = appIconTileFinishFromName(v->get_ref<const std::string&>()).value_or(AppIconTileFinish::none);
  }
  return b;
}

AppIconBorder AppIconBorder::copyWith(std::optional<bool> enabled, FillStylePtr fill,
                                      std::optional<AppIconTileFinish> finish,
                                      std::optional<AppIconMaskKind> shape) const {
  AppIconBorder b = *this;
  if (enabled) b.enabled = *enabled;
  // A null fill means "keep the current one", so this method cannot clear the paint.
  if (fill) b.fill = std::move(fill);
  if (finish) b.finish = *finish;
  if (shape) b.shape = *shape;
  return b;
}

// Mixes the same five fields that operator== compares; a field added to one belongs in the other.
std::size_t AppIconBorder::hashCode() const {
  std::size_t h = std::hash<bool>{}(enabled);
  hashCombine(h, thickness);
  hashCombine(h, fill ? fill->hashCode() : std::size_t{0});
  hashCombine(h, static_cast<int>(shape));
  hashCombine(h, static_cast<int>(finish));
  return h;
}

}  // namespace kestrune
