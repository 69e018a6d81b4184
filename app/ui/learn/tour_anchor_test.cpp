/*
 * Checks that keys enter and leave the registry with their widgets. The registry is shared by the
 * whole process, so counts are compared with those taken at the start.
 */
#include "app/ui/learn/tour_anchor.h"

#include <gtest/gtest.h>

#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

TEST(TourAnchors, KeysAreRegisteredExactlyWhileTheirSurfaceLives) {
  auto& r = TourAnchorRegistry::instance();
  const auto avoidBefore = r.avoid().size();
  testing::TestWindow window;
  auto* first = window.place(new QWidget, QRect(10, 20, 100, 50));
  auto* second = window.place(new QWidget, QRect(200, 20, 100, 50));
  auto* a = tourAvoid(first);
  tourAvoid(second);
  EXPECT_EQ(r.avoid().size(), avoidBefore + 2);
  EXPECT_EQ(r.rectOf(a->key()), QRect(10, 20, 100, 50));
  // Deleting the widget deletes its marker child, whose destructor takes the key out.
  delete second;  // one popover closes
  EXPECT_EQ(r.avoid().size(), avoidBefore + 1);
  EXPECT_EQ(r.avoid().back(), a->key());

  // A panel shown, closed and shown again: a key, none, a new key.
  const auto coversBefore = r.covers().size();
  auto* panel = window.place(new QWidget, QRect(0, 0, 10, 10));
  // The key is copied, since the marker that holds it is deleted with the panel.
  const QString k1 = tourCover(panel)->key();
  EXPECT_EQ(r.covers().size(), coversBefore + 1);
  delete panel;
  EXPECT_EQ(r.covers().size(), coversBefore);
  EXPECT_FALSE(r.rectOf(k1));
  panel = window.place(new QWidget, QRect(0, 0, 10, 10));
  const QString k2 = tourCover(panel)->key();
  EXPECT_NE(k1, k2);
  EXPECT_EQ(r.covers().back(), k2);
}

}  // namespace
}  // namespace kestrune
