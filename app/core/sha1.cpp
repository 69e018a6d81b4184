/*
 * Hashes a whole text or a whole file by feeding a HexDigest. ofFile() reads through a C stream in
 * chunks, so memory use does not grow with the file, and counts the bytes as it goes, so that the
 * size it returns is that of the bytes hashed.
 */
#include "app/core/sha1.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

Sha1::Sha1()
    : digest_(HexDigest::Algorithm::sha1,
              {"SHA-1 is not available", "SHA-1 update failed", "SHA-1 final failed",
               "SHA-1 input added after close()", "SHA-1 digest asked for before close()"}) {}

std::string Sha1::hexOf(std::string_view bytes) {
  Sha1 h;
  h.add(bytes);
  return h.close();
}

Sha1::FileDigest Sha1::ofFile(const std::filesystem::path& path) {
  // Only a regular file: a FIFO or a device at the path would hold the hashing worker.
  const int fd = toolkit::openRegularFile(path);
  // On success the stream owns the descriptor and fclose() releases both; on failure the
  // descriptor, if there is one, is still ours to close.
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (file == nullptr) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::filesystem::filesystem_error(error == EINVAL ? "not a regular file" : "cannot open file", path,
                                            std::error_code(error, std::generic_category()));
  }
  Sha1 h;
  FileDigest digest;
  std::vector<unsigned char> chunk(1 << 20);
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) {
      h.add(chunk.data(), n);
      digest.size += n;
    }
    // A short count means the end or an error. A file of exactly 1 MiB takes a second read of 0
    // bytes, and an empty file ends here at once.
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
