/*
 * Keeps string values by key in one JSON document on disk, with a map-backed variant and an
 * accessor that picks the process-wide instance. Each public call on the file variant takes the
 * object's mutex and loads the whole file; a change then edits the loaded map and writes all of it
 * back. Loading comes first for another reason too: it creates and checks the folder that storing
 * relies on. The private helpers take no lock themselves, so their callers must hold it. Failures
 * surface as SecureStorageError.
 */
#include "toolkit/plugins/secure_storage.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/atomic_file.h"
#include "toolkit/plugins/platform_folders.h"

namespace toolkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const Logger& secureStorageLog() {
  static const Logger l("secure_storage");
  return l;
}

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr int kSecureStorageFormatVersion = 1;

[[noreturn]] void fail(const std::string& what) { throw SecureStorageError(what); }

// Call this straight after the failing system call, since a later call may overwrite errno.
std::string secureStorageErrnoText() { return std::strerror(errno); }

// Narrows the mode of an existing entry to `mode` after checking it is ours and real.
void secureExisting(const fs::path& p, const struct stat& st, mode_t mode, bool folder) {
  // The status comes from lstat, so a link shows up as a link and not as its target. It would fail
  // the type test below as well; testing it first gives the clearer message.
  if (S_ISLNK(st.st_mode)) fail(p.string() + " is a symbolic link - refused");
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    fail(p.string() + (folder ? " is not a folder" : " is not a regular file"));
  // Compares with the effective user, the identity under which this process creates files.
  if (st.st_uid != ::geteuid()) fail(p.string() + " belongs to another user - refused");
  // The mask drops the file type bits and keeps permissions plus setuid, setgid and sticky. A
  // regular file with st_mode 0100644 gives 0644, which differs from 0600, so chmod runs.
  if ((st.st_mode & 07777) != mode) {
    if (::chmod(p.c_str(), mode) != 0) fail("cannot restrict the mode of " + p.string() + ": " + secureStorageErrnoText());
    secureStorageLog().warning("mode of " + p.string() + " was too open - narrowed");
  }
}

std::mutex& secureStorageAccessorMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<SecureStorage>& secureStorageOverrideStore() {
  static std::shared_ptr<SecureStorage> p;
  return p;
}

// Held apart from the override, so clearing the override brings back the same default object
// instead of building a new one.
std::shared_ptr<SecureStorage>& secureStorageDefaultStore() {
  static std::shared_ptr<SecureStorage> p;
  return p;
}

}  // namespace

FileSecureStorage::FileSecureStorage(fs::path folder) : folder_(std::move(folder)) {}

// Ends with the folder existing, owned by us and at mode 0700, or throws. A new folder goes
// through the same check as one found on disk, which also corrects a mode that the umask reduced
// at creation.
void FileSecureStorage::prepareFolder() const {
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0) {
    if (errno != ENOENT) fail("cannot inspect " + folder_.string() + ": " + secureStorageErrnoText());
    std::error_code ec;
    fs::create_directories(folder_.parent_path(), ec);
    if (ec) fail("cannot create " + folder_.parent_path().string() + ": " + ec.message());
    // EEXIST is tolerated because another process may create the folder between the lstat and this
    // call; the second lstat then fetches the status of whatever is there now.
    if (::mkdir(folder_.c_str(), kFolderMode) != 0 && errno != EEXIST)
      fail("cannot create " + folder_.string() + ": " + secureStorageErrnoText());
    if (::lstat(folder_.c_str(), &st) != 0) fail("cannot inspect " + folder_.string() + ": " + secureStorageErrnoText());
  }
  secureExisting(folder_, st, kFolderMode, true);
}

// Returns an empty map both when no file exists yet and when a damaged one was moved aside. Throws
// when the file cannot be inspected, secured or read, so a caller does not mistake such a failure
// for an empty storage and overwrite it.
FileSecureStorage::Values FileSecureStorage::load() const {
  prepareFolder();
  const fs::path path = file();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    fail("cannot inspect " + path.string() + ": " + secureStorageErrnoText());
  }
  secureExisting(path, st, kFileMode, false);

  std::string text;
  std::string error;
  if (!readWholeFile(path, text, &error)) fail(error);

  json doc = parseJsonTextOrDiscarded<json>(text);
  Values values;
  // The order matters: each test guards the next. On a non-const json object, operator[] inserts a
  // null for a missing key and throws on types such as strings, hence contains() and is_object()
  // first.
  bool ok = !doc.is_discarded() && doc.is_object() && doc.contains("version") && doc["version"] == kSecureStorageFormatVersion &&
            doc.contains("values") && doc["values"].is_object();
  if (ok) {
    for (const auto& [k, v] : doc["values"].items()) {
      // One value that is not a string condemns the whole file; entries already copied into the
      // map are not returned.
      if (!v.is_string()) {
        ok = false;
        break;
      }
      values.emplace(k, v.get<std::string>());
    }
  }
  if (ok) return values;

  // Keep the damaged copy (still 0600) for inspection rather than writing over it.
  const fs::path aside = asideName(path);
  if (::rename(path.c_str(), aside.c_str()) != 0)
    fail("damaged " + path.string() + " could not be kept aside: " + secureStorageErrnoText());
  secureStorageLog().warning("damaged " + path.string() + " - kept as " + aside.filename().string() + ", starting empty");
  return {};
}

// Replaces the whole file with the given map, so the caller must pass every entry that should
// survive.
void FileSecureStorage::store(const Values& values) {
  json entries = json::object();
  for (const auto& [k, v] : values) entries[k] = v;
  const json doc = {{"version", kSecureStorageFormatVersion}, {"values", std::move(entries)}};
  std::string text;
  try {
    // dump() throws on text that is not UTF-8. This happens before the file is touched, so the
    // earlier contents stay, and the fixed message leaves out the offending bytes.
    text = doc.dump();
  } catch (const json::exception&) {
    fail("a key or value is not valid UTF-8 - not stored");
  }
  std::string error;
  if (!writeFileAtomically(file(), text, kFileMode, &error)) fail(error);
}

// An entry holding an empty string comes back as a filled optional; nullopt means the key is
// absent.
std::optional<std::string> FileSecureStorage::read(const std::string& key) const {
  std::lock_guard lock(mutex_);
  Values values = load();
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void FileSecureStorage::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  Values values = load();
  values.insert_or_assign(key, value);
  store(values);
}

void FileSecureStorage::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  Values values = load();
  // Nothing changed, so the file is not rewritten.
  if (values.erase(key) == 0) return;
  store(values);
}

bool FileSecureStorage::containsKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return load().count(key) != 0;
}

std::map<std::string, std::string> FileSecureStorage::readAll() const {
  std::lock_guard lock(mutex_);
  return load();
}

// ---- InMemorySecureStorage

void InMemorySecureStorage::check() const {
  if (unavailable_) throw SecureStorageError("secure storage unavailable");
}

std::optional<std::string> InMemorySecureStorage::read(const std::string& key) const {
  std::lock_guard lock(mutex_);
  check();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void InMemorySecureStorage::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  check();
  values_.insert_or_assign(key, value);
}

void InMemorySecureStorage::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  check();
  values_.erase(key);
}

bool InMemorySecureStorage::containsKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  check();
  return values_.count(key) != 0;
}

std::map<std::string, std::string> InMemorySecureStorage::readAll() const {
  std::lock_guard lock(mutex_);
  check();
  return values_;
}

// Skips check() so that an unavailable store can be switched back on. The values are kept
// meanwhile.
void InMemorySecureStorage::setUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

// ---- process-wide access

SecureStorage& secureStorage() {
  std::lock_guard lock(secureStorageAccessorMutex());
  if (secureStorageOverrideStore()) return *secureStorageOverrideStore();
  // The folder is looked up once, when the default is first needed; later changes to the platform
  // folders do not move it.
  if (!secureStorageDefaultStore()) {
    secureStorageDefaultStore() = std::make_shared<FileSecureStorage>(platformFolders().applicationSupport() / "secure_storage");
  }
  return *secureStorageDefaultStore();
}

// secureStorage() hands out a plain reference without ownership, so do not keep one across this
// call: the replaced store is destroyed if nobody else holds it.
void setSecureStorageForTesting(std::shared_ptr<SecureStorage> storage) {
  std::lock_guard lock(secureStorageAccessorMutex());
  secureStorageOverrideStore() = std::move(storage);
}

}  // namespace toolkit
