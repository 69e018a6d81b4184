#pragma once
// JSON text parsed into a value, by one parser compiled once for the whole program. A call of
// J::parse on a string compiles nlohmann's parser and lexer into the calling object again
// (once for each value type and each type of input); these functions keep them in
// json_text.cpp, so the callers compile only a call.
//
// J is nlohmann::json or nlohmann::ordered_json: the only two instantiated. The results, the
// exceptions and their messages are those of J::parse on the same characters.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace toolkit {

// The value the text holds; throws what J::parse throws (J::parse_error with J::parse's id,
// message and byte position for text that is not one whole JSON value). All of the view's
// characters are read, also past a NUL: a std::string passed here reads as J::parse reads it,
// and a `const char*` stops at its first NUL, as it does there.
template <typename J>
J parseJsonText(std::string_view text);

// The same without exceptions for bad text: what J::parse(text, nullptr, false) returns, a
// discarded value (is_discarded()) where the text is not one whole JSON value.
template <typename J>
J parseJsonTextOrDiscarded(std::string_view text);

// A character array (a string literal above all) is read whole, with its terminating NUL, as
// J::parse reads an array: the lexer takes the NUL for the end of the input, and text cut
// short reports the NUL in its message as it does there.
template <typename J, std::size_t N>
J parseJsonText(const char (&text)[N]) {
  return parseJsonText<J>(std::string_view(text, N));
}

template <typename J, std::size_t N>
J parseJsonTextOrDiscarded(const char (&text)[N]) {
  return parseJsonTextOrDiscarded<J>(std::string_view(text, N));
}

// Bytes (a file or an archive entry as read) are read whole, as J::parse reads a byte vector.
template <typename J>
J parseJsonText(std::span<const std::uint8_t> bytes) {
  return parseJsonText<J>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

template <typename J>
J parseJsonTextOrDiscarded(std::span<const std::uint8_t> bytes) {
  return parseJsonTextOrDiscarded<J>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

extern template nlohmann::json parseJsonText<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json parseJsonText<nlohmann::ordered_json>(std::string_view);
extern template nlohmann::json parseJsonTextOrDiscarded<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json parseJsonTextOrDiscarded<nlohmann::ordered_json>(std::string_view);

}  // namespace toolkit
