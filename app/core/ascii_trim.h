#pragma once
// Text without its leading and trailing ASCII white space (space, tab, line feed, carriage
// return, form feed, vertical tab).
#include <string>
#include <string_view>

namespace kestrune {

inline std::string trimmedAscii(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace kestrune
