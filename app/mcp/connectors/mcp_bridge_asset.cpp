/*
 * Keeps the bridge script under the home folder equal to the bundled asset: the asset is loaded
 * first, compared with the copy on disk, and written out only when that copy differs or cannot be
 * read.
 */
#include "app/mcp/connectors/mcp_bridge_asset.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/mcp/connectors/mcp_connector.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {

bool sameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

QCoro::Task<std::optional<std::string>> materializeMcpBridge(std::string home,
                                                             std::shared_ptr<const AssetBundle> bundle) {
  try {
    if (!bundle) bundle = rootAssetBundle();
    const std::string bytes = bundle->loadString(kMcpBridgeAsset);
    const std::filesystem::path target = mcpBridgePath(home);
    std::string existing;
    // Skipping the write for an identical copy leaves its modification time as it was.
    if (toolkit::readWholeFile(target, existing) && sameBytes(existing, bytes)) co_return target.string();
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) co_return std::nullopt;
    // The script holds no secret; the home's ".vellicor" folder keeps it the user's.
    if (!toolkit::writeFileAtomically(target, bytes, 0644)) co_return std::nullopt;
    co_return target.string();
  } catch (...) {
    // Exceptions end here, so a caller gets the same empty answer as for a failed folder or write.
    co_return std::nullopt;
  }
}

}  // namespace kestrune::mcp
