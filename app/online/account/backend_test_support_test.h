#pragma once
// A loopback backend for the tests of this folder: the REST base points at a scripted
// server, the UI language is Vietnamese with one translated failure text, and the
// process-wide backend values start empty.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/localization.h"
#include "app/online/account/backend_config.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/secure_storage.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/loopback_http_server.h"

namespace kestrune {

inline constexpr const char* kAppId = "0123456789abcdef0123456789abcdef01234567";

// Secure storage in memory that records each operation as "read key", "write key" or
// "remove key" (never a value).
class RecordingSecureStorage : public toolkit::InMemorySecureStorage {
 public:
  std::optional<std::string> read(const std::string& key) const override {
    note("read " + key);
    return InMemorySecureStorage::read(key);
  }
  void write(const std::string& key, const std::string& value) override {
    note("write " + key);
    InMemorySecureStorage::write(key, value);
  }
  void remove(const std::string& key) override {
    note("remove " + key);
    InMemorySecureStorage::remove(key);
  }
  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }
  void clearOperations() {
    std::lock_guard lock(mutex_);
    operations_.clear();
  }

 private:
  void note(std::string op) const {
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(op));
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::string> operations_;
};

using toolkit::testing::CapturedLog;

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setBackendSettingsForTesting(BackendSettings{server.url("/api"), kAppId, "", ""});
    setBackendInstallId(std::nullopt);
    setBackendContentLocaleResolver(nullptr);
    auto dictionary = std::make_shared<const nlohmann::json>(
        nlohmann::json{{"Request failed (%@)", "Yeu cau that bai (%@)"}});
    LocalizationService::install({dictionary, "vi"});
  }
  void TearDown() override {
    setBackendSettingsForTesting(std::nullopt);
    setBackendInstallId(std::nullopt);
    setBackendContentLocaleResolver(nullptr);
    LocalizationService::install({std::make_shared<const nlohmann::json>(nlohmann::json::object()), "en"});
  }

  toolkit::testing::LoopbackHttpServer server;
};

}  // namespace kestrune
