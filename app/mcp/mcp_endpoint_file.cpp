/*
 * Publishes where the running MCP server can be reached by writing a small JSON file under the
 * home folder, and takes that file away again. write() finds the target through home() and path(),
 * builds the content with text() and returns a lease for the caller to keep. clear() compares that
 * lease with what the file holds now, so a file written since by another run stays. hostHomeFor()
 * stands apart and works on the path text alone, without touching the disk.
 */
#include "app/mcp/mcp_endpoint_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/core/log.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {

namespace {

const Log& mcpEndpointFileLog() {
  static const Log instance("mcp");
  return instance;
}

}  // namespace

std::optional<std::string> McpEndpointFile::home() {
  const char* value = std::getenv("HOME");
  if (!value) value = std::getenv("USERPROFILE");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> McpEndpointFile::path() {
  std::optional<std::string> h = home();
  if (!h) return std::nullopt;
  return *h + "/.vellicor/mcp.json";
}

// ordered_json keeps the insertion order, so the file reads url, token, pid; the plain json type
// would sort the keys.
std::string McpEndpointFile::text(const std::string& url, const std::string& token, int pid) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["url"] = url;
  j["token"] = token;
  j["pid"] = pid;
  return j.dump(2);
}

std::optional<McpEndpointLease> McpEndpointFile::write(const std::string& token, const std::string& url) {
  std::optional<std::string> file = path();
  if (!file) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(*file).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The token is a secret: the folder is tightened even when it existed already.
  if (ec || ::chmod(folder.c_str(), 0700) != 0) {
    mcpEndpointFileLog().warning("cannot prepare " + folder.string() + " for the endpoint file - the server runs without it");
    return std::nullopt;
  }
  const int pid = static_cast<int>(::getpid());
  std::string error;
  if (!toolkit::writeFileAtomically(*file, text(url, token, pid), 0600, &error)) {
    mcpEndpointFileLog().warning("cannot write the endpoint file: " + error + " - the server runs without it");
    return std::nullopt;
  }
  return McpEndpointLease{*file, token, pid};
}

void McpEndpointFile::clear(const McpEndpointLease& lease) {
  try {
    std::string content;
    if (!toolkit::readWholeFile(lease.path, content)) return;
    const nlohmann::json j = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(content);
    if (!j.is_object()) return;
    auto token = j.find("token");
    auto pid = j.find("pid");
    if (token == j.end() || !token->is_string() || token->get<std::string>() != lease.token) return;
    // Read as long long, so a number too large for int cannot wrap round to our pid: 4294967297
    // stays itself instead of becoming 1.
    if (pid == j.end() || !pid->is_number_integer() || pid->get<long long>() != lease.pid) return;
    std::error_code ec;
    std::filesystem::remove(lease.path, ec);
  } catch (...) {
    // Anything unexpected leaves the file alone.
  }
}

std::string hostHomeFor(const std::string& path) {
  // "<home>/Library/Containers/<one folder>/Data", with or without a final "/"; the home is
  // not empty and holds no line break.
  std::string_view rest = path;
  if (rest.ends_with("/Data/")) {
    rest.remove_suffix(6);
  } else if (rest.ends_with("/Data")) {
    rest.remove_suffix(5);
  } else {
    return path;
  }
  // For "/Users/ana/Library/Containers/com.x.app/Data" the rest now ends in "/com.x.app". The last
  // slash cuts that folder off, and removing "/Library/Containers" leaves "/Users/ana". A slash at
  // the very end means the folder name is empty, so the path is returned as it came.
  const std::size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) return path;
  rest = rest.substr(0, slash);
  constexpr std::string_view kContainers = "/Library/Containers";
  if (!rest.ends_with(kContainers)) return path;
  rest.remove_suffix(kContainers.size());
  if (rest.empty() || rest.find_first_of("\n\r") != std::string_view::npos) return path;
  return std::string(rest);
}

}  // namespace kestrune::mcp
