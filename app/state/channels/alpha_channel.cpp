/*
 * Turns alpha channels into manifest rows plus PNG entries and back. Saving goes through
 * alphaChannelsToArchive, which picks an entry path, writes it into the row with toJson and stores
 * the encoded mask under the same path. Loading goes through alphaChannelsFromJson, which hands
 * each object row to fromJson; that one fetches the entry through the caller's loader, decodes it
 * and builds the channel with make. A bad row costs only its own channel, since fromJson turns
 * exceptions into a null result.
 */
#include "app/state/channels/alpha_channel.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "app/core/json_lenient.h"
#include "app/core/log.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

const Log& log() {
  static const Log l("channels");
  return l;
}

// The row's "id" as written in the debug lines.
std::string rowIdText(const Json& row) {
  // An id that is not a string is shown as its JSON text, so a malformed row can still be told
  // apart in the log.
  const Json& id = member(row, "id");
  return id.is_string() ? id.get<std::string>() : id.dump();
}

// Derives from std::runtime_error so that the catch in fromJson handles a malformed row like a
// failed decode.
class RowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The returned reference points into the row, so it is valid only while the row lives and is
// unchanged.
const std::string& requiredString(const Json& row, const char* key) {
  const Json& v = member(row, key);
  if (!v.is_string()) throw RowError(std::string("\"") + key + "\" is not a string");
  return v.get_ref<const std::string&>();
}

}  // namespace

AlphaChannelPtr AlphaChannel::make(std::string id, std::string name, std::vector<std::uint8_t> plane, int width,
                                   int height, toolkit::Matrix4 placement) {
  auto channel = std::make_shared<AlphaChannel>();
  channel->id = std::move(id);
  channel->name = std::move(name);
  channel->mask.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(plane));
  channel->mask.width = width;
  channel->mask.height = height;
  channel->mask.anchorRect = Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
  channel->placement = placement;
  return channel;
}

Json AlphaChannel::toJson(const std::string& assetRef) const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["width"] = mask.width;
  j["height"] = mask.height;
  Json placementList = Json::array();
  for (double v : placement.m) placementList.push_back(v);
  j["placement"] = std::move(placementList);
  j["asset"] = assetRef;
  return j;
}

AlphaChannelPtr AlphaChannel::fromJson(const Json& row, const EntryLoader& loader) {
  try {
    const std::string path = requiredString(row, "asset");
    // An empty loader counts as a missing entry; calling an empty std::function would throw
    // instead.
    std::optional<std::vector<std::uint8_t>> bytes = loader ? loader(path) : std::nullopt;
    if (!bytes) {
      log().debug("Alpha channel " + rowIdText(row) + " dropped - missing " + path);
      return nullptr;
    }
    // Width and height come from the decoded PNG. The row's own "width" and "height" are not read,
    // so they cannot disagree with the plane.
    DecodedMaskPlane decoded = MaskCodec::decodePng(*bytes);
    const Json& placementList = member(row, "placement");
    if (!placementList.is_array()) throw RowError("\"placement\" is not a list");
    std::vector<double> numbers;
    for (const auto& v : placementList) {
      if (!v.is_number()) throw RowError("\"placement\" holds a value that is not a number");
      numbers.push_back(v.get<double>());
    }
    // The count must be exact before the copy below, which writes as many values as the list holds
    // into the matrix.
    if (numbers.size() != 16) return nullptr;
    toolkit::Matrix4 placement;
    std::copy(numbers.begin(), numbers.end(), placement.m.begin());
    std::string id = requiredString(row, "id");
    std::string name = requiredString(row, "name");
    return make(std::move(id), std::move(name), std::move(decoded.plane), decoded.width, decoded.height, placement);
  } catch (const std::exception& e) {
    // Also reached when the loader throws to refuse a path.
    log().debug("Alpha channel " + rowIdText(row) + " dropped - " + e.what());
    return nullptr;
  }
}

std::string AlphaChannel::toString() const {
  return "AlphaChannel(" + id + ", " + name + ", " + std::to_string(mask.width) + "x" + std::to_string(mask.height) +
         ")";
}

bool isSafeEntrySegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == ".." || segment.size() > 200) return false;
  // The explicit length 4 keeps the NUL in the searched set; built from the bare literal, the view
  // would end before it.
  return segment.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string entrySegmentFor(const std::string& id) {
  if (isSafeEntrySegment(id)) return id;
  static const char* hex = "0123456789abcdef";
  std::string out = "id_";
  // Two digits per byte and a limit of 96 digits mean that at most 48 bytes of the id are used.
  // For example "a/b" becomes "id_612f62". Longer ids with the same first 48 bytes give the same
  // segment, which the numbering in alphaChannelsToArchive tells apart.
  for (std::size_t i = 0; i < id.size() && out.size() < 3 + 96; ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

AlphaChannelArchive alphaChannelsToArchive(const std::string& owner, const std::vector<AlphaChannelPtr>& channels) {
  AlphaChannelArchive archive;
  const std::string folder = "channels/" + entrySegmentFor(owner) + "/";
  for (const auto& channel : channels) {
    // A channel whose id is not a safe segment, or whose entry another channel of the call
    // already has, gets a distinct name; the row's "asset" names it and the id is kept.
    std::string path = folder + entrySegmentFor(channel->id) + ".png";
    // Two channels with id "a" get "a.png" and "a_2.png". The loop tests each candidate against
    // the paths already stored, so an id that is itself "a_2" moves on to "a_2_2.png".
    for (int n = 2; archive.assets.count(path); ++n) {
      path = folder + entrySegmentFor(channel->id) + "_" + std::to_string(n) + ".png";
    }
    archive.json.push_back(channel->toJson(path));
    archive.assets[path] = MaskCodec::encodePng(channel->mask);
  }
  return archive;
}

std::vector<AlphaChannelPtr> alphaChannelsFromJson(const Json& value, const AlphaChannel::EntryLoader& loader) {
  std::vector<AlphaChannelPtr> channels;
  if (!value.is_array()) return channels;
  for (const auto& row : value) {
    if (!row.is_object()) continue;
    if (auto channel = AlphaChannel::fromJson(row, loader)) channels.push_back(std::move(channel));
  }
  return channels;
}

}  // namespace kestrune
