// The TOML connector's line edits against files in a temporary home folder, byte for byte,
// with every written file read back by Python's tomllib.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/mcp/connectors/codex_connector.h"
#include "app/mcp/connectors/connectors_fixtures_test.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFile;
using testing::tempFiles;
using testing::TemporaryHome;
using testing::writeFile;

const McpLaunch kCodexConnectorLaunch{"node", "/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs"};
// Written out by hand and not built with tomlBlock, so a change in what that function writes shows
// up. It has no final line feed; the expected files add their own.
const std::string kBlock =
    "[mcp_servers.vellicor]\ncommand = \"node\"\nargs = [\"/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs\"]";

// Each test gets a fresh home folder. Files to be checked by Python are copied aside during the
// test and read together in TearDown, which also tells installed files from removed ones.
class CodexConnectorTest : public ::testing::Test {
 protected:
  std::string file() const { return CodexConnector::configPath(home.path()); }
  // The installed state is judged against the script path of the fixed launch, so a file holding
  // another script is stale here.
  McpConnectorStatus detect() const { return connector.detect(kCodexConnectorLaunch.script, home.path()); }
  // tomllib reads the launch back from the written file.
  void expectTomllibReads(const McpLaunch& launch) {
    // launches and tomls grow together, and TearDown pairs them by index. The file is copied
    // because the next case overwrites the configuration.
    launches.push_back(launch);
    tomls.push_back(dir.path().toStdString() + "/" + std::to_string(tomls.size()) + ".toml");
    fs::copy_file(file(), tomls.back());
  }
  // Python's tomllib reads every written file, and the launch in it.
  void TearDown() override {
    std::vector<std::string> all = tomls;
    // The removed files go after the installed ones, so an index below tomls.size() has a launch
    // to compare and the rest must lack the table.
    all.insert(all.end(), removedFiles.begin(), removedFiles.end());
    // A test that kept no file does not call Python.
    if (all.empty()) return;
    const auto read = testing::pythonReadsEach(all, true);
    ASSERT_TRUE(read);
    for (size_t i = 0; i < all.size(); ++i) {
      const nlohmann::json& r = (*read)[i];
      if (i < tomls.size()) {
        // The whole table is compared, so a leftover key from an older block fails as well as a
        // wrong value.
        EXPECT_EQ(r["mcp_servers"]["vellicor"],
                  (nlohmann::json{{"command", launches[i].command}, {"args", {launches[i].script}}}))
            << *readFile(all[i]);
      } else {
        // The first test guards the second: reading an absent key of a constant JSON object with
        // [] is undefined.
        EXPECT_FALSE(r.contains("mcp_servers") && r["mcp_servers"].contains("vellicor")) << *readFile(all[i]);
      }
    }
  }

  TemporaryHome home;
  QTemporaryDir dir;
  std::vector<std::string> tomls;
  std::vector<McpLaunch> launches;
  std::vector<std::string> removedFiles;
  CodexConnector connector;
};

TEST_F(CodexConnectorTest, BlockAndPath) {
  EXPECT_EQ(CodexConnector::configPath("/home/ana"), "/home/ana/.codex/config.toml");
  EXPECT_EQ(tomlBlock(kCodexConnectorLaunch), kBlock);
  EXPECT_EQ(tomlBasicString("C:\\Program Files\\node.exe"), "\"C:\\\\Program Files\\\\node.exe\"");
  EXPECT_EQ(tomlBasicString("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(tomlBasicString("tab\tline\nbell\x07 é"), "\"tab\\tline\\nbell\\u0007 é\"");
}

TEST_F(CodexConnectorTest, MissingFileInstallsTheBlockAndRemovalDoesNothing) {
  EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::notInstalled, file(), std::nullopt}));
  // Removal without a file must not create one, nor the .codex folder's configuration as a side
  // effect.
  connector.remove(home.path());
  EXPECT_FALSE(fs::exists(file()));
  // The result is the path of a new backup. There was no earlier file to copy, so it is none.
  EXPECT_EQ(connector.install(home.path(), kCodexConnectorLaunch), std::nullopt);
  EXPECT_EQ(readFile(file()), kBlock + "\n");
  // A new file is readable by its owner only; an existing one keeps its mode, as the next test
  // checks.
  EXPECT_EQ(fileMode(file()), 0600u);
  expectTomllibReads(kCodexConnectorLaunch);
  EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::installed, file(), std::nullopt}));
}

TEST_F(CodexConnectorTest, EditsOnlyItsOwnLines) {
  // The removed text is what remains after removing from the installed text, so it need not equal
  // the text before. The first case ends with a line feed it did not have, and the second goes
  // from two blank lines to one, because one blank line before the block goes with it.
  struct Case {
    const char* name;
    std::string before;
    std::string installed;
    std::string removed;
  } cases[] = {
      {"one setting without a final line feed", "model = \"o3\"", "model = \"o3\"\n\n" + kBlock + "\n",
       "model = \"o3\"\n"},
      {"blank lines at the end are kept", "model = \"o3\"\n\n\n", "model = \"o3\"\n\n\n" + kBlock + "\n",
       "model = \"o3\"\n\n"},
      {"between two tables, with a blank and a comment before the next",
       "[profiles.a]\nx = 1\n\n[mcp_servers.vellicor]\ncommand = \"old\"\n# ours\nargs = [\"old.mjs\"]\n\n"
       "# next one\n[mcp_servers.other]\ncommand = \"y\"\n",
       "[profiles.a]\nx = 1\n\n" + kBlock +
           "\n\n# next one\n[mcp_servers.other]\ncommand = \"y\"\n",
       "[profiles.a]\nx = 1\n\n# next one\n[mcp_servers.other]\ncommand = \"y\"\n"},
      {"quoted keys, blanks and a sub-table; a longer name is not ours",
       "[ mcp_servers . \"vellicor\" ]\ncommand = \"old\"\n[mcp_servers.vellicorx]\ncommand = \"z\"\n"
       "[mcp_servers.'vellicor'.env]\nA = \"1\"\n",
       kBlock + "\n[mcp_servers.vellicorx]\ncommand = \"z\"\n", "[mcp_servers.vellicorx]\ncommand = \"z\"\n"},
      {"carriage returns stay on their own lines",
       "a = 1\r\n[mcp_servers.vellicor]\r\ncommand = \"old\"\r\nargs = [\"x\"]\r\n[other]\r\nb = 2\r\n",
       "a = 1\r\n" + kBlock + "\n[other]\r\nb = 2\r\n", "a = 1\r\n[other]\r\nb = 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file(), c.before, 0644);
    // A backup is made only when none exists. One left by the previous case would make install
    // return none and keep the wrong bytes.
    fs::remove(file() + ".kestrune-backup");
    EXPECT_EQ(connector.install(home.path(), kCodexConnectorLaunch), file() + ".kestrune-backup");
    EXPECT_EQ(readFile(file()), c.installed);
    // The backup holds the bytes from before the edit, carriage returns included.
    EXPECT_EQ(readFile(file() + ".kestrune-backup"), c.before);
    EXPECT_EQ(fileMode(file()), 0644u);
    expectTomllibReads(kCodexConnectorLaunch);
    EXPECT_EQ(detect().state, McpInstallState::installed);
    // Installing the same launch again changes nothing, byte for byte.
    EXPECT_EQ(connector.install(home.path(), kCodexConnectorLaunch), std::nullopt);
    // A second block or another blank line per run would show here.
    EXPECT_EQ(readFile(file()), c.installed);

    connector.remove(home.path());
    EXPECT_EQ(readFile(file()), c.removed);
    // The running count gives each copy its own name, since the cases share one folder.
    removedFiles.push_back(dir.path().toStdString() + "/removed-" + std::to_string(removedFiles.size()) + ".toml");
    fs::copy_file(file(), removedFiles.back());
    EXPECT_EQ(detect().state, McpInstallState::notInstalled);
    connector.remove(home.path());
    EXPECT_EQ(readFile(file()), c.removed) << "nothing left to remove";
  }
  // The temporary file written beside the configuration must be gone after every install and
  // removal.
  EXPECT_TRUE(tempFiles(home.path() + "/.codex").empty());
}

TEST_F(CodexConnectorTest, DetectsStaleLaunches) {
  struct Case {
    std::string text;
    // The command and the arguments joined by single blanks, with quotes and escapes already
    // decoded. The third case has no command, so only the script remains; in the fourth the script
    // is right, but the command alone makes the launch stale.
    std::optional<std::string> currentLaunch;
  } cases[] = {
      {"[mcp_servers.vellicor]\ncommand = \"npx\"\nargs = [\"-y\", \"vellicor-mcp\"]\n", "npx -y vellicor-mcp"},
      {"[mcp_servers.vellicor]\ncommand = 'C:\\Program Files\\node.exe'\nargs = [\n  'C:\\b.mjs',\n  \"x\"\n]\n",
       "C:\\Program Files\\node.exe C:\\b.mjs x"},
      {"[mcp_servers.vellicor]\nargs = [\"" + kCodexConnectorLaunch.script + "\"]\n", kCodexConnectorLaunch.script},
      {"[mcp_servers.vellicor]\ncommand = \"/nowhere/node\"\nargs = [\"" + kCodexConnectorLaunch.script + "\"]\n",
       "/nowhere/node " + kCodexConnectorLaunch.script},
  };
  for (const Case& c : cases) {
    writeFile(file(), c.text);
    EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::stale, file(), c.currentLaunch})) << c.text;
  }
  // Literal strings are read without escape processing; what tomlBlock writes reads back equal.
  const McpLaunch windows{"C:\\Program Files\\nodejs\\node.exe", "C:\\Users\\ana\\b \"q\".mjs"};
  const auto parsed = parseCodexLaunch(tomlBlock(windows));
  // Stops the test here, since the lines below dereference the result.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->second, windows.command);
  EXPECT_EQ(parsed->first, std::vector<std::string>{windows.script});
  EXPECT_EQ(parseCodexLaunch("[other]\ncommand = \"x\"\n"), std::nullopt);
}

TEST_F(CodexConnectorTest, UnusualCharactersRoundTrip) {
  TemporaryHome odd;
  // The path has a real tab, double quotes, a backslash and a letter outside ASCII, so it passes
  // through each kind of escaping and back. The configuration itself stays in the fixture's home.
  const std::string script = mcpBridgePath(odd.path() + "/tab\there \"q\" back\\slash é");
  const McpLaunch launch{"node", script};
  EXPECT_EQ(connector.install(home.path(), launch), std::nullopt);
  expectTomllibReads(launch);
  EXPECT_EQ(connector.detect(script, home.path()).state, McpInstallState::installed);
}

TEST_F(CodexConnectorTest, RefusesFormsTheLineEditCannotReplace) {
  // For text that parses as TOML but defines the server in a way the line edit cannot replace. The
  // other sentence is for text the parser rejects.
  const std::string defines =
      " defines vellicor in a form Kestrune cannot edit safely, so it was left untouched. Set it up manually instead.";
  const std::string notEditable =
      " is not in a form Kestrune can edit safely, so it was left untouched. Set it up manually instead.";
  struct Case {
    std::string text;
    // When false, the status is not compared and only the refusal of install is checked. An inline
    // mcp_servers is refused even if it names only another server, because TOML does not let a
    // later table header extend an inline table.
    bool detectedUnreadable;
    std::string sentence;
  } cases[] = {
      {"[mcp_servers]\nvellicor = { command = \"x\" }\n", true, defines},
      {"[mcp_servers]\n\"vellicor\".command = \"x\"\n", true, defines},
      {"mcp_servers.vellicor.command = \"x\"\n", true, defines},
      {"mcp_servers = { other = { command = \"y\" } }\n", true, defines},
      {"a = \n", true, notEditable},                        // not TOML
      {"[x]\na = 1\n[x]\nb = 2\n", true, notEditable},      // a table defined twice
      {"[mcp_servers.vellicor]\ncommand = node\n", true, notEditable},  // a bare value is no TOML
      // A multi-line string whose lines look like the table: the edit would break the file.
      {"note = \"\"\"\n[mcp_servers.vellicor]\ncommand = \"x\"\n\"\"\"\n", false, defines},
      // A table of arrays by our name: a table of the same name would not parse.
      {"[[mcp_servers.vellicor]]\ncommand = \"x\"\n", false, defines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(file(), c.text, 0644);
    if (c.detectedUnreadable) {
      EXPECT_EQ(detect(), (McpConnectorStatus{McpInstallState::unreadable, file(), std::nullopt}));
    }
    try {
      connector.install(home.path(), kCodexConnectorLaunch);
      // Records the failure without leaving the test, so the checks on the file still run.
      ADD_FAILURE() << "install accepted it";
    } catch (const McpConnectorException& e) {
      EXPECT_EQ(e.message(), file() + c.sentence);
    }
    // The writer makes its backup before it replaces the file, so the same bytes and no backup
    // together show that the refusal came before any writing.
    EXPECT_EQ(readFile(file()), c.text);
    EXPECT_FALSE(fs::exists(file() + ".kestrune-backup"));
  }
  writeFile(file(), "[mcp_servers]\nvellicor = { command = \"x\" }\n");
  // Removal refuses as install does; a quiet return would suggest the server was gone.
  EXPECT_THROW(connector.remove(home.path()), McpConnectorException);
  EXPECT_EQ(readFile(file()), "[mcp_servers]\nvellicor = { command = \"x\" }\n");
  // Other sections are not looked at.
  EXPECT_FALSE(definesKestruneUneditably("[profiles]\nvellicor = 1\nmcp_servers = 2\n"));
}

TEST_F(CodexConnectorTest, OwnedLinesAndTheirRuns) {
  const std::vector<std::string> lines = {"top = 1",  "[mcp_servers.vellicor]", "command = \"x\"", "# inside",
                                          "args = []", "",                       "# trailing",     "[next]",
                                          "k = 1"};
  // "# inside" is owned because a setting of the table follows it. The blank line and "# trailing"
  // have only the next header after them, so they are released and survive an edit.
  EXPECT_EQ(ownedKestruneLines(lines),
            (std::vector<bool>{false, true, true, true, true, false, false, false, false}));
  EXPECT_EQ(ownedKestruneLines({"[mcp_servers.vellicor]"}), std::vector<bool>{true}) << "a header is never released";
  // In the raw string, a\"b decodes to a"b and e\\f to e\f, while the single-quoted c\d keeps its
  // backslash.
  EXPECT_EQ(tomlStrings(R"(["a\"b", 'c\d', "e\\f", "\u00e9\n"])"),
            (std::vector<std::string>{"a\"b", "c\\d", "e\\f", "é\n"}));
}

}  // namespace
}  // namespace kestrune::mcp
