#pragma once
// The application's logger: one line per event, "[component] what happened - what was done",
// on top of the toolkit's named loggers so tests can capture the lines through its sink.
#include <string>
#include <string_view>

#include "toolkit/core/logger.h"

namespace kestrune {

class Log {
 public:
  explicit Log(std::string component) : logger_(std::move(component)) {}

  void debug(std::string_view line) const { logger_.fine(line); }
  void info(std::string_view line) const { logger_.info(line); }
  void warning(std::string_view line) const { logger_.warning(line); }
  void error(std::string_view line) const { logger_.severe(line); }

 private:
  toolkit::Logger logger_;
};

}  // namespace kestrune
