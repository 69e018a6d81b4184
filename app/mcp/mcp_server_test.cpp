/*
 * Drives a live MCP server over HTTP on the loopback address and checks its status codes, exact
 * bodies, tool order, event streams, deadlines and restarts. The fixture registers small tools,
 * several of which note their runs in `ran`, starts the server on a free port and keeps the url
 * and token for the test. Requests go through curl when a whole answer is enough, and through raw
 * sockets when a test must decide when bytes arrive or keep several requests open. Raw-socket
 * tests then pump until a condition holds, so their order of steps matters. Tests that need other
 * limits close the first server and start another, and two plain tests check the bearer and Accept
 * header functions directly.
 */
#include "app/mcp/mcp_server.h"

#include <QFile>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <ctime>

#include "app/mcp/mcp_fixtures_test.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/timers.h"
#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"

namespace kestrune::mcp {
namespace {

using testing::HttpAnswer;
using testing::makeTool;
using testing::postJson;
using testing::runCurl;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// A server on a free port with a few tools whose runs are recorded.
class McpServerTest : public ::testing::Test {
 protected:
  // Each test begins with the default limits. A test that needs others calls server->close() and
  // then startServer() again, which replaces the server, url and token.
  void SetUp() override { startServer({}); }
  void TearDown() override {
    // The check covers a start that failed before `server` was assigned.
    if (server) server->close();
  }

  // Builds a fresh set of tools and a new server, then refreshes `url` and `token`, so anything
  // derived from the old values must be built again after a restart. `ran` and `renderGo` are not
  // cleared here. A fatal assertion leaves just this function: after a failed restart inside a
  // test, url and token still hold the earlier server's values.
  void startServer(McpHttpLimits limits) {
    std::vector<McpTool> tools;
    // Hands back the arguments as the handler received them and whether its lookups were English,
    // so a test can see what the server did to a call before the tool ran.
    tools.push_back(makeTool("echo", [this](const McpArgs& args, const Localizer& localizer) {
      ran.push_back("echo");
      McpJson seen = McpJson::object();
      seen["args"] = *args;
      seen["english"] = localizer.isEnglish();
      return mcpJsonToolResult(seen);
    }));
    McpTool slow;
    slow.name = "slow";
    // The arguments are taken by value because the coroutine outlives the call that starts it.
    // `this` is read through the closure again after the delay, so the closure must live until the
    // coroutine ends.
    slow.handler = [this](McpArgs args, Localizer) -> QCoro::Task<McpJson> {
      // A call without `who` is recorded as "?".
      const std::string who = (*args).value("who", std::string("?"));
      ran.push_back("start " + who);
      // The gap between "start" and "end" gives other requests time to arrive while this one
      // works. If two calls overlapped, their entries in `ran` would interleave.
      co_await toolkit::delay(std::chrono::milliseconds(400));
      ran.push_back("end " + who);
      co_return mcpToolResult(who);
    };
    tools.push_back(slow);
    // A long tool: it reports one step, waits for the test's go, reports the second and ends.
    McpTool longTool;
    longTool.name = "render";
    // The tool cannot end by itself: it stays suspended until a test completes `renderGo`. That
    // lets a test look at the server for as long as it likes while a call is in progress.
    // `progress` may be empty, so it is checked before each report.
    longTool.longHandler = [this](McpArgs, Localizer, McpProgress progress) -> QCoro::Task<McpJson> {
      ran.push_back("render");
      if (progress) progress(1, 2);
      toolkit::Completer<int> go("long tool go");
      // Stored before the wait begins, so a test that sees `renderGo` filled knows the first step
      // was already reported. Completing the stored copy wakes the future taken from `go`.
      renderGo = go;
      QCoro::Task<int> waiting = go.future();
      co_await std::move(waiting);
      if (progress) progress(2, 2);
      co_return mcpToolResult("rendered");
    };
    tools.push_back(longTool);
    McpTool failing;
    failing.name = "fail";
    // The co_return after the throw is never reached, but it makes this lambda a coroutine.
    // Without it the exception would leave the call itself instead of travelling through the
    // returned task.
    failing.handler = [](McpArgs, Localizer) -> QCoro::Task<McpJson> {
      throw std::runtime_error("the disk is full");
      co_return McpJson();
    };
    tools.push_back(failing);
    McpTool guarded = makeTool("guarded", [this](const McpArgs&, const Localizer&) {
      ran.push_back("guarded");
      return mcpToolResult("ran");
    });
    // `requireDocument` is what the registry's guard below is asked about. The guard refuses such
    // a call, so "guarded" must never show up in `ran`.
    guarded.edits = true;
    guarded.requireDocument = true;
    tools.push_back(guarded);
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this tool succeeds but its result cannot
    // be written as JSON. The error table expects status 500 with no body for it.
    tools.push_back(makeTool("bad_text", [](const McpArgs&, const Localizer&) {
      return mcpToolResult(std::string("\xff\xfe"));
    }));
    // The guard's answer decides whether a call runs: a text refuses it and becomes the error
    // message, nullopt lets it through.
    McpToolRegistry registry(std::move(tools), [](bool requireDocument) -> std::optional<std::string> {
      if (requireDocument) return "no document is open";
      return std::nullopt;
    });
    // Port 0 asks the system for a free port, so test runs do not collide. The real number is
    // known after start(), which is why the url is read later.
    server = std::make_shared<McpServer>(std::move(registry), McpResourceRegistry(), 0, "vellicor");
    // Set before start() so that the limits hold from the first connection on.
    server->limits = limits;
    await(server->start());
    ASSERT_TRUE(server->listening());
    url = server->url();
    // A copy, not a view of the server's state: it keeps the old value when the server is stopped
    // and started again, which the restart test uses for comparison.
    token = *server->token();
  }

  // Sends with the url and token saved by the last startServer(). After a bare stop() and start()
  // on the same server it would still carry the old token.
  HttpAnswer post(const std::string& body) { return postJson(url, "Bearer " + token, body); }

  std::shared_ptr<McpServer> server;
  std::string url;
  std::string token;
  // The log of tool runs in the order they happened. Tests compare the whole list, so a run too
  // many fails them just as a missing one does.
  std::vector<std::string> ran;
  // Empty until "render" reaches its wait. A test that runs the tool more than once resets it
  // between calls, or it would take the previous completer for the new one.
  std::optional<toolkit::Completer<int>> renderGo;
};

TEST_F(McpServerTest, TokenAndAddress) {
  // The token is 43 characters of the URL-safe base64 alphabet without padding, so it goes into a
  // header without any quoting.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(server->port()) + "/mcp");
  EXPECT_NE(server->port(), 0);
  // A second start while listening keeps the token.
  await(server->start());
  EXPECT_EQ(*server->token(), token);
  // IPv4 loopback only.
  QTcpSocket v6;
  v6.connectToHost(QHostAddress(QHostAddress::LocalHostIPv6), static_cast<quint16>(server->port()));
  // The connection attempt must fail. If the server listened on the IPv6 loopback too, this would
  // connect within the second allowed.
  EXPECT_FALSE(v6.waitForConnected(1000));
}

// The sample token has 43 characters: 26 letters, 10 digits, 2 signs and 5 capitals. The refused
// headers vary one thing at a time: the case of the scheme, the number of spaces, one character
// more or less, and a wrong last or first character at the right length. A comparison that stopped
// early or looked at the length alone would accept one of them.
TEST(McpBearer, ExactPrefixLengthAndEveryCharacter) {
  const std::string token = "abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE";
  struct Case {
    std::optional<std::string> header;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"Bearer " + token, true},
      {std::nullopt, false},
      {"bearer " + token, false},
      {"BEARER " + token, false},
      {"Bearer  " + token, false},
      {"Bearer" + token, false},
      {"Bearer " + token + "F", false},
      {"Bearer " + token.substr(0, 42), false},
      {"Bearer " + token.substr(0, 42) + "F", false},
      {"Bearer F" + token.substr(1), false},
      {"Bearer ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mcpBearerMatches(token, c.header), c.ok) << c.header.value_or("<none>");
  // With no token there is nothing to match, so even a header with an empty credential must be
  // refused. Treating a missing token as an empty one would accept it.
  EXPECT_FALSE(mcpBearerMatches(std::nullopt, "Bearer "));
}

// Every row of the check order and of the error table, against the live server.
TEST_F(McpServerTest, CheckOrderAndErrorTable) {
  const std::string bearer = "Bearer " + token;
  QTemporaryDir dir;
  // The bytes C0 AF are not valid UTF-8. They go through a file because the curl arguments are
  // built as QString, which would replace such bytes on the way.
  const QString notUtf8 = dir.filePath("not-utf8.json");
  {
    // The inner scope closes the file, and so flushes it, before curl reads it.
    QFile f(notUtf8);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"id\":1,\"method\":\"p\xc0\xafng\"}");
  }
  // Stops short of "/mcp" so that each row can name its own target, including paths that do not
  // exist.
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());

  struct Row {
    std::string name;
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    std::optional<std::string> body;  // "@file" reads a file
    int status;
    std::string contentType;  // "" for none
    std::string expectedBody;
  };
  const std::string plain = "text/plain; charset=utf-8";
  const std::string json = "application/json; charset=utf-8";
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // The id is null although the ping in these rows carries id 1: a refused revision is reported
  // without the request's id, and as status 400 instead of 200.
  const std::string unsupportedRevision =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"MCP-Protocol-Version names a revision this )"
      R"(server does not speak: it speaks 2025-06-18"}})";
  // Several rows break two rules at once, and the status shows which check comes first. A foreign
  // origin on another path gives 403, not 404; GET without a token gives 405, not 401; an unknown
  // revision or an oversized header block without a token gives 401, not 400 or 431. Once a
  // request is well formed, errors about its method, parameters or tool come back with status 200
  // and the request's own id. A missing or null id makes it a notification: 202 with no body.
  const std::vector<Row> rows = {
      {"origin before everything", "POST", "/mcp", {"Origin: http://evil.example", "Authorization: " + bearer}, ping,
       403, plain, "origin not accepted"},
      {"origin on another path", "GET", "/elsewhere", {"Origin: null"}, std::nullopt, 403, plain, "origin not accepted"},
      {"trailing slash", "POST", "/mcp/", {"Authorization: " + bearer}, ping, 404, plain, "not found"},
      {"other path", "POST", "/", {"Authorization: " + bearer}, ping, 404, plain, "not found"},
      {"get without token", "GET", "/mcp", {}, std::nullopt, 405, plain, "sse not supported"},
      {"delete", "DELETE", "/mcp", {"Authorization: " + bearer}, std::nullopt, 405, plain, "use POST"},
      {"put without token", "PUT", "/mcp", {}, ping, 405, plain, "use POST"},
      {"no authorization", "POST", "/mcp", {}, ping, 401, plain, "unauthorized"},
      {"lower-case scheme", "POST", "/mcp", {"Authorization: bearer " + token}, ping, 401, plain, "unauthorized"},
      {"two spaces", "POST", "/mcp", {"Authorization: Bearer  " + token}, ping, 401, plain, "unauthorized"},
      {"one character more", "POST", "/mcp", {"Authorization: " + bearer + "A"}, ping, 401, plain, "unauthorized"},
      {"one character less", "POST", "/mcp", {"Authorization: " + bearer.substr(0, bearer.size() - 1)}, ping, 401,
       plain, "unauthorized"},
      {"last character differs", "POST", "/mcp",
       {"Authorization: " + bearer.substr(0, bearer.size() - 1) + (bearer.back() == 'A' ? "B" : "A")}, ping, 401,
       plain, "unauthorized"},
      {"other scheme", "POST", "/mcp", {"Authorization: Basic " + token}, ping, 401, plain, "unauthorized"},
      {"query string", "POST", "/mcp?session=1", {"Authorization: " + bearer}, ping, 200, json,
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"body not UTF-8", "POST", "/mcp", {"Authorization: " + bearer}, "@" + notUtf8.toStdString(), 500, "", ""},
      {"not JSON", "POST", "/mcp", {"Authorization: " + bearer}, "{\"id\":1,", 400, json,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"invalid JSON"}})"},
      {"batch", "POST", "/mcp", {"Authorization: " + bearer}, "[" + ping + "]", 400, json,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"batched requests are not accepted"}})"},
      {"empty object", "POST", "/mcp", {"Authorization: " + bearer}, "{}", 400, json,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"not a request"}})"},
      {"empty method", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":1,"method":""})", 400, json,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"not a request"}})"},
      {"number method", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":1,"method":5})", 400, json,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"not a request"}})"},
      {"notification", "POST", "/mcp", {"Authorization: " + bearer}, R"({"method":"notifications/initialized"})",
       202, "", ""},
      {"null id runs nothing", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":null,"method":"tools/call","params":{"name":"echo"}})", 202, "", ""},
      {"unknown method", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":1,"method":"tools/run"})", 200, json,
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"unknown method: tools/run"}})"},
      {"string id", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":"x-1","method":"ping"})", 200, json,
       R"({"jsonrpc":"2.0","id":"x-1","result":{}})"},
      {"zero id", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":0,"method":"ping"})", 200, json,
       R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      {"call without name", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":2,"method":"tools/call","params":{"arguments":{}}})", 200, json,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"name is required"}})"},
      {"call with a number name", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":2,"method":"tools/call","params":{"name":7}})", 200, json,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"name is required"}})"},
      {"unknown tool", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":2,"method":"tools/call","params":{"name":"Echo"}})", 200, json,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"unknown tool: Echo"}})"},
      {"read without uri", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":3,"method":"resources/read"})", 200,
       json, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"uri is required"}})"},
      {"unknown resource", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":3,"method":"resources/read","params":{"uri":"vellicor://x"}})", 200, json,
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"unknown resource: vellicor://x. Call resources/list for what exists."}})"},
      {"resource list", "POST", "/mcp", {"Authorization: " + bearer}, R"({"id":3,"method":"resources/list"})", 200,
       json, R"({"jsonrpc":"2.0","id":3,"result":{"resources":[]}})"},
      {"resource templates", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":3,"method":"resources/templates/list"})", 200, json,
       R"({"jsonrpc":"2.0","id":3,"result":{"resourceTemplates":[]}})"},
      // The revision a request names: the announced one and the one a request without the
      // header speaks are served; any other is a bad request, after the token.
      {"announced revision", "POST", "/mcp", {"Authorization: " + bearer, "MCP-Protocol-Version: 2025-06-18"}, ping,
       200, json, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"default revision", "POST", "/mcp", {"Authorization: " + bearer, "MCP-Protocol-Version: 2025-03-26"}, ping,
       200, json, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"unknown revision", "POST", "/mcp", {"Authorization: " + bearer, "MCP-Protocol-Version: 1999-01-01"}, ping,
       400, json, unsupportedRevision},
      {"revision not spoken", "POST", "/mcp", {"Authorization: " + bearer, "MCP-Protocol-Version: 2024-11-05"}, ping,
       400, json, unsupportedRevision},
      {"empty revision", "POST", "/mcp", {"Authorization: " + bearer, "MCP-Protocol-Version;"}, ping, 400, json,
       unsupportedRevision},
      {"revision with spaces inside", "POST", "/mcp", {"Authorization: " + bearer, "MCP-Protocol-Version: 2025 06 18"},
       ping, 400, json, unsupportedRevision},
      {"unknown revision, no token", "POST", "/mcp", {"MCP-Protocol-Version: 1999-01-01"}, ping, 401, plain,
       "unauthorized"},
      {"unknown revision, notification", "POST", "/mcp",
       {"Authorization: " + bearer, "MCP-Protocol-Version: 1999-01-01"}, R"({"method":"notifications/initialized"})",
       400, json, unsupportedRevision},
      {"guard refusal", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":4,"method":"tools/call","params":{"name":"guarded"}})", 200, json,
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32001,"message":"no document is open"}})"},
      {"handler failure", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":5,"method":"tools/call","params":{"name":"fail"}})", 200, json,
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32603,"message":"the disk is full"}})"},
      {"result not encodable", "POST", "/mcp", {"Authorization: " + bearer},
       R"({"id":6,"method":"tools/call","params":{"name":"bad_text"}})", 500, "", ""},
      {"chunked body", "POST", "/mcp", {"Authorization: " + bearer, "Transfer-Encoding: chunked"},
       R"({"id":7,"method":"ping"})", 200, json, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {"header block too large", "POST", "/mcp", {"Authorization: " + bearer, "X-Pad: " + std::string(70000, 'p')},
       ping, 431, plain, "request header fields too large"},
      {"too large but no token", "POST", "/mcp", {"X-Pad: " + std::string(70000, 'p')}, ping, 401, plain,
       "unauthorized"},
  };

  // Each row is one curl run against the same server, so a row that upset the server would also
  // fail the rows after it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QStringList args{"-X", QString::fromStdString(row.method)};
    // A header written as "Name;" is curl's way to send it with an empty value, which the "empty
    // revision" row uses. "Name:" would leave the header out altogether.
    for (const std::string& h : row.headers) args << "-H" << QString::fromStdString(h);
    if (row.body) args << "--data-binary" << QString::fromStdString(*row.body);
    args << QString::fromStdString(base + row.target);
    const HttpAnswer a = runCurl(args);
    // Exit code 0 means curl got a complete HTTP answer, so even the refusals must be proper
    // responses and not dropped connections.
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.status, row.status);
    if (row.contentType.empty()) {
      // The header must be missing, not merely empty, when there is no body to describe.
      EXPECT_EQ(a.headers.count("content-type"), 0u);
    } else {
      // at() throws for a missing key, so the count is asked first and a missing header compares
      // as an empty text.
      EXPECT_EQ(a.headers.count("content-type") ? a.headers.at("content-type") : "", row.contentType);
    }
    EXPECT_EQ(a.body, row.expectedBody);
    // The challenge header belongs to status 401 alone, so every other row checks that it is
    // absent.
    EXPECT_EQ(a.headers.count("www-authenticate") ? a.headers.at("www-authenticate") : "",
              row.status == 401 ? "Bearer" : "");
  }
  // The "fail" and "bad_text" handlers do run but write nothing to `ran`. What the empty list
  // shows is that neither the echo call with a null id nor the guarded call reached its handler.
  EXPECT_TRUE(ran.empty()) << "no row runs a tool";
  // Serving went on after every failure.
  EXPECT_EQ(post(R"({"id":9,"method":"ping"})").status, 200);
}

TEST_F(McpServerTest, BodyOverTheLimitIsRefusedAfterTheToken) {
  QTemporaryDir dir;
  const QString big = dir.filePath("big.json");
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte past 8 MiB, 8,388,609 in all, to hit the default limit at its edge. Were the size
    // not checked first, a body of blanks would be refused as invalid JSON with 400 instead of
    // 413.
    f.write(QByteArray(8 * 1024 * 1024 + 1, ' '));
  }
  const QStringList body{"-X", "POST", "--data-binary", "@" + big};
  // Same body, wrong token: 401 shows that the token is judged before the size.
  HttpAnswer refused = runCurl(body + QStringList{"-H", "Authorization: Bearer x", QString::fromStdString(url)});
  EXPECT_EQ(refused.status, 401);
  HttpAnswer tooLarge =
      runCurl(body + QStringList{"-H", QString::fromStdString("Authorization: Bearer " + token), QString::fromStdString(url)});
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(tooLarge.body, "request too large");
  EXPECT_EQ(post(R"({"id":1,"method":"ping"})").status, 200);
}

// The client asks for a revision the server does not speak. The server answers with its own
// instead of an error, and the client has to decide whether to go on.
TEST_F(McpServerTest, HandshakeAndCatalogHash) {
  const HttpAnswer first = post(R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
  ASSERT_EQ(first.status, 200);
  const McpJson envelope = toolkit::parseJsonText<McpJson>(first.body);
  // A reference into `envelope`, which therefore has to stay alive for the rest of the test.
  const McpJson& h = envelope["result"];
  std::vector<std::string> keys;
  for (auto it = h.begin(); it != h.end(); ++it) keys.push_back(it.key());
  // The comparison includes the order of the keys, so moving a field in the handshake fails here
  // even when its value is unchanged.
  EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "buildVersion",
                                            "capabilityVersion", "toolCatalogHash", "instructions"}));
  EXPECT_EQ(h["protocolVersion"], "2025-06-18");
  EXPECT_EQ(h["capabilities"].dump(),
            R"({"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false}})");
  EXPECT_EQ(h["serverInfo"]["name"], "vellicor");
  EXPECT_EQ(h["serverInfo"]["version"], h["buildVersion"]);
  EXPECT_EQ(h["capabilityVersion"], "7");
  EXPECT_EQ(h["instructions"], kMcpInstructions);
  const std::string instructions = kMcpInstructions;
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 16);
  // The text must end with a full stop and one blank line. Both trailing newlines are part of the
  // 16 counted above.
  EXPECT_EQ(instructions.substr(instructions.size() - 3), ".\n\n");

  // The hash is over the very bytes that tools/list sends.
  const HttpAnswer list = post(R"({"id":2,"method":"tools/list"})");
  const std::string prefix = R"({"jsonrpc":"2.0","id":2,"result":{"tools":)";
  // rfind with position 0 looks at the start alone, so this is a "starts with" test. The slice
  // below depends on it.
  ASSERT_EQ(list.body.rfind(prefix, 0), 0u);
  ASSERT_EQ(list.body.substr(list.body.size() - 2), "}}");
  // Cuts out the tools array as sent: the prefix goes at the front, and the last two braces, which
  // close `result` and the envelope, go at the back. Hashing a parsed and rewritten copy would not
  // prove that the bytes themselves match.
  const std::string toolBytes = list.body.substr(prefix.size(), list.body.size() - prefix.size() - 2);
  EXPECT_EQ(h["toolCatalogHash"], sha256Hex(toolBytes));
  // Leaving out `params` gives the same bytes as asking for an old revision, so the handshake
  // depends on neither.
  EXPECT_EQ(post(R"({"id":1,"method":"initialize"})").body, first.body);

  // The hash moves with any descriptor.
  McpServer other(McpToolRegistry({makeTool("echo", [](const McpArgs&, const Localizer&) { return McpJson(); })}, {}),
                  McpResourceRegistry(), 0, "vellicor");
  McpServer changed(McpToolRegistry({makeTool("echo2", [](const McpArgs&, const Localizer&) { return McpJson(); })}, {}),
                    McpResourceRegistry(), 0, "vellicor");
  // The two servers differ by one character in a tool's name. Neither is started, because
  // handshake() can be asked without a listening port.
  EXPECT_NE(other.handshake()["toolCatalogHash"], changed.handshake()["toolCatalogHash"]);
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(McpServerTest, ToolsRunWithEnglishLookupsAndTheirArguments) {
  // The argument `b` holds just a space and counts as blank. The server drops it, so the tool sees
  // {"a":1} and nothing else.
  const HttpAnswer a = post(R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"a":1,"b":" "}}})");
  ASSERT_EQ(a.status, 200);
  const McpJson result = toolkit::parseJsonText<McpJson>(a.body)["result"];
  EXPECT_EQ(result["structuredContent"].dump(), R"({"args":{"a":1},"english":true})");
  // Outside a request the user's lookups are untouched.
  EXPECT_FALSE(Localizer::user().isEnglish());
}

TEST_F(McpServerTest, HandlerFailureWritesTheDebugLineWithTheStack) {
  std::vector<std::string> lines;
  const toolkit::LogLevel threshold = toolkit::Logger::threshold();
  toolkit::Logger::setThreshold(toolkit::LogLevel::fine);
  // The sink writes into a local vector through a reference, so it has to be taken out again
  // before the test can return. That is why it is reset ahead of the assertions, some of which
  // leave the function at once.
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const HttpAnswer a = post(R"({"id":1,"method":"tools/call","params":{"name":"fail"}})");
  toolkit::Logger::setSink({});
  toolkit::Logger::setThreshold(threshold);
  EXPECT_EQ(a.status, 200);
  // Exactly one line per failure, and the guard for reading lines[0] below.
  ASSERT_EQ(lines.size(), 1u);
  // The message and the first stack frame share one line. The next check asks for a second frame,
  // so a stack cut down to its top entry would fail.
  EXPECT_EQ(lines[0].rfind("[mcp] fine: tools/call failed: the disk is full #0 ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("#1 "), std::string::npos);
}

TEST_F(McpServerTest, TwoClientsAreServedOneAfterTheOtherInArrivalOrder) {
  // Held by pointer because a QTcpSocket can be neither copied nor moved, while the vector may
  // move its elements as it grows.
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  // Writes the request and returns without waiting for the answer, so that several calls can be
  // open at once. `who` is both the request id and the tool argument.
  auto send = [&](const std::string& who) {
    const std::string body =
        R"({"id":")" + who + R"(","method":"tools/call","params":{"name":"slow","arguments":{"who":")" + who + R"("}}})";
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
    EXPECT_TRUE(s->waitForConnected(2000));
    s->write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token +
                                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    clients.push_back(std::move(s));
  };
  send("first");
  // The second request is sent once the first tool is running, and the third after the second has
  // been taken in. Without these waits the arrival order, and with it the expected list, would be
  // left to chance.
  ASSERT_TRUE(pumpUntil([&] { return ran.size() == 1; }));
  send("second");
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  send("third");
  // peek leaves the bytes in the socket for the readAll() further down. The closing "}}" of the
  // envelope tells a whole answer from a partial one.
  auto answered = [&](QTcpSocket& s) { return s.bytesAvailable() > 0 && s.peek(4096).contains("}}"); };
  ASSERT_TRUE(pumpUntil([&] {
    for (auto& c : clients) {
      if (!answered(*c)) return false;
    }
    return true;
  }));
  // Each waited for the one before it (none refused or timed out), in the order they came.
  EXPECT_EQ(ran, (std::vector<std::string>{"start first", "end first", "start second", "end second", "start third",
                                           "end third"}));
  for (size_t i = 0; i < clients.size(); ++i) {
    const QByteArray answer = clients[i]->readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_NE(answer.indexOf("\"result\""), -1) << answer.toStdString();
  }
}

// A render held busy: every check, the handshake, ping and the lists are answered while it
// works; a second tool call waits for it, and runs once it is done.
TEST_F(McpServerTest, WhileAToolWorksEveryCheckAndTheHandshakeAreAnsweredAtOnce) {
  server->close();
  McpHttpLimits limits;
  // A small limit lets the "too large" row use a 5000-byte body that still fits on curl's command
  // line.
  limits.maxBodyBytes = 4096;
  startServer(limits);
  // Sends a call on its own connection and returns at once. No Accept header is sent, so the
  // answer is plain JSON and nothing arrives before the tool has ended.
  const auto rawPost = [&](QTcpSocket& s, const std::string& body) {
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
    EXPECT_TRUE(s.waitForConnected(2000));
    s.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token +
                                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  };
  QTcpSocket rendering;
  rawPost(rendering, R"({"id":"r","method":"tools/call","params":{"name":"render"}})");
  // From here until renderGo->complete() the render is certain to be working, however long the
  // rows take.
  ASSERT_TRUE(pumpUntil([&] { return renderGo.has_value(); }));

  // Built after startServer(), since the restart changed the token. Here the text includes the
  // header name, unlike the `bearer` in the error table.
  const std::string bearer = "Authorization: Bearer " + token;
  struct Row {
    std::string name;
    std::vector<std::string> headers;
    std::string body;
    int status;
    std::string answer;  // the start of the body
  };
  const std::vector<Row> rows = {
      {"wrong token", {"Authorization: Bearer nope"}, R"({"id":1,"method":"ping"})", 401, "unauthorized"},
      {"foreign origin", {"Origin: http://evil.example", bearer}, R"({"id":1,"method":"ping"})", 403,
       "origin not accepted"},
      {"broken JSON", {bearer}, R"({"id":1,"meth)", 400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
      {"batch", {bearer}, R"([{"id":1,"method":"ping"}])", 400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
      {"not a request", {bearer}, "{}", 400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
      {"too large", {bearer}, std::string(5000, ' '), 413, "request too large"},
      {"revision not spoken", {bearer, "MCP-Protocol-Version: 1999-01-01"}, R"({"id":1,"method":"ping"})", 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
      {"notification", {bearer}, R"({"method":"notifications/initialized"})", 202, ""},
      {"handshake", {bearer}, R"({"id":2,"method":"initialize","params":{}})", 200,
       R"({"jsonrpc":"2.0","id":2,"result":{"protocolVersion":"2025-06-18")"},
      {"ping", {bearer, "MCP-Protocol-Version: 2025-06-18"}, R"({"id":3,"method":"ping"})", 200,
       R"({"jsonrpc":"2.0","id":3,"result":{}})"},
      {"tool list", {bearer}, R"({"id":4,"method":"tools/list"})", 200, R"({"jsonrpc":"2.0","id":4,"result":{"tools":[)"},
      {"resource list", {bearer}, R"({"id":5,"method":"resources/list"})", 200,
       R"({"jsonrpc":"2.0","id":5,"result":{"resources":[]}})"},
      {"unknown method", {bearer}, R"({"id":6,"method":"prompts/list"})", 200,
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,)"},
  };
  // The render cannot end during this loop, so a request that was made to wait behind it would
  // never get its answer. Each finished curl run therefore shows that the request passed the queue
  // by.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QStringList args{"-X", "POST", "--data-binary", QString::fromStdString(row.body)};
    for (const std::string& h : row.headers) args << "-H" << QString::fromStdString(h);
    const HttpAnswer a = runCurl(args << QString::fromStdString(url));
    EXPECT_EQ(a.status, row.status);
    // Compares the start of the body. An empty `answer` matches any body, so the notification row
    // is judged by its status.
    EXPECT_EQ(a.body.rfind(row.answer, 0), 0u) << a.body;
  }
  EXPECT_EQ(ran, std::vector<std::string>{"render"}) << "the render still works";
  EXPECT_EQ(rendering.bytesAvailable(), 0);

  // A second call waits in the queue, unanswered, until the render is done.
  QTcpSocket second;
  rawPost(second, R"({"id":"e","method":"tools/call","params":{"name":"echo"}})");
  // The count covers calls that wait, not the one at work: the render is running and the echo
  // alone makes 1.
  ASSERT_TRUE(pumpUntil([&] { return server->queuedCalls() == 1; }));
  EXPECT_EQ(second.bytesAvailable(), 0);
  EXPECT_EQ(ran, std::vector<std::string>{"render"});
  // Resumes the render. Its second step and result follow, and then the queued echo gets its turn.
  renderGo->complete(1);
  auto answered = [](QTcpSocket& s) { return s.bytesAvailable() > 0 && s.peek(4096).contains("}}"); };
  ASSERT_TRUE(pumpUntil([&] { return answered(rendering) && answered(second); }));
  EXPECT_NE(rendering.readAll().indexOf("rendered"), -1);
  EXPECT_NE(second.readAll().indexOf("\"english\":true"), -1);
  EXPECT_EQ(ran, (std::vector<std::string>{"render", "echo"}));
  // The queue must be empty again, so a finished call leaves no entry behind.
  EXPECT_EQ(server->queuedCalls(), 0u);
}

TEST_F(McpServerTest, ABodySentWhileTheRequestWaitsIsReadWhenItsTurnComes) {
  QTcpSocket slow;
  slow.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(slow.waitForConnected(2000));
  const std::string slowBody = R"({"id":1,"method":"tools/call","params":{"name":"slow","arguments":{"who":"a"}}})";
  slow.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token +
                                       "\r\nContent-Length: " + std::to_string(slowBody.size()) + "\r\n\r\n" + slowBody));
  // The slow call must be running before the second request is sent, otherwise the second would
  // not have to wait.
  ASSERT_TRUE(pumpUntil([&] { return ran.size() == 1; }));

  // Headers first, the body later and in pieces, all while the slow call works.
  const std::string body = R"({"id":2,"method":"tools/call","params":{"name":"echo","arguments":{"pad":")" +
                           std::string(300000, 'x') + R"("}}})";
  QTcpSocket waiting;
  waiting.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(waiting.waitForConnected(2000));
  waiting.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token +
                                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  // Pumping between the writes makes the server see three separate arrivals: the headers, then
  // 1000 bytes, then the rest. Written in one go they could reach it together.
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  waiting.write(QByteArray::fromStdString(body.substr(0, 1000)));
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  waiting.write(QByteArray::fromStdString(body.substr(1000)));
  // The peek window is 1,048,576 bytes because the answer carries the pad back. With the 4096 used
  // elsewhere the closing braces would never come into view.
  ASSERT_TRUE(pumpUntil([&] { return waiting.bytesAvailable() > 0 && waiting.peek(1 << 20).contains("}}}"); },
                        std::chrono::seconds(5)));
  const QByteArray answer = waiting.readAll();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(200).toStdString();
  // The echo comes after "end a": a request that began to arrive during the slow call still waits
  // for its turn.
  EXPECT_EQ(ran, (std::vector<std::string>{"start a", "end a", "echo"}));
}

// Raw connections that stall: each is dropped by its deadline, and the queue moves on.
TEST_F(McpServerTest, StalledHeadersAndBodiesAreDropped) {
  server->close();
  McpHttpLimits limits;
  // Short deadlines keep the test quick. The wait below allows 5 seconds, so a slow machine does
  // not fail it.
  limits.headerTimeout = std::chrono::milliseconds(300);
  limits.bodyTimeout = std::chrono::milliseconds(300);
  startServer(limits);

  QTcpSocket headers;
  headers.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(headers.waitForConnected(2000));
  // The blank line that ends a header block is never sent, so the header deadline applies.
  headers.write("POST /mcp HTTP/1.1\r\nHost: x\r\n");
  QTcpSocket body;
  body.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(body.waitForConnected(2000));
  // Announces 100 bytes and sends 8, so the headers are complete and the body deadline applies
  // while 92 bytes are missing.
  body.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token +
                                       "\r\nContent-Length: 100\r\n\r\n{\"id\":1,"));
  ASSERT_TRUE(pumpUntil([&] {
    return headers.state() == QAbstractSocket::UnconnectedState && body.state() == QAbstractSocket::UnconnectedState;
  }, std::chrono::seconds(5)));
  // A connection that never finished its headers is closed without a single byte of answer, unlike
  // the stalled body.
  EXPECT_TRUE(headers.readAll().isEmpty());
  // A body that does not come in time is answered before its connection closes.
  const QByteArray timedOut = body.readAll();
  EXPECT_TRUE(timedOut.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << timedOut.toStdString();
  EXPECT_TRUE(timedOut.endsWith("\r\n\r\nrequest body timed out")) << timedOut.toStdString();
  EXPECT_EQ(post(R"({"id":1,"method":"ping"})").body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// The events of a chunked event-stream body: each "data:" payload parsed, and the comments.
struct StreamRead {
  std::vector<McpJson> events;
  int comments = 0;
  bool ended = false;  // the last chunk came
};
// Undoes the chunked encoding and then reads the lines of the event stream. Each chunk is a size
// in hex, CRLF, the bytes and CRLF. For "5\r\nhello\r\n" the size line ends at 1, the data starts
// at 3, and the next chunk at 1 + 2 + 5 + 2 = 10. It starts from the front on every call and keeps
// no state, so callers pass the whole body received so far.
StreamRead readEventStream(const QByteArray& afterHeaders) {
  StreamRead read;
  QByteArray body;
  qsizetype at = 0;
  while (true) {
    const qsizetype eol = afterHeaders.indexOf("\r\n", at);
    if (eol < 0) break;
    bool ok = false;
    const qsizetype size = afterHeaders.mid(at, eol - at).toLongLong(&ok, 16);
    // Stops quietly at a chunk that has not fully arrived, including its closing CRLF. This is
    // what lets a test call the function again and again on a growing buffer.
    if (!ok || afterHeaders.size() < eol + 2 + size + 2) break;
    // Size 0 marks the end of the body. The check above already asked for the final CRLF, so
    // "0\r\n" alone does not count as ended.
    if (size == 0) {
      read.ended = true;
      break;
    }
    body += afterHeaders.mid(eol + 2, size);
    at = eol + 2 + size + 2;
  }
  // Lines are split after the chunks are joined, because chunk borders need not fall on line ends.
  // Blank lines and other fields are passed over.
  for (const QByteArray& block : body.split('\n')) {
    // The 6 characters of "data: " are cut off, and the rest must be one complete JSON text.
    if (block.startsWith("data: ")) read.events.push_back(toolkit::parseJsonText<McpJson>(block.mid(6).toStdString()));
    if (block.startsWith(":")) ++read.comments;
  }
  return read;
}

TEST_F(McpServerTest, ALongToolCallIsAnEventStreamForAClientThatTakesOne) {
  server->close();
  McpHttpLimits limits;
  // Keep-alive comments come every 30 ms, so the wait for two of them below is short.
  limits.streamKeepAlive = std::chrono::milliseconds(30);
  startServer(limits);
  QTcpSocket client;
  client.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(client.waitForConnected(2000));
  auto send = [&](const std::string& body, const std::string& accept) {
    client.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\nAccept: " +
                                           accept + "\r\nContent-Length: " + std::to_string(body.size()) +
                                           "\r\n\r\n" + body));
  };
  // Everything received since the last clear. readAll() empties the socket, so the bytes are
  // collected here and parsed from the start each time.
  QByteArray got;
  auto headersEnd = [&] { return got.indexOf("\r\n\r\n"); };
  // Moves newly arrived bytes into `got`. Its result is not used; the pump conditions call it
  // first and then look at the buffer.
  auto more = [&] {
    got += client.readAll();
    return false;
  };
  send(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"render","arguments":{},)"
       R"("_meta":{"progressToken":"frames"}}})",
       "application/json, text/event-stream");

  // The headers and the first step come while the tool still works, and comments keep the
  // stream talking while it says nothing else.
  ASSERT_TRUE(pumpUntil([&] {
    more();
    // The 4 skips the blank line, "\r\n\r\n", that ends the headers. Two comments show that the
    // stream is kept alive repeatedly, not just once.
    return headersEnd() >= 0 && readEventStream(got.mid(headersEnd() + 4)).comments >= 2;
  }));
  ASSERT_TRUE(renderGo.has_value());
  // Lower-cased because header names do not depend on case, so the checks should not either.
  const std::string head = got.left(headersEnd()).toLower().toStdString();
  EXPECT_EQ(head.rfind("http/1.1 200 ok\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("content-type: text/event-stream"), std::string::npos) << head;
  EXPECT_NE(head.find("transfer-encoding: chunked"), std::string::npos) << head;
  // A chunked body has no length known in advance, and the two headers must not be sent together.
  EXPECT_EQ(head.find("content-length"), std::string::npos) << head;
  StreamRead early = readEventStream(got.mid(headersEnd() + 4));
  // The render is still held at its wait, so the second step cannot have been reported: exactly
  // one event is right here.
  ASSERT_EQ(early.events.size(), 1u);
  EXPECT_EQ(early.events[0].dump(),
            R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"frames","progress":1.0,"total":2.0}})");
  EXPECT_FALSE(early.ended);

  renderGo->complete(1);
  ASSERT_TRUE(pumpUntil([&] {
    more();
    return readEventStream(got.mid(headersEnd() + 4)).ended;
  }));
  const StreamRead all = readEventStream(got.mid(headersEnd() + 4));
  // Step one, step two and the result, which travels as the last event of the stream in the usual
  // envelope with the request's id.
  ASSERT_EQ(all.events.size(), 3u);
  EXPECT_EQ(all.events[1]["params"]["progress"], 2.0);
  EXPECT_EQ(all.events[2].dump(),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"rendered"}]}})");

  // The same connection then serves plain JSON: a long call from a client that takes only
  // JSON, and a short call from one that takes a stream.
  struct Case {
    std::string body;
    std::string accept;
  };
  // Each case lacks one of the two conditions for a stream. The first is a long tool, even with a
  // progress token, but the client takes JSON alone; the other two accept a stream but ask for a
  // short tool and a ping. All three must come back as JSON with a length.
  const Case plainOnes[] = {
      {R"({"id":8,"method":"tools/call","params":{"name":"render","_meta":{"progressToken":1}}})", "application/json"},
      {R"({"id":9,"method":"tools/call","params":{"name":"echo"}})", "application/json, text/event-stream"},
      {R"({"id":10,"method":"ping"})", "text/event-stream"},
  };
  for (const Case& c : plainOnes) {
    got.clear();
    // Drops the completer left from the round before, so that a filled `renderGo` means this
    // round's call has started.
    renderGo.reset();
    send(c.body, c.accept);
    pumpUntil([&] {
      more();
      // The render is let go as soon as it shows up. The reset keeps the next turn of the pump
      // from completing it a second time. The echo and ping cases never fill `renderGo`.
      if (renderGo) {
        renderGo->complete(1);
        renderGo.reset();
      }
      // A plain answer is complete when it ends with the envelope's closing brace.
      return headersEnd() >= 0 && got.endsWith("}");
    });
    const std::string answer = got.toStdString();
    EXPECT_NE(answer.find("content-type: application/json"), std::string::npos) << c.body << "\n" << answer;
    EXPECT_NE(answer.find("content-length: "), std::string::npos) << c.body;
  }
}

TEST(McpAccept, EventStreamIsTakenWhenTheAcceptHeaderNamesIt) {
  struct Case {
    std::optional<std::string> accept;
    bool stream;
  };
  // The media type is matched whole and without regard to case, and parameters such as a charset
  // do not matter. A weight of q=0 means "not acceptable" in HTTP, so it refuses the stream, while
  // q=0.5 takes it. A wildcard is not enough, because the header has to name the type.
  const Case cases[] = {
      {std::nullopt, false},
      {"application/json", false},
      {"application/json, text/event-stream", true},
      {"TEXT/Event-Stream;charset=utf-8", true},
      {"text/event-stream;q=0", false},
      {"text/event-stream; q=0.5", true},
      {"text/event-streams", false},
      {"*/*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mcpAcceptsEventStream(c.accept), c.stream) << c.accept.value_or("<none>");
}

TEST_F(McpServerTest, AClientThatTricklesItsBodyHoldsNoOneBack) {
  // The headers, then the body a few bytes at a time: meanwhile another client's requests
  // are answered at once, and the trickled one is served when it is whole.
  const std::string body = R"({"id":7,"method":"tools/call","params":{"name":"echo","arguments":{"who":"slowpoke"}}})";
  QTcpSocket trickle;
  trickle.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(trickle.waitForConnected(2000));
  // The first 10 bytes of the body go along with the headers, so the server knows the length and
  // is left waiting for the rest.
  trickle.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token +
                                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                          body.substr(0, 10)));
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  for (int i = 0; i < 3; ++i) {
    const HttpAnswer other = post(R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":{}})");
    // Sends bytes 10 to 14, 15 to 19 and 20 to 24, one piece per ping. The remainder from 25 on
    // follows after the loop, so no byte is skipped or sent twice.
    trickle.write(QByteArray::fromStdString(body.substr(10 + std::size_t(i) * 5, 5)));
  }
  EXPECT_TRUE(ran.empty());
  // The trickled request has had no answer and no tool has run, although the pings that came later
  // are done.
  EXPECT_EQ(trickle.bytesAvailable(), 0);
  trickle.write(QByteArray::fromStdString(body.substr(25)));
  ASSERT_TRUE(pumpUntil([&] { return trickle.bytesAvailable() > 0 && trickle.peek(4096).contains("}}"); }));
  const QByteArray answer = trickle.readAll();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
  EXPECT_NE(answer.indexOf("slowpoke"), -1) << answer.toStdString();
  EXPECT_EQ(ran, std::vector<std::string>{"echo"});
}

TEST_F(McpServerTest, RequestsNestedThousandsDeepGetTheParseErrorAndTheServerLives) {
  QTemporaryDir dir;
  // Goes through a file because the second body is over 200,000 characters, more than a single
  // command-line argument may hold on common systems. The file is rewritten on every call, and
  // closed before curl reads it so that all bytes are on disk.
  const auto postFile = [&](const std::string& body) {
    const QString path = dir.filePath("body.json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(body.data(), qint64(body.size()));
    f.close();
    return runCurl({"-X", "POST", "--data-binary", "@" + path, "-H",
                    QString::fromStdString("Authorization: Bearer " + token), QString::fromStdString(url)});
  };
  // Opens and closes the given number of arrays: nested(2) gives "[[]]". The brackets balance, so
  // the depth is the one thing wrong with these bodies.
  const auto nested = [](int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); };
  const std::string deepId = R"({"jsonrpc":"2.0","id":)" + nested(60000) + R"(,"method":"ping"})";
  const std::string deepArguments =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"a":)" + nested(100000) +
      "}}}";
  // One body is deep in the id, the other in the tool arguments. Both must stop at parsing, which
  // is why even the error's id is null.
  for (const std::string* body : {&deepId, &deepArguments}) {
    const HttpAnswer answer = postFile(*body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"invalid JSON"}})");
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(post(R"({"id":2,"method":"ping"})").status, 200);
}

TEST_F(McpServerTest, ABodyOfAHundredThousandsKeysCostsLinearTime) {
  // 150,000 arguments, one of them blank (so the call drops it and copies the rest): an
  // ordered object that searched its keys on every insert took many seconds of CPU here,
  // with every other client waiting.
  std::string arguments = R"({"blank":null)";
  // Adds k0 to k149999. With "blank" that makes 150,001 keys sent, and the 150,000 expected back
  // are those left when the null one is dropped.
  for (int i = 0; i < 150000; ++i) arguments += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  arguments += "}";
  const std::string body = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":)" +
                           arguments + "}}";
  QTemporaryDir dir;
  const QString path = dir.filePath("keys.json");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body.data(), qint64(body.size()));
  }
  // std::clock counts this process, where the server runs. The work of the curl process is not
  // included.
  const std::clock_t before = std::clock();
  const HttpAnswer answer = runCurl({"-X", "POST", "--data-binary", "@" + path, "-H",
                                     QString::fromStdString("Authorization: Bearer " + token), QString::fromStdString(url)});
  const double cpuSeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
  ASSERT_EQ(answer.status, 200);
  // Read back unordered: an ordered reader of the answer would itself take quadratic time.
  const nlohmann::json args =
      toolkit::parseJsonText<nlohmann::json>(answer.body)["result"]["structuredContent"]["args"];
  EXPECT_EQ(args.size(), 150000u);
  EXPECT_FALSE(args.contains("blank"));
  // The last key added must arrive with its own value, so the copy ran to the end and kept keys
  // and values together.
  EXPECT_EQ(args["k149999"], 149999);
  // Judged by this process's CPU time, with a wide margin.
  EXPECT_LT(cpuSeconds, 5.0);
}

TEST_F(McpServerTest, StopDropsConnectionsAndTheNextStartMintsANewToken) {
  QTcpSocket idle;
  idle.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server->port()));
  ASSERT_TRUE(idle.waitForConnected(2000));
  // An unfinished request leaves the connection open with nothing to answer. Pumping afterwards
  // lets the server take it in before the stop.
  idle.write("POST /mcp HTTP/1.1\r\n");
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  await(server->stop());
  EXPECT_FALSE(server->token());
  EXPECT_FALSE(server->listening());
  // The client learns of the close through its event loop, so the state has to be pumped for and
  // cannot be read right after stop().
  EXPECT_TRUE(pumpUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(3)));
  await(server->stop());  // safe twice
  await(server->start());
  // Checked before the optional is dereferenced below.
  ASSERT_TRUE(server->token());
  // `token` is the fixture's copy from the first start, while server->token() is the one made by
  // the restart.
  EXPECT_NE(*server->token(), token);
  // The url is asked for again instead of using the saved one, because with port 0 the restarted
  // server may listen on another port. A 401 then means that the old token was refused, not that
  // nothing answered.
  EXPECT_EQ(postJson(server->url(), "Bearer " + token, R"({"id":1,"method":"ping"})").status, 401);
  EXPECT_EQ(postJson(server->url(), "Bearer " + *server->token(), R"({"id":1,"method":"ping"})").status, 200);
}

}  // namespace
}  // namespace kestrune::mcp
