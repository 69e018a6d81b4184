// The connectors notifier with recording connectors and a bridge copy the test completes, and
// the environment from a temporary home folder.
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/mcp/connectors/connectors_fixtures_test.h"
#include "app/mcp/connectors/mcp_bridge_asset.h"
#include "app/mcp/connectors/mcp_connectors_provider.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryHome;
using testing::writeFile;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Records what the notifier asks; answers what the test set.
class RecordingConnector : public McpConnector {
 public:
  // One line per call, in order, with the arguments after the method's name. Mutable because the
  // connector methods are const.
  mutable std::vector<std::string> calls;
  McpInstallState state = McpInstallState::notInstalled;
  std::optional<std::string> backup;
  std::function<void()> fail;  // thrown from install and remove when set

  // Answers with the state the test has set, whatever install or remove did before, so a test must
  // change state itself to imitate a successful change.
  McpConnectorStatus detect(const std::string& bridge, const std::string& home) const override {
    calls.push_back("detect " + bridge + " " + home);
    return McpConnectorStatus{state, home + "/client.json", std::nullopt};
  }
  std::optional<std::string> install(const std::string& home, const McpLaunch& launch) const override {
    // Recorded before fail runs, so an install that throws still counts as one call.
    calls.push_back("install " + home + " " + launch.command + " " + launch.script);
    if (fail) fail();
    return backup;
  }
  void remove(const std::string& home) const override {
    calls.push_back("remove " + home);
    if (fail) fail();
  }
  int count(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 matches only at the start of the string, so this adds 1 for each call
    // that begins with prefix.
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

// Runs the real notifier and environment on a temporary home, with recording connectors and a
// bridge copy under the test's control. The overrides are in place before anything is read. The
// notifier is built on its first use, so a test can still set up connector states before calling
// notifier() or state().
class McpConnectorsNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = home.path() + "/.nvm/versions/node/v20.11.1/bin/node";
    // Empty but executable: the file only has to be found, as no test here runs it.
    writeFile(node, "", 0755);
    container.overrideWith(mcpConnectorEnvironmentProvider, [](toolkit::Ref&) {
      // No fixed paths, so the file under the temporary home is found instead of a Node.js at one
      // of the machine's default paths.
      return std::make_unique<McpConnectorEnvironmentNotifier>(std::vector<std::string>{});
    });
    // chatGpt is left out on purpose, which lets tests take the path for a host without a
    // connector.
    container.overrideWith(mcpConnectorTableProvider, [this](toolkit::Ref&) {
      return McpConnectorTable{{McpConnectorHost::claudeCode, &code},
                               {McpConnectorHost::claudeDesktop, &desktop},
                               {McpConnectorHost::codex, &codex}};
    });
    container.overrideWith(mcpBridgeMaterializerProvider, [this](toolkit::Ref&) -> McpBridgeMaterializer {
      return [this](std::string h) -> QCoro::Task<std::optional<std::string>> {
        materialized.push_back(h);
        // A copy: what co_return is given is moved from.
        if (!holdBridge) co_return std::optional<std::string>(bridgeAnswer);
        // held receives a copy that shares the pending result, so held->complete() in the test
        // resumes this coroutine.
        toolkit::Completer<std::optional<std::string>> waiting("bridge copy");
        held = waiting;
        co_return co_await waiting.future();
      };
    });
  }

  McpConnectorsNotifier& notifier() { return container.notifier(mcpConnectorsProvider); }
  McpConnectorsState state() { return container.read(mcpConnectorsProvider); }
  std::string bridge() const { return home.path() + "/.vellicor/bridge/kestrune_stdio_bridge.mjs"; }

  TemporaryHome home;
  std::string node;
  toolkit::ProviderContainer container;
  RecordingConnector code, desktop, codex;
  std::vector<std::string> materialized;
  std::optional<std::string> bridgeAnswer = std::string("bridge");
  // When true, the next bridge copy stays pending until the test completes held, which freezes an
  // install in its busy state.
  bool holdBridge = false;
  std::optional<toolkit::Completer<std::optional<std::string>>> held;
};

TEST_F(McpConnectorsNotifierTest, EnvironmentFromTheHomeFolder) {
  const McpConnectorEnvironment env = container.read(mcpConnectorEnvironmentProvider);
  EXPECT_EQ(env.home, home.path());
  EXPECT_EQ(env.configHome, home.path());
  EXPECT_EQ(env.nodePath, node);
  EXPECT_EQ(env.bridge(), bridge());
  EXPECT_EQ(env.launch(), (McpLaunch{node, bridge()}));
  EXPECT_EQ(McpConnectorEnvironment{}.launch(), std::nullopt);
  // Same values, two outcomes: without Node.js launch() is none, while bridge() still gives a path
  // because it needs only the home.
  EXPECT_EQ((McpConnectorEnvironment{"/h", "/h", std::nullopt}).launch(), std::nullopt);
  EXPECT_EQ((McpConnectorEnvironment{"/h", "/h", std::nullopt}).bridge(), "/h/.vellicor/bridge/kestrune_stdio_bridge.mjs");

  ::unsetenv("HOME");
  // HOME is looked up on each computation, so the change takes effect without rebuilding anything.
  EXPECT_EQ(computeMcpConnectorEnvironment({}), McpConnectorEnvironment::empty());
  ::setenv("HOME", "", 1);
  EXPECT_EQ(computeMcpConnectorEnvironment({}), McpConnectorEnvironment::empty()) << "an empty HOME is none";
  ::setenv("HOME", (home.path() + "/Library/Containers/app.id/Data").c_str(), 1);
  // The /Library/Containers/app.id/Data tail is dropped for configHome, which brings it back to
  // the temporary home where the client files and Node.js are.
  const McpConnectorEnvironment sandboxed = computeMcpConnectorEnvironment({});
  EXPECT_EQ(sandboxed.configHome, home.path());
  EXPECT_EQ(sandboxed.nodePath, node) << "Node.js is looked for under the real home";
  ::setenv("HOME", home.path().c_str(), 1);
}

TEST_F(McpConnectorsNotifierTest, FirstStateDetectsEveryFileClient) {
  // Has to be set before state(), because the first detect runs in the notifier's constructor.
  codex.state = McpInstallState::stale;
  const McpConnectorsState s = state();
  ASSERT_EQ(s.statuses.size(), 3u);
  EXPECT_EQ(s.statuses.at(McpConnectorHost::codex).state, McpInstallState::stale);
  // A host outside the table is absent from the map, not listed as notInstalled.
  EXPECT_EQ(s.statuses.count(McpConnectorHost::chatGpt), 0u);
  EXPECT_EQ(s.busyHost, std::nullopt);
  EXPECT_TRUE(s.notices.empty());
  // Comparing the whole list also proves that building the notifier detects just once.
  EXPECT_EQ(code.calls, std::vector<std::string>{"detect " + bridge() + " " + home.path()});
}

TEST_F(McpConnectorsNotifierTest, InstallCopiesTheBridgeFirstAndDetectsAgain) {
  code.backup = home.path() + "/.claude.json.kestrune-backup";
  // Builds the notifier while code still answers notInstalled. The installed state set next can
  // therefore reach the result only through the detect that follows the install.
  notifier();
  code.state = McpInstallState::installed;
  await(notifier().install(McpConnectorHost::claudeCode));
  EXPECT_EQ(materialized, std::vector<std::string>{home.path()});
  // Index 0 is the constructor's detect, 1 the install, and 2 the detect after it.
  EXPECT_EQ(code.calls[1], "install " + home.path() + " " + node + " " + bridge());
  const McpConnectorsState s = state();
  EXPECT_EQ(s.statuses.at(McpConnectorHost::claudeCode).state, McpInstallState::installed);
  EXPECT_EQ(s.busyHost, std::nullopt);
  EXPECT_EQ(s.notices.at(McpConnectorHost::claudeCode),
            (McpConnectorNotice{"Added to Claude Code. Start a new Claude Code session to use Kestrune. The original "
                                "file was backed up to " +
                                    *code.backup + ".",
                                false}));
  // Claude Desktop has its own sentence about reopening the app; the other hosts are told to start
  // a new session.
  EXPECT_EQ(McpConnectorsNotifier::installedMessage(McpConnectorHost::claudeDesktop, std::nullopt),
            "Added to Claude Desktop. Quit and reopen Claude Desktop to use Kestrune.");
  EXPECT_EQ(McpConnectorsNotifier::installedMessage(McpConnectorHost::codex, std::nullopt),
            "Added to Codex. Start a new Codex session to use Kestrune.");
}

TEST_F(McpConnectorsNotifierTest, OneChangeAtATimeASecondIsDropped) {
  holdBridge = true;
  notifier();
  QCoro::Task<void> first = notifier().install(McpConnectorHost::claudeCode);
  // Detached because this install cannot finish before held is completed further down; awaiting it
  // here would never return.
  toolkit::detach(std::move(first), "first install");
  // Once held is set, the coroutine is waiting inside the bridge copy and its busy state has been
  // published.
  ASSERT_TRUE(pumpUntil([&] { return held.has_value(); }));
  EXPECT_EQ(state().busyHost, McpConnectorHost::claudeCode);
  // A dropped request returns at the busy check without suspending, so it can be awaited while the
  // first is still pending.
  await(notifier().install(McpConnectorHost::codex));
  // The busy check does not compare hosts: a removal for one client is dropped while an install
  // for another runs.
  await(notifier().remove(McpConnectorHost::claudeDesktop));
  EXPECT_EQ(codex.count("install"), 0);
  EXPECT_EQ(desktop.count("remove"), 0);
  EXPECT_EQ(materialized.size(), 1u) << "the dropped request did not copy the bridge";

  held->complete(std::string("bridge"));
  // The end of a change clears busyHost and sets the notice in one state, so the notice can be
  // read as soon as busyHost is empty.
  ASSERT_TRUE(pumpUntil([&] { return !state().busyHost; }));
  EXPECT_EQ(code.count("install"), 1);
  EXPECT_FALSE(state().notices.at(McpConnectorHost::claudeCode).isError);
  // Once idle, a new request runs.
  holdBridge = false;
  await(notifier().install(McpConnectorHost::codex));
  EXPECT_EQ(codex.count("install"), 1);
}

TEST_F(McpConnectorsNotifierTest, EverySentenceOfAFailureAndAlwaysBackToIdle) {
  notifier();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    McpConnectorHost host;
    bool install;
    std::string message;
    bool isError;
    // Install calls expected on codex: 0 when the bridge copy fails, since the connector is not
    // reached, and 1 when the connector itself throws. Not checked for removals.
    int installs;
  } cases[] = {
      {"bridge not written", [&] { bridgeAnswer = std::nullopt; }, McpConnectorHost::codex, true,
       "Could not write the Kestrune connector to " + bridge() + ".", true, 0},
      {"refused file", [&] { codex.fail = [] { throw McpConnectorException("The file is odd."); }; },
       McpConnectorHost::codex, true, "The file is odd.", true, 1},
      {"file-system error",
       [&] {
         // A type other than McpConnectorException, so the message gets the "Could not update"
         // prefix. The wording of what() is up to the standard library, and the expected text
         // depends on it.
         codex.fail = [] {
           throw fs::filesystem_error("cannot create", fs::path("/x/config.toml"),
                                      std::make_error_code(std::errc::permission_denied));
         };
       },
       McpConnectorHost::codex, true,
       "Could not update the Codex configuration: filesystem error: cannot create: Permission denied "
       "[/x/config.toml]",
       true, 1},
      {"removal", [] {}, McpConnectorHost::claudeDesktop, false, "Removed from Claude Desktop.", false, 0},
      {"removal fails", [&] { desktop.fail = [] { throw std::runtime_error("disk on fire"); }; },
       McpConnectorHost::claudeDesktop, false, "Could not update the Claude Desktop configuration: disk on fire", true,
       0},
  };
  // All cases share one notifier and its connectors, so each starts by undoing the previous setup.
  // Without that, the missing bridge of the first case would stop the later installs before they
  // reach the failure they are meant to show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridgeAnswer = std::string("bridge");
    codex.fail = nullptr;
    desktop.fail = nullptr;
    // Restarts the count, so installs refers to this case alone.
    codex.calls.clear();
    c.arrange();
    if (c.install) {
      await(notifier().install(c.host));
    } else {
      await(notifier().remove(c.host));
    }
    const McpConnectorsState s = state();
    EXPECT_EQ(s.busyHost, std::nullopt);
    // A new change replaces its host's notice, so this reads the current case's message and not
    // one left by an earlier case.
    EXPECT_EQ(s.notices.at(c.host), (McpConnectorNotice{c.message, c.isError}));
    if (c.install) {
      EXPECT_EQ(codex.count("install"), c.installs);
    }
  }
  // Notices are per host and stay until that host's next change.
  EXPECT_EQ(state().notices.size(), 2u);
  // Five cases have left two notices, one for codex and one for claudeDesktop, because each change
  // overwrote its host's last one. Refresh has to carry both over.
  notifier().refresh();
  EXPECT_EQ(state().notices.size(), 2u) << "refresh keeps notices";
}

TEST_F(McpConnectorsNotifierTest, WithoutNodeNothingIsCopiedOrWritten) {
  // With no fixed paths given, this is the Node.js the environment finds, so removing it leaves
  // launch() empty.
  fs::remove(node);
  notifier().refresh();
  await(notifier().install(McpConnectorHost::claudeCode));
  EXPECT_EQ(state().notices.at(McpConnectorHost::claudeCode),
            (McpConnectorNotice{"Node.js was not found, so the connector has nothing to run on.", true}));
  // Node.js is checked before the copy starts, so a failed install leaves no bridge script behind.
  EXPECT_TRUE(materialized.empty());
  EXPECT_EQ(code.count("install"), 0);
  // Installing Node.js and reopening (refresh) finds it.
  writeFile(node, "", 0755);
  // The environment is held, not looked up per install; without this call the next install would
  // still see no Node.js.
  notifier().refresh();
  EXPECT_EQ(container.read(mcpConnectorEnvironmentProvider).nodePath, node);
  await(notifier().install(McpConnectorHost::claudeCode));
  EXPECT_FALSE(state().notices.at(McpConnectorHost::claudeCode).isError);
}

TEST_F(McpConnectorsNotifierTest, ChatGptOrNoHomeChangesNothing) {
  // Also builds the notifier, so before already holds the three detected statuses.
  const McpConnectorsState before = state();
  // Without a connector the change returns before it publishes a busy state or a notice, so the
  // whole state must compare equal.
  await(notifier().install(McpConnectorHost::chatGpt));
  await(notifier().remove(McpConnectorHost::chatGpt));
  EXPECT_EQ(state(), before);

  ::unsetenv("HOME");
  notifier().refresh();
  // Without a home there is no bridge path to compare with, so _detect returns an empty map and
  // the earlier statuses disappear.
  EXPECT_TRUE(state().statuses.empty());
  await(notifier().install(McpConnectorHost::claudeCode));
  // A missing home ends the change silently, unlike a missing Node.js, which leaves an error
  // notice.
  EXPECT_TRUE(state().notices.empty());
  EXPECT_TRUE(materialized.empty());
  ::setenv("HOME", home.path().c_str(), 1);
}

// The real connectors and the real bridge copy, end to end in a temporary home.
TEST(McpConnectorsEndToEndTest, InstallsIntoARealClientFile) {
  // The connector table is not overridden here, so the installs below edit a real configuration
  // file inside this temporary home.
  TemporaryHome home;
  const std::string node = home.path() + "/.nvm/versions/node/v22.1.0/bin/node";
  writeFile(node, "", 0755);
  // An existing file with an unrelated key: it gives the first install something to back up and
  // shows whether other settings survive.
  writeFile(home.path() + "/.claude.json", "{\"numStartups\": 3}\n", 0600);
  toolkit::ProviderContainer container;
  container.overrideWith(mcpConnectorEnvironmentProvider, [](toolkit::Ref&) {
    return std::make_unique<McpConnectorEnvironmentNotifier>(std::vector<std::string>{});
  });
  auto shipped = std::make_shared<FileAssetBundle>(MCP_ASSET_ROOT);
  // The bundle is captured as a shared_ptr, so it lives as long as the function that uses it.
  container.overrideWith(mcpBridgeMaterializerProvider, [shipped](toolkit::Ref&) -> McpBridgeMaterializer {
    return [shipped](std::string h) { return materializeMcpBridge(std::move(h), shipped); };
  });
  auto& n = container.notifier(mcpConnectorsProvider);
  EXPECT_EQ(n.state().statuses.at(McpConnectorHost::claudeCode).state, McpInstallState::notInstalled);
  await(n.install(McpConnectorHost::claudeCode));
  const McpConnectorsState s = n.state();
  EXPECT_EQ(s.statuses.at(McpConnectorHost::claudeCode).state, McpInstallState::installed);
  EXPECT_EQ(s.notices.at(McpConnectorHost::claudeCode).message,
            "Added to Claude Code. Start a new Claude Code session to use Kestrune. The original file was backed up "
            "to " + home.path() + "/.claude.json.kestrune-backup.");
  EXPECT_TRUE(fs::exists(home.path() + "/.vellicor/bridge/kestrune_stdio_bridge.mjs"));
  // Installing over an existing entry succeeds again, but the connector returns no backup, so the
  // notice lacks the backup sentence.
  await(n.install(McpConnectorHost::claudeCode));
  EXPECT_EQ(n.state().notices.at(McpConnectorHost::claudeCode).message,
            "Added to Claude Code. Start a new Claude Code session to use Kestrune.")
      << "the second install makes no backup";
  await(n.remove(McpConnectorHost::claudeCode));
  EXPECT_EQ(n.state().statuses.at(McpConnectorHost::claudeCode).state, McpInstallState::notInstalled);
  // Compares the exact text. Removal keeps numStartups and leaves an empty mcpServers object; the
  // file stays in the indented layout and does not return to its first one-line form.
  EXPECT_EQ(readFile(home.path() + "/.claude.json"), "{\n  \"numStartups\": 3,\n  \"mcpServers\": {}\n}\n");
}

}  // namespace
}  // namespace kestrune::mcp
