/*
 * Writes the shared pieces of template JSON. Enumeration values go through tables of names, and
 * image references, rectangles and alignments become small objects or arrays.
 */
#include "app/services/templates/spec/template_media.h"

namespace kestrune {

namespace {

// The tables are indexed by enumerator value, so their order must follow the enumerations; a value
// past the end gives the first name.
constexpr const char* kBands[] = {"background", "behindDevice", "foreground"};
constexpr const char* kFits[] = {"cover", "contain", "fill"};
constexpr const char* kImageKinds[] = {"asset", "cloud"};

}  // namespace

const char* templateMediaLayerName(TemplateMediaLayer band) { return enumNameIn(kBands, band); }
std::string toString(TemplateMediaLayer band) { return std::string("TemplateMediaLayer.") + templateMediaLayerName(band); }
const char* templateMediaFitName(TemplateMediaFit fit) { return enumNameIn(kFits, fit); }
const char* templateImageKindName(TemplateImageKind kind) { return enumNameIn(kImageKinds, kind); }

nlohmann::ordered_json TemplateImageRef::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["kind"] = templateImageKindName(kind);
  j["location"] = location;
  if (sha256) j["sha256"] = *sha256;
  if (bytes) j["bytes"] = *bytes;
  return j;
}

nlohmann::ordered_json templateRectJson(const Rect& rect) {
  // Width and height are written, not right and bottom: a left edge of 0.25 and a right edge of
  // 0.75 give 0.25 and 0.5.
  return nlohmann::ordered_json::array({rect.left, rect.top, rect.width(), rect.height()});
}

nlohmann::ordered_json templateAlignmentJson(const TemplateAlignment& alignment) {
  return nlohmann::ordered_json::array({alignment.x, alignment.y});
}

}  // namespace kestrune
