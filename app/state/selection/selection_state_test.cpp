/*
 * Checks that selections built from the same ids in different orders are equal and hash alike, and
 * that a missing id or a different primary breaks equality.
 */
#include "app/state/selection/selection_state.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(SelectionState, EqualityAndHashIgnoreTheOrderOfIds) {
  SelectionState a;
  SelectionState b;
  for (const char* id : {"one", "two", "three", "four", "five"}) a.selectedIds.insert(id);
  for (const char* id : {"five", "three", "one", "four", "two"}) b.selectedIds.insert(id);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SelectionState>{}(a), std::hash<SelectionState>{}(b));

  SelectionState fewer = a;
  fewer.selectedIds.erase("five");
  EXPECT_NE(a, fewer);
  SelectionState primary = a;
  primary.primaryId = "one";
  EXPECT_NE(a, primary);
  EXPECT_NE(std::hash<SelectionState>{}(a), std::hash<SelectionState>{}(primary));
  SelectionState anchor = a;
  anchor.anchorId = "one";
  // The same id in the other role: primary and anchor are not interchangeable.
  EXPECT_NE(primary, anchor);
  EXPECT_TRUE(SelectionState{}.isEmpty());
}

}  // namespace
}  // namespace kestrune
