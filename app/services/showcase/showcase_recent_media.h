#pragma once
// The pictures and videos recently put on device screens and the images recently used as
// app icons, newest first, at most 8 of each, kept in "showcase/recent_media.json".
#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/async/shared_future.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class JsonFileStore;

enum class ShowcaseRecentKind { screen, icon };

// The path first, then the list without it, cut to 8 (an empty path changes nothing).
std::vector<std::string> showcaseRecentWith(const std::vector<std::string>& list, const std::string& path);

struct ShowcaseRecentMedia {
  static constexpr std::size_t kLimit = 8;

  std::vector<std::string> screen;
  std::vector<std::string> icons;

  const std::vector<std::string>& list(ShowcaseRecentKind kind) const {
    return kind == ShowcaseRecentKind::screen ? screen : icons;
  }
  ShowcaseRecentMedia withList(ShowcaseRecentKind kind, std::vector<std::string> list) const;
  nlohmann::json toJson() const;
  // Lenient: a value that is no list gives an empty list; elements that are not non-empty
  // texts are dropped; nothing is cut.
  static ShowcaseRecentMedia fromJson(const nlohmann::json& json);
  bool operator==(const ShowcaseRecentMedia&) const = default;
};

// Starts empty and reads the store at once; paths added before the read finished stay in
// front of the stored ones. Every add writes both lists, never before the read settled.
class ShowcaseRecentMediaNotifier : public toolkit::StateNotifier<ShowcaseRecentMedia> {
 public:
  explicit ShowcaseRecentMediaNotifier(JsonFileStore& store);
  ~ShowcaseRecentMediaNotifier() override;

  void add(ShowcaseRecentKind kind, const std::string& path);
  // Completes when the load and every save started so far have finished.
  QCoro::Task<void> idle();

 private:
  QCoro::Task<void> _load();
  QCoro::Task<void> _save();

  JsonFileStore* store_;
  toolkit::SharedFuture<bool> load_;
  std::vector<toolkit::SharedFuture<bool>> saves_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Over the process's one "showcase/recent_media.json" store.
extern const toolkit::StateNotifierProvider<ShowcaseRecentMediaNotifier> showcaseRecentMediaProvider;

}  // namespace kestrune
