#pragma once
// A layer whose record this build cannot turn into a layer of its kind: it is kept as it was
// read, with every archive entry it names, and written back unchanged, so a document never
// loses a layer it cannot show yet.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/editor_layer.h"

namespace kestrune {

using AssetBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Archive entries by name, in the order they were added; adding a name again keeps the first.
class AssetMap {
 public:
  using Entry = std::pair<std::string, AssetBytes>;

  // False (and nothing changes) when the name is already present.
  bool add(const std::string& name, AssetBytes bytes);
  const AssetBytes* find(const std::string& name) const;
  bool contains(const std::string& name) const { return find(name) != nullptr; }
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  bool operator==(const AssetMap& other) const;

 private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
};

// A user LUT that travels with its record: its id, its display name and its PNG.
struct KeptUserLut {
  std::string id;
  std::string name;
  AssetBytes bytes;
};

class KeptLayerRecord final : public EditorLayer {
 public:
  struct Carried {
    AssetMap assets;                               // entries under "assets/", "masks/", "liquify/"
    std::vector<std::pair<std::string, AssetBytes>> patterns;  // 64 hex digits -> PNG bytes
    std::vector<KeptUserLut> luts;
  };

  // The record as stored: usually an object, whose "id", "name", "isVisible" and "type" give
  // the layer's (empty or visible where it has none of the right type); any other value (an
  // element of a layer list that is no object) is kept too, with an empty id and name.
  KeptLayerRecord(nlohmann::ordered_json record, Carried carried);

  // The record as read.
  const nlohmann::ordered_json& record() const { return record_; }
  // The record to write: as read, with the layer's current id, name and visibility (a value that
  // is not an object: as read).
  nlohmann::ordered_json toRecord() const;
  const Carried& carried() const { return carried_; }
  const std::string& type() const { return type_; }

  // "kept:" + the record's "type", so nothing mistakes it for a layer of that kind.
  std::string_view kindName() const override { return kindName_; }
  // The record keeps what it was read with; only the id, name and visibility of a copy reach
  // the record written back.
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;

 private:
  nlohmann::ordered_json record_;
  Carried carried_;
  std::string type_;
  std::string kindName_;
};

}  // namespace kestrune
