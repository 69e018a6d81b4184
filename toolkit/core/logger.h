#pragma once
// Named loggers: one line per event on standard error, "[name] LEVEL message".
#include <string>
#include <string_view>
#include <functional>

namespace toolkit {

enum class LogLevel { finest = 0, fine = 1, info = 2, warning = 3, severe = 4 };

const char* logLevelName(LogLevel level);

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  void log(LogLevel level, std::string_view message) const;
  void finest(std::string_view m) const { log(LogLevel::finest, m); }
  void fine(std::string_view m) const { log(LogLevel::fine, m); }
  void info(std::string_view m) const { log(LogLevel::info, m); }
  void warning(std::string_view m) const { log(LogLevel::warning, m); }
  void severe(std::string_view m) const { log(LogLevel::severe, m); }

  // Lines below this level are dropped. The environment variable
  // VELLICOR_LOG_LEVEL (finest, fine, info, warning, severe) sets the start value.
  static void setThreshold(LogLevel level);
  static LogLevel threshold();

  // Tests capture lines instead of reading stderr; pass an empty function to restore.
  using Sink = std::function<void(LogLevel, const std::string& line)>;
  static void setSink(Sink sink);

 private:
  std::string name_;
};

}  // namespace toolkit
