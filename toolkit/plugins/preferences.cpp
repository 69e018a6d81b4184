/*
 * Keeps typed preferences in a map and, for the file store, writes the whole map to one JSON file
 * on each change. A setter copies the map under the lock, changes the copy and hands it to
 * persist; the copy becomes the live map only if persist succeeds, so memory never holds a value
 * the file lacks. Loading happens once, in the constructor: entries are decoded by their type tag,
 * and the map is filled only when the whole file is good. The process-wide accessor returns the
 * test override if one is set, otherwise a file store created on first use.
 */
#include "toolkit/plugins/preferences.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/atomic_file.h"
#include "toolkit/plugins/platform_folders.h"

namespace toolkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const Logger& preferencesLog() {
  static const Logger l("preferences");
  return l;
}

// Written into the file and compared on load. A file with another number is set aside as damaged,
// so changing this needs a way to read files already stored.
constexpr int kFormatVersion = 1;

// JSON has no NaN or infinities; they are written as these texts.
json encodeDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// Reverses encodeDouble. Any JSON number will do, so a plain 2 reads as 2.0; text other than the
// three exact spellings gives nothing, and load then rejects the file.
std::optional<double> decodeDouble(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

// The tag keeps apart values that look alike in JSON: the string "NaN" and the double NaN both
// have "NaN" as their value.
json encodeValue(const PreferenceValue& value) {
  struct Visitor {
    // The JSON library turns a braced list of pairs into an object when each pair starts with a
    // string.
    json operator()(bool b) const { return {{"type", "bool"}, {"value", b}}; }
    json operator()(std::int64_t i) const { return {{"type", "int"}, {"value", i}}; }
    json operator()(double d) const { return {{"type", "double"}, {"value", encodeDouble(d)}}; }
    json operator()(const std::string& s) const { return {{"type", "string"}, {"value", s}}; }
    json operator()(const std::vector<std::string>& l) const { return {{"type", "stringList"}, {"value", l}}; }
  };
  return std::visit(Visitor{}, value);
}

// Nothing when the entry is not one this format writes.
std::optional<PreferenceValue> decodeValue(const json& entry) {
  // Both keys are checked before the lookups below because operator[] on a const JSON object must
  // not be given a missing key.
  if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) return std::nullopt;
  const json& type = entry["type"];
  const json& v = entry["value"];
  if (!type.is_string()) return std::nullopt;
  const std::string& t = type.get_ref<const std::string&>();
  if (t == "bool" && v.is_boolean()) return PreferenceValue(v.get<bool>());
  if (t == "int" && v.is_number_integer()) {
    // The parser keeps non-negative integers as unsigned. Without this test 9223372036854775808,
    // one above the int64 maximum, would wrap to a negative number.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return PreferenceValue(v.get<std::int64_t>());
  }
  if (t == "double") {
    if (auto d = decodeDouble(v)) return PreferenceValue(*d);
    return std::nullopt;
  }
  if (t == "string" && v.is_string()) return PreferenceValue(v.get<std::string>());
  if (t == "stringList" && v.is_array()) {
    std::vector<std::string> list;
    for (const json& item : v) {
      // One item of another type rejects the whole list instead of quietly shortening it.
      if (!item.is_string()) return std::nullopt;
      list.push_back(item.get<std::string>());
    }
    return PreferenceValue(std::move(list));
  }
  return std::nullopt;
}

// Guards the override and default pointers below; hold it whenever either is read or changed.
std::mutex& preferencesAccessorMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<KeyValuePreferences>& preferencesOverrideStore() {
  static std::shared_ptr<KeyValuePreferences> p;
  return p;
}

std::shared_ptr<KeyValuePreferences>& defaultStore() {
  static std::shared_ptr<KeyValuePreferences> p;
  return p;
}

}  // namespace

// ---- MapPreferences

template <typename T>
std::optional<T> MapPreferences::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // get_if gives null when another type is held, so an int 1 read as a double is nothing, not 1.0.
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}

std::optional<bool> MapPreferences::getBool(const std::string& key) const { return get<bool>(key); }
std::optional<std::int64_t> MapPreferences::getInt(const std::string& key) const { return get<std::int64_t>(key); }
std::optional<double> MapPreferences::getDouble(const std::string& key) const { return get<double>(key); }
std::optional<std::string> MapPreferences::getString(const std::string& key) const { return get<std::string>(key); }
std::optional<std::vector<std::string>> MapPreferences::getStringList(const std::string& key) const {
  return get<std::vector<std::string>>(key);
}

// The lock stays held through persist, so readers wait for the disk and writes keep the order of
// the map's changes. The mutex is not recursive: persist must not call the public getters or
// setters, and works on the map it is given.
bool MapPreferences::put(const std::string& key, PreferenceValue value) {
  std::lock_guard lock(mutex_);
  Values next = values_;
  next.insert_or_assign(key, std::move(value));
  if (!persist(next)) return false;
  values_ = std::move(next);
  return true;
}

bool MapPreferences::setBool(const std::string& key, bool value) { return put(key, value); }
bool MapPreferences::setInt(const std::string& key, std::int64_t value) { return put(key, value); }
bool MapPreferences::setDouble(const std::string& key, double value) { return put(key, value); }
bool MapPreferences::setString(const std::string& key, const std::string& value) { return put(key, value); }
bool MapPreferences::setStringList(const std::string& key, const std::vector<std::string>& value) {
  return put(key, value);
}

bool MapPreferences::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  // An absent key succeeds without a write, so this returns true even for a store that refuses
  // writes.
  if (values_.find(key) == values_.end()) return true;
  Values next = values_;
  next.erase(key);
  if (!persist(next)) return false;
  values_ = std::move(next);
  return true;
}

bool MapPreferences::containsKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.count(key) != 0;
}

std::vector<std::string> MapPreferences::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  // std::map iterates in key order, which gives the sorted result without a sort.
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

void MapPreferences::replaceValues(Values values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
}

// ---- JsonFilePreferences

JsonFilePreferences::JsonFilePreferences(fs::path file) : file_(std::move(file)) { load(); }

std::string JsonFilePreferences::encode(const Values& values) {
  json entries = json::object();
  for (const auto& [k, v] : values) entries[k] = encodeValue(v);
  json doc = {{"version", kFormatVersion}, {"entries", std::move(entries)}};
  // Throws json::type_error for text that is not UTF-8: storing it altered would lose data.
  return doc.dump(1);
}

void JsonFilePreferences::load() {
  // Writes killed before their rename left temporaries nothing reads.
  if (const int removed = removeStaleTemporaries(file_)) {
    preferencesLog().info("removed " + std::to_string(removed) + " temporary file(s) of unfinished writes beside " +
                          file_.filename().string());
  }
  std::string text;
  std::string error;
  bool missing = false;
  if (!readWholeFile(file_, text, &error, &missing)) {
    // Leaves writable_ true, so the first setter creates the file.
    if (missing) return;  // first run
    // The file exists but its contents are unknown; blocking writes keeps a later setter from
    // replacing it with a nearly empty map.
    writable_ = false;
    preferencesLog().warning("cannot read " + file_.string() + " (" + error + ") - starting empty, the file is left untouched");
    return;
  }

  std::string problem;
  Values values;
  json doc = parseJsonTextOrDiscarded<json>(text);
  if (doc.is_discarded()) {
    problem = "not valid JSON";
  } else if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object()) {
    problem = "not a preferences object";
  } else if (!doc.contains("version") || !doc["version"].is_number_integer() ||
             doc["version"].get<std::int64_t>() != kFormatVersion) {
    problem = "unknown format version";
  } else {
    for (const auto& [key, entry] : doc["entries"].items()) {
      auto value = decodeValue(entry);
      // One bad entry gives up the whole file. Keeping the good ones would let the next write drop
      // the bad one for good.
      if (!value) {
        problem = "bad entry \"" + key + "\"";
        break;
      }
      values.emplace(key, std::move(*value));
    }
  }

  if (problem.empty()) {
    replaceValues(std::move(values));
    return;
  }

  const fs::path aside = asideName(file_);
  std::error_code ec;
  fs::rename(file_, aside, ec);
  if (ec) {
    // The damaged bytes are still at the original path, so a write would destroy the only copy.
    writable_ = false;
    preferencesLog().severe("damaged file " + file_.string() + " (" + problem + ") could not be kept aside (" + ec.message() +
                 ") - starting empty and not writing over it");
    return;
  }
  // The rename has freed the path, so writing stays allowed and the next setter starts a new file.
  preferencesLog().warning("damaged file " + file_.string() + " (" + problem + ") - kept as " + aside.filename().string() +
                ", starting empty");
}

bool JsonFilePreferences::persist(const Values& values) {
  if (!writable_) {
    preferencesLog().warning("not writing " + file_.string() + " - its earlier content could not be read");
    return false;
  }
  std::error_code ec;
  // A folder that already exists is not an error, so this can run before each write.
  fs::create_directories(file_.parent_path(), ec);
  if (ec) {
    preferencesLog().warning("cannot create " + file_.parent_path().string() + " (" + ec.message() + ") - value not stored");
    return false;
  }
  std::string text;
  // encode throws on invalid UTF-8; catching it here turns it into the false that put and remove
  // expect, and the file is not touched.
  try {
    text = encode(values);
  } catch (const json::exception&) {
    preferencesLog().warning("a key or value is not valid UTF-8 - value not stored");
    return false;
  }
  std::string error;
  // Preferences name the user's folders and habits; other users need not read them.
  if (!writeFileAtomicallyThroughPartial(file_, text, 0600, &error)) {
    preferencesLog().warning("cannot write preferences (" + error + ") - value not stored");
    return false;
  }
  return true;
}

// ---- process-wide access

KeyValuePreferences& preferences() {
  // The lock covers choosing the store, not using it. The returned reference does not keep the
  // store alive, so one to an override is good only while that override is set or someone else
  // owns it.
  std::lock_guard lock(preferencesAccessorMutex());
  if (preferencesOverrideStore()) return *preferencesOverrideStore();
  if (!defaultStore()) {
    // The path is worked out once, here; a later change of the config folder does not move the
    // store.
    defaultStore() = std::make_shared<JsonFilePreferences>(platformFolders().config() / "preferences.json");
  }
  return *defaultStore();
}

void setPreferencesForTesting(std::shared_ptr<KeyValuePreferences> store) {
  std::lock_guard lock(preferencesAccessorMutex());
  // The default store is left alone, so clearing the override brings back the same instance with
  // its values.
  preferencesOverrideStore() = std::move(store);
}

}  // namespace toolkit
