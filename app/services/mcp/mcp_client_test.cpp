// A real MCP client (the official SDK, run by Node.js) against the server the notifier runs.
#include <QProcess>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/services/mcp/mcp_fixtures_test.h"
#include "app/services/mcp/mcp_server_provider.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {
namespace {

using testing::makeTool;
using testing::TemporaryHome;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Serves four tools, one for each kind of answer: plain text, structured JSON, a coded error and a
// call refused before its handler runs. The client is a separate process, so the handlers leave
// what they saw in textArgs and guardedRan, which a test reads once runClient has returned.
class McpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so an absent SDK is reported as such and not
    // as a puzzling Node.js error.
    ASSERT_TRUE(std::filesystem::exists(std::string(MCP_NODE_DIR) + "/node_modules/@modelcontextprotocol/sdk"))
        << "the MCP SDK client is missing: scripts/setup installs it into " << MCP_NODE_DIR;
  }

  // The tool handlers capture the fixture, so a server made from this setup must end before it.
  // The tests see to that by keeping the notifier local to the test body.
  McpServerSetup setup() {
    McpServerSetup s;
    // Port 0 leaves the choice of a free port to the system, so the address has to be read back
    // from the notifier's state or the endpoint file.
    s.port = 0;
    s.buildTools = [this](toolkit::ProviderContainer&) {
      std::vector<McpTool> tools;
      tools.push_back(makeTool("text", [this](const McpArgs& args, const Localizer&) {
        textArgs = *args;
        return mcpToolResult("hello from vellicor");
      }));
      tools.push_back(makeTool("json", [](const McpArgs&, const Localizer&) {
        return mcpJsonToolResult(McpJson::parse(R"({"name":"Untitled","path":null,"unsaved":false})"));
      }));
      tools.push_back(makeTool("coded", [](const McpArgs&, const Localizer&) {
        return mcpCodedErrorResult("Vellicor has no project window open", "no_project");
      }));
      McpTool guarded = makeTool("guarded", [this](const McpArgs&, const Localizer&) {
        guardedRan = true;
        return mcpToolResult("ran");
      });
      guarded.edits = true;
      guarded.requireDocument = true;
      tools.push_back(guarded);
      // The gate returns the reason for a refusal, or nullopt to let the call through. Here it
      // turns away whatever needs a document, which is the case for "guarded".
      return McpToolRegistry(std::move(tools), [](bool requireDocument) -> std::optional<std::string> {
        if (requireDocument) return "no document is open";
        return std::nullopt;
      });
    };
    return s;
  }

  // Runs the SDK client; its JSON report.
  McpJson runClient(const std::string& url, const std::string& token, const QStringList& tools) {
    QProcess node;
    // The script's arguments go by position: url, token, then the names of the tools to call.
    node.start("node", QStringList{QString(MCP_NODE_DIR) + "/mcp_test_client.mjs", QString::fromStdString(url),
                                   QString::fromStdString(token)} +
                           tools);
    EXPECT_TRUE(node.waitForStarted(5000));
    // The server under test lives in this same process, so the wait pumps events instead of
    // blocking. The time limit ends the wait for a client that hangs.
    EXPECT_TRUE(pumpUntil([&] { return node.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QByteArray err = node.readAllStandardError();
    EXPECT_EQ(node.exitCode(), 0) << err.toStdString();
    // With exceptions switched off, broken output gives a discarded value, and the check below can
    // then show what the client wrote to its error stream.
    const McpJson report = McpJson::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << err.toStdString();
    return report;
  }

  TemporaryHome home;
  toolkit::ProviderContainer container;
  McpJson textArgs;
  bool guardedRan = false;
};

TEST_F(McpClientTest, SdkClientConnectsListsAndCallsTools) {
  McpServerNotifier n(container, setup());
  await(n.start());
  // Fatal on purpose: the optional url and token are dereferenced next.
  ASSERT_TRUE(n.state().running);

  const McpJson r = runClient(*n.state().url, *n.state().token, {"text", "json", "coded", "guarded"});
  ASSERT_EQ(r.value("connected", false), true) << r.dump();
  EXPECT_EQ(r["serverVersion"]["name"], "vellicor");
  EXPECT_EQ(r["serverVersion"]["version"], n.server()->buildVersion());
  EXPECT_NE(n.server()->buildVersion(), "development");
  EXPECT_EQ(r["instructions"], kMcpInstructions);
  EXPECT_EQ(r["serverCapabilities"]["tools"]["listChanged"], false);
  // JSON arrays compare in order, so this also pins that tools are listed in the order buildTools
  // added them.
  EXPECT_EQ(r["tools"], McpJson::parse(R"(["text","json","coded","guarded"])")) << r.dump();

  const McpJson& calls = r["calls"];
  EXPECT_EQ(calls["text"]["result"]["content"][0]["text"], "hello from vellicor");
  // textArgs starts as null, which differs from an empty object, so this also proves that the
  // handler ran.
  EXPECT_EQ(textArgs, McpJson::object()) << "the blank optional argument was dropped";
  EXPECT_EQ(calls["json"]["result"]["structuredContent"],
            McpJson::parse(R"({"name":"Untitled","path":null,"unsaved":false})"));
  EXPECT_EQ(calls["coded"]["result"]["isError"], true);
  EXPECT_EQ(calls["coded"]["result"]["structuredContent"]["code"], "no_project");
  // The gate's refusal arrives as a protocol error, under "error", whereas the coded failure above
  // is an ordinary result flagged isError.
  EXPECT_EQ(calls["guarded"]["error"]["code"], -32001);
  EXPECT_NE(calls["guarded"]["error"]["message"].get<std::string>().find("no document is open"), std::string::npos);
  EXPECT_FALSE(guardedRan);
  EXPECT_EQ(r["ping"], McpJson::object());
  await(n.stop());
}

TEST_F(McpClientTest, AfterARestartOnlyTheTokenOfTheEndpointFileWorks) {
  McpServerNotifier n(container, setup());
  await(n.start());
  // Copied before the stop, because the second start brings another token.
  const std::string oldToken = *n.state().token;
  await(n.stop());
  await(n.start());
  std::string text;
  ASSERT_TRUE(toolkit::readWholeFile(home.endpointFile(), text));
  const nlohmann::json endpoint = nlohmann::json::parse(text);
  const std::string url = endpoint["url"];
  EXPECT_EQ(url, *n.state().url);

  const McpJson refused = runClient(url, oldToken, {});
  // The default is true here and false in the accepted case, so a report lacking the field fails
  // either way.
  EXPECT_EQ(refused.value("connected", true), false) << refused.dump();
  EXPECT_EQ(refused["failure"]["code"], 401) << refused.dump();

  const McpJson accepted = runClient(url, endpoint["token"], {"text"});
  EXPECT_EQ(accepted.value("connected", false), true) << accepted.dump();
  EXPECT_EQ(accepted["calls"]["text"]["result"]["content"][0]["text"], "hello from vellicor");
  await(n.stop());
}

}  // namespace
}  // namespace kestrune::mcp
