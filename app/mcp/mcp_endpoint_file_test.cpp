/*
 * Checks the endpoint file and the container path rule. Each test that uses the home folder first
 * makes a TemporaryHome, which points HOME at an empty folder and puts the old values back at its
 * end, so the user's own file is not touched. The file tests write, read back mode and content,
 * and clear; the hostHomeFor() tests compare plain text, one of them against a regular expression.
 */
#include "app/mcp/mcp_endpoint_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/mcp/mcp_fixtures_test.h"
#include "toolkit/plugins/atomic_file.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune::mcp {
namespace {

using testing::TemporaryHome;

// Masking with 0777 drops the file type bits, so the result can be compared with a plain 0600 or
// 0700. A failed stat() marks the test as failed and gives 0, as st starts zeroed.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::string contentOf(const std::string& path) {
  std::string s;
  EXPECT_TRUE(toolkit::readWholeFile(path, s)) << path;
  return s;
}

// Letters and digits need no JSON escape, so the token can be spliced into the expected text as it
// is.
const std::string kToken = "0123456789012345678901234567890123456789abc";

TEST(McpEndpointFile, WritesTheExactTextForTheUserAlone) {
  TemporaryHome home;
  const std::optional<McpEndpointLease> lease = McpEndpointFile::write(kToken, "http://127.0.0.1:4780/mcp");
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->path, home.endpointFile());
  EXPECT_EQ(lease->token, kToken);
  EXPECT_EQ(lease->pid, static_cast<int>(::getpid()));
  EXPECT_EQ(contentOf(home.endpointFile()), "{\n  \"url\": \"http://127.0.0.1:4780/mcp\",\n  \"token\": \"" + kToken +
                                                "\",\n  \"pid\": " + std::to_string(::getpid()) + "\n}");
  EXPECT_EQ(modeOf(home.endpointFile()), 0600u);
  EXPECT_EQ(modeOf(home.path() + "/.vellicor"), 0700u);
  // Nothing else is left beside it.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path() + "/.vellicor")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(McpEndpointFile, AnOpenFolderIsTightenedAndAnOldFileReplaced) {
  TemporaryHome home;
  std::filesystem::create_directories(home.path() + "/.vellicor");
  ::chmod((home.path() + "/.vellicor").c_str(), 0755);
  // The mode 0644 differs from the 0600 expected below, so the test would notice if the old file's
  // mode carried over.
  ASSERT_TRUE(toolkit::writeFileAtomically(home.endpointFile(), "old", 0644));
  ASSERT_TRUE(McpEndpointFile::write(kToken, "http://127.0.0.1:1/mcp"));
  EXPECT_EQ(modeOf(home.path() + "/.vellicor"), 0700u);
  EXPECT_EQ(modeOf(home.endpointFile()), 0600u);
  EXPECT_NE(contentOf(home.endpointFile()).find(kToken), std::string::npos);
}

TEST(McpEndpointFile, AFailedWriteLeavesNoLease) {
  TemporaryHome home;
  // ".vellicor" is a file: the folder cannot be made.
  ASSERT_TRUE(toolkit::writeFileAtomically(home.path() + "/.vellicor", "x", 0600));
  EXPECT_FALSE(McpEndpointFile::write(kToken, "http://127.0.0.1:1/mcp"));
  EXPECT_EQ(contentOf(home.path() + "/.vellicor"), "x");
}

TEST(McpEndpointFile, ClearsOnlyWhileItHoldsOurTokenAndPid) {
  TemporaryHome home;
  struct Case {
    std::string name;
    std::optional<std::string> rewrite;  // the file's text before the clear; none: as written
    bool deleted;
  };
  const std::string pid = std::to_string(::getpid());
  const std::vector<Case> cases = {
      {"ours", std::nullopt, true},
      {"another token", R"({"url":"u","token":"other","pid":)" + pid + "}", false},
      {"another pid", R"({"url":"u","token":")" + kToken + R"(","pid":1})", false},
      {"pid as text", R"({"token":")" + kToken + R"(","pid":")" + pid + R"("})", false},
      {"not an object", "[1]", false},
      {"not JSON", "{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so a file that the row before left in place is replaced and the
    // lease matches again.
    auto lease = McpEndpointFile::write(kToken, "http://127.0.0.1:1/mcp");
    ASSERT_TRUE(lease);
    if (c.rewrite) {
      ASSERT_TRUE(toolkit::writeFileAtomically(lease->path, *c.rewrite, 0600));
    }
    McpEndpointFile::clear(*lease);
    EXPECT_EQ(!std::filesystem::exists(lease->path), c.deleted);
  }
  // A file that is gone already is no failure.
  McpEndpointFile::clear(McpEndpointLease{home.endpointFile() + ".missing", kToken, 1});
}

TEST(McpEndpointFile, HomeComesFromHomeThenUserProfile) {
  TemporaryHome keep;  // restores both variables afterwards
  struct Case {
    std::optional<std::string> home, profile;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/h", "/p", "/h"},
      {std::nullopt, "/p", "/p"},
      {"", "/p", std::nullopt},  // an empty HOME is not passed over
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A missing value is unset and an empty one is set to empty; home() treats the two differently
    // for HOME.
    c.home ? ::setenv("HOME", c.home->c_str(), 1) : ::unsetenv("HOME");
    c.profile ? ::setenv("USERPROFILE", c.profile->c_str(), 1) : ::unsetenv("USERPROFILE");
    EXPECT_EQ(McpEndpointFile::home(), c.expected);
    EXPECT_EQ(McpEndpointFile::path(),
              c.expected ? std::optional<std::string>(*c.expected + "/.vellicor/mcp.json") : std::nullopt);
  }
  // The last row leaves both variables unset, so write() has no home to use.
  EXPECT_FALSE(McpEndpointFile::write(kToken, "http://127.0.0.1:1/mcp"));
}

TEST(McpEndpointFile, HostHomeOfASandboxContainer) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Users/ana/Library/Containers/com.x.app/Data", "/Users/ana"},
      {"/Users/ana/Library/Containers/com.x.app/Data/", "/Users/ana"},
      {"/Users/ana/Library/Containers/com.x.app/Data/more", "/Users/ana/Library/Containers/com.x.app/Data/more"},
      {"/Users/ana/Library/Containers//Data", "/Users/ana/Library/Containers//Data"},
      {"/Library/Containers/a/Data", "/Library/Containers/a/Data"},
      {"/home/ana", "/home/ana"},
  };
  // The unchanged rows fail at different steps: text after "/Data", an empty folder name, an empty
  // home, and no "/Data" at all.
  for (const auto& [in, out] : cases) EXPECT_EQ(hostHomeFor(in), out) << in;
}

TEST(McpEndpointFile, HostHomeAnswersAsTheContainerPattern) {
  // In this pattern "." matches neither \n nor \r, while [^/] matches both. So a line break is
  // allowed in the folder name but not in the home, which is what hostHomeFor() has to reproduce.
  const std::regex container("^(.+)/Library/Containers/[^/]+/Data/?$");
  std::vector<std::string> texts = toolkit::testing::joinedPieceTexts(
      31, {"/", "/Library", "/Containers", "/Data", "Data", "/Library/Containers/", "a", "\n", "\r", " "}, 8000, 9);
  const std::vector<std::string> shaped = toolkit::testing::slottedTexts(
      32, {{"/Users/ana", "", "/", "a\nb", "\r"}, {"/Library", "/library", ""}, {"/Containers", ""}, {"/", "//", ""},
           {"com.x", "", "a/b", "\n"}, {"/Data", "Data", "/Data/x"}, {"", "/", "//"}},
      6000);
  texts.insert(texts.end(), shaped.begin(), shaped.end());
  // By hand: the first gives "/u", the second has a line break as its home and the third ends in
  // two slashes, so those two stay as they are.
  texts.insert(texts.end(), {"/u/Library/Containers/\n/Data", "\n/Library/Containers/a/Data", "x/Library/Containers/a/Data//"});
  int homes = 0;
  for (const std::string& text : texts) {
    std::smatch m;
    const std::string expected = std::regex_match(text, m, container) ? m[1].str() : text;
    // Counts the texts with a home to cut out; without such texts the comparison would pass for a
    // function that returns its input.
    homes += expected != text;
    EXPECT_EQ(hostHomeFor(text), expected) << ::testing::PrintToString(text);
  }
  EXPECT_GT(homes, 30) << "the table reaches container folders";
}

// The suffix checks and rfind() do not recurse, so the call stack does not grow with the length of
// the path. The second case makes the function cut the long home out instead of returning the
// input early.
TEST(McpEndpointFile, AHomeOfFiftyThousandLettersComesBackUnchanged) {
  // "/" and 50,000 letters, as the crafted HOME value was: the pattern's engine ran out of
  // stack on it and ended the process. In a child, within bounds.
  const std::string longHome = "/" + std::string(50000, 'h');
  EXPECT_EQ(toolkit::testing::faultsOfBoundedCases(
                {{"the home", [&] {
                    if (hostHomeFor(longHome) != longHome) throw std::runtime_error("changed");
                  }},
                 {"its container", [&] {
                    if (hostHomeFor(longHome + "/Library/Containers/c/Data/") != longHome) throw std::runtime_error("not the home");
                  }}}),
            "");
}

}  // namespace
}  // namespace kestrune::mcp
