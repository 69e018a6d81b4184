#pragma once
// Finding the Node.js executable that AI clients start the bridge with.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::mcp {

// "/usr/bin/node", "/usr/local/bin/node".
const std::vector<std::string>& defaultNodePaths();

// The fixed paths, then home + "/.nvm/versions/node/" + each version folder, newest first,
// + "/bin/node".
std::vector<std::string> nodeCandidates(const std::string& home,
                                        const std::vector<std::string>& fixedPaths = defaultNodePaths());
// The first candidate at which a file exists.
std::optional<std::string> locateNode(const std::string& home,
                                      const std::vector<std::string>& fixedPaths = defaultNodePaths());

// The names sorted by the version at their start ("v20.11.1-whatever"), larger first; names
// without a version last; equal versions keep their order.
std::vector<std::string> newestFirst(const std::vector<std::string>& names);
// The version at the start of a name, {-1, -1, -1} for none; a part too long to hold is the
// largest number.
using NodeVersion = std::array<long long, 3>;
NodeVersion nodeVersionOf(const std::string& name);
// The names of the folders directly in `folder`, in listing order; empty when it cannot be listed.
std::vector<std::string> _listDirectory(const std::string& folder);

}  // namespace kestrune::mcp
