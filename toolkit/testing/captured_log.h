#pragma once
// Every log line, at every level, while the object lives (instead of standard error).
#include <string>
#include <vector>

#include "toolkit/core/logger.h"

namespace toolkit::testing {

class CapturedLog {
 public:
  CapturedLog() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~CapturedLog() {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool contains(const std::string& part) const { return count(part) > 0; }
  // The lines that contain `part`.
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

}  // namespace toolkit::testing
