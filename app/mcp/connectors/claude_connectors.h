#pragma once
// Connectors for clients that keep their MCP servers under "mcpServers" of a JSON file.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/mcp/connectors/connector_config_io.h"
#include "app/mcp/connectors/mcp_connector.h"

namespace kestrune::mcp {

class JsonMcpServersConnector : public McpConnector {
 public:
  using Json = nlohmann::ordered_json;

  virtual std::string configPath(const std::string& home) const = 0;

  McpConnectorStatus detect(const std::string& bridgePath, const std::string& home) const override;
  std::optional<std::string> install(const std::string& home, const McpLaunch& launch) const override;
  void remove(const std::string& home) const override;

  // The root object, or none when the text is not JSON this connector can edit without
  // changing it: a syntax error, a root that is no object, "mcpServers" neither an object nor
  // null, a member name repeated within one object, or an integer beyond 64 bits.
  static std::optional<Json> _parse(const std::string& text);
  // Two-space indentation, non-ASCII kept, one final line feed.
  static std::string _encode(const Json& root);

 private:
  Json _parseForWrite(const std::string& file, const HostConfigRead& read) const;
};

class ClaudeDesktopConnector : public JsonMcpServersConnector {
 public:
  // home/.config/Claude/claude_desktop_config.json
  std::string configPath(const std::string& home) const override;
};

class ClaudeCodeConnector : public JsonMcpServersConnector {
 public:
  // home/.claude.json
  std::string configPath(const std::string& home) const override;
};

}  // namespace kestrune::mcp
