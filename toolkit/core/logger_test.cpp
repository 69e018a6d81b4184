/*
 * Checks the logger's line format, prefix handling and threshold through a capturing sink instead
 * of standard error. Each test creates the capture first, logs, then compares the collected lines.
 * Sink and threshold are process-wide, so the capture puts both back when it goes out of scope.
 */
#include "toolkit/core/logger.h"

#include <gtest/gtest.h>
#include <vector>

using toolkit::Logger;
using toolkit::LogLevel;

namespace {
// The sink holds this object's address, so the object must stay in place until its destructor
// removes the sink.
struct Captured {
  std::vector<std::string> lines;
  Captured() {
    Logger::setSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
  }
  ~Captured() {
    Logger::setSink({});
    Logger::setThreshold(LogLevel::info);
  }
};
}  // namespace

TEST(Logger, WritesComponentFirstAndOneLinePerEvent) {
  Captured c;
  Logger log("showcase");
  log.info("frame dropped\nretrying");
  log.warning("cache full - evicted");
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0], "[showcase] frame dropped retrying");
  EXPECT_EQ(c.lines[1], "[showcase] warning: cache full - evicted");
}

TEST(Logger, AMessageThatNamesItsComponentGetsItOnce) {
  Captured c;
  Logger log("showcase");
  struct Case {
    LogLevel level;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {LogLevel::info, "[showcase] texture: gone", "[showcase] texture: gone"},
      {LogLevel::warning, "[showcase] texture: gone", "[showcase] warning: texture: gone"},
      {LogLevel::info, "[showcase]texture", "[showcase] [showcase]texture"},
      {LogLevel::info, "[showcases] texture", "[showcase] [showcases] texture"},
      {LogLevel::info, "[mcp] render", "[showcase] [mcp] render"},
      {LogLevel::info, "texture [showcase] gone", "[showcase] texture [showcase] gone"},
      {LogLevel::info, "[showcase] ", "[showcase] "},
  };
  for (const Case& k : cases) log.log(k.level, k.message);
  // Stops the test on a wrong count, since the loop below indexes both lists together.
  ASSERT_EQ(c.lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(c.lines[i], cases[i].line) << cases[i].message;
}

TEST(Logger, ThresholdDropsLowerLevels) {
  Captured c;
  // Set after the capture is created; its destructor returns the level to info.
  Logger::setThreshold(LogLevel::warning);
  Logger log("x");
  log.finest("a");
  log.fine("b");
  log.info("c");
  log.severe("d");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], "[x] severe: d");
}
