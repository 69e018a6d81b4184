#pragma once
// The decoded pictures of filled collage slots, one sRGB image per slot under the key layer id
// + "#" + slot index, each with the very bytes object it was decoded from. Page warm-up and the
// export bring a collage's entries in line with its slots (reconcile); the collage painter only
// reads. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/collage/collage_layer.h"
#include "app/layers/image/image_layer.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class CollageSlotImageCache {
 public:
  using Decoder = std::function<QCoro::Task<toolkit::Image>(std::vector<std::uint8_t> bytes)>;

  struct SlotEntry {
    toolkit::Image image;
    ImageBytes bytes;  // the bytes object the image was decoded from
  };

  static CollageSlotImageCache& instance();

  // "a1b2#3" for slot 3 of layer a1b2.
  static std::string slotKey(const std::string& layerId, std::size_t slotIndex);

  // The entry of a slot, or null.
  const SlotEntry* entryFor(const std::string& layerId, std::size_t slotIndex) const;
  std::optional<toolkit::Image> imageFor(const std::string& layerId, std::size_t slotIndex) const;

  // Brings the entries of one collage in line with its slots (`slotBytes` in slot order; null
  // or empty for an empty slot): drops the entries of slots that are gone, emptied or hold other
  // bytes objects (telling the listeners once), then decodes every filled slot without an entry,
  // one after another. Keys of the layer whose index is not a decimal number are left alone. A
  // slot that does not decode logs "Failed to decode collage slot " + id + "#" + index + ": " +
  // the error and the next one is decoded.
  QCoro::Task<void> reconcile(std::string layerId, std::vector<ImageBytes> slotBytes);
  // The same for a collage layer: its id and its slots' bytes.
  QCoro::Task<void> reconcile(const CollageLayer& layer);
  // Stores a slot's entry (the image held before is let go unless it is the same) and tells the
  // listeners.
  void put(const std::string& layerId, std::size_t slotIndex, toolkit::Image image, ImageBytes bytes);
  // Drops every entry of the layer; tells the listeners when there was one.
  void remove(const std::string& layerId);
  // Drops every entry and tells the listeners.
  void clear();

  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

  // Tests: the decoder used from now on (none restores decodeImageSrgb); every key held.
  void setDecoderForTesting(Decoder decoder);
  std::vector<std::string> heldKeys() const;

 private:
  CollageSlotImageCache() = default;
  void notify() { listeners_.notifyListeners(); }

  std::map<std::string, SlotEntry> entries_;
  toolkit::ChangeNotifier listeners_;
  Decoder decoder_;
};

// Collage layers take their decoded slot pictures from CollageSlotImageCache::instance().
void installCollageSlotImageHook();

}  // namespace kestrune
