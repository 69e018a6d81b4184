/*
 * Turns a group layer into its JSON record and back, as the pair of functions that groupLayerCodec
 * hands out. Both directions recurse through the general layer functions for the children, so a
 * group inside a group is handled again by the same pair. A spatial scene keeps its depth picture
 * outside the record: the record holds only an entry name, while the bytes go into the asset map
 * on writing and come from the lookup on reading. An unreadable border, laurel or sky replacement
 * is dropped, but a bad children list, workflow parameter or scene throws and ends the read of the
 * whole group.
 */
#include "app/services/project/group_layer_codec.h"

#include <cmath>
#include <vector>

#include "app/core/json_read.h"
#include "app/layers/group/group_layer.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_entry_names.h"
#include "app/services/project/picture_codec_support.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

// Keeps the matrix's own storage order, the order in which matrix4FromListOrIdentity takes a
// plane's baseTransform back.
Json matrixList(const toolkit::Matrix4& m) {
  Json list = Json::array();
  for (double v : m.m) list.push_back(v);
  return list;
}

// A value object of the group that reads as none when it cannot be understood.
template <typename Read>
auto noneWhenUnreadable(Read&& read) -> decltype(read()) {
  // The return type is the callable's own, so it has to be one that std::nullopt converts to. Only
  // these four kinds of error become none; anything else that is thrown still reaches the caller.
  try {
    return read();
  } catch (const JsonFormatError&) {
    return std::nullopt;
  } catch (const ValueTypeError&) {
    return std::nullopt;
  } catch (const ValueRangeError&) {
    return std::nullopt;
  } catch (const ValueArgumentError&) {
    return std::nullopt;
  }
}

// --- group

LayerJson writeGroup(const EditorLayer& layer) {
  // The cast is not checked at run time: the layer passed in must really be a GroupLayer.
  const auto& group = static_cast<const GroupLayer&>(layer);
  const GroupFields& f = group.fields();
  Json r = baseToJson(group, "group");
  r["isExpanded"] = f.isExpanded;
  r["isFrame"] = f.isFrame;
  // Only a frame stores these two keys. A plain group whose fields hold "contain" writes no
  // fitMode and so reads back as cover.
  if (f.isFrame) {
    r["fitMode"] = std::string(frameFitModeName(f.fitMode));
    if (f.frameBorder) r["frameBorder"] = f.frameBorder->toJson();
  }
  if (f.laurel) r["laurel"] = f.laurel->toJson();
  if (f.workflowId) r["workflowId"] = *f.workflowId;
  if (f.workflowParams) r["workflowParams"] = *f.workflowParams;
  if (f.skyReplacement) r["skyReplacement"] = f.skyReplacement->toJson();
  if (f.elementRef) r["elementRef"] = f.elementRef->toJson();
  if (f.mockup) r["mockup"] = f.mockup->toJson();
  AssetMap assets;
  if (f.spatialScene) {
    // The same name goes into the record and keys the bytes in the asset map; if the two differed,
    // the reader would find no depth picture and throw.
    const std::string depth = spatialDepthEntryName(group.id);
    r["spatialScene"] = _spatialSceneToJson(*f.spatialScene, depth);
    assets.add(depth, entryBytes(f.spatialScene->depthPngBytes()));
  }
  if (f.mask) writeLayerMask(r, assets, group.id, *f.mask);
  Json children = Json::array();
  // Each child is written whole, but only its record is kept here; the asset map that comes with
  // it is discarded.
  for (const EditorLayerPtr& child : f.children) children.push_back(layerToJson(*child).record);
  r["children"] = std::move(children);
  return finishedLayerJson(std::move(r), group, std::move(assets));
}

EditorLayerPtr readGroup(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  const Json* children = present(record, "children");
  // An empty list is a valid group, a missing one is not. typeError has to throw, since the
  // pointer is dereferenced right after.
  if (!children || !children->is_array()) typeError("children", "a list");
  LayerList::Items items;
  items.reserve(children->size());
  for (const Json& child : *children) {
    if (!child.is_object()) typeError("children", "a list of layer objects");
    // The child's place in the list is kept even when it cannot be read: it then comes back as a
    // KeptLayerRecord, and the group still reads.
    items.push_back(nestedLayerFromJson(child, lookup));
  }
  GroupFields f;
  f.children = LayerList(std::move(items));
  f.isExpanded = boolean(record, "isExpanded", true);
  f.isFrame = boolean(record, "isFrame", false);
  // A missing key, a number or an unknown word all give cover without an error. The is_string test
  // must come first, because get_ref throws on a value of another type.
  const Json& fit = valueOrNull(record, "fitMode");
  f.fitMode = fit.is_string() && fit.get_ref<const std::string&>() == "contain" ? FrameFitMode::contain
                                                                                : FrameFitMode::cover;
  f.frameBorder = noneWhenUnreadable([&] { return FrameBorder::fromJson(valueOrNull(record, "frameBorder")); });
  f.laurel = noneWhenUnreadable([&] { return LaurelSpec::fromJson(valueOrNull(record, "laurel")); });
  if (auto mask = maskFromJson(record, lookup)) f.mask = std::make_shared<const LayerMask>(std::move(*mask));
  f.workflowId = optionalString(record, "workflowId");
  // One value that is not a number fails the whole group, so {"a": "b"} raises a type error. The
  // object is copied only after every value has passed.
  if (const Json* params = object(record, "workflowParams")) {
    for (auto it = params->begin(); it != params->end(); ++it) {
      if (!it.value().is_number()) typeError("workflowParams", "an object of numbers");
    }
    f.workflowParams = *params;
  }
  f.skyReplacement = noneWhenUnreadable([&] { return SkyReplacementSpec::fromJson(valueOrNull(record, "skyReplacement")); });
  // Not wrapped in noneWhenUnreadable: a scene that fails to read fails the group. Reading it as
  // none would lose the scene at the next write.
  f.spatialScene = spatialSceneFromJson(record, lookup);
  f.elementRef = ElementRef::fromJson(valueOrNull(record, "elementRef"));
  // A frame ignores a stored mockup, though the key still counts as known in the list below.
  if (!f.isFrame) f.mockup = MockupInfo::fromJson(valueOrNull(record, "mockup"));
  // These are the keys the group handles itself, unlike unknown ones, which travel with the layer
  // and are written again. A key newly read above belongs in this list too.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"isExpanded", "isFrame", "fitMode", "frameBorder", "laurel", "workflowId", "workflowParams", "skyReplacement",
       "elementRef", "mockup", "spatialScene", "mask", "children"});
  return std::make_shared<const GroupLayer>(std::move(common), std::move(f));
}

// The result stays in 64 bits, so a huge version cannot wrap into the accepted range: 4294967297
// cut to 32 bits would be 1.
std::int64_t truncated64(const Json& object, const char* key, std::int64_t fallback) {
  const Json* v = present(object, key);
  if (!v) return fallback;
  if (!v->is_number()) typeError(key, "a number");
  return json_read::truncatedInteger(*v);
}

// --- spatial scene

SpatialPlaneRole planeRoleFrom(const Json& plane) {
  // Compares with the names the writer uses, so both directions share one spelling. A role missing
  // from this list reads as content, as does an unknown word such as "hero".
  const Json& role = valueOrNull(plane, "role");
  if (role.is_string()) {
    for (SpatialPlaneRole r : {SpatialPlaneRole::background, SpatialPlaneRole::content, SpatialPlaneRole::subject}) {
      if (role.get_ref<const std::string&>() == spatialPlaneRoleName(r)) return r;
    }
  }
  return SpatialPlaneRole::content;
}

// Never throws for a missing or non-string value; the FromName function that gets the result
// settles the fallback.
std::string nameOr(const Json& object, const char* key) {
  const Json& v = valueOrNull(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

std::string spatialDepthEntryName(const std::string& groupId) {
  return layerEntryName("assets/", groupId, "_spatial_depth.png");
}

Json _spatialMotionToJson(const SpatialMotionSettings& motion) {
  Json m = Json::object();
  m["preset"] = std::string(spatialMotionPresetName(motion.preset));
  m["amount"] = motion.amount;
  m["durationSeconds"] = motion.durationSeconds;
  m["loopStyle"] = std::string(spatialLoopStyleName(motion.loopStyle));
  // When unset, the key is left out instead of being written as null.
  if (motion.focusPlaneId) m["focusPlaneId"] = *motion.focusPlaneId;
  return m;
}

Json _spatialStudioToJson(const SpatialStudioSettings& studio) {
  Json s = Json::object();
  s["lightAngleDegrees"] = studio.lightAngleDegrees;
  s["shadowsEnabled"] = studio.shadowsEnabled;
  s["shadowStrength"] = studio.shadowStrength;
  s["shadowSoftness"] = studio.shadowSoftness;
  s["aperture"] = studio.aperture;
  if (studio.focusPlaneId) s["focusPlaneId"] = *studio.focusPlaneId;
  return s;
}

// The depth bytes are not stored here. The caller must add them to the assets under
// depthEntryName.
Json _spatialSceneToJson(const SpatialSceneData& scene, const std::string& depthEntryName) {
  Json s = Json::object();
  // Must not exceed the highest version spatialSceneFromJson accepts, or the program could not
  // read its own files.
  s["version"] = 3;
  s["depthAssetRef"] = depthEntryName;
  s["depthWidth"] = scene.depthWidth();
  s["depthHeight"] = scene.depthHeight();
  s["camera"] = Json{{"vanishingX", scene.camera().vanishingPoint.x},
                     {"vanishingY", scene.camera().vanishingPoint.y},
                     {"perspective", scene.camera().perspective}};
  Json planes = Json::array();
  for (const SpatialPlane& plane : scene.planes()) {
    Json p = Json::object();
    p["layerId"] = plane.layerId();
    p["role"] = std::string(spatialPlaneRoleName(plane.role()));
    p["z"] = plane.z();
    p["order"] = plane.order();
    p["baseTransform"] = matrixList(plane.baseTransform());
    if (plane.safeTravelBounds()) p["safeTravelBounds"] = storedRectList(*plane.safeTravelBounds());
    // Written only when false, because the reader takes a missing key as true.
    if (!plane.castsShadow()) p["castsShadow"] = false;
    planes.push_back(std::move(p));
  }
  s["planes"] = std::move(planes);
  if (scene.motion()) s["motion"] = _spatialMotionToJson(*scene.motion());
  if (scene.studio()) s["studio"] = _spatialStudioToJson(*scene.studio());
  return s;
}

// The fallbacks are what an absent key means in a stored record, so changing one changes how
// existing records read.
std::optional<SpatialMotionSettings> _spatialMotionFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SpatialMotionSettings m;
  m.preset = spatialMotionPresetFromName(nameOr(value, "preset"));
  m.amount = number(value, "amount", 0.35);
  m.durationSeconds = number(value, "durationSeconds", 4.0);
  m.loopStyle = spatialLoopStyleFromName(nameOr(value, "loopStyle"));
  m.focusPlaneId = optionalString(value, "focusPlaneId");
  return m;
}

// Only a value that is no object at all gives none: "bright" does, while an object with a text
// aperture throws.
std::optional<SpatialStudioSettings> _spatialStudioFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SpatialStudioSettings s;
  s.lightAngleDegrees = number(value, "lightAngleDegrees", 135);
  s.shadowsEnabled = boolean(value, "shadowsEnabled", false);
  s.shadowStrength = number(value, "shadowStrength", 0.35);
  s.shadowSoftness = number(value, "shadowSoftness", 0.4);
  s.aperture = number(value, "aperture", 0);
  s.focusPlaneId = optionalString(value, "focusPlaneId");
  return s;
}

std::shared_ptr<const SpatialSceneData> spatialSceneFromJson(const Json& groupRecord, const AssetLookup& lookup) {
  const Json* scene = object(groupRecord, "spatialScene");
  if (!scene) return nullptr;
  // Checked before the other scene keys, so a newer scene is reported as such and not as a type
  // error. A missing version counts as 1, and versions 1 to 3 share the code below.
  const std::int64_t version = truncated64(*scene, "version", 1);
  if (version > 3) throw LayerFormatError("Unsupported spatial scene version: " + std::to_string(version));
  const Json* depthRef = present(*scene, "depthAssetRef");
  if (!depthRef) throw LayerFormatError("Spatial scene is missing depthAssetRef");
  if (!depthRef->is_string()) typeError("depthAssetRef", "a string");
  const std::string ref = depthRef->get<std::string>();
  const AssetBytes depth = lookup(ref);
  if (!depth) throw MissingLayerAssetError("Missing asset: " + ref);
  const Json* camera = object(*scene, "camera");
  const Json* planeList = list(*scene, "planes");
  std::vector<SpatialPlane> planes;
  if (planeList) {
    for (const Json& p : *planeList) {
      if (!p.is_object()) typeError("planes", "a list of objects");
      const std::string layerId = requiredString(p, "layerId");
      std::optional<Rect> safeTravel;
      if (const Json* bounds = list(p, "safeTravelBounds")) safeTravel = rectFromStoredList(*bounds);
      const Json* base = present(p, "baseTransform");
      // The fallback order is the plane's own index, since the size is taken before the plane is
      // added: 0 for the first, 1 for the second.
      planes.emplace_back(layerId, planeRoleFrom(p), number(p, "z", 0),
                          truncatedNumber(p, "order", static_cast<int>(planes.size())),
                          base ? matrix4FromListOrIdentity(*base) : toolkit::Matrix4::identity(), safeTravel,
                          boolean(p, "castsShadow", true));
    }
  }
  SpatialCamera cam;
  // A named object, so that the reference below binds to a lasting value and a camera that is
  // present is not copied.
  const Json noCamera = Json::object();
  const Json& c = camera ? *camera : noCamera;
  cam.vanishingPoint = Point{number(c, "vanishingX", 0.5), number(c, "vanishingY", 0.5)};
  cam.perspective = number(c, "perspective", 0.35);
  const int depthWidth = truncatedNumber(*scene, "depthWidth", 0);
  const int depthHeight = truncatedNumber(*scene, "depthHeight", 0);
  auto motion = _spatialMotionFromJson(valueOrNull(*scene, "motion"));
  auto studio = _spatialStudioFromJson(valueOrNull(*scene, "studio"));
  try {
    // The height comes before the width; both are plain ints, so swapping them would compile
    // unnoticed.
    return std::make_shared<const SpatialSceneData>(cam, depthHeight, *depth, depthWidth, std::move(motion),
                                                    std::move(planes), std::move(studio));
  } catch (const SpatialPlaneIdsError& error) {
    // Turned into a codec error so that callers catching LayerCodecError see it; the dispatch then
    // keeps the record as stored. The argument name and the repeated id are added in parentheses.
    throw LayerInvalidArgumentError(std::string(error.what()) + " (" + std::string(error.argumentName()) + ": " +
                                    error.invalidValue() + ")");
  }
}

LayerKindCodec groupLayerCodec() { return LayerKindCodec{readGroup, writeGroup}; }

}  // namespace kestrune::project
