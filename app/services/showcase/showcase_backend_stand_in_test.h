/*
 * Gives each test its own temporary home, log capture and client, with the backend settings
 * pointed at a local HTTP server. A test fills the element table with serve(), bends it with lie()
 * or withdraw(), then runs the code under test. That code gets its list from elementsGet() and
 * follows the returned urls to the file routes. The reported facts and the served bytes are held
 * apart, so a test can make them disagree. The mutex guards the table, which the request handler
 * and the test both use.
 */
#pragma once
// A temporary data folder and a loopback stand-in for the backend: "showcaseCatalog" and
// "elementsGet" answered from what the test puts in, element files served with their
// SHA-256, every log line captured.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/app_data_directory.h"
#include "app/core/sha256.h"
#include "app/online/account/backend_config.h"
#include "app/online/account/parse_client.h"
#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::stand_in {

namespace fs = std::filesystem;

using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::RecordedRequest;
using toolkit::testing::ScriptedResponse;

struct ServedElement {
  std::string content;
  std::string sha256;  // the digest the backend reports (the content's unless a test lies)
  std::int64_t bytes = 0;
  std::string kind = "scene3d";
};

class StandInTest : public ::testing::Test {
 public:
  // The client is made last, once the settings and the elementsGet route are in place. Only that
  // route is set here.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    top = fs::path(tmp.path().toStdString());
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(top / "home"));
    AppDataDirectory::resetForTesting();
    setBackendSettingsForTesting(BackendSettings{server.url("/api"), "0123456789abcdef", "", ""});
    // The finest threshold lets logged() find low-level lines too.
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
    server.route("POST", "/api/functions/elementsGet", [this](const RecordedRequest& r) { return elementsGet(r); });
    client = std::make_shared<ParseClient>();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& l : lines) std::cerr << "log: " << l << "\n";
    }
    // The process-wide hooks are put back, because the sink captures this fixture and must not
    // outlive it.
    client->close();
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
    setBackendSettingsForTesting(std::nullopt);
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  fs::path data() const { return AppDataDirectory::primary(); }
  fs::path showcase() const { return data() / "showcase"; }

  // Serves `content` as the file of an element (at /files/<element id>).
  void serve(const std::string& elementId, const std::string& content) {
    std::lock_guard lock(mutex);
    // The digest and size start out true to the content. The route keeps its own copy of the body,
    // so later changes to the table entry do not alter the bytes served.
    elements[elementId] = ServedElement{content, Sha256::hexOf(content), std::int64_t(content.size())};
    server.route("GET", "/files/" + elementId, ScriptedResponse{.body = content, .contentType = "model/gltf-binary"});
  }
  // Changes only what elementsGet() reports. An id that was never served makes at() throw.
  void lie(const std::string& elementId, std::function<void(ServedElement&)> change) {
    std::lock_guard lock(mutex);
    change(elements.at(elementId));
  }
  // Drops the element from the elementsGet() answers, but its file route stays registered and
  // still answers.
  void withdraw(const std::string& elementId) {
    std::lock_guard lock(mutex);
    elements.erase(elementId);
  }

  // Items follow the order of the requested ids, and an id asked for twice is listed twice.
  // Unknown ids are left out, not reported as errors. A body without "ids" gives an empty list
  // with status 200.
  ScriptedResponse elementsGet(const RecordedRequest& r) {
    const auto body = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(r.body);
    nlohmann::json items = nlohmann::json::array();
    std::lock_guard lock(mutex);
    if (elementsFail) return ScriptedResponse{.status = 500, .body = R"({"code":1,"error":"internal"})"};
    if (body.is_object() && body.contains("ids")) {
      for (const auto& id : body["ids"]) {
        auto it = elements.find(id.get<std::string>());
        if (it == elements.end()) continue;
        items.push_back({{"kind", it->second.kind},
                         {"id", it->first},
                         {"asset",
                          {{"url", server.url("/files/" + it->first)},
                           {"sha256", it->second.sha256},
                           {"bytes", it->second.bytes}}}});
      }
    }
    return ScriptedResponse{.body = nlohmann::json{{"result", {{"items", items}}}}.dump()};
  }

  static void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
  // Every file below the temporary folder, relative to it.
  std::vector<std::string> allFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), top).generic_string());
    }
    // Directory iteration has no fixed order, so the list is sorted to compare directly.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> filesIn(const fs::path& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list and no exception.
    // Subfolders are listed by name as well.
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared first and so destroyed last: the folder outlives the server and the client.
  QTemporaryDir tmp;
  fs::path top;
  std::vector<std::string> lines;
  LoopbackHttpServer server;
  std::shared_ptr<ParseClient> client;
  std::mutex mutex;
  std::map<std::string, ServedElement> elements;
  std::atomic<bool> elementsFail{false};
};

}  // namespace kestrune::stand_in
