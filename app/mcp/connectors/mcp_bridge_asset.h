#pragma once
// Puts the stdio bridge script that AI clients run into the home folder.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/core/asset_bundle.h"

namespace kestrune::mcp {

// The script's key in the application's assets.
inline constexpr const char* kMcpBridgeAsset = "assets/plugins/kestrune-design/server/kestrune_stdio_bridge.mjs";

// Equal length and every byte equal.
bool sameBytes(const std::string& a, const std::string& b);

// Copies the bridge asset to mcpBridgePath(home) unless an identical copy is there; answers
// the script path, none when it could not be put in place (nothing is reported).
QCoro::Task<std::optional<std::string>> materializeMcpBridge(std::string home,
                                                             std::shared_ptr<const AssetBundle> bundle = nullptr);

}  // namespace kestrune::mcp
