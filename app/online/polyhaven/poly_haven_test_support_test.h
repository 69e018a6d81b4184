/*
 * Runs each test with a client pointed at the loopback server and a catalog that takes its stores
 * from the fixture's own map. Set-up goes from the base folder to the catalog to the client, and
 * tear-down takes them back in reverse. The function handed to the catalog captures the fixture,
 * so the catalog is reset before the fixture is destroyed.
 */
#pragma once
// A temporary data folder, a loopback stand-in of the HDRI library's API and a client of it.
#include <map>
#include <memory>
#include <string>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/online/polyhaven/poly_haven_catalog.h"
#include "app/online/polyhaven/poly_haven_client.h"
#include "toolkit/testing/loopback_http_server.h"

namespace kestrune::testing {

using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::ScriptedResponse;

class PolyHavenTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Stores are made on first request and owned by the map, so asking twice for one word gives
    // the same store. The word "x" gets a store made with "x.json".
    PolyHavenCatalog::resetForTesting([this](const std::string& word) -> JsonFileStore& {
      auto& slot = stores_[word];
      if (!slot) slot = std::make_unique<JsonFileStore>("polyhaven", word + ".json");
      return *slot;
    });
    client_ = makeClient();
  }
  void TearDown() override {
    client_.reset();
    PolyHavenCatalog::resetForTesting();
    StorageTest::TearDown();
  }

  std::shared_ptr<PolyHavenClient> makeClient(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    PolyHavenClient::Options o;
    o.apiBase = server_.baseUrl();
    o.siteUrl = "https://example.test";
    o.requestTimeout = timeout;
    o.downloadTimeout = timeout;
    return std::make_shared<PolyHavenClient>("2.5.0", o);
  }

  // A file list with HDR files at these resolutions, each at "/dl/<id>_<res>.hdr".
  std::string fileList(const std::string& id, const std::vector<std::string>& resolutions) const {
    // Starting from an object keeps "hdri" as {} rather than null when no resolutions are given.
    nlohmann::json hdri = nlohmann::json::object();
    for (const auto& r : resolutions) {
      hdri[r] = {{"hdr", {{"url", server_.url("/dl/" + id + "_" + r + ".hdr")}, {"size", 10}, {"md5", "x"}}},
                 {"exr", {{"url", server_.url("/dl/" + id + "_" + r + ".exr")}}}};
    }
    return nlohmann::json{{"hdri", hdri}, {"tonemapped", {{"url", "x"}}}}.dump();
  }

  LoopbackHttpServer server_;
  std::shared_ptr<PolyHavenClient> client_;
  std::map<std::string, std::unique_ptr<JsonFileStore>> stores_;
};

}  // namespace kestrune::testing
