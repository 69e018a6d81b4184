/*
 * Serves a liquified raster by trying three sources in turn: the layer's own key, a raster already
 * baked from the same pixels and mesh signature, and a fresh bake. The recency list, the key
 * index, the per-buffer counts and the byte total describe the same set of entries, so they have
 * to change together; storing, erasing and clearing each update all of them before listeners are
 * told.
 */
#include "app/services/liquify/liquify_image_cache.h"

#include <chrono>
#include <cstdint>

#include "app/services/liquify/liquify_mesh_painter.h"

namespace kestrune {

LiquifyImageCache& LiquifyImageCache::instance() {
  static LiquifyImageCache cache;
  return cache;
}

// The pixel address stands for the picture, which holds only while those pixels stay alive; the
// record in bakedFrom_ keeps a handle to the source for that reason.
std::string LiquifyImageCache::sourceKeyOf(const toolkit::Image& source, const LiquifyMesh& mesh) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(source.premultipliedData())) + "|" +
         std::to_string(source.width()) + "x" + std::to_string(source.height()) + "|" + mesh.signature();
}

toolkit::Image LiquifyImageCache::getEffectiveMeshSync(const std::string& layerId, const toolkit::Image& source,
                                                       const LiquifyMesh& mesh) {
  const std::string key = meshKeyFor(layerId, mesh);
  if (std::optional<toolkit::Image> hit = touch(key)) return *hit;
  const std::string sourceKey = sourceKeyOf(source, mesh);
  if (const auto baked = bakedFrom_.find(sourceKey); baked != bakedFrom_.end()) {
    if (std::optional<toolkit::Image> shared = touch(baked->second.key)) {
      // The new entry holds the same pixel buffer, so it raises that buffer's count and leaves the
      // byte total as it was.
      put(key, *shared);
      return *shared;
    }
  }
  toolkit::Image image = LiquifyMeshPainter::bakeToImageSync(mesh, source);
  put(key, image);
  // Storing may have evicted this very entry. Recording its source then would leave a record, and
  // a held picture, that no later erase would remove.
  if (const auto stored = byKey_.find(key); stored != byKey_.end()) {
    bakedFrom_[sourceKey] = Baked{source, key};
    stored->second->bakedFor = sourceKey;
  }
  return image;
}

std::string LiquifyImageCache::meshKeyFor(const std::string& layerId, const LiquifyMesh& mesh) {
  auto epoch = layerEpochs_.find(layerId);
  if (epoch == layerEpochs_.end()) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    epoch = layerEpochs_.emplace(layerId, std::to_string(micros)).first;
  }
  return layerId + "|" + epoch->second + "|" + mesh.signature();
}

std::optional<toolkit::Image> LiquifyImageCache::touch(const std::string& key) {
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return std::nullopt;
  // Splicing relinks the list node without copying it, so the iterator kept in byKey_ stays valid.
  entries_.splice(entries_.end(), entries_, found->second);
  return found->second->image;
}

void LiquifyImageCache::put(const std::string& key, toolkit::Image image) {
  if (const auto found = byKey_.find(key); found != byKey_.end()) erase(found->second);
  const std::size_t bytes = image.byteCount();
  // Only the first entry of a buffer adds its bytes. The address and size are read before the
  // image is moved into the entry below.
  if (buffers_[image.premultipliedData()]++ == 0) totalBytes_ += bytes;
  entries_.push_back(Entry{key, std::move(image), bytes, {}});
  byKey_[key] = std::prev(entries_.end());
  _evictUntilWithinBudget();
  notify();
}

// A total equal to the budget stays. Evicting one of several entries that share a buffer frees no
// bytes, so the loop goes on to the next oldest. With a budget of 1000, storing 1600 bytes beside
// 400 empties the list, the new raster included.
void LiquifyImageCache::_evictUntilWithinBudget() {
  while (totalBytes_ > budgetBytes_ && !entries_.empty()) erase(entries_.begin());
}

void LiquifyImageCache::invalidateLayer(const std::string& layerId) {
  // The trailing bar keeps "L7" from matching the keys of "L70".
  const std::string prefix = layerId + "|";
  bool removed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken before the erase, which invalidates the current iterator.
    const auto next = std::next(it);
    if (it->key.starts_with(prefix)) {
      erase(it);
      removed = true;
    }
    it = next;
  }
  layerEpochs_.erase(layerId);
  if (removed) notify();
}

void LiquifyImageCache::clear() {
  entries_.clear();
  byKey_.clear();
  buffers_.clear();
  bakedFrom_.clear();
  totalBytes_ = 0;
  layerEpochs_.clear();
  notify();
}

std::vector<std::string> LiquifyImageCache::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.key);
  return out;
}

std::size_t LiquifyImageCache::addListener(std::function<void()> listener) {
  const std::size_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void LiquifyImageCache::removeListener(std::size_t id) { listeners_.erase(id); }

// The list node goes last, since the steps before it read its image, source key and key. A bake
// record is removed only if it still names this entry.
void LiquifyImageCache::erase(Entries::iterator it) {
  if (const auto buffer = buffers_.find(it->image.premultipliedData()); buffer != buffers_.end() && --buffer->second == 0) {
    buffers_.erase(buffer);
    totalBytes_ -= it->bytes;
  }
  if (!it->bakedFor.empty()) {
    if (const auto baked = bakedFrom_.find(it->bakedFor); baked != bakedFrom_.end() && baked->second.key == it->key) {
      bakedFrom_.erase(baked);
    }
  }
  byKey_.erase(it->key);
  entries_.erase(it);
}

void LiquifyImageCache::notify() {
  // A listener may add or remove listeners while it is told.
  const auto listeners = listeners_;
  // The loop runs over a copy, so a listener removed during the round is still called in it, and
  // one added waits for the next.
  for (const auto& [id, listener] : listeners) listener();
}

void installLiquifiedImageHook() {
  setLiquifiedImageHook([](const std::string& layerId, const toolkit::Image& source, const LiquifyMesh& mesh) {
    return LiquifyImageCache::instance().getEffectiveMeshSync(layerId, source, mesh);
  });
}

}  // namespace kestrune
