/*
 * Reads the test catalog from disk on first use, then hands out shared references to it and its
 * entries by id.
 */
#pragma once
// The small fixture catalog the stage, fold and prop tests share.
#include <fstream>
#include <sstream>
#include <string>

#include "app/services/showcase/showcase_asset_catalog.h"

namespace kestrune::testing_fixture {

inline const ShowcaseAssetCatalog& fixtureCatalog() {
  static const ShowcaseAssetCatalog catalog = [] {
    std::ifstream in(std::string(VELLICOR_TESTDATA_DIR) + "/assets/appicon_showcase/catalog.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ShowcaseAssetCatalog::parse(ss.str()).value_or(ShowcaseAssetCatalog{});
  }();
  return catalog;
}

inline const ShowcaseCatalogEntry& fixtureEntry(const std::string& id) {
  // Static, so the reference returned for an unknown id stays valid after the call.
  static const ShowcaseCatalogEntry none{};
  const auto* e = fixtureCatalog()[id];
  return e ? *e : none;
}

}  // namespace kestrune::testing_fixture
