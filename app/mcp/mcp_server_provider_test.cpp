/*
 * Checks the notifier against real listening sockets and a real endpoint file in a temporary home.
 * The fixture's setup counts tool builds and records bridge copies, so a test can tell a joined
 * start from a second one. Most of the weight lies on ordering: tasks are begun without being
 * awaited, overlapped, and then awaited in another order than they were begun. Status, generation
 * and the token in the file are compared afterwards, because a mistake in the order can leave one
 * of them behind the others.
 */
#include "app/mcp/mcp_server_provider.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/mcp/mcp_fixtures_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {
namespace {

using testing::TemporaryHome;
using toolkit::testing::await;

// Gives an empty string for an unreadable file or a missing token, so a comparison with a minted
// token then fails instead of throwing.
std::string fileToken(const std::string& path) {
  std::string text;
  if (!toolkit::readWholeFile(path, text)) return "";
  return toolkit::parseJsonText<nlohmann::json>(text).value("token", "");
}

bool portAccepts(const std::string& url) {
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  QTcpSocket s;
  s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  return s.waitForConnected(1000);
}

class McpServerNotifierTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so tests don't collide. Both callbacks capture the
  // fixture, so the notifier must not outlive it.
  McpServerSetup setup(int port = 0) {
    McpServerSetup s;
    s.port = port;
    s.buildTools = [this](toolkit::ProviderContainer&) {
      ++builds;
      return McpToolRegistry();
    };
    s.materializeBridge = [this](std::string home) -> QCoro::Task<std::optional<std::string>> {
      bridgeHomes.push_back(home);
      co_return std::nullopt;  // a failed copy changes nothing
    };
    return s;
  }

  TemporaryHome home;
  toolkit::ProviderContainer container;
  int builds = 0;
  std::vector<std::string> bridgeHomes;
};

TEST_F(McpServerNotifierTest, StartPublishesAndWritesTheEndpointFileOnce) {
  McpServerNotifier n(container, setup());
  EXPECT_EQ(n.state(), McpServerStatus{});
  await(n.start());
  const McpServerStatus running = n.state();
  ASSERT_TRUE(running.running);
  ASSERT_TRUE(running.url && running.token);
  EXPECT_FALSE(running.error);
  EXPECT_EQ(*running.url, n.server()->url());
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(running.token->size(), 43u);
  EXPECT_EQ(fileToken(home.endpointFile()), *running.token);
  EXPECT_EQ(n.generation(), 1);
  EXPECT_EQ(bridgeHomes, std::vector<std::string>{home.path()});
  EXPECT_EQ(n.server()->name(), "vellicor");

  // Start while running: the same server, token and file.
  const auto writtenAt = std::filesystem::last_write_time(home.endpointFile());
  // The unchanged write time shows that the file was not written again, which equal contents alone
  // would not.
  await(n.start());
  EXPECT_EQ(n.state(), running);
  EXPECT_EQ(n.generation(), 1);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(std::filesystem::last_write_time(home.endpointFile()), writtenAt);
}

TEST_F(McpServerNotifierTest, StopPublishesAtOnceThenClearsTheFile) {
  McpServerNotifier n(container, setup());
  await(n.start());
  const std::string url = *n.state().url;
  const std::string oldToken = *n.state().token;
  // Not awaited yet: the task runs at once up to its first suspension, and the stopped status must
  // already be out by then.
  QCoro::Task<void> stopping = n.stop();
  EXPECT_EQ(n.state(), McpServerStatus{});
  await(std::move(stopping));
  EXPECT_FALSE(std::filesystem::exists(home.endpointFile()));
  EXPECT_FALSE(portAccepts(url));
  EXPECT_FALSE(n.server());

  await(n.start());
  EXPECT_NE(*n.state().token, oldToken);
  EXPECT_EQ(fileToken(home.endpointFile()), *n.state().token);
  // Only successful starts count, so the stop in between left the generation at 1.
  EXPECT_EQ(n.generation(), 2);
  await(n.stop());
  await(n.stop());  // nothing to stop
  EXPECT_EQ(n.state(), McpServerStatus{});
}

// The generation is still the noted one here, so it is the lease that must keep the foreign file
// from being removed.
TEST_F(McpServerNotifierTest, AFileRewrittenByAnotherRunIsLeftAlone) {
  McpServerNotifier n(container, setup());
  await(n.start());
  ASSERT_TRUE(toolkit::writeFileAtomically(home.endpointFile(), R"({"url":"u","token":"theirs","pid":1})", 0600));
  await(n.stop());
  EXPECT_EQ(fileToken(home.endpointFile()), "theirs");
}

// The endpoint file and the bridge copy both need a home; without one the start skips them and
// still publishes a running server. The stop then has no lease to clear.
TEST_F(McpServerNotifierTest, WithoutAHomeTheServerRunsWithoutAFile) {
  ::unsetenv("HOME");
  McpServerNotifier n(container, setup());
  await(n.start());
  EXPECT_TRUE(n.state().running);
  EXPECT_FALSE(n.lease());
  EXPECT_TRUE(bridgeHomes.empty());
  await(n.stop());
  EXPECT_FALSE(n.state().running);
}

TEST_F(McpServerNotifierTest, AFailureOtherThanABusyPortNamesItsCause) {
  McpServerSetup s = setup();
  // Throws before a server exists, so the failure path has nothing to close and reports the
  // exception's own text.
  s.buildTools = [](toolkit::ProviderContainer&) -> McpToolRegistry {
    throw std::runtime_error("the tool catalog is unavailable");
  };
  McpServerNotifier n(container, std::move(s));
  await(n.start());
  McpServerStatus failed;
  failed.error = "the tool catalog is unavailable";
  // Comparing the whole status also proves that no address or token is published with the error.
  EXPECT_EQ(n.state(), failed);
  EXPECT_FALSE(n.server());
  EXPECT_FALSE(std::filesystem::exists(home.endpointFile()));
}

TEST_F(McpServerNotifierTest, OverlappingStartsJoinOneServer) {
  McpServerNotifier n(container, setup());
  QCoro::Task<void> first = n.start();
  QCoro::Task<void> second = n.start();  // while the first is still binding
  // The second start is awaited first on purpose: the gate opens only after the first start has
  // published, so the running status must be visible here.
  await(std::move(second));
  // The joined start returns with the first one's status.
  EXPECT_TRUE(n.state().running);
  await(std::move(first));
  EXPECT_TRUE(n.state().running);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(n.generation(), 1);
  EXPECT_EQ(fileToken(home.endpointFile()), *n.state().token);
}

// Had the second start joined the first, the generation would end at 1 with the server stopped.
// Two builds and generation 2 show that it waited for the stop and then began anew, and the last
// token in the file shows that the stop did not clear the newer entry.
TEST_F(McpServerNotifierTest, AStartWaitsForTheStopUnderWay) {
  McpServerNotifier n(container, setup());
  QCoro::Task<void> first = n.start();
  QCoro::Task<void> stopping = n.stop();  // waits for the first start, then closes it
  QCoro::Task<void> second = n.start();   // waits for that stop
  await(std::move(second));
  await(std::move(first));
  await(std::move(stopping));
  EXPECT_TRUE(n.state().running);
  EXPECT_EQ(n.generation(), 2);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(fileToken(home.endpointFile()), *n.state().token);
  EXPECT_TRUE(portAccepts(*n.state().url));
}

TEST_F(McpServerNotifierTest, DisposingTheContainerClosesTheServerAndClearsTheFile) {
  auto owned = std::make_unique<toolkit::ProviderContainer>();
  owned->overrideWith(mcpServerProvider,
                      [s = setup()](toolkit::Ref& ref) { return std::make_unique<McpServerNotifier>(ref.container(), s); });
  await(owned->notifier(mcpServerProvider).start());
  // A copy, since the address is still needed after the container and its notifier are gone.
  const McpServerStatus status = owned->read(mcpServerProvider);
  ASSERT_TRUE(status.running);
  ASSERT_TRUE(std::filesystem::exists(home.endpointFile()));
  // Nothing is awaited after this, so the destructor itself must have closed the port and removed
  // the file.
  owned.reset();
  EXPECT_FALSE(std::filesystem::exists(home.endpointFile()));
  EXPECT_FALSE(portAccepts(*status.url));
}

// Takes port 4780 (CTest runs it under a resource lock of that port).
TEST_F(McpServerNotifierTest, Port4780BusyGivesTheFailedStatus) {
  auto blocker = std::make_unique<QTcpServer>();
  const bool taken = blocker->listen(QHostAddress(QHostAddress::LocalHost), 4780);
  // If another program already holds the port, the blocker is not needed: the port is busy either
  // way, and the first half of the test still applies.
  if (!taken) {
    EXPECT_EQ(blocker->serverError(), QAbstractSocket::AddressInUseError);
  }
  McpServerNotifier n(container, setup(4780));
  await(n.start());
  McpServerStatus failed;
  // Built from the port in the setup, not from the text of the bind error.
  failed.error = "port 4780 is in use";
  EXPECT_EQ(n.state(), failed);
  EXPECT_FALSE(n.server());
  EXPECT_FALSE(std::filesystem::exists(home.endpointFile()));

  if (!taken) return;  // another program holds the port; the rest needs it free
  blocker.reset();
  await(n.start());  // a later start tries again from the beginning
  ASSERT_TRUE(n.state().running);
  EXPECT_EQ(*n.state().url, "http://127.0.0.1:4780/mcp");
  EXPECT_EQ(fileToken(home.endpointFile()), *n.state().token);
  await(n.stop());
}

}  // namespace
}  // namespace kestrune::mcp
