/*
 * Gives element tests a scripted source of records and a real local server for downloads.
 * ElementsTest points the backend settings at its server for the length of one test, and served()
 * registers an asset there and returns the matching record. A test puts such records into
 * FakeElementSource::rows and may spoil a field first to provoke a failure.
 */
#pragma once
// Element tests: a temporary data folder, a loopback server for the backend and the asset
// downloads, and a catalog source that counts its requests.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/sha256.h"
#include "app/core/storage_test_support.h"
#include "app/online/account/backend_config.h"
#include "app/services/elements/element_catalog_source.h"
#include "toolkit/testing/loopback_http_server.h"

namespace kestrune::testing {

class FakeElementSource : public ElementCatalogSource {
 public:
  QCoro::Task<std::vector<ElementAssetInfo>> get(std::vector<std::string> ids) override {
    // Noted before the offline check, so requests that fail are recorded too.
    asked.push_back(ids);
    if (offline) throw std::runtime_error("Network error: Connection refused");
    std::vector<ElementAssetInfo> out;
    for (const std::string& id : ids) {
      for (const ElementAssetInfo& r : rows) {
        // With answerAnyId every row is returned for each id, which lets a test supply a record
        // whose id was not asked for.
        if (r.id == id || answerAnyId) out.push_back(r);
      }
    }
    co_return out;
  }

  std::vector<ElementAssetInfo> rows;
  std::vector<std::vector<std::string>> asked;
  bool offline = false;
  bool answerAnyId = false;
};

class ElementsTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    setBackendSettingsForTesting(BackendSettings{server.url("/api"), "0123456789abcdef0123456789abcdef01234567", "", ""});
  }
  void TearDown() override {
    // Drops the override so that this server's address does not outlast the test.
    setBackendSettingsForTesting(std::nullopt);
    StorageTest::TearDown();
  }

  // An image element whose asset the server serves at /files/<id>.png.
  ElementAssetInfo served(const std::string& id, const std::string& bytes, ElementKind kind = ElementKind::image,
                          const std::string& format = "png") {
    // The path and content type stay PNG even when `format` says otherwise; only the record
    // carries the format.
    server.route("GET", "/files/" + id + ".png", toolkit::testing::ScriptedResponse{.body = bytes, .contentType = "image/png"});
    ElementAssetInfo info;
    info.id = id;
    info.kind = kind;
    // Digest and size are taken from the very bytes served, so an unchanged record passes
    // verification.
    info.asset = ElementBlob{server.url("/files/" + id + ".png"), Sha256::hexOf(bytes), static_cast<std::int64_t>(bytes.size())};
    info.format = format;
    info.width = 2;
    info.height = 2;
    return info;
  }

  toolkit::testing::LoopbackHttpServer server;
};

}  // namespace kestrune::testing
