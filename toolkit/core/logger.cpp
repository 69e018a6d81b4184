/*
 * Formats each event into one line and writes it to the installed sink, or to standard error when
 * none is set. The threshold is an atomic checked before any formatting, so dropped events take no
 * lock. The sink and the output share one mutex, which keeps lines from different threads whole.
 */
#include "toolkit/core/logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace toolkit {
namespace {

LogLevel levelFromEnv() {
  const char* v = std::getenv("VELLICOR_LOG_LEVEL");
  if (!v) return LogLevel::info;
  // The bound is the value of the last level, severe; names must match exactly, and anything else
  // falls back to info.
  for (int i = 0; i <= 4; ++i) {
    if (std::strcmp(v, logLevelName(static_cast<LogLevel>(i))) == 0) return static_cast<LogLevel>(i);
  }
  return LogLevel::info;
}

// The environment is read once, on first use, so later changes to the variable have no effect.
std::atomic<int>& thresholdStore() {
  static std::atomic<int> t{static_cast<int>(levelFromEnv())};
  return t;
}

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

Logger::Sink& sinkStore() {
  static Logger::Sink s;
  return s;
}

}  // namespace

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::finest: return "finest";
    case LogLevel::fine: return "fine";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::severe: return "severe";
  }
  return "info";
}

void Logger::log(LogLevel level, std::string_view message) const {
  if (static_cast<int>(level) < thresholdStore().load()) return;
  // A message that names its component already gets it once, in front of the level.
  if (message.size() > name_.size() + 2 && message[0] == '[' && message.substr(1, name_.size()) == name_ &&
      message.substr(name_.size() + 1, 2) == "] ") {
    // The 3 covers '[', ']' and the space: for "showcase" 11 characters go.
    message.remove_prefix(name_.size() + 3);
  }
  std::string line;
  line.reserve(name_.size() + message.size() + 16);
  line += '[';
  line += name_;
  line += "] ";
  if (level != LogLevel::info) {
    line += logLevelName(level);
    line += ": ";
  }
  line += message;
  // Keep one event on one line so the log stays greppable.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // The sink runs with this non-recursive mutex held, so it must not install a sink or log a line
  // that passes the threshold.
  std::lock_guard lock(sinkMutex());
  if (sinkStore()) {
    sinkStore()(level, line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Logger::setThreshold(LogLevel level) { thresholdStore().store(static_cast<int>(level)); }
LogLevel Logger::threshold() { return static_cast<LogLevel>(thresholdStore().load()); }

void Logger::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  sinkStore() = std::move(sink);
}

}  // namespace toolkit
