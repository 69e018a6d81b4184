/*
 * Reads the user's looks from a JSON store into a list and converts single presets to and from
 * JSON. load starts _load once and shares its future with later callers; _load passes each element
 * of "looks" through DevelopPreset::fromJson and keeps those with a fresh id of the right prefix.
 * An element that does not fit is skipped without failing the rest, and listeners are told after
 * the list and the resolved flag are set.
 */
#include "app/services/image/user_look_library.h"

#include <cstdint>
#include <set>

#include "app/core/json_file_store.h"

namespace kestrune {
namespace {

// Compares with what presetSourceFormatName writes, so reading and writing share one spelling. The
// match is exact: "XMP" finds nothing.
std::optional<PresetSourceFormat> presetSourceFormatNamed(const std::string& name) {
  for (PresetSourceFormat f : {PresetSourceFormat::xmp, PresetSourceFormat::lrtemplate}) {
    if (name == presetSourceFormatName(f)) return f;
  }
  return std::nullopt;
}

// A JSON setting as kept, or none when its kind is not one a preset holds.
std::optional<DevelopSettingValue> developSettingFrom(const nlohmann::json& v) {
  if (v.is_boolean()) return DevelopSettingValue(v.get<bool>());
  if (v.is_number_integer()) {
    // A whole number above 9223372036854775807 does not fit the signed 64-bit kind, so it is kept
    // as a real, rounded to the nearest double.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return DevelopSettingValue(v.get<double>());
    return DevelopSettingValue(v.get<std::int64_t>());
  }
  if (v.is_number()) return DevelopSettingValue(v.get<double>());
  if (v.is_string()) return DevelopSettingValue(v.get<std::string>());
  if (v.is_array()) {
    std::vector<double> reals;
    reals.reserve(v.size());
    for (const nlohmann::json& e : v) {
      // One element that is no number rejects the whole list: [1, "two"] gives none, not [1].
      if (!e.is_number()) return std::nullopt;
      reals.push_back(e.get<double>());
    }
    return DevelopSettingValue(std::move(reals));
  }
  return std::nullopt;
}

}  // namespace

const char* presetSourceFormatName(PresetSourceFormat format) {
  return format == PresetSourceFormat::lrtemplate ? "lrtemplate" : "xmp";
}

std::string toString(PresetSourceFormat format) {
  return std::string("PresetSourceFormat.") + presetSourceFormatName(format);
}

nlohmann::ordered_json DevelopPreset::toJson() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  if (uuid) out["uuid"] = *uuid;
  out["name"] = name;
  out["group"] = group;
  out["format"] = presetSourceFormatName(format);
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const auto& [key, value] : settings) {
    // A named reference: clang before 16 cannot capture a structured binding in a lambda.
    const std::string& name = key;
    // The JSON kind follows the kind held, so an integer 1 is written as 1 and a real 1 as 1.0.
    std::visit([&values, &name](const auto& v) { values[name] = v; }, value);
  }
  out["settings"] = std::move(values);
  return out;
}

std::optional<DevelopPreset> DevelopPreset::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  // Gives a pointer into value, or null when the key is absent or holds no text, so one test
  // covers both cases. The pointers are good only as long as value is.
  auto textAt = [&value](const char* key) -> const nlohmann::json* {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? &*it : nullptr;
  };
  const nlohmann::json* id = textAt("id");
  const nlohmann::json* name = textAt("name");
  const nlohmann::json* group = textAt("group");
  const nlohmann::json* formatName = textAt("format");
  const auto settings = value.find("settings");
  if (!id || !name || !group || !formatName || settings == value.end() || !settings->is_object()) return std::nullopt;
  const std::optional<PresetSourceFormat> format = presetSourceFormatNamed(formatName->get<std::string>());
  if (!format) return std::nullopt;

  DevelopPreset preset;
  preset.id = id->get<std::string>();
  preset.name = name->get<std::string>();
  preset.group = group->get<std::string>();
  preset.format = *format;
  if (const nlohmann::json* uuid = textAt("uuid")) preset.uuid = uuid->get<std::string>();
  for (const auto& [key, setting] : settings->items()) {
    if (std::optional<DevelopSettingValue> kept = developSettingFrom(setting)) preset.settings.emplace(key, std::move(*kept));
  }
  return preset;
}

UserLookLibrary& UserLookLibrary::instance() {
  static UserLookLibrary library(known_stores::userLooks());
  return library;
}

UserLookLibrary::UserLookLibrary(JsonFileStore& store) : store_(store) {}

QCoro::Task<void> UserLookLibrary::load() {
  // The future is kept before this call first waits, so a second load made during the read joins
  // it instead of reading again.
  if (!loading_.valid()) loading_ = toolkit::SharedFuture<bool>::start(_load());
  const toolkit::SharedFuture<bool> loading = loading_;
  QCoro::Task<bool> waiting = loading.get();
  (void)co_await std::move(waiting);
}

QCoro::Task<bool> UserLookLibrary::_load() {
  QCoro::Task<JsonStoreReadResult> reading = store_.read();
  const JsonStoreReadResult read = co_await std::move(reading);
  resolved_ = read.resolved;
  if (read.json) {
    const auto list = read.json->find("looks");
    if (list != read.json->end() && list->is_array()) {
      std::set<std::string> taken;
      // Ids already in the list count as taken, so a look from the file cannot repeat them.
      for (const DevelopPreset& look : looks_) taken.insert(look.id);
      for (const nlohmann::json& element : *list) {
        if (!element.is_object()) continue;
        std::optional<DevelopPreset> look = DevelopPreset::fromJson(element);
        // rfind from position 0 can match only at the very start: "ulook_1" gives 0, "preset_2"
        // gives npos. The id is inserted last, so only a look that passed the other tests claims
        // it, and a later look with the same id is skipped.
        if (!look || look->id.rfind(idPrefix, 0) != 0 || !taken.insert(look->id).second) continue;
        looks_.push_back(std::move(*look));
      }
    }
  }
  notifyListeners();
  co_return resolved_;
}

}  // namespace kestrune
