#pragma once
// The showcase asset store: puts the file of a catalog asset (a GLB model or an
// environment's KTX file) on disk and answers where it is. Rows with an element id are
// downloaded once, checked against the digest and size the backend reports, and kept in
// "showcase/models" or "showcase/ibl"; "showcase/index.json" remembers the last good file
// of every asset for runs without network. Built-in models are copied from the
// application's assets instead. Older versions of an asset go when a new one arrives, and
// files the index does not name are evicted, oldest first, above a budget.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_asset_catalog.h"

namespace kestrune {

class AssetBundle;
class ParseClient;
class VerifiedBlobCache;

struct ShowcaseRemoteAsset {
  std::string url;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::int64_t bytes = 0;
  bool operator==(const ShowcaseRemoteAsset&) const = default;
};

class ShowcaseRemoteRows {
 public:
  virtual ~ShowcaseRemoteRows() = default;
  // Element id -> its downloadable file; fails when the backend cannot be asked.
  virtual QCoro::Task<std::map<std::string, ShowcaseRemoteAsset>> fetch(std::vector<std::string> elementIds) = 0;
};

class ParseShowcaseRemoteRows final : public ShowcaseRemoteRows {
 public:
  explicit ParseShowcaseRemoteRows(std::shared_ptr<ParseClient> client) : client_(std::move(client)) {}
  QCoro::Task<std::map<std::string, ShowcaseRemoteAsset>> fetch(std::vector<std::string> elementIds) override;

  // The usable rows of an "elementsGet" answer.
  static std::map<std::string, ShowcaseRemoteAsset> rowsOf(const nlohmann::json& answer);

 private:
  std::shared_ptr<ParseClient> client_;
};

struct ShowcaseAssetReady {
  std::filesystem::path file;
  ShowcaseCatalogEntry entry;
  bool operator==(const ShowcaseAssetReady&) const = default;
};
struct ShowcaseAssetNotFound {
  bool operator==(const ShowcaseAssetNotFound&) const = default;
};
struct ShowcaseAssetUnreachable {
  bool operator==(const ShowcaseAssetUnreachable&) const = default;
};
using ShowcaseAssetResult = std::variant<ShowcaseAssetReady, ShowcaseAssetNotFound, ShowcaseAssetUnreachable>;

class ShowcaseAssetStore {
 public:
  static constexpr std::int64_t kDownloadCap = 8388608;    // 8 MiB
  static constexpr std::int64_t kFolderBudget = 67108864;  // 64 MiB

  // Without a download cache, one named "showcase"; without a bundle, the application's.
  ShowcaseAssetStore(ShowcaseAssetCatalog catalog, std::shared_ptr<ShowcaseRemoteRows> remote,
                     std::shared_ptr<VerifiedBlobCache> downloads = nullptr,
                     std::shared_ptr<const AssetBundle> bundle = nullptr);
  ~ShowcaseAssetStore();

  // Never fails. While an ensure of the same id runs, callers share its result.
  QCoro::Task<ShowcaseAssetResult> ensure(std::string id);

  const ShowcaseAssetCatalog& catalog() const;
  std::size_t inFlightCount() const;

  // The name of a downloaded or copied file: id, "-", 12 digits of the digest, ".", format.
  static std::string fileNameOf(const std::string& id, const std::string& sha256, const std::string& format);
  // True for a file name of exactly that form for this id and format.
  static bool isVersionOf(const std::string& name, const std::string& id, const std::string& format);
  // Ids that may become part of a file name.
  static bool isSafeId(const std::string& id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

std::string toString(const ShowcaseAssetResult& result);

}  // namespace kestrune
