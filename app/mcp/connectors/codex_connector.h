#pragma once
// The connector for the client that keeps its MCP servers as TOML tables "[mcp_servers.<name>]".
// The file is edited line by line: only the lines of the program's own table change, every
// other line keeps its bytes; a TOML parser checks the file before and after each edit.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/mcp/connectors/connector_config_io.h"
#include "app/mcp/connectors/mcp_connector.h"

namespace kestrune::mcp {

class CodexConnector : public McpConnector {
 public:
  // home/.codex/config.toml
  static std::string configPath(const std::string& home);

  McpConnectorStatus detect(const std::string& bridgePath, const std::string& home) const override;
  std::optional<std::string> install(const std::string& home, const McpLaunch& launch) const override;
  void remove(const std::string& home) const override;

 private:
  static std::string _readForWrite(const std::string& file, const HostConfigRead& read);
};

// A TOML basic string (backslashes, quotes and control characters escaped).
std::string tomlBasicString(const std::string& s);
// "[mcp_servers.vellicor]", "command = ...", "args = [...]" joined by line feeds, no final one.
std::string tomlBlock(const McpLaunch& launch);

// The text split at every line feed (a carriage return stays on its line).
std::vector<std::string> splitTomlLines(const std::string& text);

// One flag per line: whether it belongs to the program's table or one of its sub-tables.
std::vector<bool> ownedKestruneLines(const std::vector<std::string>& lines);
// The lines of the text that belong to the program's table or one of its sub-tables, in order.
std::vector<std::string> ownedKestruneLineTexts(const std::string& text);
// True when the server is defined in a form the line edit cannot replace.
bool definesKestruneUneditably(const std::string& text);
// The (arguments, command) found in the program's table; none when the file has no such lines.
std::optional<std::pair<std::vector<std::string>, std::optional<std::string>>> parseCodexLaunch(
    const std::string& text);
std::string upsertKestruneToml(const std::string& text, const McpLaunch& launch);
std::optional<std::string> removeKestruneToml(const std::string& text);
std::string _dropOwned(const std::vector<std::string>& lines, const std::vector<bool>& owned,
                       const std::vector<std::string>& insert = {}, int insertAt = -1);
// The decoded strings of every TOML string literal in the text, in order.
std::vector<std::string> tomlStrings(const std::string& text);
// Decodes the escapes of a basic string's inside.
std::string tomlUnescape(const std::string& inner);

// The line shapes the line edit looks for, each from the start of the line. Blanks are ASCII
// white space (line breaks too), any number of them; <name> is vellicor, "vellicor" or
// 'vellicor'. Anything may follow the shape.
// blanks "["
bool isTableHeader(std::string_view line);
// blanks "[" blanks "mcp_servers" blanks "." blanks <name> blanks, then "]" or "."
bool isOwnedTableHeader(std::string_view line);
// blanks "[" blanks "mcp_servers" blanks "]"
bool isServersTableHeader(std::string_view line);
// blanks "mcp_servers" blanks "." blanks <name> blanks, then "=" or "."
bool isRootDottedServerKey(std::string_view line);
// blanks "mcp_servers" blanks "="
bool isInlineServersAtRoot(std::string_view line);
// blanks <name> blanks, then "=" or "."
bool isServerKey(std::string_view line);
// For blanks "command" blanks "=": the rest of the line after the blanks that follow (the last
// blank when nothing else follows); none when that holds a line break or the line has
// another shape.
std::optional<std::string> commandValue(std::string_view line);
// For a text that starts with blanks "args" blanks "=" blanks "[": the length of that opening.
std::optional<std::size_t> argsArrayOpening(std::string_view text);

}  // namespace kestrune::mcp
