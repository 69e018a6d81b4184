#pragma once
// The shared core of the hexadecimal digests (SHA-1, SHA-256): an OpenSSL digest fed piece
// by piece and answered as lower-case hexadecimal digits, with the texts each digest's
// callers know for its misuse.
#include <cstddef>
#include <memory>
#include <string>

namespace kestrune {

class HexDigest {
 public:
  enum class Algorithm { sha1, sha256 };
  struct Texts {
    const char* unavailable;
    const char* updateFailed;
    const char* finalFailed;
    const char* addedAfterClose;
    const char* digestBeforeClose;
  };

  HexDigest(Algorithm algorithm, const Texts& texts);
  ~HexDigest();
  HexDigest(const HexDigest&) = delete;
  HexDigest& operator=(const HexDigest&) = delete;

  void add(const void* data, std::size_t size);
  // Ends the input (once; later calls do nothing); later add() calls throw std::logic_error.
  void close();
  bool closed() const { return closed_; }
  // Throws std::logic_error before close().
  const std::string& hexDigest() const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  Texts texts_;
  bool closed_ = false;
  std::string digest_;
};

}  // namespace kestrune
