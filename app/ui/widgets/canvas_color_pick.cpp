/*
 * Runs a colour pick from the canvas for a popover and turns the picked colour into a fill. A run
 * arms the shared notifier under the address of the popover's shared state, then waits; previews
 * meanwhile update the fill that the popover shows. When the pick ends, the run reports a result
 * unless the popover was disposed or the user's own change stands. The shared state is held by the
 * running coroutine, so a pick may outlast the object that started it.
 */
#include "app/ui/widgets/canvas_color_pick.h"

#include <QWidget>

#include "app/state/editor_document_notifier.h"
#include "app/state/export/flatten_layers.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "toolkit/async/ui_thread.h"

namespace kestrune {

CanvasColorSampler& TemporaryEyedropper::sharedSampler() {
  static CanvasColorSampler sampler([](EditorDocumentState state) { return flattenLayers(std::move(state)); });
  return sampler;
}

QCoro::Task<std::optional<Color>> pickColorFromCanvas(toolkit::ProviderContainer& container, const void* owner,
                                                      ColorPreview onPreview) {
  EyedropperPickNotifier& notifier = container.notifier(eyedropperPickActiveProvider);
  QCoro::Task<std::optional<Color>> result = notifier.arm(std::move(onPreview), owner);
  // Arming need not leave the pick pending, so the costly flattening is done only while this owner
  // still holds it.
  if (notifier.isArmedBy(owner)) {
    const EditorDocumentState& document = container.read(editorDocumentProvider);
    TemporaryEyedropper::sharedSampler().refreshComposite(document);
    notifier.refreshSampler(document);
  }
  return result;
}

FillStylePtr fillStyleWithColor(const FillStylePtr& fill, std::optional<int> stopIndex, const Color& color) {
  const auto* gradient = dynamic_cast<const GradientFill*>(fill.get());
  if (!stopIndex || !gradient) return std::make_shared<const SolidFill>(color);
  std::vector<GradientStop> stops = gradient->stops;
  // A negative index is caught before the cast to an unsigned type. With two stops, index 2
  // returns an equal copy of the gradient.
  if (*stopIndex >= 0 && static_cast<std::size_t>(*stopIndex) < stops.size()) {
    stops[*stopIndex] = stops[*stopIndex].copyWith(color);
  }
  return std::make_shared<const GradientFill>(gradient->copyWith({.stops = std::move(stops)}));
}

bool canPickFromCanvasHere(const QWidget* context, toolkit::ProviderContainer& container) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (dynamic_cast<const KestruneDialogLayer*>(w)) return false;
  }
  return container.notifier(eyedropperPickActiveProvider).hasCompleter();
}

PopoverCanvasPick::Shared::Shared(FillStylePtr fill)
    : current(fill, [](const FillStylePtr& a, const FillStylePtr& b) { return fillStylesEqual(a, b); }),
      latest(std::move(fill)) {}

PopoverCanvasPick::PopoverCanvasPick(FillStylePtr openingFill)
    : shared_(std::make_shared<Shared>(std::move(openingFill))) {}

PopoverCanvasPick::~PopoverCanvasPick() { dispose(); }

bool PopoverCanvasPick::isArmed() const {
  return shared_->notifierKnown() && shared_->notifier->isArmedBy(shared_.get());
}

void PopoverCanvasPick::note(FillStylePtr fill) {
  if (fill) shared_->latest = std::move(fill);
}

QCoro::Task<void> PopoverCanvasPick::run(toolkit::ProviderContainer& container, ResultCallback onResult,
                                         PreviewCallback onPreview, std::optional<int> stopIndex) {
  return runPick(shared_, container, std::move(onResult), std::move(onPreview), stopIndex);
}

QCoro::Task<void> PopoverCanvasPick::runPick(std::shared_ptr<Shared> shared, toolkit::ProviderContainer& container,
                                             ResultCallback onResult, PreviewCallback onPreview,
                                             std::optional<int> stopIndex) {
  // The address of the shared state serves as identity; it stays valid because this coroutine
  // holds a reference.
  const void* owner = shared.get();
  if (shared->notifierKnown() && shared->notifier->isArmedBy(owner)) {
    // A second press ends the pick; the first run reports.
    shared->notifier->complete();
    co_return;
  }
  EyedropperPickNotifier& notifier = container.notifier(eyedropperPickActiveProvider);
  shared->notifier = &notifier;
  shared->notifierAlive = notifier.aliveToken();
  // Fixed for the whole run: previews and the result recolour this fill, so they never build on an
  // earlier preview.
  const FillStylePtr base = shared->latest;
  shared->current.setValue(base);
  // The preview callback is handed to the notifier and must not keep the shared state alive.
  std::weak_ptr<Shared> weak = shared;
  ColorPreview preview = [weak, base, stopIndex, onPreview](const Color& color) {
    auto s = weak.lock();
    if (!s || s->disposed) return;
    FillStylePtr fill = fillStyleWithColor(base, stopIndex, color);
    s->current.setValue(fill);
    if (onPreview) onPreview(fill);
  };
  QCoro::Task<std::optional<Color>> picking = pickColorFromCanvas(container, owner, std::move(preview));
  const std::optional<Color> color = co_await std::move(picking);
  // The popover may have gone during the wait, so this is tested before any callback runs.
  if (shared->disposed) co_return;
  if (!color && !fillStylesEqual(shared->latest, base)) {
    // The user changed the fill while the pick was armed: that change stands.
    shared->current.setValue(shared->latest);
    co_return;
  }
  // Without a colour the starting fill is set again, which undoes the previews.
  const FillStylePtr result = color ? fillStyleWithColor(base, stopIndex, *color) : base;
  shared->latest = result;
  shared->current.setValue(result);
  if (onResult) onResult(result, color.has_value());
}

void PopoverCanvasPick::cancelSoon() {
  if (!isArmed()) return;
  std::weak_ptr<Shared> weak = shared_;
  toolkit::postToUiThread([weak] {
    // A pending run keeps the shared part alive.
    auto s = weak.lock();
    if (!s) return;
    // Checked again because the pick may have ended before this turn.
    if (s->notifierKnown() && s->notifier->isArmedBy(s.get())) s->notifier->complete();
  });
}

void PopoverCanvasPick::dispose() {
  // Set before cancelling, so the run that the cancellation wakes up reports nothing.
  shared_->disposed = true;
  cancelSoon();
}

}  // namespace kestrune
