// The flat facade over the library's input pipeline: events, bindings edited
// copy-modify-replace, stages, and the engine that makes the pipeline live.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rendering/plugin_registry.h"
#include "scene/input_pipeline.h"

namespace {

using namespace corvane;
using namespace corvane::plugin::input;
using ::testing::ElementsAre;

// Copies each intent, so tests can inspect it after the call has returned. The two vectors grow
// together: the same index in both refers to the same update.
class Recorder : public MovementIntentExecutor {
 public:
  void applyIntent(const MovementIntent* intent, int64_t deltaNanos) override {
    intents.push_back(*intent);
    deltas.push_back(deltaNanos);
  }
  std::vector<MovementIntent> intents;
  std::vector<int64_t> deltas;
};

// Only its address matters: tests pass it as the engine and compare pointers.
int transformPipelineEngineToken = 0;

// The library's pipeline is process-wide: each test starts it inert with the
// default bindings and leaves it so.
class TransformPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline = libraryPipeline();
    ASSERT_NE(pipeline, nullptr);
    reset();
  }
  void TearDown() override { reset(); }
  // Cleanup makes the pipeline inert but leaves its bindings and its plugin registration, so those
  // two are reset separately. The clock survives all three steps, which is why tests can't assume
  // that lastFrameTime starts at zero.
  void reset() {
    TransformPipeline_cleanup();
    pipeline->setBindings(BindingSet::defaults());
    plugin::clearPlugins();
  }
  // Looks up the current set on each call. Edits replace the set, so call this again after an edit
  // instead of holding on to the reference.
  const BindingSet& bindings() const { return *pipeline->bindings(); }

  Pipeline* pipeline = nullptr;
};

TEST_F(TransformPipelineTest, SettingTheEngineRegistersThePipelineAndReRegisteringMovesItLast) {
  // A null engine registers nothing, so the registry stays empty.
  TransformPipeline_setEngine(nullptr);
  EXPECT_TRUE(plugin::registeredPluginNames().empty());
  EXPECT_EQ(pipeline->engine(), nullptr);

  TransformPipeline_setEngine(&transformPipelineEngineToken);
  EXPECT_THAT(plugin::registeredPluginNames(), ElementsAre("InputHandlerPipeline"));
  EXPECT_EQ(pipeline->engine(), &transformPipelineEngineToken);

  struct Other : plugin::Plugin {
    void update(uint64_t) override {}
    const char* name() const override { return "Other"; }
    void cleanup() override {}
  } other;
  plugin::registerPlugin("Other", &other);
  // Setting the engine again does not add a second entry; the pipeline's one entry moves behind
  // the plugin registered in between.
  TransformPipeline_setEngine(&transformPipelineEngineToken);
  EXPECT_THAT(plugin::registeredPluginNames(), ElementsAre("Other", "InputHandlerPipeline"));
}

TEST_F(TransformPipelineTest, RenderedFramesDriveTheExecutorsThroughThePlugInRegistry) {
  Recorder recorder;
  Pipeline_registerMovementIntentExecutor(&recorder);
  // Queued before the pipeline is registered. It is not lost: the first live update takes it up
  // and turns it into a held key.
  TransformPipeline_onKeyEvent(0, 0, 0, 0);
  plugin::updatePlugins(1'000);  // not registered yet: nothing
  EXPECT_TRUE(recorder.intents.empty());

  // The library's pipeline lives as long as the process and cleanup keeps its clock: its
  // first update may have been an earlier test's.
  const int64_t firstDelta = pipeline->firstUpdate()
                                 ? int64_t(Pipeline::kFirstFrameDeltaNanos)
                                 : int64_t(uint64_t(2'000) - pipeline->lastFrameTime());
  TransformPipeline_setEngine(&transformPipelineEngineToken);
  plugin::updatePlugins(2'000);
  // No new event arrives between the two updates, so the second intent comes from the key still
  // being held. Its delta is 2500 - 2000 = 500.
  plugin::updatePlugins(2'500);
  ASSERT_EQ(recorder.intents.size(), 2u);
  EXPECT_THAT(recorder.deltas, ElementsAre(firstDelta, 500));
  EXPECT_EQ(recorder.intents[1].flags, kIntentTranslation);  // still held

  // Cleanup leaves the registration but makes the update inert.
  TransformPipeline_cleanup();
  EXPECT_THAT(plugin::registeredPluginNames(), ElementsAre("InputHandlerPipeline"));
  TransformPipeline_onKeyEvent(0, 2, 0, 0);
  plugin::updatePlugins(3'000);
  EXPECT_EQ(recorder.intents.size(), 2u);
  // The event sent after cleanup stays in the queue, which shows that the update returned before
  // consuming any input.
  EXPECT_EQ(pipeline->inputState()->keyEvents.size(), 1u);
}

TEST_F(TransformPipelineTest, UpdateBeforeAnEngineLeavesEventsQueued) {
  const uint64_t clock = pipeline->lastFrameTime();
  TransformPipeline_onKeyEvent(0, 1, 7, 1);
  TransformPipeline_onMouseEvent(1, -1, 1.0, 2.0, 3.0, 4.0);
  TransformPipeline_onScrollEvent(5.0, 6.0, 0.1);
  // The time lies well ahead of the clock, so an update that did run would move it; the last check
  // shows that it did not.
  TransformPipeline_update(float(clock + 100'000));
  const InputState& s = *pipeline->inputState();
  ASSERT_EQ(s.keyEvents.size(), 1u);
  EXPECT_EQ(s.keyEvents[0].value, 7);
  EXPECT_TRUE(s.keyEvents[0].flag);
  EXPECT_EQ(s.pointerEvents.size(), 1u);
  ASSERT_EQ(s.scrollEvents.size(), 1u);
  EXPECT_DOUBLE_EQ(s.scrollEvents[0].delta, 0.1);  // kept in double precision
  EXPECT_EQ(pipeline->lastFrameTime(), clock);
}

TEST_F(TransformPipelineTest, UpdateTruncatesItsTimeToWholeNanoseconds) {
  TransformPipeline_setEngine(&transformPipelineEngineToken);
  TransformPipeline_update(1000.75f);
  EXPECT_EQ(pipeline->lastFrameTime(), 1000u);
  // The clock is unsigned, and converting a negative float to an unsigned integer is undefined in
  // C++, so the value has to be brought to 0 first. The clock also follows a time earlier than the
  // last one, here from 1000 back to 0.
  TransformPipeline_update(-5.0f);  // no negative time: counts as 0
  EXPECT_EQ(pipeline->lastFrameTime(), 0u);
}

TEST_F(TransformPipelineTest, EventsKeepTheLowByteOfTheKeyAndRoundPointerValuesToFloat) {
  // 256 + 13 is 269, whose low byte is 13. The value -4 is passed as well, but here only the kind,
  // key code and flag are checked.
  TransformPipeline_onKeyEvent(1, 256 + 13, -4, 0);
  TransformPipeline_onMouseEvent(2, 3, 0.1, 0.2, 0.3, 0.4);
  TransformPipeline_onMouseEvent(2, -1, 0, 0, 1, 0);
  const InputState& s = *pipeline->inputState();
  ASSERT_EQ(s.keyEvents.size(), 1u);
  EXPECT_EQ(s.keyEvents[0].kind, 1);
  EXPECT_EQ(s.keyEvents[0].keyCode, 13);
  EXPECT_FALSE(s.keyEvents[0].flag);
  ASSERT_EQ(s.pointerEvents.size(), 2u);
  EXPECT_TRUE(s.pointerEvents[0].hasButton);
  EXPECT_EQ(s.pointerEvents[0].button, 3);
  // Exact comparison with the float literal works because the double 0.1 was narrowed to float on
  // the way in; a stored double would not be equal.
  EXPECT_EQ(s.pointerEvents[0].x, 0.1f);
  EXPECT_EQ(s.pointerEvents[0].dy, 0.4f);
  // A button of -1 is recorded as no button at all, not as a button number.
  EXPECT_FALSE(s.pointerEvents[1].hasButton);
}

TEST_F(TransformPipelineTest, ANegativeButtonPressesNothingButItsMotionCounts) {
  Recorder recorder;
  Pipeline_registerMovementIntentExecutor(&recorder);
  TransformPipeline_setEngine(&transformPipelineEngineToken);
  TransformPipeline_onMouseEvent(2, -1, 10, 10, 3, 4);
  TransformPipeline_update(1.0f);
  ASSERT_EQ(recorder.intents.size(), 1u);
  // No bit may be set for a button of -1. The motion (3, 4) still yields an intent, with the look
  // flag and nothing else.
  EXPECT_EQ(pipeline->inputState()->pressedButtons, 0u);
  EXPECT_EQ(recorder.intents[0].flags, kIntentLook);
  EXPECT_THAT(recorder.intents[0].look, ElementsAre(3.0f, 4.0f));
}

TEST_F(TransformPipelineTest, SensitivityAndInversionApplyToTheNextIntent) {
  Recorder recorder;
  Pipeline_registerMovementIntentExecutor(&recorder);
  TransformPipeline_setEngine(&transformPipelineEngineToken);
  TransformPipeline_setMouseSensitivity(2.0f);
  TransformPipeline_setInvertMouseY(true);
  TransformPipeline_onMouseEvent(0, -1, 0, 0, 3, 4);
  TransformPipeline_update(1.0f);
  ASSERT_EQ(recorder.intents.size(), 1u);
  // Sensitivity scales both axes and inversion negates the vertical one: 3 * 2 = 6 and -(4 * 2) =
  // -8.
  EXPECT_THAT(recorder.intents[0].look, ElementsAre(6.0f, -8.0f));
  EXPECT_FLOAT_EQ(bindings().pointerSensitivity, 2.0f);
  EXPECT_TRUE(bindings().invertY);
  EXPECT_EQ(bindings().keyBindings, BindingSet::defaults().keyBindings);  // rest unchanged
}

TEST_F(TransformPipelineTest, AddedBindingsGoLastWithTheLowByteOfTheKey) {
  TransformPipeline_addKeyBinding(256 + 13, 7, 0.5f);
  TransformPipeline_addMouseButtonBinding(40, 9, 2.0f);
  // The defaults hold seven key bindings, so the new one is the eighth. Its key 269 is stored as
  // 13, although a default already uses that key: duplicates are allowed.
  ASSERT_EQ(bindings().keyBindings.size(), 8u);
  EXPECT_EQ(bindings().keyBindings.back(), (KeyBinding{13, 7, 0.5f}));
  EXPECT_THAT(bindings().buttonBindings, ElementsAre(ButtonBinding{40, 9, 2.0f}));
}

TEST_F(TransformPipelineTest, RemovingByActionTakesKeyAndButtonBindingsAndKeepsTheOrder) {
  TransformPipeline_addMouseButtonBinding(1, 5, 1.0f);
  TransformPipeline_addMouseButtonBinding(2, 6, 1.0f);
  // Two of the seven default key bindings carry action 5 and go, along with the button binding for
  // it. The remaining ones must keep their order, and the button binding for action 6 stays.
  TransformPipeline_removeKeyBindingsForAction(5);
  EXPECT_THAT(bindings().keyBindings,
              ElementsAre(KeyBinding{0, 0, 1.0f}, KeyBinding{2, 1, 1.0f}, KeyBinding{1, 2, 1.0f},
                          KeyBinding{3, 3, 1.0f}, KeyBinding{13, 4, 1.0f}));
  EXPECT_THAT(bindings().buttonBindings, ElementsAre(ButtonBinding{2, 6, 1.0f}));
}

TEST_F(TransformPipelineTest, RemovingByKeyComparesTheLowByteAndLeavesButtons) {
  TransformPipeline_addKeyBinding(0, 9, 1.0f);
  TransformPipeline_addMouseButtonBinding(0, 9, 1.0f);
  TransformPipeline_removeKeyBindingsForKey(256);  // low byte 0
  // The added binding makes eight. Two of them use key 0, the first default and the added one, and
  // both are removed even though they sit at opposite ends of the list.
  ASSERT_EQ(bindings().keyBindings.size(), 6u);
  for (const KeyBinding& b : bindings().keyBindings) EXPECT_NE(b.keyCode, 0);
  EXPECT_EQ(bindings().keyBindings.front(), (KeyBinding{2, 1, 1.0f}));
  EXPECT_EQ(bindings().buttonBindings.size(), 1u);
}

TEST_F(TransformPipelineTest, RemovingButtonBindingsTakesOnlyThatButton) {
  TransformPipeline_addMouseButtonBinding(1, 6, 1.0f);
  TransformPipeline_addMouseButtonBinding(2, 7, 1.0f);
  TransformPipeline_addMouseButtonBinding(1, 8, 1.0f);
  // Both bindings of button 1 go, although another lies between them, and the seven default key
  // bindings are not touched.
  TransformPipeline_removeMouseButtonBindings(1);
  EXPECT_THAT(bindings().buttonBindings, ElementsAre(ButtonBinding{2, 7, 1.0f}));
  EXPECT_EQ(bindings().keyBindings.size(), 7u);
}

TEST_F(TransformPipelineTest, ClearingKeyBindingsAlsoClearsButtonBindings) {
  TransformPipeline_addMouseButtonBinding(1, 6, 1.0f);
  TransformPipeline_setMouseSensitivity(4.0f);
  TransformPipeline_clearKeyBindings();
  EXPECT_TRUE(bindings().keyBindings.empty());
  EXPECT_TRUE(bindings().buttonBindings.empty());
  // Clearing empties both lists but keeps the settings stored in the same set, such as the
  // sensitivity.
  EXPECT_FLOAT_EQ(bindings().pointerSensitivity, 4.0f);
}

TEST_F(TransformPipelineTest, StagesAreHeldOnceAndRemovedByFirstOccurrence) {
  int a = 0, b = 0;
  TransformPipeline_registerPipelineStage(&a);
  TransformPipeline_registerPipelineStage(&a);
  TransformPipeline_registerPipelineStage(nullptr);
  TransformPipeline_registerPipelineStage(&b);
  // The second registration of the same pointer and the null one leave no trace, and the order of
  // first registration is kept.
  EXPECT_THAT(pipeline->stages(), ElementsAre(&a, &b));
  TransformPipeline_unregisterPipelineStage(nullptr);
  TransformPipeline_unregisterPipelineStage(&a);
  EXPECT_THAT(pipeline->stages(), ElementsAre(&b));
  // The stage is already gone, so this must change nothing; in particular it must not take the
  // other stage out.
  TransformPipeline_unregisterPipelineStage(&a);
  EXPECT_THAT(pipeline->stages(), ElementsAre(&b));
}

}  // namespace
