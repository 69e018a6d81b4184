/*
 * Reads a parsed JSON value as an MCP request and builds the JSON that goes back, without keeping
 * any state. mcpResult and mcpErrorResponse make the JSON-RPC 2.0 envelopes, while the tool
 * helpers make the result of a tool call, where a failure is a flag inside the result. The JSON
 * and coded variants both start from mcpToolResult and add structuredContent.
 */
#include "app/services/mcp/mcp_protocol.h"

#include <utility>

namespace kestrune::mcp {

McpError::McpError(int code, std::string message)
    : std::runtime_error("McpError(" + std::to_string(code) + "): " + message),
      code_(code),
      message_(std::move(message)) {}

std::optional<McpRequest> parseMcpRequest(const McpJson& value) {
  if (!value.is_object()) return std::nullopt;
  auto method = value.find("method");
  if (method == value.end() || !method->is_string() || method->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  McpRequest request;
  // A null id counts as none; both are answered with a null id.
  if (auto id = value.find("id"); id != value.end() && !id->is_null()) request.id = *id;
  request.method = method->get<std::string>();
  // Params of another type, such as an array, are ignored and the request still stands.
  if (auto params = value.find("params"); params != value.end() && params->is_object()) {
    request.params = *params;
  }
  return request;
}

McpJson mcpResult(const std::optional<McpJson>& id, McpJson result) {
  McpJson envelope = McpJson::object();
  envelope["jsonrpc"] = "2.0";
  envelope["id"] = id ? *id : McpJson(nullptr);
  envelope["result"] = std::move(result);
  return envelope;
}

McpJson mcpErrorResponse(const std::optional<McpJson>& id, int code, const std::string& message) {
  McpJson envelope = McpJson::object();
  envelope["jsonrpc"] = "2.0";
  envelope["id"] = id ? *id : McpJson(nullptr);
  McpJson error = McpJson::object();
  error["code"] = code;
  error["message"] = message;
  envelope["error"] = std::move(error);
  return envelope;
}

McpJson mcpToolResult(const std::string& text, bool isError) {
  McpJson item = McpJson::object();
  item["type"] = "text";
  item["text"] = text;
  McpJson result = McpJson::object();
  result["content"] = McpJson::array({std::move(item)});
  // Written only for failures, so a missing flag means success.
  if (isError) result["isError"] = true;
  return result;
}

McpJson mcpJsonToolResult(const McpJson& value, bool isError) {
  McpJson result = mcpToolResult(value.dump(2), isError);
  // An array or a plain value travels as text alone.
  if (value.is_object()) result["structuredContent"] = value;
  return result;
}

McpJson mcpCodedErrorResult(const std::string& message, const std::string& code, const McpJson& details) {
  McpJson structured = details.is_object() ? details : McpJson::object();
  // Set after the details were copied, so a "code" or "message" among them is overwritten.
  structured["code"] = code;
  structured["message"] = message;
  McpJson result = mcpToolResult(message, true);
  result["structuredContent"] = std::move(structured);
  return result;
}

}  // namespace kestrune::mcp
