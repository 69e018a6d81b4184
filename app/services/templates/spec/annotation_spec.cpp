/*
 * Writes an annotation as JSON in a compact form. The shape and rectangle are always present, and
 * the remaining properties appear only when they carry something beyond the defaults, so an
 * omitted key stands for the default in the struct.
 */
#include "app/services/templates/spec/annotation_spec.h"

namespace kestrune {

namespace {

// Same order as the AnnotationShape enumerators, since a name is found by the enum value alone.
constexpr const char* kShapes[] = {"callout", "pill", "circle", "arrow"};

}  // namespace

const char* annotationShapeName(AnnotationShape shape) { return enumNameIn(kShapes, shape); }

nlohmann::ordered_json AnnotationSpec::toJson() const {
  // Comparing against a fresh spec keeps the defaults in one place: changing one in the header
  // also changes which stored value an omitted key stands for.
  const AnnotationSpec defaults;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["shape"] = annotationShapeName(shape);
  j["rect"] = templateRectJson(rect);
  if (label) j["label"] = *label;
  if (surface != defaults.surface) j["surface"] = studioTokenRoleName(surface);
  if (ink != defaults.ink) j["ink"] = studioTokenRoleName(ink);
  if (borderRole != defaults.borderRole) j["borderRole"] = studioTokenRoleName(borderRole);
  if (labelSize != defaults.labelSize) j["labelSize"] = labelSize;
  if (labelWeight != defaults.labelWeight) j["labelWeight"] = labelWeight;
  if (border != defaults.border) j["border"] = border;
  if (shadow != defaults.shadow) j["shadow"] = shadow;
  if (corner != defaults.corner) j["corner"] = corner;
  if (rotation != defaults.rotation) j["rotation"] = rotation;
  if (opacity != defaults.opacity) j["opacity"] = opacity;
  if (band != defaults.band) j["band"] = templateMediaLayerName(band);
  if (tail != defaults.tail) j["tail"] = templateAlignmentJson(tail);
  if (image) j["image"] = image->toJson();
  return j;
}

}  // namespace kestrune
