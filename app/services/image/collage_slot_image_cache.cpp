/*
 * Keeps one map of decoded slot pictures, ordered by key, and tells listeners when it changes.
 * Reconciling first erases a layer's stale entries, then decodes the missing ones in turn and
 * stores each through put, so listeners hear once for the erasures and once per stored image.
 * Whether an entry is stale is judged by the identity of its bytes object, which is why each image
 * is stored together with the pointer it came from. The installed hook reads the same singleton,
 * so painting never starts a decode here.
 */
#include "app/services/image/collage_slot_image_cache.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <exception>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("collage slot cache");
  return l;
}

// A slot counts as empty both for a null pointer and for a vector without bytes.
bool filled(const ImageBytes& bytes) { return bytes && !bytes->empty(); }

// The slot index of a key's rest when it is a decimal number; a number too long for an index
// counts as one beyond every slot.
std::optional<std::size_t> slotIndexOf(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  // The largest size_t is at or above any slot count, so reconcile drops such a key instead of
  // leaving it alone as a non-number.
  if (error == std::errc::result_out_of_range) return static_cast<std::size_t>(-1);
  return index;
}

}  // namespace

CollageSlotImageCache& CollageSlotImageCache::instance() {
  static CollageSlotImageCache cache;
  return cache;
}

std::string CollageSlotImageCache::slotKey(const std::string& layerId, std::size_t slotIndex) {
  return layerId + "#" + std::to_string(slotIndex);
}

const CollageSlotImageCache::SlotEntry* CollageSlotImageCache::entryFor(const std::string& layerId,
                                                                         std::size_t slotIndex) const {
  const auto it = entries_.find(slotKey(layerId, slotIndex));
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<toolkit::Image> CollageSlotImageCache::imageFor(const std::string& layerId, std::size_t slotIndex) const {
  const SlotEntry* entry = entryFor(layerId, slotIndex);
  if (!entry) return std::nullopt;
  return entry->image;
}

QCoro::Task<void> CollageSlotImageCache::reconcile(std::string layerId, std::vector<ImageBytes> slotBytes) {
  const std::string prefix = layerId + "#";
  bool dropped = false;
  // The map is sorted, so all keys with the prefix lie together from lower_bound on. The "#"
  // belongs to the prefix: "c#" matches "c#0" but not "cd#4".
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
    const std::optional<std::size_t> index = slotIndexOf(std::string_view(it->first).substr(prefix.size()));
    // The size test must come first, as it guards both reads of slotBytes[*index]. The last test
    // compares pointers, so equal content in another object is stale too.
    const bool stale = index && (*index >= slotBytes.size() || !filled(slotBytes[*index]) ||
                                 it->second.bytes != slotBytes[*index]);
    if (stale) {
      it = entries_.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  if (dropped) notify();

  for (std::size_t index = 0; index < slotBytes.size(); ++index) {
    const ImageBytes bytes = slotBytes[index];
    // Looked up anew for each slot, after the awaits of the earlier ones, so an entry stored in
    // the meantime is not decoded again.
    if (!filled(bytes) || entries_.count(slotKey(layerId, index))) continue;
    try {
      auto decoding = decoder_ ? decoder_(*bytes) : decodeImageSrgb(*bytes);
      toolkit::Image image = co_await std::move(decoding);
      put(layerId, index, std::move(image), bytes);
    } catch (...) {
      log().debug("Failed to decode collage slot " + slotKey(layerId, index) + ": " +
                  exceptionText(std::current_exception()));
    }
  }
}

// Not a coroutine itself: id and byte pointers are copied out before the task is returned, so the
// layer need not outlive the task.
QCoro::Task<void> CollageSlotImageCache::reconcile(const CollageLayer& layer) {
  std::vector<ImageBytes> slotBytes;
  slotBytes.reserve(layer.collageSlots().size());
  for (const CollageSlot& slot : layer.collageSlots()) slotBytes.push_back(slot.imageBytes);
  return reconcile(layer.id, std::move(slotBytes));
}

void CollageSlotImageCache::put(const std::string& layerId, std::size_t slotIndex, toolkit::Image image,
                                ImageBytes bytes) {
  entries_[slotKey(layerId, slotIndex)] = SlotEntry{std::move(image), std::move(bytes)};
  // Told after the store, so a listener that reads the slot already finds the new image.
  notify();
}

void CollageSlotImageCache::remove(const std::string& layerId) {
  const std::string prefix = layerId + "#";
  bool dropped = false;
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
    it = entries_.erase(it);
    dropped = true;
  }
  if (dropped) notify();
}

// Unlike remove, this tells the listeners even when nothing was held.
void CollageSlotImageCache::clear() {
  entries_.clear();
  notify();
}

std::size_t CollageSlotImageCache::addListener(std::function<void()> listener) {
  return listeners_.addListener(std::move(listener));
}

void CollageSlotImageCache::removeListener(std::size_t id) { listeners_.removeListener(id); }

void CollageSlotImageCache::setDecoderForTesting(Decoder decoder) { decoder_ = std::move(decoder); }

// Keys come in text order, not slot order: "c#10" stands before "c#2".
std::vector<std::string> CollageSlotImageCache::heldKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : entries_) keys.push_back(key);
  return keys;
}

void installCollageSlotImageHook() {
  setCollageSlotImageHook([](const std::string& layerId, std::size_t slotIndex) {
    return CollageSlotImageCache::instance().imageFor(layerId, slotIndex);
  });
}

}  // namespace kestrune
