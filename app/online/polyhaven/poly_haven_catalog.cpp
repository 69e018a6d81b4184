/*
 * Delivers the HDRI listing from the cheapest source that will do: process memory, then a fresh
 * cache file, then the network, with a stale file as the fallback. Whatever is delivered is also
 * put in memory, so later calls skip both file and clock. The rest is independent of that path:
 * category counts, filtering, and a notifier whose setters each replace the filter state with a
 * changed copy.
 */
#include "app/online/polyhaven/poly_haven_catalog.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <map>

#include "app/core/json_file_store.h"
#include "app/core/log.h"

namespace kestrune {

using nlohmann::json;

namespace {

const Log& log() {
  static const Log l("polyhaven");
  return l;
}

std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Entries do not expire: once a listing is here it is served until the process ends or
// resetForTesting() clears it.
std::map<PolyHavenAssetType, std::vector<PolyHavenAsset>>& held() {
  static std::map<PolyHavenAssetType, std::vector<PolyHavenAsset>> listings;
  return listings;
}

std::function<JsonFileStore&(const std::string&)>& storeOverride() {
  static std::function<JsonFileStore&(const std::string&)> f;
  return f;
}

JsonFileStore& storeOf(PolyHavenAssetType type) {
  const std::string word = polyHavenListingKey(type);
  if (storeOverride()) return storeOverride()(word);
  return known_stores::polyHavenListing(word);
}

struct Cache {
  std::vector<PolyHavenAsset> assets;
  std::optional<std::int64_t> fetchedAt;
};

// Gives nothing when the file is missing, has the wrong shape or holds no assets. A listing
// without a numeric date is still returned, but without an age it can serve only as the fallback.
std::optional<Cache> cacheOf(const std::optional<json>& file) {
  if (!file || !file->is_object()) return std::nullopt;
  auto assets = file->find("assets");
  if (assets == file->end() || !assets->is_object()) return std::nullopt;
  Cache cache;
  try {
    cache.assets = polyHavenAssetsOf(*assets);
  } catch (const PolyHavenException&) {
    return std::nullopt;  // a row of the wrong shape: the file is not one we wrote
  }
  if (cache.assets.empty()) return std::nullopt;
  if (auto at = file->find("fetchedAt"); at != file->end() && at->is_number()) {
    cache.fetchedAt = static_cast<std::int64_t>(at->get<double>());
  }
  return cache;
}

// `fetch` is taken by value so that it lives in the coroutine across the waits; it is called only
// when neither memory nor a fresh file can answer.
QCoro::Task<std::vector<PolyHavenAsset>> listing(PolyHavenAssetType type,
                                                 std::function<QCoro::Task<std::vector<PolyHavenAsset>>()> fetch) {
  if (auto it = held().find(type); it != held().end()) {
    std::vector<PolyHavenAsset> copy = it->second;  // the coroutine library moves what it is given
    co_return copy;
  }
  JsonFileStore& store = storeOf(type);
  auto reading = store.read();
  const JsonStoreReadResult read = co_await std::move(reading);
  const std::optional<Cache> cache = cacheOf(read.json);
  // Taken before the request, so the stored age also covers the time the download took.
  const std::int64_t now = PolyHavenCatalog::debugNow();
  // The limit itself is already stale: a file dated 1000 is fresh up to 259200999 and refreshed
  // from 259201000 on.
  if (cache && cache->fetchedAt && now < *cache->fetchedAt + PolyHavenCatalog::kFreshForMs) {
    held()[type] = cache->assets;
    co_return cache->assets;
  }
  std::vector<PolyHavenAsset> fresh;
  std::optional<std::string> failure;
  try {
    auto fetching = fetch();
    fresh = co_await std::move(fetching);
  } catch (const std::exception& e) {
    failure = e.what();
    // Nothing to fall back on, so the caller gets the error. Memory stays empty and the next call
    // tries again.
    if (!cache) throw;
  }
  if (failure) {
    log().info("PolyHavenCatalog: serving the cached listing (" + *failure + ")");
    // The stale listing is held as well, so after one failed refresh this process makes no further
    // attempt. The file keeps its old date and is stale again at the next start.
    held()[type] = cache->assets;
    co_return cache->assets;
  }
  // When the read did not resolve, the file on disk is left as it is; the fresh listing is still
  // held and returned.
  if (read.resolved) {
    json rows = json::object();
    // Rows are keyed by id, the same shape cacheOf() reads back.
    for (const auto& a : fresh) rows[a.id] = a.toRowJson();
    try {
      auto writing = store.write(json{{"fetchedAt", now}, {"assets", std::move(rows)}});
      co_await std::move(writing);
    } catch (const std::exception& e) {
      // A failed write costs only the cache, so it is logged and the listing is still delivered.
      log().debug("PolyHavenCatalog: the listing cache was not written (" + std::string(e.what()) + ")");
    }
  }
  // Copied before the return, which moves `fresh` out.
  held()[type] = fresh;
  co_return fresh;
}

}  // namespace

std::function<std::int64_t()> PolyHavenCatalog::debugNow = systemNow;

QCoro::Task<std::vector<PolyHavenAsset>> PolyHavenCatalog::hdris(std::shared_ptr<PolyHavenClient> client) {
  // The lambda shares ownership of the client for as long as the fetch may need it. A listing
  // already held is returned whichever client is passed.
  auto listed = listing(PolyHavenAssetType::hdri, [client]() { return client->listHdris(); });
  co_return co_await std::move(listed);
}

void PolyHavenCatalog::resetForTesting(std::function<JsonFileStore&(const std::string&)> storeOf) {
  held().clear();
  storeOverride() = std::move(storeOf);
  // The clock is reset too, so a test must set its own after this call.
  debugNow = systemNow;
}

TextureBrowserFilter TextureBrowserFilter::copyWith(std::optional<std::string> q, std::optional<std::string> c,
                                                    bool clearCategory, std::optional<PolyHavenResolution> r) const {
  TextureBrowserFilter next = *this;
  if (q) next.query = std::move(*q);
  // An absent category means "keep", so removing one needs the separate flag.
  if (clearCategory) {
    next.category.reset();
  } else if (c) {
    next.category = std::move(c);
  }
  if (r) next.resolution = *r;
  return next;
}

std::vector<std::pair<std::string, int>> textureCategories(const std::vector<PolyHavenAsset>& assets) {
  std::vector<std::pair<std::string, int>> counts;
  std::map<std::string, std::size_t> at;
  for (const auto& a : assets) {
    for (const auto& c : a.categories) {
      // On a new category the stored index is that of the entry appended next; on a known one
      // emplace changes nothing and the old index is used.
      auto [it, inserted] = at.emplace(c, counts.size());
      if (inserted) counts.emplace_back(c, 0);
      ++counts[it->second].second;
    }
  }
  // Stable, so equal counts keep the order in which the categories were first seen.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

std::vector<PolyHavenAsset> filterTextures(const std::vector<PolyHavenAsset>& assets, const TextureBrowserFilter& filter) {
  // " Studio " becomes "studio"; a query of blanks becomes empty and filters nothing.
  const std::string q = QString::fromStdString(filter.query).trimmed().toLower().toStdString();
  if (q.empty() && !filter.category) return assets;
  std::vector<PolyHavenAsset> out;
  for (const auto& a : assets) {
    // The category must match exactly, case included, and both conditions must hold when both are
    // set.
    if (filter.category &&
        std::find(a.categories.begin(), a.categories.end(), *filter.category) == a.categories.end()) {
      continue;
    }
    if (!q.empty() && a.searchText().find(q) == std::string::npos) continue;
    out.push_back(a);
  }
  return out;
}

void HdriBrowserFilterNotifier::setQuery(std::string query) { setState(state().copyWith(std::move(query))); }

void HdriBrowserFilterNotifier::toggleCategory(const std::string& category) {
  // An unset category equals no string, so the first toggle selects.
  if (state().category == category) {
    setState(state().copyWith(std::nullopt, std::nullopt, true));
  } else {
    setState(state().copyWith(std::nullopt, category));
  }
}

void HdriBrowserFilterNotifier::setResolution(PolyHavenResolution resolution) {
  // The earlier arguments are spelled out only to reach the last one; they keep query and
  // category.
  setState(state().copyWith(std::nullopt, std::nullopt, false, resolution));
}

}  // namespace kestrune
