/*
 * Turns queued raw input into one movement intent per frame. Callers queue key, pointer and scroll
 * events at any rate; update folds the key and pointer ones into held-key and held-button masks
 * and a summed pointer motion, computeIntent maps that state through the bindings, and each
 * registered executor receives the result. Held state outlives a frame while pointer motion does
 * not. No executor is called until an engine is set. Nothing here locks, so queueing, registering
 * and updating must not overlap across threads.
 */
#include "scene/input_pipeline.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvane::plugin::input {

BindingSet BindingSet::defaults() {
  BindingSet set;
  // Each entry is key code, action, value. Keys 9 and 10 share action 5, so either one raises the
  // same flag; no buttons are bound by default.
  set.keyBindings = {
      {0, 0, 1.0f}, {2, 1, 1.0f}, {1, 2, 1.0f}, {3, 3, 1.0f},
      {13, 4, 1.0f}, {9, 5, 1.0f}, {10, 5, 1.0f},
  };
  return set;
}

MovementIntent computeIntent(const BindingSet& bindings, uint64_t pressedKeys,
                             uint32_t pressedButtons, const float pointerDelta[2]) {
  MovementIntent intent;
  float forward = 0.0f;
  float sideways = 0.0f;
  for (const KeyBinding& binding : bindings.keyBindings) {
    // Must use the same AND 63 as update, which sets these bits. Codes 64 apart share a bit: 70
    // lands on bit 6, as does 6.
    if (!(pressedKeys & (uint64_t{1} << (binding.keyCode & 63)))) continue;
    switch (binding.action) {
      case 0: forward += binding.value; break;
      case 1: forward -= binding.value; break;
      case 2: sideways += binding.value; break;
      case 3: sideways -= binding.value; break;
      case 4: intent.flags |= kIntentAction4; break;
      case 5: intent.flags |= kIntentAction5; break;
      default:
        // Actions 0 to 5 were handled above and leave their slots alone. When several held keys
        // name one slot, the last binding in the list wins.
        if (binding.action >= 6 && binding.action < kActionSlotCount) {
          intent.actionValues[binding.action] = binding.value;
        }
        break;
    }
  }
  for (const ButtonBinding& binding : bindings.buttonBindings) {
    // Only the first eight buttons can trigger a binding.
    const uint32_t button = uint32_t(binding.button) & 31u;
    if (button >= 8 || !(pressedButtons & (1u << button))) continue;
    // Unlike keys, buttons write a slot for actions 0 to 5 too, and so neither move nor raise a
    // flag. They run after the keys and overwrite a slot that both name.
    if (binding.action >= 0 && binding.action < kActionSlotCount) {
      intent.actionValues[binding.action] = binding.value;
    }
  }
  // Normalizing keeps diagonals no faster than straight movement: forward 1 and sideways 1 have
  // length 1.414, giving 0.707 on each axis. Opposite keys of equal value cancel to length 0,
  // which skips the division and leaves the flag unset.
  const float length = std::sqrt(sideways * sideways + forward * forward);
  if (length > 0.0f) {
    intent.translation[0] = sideways / length;
    intent.translation[2] = forward / length;
    intent.translationMagnitude = 1.0f;
    intent.flags |= kIntentTranslation;
  }
  const float dx = pointerDelta[0];
  const float dy = pointerDelta[1];
  if (std::sqrt(dx * dx + dy * dy) > 0.0f) {
    intent.look[0] = dx * bindings.pointerSensitivity;
    intent.look[1] = dy * bindings.pointerSensitivity;
    if (bindings.invertY) intent.look[1] = -intent.look[1];
    intent.flags |= kIntentLook;
  }
  return intent;
}

MovementIntent fromCIntent(const TMovementIntent& c) {
  MovementIntent intent;
  std::copy(std::begin(c.translation), std::end(c.translation), intent.translation);
  intent.translationMagnitude = c.translationMagnitude;
  std::copy(std::begin(c.look), std::end(c.look), intent.look);
  intent.flags = c.flags;
  // Stops reads at the sixteenth pair whatever count the caller gives; a zero or negative count
  // copies no pairs.
  const int32_t count = std::min<int32_t>(c.actionCount, 16);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = c.actionIds[i];
    if (slot >= 0 && slot < kActionSlotCount) intent.actionValues[slot] = c.actionValueList[i];
  }
  return intent;
}

Pipeline::Pipeline()
    : inputState_(std::make_unique<InputState>()),
      bindings_(std::make_unique<BindingSet>(BindingSet::defaults())) {}

Pipeline::~Pipeline() {
  // Runs while inputState_ still exists, since cleanup clears the state through it.
  cleanup();
  bindings_.reset();
  inputState_.reset();
}

void Pipeline::update(uint64_t frameTimeNanos) {
  if (!inputState_ || !bindings_ || !engine_) return;  // events stay queued
  // The first frame has no earlier time to subtract, so it gets a fixed step of about 1/60 second.
  const uint64_t delta = firstUpdate_ ? kFirstFrameDeltaNanos : frameTimeNanos - lastFrameTime_;
  firstUpdate_ = false;
  lastFrameTime_ = frameTimeNanos;

  InputState& s = *inputState_;
  // Events apply in arrival order, so a press and its release queued between two updates leave the
  // bit clear. Motions add up: dx of 3 and then 4 gives 7.
  for (const PointerEvent& event : s.pointerEvents) {
    s.lastPointerPosition[0] = event.x;
    s.lastPointerPosition[1] = event.y;
    s.pointerDelta[0] += event.dx;
    s.pointerDelta[1] += event.dy;
    if (!event.hasButton) continue;
    const uint32_t bit = 1u << (uint32_t(event.button) & 31u);
    if (event.kind == 2) s.pressedButtons |= bit;
    if (event.kind == 3) s.pressedButtons &= ~bit;
  }
  for (const KeyEvent& event : s.keyEvents) {
    const uint64_t bit = uint64_t{1} << (event.keyCode & 63);
    if (event.kind == 0) s.pressedKeys |= bit;
    if (event.kind == 1) s.pressedKeys &= ~bit;
  }
  s.pointerEvents.clear();
  s.keyEvents.clear();
  s.scrollEvents.clear();

  const MovementIntent intent = computeIntent(*bindings_, s.pressedKeys, s.pressedButtons,
                                              s.pointerDelta);
  // A copy, so that an executor registering another cannot invalidate the walk.
  const std::vector<MovementIntentExecutor*> executors = executors_;
  for (MovementIntentExecutor* executor : executors) {
    executor->applyIntent(&intent, static_cast<int64_t>(delta));
  }
  // Motion belongs to one frame; without this reset the view would keep turning after the pointer
  // stopped. The pressed masks stay, as a held key sends no new event here.
  s.pointerDelta[0] = 0.0f;
  s.pointerDelta[1] = 0.0f;
}

// Forgets executors and stages without deleting them. Bindings and frame timing are kept, and the
// null engine makes update return early until setEngine is called again.
void Pipeline::cleanup() {
  if (inputState_) {
    InputState& s = *inputState_;
    s.pointerEvents.clear();
    s.keyEvents.clear();
    s.scrollEvents.clear();
    s.lastPointerPosition[0] = s.lastPointerPosition[1] = 0.0f;
    s.pointerDelta[0] = s.pointerDelta[1] = 0.0f;
    s.pressedKeys = 0;
    s.pressedButtons = 0;
  }
  executors_.clear();
  stages_.clear();
  engine_ = nullptr;
}

void Pipeline::queueKeyEvent(const KeyEvent& event) {
  if (inputState_) inputState_->keyEvents.push_back(event);
}

void Pipeline::queuePointerEvent(const PointerEvent& event) {
  if (inputState_) inputState_->pointerEvents.push_back(event);
}

void Pipeline::queueScrollEvent(const ScrollEvent& event) {
  if (inputState_) inputState_->scrollEvents.push_back(event);
}

void Pipeline::setBindings(const BindingSet& bindings) {
  if (bindings_) *bindings_ = bindings;
}

void Pipeline::registerExecutor(MovementIntentExecutor* executor) {
  if (!executor) return;
  if (std::find(executors_.begin(), executors_.end(), executor) != executors_.end()) return;
  executors_.push_back(executor);
}

void Pipeline::registerStage(void* stage) {
  if (!stage) return;
  if (std::find(stages_.begin(), stages_.end(), stage) != stages_.end()) return;
  stages_.push_back(stage);
}

void Pipeline::unregisterStage(void* stage) {
  if (!stage) return;
  auto it = std::find(stages_.begin(), stages_.end(), stage);
  // Registration refuses duplicates, so erasing one entry removes the stage completely.
  if (it != stages_.end()) stages_.erase(it);
}

namespace {
// Made while the library is loaded and destroyed when it is unloaded. Render
// threads are created on first use, after this, so their state is torn down (and
// the threads drained) before the pipeline goes.
struct LibraryPipeline {
  Pipeline* pipeline = new Pipeline;
  ~LibraryPipeline() {
    delete pipeline;
    pipeline = nullptr;
  }
};
LibraryPipeline libraryInstance;
}  // namespace

Pipeline* libraryPipeline() { return libraryInstance.pipeline; }

}  // namespace corvane::plugin::input
