#include "app/core/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kestrune {

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) {
  if (closed_) throw std::logic_error("SHA256 input added after sink.close()");
  if (size > 0 && EVP_DigestUpdate(context_->ctx, data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

void Sha256::close() {
  if (closed_) return;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(context_->ctx, out, &n) != 1) throw std::runtime_error("SHA-256 final failed");
  static const char* const kHex = "0123456789abcdef";
  digest_.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    digest_.push_back(kHex[out[i] >> 4]);
    digest_.push_back(kHex[out[i] & 0x0F]);
  }
  closed_ = true;
}

const std::string& Sha256::hexDigest() const {
  if (!closed_) throw std::logic_error("SHA256 digest not finalized - did you call sink.close()?");
  return digest_;
}

std::string Sha256::hexOf(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  h.close();
  return h.hexDigest();
}

}  // namespace kestrune
