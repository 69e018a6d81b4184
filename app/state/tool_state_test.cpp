/*
 * Checks that a tool switch made through the tool notifier reaches three places: the current tool
 * with its predecessor, the rail's map from a stack to the tool last chosen from it, and the crop
 * tool's mode. The fixture counts what the first two publish, so a test can tell a value left
 * alone from one published again. A table then runs one switch per tool against the slot that
 * should remember it. The last tests need no container: they compare value types directly, by
 * equality, hash and text form.
 */
#include "app/state/tool_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/state/crop_tool_mode_provider.h"
#include "app/state/layer_filter_provider.h"
#include "app/state/rail_stack_selection_provider.h"
#include "app/state/selection/selection_state.h"

namespace kestrune {
namespace {

// Each test gets its own container, so tool, rail and crop mode start from their defaults. The
// subscriptions are declared after the container and so are destroyed before it; keep that order.
class ToolNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolSub_ = container_.listen(toolProvider, [this](const ToolState&) { ++toolPublishes_; });
    railSub_ = container_.listen(railStackSelectionProvider, [this](const RailStackSelection&) { ++railPublishes_; });
  }
  ToolNotifier& tools() { return container_.notifier(toolProvider); }
  RailStackSelection rail() { return container_.read(railStackSelectionProvider); }

  toolkit::ProviderContainer container_;
  toolkit::Subscription toolSub_;
  toolkit::Subscription railSub_;
  // These counters also rise for switches a test makes as preparation, so a test that prepares
  // that way notes the value first and compares with it.
  int toolPublishes_ = 0;
  int railPublishes_ = 0;
};

TEST_F(ToolNotifierTest, StartsOnSelectWithNoPreviousToolAndAnEmptyRail) {
  EXPECT_EQ(container_.read(toolProvider), (ToolState{ToolType::select, std::nullopt}));
  EXPECT_TRUE(rail().empty());
  EXPECT_EQ(container_.read(cropToolModeProvider), CropToolMode::rectangular);
}

TEST_F(ToolNotifierTest, TheCurrentToolChangesNothingAndLeavesTheRailAlone) {
  tools().setToolType(ToolType::pencil);
  // Taken after the first switch to pencil, which publishes by itself, so that the comparison
  // covers the repeated call alone.
  const int tools0 = toolPublishes_, rail0 = railPublishes_;
  tools().setToolType(ToolType::pencil);
  EXPECT_EQ(toolPublishes_, tools0);
  EXPECT_EQ(railPublishes_, rail0);
  // Had the repeated call shifted the state, pencil would now be its own previous tool.
  EXPECT_EQ(container_.read(toolProvider).previousTool, ToolType::select);
}

TEST_F(ToolNotifierTest, PencilThenPaintBrushRemembersEachInThePaintBrushStack) {
  tools().setToolType(ToolType::pencil);
  EXPECT_EQ(container_.read(toolProvider), (ToolState{ToolType::pencil, ToolType::select}));
  // The key is the stack and the value the tool chosen from it, so key and tool differ for pencil.
  EXPECT_EQ(rail(), (RailStackSelection{{ToolType::paintBrush, ToolType::pencil}}));

  tools().setToolType(ToolType::paintBrush);
  EXPECT_EQ(container_.read(toolProvider), (ToolState{ToolType::paintBrush, ToolType::pencil}));
  // The second switch overwrites the entry under the same key, and here the stack's key and its
  // tool happen to be the same value.
  EXPECT_EQ(rail(), (RailStackSelection{{ToolType::paintBrush, ToolType::paintBrush}}));
}

struct SlotCase {
  ToolType tool;
  std::optional<ToolType> slot;  // none: the rail stays unchanged
};

// Combining the fixture with the parameter gives each row a fresh container and therefore an empty
// rail.
class ToolSlotTest : public ToolNotifierTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ToolSlotTest, SwitchingNotesTheToolInItsSlotOnly) {
  const SlotCase c = GetParam();
  // Start from a tool outside every stack so that the switch is a change.
  tools().setToolType(ToolType::hand);
  // Taken after the switch to hand. For a tool without a slot the rail must not publish at all,
  // not even an equal map.
  const int before = railPublishes_;
  tools().setToolType(c.tool);
  EXPECT_EQ(container_.read(toolProvider).tool, c.tool);
  if (c.slot) {
    // The whole map is compared rather than one entry, so a tool noted in a second slot as well
    // would fail.
    EXPECT_EQ(rail(), (RailStackSelection{{*c.slot, c.tool}})) << toString(c.tool);
  } else {
    EXPECT_TRUE(rail().empty()) << toString(c.tool);
    EXPECT_EQ(railPublishes_, before);
  }
}

// Three stacks are covered: paintBrush with four tools, crop with three and pathSelect with two.
// The last four tools have no slot. Although select is the initial tool, its row is a real change,
// because the test goes to hand first.
INSTANTIATE_TEST_SUITE_P(
    SlotTable, ToolSlotTest,
    ::testing::Values(SlotCase{ToolType::pencil, ToolType::paintBrush}, SlotCase{ToolType::draw, ToolType::paintBrush},
                      SlotCase{ToolType::aiBrush, ToolType::paintBrush},
                      SlotCase{ToolType::paintBrush, ToolType::paintBrush}, SlotCase{ToolType::slice, ToolType::crop},
                      SlotCase{ToolType::sliceSelect, ToolType::crop}, SlotCase{ToolType::crop, ToolType::crop},
                      SlotCase{ToolType::directSelect, ToolType::pathSelect},
                      SlotCase{ToolType::pathSelect, ToolType::pathSelect}, SlotCase{ToolType::select, std::nullopt},
                      SlotCase{ToolType::text, std::nullopt}, SlotCase{ToolType::eraser, std::nullopt},
                      SlotCase{ToolType::move, std::nullopt}));

TEST_F(ToolNotifierTest, SliceToolsPutTheCropToolBackIntoRectangularMode) {
  auto& mode = container_.notifier(cropToolModeProvider);
  int modePublishes = 0;
  auto sub = container_.listen(cropToolModeProvider, [&](const CropToolMode&) { ++modePublishes; });

  tools().setToolType(ToolType::slice);
  EXPECT_EQ(rail().at(ToolType::crop), ToolType::slice);
  EXPECT_EQ(mode.state(), CropToolMode::rectangular);
  EXPECT_EQ(modePublishes, 0);  // already rectangular: nobody is told

  mode.setState(CropToolMode::perspective);
  tools().setToolType(ToolType::sliceSelect);
  EXPECT_EQ(mode.state(), CropToolMode::rectangular);
  // Two publishes: the test's own change to perspective, then the reset to rectangular caused by
  // the slice tool.
  EXPECT_EQ(modePublishes, 2);

  mode.setState(CropToolMode::perspective);
  tools().setToolType(ToolType::crop);  // the crop tool itself keeps its mode
  EXPECT_EQ(mode.state(), CropToolMode::perspective);
}

TEST_F(ToolNotifierTest, RememberSetsANewMapOnlyWhenTheSlotChanges) {
  auto& memory = container_.notifier(railStackSelectionProvider);
  memory.remember(ToolType::crop, ToolType::slice);
  const RailStackSelection first = rail();
  memory.remember(ToolType::crop, ToolType::slice);
  // The second call with the same pair publishes nothing, so the count stays at the 1 of the first
  // call.
  EXPECT_EQ(railPublishes_, 1);
  memory.remember(ToolType::paintBrush, ToolType::draw);
  // A new slot joins those already remembered; crop keeps slice.
  EXPECT_EQ(rail(), (RailStackSelection{{ToolType::crop, ToolType::slice}, {ToolType::paintBrush, ToolType::draw}}));
  EXPECT_EQ(first.size(), 1u);  // the earlier map was not changed in place
}

TEST(ToolTypeTest, TextFormIsTheTypeNameAPointAndTheValueName) {
  EXPECT_EQ(toString(ToolType::select), "ToolType.select");
  EXPECT_EQ(toString(ToolType::sliceSelect), "ToolType.sliceSelect");
  EXPECT_EQ(toString(ToolType::directSelect), "ToolType.directSelect");
}

TEST(ToolStateTest, EqualityAndHashUseBothFields) {
  const ToolState a{ToolType::pencil, ToolType::select};
  EXPECT_EQ(a, (ToolState{ToolType::pencil, ToolType::select}));
  EXPECT_EQ(std::hash<ToolState>{}(a), std::hash<ToolState>{}(ToolState{ToolType::pencil, ToolType::select}));
  EXPECT_NE(a, (ToolState{ToolType::pencil, std::nullopt}));
  EXPECT_NE(a, (ToolState{ToolType::select, ToolType::pencil}));
  // Swapping the two fields has to change the hash. A combination that ignores order, such as a
  // plain sum or xor, would fail here.
  EXPECT_NE(std::hash<ToolState>{}(a), std::hash<ToolState>{}(ToolState{ToolType::select, ToolType::pencil}));
}

TEST(SelectionStateTest, TheSameIdsInAnotherOrderAreEqualWithTheSameHash) {
  SelectionState a;
  SelectionState b;
  // The ids go into a and b in opposite orders, so a hash that depended on insertion order would
  // differ between them.
  for (const char* id : {"l1", "l2", "l3", "l4", "l5", "l6"}) a.selectedIds.insert(id);
  for (const char* id : {"l6", "l5", "l4", "l3", "l2", "l1"}) b.selectedIds.insert(id);
  a.primaryId = b.primaryId = "l2";
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SelectionState>{}(a), std::hash<SelectionState>{}(b));

  // Each of the two copies differs from b in one field, so each inequality below can come from
  // that field alone.
  SelectionState fewer = b;
  fewer.selectedIds.erase("l6");
  EXPECT_NE(a, fewer);
  SelectionState otherAnchor = b;
  otherAnchor.anchorId = "l1";
  EXPECT_NE(a, otherAnchor);
}

TEST(LayerFilterQueryTest, FiltersCompareAsASetAndTheTextExactly) {
  LayerFilterQuery a{"logo", {"text", "hidden", "locked"}};
  LayerFilterQuery b{"logo", {"locked", "text", "hidden"}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<LayerFilterQuery>{}(a), std::hash<LayerFilterQuery>{}(b));
  // Just the capital L differs, so the text comparison has to respect case.
  EXPECT_NE(a, (LayerFilterQuery{"Logo", {"text", "hidden", "locked"}}));
  EXPECT_NE(a, (LayerFilterQuery{"logo", {"text", "hidden"}}));
  EXPECT_EQ(LayerFilterState::closed(), (LayerFilterState{false, LayerFilterQuery{"", {}}}));
}

}  // namespace
}  // namespace kestrune
