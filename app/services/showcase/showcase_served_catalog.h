#pragma once
// The served catalog: showcase rows the backend adds or changes without a new release,
// cached in "showcase/served_catalog.json" so a start without network still sees them,
// refreshed once per instance through the cloud function "showcaseCatalog" with only the
// changes since the cached version. The application's catalog is the built-in one with
// the cached rows laid over it.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "toolkit/async/shared_future.h"

namespace kestrune {

class ParseClient;

// Rows as the backend or the cache holds them: asset id -> row object.
struct ShowcaseServedRows {
  nlohmann::ordered_json assets = nlohmann::ordered_json::object();
  std::int64_t version = 0;
  bool operator==(const ShowcaseServedRows&) const = default;
};

class ShowcaseCatalogDoor {
 public:
  virtual ~ShowcaseCatalogDoor() = default;
  // The rows changed since `since`, or none when nothing changed or the answer is unusable.
  // Fails when the backend cannot be asked.
  virtual QCoro::Task<std::optional<ShowcaseServedRows>> fetch(std::int64_t since) = 0;
};

class ParseShowcaseCatalogDoor final : public ShowcaseCatalogDoor {
 public:
  explicit ParseShowcaseCatalogDoor(std::shared_ptr<ParseClient> client) : client_(std::move(client)) {}
  QCoro::Task<std::optional<ShowcaseServedRows>> fetch(std::int64_t since) override;

 private:
  std::shared_ptr<ParseClient> client_;
};

class ShowcaseServedCatalog {
 public:
  using BundledLoader = std::function<QCoro::Task<ShowcaseAssetCatalog>()>;
  using CacheFile = std::function<QCoro::Task<std::filesystem::path>()>;

  // Without a loader the catalog of the application's asset bundle is used; without a
  // cache-file function, "served_catalog.json" in the data folder's "showcase" folder.
  explicit ShowcaseServedCatalog(std::shared_ptr<ShowcaseCatalogDoor> door, BundledLoader bundled = {},
                                 CacheFile cacheFile = {});

  // The built-in catalog with the cached rows laid over it.
  QCoro::Task<ShowcaseAssetCatalog> load();
  // The one refresh of this instance, started by the first call; true when a new cache
  // file was written. Never fails.
  QCoro::Task<bool> refreshOnce();
  bool refreshStarted() const { return refresh_.valid(); }

  // The cache, or none (missing, unreadable or malformed; the last two are logged).
  QCoro::Task<std::optional<ShowcaseServedRows>> _read();
  QCoro::Task<bool> _fetch();

  static std::filesystem::path cacheFileIn(const std::filesystem::path& dataFolder);

  // What a running refresh holds on to, so it may outlive this object.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  toolkit::SharedFuture<bool> refresh_;
};

// The cached rows with the answered ones laid over them: an answered id replaces its row
// in place, a new id is appended.
nlohmann::ordered_json showcaseMergedRows(const nlohmann::ordered_json& cached, const nlohmann::ordered_json& answered);

}  // namespace kestrune
