#include "app/core/hex_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace kestrune {
namespace {
// OpenSSL reads its configuration at its first use and keeps an error record for the thread
// that did so, which it never frees: read it while the program starts, on its main thread,
// rather than on the worker that hashes first, whose record would be lost when it ends.
[[maybe_unused]] const bool kCryptoStarted = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
}  // namespace

struct HexDigest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

HexDigest::HexDigest(Algorithm algorithm, const Texts& texts)
    : context_(std::make_unique<Context>()), texts_(texts) {
  const EVP_MD* md = algorithm == Algorithm::sha1 ? EVP_sha1() : EVP_sha256();
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, md, nullptr) != 1) {
    throw std::runtime_error(texts_.unavailable);
  }
}

HexDigest::~HexDigest() = default;

void HexDigest::add(const void* data, std::size_t size) {
  if (closed_) throw std::logic_error(texts_.addedAfterClose);
  if (size > 0 && EVP_DigestUpdate(context_->ctx, data, size) != 1) throw std::runtime_error(texts_.updateFailed);
}

void HexDigest::close() {
  if (closed_) return;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(context_->ctx, out, &n) != 1) throw std::runtime_error(texts_.finalFailed);
  static const char* const kHex = "0123456789abcdef";
  digest_.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    digest_.push_back(kHex[out[i] >> 4]);
    digest_.push_back(kHex[out[i] & 0x0F]);
  }
  closed_ = true;
}

const std::string& HexDigest::hexDigest() const {
  if (!closed_) throw std::logic_error(texts_.digestBeforeClose);
  return digest_;
}

}  // namespace kestrune
