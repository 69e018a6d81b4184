/*
 * Builds an ordered list of places where a Node.js executable may be and returns the first one
 * that is a regular file. locateNode walks what nodeCandidates returns: the fixed paths first,
 * then the version folders that _listDirectory finds under the home folder, ordered by
 * newestFirst. A fixed path therefore wins over a newer version in the home folder. Folders that
 * cannot be read count as empty, and the disk is read again on each call.
 */
#include "app/mcp/connectors/node_locator.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/core/ascii_scan.h"

namespace kestrune::mcp {

namespace {

// The number of a run of digits; the largest number for one too long to hold.
long long numberOf(std::string_view digits) {
  try {
    return std::stoll(std::string(digits));
  } catch (...) {
    return std::numeric_limits<long long>::max();  // too many digits
  }
}

}  // namespace

NodeVersion nodeVersionOf(const std::string& name) {
  // "v" (or nothing), then three runs of digits with a "." between them; anything may follow.
  AsciiScanner scan(name);
  if (name.starts_with('v')) scan.literal("v");
  const std::string_view major = scan.run(isAsciiDigit);
  scan.literal(".");
  const std::string_view minor = scan.run(isAsciiDigit);
  scan.literal(".");
  const std::string_view patch = scan.run(isAsciiDigit);
  if (!scan.ok()) return {-1, -1, -1};
  return {numberOf(major), numberOf(minor), numberOf(patch)};
}

const std::vector<std::string>& defaultNodePaths() {
  static const std::vector<std::string> paths = {"/usr/bin/node", "/usr/local/bin/node"};
  return paths;
}

std::vector<std::string> newestFirst(const std::vector<std::string>& names) {
  std::vector<std::pair<NodeVersion, std::string>> keyed;
  keyed.reserve(names.size());
  for (const std::string& n : names) keyed.emplace_back(nodeVersionOf(n), n);
  // Arrays compare part by part as numbers, so v20.11.1 goes before v20.9.0 (11 > 9), which a sort
  // by text would turn round. The -1 parts of a name without a version are below any run of
  // digits.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

std::vector<std::string> _listDirectory(const std::string& folder) {
  std::vector<std::string> out;
  try {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return {};
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code: an entry whose type cannot be read is skipped, where an error in ec
      // would end the whole loop. A link to a folder counts as a folder.
      std::error_code typeError;
      if (!it->is_directory(typeError)) continue;
      out.push_back(it->path().filename().string());
    }
    // A listing that broke off midway gives no names rather than some of them.
    if (ec) return {};
  } catch (...) {
    return {};
  }
  return out;
}

std::vector<std::string> nodeCandidates(const std::string& home, const std::vector<std::string>& fixedPaths) {
  std::vector<std::string> out = fixedPaths;
  const std::string nvm = home + "/.nvm/versions/node";
  for (const std::string& version : newestFirst(_listDirectory(nvm))) out.push_back(nvm + "/" + version + "/bin/node");
  return out;
}

std::optional<std::string> locateNode(const std::string& home, const std::vector<std::string>& fixedPaths) {
  for (const std::string& candidate : nodeCandidates(home, fixedPaths)) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kestrune::mcp
