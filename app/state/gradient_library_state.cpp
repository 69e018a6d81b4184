/*
 * Keeps the saved gradients in memory and mirrors them to a JSON store through coroutines. The
 * constructor starts one load; add() and remove() change the list at once and then start a save,
 * which waits for that load before it writes the whole list. A save therefore cannot write a list
 * that lacks entries still being read. Coroutines can outlive the notifier, so they share the
 * alive_ flag and check it after waiting, before touching members.
 */
#include "app/state/gradient_library_state.h"

#include <chrono>
#include <exception>
#include <numbers>
#include <set>

#include "app/core/ascii_trim.h"
#include "app/core/json_bounded.h"
#include "app/core/json_file_store.h"
#include "app/core/log.h"
#include "toolkit/async/detach.h"
#include "toolkit/core/json_text.h"

namespace kestrune {

namespace {

const Log& gradientLibraryStateLog() {
  static const Log l("gradients");
  return l;
}


std::int64_t microsecondsSinceEpoch() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

nlohmann::ordered_json GradientLibraryEntry::toJson() const {
  nlohmann::ordered_json json = {{"id", id}, {"name", name}, {"gradient", gradient.toJson()}};
  // The key is left out when there is no ramp, and fromJson() reads a missing key as none.
  if (ramp) json["ramp"] = ramp->toJson();
  return json;
}

std::optional<GradientLibraryEntry> GradientLibraryEntry::fromJson(const nlohmann::ordered_json& value) {
  // A value nested past the helper's default limit is dropped before the fill or ramp reader
  // parses any of it.
  if (!value.is_object() || nestsDeeperThan(value)) return std::nullopt;
  const auto id = value.find("id");
  const auto gradient = value.find("gradient");
  if (id == value.end() || !id->is_string() || gradient == value.end() || !gradient->is_object()) {
    return std::nullopt;
  }
  try {
    const FillStylePtr fill = FillStyle::fromJson(*gradient);
    // The fill reader also accepts other kinds, such as solid fills, which this cast turns into
    // null. The pointer borrows from fill, so the gradient is copied out before returning.
    const auto* g = dynamic_cast<const GradientFill*>(fill.get());
    if (!g || g->stops.size() < 2) return std::nullopt;
    std::string name = "Gradient";
    if (const auto n = value.find("name"); n != value.end() && n->is_string()) {
      std::string t = trimmedAscii(n->get<std::string>());
      if (!t.empty()) name = std::move(t);
    }
    std::optional<GradientRamp> ramp;
    // A ramp that cannot be read does not cost the entry.
    if (const auto r = value.find("ramp"); r != value.end()) ramp = GradientRamp::fromJson(*r);
    return GradientLibraryEntry{id->get<std::string>(), std::move(name), *g, std::move(ramp)};
  } catch (const std::exception&) {
    // A throwing reader costs just this entry; the load goes on with the next one.
    return std::nullopt;
  }
}

bool GradientLibraryEntry::operator==(const GradientLibraryEntry& other) const {
  return id == other.id && name == other.name && gradient.equals(other.gradient) && ramp == other.ramp;
}

GradientLibraryNotifier::GradientLibraryNotifier(JsonFileStore* store)
    : toolkit::StateNotifier<std::vector<GradientLibraryEntry>>({}),
      store_(store ? *store : known_stores::gradients()) {
  // Started in the body because load() copies alive_, which is declared after load_ and would not
  // yet exist in the initializer list.
  load_ = toolkit::SharedFuture<bool>::start(load());
}

// Tells coroutines still waiting that the members are gone; they hold their own share of the flag.
GradientLibraryNotifier::~GradientLibraryNotifier() { *alive_ = false; }

QCoro::Task<bool> GradientLibraryNotifier::load() {
  const std::shared_ptr<bool> alive = alive_;
  QCoro::Task<JsonStoreReadResult> reading = store_.read();
  JsonStoreReadResult read = co_await std::move(reading);
  // The notifier may have been destroyed during the read, so nothing of it is touched before this
  // check.
  if (!*alive) co_return false;
  if (!read.json) co_return true;
  const auto gradients = read.json->find("gradients");
  if (gradients == read.json->end() || !gradients->is_array()) co_return true;
  std::vector<GradientLibraryEntry> next;
  std::set<std::string> loadedIds;
  for (const auto& element : *gradients) {
    // The store reads plain JSON (no deeper than its reader takes); entries read ordered (the
    // fill reader's form).
    if (auto entry = GradientLibraryEntry::fromJson(toOrderedJson(element))) {
      loadedIds.insert(entry->id);
      next.push_back(std::move(*entry));
    }
  }
  // Entries added while the file was read come after the stored ones.
  for (const GradientLibraryEntry& entry : state()) {
    // Only ids already read from the file are skipped here, so duplicates within the file stay.
    // With A stored and B added meanwhile, the result is A, B.
    if (!loadedIds.count(entry.id)) next.push_back(entry);
  }
  setState(std::move(next));
  co_return true;
}

std::string GradientLibraryNotifier::add(const GradientFill& gradient) {
  // The counter keeps ids distinct when two adds fall in the same microsecond: the first ends in
  // "_0", the next in "_1".
  std::string id = "grad_" + std::to_string(microsecondsSinceEpoch()) + "_" + std::to_string(added_++);
  std::vector<GradientLibraryEntry> next = state();
  // The size is taken before the append, so a list of two gives "Gradient 3". After a removal a
  // name can repeat; the id is what identifies an entry.
  next.push_back(GradientLibraryEntry{
      id, "Gradient " + std::to_string(next.size() + 1),
      GradientFill(GradientType::linear, gradient.stops, std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5),
      std::nullopt});
  setState(std::move(next));
  startSave();
  return id;
}

void GradientLibraryNotifier::remove(const std::string& id) {
  std::vector<GradientLibraryEntry> next;
  for (const GradientLibraryEntry& entry : state()) {
    if (entry.id != id) next.push_back(entry);
  }
  setState(std::move(next));
  startSave();
}

void GradientLibraryNotifier::startSave() {
  // Finished saves are dropped here so the list does not grow with every change.
  std::erase_if(saves_, [](const toolkit::SharedFuture<bool>& s) { return s.isReady(); });
  saves_.push_back(toolkit::SharedFuture<bool>::start(save(alive_)));
}

QCoro::Task<bool> GradientLibraryNotifier::save(std::shared_ptr<bool> alive) {
  // A local copy, since the member may be destroyed while this coroutine waits on it.
  toolkit::SharedFuture<bool> load = load_;
  try {
    QCoro::Task<bool> waiting = load.get();
    co_await std::move(waiting);
  } catch (const std::exception& e) {
    // A failed load is logged but does not stop the save.
    gradientLibraryStateLog().warning(std::string("gradient library load failed: ") + e.what());
  }
  // Members are used from here until the write starts; after that wait none is touched, so one
  // check is enough.
  if (!*alive) co_return false;
  nlohmann::json entries = nlohmann::json::array();
  // The list is read after the wait, so it includes what the load merged and any later changes.
  // Each entry passes through text to turn ordered JSON into the plain kind the store takes.
  for (const GradientLibraryEntry& entry : state())
    entries.push_back(toolkit::parseJsonText<nlohmann::json>(entry.toJson().dump()));
  nlohmann::json file = {{"version", 1}, {"gradients", std::move(entries)}};
  try {
    QCoro::Task<void> writing = store_.write(std::move(file));
    co_await std::move(writing);
  } catch (const std::exception& e) {
    gradientLibraryStateLog().warning(std::string("gradient library save failed: ") + e.what());
    // The failure ends here as false, so saved() still completes, and the entries stay in memory.
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> GradientLibraryNotifier::loaded() const {
  toolkit::SharedFuture<bool> load = load_;
  try {
    QCoro::Task<bool> waiting = load.get();
    co_await std::move(waiting);
  } catch (const std::exception&) {
  }
}

QCoro::Task<void> GradientLibraryNotifier::saved() const {
  // Iterates over a copy because startSave() may erase or append while this waits. Saves started
  // later are not waited for.
  const std::vector<toolkit::SharedFuture<bool>> saves = saves_;
  for (const auto& s : saves) {
    QCoro::Task<bool> waiting = s.get();
    co_await std::move(waiting);
  }
}

const toolkit::StateNotifierProvider<GradientLibraryNotifier> gradientLibraryProvider(
    [](toolkit::Ref&) { return std::make_unique<GradientLibraryNotifier>(); }, "gradientLibrary");

}  // namespace kestrune
