/*
 * Checks known digests and the order of calls: input, then close(), then the digest. Asking too
 * early or adding too late must throw.
 */
#include "app/core/sha256.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(Sha256, DigestsKnownTextsWholeOrInPieces) {
  EXPECT_EQ(Sha256::hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.add("a");
  // An empty piece must leave the digest as it was.
  pieces.add("");
  pieces.add("bc");
  pieces.close();
  EXPECT_EQ(pieces.hexDigest(), Sha256::hexOf("abc"));
}

TEST(Sha256, TheDigestExistsOnlyAfterCloseAndCloseEndsTheInput) {
  Sha256 h;
  h.add("x");
  // Caught by hand because the message itself is compared, not just the type; reaching the line
  // after the call is the failure.
  try {
    (void)h.hexDigest();
    ADD_FAILURE() << "a digest before close";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "SHA256 digest not finalized - did you call sink.close()?");
  }
  h.close();
  h.close();  // once only
  EXPECT_EQ(h.hexDigest(), Sha256::hexOf("x"));
  EXPECT_THROW(h.add("y"), std::logic_error);
}

}  // namespace
}  // namespace kestrune
