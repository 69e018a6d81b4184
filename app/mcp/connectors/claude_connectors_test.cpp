// The JSON connectors against files in a temporary home folder, byte for byte, with every
// written file read back by Python's json.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/mcp/connectors/claude_connectors.h"
#include "app/mcp/connectors/connectors_fixtures_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFile;
using testing::tempFiles;
using testing::TemporaryHome;
using testing::writeFile;

// The script doubles as the bridge path that detect() judges entries against.
const McpLaunch kLaunch{"node", "/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs"};
// The entry as written two levels deep. Its first line has no indentation because the expected
// texts put their own four spaces before it.
const std::string kEntry =
    "\"vellicor\": {\n"
    "      \"command\": \"node\",\n"
    "      \"args\": [\n"
    "        \"/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs\"\n"
    "      ]\n"
    "    }";

// GoogleTest builds a new fixture for each test, so tests do not share a home folder or its files.
class ClaudeConnectorsTest : public ::testing::Test {
 protected:
  std::string file() const { return connector.configPath(home.path()); }
  McpConnectorStatus detect() const { return connector.detect(kLaunch.script, home.path()); }
  // Python's json reads the written file as nlohmann does.
  void expectPythonReads(const std::string& path) {
    // The optional is dereferenced unchecked, so call this only after the file has been written.
    peers.add(path, toolkit::parseJsonText<nlohmann::json>(*readFile(path)));
  }

  // Declared before the peers because members are destroyed in reverse order: the folder outlives
  // the object that was given paths inside it.
  TemporaryHome home;
  testing::PeerCheck peers{false};
  ClaudeCodeConnector connector;
};

TEST_F(ClaudeConnectorsTest, ConfigPaths) {
  EXPECT_EQ(ClaudeCodeConnector().configPath("/home/ana"), "/home/ana/.claude.json");
  EXPECT_EQ(ClaudeDesktopConnector().configPath("/home/ana"), "/home/ana/.config/Claude/claude_desktop_config.json");
}

// Runs detect, install and detect again on each starting text, comparing the written file byte for
// byte. The cases pin member order, indentation and the treatment of blank and null values.
TEST_F(ClaudeConnectorsTest, InstallsIntoEachFormOfFile) {
  // Holds the text on disk, the state detect must report for it, and the exact text install must
  // leave behind.
  struct Case {
    const char* name;
    std::string before;
    McpInstallState detected;
    std::string after;
  } cases[] = {
      {"empty", "", McpInstallState::notInstalled, "{\n  \"mcpServers\": {\n    " + kEntry + "\n  }\n}\n"},
      {"blank", " \n\t\n", McpInstallState::notInstalled, "{\n  \"mcpServers\": {\n    " + kEntry + "\n  }\n}\n"},
      {"others kept in order, servers added last",
       "{\"theme\":\"dark\",\"n\":12345678901234567890,\"f\":1.50,\"list\":[],\"o\":{},\"s\":\"Zoë \\u00e9 \\\"q\\\"\"}",
       McpInstallState::notInstalled,
       "{\n  \"theme\": \"dark\",\n  \"n\": 12345678901234567890,\n  \"f\": 1.5,\n  \"list\": [],\n  \"o\": {},\n"
       "  \"s\": \"Zoë é \\\"q\\\"\",\n  \"mcpServers\": {\n    " +
           kEntry + "\n  }\n}\n"},
      {"other servers kept, ours last",
       "{\"mcpServers\":{\"a\":{\"command\":\"x\"}},\"z\":true}", McpInstallState::notInstalled,
       "{\n  \"mcpServers\": {\n    \"a\": {\n      \"command\": \"x\"\n    },\n    " + kEntry + "\n  },\n"
       "  \"z\": true\n}\n"},
      {"old entry replaced in its place, its extra members dropped",
       "{\"mcpServers\":{\"vellicor\":{\"command\":\"old\",\"args\":[\"x\"],\"env\":{\"A\":\"1\"}},\"b\":{}}}",
       McpInstallState::stale, "{\n  \"mcpServers\": {\n    " + kEntry + ",\n    \"b\": {}\n  }\n}\n"},
      {"null servers replaced in place", "{\"mcpServers\":null,\"k\":1}", McpInstallState::notInstalled,
       "{\n  \"mcpServers\": {\n    " + kEntry + "\n  },\n  \"k\": 1\n}\n"},
      {"null entry", "{\"mcpServers\":{\"vellicor\":null}}", McpInstallState::notInstalled,
       "{\n  \"mcpServers\": {\n    " + kEntry + "\n  }\n}\n"},
      {"tabs and one line come back indented", "{\t\"mcpServers\":\t{}\t}", McpInstallState::notInstalled,
       "{\n  \"mcpServers\": {\n    " + kEntry + "\n  }\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file(), c.before, 0644);
    // The cases share one path and a backup is made only when none exists. Without this line the
    // second case would get no backup path from install.
    fs::remove(file() + ".kestrune-backup");
    // Must run before install, which changes the state being checked.
    EXPECT_EQ(detect().state, c.detected);
    EXPECT_EQ(connector.install(home.path(), kLaunch), file() + ".kestrune-backup");
    EXPECT_EQ(readFile(file()), c.after);
    // The backup holds the original bytes, not a reformatted copy: for the tab case it still has
    // the tabs.
    EXPECT_EQ(readFile(file() + ".kestrune-backup"), c.before);
    // The mode set when the file was written survives the edit.
    EXPECT_EQ(fileMode(file()), 0644u);
    expectPythonReads(file());
    // Installed once the launch's command exists (node here is a real path) and judged again.
    EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::installed, file(), std::nullopt}));
  }
  // After all the installs above, no temporary file may be left beside the config.
  EXPECT_TRUE(tempFiles(home.path()).empty());
}

// Follows one file from absent to edited several times, to pin when a backup is made and what mode
// a new file gets.
TEST_F(ClaudeConnectorsTest, MissingFileInstallsWithoutBackupAndRemovalDoesNothing) {
  ClaudeDesktopConnector desktop;
  const std::string path = desktop.configPath(home.path());
  EXPECT_EQ(desktop.detect(kLaunch.script, home.path()),
            (McpConnectorStatus{McpInstallState::notInstalled, path, std::nullopt}));
  // Removal must not create the file as a side effect, which the next line checks.
  desktop.remove(home.path());
  EXPECT_FALSE(fs::exists(path));
  // No path comes back because there was no earlier content to keep.
  EXPECT_EQ(desktop.install(home.path(), kLaunch), std::nullopt);
  EXPECT_EQ(readFile(path), "{\n  \"mcpServers\": {\n    " + kEntry + "\n  }\n}\n");
  // A file that install creates can be read and written by its owner only, unlike an existing one,
  // which keeps its mode.
  EXPECT_EQ(fileMode(path), 0600u);
  EXPECT_FALSE(fs::exists(path + ".kestrune-backup"));
  // The first edit of the file that now exists keeps its one backup; later ones make none.
  EXPECT_EQ(desktop.install(home.path(), kLaunch), path + ".kestrune-backup");
  // The backup is the text from the first install. The second install wrote the same launch, so
  // file and backup read alike.
  EXPECT_EQ(readFile(path + ".kestrune-backup"), "{\n  \"mcpServers\": {\n    " + kEntry + "\n  }\n}\n");
  EXPECT_EQ(desktop.install(home.path(), kLaunch), std::nullopt);
}

// An entry that is present but does not match the launch is stale, and the status shows what it
// runs now. This covers entries of the wrong type, wrong members and a wrong command.
TEST_F(ClaudeConnectorsTest, DetectsStaleEntries) {
  // The expected launch is an empty string, not none, when neither "command" nor "args" has a
  // usable type. In the array case the 7 is skipped, leaving "node /old/bridge.mjs --x". The last
  // case has the right script and is stale through its command alone.
  struct Case {
    std::string text;
    std::optional<std::string> currentLaunch;
  } cases[] = {
      {R"({"mcpServers":{"vellicor":"npx vellicor-mcp"}})", "npx vellicor-mcp"},
      {R"({"mcpServers":{"vellicor":42}})", "42"},
      {R"({"mcpServers":{"vellicor":{"command":"node","args":["/old/bridge.mjs",7,"--x"]}}})",
       "node /old/bridge.mjs --x"},
      {R"({"mcpServers":{"vellicor":{"command":5,"args":"x"}}})", ""},
      {R"({"mcpServers":{"vellicor":{"command":"/nowhere/node","args":[")" + kLaunch.script + R"("]}}})",
       "/nowhere/node " + kLaunch.script},
  };
  for (const Case& c : cases) {
    writeFile(file(), c.text);
    EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::stale, file(), c.currentLaunch})) << c.text;
  }
  // Judged on the strings of "args" alone.
  writeFile(file(), R"({"mcpServers":{"vellicor":{"command":"node","args":[1,")" + kLaunch.script + R"(",null]}}})");
  // The 1 and the null are skipped, which leaves the script as the only argument.
  EXPECT_EQ(detect().state, McpInstallState::installed);
}

// Each text must be turned down by detect, install and remove alike, with the file left byte for
// byte as it was and no backup made.
TEST_F(ClaudeConnectorsTest, RefusesFilesItCannotEditWithoutChangingThem) {
  const char* refused[] = {
      "{\"a\": 1,}",                                  // trailing comma
      "// comment\n{}",                               // comment
      "[]",                                           // not an object
      "\"text\"",                                     //
      "{\"mcpServers\": []}",                         // servers not an object
      "{\"mcpServers\": \"x\"}",                      //
      "{\"a\": 1, \"a\": 2}",                         // a repeated member would lose a value
      "{\"mcpServers\": {\"x\": {\"k\": 1, \"k\": 1}}}",  //
      "{\"big\": 123456789012345678901234567890}",    // beyond 64 bits: it would come back rounded
      "{\"neg\": -9223372036854775809}",              //
      "{\"s\": \"\\ud800\"}",                          // a lone surrogate
      "{",                                            //
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    writeFile(file(), text, 0644);
    // The whole status is compared, so an unreadable file must also carry no current launch.
    EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::unreadable, file(), std::nullopt}));
    const std::string sentence = file() +
                                 " is not in a form Kestrune can edit safely, so it was left untouched. Set it up "
                                 "manually instead.";
    // A try block rather than EXPECT_THROW, because the message is compared too. ADD_FAILURE does
    // not end the test, so the remaining texts are still tried.
    try {
      connector.install(home.path(), kLaunch);
      ADD_FAILURE() << "install accepted it";
    } catch (const McpConnectorException& e) {
      EXPECT_EQ(e.message(), sentence);
    }
    try {
      connector.remove(home.path());
      ADD_FAILURE() << "removal accepted it";
    } catch (const McpConnectorException& e) {
      EXPECT_EQ(e.message(), sentence);
    }
    EXPECT_EQ(readFile(file()), text);
    EXPECT_FALSE(fs::exists(file() + ".kestrune-backup"));
  }
  // Not UTF-8: it cannot be read at all.
  writeFile(file(), "{\"a\": \"\xff\"}");
  // The byte 0xFF never occurs in valid UTF-8. The failure comes from reading, not parsing, so
  // install gives a different sentence from the one above.
  EXPECT_EQ(detect().state, McpInstallState::unreadable);
  try {
    connector.install(home.path(), kLaunch);
    ADD_FAILURE();
  } catch (const McpConnectorException& e) {
    EXPECT_EQ(e.message(), "Could not read " + file() + ".");
  }
  EXPECT_EQ(readFile(file()), "{\"a\": \"\xff\"}");
  // The largest integers that fit are kept.
  writeFile(file(), "{\"u\": 18446744073709551615, \"i\": -9223372036854775808}");
  // The values are 2^64 - 1 and -2^63. Not installed, rather than unreadable, shows that the parse
  // accepted both; one less than the second is refused in the list above.
  EXPECT_EQ(detect().state, McpInstallState::notInstalled);
}

// Covers removal beside other servers, removal of the only server, and files with nothing to
// remove.
TEST_F(ClaudeConnectorsTest, RemovesOnlyItsEntry) {
  // The neighbour "b" is a number, not an object, and must still be kept in its place.
  writeFile(file(), "{\"x\":1,\"mcpServers\":{\"a\":{},\"vellicor\":{\"command\":\"node\"},\"b\":2}}", 0640);
  connector.remove(home.path());
  EXPECT_EQ(readFile(file()), "{\n  \"x\": 1,\n  \"mcpServers\": {\n    \"a\": {},\n    \"b\": 2\n  }\n}\n");
  EXPECT_EQ(fileMode(file()), 0640u);
  expectPythonReads(file());

  writeFile(file(), "{\"mcpServers\":{\"vellicor\":{\"command\":\"node\"}}}");
  connector.remove(home.path());
  EXPECT_EQ(readFile(file()), "{\n  \"mcpServers\": {}\n}\n") << "an emptied servers object stays";

  // These texts would change if they were encoded again ("{}" would gain a line feed), so equality
  // shows that no write took place.
  for (const char* untouched : {"{\"mcpServers\":{\"vellicor\":null}}", "{\"mcpServers\":{\"a\":1}}", "{}", "  ",
                                "{\"mcpServers\":null}"}) {
    writeFile(file(), untouched);
    connector.remove(home.path());
    EXPECT_EQ(readFile(file()), untouched) << "nothing to remove: nothing written";
  }
}

}  // namespace
}  // namespace kestrune::mcp
