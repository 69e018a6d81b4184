#pragma once
// The whole content of a file, for tests that check what was written.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace toolkit::testing {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string readFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace toolkit::testing
