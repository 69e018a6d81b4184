// The stdio bridge script under Node.js against the real server: the SDK client through the
// bridge, and raw lines on its standard streams.
#include <QProcess>
#include <QTcpServer>

#include <chrono>

#include <gtest/gtest.h>

#include "app/mcp/connectors/connectors_fixtures_test.h"
#include "app/mcp/mcp_server_provider.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {
namespace {

using testing::makeTool;
using testing::readFile;
using testing::TemporaryHome;
using testing::writeFile;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// A server with the one tool "echo". Port 0 lets the system pick a free port, and the guard
// returns no reason, so it refuses no call.
McpServerSetup echoServer() {
  McpServerSetup s;
  s.port = 0;
  s.buildTools = [](toolkit::ProviderContainer&) {
    std::vector<McpTool> tools;
    tools.push_back(makeTool("echo", [](const McpArgs&, const Localizer&) { return mcpToolResult("echo"); }));
    return McpToolRegistry(std::move(tools), [](bool) -> std::optional<std::string> { return std::nullopt; });
  };
  return s;
}

// Runs the bridge script as a real Node.js process against a server in the test's own process.
// Each test gets a fresh fixture, and so its own home folder and container.
class StdioBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::string(MCP_NODE_DIR) + "/node_modules/@modelcontextprotocol/sdk"))
        << "the MCP SDK client is missing: scripts/setup installs it into " << MCP_NODE_DIR;
  }

  // Rewrites the endpoint file's url (keeping its token).
  void pointEndpointAt(const std::string& url) {
    // The endpoint file has to exist by now, so a server must have been started first. The ordered
    // type keeps the file's members in their places, and only the url changes.
    nlohmann::ordered_json endpoint = toolkit::parseJsonText<nlohmann::ordered_json>(*readFile(home.endpointFile()));
    endpoint["url"] = url;
    writeFile(home.endpointFile(), endpoint.dump(2), 0600);
  }

  // Feeds the lines to the bridge, closes its input and collects what it wrote.
  struct Run {
    int exitCode = -1;
    std::vector<nlohmann::json> answers;
    std::string stdoutText;
    std::string stderrText;
  };
  Run runBridge(const std::vector<std::string>& lines) {
    QProcess node;
    node.start("node", {QString(MCP_BRIDGE_SCRIPT)});
    EXPECT_TRUE(node.waitForStarted(5000));
    for (const std::string& line : lines) node.write(QByteArray::fromStdString(line + "\n"));
    // The bridge learns from this that its input is over and ends by itself; the wait below relies
    // on that. Lines still buffered are written before the channel closes.
    node.closeWriteChannel();
    // The server under test lives in this process, so the wait goes through pumpUntil and not
    // through a blocking wait of QProcess.
    EXPECT_TRUE(pumpUntil([&] { return node.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    Run run;
    run.exitCode = node.exitCode();
    run.stdoutText = node.readAllStandardOutput().toStdString();
    run.stderrText = node.readAllStandardError().toStdString();
    size_t at = 0;
    // Cuts the output at its line ends. For "{}\n{}\n" the first turn takes 0 to 2 and goes on at
    // 3, the second takes 3 to 5 and goes on at 6, the size, which ends the loop. Text after the
    // last line end is a failure, as an answer must be a whole line.
    while (at < run.stdoutText.size()) {
      const size_t end = run.stdoutText.find('\n', at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "an answer without its line end: " << run.stdoutText.substr(at);
        break;
      }
      const nlohmann::json answer =
          toolkit::parseJsonTextOrDiscarded<nlohmann::json>(run.stdoutText.substr(at, end - at));
      EXPECT_FALSE(answer.is_discarded()) << "only JSON on standard output: " << run.stdoutText;
      // A line that is not JSON is added too, so the number of answers is the number of lines
      // written.
      run.answers.push_back(answer);
      at = end + 1;
    }
    return run;
  }

  // Checks the error the bridge makes by itself when it does not reach a server. The id must come
  // back in its own type: 7 as a number, "x" as a string.
  static void expectOff(const nlohmann::json& answer, const nlohmann::json& id) {
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["error"]["code"], -32000);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("connection is off"), std::string::npos);
  }

  TemporaryHome home;
  toolkit::ProviderContainer container;
};

// One client process goes through all the steps: first, restarted, stopped, elsewhere, closed.
// Each change to the server or the endpoint file is made before proceed(), so that the step
// reported next runs against it; swapping the two would test the earlier state.
TEST_F(StdioBridgeTest, SdkClientWorksThroughTheBridgeAcrossRestarts) {
  McpServerNotifier server(container, echoServer());
  await(server.start());
  ASSERT_TRUE(server.state().running);

  QProcess client;
  client.start("node", {QString(MCP_NODE_DIR) + "/bridge_test_client.mjs", QString(MCP_BRIDGE_SCRIPT),
                        QString::fromStdString(home.path())});
  ASSERT_TRUE(client.waitForStarted(5000));
  // Kept between calls of nextStep, since one read may bring half a line or more than one.
  std::string pending;
  auto nextStep = [&]() -> nlohmann::json {
    EXPECT_TRUE(pumpUntil(
        [&] {
          pending += client.readAllStandardOutput().toStdString();
          // The end of the process also ends the wait, so a client that failed early does not cost
          // the full 30 seconds.
          return pending.find('\n') != std::string::npos || client.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30)))
        << client.readAllStandardError().toStdString();
    const size_t end = pending.find('\n');
    // The client ended without a further line. The step name "none" makes the caller's check fail,
    // and the error output in the same object shows why.
    if (end == std::string::npos) return nlohmann::json{{"step", "none"}, {"stderr", client.readAllStandardError()}};
    const nlohmann::json step = toolkit::parseJsonText<nlohmann::json>(pending.substr(0, end));
    pending.erase(0, end + 1);
    return step;
  };
  auto proceed = [&] { client.write("next\n"); };

  nlohmann::json step = nextStep();
  ASSERT_EQ(step["step"], "first") << step.dump();
  EXPECT_EQ(step["server"]["name"], "vellicor");
  EXPECT_EQ(step["tools"], nlohmann::json::array({"echo"}));
  EXPECT_EQ(step["call"]["result"]["content"][0]["text"], "echo") << step.dump();
  EXPECT_EQ(step["ping"], nlohmann::json::object());

  // A new start mints a new token (and here a new port): the bridge reads the file again.
  const std::string oldToken = *server.state().token;
  await(server.stop());
  await(server.start());
  // The next call shows that the bridge read the file again only if the token did change, so the
  // test stops here when it did not.
  ASSERT_NE(*server.state().token, oldToken);
  proceed();
  step = nextStep();
  ASSERT_EQ(step["step"], "restarted") << step.dump();
  EXPECT_EQ(step["call"]["result"]["content"][0]["text"], "echo") << step.dump();

  await(server.stop());
  proceed();
  step = nextStep();
  ASSERT_EQ(step["step"], "stopped") << step.dump();
  EXPECT_EQ(step["call"]["error"]["code"], -32000) << step.dump();
  // The bridge's own answer, not the client giving up after its request timeout (-32001):
  // a stopped server fails the call at once.
  EXPECT_NE(step["call"]["error"]["message"].get<std::string>().find("connection is off"), std::string::npos);

  // The token goes nowhere but 127.0.0.1, even to a name of this computer.
  await(server.start());
  const std::string url = *server.state().url;
  pointEndpointAt("http://localhost" + url.substr(url.find(':', 5)));
  proceed();
  step = nextStep();
  ASSERT_EQ(step["step"], "elsewhere") << step.dump();
  EXPECT_EQ(step["call"]["error"]["code"], -32000) << step.dump();

  proceed();
  step = nextStep();
  EXPECT_EQ(step["step"], "closed") << step.dump();
  proceed();
  EXPECT_TRUE(pumpUntil([&] { return client.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
  await(server.stop());
}

TEST_F(StdioBridgeTest, ForwardsLinesInOrderAndAnswersNothingForNotifications) {
  McpServerNotifier server(container, echoServer());
  await(server.start());
  const Run run = runBridge({
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      "",
      R"({"jsonrpc":"2.0","id":"two","method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{}}})",
      "not json",
  });
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  // Six lines go in and four answers come out: the notification and the blank line get none. The
  // checks below go by position, so they also hold the answers to the order of the requests.
  ASSERT_EQ(run.answers.size(), 4u) << run.stdoutText;
  EXPECT_EQ(run.answers[0], (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", nlohmann::json::object()}}));
  EXPECT_EQ(run.answers[1]["id"], "two");
  EXPECT_EQ(run.answers[1]["result"]["tools"][0]["name"], "echo");
  EXPECT_EQ(run.answers[2]["result"]["content"][0]["text"], "echo");
  EXPECT_EQ(run.answers[3]["error"]["code"], -32700) << "the server's own answer to malformed JSON";
  await(server.stop());
}

TEST_F(StdioBridgeTest, WithoutAServerRequestsGetAnErrorAndNotificationsNothing) {
  const std::vector<std::string> lines = {R"({"jsonrpc":"2.0","id":7,"method":"ping"})",
                                          R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                                          R"({"jsonrpc":"2.0","id":"x","method":"tools/list"})"};
  // No endpoint file at all.
  Run run = runBridge(lines);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.answers.size(), 2u) << run.stdoutText;
  expectOff(run.answers[0], 7);
  expectOff(run.answers[1], "x");
  EXPECT_NE(run.stderrText.find("mcp.json"), std::string::npos) << "the log names the file: " << run.stderrText;

  // A file left by a server that is gone.
  McpServerNotifier server(container, echoServer());
  await(server.start());
  // Read while the server runs, because the text is needed again after the stop.
  const std::string text = *readFile(home.endpointFile());
  await(server.stop());
  // Puts the saved text back, so the file names a url and a token whose server has stopped. Unlike
  // the first run, the bridge now finds a file but no server.
  writeFile(home.endpointFile(), text, 0600);
  run = runBridge(lines);
  // Refused at once: the bridge ends with both answers as soon as its input closes.
  ASSERT_EQ(run.answers.size(), 2u) << run.stdoutText;
  expectOff(run.answers[0], 7);
  expectOff(run.answers[1], "x");
}

// The real server runs all through the test, so there is an endpoint file with a valid token to
// rewrite, and a refusal can only come from the url.
TEST_F(StdioBridgeTest, SendsTheTokenOnlyToPlainHttpOn127001) {
  // A listener on another loopback address sees whether the bridge connects.
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress("127.0.0.2"), 0));
  int connections = 0;
  QObject::connect(&other, &QTcpServer::newConnection, [&] { ++connections; });
  McpServerNotifier server(container, echoServer());
  await(server.start());
  const std::string url = *server.state().url;
  const std::string port = std::to_string(other.serverPort());
  // Four urls to refuse: another loopback address, https, a user and password in the url, and text
  // that is no url. The second and third keep the real server's host, port and path, so only the
  // scheme or the user part sets them apart from the url that works.
  for (const std::string& refused :
       {"http://127.0.0.2:" + port + "/mcp", "https://127.0.0.1" + url.substr(url.find(':', 5)),
        "http://user:pw@127.0.0.1" + url.substr(url.find(':', 5)), std::string("not a url")}) {
    pointEndpointAt(refused);
    const Run run = runBridge({R"({"jsonrpc":"2.0","id":1,"method":"ping"})"});
    ASSERT_EQ(run.answers.size(), 1u) << refused << ": " << run.stdoutText;
    expectOff(run.answers[0], 1);
  }
  // newConnection is emitted from the event loop, so pending events must run before the count is
  // read; otherwise a connection could go unnoticed.
  QCoreApplication::processEvents();
  EXPECT_EQ(connections, 0);
  await(server.stop());
}

// The bridge process inherits this process's environment, so HOME is missing only around the run.
// It is put back before the first ASSERT, which leaves the test at once when it fails and would
// otherwise skip the clean-up.
TEST_F(StdioBridgeTest, ReadsUserProfileWhenHomeIsUnset) {
  McpServerNotifier server(container, echoServer());
  await(server.start());
  ::unsetenv("HOME");
  ::setenv("USERPROFILE", home.path().c_str(), 1);
  const Run run = runBridge({R"({"jsonrpc":"2.0","id":1,"method":"ping"})"});
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("USERPROFILE");
  ASSERT_EQ(run.answers.size(), 1u) << run.stderrText;
  EXPECT_EQ(run.answers[0]["result"], nlohmann::json::object());
  await(server.stop());
}

}  // namespace
}  // namespace kestrune::mcp
