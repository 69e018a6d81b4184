#pragma once
// JSON-RPC envelopes of the MCP server and the three shapes of tool result.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune::mcp {

// Member order is part of what the server sends (and of the tool catalog hash).
using McpJson = nlohmann::ordered_json;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isStrictUtf8(std::string_view s);

// Thrown by handlers to answer with a JSON-RPC error instead of a result.
class McpError : public std::runtime_error {
 public:
  McpError(int code, std::string message);
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int code_;
  std::string message_;
};

struct McpRequest {
  std::optional<McpJson> id;  // as sent; none when missing or null
  std::string method;         // never empty
  McpJson params = McpJson::object();
};

// A request when `value` is an object with a non-empty string "method", else none.
std::optional<McpRequest> parseMcpRequest(const McpJson& value);

McpJson mcpResult(const std::optional<McpJson>& id, McpJson result);
McpJson mcpErrorResponse(const std::optional<McpJson>& id, int code, const std::string& message);

McpJson mcpToolResult(const std::string& text, bool isError = false);
// The value's two-space-indented JSON as the text; maps are also sent as "structuredContent".
McpJson mcpJsonToolResult(const McpJson& value, bool isError = false);
// A refusal a client can act on: "structuredContent" holds the details with "code" and
// "message" set (a detail of either name keeps its place).
McpJson mcpCodedErrorResult(const std::string& message, const std::string& code,
                            const McpJson& details = McpJson::object());

}  // namespace kestrune::mcp
