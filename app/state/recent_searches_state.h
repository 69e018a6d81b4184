#pragma once
// The recent stock photo search queries, in stored order, kept in the preferences under
// "kestrune_recent_stock_searches". Nothing here adds a query: entries come only from the
// stored list; remove and clear write the list back.
#include <memory>
#include <string>
#include <vector>

#include "toolkit/state/provider_container.h"

namespace toolkit {
class KeyValuePreferences;
}

namespace kestrune {

inline constexpr const char* kRecentStockSearchesPreference = "kestrune_recent_stock_searches";

class RecentSearchesNotifier : public toolkit::StateNotifier<std::vector<std::string>> {
 public:
  static constexpr std::size_t kLimit = 10;

  // Reads the stored list at once (the process-wide preferences when `store` is none), so a
  // removal made right after never meets a load that would bring the entry back.
  explicit RecentSearchesNotifier(std::shared_ptr<toolkit::KeyValuePreferences> store = nullptr);

  void remove(const std::string& query);
  void clear();

 private:
  void save();
  toolkit::KeyValuePreferences& store() const;
  std::shared_ptr<toolkit::KeyValuePreferences> store_;
};

extern const toolkit::StateNotifierProvider<RecentSearchesNotifier> recentSearchesProvider;

}  // namespace kestrune
