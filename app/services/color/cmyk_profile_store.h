#pragma once
// The process-wide store of CMYK output profiles: the built-in profile (an application asset),
// the profiles that loaded projects embed (in memory, for the rest of the process) and the ids
// no source could supply; listeners hear every change.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

namespace kestrune {

class CmykProfileStore {
 public:
  static constexpr const char* kBuiltinId = "builtin:cmyk-default";
  static constexpr const char* kBuiltinAsset = "assets/color/profiles/FOGRA39L_coated.icc";
  using BuiltinLoader = std::function<std::vector<std::uint8_t>()>;

  static CmykProfileStore& instance();

  // "user:" followed by exactly 16 lower-case hexadecimal digits.
  static bool isUserProfileId(std::string_view id);

  // The embedded bytes for the id; for the built-in id, the built-in profile (read once, on a
  // worker; a missing asset fails the task and the next call tries again); none otherwise.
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
  void notify();

  std::map<std::string, std::vector<std::uint8_t>> embedded_;
  std::set<std::string> missing_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t nextListener_ = 0;
  BuiltinLoader builtinLoader_;
  std::optional<std::vector<std::uint8_t>> builtinBytes_;
};

}  // namespace kestrune
