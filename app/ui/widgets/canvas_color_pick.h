#pragma once
// The popover side of a colour pick from the document canvas: arming a pick, turning a
// picked colour into a fill (a solid colour, or one stop of a gradient) and keeping the
// popover's picker in step while the pick runs.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/fill_style.h"
#include "app/state/eyedropper_pick_state.h"
#include "app/ui/widgets/canvas_color_sampler.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/state/value_notifier.h"

class QWidget;

namespace kestrune {

// The eyedropper's sampler of the document canvas, shared by every pick; it flattens through
// the export service's layer flattening.
class TemporaryEyedropper {
 public:
  static CanvasColorSampler& sharedSampler();
};

// Arms a pick of `owner` and, while it is pending, has the shared sampler re-flatten the
// active page (and tells an installed completer); the future gives the picked colour, or none.
QCoro::Task<std::optional<Color>> pickColorFromCanvas(toolkit::ProviderContainer& container, const void* owner,
                                                      ColorPreview onPreview);

// Without a stop index, or for a fill that is not a gradient, a solid fill of the colour;
// otherwise the gradient with the stop at the index recoloured (an index past the end
// changes no stop).
FillStylePtr fillStyleWithColor(const FillStylePtr& fill, std::optional<int> stopIndex, const Color& color);

// False inside a dialog, and while nothing that completes picks is installed (an armed pick
// would then hold its popover open for nothing).
bool canPickFromCanvasHere(const QWidget* context,
                           toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

class PopoverCanvasPick {
 public:
  using ResultCallback = std::function<void(const FillStylePtr& fill, bool picked)>;
  using PreviewCallback = std::function<void(const FillStylePtr& fill)>;

  explicit PopoverCanvasPick(FillStylePtr openingFill);
  ~PopoverCanvasPick();
  PopoverCanvasPick(const PopoverCanvasPick&) = delete;
  PopoverCanvasPick& operator=(const PopoverCanvasPick&) = delete;

  // The fill the popover's picker is built from.
  toolkit::ValueNotifier<FillStylePtr>& current() { return shared_->current; }
  const FillStylePtr& latestFill() const { return shared_->latest; }

  // This object's pick is pending (the popover's keep-open test).
  bool isArmed() const;
  // Every fill the popover's picker emits or commits.
  void note(FillStylePtr fill);
  // Starts a pick, or ends this object's pending one. Completes when the pick is over, after
  // reporting: the picked fill (picked true); or, when no colour came, the fill the pick
  // started from (picked false), unless the user changed the fill in the picker meanwhile,
  // in which case that change stands and nothing is reported.
  QCoro::Task<void> run(toolkit::ProviderContainer& container, ResultCallback onResult, PreviewCallback onPreview,
                        std::optional<int> stopIndex);
  // Ends this object's pending pick one event-loop turn later, if it is still pending then.
  void cancelSoon();
  // Nothing is reported or changed after this; a pending pick is cancelled soon.
  void dispose();
  bool disposed() const { return shared_->disposed; }

 private:
  struct Shared {
    explicit Shared(FillStylePtr fill);
    toolkit::ValueNotifier<FillStylePtr> current;
    FillStylePtr latest;
    EyedropperPickNotifier* notifier = nullptr;
    std::weak_ptr<bool> notifierAlive;
    bool disposed = false;
    bool notifierKnown() const { return notifier && !notifierAlive.expired(); }
  };
  static QCoro::Task<void> runPick(std::shared_ptr<Shared> shared, toolkit::ProviderContainer& container,
                                   ResultCallback onResult, PreviewCallback onPreview, std::optional<int> stopIndex);
  std::shared_ptr<Shared> shared_;
};

}  // namespace kestrune
