#pragma once
// Errors of the ZIP archive layer.
#include <stdexcept>
#include <string>

namespace kestrune::project {

// A message as what() can show it: an entry name may hold a NUL, which would end the C string
// early, so it is shown as "\0". message() keeps the exact text.
inline std::string visibleMessage(std::string message) {
  for (std::size_t at = message.find('\0'); at != std::string::npos; at = message.find('\0', at + 2))
    message.replace(at, 1, "\\0");
  return message;
}

// A failure of the ZIP layer itself: a file that cannot be opened or written, or libzip
// refusing an operation. The message names the archive or the entry.
class ZipError : public std::runtime_error {
 public:
  explicit ZipError(const std::string& message) : std::runtime_error(visibleMessage(message)), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Bytes that are not a well-formed archive this reader can read: a directory or local header
// cut short or disagreeing with itself, data past the end, an encrypted entry or an
// unsupported compression method. The message names the entry when there is one.
class ZipFormatError : public ZipError {
 public:
  explicit ZipFormatError(const std::string& message) : ZipError(message) {}
};

}  // namespace kestrune::project
