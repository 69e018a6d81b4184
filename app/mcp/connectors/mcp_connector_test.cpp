// The shared connector pieces: judging a launch, reading and safely rewriting client files,
// finding Node.js and putting the bridge script in place.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "app/mcp/connectors/connector_config_io.h"
#include "app/mcp/connectors/connectors_fixtures_test.h"
#include "app/mcp/connectors/mcp_bridge_asset.h"
#include "app/mcp/connectors/mcp_connector.h"
#include "app/mcp/connectors/node_locator.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/bound_by_permissions.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFile;
using testing::tempFiles;
using testing::TemporaryHome;
using testing::writeFile;
using toolkit::testing::await;

TEST(McpConnectorTest, JudgesALaunch) {
  TemporaryHome home;
  const std::string node = home.path() + "/bin/node";
  // The one command path in the table that exists on disk. judgeLaunch asks only whether it
  // exists, so the stub is never run.
  writeFile(node, "#!/bin/sh\n", 0755);
  const std::string bridge = mcpBridgePath(home.path());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> command;
    McpInstallState expected;
  } cases[] = {
      {{bridge}, "node", McpInstallState::installed},  // a bare name is not looked up
      {{"--flag", bridge}, node, McpInstallState::installed},
      {{bridge}, home.path() + "/bin/missing-node", McpInstallState::stale},
      {{home.path() + "/.VELLICOR/bridge/kestrune_stdio_bridge.mjs"}, "node", McpInstallState::stale},
      {{bridge}, "", McpInstallState::stale},
      {{bridge}, std::nullopt, McpInstallState::stale},
      {{}, "node", McpInstallState::stale},
      {{bridge + " "}, "node", McpInstallState::stale},
  };
  // The rows vary one thing at a time: an extra argument before the bridge is accepted, while a
  // missing file, an empty or absent command, no arguments, another letter case and a trailing
  // space each give stale.
  for (const Case& c : cases) {
    EXPECT_EQ(judgeLaunch(c.args, bridge, c.command), c.expected)
        << c.command.value_or("(none)") << " " << (c.args.empty() ? "" : c.args.back());
  }
  // The space inside "b c" is not marked in the result, as the line is meant for reading.
  EXPECT_EQ(describeLaunch("node", {"a", "b c"}), "node a b c");
  EXPECT_EQ(describeLaunch(std::nullopt, {"a"}), "a");
}

TEST(McpConnectorTest, HostsLabelsAndPaths) {
  EXPECT_EQ(mcpConnectorHostLabel(McpConnectorHost::claudeCode), "Claude Code");
  EXPECT_EQ(mcpConnectorHostLabel(McpConnectorHost::claudeDesktop), "Claude Desktop");
  EXPECT_EQ(mcpConnectorHostLabel(McpConnectorHost::codex), "Codex");
  EXPECT_EQ(mcpConnectorHostLabel(McpConnectorHost::chatGpt), "ChatGPT");
  EXPECT_EQ(toString(McpConnectorHost::codex), "McpConnectorHost.codex");
  EXPECT_EQ(toString(McpInstallState::notInstalled), "McpInstallState.notInstalled");
  EXPECT_EQ(toString(HostConfigReadKind::unreadable), "HostConfigReadKind.unreadable");
  // ChatGPT is set up from a pasted text, so the lookup has to answer null for it without
  // throwing.
  EXPECT_EQ(mcpConnectorFor(McpConnectorHost::chatGpt), nullptr);
  // A std::map iterates by key and enum keys compare by their declared position, so this order
  // comes from the enum. Moving an enumerator changes it, whatever order the table is filled in.
  std::vector<McpConnectorHost> order;
  for (const auto& [host, connector] : mcpConnectorTable()) {
    EXPECT_NE(connector, nullptr);
    order.push_back(host);
  }
  EXPECT_EQ(order, (std::vector<McpConnectorHost>{McpConnectorHost::claudeCode, McpConnectorHost::claudeDesktop,
                                                  McpConnectorHost::codex}));
  EXPECT_EQ(mcpBridgePath("/home/ana"), "/home/ana/.vellicor/bridge/kestrune_stdio_bridge.mjs");
  EXPECT_EQ(joinPath({"/home/ana", ".codex", "config.toml"}), "/home/ana/.codex/config.toml");
}

TEST(HostConfigIoTest, ReadsStrictUtf8) {
  // The mode-0000 row needs file permissions to bind: as root, the test runs where they do.
  if (toolkit::testing::rerunTestBoundByPermissions()) return;
  TemporaryHome home;
  const std::string dir = home.path();
  writeFile(dir + "/ok.json", "{\"name\": \"Zoë\"}");
  // \xEB is ë in Latin-1. In UTF-8 it opens a three-byte sequence, and the quotation mark after it
  // is no continuation byte.
  writeFile(dir + "/latin1.json", "{\"name\": \"Zo\xEB\"}");
  // These two bytes would decode to "/", which fits in one byte; UTF-8 accepts only the shortest
  // form.
  writeFile(dir + "/overlong.json", "\xC0\xAF");
  // These bytes would decode to U+D800, a surrogate half, which UTF-8 does not allow.
  writeFile(dir + "/surrogate.json", "\xED\xA0\x80");
  fs::create_directories(dir + "/folder.json");
  EXPECT_EQ(readHostConfig(dir + "/ok.json"), (HostConfigRead{HostConfigReadKind::ok, "{\"name\": \"Zoë\"}"}));
  EXPECT_EQ(readHostConfig(dir + "/missing.json"), HostConfigRead::missing());
  EXPECT_EQ(readHostConfig(dir + "/no/such/folder/x.json"), HostConfigRead::missing());
  EXPECT_EQ(readHostConfig(dir + "/folder.json"), HostConfigRead::missing());
  EXPECT_EQ(readHostConfig(dir + "/latin1.json"), HostConfigRead::unreadable());
  EXPECT_EQ(readHostConfig(dir + "/overlong.json"), HostConfigRead::unreadable());
  EXPECT_EQ(readHostConfig(dir + "/surrogate.json"), HostConfigRead::unreadable());
  // A file below a plain file cannot be there at all.
  EXPECT_EQ(readHostConfig(dir + "/ok.json/inner"), HostConfigRead::missing());
  // writeFile sets the mode after the bytes are written, so the file has valid content and only
  // the refused read can make it unreadable.
  writeFile(dir + "/locked.json", "{}", 0000);
  EXPECT_EQ(readHostConfig(dir + "/locked.json"), HostConfigRead::unreadable());
}

TEST(HostConfigIoTest, NewFileGetsItsFoldersNoBackupAndAPrivateMode) {
  TemporaryHome home;
  const std::string file = home.path() + "/a/b/c/config.json";
  // None of the folders a, b and c exist yet. With no earlier file there is nothing to back up, so
  // the answer is none.
  EXPECT_EQ(writeHostConfig(file, "{}\n"), std::nullopt);
  EXPECT_EQ(readFile(file), "{}\n");
  EXPECT_EQ(fileMode(file), 0600u);
  EXPECT_FALSE(fs::exists(file + ".kestrune-backup"));
  // tempFiles also answers an empty list for a folder it cannot open; the read of the file above
  // shows that this folder is there.
  EXPECT_TRUE(tempFiles(home.path() + "/a/b/c").empty());
}

TEST(HostConfigIoTest, FirstWriteOfAnExistingFileKeepsOneBackupAndTheFilesMode) {
  TemporaryHome home;
  const std::string file = home.path() + "/config.json";
  // 0640 differs from the 0600 of a new file and from writeFile's default of 0644, so finding it
  // afterwards shows that the mode was carried over.
  writeFile(file, "old", 0640);
  EXPECT_EQ(writeHostConfig(file, "new"), file + ".kestrune-backup");
  EXPECT_EQ(readFile(file), "new");
  EXPECT_EQ(fileMode(file), 0640u);
  EXPECT_EQ(readFile(file + ".kestrune-backup"), "old");
  // The backup is private whatever the mode of the file it was copied from.
  EXPECT_EQ(fileMode(file + ".kestrune-backup"), 0600u);

  // The backup from the first write is found and kept, so it still holds the text from before any
  // edit, and this call reports none because it made none.
  EXPECT_EQ(writeHostConfig(file, "newer"), std::nullopt);
  EXPECT_EQ(readFile(file), "newer");
  EXPECT_EQ(readFile(file + ".kestrune-backup"), "old") << "the backup is made once";
  EXPECT_TRUE(tempFiles(home.path()).empty());
}

TEST(HostConfigIoTest, WritesThroughASymbolicLinkOntoItsTarget) {
  TemporaryHome home;
  const std::string target = home.path() + "/dotfiles/claude.json";
  const std::string link = home.path() + "/.claude.json";
  writeFile(target, "old", 0644);
  // The link's text is relative, so it resolves against the folder of the link and not the working
  // directory of the test.
  fs::create_symlink("dotfiles/claude.json", link);
  // The answer names the backup beside the target, not beside the link.
  EXPECT_EQ(writeHostConfig(link, "new"), target + ".kestrune-backup");
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(readFile(target + ".kestrune-backup"), "old");
  EXPECT_FALSE(fs::exists(link + ".kestrune-backup"));
  // Both folders are searched, as a leftover could lie next to the link or next to its target.
  EXPECT_TRUE(tempFiles(home.path()).empty());
  EXPECT_TRUE(tempFiles(home.path() + "/dotfiles").empty());
}

TEST(HostConfigIoTest, AFailedRenameLeavesNothingBehind) {
  TemporaryHome home;
  // A folder at the path: it reads as no file, and no file can be renamed over it.
  const std::string file = home.path() + "/config.json";
  // The inner folder gives the directory some content, so the check after the failed write can
  // show that it was not replaced or emptied.
  fs::create_directories(file + "/inside");
  EXPECT_THROW(writeHostConfig(file, "text"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(file + "/inside"));
  EXPECT_TRUE(tempFiles(home.path()).empty());
  EXPECT_FALSE(fs::exists(file + ".kestrune-backup"));
}

TEST(HostConfigIoTest, AnEditRedoesOnceWhenAnotherProgramChangedTheFileThenRefuses) {
  TemporaryHome home;
  const std::string file = home.path() + "/config.txt";
  writeFile(file, "one\n", 0644);
  // The edit ignores the kind of the read: for a missing file the text is empty, and the result is
  // just "ours\n".
  auto appendLine = [&](const HostConfigRead& read) -> std::optional<std::string> { return read.text + "ours\n"; };

  int changes = 0;
  // Only the first attempt is disturbed. It read "one\n" and prepared "one\nours\n", but the hook
  // puts "one\ntheirs\n" in place; the second attempt starts from that text, finds the counter
  // past 0 and goes through.
  setBeforeHostConfigRenameForTesting([&](const fs::path& target) {
    if (changes++ == 0) writeFile(target.string(), "one\ntheirs\n", 0644);
  });
  // The backup was made by the first attempt, whose text was thrown away. The edit still has to
  // report it, which is why HostConfigChanged carries the path.
  EXPECT_EQ(editHostConfig(file, appendLine), file + ".kestrune-backup");
  EXPECT_EQ(readFile(file), "one\ntheirs\nours\n") << "the edit was made again on the other program's text";
  // The copy was taken before the hook ran, so it lacks the other program's line.
  EXPECT_EQ(readFile(file + ".kestrune-backup"), "one\n");

  int writes = 0;
  // The number grows with each call, so the file differs from what the current attempt read every
  // time. Writing a fixed text would match on the second attempt and let the edit succeed.
  auto theirs = [&](const fs::path& target) { writeFile(target.string(), "theirs " + std::to_string(++writes) + "\n"); };
  setBeforeHostConfigRenameForTesting(theirs);
  try {
    editHostConfig(file, appendLine);
    ADD_FAILURE() << "a file that keeps changing is refused";
  } catch (const McpConnectorException& e) {
    EXPECT_EQ(e.message(), file +
                               " was changed by another program while Kestrune was editing it, so it was left "
                               "untouched. Try again.");
  }
  // The hook outlives this scope and refers to a local counter, so it must be cleared before the
  // test ends; otherwise a later write would call it with a dangling reference.
  setBeforeHostConfigRenameForTesting(nullptr);
  EXPECT_EQ(writes, 2) << "one more attempt, then the edit is refused";
  // The other program's last text survives the refused edit.
  EXPECT_EQ(readFile(file), "theirs 2\n");
  EXPECT_TRUE(tempFiles(home.path()).empty());

  // A file that appears while a new one is being made counts as a change as well.
  const std::string fresh = home.path() + "/fresh.txt";
  // The counter starts again so that the expected text is once more "theirs 2".
  writes = 0;
  setBeforeHostConfigRenameForTesting(theirs);
  // The first attempt is based on a missing file and the second on "theirs 1"; both find something
  // else before the rename.
  EXPECT_THROW(editHostConfig(fresh, appendLine), McpConnectorException);
  setBeforeHostConfigRenameForTesting(nullptr);
  EXPECT_EQ(readFile(fresh), "theirs 2\n");
}

TEST(NodeLocatorTest, VersionFoldersComeNewestFirst) {
  // Parts are compared as numbers: 11 is above 9, though as text "v20.9.0" would sort after
  // "v20.11.1".
  EXPECT_EQ(newestFirst({"v18.19.0", "settings", "v20.9.0", "v20.11.1"}),
            (std::vector<std::string>{"v20.11.1", "v20.9.0", "v18.19.0", "settings"}));
  // The leading v and the "-rc" ending do not count, so "v10.0.0" and "10.0.0-rc" are equal and
  // stay in input order. Names without a version go last.
  EXPECT_EQ(newestFirst({"9.0.0", "v10.0.0", "x", "10.0.0-rc", "y"}),
            (std::vector<std::string>{"v10.0.0", "10.0.0-rc", "9.0.0", "x", "y"}))
      << "equal versions and names without one keep their order";
  EXPECT_TRUE(newestFirst({}).empty());
}

// Checks nodeVersionOf against a regular expression over generated names: one set of loosely
// joined pieces, one shaped like a version so that many of them match.
TEST(NodeLocatorTest, AFolderVersionIsReadAsTheVersionPattern) {
  const std::regex version("^v?(\\d+)\\.(\\d+)\\.(\\d+)");
  std::vector<std::string> names = toolkit::testing::joinedPieceTexts(
      33, {"v", "V", "1", "20", "0", ".", "-rc", "x", " ", "99999999999999999999"}, 6000, 8);
  // 007 has leading zeros, and the 20-digit number does not fit in a long long, whose largest
  // value has 19 digits.
  const std::vector<std::string> digits{"1", "20", "007", "", "x", "99999999999999999999"};
  const std::vector<std::string> shaped = toolkit::testing::slottedTexts(
      34, {{"v", "", "V", " "}, digits, {".", ".", ",", ""}, digits, {".", ".", ""}, digits, {"", "-rc", ".4", "x"}}, 6000);
  names.insert(names.end(), shaped.begin(), shaped.end());
  names.insert(names.end(), {"", "v", "v1.2.3", "1.2.3", "vv1.2.3", "v1.2", "1..2.3", "v020.011.001-x"});
  int versions = 0;
  for (const std::string& name : names) {
    // Three times -1 stands for a name without a version.
    NodeVersion expected{-1, -1, -1};
    std::smatch m;
    // The pattern is anchored at the start only, so text after the third number is allowed:
    // "v020.011.001-x" gives 20, 11, 1.
    if (std::regex_search(name, m, version)) {
      ++versions;
      for (int i = 0; i < 3; ++i) {
        try {
          expected[std::size_t(i)] = std::stoll(m[i + 1].str());
        } catch (...) {
          // stoll throws for a number out of range; the expected part is then the largest long
          // long.
          expected[std::size_t(i)] = std::numeric_limits<long long>::max();
        }
      }
    }
    EXPECT_EQ(nodeVersionOf(name), expected) << ::testing::PrintToString(name);
  }
  // Guards the test itself: if few names matched, the loop would compare little more than the
  // answer for no version.
  EXPECT_GT(versions, 300);
  // Long names are checked against fixed answers because std::regex may recurse for each character
  // and run out of stack. Without dots there is no version; with them, the overlong third part is
  // capped.
  EXPECT_EQ(nodeVersionOf("v" + std::string(50000, '1')), (NodeVersion{-1, -1, -1}));
  EXPECT_EQ(nodeVersionOf("v1.2." + std::string(50000, '3')),
            (NodeVersion{1, 2, std::numeric_limits<long long>::max()}));
}

TEST(NodeLocatorTest, CandidatesAndTheFirstThatExists) {
  TemporaryHome home;
  const std::string nvm = home.path() + "/.nvm/versions/node";
  // Only the bin folders are made, without a node file in them. nodeCandidates lists the paths all
  // the same; whether they exist is left to locateNode.
  for (const char* v : {"v18.19.0", "v20.11.1", "v20.9.0", "settings"}) fs::create_directories(nvm + "/" + v + "/bin");
  // Its name would sort above every real version, so it would lead the nvm entries if plain files
  // were not left out.
  writeFile(nvm + "/v99.0.0", "a file, not a version folder");
  const std::vector<std::string> fixed = {home.path() + "/usr-bin-node", home.path() + "/usr-local-bin-node"};
  EXPECT_EQ(nodeCandidates(home.path(), fixed),
            (std::vector<std::string>{fixed[0], fixed[1], nvm + "/v20.11.1/bin/node", nvm + "/v20.9.0/bin/node",
                                      nvm + "/v18.19.0/bin/node", nvm + "/settings/bin/node"}));
  EXPECT_EQ(locateNode(home.path(), fixed), std::nullopt);
  // From here the files appear in the reverse of the candidate order, so each new one has to take
  // over from the previous answer: first v18.19.0, then v20.9.0, then a fixed path. An empty file
  // is enough.
  writeFile(nvm + "/v18.19.0/bin/node", "", 0755);
  EXPECT_EQ(locateNode(home.path(), fixed), nvm + "/v18.19.0/bin/node");
  writeFile(nvm + "/v20.9.0/bin/node", "", 0755);
  EXPECT_EQ(locateNode(home.path(), fixed), nvm + "/v20.9.0/bin/node");
  writeFile(fixed[1], "", 0755);
  EXPECT_EQ(locateNode(home.path(), fixed), fixed[1]);

  TemporaryHome bare;
  const std::vector<std::string> absent = {bare.path() + "/usr-bin-node", bare.path() + "/usr-local-bin-node"};
  // Without an nvm folder the fixed paths are the whole list.
  EXPECT_EQ(nodeCandidates(bare.path(), absent), absent);
  EXPECT_EQ(locateNode(bare.path(), absent), std::nullopt);
  EXPECT_EQ(defaultNodePaths(), (std::vector<std::string>{"/usr/bin/node", "/usr/local/bin/node"}));
}

TEST(BridgeAssetTest, CopiesTheScriptOnlyWhenItsBytesDiffer) {
  TemporaryHome home;
  TemporaryHome assets;
  // The bundle is rooted at a temporary folder, so the asset has to lie under its full key there.
  const std::string asset = assets.path() + "/" + kMcpBridgeAsset;
  writeFile(asset, "console.log(1);\n");
  auto bundle = std::make_shared<FileAssetBundle>(assets.path());
  const std::string target = mcpBridgePath(home.path());

  EXPECT_EQ(await(materializeMcpBridge(home.path(), bundle)), target);
  EXPECT_EQ(readFile(target), "console.log(1);\n");
  // Dated an hour back: a copy written again, however soon, would carry the present time.
  const auto written = fs::last_write_time(target) - std::chrono::hours(1);
  fs::last_write_time(target, written);
  EXPECT_EQ(await(materializeMcpBridge(home.path(), bundle)), target);
  EXPECT_EQ(fs::last_write_time(target), written) << "an identical copy is left untouched";

  // One text of equal length with another byte, one longer and one shorter, so both the size check
  // and the byte loop of sameBytes are needed to notice them.
  for (const char* changed : {"console.log(2);\n", "console.log(1);\n\n", "console.log(1);"}) {
    writeFile(target, changed);
    EXPECT_EQ(await(materializeMcpBridge(home.path(), bundle)), target);
    EXPECT_EQ(readFile(target), "console.log(1);\n") << changed;
  }
  EXPECT_TRUE(tempFiles(home.path() + "/.vellicor/bridge").empty());

  // No asset, or a folder that cannot be made: none, and nothing written.
  TemporaryHome empty;
  // The home still holds a good copy from the loop above, but the asset is loaded before the
  // target is looked at, so a missing asset gives none even then.
  EXPECT_EQ(await(materializeMcpBridge(home.path(), std::make_shared<FileAssetBundle>(empty.path()))), std::nullopt);
  // A plain file named .vellicor keeps create_directories from making the bridge folder; the
  // bundle used here is the working one.
  writeFile(empty.path() + "/.vellicor", "a file where the folder belongs");
  EXPECT_EQ(await(materializeMcpBridge(empty.path(), bundle)), std::nullopt);

  // The script the application ships.
  auto shipped = std::make_shared<FileAssetBundle>(MCP_ASSET_ROOT);
  // A fresh home, so the script must really be written and cannot be left over from the cases
  // above.
  TemporaryHome other;
  EXPECT_EQ(await(materializeMcpBridge(other.path(), shipped)), mcpBridgePath(other.path()));
  EXPECT_EQ(readFile(mcpBridgePath(other.path())), readFile(MCP_BRIDGE_SCRIPT));
  EXPECT_TRUE(sameBytes("ab", "ab"));
  // The lengths differ, so this is settled before any byte is compared; the next pair differs only
  // in its last byte.
  EXPECT_FALSE(sameBytes("ab", "abc"));
  EXPECT_FALSE(sameBytes("ab", "ac"));
}

}  // namespace
}  // namespace kestrune::mcp
