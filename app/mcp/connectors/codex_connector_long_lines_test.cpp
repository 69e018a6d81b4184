// The client's configuration file with lines of 50,000 characters, made as the crafted files
// were: a long command, a long argument, a line of blanks. The line patterns that read it once
// ran out of stack on such lines and ended the process; each file is read here in a child,
// within bounds, and gets its status.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/mcp/connectors/codex_connector.h"
#include "app/mcp/connectors/connectors_fixtures_test.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune::mcp {
namespace {

using testing::TemporaryHome;
using testing::writeFile;

TEST(CodexConnectorLongLines, EachFileGetsItsStatus) {
  TemporaryHome home;
  const std::string bridge = mcpBridgePath(home.path());
  const std::string longText(50000, 'a');
  const std::string blanks(50000, ' ');
  const std::string ownBlock = tomlBlock({"node", bridge});
  using Launch = std::pair<std::vector<std::string>, std::optional<std::string>>;
  const struct Case {
    std::string name;
    std::string text;
    McpInstallState state;
    std::optional<Launch> launch;
  } cases[] = {
      {"only a line of blanks", blanks + "\n", McpInstallState::notInstalled, std::nullopt},
      {"a long command", "[mcp_servers.vellicor]\ncommand = \"" + longText + "\"\n", McpInstallState::stale, Launch{{}, longText}},
      {"a long argument", "[mcp_servers.vellicor]\ncommand = \"node\"\nargs = [\"" + longText + "\"]\n",
       McpInstallState::stale, Launch{{longText}, "node"}},
      {"a line of blanks in the table", "[mcp_servers.vellicor]\ncommand = \"node\"\n" + blanks + "\n",
       McpInstallState::stale, Launch{{}, "node"}},
      {"a line of blanks before the table", blanks + "\n" + ownBlock + "\n", McpInstallState::installed,
       Launch{{bridge}, "node"}},
      {"blanks inside the table's lines", "[mcp_servers.vellicor]\ncommand =" + blanks + "\"node\"\nargs =" + blanks +
                                              "[\"" + bridge + "\"]\n",
       McpInstallState::installed, Launch{{bridge}, "node"}},
  };
  std::vector<toolkit::testing::BoundedCase> runs;
  for (const Case& c : cases) {
    runs.push_back({c.name, [&c, &home, &bridge] {
                      writeFile(CodexConnector::configPath(home.path()), c.text);
                      const McpConnectorStatus status = CodexConnector().detect(bridge, home.path());
                      if (status.state != c.state) throw std::runtime_error("status " + toString(status.state));
                      if (parseCodexLaunch(c.text) != c.launch) throw std::runtime_error("another launch");
                    }});
  }
  EXPECT_EQ(toolkit::testing::faultsOfBoundedCases(runs), "");
}

}  // namespace
}  // namespace kestrune::mcp
