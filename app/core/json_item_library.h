#pragma once
// A user library read once from its JSON store: {fileKey: [item, ...]} with items read in
// file order, elements that are not objects or that the item reader rejects skipped, and of
// items with one id only the first kept. One load per library (later calls share it), one
// notification when it has finished, also when nothing was read. The library only reads:
// nothing here writes its file. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/json_file_store.h"
#include "toolkit/async/shared_future.h"
#include "app/core/json_bounded.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

template <typename Item>
class JsonItemLibrary {
 public:
  using Reader = std::function<std::optional<Item>(const nlohmann::ordered_json&)>;

  JsonItemLibrary(JsonFileStore& store, std::string fileKey, Reader reader)
      : store_(store), fileKey_(std::move(fileKey)), reader_(std::move(reader)) {}
  ~JsonItemLibrary() { *alive_ = false; }
  JsonItemLibrary(const JsonItemLibrary&) = delete;
  JsonItemLibrary& operator=(const JsonItemLibrary&) = delete;

  // The one load: started by the first call, shared by every later one.
  toolkit::SharedFuture<bool> load() {
    if (!load_.valid()) load_ = toolkit::SharedFuture<bool>::start(run(this, alive_));
    return load_;
  }
  bool isLoaded() const { return load_.isReady(); }

  // The items in file order; empty until the load has finished.
  const std::vector<Item>& items() const { return items_; }

  // Told once, when the load has finished.
  toolkit::Subscription addListener(std::function<void()> listener) {
    const std::uint64_t id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return toolkit::Subscription([alive = std::weak_ptr<bool>(alive_), this, id] {
      if (const auto a = alive.lock(); a && *a) listeners_.erase(id);
    });
  }

 private:
  static QCoro::Task<bool> run(JsonItemLibrary* self, std::shared_ptr<bool> alive) {
    auto reading = self->store_.read();
    const JsonStoreReadResult read = co_await std::move(reading);
    if (!*alive) co_return false;
    std::vector<Item> items;
    if (read.json && read.json->is_object()) {
      const auto list = read.json->find(self->fileKey_);
      if (list != read.json->end() && list->is_array()) {
        std::set<std::string> ids;
        for (const nlohmann::json& element : *list) {
          if (!element.is_object()) continue;
          // The store hands out sorted objects; the readers take the ordered kind. What the store
          // read nests no deeper than its reader takes.
          std::optional<Item> item = self->reader_(toOrderedJson(element));
          if (!item || !ids.insert(item->id).second) continue;
          items.push_back(std::move(*item));
        }
      }
    }
    self->items_ = std::move(items);
    const auto listeners = self->listeners_;
    for (const auto& [id, listener] : listeners) listener();
    co_return true;
  }

  JsonFileStore& store_;
  std::string fileKey_;
  Reader reader_;
  std::vector<Item> items_;
  toolkit::SharedFuture<bool> load_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune
