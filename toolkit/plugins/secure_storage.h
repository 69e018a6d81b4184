#pragma once
// Protected per-user string values by key. Failures (storage unreadable, unwritable,
// refused because of unsafe ownership) throw SecureStorageError, whose text never
// contains a stored value; an absent key is not a failure.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace toolkit {

class SecureStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  virtual std::optional<std::string> read(const std::string& key) const = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  // Removing an absent key succeeds.
  virtual void remove(const std::string& key) = 0;
  virtual bool containsKey(const std::string& key) const = 0;
  virtual std::map<std::string, std::string> readAll() const = 0;
};

// One JSON file of mode 0600 inside a folder of mode 0700, both owned by the user.
// Wider modes found on an existing folder or file are narrowed; a folder or file that
// is a symbolic link or belongs to someone else is refused. Every change replaces the
// file atomically. A damaged file is renamed aside (".corrupt-<UTC time>") and the
// storage starts empty. Safe from any thread; the file is read at every call, so two
// objects on one folder agree.
class FileSecureStorage : public SecureStorage {
 public:
  explicit FileSecureStorage(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "values.json"; }

  std::optional<std::string> read(const std::string& key) const override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  bool containsKey(const std::string& key) const override;
  std::map<std::string, std::string> readAll() const override;

 private:
  using Values = std::map<std::string, std::string>;
  void prepareFolder() const;
  Values load() const;
  void store(const Values& values);

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
};

// For tests: a map, and a switch that makes every call fail as an unavailable store.
class InMemorySecureStorage : public SecureStorage {
 public:
  std::optional<std::string> read(const std::string& key) const override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  bool containsKey(const std::string& key) const override;
  std::map<std::string, std::string> readAll() const override;

  void setUnavailable(bool unavailable);

 private:
  void check() const;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  bool unavailable_ = false;
};

// The process-wide storage: a FileSecureStorage in platformFolders().applicationSupport()
// / "secure_storage", created on first use, unless a test set another one.
SecureStorage& secureStorage();
// Replaces the process-wide storage; nullptr restores the default.
void setSecureStorageForTesting(std::shared_ptr<SecureStorage> storage);

}  // namespace toolkit
