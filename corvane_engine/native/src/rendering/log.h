#pragma once
// One printf-style line per message on standard output, flushed at once, so that
// the host's console shows engine messages in order with its own output.
#include <cstdarg>
#include <cstdio>

namespace corvane::rendering {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace corvane::rendering

// Prints a message the first time this line is reached in the process.
#define CORVANE_LOG_ONCE(...)                                   \
  do {                                                          \
    static std::once_flag corvaneLogOnceFlag;                   \
    std::call_once(corvaneLogOnceFlag,                          \
                   [&] { ::corvane::rendering::logLine(__VA_ARGS__); }); \
  } while (0)
