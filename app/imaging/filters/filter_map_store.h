#pragma once
// The filter maps of smart filters (the displacement map of a Displace filter, for one): their
// encoded image bytes, keyed by the SHA-1 of those bytes as 40 lower-case hexadecimal digits,
// and a small cache of decoded images. A filter value refers to a map by that key; in a family
// document each map is the entry "assets/filtermap_" + key + ".png".
//
// One process-wide store, UI thread only. Bytes only grow for the life of the process; at
// most four decoded images are kept, least recently used first out.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/layers/kept_layer_record.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// What a filter reports when its map is not in the store.
inline constexpr const char* kDisplacementMapMissing = "The displacement map is missing";

class FilterMapStore {
 public:
  static constexpr std::size_t kMaxDecoded = 4;

  static FilterMapStore& instance();
  FilterMapStore(const FilterMapStore&) = delete;
  FilterMapStore& operator=(const FilterMapStore&) = delete;

  // The form of a map key, "^[0-9a-f]{40}$": exactly 40 lower-case hexadecimal digits.
  static bool shaPattern(std::string_view text);
  // The archive entry of a map: "assets/filtermap_" + key + ".png"; none for a text that is
  // not a map key, so no stored value can name another entry.
  static std::optional<std::string> assetPathFor(std::string_view key);

  // Stores a private copy of the bytes under their SHA-1 unless that key is held already (the
  // first copy stays). Returns the key.
  std::string put(std::span<const std::uint8_t> bytes);
  bool contains(const std::string& key) const { return bytesByKey_.count(key) > 0; }
  // The bytes held under the key, or null.
  AssetBytes bytesOf(const std::string& key) const;

  // The decoded map, a reference of the caller's own; none when the store has no bytes for the
  // key or they do not decode (logged "FilterMapStore: map " + key + " did not decode - " +
  // error). A decode that a clearDecoded overtook, or that another request for the key
  // finished first, is handed to its caller without being cached.
  QCoro::Task<std::optional<toolkit::Image>> imageOf(std::string key);
  // Releases every decoded image; the bytes stay.
  void clearDecoded();

  // The keys of the decoded images, least recently used first.
  std::vector<std::string> decodedKeys() const;
  std::int64_t generation() const { return generation_; }

  // The decode step (the sRGB image decoder by default); tests hold decodes with their own.
  // An empty function restores the default.
  using Decoder = std::function<QCoro::Task<toolkit::Image>(std::vector<std::uint8_t> bytes)>;
  void setDecoderForTesting(Decoder decoder);

 private:
  FilterMapStore();

  std::map<std::string, AssetBytes, std::less<>> bytesByKey_;
  // Decoded images in use order, least recent first; at most kMaxDecoded after any imageOf.
  std::vector<std::pair<std::string, toolkit::Image>> decoded_;
  std::int64_t generation_ = 0;
  Decoder decoder_;
};

}  // namespace kestrune
