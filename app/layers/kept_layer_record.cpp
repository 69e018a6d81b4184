/*
 * Keeps a layer record as raw JSON beside the archive entries that belong to it. The constructor
 * reads the common layer fields out of the record with tolerant helpers, and toRecord uses the
 * same helpers to find which of them have changed since, so an untouched layer is written back
 * exactly as it was read.
 */
#include "app/layers/kept_layer_record.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

bool AssetMap::add(const std::string& name, AssetBytes bytes) {
  if (index_.count(name)) return false;
  // The current size is the position the new entry is about to take, so this has to come before
  // the append.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(name, std::move(bytes));
  return true;
}

// The pointer leads into the entry vector, so a later add can invalidate it.
const AssetBytes* AssetMap::find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// Order counts: the same entries added in a different order compare unequal.
bool AssetMap::operator==(const AssetMap& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& [name, bytes] = entries_[i];
    const auto& [otherName, otherBytes] = other.entries_[i];
    if (name != otherName) return false;
    // Shared bytes are equal without being read; otherwise both must exist and match, so a null
    // entry differs from an empty one.
    if (bytes != otherBytes && (!bytes || !otherBytes || *bytes != *otherBytes)) return false;
  }
  return true;
}

namespace kept_layer_record_detail {

std::string stringAt(const Json& record, const char* key) {
  if (!record.is_object()) return std::string();
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool visibleIn(const Json& record) {
  if (!record.is_object()) return true;
  auto it = record.find("isVisible");
  return it == record.end() || !it->is_boolean() || it->get<bool>();
}

}  // namespace kept_layer_record_detail

using kept_layer_record_detail::stringAt;
using kept_layer_record_detail::visibleIn;

// The base class reads the parameter before it is moved into record_; after that the type has to
// come from the member.
KeptLayerRecord::KeptLayerRecord(Json record, Carried carried)
    : EditorLayer(LayerCommon{.id = stringAt(record, "id"), .name = stringAt(record, "name"), .isVisible = visibleIn(record)}),
      record_(std::move(record)),
      carried_(std::move(carried)),
      type_(stringAt(record_, "type")),
      kindName_("kept:" + type_) {}

Json KeptLayerRecord::toRecord() const {
  // A stored value that is no record at all has nowhere to take a name: it goes back as it came.
  if (!record_.is_object()) return record_;
  Json out = record_;
  // Compares with what the constructor would read, not with the raw key. A record without
  // "isVisible" whose layer is still visible therefore gains no such key.
  if (stringAt(out, "id") != id) out["id"] = id;
  if (stringAt(out, "name") != name) out["name"] = name;
  if (visibleIn(out) != isVisible) out["isVisible"] = isVisible;
  return out;
}

EditorLayerPtr KeptLayerRecord::copyWith(const LayerCommonChanges& changes) const { return copiedWith(*this, changes); }

}  // namespace kestrune
