/*
 * Keeps the downloaded template files within an age and a size limit. An eviction first lists the
 * regular files of the cache folders, then deletes those past the maximum age, then the oldest of
 * the rest until the total fits the budget. Files in use are passed over, and each deletion checks
 * its file again, because the coroutine gives way to other work in between.
 */
#include "app/services/templates/cloud/template_asset_store.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "app/core/log.h"
#include "toolkit/async/ui_thread.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log& log() {
  static const Log l("templates");
  return l;
}

using FileTime = fs::file_time_type;

// The entry itself (a link is not followed) when it is a regular file: its time and size.
struct FileState {
  FileTime modified;
  std::int64_t size = 0;
};

// Reading the time or size can throw, for example when the file vanishes in between; both callers
// catch that.
std::optional<FileState> regularFileState(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::is_regular_file(status)) return std::nullopt;
  return FileState{fs::last_write_time(path), static_cast<std::int64_t>(fs::file_size(path))};
}

}  // namespace

struct TemplateAssetStore::Record {
  FileTime modified;
  std::int64_t size = 0;
  fs::path file;
  std::string key;
};

TemplateAssetStore::TemplateAssetStore() : cache_(kCacheName, kDownloadTimeout) {}

std::optional<fs::path> TemplateAssetStore::resolvedFile(const std::string& key) const {
  auto it = resolved_.find(key);
  if (it == resolved_.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<void> TemplateAssetStore::evictOnce() {
  if (evicted_) co_return;
  // Set before the first suspension, so a call made while the eviction is still running returns at
  // once and starts no second one.
  evicted_ = true;
  auto evicting = evict();
  co_await std::move(evicting);
}

QCoro::Task<void> TemplateAssetStore::evict() {
  const FileTime now = FileTime::clock::now();
  std::vector<Record> records;
  for (const char* folder : kFolders) {
    try {
      auto making = cache_.directory(folder);
      const fs::path dir = co_await std::move(making);
      for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::optional<FileState> state = regularFileState(entry.path());
        if (!state) continue;
        records.push_back(
            Record{state->modified, state->size, entry.path(), std::string(folder) + "/" + entry.path().filename().string()});
      }
    } catch (const std::exception& e) {
      // A failed scan ends only this folder; records already collected stay, and the next folder
      // is still read.
      log().warning(std::string("TemplateAssetStore: eviction scan of ") + folder + " failed: " + e.what());
    }
  }

  int deleted = 0;
  std::int64_t freed = 0;
  std::vector<Record> kept;
  for (const Record& record : records) {
    if (!isInUse(record.key) && now - record.modified > kMaxAge) {
      auto deleting = deleteRecord(record, kMaxAge);
      if (co_await std::move(deleting)) {
        ++deleted;
        freed += record.size;
        continue;
      }
    }
    // Files that could not be deleted stay here, so their bytes still count towards the budget.
    kept.push_back(record);
  }

  std::int64_t total = 0;
  for (const Record& record : kept) total += record.size;
  // Oldest first, so the size pass gives up the files left unchanged longest.
  std::stable_sort(kept.begin(), kept.end(), [](const Record& a, const Record& b) { return a.modified < b.modified; });
  for (const Record& record : kept) {
    if (total <= kSizeBudget) break;
    // Such files are skipped but remain in the total, so it can end above the budget.
    if (isInUse(record.key) || now - record.modified < kMinAgeForSize) continue;
    auto deleting = deleteRecord(record, kMinAgeForSize);
    if (co_await std::move(deleting)) {
      total -= record.size;
      ++deleted;
      freed += record.size;
    }
  }
  if (deleted > 0) {
    log().info("TemplateAssetStore: evicted " + std::to_string(deleted) + " files (" + std::to_string(freed) +
               " bytes)");
  }
}

QCoro::Task<bool> TemplateAssetStore::deleteRecord(const Record& record, std::chrono::seconds minimumAge) {
  // One deletion per turn of the event loop.
  co_await toolkit::resumeOnUiThread();
  try {
    if (beforeDeletion_) beforeDeletion_(record.key);
    // Use may have begun since the scan, while this coroutine was suspended.
    if (isInUse(record.key)) co_return false;
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(record.file, missing))) co_return false;
    // The time is read anew, so a file rewritten since the scan counts as young and is kept.
    const std::optional<FileState> state = regularFileState(record.file);
    if (!state) co_return false;
    if (FileTime::clock::now() - state->modified <= minimumAge) co_return false;
    if (isInUse(record.key)) co_return false;
    if (!fs::remove(record.file)) co_return false;
    // Otherwise resolvedFile would go on returning the path of a deleted file.
    resolved_.erase(record.key);
    co_return true;
  } catch (const std::exception& e) {
    log().warning("TemplateAssetStore: could not evict " + record.key + ": " + e.what());
    co_return false;
  }
}

}  // namespace kestrune
