/*
 * Fixture that points the process-wide folders, preferences and logger at test doubles before each
 * test and puts them back afterwards. Stores under test then work below one temporary root, while
 * the test prepares files with put(), reads them with get() and searches the captured output with
 * logged(). A derived fixture that overrides SetUp() or TearDown() has to call these as well.
 */
#pragma once
// A temporary data folder, in-memory preferences and captured log lines for store tests.
#include <QCoroTask>
#include <QTemporaryDir>

#include <exception>
#include <optional>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/app_data_directory.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::testing {

namespace fs = std::filesystem;

// Awaits from synchronous test code and rethrows the task's failure here.
using toolkit::testing::await;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path().toStdString();
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(root_));
    prefs_ = std::make_shared<toolkit::InMemoryPreferences>();
    toolkit::setPreferencesForTesting(prefs_);
    // Reset after the folders and preferences are replaced, and again in TearDown(), because this
    // state is static and outlives a single test.
    AppDataDirectory::resetForTesting();
    DataFolderCheck::resetForTesting();
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    // The sink holds `this`, so TearDown() must replace it before the fixture is destroyed.
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
    AppDataDirectory::resetForTesting();
    DataFolderCheck::resetForTesting();
    toolkit::setPreferencesForTesting(nullptr);
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  fs::path data() const { return root_ / "applicationSupport"; }
  fs::path fallbackDir() const { return root_ / "applicationSupport-fallback" / "app_data"; }

  static void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text can be read back as
    // soon as put() returns.
    std::ofstream(file, std::ios::binary) << text;
  }
  // A missing file gives an empty string, not an error; check existence separately where the
  // difference matters.
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool logged(const std::string& part) const {
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Deletes the folder with its contents when the fixture is destroyed.
  QTemporaryDir tmp_;
  fs::path root_;
  std::shared_ptr<toolkit::InMemoryPreferences> prefs_;
  std::vector<std::string> lines_;
};

}  // namespace kestrune::testing
