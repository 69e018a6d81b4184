#pragma once
// The endpoint file through which local AI clients find the running server: "mcp.json" in
// ".vellicor" under the home folder, holding the address, this run's token and our pid.
// The folder is the user's alone (0700) and so is the file (0600).
#include <optional>
#include <string>

namespace kestrune::mcp {

// Proof of one write of the endpoint file.
struct McpEndpointLease {
  std::string path;
  std::string token;
  int pid = 0;
  bool operator==(const McpEndpointLease&) const = default;
};

class McpEndpointFile {
 public:
  // HOME when that variable exists, else USERPROFILE; none when the value is missing or empty.
  static std::optional<std::string> home();
  static std::optional<std::string> path();
  // The file's exact text.
  static std::string text(const std::string& url, const std::string& token, int pid);
  // Writes the file atomically; none when there is no home or the write failed (an older
  // file then stays as it was).
  static std::optional<McpEndpointLease> write(const std::string& token, const std::string& url);
  // Deletes the file only while it still holds the lease's token and pid.
  static void clear(const McpEndpointLease& lease);
};

// "<home>/Library/Containers/<id>/Data[/]" gives "<home>"; any other path is unchanged.
std::string hostHomeFor(const std::string& path);

}  // namespace kestrune::mcp
