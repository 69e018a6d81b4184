#pragma once
// Saved alpha channels: named 8-bit planes kept beside a document's layers, stored as a
// JSON row in the manifest and a grey PNG entry of the archive.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/layer_mask.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct AlphaChannel;
// Channels have no value equality: two are equal only when they are the same object.
using AlphaChannelPtr = std::shared_ptr<const AlphaChannel>;

struct AlphaChannel {
  std::string id;  // also names the archive entry
  std::string name;
  LayerMask mask;             // anchor (0, 0, width, height), enabled, no refinements
  toolkit::Matrix4 placement;  // places the channel's pixel grid on the canvas

  // A channel of the plane with the mask settings of a saved channel.
  static AlphaChannelPtr make(std::string id, std::string name, std::vector<std::uint8_t> plane, int width,
                              int height, toolkit::Matrix4 placement);

  // "id", "name", "width", "height", "placement" (16 numbers, column by column), "asset".
  nlohmann::ordered_json toJson(const std::string& assetRef) const;

  // The bytes of an archive entry, or none when the archive has no such entry. It may
  // throw to refuse a path.
  using EntryLoader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;
  // None (with a debug line naming the channel) for a missing or undecodable entry or a
  // malformed row; none without a message for a placement that is not 16 numbers.
  static AlphaChannelPtr fromJson(const nlohmann::ordered_json& row, const EntryLoader& loader);

  std::string toString() const;  // "AlphaChannel(id, name, 64x32)"
};

struct AlphaChannelArchive {
  std::map<std::string, std::vector<std::uint8_t>> assets;  // entry path -> PNG bytes
  std::vector<nlohmann::ordered_json> json;                 // rows in channel order
};

// Whether a text can stand as one segment of an archive entry name: not empty, not "." or
// "..", at most 200 bytes, without "/", "\\", ":" or NUL.
bool isSafeEntrySegment(std::string_view segment);
// The id itself when it is one safe segment; otherwise "id_" and the hex digits of its bytes
// (cut to a bounded length), which no separator or dot name can steer.
std::string entrySegmentFor(const std::string& id);
// Entries at "channels/" + owner + "/" + id + ".png"; the owner is a page id or "doc". An
// owner or id that is not a safe segment, and an entry name already given to an earlier
// channel, are replaced by distinct safe names; each row's "asset" names its entry.
AlphaChannelArchive alphaChannelsToArchive(const std::string& owner, const std::vector<AlphaChannelPtr>& channels);

// A non-list gives no channels; rows that are not objects or give no channel are skipped.
std::vector<AlphaChannelPtr> alphaChannelsFromJson(const nlohmann::ordered_json& value,
                                                   const AlphaChannel::EntryLoader& loader);

}  // namespace kestrune
