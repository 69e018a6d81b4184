#pragma once
// The entrance of a document's layers as it opens: a full-canvas backdrop first, then the other
// top-level layers one after another with a short stagger, each with the duration, curve and
// start values of its kind. The controller owns the current timeline and its clock: a ticker on
// the clock in effect while the timeline plays, which tells the listeners every frame until the
// last entry has ended. Without a running UI binding (a headless run) an armed timeline stays
// armed and does not advance. UI thread only.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QEasingCurve>

#include "app/layers/editor_layer.h"
#include "toolkit/async/timers.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

enum class LayerEntranceKind { background, image, shape, text, group, other };

// "LayerEntranceKind." followed by the value's name.
std::string layerEntranceKindText(LayerEntranceKind kind);

struct LayerEntranceStyle {
  std::chrono::microseconds duration;
  QEasingCurve curve;
  double startScale;
  double startOffset;

  // The style of a kind.
  static const LayerEntranceStyle& of(LayerEntranceKind kind);
};

// Where an entry stands at one moment: its scale and offset between the start values and the
// rest values (1 and 0), on its curve.
struct LayerEntranceFrame {
  double scale = 1;
  double offset = 0;
};

struct LayerEntranceEntry {
  std::string layerId;
  LayerEntranceKind kind = LayerEntranceKind::other;
  std::chrono::microseconds start{0};  // from the start of the timeline

  const LayerEntranceStyle& style() const { return LayerEntranceStyle::of(kind); }
  std::chrono::microseconds end() const { return start + style().duration; }
  // The start values before `start`, the rest values from `end` on.
  LayerEntranceFrame frameAt(std::chrono::microseconds elapsed) const;
};

// The entries of one page's top-level layers (bottom first) on a canvas of that size; none for
// fewer than three candidates.
std::vector<LayerEntranceEntry> buildLayerEntranceTimeline(const LayerList& layers, toolkit::Size canvasSize);
// The latest end among the entries; zero for none.
std::chrono::microseconds layerEntranceTotal(const std::vector<LayerEntranceEntry>& entries);

class LayerEntranceController : public toolkit::ChangeNotifier {
 public:
  static constexpr std::chrono::milliseconds tickInterval{16};

  static LayerEntranceController& instance();

  // Finishes the current timeline, then builds and starts the entries of every page (each page
  // the top-level layers, bottom first) on the active page's canvas size. True when anything
  // animates.
  bool arm(const std::vector<LayerList>& pages, toolkit::Size canvasSize);
  // Stops the ticker; with entries, drops them, resets the elapsed time and notifies.
  void finish();
  // Drops the layer's entries; the timeline ends when none remains.
  void remove(const std::string& layerId);

  const std::vector<LayerEntranceEntry>& entries() const { return entries_; }
  std::chrono::microseconds elapsed() const { return elapsed_; }
  std::chrono::microseconds total() const { return total_; }
  bool isTicking() const { return ticker_.isActive(); }

 private:
  LayerEntranceController() = default;
  void tick();

  std::vector<LayerEntranceEntry> entries_;
  std::chrono::microseconds elapsed_{0};
  std::chrono::microseconds total_{0};
  toolkit::PeriodicTimer ticker_;
  std::chrono::milliseconds tickerStart_{0};
};

}  // namespace kestrune
