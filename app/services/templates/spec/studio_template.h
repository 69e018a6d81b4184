#pragma once
// A studio template: a multi-frame design with its tokens, frames, preview and sample
// screens, colour variants and category.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/templates/spec/frame_spec.h"
#include "app/services/templates/spec/template_media.h"
#include "app/services/templates/spec/template_tokens.h"

namespace kestrune {

// How the frames' backgrounds are laid: each its own colour, a gradient, or one continuous
// backdrop across the frames.
enum class TemplateBackgroundStyle { solid, gradient, continuous };
const char* templateBackgroundStyleName(TemplateBackgroundStyle style);

struct StudioTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> tagline;
  TemplateTokens tokens;
  TemplateBackgroundStyle backgroundStyle = TemplateBackgroundStyle::solid;
  bool outlineDevicePlaceholders = false;
  std::vector<FrameSpec> frames;
  std::optional<TemplateImageRef> previewImage;
  std::vector<std::optional<TemplateImageRef>> sampleScreens;  // one per frame; none for a frame without
  std::optional<std::string> previewDevice;
  std::vector<TemplateTokens> variants;
  std::optional<std::string> category;

  // {"id", "name", "tagline" (null when absent), "tokens", "backgroundStyle",
  // "outlineDevicePlaceholders" (only when true), "frames", "previewImage" (when set),
  // "sampleScreens" (without trailing empty entries, the others null; only when one is
  // left), "previewDevice" (when set), "variants" (when any), "category" (when set)}.
  nlohmann::ordered_json toJson() const;
};

}  // namespace kestrune
