/*
 * Derives icon concept sets from the stored AI results: a document's results with the same set id
 * in their extra data become one set of images. Each reconciliation compares the previous sets
 * with the current results, keeps sets that still have results, builds new ones and drops the
 * others. The provider builds the first state and then reconciles whenever the results change. A
 * second notifier holds a history per document, whose release also frees cached thumbnails.
 */
#include "app/state/appicon_ai_notifier.h"

#include <algorithm>
#include <cmath>

#include "app/core/log.h"
#include "app/services/image/appicon_look_thumbnail_cache.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

const Log& log() {
  static const Log l("appicon-ai");
  return l;
}

// A missing key, a null and an extra that is no object all count as absent. The pointer refers
// into the result and is valid only as long as that is.
const Json* extraValue(const AiResult& result, const char* key) {
  if (!result.extra.is_object()) return nullptr;
  const auto it = result.extra.find(key);
  if (it == result.extra.end() || it->is_null()) return nullptr;
  return &*it;
}

// A number truncated to an integer; absent: none; another kind: the error.
std::optional<std::int64_t> integerOf(const AiResult& result, const char* key) {
  const Json* value = extraValue(result, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw AppIconConceptSetError(std::string("\"") + key + "\" is not a number");
  const double number = value->get<double>();
  if (!std::isfinite(number)) throw AppIconConceptSetError(std::string("\"") + key + "\" is not finite");
  // Truncation goes toward zero: 2.9 gives 2 and -0.5 gives 0.
  return static_cast<std::int64_t>(std::trunc(number));
}

// An id that is not a string is no error; the result then belongs to no set.
std::optional<std::string> setIdOf(const AiResult& result) {
  const Json* id = extraValue(result, "setId");
  if (!id || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

}  // namespace

AppIconAiNotifier::AppIconAiNotifier(const AiResultsNotifier& results)
    : toolkit::StateNotifier<AppIconConceptSets>(AppIconConceptSets{}), results_(results) {}

// Reconciles from nothing, so every set is built. Unlike _reconcile, this lets a concept set error
// through to the caller.
AppIconConceptSets AppIconAiNotifier::build() { return reconciledWith(AppIconConceptSets{}); }

void AppIconAiNotifier::_reconcile() {
  try {
    // The new state is complete before it is set, so an error leaves the old sets in place.
    AppIconConceptSets next = reconciledWith(state());
    setState(std::move(next));
  } catch (const AppIconConceptSetError& e) {
    log().warning(std::string("concept sets not reconciled: ") + e.what());
  }
}

AppIconConceptSets AppIconAiNotifier::reconciledWith(const AppIconConceptSets& previous) {
  // Documents that already have sets are visited even when their results are gone; otherwise their
  // sets would never be dropped.
  std::vector<std::string> documents;
  for (const auto& [id, sets] : previous) documents.push_back(id);
  for (const auto& [id, value] : results_.state()) {
    if (!previous.count(id)) documents.push_back(id);
  }
  std::optional<AppIconConceptSets> changed;
  for (const std::string& document : documents) {
    InsertionOrderedMap<std::string, std::vector<AiResult>> groups;
    for (const AiResult& result : results_.ofSource(document)) {
      if (std::optional<std::string> setId = setIdOf(result)) groups[*setId].push_back(result);
    }
    const auto existing = previous.find(document);
    std::vector<AppIconConceptSet> kept;
    std::size_t dropped = 0;
    if (existing != previous.end()) {
      for (const AppIconConceptSet& set : existing->second) {
        // A set whose key still has results is carried over as it is, not rebuilt from them.
        if (groups.count(set.key)) {
          kept.push_back(set);
        } else {
          ++dropped;
        }
      }
    }
    std::vector<AppIconConceptSet> built;
    for (const auto& group : groups) {
      const std::string& key = group.first;
      const bool isKept =
          std::any_of(kept.begin(), kept.end(), [&key](const AppIconConceptSet& set) { return set.key == key; });
      if (!isKept) built.push_back(_setFrom(key, group.second));
    }
    // With nothing built or dropped the document is left alone; when that holds for all documents,
    // the previous state is returned.
    if (built.empty() && dropped == 0) continue;
    const auto timeOf = [this](const AppIconConceptSet& set) {
      const auto it = createdAt_.find(set.key);
      return it == createdAt_.end() ? std::int64_t{0} : it->second;
    };
    // New sets go oldest first, ahead of the kept ones: new sets with times 5 and 3 and a kept set
    // k give 3, 5, k. Equal times keep their order.
    std::stable_sort(built.begin(), built.end(),
                     [&timeOf](const AppIconConceptSet& a, const AppIconConceptSet& b) { return timeOf(a) < timeOf(b); });
    built.insert(built.end(), kept.begin(), kept.end());
    if (!changed) changed = previous;
    // A document without sets loses its entry, so no empty list stays in the state.
    if (built.empty()) {
      changed->erase(document);
    } else {
      (*changed)[document] = std::move(built);
    }
  }
  return changed ? *changed : previous;
}

// The first result speaks for the set: count, time, styles, brief, prompt and model come from it,
// while the others add only their images.
AppIconConceptSet AppIconAiNotifier::_setFrom(const std::string& key, const std::vector<AiResult>& results) {
  AppIconConceptSet set;
  set.key = key;
  if (results.empty()) return set;
  const AiResult& meta = results.front();
  const std::int64_t count = integerOf(meta, "count").value_or(static_cast<std::int64_t>(results.size()));
  if (count < 0) throw AppIconConceptSetError("\"count\" is negative");
  set.images.assign(static_cast<std::size_t>(count), std::nullopt);
  // With a count of 4 and images at 0 and 2, slots 1 and 3 stay empty and are listed as missing. A
  // result without an index, or with one outside the count, is skipped; for a repeated index the
  // later result wins.
  for (const AiResult& result : results) {
    const std::optional<std::int64_t> index = integerOf(result, "index");
    if (index && *index >= 0 && *index < count) set.images[static_cast<std::size_t>(*index)] = result.bytes;
  }
  // Remembered outside the set, for reconciledWith to sort by.
  createdAt_[key] = integerOf(meta, "setCreatedAt").value_or(meta.createdAt);
  for (std::size_t i = 0; i < set.images.size(); ++i) {
    if (!set.images[i]) set.missing.push_back(static_cast<int>(i));
  }
  const Json* styles = extraValue(meta, "styles");
  if (styles && !styles->is_array()) throw AppIconConceptSetError("\"styles\" is not an array");
  for (std::size_t i = 0; i < set.images.size(); ++i) {
    // Each image gets a style, even when the list is short, absent or holds an unknown name.
    AppIconConceptStyle style = AppIconConceptStyle::flat;
    if (styles && i < styles->size() && (*styles)[i].is_string()) {
      style = appIconConceptStyleFromName((*styles)[i].get<std::string>()).value_or(AppIconConceptStyle::flat);
    }
    set.styles.push_back(style);
  }
  set.prompt = meta.prompt;
  set.model = meta.model;
  const Json* brief = extraValue(meta, "brief");
  set.brief = AppIconBrief::fromJson(brief ? *brief : Json());
  return set;
}

// Removes only the derived sets; while the results stay in the store, the next reconciliation
// builds them again.
void AppIconAiNotifier::release(const std::string& documentId) {
  if (!state().count(documentId)) return;
  AppIconConceptSets next = state();
  next.erase(documentId);
  setState(std::move(next));
}

const toolkit::StateNotifierProvider<AppIconAiNotifier> appIconAiProvider(
    [](toolkit::Ref& ref) {
      auto notifier = std::make_unique<AppIconAiNotifier>(ref.notifier(aiResultsProvider));
      // The plain pointer stays valid when the owner is returned, since moving a unique_ptr does
      // not move the object.
      AppIconAiNotifier* n = notifier.get();
      n->setState(n->build());
      ref.listen(aiResultsProvider, [n](const AiResultsMap&) { n->_reconcile(); });
      return notifier;
    },
    "appIconAi");

void AppIconReimagineHistoryNotifier::release(const std::string& documentId) {
  if (!state().count(documentId)) return;
  // The thumbnails live in a shared cache outside this state, so erasing the history alone would
  // not release them.
  AppIconLookThumbnailCache::instance().release(documentId);
  auto next = state();
  next.erase(documentId);
  setState(std::move(next));
}

const toolkit::StateNotifierProvider<AppIconReimagineHistoryNotifier> appIconReimagineHistoryProvider(
    [](toolkit::Ref&) { return std::make_unique<AppIconReimagineHistoryNotifier>(); }, "appIconReimagineHistory");

}  // namespace kestrune
