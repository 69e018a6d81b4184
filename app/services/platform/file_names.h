#pragma once
// Rules for project file names and safe file and folder names.
#include <string>

namespace kestrune {

class ProjectFile {
 public:
  static constexpr const char* kExtension = ".kestrune";
  // The text after the last slash or backslash.
  static std::string basename(const std::string& path);
  // Ends with the project extension, in any case.
  static bool matches(const std::string& name);
  static std::string stripExtension(const std::string& name);
  // The name shown in the title bar: the basename without the project extension.
  static std::string displayName(const std::string& path);
};

// Longest file name the usual Linux file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// Characters no platform takes in a name become "_", outer white space and leading dots
// go, trailing dots and spaces go; nothing left (or only "_") gives "". The result is cut
// at a UTF-8 character boundary to at most 255 bytes.
std::string sanitizeFileNameOrEmpty(const std::string& name);
// "." and ".." give "".
std::string sanitizeFolderNameOrEmpty(const std::string& name);
std::string sanitizeFolderName(const std::string& name, const std::string& fallback);

}  // namespace kestrune
