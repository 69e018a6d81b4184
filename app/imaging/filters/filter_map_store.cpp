/*
 * Keeps encoded filter maps under the digest of their bytes and decodes them on request. put files
 * the bytes, and imageOf answers from the decoded images or decodes the held bytes and caches the
 * result. The decode suspends imageOf, so other calls can change the cache meanwhile, and its
 * state is checked again afterwards.
 */
#include "app/imaging/filters/filter_map_store.h"

#include <algorithm>
#include <exception>

#include "app/core/log.h"
#include "app/core/sha1.h"
#include "app/imaging/image_decoding.h"

namespace kestrune {

FilterMapStore::FilterMapStore() = default;

FilterMapStore& FilterMapStore::instance() {
  static FilterMapStore store;
  return store;
}

bool FilterMapStore::shaPattern(std::string_view text) {
  return text.size() == 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> FilterMapStore::assetPathFor(std::string_view key) {
  if (!shaPattern(key)) return std::nullopt;
  return "assets/filtermap_" + std::string(key) + ".png";
}

std::string FilterMapStore::put(std::span<const std::uint8_t> bytes) {
  std::string key =
      Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!bytesByKey_.count(key)) {
    bytesByKey_.emplace(key, std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  }
  return key;
}

AssetBytes FilterMapStore::bytesOf(const std::string& key) const {
  const auto it = bytesByKey_.find(key);
  return it == bytesByKey_.end() ? nullptr : it->second;
}

QCoro::Task<std::optional<toolkit::Image>> FilterMapStore::imageOf(std::string key) {
  const auto hit = std::find_if(decoded_.begin(), decoded_.end(), [&](const auto& e) { return e.first == key; });
  if (hit != decoded_.end()) {
    // The entry is moved out before the erase, which invalidates `hit`, and goes back in at the
    // end as the most recently used.
    auto entry = std::move(*hit);
    decoded_.erase(hit);
    decoded_.push_back(std::move(entry));
    co_return toolkit::Image(decoded_.back().second);
  }
  const AssetBytes bytes = bytesOf(key);
  if (!bytes) co_return std::nullopt;

  // Read before the decode suspends, so a clearDecoded that runs during it shows as a different
  // number afterwards.
  const std::int64_t generation = generation_;
  std::optional<toolkit::Image> image;
  std::string error;
  try {
    // `bytes` is a local of this coroutine and shares ownership, so the data stays alive while the
    // decode runs.
    QCoro::Task<toolkit::Image> decoding = decoder_ ? decoder_(*bytes) : decodeImageSrgb(*bytes);
    image = co_await std::move(decoding);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  // Both failures end here: a decoder that threw left `image` unset and `error` filled, while one
  // that returned a null image left `error` empty.
  if (!image || image->isNull()) {
    Log("filters").warning("FilterMapStore: map " + key + " did not decode - " +
                           (error.empty() ? std::string("the image is empty") : error));
    co_return std::nullopt;
  }
  if (generation != generation_) co_return image;
  // Two requests can both miss the cache and decode the same key. Adding the second would give the
  // key two entries and use up two of the four places.
  if (std::any_of(decoded_.begin(), decoded_.end(), [&](const auto& e) { return e.first == key; })) co_return image;
  // The new entry goes to the back and eviction takes from the front, so the image just decoded is
  // not the one dropped.
  decoded_.emplace_back(key, *image);
  while (decoded_.size() > kMaxDecoded) decoded_.erase(decoded_.begin());
  co_return image;
}

void FilterMapStore::clearDecoded() {
  ++generation_;
  decoded_.clear();
}

std::vector<std::string> FilterMapStore::decodedKeys() const {
  std::vector<std::string> keys;
  for (const auto& e : decoded_) keys.push_back(e.first);
  return keys;
}

void FilterMapStore::setDecoderForTesting(Decoder decoder) { decoder_ = std::move(decoder); }

}  // namespace kestrune
