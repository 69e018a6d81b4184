#pragma once
// The client of the public HDRI library's HTTP API: listings of its assets, the file list of
// one asset and downloads, with the records read from its answers. Every failure is a
// PolyHavenException.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/material/poly_haven_attribution.h"

class QNetworkAccessManager;

namespace kestrune {

enum class PolyHavenAssetType { hdri, texture, model };
// 0, 1, 2 in the API; "hdris", "textures", "models" as listing keys.
int polyHavenTypeNumber(PolyHavenAssetType type);
std::string polyHavenListingKey(PolyHavenAssetType type);

enum class PolyHavenResolution { r1k, r2k, r4k };
// "1k", "2k", "4k".
std::string polyHavenResolutionText(PolyHavenResolution resolution);
std::optional<PolyHavenResolution> polyHavenResolutionFromText(const std::string& text);

// Ids become folder and file names and URL paths: only one plain segment of letters, digits,
// "_" and "-", at most 128 characters, is taken.
bool isSafePolyHavenId(const std::string& id);

class PolyHavenException : public std::runtime_error {
 public:
  // `unreachable`: no answer arrived (a connection failure or a time-out).
  explicit PolyHavenException(const std::string& message, bool unreachable = false)
      : std::runtime_error(message), unreachable_(unreachable) {}
  bool unreachable() const { return unreachable_; }
  std::string toString() const { return std::string("PolyHavenException: ") + what(); }

 private:
  bool unreachable_;
};

struct PolyHavenAsset {
  std::string id;
  std::string name;
  PolyHavenAssetType type = PolyHavenAssetType::hdri;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::vector<std::string> authors;
  std::string thumbnail;
  std::int64_t largestResolution = 0;
  std::int64_t downloadCount = 0;
  std::int64_t polycount = 0;

  // Field by field (the search text follows from the fields).
  bool operator==(const PolyHavenAsset& o) const {
    return id == o.id && name == o.name && type == o.type && categories == o.categories && tags == o.tags &&
           authors == o.authors && thumbnail == o.thumbnail && largestResolution == o.largestResolution &&
           downloadCount == o.downloadCount && polycount == o.polycount;
  }

  // Lower case: the id, the name, the tags and the categories, joined by blanks.
  const std::string& searchText() const;
  PolyHavenAttribution attribution() const;
  // The row in the API's own shape (as the listing caches keep it).
  nlohmann::json toRowJson() const;

  // One listing row; nothing for a row without a name or a known type, or whose id cannot
  // be used. A field of the wrong type throws "Poly Haven sent something unreadable".
  static std::optional<PolyHavenAsset> fromJson(const std::string& id, const nlohmann::json& row);

 private:
  mutable std::optional<std::string> searchText_;
};

// The assets of a listing object, most downloaded first (rows that give nothing skipped).
std::vector<PolyHavenAsset> polyHavenAssetsOf(const nlohmann::json& listing);

struct PolyHavenFileRef {
  std::string url;
  std::int64_t size = 0;  // bytes, as the file list gives them; 0 when it gives none
  bool operator==(const PolyHavenFileRef&) const = default;
};

class PolyHavenClient {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{30000};
  static constexpr std::chrono::milliseconds kDownloadTimeout{90000};
  // No download is larger than this, whatever its file list says; one whose list gives its
  // size may be larger than it by kDownloadMarginBytes or an eighth, whichever is more.
  static constexpr std::int64_t kMaxDownloadBytes = std::int64_t{256} << 20;
  static constexpr std::int64_t kDownloadMarginBytes = std::int64_t{1} << 20;

  struct Options {
    // Empty: the settings' API address and product site.
    std::string apiBase;
    std::optional<std::string> siteUrl;
    std::shared_ptr<QNetworkAccessManager> http;  // null: a client of its own
    std::chrono::milliseconds requestTimeout = kRequestTimeout;
    std::chrono::milliseconds downloadTimeout = kDownloadTimeout;
    std::int64_t maxDownloadBytes = kMaxDownloadBytes;
  };

  explicit PolyHavenClient(std::string appVersion);
  PolyHavenClient(std::string appVersion, Options options);
  ~PolyHavenClient();
  PolyHavenClient(const PolyHavenClient&) = delete;
  PolyHavenClient& operator=(const PolyHavenClient&) = delete;

  // "Kestrune/<version> (<site>)", without the parentheses while no site is set.
  const std::string& userAgent() const { return userAgent_; }
  const std::string& apiBase() const { return apiBase_; }

  QCoro::Task<std::vector<PolyHavenAsset>> listHdris();
  // The HDR file of the asset at `resolution`, else at the other resolutions (largest
  // first); nothing when it has none (or the id is not one the API can have).
  QCoro::Task<std::optional<PolyHavenFileRef>> hdriFile(std::string assetId, PolyHavenResolution resolution);
  // Only https addresses (or http to this machine) are fetched. The body is streamed to a
  // temporary file as it arrives, not gathered in memory, and refused once it passes its cap
  // (the listed size, when given, plus a margin; never more than maxDownloadBytes); the
  // bytes are read back from the file when it is whole.
  QCoro::Task<std::vector<std::uint8_t>> download(std::string url, std::int64_t listedBytes = 0);

  // Ends the client: pending requests are aborted and later ones fail.
  void dispose();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::string apiBase_;
  std::string userAgent_;
  std::chrono::milliseconds requestTimeout_;
  std::chrono::milliseconds downloadTimeout_;
  std::int64_t maxDownloadBytes_;
};

}  // namespace kestrune
