// A real MCP client (the official SDK, run by Node.js) against the server the notifier runs.
#include <QProcess>
#include <QTcpSocket>

#include <filesystem>

#include <gtest/gtest.h>

#include "toolkit/async/completer.h"
#include "toolkit/async/timers.h"

#include "app/core/sha256.h"
#include "app/mcp/mcp_fixtures_test.h"
#include "app/mcp/mcp_server_provider.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {
namespace {

using testing::makeTool;
using testing::TemporaryHome;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// The tools made by setup() write into the members of this fixture, so a test reads from textArgs,
// guardedRan and heldGo what the handlers were given and did. The handlers hold a plain pointer to
// the fixture, which therefore has to outlive the server; each test keeps its notifier as a local
// for that.
class McpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::string(MCP_NODE_DIR) + "/node_modules/@modelcontextprotocol/sdk"))
        << "the MCP SDK client is missing: scripts/setup installs it into " << MCP_NODE_DIR;
  }

  // Six tools in a fixed order: text, json, coded, guarded, render, held. One test compares the
  // listed names in this order and another their number, so a tool added here has to be added
  // there.
  McpServerSetup setup() {
    McpServerSetup s;
    // The system picks a free port; the tests take the real one from the notifier's state or its
    // server.
    s.port = 0;
    s.buildTools = [this](toolkit::ProviderContainer&) {
      std::vector<McpTool> tools;
      tools.push_back(makeTool("text", [this](const McpArgs& args, const Localizer&) {
        // Keeps a copy of the arguments as the handler got them, after the server has dealt with
        // them, for the test to compare.
        textArgs = *args;
        return mcpToolResult("hello from vellicor");
      }));
      tools.push_back(makeTool("json", [](const McpArgs&, const Localizer&) {
        return mcpJsonToolResult(toolkit::parseJsonText<McpJson>(R"({"name":"Untitled","path":null,"unsaved":false})"));
      }));
      tools.push_back(makeTool("coded", [](const McpArgs&, const Localizer&) {
        return mcpCodedErrorResult("Vellicor has no project window open", "no_project");
      }));
      McpTool guarded = makeTool("guarded", [this](const McpArgs&, const Localizer&) {
        guardedRan = true;
        return mcpToolResult("ran");
      });
      // requireDocument is what the guard below looks at. It refuses this tool, and guardedRan
      // must stay false; the other tools leave the flag alone and run.
      guarded.edits = true;
      guarded.requireDocument = true;
      tools.push_back(guarded);
      // A long tool, as a video render is: ten steps of 150 ms, each reported.
      McpTool render;
      render.name = "render";
      render.description = "test tool render";
      // The parameters are taken by value, so they live in the coroutine's frame and stay valid
      // after each co_await; references could dangle by then.
      render.longHandler = [](McpArgs, Localizer, McpProgress progress) -> QCoro::Task<McpJson> {
        for (int done = 1; done <= 10; ++done) {
          co_await toolkit::delay(std::chrono::milliseconds(150));
          // The callback may be empty, so it is tested before each report.
          if (progress) progress(done, 10);
        }
        co_return mcpToolResult("rendered");
      };
      tools.push_back(render);
      // A render held until the test lets it go.
      McpTool held;
      held.name = "held";
      held.description = "test tool held";
      held.handler = [this](McpArgs, Localizer) -> QCoro::Task<McpJson> {
        toolkit::Completer<int> go("held tool go");
        // The copy completes the same future the handler waits for, so the test can end the call
        // from outside. That heldGo has a value also tells the test that the call has reached the
        // handler. The number passed to complete() is not used.
        heldGo = go;
        QCoro::Task<int> waiting = go.future();
        co_await std::move(waiting);
        co_return mcpToolResult("held and done");
      };
      tools.push_back(held);
      // Called with the tool's requireDocument flag. A text refuses the call and becomes part of
      // the error message; no value lets the call run.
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
    // The order of the arguments is the script's interface: url, token, then options and the names
    // of the tools to call. With an empty list no tool is named.
    node.start("node", QStringList{QString(MCP_NODE_DIR) + "/mcp_test_client.mjs", QString::fromStdString(url),
                                   QString::fromStdString(token)} +
                           tools);
    EXPECT_TRUE(node.waitForStarted(5000));
    // The script talks to the server in this process, so the wait must not block; it goes through
    // pumpUntil, for at most 60 seconds.
    EXPECT_TRUE(pumpUntil([&] { return node.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QByteArray err = node.readAllStandardError();
    EXPECT_EQ(node.exitCode(), 0) << err.toStdString();
    // Output that is not JSON gives a discarded value and not an exception, so the check below can
    // fail with the script's error output as its message.
    const McpJson report = toolkit::parseJsonTextOrDiscarded<McpJson>(node.readAllStandardOutput().toStdString());
    EXPECT_FALSE(report.is_discarded()) << err.toStdString();
    return report;
  }

  TemporaryHome home;
  toolkit::ProviderContainer container;
  McpJson textArgs;
  bool guardedRan = false;
  // Empty until the held tool is called.
  std::optional<toolkit::Completer<int>> heldGo;
};

TEST_F(McpClientTest, SdkClientConnectsListsAndCallsTools) {
  McpServerNotifier n(container, setup());
  await(n.start());
  ASSERT_TRUE(n.state().running);

  const McpJson r = runClient(*n.state().url, *n.state().token, {"text", "json", "coded", "guarded"});
  // The default makes a report without the member fail as well. It is an ASSERT because the checks
  // below read members that only a connected client reports.
  ASSERT_EQ(r.value("connected", false), true) << r.dump();
  EXPECT_EQ(r["serverVersion"]["name"], "vellicor");
  EXPECT_EQ(r["serverVersion"]["version"], n.server()->buildVersion());
  EXPECT_NE(n.server()->buildVersion(), "development");
  EXPECT_EQ(r["instructions"], kMcpInstructions);
  EXPECT_EQ(r["serverCapabilities"]["tools"]["listChanged"], false);
  EXPECT_EQ(r["tools"], toolkit::parseJsonText<McpJson>(R"(["text","json","coded","guarded","render","held"])"))
      << r.dump();

  const McpJson& calls = r["calls"];
  EXPECT_EQ(calls["text"]["result"]["content"][0]["text"], "hello from vellicor");
  EXPECT_EQ(textArgs, McpJson::object()) << "the blank optional argument was dropped";
  EXPECT_EQ(calls["json"]["result"]["structuredContent"],
            toolkit::parseJsonText<McpJson>(R"({"name":"Untitled","path":null,"unsaved":false})"));
  // A tool's own failure comes back as a result with isError set and a code in its structured
  // content. The guard's refusal, checked next, is a protocol error instead, with no result and
  // without the handler having run.
  EXPECT_EQ(calls["coded"]["result"]["isError"], true);
  EXPECT_EQ(calls["coded"]["result"]["structuredContent"]["code"], "no_project");
  EXPECT_EQ(calls["guarded"]["error"]["code"], -32001);
  EXPECT_NE(calls["guarded"]["error"]["message"].get<std::string>().find("no document is open"), std::string::npos);
  EXPECT_FALSE(guardedRan);
  EXPECT_EQ(r["ping"], McpJson::object());
  await(n.stop());
}

TEST_F(McpClientTest, ALongCallOutlastsTheClientsHeaderTimeOutAndReportsItsProgress) {
  McpServerNotifier n(container, setup());
  await(n.start());
  // The client stops waiting for response headers, and for the next body bytes, after 500 ms;
  // the render takes three times that. With progress and without it (then the stream's
  // keep-alive comments are all it hears until the result).
  n.server()->limits.streamKeepAlive = std::chrono::milliseconds(100);
  const McpJson r = runClient(*n.state().url, *n.state().token, {"--headers-timeout=500", "--progress", "render", "text"});
  ASSERT_EQ(r.value("connected", false), true) << r.dump();
  const McpJson& call = r["calls"]["render"];
  ASSERT_TRUE(call.contains("result")) << call.dump();
  EXPECT_EQ(call["result"]["content"][0]["text"], "rendered");
  // The ten steps of the render take at least 1500 ms together, so a call that went through whole
  // is well above the limit of 500.
  EXPECT_GT(call["ms"].get<int>(), 500) << "the call outlasted the client's header time-out";
  ASSERT_EQ(call["progress"].size(), 10u) << call.dump();
  // Reports must arrive in order, none lost or doubled: entry 0 says 1 of 10, entry 9 says 10 of
  // 10.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(call["progress"][i]["progress"], i + 1);
    EXPECT_EQ(call["progress"][i]["total"], 10);
  }
  EXPECT_EQ(r["calls"]["text"]["result"]["content"][0]["text"], "hello from vellicor") << "a short call stays JSON";

  const McpJson quiet = runClient(*n.state().url, *n.state().token, {"--headers-timeout=500", "render"});
  ASSERT_TRUE(quiet["calls"]["render"].contains("result")) << quiet.dump();
  // Without the option no progress reaches the client, so progress cannot be what kept this call
  // open.
  EXPECT_TRUE(quiet["calls"]["render"]["progress"].empty());
  await(n.stop());
}

// While one client's render works, a second SDK client connects (initialize, then the
// initialized notification, the tool list and ping with the negotiated MCP-Protocol-Version
// header) and is answered at once; the render's answer comes when it is done.
TEST_F(McpClientTest, ASecondClientConnectsWhileARenderWorks) {
  McpServerNotifier n(container, setup());
  await(n.start());
  // A plain socket makes the first call, because runClient returns only when its client has ended
  // and so could not leave a call open while the second client runs.
  QTcpSocket first;
  first.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(n.server()->port()));
  ASSERT_TRUE(first.waitForConnected(2000));
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"held"}})";
  // Content-Length is taken from the body, so the body can be changed without touching the header.
  first.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + *n.state().token +
                                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  // The second client must not start before the handler is at its wait, or the test would show
  // nothing about a busy server. heldGo is also dereferenced further down and needs its value by
  // then.
  ASSERT_TRUE(pumpUntil([&] { return heldGo.has_value(); }));

  // No tools are named: this client only connects, lists the tools and pings.
  const McpJson second = runClient(*n.state().url, *n.state().token, {});
  ASSERT_EQ(second.value("connected", false), true) << second.dump();
  EXPECT_EQ(second["serverVersion"]["name"], "vellicor");
  EXPECT_EQ(second["tools"].size(), 6u);
  EXPECT_EQ(second["ping"], McpJson::object());
  // Not one byte has come for the first call, headers included. runClient has kept events running
  // meanwhile, so an early answer would show here.
  EXPECT_EQ(first.bytesAvailable(), 0) << "the render still works";

  // Lets the held handler go on; its result can reach the first socket only from here.
  heldGo->complete(1);
  // The answer may come in pieces, so the wait goes on until the two closing braces of the JSON
  // are among the first 4096 bytes. peek leaves the bytes in the buffer for readAll on the next
  // line.
  ASSERT_TRUE(pumpUntil([&] { return first.bytesAvailable() > 0 && first.peek(4096).contains("}}"); }));
  EXPECT_NE(first.readAll().indexOf("held and done"), -1);
  await(n.stop());
}

TEST_F(McpClientTest, AfterARestartOnlyTheTokenOfTheEndpointFileWorks) {
  McpServerNotifier n(container, setup());
  await(n.start());
  const std::string oldToken = *n.state().token;
  await(n.stop());
  await(n.start());
  std::string text;
  // Read after the second start, so it holds the url and token of the server now running.
  ASSERT_TRUE(toolkit::readWholeFile(home.endpointFile(), text));
  const nlohmann::json endpoint = toolkit::parseJsonText<nlohmann::json>(text);
  const std::string url = endpoint["url"];
  EXPECT_EQ(url, *n.state().url);

  // The old token is tried at the new url, so that the refusal is about the token and not about a
  // port where nobody listens.
  const McpJson refused = runClient(url, oldToken, {});
  // The default is true here, the opposite of the other tests: a report without the member must
  // fail a check that expects false.
  EXPECT_EQ(refused.value("connected", true), false) << refused.dump();
  EXPECT_EQ(refused["failure"]["code"], 401) << refused.dump();

  const McpJson accepted = runClient(url, endpoint["token"], {"text"});
  EXPECT_EQ(accepted.value("connected", false), true) << accepted.dump();
  EXPECT_EQ(accepted["calls"]["text"]["result"]["content"][0]["text"], "hello from vellicor");
  await(n.stop());
}

// The edition's eleven tools through the SDK client, over a never-saved project and an
// app-icon document without a showcase.
class SdkProject final : public McpProject {
 public:
  // With no path and isDirty() true, get_project has to answer with a null path and unsaved set to
  // true.
  std::optional<std::string> filePath() const override { return std::nullopt; }
  bool isDirty() const override { return true; }
  std::string titleFor(const std::optional<std::string>& p, const Localizer& localizer) const override {
    // Without a path the title is "Untitled", the name get_project is expected to report.
    return p ? *p : localized("Untitled", {}, std::nullopt, localizer);
  }
  QCoro::Task<void> newProject() override { co_return; }
  // Opening and saving report failure and touch no file; the test calls none of the tools that
  // would need them to work.
  QCoro::Task<bool> open(std::string) override { co_return false; }
  QCoro::Task<bool> save() override { co_return false; }
  QCoro::Task<bool> saveTo(std::string) override { co_return false; }
};

TEST_F(McpClientTest, SdkClientListsTheEditionsToolsAndReadsTheShowcase) {
  McpServerSetup s = setup();
  // Replaces the fixture's six tools altogether; only the rest of the setup, such as port 0, is
  // kept.
  s.buildTools = [](toolkit::ProviderContainer&) {
    McpVellicorHost host;
    auto project = std::make_shared<SdkProject>();
    // The lambda shares ownership, so the project lives on with the host, which is moved into the
    // tools, after this function has returned.
    host.currentProject = [project] { return project; };
    host.editGuard = [](bool) { return std::optional<std::string>(); };
    McpShowcaseHost& sh = host.showcase;
    sh.activeDocumentId = [] { return std::optional<std::string>("doc"); };
    // An id without a value is not equal to "doc", so no document counts as not active. The text
    // must match the one activeDocumentId gives.
    sh.studioIsActiveOn = [](const std::optional<std::string>& id) { return id == "doc"; };
    // No timeline, which get_showcase has to report as null and not as an error.
    sh.showcase = [] { return std::optional<ShowcaseTimeline>(); };
    sh.assetCatalog = []() -> QCoro::Task<ShowcaseAssetCatalog> {
      // The single device in this catalog is the one expected first in the vocabulary of
      // get_showcase.
      co_return *ShowcaseAssetCatalog::parse(R"({"assets": {"phone_island": {"kind": "device", "format": "glb", "label": "Phone"}}})");
    };
    sh.templateCatalog = []() -> QCoro::Task<ShowcaseTemplateCatalog> {
      ShowcaseTemplate t;
      t.id = "orbit";
      t.name = "Orbit";
      co_return ShowcaseTemplateCatalog{{t}};
    };
    // A null pointer stands for an editor that is not there yet; undo then answers "the editor is
    // not ready".
    sh.editorCommands = [] { return std::shared_ptr<McpEditorCommands>(); };
    return buildVellicorMcpTools(std::move(host));
  };
  McpServerNotifier n(container, std::move(s));
  await(n.start());
  ASSERT_TRUE(n.state().running);
  const McpJson r = runClient(*n.state().url, *n.state().token,
                              {"get_project", "get_showcase", "list_showcase_templates", "undo"});
  ASSERT_EQ(r.value("connected", false), true) << r.dump();
  // Arrays compare in order, so this fixes the order of the tools as well as their names.
  EXPECT_EQ(r["tools"],
            toolkit::parseJsonText<McpJson>(R"(["get_project","new_project","open_project","save_project",)"
                                            R"("list_showcase_templates","get_showcase","apply_showcase_template",)"
                                            R"("set_showcase_timeline","render_appicon_showcase","undo","redo"])"));
  // The SDK validated every descriptor and kept each member (its own member order aside).
  EXPECT_EQ(nlohmann::json(r["listedTools"]), nlohmann::json(n.server()->tools().describe()));
  // The handshake the client received hashes the very tool text it received.
  ASSERT_TRUE(r["raw"].contains("initialize") && r["raw"].contains("tools/list")) << r["raw"].dump();
  // The raw replies are parsed here and not listedTools, because the hash depends on the exact
  // text and the SDK may have put the members in another order.
  const McpJson handshake = toolkit::parseJsonText<McpJson>(r["raw"]["initialize"].get<std::string>());
  const McpJson listing = toolkit::parseJsonText<McpJson>(r["raw"]["tools/list"].get<std::string>());
  EXPECT_EQ(handshake["result"]["toolCatalogHash"], Sha256::hexOf(listing["result"]["tools"].dump()));
  const McpJson& calls = r["calls"];
  EXPECT_EQ(calls["get_project"]["result"]["structuredContent"],
            toolkit::parseJsonText<McpJson>(R"({"name":"Untitled","path":null,"unsaved":true})"));
  EXPECT_TRUE(calls["get_showcase"]["result"]["structuredContent"]["timeline"].is_null());
  EXPECT_EQ(calls["get_showcase"]["result"]["structuredContent"]["vocabulary"]["devices"][0]["id"], "phone_island");
  EXPECT_EQ(calls["list_showcase_templates"]["result"]["structuredContent"]["templates"][0]["id"], "orbit");
  EXPECT_EQ(calls["undo"]["result"]["content"][0]["text"], "the editor is not ready");
  await(n.stop());
}

}  // namespace
}  // namespace kestrune::mcp
