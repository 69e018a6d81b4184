/*
 * Keeps JSON objects in files, each with a .bak copy, and falls back to older data in the
 * preferences. read() must succeed before write() or clear(): it sets the loaded flag, without
 * which both refuse, so data that could not be read is not overwritten. Writes of one store queue
 * behind each other through the tail completer, and a list common to all stores lets settle() wait
 * for them. A copy nested too deep is renamed and reported to the refusal listener, or the report
 * is held until one is set. known_stores gives lasting instances that callers share.
 */
#include "app/core/json_file_store.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "app/core/app_data_directory.h"
#include "app/core/file_io.h"
#include "app/core/json_bounded.h"
#include "app/core/json_read.h"
#include "app/core/log.h"
#include "toolkit/async/completer.h"

namespace kestrune {

namespace fs = std::filesystem;
using storage_io::log;

namespace {

// One pending write, for settle().
struct WriteTracker {
  bool done = false;
  std::vector<toolkit::Completer<void>> waiters;
};

// Shared by all stores, so settle() waits for the writes of all; a tracker stays in the list until
// its write() ends, failed or not.
std::list<std::shared_ptr<WriteTracker>>& inFlight() {
  static std::list<std::shared_ptr<WriteTracker>> writes;
  return writes;
}

// True for empty text too. The characters go in as unsigned char because std::isspace is undefined
// for negative values other than EOF.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The object a copy holds, or the reason it holds none. Throws JsonTooDeep for values nested
// deeper than the reader takes.
std::optional<nlohmann::json> decodeObject(const std::string& text, std::string& error) {
  if (isBlank(text)) {
    error = "the file is empty";
    return std::nullopt;
  }
  try {
    auto json = parseBoundedJson<nlohmann::json>(text);
    if (!json.is_object()) {
      error = "the content is not a JSON object";
      return std::nullopt;
    }
    return json;
  } catch (const JsonTooDeep&) {
    // JsonTooDeep is also a std::exception, so without this the next handler would turn it into a
    // message and read() could not set the copy aside.
    throw;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

// The refusals nobody has been told of yet, and who is told.
struct Refusals {
  std::function<void(const JsonStoreRefusal&)> listener;
  std::vector<JsonStoreRefusal> pending;
};
Refusals& refusals() {
  static Refusals r;
  return r;
}

void tell(const JsonStoreRefusal& refusal) {
  Refusals& r = refusals();
  if (r.listener) {
    // The call goes through a copy, so a listener that replaces itself with setRefusalListener
    // does not destroy the function being run.
    const auto listener = r.listener;
    listener(refusal);
  } else {
    r.pending.push_back(refusal);
  }
}

// A free name beside `copy` for keeping it aside: copy + ".unreadable", then "-2" up to
// "-100"; empty when all are taken.
fs::path asideName(const fs::path& copy) {
  for (int n = 1; n <= 100; ++n) {
    fs::path candidate = copy.string() + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as taken; a rename
    // could otherwise replace it. If the look itself fails, the name is passed over.
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
  }
  return {};
}

bool isOwnTemporary(const std::string& name, const std::string& fileName) {
  const std::string prefix = fileName + ".";
  const std::string suffix = ".tmp";
  // At least one character must stand between the two: library.json.0.tmp passes, while
  // library.json.tmp is 16 long against 13 + 4 and fails.
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(middle.begin(), middle.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

struct JsonFileStore::Core {
  bool loaded = false;
  int tmpSerial = 0;
  // The completion of the latest write started on this store; the next one waits for it.
  std::shared_ptr<toolkit::Completer<void>> tail;
};

JsonFileStore::JsonFileStore(std::string folder, std::string fileName, std::string legacyKey,
                             LegacyDecoder legacyDecoder)
    : folder_(std::move(folder)),
      fileName_(std::move(fileName)),
      legacyKey_(std::move(legacyKey)),
      legacyDecoder_(std::move(legacyDecoder)),
      core_(std::make_shared<Core>()) {}

JsonFileStore::~JsonFileStore() = default;

bool JsonFileStore::isLoaded() const { return core_->loaded; }

QCoro::Task<fs::path> JsonFileStore::mainPath() const {
  const fs::path data = co_await AppDataDirectory::resolve();
  co_return data / folder_ / fileName_;
}

JsonFileStore::Legacy JsonFileStore::readLegacy() const {
  if (legacyKey_.empty() && !legacyDecoder_) return {};
  try {
    const toolkit::KeyValuePreferences& prefs = toolkit::preferences();
    if (legacyDecoder_) return {legacyDecoder_(prefs), true};
    const auto text = prefs.getString(legacyKey_);
    if (!text || text->empty()) return {};
    auto json = parseBoundedJson<nlohmann::json>(*text);
    if (!json.is_object()) throw JsonFormatError(legacyKey_ + " is not an object");
    return {std::move(json), true};
  } catch (const std::exception& e) {
    log().debug(fileName_ + ": the legacy copy could not be read (" + e.what() + ") - left alone");
    // With ok false, read() does not mark the store loaded, so nothing is written in place of data
    // that may still be there.
    return {std::nullopt, false};
  }
}

// Once the folder is known, tries the main copy, then .bak, then the legacy preferences. The
// preferences count only when neither file is there; if a file exists and none can be read, the
// result is empty and this call does not mark the store loaded.
QCoro::Task<JsonStoreReadResult> JsonFileStore::read() {
  fs::path main;
  std::string unreachable;
  try {
    main = co_await mainPath();
  } catch (const std::exception& e) {
    unreachable = e.what();
    // An empty message would read as success in the test below.
    if (unreachable.empty()) unreachable = "unknown error";
  }
  if (!unreachable.empty()) {
    log().debug(fileName_ + ": cannot reach Application Support (" + unreachable + ")");
    Legacy legacy = readLegacy();
    co_return JsonStoreReadResult{std::move(legacy.json), false, true};
  }

  bool anyExists = false;
  for (const fs::path& copy : {main, fs::path(main.string() + ".bak")}) {
    std::error_code ec;
    const bool exists = fs::exists(copy, ec);
    if (ec) {
      // A folder or copy that cannot be looked at (no permission, an I/O error) may hold data:
      // it counts as an unreadable copy, never as an absent one that may be written over.
      anyExists = true;
      log().debug(fileName_ + ": " + copy.string() + ": " + ec.message());
      log().debug(fileName_ + ": " + copy.string() + " is unreadable - trying the next copy");
      continue;
    }
    if (!exists) continue;
    std::string error;
    std::optional<nlohmann::json> object;
    try {
      object = decodeObject(storage_io::readFile(copy), error);
    } catch (const JsonTooDeep& e) {
      // No file of the program's own nests that deep, and the readers of its entries would
      // recurse once per level: the copy is set aside, whole, and then counts as absent.
      error = "its values nest deeper than " + std::to_string(e.maxDepth()) + " levels";
      // Once renamed, the copy is skipped before anyExists is set. If the rename failed, it falls
      // through and counts as unreadable.
      if (setAside(copy, error)) continue;
    } catch (const std::exception& e) {
      error = e.what();
    }
    anyExists = true;
    if (object) {
      core_->loaded = true;
      co_return JsonStoreReadResult{std::move(object), true, false};
    }
    log().debug(fileName_ + ": " + copy.string() + ": " + error);
    log().debug(fileName_ + ": " + copy.string() + " is unreadable - trying the next copy");
  }
  if (anyExists) {
    log().debug(fileName_ + ": every copy is unreadable - leaving them untouched");
    co_return JsonStoreReadResult{std::nullopt, false, false};
  }
  Legacy legacy = readLegacy();
  if (!legacy.ok) co_return JsonStoreReadResult{std::nullopt, false, true};
  // Finding no file at all is a successful read: the first write needs loaded to be true.
  core_->loaded = true;
  const bool imported = legacy.json.has_value();
  co_return JsonStoreReadResult{std::move(legacy.json), true, imported};
}

// Renames a copy that cannot be used and reports it either way. True means its old name is free,
// so read() may treat the copy as absent; false means the file is where it was.
bool JsonFileStore::setAside(const fs::path& copy, const std::string& reason) const {
  JsonStoreRefusal refusal;
  refusal.store = folder_ + "/" + fileName_;
  refusal.copy = copy;
  const fs::path aside = asideName(copy);
  std::error_code ec;
  if (!aside.empty()) fs::rename(copy, aside, ec);
  if (aside.empty() || ec) {
    log().debug(fileName_ + ": " + copy.string() + ": " + reason + " - it could not be set aside (" +
                (ec ? ec.message() : std::string("no free name")) + ")");
    refusal.message = "Your " + refusal.store + " could not be read: " + reason + ". It was left as it is, and " +
                      "nothing new is saved to it.";
    tell(refusal);
    return false;
  }
  refusal.keptAs = aside;
  log().debug(fileName_ + ": " + copy.string() + ": " + reason + " - kept aside as " + aside.string());
  refusal.message = "Your " + refusal.store + " could not be read: " + reason + ". It was kept as " +
                    aside.filename().string() + " beside it.";
  tell(refusal);
  return true;
}

// Sets who is told of refusals and delivers those that came earlier. An empty listener leaves them
// waiting.
void JsonFileStore::setRefusalListener(std::function<void(const JsonStoreRefusal&)> listener) {
  Refusals& r = refusals();
  r.listener = std::move(listener);
  if (!r.listener) return;
  // Taken out first, because tell() appends to the pending list again if the listener removes
  // itself while it is being called.
  const std::vector<JsonStoreRefusal> pending = std::move(r.pending);
  r.pending.clear();
  for (const JsonStoreRefusal& refusal : pending) tell(refusal);
}

QCoro::Task<void> JsonFileStore::write(nlohmann::json object) {
  auto tracker = std::make_shared<WriteTracker>();
  inFlight().push_back(tracker);
  // A destructor does this so that it also runs when the write throws. The tracker leaves the list
  // before its waiters complete, so a settle() that resumes at once does not meet it again.
  struct Finish {
    std::shared_ptr<WriteTracker> tracker;
    ~Finish() {
      tracker->done = true;
      inFlight().remove(tracker);
      for (auto& waiter : tracker->waiters) waiter.complete();
    }
  } finish{tracker};
  co_await writeSerialised(std::move(object));
}

QCoro::Task<void> JsonFileStore::writeSerialised(nlohmann::json object) {
  if (!core_->loaded) {
    const std::string line = fileName_ + ": not read yet - refusing to overwrite what is on disk";
    log().debug(line);
    // The caller must learn that nothing was saved.
    throw JsonStoreNotReadError(line);
  }
  if (!object.is_object()) throw JsonFormatError(fileName_ + ": only a JSON object can be stored");
  // Writes of this store run one after another, in the order they were started, so an older
  // write can never land after a newer one.
  auto previous = core_->tail;
  auto mine = std::make_shared<toolkit::Completer<void>>("write " + fileName_);
  core_->tail = mine;
  // Also runs when the write fails, so the next one is not left waiting. tail is cleared only if
  // it is still this write's; once B has queued behind A, A leaves B's in place.
  struct Release {
    std::shared_ptr<Core> core;
    std::shared_ptr<toolkit::Completer<void>> mine;
    ~Release() {
      mine->complete();
      if (core->tail == mine) core->tail.reset();
    }
  } release{core_, mine};
  if (previous) co_await previous->future();
  const fs::path main = co_await mainPath();
  writeNow(main, object);
}

// Rotates the backup, writes the new text to a temporary file and renames that over the main copy,
// so a write that fails before the rename leaves the main copy as it was.
void JsonFileStore::writeNow(const fs::path& main, const nlohmann::json& object) {
  fs::create_directories(main.parent_path());
  const fs::path backup = main.string() + ".bak";
  std::error_code ec;
  if (fs::exists(main, ec)) {
    // Only a readable main copy replaces the backup: after a read that fell back to the
    // backup, the backup is the only good copy left.
    std::string damage;
    std::optional<nlohmann::json> current;
    try {
      current = decodeObject(storage_io::readFile(main), damage);
    } catch (const std::exception& e) {
      damage = e.what();
    }
    if (current) {
      try {
        fs::copy_file(main, backup, fs::copy_options::overwrite_existing);
      } catch (const std::exception& e) {
        log().debug(fileName_ + ": could not rotate the backup: " + e.what());
      }
    } else {
      log().debug(fileName_ + ": the main copy is damaged (" + damage + ") - keeping the backup");
    }
  }
  // The temporary sits beside the main copy, since a rename works only within one file system. For
  // library.json the first is library.json.0.tmp, the form isOwnTemporary matches.
  const fs::path temporary = main.string() + "." + std::to_string(core_->tmpSerial++) + ".tmp";
  const std::string text = object.dump();  // fails on bad UTF-8 before any file is created
  storage_io::writeFileSynced(temporary, text);
  fs::rename(temporary, main);
  // Temporaries of earlier failed writes are never read; remove them now that a write worked.
  for (const auto& entry : fs::directory_iterator(main.parent_path(), ec)) {
    // Stores may share a folder, so only names made from this store's file name are removed.
    if (isOwnTemporary(entry.path().filename().string(), fileName_)) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
}

// Needs an earlier successful read(), as write() does. A file that cannot be deleted is logged and
// passed over, so returning does not prove that both are gone.
QCoro::Task<void> JsonFileStore::clear() {
  if (!core_->loaded) {
    const std::string line = fileName_ + ": not read yet - refusing to delete what is on disk";
    log().debug(line);
    throw JsonStoreNotReadError(line);
  }
  const fs::path main = co_await mainPath();
  for (const fs::path& copy : {main, fs::path(main.string() + ".bak")}) {
    try {
      if (fs::exists(copy)) fs::remove(copy);
    } catch (const std::exception& e) {
      log().debug(fileName_ + ": could not delete " + copy.string() + ": " + e.what());
    }
  }
  // With both files gone, read() falls back to the preferences and would bring the old data back.
  toolkit::preferences().remove(legacyKey_);
}

QCoro::Task<fs::path> JsonFileStore::assetDirectory() {
  const fs::path data = co_await AppDataDirectory::resolve();
  const fs::path folder = data / folder_;
  fs::create_directories(folder);
  co_return folder;
}

QCoro::Task<void> JsonFileStore::settle() {
  // Repeats because new writes may start while the earlier ones are awaited.
  while (!inFlight().empty()) {
    // The waits are gathered first and awaited after the loop, as finishing writes remove
    // themselves from the list and would upset the iteration. A failed write completes its waiters
    // like any other, so settle() does not report failures.
    std::vector<QCoro::Task<void>> waits;
    for (const auto& tracker : inFlight()) {
      if (tracker->done) continue;
      toolkit::Completer<void> waiter("settle");
      waits.push_back(waiter.future());
      tracker->waiters.push_back(waiter);
    }
    for (auto& wait : waits) co_await std::move(wait);
  }
}

JsonFileStore::LegacyDecoder JsonFileStore::legacyJsonList(std::string preferenceKey,
                                                           std::string wrapKey) {
  // Wraps the list because a store holds an object: with wrapKey "styles", [1,2] becomes
  // {"styles":[1,2]}. readLegacy() catches the error thrown for anything but a list.
  return [preferenceKey, wrapKey](const toolkit::KeyValuePreferences& prefs)
             -> std::optional<nlohmann::json> {
    const auto text = prefs.getString(preferenceKey);
    if (!text || text->empty()) return std::nullopt;
    auto json = parseBoundedJson<nlohmann::json>(*text);
    if (!json.is_array()) throw JsonFormatError(preferenceKey + " is not a list");
    return nlohmann::json{{wrapKey, std::move(json)}};
  };
}

namespace known_stores {
namespace {

// Unlike legacyJsonList, this does not parse the text, and it keeps an empty one as a value.
JsonFileStore::LegacyDecoder plainTextAs(std::string key, std::string wrapKey) {
  return [key, wrapKey](const toolkit::KeyValuePreferences& prefs) -> std::optional<nlohmann::json> {
    const auto text = prefs.getString(key);
    if (!text) return std::nullopt;
    return nlohmann::json{{wrapKey, *text}};
  };
}

JsonFileStore::LegacyDecoder textListAs(std::string key, std::string wrapKey) {
  return [key, wrapKey](const toolkit::KeyValuePreferences& prefs) -> std::optional<nlohmann::json> {
    const auto list = prefs.getStringList(key);
    if (!list) return std::nullopt;
    return nlohmann::json{{wrapKey, *list}};
  };
}

}  // namespace

// Each function owns one static store, built on its first call, so its callers share the loaded
// flag and the write queue.
#define KESTRUNE_STORE(fn, ...)               \
  JsonFileStore& fn() {                       \
    static JsonFileStore store(__VA_ARGS__);  \
    return store;                             \
  }

// The fourth argument is the preference that clear() removes and that read(), without a decoder,
// parses as a JSON object. A decoder reads the key it was given itself, so there the key appears
// twice. Stores with neither have no older data to import.
KESTRUNE_STORE(brandLibrary, "brand", "library.json", "kestrune_brand_kit")
KESTRUNE_STORE(watermarkPreset, "watermark", "preset.json", "kestrune_watermark_preset")
KESTRUNE_STORE(projectsFolder, "projects", "folder.json", "kestrune_projects_folder",
               plainTextAs("kestrune_projects_folder", "path"))
KESTRUNE_STORE(recentFiles, "recent", "files.json", "kestrune_recent_files",
               textListAs("kestrune_recent_files", "files"))
KESTRUNE_STORE(recentProjects, "vellicor", "recents.json")
KESTRUNE_STORE(layerStyles, "styles", "library.json", "kestrune_layer_styles",
               JsonFileStore::legacyJsonList("kestrune_layer_styles", "styles"))
KESTRUNE_STORE(userLuts, "user_luts", "library.json", "kestrune_user_luts",
               JsonFileStore::legacyJsonList("kestrune_user_luts", "luts"))
KESTRUNE_STORE(userLooks, "user_looks", "library.json")
KESTRUNE_STORE(gradients, "gradients", "library.json")
KESTRUNE_STORE(contours, "contours", "library.json")
KESTRUNE_STORE(textStyles, "text_styles", "library.json")
KESTRUNE_STORE(hdris, "hdris", "library.json")
KESTRUNE_STORE(recentScreenMedia, "showcase", "recent_media.json")
KESTRUNE_STORE(cmykProfiles, "color_profiles", "cmyk_profiles.json")
#undef KESTRUNE_STORE

JsonFileStore& polyHavenListing(const std::string& typeWord) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<JsonFileStore>> stores;
  // Guards the map alone. The stores are held by pointer and not erased, so the returned reference
  // stays valid after the lock is released.
  std::lock_guard lock(mutex);
  auto& slot = stores[typeWord];
  if (!slot) slot = std::make_unique<JsonFileStore>("polyhaven", typeWord + ".json");
  return *slot;
}

}  // namespace known_stores

}  // namespace kestrune
