/*
 * Keeps a short list of project paths in a JSON store. add and remove both start from load, so
 * they edit a list already stripped of dead and repeated paths, then hand the result to save. Each
 * change is a read followed by a write of the whole list, so one must be awaited before the next
 * begins.
 */
#include "app/services/vellicor/vellicor_recents.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/core/json_file_store.h"
#include "app/core/log.h"
#include "app/services/platform/file_dialog_service.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log instance("vellicor");
  return instance;
}

}  // namespace

VellicorRecents::VellicorRecents() : store_(&known_stores::recentProjects()) {}

QCoro::Task<std::vector<std::string>> VellicorRecents::load() const {
  auto readTask = store_->read();
  const JsonStoreReadResult read = co_await std::move(readTask);
  std::vector<std::string> stored;
  // No JSON, or JSON of another shape, gives an empty list instead of an error.
  if (read.json && read.json->is_object()) {
    const auto paths = read.json->find("paths");
    if (paths != read.json->end() && paths->is_array()) {
      for (const auto& item : *paths)
        if (item.is_string()) stored.push_back(item.get<std::string>());
    }
  }
  std::vector<std::string> cleaned;
  for (const std::string& path : stored) {
    auto resolveTask = resolveRecent(path);
    const std::optional<std::string> resolved = co_await std::move(resolveTask);
    // The first occurrence wins, which keeps the order: {a, gone, b, a} becomes {a, b}.
    if (resolved && std::find(cleaned.begin(), cleaned.end(), *resolved) == cleaned.end()) cleaned.push_back(*resolved);
  }
  // stored holds only the string items, so [a, 7, b] compares equal and is not rewritten. After a
  // read without JSON both lists are empty and nothing is written either.
  if (read.resolved && cleaned != stored) {
    auto saveTask = save(cleaned);
    co_await std::move(saveTask);
  }
  co_return cleaned;
}

QCoro::Task<std::vector<std::string>> VellicorRecents::add(std::string path) const {
  auto loadTask = load();
  const std::vector<std::string> loaded = co_await std::move(loadTask);
  std::vector<std::string> next{path};
  for (const std::string& p : loaded) {
    // The new path already counts, so of ten other loaded paths nine fit and the last is dropped.
    if (next.size() >= kLimit) break;
    if (p != path) next.push_back(p);
  }
  auto saveTask = save(next);
  co_await std::move(saveTask);
  // Returned even when the write failed, because save only logs.
  co_return next;
}

QCoro::Task<std::vector<std::string>> VellicorRecents::remove(std::string path) const {
  auto loadTask = load();
  std::vector<std::string> next = co_await std::move(loadTask);
  next.erase(std::remove(next.begin(), next.end(), path), next.end());
  auto saveTask = save(next);
  co_await std::move(saveTask);
  co_return next;
}

QCoro::Task<std::optional<std::string>> VellicorRecents::resolveRecent(std::string path) const {
  const std::optional<std::filesystem::path> resolved = BookmarkStore::resolve(path);
  if (!resolved) co_return std::nullopt;
  // A lookup error counts as "not there" instead of throwing, and load then drops the entry. The
  // caller's own text is returned, not the resolved path, so later comparisons still match.
  const bool exists = BookmarkStore::withAccess(*resolved, [&] {
    std::error_code ec;
    return std::filesystem::exists(*resolved, ec) && !ec;
  });
  if (!exists) co_return std::nullopt;
  co_return path;
}

QCoro::Task<void> VellicorRecents::save(std::vector<std::string> paths) const {
  // The try spans the co_await, so an exception that surfaces while the write is awaited is caught
  // too.
  try {
    nlohmann::json object = nlohmann::json::object();
    object["paths"] = paths;
    auto writeTask = store_->write(std::move(object));
    co_await std::move(writeTask);
  } catch (const std::exception& e) {
    log().warning(std::string("vellicor recents: could not save: ") + e.what());
  }
}

}  // namespace kestrune
