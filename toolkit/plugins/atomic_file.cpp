#include "toolkit/plugins/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {
namespace {

std::string errnoText(const char* what, const std::filesystem::path& p) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Fills the open temporary `fd` (at `temp`), syncs it and renames it over `target`, then
// syncs the folder. On failure removes the temporary and says why. With `locked`, the
// descriptor holds the temporary's lock and is closed only once the temporary was renamed or
// removed, so that no other writer takes the file over in between.
bool completeAtomicWrite(int fd, const std::filesystem::path& temp, const std::filesystem::path& target,
                         std::string_view data, mode_t mode, std::string* error, bool locked) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  // The umask may have narrowed the mode; the caller's mode is the contract.
  bool ok = ::fchmod(fd, mode) == 0;
  if (!ok) setError(error, errnoText("cannot set mode of", temp));
  if (ok && !writeAll(fd, data)) {
    ok = false;
    setError(error, errnoText("cannot write", temp));
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    setError(error, errnoText("cannot sync", temp));
  }
  if (!locked && ::close(fd) != 0 && ok) {
    ok = false;
    setError(error, errnoText("cannot close", temp));
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    setError(error, errnoText("cannot replace", target));
  }
  if (!ok) ::unlink(temp.c_str());
  if (locked) ::close(fd);
  if (!ok) return false;
  // Make the rename itself durable.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

// Whether the descriptor is the file now at `path` (not one renamed away or removed since).
bool isFileAt(int fd, const std::filesystem::path& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// "<name>.tmp-<pid>-<n>" of writeFileAtomically: the pid, else none.
std::optional<pid_t> temporaryOwner(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".tmp-";
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string rest = entry.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size()) return std::nullopt;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view data, mode_t mode,
                         std::string* error) {
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path temp =
      target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    setError(error, errnoText("cannot create", temp));
    return false;
  }
  return completeAtomicWrite(fd, temp, target, data, mode, error, false);
}

std::filesystem::path partialPathOf(const std::filesystem::path& target) { return target.string() + ".partial"; }

bool writeFileAtomicallyThroughPartial(const std::filesystem::path& target, std::string_view data, mode_t mode,
                                       std::string* error) {
  const std::filesystem::path partial = partialPathOf(target);
  // A writer that held the lock may have renamed the file away (or a start removed it) while
  // this one waited: then the lock is on a file no longer at the name, and the next round
  // opens the one that is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      setError(error, errnoText("cannot create", partial));
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (isFileAt(fd, partial)) {
        if (::ftruncate(fd, 0) != 0) {
          setError(error, errnoText("cannot empty", partial));
          ::unlink(partial.c_str());
          ::close(fd);
          return false;
        }
        return completeAtomicWrite(fd, partial, target, data, mode, error, true);
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      setError(error, errnoText("cannot lock", partial));
      ::close(fd);
      return false;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      setError(error, "another write of " + target.string() + " holds " + partial.string());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int removeStaleTemporaries(const std::filesystem::path& target) {
  int removed = 0;
  const std::filesystem::path partial = partialPathOf(target);
  const int fd = ::open(partial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // Only a regular file that no writer holds, still at its name, is litter.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, partial) &&
        ::unlink(partial.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string name = target.filename().string();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder of very many entries is looked through only so far.
  for (int seen = 0; !ec && it != std::filesystem::directory_iterator() && seen < 100000; it.increment(ec), ++seen) {
    const std::optional<pid_t> owner = temporaryOwner(it->path().filename().string(), name);
    if (!owner || *owner <= 0 || *owner == ::getpid()) continue;
    // A process that is gone left it; a live one (or a pid taken again) may still be writing.
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    if (std::filesystem::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

int openRegularFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A socket, or a device without a driver, cannot be opened at all; it is no regular
    // file either, and is said so rather than as a failed open.
    const int e = errno;
    struct stat st {};
    errno = (e == ENXIO || e == ENODEV) && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? EINVAL : e;
    return -1;
  }
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    const int e = statted ? EINVAL : errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool isRegularFileAt(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

template <class Bytes>
bool readWholeInto(const std::filesystem::path& file, Bytes& out, std::string* error, bool* missing) {
  if (missing) *missing = false;
  int fd = openRegularFile(file);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    setError(error, errno == EINVAL ? file.string() + " is not a regular file" : errnoText("cannot open", file));
    return false;
  }
  out.clear();
  // One allocation for the size the file has now: a file of megabytes is not copied over
  // again each time the buffer grows. A file that grows meanwhile is still read to its end.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, errnoText("cannot read", file));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& file, std::string& out, std::string* error, bool* missing) {
  return readWholeInto(file, out, error, missing);
}

bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& out, std::string* error,
                   bool* missing) {
  return readWholeInto(file, out, error, missing);
}

std::filesystem::path asideName(const std::filesystem::path& file) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::filesystem::path candidate = file.string() + ".corrupt-" + stamp;
  std::error_code ec;
  for (int i = 1; std::filesystem::exists(candidate, ec); ++i) {
    candidate = file.string() + ".corrupt-" + stamp + "-" + std::to_string(i);
  }
  return candidate;
}

}  // namespace toolkit
