/*
 * Keeps at most one colour pick pending and ends it along a single path. arm() ends any earlier
 * pick, then stores a new completer, its owner and its preview callback; complete(), deliver() and
 * the destructor all go through resolve(), which clears those three and completes the future.
 */
#include "app/state/eyedropper_pick_state.h"

#include <utility>

namespace kestrune {

EyedropperPickNotifier::EyedropperPickNotifier() : toolkit::StateNotifier<bool>(false) {}

EyedropperPickNotifier::~EyedropperPickNotifier() {
  *alive_ = false;
  resolve(false, std::nullopt);
}

QCoro::Task<std::optional<Color>> EyedropperPickNotifier::arm(ColorPreview preview, const void* owner) {
  if (pending_) {
    // Read before complete(), which resets owner_ to null; compared afterwards, a second press by
    // the same owner would not be recognised.
    const void* previous = owner_;
    complete();
    if (previous == owner) {
      toolkit::Completer<std::optional<Color>> cancelled("eyedropper pick");
      cancelled.complete(std::nullopt);
      return cancelled.future();
    }
  }
  pending_.emplace("eyedropper pick");
  owner_ = owner;
  preview_ = std::move(preview);
  setState(true);
  return pending_->future();
}

void EyedropperPickNotifier::complete() { resolve(true, std::nullopt); }

bool EyedropperPickNotifier::deliver(const Color& color) {
  if (!pending_) return false;
  resolve(true, color);
  return true;
}

void EyedropperPickNotifier::preview(const Color& color) const {
  if (pending_ && preview_) preview_(color);
}

bool EyedropperPickNotifier::isArmedBy(const void* owner) const { return pending_.has_value() && owner_ == owner; }

void EyedropperPickNotifier::refreshSampler(const EditorDocumentState& document) {
  if (completer_) completer_->pickArmed(*this, document);
}

void EyedropperPickNotifier::resolve(bool resetState, std::optional<Color> color) {
  // The pick is moved out and the fields cleared before listeners or the awaiting code hear of it,
  // so anything that looks at the notifier from there finds no pick pending.
  std::optional<toolkit::Completer<std::optional<Color>>> taken = std::exchange(pending_, std::nullopt);
  owner_ = nullptr;
  preview_ = nullptr;
  if (resetState && state() && mounted()) setState(false);
  // A completer completes once; later calls change nothing.
  if (taken) taken->complete(std::move(color));
}

const toolkit::StateNotifierProvider<EyedropperPickNotifier> eyedropperPickActiveProvider(
    [](toolkit::Ref&) { return std::make_unique<EyedropperPickNotifier>(); }, "eyedropperPickActive");

}  // namespace kestrune
