#pragma once
// The user's looks: develop presets taken over from photo-development preset files (an XMP
// preset or an lrtemplate preset), kept in "user_looks/library.json" under the application
// data folder as {"looks": [preset, ...]}. This edition reads the library; nothing in it
// imports, edits or writes looks. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/async/shared_future.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class JsonFileStore;

enum class PresetSourceFormat { xmp = 0, lrtemplate = 1 };

// "xmp" or "lrtemplate".
const char* presetSourceFormatName(PresetSourceFormat format);
// "PresetSourceFormat." followed by the name.
std::string toString(PresetSourceFormat format);

// One development setting: an integer, a real, a boolean, a text, or a list of reals.
using DevelopSettingValue = std::variant<std::int64_t, double, bool, std::string, std::vector<double>>;

struct DevelopPreset {
  std::string id;  // user looks begin with "ulook_"
  std::optional<std::string> uuid;
  std::string name;
  std::string group;
  PresetSourceFormat format = PresetSourceFormat::xmp;
  std::map<std::string, DevelopSettingValue> settings;

  // "id", "uuid" (only when present), "name", "group", "format" (by name), "settings".
  nlohmann::ordered_json toJson() const;
  // None unless "id", "name" and "group" are texts, "format" names a format exactly and
  // "settings" is an object. Settings that are neither a number, a boolean, a text nor a
  // list of numbers only are dropped; number lists become lists of reals.
  static std::optional<DevelopPreset> fromJson(const nlohmann::json& value);

  bool operator==(const DevelopPreset&) const = default;
};

class UserLookLibrary : public toolkit::ChangeNotifier {
 public:
  static constexpr const char* idPrefix = "ulook_";

  // The process-wide library over the known "user_looks/library.json" store.
  static UserLookLibrary& instance();

  // A library over `store` (which must outlive it).
  explicit UserLookLibrary(JsonFileStore& store);
  UserLookLibrary(const UserLookLibrary&) = delete;
  UserLookLibrary& operator=(const UserLookLibrary&) = delete;

  // The first call reads the store; every later call waits for that same read. Listeners are
  // told when it has ended, also when nothing was read.
  QCoro::Task<void> load();

  // In file order, no two with the same id.
  const std::vector<DevelopPreset>& looks() const { return looks_; }
  // Whether the store was read successfully (and so may be written).
  bool storeResolved() const { return resolved_; }

 private:
  QCoro::Task<bool> _load();

  JsonFileStore& store_;
  std::vector<DevelopPreset> looks_;
  bool resolved_ = false;
  toolkit::SharedFuture<bool> loading_;
};

}  // namespace kestrune
