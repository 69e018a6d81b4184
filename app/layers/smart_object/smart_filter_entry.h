#pragma once
// The smart filters of a smart object: an ordered list of non-destructive steps the
// smart-filter runner applies to the object's raster. Each entry is a filter of the filter
// registry with its values, an adjustment set, an automatic tone correction, or an entry of a
// kind this build cannot read, kept exactly as it was read so that saving loses nothing.
//
// The adjust entries and the kept entries are built here. The filter and auto-tone entries
// need the filter registry and its wire form, which live with the filters: those register a
// reader for their kind at start-up. Until a reader for a kind is registered, its entries are
// kept as read.
//
// Entries are immutable and have no value equality. A list is shared by pointer and known by
// its identity: an edit makes a new list.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/adjustment/adjustment_kind.h"
#include "app/layers/image/image_adjustments.h"

namespace kestrune {

class SmartFilterEntry;
using SmartFilterEntryPtr = std::shared_ptr<const SmartFilterEntry>;

class SmartFilterEntry {
 public:
  virtual ~SmartFilterEntry() = default;
  SmartFilterEntry(const SmartFilterEntry&) = delete;
  SmartFilterEntry& operator=(const SmartFilterEntry&) = delete;

  // Not empty; the runner reports failures by it.
  const std::string& id() const { return id_; }
  // A disabled entry is kept and saved but skipped by the runner.
  bool enabled() const { return enabled_; }
  // The "kind" string the entry is written with.
  virtual std::string kind() const = 0;
  // The entry's stored map.
  virtual nlohmann::ordered_json toJson() const = 0;

  // One stored entry. None (the entry is dropped) when the value is not an object, its "id"
  // is not a non-empty string or it nests deeper than 256 levels (logged). "enabled" is false only when it is exactly false. An "adjust"
  // entry with a known "adjustmentKind" and an "adjustments" object becomes an AdjustSmartEntry;
  // a kind with a registered reader becomes what the reader gives; everything else, and an
  // entry whose reading fails (logged "SmartFilterEntry.fromJson: dropped entry " + id + " - "
  // + error), is kept as an UnknownSmartEntry.
  static SmartFilterEntryPtr fromJson(const nlohmann::ordered_json& value);

 protected:
  SmartFilterEntry(std::string id, bool enabled) : id_(std::move(id)), enabled_(enabled) {}
  // The head every kind writes first: "id", "kind", then "enabled": false only when disabled.
  nlohmann::ordered_json headJson() const;

 private:
  std::string id_;
  bool enabled_;
};

// "adjust": grades with its set alone; the set is kept as read, not narrowed to the kind.
class AdjustSmartEntry final : public SmartFilterEntry {
 public:
  AdjustSmartEntry(std::string id, bool enabled, AdjustmentKind adjustmentKind, ImageAdjustmentsPtr adjustments);

  AdjustmentKind adjustmentKind() const { return adjustmentKind_; }
  const ImageAdjustmentsPtr& adjustments() const { return adjustments_; }
  std::string kind() const override { return "adjust"; }
  // The head, "adjustmentKind" (the kind's token), "adjustments" (the set's sparse form).
  nlohmann::ordered_json toJson() const override;

 private:
  AdjustmentKind adjustmentKind_;
  ImageAdjustmentsPtr adjustments_;
};

// An entry this build cannot read: its whole stored map, written back as it came.
class UnknownSmartEntry final : public SmartFilterEntry {
 public:
  UnknownSmartEntry(std::string id, bool enabled, nlohmann::ordered_json raw);

  const nlohmann::ordered_json& raw() const { return raw_; }
  // The stored "kind" when it is a string, else the empty text.
  std::string kind() const override;
  nlohmann::ordered_json toJson() const override { return raw_; }

 private:
  nlohmann::ordered_json raw_;
};

// Reads an entry of one kind from its stored map, with the id and enabled flag already read.
// Null when the kind's own reading refuses the entry (it is then kept as read); an exception
// is logged as a failure and the entry kept as well.
using SmartFilterEntryReader =
    std::function<SmartFilterEntryPtr(const nlohmann::ordered_json& map, const std::string& id, bool enabled)>;
// Installs (or, with an empty reader, removes) the reader of entries whose "kind" is `kind`.
// Called at start-up, before documents are read; "adjust" is read here and cannot be replaced.
void registerSmartFilterEntryReader(const std::string& kind, SmartFilterEntryReader reader);

// An immutable list of entries, shared by pointer. "The same list" is the same list object;
// caches key on `serial`. The default list is the one shared empty list.
class SmartFilterList {
 public:
  using Items = std::vector<SmartFilterEntryPtr>;
  using const_iterator = Items::const_iterator;

  SmartFilterList();
  explicit SmartFilterList(Items entries);

  std::size_t size() const { return list_->items.size(); }
  bool empty() const { return list_->items.empty(); }
  const SmartFilterEntryPtr& operator[](std::size_t i) const { return list_->items[i]; }
  const_iterator begin() const { return list_->items.begin(); }
  const_iterator end() const { return list_->items.end(); }
  const Items& items() const { return list_->items; }
  std::uint64_t serial() const { return list_->serial; }
  // True when an entry is enabled.
  bool anyEnabled() const;

  bool operator==(const SmartFilterList& other) const { return list_ == other.list_; }

 private:
  struct List {
    Items items;
    std::uint64_t serial;
  };
  std::shared_ptr<const List> list_;
};

// The entries stored under a layer's "smartFilters": a value that is not a list gives the
// empty list; items that give no entry are left out; the file's order is kept.
SmartFilterList smartFiltersFromJson(const nlohmann::ordered_json& value);
// Every entry's toJson, in order.
nlohmann::ordered_json smartFiltersToJson(const SmartFilterList& entries);

}  // namespace kestrune
