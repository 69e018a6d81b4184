/*
 * Reads JSON-RPC requests and builds the JSON values that answer them; no state is kept between
 * calls. parseMcpRequest turns parsed JSON into a McpRequest, whose id later goes to mcpResult or
 * mcpErrorResponse to wrap the outcome. The JSON and coded-error results are built on top of
 * mcpToolResult, and what they return belongs inside mcpResult.
 */
#include "app/mcp/mcp_protocol.h"

#include <utility>

namespace kestrune::mcp {

bool isStrictUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    // 0xC0 and 0xC1 could start nothing but overlong forms, so they fall through to the refusal,
    // as do stray continuation bytes and 0xF5 upwards.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end of a sequence cut
    // short.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and ED A0
    // 80 to 0xD800, a surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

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
  // An id of any other type is kept as sent, so the answer can echo it unchanged.
  if (auto id = value.find("id"); id != value.end() && !id->is_null()) request.id = *id;
  request.method = method->get<std::string>();
  // Params of another type, such as an array, are dropped and leave the empty object, so handlers
  // can look up members directly.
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
  if (isError) result["isError"] = true;
  return result;
}

McpJson mcpJsonToolResult(const McpJson& value, bool isError) {
  McpJson result = mcpToolResult(value.dump(2), isError);
  if (value.is_object()) result["structuredContent"] = value;
  return result;
}

McpJson mcpCodedErrorResult(const std::string& message, const std::string& code, const McpJson& details) {
  // Details that are not an object are dropped without an error.
  McpJson structured = details.is_object() ? details : McpJson::object();
  structured["code"] = code;
  structured["message"] = message;
  McpJson result = mcpToolResult(message, true);
  result["structuredContent"] = std::move(structured);
  return result;
}

}  // namespace kestrune::mcp
