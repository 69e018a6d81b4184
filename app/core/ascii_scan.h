#pragma once
// Small character tests and a left-to-right scanner for reading short shapes out of outside
// text (configuration lines, paths, version names) in one pass, without a regular
// expression engine: each step looks at each character at most once, so the cost stays
// linear and the stack flat however long the text is.
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace kestrune {

// Space, tab, line feed, vertical tab, form feed, carriage return: the blanks of the C locale.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool isLowerHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); }

// Whether the text is not empty and every character passes the test.
template <typename Test>
constexpr bool allOfNonEmpty(std::string_view text, Test test) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

// One or more ASCII digits and nothing else.
constexpr bool isAsciiDigits(std::string_view text) { return allOfNonEmpty(text, isAsciiDigit); }
// A SHA-256 digest as written: 64 lower-case hexadecimal digits.
constexpr bool isSha256HexDigest(std::string_view text) {
  return text.size() == 64 && allOfNonEmpty(text, isLowerHexDigit);
}

// Walks a text from its start. Each step either advances past what it expects or fails the
// scan; once failed, every later step fails too and `ok()` stays false.
class AsciiScanner {
 public:
  constexpr explicit AsciiScanner(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

  constexpr bool ok() const { return ok_; }
  constexpr std::size_t at() const { return at_; }
  constexpr bool atEnd() const { return ok_ && at_ == text_.size(); }
  constexpr std::string_view rest() const { return ok_ ? text_.substr(at_) : std::string_view(); }

  // Any number of blanks (isAsciiSpace); never fails.
  constexpr AsciiScanner& blanks() {
    if (ok_) {
      while (at_ < text_.size() && isAsciiSpace(text_[at_])) ++at_;
    }
    return *this;
  }
  // Exactly `word`.
  constexpr AsciiScanner& literal(std::string_view word) {
    if (ok_ && text_.substr(at_, word.size()) == word) {
      at_ += word.size();
    } else {
      ok_ = false;
    }
    return *this;
  }
  // One character of `set`.
  constexpr AsciiScanner& oneOf(std::string_view set) {
    if (ok_ && at_ < text_.size() && set.find(text_[at_]) != std::string_view::npos) {
      ++at_;
    } else {
      ok_ = false;
    }
    return *this;
  }
  // The first of the words that stands here (none of them may be the start of another).
  constexpr AsciiScanner& anyOf(std::initializer_list<std::string_view> words) {
    if (!ok_) return *this;
    for (std::string_view word : words) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return *this;
      }
    }
    ok_ = false;
    return *this;
  }
  // One or more characters that pass the test (as many as there are); returns them.
  template <typename Test>
  constexpr std::string_view run(Test test) {
    if (!ok_) return {};
    const std::size_t from = at_;
    while (at_ < text_.size() && test(text_[at_])) ++at_;
    if (at_ == from) ok_ = false;
    return text_.substr(from, at_ - from);
  }

 private:
  std::string_view text_;
  std::size_t at_;
  bool ok_ = true;
};

}  // namespace kestrune
