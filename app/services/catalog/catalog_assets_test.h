#pragma once
// An asset bundle in memory for the catalog's tests: files by key, optionally held back until
// the test opens its gate (reads then block on the worker that runs them).
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/core/asset_bundle.h"

namespace kestrune {

class MemoryAssetBundle : public AssetBundle {
 public:
  explicit MemoryAssetBundle(std::map<std::string, std::string> files = {}, bool gated = false)
      : files_(std::move(files)), open_(!gated) {}

  std::string loadString(const std::string& key) const override {
    std::unique_lock lock(mutex_);
    ++reads_;
    changed_.wait(lock, [this] { return open_; });
    auto it = files_.find(key);
    if (it == files_.end()) throw std::runtime_error("Unable to load asset: " + key);
    return it->second;
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::map<std::string, std::string> files_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int reads_ = 0;
  bool open_;
};

}  // namespace kestrune
