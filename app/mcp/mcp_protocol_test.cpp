/*
 * Pins down the JSON that the protocol helpers produce and which inputs count as a request. Most
 * results are compared as dumped text rather than as values, so a change of member order fails as
 * well as a change of content. Inputs written as JSON text go through the toolkit's parser first,
 * as parseMcpRequest takes a parsed value.
 */
#include "app/mcp/mcp_protocol.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

TEST(McpProtocol, EnvelopesKeepTheirMemberOrderAndEchoIds) {
  struct Case {
    std::optional<McpJson> id;
    std::string result;
    std::string error;
  };
  // Id 0 stands beside the missing id to show that a zero is echoed as 0 and not taken for an
  // absent id, which is sent as null.
  const std::vector<Case> cases = {
      {McpJson("a"), R"({"jsonrpc":"2.0","id":"a","result":{"x":1}})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"m"}})"},
      {McpJson(0), R"({"jsonrpc":"2.0","id":0,"result":{"x":1}})",
       R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"m"}})"},
      {std::nullopt, R"({"jsonrpc":"2.0","id":null,"result":{"x":1}})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"m"}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mcpResult(c.id, McpJson::object({{"x", 1}})).dump(), c.result);
    EXPECT_EQ(mcpErrorResponse(c.id, -32601, "m").dump(), c.error);
  }
}

TEST(McpProtocol, ParseRequestAcceptsOnlyObjectsWithAMethod) {
  struct Case {
    const char* body;
    bool request;
  };
  // The second case shows that the "jsonrpc" member is not checked: "1.0" is accepted like a
  // missing one. An array holding a valid request is still no request.
  const std::vector<Case> cases = {
      {R"({"method":"ping"})", true},        {R"({"method":"ping","jsonrpc":"1.0"})", true},
      {R"({})", false},                      {R"({"method":""})", false},
      {R"({"method":5})", false},            {R"("ping")", false},
      {R"([{"method":"ping"}])", false},     {R"(null)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseMcpRequest(toolkit::parseJsonText<McpJson>(c.body)).has_value(), c.request) << c.body;
  }

  auto r =
      parseMcpRequest(toolkit::parseJsonText<McpJson>(R"({"id":"7","method":"tools/call","params":{"name":"x"}})"));
  ASSERT_TRUE(r);
  // The id stays the string "7"; turning it into the number 7 would fail here.
  EXPECT_EQ(*r->id, McpJson("7"));
  EXPECT_EQ(r->method, "tools/call");
  EXPECT_EQ(r->params.dump(), R"({"name":"x"})");

  // Two lenient readings in one request: a null id becomes no id, and array params are replaced by
  // an empty object instead of making the request invalid.
  auto notification = parseMcpRequest(toolkit::parseJsonText<McpJson>(R"({"id":null,"method":"ping","params":[1]})"));
  ASSERT_TRUE(notification);
  EXPECT_FALSE(notification->id);
  EXPECT_TRUE(notification->params.is_object());
  EXPECT_TRUE(notification->params.empty());
}

TEST(McpProtocol, McpErrorTextNamesCodeAndMessage) {
  McpError e(-32001, "no document is open");
  // what() carries the code for logs, while message() below stays free of it because that is the
  // text sent to the client.
  EXPECT_STREQ(e.what(), "McpError(-32001): no document is open");
  EXPECT_EQ(e.code(), -32001);
  EXPECT_EQ(e.message(), "no document is open");
}

TEST(McpProtocol, ToolResultShapes) {
  EXPECT_EQ(mcpToolResult("hi").dump(), R"({"content":[{"type":"text","text":"hi"}]})");
  // "isError" appears when true and is left out when false, as the line above shows.
  EXPECT_EQ(mcpToolResult("no", true).dump(), R"({"content":[{"type":"text","text":"no"}],"isError":true})");

  const McpJson map = toolkit::parseJsonText<McpJson>(R"({"b":1,"a":[true]})");
  const McpJson fromMap = mcpJsonToolResult(map);
  EXPECT_EQ(fromMap["content"][0]["text"], map.dump(2));
  EXPECT_EQ(fromMap["structuredContent"], map);
  EXPECT_FALSE(fromMap.contains("isError"));

  // A list has no "structuredContent"; its indented text is all the client gets, here with the
  // error flag set as well.
  const McpJson fromList = mcpJsonToolResult(McpJson::array({1, 2}), true);
  EXPECT_EQ(fromList.dump(), R"({"content":[{"type":"text","text":"[\n  1,\n  2\n]"}],"isError":true})");
}

TEST(McpProtocol, CodedErrorSetsCodeAndMessageInTheirPlaces) {
  EXPECT_EQ(mcpCodedErrorResult("no project", "no_project").dump(),
            R"({"content":[{"type":"text","text":"no project"}],"isError":true,)"
            R"("structuredContent":{"code":"no_project","message":"no project"}})");
  // A detail named "code" keeps its place and takes the new value.
  const McpJson details = toolkit::parseJsonText<McpJson>(R"({"code":"old","path":"/x"})");
  // "code" stays first with its new value, "path" is untouched, and "message", which the details
  // lacked, is appended last.
  EXPECT_EQ(mcpCodedErrorResult("bad", "bad_path", details)["structuredContent"].dump(),
            R"({"code":"bad_path","path":"/x","message":"bad"})");
}

}  // namespace
}  // namespace kestrune::mcp
