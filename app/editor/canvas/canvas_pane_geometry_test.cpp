// Pane sizes per document session.
#include "app/editor/canvas/canvas_pane_geometry.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(CanvasPaneGeometryTest, TheFirstPaneShowingTheSessionGivesItsSize) {
  // A local object rather than instance(), so no panes carry over from elsewhere.
  CanvasPaneGeometry geometry;
  EXPECT_FALSE(geometry.sizeForSession("s1"));
  geometry.setPaneSession("right", "s1");
  EXPECT_FALSE(geometry.sizeForSession("s1")) << "the pane has no rectangle yet";
  geometry.setPaneRect("right", toolkit::Rect::fromLTWH(600, 0, 500, 400));
  geometry.setPaneSession("left", "s1");
  geometry.setPaneRect("left", toolkit::Rect::fromLTWH(0, 0, 600, 400));
  // Both panes show s1, and "right" wins because its session was recorded first, not because of
  // where it sits.
  EXPECT_EQ(geometry.sizeForSession("s1"), (toolkit::Size{500, 400}));
  geometry.setPaneSession("right", "s2");  // re-recorded: keeps its place, shows another session
  // With "right" moved to s2, "left" is the first and only pane on s1.
  EXPECT_EQ(geometry.sizeForSession("s1"), (toolkit::Size{600, 400}));
  EXPECT_EQ(geometry.sizeForSession("s2"), (toolkit::Size{500, 400}));
  geometry.removePane("left");
  // Removing "left" drops its session too, so s1 has no pane.
  EXPECT_FALSE(geometry.sizeForSession("s1"));
  EXPECT_FALSE(geometry.sizeForSession("s3"));
}

}  // namespace
}  // namespace kestrune
