/*
 * Gives each test a storage environment of its own: the fixture points the toolkit's folders,
 * preferences and log sink at per-test objects and undoes this afterwards, while await runs a
 * coroutine to its end from ordinary test code. A failure inside the coroutine is caught, carried
 * out as an exception pointer and thrown again in the caller, where the test can see it.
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

#include "app/services/storage/app_data_directory.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune::testing {

namespace fs = std::filesystem;

namespace detail {
// The error pointer refers to a local of await, which stays alive because waitFor blocks until
// this has finished. The result is true after a failure too; only the error tells the two apart.
inline QCoro::Task<bool> catching(QCoro::Task<void> task, std::exception_ptr* error) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  co_return true;
}
template <typename T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr* error) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  co_return std::nullopt;
}
}  // namespace detail

// Awaits from synchronous test code and rethrows the task's failure here (a plain waitFor
// never returns when the awaited task fails).
inline void await(QCoro::Task<void>&& task) {
  std::exception_ptr error;
  QCoro::waitFor(detail::catching(std::move(task), &error));
  if (error) std::rethrow_exception(error);
}
template <typename T>
T await(QCoro::Task<T>&& task) {
  std::exception_ptr error;
  auto value = QCoro::waitFor(detail::catching<T>(std::move(task), &error));
  if (error) std::rethrow_exception(error);
  // The nullopt path always sets the error, so once the check above has passed the optional holds
  // a value.
  return std::move(*value);
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path().toStdString();
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(root_));
    prefs_ = std::make_shared<toolkit::InMemoryPreferences>();
    toolkit::setPreferencesForTesting(prefs_);
    AppDataDirectory::resetForTesting();
    DataFolderCheck::resetForTesting();
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    // The sink captures this, so it has to be replaced before the fixture is destroyed.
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
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the code under test reads it.
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // A missing file reads as an empty string, just like an empty file.
    return s.str();
  }
  bool logged(const std::string& part) const {
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  QTemporaryDir tmp_;
  fs::path root_;
  std::shared_ptr<toolkit::InMemoryPreferences> prefs_;
  std::vector<std::string> lines_;
};

}  // namespace kestrune::testing
