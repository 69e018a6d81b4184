#pragma once
// What the app-icon studio's AI tools produced for each document: the concept sets, derived
// from the AI results store (a set is one batch of generated icon concepts, its images the
// app-icon results that share a set id in their extra data), and the earlier reimagine
// batches. Both are keyed by document session id and released with their document.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/insertion_ordered_map.h"
#include "app/services/templates/appicon_border.h"
#include "app/services/templates/appicon_studio_values.h"
#include "app/services/templates/appicon_vocabulary.h"
#include "app/state/ai_results_store.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Extra data of the wrong type ("count", "index" or "setCreatedAt" not a number, "styles"
// not an array, a negative "count").
class AppIconConceptSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AppIconConceptSet {
  std::string key;                                  // the set id
  std::vector<std::optional<AiEntryBytes>> images;  // one slot per concept
  std::vector<int> missing;                         // the empty slots, ascending
  std::vector<AppIconConceptStyle> styles;          // one per slot
  std::optional<std::string> prompt;
  std::optional<std::string> model;
  AppIconBrief brief;

  bool operator==(const AppIconConceptSet&) const = default;
};

using AppIconConceptSets = InsertionOrderedMap<std::string, std::vector<AppIconConceptSet>>;

class AppIconAiNotifier : public toolkit::StateNotifier<AppIconConceptSets> {
 public:
  // Reads the results of `results` (which must outlive the notifier).
  explicit AppIconAiNotifier(const AiResultsNotifier& results);

  // The reconciliation of an empty map.
  AppIconConceptSets build();
  // Sets the reconciliation of the current state when it is a new map. Wrong extra data ends
  // it with a log line and the state unchanged.
  void _reconcile();
  // The previous map itself when nothing changed, else a new map; throws
  // AppIconConceptSetError for wrong extra data.
  AppIconConceptSets reconciledWith(const AppIconConceptSets& previous);
  // The set of a key from its results (in the document's order); remembers its creation time.
  AppIconConceptSet _setFrom(const std::string& key, const std::vector<AiResult>& results);

  void release(const std::string& documentId);

 private:
  const AiResultsNotifier& results_;
  std::map<std::string, std::int64_t> createdAt_;  // set key -> creation time stamp
};

extern const toolkit::StateNotifierProvider<AppIconAiNotifier> appIconAiProvider;

// One earlier reimagine batch: the looks it offered.
struct ReimagineBatch {
  int seed = 0;
  std::vector<AppIconDesignState> looks;
  bool operator==(const ReimagineBatch&) const = default;
};

class AppIconReimagineHistoryNotifier
    : public toolkit::StateNotifier<std::map<std::string, std::vector<ReimagineBatch>>> {
 public:
  AppIconReimagineHistoryNotifier() : toolkit::StateNotifier<std::map<std::string, std::vector<ReimagineBatch>>>(build()) {}
  static std::map<std::string, std::vector<ReimagineBatch>> build() { return {}; }
  // A document with batches: its look thumbnails are released and its entry removed.
  void release(const std::string& documentId);
};

extern const toolkit::StateNotifierProvider<AppIconReimagineHistoryNotifier> appIconReimagineHistoryProvider;

}  // namespace kestrune
