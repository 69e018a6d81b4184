/*
 * Keeps AI results per document in one map and turns a document's results into archive entries.
 * Each change copies the map, edits the copy and sets it as the new state. Added and adopted
 * results go through _put, which also marks the document's session dirty, while drop and clearAll
 * change only the map. Results without a document wait under kUnfiled until adoptUnfiled moves
 * them.
 */
#include "app/state/ai_results_store.h"

#include <set>

#include "app/state/channels/alpha_channel.h"
#include "app/state/document_session_manager.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

const char* aiResultSourceName(AiResultSource source) {
  switch (source) {
    case AiResultSource::appIcon:
      return "appIcon";
  }
  return "appIcon";
}

// Tells the format by its leading bytes; each size check comes before the reads, so short data
// falls through to bin. WebP needs 12 bytes because its mark follows RIFF and a four-byte size.
std::string aiResultExtensionOf(const AiEntryBytes& b) {
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "png";
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpg";
  if (b.size() >= 12 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' && b[8] == 'W' && b[9] == 'E' &&
      b[10] == 'B' && b[11] == 'P') {
    return "webp";
  }
  return "bin";
}

Json AiResult::toIndexJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["source"] = aiResultSourceName(source);
  json["sha"] = sha;
  json["ext"] = extension();
  json["createdAt"] = createdAt;
  // A missing prompt or model is written as null, whereas unknown sizes and an empty extra are
  // left out.
  json["prompt"] = prompt ? Json(*prompt) : Json();
  json["model"] = model ? Json(*model) : Json();
  if (width > 0) json["width"] = width;
  if (height > 0) json["height"] = height;
  if (extra.is_object() && !extra.empty()) json["extra"] = extra;
  return json;
}

std::string aiResultEntryName(const AiResult& result) {
  return "ai_results/" + entrySegmentFor(result.sha) + "." + result.extension();
}

std::optional<AiArchiveEntries> encodeAiResults(const DocumentAiResults& value) {
  if (value.isEmpty()) return std::nullopt;
  // Preserved entries go in first, so an entry written below under the same name replaces the
  // preserved one.
  AiArchiveEntries entries = value.preservedEntries;
  if (value.results.empty()) return entries;
  Json items = Json::array();
  for (const AiResult& result : value.results) items.push_back(result.toIndexJson());
  const std::string index = Json{{"version", 1}, {"items", std::move(items)}}.dump();
  entries["ai_results.json"] = AiEntryBytes(index.begin(), index.end());
  // Results of one digest share their entry; two digests whose safe names meet (unsafe ones
  // cut to the same length) take distinct names.
  std::map<std::string, std::string> owners;  // entry name -> sha
  for (const AiResult& result : value.results) {
    std::string name = aiResultEntryName(result);
    // A second digest with a taken name tries _2, then _3, until a name is free or already its
    // own. count is asked first because owners[name] would insert an empty owner.
    for (int n = 2; owners.count(name) && owners[name] != result.sha; ++n) {
      name = "ai_results/" + entrySegmentFor(result.sha) + "_" + std::to_string(n) + "." + result.extension();
    }
    owners[name] = result.sha;
    entries[name] = result.bytes;
  }
  return entries;
}

// ---- the store ----

const DocumentAiResults& AiResultsNotifier::of(const std::string& documentId) const {
  // A static empty value lets an unknown id return a reference that stays valid.
  static const DocumentAiResults empty;
  const auto it = state().find(documentId);
  return it == state().end() ? empty : it->second;
}

std::vector<AiResult> AiResultsNotifier::ofSource(const std::string& documentId) const {
  std::vector<AiResult> out;
  for (const AiResult& result : of(documentId).results) {
    if (result.source == AiResultSource::appIcon) out.push_back(result);
  }
  return out;
}

void AiResultsNotifier::add(const std::string& documentId, const std::vector<AiResult>& results) {
  if (results.empty()) return;
  const DocumentAiResults current = of(documentId);
  std::set<std::string> ids;
  for (const AiResult& result : current.results) ids.insert(result.id);
  std::vector<AiResult> list;
  for (const AiResult& result : results) {
    // The set grows during the loop, so repeats within the batch are dropped too: adding b, b, a
    // to a stored a gives b, a, with new results in front.
    if (ids.insert(result.id).second) list.push_back(result);
  }
  if (list.empty()) return;
  list.insert(list.end(), current.results.begin(), current.results.end());
  _put(documentId, DocumentAiResults{std::move(list), current.preservedEntries});
}

void AiResultsNotifier::_put(const std::string& documentId, DocumentAiResults value) {
  AiResultsMap next = state();
  next[documentId] = std::move(value);
  setState(std::move(next));
  // Unfiled results belong to no session, so there is none to mark.
  if (documentId != kUnfiled && container_ != nullptr) {
    container_->notifier(documentSessionManagerProvider).markSessionDirty(documentId);
  }
}

void AiResultsNotifier::adoptUnfiled(const std::string& documentId) {
  if (documentId == kUnfiled) return;
  const auto unfiled = state().find(kUnfiled);
  if (unfiled == state().end() || unfiled->second.results.empty()) return;
  // Copied because setState replaces the map this iterator points into.
  const std::vector<AiResult> results = unfiled->second.results;
  AiResultsMap next = state();
  next.erase(kUnfiled);
  setState(std::move(next));
  add(documentId, results);
}

void AiResultsNotifier::drop(const std::string& documentId) {
  if (!state().count(documentId)) return;
  AiResultsMap next = state();
  next.erase(documentId);
  setState(std::move(next));
}

void AiResultsNotifier::clearAll() {
  AiResultsMap next;
  if (const auto unfiled = state().find(kUnfiled); unfiled != state().end()) next[kUnfiled] = unfiled->second;
  // next holds at most the unfiled entry, so equal sizes mean there was nothing else to remove and
  // no change is set.
  if (next.size() != state().size()) setState(std::move(next));
}

// The container is passed in so that _put can reach the session manager.
const toolkit::StateNotifierProvider<AiResultsNotifier> aiResultsProvider(
    [](toolkit::Ref& ref) { return std::make_unique<AiResultsNotifier>(&ref.container()); }, "aiResults");

}  // namespace kestrune
