/*
 * Turns one template frame and the records nested in it into JSON. The frame's writer calls the
 * writers of its parts, directly or through a shared list helper, and enum values go out as names
 * taken from the tables below. Keys are assigned in sequence to an ordered object, so the order of
 * the statements is the order of the output. Optional values are left out when unset rather than
 * written as null.
 */
#include "app/services/templates/spec/frame_spec.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// Each table follows the declaration order of its enum in the header. Inserting or moving an
// enumerator without the same change here would pair values with the wrong names.
constexpr const char* kArchetypes[] = {"hero", "feature", "detail", "closing"};
constexpr const char* kTones[] = {"base", "accent", "contrast"};
constexpr const char* kAligns[] = {"left", "center", "right"};
constexpr const char* kDecorShapes[] = {"circle", "ring", "blob", "line", "dots"};
constexpr const char* kDecorRoles[] = {"accent", "surface", "ink"};
constexpr const char* kArtworkKinds[] = {"blobs", "meshGradient", "waves"};
constexpr const char* kPalettes[] = {"tokens", "accent", "mono"};

// Works for any record with a toJson() member and keeps the order of the vector. Starting from
// Json::array() makes an empty vector come out as [] instead of null.
template <typename T>
Json listJson(const std::vector<T>& items) {
  Json list = Json::array();
  for (const T& item : items) list.push_back(item.toJson());
  return list;
}

}  // namespace

const char* frameArchetypeName(FrameArchetype v) { return enumNameIn(kArchetypes, v); }
const char* backdropToneName(BackdropTone v) { return enumNameIn(kTones, v); }
const char* templateTextAlignName(TemplateTextAlign v) { return enumNameIn(kAligns, v); }
const char* decorShapeName(DecorShape v) { return enumNameIn(kDecorShapes, v); }
const char* decorRoleName(DecorRole v) { return enumNameIn(kDecorRoles, v); }
const char* artworkKindName(ArtworkKind v) { return enumNameIn(kArtworkKinds, v); }
const char* artworkPaletteName(ArtworkPalette v) { return enumNameIn(kPalettes, v); }

// A braced list of pairs that each begin with a string is taken by the JSON library as an object,
// so this gives {"first":1,"last":2} for the words 1 to 2, not nested arrays.
Json HeadlineAccentSpec::toJson() const { return Json{{"first", first}, {"last", last}}; }

Json DecorSpec::toJson() const {
  Json j = Json::object();
  j["shape"] = decorShapeName(shape);
  j["rect"] = templateRectJson(rect);
  j["role"] = decorRoleName(role);
  j["opacity"] = opacity;
  j["rotation"] = rotation;
  return j;
}

Json PhotoSpec::toJson() const {
  Json j = Json::object();
  j["image"] = image.toJson();
  j["rect"] = templateRectJson(rect);
  j["fit"] = templateMediaFitName(fit);
  j["layer"] = templateMediaLayerName(layer);
  j["opacity"] = opacity;
  j["rotation"] = rotation;
  return j;
}

Json PhotoDeviceSpec::toJson() const {
  Json j = Json::object();
  j["image"] = image.toJson();
  j["screenRect"] = templateRectJson(screenRect);
  // The quad is written beside the rectangle, not in place of it, so a reader finds "screenRect"
  // in either case.
  if (screenQuad) j["screenQuad"] = screenQuad->toList();
  if (sourceElementId) j["sourceElementId"] = *sourceElementId;
  return j;
}

Json ArtworkSpec::toJson() const {
  Json j = Json::object();
  j["kind"] = artworkKindName(kind);
  j["rect"] = templateRectJson(rect);
  j["palette"] = artworkPaletteName(palette);
  j["layer"] = templateMediaLayerName(layer);
  j["anchor"] = templateAlignmentJson(anchor);
  j["opacity"] = opacity;
  j["rotation"] = rotation;
  j["seed"] = seed;
  return j;
}

Json DeviceSlotSpec::toJson() const {
  Json j = Json::object();
  j["region"] = templateRectJson(region);
  j["scale"] = scale;
  // Stands between "scale" and "alignment" although it is conditional, so the key order stays the
  // same whether or not it is written.
  if (rotation != 0) j["rotation"] = rotation;
  j["alignment"] = templateAlignmentJson(alignment);
  if (pose3dId) j["pose3dId"] = *pose3dId;
  if (photoDevice) j["photoDevice"] = photoDevice->toJson();
  if (mockupId) j["mockupId"] = *mockupId;
  return j;
}

Json FrameSpec::toJson() const {
  Json j = Json::object();
  j["archetype"] = frameArchetypeName(archetype);
  j["headline"] = headline;
  if (subhead) j["subhead"] = *subhead;
  if (kicker) j["kicker"] = *kicker;
  j["ratingBadge"] = ratingBadge;
  j["backdropTone"] = backdropToneName(backdropTone);
  if (background) j["background"] = *background;
  // An empty list is still written here, as are "photos" and "decor", unlike the free layers,
  // annotations and extra devices further down, whose keys vanish when there are none.
  j["artwork"] = listJson(artwork);
  j["photos"] = listJson(photos);
  if (photoDevice) j["photoDevice"] = photoDevice->toJson();
  j["deviceScale"] = deviceScale;
  j["deviceRotation"] = deviceRotation;
  j["deviceAlignment"] = templateAlignmentJson(deviceAlignment);
  if (deviceRegion) j["deviceRegion"] = templateRectJson(*deviceRegion);
  if (!showText) j["showText"] = false;
  // Tests whether a value is set, not what it is: an explicit false is written, and only an unset
  // one leaves the key out.
  if (showDevice) j["showDevice"] = *showDevice;
  if (textRegion) j["textRegion"] = templateRectJson(*textRegion);
  if (subheadRegion) j["subheadRegion"] = templateRectJson(*subheadRegion);
  if (headlineAccent) j["headlineAccent"] = headlineAccent->toJson();
  j["textAlign"] = templateTextAlignName(textAlign);
  if (headlineScale) j["headlineScale"] = *headlineScale;
  if (subheadScale) j["subheadScale"] = *subheadScale;
  if (kickerScale) j["kickerScale"] = *kickerScale;
  if (pose3dId) j["pose3dId"] = *pose3dId;
  j["decor"] = listJson(decor);
  if (!free.empty()) j["free"] = listJson(free);
  if (!annotations.empty()) j["annotations"] = listJson(annotations);
  if (!extraDevices.empty()) j["extraDevices"] = listJson(extraDevices);
  j["bleedsIntoNext"] = bleedsIntoNext;
  return j;
}

}  // namespace kestrune
