#include "app/core/sha1.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kestrune {

struct Sha1::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha1::Sha1() : context_(std::make_unique<Context>()) {
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 is not available");
}

Sha1::~Sha1() = default;

void Sha1::add(const void* data, std::size_t size) {
  if (closed_) throw std::logic_error("SHA-1 input added after close()");
  if (size > 0 && EVP_DigestUpdate(context_->ctx, data, size) != 1) throw std::runtime_error("SHA-1 update failed");
}

const std::string& Sha1::close() {
  if (closed_) return digest_;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(context_->ctx, out, &n) != 1) throw std::runtime_error("SHA-1 final failed");
  static const char* const kHex = "0123456789abcdef";
  digest_.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    digest_.push_back(kHex[out[i] >> 4]);
    digest_.push_back(kHex[out[i] & 0x0F]);
  }
  closed_ = true;
  return digest_;
}

const std::string& Sha1::hexDigest() const {
  if (!closed_) throw std::logic_error("SHA-1 digest asked for before close()");
  return digest_;
}

std::string Sha1::hexOf(std::string_view bytes) {
  Sha1 h;
  h.add(bytes);
  return h.close();
}

Sha1::FileDigest Sha1::ofFile(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    throw std::filesystem::filesystem_error("cannot open file", path, std::error_code(errno, std::generic_category()));
  Sha1 h;
  FileDigest digest;
  std::vector<unsigned char> chunk(1 << 20);
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) {
      h.add(chunk.data(), n);
      digest.size += n;
    }
    if (n < chunk.size()) {
      const bool failed = std::ferror(file) != 0;
      const int error = errno;
      std::fclose(file);
      if (failed)
        throw std::filesystem::filesystem_error("cannot read file", path, std::error_code(error, std::generic_category()));
      break;
    }
  }
  digest.hex = h.close();
  return digest;
}

}  // namespace kestrune
