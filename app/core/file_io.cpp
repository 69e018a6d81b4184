/*
 * Wraps POSIX and std::filesystem calls for the stores. Reading and writing go through raw
 * descriptors, and each failing step closes the descriptor and ends in fail(), which throws with
 * the path and error code. The folder delete instead swallows its errors, and osMessage turns a
 * caught exception back into text.
 */
#include "app/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "toolkit/plugins/atomic_file.h"

namespace kestrune::storage_io {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}
}  // namespace

const Log& log() {
  static const Log l("storage");
  return l;
}

void writeFileSynced(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open for writing", path, errno);
  size_t written = 0;
  // write() may accept only part of the data, so the loop resumes at the first unwritten byte; an
  // interrupted call is repeated.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, so the code is saved first.
      const int e = errno;
      ::close(fd);
      fail("cannot write", path, e);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    fail("cannot flush", path, e);
  }
  if (::close(fd) != 0) fail("cannot close", path, errno);
}

std::string readFile(const fs::path& path, std::uintmax_t maxBytes) {
  const int fd = toolkit::openRegularFile(path);
  if (fd < 0) fail(errno == EINVAL ? "not a regular file" : "cannot open for reading", path, errno);
  struct stat info {};
  // Refuses an oversized file before reading any of it; if fstat fails, the check inside the loop
  // still enforces the limit.
  if (::fstat(fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    ::close(fd);
    fail("file too large", path, EFBIG);
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      fail("cannot read", path, e);
    }
    if (n == 0) break;
    // out.size() never exceeds maxBytes here, so the subtraction cannot wrap, whereas adding n to
    // the size could overflow near the maximum. With a limit of 100 and 80 bytes held, a read of
    // 30 exceeds the remaining 20 and is refused.
    if (static_cast<std::uintmax_t>(n) > maxBytes - out.size()) {
      // The file grew after the size test.
      ::close(fd);
      fail("file too large", path, EFBIG);
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void moveFile(const fs::path& from, const fs::path& to) {
  if (fs::exists(to)) fs::remove(to);
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  // Renames fail across volumes: copy with the original time, then delete the source.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The time has to be copied while the source still exists, hence before the remove.
  fs::last_write_time(to, fs::last_write_time(from));
  fs::remove(from);
}

void deleteQuietly(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec)) fs::remove_all(folder, ec);
}

std::string osMessage(const std::exception& error) {
  // A filesystem_error is a system_error whose what() may also carry the path and the operation;
  // the code's message is the system's text alone.
  if (const auto* sys = dynamic_cast<const std::system_error*>(&error)) {
    const std::string message = sys->code().message();
    if (!message.empty()) return message;
  }
  return error.what();
}

}  // namespace kestrune::storage_io
