/*
 * Sends a diagnostic to either standard stream through one shared helper.
 */
#include "plugin_log.h"

#include <cstdio>

namespace corvane::viewhost::windows {
namespace {
void writeLine(std::FILE* stream, std::string_view line) {
  // Written by length, since a string_view need not end in a null.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

void logOut(std::string_view line) { writeLine(stdout, line); }
void logErr(std::string_view line) { writeLine(stderr, line); }

}  // namespace corvane::viewhost::windows
