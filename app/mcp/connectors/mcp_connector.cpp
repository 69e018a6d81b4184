/*
 * Holds what the client connectors have in common: the texts for the enum values, the lookup from
 * a client to its connector object, the bridge script's location and the verdict on a launch found
 * in a client's file. The verdict compares arguments with the bridge path byte for byte, so a
 * caller has to pass the same spelling that was written into the file.
 */
#include "app/mcp/connectors/mcp_connector.h"

#include <filesystem>
#include <system_error>

#include "app/mcp/connectors/claude_connectors.h"
#include "app/mcp/connectors/codex_connector.h"

namespace kestrune::mcp {

// chatGpt is listed here but has no entry in mcpConnectorTable, so a loop over this list must
// expect a null connector from mcpConnectorFor.
const std::vector<McpConnectorHost> kMcpConnectorHosts = {McpConnectorHost::claudeCode, McpConnectorHost::claudeDesktop,
                                                          McpConnectorHost::codex, McpConnectorHost::chatGpt};

std::string mcpConnectorHostLabel(McpConnectorHost host) {
  switch (host) {
    case McpConnectorHost::claudeCode: return "Claude Code";
    case McpConnectorHost::claudeDesktop: return "Claude Desktop";
    case McpConnectorHost::codex: return "Codex";
    case McpConnectorHost::chatGpt: return "ChatGPT";
  }
  return "";
}

std::string toString(McpConnectorHost host) {
  switch (host) {
    case McpConnectorHost::claudeCode: return "McpConnectorHost.claudeCode";
    case McpConnectorHost::claudeDesktop: return "McpConnectorHost.claudeDesktop";
    case McpConnectorHost::codex: return "McpConnectorHost.codex";
    case McpConnectorHost::chatGpt: return "McpConnectorHost.chatGpt";
  }
  return "";
}

std::string toString(McpInstallState state) {
  switch (state) {
    case McpInstallState::installed: return "McpInstallState.installed";
    case McpInstallState::notInstalled: return "McpInstallState.notInstalled";
    case McpInstallState::stale: return "McpInstallState.stale";
    case McpInstallState::unreadable: return "McpInstallState.unreadable";
  }
  return "";
}

std::string mcpUneditableSentence(const std::string& path) {
  return path + " is not in a form Kestrune can edit safely, so it was left untouched. Set it up manually instead.";
}

const std::map<McpConnectorHost, const McpConnector*>& mcpConnectorTable() {
  // Function-local statics are built on the first call and live until the program exits, so the
  // pointers in the map stay valid and callers must not delete them.
  static const ClaudeCodeConnector claudeCode;
  static const ClaudeDesktopConnector claudeDesktop;
  static const CodexConnector codex;
  static const std::map<McpConnectorHost, const McpConnector*> table = {
      {McpConnectorHost::claudeCode, &claudeCode},
      {McpConnectorHost::claudeDesktop, &claudeDesktop},
      {McpConnectorHost::codex, &codex},
  };
  return table;
}

const McpConnector* mcpConnectorFor(McpConnectorHost host) {
  const auto& table = mcpConnectorTable();
  auto it = table.find(host);
  return it == table.end() ? nullptr : it->second;
}

std::string joinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Separators are not merged: "/h/" and "x" give "/h//x".
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

std::string mcpBridgePath(const std::string& home) {
  return joinPath({home, ".vellicor", "bridge", "kestrune_stdio_bridge.mjs"});
}

McpInstallState judgeLaunch(const std::vector<std::string>& args, const std::string& bridge,
                            const std::optional<std::string>& command) {
  if (!command || command->empty()) return McpInstallState::stale;
  bool hasBridge = false;
  for (const std::string& a : args) {
    // The whole argument has to match; a trailing space or another letter case leaves the launch
    // stale.
    if (a == bridge) hasBridge = true;
  }
  if (!hasBridge) return McpInstallState::stale;
  // A bare command name such as node is not looked up on disk.
  if (command->find('/') == std::string::npos && command->find('\\') == std::string::npos) {
    return McpInstallState::installed;
  }
  // With an error_code, exists does not throw; a path that cannot be examined answers false and so
  // counts as stale.
  std::error_code ec;
  return std::filesystem::exists(*command, ec) ? McpInstallState::installed : McpInstallState::stale;
}

// For reading only: nothing is quoted, so an argument with a space cannot be told from two
// arguments.
std::string describeLaunch(const std::optional<std::string>& command, const std::vector<std::string>& args) {
  std::vector<std::string> parts;
  if (command) parts.push_back(*command);
  parts.insert(parts.end(), args.begin(), args.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace kestrune::mcp
