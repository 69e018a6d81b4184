/*
 * Builds a timeline of entrance entries from the layers of each page and plays it on a ticker.
 * Arming ends the previous timeline, collects the new entries and starts the ticker; each tick
 * measures the elapsed time and notifies, and the tick that reaches the total finishes. An empty
 * entry list means that nothing is playing, and finishing or removing then changes no entries and
 * sends no notification. Listeners read the entries and the elapsed time to work out each layer's
 * frame.
 */
#include "app/services/canvas/layer_entrance_controller.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/core/geometry.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/line/line_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "toolkit/async/clock.h"
#include "toolkit/widgets/curves.h"
#include "toolkit/widgets/widgets_binding.h"

namespace kestrune {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Limits when the last entry of a page starts, not when it ends: its own duration comes on top.
constexpr microseconds kEntranceSpread = milliseconds(880);
constexpr microseconds kEntranceMaxStagger = milliseconds(70);
constexpr microseconds kEntranceBackdropDelay = milliseconds(120);

LayerEntranceKind entranceKindOf(const EditorLayer& layer) {
  if (dynamic_cast<const VectorIconLayer*>(&layer) || dynamic_cast<const ShapeLayer*>(&layer) ||
      dynamic_cast<const PathLayer*>(&layer) || dynamic_cast<const LineLayer*>(&layer)) {
    return LayerEntranceKind::shape;
  }
  if (dynamic_cast<const TextLayer*>(&layer)) return LayerEntranceKind::text;
  // A frame group enters like an image, scaling up, while a plain group slides in by its offset.
  if (const auto* group = dynamic_cast<const GroupLayer*>(&layer)) {
    return group->isFrame() ? LayerEntranceKind::image : LayerEntranceKind::group;
  }
  if (dynamic_cast<const SmartObjectLayer*>(&layer) || dynamic_cast<const ImageLayer*>(&layer)) {
    return LayerEntranceKind::image;
  }
  return LayerEntranceKind::other;
}

// The area of the box inside the canvas rectangle; zero when they do not meet.
double areaOnCanvas(const Rect& box, toolkit::Size canvas) {
  const double width = std::min(box.right, canvas.width) - std::max(box.left, 0.0);
  const double height = std::min(box.bottom, canvas.height) - std::max(box.top, 0.0);
  // NaN is passed on; the caller's comparison with 0.9 is then false, so such a box never counts
  // as a backdrop.
  if (std::isnan(width) || std::isnan(height)) return std::nan("");
  if (width <= 0 || height <= 0) return 0;
  return width * height;
}

}  // namespace

std::string layerEntranceKindText(LayerEntranceKind kind) {
  switch (kind) {
    case LayerEntranceKind::background: return "LayerEntranceKind.background";
    case LayerEntranceKind::image: return "LayerEntranceKind.image";
    case LayerEntranceKind::shape: return "LayerEntranceKind.shape";
    case LayerEntranceKind::text: return "LayerEntranceKind.text";
    case LayerEntranceKind::group: return "LayerEntranceKind.group";
    case LayerEntranceKind::other: break;
  }
  return "LayerEntranceKind.other";
}

const LayerEntranceStyle& LayerEntranceStyle::of(LayerEntranceKind kind) {
  static const QEasingCurve easeOutCubic = toolkit::curves::easeOutCubic();
  static const LayerEntranceStyle background{milliseconds(360), toolkit::curves::cubic(0.25, 0.1, 0.25, 1.0), 1.0, 0};
  static const LayerEntranceStyle image{milliseconds(480), easeOutCubic, 0.94, 0};
  // The control value 1.275 carries this curve past 1, so a shape grows slightly beyond its full
  // size before it settles.
  static const LayerEntranceStyle shape{milliseconds(420), toolkit::curves::cubic(0.175, 0.885, 0.32, 1.275), 0.6, 0};
  static const LayerEntranceStyle text{milliseconds(520), easeOutCubic, 1.0, 24.0};
  static const LayerEntranceStyle group{milliseconds(480), easeOutCubic, 1.0, 12.0};
  static const LayerEntranceStyle other{milliseconds(440), easeOutCubic, 0.96, 0};
  switch (kind) {
    case LayerEntranceKind::background: return background;
    case LayerEntranceKind::image: return image;
    case LayerEntranceKind::shape: return shape;
    case LayerEntranceKind::text: return text;
    case LayerEntranceKind::group: return group;
    case LayerEntranceKind::other: break;
  }
  return other;
}

LayerEntranceFrame LayerEntranceEntry::frameAt(microseconds elapsed) const {
  const LayerEntranceStyle& s = style();
  // A zero duration goes straight to the rest values and avoids dividing by zero. Otherwise, a
  // text entry starting at 70 ms is at (330 - 70) / 520 = 0.5 when 330 ms have elapsed.
  const double t = s.duration.count() > 0
                       ? std::clamp(double((elapsed - start).count()) / double(s.duration.count()), 0.0, 1.0)
                       : 1.0;
  // The end bypasses the curve, so the rest values are exactly 1 and 0. If the curve gives 0.8, a
  // text offset of 24 has shrunk to 4.8.
  const double eased = t >= 1 ? 1.0 : s.curve.valueForProgress(t);
  return LayerEntranceFrame{s.startScale + (1 - s.startScale) * eased, s.startOffset * (1 - eased)};
}

std::vector<LayerEntranceEntry> buildLayerEntranceTimeline(const LayerList& layers, toolkit::Size canvasSize) {
  struct Candidate {
    const EditorLayer* layer;
    Rect box;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const EditorLayer& layer = *layers[i];
    if (!layer.isVisible || dynamic_cast<const AdjustmentLayer*>(&layer)) continue;
    // A clipped layer gets no entry of its own, except at the bottom of the list, where there is
    // no layer below to clip to.
    if (i > 0 && layer.clipToBelow) continue;
    candidates.push_back({&layer, computeWorldAABB(layer.bounds(), layer.transform)});
  }
  if (candidates.size() < 3) return {};

  const double canvasArea = canvasSize.width * canvasSize.height;
  // This tests the lowest remaining candidate, which need not be the first layer of the page. On a
  // 1000 x 800 canvas it must cover at least 720000 of the 800000 units; an empty canvas has no
  // backdrop.
  const bool backdrop = canvasArea > 0 && areaOnCanvas(candidates[0].box, canvasSize) / canvasArea >= 0.9;
  const std::size_t animated = candidates.size() - (backdrop ? 1 : 0);
  const microseconds base = backdrop ? kEntranceBackdropDelay : microseconds(0);
  microseconds stagger{0};
  if (animated > 1) {
    // Few layers get the full 70 ms step; many share the spread. With a backdrop, 5 animated
    // layers would get 760 / 4 = 190 ms and are held at 70, while 21 get 760 / 20 = 38 ms.
    stagger = std::min((kEntranceSpread - base) / static_cast<std::int64_t>(animated - 1), kEntranceMaxStagger);
  }

  std::vector<LayerEntranceEntry> entries;
  // Counts the animated entries only, so the first layer above a backdrop starts at the base delay
  // and not one step later.
  std::int64_t k = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const EditorLayer& layer = *candidates[i].layer;
    if (backdrop && i == 0) {
      entries.push_back({layer.id, LayerEntranceKind::background, microseconds(0)});
      continue;
    }
    entries.push_back({layer.id, entranceKindOf(layer), base + k * stagger});
    ++k;
  }
  return entries;
}

microseconds layerEntranceTotal(const std::vector<LayerEntranceEntry>& entries) {
  microseconds total{0};
  for (const LayerEntranceEntry& entry : entries) {
    // The last entry to start need not end last: text starting at 0 ends at 520 ms, a shape
    // starting at 70 ends at 490.
    if (total < entry.end()) total = entry.end();
  }
  return total;
}

LayerEntranceController& LayerEntranceController::instance() {
  static LayerEntranceController* controller = new LayerEntranceController();  // lives for the process
  return *controller;
}

bool LayerEntranceController::arm(const std::vector<LayerList>& pages, toolkit::Size canvasSize) {
  // Runs even if the new pages yield no entries, so a false result still leaves the old timeline
  // ended.
  finish();
  std::vector<LayerEntranceEntry> entries;
  for (const LayerList& page : pages) {
    // Each page's timeline starts at zero, so the pages play side by side and not in turn.
    std::vector<LayerEntranceEntry> pageEntries = buildLayerEntranceTimeline(page, canvasSize);
    entries.insert(entries.end(), pageEntries.begin(), pageEntries.end());
  }
  if (entries.empty()) return false;
  entries_ = std::move(entries);
  elapsed_ = microseconds(0);
  total_ = layerEntranceTotal(entries_);
  if (toolkit::WidgetsBinding::bindingExists()) {
    tickerStart_ = toolkit::clock().now();
    ticker_.start(tickInterval, [this] { tick(); });
  }
  notifyListeners();
  return true;
}

void LayerEntranceController::tick() {
  // Measured from the clock and not by counting ticks, so late ticks do not slow the entrance.
  elapsed_ = toolkit::clock().now() - tickerStart_;
  if (elapsed_ < total_) {
    notifyListeners();
  } else {
    finish();
  }
}

void LayerEntranceController::finish() {
  ticker_.stop();
  if (entries_.empty()) return;
  // Cleared before notifying, so listeners already see the layers at rest, and a nested call to
  // finish returns without notifying again.
  entries_.clear();
  elapsed_ = microseconds(0);
  notifyListeners();
}

void LayerEntranceController::remove(const std::string& layerId) {
  if (entries_.empty()) return;
  std::vector<LayerEntranceEntry> kept;
  for (const LayerEntranceEntry& entry : entries_) {
    if (entry.layerId != layerId) kept.push_back(entry);
  }
  // No entry had this id, so listeners are not disturbed.
  if (kept.size() == entries_.size()) return;
  if (kept.empty()) return finish();
  // The remaining entries keep their start times, so their motion does not jump.
  entries_ = std::move(kept);
  notifyListeners();
}

}  // namespace kestrune
