#pragma once
// The record of 3D device layers ("device3d", and the older "device" records it reads): the GLB
// model stored once per content under "assets/glb_" + 20 hex digits + ".glb", the screen
// picture, the camera, environment, material overrides and hidden materials.
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layers/device3d/device3d_layer.h"
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// "device3d" (read and written) and "device" (read only).
LayerKindCodec device3dLayerCodec();
LayerKindCodec legacyDeviceLayerCodec();

// The first 20 lower-case hex digits of the SHA-1 of the model bytes, computed once per buffer
// ("device3d model digest": a table keyed by the buffer that does not keep it alive).
std::string modelDigestOf(const AssetBytes& modelBytes);
// "assets/glb_" + modelDigestOf + ".glb"
std::string modelEntryName(const AssetBytes& modelBytes);
// Digests computed since the process began (the table's misses).
std::size_t modelDigestsComputed();

// The kind of a record: "kind" when it is a string (device when it names no kind); otherwise
// aiObject when the older "aiObject" is true. Throws LayerTypeError for an "aiObject" that is
// present and not a boolean.
Device3DKind device3dKindOf(const nlohmann::ordered_json& record);

}  // namespace kestrune::project
