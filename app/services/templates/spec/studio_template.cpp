/*
 * Writes a whole studio template as JSON, gathering the output of its tokens, frames, images and
 * variants under keys in a fixed order. Most absent values simply lose their key, but a missing
 * tagline is written as null, and so are gaps between sample screens.
 */
#include "app/services/templates/spec/studio_template.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kBackgroundStyles[] = {"solid", "gradient", "continuous"};

}  // namespace

const char* templateBackgroundStyleName(TemplateBackgroundStyle style) { return enumNameIn(kBackgroundStyles, style); }

Json StudioTemplate::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  // Both branches are Json so that the conditional has one type; a default-made Json is null.
  j["tagline"] = tagline ? Json(*tagline) : Json();
  j["tokens"] = tokens.toJson();
  j["backgroundStyle"] = templateBackgroundStyleName(backgroundStyle);
  if (outlineDevicePlaceholders) j["outlineDevicePlaceholders"] = true;
  Json frameList = Json::array();
  for (const FrameSpec& frame : frames) frameList.push_back(frame.toJson());
  j["frames"] = std::move(frameList);
  if (previewImage) j["previewImage"] = previewImage->toJson();
  // Counts down past the empty entries at the end only. Gaps before the last image stay as null
  // because an entry's position says which frame it belongs to: {a, none, b, none, none} keeps 3
  // entries, and a list of nothing but empty ones gives 0 and no key.
  std::size_t kept = sampleScreens.size();
  while (kept > 0 && !sampleScreens[kept - 1]) --kept;
  if (kept > 0) {
    Json screens = Json::array();
    for (std::size_t i = 0; i < kept; ++i) screens.push_back(sampleScreens[i] ? sampleScreens[i]->toJson() : Json());
    j["sampleScreens"] = std::move(screens);
  }
  if (previewDevice) j["previewDevice"] = *previewDevice;
  if (!variants.empty()) {
    Json list = Json::array();
    for (const TemplateTokens& v : variants) list.push_back(v.toJson());
    j["variants"] = std::move(list);
  }
  if (category) j["category"] = *category;
  return j;
}

}  // namespace kestrune
