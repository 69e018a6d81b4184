/*
 * Keeps two recent-path lists in memory and mirrors them to a JSON store. The constructor starts
 * one read straight away; add() changes the state at once and starts a save that waits for that
 * read, so the file gets the merged lists. Coroutines that outlive the notifier look at the shared
 * alive_ flag before touching its members. idle() waits for the read and then for the saves it
 * finds pending.
 */
#include "app/services/showcase/showcase_recent_media.h"

#include <algorithm>

#include "app/core/json_file_store.h"
#include "app/core/log.h"

namespace kestrune {

namespace {

const Log& showcaseRecentMediaLog() {
  static const Log l("showcase");
  return l;
}

// Tolerates bad input at each level: a non-object, a missing key or a non-array gives an empty
// list, and bad elements are skipped one by one.
std::vector<std::string> listOf(const nlohmann::json& json, const char* key) {
  std::vector<std::string> out;
  if (!json.is_object()) return out;
  const auto it = json.find(key);
  if (it == json.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

// The new path counts towards the limit, so at most seven old ones survive. A skipped duplicate
// takes no slot: adding "a" to c, b, a gives a, c, b.
std::vector<std::string> showcaseRecentWith(const std::vector<std::string>& list, const std::string& path) {
  // Returned as it is, even when longer than kLimit.
  if (path.empty()) return list;
  std::vector<std::string> out{path};
  for (const auto& p : list) {
    if (out.size() >= ShowcaseRecentMedia::kLimit) break;
    if (p != path) out.push_back(p);
  }
  return out;
}

ShowcaseRecentMedia ShowcaseRecentMedia::withList(ShowcaseRecentKind kind, std::vector<std::string> list) const {
  ShowcaseRecentMedia next = *this;
  (kind == ShowcaseRecentKind::screen ? next.screen : next.icons) = std::move(list);
  return next;
}

nlohmann::json ShowcaseRecentMedia::toJson() const { return nlohmann::json{{"screen", screen}, {"icons", icons}}; }

ShowcaseRecentMedia ShowcaseRecentMedia::fromJson(const nlohmann::json& json) {
  return ShowcaseRecentMedia{listOf(json, "screen"), listOf(json, "icons")};
}

ShowcaseRecentMediaNotifier::ShowcaseRecentMediaNotifier(JsonFileStore& store)
    : StateNotifier(ShowcaseRecentMedia{}), store_(&store) {
  // The lambda captures nothing and takes the notifier as a parameter, because a coroutine frame
  // keeps parameters but not the captures of a temporary lambda.
  auto loading = [](ShowcaseRecentMediaNotifier* self) -> QCoro::Task<bool> {
    auto running = self->_load();
    co_await std::move(running);
    co_return true;
  };
  load_ = toolkit::SharedFuture<bool>::start(loading(this));
}

// Coroutines hold their own copy of the shared pointer, so they can still read the flag after the
// object is gone.
ShowcaseRecentMediaNotifier::~ShowcaseRecentMediaNotifier() { *alive_ = false; }

QCoro::Task<void> ShowcaseRecentMediaNotifier::_load() {
  auto alive = alive_;
  auto reading = store_->read();
  const JsonStoreReadResult stored = co_await std::move(reading);
  // The flag is tested first because mounted() already needs a living object. With nothing stored,
  // paths added so far stay as they are.
  if (!*alive || !mounted() || !stored.json) co_return;
  ShowcaseRecentMedia loaded = ShowcaseRecentMedia::fromJson(*stored.json);
  // What was added meanwhile goes in front, newest first.
  for (ShowcaseRecentKind kind : {ShowcaseRecentKind::screen, ShowcaseRecentKind::icon}) {
    std::vector<std::string> list = loaded.list(kind);
    const auto& added = state().list(kind);
    // Walks from oldest to newest so the newest ends in front: b, a added over stored x, b gives
    // a, x, b and then b, a, x.
    for (auto it = added.rbegin(); it != added.rend(); ++it) list = showcaseRecentWith(list, *it);
    loaded = loaded.withList(kind, std::move(list));
  }
  setState(std::move(loaded));
}

void ShowcaseRecentMediaNotifier::add(ShowcaseRecentKind kind, const std::string& path) {
  if (path.empty()) return;
  setState(state().withList(kind, showcaseRecentWith(state().list(kind), path)));
  auto saving = [](ShowcaseRecentMediaNotifier* self) -> QCoro::Task<bool> {
    auto running = self->_save();
    co_await std::move(running);
    co_return true;
  };
  // Drops finished saves so the vector doesn't grow with each add.
  saves_.erase(std::remove_if(saves_.begin(), saves_.end(), [](const auto& s) { return s.isReady(); }), saves_.end());
  saves_.push_back(toolkit::SharedFuture<bool>::start(saving(this)));
}

QCoro::Task<void> ShowcaseRecentMediaNotifier::_save() {
  auto alive = alive_;
  // Copied out of the notifier, which may be destroyed during the wait; the store itself must live
  // until the write ends.
  JsonFileStore* store = store_;
  nlohmann::json json = state().toJson();
  try {
    auto loading = load_.get();
    co_await std::move(loading);
  } catch (const std::exception& e) {
    showcaseRecentMediaLog().debug(std::string("showcase recent media load failed: ") + e.what());
  }
  // The lists as they stand once the load has merged the stored paths in: the state taken
  // before the load would write the file without them.
  if (*alive) json = state().toJson();
  try {
    auto writing = store->write(std::move(json));
    co_await std::move(writing);
  } catch (const std::exception& e) {
    showcaseRecentMediaLog().debug(std::string("could not save showcase recent media: ") + e.what());
  }
}

QCoro::Task<void> ShowcaseRecentMediaNotifier::idle() {
  auto alive = alive_;
  auto loading = load_.get();
  co_await std::move(loading);
  if (!*alive) co_return;
  // A copy, since an add() during the waits changes saves_; such later saves are not waited for.
  const auto saves = saves_;
  for (const auto& s : saves) {
    auto waiting = s.get();
    co_await std::move(waiting);
  }
}

const toolkit::StateNotifierProvider<ShowcaseRecentMediaNotifier> showcaseRecentMediaProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseRecentMediaNotifier>(known_stores::recentScreenMedia()); },
    "showcaseRecentMedia");

}  // namespace kestrune
