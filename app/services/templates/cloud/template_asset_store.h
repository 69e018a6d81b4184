#pragma once
// The cache of served template assets (placed blobs, preview images, category art) under
// <application data>/templates/{blobs,previews,category-art}, and its trimming: once per run,
// files older than 30 days go, then the oldest files older than an hour until the cache
// holds at most 500 MiB. Files in use during the run are never deleted.
#include <QCoroTask>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/online/cloud/verified_blob_cache.h"

namespace kestrune {

class TemplateAssetStore {
 public:
  static constexpr const char* kCacheName = "templates";
  static constexpr std::chrono::milliseconds kDownloadTimeout{180000};
  // Scanned in this order.
  static constexpr std::array<const char*, 3> kFolders{"blobs", "previews", "category-art"};
  static constexpr std::chrono::seconds kMaxAge{2592000};  // 30 days
  static constexpr std::chrono::seconds kMinAgeForSize{3600};
  static constexpr std::int64_t kSizeBudget = 524288000;  // 500 MiB

  TemplateAssetStore();
  TemplateAssetStore(const TemplateAssetStore&) = delete;
  TemplateAssetStore& operator=(const TemplateAssetStore&) = delete;

  VerifiedBlobCache& blobCache() { return cache_; }

  // A key names a cached file: its folder, "/" and its file name ("previews/a.png").
  // Keys in use are never evicted during this run.
  void markInUse(const std::string& key) { inUse_.insert(key); }
  bool isInUse(const std::string& key) const { return inUse_.count(key) != 0; }
  // Files handed out during this run; an evicted key is forgotten.
  void rememberResolved(const std::string& key, std::filesystem::path file) { resolved_[key] = std::move(file); }
  std::optional<std::filesystem::path> resolvedFile(const std::string& key) const;

  // Whether this store has started its eviction.
  bool evicted() const { return evicted_; }
  // The first call runs evict; every later one completes at once.
  QCoro::Task<void> evictOnce();
  // One trim of the cache. The three folders are created when missing. Only regular files
  // directly inside them are examined and deleted; links are never followed. Every failure is
  // logged and leaves its folder or file as it is; this never throws.
  QCoro::Task<void> evict();

  // Tests only: called with a record's key right before its deletion is re-checked.
  void setBeforeDeletionForTesting(std::function<void(const std::string& key)> hook) {
    beforeDeletion_ = std::move(hook);
  }

 private:
  struct Record;
  QCoro::Task<bool> deleteRecord(const Record& record, std::chrono::seconds minimumAge);

  VerifiedBlobCache cache_;
  std::set<std::string> inUse_;
  std::map<std::string, std::filesystem::path> resolved_;
  bool evicted_ = false;
  std::function<void(const std::string&)> beforeDeletion_;
};

}  // namespace kestrune
