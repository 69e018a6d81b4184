#pragma once
// The HDRI listing of the public library, cached in "polyhaven/hdris.json" and held in memory
// for the process: a cache younger than 72 hours is used as it is; an older one is refreshed
// and served again when the refresh fails. Also the category counts, the text filter and
// the filter state of the HDRI browser.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/online/polyhaven/poly_haven_client.h"
#include "toolkit/state/state_notifier.h"

namespace kestrune {

class JsonFileStore;

class PolyHavenCatalog {
 public:
  static constexpr std::int64_t kFreshForMs = 259200000;  // 72 hours

  static QCoro::Task<std::vector<PolyHavenAsset>> hdris(std::shared_ptr<PolyHavenClient> client);

  // The clock of the cache ages, milliseconds since the epoch (the system clock unless set).
  static std::function<std::int64_t()> debugNow;

  // Tests: forgets the listings held in memory and takes the cache stores from `storeOf`
  // (the application's stores when empty).
  static void resetForTesting(std::function<JsonFileStore&(const std::string& typeWord)> storeOf = {});
};

struct TextureBrowserFilter {
  std::string query;
  std::optional<std::string> category;
  PolyHavenResolution resolution = PolyHavenResolution::r2k;

  bool operator==(const TextureBrowserFilter&) const = default;
  // Fields not given are kept; `clearCategory` wins over a given category.
  TextureBrowserFilter copyWith(std::optional<std::string> query = std::nullopt,
                                std::optional<std::string> category = std::nullopt, bool clearCategory = false,
                                std::optional<PolyHavenResolution> resolution = std::nullopt) const;
};

// (category, count) over all assets, most frequent first.
std::vector<std::pair<std::string, int>> textureCategories(const std::vector<PolyHavenAsset>& assets);
// The assets in the category (when set) whose search text holds the trimmed, lower-case query.
std::vector<PolyHavenAsset> filterTextures(const std::vector<PolyHavenAsset>& assets, const TextureBrowserFilter& filter);

class HdriBrowserFilterNotifier : public toolkit::StateNotifier<TextureBrowserFilter> {
 public:
  HdriBrowserFilterNotifier() : toolkit::StateNotifier<TextureBrowserFilter>(TextureBrowserFilter{}) {}
  void setQuery(std::string query);
  // Clears the category when it is `category`, else selects it.
  void toggleCategory(const std::string& category);
  void setResolution(PolyHavenResolution resolution);
};

}  // namespace kestrune
