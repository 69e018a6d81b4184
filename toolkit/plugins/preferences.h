#pragma once
// Typed key-value preferences. Each key holds one value of one type (bool, int64,
// double, string or string list); reading it as another type gives nothing. Setters
// return true only when the value was stored (persisted, for the file store).
// Implementations are safe to use from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace toolkit {

class KeyValuePreferences {
 public:
  virtual ~KeyValuePreferences() = default;

  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  virtual std::optional<std::int64_t> getInt(const std::string& key) const = 0;
  virtual std::optional<double> getDouble(const std::string& key) const = 0;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) const = 0;

  virtual bool setBool(const std::string& key, bool value) = 0;
  virtual bool setInt(const std::string& key, std::int64_t value) = 0;
  virtual bool setDouble(const std::string& key, double value) = 0;
  virtual bool setString(const std::string& key, const std::string& value) = 0;
  virtual bool setStringList(const std::string& key, const std::vector<std::string>& value) = 0;

  // True when the key is gone afterwards (also when it was never there).
  virtual bool remove(const std::string& key) = 0;
  virtual bool containsKey(const std::string& key) const = 0;
  // All keys, sorted.
  virtual std::vector<std::string> keys() const = 0;
};

using PreferenceValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

// Shared by the in-memory and the file store: the typed map and its reads.
class MapPreferences : public KeyValuePreferences {
 public:
  using Values = std::map<std::string, PreferenceValue>;

  std::optional<bool> getBool(const std::string& key) const override;
  std::optional<std::int64_t> getInt(const std::string& key) const override;
  std::optional<double> getDouble(const std::string& key) const override;
  std::optional<std::string> getString(const std::string& key) const override;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override;
  bool setBool(const std::string& key, bool value) override;
  bool setInt(const std::string& key, std::int64_t value) override;
  bool setDouble(const std::string& key, double value) override;
  bool setString(const std::string& key, const std::string& value) override;
  bool setStringList(const std::string& key, const std::vector<std::string>& value) override;
  bool remove(const std::string& key) override;
  bool containsKey(const std::string& key) const override;
  std::vector<std::string> keys() const override;

 protected:
  // Called with the lock held and the changed map; returning false undoes the change.
  virtual bool persist(const Values& values) = 0;
  // For loading: replaces the map without persisting.
  void replaceValues(Values values);

 private:
  template <typename T>
  std::optional<T> get(const std::string& key) const;
  bool put(const std::string& key, PreferenceValue value);

  mutable std::mutex mutex_;
  Values values_;
};

// Lives as long as the object; for tests and for running without a disk.
class InMemoryPreferences : public MapPreferences {
 protected:
  bool persist(const Values&) override { return true; }
};

// One JSON file holding every key with its type. Loaded once at construction (after the
// temporaries of writes killed before they ended are removed); every change rewrites the
// file (mode 0600) by atomic replace through its one ".partial" file; text that is not valid
// UTF-8 is refused (the setter returns false). A damaged file is renamed aside (its
// name + ".corrupt-<UTC time>") and the store starts empty; a file that exists but
// cannot be read leaves the store empty and refuses writes, so it is never replaced
// by a store that could not see its contents.
class JsonFilePreferences : public MapPreferences {
 public:
  explicit JsonFilePreferences(std::filesystem::path file);
  const std::filesystem::path& file() const { return file_; }

  // The file's text for a set of values (a JSON object: format version and entries);
  // throws nlohmann::json::type_error when a key or value is not valid UTF-8.
  static std::string encode(const Values& values);

 protected:
  bool persist(const Values& values) override;

 private:
  void load();

  std::filesystem::path file_;
  bool writable_ = true;
};

// The process-wide store: a JsonFilePreferences at platformFolders().config() /
// "preferences.json", created on first use, unless a test set another one.
KeyValuePreferences& preferences();
// Replaces the process-wide store; nullptr restores the default.
void setPreferencesForTesting(std::shared_ptr<KeyValuePreferences> store);

}  // namespace toolkit
