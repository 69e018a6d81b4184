/*
 * Counts each asset in when constructed or copied and out when destroyed; assignment makes no
 * object.
 */
#include "scene/scene_asset.h"

#include "rendering/live_objects.h"

namespace corvane {

SceneAsset::SceneAsset() { rendering::sceneAssetMade(); }
SceneAsset::SceneAsset(const SceneAsset&) { rendering::sceneAssetMade(); }
SceneAsset::~SceneAsset() { rendering::sceneAssetGone(); }

}  // namespace corvane
