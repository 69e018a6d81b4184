/*
 * Loads the query list once in the constructor, filtered and capped, and afterwards only shrinks
 * it. remove and clear publish the new state before they call save, because save writes whatever
 * state() holds.
 */
#include "app/state/recent_searches_state.h"

#include <algorithm>

#include "toolkit/plugins/preferences.h"

namespace kestrune {

RecentSearchesNotifier::RecentSearchesNotifier(std::shared_ptr<toolkit::KeyValuePreferences> store)
    : StateNotifier({}), store_(std::move(store)) {
  // The parameter hides the method of the same name, hence this->.
  const auto stored = this->store().getStringList(kRecentStockSearchesPreference);
  if (!stored || stored->empty()) return;
  std::vector<std::string> kept;
  for (const std::string& entry : *stored) {
    if (entry.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;  // blank
    kept.push_back(entry);
    if (kept.size() == kLimit) break;
  }
  // The filtered list is not written back here, so blank and surplus entries stay in the
  // preferences until the next save.
  if (!kept.empty()) setState(std::move(kept));
}

toolkit::KeyValuePreferences& RecentSearchesNotifier::store() const {
  return store_ ? *store_ : toolkit::preferences();
}

void RecentSearchesNotifier::remove(const std::string& query) {
  // An unknown query causes no state change and no write.
  if (std::find(state().begin(), state().end(), query) == state().end()) return;
  std::vector<std::string> next;
  for (const std::string& entry : state()) {
    if (entry != query) next.push_back(entry);
  }
  setState(std::move(next));
  save();
}

void RecentSearchesNotifier::clear() {
  if (state().empty()) return;
  setState({});
  save();
}

void RecentSearchesNotifier::save() { store().setStringList(kRecentStockSearchesPreference, state()); }

const toolkit::StateNotifierProvider<RecentSearchesNotifier> recentSearchesProvider(
    [](toolkit::Ref&) { return std::make_unique<RecentSearchesNotifier>(); }, "recentSearches");

}  // namespace kestrune
