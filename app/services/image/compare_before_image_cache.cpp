/*
 * Holds a flattened "before" image per session and page, with the canvas size at capture and a
 * matrix that gathers later remaps. Each capture takes a fresh generation number and, after every
 * wait, stores its result only if that number is still the key's current one. A newer capture or a
 * release therefore makes a late image drop out without any explicit cancelling. The generation
 * entry also marks a key as known, which captureIfAbsent and the remaps rely on.
 */
#include "app/services/image/compare_before_image_cache.h"

#include <exception>
#include <vector>

#include "app/core/throttled_log.h"

namespace kestrune {
namespace {

ThrottledLog& compareBeforeLog() {
  static ThrottledLog log("compare before");
  return log;
}

}  // namespace

CompareBeforeImageCache& CompareBeforeImageCache::instance() {
  static CompareBeforeImageCache cache;
  return cache;
}

std::string CompareBeforeImageCache::keyFor(const std::string& sessionId, const std::string& pageId) {
  return sessionId + "|" + pageId;
}

// The length test keeps the index of the separator in range, and the separator keeps sessions
// apart: "s1|p" is in session "s1", "s12|p" is not.
bool CompareBeforeImageCache::inSession(const std::string& key, const std::string& sessionId) {
  return key.size() > sessionId.size() && key.compare(0, sessionId.size(), sessionId) == 0 &&
         key[sessionId.size()] == '|';
}

QCoro::Task<void> CompareBeforeImageCache::capture(std::string key, CompareBeforeDocument document) {
  // The counter is shared by all keys and never reset. If capture 4 is released and the key
  // captured again as 5, the late 4 cannot pass for current.
  const std::uint64_t generation = ++captureCounter_;
  generations_[key] = generation;
  // Remaps gathered for an earlier capture do not apply to the new one; those made while this
  // capture is waiting are kept.
  matrices_.erase(key);
  sizes_[key] = document.canvasSize;
  const auto overtaken = [this, &key, generation] {
    const auto current = generations_.find(key);
    return current == generations_.end() || current->second != generation;
  };
  if (gate_) {
    try {
      QCoro::Task<void> passing = gate_();
      co_await std::move(passing);
    } catch (...) {
      // A gate that fails holds nothing back.
    }
    if (overtaken()) co_return;  // the flatten would be dropped anyway
  }
  std::optional<toolkit::Image> image;
  try {
    QCoro::Task<toolkit::Image> flattening = document.flatten();
    image = co_await std::move(flattening);
  } catch (const std::exception& e) {
    compareBeforeLog().debug(key, "CompareBeforeImageCache.capture failed for " + key + ": " + e.what());
    co_return;
  } catch (...) {
    compareBeforeLog().debug(key, "CompareBeforeImageCache.capture failed for " + key + ": unknown error");
    co_return;
  }
  // Checked again because a release or a newer capture may have come during the flatten; storing
  // now would bring back a released key.
  if (overtaken()) co_return;  // the late image goes
  images_[key] = std::move(*image);
  notifyListeners();
}

QCoro::Task<void> CompareBeforeImageCache::captureIfAbsent(std::string key, CompareBeforeDocument document) {
  // Asks for the generation, not the image, so a capture still under way counts as present and is
  // not started twice.
  if (generations_.count(key)) co_return;
  QCoro::Task<void> capturing = capture(std::move(key), std::move(document));
  co_await std::move(capturing);
}

void CompareBeforeImageCache::remap(const std::string& key, const toolkit::Matrix4& matrix) {
  if (!generations_.count(key)) return;
  // The new matrix goes on the left of the gathered one: remaps A, then B give B * A.
  matrices_[key] = matrix * matrixFor(key);
  notifyListeners();
}

void CompareBeforeImageCache::remapSession(const std::string& sessionId, const toolkit::Matrix4& matrix) {
  bool updated = false;
  // Walks generations_ and writes only matrices_, so the loop's iterators stay valid; listeners
  // are told once for the whole session.
  for (const auto& [key, generation] : generations_) {
    if (!inSession(key, sessionId)) continue;
    matrices_[key] = matrix * matrixFor(key);
    updated = true;
  }
  if (updated) notifyListeners();
}

void CompareBeforeImageCache::release(const std::string& sessionId) {
  std::vector<std::string> keys;
  for (const auto& [key, image] : images_)
    if (inSession(key, sessionId)) keys.push_back(key);
  // Adds the keys that have a capture but no image yet; erasing their generation makes the pending
  // result drop out.
  for (const auto& [key, generation] : generations_)
    if (inSession(key, sessionId) && !images_.count(key)) keys.push_back(key);
  bool disposed = false;
  for (const std::string& key : keys) {
    // The erase stands left of the || so that it runs for every key, even once `disposed` is true.
    disposed = images_.erase(key) != 0 || disposed;
    generations_.erase(key);
    matrices_.erase(key);
    sizes_.erase(key);
  }
  if (disposed) notifyListeners();
}

std::optional<toolkit::Image> CompareBeforeImageCache::imageFor(const std::string& key) const {
  const auto it = images_.find(key);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

std::optional<toolkit::Size> CompareBeforeImageCache::sizeFor(const std::string& key) const {
  const auto it = sizes_.find(key);
  if (it == sizes_.end()) return std::nullopt;
  return it->second;
}

// A key without remaps gives the identity, so the first remap stores its own matrix unchanged.
toolkit::Matrix4 CompareBeforeImageCache::matrixFor(const std::string& key) const {
  const auto it = matrices_.find(key);
  return it == matrices_.end() ? toolkit::Matrix4::identity() : it->second;
}

}  // namespace kestrune
