/*
 * Keeps the list of MCP tools, describes them to clients and runs a call by name. A call finds the
 * tool, passes an editing tool through the edit guard and then the page lock check, drops blank
 * optional arguments, and awaits the tool's handler. The registry holds its tools and both checks
 * from construction on, and its methods are const. Arguments travel as a shared pointer to const
 * JSON, so cleaning them builds a new object and leaves the caller's as it was.
 */
#include "app/services/mcp/mcp_tools.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/core/json_bounded.h"

namespace kestrune::mcp {

// Anything that is not an object, null included, becomes an empty object, so handlers can look up
// members without testing the type first.
McpArgs makeMcpArgs(McpJson object) {
  return std::make_shared<const McpJson>(object.is_object() ? std::move(object) : McpJson::object());
}

std::string toString(McpPageLockRule rule) {
  return rule == McpPageLockRule::gated ? "McpPageLockRule.gated" : "McpPageLockRule.exempt";
}

// Derived from the other flags, so the hint cannot contradict them: a single edit, file write,
// side effect or destructive mark makes it false.
bool McpTool::readOnlyHint() const {
  if (edits || writesFiles || sideEffects) return false;
  return !destructiveHint;
}

McpJson McpTool::describe() const {
  McpJson annotations = McpJson::object();
  annotations["readOnlyHint"] = readOnlyHint();
  annotations["destructiveHint"] = destructiveHint;
  annotations["openWorldHint"] = openWorldHint;
  annotations["idempotentHint"] = idempotentHint;
  McpJson d = McpJson::object();
  d["name"] = name;
  d["description"] = description;
  d["inputSchema"] = inputSchema;
  d["annotations"] = std::move(annotations);
  return d;
}

McpToolRegistry::McpToolRegistry(std::vector<McpTool> tools, McpEditGuard editGuard,
                                 McpPageLockCheck pageLockCheck)
    : tools_(std::move(tools)), editGuard_(std::move(editGuard)), pageLockCheck_(std::move(pageLockCheck)) {}

McpJson McpToolRegistry::describe() const {
  McpJson list = McpJson::array();
  for (const McpTool& tool : tools_) list.push_back(tool.describe());
  return list;
}

// An unknown name gives false here, while call throws for it.
bool McpToolRegistry::isLong(const std::string& name) const {
  auto it = std::find_if(tools_.begin(), tools_.end(), [&](const McpTool& t) { return t.name == name; });
  return it != tools_.end() && it->longHandler;
}

QCoro::Task<McpJson> McpToolRegistry::call(std::string name, McpArgs arguments, Localizer localizer,
                                           McpProgress progress) const {
  auto it = std::find_if(tools_.begin(), tools_.end(), [&](const McpTool& t) { return t.name == name; });
  if (it == tools_.end()) throw McpError(-32601, "unknown tool: " + name);
  // A copy: the handler may outlive a registry that is replaced while it works.
  const McpTool tool = *it;
  // Only tools marked as edits meet these two checks. The guard's refusal is thrown as a protocol
  // error; the page lock's refusal comes back as a tool result flagged as an error.
  if (tool.edits) {
    if (editGuard_) {
      if (std::optional<std::string> reason = editGuard_(tool.requireDocument)) throw McpError(-32001, *reason);
    }
    if (tool.pageLock != McpPageLockRule::exempt && pageLockCheck_) {
      if (std::optional<std::string> refusal = pageLockCheck_(tool.pageLock)) {
        co_return mcpToolResult(*refusal, true);
      }
    }
  }
  // Null arguments are replaced by an empty object before the cleaning, so the handler gets an
  // object either way.
  McpArgs cleaned = withoutBlankOptionalArgs(tool.inputSchema, arguments ? arguments : makeMcpArgs({}));
  // The long handler wins when both are set, and it alone receives the progress callback.
  if (!tool.handler && !tool.longHandler) throw std::runtime_error("tool " + tool.name + " has no handler");
  // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
  QCoro::Task<McpJson> running = tool.longHandler ? tool.longHandler(std::move(cleaned), localizer, std::move(progress))
                                                  : tool.handler(std::move(cleaned), localizer);
  McpJson result = co_await std::move(running);
  co_return result;
}

namespace {

// Blank means null, whitespace-only text, an empty object, or an array that is empty or holds only
// zeros: [0, 0] is blank, [0, 1] is not. A bare 0 or false is a real value and stays.
bool isBlank(const McpJson& value) {
  if (value.is_null()) return true;
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
  }
  if (value.is_object()) return value.empty();
  if (value.is_array()) {
    return std::all_of(value.begin(), value.end(),
                       [](const McpJson& e) { return e.is_number() && e.get<double>() == 0.0; });
  }
  return false;
}

}  // namespace

// Looks at top-level members only. With "title" optional, {"title": " ", "count": 0} becomes
// {"count": 0}; if the schema requires "title", the blank text stays for the handler to judge.
McpArgs withoutBlankOptionalArgs(const McpJson& schema, const McpArgs& arguments) {
  if (!arguments) return arguments;
  std::set<std::string> required;
  if (schema.is_object()) {
    if (auto r = schema.find("required"); r != schema.end() && r->is_array()) {
      for (const McpJson& name : *r) {
        if (name.is_string()) required.insert(name.get<std::string>());
      }
    }
  }
  auto droppable = [&](const std::string& key, const McpJson& value) {
    return required.count(key) == 0 && isBlank(value);
  };
  bool any = false;
  for (auto it = arguments->begin(); it != arguments->end(); ++it) {
    if (droppable(it.key(), it.value())) {
      any = true;
      break;
    }
  }
  // With nothing to drop the same pointer goes back, which spares a copy of the arguments.
  if (!any) return arguments;
  McpJson kept = McpJson::object();
  for (auto it = arguments->begin(); it != arguments->end(); ++it) {
    if (!droppable(it.key(), it.value())) appendNewMember(kept, it.key(), it.value());
  }
  return makeMcpArgs(std::move(kept));
}

}  // namespace kestrune::mcp
