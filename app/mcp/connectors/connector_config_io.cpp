/*
 * Reads a configuration file that belongs to another program and replaces it without losing a
 * change that program is seen to have made. editHostConfig reads the file, lets the caller turn
 * that read into new text, and hands both to writeHostConfig. The writer fills a temporary file
 * beside the target, reads the target again and renames only if it still equals the first read.
 * Otherwise it throws HostConfigChanged, and the edit is tried once more on a fresh read. An
 * existing file is copied to a backup first, unless a backup is already there.
 */
#include "app/mcp/connectors/connector_config_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/mcp/connectors/mcp_connector.h"
#include "app/mcp/mcp_protocol.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune::mcp {

namespace fs = std::filesystem;

namespace {

std::function<void(const fs::path&)>& beforeRenameHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The final target of a chain of symbolic links (a dangling link gives the path it names).
fs::path resolveLinks(fs::path path) {
  // A relative link counts from the folder of the link: /a/link naming ../b/f becomes /a/../b/f,
  // then /b/f. The limit of 40 hops ends a cycle with ELOOP.
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path.lexically_normal();
    if (hops >= 40) throwErrno("cannot resolve the link", path, ELOOP);
    const fs::path next = fs::read_symlink(path);  // throws with the path and the system message
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

void writeAllOrThrow(int fd, const std::string& data, const fs::path& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // write may take fewer bytes than asked: if it takes 4 of 10, the loop goes on with the other
    // 6. An interrupted call is repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Creates `path` (which must not exist) with `mode` set before any byte, writes, flushes.
void writeNewFile(const fs::path& path, const std::string& data, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) throwErrno("cannot create", path, errno);
  try {
    // The umask may have narrowed the mode.
    if (::fchmod(fd, mode) != 0) throwErrno("cannot set the mode of", path, errno);
    writeAllOrThrow(fd, data, path);
    if (::fsync(fd) != 0) throwErrno("cannot flush", path, errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) throwErrno("cannot close", path, errno);
}

bool stillReads(const fs::path& target, const HostConfigRead& basis) {
  return readHostConfig(target.string()) == basis;
}

}  // namespace

std::string toString(HostConfigReadKind kind) {
  switch (kind) {
    case HostConfigReadKind::ok: return "HostConfigReadKind.ok";
    case HostConfigReadKind::missing: return "HostConfigReadKind.missing";
    case HostConfigReadKind::unreadable: return "HostConfigReadKind.unreadable";
  }
  return "";
}

const HostConfigRead& HostConfigRead::missing() {
  static const HostConfigRead value{HostConfigReadKind::missing, ""};
  return value;
}

const HostConfigRead& HostConfigRead::unreadable() {
  static const HostConfigRead value{HostConfigReadKind::unreadable, ""};
  return value;
}

// Throws nothing: every failure becomes missing or unreadable. Missing means there is nothing to
// preserve, while unreadable covers a file that exists but cannot be used as text.
HostConfigRead readHostConfig(const std::string& file) {
  try {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) {
      // A plain file where a folder of the path should be also means that the file does not exist.
      if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
        return HostConfigRead::missing();
      }
      return HostConfigRead::unreadable();
    }
    if (!fs::exists(status) || fs::is_directory(status)) return HostConfigRead::missing();
    std::string text;
    bool missing = false;
    if (!toolkit::readWholeFile(file, text, nullptr, &missing)) {
      // The file may vanish between the status call and the read, which still counts as missing.
      return missing ? HostConfigRead::missing() : HostConfigRead::unreadable();
    }
    if (!isStrictUtf8(text)) return HostConfigRead::unreadable();
    return HostConfigRead{HostConfigReadKind::ok, std::move(text)};
  } catch (...) {
    return HostConfigRead::unreadable();
  }
}

std::optional<std::string> writeHostConfig(const std::string& file, const std::string& text,
                                           const std::optional<HostConfigRead>& basis) {
  // Renaming onto a link would replace the link itself, so the file it leads to is edited and the
  // link stays.
  const fs::path target = resolveLinks(file);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());

  struct stat targetStat {};
  const bool exists = ::stat(target.c_str(), &targetStat) == 0 && S_ISREG(targetStat.st_mode);

  std::optional<std::string> backup;
  if (exists) {
    const fs::path backupPath = target.string() + ".kestrune-backup";
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as a taken name. An
    // existing backup is left alone and keeps its older contents.
    if (!fs::exists(fs::symlink_status(backupPath, ec))) {
      std::string old;
      std::string error;
      if (!toolkit::readWholeFile(target, old, &error)) throwErrno("cannot read", target, errno ? errno : EIO);
      // The client file may hold account data: the copy is the user's alone.
      writeNewFile(backupPath, old, 0600);
      backup = backupPath.string();
    }
  }

  // It lies in the target's folder because rename cannot cross file systems.
  const fs::path temp = target.string() + ".kestrune-" + std::to_string(::getpid()) + ".tmp";
  try {
    ::unlink(temp.c_str());  // a leftover of an earlier run of this pid
    // The mask drops the file type bits: 0100640 becomes 0640.
    const mode_t mode = exists ? (targetStat.st_mode & 07777) : 0600;
    writeNewFile(temp, text, mode);
    if (auto& hook = beforeRenameHook()) hook(target);
    // Checked after the slow writing and flushing, just before the rename. Without a basis the
    // target is replaced unconditionally.
    if (basis && !stillReads(target, *basis)) {
      throw HostConfigChanged(target.string() + " was changed by another program", backup);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno("cannot replace", target, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  ::unlink(temp.c_str());
  // Make the rename itself durable.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The new file is already in place, so a folder that cannot be opened or flushed is not an
  // error.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return backup;
}

// The edit can run twice and must work only from the read it is given. Returning none means
// nothing is to be written.
std::optional<std::string> editHostConfig(
    const std::string& file, const std::function<std::optional<std::string>(const HostConfigRead&)>& edit) {
  std::optional<std::string> backup;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const HostConfigRead read = readHostConfig(file);
    const std::optional<std::string> text = edit(read);
    if (!text) return backup;
    try {
      std::optional<std::string> made = writeHostConfig(file, *text, read);
      // The second attempt finds the first one's backup and makes none, so the remembered path is
      // returned instead.
      return made ? made : backup;
    } catch (const HostConfigChanged& changed) {
      // A backup the first attempt made is this edit's.
      if (changed.backup) backup = changed.backup;
    }
  }
  throw McpConnectorException(file + " was changed by another program while Kestrune was editing it, so it was "
                                     "left untouched. Try again.");
}

// An empty function takes the hook away again.
void setBeforeHostConfigRenameForTesting(std::function<void(const fs::path&)> hook) {
  beforeRenameHook() = std::move(hook);
}

}  // namespace kestrune::mcp
