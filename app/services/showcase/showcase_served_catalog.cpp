/*
 * Serves a showcase catalog made of the built-in one with cached backend rows laid over it, and
 * brings that cache up to date. Loading reads the built-in catalog and then the cache file,
 * without asking the backend. A refresh reads the same file for its version, asks the door for
 * rows changed since then, merges them and replaces the file, so the new rows show at the next
 * load. Both paths work on a shared state block that their coroutines hold themselves. Failures
 * while reading the cache or refreshing are logged and turned into "none" or false.
 */
#include "app/services/showcase/showcase_served_catalog.h"

#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/core/file_io.h"
#include "app/core/json_bounded.h"
#include "app/core/log.h"
#include "app/online/account/parse_client.h"

namespace kestrune {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const Log& showcaseServedCatalogLog() {
  static const Log l("showcase");
  return l;
}

bool isInteger(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace

QCoro::Task<std::optional<ShowcaseServedRows>> ParseShowcaseCatalogDoor::fetch(std::int64_t since) {
  nlohmann::json params = nlohmann::json::object();
  params["since"] = since;
  auto calling = client_->callFunction(std::string("showcaseCatalog"), std::move(params));
  const nlohmann::json result = co_await std::move(calling);
  // Only a boolean true ends the fetch here. An answer with "unchanged": "yes" goes on and is
  // judged by its version and assets.
  if (const auto unchanged = result.find("unchanged");
      unchanged != result.end() && unchanged->is_boolean() && unchanged->get<bool>()) {
    co_return std::nullopt;
  }
  const auto version = result.find("version");
  const auto assets = result.find("assets");
  if (version == result.end() || !(version->is_number_integer() || version->is_number_unsigned())) {
    co_return std::nullopt;
  }
  if (assets == result.end() || !assets->is_object()) co_return std::nullopt;
  ShowcaseServedRows rows;
  rows.version = version->get<std::int64_t>();
  rows.assets = toOrderedJson(*assets);  // the same members in the same order, without a text round trip
  co_return rows;
}

struct ShowcaseServedCatalog::Shared {
  std::shared_ptr<ShowcaseCatalogDoor> door;
  BundledLoader bundled;
  CacheFile cacheFile;
};

fs::path ShowcaseServedCatalog::cacheFileIn(const fs::path& dataFolder) {
  return dataFolder / "showcase" / "served_catalog.json";
}

ShowcaseServedCatalog::ShowcaseServedCatalog(std::shared_ptr<ShowcaseCatalogDoor> door, BundledLoader bundled,
                                             CacheFile cacheFile)
    : shared_(std::make_shared<Shared>()) {
  shared_->door = std::move(door);
  // An empty function selects the default, which does its lookup when it is called, not during
  // construction.
  shared_->bundled = bundled ? std::move(bundled) : BundledLoader([]() -> QCoro::Task<ShowcaseAssetCatalog> {
    auto loading = ShowcaseAssetCatalog::bundled(rootAssetBundle());
    co_return co_await std::move(loading);
  });
  shared_->cacheFile = cacheFile ? std::move(cacheFile) : CacheFile([]() -> QCoro::Task<fs::path> {
    auto resolving = AppDataDirectory::resolve();
    const fs::path data = co_await std::move(resolving);
    co_return cacheFileIn(data);
  });
}

namespace {

QCoro::Task<std::optional<ShowcaseServedRows>> readCache(ShowcaseServedCatalog::CacheFile cacheFile) {
  try {
    auto locating = cacheFile();
    const fs::path file = co_await std::move(locating);
    std::error_code ec;
    // With the error code, a failed existence check counts as a missing file instead of throwing.
    if (!fs::exists(file, ec)) co_return std::nullopt;
    const Json j = parseBoundedJson<Json>(storage_io::readFile(file));
    if (!j.is_object()) co_return std::nullopt;
    const auto version = j.find("version");
    const auto assets = j.find("assets");
    // A wrong shape, such as "version": "7" as text, counts as no cache, so the next refresh asks
    // from 0. This return logs nothing; only exceptions reach the log below.
    if (version == j.end() || !isInteger(*version) || assets == j.end() || !assets->is_object()) co_return std::nullopt;
    co_return ShowcaseServedRows{*assets, version->get<std::int64_t>()};
  } catch (const std::exception& e) {
    showcaseServedCatalogLog().debug(std::string("[showcase] served catalog unreadable - ") + e.what());
  }
  co_return std::nullopt;
}

void writeCache(const fs::path& file, const ShowcaseServedRows& rows) {
  Json out = Json::object();
  out["version"] = rows.version;
  out["assets"] = rows.assets;
  fs::create_directories(file.parent_path());
  fs::path tmp = file;
  tmp += ".tmp";
  // The full text goes to a neighbouring temporary file first, and the rename then puts it in
  // place, so a failed write leaves the previous cache as it was. Errors throw and are caught in
  // runFetch.
  storage_io::writeFileSynced(tmp, out.dump());
  fs::rename(tmp, file);
}

QCoro::Task<bool> runFetch(std::shared_ptr<ShowcaseServedCatalog::Shared> shared);

}  // namespace

QCoro::Task<std::optional<ShowcaseServedRows>> ShowcaseServedCatalog::_read() {
  auto reading = readCache(shared_->cacheFile);
  co_return co_await std::move(reading);
}

QCoro::Task<ShowcaseAssetCatalog> ShowcaseServedCatalog::load() {
  // The coroutine keeps its own reference, so it doesn't touch the object again after its first
  // wait.
  auto shared = shared_;
  auto loading = shared->bundled();
  ShowcaseAssetCatalog catalog = co_await std::move(loading);
  auto reading = readCache(shared->cacheFile);
  const std::optional<ShowcaseServedRows> cached = co_await std::move(reading);
  if (cached && !cached->assets.empty()) {
    Json form = Json::object();
    form["assets"] = cached->assets;
    catalog = catalog.overlaidWith(ShowcaseAssetCatalog::fromJson(form));
  }
  co_return catalog;
}

namespace {

QCoro::Task<bool> runFetch(std::shared_ptr<ShowcaseServedCatalog::Shared> shared) {
  try {
    auto reading = readCache(shared->cacheFile);
    const std::optional<ShowcaseServedRows> cached = co_await std::move(reading);
    const std::int64_t since = cached ? cached->version : 0;
    auto fetching = shared->door->fetch(since);
    const std::optional<ShowcaseServedRows> answer = co_await std::move(fetching);
    // Nothing is written here, so the cached version stays and a later refresh asks from it again.
    if (!answer || answer->assets.empty()) co_return false;
    // The answer holds only what changed since the cached version: the rows it leaves out
    // are still current, so they stay.
    ShowcaseServedRows next{cached ? showcaseMergedRows(cached->assets, answer->assets) : answer->assets,
                            answer->version};
    auto locating = shared->cacheFile();
    const fs::path file = co_await std::move(locating);
    writeCache(file, next);
    co_return true;
  } catch (const std::exception& e) {
    showcaseServedCatalogLog().debug(std::string("[showcase] served catalog not refreshed - ") + e.what());
  }
  co_return false;
}

}  // namespace

// Runs a fetch of its own on each call, outside the future that refreshOnce shares.
QCoro::Task<bool> ShowcaseServedCatalog::_fetch() {
  auto running = runFetch(shared_);
  co_return co_await std::move(running);
}

QCoro::Task<bool> ShowcaseServedCatalog::refreshOnce() {
  // The future is stored before the first wait, so a call made meanwhile joins the same run. A
  // false result is kept too: this instance doesn't try again.
  if (!refresh_.valid()) refresh_ = toolkit::SharedFuture<bool>::start(runFetch(shared_));
  auto refresh = refresh_;
  auto waiting = refresh.get();
  co_return co_await std::move(waiting);
}

Json showcaseMergedRows(const Json& cached, const Json& answered) {
  Json merged = cached.is_object() ? cached : Json::object();
  if (answered.is_object()) {
    // Rows are replaced whole, not field by field. Cached {b, a} with answered {a, c} gives b, the
    // new a, then c.
    for (auto it = answered.begin(); it != answered.end(); ++it) merged[it.key()] = it.value();
  }
  return merged;
}

}  // namespace kestrune
