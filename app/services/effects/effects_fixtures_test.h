#pragma once
// What the effect services' tests share: delivering the work posted to the UI loop, and the
// log lines written while a test runs.
#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/core/logger.h"

namespace kestrune::effects_testing {

// Delivers the work posted to the UI loop (completions of fake jobs and their follow-ups).
inline void deliverPosted() {
  for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
}

// Collects every log line, debug lines included, for as long as it lives.
struct LogLines {
  std::vector<std::string> lines;
  toolkit::LogLevel before = toolkit::Logger::threshold();
  LogLines() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(before);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  bool has(const std::string& part) const { return count(part) > 0; }
  long count(const std::string& part) const {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
};

}  // namespace kestrune::effects_testing
