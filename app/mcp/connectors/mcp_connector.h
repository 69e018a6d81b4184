#pragma once
// What every AI client connector shares: the clients, what detection found in a client's
// configuration file, the launch a connector writes and the judgement of a launch found.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::mcp {

// The AI clients, in the order the connection dialog lists them.
enum class McpConnectorHost { claudeCode, claudeDesktop, codex, chatGpt };

// "Claude Code", "Claude Desktop", "Codex", "ChatGPT".
std::string mcpConnectorHostLabel(McpConnectorHost host);
// "McpConnectorHost.<value>".
std::string toString(McpConnectorHost host);
extern const std::vector<McpConnectorHost> kMcpConnectorHosts;

enum class McpInstallState { installed, notInstalled, stale, unreadable };
std::string toString(McpInstallState state);

// How a client starts the bridge: the Node.js executable with the script as its only argument.
struct McpLaunch {
  std::string command;
  std::string script;
  bool operator==(const McpLaunch&) const = default;
};

struct McpConnectorStatus {
  McpInstallState state = McpInstallState::notInstalled;
  std::string configFile;
  std::optional<std::string> currentLaunch;  // only for stale: the launch found, as one line
  bool operator==(const McpConnectorStatus&) const = default;
};

// A connector failure with a complete sentence for the user.
class McpConnectorException : public std::runtime_error {
 public:
  explicit McpConnectorException(std::string message)
      : std::runtime_error(message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The connector of one client. Operations block on file I/O; failures are thrown as
// McpConnectorException or std::filesystem::filesystem_error.
class McpConnector {
 public:
  virtual ~McpConnector() = default;
  virtual McpConnectorStatus detect(const std::string& bridgePath, const std::string& home) const = 0;
  // The backup path this write created, or none.
  virtual std::optional<std::string> install(const std::string& home, const McpLaunch& launch) const = 0;
  virtual void remove(const std::string& home) const = 0;
};

// The name of the program's entry in every client file.
inline constexpr const char* kMcpServerKey = "vellicor";

// path + " is not in a form Kestrune can edit safely, so it was left untouched. Set it up manually instead."
std::string mcpUneditableSentence(const std::string& path);

// The three file clients and their connectors, in list order.
const std::map<McpConnectorHost, const McpConnector*>& mcpConnectorTable();
// The host's connector; none for a host set up by hand.
const McpConnector* mcpConnectorFor(McpConnectorHost host);

// The parts joined with "/".
std::string joinPath(const std::vector<std::string>& parts);
// home/.vellicor/bridge/kestrune_stdio_bridge.mjs
std::string mcpBridgePath(const std::string& home);

// installed when the command is set and the arguments hold exactly the bridge path, and the
// command is a bare name or an existing file; stale otherwise.
McpInstallState judgeLaunch(const std::vector<std::string>& args, const std::string& bridge,
                            const std::optional<std::string>& command);
// The command (when there is one) followed by the arguments, joined by single spaces.
std::string describeLaunch(const std::optional<std::string>& command, const std::vector<std::string>& args);

}  // namespace kestrune::mcp
