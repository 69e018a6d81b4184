#pragma once
// SHA-256 over OpenSSL: fed piece by piece, answered as 64 lower-case hexadecimal digits.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const void* data, std::size_t size);
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  // Ends the input; later add() calls throw std::logic_error.
  void close();
  bool closed() const { return closed_; }
  // The digest; throws std::logic_error before close().
  const std::string& hexDigest() const;

  static std::string hexOf(std::string_view bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool closed_ = false;
  std::string digest_;
};

}  // namespace kestrune
