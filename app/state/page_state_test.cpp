/*
 * Checks page creation, copying and the comparison of canvas sizes. The page helper supplies pages
 * that differ only in canvas size for a table of cases, while the other two tests build theirs
 * through PageState::initial. The copy test chains its steps, filling a page with one copyWith and
 * then taking a cleared and an unchanged copy of the result.
 */
#include "app/state/page_state.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

PageState page(double w, double h) {
  PageState p;
  p.document.canvasSize = {w, h};
  return p;
}

// Two or more pages are needed for a difference. The third page's height of 51 shows that the
// search goes past the second page, and 99.999 against 100 shows that there is no tolerance.
TEST(PerPageCanvasSize, PagesDifferTable) {
  struct Case {
    std::vector<PageState> pages;
    bool differ;
  };
  const Case cases[] = {
      {{}, false},
      {{page(100, 50)}, false},
      {{page(100, 50), page(100, 50), page(100, 50)}, false},
      {{page(100, 50), page(100, 50), page(100, 51)}, true},
      {{page(100, 50), page(99.999, 50)}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(PerPageCanvasSize::pagesDiffer(c.pages), c.differ) << c.pages.size();
  EXPECT_EQ(PageState{}.document.canvasSize, (CanvasSize{1920, 1080}));
}

TEST(PageState, InitialHoldsTheNewPageDefaults) {
  const auto doc = EditorDocumentState{}.copyWith({.name = "Doc"});
  const PageState p = PageState::initial(doc, "123_4");
  EXPECT_EQ(p.id, "123_4");
  EXPECT_EQ(p.name, "Page 1");
  EXPECT_EQ(p.document, doc);
  EXPECT_TRUE(p.selection.isEmpty());
  EXPECT_FALSE(p.selection.primaryId || p.selection.anchorId);
  EXPECT_FALSE(p.selectionMask);
  EXPECT_FALSE(p.selectionTargetLayerId);
  EXPECT_TRUE(p.crop.isEmpty());
  EXPECT_EQ(p.aiAction, AiActionState::idle());
  EXPECT_FALSE(p.aiAction.isRunning || p.aiAction.isCancelling || p.aiAction.hasResult || p.aiAction.hasError);
  EXPECT_EQ(p.lock, PageLock::none);
  EXPECT_FALSE(p.isHidden);
  EXPECT_EQ(p.transitionOut, PageTransition{});
  EXPECT_EQ(p.holdMs, 3000);

  // Kind, duration and direction all differ from the defaults, so a transition that was not
  // carried over would fail the comparison.
  const PageTransition slide{TransitionKind::slide, 800, TransitionDirection::up, 0xFFFFFFFFu};
  const PageState custom =
      PageState::initial(doc, "p2", {.holdMs = 1500, .isHidden = true, .lock = PageLock::content, .name = "Cover",
                                     .transitionOut = slide});
  EXPECT_EQ(custom.holdMs, 1500);
  EXPECT_TRUE(custom.isHidden);
  EXPECT_EQ(custom.lock, PageLock::content);
  EXPECT_EQ(custom.name, "Cover");
  EXPECT_EQ(custom.transitionOut, slide);
}

TEST(PageState, CopyWithKeepsIdentityFieldsAndClearFlagsWin) {
  PageState p = PageState::initial(EditorDocumentState{}, "p1", {.isHidden = true, .lock = PageLock::all, .name = "N"});
  SelectionRegion region{{0, 0, 2, 1}, 2, 1, std::make_shared<const std::vector<std::uint8_t>>(2, 255)};
  SelectionState selection;
  selection.selectedIds = {"a", "b"};
  p = p.copyWith({.selection = selection, .selectionMask = region, .selectionTargetLayerId = "a", .holdMs = 10});
  EXPECT_EQ(p.selection, selection);
  EXPECT_EQ(p.selectionMask, region);
  EXPECT_EQ(p.selectionTargetLayerId, "a");
  EXPECT_EQ(p.holdMs, 10);

  // Both clear flags come with a value: region and "b" are ignored, and the mask and "a" already
  // on the page are gone too.
  const PageState cleared = p.copyWith(
      {.selectionMask = region, .clearSelectionMask = true, .selectionTargetLayerId = "b", .clearSelectionTargetLayerId = true});
  EXPECT_FALSE(cleared.selectionMask);
  EXPECT_FALSE(cleared.selectionTargetLayerId);
  EXPECT_EQ(cleared.selection, selection);

  // An empty change set must give an equal page, including the id, name, lock and hidden flag,
  // which Changes cannot carry.
  const PageState kept = p.copyWith({});
  EXPECT_EQ(kept, p);
  EXPECT_EQ(kept.id, "p1");
  EXPECT_EQ(kept.name, "N");
  EXPECT_EQ(kept.lock, PageLock::all);
  EXPECT_TRUE(kept.isHidden);
}

}  // namespace
}  // namespace kestrune
