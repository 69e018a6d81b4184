#pragma once
// The fills the user committed last in the colour picker, newest first, solid colours and
// gradients in one list of at most ten. Kept in the preferences under
// "kestrune_recent_colors" as a JSON array (a solid colour as its ARGB32 integer, a gradient
// as its fill object), read once when the notifier is made.
#include <memory>
#include <vector>

#include "app/core/fill_style.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class KeyValuePreferences;
}

namespace kestrune {

inline constexpr const char* kRecentColorsPreference = "kestrune_recent_colors";

using RecentFillList = std::vector<FillStylePtr>;

class RecentColorsNotifier : public toolkit::StateNotifier<RecentFillList> {
 public:
  static constexpr std::size_t kLimit = 10;

  // Reads the stored list at once (the process-wide preferences when `store` is none), so a
  // commit made right after never meets a load that would replace it.
  explicit RecentColorsNotifier(std::shared_ptr<toolkit::KeyValuePreferences> store = nullptr);

  // A solid fill of the colour.
  void add(const Color& color);
  // Moves the fill to the front (dropping entries that are the same) and stores the list.
  void addFill(FillStylePtr fill);

  // The stored text read as a list: unreadable elements are skipped, at most ten are kept;
  // text that is not a JSON array gives none.
  static std::optional<RecentFillList> decode(const std::string& text);
  static std::string encode(const RecentFillList& list);
  // Solid fills are the same when their ARGB32 values are; everything else by value.
  static bool same(const FillStyle& a, const FillStyle& b);

 private:
  toolkit::KeyValuePreferences& store() const;
  std::shared_ptr<toolkit::KeyValuePreferences> store_;
};

extern const toolkit::StateNotifierProvider<RecentColorsNotifier> recentColorsProvider;

}  // namespace kestrune
