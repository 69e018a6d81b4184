#pragma once
// The AI results of each open document: generated images with their prompt and model, keyed
// by document session id. The reserved key "__unfiled__" holds results that belong to no
// document yet; they move to the next document that is opened. The family file keeps a
// document's results as "ai_results.json" and one "ai_results/" entry per image.
//
// Nothing in this edition makes a result: the store starts empty and stays so, and what runs
// is the housekeeping of the document sessions (adoption, drop, clear).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/insertion_ordered_map.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

using AiEntryBytes = std::vector<std::uint8_t>;
// Archive entries by name.
using AiArchiveEntries = std::map<std::string, AiEntryBytes>;

// The feature that produced a result; written by name.
enum class AiResultSource { appIcon };
const char* aiResultSourceName(AiResultSource source);  // "appIcon"

// "png", "jpg" or "webp" by the bytes' signature, "bin" for anything else.
std::string aiResultExtensionOf(const AiEntryBytes& bytes);

struct AiResult {
  std::string id;
  AiResultSource source = AiResultSource::appIcon;
  AiEntryBytes bytes;
  std::string sha;  // names the archive entry
  std::int64_t createdAt = 0;
  std::optional<std::string> prompt;
  std::optional<std::string> model;
  int width = 0;  // 0: not recorded
  int height = 0;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // feature data

  std::string extension() const { return aiResultExtensionOf(bytes); }
  // "id", "source", "sha", "ext", "createdAt", "prompt" and "model" (null when absent),
  // "width" and "height" when above 0, "extra" when not empty.
  nlohmann::ordered_json toIndexJson() const;

  bool operator==(const AiResult&) const = default;
};

struct DocumentAiResults {
  std::vector<AiResult> results;      // newest first
  AiArchiveEntries preservedEntries;  // written back unchanged

  bool isEmpty() const { return results.empty() && preservedEntries.empty(); }
  bool operator==(const DocumentAiResults&) const = default;
};

using AiResultsMap = InsertionOrderedMap<std::string, DocumentAiResults>;

// The archive entry of a result's image: "ai_results/" + sha + "." + extension, the sha
// replaced by a safe segment when it is not one.
std::string aiResultEntryName(const AiResult& result);

// None for a document without results or preserved entries; otherwise the preserved entries,
// and with results "ai_results.json" ({"version": 1, "items": [...]}) and one image entry per
// result (results of one digest and extension share it, the later one's bytes winning).
std::optional<AiArchiveEntries> encodeAiResults(const DocumentAiResults& results);

class AiResultsNotifier : public toolkit::StateNotifier<AiResultsMap> {
 public:
  static constexpr const char* kUnfiled = "__unfiled__";

  // Stored results of a document mark its session dirty through the container's sessions
  // (none: nothing is marked).
  explicit AiResultsNotifier(toolkit::ProviderContainer* container = nullptr)
      : toolkit::StateNotifier<AiResultsMap>(AiResultsMap{}), container_(container) {}

  // The document's results, or the empty value.
  const DocumentAiResults& of(const std::string& documentId) const;
  // The document's app-icon results, in stored order.
  std::vector<AiResult> ofSource(const std::string& documentId) const;
  // Puts the new results (ids not yet stored, each once) before the stored ones; marks the
  // document's session dirty unless it is the unfiled entry.
  void add(const std::string& documentId, const std::vector<AiResult>& results);
  // Moves the unfiled results to a document that was just opened.
  void adoptUnfiled(const std::string& documentId);
  void drop(const std::string& documentId);
  // Every entry but the unfiled one.
  void clearAll();

 private:
  void _put(const std::string& documentId, DocumentAiResults value);

  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<AiResultsNotifier> aiResultsProvider;

}  // namespace kestrune
