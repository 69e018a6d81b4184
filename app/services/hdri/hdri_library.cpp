/*
 * Keeps downloaded HDR environments on disk with an index of them, and drops the least recently
 * used when they outgrow a byte budget. Public operations on entries first await load(), which
 * fills the map behind lib(); changes go to that map and are then written back whole by save(). An
 * install runs from install() through runInstall() to installNew(), which downloads, bakes,
 * writes, records, evicts and saves. The state has no lock, so these coroutines need to run on one
 * thread, and an entry found before a co_await may be gone after it.
 */
#include "app/services/hdri/hdri_library.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/file_io.h"
#include "app/core/isolate.h"
#include "app/core/json_file_store.h"
#include "app/core/log.h"
#include "app/services/hdri/env_map_codec.h"
#include "app/services/hdri/radiance_hdr.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const Log& hdriLibraryLog() {
  static const Log l("hdri");
  return l;
}

// `entries` is keyed by HdriLibraryEntry::key(), `counter` is the highest use stamp loaded or
// given out, and `installs` holds the runs still under way. `store` is not owned; null stands for
// the application's own index.
struct Library {
  bool loaded = false;
  std::map<std::string, HdriLibraryEntry> entries;
  std::int64_t counter = 0;
  bool writable = false;
  toolkit::SharedFuture<bool> loading;
  std::map<std::string, toolkit::SharedFuture<HdriLibraryEntry>> installs;
  JsonFileStore* store = nullptr;
};

// Built on the first call and kept, so a reference to it stays good across a co_await; iterators
// into its maps may not.
Library& lib() {
  static Library l;
  return l;
}

JsonFileStore& storeOf() { return lib().store ? *lib().store : known_stores::hdris(); }

// A missing or non-numeric value gives 0, so an entry without a usable stamp counts as the oldest.
// Going through double keeps whole numbers exact up to 2^53.
std::int64_t integerOr0(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  return static_cast<std::int64_t>(it->get<double>());
}

QCoro::Task<bool> readIndex() {
  auto reading = storeOf().read();
  const JsonStoreReadResult read = co_await std::move(reading);
  Library& l = lib();
  // When the read did not resolve, this turns save() into a no-op, and the file on disk is left as
  // it is.
  l.writable = read.resolved;
  l.entries.clear();
  if (read.json) {
    auto entries = read.json->find("entries");
    if (entries != read.json->end() && entries->is_object()) {
      for (const auto& [ignored, value] : entries->items()) {
        // Filed under the key made from the entry's own fields, not the one in the file. If two
        // entries give the same key, the later one replaces the earlier.
        if (auto e = HdriLibraryEntry::fromJson(value)) l.entries[e->key()] = *e;
      }
    }
  }
  l.counter = 0;
  // New stamps must exceed the loaded ones, or a fresh entry would look older than they do.
  for (const auto& [k, e] : l.entries) l.counter = std::max(l.counter, e.useSeq);
  l.loaded = true;
  // The value tells nothing; it gives the SharedFuture something to hold.
  co_return true;
}

QCoro::Task<void> load() {
  Library& l = lib();
  if (l.loaded) co_return;
  // Callers that arrive during the read wait for the same run. A second readIndex() would clear
  // entries recorded since the first.
  if (!l.loading.valid()) l.loading = toolkit::SharedFuture<bool>::start(readIndex());
  auto waiting = l.loading.get();
  co_await std::move(waiting);
}

QCoro::Task<void> save() {
  Library& l = lib();
  if (!l.loaded || !l.writable) co_return;
  // The whole object is built before the first suspension, so it shows the map at one moment.
  // Starting from object() writes an empty library as {} and not as null.
  json entries = json::object();
  for (const auto& [k, e] : l.entries) entries[k] = e.toJson();
  try {
    auto writing = storeOf().write(json{{"entries", std::move(entries)}});
    co_await std::move(writing);
  } catch (const std::exception& e) {
    // A failed write is logged and not passed on: the entries stay usable in memory, and the next
    // save() writes them all again.
    hdriLibraryLog().warning(std::string("HdriLibrary: the index was not written (") + e.what() + ")");
  }
}

// The key is taken by value so that the coroutine's frame owns it while the path is awaited.
QCoro::Task<void> deleteFolderOf(std::string key) {
  auto locating = HdriLibrary::entryDir(key);
  const fs::path dir = co_await std::move(locating);
  storage_io::deleteQuietly(dir);
}

// Deletes the oldest entries until the total fits, but not `spared`, even if that one alone
// exceeds the budget. With a budget of 100, old entries of 40 and 50 and a new one of 30, the
// total of 120 falls to 80 after the first deletion, and the loop stops.
QCoro::Task<void> evict(std::string spared) {
  Library& l = lib();
  std::int64_t total = 0;
  for (const auto& [k, e] : l.entries) total += e.bytes;
  if (total <= HdriLibrary::debugByteBudget) co_return;
  // Copies, because the loop below erases from the map and suspends while folders are deleted.
  std::vector<HdriLibraryEntry> candidates;
  for (const auto& [k, e] : l.entries) {
    if (k != spared) candidates.push_back(e);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const HdriLibraryEntry& a, const HdriLibraryEntry& b) { return a.useSeq < b.useSeq; });
  for (const HdriLibraryEntry& e : candidates) {
    if (total <= HdriLibrary::debugByteBudget) break;
    const std::string key = e.key();
    // Leaves the map before the folder goes, so nobody looks up an entry whose files are being
    // deleted.
    l.entries.erase(key);
    total -= e.bytes;
    auto deleting = deleteFolderOf(key);
    co_await std::move(deleting);
  }
}

// Turns a failed write into an exception, which sends installNew() to its cleanup.
void writeWhole(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!toolkit::writeFileAtomically(file, data, 0644, &error)) {
    throw std::runtime_error("cannot write " + file.string() + " (" + error + ")");
  }
}

QCoro::Task<HdriLibraryEntry> installNew(PolyHavenAsset asset, std::shared_ptr<PolyHavenClient> client,
                                         PolyHavenResolution resolution) {
  const std::string key = HdriLibrary::keyOf(asset.id, resolution);
  auto asking = client->hdriFile(asset.id, resolution);
  const std::optional<PolyHavenFileRef> ref = co_await std::move(asking);
  // Thrown before any folder exists, so there is nothing to clean up.
  if (!ref) throw PolyHavenException(asset.name + " publishes no .hdr file");
  fs::path dir;
  std::exception_ptr failure;
  try {
    auto locating = HdriLibrary::entryDir(key);
    dir = co_await std::move(locating);
    fs::create_directories(dir);
    auto downloading = client->download(ref->url, ref->size);
    std::vector<std::uint8_t> file = co_await std::move(downloading);
    auto baking = HdriLibrary::debugBake(std::move(file));
    const HdriBakeResult baked = co_await std::move(baking);
    const fs::path env = dir / "env.kenv";
    const fs::path sky = dir / "sky.jpg";
    // Both files are in place before the entry is recorded; an index entry thus names files that
    // were fully written.
    writeWhole(env, baked.blob);
    writeWhole(sky, baked.jpeg);
    Library& l = lib();
    HdriLibraryEntry entry;
    entry.assetId = asset.id;
    entry.resolution = resolution;
    entry.env = env.string();
    entry.sky = sky.string();
    entry.attribution = asset.attribution();
    // Counts the two baked files, which stay on disk, and not the download.
    entry.bytes = static_cast<std::int64_t>(baked.blob.size() + baked.jpeg.size());
    entry.useSeq = ++l.counter;
    l.entries[key] = entry;
    // Evicting before saving lets one write of the index cover both the new entry and those that
    // went.
    auto evicting = evict(key);
    co_await std::move(evicting);
    auto saving = save();
    co_await std::move(saving);
    co_return entry;
  } catch (...) {
    failure = std::current_exception();
  }
  // An empty path means that the folder was never located. Otherwise the folder goes with whatever
  // was written, and so does the entry, which is already in the map if eviction is what failed.
  if (!dir.empty()) storage_io::deleteQuietly(dir);
  lib().entries.erase(key);
  std::rethrow_exception(failure);
}

// Wraps installNew() so that the key leaves `installs` on success and on failure alike. After a
// failure the next install() then starts afresh instead of getting the old error.
QCoro::Task<HdriLibraryEntry> runInstall(PolyHavenAsset asset, std::shared_ptr<PolyHavenClient> client,
                                         PolyHavenResolution resolution) {
  // Taken before `asset` is moved from below.
  const std::string key = HdriLibrary::keyOf(asset.id, resolution);
  std::exception_ptr failure;
  std::optional<HdriLibraryEntry> entry;
  try {
    auto installing = installNew(std::move(asset), std::move(client), resolution);
    entry = co_await std::move(installing);
  } catch (...) {
    failure = std::current_exception();
  }
  lib().installs.erase(key);
  if (failure) std::rethrow_exception(failure);
  co_return *entry;
}

}  // namespace

std::int64_t HdriLibrary::debugByteBudget = HdriLibrary::kByteBudget;

std::function<QCoro::Task<HdriBakeResult>(std::vector<std::uint8_t>)> HdriLibrary::debugBake =
    [](std::vector<std::uint8_t> bytes) -> QCoro::Task<HdriBakeResult> {
  // The worker's function owns the bytes, since this lambda's parameter does not last until the
  // bake ends.
  return runIsolated([bytes = std::move(bytes)] { return HdriLibrary::bakeHdri(bytes); }, "hdri bake");
};

std::string HdriLibraryEntry::key() const { return HdriLibrary::keyOf(assetId, resolution); }

// The key is not among the fields: it follows from assetId and resolution and is made again on
// reading.
json HdriLibraryEntry::toJson() const {
  return json{{"assetId", assetId},
              {"resolution", polyHavenResolutionText(resolution)},
              {"env", env},
              {"sky", sky},
              {"attribution", attribution.toJson()},
              {"bytes", bytes},
              {"useSeq", useSeq}};
}

// Strict about what names or locates the entry and about its attribution, lenient about the two
// numbers, which fall back to 0.
std::optional<HdriLibraryEntry> HdriLibraryEntry::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  // Points into `j` and is valid as long as `j` is; null if the field is absent or not a string.
  auto text = [&](const char* key) -> const json* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? &*it : nullptr;
  };
  const json* id = text("assetId");
  const json* env = text("env");
  const json* sky = text("sky");
  const json* res = text("resolution");
  if (!id || !env || !sky || !res) return std::nullopt;
  // The id names the entry's folder, which remove and eviction delete.
  if (!isSafePolyHavenId(id->get<std::string>())) return std::nullopt;
  const auto resolution = polyHavenResolutionFromText(res->get<std::string>());
  if (!resolution) return std::nullopt;
  auto att = j.find("attribution");
  if (att == j.end()) return std::nullopt;
  auto attribution = PolyHavenAttribution::fromJson(*att);
  if (!attribution) return std::nullopt;
  HdriLibraryEntry e;
  e.assetId = id->get<std::string>();
  e.resolution = *resolution;
  e.env = env->get<std::string>();
  e.sky = sky->get<std::string>();
  e.attribution = *attribution;
  e.bytes = integerOr0(j, "bytes");
  e.useSeq = integerOr0(j, "useSeq");
  return e;
}

std::string HdriLibrary::keyOf(const std::string& assetId, PolyHavenResolution resolution) {
  return assetId + "@" + polyHavenResolutionText(resolution);
}

// "a@2k" becomes the folder "a_2k". The key is not checked here: deletions pass keys taken from
// the map, and installNew() runs after install() has checked the id.
QCoro::Task<fs::path> HdriLibrary::entryDir(std::string key) {
  std::replace(key.begin(), key.end(), '@', '_');
  const fs::path data = co_await AppDataDirectory::resolve();
  co_return data / "hdris" / key;
}

QCoro::Task<HdriLibraryEntry> HdriLibrary::install(PolyHavenAsset asset, std::shared_ptr<PolyHavenClient> client,
                                                   PolyHavenResolution resolution) {
  // Comes before load(), so a refused id causes neither a read of the index nor a request.
  if (!isSafePolyHavenId(asset.id)) {
    throw PolyHavenException(asset.name + " cannot be installed: its id is not a plain name");
  }
  auto loading = load();
  co_await std::move(loading);
  const std::string key = keyOf(asset.id, resolution);
  Library& l = lib();
  if (l.entries.count(key)) {
    auto touching = touch(key);
    co_await std::move(touching);
    // A concurrent remove may have dropped it meanwhile; then it is installed afresh.
    if (auto it = lib().entries.find(key); it != lib().entries.end()) {
      HdriLibraryEntry copy = it->second;  // the coroutine library moves what it is given
      co_return copy;
    }
  }
  toolkit::SharedFuture<HdriLibraryEntry> run;
  if (auto it = l.installs.find(key); it != l.installs.end()) {
    run = it->second;
  } else {
    run = toolkit::SharedFuture<HdriLibraryEntry>::start(runInstall(std::move(asset), std::move(client), resolution));
    // A run that finished inside start() has already erased its key. Storing it now would leave it
    // there for good, and later installs would be handed its old result.
    if (!run.isReady()) l.installs[key] = run;
  }
  auto waiting = run.get();
  co_return co_await std::move(waiting);
}

QCoro::Task<void> HdriLibrary::touch(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  Library& l = lib();
  auto it = l.entries.find(key);
  // An unknown key uses up no stamp and writes nothing.
  if (it == l.entries.end()) co_return;
  it->second.useSeq = ++l.counter;
  auto saving = save();
  co_await std::move(saving);
}

QCoro::Task<void> HdriLibrary::remove(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  // Erasing first hides the entry from other callers while its folder goes, and keeps keys that
  // are not in the map away from the deletion.
  if (lib().entries.erase(key) == 0) co_return;
  auto deleting = deleteFolderOf(key);
  co_await std::move(deleting);
  auto saving = save();
  co_await std::move(saving);
}

QCoro::Task<std::optional<HdriLibraryEntry>> HdriLibrary::findAny(std::string assetId) {
  auto loading = load();
  co_await std::move(loading);
  std::optional<HdriLibraryEntry> best;
  for (const auto& [k, e] : lib().entries) {
    // On equal stamps the first in key order stays, since only a higher one replaces it.
    if (e.assetId == assetId && (!best || e.useSeq > best->useSeq)) best = e;
  }
  co_return best;
}

QCoro::Task<std::vector<HdriLibraryEntry>> HdriLibrary::entries() {
  auto loading = load();
  co_await std::move(loading);
  std::vector<HdriLibraryEntry> out;
  for (const auto& [k, e] : lib().entries) out.push_back(e);
  co_return out;
}

std::optional<std::vector<std::uint8_t>> HdriLibrary::readEnvBlob(const std::string& path) {
  std::error_code ec;
  // A missing file is an ordinary answer and is not logged. An error from the check itself goes on
  // to the warning below.
  if (!fs::exists(path, ec) && !ec) return std::nullopt;
  std::string bytes;
  std::string error;
  bool missing = false;
  if (ec || !toolkit::readWholeFile(path, bytes, &error, &missing)) {
    // The file may also vanish between the check and the read; that counts as missing too.
    if (missing) return std::nullopt;
    hdriLibraryLog().warning("HdriLibrary: cannot read " + path + " (" + (ec ? ec.message() : error) + ")");
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

HdriBakeResult HdriLibrary::bakeHdri(std::span<const std::uint8_t> bytes) {
  // Decoded once for both outputs. A malformed file throws here, before any baking.
  const hdri::EquirectHdr image = hdri::decodeRadianceHdr(bytes);
  return HdriBakeResult{hdri::encodeEnvMap(hdri::prefilterHdri(image)), hdri::tonemapToJpg(image)};
}

void HdriLibrary::resetForTesting(JsonFileStore* store) {
  Library& l = lib();
  l.loaded = false;
  l.entries.clear();
  l.counter = 0;
  l.writable = false;
  l.loading = {};
  l.installs.clear();
  // Held as a bare pointer, so a test's store has to live until the next reset.
  l.store = store;
  debugByteBudget = kByteBudget;
  // Repeats the initial value of debugBake above; the two have to stay alike.
  debugBake = [](std::vector<std::uint8_t> bytes) -> QCoro::Task<HdriBakeResult> {
    return runIsolated([bytes = std::move(bytes)] { return HdriLibrary::bakeHdri(bytes); }, "hdri bake");
  };
}

}  // namespace kestrune
