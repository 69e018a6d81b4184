// The manual set-up texts, their quoting, and the product word in shared texts.
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/mcp/connectors/mcp_connector_snippets.h"
#include "app/mcp/mcp_app_identity.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

TEST(McpConnectorSnippetsTest, ShellQuote) {
  // The last row is a letter outside ASCII: its UTF-8 bytes match none of the plain ranges, so it
  // is quoted although no shell would split it.
  const std::pair<std::string, std::string> cases[] = {
      {"node", "node"},
      {"/usr/bin/node", "/usr/bin/node"},
      {"a_b.c/d@e:f+g=h-i", "a_b.c/d@e:f+g=h-i"},
      {"/opt/my node/bin/node", "'/opt/my node/bin/node'"},
      {"C:\\Program Files\\nodejs\\node.exe", "'C:\\Program Files\\nodejs\\node.exe'"},
      {"/home/o'neil/b.mjs", "'/home/o'\\''neil/b.mjs'"},
      {"", "''"},
      {"$HOME", "'$HOME'"},
      {"é", "'é'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shellQuote(in), out) << in;
}

TEST(McpConnectorSnippetsTest, SnippetsOfEachClient) {
  const McpLaunch plain{"node", "/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs"};
  EXPECT_EQ(mcpManualSnippet(McpConnectorHost::claudeCode, plain),
            "claude mcp add --scope user vellicor -- node /home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs");
  EXPECT_EQ(mcpManualSnippet(McpConnectorHost::claudeDesktop, plain),
            "{\n  \"mcpServers\": {\n    \"vellicor\": {\n      \"command\": \"node\",\n      \"args\": [\n"
            "        \"/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs\"\n      ]\n    }\n  }\n}");
  EXPECT_EQ(mcpManualSnippet(McpConnectorHost::codex, plain),
            "[mcp_servers.vellicor]\ncommand = \"node\"\nargs = [\"/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs\"]");
  EXPECT_EQ(mcpManualSnippet(McpConnectorHost::chatGpt, plain),
            "--mcp-command \"node /home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs\"");

  // The two paths hold what each quoting layer must handle: a space and a single quotation mark
  // for shellQuote, and $, a backtick, double quotation marks and a backslash for the outer layer
  // of the ChatGPT text.
  const McpLaunch spaced{"/opt/node 20/bin/node", "/home/o'neil/$x/`b`/\"q\"\\.mjs"};
  EXPECT_EQ(mcpManualSnippet(McpConnectorHost::claudeCode, spaced),
            "claude mcp add --scope user vellicor -- '/opt/node 20/bin/node' '/home/o'\\''neil/$x/`b`/\"q\"\\.mjs'");
  // Inside the double quotation marks, $ ` " and \ are escaped, so the shell passes the
  // single-quoted words through unchanged.
  EXPECT_EQ(mcpManualSnippet(McpConnectorHost::chatGpt, spaced),
            "--mcp-command \"'/opt/node 20/bin/node' '/home/o'\\\\''neil/\\$x/\\`b\\`/\\\"q\\\"\\\\.mjs'\"");
  // Parsed back, not compared as text, so the check is on the values a JSON reader gets after
  // undoing the escapes.
  const nlohmann::ordered_json desktop =
      toolkit::parseJsonText<nlohmann::ordered_json>(mcpManualSnippet(McpConnectorHost::claudeDesktop, spaced));
  EXPECT_EQ(desktop["mcpServers"]["vellicor"]["command"], spaced.command);
  EXPECT_EQ(desktop["mcpServers"]["vellicor"]["args"][0], spaced.script);
  std::vector<std::string> keys;
  // The keys are collected in the order they stand in the text. Plain nlohmann::json sorts its
  // keys and would put args before command, which is why the parse above uses ordered_json.
  for (auto it = desktop.begin(); it != desktop.end(); ++it) keys.push_back(it.key());
  for (auto it = desktop["mcpServers"]["vellicor"].begin(); it != desktop["mcpServers"]["vellicor"].end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"mcpServers", "command", "args"}));
}

// Runs the snippet through a real shell in two steps. The first "set --" makes the option name $1
// and its value $2; the eval then splits that value into the command as $1 and the script as $2.
// printf puts each on its own line, so a word split in the wrong place changes the output.
TEST(McpConnectorSnippetsTest, ChatGptSnippetSurvivesAShell) {
  const McpLaunch odd{"/opt/node 20/bin/node", "/home/o'neil/$x/`b`/\"q\"\\.mjs"};
  const std::string snippet = mcpManualSnippet(McpConnectorHost::chatGpt, odd);
  // The shell reads the option's value; splitting that value again gives the launch.
  const std::string script = "set -- " + snippet + "; eval \"set -- $2\"; printf '%s\\n' \"$1\" \"$2\"";
  QProcess sh;
  sh.start("sh", {"-c", QString::fromStdString(script)});
  ASSERT_TRUE(sh.waitForFinished(10000));
  EXPECT_EQ(sh.readAllStandardOutput().toStdString(), odd.command + "\n" + odd.script + "\n");
}

TEST(McpConnectorSnippetsTest, DisplayLaunch) {
  EXPECT_EQ(displayLaunch(McpConnectorEnvironment{"/h", "/h", "/usr/bin/node"}),
            (McpLaunch{"/usr/bin/node", "/h/.vellicor/bridge/kestrune_stdio_bridge.mjs"}));
  // With a home but no Node.js path, only the command falls back; the script is still placed under
  // the home.
  EXPECT_EQ(displayLaunch(McpConnectorEnvironment{"/h", "/h", std::nullopt}),
            (McpLaunch{"node", "/h/.vellicor/bridge/kestrune_stdio_bridge.mjs"}));
  EXPECT_EQ(displayLaunch(McpConnectorEnvironment::empty()),
            (McpLaunch{"node", "~/.vellicor/bridge/kestrune_stdio_bridge.mjs"}));
}

// The replacement takes every "Kestrune" in the text but respects case, so the lower-case word
// stays.
TEST(McpAppIdentityTest, ProductWordReplacesTheFamilyWord) {
  EXPECT_EQ(mcpAppCopy("Start a new Codex session to use Kestrune."), "Start a new Codex session to use Vellicor.");
  EXPECT_EQ(mcpAppCopy("Kestrune and Kestrune, kestrune"), "Vellicor and Vellicor, kestrune");
  EXPECT_EQ(mcpAppCopy(""), "");
}

}  // namespace
}  // namespace kestrune::mcp
