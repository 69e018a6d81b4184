#pragma once
// The input pipeline: raw key and pointer events are queued by a host and folded,
// once per rendered frame, into a movement intent that is handed to the
// movement-intent executors the host registered.
#include <cstdint>
#include <memory>
#include <vector>

#include "c_api/api_types.h"
#include "rendering/plugin_registry.h"
#include "rendering/visibility.h"

namespace corvane::plugin::input {

struct KeyEvent {
  int32_t kind = 0;  // 0 key down, 1 key up
  uint8_t keyCode = 0;
  int32_t value = 0;
  bool flag = false;
};

struct PointerEvent {
  int32_t kind = 0;  // 2 button down, 3 button up, anything else motion only
  int32_t button = 0;
  bool hasButton = false;
  float x = 0.0f;
  float y = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
};

struct ScrollEvent {
  float x = 0.0f;
  float y = 0.0f;
  double delta = 0.0;
};

struct KeyBinding {
  uint8_t keyCode = 0;
  int32_t action = 0;
  float value = 0.0f;
  bool operator==(const KeyBinding&) const = default;
};

struct ButtonBinding {
  int32_t button = 0;
  int32_t action = 0;
  float value = 0.0f;
  bool operator==(const ButtonBinding&) const = default;
};

struct CORVANE_API BindingSet {
  std::vector<KeyBinding> keyBindings;
  std::vector<ButtonBinding> buttonBindings;
  float pointerSensitivity = 1.0f;
  bool invertY = false;
  bool operator==(const BindingSet&) const = default;

  // Keys 0/2 forward and back, 1/3 sideways, 13 flag 4, 9 and 10 flag 8.
  static BindingSet defaults();
};

struct InputState {
  std::vector<PointerEvent> pointerEvents;
  std::vector<KeyEvent> keyEvents;
  std::vector<ScrollEvent> scrollEvents;
  float lastPointerPosition[2] = {0.0f, 0.0f};
  float pointerDelta[2] = {0.0f, 0.0f};
  uint64_t pressedKeys = 0;     // bit (key code AND 63)
  uint32_t pressedButtons = 0;  // bit (button AND 31)
};

inline constexpr int32_t kActionSlotCount = 64;

inline constexpr int32_t kIntentTranslation = 1;
inline constexpr int32_t kIntentLook = 2;
inline constexpr int32_t kIntentAction4 = 4;
inline constexpr int32_t kIntentAction5 = 8;

// The record handed to executors.
struct MovementIntent {
  float translation[3] = {0.0f, 0.0f, 0.0f};  // (sideways, 0, forward), unit length or zero
  float translationMagnitude = 0.0f;
  float look[2] = {0.0f, 0.0f};
  int32_t flags = 0;
  float actionValues[kActionSlotCount] = {};
};

// The C form of an intent (the exported interface's record): up to 16 (action slot,
// value) pairs instead of all 64 slots.
using ::TMovementIntent;

// The intent a C intent stands for: slots outside 0-63 and pairs past the 16th
// are skipped.
CORVANE_API MovementIntent fromCIntent(const TMovementIntent& intent);

// A host object acting on intents; it is deleted through its virtual destructor.
class MovementIntentExecutor {
 public:
  virtual ~MovementIntentExecutor() = default;
  virtual void applyIntent(const MovementIntent* intent, int64_t deltaNanos) = 0;
};

// What the update folds the held keys and buttons and the pointer motion into.
CORVANE_API MovementIntent computeIntent(const BindingSet& bindings, uint64_t pressedKeys,
                                         uint32_t pressedButtons, const float pointerDelta[2]);

class CORVANE_API Pipeline final : public Plugin {
 public:
  static constexpr uint64_t kFirstFrameDeltaNanos = 16666666;

  Pipeline();
  ~Pipeline() override;

  void update(uint64_t frameTimeNanos) override;
  const char* name() const override { return "InputHandlerPipeline"; }
  void cleanup() override;

  void queueKeyEvent(const KeyEvent& event);
  void queuePointerEvent(const PointerEvent& event);
  void queueScrollEvent(const ScrollEvent& event);

  // Null while the binding set is missing; callers edit a copy and write it back.
  const BindingSet* bindings() const { return bindings_.get(); }
  void setBindings(const BindingSet& bindings);

  const InputState* inputState() const { return inputState_.get(); }

  // Ignores null and executors already registered.
  void registerExecutor(MovementIntentExecutor* executor);
  const std::vector<MovementIntentExecutor*>& executors() const { return executors_; }

  // Ignores null and stages already registered.
  void registerStage(void* stage);
  // Removes the first occurrence.
  void unregisterStage(void* stage);
  const std::vector<void*>& stages() const { return stages_; }

  void setEngine(void* engine) { engine_ = engine; }
  void* engine() const { return engine_; }

  uint64_t lastFrameTime() const { return lastFrameTime_; }
  bool firstUpdate() const { return firstUpdate_; }

 private:
  std::unique_ptr<InputState> inputState_;
  std::unique_ptr<BindingSet> bindings_;
  std::vector<MovementIntentExecutor*> executors_;  // not owned
  std::vector<void*> stages_;                       // not owned, never called
  void* engine_ = nullptr;
  uint64_t lastFrameTime_ = 0;
  bool firstUpdate_ = true;
};

// The library's one pipeline, made when the library is loaded and destroyed when
// it is unloaded; null outside that time.
CORVANE_API Pipeline* libraryPipeline();

}  // namespace corvane::plugin::input
