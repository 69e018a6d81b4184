#pragma once
// The record of group layers: plain groups, frames, mockup and sky-replacement groups, and
// spatial scenes. A group's record holds its children's records; the entries of the children
// are gathered by the project writer, not by the group.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layers/group/group_scene_specs.h"
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// "group": GroupLayer.
LayerKindCodec groupLayerCodec();

// "assets/" + group id + "_spatial_depth.png"
std::string spatialDepthEntryName(const std::string& groupId);

// The "spatialScene" object of a group: version 3, the depth entry name, the depth size, the
// camera, the planes, then the motion and studio settings when set.
nlohmann::ordered_json _spatialSceneToJson(const SpatialSceneData& scene, const std::string& depthEntryName);
nlohmann::ordered_json _spatialMotionToJson(const SpatialMotionSettings& motion);
nlohmann::ordered_json _spatialStudioToJson(const SpatialStudioSettings& studio);

// The scene of a group record, or null when it has none. Throws LayerTypeError for a
// "spatialScene" that is not an object and for keys of the wrong type, LayerFormatError
// "Unsupported spatial scene version: " + version above 3 and "Spatial scene is missing
// depthAssetRef", MissingLayerAssetError "Missing asset: " + the depth reference, and
// LayerInvalidArgumentError "Spatial plane layer ids must be unique" for a repeated plane id.
std::shared_ptr<const SpatialSceneData> spatialSceneFromJson(const nlohmann::ordered_json& groupRecord,
                                                              const AssetLookup& lookup);
// None for a value that is not an object.
std::optional<SpatialMotionSettings> _spatialMotionFromJson(const nlohmann::ordered_json& value);
std::optional<SpatialStudioSettings> _spatialStudioFromJson(const nlohmann::ordered_json& value);

}  // namespace kestrune::project
