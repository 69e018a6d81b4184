/*
 * Serves two disk caches, lights with a key-light record and sky cube maps, filling them on demand
 * by looking up the HDR file, downloading it, baking it and writing the result. Each `ensure`
 * checks the id, then joins a run already in flight or starts one; the run looks on disk first and
 * removes its own map entry when it ends. The coroutines hold the shared State rather than the
 * store, so a run can finish after its store is gone. The in-flight maps have no lock, so calls
 * and resumptions must stay on one thread; the default bakes go through `runIsolated`.
 */
#include "app/services/polyhaven/showcase_poly_haven_env_store.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/file_io.h"
#include "app/core/isolate.h"
#include "app/core/log.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const Log& showcasePolyHavenEnvStoreLog() {
  static const Log l("showcase");
  return l;
}

constexpr double kMinElevation = 0.6108652381980153;  // 35 degrees

// The path is resolved on each call, not when the store is built. The coroutine reads `tail` from
// the closure after its await, so the function object must outlive the task; it lives in the
// State, which the awaiting coroutines hold.
ShowcaseFolder dataFolder(std::string tail) {
  return [tail]() -> QCoro::Task<fs::path> {
    const fs::path data = co_await AppDataDirectory::resolve();
    co_return data / tail;
  };
}

// All or nothing: a missing key, a wrong length or one element that is not a number rejects the
// whole triple, so a caller never mixes read values with defaults.
std::optional<std::array<double, 3>> triple(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array() || it->size() != 3) return std::nullopt;
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*it)[i].is_number()) return std::nullopt;
    out[i] = (*it)[i].get<double>();
  }
  return out;
}

// Turns a failed write into an exception, so that the catch blocks of `installEnv` and `bakeSky`
// treat it like a failed download or bake.
void writeWhole(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!toolkit::writeFileAtomically(file, data, 0644, &error)) {
    throw std::runtime_error("cannot write " + file.string() + " (" + error + ")");
  }
}

std::optional<ShowcasePolyHavenEnvRecord> readRecord(const fs::path& file) {
  try {
    const json j = toolkit::parseJsonText<json>(storage_io::readFile(file));
    auto record = ShowcasePolyHavenEnvRecord::fromJson(j);
    // Thrown to the handler just below, so a record without an id is logged and dropped in the
    // same way as text that does not parse.
    if (!record) throw std::runtime_error("no asset id");
    return record;
  } catch (const std::exception& e) {
    showcasePolyHavenEnvStoreLog().info("[showcase] poly haven env record " + file.string() + ": " + e.what());
    return std::nullopt;
  }
}

// Answers from disk when it can, otherwise does the full install. Ready and NotFound return from
// inside the try block; what reaches the end is a caught failure, which is logged and reported as
// Unreachable. The folder lookup lies outside the try, so its exceptions go to `runEnv`.
QCoro::Task<ShowcaseAssetResult> installEnv(std::shared_ptr<ShowcasePolyHavenEnvStore::State> s, std::string id,
                                            std::optional<PolyHavenAsset> asset) {
  auto locating = s->folder();
  const fs::path folder = co_await std::move(locating);
  const fs::path ktx = folder / (id + ".ktx");
  const fs::path record = folder / (id + ".json");
  std::error_code ec;
  std::optional<ShowcasePolyHavenEnvRecord> old;
  // A record that cannot be read leaves `old` empty and leads to a fresh install. An outdated but
  // readable one still supplies the name and author further down.
  if (fs::exists(record, ec)) old = readRecord(record);
  // Both files must be there and the record must come from bake 2 or later. A record without a
  // "bake" field reads as 1 and is baked again.
  if (old && old->bake > 1 && fs::exists(ktx, ec)) co_return ShowcaseAssetResult{ShowcaseAssetReady{ktx, old->entry()}};
  std::optional<std::string> failure;
  bool offline = false;
  try {
    auto asking = s->client->hdriFile(id, PolyHavenResolution::r1k);
    const std::optional<PolyHavenFileRef> ref = co_await std::move(asking);
    // The lookup worked but offers no HDR file, which is a different answer from a failure:
    // NotFound, and no log line.
    if (!ref) co_return ShowcaseAssetResult{ShowcaseAssetNotFound{}};
    auto downloading = s->client->download(ref->url, ref->size);
    std::vector<std::uint8_t> bytes = co_await std::move(downloading);
    auto baking = s->bake(std::move(bytes));
    const hdri::ShowcaseIblBake baked = co_await std::move(baking);
    ShowcasePolyHavenEnvRecord next;
    next.assetId = id;
    // The caller's asset wins, then the name in the earlier record, then one derived from the id,
    // such as "Misty Pines 02" for "misty_pines_02".
    next.name = asset ? asset->name : old ? old->name : showcasePolyHavenNameOf(id);
    next.keyTravel = showcaseKeyTravel(baked.keyDirection);
    next.keyColor = baked.keyColor;
    next.directional = baked.directionalRatio;
    // The authors are joined as "Ann, Bo". An asset with no authors leaves the field empty even if
    // the old record had some.
    if (asset) {
      for (const auto& a : asset->authors) next.author += (next.author.empty() ? "" : ", ") + a;
    } else if (old) {
      next.author = old->author;
    }
    next.bake = ShowcasePolyHavenEnvRecord::kCurrentBake;
    fs::create_directories(folder);
    // The light goes first and the record last. If the second write fails on a new install, no
    // record vouches for the light file and the next request installs again.
    writeWhole(ktx, baked.ktx);
    const std::string text = next.toJson().dump();
    writeWhole(record, std::vector<std::uint8_t>(text.begin(), text.end()));
    co_return ShowcaseAssetResult{ShowcaseAssetReady{ktx, next.entry()}};
  } catch (const PolyHavenException& e) {
    // `unreachable()` changes only the wording of the log line, "offline" or "failed"; the caller
    // gets the same Unreachable result for both.
    failure = e.what();
    offline = e.unreachable();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  showcasePolyHavenEnvStoreLog().info("[showcase] poly haven env " + id + (offline ? " offline: " : " failed: ") + *failure);
  co_return ShowcaseAssetResult{ShowcaseAssetUnreachable{}};
}

// Wraps the install so that the map entry is removed on failure too. Without the catch, an
// exception from the folder lookup would skip the erase, and later requests for this id would keep
// joining the dead run.
QCoro::Task<ShowcaseAssetResult> runEnv(std::shared_ptr<ShowcasePolyHavenEnvStore::State> s, std::string id,
                                        std::optional<PolyHavenAsset> asset) {
  std::optional<ShowcaseAssetResult> result;
  try {
    auto installing = installEnv(s, id, std::move(asset));
    result = co_await std::move(installing);
  } catch (const std::exception& e) {
    showcasePolyHavenEnvStoreLog().info("[showcase] poly haven env " + id + " failed: " + e.what());
    result = ShowcaseAssetUnreachable{};
  }
  s->inFlight.erase(id);
  co_return *result;
}

// The sky counterpart of `installEnv`. There is no record beside the file: its existence under the
// key alone means done, so the file must appear under that name only once complete. The folder
// lookup is inside the try here, which is why `runSky` needs no handler of its own.
QCoro::Task<std::optional<fs::path>> bakeSky(std::shared_ptr<ShowcaseSkyStore::State> s, std::string assetId,
                                             bool normalized, std::string key) {
  std::optional<std::string> failure;
  try {
    auto locating = s->folder();
    const fs::path folder = co_await std::move(locating);
    const fs::path file = folder / (key + ".ktx");
    std::error_code ec;
    if (fs::exists(file, ec)) co_return file;
    auto asking = s->client->hdriFile(assetId, PolyHavenResolution::r2k);
    const std::optional<PolyHavenFileRef> ref = co_await std::move(asking);
    // No HDR file at this resolution gives nothing, without a log line.
    if (!ref) co_return std::nullopt;
    auto downloading = s->client->download(ref->url, ref->size);
    std::vector<std::uint8_t> bytes = co_await std::move(downloading);
    auto baking = s->bake(std::move(bytes), normalized);
    const std::vector<std::uint8_t> ktx = co_await std::move(baking);
    fs::create_directories(folder);
    writeWhole(file, ktx);
    co_return file;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  showcasePolyHavenEnvStoreLog().info("[showcase] sky " + assetId + ": " + *failure);
  co_return std::nullopt;
}

QCoro::Task<std::optional<fs::path>> runSky(std::shared_ptr<ShowcaseSkyStore::State> s, std::string assetId,
                                            bool normalized, std::string key) {
  auto baking = bakeSky(s, assetId, normalized, key);
  std::optional<fs::path> file = co_await std::move(baking);
  // Reached after failures as well, since `bakeSky` turns exceptions into an empty result.
  s->inFlight.erase(key);
  co_return file;
}

}  // namespace

std::string showcasePolyHavenEnvId(const std::string& assetId) { return "ph:" + assetId; }

bool isShowcasePolyHavenEnv(const std::string& id) { return id.rfind("ph:", 0) == 0; }

// Cuts by length and does not look at the prefix: "xyabc" gives "bc". Ids under three characters
// give an empty string, where `substr(3)` would throw.
std::string showcasePolyHavenAssetIdOf(const std::string& id) { return id.size() >= 3 ? id.substr(3) : std::string(); }

std::string showcasePolyHavenNameOf(const std::string& assetId) {
  const QStringList parts = QString::fromStdString(assetId).split('_', Qt::SkipEmptyParts);
  QStringList words;
  // Only the first letter of each word changes, so "aBc_dEF" becomes "ABc DEF".
  for (const QString& p : parts) words << (p.left(1).toUpper() + p.mid(1));
  return words.join(' ').toStdString();
}

std::array<double, 3> showcaseKeyTravel(const std::array<double, 3>& d) {
  double x = d[0], y = d[1], z = d[2];
  // Rounding can push a unit vector's y slightly past 1, for which asin would return NaN; the
  // clamp prevents that.
  const double e = std::asin(std::clamp(y, -1.0, 1.0));
  if (e < kMinElevation) {
    // The horizontal part is scaled to length cos 35° and keeps its compass direction: {1, 0, 0}
    // becomes about {0.819, 0.574, 0} before the sign flip. The floor of 1e-9 avoids dividing by
    // zero for a light pointing straight down, where x and z stay 0.
    const double h = std::max(x * x + z * z, 1e-9);
    x = x / std::sqrt(h) * std::cos(kMinElevation);
    z = z / std::sqrt(h) * std::cos(kMinElevation);
    y = std::sin(kMinElevation);
  }
  // The input points towards the light; the result points the way the light travels, hence the
  // negation.
  return {-x, -y, -z};
}

ShowcaseCatalogEntry ShowcasePolyHavenEnvRecord::entry() const {
  const double d = std::clamp(directional, 0.0, 1.0);
  const double m = std::max({keyColor[0], keyColor[1], keyColor[2]});
  // Colours are scaled so that the strongest channel becomes 255. A black key would divide by
  // zero, so it is divided by 1 and stays black.
  const double div = m > 0 ? m : 1;
  auto channel = [&](double c) {
    // {0.5, 1, 0.25} gives 127.5, 255 and 63.75, rounded to 128, 255 and 64, so the packed colour
    // is 0xFF80FF40. The clamp keeps a negative channel from spilling into its neighbours' bits.
    return static_cast<std::uint32_t>(std::clamp(std::lround(c / div * 255), 0L, 255L));
  };
  ShowcaseCatalogEntry e;
  e.id = envId();
  e.kind = ShowcaseAssetKind::environment;
  e.label = name;
  e.format = "ktx";
  e.intensity = 30000;
  e.rotation = 0;
  e.backdropGain = 2.022;
  ShowcaseKeyLight key;
  key.direction = ShowcaseVector3{keyTravel[0], keyTravel[1], keyTravel[2]};
  // A more directional sky gets a stronger, harder key: intensity runs from 25000 to 70000 while
  // softness falls from 14 to 5. At d = 0.5 they are 47500 and 9.5.
  key.intensity = 25000 + 45000 * d;
  key.softness = 14 - 9 * d;
  key.color = 0xFF000000u | channel(keyColor[0]) << 16 | channel(keyColor[1]) << 8 | channel(keyColor[2]);
  e.keyLight = key;
  return e;
}

json ShowcasePolyHavenEnvRecord::toJson() const {
  return json{{"assetId", assetId}, {"name", name},     {"keyTravel", keyTravel}, {"keyColor", keyColor},
              {"directional", directional}, {"author", author}, {"bake", bake}};
}

std::optional<ShowcasePolyHavenEnvRecord> ShowcasePolyHavenEnvRecord::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("assetId");
  if (id == j.end() || !id->is_string()) return std::nullopt;
  ShowcasePolyHavenEnvRecord r;
  r.assetId = id->get<std::string>();
  // Set before the lookup, so a record without a text "name" is labelled with its asset id.
  r.name = r.assetId;
  if (auto n = j.find("name"); n != j.end() && n->is_string()) r.name = n->get<std::string>();
  if (auto t = triple(j, "keyTravel")) r.keyTravel = *t;
  if (auto c = triple(j, "keyColor")) r.keyColor = *c;
  if (auto d = j.find("directional"); d != j.end() && d->is_number()) r.directional = d->get<double>();
  if (auto a = j.find("author"); a != j.end() && a->is_string()) r.author = a->get<std::string>();
  // Read as a double first, so 2 and 2.0 both count as version 2. When absent it stays 1, which
  // makes `installEnv` bake again.
  if (auto b = j.find("bake"); b != j.end() && b->is_number()) r.bake = static_cast<int>(b->get<double>());
  return r;
}

ShowcasePolyHavenEnvStore::ShowcasePolyHavenEnvStore(std::shared_ptr<PolyHavenClient> client, ShowcaseFolder folder,
                                                     Bake bake)
    : state_(std::make_shared<State>()) {
  state_->client = std::move(client);
  // An empty function selects the default, so tests can replace the folder and the bake
  // independently of each other.
  state_->folder = folder ? std::move(folder) : dataFolder("showcase/ibl_ph");
  state_->bake = bake ? std::move(bake) : [](std::vector<std::uint8_t> bytes) -> QCoro::Task<hdri::ShowcaseIblBake> {
    return runIsolated([bytes = std::move(bytes)] { return hdri::bakeShowcaseIbl(bytes); }, "showcase ibl bake");
  };
}

QCoro::Task<ShowcaseAssetResult> ShowcasePolyHavenEnvStore::ensure(std::string envId,
                                                                   std::optional<PolyHavenAsset> asset) {
  const std::string id = showcasePolyHavenAssetIdOf(envId);
  // Environment ids come from documents and tools: only a plain asset id names files.
  if (!isSafePolyHavenId(id)) {
    showcasePolyHavenEnvStoreLog().info("[showcase] poly haven env " + id + " refused: not a plain asset id");
    co_return ShowcaseAssetResult{ShowcaseAssetNotFound{}};
  }
  // Work goes through this copy of the state from here on, so nothing after the await below
  // touches the store itself.
  auto s = state_;
  toolkit::SharedFuture<ShowcaseAssetResult> run;
  if (auto it = s->inFlight.find(id); it != s->inFlight.end()) {
    // A caller that joins a run gets that run's result, and its own `asset` is not used: name and
    // authors come from the request that started it.
    run = it->second;
  } else {
    run = toolkit::SharedFuture<ShowcaseAssetResult>::start(runEnv(s, id, std::move(asset)));
    // A run that finished without suspending has already passed its erase in `runEnv`. Storing it
    // now would leave an entry that nothing removes, and later calls would get the old result
    // instead of checking the disk.
    if (!run.isReady()) s->inFlight[id] = run;
  }
  auto waiting = run.get();
  ShowcaseAssetResult result = co_await std::move(waiting);
  co_return result;
}

QCoro::Task<std::vector<ShowcasePolyHavenEnvRecord>> ShowcasePolyHavenEnvStore::list() {
  auto s = state_;
  auto locating = s->folder();
  const fs::path folder = co_await std::move(locating);
  std::vector<ShowcasePolyHavenEnvRecord> out;
  std::error_code ec;
  // Before the first install the folder does not exist, which counts as an empty list.
  if (!fs::is_directory(folder, ec)) co_return out;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // The length test must come first: `size() - 5` is unsigned and would wrap for shorter names,
    // making `compare` throw.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    files.emplace_back(e.last_write_time(ec), e.path());
  }
  // Greater time first puts the newest on top; files with equal times keep the order in which the
  // directory listed them.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [time, path] : files) {
    // Unreadable records are logged by `readRecord` and left out, so one damaged file does not
    // hide the others.
    if (auto r = readRecord(path)) out.push_back(std::move(*r));
  }
  co_return out;
}

ShowcaseSkyStore::ShowcaseSkyStore(std::shared_ptr<PolyHavenClient> client, ShowcaseFolder folder, Bake bake)
    : state_(std::make_shared<State>()) {
  state_->client = std::move(client);
  state_->folder = folder ? std::move(folder) : dataFolder("showcase/sky");
  state_->bake = bake ? std::move(bake)
                      : [](std::vector<std::uint8_t> bytes, bool normalized) -> QCoro::Task<std::vector<std::uint8_t>> {
    return runIsolated(
        [bytes = std::move(bytes), normalized] {
          // The raw variant passes neither a clamp factor nor a target, so the two variants of one
          // asset give different cube maps and need separate keys.
          return normalized ? hdri::bakeShowcaseSky(bytes, hdri::kSunClampFactor, hdri::kTargetDcLuminance)
                            : hdri::bakeShowcaseSky(bytes, std::nullopt, std::nullopt);
        },
        "showcase sky bake");
  };
}

// Serves as both the in-flight key and the file name without ".ktx". Raising `kSkyVersion` changes
// the names, so files of the earlier version are no longer picked up.
std::string ShowcaseSkyStore::keyOf(const std::string& assetId, bool normalized) {
  return assetId + "." + (normalized ? "n" : "r") + ".v" + std::to_string(kSkyVersion);
}

QCoro::Task<std::optional<fs::path>> ShowcaseSkyStore::ensure(std::string assetId, bool normalized) {
  if (!isSafePolyHavenId(assetId)) {
    showcasePolyHavenEnvStoreLog().info("[showcase] sky " + assetId + ": not a plain asset id");
    co_return std::nullopt;
  }
  auto s = state_;
  const std::string key = keyOf(assetId, normalized);
  toolkit::SharedFuture<std::optional<fs::path>> run;
  // The key includes the variant, so a raw and a normalised request for one asset run side by
  // side, each with its own download.
  if (auto it = s->inFlight.find(key); it != s->inFlight.end()) {
    run = it->second;
  } else {
    run = toolkit::SharedFuture<std::optional<fs::path>>::start(runSky(s, assetId, normalized, key));
    // As in the environment store, a run that is already complete must not be stored, because its
    // erase has passed.
    if (!run.isReady()) s->inFlight[key] = run;
  }
  auto waiting = run.get();
  std::optional<fs::path> file = co_await std::move(waiting);
  co_return file;
}

}  // namespace kestrune
