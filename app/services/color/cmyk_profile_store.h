#pragma once
// The process-wide store of CMYK output profiles: the built-in profile (an application asset),
// the user's profiles (files in the data folder), the profiles that loaded projects embed (in
// memory, for the rest of the process) and the ids no source could supply; listeners hear
// every change.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

namespace kestrune {

class JsonFileStore;

// The built-in profile and the user's profile files: "user:" + 16 hex digits names the file
// "<16 hex digits>.icc" in the data folder's "color_profiles" folder, which is only ever read.
class CmykProfileLibrary {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using BuiltinLoader = std::function<Bytes()>;
  // A user file above this size (the project archive's limit for profiles) counts as absent.
  static constexpr std::uintmax_t kMaxUserFileBytes = 16777216;

  // `store` gives the folder; its index file is neither read nor written.
  explicit CmykProfileLibrary(JsonFileStore& store);

  // The built-in profile for the built-in id (a failing loader fails the task; the next call
  // tries again); a user file's bytes for a valid user id; none for every other id, for an
  // absent, unreadable or oversized file, and when the folder cannot be made.
  QCoro::Task<std::optional<Bytes>> bytesFor(std::string id);
  // The file of a valid user id, once its folder exists; none for any other id (without
  // forming a path). Fails when the folder cannot be resolved or made.
  QCoro::Task<std::optional<std::filesystem::path>> _fileFor(std::string id);
  // Runs the loader on a worker the first time (and after a failure), then answers from memory;
  // two calls before the first load finishes each run it.
  QCoro::Task<Bytes> _builtInBytes();

  // Replaces the reader of the built-in asset and forgets its bytes; none restores the asset.
  void setBuiltinLoader(BuiltinLoader loader);

 private:
  JsonFileStore& store_;
  BuiltinLoader loader_;
  std::optional<Bytes> builtinBytes_;
};

class CmykProfileStore {
 public:
  static constexpr const char* kBuiltinId = "builtin:cmyk-default";
  static constexpr const char* kBuiltinAsset = "assets/color/profiles/FOGRA39L_coated.icc";
  using BuiltinLoader = CmykProfileLibrary::BuiltinLoader;

  static CmykProfileStore& instance();

  // "user:" followed by exactly 16 lower-case hexadecimal digits.
  static bool isUserProfileId(std::string_view id);

  // The embedded bytes for the id, else the library's answer.
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> bytesFor(std::string id);
  // The same, at once.
  std::optional<std::vector<std::uint8_t>> embeddedBytes(const std::string& id) const;

  // Accepts the bytes when the id is "user:" + iccContentHash of them and they hold an ICC
  // profile from which a CMYK transform can be made; the profile's own bytes (without a
  // two-byte prefix) are then held under the id, the id is no longer missing, and the
  // listeners hear of it. False otherwise, without notifying anyone.
  bool registerEmbedded(const std::string& id, const std::vector<std::uint8_t>& bytes);
  // Records the id as missing; the listeners hear of it the first time only.
  void markMissing(const std::string& id);
  bool isMissing(const std::string& id) const { return missing_.count(id) > 0; }

  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

  // Forgets everything (tests).
  void resetForTesting();
  // Replaces the reader of the built-in asset and forgets its bytes (tests); none restores it.
  void setBuiltinLoaderForTesting(BuiltinLoader loader);

 private:
  CmykProfileStore();
  void notify();

  CmykProfileLibrary library_;
  std::map<std::string, std::vector<std::uint8_t>> embedded_;
  std::set<std::string> missing_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t nextListener_ = 0;
};

}  // namespace kestrune
