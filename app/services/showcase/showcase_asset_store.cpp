/*
 * Turns a catalog id into a file on disk and answers with its path, a not-found or an unreachable
 * value. A call to ensure joins a run of the same id or starts runEnsure, which wraps ensureNow
 * and turns exceptions into the unreachable answer. ensureNow copies built-in models out of the
 * bundle; for other rows it asks the backend, downloads the file, records it in the index and then
 * sweeps. When the backend or the download fails, the index supplies the last recorded file. The
 * coroutines share one State by shared pointer, while the list of files in progress is shared by
 * every store in the process.
 */
#include "app/services/showcase/showcase_asset_store.h"

#include <QRandomGenerator>

#include <algorithm>
#include <set>
#include <system_error>

#include "app/core/ascii_scan.h"
#include "app/core/asset_bundle.h"
#include "app/core/file_io.h"
#include "app/core/log.h"
#include "app/core/sha256.h"
#include "app/online/account/parse_client.h"
#include "app/online/cloud/verified_blob_cache.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/core/json_text.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log& showcaseAssetStoreLog() {
  static const Log l("showcase");
  return l;
}


// Numbers with a fraction, such as 1.5, are refused, so reading a size as std::int64_t never
// rounds it.
bool isInteger(const nlohmann::json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// Files a running ensure is about to record (downloaded, not yet in the index). A sweep of
// any store leaves them alone.
std::multiset<fs::path>& filesInProgress() {
  // A multiset, because two stores can be fetching the same path at once; the path stays listed
  // until both have finished.
  static std::multiset<fs::path> files;
  return files;
}

// Lists a path for as long as the object lives, so the entry also goes when the coroutine holding
// it ends by an exception.
struct InProgress {
  explicit InProgress(fs::path p) : path(std::move(p)) { filesInProgress().insert(path); }
  ~InProgress() {
    auto& files = filesInProgress();
    // Erasing by iterator removes one entry. Erasing by value would also drop the entry of another
    // run with the same path.
    if (auto it = files.find(path); it != files.end()) files.erase(it);
  }
  // A copy would insert nothing but still erase on destruction, taking away an entry it does not
  // own.
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;
  fs::path path;
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Skips each item that lacks a usable field instead of failing the whole answer, so one bad item
// does not hide the others. An answer that is no object, or has no "items" array, gives an empty
// map, which ensureNow reads as not found.
std::map<std::string, ShowcaseRemoteAsset> ParseShowcaseRemoteRows::rowsOf(const nlohmann::json& answer) {
  std::map<std::string, ShowcaseRemoteAsset> rows;
  const auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return rows;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const auto kind = item.find("kind");
    const auto id = item.find("id");
    const auto asset = item.find("asset");
    if (kind == item.end() || *kind != "scene3d") continue;
    if (id == item.end() || !id->is_string()) continue;
    if (asset == item.end() || !asset->is_object()) continue;
    const auto url = asset->find("url");
    const auto sha = asset->find("sha256");
    const auto bytes = asset->find("bytes");
    if (url == asset->end() || !url->is_string() || sha == asset->end() || !sha->is_string()) continue;
    // The digest becomes part of the file name and isVersionOf accepts only lower-case digits
    // there, so a malformed digest must not get past this point.
    if (!isSha256HexDigest(sha->get<std::string>())) continue;
    if (bytes == asset->end() || !isInteger(*bytes)) continue;
    // Assignment, not insertion: when an id appears twice, the later item replaces the earlier
    // one.
    rows[id->get<std::string>()] =
        ShowcaseRemoteAsset{url->get<std::string>(), sha->get<std::string>(), bytes->get<std::int64_t>()};
  }
  return rows;
}

// An empty list is answered without a request. A failing call is not caught here; the exception
// reaches ensureNow, which takes it to mean that the backend is unreachable.
QCoro::Task<std::map<std::string, ShowcaseRemoteAsset>> ParseShowcaseRemoteRows::fetch(
    std::vector<std::string> elementIds) {
  if (elementIds.empty()) co_return std::map<std::string, ShowcaseRemoteAsset>{};
  nlohmann::json params = nlohmann::json::object();
  params["ids"] = elementIds;
  params["tree"] = true;
  auto calling = client_->callFunction(std::string("elementsGet"), std::move(params));
  const nlohmann::json answer = co_await std::move(calling);
  co_return rowsOf(answer);
}

// Held by shared pointer in the store and in each running coroutine, so a run can finish after its
// store has been destroyed.
struct ShowcaseAssetStore::State {
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseRemoteRows> remote;
  std::shared_ptr<VerifiedBlobCache> downloads;
  std::shared_ptr<const AssetBundle> bundle;
  // Holds only runs that have suspended. ensure adds the entry and runEnsure removes it.
  std::map<std::string, toolkit::SharedFuture<ShowcaseAssetResult>> inFlight;
};

namespace {

using State = ShowcaseAssetStore::State;

QCoro::Task<fs::path> folderOf(std::shared_ptr<State> s, ShowcaseAssetKind kind) {
  auto making = s->downloads->directory(showcaseAssetKindLeaf(kind));
  co_return co_await std::move(making);
}

// The index lies in the cache's root, beside the asset folders, so the sweep, which lists only
// those folders, does not meet it.
QCoro::Task<fs::path> indexFileOf(std::shared_ptr<State> s) {
  auto making = s->downloads->directory(".");
  const fs::path root = co_await std::move(making);
  co_return root / "index.json";
}

// A missing, unreadable or malformed index counts as an empty one. Callers then find no entry, and
// the next rememberAt writes a new index.
nlohmann::json readIndexAt(const fs::path& file) {
  try {
    std::error_code ec;
    if (!fs::exists(file, ec)) return nlohmann::json::object();
    nlohmann::json j = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(storage_io::readFile(file));
    if (j.is_object()) return j;
  } catch (const std::exception&) {
  }
  return nlohmann::json::object();
}

// Reads, sets one id and rewrites the index between two suspensions of the UI thread, so
// concurrent ensures apply their updates one after another and none loses another's entry.
void rememberAt(const fs::path& file, const std::string& id, const std::string& name, std::int64_t bytes) {
  nlohmann::json index = readIndexAt(file);
  index[id] = nlohmann::json{{"name", name}, {"bytes", bytes}};
  // The new text goes to a second file that is then renamed over the index, so an interrupted
  // write leaves the previous index in place.
  fs::path tmp = file;
  tmp += ".tmp";
  storage_io::writeFileSynced(tmp, index.dump());
  fs::rename(tmp, file);
}

// Answers a file only if the entry is well formed and the file on disk still has the recorded
// size; anything else gives no value. The content is not hashed again here, so the size is what
// reveals a truncated file.
QCoro::Task<std::optional<ShowcaseAssetResult>> fromIndex(std::shared_ptr<State> s, ShowcaseCatalogEntry row) {
  auto locating = indexFileOf(s);
  const fs::path indexFile = co_await std::move(locating);
  const nlohmann::json index = readIndexAt(indexFile);
  const auto it = index.find(row.id);
  if (it == index.end() || !it->is_object()) co_return std::nullopt;
  const auto name = it->find("name");
  const auto bytes = it->find("bytes");
  if (name == it->end() || !name->is_string() || bytes == it->end() || !isInteger(*bytes)) co_return std::nullopt;
  const std::string fileName = name->get<std::string>();
  // The index is a file on disk: a name that is more than one plain file name is not ours.
  if (!isPlainPathSegment(fileName)) co_return std::nullopt;
  auto folding = folderOf(s, row.kind);
  const fs::path folder = co_await std::move(folding);
  const fs::path file = folder / fileName;
  // With an error code these calls report a missing or unreadable file through their result
  // instead of throwing.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) co_return std::nullopt;
  const auto size = fs::file_size(file, ec);
  if (ec || static_cast<std::int64_t>(size) != bytes->get<std::int64_t>()) co_return std::nullopt;
  co_return ShowcaseAssetResult{ShowcaseAssetReady{file, row}};
}

QCoro::Task<ShowcaseAssetResult> indexedOrUnreachable(std::shared_ptr<State> s, ShowcaseCatalogEntry row) {
  auto looking = fromIndex(s, row);
  std::optional<ShowcaseAssetResult> indexed = co_await std::move(looking);
  if (indexed) co_return *indexed;
  co_return ShowcaseAssetResult{ShowcaseAssetUnreachable{}};
}

// Names the copy after the digest of its content, so a changed model in the bundle gets a new file
// name. The copy is not entered in the index, because the bundle can supply it again without
// network.
QCoro::Task<ShowcaseAssetResult> cacheBundledModel(std::shared_ptr<State> s, ShowcaseCatalogEntry row,
                                                   std::string bytes) {
  const std::string name = ShowcaseAssetStore::fileNameOf(row.id, Sha256::hexOf(bytes), row.format);
  auto folding = folderOf(s, row.kind);
  const fs::path folder = co_await std::move(folding);
  const fs::path target = folder / name;
  std::error_code ec;
  // The name already stands for the content, so a file of the right size is reused and not written
  // again. A shorter, damaged one is replaced below.
  if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) == bytes.size() && !ec) {
    co_return ShowcaseAssetResult{ShowcaseAssetReady{target, row}};
  }
  fs::path temp;
  // create_directory returns false when the name is already taken, so another random name is
  // tried, up to 16 times. Other errors throw.
  for (int attempt = 0; attempt < 16 && temp.empty(); ++attempt) {
    const fs::path candidate = folder / ("bundle-" + std::to_string(QRandomGenerator::global()->generate64()));
    if (fs::create_directory(candidate)) temp = candidate;
  }
  if (temp.empty()) throw std::runtime_error("no temporary folder could be made in " + folder.string());
  try {
    const fs::path staged = temp / ("model." + row.format);
    storage_io::writeFileSynced(staged, bytes);
    // The staged file lies below the target folder, so this is a rename within one folder tree and
    // the target name appears only once the content is complete.
    fs::rename(staged, target);
  } catch (...) {
    storage_io::deleteQuietly(temp);
    throw;
  }
  storage_io::deleteQuietly(temp);
  co_return ShowcaseAssetResult{ShowcaseAssetReady{target, row}};
}

// What the eviction needs to know of a file, taken once so that sorting does not go back to the
// disk.
struct Listed {
  fs::path path;
  std::string name;
  std::int64_t size = 0;
  fs::file_time_type modified;
};

// Removes older versions of the row's asset whatever the total size is, then evicts by age only if
// the folders exceed the budget. It must run after rememberAt, so that the new file already counts
// as referenced.
QCoro::Task<void> sweep(std::shared_ptr<State> s, ShowcaseCatalogEntry row, std::string kept) {
  auto folding = folderOf(s, row.kind);
  const fs::path own = co_await std::move(folding);
  std::error_code ec;
  // 1. Older versions of this asset.
  for (const auto& e : fs::directory_iterator(own, ec)) {
    const std::string name = e.path().filename().string();
    if (name == kept || !e.is_regular_file(ec)) continue;
    if (!ShowcaseAssetStore::isVersionOf(name, row.id, row.format)) continue;
    // Another store may just have downloaded this version and not yet recorded it.
    if (filesInProgress().count(e.path())) continue;
    fs::remove(e.path(), ec);
  }
  // 2. What the index refers to.
  auto locating = indexFileOf(s);
  const fs::path indexFile = co_await std::move(locating);
  std::set<std::string> referenced;
  const nlohmann::json index = readIndexAt(indexFile);
  for (const auto& [id, value] : index.items()) {
    if (value.is_object() && value.contains("name") && value["name"].is_string()) {
      referenced.insert(value["name"].get<std::string>());
    }
  }
  // 3. Both folders, without the downloads still being written.
  std::vector<Listed> files;
  std::int64_t total = 0;
  for (ShowcaseAssetKind kind : {ShowcaseAssetKind::device, ShowcaseAssetKind::environment}) {
    auto listing = folderOf(s, kind);
    const fs::path folder = co_await std::move(listing);
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::string name = e.path().filename().string();
      // Unfinished downloads are neither counted nor evicted, so a large one cannot push out
      // finished files.
      if (endsWith(name, ".tmp")) continue;
      const auto size = e.file_size(ec);
      if (ec) continue;
      files.push_back({e.path(), name, static_cast<std::int64_t>(size), e.last_write_time(ec)});
      total += static_cast<std::int64_t>(size);
    }
  }
  // 4, 5. Unreferenced files, oldest first, while above the budget.
  if (total <= ShowcaseAssetStore::kFolderBudget) co_return;
  std::stable_sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.modified < b.modified; });
  for (const Listed& f : files) {
    if (total <= ShowcaseAssetStore::kFolderBudget) break;
    // Referenced files and files in progress count towards the total but stay, so the total can
    // remain above the budget when they alone exceed it.
    if (referenced.count(f.name) || filesInProgress().count(f.path)) continue;
    // The total drops only when the file was really removed; one that cannot be deleted still
    // counts, and the next oldest is tried.
    if (fs::remove(f.path, ec)) total -= f.size;
  }
}

// Works through the cases in order: unknown id, unsafe id, named built-in, row without an element
// id, downloaded row. Parameters are taken by value because the coroutine outlives the caller's
// expressions.
QCoro::Task<ShowcaseAssetResult> ensureNow(std::shared_ptr<State> s, std::string id) {
  const ShowcaseCatalogEntry* found = s->catalog[id];
  if (!found) co_return ShowcaseAssetResult{ShowcaseAssetNotFound{}};
  const ShowcaseCatalogEntry row = *found;
  // Checked before the id enters a path, either in the bundle or on disk.
  if (!ShowcaseAssetStore::isSafeId(id)) {
    showcaseAssetStoreLog().debug("[showcase] asset " + id + " refused - its id cannot name a file");
    co_return ShowcaseAssetResult{ShowcaseAssetNotFound{}};
  }
  const std::string builtIn = "assets/appicon_showcase/" + id + "." + row.format;
  const bool namedBuiltIn = (id == "macbook_pro" && row.lidRig) ||
                            (id == "prop_split_basalt" && row.kind == ShowcaseAssetKind::prop);
  // Loaded outside a try block: if the bundle lacks one of these models, the exception reaches
  // runEnsure, which logs it and answers unreachable. The branch below answers not found instead.
  if (namedBuiltIn) {
    auto copying = cacheBundledModel(s, row, s->bundle->loadString(builtIn));
    co_return co_await std::move(copying);
  }
  if (!row.elementId) {
    // Rows without an element id that ship with the application work offline too.
    std::optional<std::string> bytes;
    try {
      bytes = s->bundle->loadString(builtIn);
    } catch (const std::exception&) {
    }
    if (!bytes) co_return ShowcaseAssetResult{ShowcaseAssetNotFound{}};
    auto copying = cacheBundledModel(s, row, std::move(*bytes));
    co_return co_await std::move(copying);
  }
  std::map<std::string, ShowcaseRemoteAsset> remote;
  // The error text is carried out of the handler because co_await is not allowed inside a catch
  // block, and the fallback has to await.
  std::optional<std::string> unreachable;
  try {
    auto fetching = s->remote->fetch(std::vector<std::string>{*row.elementId});
    remote = co_await std::move(fetching);
  } catch (const std::exception& e) {
    unreachable = e.what();
  }
  if (unreachable) {
    showcaseAssetStoreLog().debug("[showcase] catalog row for " + id + " unreachable - " + *unreachable);
    auto falling = indexedOrUnreachable(s, row);
    co_return co_await std::move(falling);
  }
  const auto it = remote.find(*row.elementId);
  // The backend did answer and has no usable row, so the index is not consulted and an earlier
  // file is not offered.
  if (it == remote.end()) co_return ShowcaseAssetResult{ShowcaseAssetNotFound{}};
  const ShowcaseRemoteAsset asset = it->second;
  const std::string name = ShowcaseAssetStore::fileNameOf(id, asset.sha256, row.format);
  auto folding = folderOf(s, row.kind);
  const fs::path folder = co_await std::move(folding);
  // Stays until the coroutine ends, so it covers the time between the finished download and the
  // index entry, and the sweep as well.
  InProgress guard(folder / name);
  auto downloading = s->downloads->ensureFile(asset.bytes, asset.sha256, showcaseAssetKindLeaf(row.kind),
                                              ShowcaseAssetStore::kDownloadCap, name, asset.url);
  const std::optional<fs::path> file = co_await std::move(downloading);
  // No file means the download was not accepted, for example because its digest differs; an
  // earlier indexed version is then still a good answer.
  if (!file) {
    auto falling = indexedOrUnreachable(s, row);
    co_return co_await std::move(falling);
  }
  auto locating = indexFileOf(s);
  const fs::path indexFile = co_await std::move(locating);
  rememberAt(indexFile, id, name, asset.bytes);
  auto sweeping = sweep(s, row, name);
  co_await std::move(sweeping);
  co_return ShowcaseAssetResult{ShowcaseAssetReady{*file, row}};
}

// The only place that removes a run from the map. Exceptions end here as an unreachable answer, so
// the removal below is reached after a failure too.
QCoro::Task<ShowcaseAssetResult> runEnsure(std::shared_ptr<State> s, std::string id) {
  std::optional<ShowcaseAssetResult> result;
  try {
    auto ensuring = ensureNow(s, id);
    result = co_await std::move(ensuring);
  } catch (const std::exception& e) {
    showcaseAssetStoreLog().debug("[showcase] asset " + id + " failed - " + e.what());
    result = ShowcaseAssetUnreachable{};
  }
  s->inFlight.erase(id);
  co_return *result;
}

}  // namespace

// Null download caches and bundles are replaced by defaults here, so the coroutines use both
// without checking.
ShowcaseAssetStore::ShowcaseAssetStore(ShowcaseAssetCatalog catalog, std::shared_ptr<ShowcaseRemoteRows> remote,
                                       std::shared_ptr<VerifiedBlobCache> downloads,
                                       std::shared_ptr<const AssetBundle> bundle)
    : state_(std::make_shared<State>()) {
  state_->catalog = std::move(catalog);
  state_->remote = std::move(remote);
  state_->downloads = downloads ? std::move(downloads) : std::make_shared<VerifiedBlobCache>("showcase");
  state_->bundle = bundle ? std::move(bundle) : rootAssetBundle();
}

ShowcaseAssetStore::~ShowcaseAssetStore() = default;

const ShowcaseAssetCatalog& ShowcaseAssetStore::catalog() const { return state_->catalog; }
std::size_t ShowcaseAssetStore::inFlightCount() const { return state_->inFlight.size(); }

QCoro::Task<ShowcaseAssetResult> ShowcaseAssetStore::ensure(std::string id) {
  // The body uses this copy and not the members, so the store may go away while a caller is still
  // waiting.
  auto s = state_;
  toolkit::SharedFuture<ShowcaseAssetResult> run;
  if (auto it = s->inFlight.find(id); it != s->inFlight.end()) {
    run = it->second;
  } else {
    run = toolkit::SharedFuture<ShowcaseAssetResult>::start(runEnsure(s, id));
    // A run that finished before its first suspension never enters the map.
    if (!run.isReady()) s->inFlight[id] = run;
  }
  std::optional<ShowcaseAssetResult> result;
  try {
    auto waiting = run.get();
    result = co_await std::move(waiting);
  } catch (const std::exception& e) {
    showcaseAssetStoreLog().debug("[showcase] asset " + id + " failed - " + e.what());
    result = ShowcaseAssetUnreachable{};
  }
  co_return *result;
}

std::string ShowcaseAssetStore::fileNameOf(const std::string& id, const std::string& sha256,
                                           const std::string& format) {
  return id + "-" + sha256.substr(0, 12) + "." + format;
}

// For id "phone_x" and format "glb" the length must be 7 + 1 + 12 + 4 = 24.
// "phone_x_max-0123456789ab.glb" has 28 characters and is refused, although it begins with the
// same id.
bool ShowcaseAssetStore::isVersionOf(const std::string& name, const std::string& id, const std::string& format) {
  const std::string tail = "." + format;
  if (name.size() != id.size() + 1 + 12 + tail.size()) return false;
  // The length check above makes this index valid even when the id fills the start of the name.
  if (name.compare(0, id.size(), id) != 0 || name[id.size()] != '-') return false;
  for (std::size_t i = id.size() + 1; i < id.size() + 13; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return name.compare(id.size() + 13, tail.size(), tail) == 0;
}

// Dots and slashes are excluded, so an id cannot leave its folder. Capitals are excluded too, so
// two accepted ids never differ only in case, which some file systems ignore.
bool ShowcaseAssetStore::isSafeId(const std::string& id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Gives only the file's name without its folder.
std::string toString(const ShowcaseAssetResult& result) {
  if (const auto* ready = std::get_if<ShowcaseAssetReady>(&result)) {
    return "ShowcaseAssetReady(" + ready->file.filename().string() + ")";
  }
  if (std::holds_alternative<ShowcaseAssetNotFound>(result)) return "ShowcaseAssetNotFound";
  return "ShowcaseAssetUnreachable";
}

}  // namespace kestrune
