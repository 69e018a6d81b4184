/*
 * Checks the entrance animation from its geometry up to playback: the world bounding box helper,
 * the timeline built from a page's layers, and the controller that plays that timeline. The
 * controller is one shared instance, so the fixture adds a listener when a test starts, then
 * removes it and finishes the timeline when the test ends. Controller tests set up a virtual
 * clock, and a binding where ticking is wanted, before they call arm. Moving the clock forward
 * then runs the ticks, and the listener records what each entry looked like on the way.
 */
#include "app/services/canvas/layer_entrance_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/core/fill_style.h"
#include "app/core/geometry.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "toolkit/async/clock.h"
#include "toolkit/widgets/widgets_binding.h"

namespace kestrune {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The id doubles as the name, and the other common fields keep their defaults; a test that needs a
// hidden or clipped layer derives it with changed.
LayerCommon commonOf(const std::string& id, Rect box) {
  LayerCommon common;
  common.id = id;
  common.name = id;
  common.bounds = box;
  return common;
}

// The default box is 10 x 10, or 1 % of the 100 x 100 canvas used below, so a default shape at the
// bottom of the stack is not taken for a backdrop.
EditorLayerPtr shape(const std::string& id, Rect box = {0, 0, 10, 10}) {
  return std::make_shared<ShapeLayer>(commonOf(id, box), ShapeType::rectangle, solidFill(0xFF00FF00));
}

EditorLayerPtr text(const std::string& id) {
  return std::make_shared<TextLayer>(commonOf(id, {0, 0, 40, 10}), "Hi", 12, 400, solidFill(0xFF000000),
                                     toolkit::TextAlign::left);
}

EditorLayerPtr image(const std::string& id, Rect box = {0, 0, 20, 20}) {
  return std::make_shared<ImageLayer>(commonOf(id, box), nullptr, 20, 20, "image.png");
}

// Callers pass designated initialisers, so a test names just the fields it changes.
EditorLayerPtr changed(const EditorLayerPtr& layer, const LayerCommonChanges& changes) {
  return layer->copyWith(changes);
}

// Comparing whole id lists checks membership and order at once.
std::vector<std::string> idsOf(const std::vector<LayerEntranceEntry>& entries) {
  std::vector<std::string> ids;
  for (const LayerEntranceEntry& entry : entries) ids.push_back(entry.layerId);
  return ids;
}

// A binding for the life of a test: the entrance ticker runs only where the UI runs.
class TestBinding : public toolkit::WidgetsBinding {};

TEST(ComputeWorldAabbTest, SpansTheTransformedCornersAndHandsOnNaN) {
  toolkit::Matrix4 turn = toolkit::Matrix4::translationValues(50, 10);
  turn.rotateZ(std::acos(-1.0) / 2);  // a quarter turn: (x, y) -> (-y, x)
  // The turn acts on the corners before the move: x becomes -y, in -10 ... 0, and lands in 40 ...
  // 50; y becomes x, in 0 ... 20, and lands in 10 ... 30.
  const Rect box = computeWorldAABB({0, 0, 20, 10}, turn);
  EXPECT_NEAR(box.left, 40, 1e-9);
  EXPECT_NEAR(box.top, 10, 1e-9);
  EXPECT_NEAR(box.right, 50, 1e-9);
  EXPECT_NEAR(box.bottom, 30, 1e-9);

  // A projective matrix divides by w: w = 1 + x / 10 halves the right edge's points.
  toolkit::Matrix4 projective;
  // At x = 10 the divisor is 2, so (10, 10) lands on (5, 5). At x = 0 it is 1 and (0, 10) stays
  // put, which is why the bottom is still 10 while the right edge shrinks to 5.
  projective.at(3, 0) = 0.1;
  const Rect divided = computeWorldAABB({0, 0, 10, 10}, projective);
  EXPECT_NEAR(divided.right, 5, 1e-9);
  EXPECT_NEAR(divided.bottom, 10, 1e-9);

  // Comparisons with NaN are false, so a plain min or max can lose it depending on argument order.
  // The box has to show NaN on the axis it affects and leave the other axis exact.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect withNan = computeWorldAABB({0, 0, 10, 10}, toolkit::Matrix4::translationValues(0, nan));
  EXPECT_TRUE(std::isnan(withNan.top) && std::isnan(withNan.bottom));
  EXPECT_EQ(withNan.left, 0);
  EXPECT_EQ(withNan.right, 10);
}

TEST(LayerEntranceTimelineTest, StaggersThreeLayersAtMostSeventyMillisecondsApart) {
  // Two layers are too few for a timeline; the same pair with a third layer gets one.
  EXPECT_TRUE(buildLayerEntranceTimeline(LayerList{shape("a"), text("b")}, {100, 100}).empty());

  const std::vector<LayerEntranceEntry> entries =
      buildLayerEntranceTimeline(LayerList{shape("a"), text("b"), image("c")}, {100, 100});
  ASSERT_EQ(idsOf(entries), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(entries[0].kind, LayerEntranceKind::shape);
  EXPECT_EQ(entries[1].kind, LayerEntranceKind::text);
  EXPECT_EQ(entries[2].kind, LayerEntranceKind::image);
  EXPECT_EQ(entries[0].start, milliseconds(0));
  EXPECT_EQ(entries[1].start, milliseconds(70));
  EXPECT_EQ(entries[2].start, milliseconds(140));
  // The image entry starts at 140 ms and lasts 480 ms. Its end, 620 ms, is also the total, and an
  // empty list has a total of zero.
  EXPECT_EQ(entries[2].end(), milliseconds(140 + 480));
  EXPECT_EQ(layerEntranceTotal(entries), milliseconds(620));
  EXPECT_EQ(layerEntranceTotal({}), microseconds(0));
  EXPECT_EQ(layerEntranceKindText(entries[1].kind), "LayerEntranceKind.text");
}

TEST(LayerEntranceTimelineTest, AFullCanvasBottomLayerEntersFirstAsTheBackdrop) {
  // 95 % of the canvas, shifted half off it.
  const EditorLayerPtr backdrop = changed(shape("backdrop", {0, 0, 100, 190}),
                                          {.transform = toolkit::Matrix4::translationValues(0, -90)});
  std::vector<EditorLayerPtr> layers{backdrop};
  // Twenty layers above the backdrop bring the even spacing below the 70 ms cap, so this case
  // exercises the division rather than the cap.
  for (int i = 0; i < 20; ++i) layers.push_back(shape("s" + std::to_string(i)));
  const std::vector<LayerEntranceEntry> many = buildLayerEntranceTimeline(LayerList(layers), {100, 100});
  ASSERT_EQ(many.size(), 21u);
  EXPECT_EQ(many[0].kind, LayerEntranceKind::background);
  EXPECT_EQ(many[0].start, microseconds(0));
  // (880 - 120) / 19 = 40 ms apart, from 120 ms.
  EXPECT_EQ(many[1].start, milliseconds(120));
  EXPECT_EQ(many[2].start, milliseconds(160));
  // The last start is 120 + 19 * 40 = 880 ms: with many layers the spacing shrinks and the last
  // start stays at that limit.
  EXPECT_EQ(many[20].start, milliseconds(880));

  // Three layers: the stagger (880 - 120) / 1 is capped at 70 ms.
  const std::vector<LayerEntranceEntry> three =
      buildLayerEntranceTimeline(LayerList{backdrop, shape("a"), text("b")}, {100, 100});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].kind, LayerEntranceKind::background);
  EXPECT_EQ(three[1].start, milliseconds(120));
  EXPECT_EQ(three[2].start, milliseconds(190));

  // 81 % of the canvas is no backdrop; nor is anything on a canvas without area.
  const EditorLayerPtr most = shape("most", {0, 0, 90, 90});
  EXPECT_EQ(buildLayerEntranceTimeline(LayerList{most, shape("a"), text("b")}, {100, 100})[0].kind,
            LayerEntranceKind::shape);
  // A canvas of width 0 has no area to cover. The bottom layer still gets its entry, but under its
  // own kind.
  EXPECT_EQ(buildLayerEntranceTimeline(LayerList{backdrop, shape("a"), text("b")}, {0, 100})[0].kind,
            LayerEntranceKind::shape);
}

TEST(LayerEntranceTimelineTest, HiddenAdjustmentAndClippedLayersGetNoEntry) {
  // The bottom layer has nothing beneath it to clip to, so its clip flag does not cost it an
  // entry, unlike the clipped text further up.
  const EditorLayerPtr clippedBottom = changed(shape("bottom"), {.clipToBelow = true});
  const LayerList layers{clippedBottom,
                         changed(shape("hidden"), {.isVisible = false}),
                         std::make_shared<AdjustmentLayer>(commonOf("adjust", {}), AdjustmentKind::levels, nullptr),
                         changed(text("clipped"), {.clipToBelow = true}),
                         text("t"),
                         image("i")};
  // Three of the six layers are skipped, and the rest keep their stacking order. Exactly three
  // remain, which is still enough for a timeline.
  EXPECT_EQ(idsOf(buildLayerEntranceTimeline(layers, {100, 100})), (std::vector<std::string>{"bottom", "t", "i"}));

  // A frame with an image among its children enters as an image, although its first child is a
  // shape. The plain group beside it enters as a group.
  GroupFields frameFields;
  frameFields.isFrame = true;
  frameFields.children = LayerList{shape("mask"), image("content")};
  const std::vector<LayerEntranceEntry> kinds = buildLayerEntranceTimeline(
      LayerList{std::make_shared<GroupLayer>(commonOf("frame", {}), frameFields),
                std::make_shared<GroupLayer>(commonOf("group", {}), GroupFields{.children = LayerList{shape("x")}}),
                std::make_shared<AdjustmentLayer>(commonOf("a2", {}), AdjustmentKind::levels, nullptr), shape("s")},
      {100, 100});
  // Four layers give three entries because the adjustment layer is left out.
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[0].kind, LayerEntranceKind::image);
  EXPECT_EQ(kinds[1].kind, LayerEntranceKind::group);
  EXPECT_EQ(kinds[2].kind, LayerEntranceKind::shape);
}

// Collects every notification of the shared controller together with the frames its entries show
// at that moment. Tests compare counts and samples afterwards, since the controller empties its
// entries when a timeline ends.
class LayerEntranceControllerTest : public ::testing::Test {
 protected:
  LayerEntranceControllerTest() {
    // The callback captures this, and the controller outlives the fixture, so the destructor must
    // remove it. A notification that arrives with no entries raises the count but adds no frames.
    listener = controller().addListener([this] {
      ++notified;
      for (const LayerEntranceEntry& entry : controller().entries()) {
        frames.push_back({entry.layerId, controller().elapsed(), entry.frameAt(controller().elapsed())});
      }
    });
  }
  ~LayerEntranceControllerTest() override {
    // Removing the listener comes first, so that finish cannot notify a fixture that is being torn
    // down. finish then leaves no armed timeline to the next test.
    controller().removeListener(listener);
    controller().finish();
  }
  static LayerEntranceController& controller() { return LayerEntranceController::instance(); }

  // Holds its own copy of the id and frame, so a sample stays readable after the entries are gone.
  struct Seen {
    std::string layerId;
    microseconds elapsed;
    LayerEntranceFrame frame;
  };
  // The handle from addListener, needed again to remove the callback.
  std::size_t listener = 0;
  int notified = 0;
  std::vector<Seen> frames;
};

TEST_F(LayerEntranceControllerTest, TheVirtualClockPlaysEveryEntryToItsRestValues) {
  toolkit::VirtualClock clock;
  TestBinding binding;
  const EditorLayerPtr backdrop = shape("backdrop", {0, 0, 100, 100});
  // The backdrop starts at 0 ms and the others at 120, 190 and 260 ms: (880 - 120) / 2 = 380 ms is
  // capped at 70 ms.
  ASSERT_TRUE(controller().arm({LayerList{backdrop, shape("s"), text("t"), image("i")}}, {100, 100}));
  // Arming notifies once, before any tick has run.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(controller().total(), milliseconds(260 + 480));
  EXPECT_TRUE(controller().isTicking());

  // Before its start an entry holds its start values.
  const LayerEntranceEntry& textEntry = controller().entries()[2];
  EXPECT_DOUBLE_EQ(textEntry.frameAt(microseconds(0)).offset, 24.0);
  // The shape starts at 120 ms, so at 0 ms it still has its starting scale.
  EXPECT_DOUBLE_EQ(controller().entries()[1].frameAt(microseconds(0)).scale, 0.6);

  // 2000 ms is well past the total of 740 ms, so the timeline both plays and finishes within this
  // call.
  clock.advance(milliseconds(2000));
  EXPECT_FALSE(controller().isTicking());
  EXPECT_TRUE(controller().entries().empty());
  EXPECT_EQ(controller().elapsed(), microseconds(0));

  // Without this flag the loop could skip every sample and the test would pass having checked
  // nothing.
  bool sawEnded = false;
  for (const Seen& seen : frames) {
    const std::string& id = seen.layerId;
    // The controller's entries are gone by now, so kind and start are rebuilt from the id to work
    // out when each entry ended.
    const LayerEntranceKind kind = id == "backdrop" ? LayerEntranceKind::background
                                   : id == "s"      ? LayerEntranceKind::shape
                                   : id == "t"      ? LayerEntranceKind::text
                                                    : LayerEntranceKind::image;
    const microseconds start = id == "backdrop" ? microseconds(0)
                               : id == "s"      ? milliseconds(120)
                               : id == "t"      ? milliseconds(190)
                                                : milliseconds(260);
    const LayerEntranceEntry entry{id, kind, start};
    // Samples taken during the motion are skipped. Entries that end before the total supply the
    // resting ones; the image ends at the total itself and need not supply any.
    if (seen.elapsed < entry.end()) continue;
    sawEnded = true;
    EXPECT_DOUBLE_EQ(seen.frame.scale, 1.0) << id << " at " << seen.elapsed.count();
    EXPECT_DOUBLE_EQ(seen.frame.offset, 0.0) << id << " at " << seen.elapsed.count();
  }
  EXPECT_TRUE(sawEnded);
  // One notification per tick below the total, then the one of the finish.
  EXPECT_GT(notified, 740 / 16);
}

TEST_F(LayerEntranceControllerTest, WithoutABindingTheTimelineStaysArmed) {
  toolkit::VirtualClock clock;
  // The first page has a single layer and is passed over; the entries come from the second page,
  // which has three.
  ASSERT_TRUE(controller().arm({LayerList{shape("a")}, LayerList{shape("b"), shape("c"), shape("d")}}, {100, 100}));
  EXPECT_EQ(idsOf(controller().entries()), (std::vector<std::string>{"b", "c", "d"}));
  clock.advance(milliseconds(5000));
  // Without a binding no ticker starts, so five seconds of clock time leave the entries and the
  // elapsed time as arm set them.
  EXPECT_FALSE(controller().isTicking());
  EXPECT_EQ(controller().entries().size(), 3u);
  EXPECT_EQ(controller().elapsed(), microseconds(0));

  // Pages that animate nothing arm nothing and finish what was armed.
  EXPECT_FALSE(controller().arm({LayerList{shape("x")}}, {100, 100}));
  // A call that returns false still clears b, c and d from the earlier one.
  EXPECT_TRUE(controller().entries().empty());
}

TEST_F(LayerEntranceControllerTest, RemovingLayersDropsTheirEntriesAndTheLastEndsTheTimeline) {
  toolkit::VirtualClock clock;
  TestBinding binding;
  ASSERT_TRUE(controller().arm({LayerList{shape("a"), shape("b"), shape("c")}}, {100, 100}));
  // Arming has already notified, so the counts below are taken relative to this value.
  const int armed = notified;
  controller().remove("nobody");
  // An unknown id changes nothing and therefore notifies nobody.
  EXPECT_EQ(notified, armed);
  controller().remove("b");
  EXPECT_EQ(notified, armed + 1);
  EXPECT_EQ(idsOf(controller().entries()), (std::vector<std::string>{"a", "c"}));
  // Two entries keep playing: the minimum of three applies when arming, not while the timeline
  // runs.
  EXPECT_TRUE(controller().isTicking());
  controller().remove("a");
  controller().remove("c");
  EXPECT_TRUE(controller().entries().empty());
  EXPECT_FALSE(controller().isTicking());
  controller().finish();
  // The three successful removals notify once each. The last one ends the timeline within that
  // same notification, and finish on an ended timeline stays silent.
  EXPECT_EQ(notified, armed + 3);
}

}  // namespace
}  // namespace kestrune
