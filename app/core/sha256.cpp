/*
 * Configures the common HexDigest for SHA-256 with its own error texts; hexOf() closes before it
 * asks for the digest, which would otherwise throw.
 */
#include "app/core/sha256.h"

namespace kestrune {

Sha256::Sha256()
    : digest_(HexDigest::Algorithm::sha256,
              {"SHA-256 is not available", "SHA-256 update failed", "SHA-256 final failed",
               "SHA256 input added after sink.close()", "SHA256 digest not finalized - did you call sink.close()?"}) {}

std::string Sha256::hexOf(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  h.close();
  return h.hexDigest();
}

}  // namespace kestrune
