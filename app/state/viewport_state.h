#pragma once
// Where the active page sits in the canvas view: pan, zoom and the size of the canvas pane,
// with the active page's origin in the stacked all-pages layout and the studio frames when
// the view shows them. The notifier holds the live value of the active tab and animates
// page focus changes.
#include <cstddef>
#include <memory>
#include <optional>

#include "toolkit/canvas/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ViewportZoomAnimator;

enum class ZoomMode { fitToScreen };

// What a fit targets.
enum class ViewportFitScope { activePage };

// The studio frames laid side by side, 80 canvas units apart. No value equality: two
// states hold the same spread only when they hold the same object.
struct StudioSpread {
  static constexpr double gap = 80;
  double frameWidth = 0;
  int frameCount = 0;

  // The width plus one gap between each two frames.
  double displayWidthFor(double width) const;
};

// The studio's working frame; the viewport only carries it, and compares it by identity.
struct StudioWorkingFrame;

struct ViewportState {
  toolkit::Offset pan;
  double zoom = 1.0;
  toolkit::Size viewportSize;  // 0 x 0 while unknown
  ZoomMode mode = ZoomMode::fitToScreen;
  std::shared_ptr<const StudioSpread> studioSpread;
  toolkit::Offset activePageOrigin;
  std::optional<int> activeStudioFrame;
  std::shared_ptr<const StudioWorkingFrame> studioWorkingFrame;

  // Every field left out keeps its value; the clear flags win over a value given with them
  // (clearing the origin gives (0, 0)). Every copy has the mode fitToScreen.
  struct Changes {
    std::optional<toolkit::Offset> activePageOrigin{};
    std::optional<int> activeStudioFrame{};
    std::optional<ZoomMode> mode{};
    std::optional<toolkit::Offset> pan{};
    std::optional<std::shared_ptr<const StudioSpread>> studioSpread{};
    std::optional<std::shared_ptr<const StudioWorkingFrame>> studioWorkingFrame{};
    std::optional<toolkit::Size> viewportSize{};
    std::optional<double> zoom{};
    bool clearActivePageOrigin = false;
    bool clearActiveStudioFrame = false;
    bool clearStudioSpread = false;
    bool clearStudioWorkingFrame = false;
  };
  ViewportState copyWith(const Changes& changes) const;

  // Exact comparison of pan, zoom, pane size, spread (identity), origin, active frame and
  // working frame (identity), in that order.
  bool operator==(const ViewportState& other) const;
  std::size_t hashCode() const;
};

// Every fit scales by this share of the pane and keeps the zoom within the range.
inline constexpr double kFitMargin = 0.832;
inline constexpr double kMinZoom = 0.01;
inline constexpr double kMaxZoom = 64;

// Zoom and pan that fit the content into the pane: the active studio frame when the state
// shows one, else the canvas (with the studio spread's gaps) around the active page's
// origin. Unchanged while the pane size is unknown or the canvas is empty.
ViewportState fittedFor(const ViewportState& state, toolkit::Size canvasSize, ViewportFitScope scope);
// Fits the active studio frame; the state itself when there is none to fit.
ViewportState fittedForStudioFrame(const ViewportState& state, double canvasHeight);
// Centres the page: pan = -(origin + size / 2), the origin becomes the active page origin.
ViewportState pannedToPage(const ViewportState& state, toolkit::Offset pageOrigin, toolkit::Size pageSize);

class ViewportNotifier : public toolkit::StateNotifier<ViewportState> {
 public:
  explicit ViewportNotifier(toolkit::ProviderContainer& container);
  ~ViewportNotifier() override;

  // Sets a stored state with the pane size (by default the live one). When the stored
  // state had another pane size, the view is fitted again to the live document.
  void restore(const ViewportState& stored, std::optional<toolkit::Size> viewportSize = std::nullopt);
  void fitToScreen(toolkit::Size canvasSize);
  void setActivePageOrigin(toolkit::Offset origin);
  // Animates to the page, building on where a running animation is going.
  void focusPageAnimated(toolkit::Offset pageOrigin, toolkit::Size pageSize);

  // Stops a running animation, then publishes.
  void set(ViewportState next);
  // Publishes without stopping the animation (the animator's steps).
  void _setAnimated(ViewportState next);
  ViewportZoomAnimator& zoomAnimator();
  // The running animation's target, else the live state.
  ViewportState zoomBase() const;
  void animateTo(const ViewportState& base, const ViewportState& target);

 private:
  toolkit::Size liveCanvasSize() const;

  toolkit::ProviderContainer* container_;
  std::unique_ptr<ViewportZoomAnimator> animator_;
};

extern const toolkit::StateNotifierProvider<ViewportNotifier> viewportProvider;

}  // namespace kestrune

template <>
struct std::hash<kestrune::ViewportState> {
  std::size_t operator()(const kestrune::ViewportState& s) const noexcept { return s.hashCode(); }
};
