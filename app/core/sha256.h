#pragma once
// SHA-256 over OpenSSL: fed piece by piece, answered as 64 lower-case hexadecimal digits.
#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/hex_digest.h"

namespace kestrune {

class Sha256 {
 public:
  Sha256();

  void add(const void* data, std::size_t size) { digest_.add(data, size); }
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  // Ends the input; later add() calls throw std::logic_error.
  void close() { digest_.close(); }
  bool closed() const { return digest_.closed(); }
  // The digest; throws std::logic_error before close().
  const std::string& hexDigest() const { return digest_.hexDigest(); }

  static std::string hexOf(std::string_view bytes);

 private:
  HexDigest digest_;
};

}  // namespace kestrune
