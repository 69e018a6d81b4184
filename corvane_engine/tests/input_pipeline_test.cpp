// The input pipeline: events folded into held keys, buttons and pointer motion,
// the movement intent made from them, and the executors that receive it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "scene/input_pipeline.h"

namespace {

using namespace corvane::plugin::input;
using ::testing::ElementsAre;
using ::testing::FloatEq;

// Feeds key, pointer and scroll events to the input pipeline and checks the movement intent that
// each update delivers. Queued events wait until update folds them into the input state; the
// bindings then turn held keys, buttons and pointer motion into one intent, which goes to the
// registered executors with the time since the last update. RecordingExecutor keeps a copy of what
// it receives, and the fixture's helpers queue events and read the latest copy. An update needs an
// engine to be set first, otherwise it leaves the events queued. The last tests drive executors
// through the exported C functions, including those that act on the shared library pipeline.
struct Received {
  MovementIntent intent;
  int64_t delta;
};

// Records each delivery. The optional `order` list can be shared by several executors to show who
// ran first, and `destroyed` is set by the destructor. Both are borrowed pointers and must outlive
// the executor.
class RecordingExecutor : public MovementIntentExecutor {
 public:
  explicit RecordingExecutor(std::vector<std::string>* order = nullptr, std::string tag = {},
                             bool* destroyed = nullptr)
      : order_(order), tag_(std::move(tag)), destroyed_(destroyed) {}
  ~RecordingExecutor() override {
    if (destroyed_) *destroyed_ = true;
  }
  void applyIntent(const MovementIntent* intent, int64_t deltaNanos) override {
    // Stores the intent by value, so a recorded entry does not depend on the pointer after this
    // call returns.
    received.push_back({*intent, deltaNanos});
    if (order_) order_->push_back(tag_);
  }
  std::vector<Received> received;

 private:
  std::vector<std::string>* order_;
  std::string tag_;
  bool* destroyed_;
};

// Only its address is used, as a non-null engine and as a stage to register. Nothing here reads
// the value.
int engineToken = 0;

class InputPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline.setEngine(&engineToken);
    pipeline.registerExecutor(&executor);
  }
  // Kind 0 presses a key and kind 1 releases it. The event only takes effect at the next update.
  void key(int32_t kind, uint8_t code) { pipeline.queueKeyEvent(KeyEvent{kind, code, 0, false}); }
  void press(uint8_t code) { key(0, code); }
  void release(uint8_t code) { key(1, code); }
  // A motion event without a button. The deltas come first because most callers need only those;
  // the absolute position defaults to the origin.
  void move(float dx, float dy, float x = 0, float y = 0) {
    pipeline.queuePointerEvent(PointerEvent{1, 0, false, x, y, dx, dy});
  }
  // Kind 2 presses and kind 3 releases. The `true` marks the event as carrying a button; without
  // it the button number is ignored.
  void button(int32_t kind, int32_t b) {
    pipeline.queuePointerEvent(PointerEvent{kind, b, true, 0, 0, 0, 0});
  }
  // The reference points into the `received` vector, which may move its elements when the next
  // update appends. Copy the result, as the pointer motion test does, if it must be read after
  // another update.
  const MovementIntent& updateAndTake(uint64_t t = 1000) {
    pipeline.update(t);
    EXPECT_FALSE(executor.received.empty());
    return executor.received.back().intent;
  }

  Pipeline pipeline;
  RecordingExecutor executor;
};

// The first update has no earlier frame to measure from, so it passes 1,000,000,000 / 60 cut to
// 16,666,666 ns. After that the delta is the plain difference, such as 5,000,040,000 -
// 5,000,000,000 = 40,000.
TEST_F(InputPipelineTest, FirstUpdatePassesOneSixtiethOfASecondThenTheFrameTimeDifference) {
  pipeline.update(5'000'000'000ull);
  pipeline.update(5'000'040'000ull);
  pipeline.update(5'000'050'000ull);
  ASSERT_EQ(executor.received.size(), 3u);
  EXPECT_EQ(executor.received[0].delta, 16666666);
  EXPECT_EQ(executor.received[1].delta, 40000);
  EXPECT_EQ(executor.received[2].delta, 10000);
  EXPECT_FALSE(pipeline.firstUpdate());
  EXPECT_EQ(pipeline.lastFrameTime(), 5'000'050'000ull);
}

// The keys held and the intent expected from them. Vertical translation has no field because no
// case expects it to be other than 0.
struct HeldKeysCase {
  const char* name;
  std::set<uint8_t> keys;
  float x, z, magnitude;
  int32_t flags;
};

class DefaultBindings : public InputPipelineTest,
                        public ::testing::WithParamInterface<HeldKeysCase> {};

TEST_P(DefaultBindings, HeldKeysGiveTheIntent) {
  const HeldKeysCase& c = GetParam();
  // The set yields codes in ascending order, so the cases describe which keys are held, not the
  // order of pressing.
  for (uint8_t code : c.keys) press(code);
  const MovementIntent& intent = updateAndTake();
  EXPECT_THAT(intent.translation, ElementsAre(FloatEq(c.x), FloatEq(0.0f), FloatEq(c.z)));
  EXPECT_FLOAT_EQ(intent.translationMagnitude, c.magnitude);
  EXPECT_EQ(intent.flags, c.flags);
  EXPECT_THAT(intent.look, ElementsAre(0.0f, 0.0f));
  // The default bindings for keys 9, 10 and 13 raise flags but store nothing in the action slots.
  for (float v : intent.actionValues) EXPECT_EQ(v, 0.0f);
}

// Opposite keys add up to zero, which leaves magnitude 0 and no translation flag. Keys 0 and 1 add
// up to (1, 1), of length 1.414, and are scaled down to 0.7071 on each axis so that diagonal
// movement is no faster. Keys 9 and 10 share one flag.
INSTANTIATE_TEST_SUITE_P(
    Keys, DefaultBindings,
    ::testing::Values(HeldKeysCase{"Nothing", {}, 0, 0, 0, 0},
                      HeldKeysCase{"Forward", {0}, 0, 1, 1, kIntentTranslation},
                      HeldKeysCase{"Backward", {2}, 0, -1, 1, kIntentTranslation},
                      HeldKeysCase{"Sideways", {1}, 1, 0, 1, kIntentTranslation},
                      HeldKeysCase{"OtherSide", {3}, -1, 0, 1, kIntentTranslation},
                      HeldKeysCase{"OppositeKeysCancel", {0, 2}, 0, 0, 0, 0},
                      HeldKeysCase{"DiagonalIsUnitLength", {0, 1}, 0.70710678f, 0.70710678f, 1,
                                   kIntentTranslation},
                      HeldKeysCase{"Key13SetsFlag4", {13}, 0, 0, 0, kIntentAction4},
                      HeldKeysCase{"Key9SetsFlag8", {9}, 0, 0, 0, kIntentAction5},
                      HeldKeysCase{"Key10SetsFlag8", {10}, 0, 0, 0, kIntentAction5},
                      HeldKeysCase{"UnboundKey", {40}, 0, 0, 0, 0},
                      HeldKeysCase{"EverythingAtOnce", {3, 13, 9}, -1, 0, 1,
                                   kIntentTranslation | kIntentAction4 | kIntentAction5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputPipelineTest, PointerMotionIsScaledAndInvertedAndLastsOneUpdate) {
  // Starts from a copy of the current bindings, so only the two pointer settings differ from the
  // defaults.
  BindingSet bindings = *pipeline.bindings();
  bindings.pointerSensitivity = 2.0f;
  bindings.invertY = true;
  pipeline.setBindings(bindings);
  move(1, 1, 10, 20);
  move(2, 3, 30, 40);  // motions of one update add up
  const MovementIntent first = updateAndTake(1);
  // The deltas sum to (3, 4), sensitivity 2 makes that (6, 8), and inversion flips only the
  // vertical part to -8.
  EXPECT_THAT(first.look, ElementsAre(6.0f, -8.0f));
  EXPECT_EQ(first.flags, kIntentLook);
  // Positions are not summed: the last event's position replaces the earlier one.
  EXPECT_THAT(pipeline.inputState()->lastPointerPosition, ElementsAre(30.0f, 40.0f));

  // Motion belongs to the update that consumed it. Without new events the look returns to zero and
  // its flag is cleared, unlike a held key.
  const MovementIntent second = updateAndTake(2);
  EXPECT_THAT(second.look, ElementsAre(0.0f, 0.0f));
  EXPECT_EQ(second.flags, 0);
}

// Events are applied one after another, so the last event for a key before an update decides
// whether it is held. Releasing a key that is not held, as with key 1 here, does no harm.
TEST_F(InputPipelineTest, KeysStayHeldUntilReleasedAndEventsFoldInOrder) {
  press(0);
  EXPECT_EQ(updateAndTake(1).flags, kIntentTranslation);
  EXPECT_EQ(updateAndTake(2).flags, kIntentTranslation);  // no new events: still held
  release(0);
  EXPECT_EQ(updateAndTake(3).flags, 0);
  press(2);
  release(2);  // down and up before one update: released
  EXPECT_EQ(updateAndTake(4).flags, 0);
  release(1);
  press(1);  // up then down: held
  EXPECT_EQ(updateAndTake(5).flags, kIntentTranslation);
  // Key codes are bit numbers modulo 64.
  EXPECT_EQ(pipeline.inputState()->pressedKeys, uint64_t{1} << 1);
}

// 64 modulo 64 is 0, so pressing code 64 moves forward just like code 0.
TEST_F(InputPipelineTest, KeyCodesAboveSixtyThreeShareTheBitOfTheirLowSixBits) {
  press(64);  // bit 0: the forward key's bit
  EXPECT_EQ(updateAndTake().flags, kIntentTranslation);
}

TEST_F(InputPipelineTest, ActionSlotsTakeTheLastMatchingBindingAndIgnoreOutOfRangeActions) {
  BindingSet bindings;
  // Each entry is a key, an action and a value. Keys 20 and 22 both write slot 6, and the later
  // 0.75 replaces 0.25 instead of adding to it. Slot 63 is the last one, so actions 64 and -1 are
  // dropped.
  bindings.keyBindings = {{20, 6, 0.25f}, {21, 63, 2.0f}, {22, 6, 0.75f},
                          {23, 64, 9.0f}, {24, -1, 9.0f}, {25, 0, 0.5f}};
  pipeline.setBindings(bindings);
  for (uint8_t code : {20, 21, 22, 23, 24, 25}) press(code);
  const MovementIntent& intent = updateAndTake();
  EXPECT_FLOAT_EQ(intent.actionValues[6], 0.75f);
  EXPECT_FLOAT_EQ(intent.actionValues[63], 2.0f);
  // A movement action moves; it does not store its value.
  EXPECT_FLOAT_EQ(intent.actionValues[0], 0.0f);
  // The 0.5 of key 25 does not shorten the movement: the translation still has length 1.
  EXPECT_THAT(intent.translation, ElementsAre(0.0f, 0.0f, 1.0f));
  // Exactly slots 6 and 63 may be filled. A count catches a stray write from an out-of-range or
  // movement action into any other slot.
  int nonZero = 0;
  for (float v : intent.actionValues) nonZero += v != 0.0f;
  EXPECT_EQ(nonZero, 2);
}

TEST_F(InputPipelineTest, ButtonBindingsStoreValuesOnlyForTheFirstEightButtons) {
  BindingSet bindings;
  // Each entry is a button, a slot and a value. Buttons 1 and 33 share a bit, since 33 modulo 32
  // is 1, so pressing button 1 fills both slot 7 and slot 10.
  bindings.buttonBindings = {{1, 7, 0.5f}, {9, 8, 1.0f}, {2, 0, 3.0f}, {33, 10, 4.0f}};
  pipeline.setBindings(bindings);
  button(2, 1);
  button(2, 9);
  button(2, 2);
  const MovementIntent& held = updateAndTake(1);
  EXPECT_FLOAT_EQ(held.actionValues[7], 0.5f);
  EXPECT_FLOAT_EQ(held.actionValues[8], 0.0f);  // button 9 never triggers
  EXPECT_FLOAT_EQ(held.actionValues[0], 3.0f);  // buttons store, they never move
  EXPECT_EQ(held.flags, 0);
  EXPECT_FLOAT_EQ(held.actionValues[10], 4.0f);  // button 33 is bit 1, held
  // Button 9 is recorded as held even though its binding stores nothing, so the limit of eight
  // applies to bindings and not to the recorded state.
  EXPECT_EQ(pipeline.inputState()->pressedButtons, (1u << 1) | (1u << 9) | (1u << 2));

  // Releasing button 1 clears slots 7 and 10 together because of the shared bit, while button 2
  // stays held and keeps slot 0. `held` must not be read after the next update.
  button(3, 1);
  const MovementIntent& released = updateAndTake(2);
  EXPECT_FLOAT_EQ(released.actionValues[7], 0.0f);
  EXPECT_FLOAT_EQ(released.actionValues[10], 0.0f);
  EXPECT_FLOAT_EQ(released.actionValues[0], 3.0f);
}

// A button changes only when the event is marked as carrying one and its kind is a press or a
// release; each event here fails one of the two conditions. The first event's horizontal delta of
// 1 still counts as motion, which is why the look flag is set.
TEST_F(InputPipelineTest, PointerEventsWithoutAButtonOrWithOtherKindsChangeNoButton) {
  pipeline.queuePointerEvent(PointerEvent{2, 4, false, 0, 0, 1, 0});
  pipeline.queuePointerEvent(PointerEvent{1, 5, true, 0, 0, 0, 0});
  const MovementIntent& intent = updateAndTake();
  EXPECT_EQ(pipeline.inputState()->pressedButtons, 0u);
  EXPECT_EQ(intent.flags, kIntentLook);
}

TEST_F(InputPipelineTest, WithoutAnEngineUpdatesDoNothingAndEventsWait) {
  Pipeline idle;
  RecordingExecutor watcher;
  idle.registerExecutor(&watcher);
  idle.queueKeyEvent(KeyEvent{0, 0, 0, false});
  idle.queueScrollEvent(ScrollEvent{1, 2, 3.0});
  // Without an engine the clock does not start either, so firstUpdate stays true.
  idle.update(100);
  EXPECT_TRUE(watcher.received.empty());
  EXPECT_TRUE(idle.firstUpdate());
  EXPECT_EQ(idle.inputState()->keyEvents.size(), 1u);
  EXPECT_EQ(idle.inputState()->scrollEvents.size(), 1u);

  idle.setEngine(&engineToken);
  idle.update(200);
  ASSERT_EQ(watcher.received.size(), 1u);
  // The delta is the first-update value and not 200 - 100, because the ignored update left no
  // frame time behind.
  EXPECT_EQ(watcher.received[0].delta, 16666666);
  EXPECT_EQ(watcher.received[0].intent.flags, kIntentTranslation);
  EXPECT_TRUE(idle.inputState()->keyEvents.empty());
  EXPECT_TRUE(idle.inputState()->scrollEvents.empty());  // dropped unused
}

TEST_F(InputPipelineTest, CleanupEmptiesStateAndListsButKeepsBindingsAndClock) {
  BindingSet custom;
  custom.keyBindings = {{5, 0, 1.0f}};
  custom.pointerSensitivity = 3.0f;
  pipeline.setBindings(custom);
  press(5);
  move(1, 2, 3, 4);
  button(2, 3);
  // Folds key 5, the motion and button 3 into the state. The key and scroll events queued after it
  // stay pending, so cleanup has both held input and waiting events to clear.
  pipeline.update(500);
  press(6);
  pipeline.queueScrollEvent(ScrollEvent{});
  pipeline.registerStage(&engineToken);

  pipeline.cleanup();
  const InputState& s = *pipeline.inputState();
  EXPECT_TRUE(s.keyEvents.empty());
  EXPECT_TRUE(s.pointerEvents.empty());
  EXPECT_TRUE(s.scrollEvents.empty());
  EXPECT_EQ(s.pressedKeys, 0u);
  EXPECT_EQ(s.pressedButtons, 0u);
  EXPECT_THAT(s.lastPointerPosition, ElementsAre(0.0f, 0.0f));
  EXPECT_TRUE(pipeline.executors().empty());
  EXPECT_TRUE(pipeline.stages().empty());
  EXPECT_EQ(pipeline.engine(), nullptr);
  // Bindings are configuration and survive cleanup, unlike the executors, the stages and the
  // engine, which must be set again.
  EXPECT_EQ(*pipeline.bindings(), custom);
  EXPECT_EQ(pipeline.lastFrameTime(), 500u);
  EXPECT_FALSE(pipeline.firstUpdate());

  // Inert again until an engine is set; then the delta runs from the kept clock.
  const size_t before = executor.received.size();
  // With no engine this update must not move the clock. The later delta is therefore 700 - 500 =
  // 200, where a moved clock would give 100.
  pipeline.update(600);
  pipeline.registerExecutor(&executor);
  pipeline.setEngine(&engineToken);
  pipeline.update(700);
  ASSERT_EQ(executor.received.size(), before + 1);
  EXPECT_EQ(executor.received.back().delta, 200);
}

TEST_F(InputPipelineTest, ExecutorsRunOnceEachInRegistrationOrder) {
  std::vector<std::string> order;
  // Declared before the pipeline, so they are destroyed after it and its registered pointers stay
  // valid throughout.
  RecordingExecutor a(&order, "a"), b(&order, "b");
  Pipeline p;
  p.setEngine(&engineToken);
  p.registerExecutor(&b);
  p.registerExecutor(nullptr);
  p.registerExecutor(&a);
  p.registerExecutor(&b);
  // The null is ignored and the second registration of `b` adds nothing, so `b` keeps its first
  // place and runs once.
  EXPECT_EQ(p.executors().size(), 2u);
  p.update(1);
  EXPECT_THAT(order, ElementsAre("b", "a"));
}

TEST(InputPipeline, IsNamedAfterItsPlugInRegistration) {
  Pipeline p;
  EXPECT_STREQ(p.name(), "InputHandlerPipeline");
  EXPECT_EQ(*p.bindings(), BindingSet::defaults());
  EXPECT_EQ(p.bindings()->keyBindings.size(), 7u);
  // The last default binding gives key 10 action 5, the source of the kIntentAction5 flag expected
  // for that key in the held keys cases.
  EXPECT_EQ(p.bindings()->keyBindings[6], (KeyBinding{10, 5, 1.0f}));
  EXPECT_TRUE(p.bindings()->buttonBindings.empty());
  EXPECT_FLOAT_EQ(p.bindings()->pointerSensitivity, 1.0f);
  EXPECT_FALSE(p.bindings()->invertY);
}

TEST(MovementIntentExecutorExports, ProcessConvertsTheCIntentAndPassesTheDelta) {
  RecordingExecutor executor;
  // Zeroed first, so fields not set below, such as the vertical translation, are expected to
  // arrive as 0.
  TMovementIntent c{};
  c.translation[0] = 0.6f;
  c.translation[2] = 0.8f;
  c.translationMagnitude = 1.0f;
  c.look[0] = -2.0f;
  c.look[1] = 5.0f;
  c.flags = kIntentTranslation | kIntentLook;
  // The count is limited to the 16 pairs the arrays hold, so a larger number does not read beyond
  // them.
  c.actionCount = 20;  // only 16 pairs exist
  for (int i = 0; i < 16; ++i) {
    c.actionIds[i] = 10 + i;
    c.actionValueList[i] = float(i + 1);
  }
  // Replaces the ids 13 and 14 that the loop gave to pairs 3 and 4. Those two slots must then stay
  // 0, and the pairs after them must still be taken.
  c.actionIds[3] = 70;  // no such slot: skipped
  c.actionIds[4] = -1;
  MovementIntentExecutor_process(&executor, &c, 12345);
  ASSERT_EQ(executor.received.size(), 1u);
  const MovementIntent& got = executor.received[0].intent;
  EXPECT_EQ(executor.received[0].delta, 12345);
  EXPECT_THAT(got.translation, ElementsAre(0.6f, 0.0f, 0.8f));
  EXPECT_FLOAT_EQ(got.translationMagnitude, 1.0f);
  EXPECT_THAT(got.look, ElementsAre(-2.0f, 5.0f));
  EXPECT_EQ(got.flags, kIntentTranslation | kIntentLook);
  for (int slot = 0; slot < kActionSlotCount; ++slot) {
    float expected = 0.0f;
    // Pair i goes to slot 10 + i with value i + 1, so slot 10 holds 1 and slot 25 holds 16.
    if (slot >= 10 && slot < 26 && slot != 13 && slot != 14) expected = float(slot - 10 + 1);
    EXPECT_FLOAT_EQ(got.actionValues[slot], expected) << "slot " << slot;
  }

  // A negative count acts as zero. The values from the first call must not reappear, so each call
  // starts from empty slots.
  c.actionCount = -3;  // nothing to take
  MovementIntentExecutor_process(&executor, &c, 0);
  for (float v : executor.received[1].intent.actionValues) EXPECT_EQ(v, 0.0f);
}

TEST(MovementIntentExecutorExports, DestroyDeletesTheExecutorAndIgnoresNull) {
  bool destroyed = false;
  // Allocated with new because the destroy function deletes it. The flag lives in the test, so it
  // can still be read once the executor is gone.
  auto* executor = new RecordingExecutor(nullptr, {}, &destroyed);
  MovementIntentExecutor_destroy(nullptr);
  MovementIntentExecutor_destroy(executor);
  EXPECT_TRUE(destroyed);
}

TEST(MovementIntentExecutorExports, TheLibraryPipelineRegistersEachExecutorOnce) {
  Pipeline* pipeline = libraryPipeline();
  ASSERT_NE(pipeline, nullptr);
  // The library pipeline is shared by the whole process, so executors left by earlier code are
  // removed before the list is compared.
  TransformPipeline_cleanup();
  RecordingExecutor executor;
  Pipeline_registerMovementIntentExecutor(&executor);
  Pipeline_registerMovementIntentExecutor(&executor);
  Pipeline_registerMovementIntentExecutor(nullptr);
  EXPECT_THAT(pipeline->executors(), ElementsAre(&executor));
  // The executor is a local variable, so it must leave the shared pipeline before the test
  // returns, or the pipeline would keep a dangling pointer.
  TransformPipeline_cleanup();
  EXPECT_TRUE(pipeline->executors().empty());
}

}  // namespace
