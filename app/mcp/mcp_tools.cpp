/*
 * Runs the tools an MCP client can call and turns them into list descriptors. A call finds its
 * tool by exact name, passes the edit guard and the page-lock check if the tool edits, loses its
 * blank optional arguments and then reaches the handler, whose result comes back unchanged.
 * Arguments travel as a shared pointer to const JSON, so the clean-up can hand back the pointer it
 * was given. The argument readers and control-character helpers are free functions that share no
 * state with the registry.
 */
#include "app/mcp/mcp_tools.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "app/core/json_bounded.h"

namespace kestrune::mcp {

McpArgs makeMcpArgs(McpJson object) {
  // Anything but an object, null included, becomes an empty object, so the members can be iterated
  // without a kind check.
  return std::make_shared<const McpJson>(object.is_object() ? std::move(object) : McpJson::object());
}

std::string toString(McpPageLockRule rule) {
  return rule == McpPageLockRule::gated ? "McpPageLockRule.gated" : "McpPageLockRule.exempt";
}

// One set flag among the four is enough to lose the hint: a tool that only writes files is not
// read-only even with `edits` false.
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

// An unknown name counts as not long, which leaves the error for it to call().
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
  // The guard refuses by exception, the page lock by a result flagged as an error; the handler
  // runs in neither case. A tool with `edits` false skips both, whatever its pageLock says, and an
  // empty guard or check function lets the call through.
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
  // Null arguments are replaced first, since withoutBlankOptionalArgs hands a null pointer
  // straight back.
  McpArgs cleaned = withoutBlankOptionalArgs(tool.inputSchema, arguments ? arguments : makeMcpArgs({}));
  // With both handlers set the long one wins; with neither, this throws before an empty
  // std::function is called.
  if (!tool.handler && !tool.longHandler) throw std::runtime_error("tool " + tool.name + " has no handler");
  // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
  QCoro::Task<McpJson> running = tool.longHandler ? tool.longHandler(std::move(cleaned), localizer, std::move(progress))
                                                  : tool.handler(std::move(cleaned), localizer);
  McpJson result = co_await std::move(running);
  co_return result;
}

namespace {

// Blank depends on the kind: 0 and false are values and stay, while [0, 0.0, 0] is blank and [0,
// 1] is not. An empty list is blank too, because all_of over no elements is true.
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
  // The first pass stops at the first member to drop; without one the caller gets its own pointer
  // back and nothing is copied.
  bool any = false;
  for (auto it = arguments->begin(); it != arguments->end(); ++it) {
    if (droppable(it.key(), it.value())) {
      any = true;
      break;
    }
  }
  if (!any) return arguments;
  McpJson kept = McpJson::object();
  for (auto it = arguments->begin(); it != arguments->end(); ++it) {
    if (!droppable(it.key(), it.value())) appendNewMember(kept, it.key(), it.value());
  }
  return makeMcpArgs(std::move(kept));
}

McpError mcpInvalidArgument(const std::string& message) { return McpError(-32602, message); }

// Returns a copy, and null also for null or non-object arguments, so an absent member and an
// explicit null look the same to the typed readers below.
McpJson mcpArgument(const McpArgs& arguments, const std::string& name) {
  if (!arguments || !arguments->is_object()) return McpJson();
  const auto it = arguments->find(name);
  return it == arguments->end() ? McpJson() : *it;
}

std::optional<std::string> mcpTextArgument(const McpArgs& arguments, const std::string& name) {
  const McpJson value = mcpArgument(arguments, name);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw mcpInvalidArgument(name + " must be a string");
  return value.get<std::string>();
}

std::optional<double> mcpNumberArgument(const McpArgs& arguments, const std::string& name) {
  const McpJson value = mcpArgument(arguments, name);
  if (value.is_null()) return std::nullopt;
  // Text is not converted: 5 is read as 5.0, but "5" throws.
  if (!value.is_number()) throw mcpInvalidArgument(name + " must be a number");
  return value.get<double>();
}

namespace {

// The control character at `at` and its length in bytes; none when there is none there.
std::optional<std::pair<char32_t, std::size_t>> controlAt(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x20 || c == 0x7F) return std::make_pair(char32_t(c), std::size_t(1));
  // U+0080..U+009F are C2 80..C2 9F in UTF-8.
  if (c == 0xC2 && at + 1 < text.size()) {
    // A C2 lead byte alone is no control: C2 85 gives U+0085 with length 2, while C2 A0 lies past
    // the range and gives none, as does a C2 that ends the text.
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return std::make_pair(char32_t(next), std::size_t(2));
  }
  return std::nullopt;
}

std::string codePointText(char32_t c, const char* prefix) {
  char out[16];
  std::snprintf(out, sizeof out, "%s%04X", prefix, static_cast<unsigned>(c));
  return out;
}

}  // namespace

std::optional<char32_t> mcpControlCharacterIn(std::string_view text) {
  // Single-byte steps are enough: in valid UTF-8 a C2 is only ever a lead byte, so the tail of
  // another character cannot match.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const auto control = controlAt(text, i)) return control->first;
  }
  return std::nullopt;
}

std::string mcpControlCharacterMessage(const std::string& what, std::string_view text) {
  std::string shown;
  std::optional<char32_t> first;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto control = controlAt(text, i)) {
      if (!first) first = control->first;
      shown += codePointText(control->first, "\\u");
      i += control->second;
    } else {
      shown += text[i++];
    }
  }
  return what + " holds a control character (" + codePointText(first.value_or(0), "U+") + "): " + shown;
}

}  // namespace kestrune::mcp
