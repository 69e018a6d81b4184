/*
 * Checks SHA-1 against published digests, whole and in pieces, and then the file path against the
 * in-memory one, including the size and the error for a missing file.
 */
#include "app/core/sha1.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace kestrune {
namespace {

TEST(Sha1, KnownDigests) {
  EXPECT_EQ(Sha1::hexOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1::hexOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  Sha1 pieces;
  pieces.add("a");
  pieces.add("bc");
  EXPECT_EQ(pieces.close(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_THROW(pieces.add("x"), std::logic_error);
}

TEST(Sha1, FileInChunksEqualsBytes) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("f.bin").toStdString();
  // Three full 1 MiB chunks and a rest of 17 bytes, so both full and short reads occur. The
  // pattern repeats every 251 bytes, which does not divide the chunk size, so swapped chunks would
  // change the digest.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::ofstream(path, std::ios::binary) << bytes;
  const Sha1::FileDigest digest = Sha1::ofFile(path);
  EXPECT_EQ(digest.hex, Sha1::hexOf(bytes));
  EXPECT_EQ(digest.size, bytes.size());
  EXPECT_THROW(Sha1::ofFile(dir.filePath("missing").toStdString()), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace kestrune
