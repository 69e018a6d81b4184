// TransformPipeline_* exports: events, bindings, stages and the engine of the
// library's one input pipeline. Every export does nothing while the pipeline does
// not exist; binding edits copy the set, change the copy and write it back.
#include <algorithm>
#include <cmath>

#include "c_api/twin.h"
#include "rendering/plugin_registry.h"
#include "rendering/visibility.h"
#include "scene/input_pipeline.h"

using corvane::c_api::guardedVoid;
using namespace corvane::plugin::input;

namespace {

// Carries input events, binding edits and the engine hookup from C callers into the single library
// pipeline. Events and lifecycle calls go through withPipeline straight to that pipeline. Binding
// edits go through editBindings, which publishes the edited copy with setBindings only if the
// callback finishes, so a throw such as a failed allocation in push_back is logged and nothing is
// written back. Key codes pass through lowByte on both the event side and the binding side, so the
// two stay comparable.
template <class Fn>
void editBindings(Fn change) {
  guardedVoid([&] {
    Pipeline* pipeline = libraryPipeline();
    // A pipeline can exist without a binding set; the edit is then dropped rather than starting a
    // new set.
    if (!pipeline || !pipeline->bindings()) return;
    BindingSet copy = *pipeline->bindings();
    change(copy);
    pipeline->setBindings(copy);
  });
}

template <class Fn>
void withPipeline(Fn fn) {
  guardedVoid([&] {
    if (Pipeline* pipeline = libraryPipeline()) fn(*pipeline);
  });
}

// Keeps the low eight bits, going through unsigned first: 0x141 becomes 0x41 and -1 becomes 0xff.
// Keys that differ only in higher bits therefore count as the same key.
uint8_t lowByte(int32_t key) { return static_cast<uint8_t>(static_cast<uint32_t>(key) & 0xffu); }

}  // namespace

CORVANE_EXPORT void TransformPipeline_setEngine(void* engine) {
  withPipeline([&](Pipeline& pipeline) {
    // A null engine returns before the registration as well, so neither step runs.
    if (!engine) return;
    corvane::plugin::registerPlugin(pipeline.name(), &pipeline);
    pipeline.setEngine(engine);
  });
}

CORVANE_EXPORT void TransformPipeline_update(float time) {
  withPipeline([&](Pipeline& pipeline) {
    // Truncated; negative or not-a-number times count as 0 instead of being undefined.
    const double t = static_cast<double>(time);
    uint64_t nanos = 0;
    // As a double this literal is 2^64, so a value that gets past the test fits in 64 bits and the
    // cast below is defined: 1500.75 gives 1500. Not-a-number fails both comparisons and keeps the
    // initial 0.
    if (t >= 18446744073709551615.0) {
      nanos = UINT64_MAX;
    } else if (t > 0.0) {
      nanos = static_cast<uint64_t>(t);
    }
    pipeline.update(nanos);
  });
}

CORVANE_EXPORT void TransformPipeline_cleanup() {
  withPipeline([](Pipeline& pipeline) { pipeline.cleanup(); });
}

CORVANE_EXPORT void TransformPipeline_onKeyEvent(int32_t kind, int32_t key, int32_t value,
                                                 int32_t flag) {
  withPipeline([&](Pipeline& pipeline) {
    pipeline.queueKeyEvent(KeyEvent{kind, lowByte(key), value, flag != 0});
  });
}

CORVANE_EXPORT void TransformPipeline_onMouseEvent(int32_t kind, int32_t button, double x, double y,
                                                   double dx, double dy) {
  withPipeline([&](Pipeline& pipeline) {
    PointerEvent event;
    event.kind = kind;
    event.button = button;
    // A negative button means no button, while 0 counts as a real one.
    event.hasButton = button >= 0;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    event.dx = static_cast<float>(dx);
    event.dy = static_cast<float>(dy);
    pipeline.queuePointerEvent(event);
  });
}

CORVANE_EXPORT void TransformPipeline_onScrollEvent(double x, double y, double delta) {
  withPipeline([&](Pipeline& pipeline) {
    // Only the position is narrowed to float; the delta keeps its double precision.
    pipeline.queueScrollEvent(ScrollEvent{static_cast<float>(x), static_cast<float>(y), delta});
  });
}

CORVANE_EXPORT void TransformPipeline_addKeyBinding(int32_t key, int32_t action, float value) {
  // No search for an existing entry is made, so adding the same key twice leaves two entries.
  editBindings([&](BindingSet& set) { set.keyBindings.push_back({lowByte(key), action, value}); });
}

CORVANE_EXPORT void TransformPipeline_addMouseButtonBinding(int32_t button, int32_t action,
                                                            float value) {
  editBindings([&](BindingSet& set) { set.buttonBindings.push_back({button, action, value}); });
}

// Empties the mouse button list too; sensitivity and the invert flag keep their values.
CORVANE_EXPORT void TransformPipeline_clearKeyBindings() {
  editBindings([](BindingSet& set) {
    set.keyBindings.clear();
    set.buttonBindings.clear();
  });
}

CORVANE_EXPORT void TransformPipeline_removeKeyBindingsForAction(int32_t action) {
  editBindings([&](BindingSet& set) {
    std::erase_if(set.keyBindings, [&](const KeyBinding& b) { return b.action == action; });
    std::erase_if(set.buttonBindings, [&](const ButtonBinding& b) { return b.action == action; });
  });
}

CORVANE_EXPORT void TransformPipeline_removeKeyBindingsForKey(int32_t key) {
  editBindings([&](BindingSet& set) {
    // Reduced like the stored codes, since comparing the raw key would miss them: 0x141 removes
    // the bindings stored as 0x41.
    const uint8_t code = lowByte(key);
    std::erase_if(set.keyBindings, [&](const KeyBinding& b) { return b.keyCode == code; });
  });
}

CORVANE_EXPORT void TransformPipeline_removeMouseButtonBindings(int32_t button) {
  editBindings([&](BindingSet& set) {
    // Buttons are stored and compared as full integers, without the masking used for keys.
    std::erase_if(set.buttonBindings, [&](const ButtonBinding& b) { return b.button == button; });
  });
}

CORVANE_EXPORT void TransformPipeline_setMouseSensitivity(float sensitivity) {
  editBindings([&](BindingSet& set) { set.pointerSensitivity = sensitivity; });
}

CORVANE_EXPORT void TransformPipeline_setInvertMouseY(bool invert) {
  editBindings([&](BindingSet& set) { set.invertY = invert; });
}

CORVANE_EXPORT void TransformPipeline_registerPipelineStage(void* stage) {
  withPipeline([&](Pipeline& pipeline) { pipeline.registerStage(stage); });
}

CORVANE_EXPORT void TransformPipeline_unregisterPipelineStage(void* stage) {
  withPipeline([&](Pipeline& pipeline) { pipeline.unregisterStage(stage); });
}
