/*
 * Checks the argument clean-up, the tool descriptors, the registry's call path and the resource
 * registry against exact values. The registry tests share a fixture whose small tools and edit
 * guard write into its members, so a test can tell which tools ran, what the guard was asked and
 * which arguments arrived. Refusals are told apart by how they come: a thrown McpError with its
 * code, or a tool result with isError set. Several checks compare dumped JSON, so member order
 * counts.
 */
#include "app/mcp/mcp_tools.h"

#include <gtest/gtest.h>

#include "app/mcp/mcp_fixtures_test.h"
#include "app/mcp/mcp_resources.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

using testing::makeTool;
using toolkit::testing::await;

McpJson schemaWithRequired(const McpJson& required) {
  McpJson s = McpJson::object();
  s["type"] = "object";
  s["required"] = required;
  return s;
}

TEST(McpToolArgs, BlankOptionalArgumentsAreDropped) {
  struct Case {
    const char* value;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"null", true},     {R"("")", true},       {R"("  \t\n")", true}, {"{}", true},
      {"[]", true},       {"[0, 0.0, 0]", true}, {R"(" x ")", false},   {"[0, 1]", false},
      {"[0, \"0\"]", false}, {"0", false},      {"false", false},      {R"({"a":null})", false},
  };
  // The member under test sits between two that stay, so the dump also shows that the survivors
  // keep their order. The schema is an empty object, which leaves `v` optional.
  for (const Case& c : cases) {
    McpJson args = McpJson::object();
    args["first"] = 1;
    args["v"] = toolkit::parseJsonText<McpJson>(c.value);
    args["last"] = "z";
    McpArgs out = withoutBlankOptionalArgs(McpJson::object(), makeMcpArgs(args));
    EXPECT_EQ(!out->contains("v"), c.dropped) << c.value;
    if (c.dropped) {
      EXPECT_EQ(out->dump(), R"({"first":1,"last":"z"})") << c.value;
    }
  }
}

TEST(McpToolArgs, RequiredStayAndAnUntouchedMapIsTheSameMap) {
  const McpArgs args = makeMcpArgs(toolkit::parseJsonText<McpJson>(R"({"path":"   ","n":0})"));
  // McpArgs is a shared_ptr, so this compares addresses: equal content in a new object would fail.
  EXPECT_EQ(withoutBlankOptionalArgs(schemaWithRequired(McpJson::array({"path"})), args), args);
  EXPECT_EQ(withoutBlankOptionalArgs(McpJson::object(), args)->dump(), R"({"n":0})");
  // Only string members of a "required" list count; any other form means all optional.
  EXPECT_EQ(withoutBlankOptionalArgs(schemaWithRequired(McpJson::array({5, "x"})), args)->dump(), R"({"n":0})");
  EXPECT_EQ(withoutBlankOptionalArgs(schemaWithRequired("path"), args)->dump(), R"({"n":0})");
  // Zero and false are not blank, so even with no required members nothing is dropped and the same
  // pointer returns.
  const McpArgs clean = makeMcpArgs(toolkit::parseJsonText<McpJson>(R"({"n":0,"b":false})"));
  EXPECT_EQ(withoutBlankOptionalArgs(McpJson::object(), clean), clean);
}

TEST(McpToolDescribe, ReadOnlyHintAndMemberOrder) {
  struct Case {
    bool edits, writesFiles, sideEffects, destructive;
    bool readOnly;
  };
  // After the all-false row, four rows set one flag each, so a flag left out of readOnlyHint()
  // fails on its own row.
  const std::vector<Case> cases = {
      {false, false, false, false, true}, {true, false, false, false, false}, {false, true, false, false, false},
      {false, false, true, false, false}, {false, false, false, true, false}, {true, true, false, true, false},
  };
  for (const Case& c : cases) {
    McpTool t = makeTool("t", [](const McpArgs&, const Localizer&) { return McpJson(); });
    t.edits = c.edits;
    t.writesFiles = c.writesFiles;
    t.sideEffects = c.sideEffects;
    t.destructiveHint = c.destructive;
    EXPECT_EQ(t.readOnlyHint(), c.readOnly);
    EXPECT_EQ(t.describe()["annotations"]["readOnlyHint"], c.readOnly);
  }
  McpTool t = makeTool("save", [](const McpArgs&, const Localizer&) { return McpJson(); });
  t.description = "Saves.";
  t.inputSchema = toolkit::parseJsonText<McpJson>(R"({"type":"object","properties":{}})");
  t.destructiveHint = true;
  t.idempotentHint = true;
  EXPECT_EQ(t.describe().dump(),
            R"({"name":"save","description":"Saves.","inputSchema":{"type":"object","properties":{}},)"
            R"("annotations":{"readOnlyHint":false,"destructiveHint":true,"openWorldHint":false,"idempotentHint":true}})");
  EXPECT_EQ(toString(McpPageLockRule::exempt), "McpPageLockRule.exempt");
}

// The tools and the guard built by registry() capture `this` and write into the members below, so
// a registry must not be called once its fixture is gone. The records add up over a whole test;
// gtest makes a new fixture for the next one.
class McpToolRegistryTest : public ::testing::Test {
 protected:
  McpToolRegistry registry(std::optional<std::string> guardReason, McpPageLockCheck pageLock = {}) {
    auto tool = [this](std::string name, bool edits, bool requireDocument, McpPageLockRule rule) {
      McpTool t = makeTool(name, [this, name](const McpArgs& args, const Localizer&) {
        ran.push_back(name);
        received = args;
        return mcpToolResult(name);
      });
      t.edits = edits;
      t.requireDocument = requireDocument;
      t.pageLock = rule;
      return t;
    };
    // The four tools separate the conditions: `read` needs a document but does not edit, so the
    // guard must not be asked; `edit` and `edit_exempt` differ in requireDocument and in the
    // page-lock rule; `Read` differs from `read` only by case in its name, for the exact lookup.
    std::vector<McpTool> tools = {
        tool("read", false, true, McpPageLockRule::gated),
        tool("edit", true, false, McpPageLockRule::gated),
        tool("edit_exempt", true, true, McpPageLockRule::exempt),
        tool("Read", false, false, McpPageLockRule::gated),
    };
    return McpToolRegistry(
        std::move(tools),
        [this, guardReason](bool requireDocument) {
          guardAsked.push_back(requireDocument);
          return guardReason;
        },
        std::move(pageLock));
  }

  // A refusal or failure inside the task comes out here as an exception, which the try blocks and
  // EXPECT_THROW rely on.
  McpJson call(const McpToolRegistry& r, const std::string& name, McpArgs args = makeMcpArgs({})) {
    return await(r.call(name, std::move(args), Localizer::english()));
  }

  std::vector<std::string> ran;
  std::vector<bool> guardAsked;
  McpArgs received;
};

TEST_F(McpToolRegistryTest, LookupIsExactAndUnknownToolsAreJsonRpcErrors) {
  McpToolRegistry r = registry(std::nullopt);
  EXPECT_EQ(call(r, "Read")["content"][0]["text"], "Read");
  try {
    call(r, "READ");
    FAIL() << "an unknown tool must throw";
  } catch (const McpError& e) {
    EXPECT_EQ(e.code(), -32601);
    EXPECT_EQ(e.message(), "unknown tool: READ");
  }
  // The failed lookup must not have reached `read` or `Read`, so two calls leave one run on
  // record.
  EXPECT_EQ(ran, std::vector<std::string>{"Read"});
}

TEST_F(McpToolRegistryTest, EditGuardRefusesEditingToolsOnly) {
  McpToolRegistry r = registry("a brush stroke is still encoding");
  EXPECT_EQ(call(r, "read")["content"][0]["text"], "read");
  EXPECT_TRUE(guardAsked.empty());
  // The page-lock exemption gives no way past the edit guard, so `edit_exempt` is refused as well.
  for (const char* name : {"edit", "edit_exempt"}) {
    try {
      call(r, name);
      FAIL() << name << " must be refused";
    } catch (const McpError& e) {
      EXPECT_EQ(e.code(), -32001);
      EXPECT_EQ(e.message(), "a brush stroke is still encoding");
    }
  }
  EXPECT_EQ(guardAsked, (std::vector<bool>{false, true}));  // each tool's own requireDocument
  EXPECT_EQ(ran, std::vector<std::string>{"read"});
}

TEST_F(McpToolRegistryTest, PageLockCheckRefusesGatedEditsWithAToolResult) {
  std::vector<McpPageLockRule> asked;
  // This check refuses whatever it is asked, so a tool that runs proves that it was not consulted.
  McpToolRegistry r = registry(std::nullopt, [&](McpPageLockRule rule) -> std::optional<std::string> {
    asked.push_back(rule);
    return "the page is locked";
  });
  EXPECT_EQ(call(r, "edit").dump(), R"({"content":[{"type":"text","text":"the page is locked"}],"isError":true})");
  EXPECT_EQ(call(r, "edit_exempt")["content"][0]["text"], "edit_exempt");
  EXPECT_EQ(call(r, "read")["content"][0]["text"], "read");
  // One entry from three calls: `edit_exempt` skips the check by its rule, and `read` because it
  // does not edit.
  EXPECT_EQ(asked, std::vector<McpPageLockRule>{McpPageLockRule::gated});
  EXPECT_EQ(ran, (std::vector<std::string>{"edit_exempt", "read"}));
}

TEST_F(McpToolRegistryTest, HandlerGetsCleanedArgumentsOrTheVeryMap) {
  McpToolRegistry r = registry(std::nullopt);
  const McpArgs clean = makeMcpArgs(toolkit::parseJsonText<McpJson>(R"({"path":"/a"})"));
  call(r, "read", clean);
  EXPECT_EQ(received, clean);
  // Blank text and a list of zeros are both dropped, which leaves an empty object and not null.
  call(r, "read", makeMcpArgs(toolkit::parseJsonText<McpJson>(R"({"path":"  ","size":[0,0,0]})")));
  EXPECT_EQ(received->dump(), "{}");
}

TEST_F(McpToolRegistryTest, HandlerFailureTravelsOn) {
  McpTool failing;
  failing.name = "fail";
  failing.handler = [](McpArgs, Localizer) -> QCoro::Task<McpJson> {
    throw std::runtime_error("disk full");
    // Never reached, but the co_return makes the lambda a coroutine, so the exception goes into
    // the task instead of leaving the handler call directly.
    co_return McpJson();
  };
  McpToolRegistry r({failing}, {});
  EXPECT_THROW(call(r, "fail"), std::runtime_error);
}

TEST(McpResources, EmptyRegistryAndLookup) {
  McpResourceRegistry empty;
  EXPECT_EQ(empty.describe().dump(), "[]");
  try {
    empty.read("vellicor://x");
    FAIL();
  } catch (const McpError& e) {
    EXPECT_EQ(e.code(), -32601);
    EXPECT_EQ(e.message(), "unknown resource: vellicor://x. Call resources/list for what exists.");
  }
  // Counts fetches of the body: describe() runs before read(), so a final count of 1 shows that
  // listing does not fetch the text.
  int reads = 0;
  McpResourceRegistry one({{"vellicor://a", "A", "the a", "text/plain", [&] {
                              ++reads;
                              return std::string("body");
                            }}});
  EXPECT_EQ(one.describe().dump(), R"([{"uri":"vellicor://a","name":"A","description":"the a","mimeType":"text/plain"}])");
  EXPECT_EQ(one.read("vellicor://a").dump(),
            R"({"contents":[{"uri":"vellicor://a","mimeType":"text/plain","text":"body"}]})");
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace kestrune::mcp
