#pragma once
// SHA-1 over OpenSSL: fed piece by piece, answered as 40 lower-case hexadecimal digits. Used
// to name content (project media), not for security.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/hex_digest.h"

namespace kestrune {

class Sha1 {
 public:
  Sha1();

  void add(const void* data, std::size_t size) { digest_.add(data, size); }
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  // Ends the input and returns the digest; later add() calls throw std::logic_error.
  const std::string& close() {
    digest_.close();
    return digest_.hexDigest();
  }
  const std::string& hexDigest() const { return digest_.hexDigest(); }

  static std::string hexOf(std::string_view bytes);

  struct FileDigest {
    std::string hex;
    std::uint64_t size = 0;
  };
  // Reads the file in chunks. Throws std::filesystem::filesystem_error when it cannot be
  // opened or read.
  static FileDigest ofFile(const std::filesystem::path& path);

 private:
  HexDigest digest_;
};

}  // namespace kestrune
