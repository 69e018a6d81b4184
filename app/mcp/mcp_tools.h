#pragma once
// The MCP tools in their listing order: descriptors for "tools/list", and the call path of
// "tools/call" (lookup, edit guard, page-lock check, argument clean-up, handler).
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/localization.h"
#include "app/mcp/mcp_protocol.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {

// A tool's arguments: a JSON object, shared so that a map passed on unchanged stays the
// very same map.
using McpArgs = std::shared_ptr<const McpJson>;

McpArgs makeMcpArgs(McpJson object);

enum class McpPageLockRule { gated, exempt };
std::string toString(McpPageLockRule rule);  // "McpPageLockRule.gated"

// A tool's work. `localizer` is the lookup its texts use (English for every MCP request).
using McpToolHandler = std::function<QCoro::Task<McpJson>(McpArgs arguments, Localizer localizer)>;

// How far a long tool has come: `progress` of `total`.
using McpProgress = std::function<void(double progress, double total)>;
// A long tool's work, told how far it has come through `progress` (which may be empty).
using McpLongToolHandler =
    std::function<QCoro::Task<McpJson>(McpArgs arguments, Localizer localizer, McpProgress progress)>;

struct McpTool {
  std::string name;
  std::string description;
  // The schema of a tool without arguments unless set.
  McpJson inputSchema = toolkit::parseJsonText<McpJson>(R"({"type":"object","properties":{}})");
  McpToolHandler handler;
  // Set on a tool that can work for minutes (a video render): the registry runs it in place
  // of `handler`, and the server answers a client that takes an event stream with one.
  McpLongToolHandler longHandler;
  bool edits = false;
  bool requireDocument = false;
  bool writesFiles = false;
  bool sideEffects = false;
  bool destructiveHint = false;
  bool openWorldHint = false;
  bool idempotentHint = false;
  McpPageLockRule pageLock = McpPageLockRule::gated;

  bool readOnlyHint() const;
  McpJson describe() const;
};

// Why an outside edit must wait now, or none; `requireDocument` refuses while no document is open.
using McpEditGuard = std::function<std::optional<std::string>(bool requireDocument)>;
using McpPageLockCheck = std::function<std::optional<std::string>(McpPageLockRule rule)>;

class McpToolRegistry {
 public:
  McpToolRegistry() = default;
  McpToolRegistry(std::vector<McpTool> tools, McpEditGuard editGuard, McpPageLockCheck pageLockCheck = {});

  const std::vector<McpTool>& tools() const { return tools_; }
  const McpEditGuard& editGuard() const { return editGuard_; }
  const McpPageLockCheck& pageLockCheck() const { return pageLockCheck_; }

  McpJson describe() const;  // the descriptors, in registry order

  // The tool's result. Throws McpError -32601 for an unknown tool and -32001 when the edit
  // guard refuses an editing tool; a failure of the handler travels on unchanged. A long tool
  // reports how far it has come to `progress`.
  QCoro::Task<McpJson> call(std::string name, McpArgs arguments, Localizer localizer, McpProgress progress = {}) const;
  // The tool of that name is a long one.
  bool isLong(const std::string& name) const;

 private:
  std::vector<McpTool> tools_;
  McpEditGuard editGuard_;
  McpPageLockCheck pageLockCheck_;
};

// The arguments without their blank optional members (null, blank text, {}, a list of
// zeros); the very same map when nothing is dropped. Required members always stay.
McpArgs withoutBlankOptionalArgs(const McpJson& schema, const McpArgs& arguments);

// An argument of the wrong kind: JSON-RPC's invalid params (-32602), with a message that
// names the argument ("timeMs must be a number").
McpError mcpInvalidArgument(const std::string& message);
// The argument's value; null when it is absent.
McpJson mcpArgument(const McpArgs& arguments, const std::string& name);
// A text argument: none when absent or null. Throws mcpInvalidArgument when it is another kind.
std::optional<std::string> mcpTextArgument(const McpArgs& arguments, const std::string& name);
// A number argument: none when absent or null. Throws mcpInvalidArgument when it is another kind.
std::optional<double> mcpNumberArgument(const McpArgs& arguments, const std::string& name);

// The first control character of a text (U+0000..U+001F, U+007F, U+0080..U+009F); none when
// it holds none. A path or file name from a client that holds one is refused before any
// check of its text: a NUL would end it early for the file system.
std::optional<char32_t> mcpControlCharacterIn(std::string_view text);
// The refusal's text for such a path: "<what> holds a control character (U+0000): " and the
// path with each control character written as \u and four hex digits.
std::string mcpControlCharacterMessage(const std::string& what, std::string_view text);

}  // namespace kestrune::mcp
