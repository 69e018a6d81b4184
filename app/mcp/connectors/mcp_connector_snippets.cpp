/*
 * Turns a launch into the text a user pastes for a given client: a shell command, a JSON object, a
 * TOML block or a command-line option. Paths pass through shellQuote for the shell forms, while
 * the JSON library does the escaping for Claude Desktop.
 */
#include "app/mcp/connectors/mcp_connector_snippets.h"

#include <nlohmann/json.hpp>

#include "app/mcp/connectors/codex_connector.h"

namespace kestrune::mcp {

namespace {

// An empty word is refused because, unquoted, it would vanish from a command line.
bool plainWord(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("_./@:+=-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Inside double quotation marks a shell still expands $ and ` and reads " and \ specially.
std::string escapeForDoubleQuotes(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string shellQuote(const std::string& s) {
  if (plainWord(s)) return s;
  std::string out = "'";
  for (const char c : s) {
    // Nothing can be escaped inside single quotation marks, so the run is closed, an escaped mark
    // added and a new run opened.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string mcpManualSnippet(McpConnectorHost host, const McpLaunch& launch) {
  switch (host) {
    case McpConnectorHost::claudeCode:
      return std::string("claude mcp add --scope user ") + kMcpServerKey + " -- " + shellQuote(launch.command) + " " +
             shellQuote(launch.script);
    case McpConnectorHost::claudeDesktop: {
      // ordered_json keeps insertion order, so command comes before args in the text.
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry["command"] = launch.command;
      entry["args"] = nlohmann::ordered_json::array({launch.script});
      nlohmann::ordered_json servers = nlohmann::ordered_json::object();
      servers[kMcpServerKey] = std::move(entry);
      nlohmann::ordered_json root = nlohmann::ordered_json::object();
      root["mcpServers"] = std::move(servers);
      // The replace handler writes U+FFFD for invalid UTF-8, where the default would throw.
      return root.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    }
    case McpConnectorHost::codex: return tomlBlock(launch);
    // Two layers: each word is quoted first, then the pair is escaped to sit inside double
    // quotation marks.
    case McpConnectorHost::chatGpt:
      return "--mcp-command \"" +
             escapeForDoubleQuotes(shellQuote(launch.command) + " " + shellQuote(launch.script)) + "\"";
  }
  return "";
}

McpLaunch displayLaunch(const McpConnectorEnvironment& environment) {
  if (std::optional<McpLaunch> launch = environment.launch()) return *launch;
  McpLaunch shown;
  shown.command = environment.nodePath.value_or("node");
  shown.script = environment.home ? mcpBridgePath(*environment.home) : "~/.vellicor/bridge/kestrune_stdio_bridge.mjs";
  return shown;
}

}  // namespace kestrune::mcp
