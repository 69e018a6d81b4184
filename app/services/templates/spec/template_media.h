#pragma once
// The shared parts of the template JSON: images a template uses, the band a medium sits in,
// how it fits its rectangle, and the written forms of rectangles and alignments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

// The name of an enumeration member from the table of names in declaration order.
template <typename E, std::size_t N>
const char* enumNameIn(const char* const (&names)[N], E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : names[0];
}

// The band a medium sits in, back to front.
enum class TemplateMediaLayer { background, behindDevice, foreground };
const char* templateMediaLayerName(TemplateMediaLayer band);  // "foreground"
std::string toString(TemplateMediaLayer band);                // "TemplateMediaLayer.foreground"

// How a medium fills its rectangle.
enum class TemplateMediaFit { cover, contain, fill };
const char* templateMediaFitName(TemplateMediaFit fit);

// Where an image comes from: shipped with the program, or served with the template.
enum class TemplateImageKind { asset, cloud };
const char* templateImageKindName(TemplateImageKind kind);

struct TemplateImageRef {
  TemplateImageKind kind = TemplateImageKind::asset;
  std::string location;
  std::optional<std::string> sha256;
  std::optional<std::int64_t> bytes;

  // {"kind", "location", "sha256" (when set), "bytes" (when set)}.
  nlohmann::ordered_json toJson() const;
  bool operator==(const TemplateImageRef&) const = default;
};

// x and y from -1 to 1; (-1, 1) is the bottom-left corner.
struct TemplateAlignment {
  double x = 0;
  double y = 0;
  bool operator==(const TemplateAlignment&) const = default;
};

// [left, top, width, height] in frame-relative units.
nlohmann::ordered_json templateRectJson(const Rect& rect);
// [x, y]
nlohmann::ordered_json templateAlignmentJson(const TemplateAlignment& alignment);

}  // namespace kestrune
