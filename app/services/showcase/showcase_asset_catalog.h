#pragma once
// The showcase asset catalog: every device model, environment, backdrop and prop a
// showcase can use, keyed by asset id in file order.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "app/services/showcase/showcase_catalog_types.h"

namespace kestrune {

class AssetBundle;

// The cache folder of an asset kind: "ibl" for environments, "models" for the rest.
const char* showcaseAssetKindLeaf(ShowcaseAssetKind kind);

class ShowcaseAssetCatalog {
 public:
  ShowcaseAssetCatalog() = default;
  // Each entry is stored under its id; a repeated id replaces the earlier entry in place.
  explicit ShowcaseAssetCatalog(const std::vector<ShowcaseCatalogEntry>& entries);

  // The catalog shipped as "assets/appicon_showcase/catalog.json". It is part of the
  // application, so a missing or unreadable file throws std::runtime_error.
  static QCoro::Task<ShowcaseAssetCatalog> bundled(std::shared_ptr<const AssetBundle> bundle);
  // Unreadable JSON text gives none; any readable text gives a catalog (maybe empty).
  static std::optional<ShowcaseAssetCatalog> parse(const std::string& text);
  static ShowcaseAssetCatalog fromJson(const nlohmann::ordered_json& value);

  // Served rows replace or extend these; the built-in "macbook_pro" and
  // "prop_split_basalt" rows are never replaced.
  ShowcaseAssetCatalog overlaidWith(const ShowcaseAssetCatalog& served) const;
  std::vector<ShowcaseCatalogEntry> ofKind(ShowcaseAssetKind kind) const;
  const ShowcaseCatalogEntry* operator[](const std::string& id) const;
  std::vector<ShowcaseCatalogEntry> devicesForEdition() const;
  const std::vector<ShowcaseCatalogEntry>& entries() const { return entries_; }

  bool operator==(const ShowcaseAssetCatalog&) const = default;

 private:
  std::vector<ShowcaseCatalogEntry> entries_;
};

}  // namespace kestrune
