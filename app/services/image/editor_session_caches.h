#pragma once
// The transient per-layer material of editing tools, held beside the immutable document and
// keyed by layer id: live brush strokes, image-replace previews, mask edits, erase previews,
// deformation patches and floating selections (all change notifiers), and the state of one-shot
// restore, relight and depth sessions and of background-erase sampling. Painters only read them;
// the document resource disposer empties them and drops a removed layer's entries. An entry's
// raster belongs to its cache, which lets go of it when the entry goes. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// One stroke of a brush not yet committed into the layer: a polyline in layer space.
struct LiveStroke {
  std::vector<toolkit::Offset> points;
  double width = 1;
  toolkit::Color color{0xFF000000};
};

// A stroke of a mask being brushed (hide or reveal) with the raster it has painted so far.
struct MaskEditEntry {
  std::vector<toolkit::Offset> points;
  double width = 1;
  bool reveal = false;
  toolkit::Image raster;
};

// A stroke of an erase preview.
struct LiveEraseStroke {
  std::vector<toolkit::Offset> points;
  double width = 1;
};

// The deformed body being dragged, as a raster over a layer-space rectangle.
struct DeformPatchEntry {
  toolkit::Image raster;
  toolkit::Rect rect;
};

// Pixels lifted off a layer and floating at an offset.
struct FloatingSelectionEntry {
  toolkit::Image raster;
  toolkit::Offset offset;
};

struct RestoreSessionEntry {
  toolkit::Image original;
};

struct RelightSessionEntry {
  toolkit::Image raster;  // what the session lights
  double angle = 0;
  double intensity = 0;
};

struct DepthSessionEntry {
  toolkit::Image depth;
};

struct BackgroundEraseSampleEntry {
  std::vector<toolkit::Color> samples;
};

// Asks for the next frame when a frame is being built, laid out or painted now, so a removal
// shows on the next one. The shell installs how; without a requester nothing is asked.
void setSessionFrameRequester(std::function<void()> requester);
void requestSessionFrame();

class LiveBrushStrokeCache : public toolkit::ChangeNotifier {
 public:
  static LiveBrushStrokeCache& instance();
  // The layer's live strokes, or none.
  const std::vector<LiveStroke>* lookup(const std::string& layerId) const;
  bool hasStroke(const std::string& layerId) const;
  // Drops the layer's lists from both maps.
  void end(const std::string& layerId);
  // Tells the listeners only when something was held.
  void clear();

  // Tools fill these; nothing in this program does.
  void put(const std::string& layerId, std::vector<LiveStroke> strokes);
  void putCommitted(const std::string& layerId, std::vector<LiveStroke> strokes);

 private:
  std::map<std::string, std::vector<LiveStroke>> live_;
  std::map<std::string, std::vector<LiveStroke>> committed_;
};

class LiveImageReplaceCache : public toolkit::ChangeNotifier {
 public:
  static LiveImageReplaceCache& instance();
  // None for a suppressed layer; else the replacement image, or none.
  std::optional<toolkit::Image> renderImage(const std::string& layerId) const;
  // Removes the layer's image; when there was one, tells the listeners and asks for a frame.
  void clear(const std::string& layerId);
  // Empties the suppressed set; when images are held, drops them, tells and asks for a frame.
  void clearAll();

  void put(const std::string& layerId, toolkit::Image image);
  void suppress(const std::string& layerId);

 private:
  std::map<std::string, toolkit::Image> images_;
  std::set<std::string> suppressed_;
};

// One list of entries per layer, told when a clearing removed something.
template <typename Entry>
class LayerEntryListCache : public toolkit::ChangeNotifier {
 public:
  const std::vector<Entry>* lookup(const std::string& layerId) const {
    const auto it = entries_.find(layerId);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void clear() {
    if (entries_.empty()) return;
    entries_.clear();
    notifyListeners();
  }
  void clearLayer(const std::string& layerId) {
    const auto it = entries_.find(layerId);
    if (it == entries_.end()) return;
    const bool held = !it->second.empty();
    entries_.erase(it);
    if (held) notifyListeners();
  }
  void put(const std::string& layerId, std::vector<Entry> entries) { entries_[layerId] = std::move(entries); }

 private:
  std::map<std::string, std::vector<Entry>> entries_;
};

class LiveLayerEditCache : public LayerEntryListCache<MaskEditEntry> {
 public:
  static LiveLayerEditCache& instance();
};

class LiveErasePreviewCache : public LayerEntryListCache<LiveEraseStroke> {
 public:
  static LiveErasePreviewCache& instance();
};

class LiveDeformPatchCache : public toolkit::ChangeNotifier {
 public:
  static LiveDeformPatchCache& instance();
  const DeformPatchEntry* lookup(const std::string& layerId) const;
  bool contains(const std::string& layerId) const { return patches_.count(layerId) > 0; }
  // Removes the layer's patch; when there was one, tells and asks for a frame.
  void clear(const std::string& layerId);
  // When patches are held: drops them, tells and asks for a frame.
  void clearAll();

  void put(const std::string& layerId, DeformPatchEntry patch);

 private:
  std::map<std::string, DeformPatchEntry> patches_;
};

class FloatingSelectionCache : public toolkit::ChangeNotifier {
 public:
  static FloatingSelectionCache& instance();
  const FloatingSelectionEntry* get(const std::string& layerId) const;
  // Tells the listeners only when something was held.
  void clear();
  // Removes the layer's entry without telling.
  void clearLayer(const std::string& layerId);

  void put(const std::string& layerId, FloatingSelectionEntry entry);

 private:
  std::map<std::string, FloatingSelectionEntry> entries_;
};

// One entry per layer, no notifications.
template <typename Entry>
class LayerSessionCache {
 public:
  const Entry* get(const std::string& layerId) const {
    const auto it = entries_.find(layerId);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void clear() { entries_.clear(); }
  void remove(const std::string& layerId) { entries_.erase(layerId); }
  void put(const std::string& layerId, Entry entry) { entries_[layerId] = std::move(entry); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, Entry> entries_;
};

class RestoreSessionCache : public LayerSessionCache<RestoreSessionEntry> {
 public:
  static RestoreSessionCache& instance();
};

class RelightSessionCache : public LayerSessionCache<RelightSessionEntry> {
 public:
  static RelightSessionCache& instance();
};

class DepthSessionCache : public LayerSessionCache<DepthSessionEntry> {
 public:
  static DepthSessionCache& instance();
};

class BackgroundEraseSampleCache {
 public:
  static BackgroundEraseSampleCache& instance();
  const BackgroundEraseSampleEntry* get(const std::string& layerId) const;
  bool isSampling(const std::string& layerId) const { return pending_.count(layerId) > 0; }
  // Empties both the entries and the pending samplings.
  void clear();
  // Removes the layer's entry; a pending sampling of it stays.
  void remove(const std::string& layerId);

  void put(const std::string& layerId, BackgroundEraseSampleEntry entry);
  void putPending(const std::string& layerId, toolkit::SharedFuture<std::optional<BackgroundEraseSampleEntry>> sampling);

 private:
  std::map<std::string, BackgroundEraseSampleEntry> entries_;
  std::map<std::string, toolkit::SharedFuture<std::optional<BackgroundEraseSampleEntry>>> pending_;
};

// The strokes in list order, each a round-capped polyline of its width and colour.
void paintLiveBrushStrokes(toolkit::Canvas& canvas, const std::vector<LiveStroke>& strokes);

}  // namespace kestrune
