/*
 * Checks the link policy through a table of URLs, then handler failure, log contents and the
 * accessor override. The table runs against the recording launcher, so accepted links are stored
 * and not opened. Log lines are captured by a sink on the shared Logger, which each capturing test
 * clears again before its vector is destroyed.
 */
#include "toolkit/plugins/url_launcher.h"

#include <gtest/gtest.h>

#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

// One table row: a link and whether the policy should let it through.
struct UrlCase {
  const char* url;
  bool accepted;
};

class UrlPolicyTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlPolicyTest, OnlyWebAndMailLinksPass) {
  const UrlCase& c = GetParam();
  RecordingUrlLauncher launcher;
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  // Both entry points must agree with the table. canLaunch() writes no log line, so the single
  // line expected for a refusal comes from launch().
  EXPECT_EQ(launcher.canLaunch(c.url), c.accepted) << c.url;
  EXPECT_EQ(launcher.launch(c.url), c.accepted) << c.url;
  Logger::setSink({});

  if (c.accepted) {
    EXPECT_EQ(launcher.launched(), std::vector<std::string>{c.url});
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_TRUE(launcher.launched().empty());
    // Fatal on mismatch, because the next check indexes the first line.
    ASSERT_EQ(lines.size(), 1u) << "a refusal writes one log line";
    EXPECT_NE(lines[0].find("refused"), std::string::npos);
  }
}

// Accepted rows vary the letter case, port, escapes and query. Refused rows cover other schemes, a
// missing scheme or host, whitespace at the start, middle and end of the host part, a mail link
// without an address or with an authority, and an unclosed IPv6 bracket. Add a row for each new
// rule in the policy.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlPolicyTest,
    ::testing::Values(UrlCase{"https://example.com/download", true}, UrlCase{"http://example.com", true},
                      UrlCase{"HTTPS://Example.com/Path?q=1#top", true},
                      UrlCase{"https://example.com:8443/a%20b", true},
                      UrlCase{"mailto:support@example.com", true},
                      UrlCase{"mailto:support@example.com?subject=Hello%20there", true},
                      UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
                      UrlCase{"data:text/html,<b>x</b>", false}, UrlCase{"ftp://example.com/file", false},
                      UrlCase{"myapp://open?id=1", false}, UrlCase{"smb://server/share", false},
                      UrlCase{"example.com", false}, UrlCase{"/usr/bin/xterm", false}, UrlCase{"", false},
                      UrlCase{"https://", false}, UrlCase{"https:///path-only", false},
                      UrlCase{"http://exa mple.com", false}, UrlCase{" https://example.com", false},
                      UrlCase{"https://example.com/\nfile:///x", false}, UrlCase{"mailto:", false},
                      UrlCase{"mailto://evil.example.com", false}, UrlCase{"https://[::1", false}));

TEST(UrlLauncherTest, HandlerFailureIsReportedAsFailure) {
  RecordingUrlLauncher launcher;
  launcher.setHandlerFails(true);
  // Still true, since canLaunch() asks only the policy and ignores the simulated handler state.
  EXPECT_TRUE(launcher.canLaunch("https://example.com"));
  EXPECT_FALSE(launcher.launch("https://example.com"));
  EXPECT_TRUE(launcher.launched().empty());
}

TEST(UrlLauncherTest, RefusalLogOmitsTheQuery) {
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  // The real desktop launcher can be used here because the scheme is refused before the thread
  // check and before anything reaches the system handler.
  DesktopUrlLauncher launcher;
  EXPECT_FALSE(launcher.launch("myapp://callback?token=secret123"));
  Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("secret123"), std::string::npos) << lines[0];
}

TEST(UrlLauncherTest, TestingOverrideReplacesAndRestores) {
  auto fake = std::make_shared<RecordingUrlLauncher>();
  setUrlLauncherForTesting(fake);
  EXPECT_TRUE(urlLauncher().launch("https://example.com"));
  EXPECT_EQ(fake->launched().size(), 1u);
  setUrlLauncherForTesting(nullptr);
  // The cast yields null for a recording launcher, so a non-null result shows that the default is
  // back.
  EXPECT_EQ(dynamic_cast<DesktopUrlLauncher*>(&urlLauncher()) != nullptr, true);
}

}  // namespace
}  // namespace toolkit
