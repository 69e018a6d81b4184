/*
 * Turns stored JSON maps into immutable smart filter entries and back. smartFiltersFromJson passes
 * each array item to SmartFilterEntry::fromJson, which picks readAdjust or a registered reader by
 * the item's kind and otherwise falls back to an UnknownSmartEntry holding the raw map. The
 * readers sit in one process-wide table behind a mutex, and a kind's reader must be registered
 * before its entries are read. A list built from entries takes a fresh serial, even when the
 * entries equal those of another list.
 */
#include "app/layers/smart_object/smart_filter_entry.h"

#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include "app/core/json_bounded.h"
#include "app/core/log.h"
#include "app/layers/smart_object/identity_serial.h"

namespace kestrune {

namespace {

struct ReaderTable {
  std::mutex mutex;
  std::map<std::string, SmartFilterEntryReader, std::less<>> readers;
};

// Built on the first call, so a registration made during another file's static initialization
// finds the table ready.
ReaderTable& readerTable() {
  static ReaderTable table;
  return table;
}

// Returns a copy taken under the lock, so the reader itself runs unlocked: it may register readers
// without a deadlock, and removing it meanwhile cannot destroy the copy in use. An unregistered
// kind gives an empty function.
SmartFilterEntryReader readerFor(const std::string& kind) {
  ReaderTable& table = readerTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.readers.find(kind);
  return it == table.readers.end() ? SmartFilterEntryReader{} : it->second;
}

// Null makes fromJson keep the entry raw without a log line; an exception from parsing the set is
// caught there and logged.
SmartFilterEntryPtr readAdjust(const nlohmann::ordered_json& map, const std::string& id, bool enabled) {
  const auto kindIt = map.find("adjustmentKind");
  if (kindIt == map.end() || !kindIt->is_string()) return nullptr;
  const std::optional<AdjustmentKind> kind = adjustmentKindFromToken(kindIt->get<std::string>());
  const auto setIt = map.find("adjustments");
  if (!kind || setIt == map.end() || !setIt->is_object()) return nullptr;
  return std::make_shared<const AdjustSmartEntry>(id, enabled, *kind, ImageAdjustments::fromJson(*setIt));
}

}  // namespace

// Calls the virtual kind(), so it belongs in toJson and not in a constructor. Insertion order is
// the written key order.
nlohmann::ordered_json SmartFilterEntry::headJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id_;
  out["kind"] = kind();
  if (!enabled_) out["enabled"] = false;
  return out;
}

SmartFilterEntryPtr SmartFilterEntry::fromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return nullptr;
  const auto idIt = value.find("id");
  if (idIt == value.end() || !idIt->is_string() || idIt->get_ref<const std::string&>().empty()) return nullptr;
  const std::string id = idIt->get<std::string>();
  // Kept entries are copied and written back whole, which recurses once per level.
  if (nestsDeeperThan(value)) {
    Log("smartFilters").warning("SmartFilterEntry.fromJson: dropped entry " + id + " - it nests deeper than " +
                                std::to_string(kMaxBoundedJsonDepth) + " levels");
    return nullptr;
  }
  const auto enabledIt = value.find("enabled");
  const bool enabled = !(enabledIt != value.end() && enabledIt->is_boolean() && !enabledIt->get<bool>());

  const auto kindIt = value.find("kind");
  const std::string kind = kindIt != value.end() && kindIt->is_string() ? kindIt->get<std::string>() : std::string();
  try {
    SmartFilterEntryPtr entry;
    if (kind == "adjust") {
      entry = readAdjust(value, id, enabled);
    } else if (kindIt != value.end() && kindIt->is_string()) {
      // A map without a string kind skips this lookup, so a reader registered under the empty
      // string cannot claim it.
      if (const SmartFilterEntryReader reader = readerFor(kind)) entry = reader(value, id, enabled);
    }
    if (entry) return entry;
  } catch (const std::exception& e) {
    Log("smartFilters").warning("SmartFilterEntry.fromJson: dropped entry " + id + " - " + e.what());
  } catch (...) {
    Log("smartFilters").warning("SmartFilterEntry.fromJson: dropped entry " + id + " - unknown error");
  }
  // Reached after a refusal, a missing reader or a caught exception alike. The entry takes a full
  // copy of the map.
  return std::make_shared<const UnknownSmartEntry>(id, enabled, value);
}

void registerSmartFilterEntryReader(const std::string& kind, SmartFilterEntryReader reader) {
  if (kind == "adjust") return;
  ReaderTable& table = readerTable();
  std::lock_guard lock(table.mutex);
  if (reader) {
    table.readers[kind] = std::move(reader);
  } else {
    table.readers.erase(kind);
  }
}

// A null set becomes the identity set, so toJson can dereference adjustments_ unchecked.
AdjustSmartEntry::AdjustSmartEntry(std::string id, bool enabled, AdjustmentKind adjustmentKind,
                                   ImageAdjustmentsPtr adjustments)
    : SmartFilterEntry(std::move(id), enabled),
      adjustmentKind_(adjustmentKind),
      adjustments_(adjustments ? std::move(adjustments) : ImageAdjustments::identity()) {}

nlohmann::ordered_json AdjustSmartEntry::toJson() const {
  nlohmann::ordered_json out = headJson();
  out["adjustmentKind"] = std::string(adjustmentKindToken(adjustmentKind_));
  out["adjustments"] = adjustments_->toJson();
  return out;
}

UnknownSmartEntry::UnknownSmartEntry(std::string id, bool enabled, nlohmann::ordered_json raw)
    : SmartFilterEntry(std::move(id), enabled), raw_(std::move(raw)) {}

std::string UnknownSmartEntry::kind() const {
  const auto it = raw_.find("kind");
  return it != raw_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Default lists share one object and one serial, so they compare equal. A list built from empty
// Items does not join them: reading [] gives an empty list that differs from SmartFilterList().
SmartFilterList::SmartFilterList() {
  static const auto empty = std::make_shared<const List>(List{{}, nextIdentitySerial()});
  list_ = empty;
}

// Entries must not be null, since anyEnabled and smartFiltersToJson dereference them unchecked;
// smartFiltersFromJson leaves nulls out beforehand.
SmartFilterList::SmartFilterList(Items entries)
    : list_(std::make_shared<const List>(List{std::move(entries), nextIdentitySerial()})) {}

bool SmartFilterList::anyEnabled() const {
  for (const SmartFilterEntryPtr& e : list_->items) {
    if (e->enabled()) return true;
  }
  return false;
}

SmartFilterList smartFiltersFromJson(const nlohmann::ordered_json& value) {
  if (!value.is_array()) return SmartFilterList();
  SmartFilterList::Items entries;
  for (const auto& item : value) {
    if (SmartFilterEntryPtr entry = SmartFilterEntry::fromJson(item)) entries.push_back(std::move(entry));
  }
  return SmartFilterList(std::move(entries));
}

nlohmann::ordered_json smartFiltersToJson(const SmartFilterList& entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const SmartFilterEntryPtr& e : entries) out.push_back(e->toJson());
  return out;
}

}  // namespace kestrune
