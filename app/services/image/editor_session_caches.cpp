/*
 * Holds the process-wide caches of editing material, keyed by layer id, and paints live brush
 * strokes. The put methods store silently; whether a removal is announced differs by cache.
 * Replace previews and deformation patches tell their listeners and then ask for a frame, brush
 * strokes and floating selections only tell on a full clear, and the background-erase samples tell
 * nobody. State is changed before listeners run, so a listener that reads the cache back sees the
 * removal.
 */
#include "app/services/image/editor_session_caches.h"

#include <utility>

#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {
namespace {

// A function-local static is built on first use, so the requester can be set from any start-up
// order. The reference lets the setter replace it in place.
std::function<void()>& sessionFrameRequester() {
  static std::function<void()> requester;
  return requester;
}

}  // namespace

// Passing an empty function uninstalls the current requester.
void setSessionFrameRequester(std::function<void()> requester) { sessionFrameRequester() = std::move(requester); }

void requestSessionFrame() {
  // Calling an empty std::function throws, hence the test before the call.
  if (const auto& requester = sessionFrameRequester()) requester();
}

// --- live brush strokes

LiveBrushStrokeCache& LiveBrushStrokeCache::instance() {
  static LiveBrushStrokeCache cache;
  return cache;
}

const std::vector<LiveStroke>* LiveBrushStrokeCache::lookup(const std::string& layerId) const {
  const auto it = live_.find(layerId);
  // The pointer leads into the map: it survives puts for other layers but dangles once this
  // layer's entry is erased.
  return it == live_.end() ? nullptr : &it->second;
}

bool LiveBrushStrokeCache::hasStroke(const std::string& layerId) const {
  const auto* strokes = lookup(layerId);
  // A layer may hold an empty list, for which lookup gives a non-null pointer, so both conditions
  // are needed.
  return strokes && !strokes->empty();
}

// Silent, unlike clear(): listeners do not learn that the layer's strokes went.
void LiveBrushStrokeCache::end(const std::string& layerId) {
  live_.erase(layerId);
  committed_.erase(layerId);
}

void LiveBrushStrokeCache::clear() {
  // Committed strokes alone count as something held, although lookup reads only the live ones.
  if (live_.empty() && committed_.empty()) return;
  live_.clear();
  committed_.clear();
  notifyListeners();
}

void LiveBrushStrokeCache::put(const std::string& layerId, std::vector<LiveStroke> strokes) {
  live_[layerId] = std::move(strokes);
}

void LiveBrushStrokeCache::putCommitted(const std::string& layerId, std::vector<LiveStroke> strokes) {
  committed_[layerId] = std::move(strokes);
}

// --- image replace previews

LiveImageReplaceCache& LiveImageReplaceCache::instance() {
  static LiveImageReplaceCache cache;
  return cache;
}

std::optional<toolkit::Image> LiveImageReplaceCache::renderImage(const std::string& layerId) const {
  // Suppression hides the image without dropping it, so a later clear of the layer still finds one
  // to remove and announces it.
  if (suppressed_.count(layerId)) return std::nullopt;
  const auto it = images_.find(layerId);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

// The suppression mark outlives this call: an image put afterwards for the same layer stays hidden
// until clearAll.
void LiveImageReplaceCache::clear(const std::string& layerId) {
  if (images_.erase(layerId) == 0) return;
  notifyListeners();
  requestSessionFrame();
}

void LiveImageReplaceCache::clearAll() {
  // Must come before the early return, or marks would survive whenever no image is held.
  suppressed_.clear();
  if (images_.empty()) return;
  images_.clear();
  notifyListeners();
  requestSessionFrame();
}

void LiveImageReplaceCache::put(const std::string& layerId, toolkit::Image image) {
  images_[layerId] = std::move(image);
}

void LiveImageReplaceCache::suppress(const std::string& layerId) { suppressed_.insert(layerId); }

// --- mask edits and erase previews

LiveLayerEditCache& LiveLayerEditCache::instance() {
  static LiveLayerEditCache cache;
  return cache;
}

LiveErasePreviewCache& LiveErasePreviewCache::instance() {
  static LiveErasePreviewCache cache;
  return cache;
}

// --- deformation patches

LiveDeformPatchCache& LiveDeformPatchCache::instance() {
  static LiveDeformPatchCache cache;
  return cache;
}

const DeformPatchEntry* LiveDeformPatchCache::lookup(const std::string& layerId) const {
  const auto it = patches_.find(layerId);
  return it == patches_.end() ? nullptr : &it->second;
}

void LiveDeformPatchCache::clear(const std::string& layerId) {
  if (patches_.erase(layerId) == 0) return;
  notifyListeners();
  requestSessionFrame();
}

void LiveDeformPatchCache::clearAll() {
  if (patches_.empty()) return;
  patches_.clear();
  // One notification and one frame request cover all the patches, however many were held.
  notifyListeners();
  requestSessionFrame();
}

void LiveDeformPatchCache::put(const std::string& layerId, DeformPatchEntry patch) {
  patches_[layerId] = std::move(patch);
}

// --- floating selections

FloatingSelectionCache& FloatingSelectionCache::instance() {
  static FloatingSelectionCache cache;
  return cache;
}

const FloatingSelectionEntry* FloatingSelectionCache::get(const std::string& layerId) const {
  const auto it = entries_.find(layerId);
  return it == entries_.end() ? nullptr : &it->second;
}

void FloatingSelectionCache::clear() {
  if (entries_.empty()) return;
  entries_.clear();
  notifyListeners();
}

void FloatingSelectionCache::clearLayer(const std::string& layerId) { entries_.erase(layerId); }

void FloatingSelectionCache::put(const std::string& layerId, FloatingSelectionEntry entry) {
  entries_[layerId] = std::move(entry);
}

// --- one-shot sessions

RestoreSessionCache& RestoreSessionCache::instance() {
  static RestoreSessionCache cache;
  return cache;
}

RelightSessionCache& RelightSessionCache::instance() {
  static RelightSessionCache cache;
  return cache;
}

DepthSessionCache& DepthSessionCache::instance() {
  static DepthSessionCache cache;
  return cache;
}

BackgroundEraseSampleCache& BackgroundEraseSampleCache::instance() {
  static BackgroundEraseSampleCache cache;
  return cache;
}

const BackgroundEraseSampleEntry* BackgroundEraseSampleCache::get(const std::string& layerId) const {
  const auto it = entries_.find(layerId);
  return it == entries_.end() ? nullptr : &it->second;
}

void BackgroundEraseSampleCache::clear() {
  entries_.clear();
  pending_.clear();
}

void BackgroundEraseSampleCache::remove(const std::string& layerId) { entries_.erase(layerId); }

void BackgroundEraseSampleCache::put(const std::string& layerId, BackgroundEraseSampleEntry entry) {
  entries_[layerId] = std::move(entry);
}

// isSampling looks only for the key, so a future that has already completed still counts as
// sampling while it is stored here.
void BackgroundEraseSampleCache::putPending(const std::string& layerId,
                                            toolkit::SharedFuture<std::optional<BackgroundEraseSampleEntry>> sampling) {
  pending_[layerId] = std::move(sampling);
}

void paintLiveBrushStrokes(toolkit::Canvas& canvas, const std::vector<LiveStroke>& strokes) {
  for (const LiveStroke& stroke : strokes) {
    // Taking front() of an empty vector is undefined, so strokes without points are left out
    // first.
    if (stroke.points.empty()) continue;
    toolkit::Paint paint(stroke.color);
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = stroke.width;
    paint.strokeCap = toolkit::StrokeCap::round;
    paint.strokeJoin = toolkit::StrokeJoin::round;
    // A single point gives the path below no line to draw. A disc of half the width stands in for
    // the round-capped dot: width 4 gives radius 2.
    if (stroke.points.size() == 1) {
      toolkit::Paint dot(stroke.color);
      canvas.drawCircle(stroke.points.front(), stroke.width / 2, dot);
      continue;
    }
    toolkit::Path path;
    path.moveTo(stroke.points.front().dx, stroke.points.front().dy);
    // Starts at 1 because moveTo has already used the first point.
    for (std::size_t k = 1; k < stroke.points.size(); ++k) path.lineTo(stroke.points[k].dx, stroke.points[k].dy);
    canvas.drawPath(path, paint);
  }
}

}  // namespace kestrune
