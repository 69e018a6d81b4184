/*
 * Holds a second copy of the shortcut table and compares it with commandShortcut() row by row, so
 * changing a shortcut means changing both places. A second test pins the enumeration through its
 * count and a few positions.
 */
#include "app/core/shortcuts/kestrune_command.h"

#include <gtest/gtest.h>

#include <Qt>

namespace kestrune {
namespace {

struct Row {
  KestruneCommand command;
  SingleActivator want;
};

TEST(KestruneCommand, TheTableHoldsTheRowsTheMenusAndScreensUse) {
  // The default activator, with key 0 and no modifiers, stands for an empty entry.
  const SingleActivator none{};
  // The table's own helper has internal linkage, so the test builds its activators itself, in the
  // same order: key, control, meta, alt, shift.
  auto meta = [](int key, bool shift = false, bool alt = false) { return SingleActivator{key, false, true, alt, shift}; };
  const Row rows[] = {
      {KestruneCommand::settings, meta(Qt::Key_Comma)},
      {KestruneCommand::quit, meta(Qt::Key_Q)},
      {KestruneCommand::newProject, meta(Qt::Key_N)},
      {KestruneCommand::openProject, meta(Qt::Key_O)},
      {KestruneCommand::save, meta(Qt::Key_S)},
      {KestruneCommand::saveAs, meta(Qt::Key_S, true)},
      {KestruneCommand::exportImage, meta(Qt::Key_W, true, true)},
      {KestruneCommand::undo, meta(Qt::Key_Z)},
      {KestruneCommand::redo, meta(Qt::Key_Z, true)},
      {KestruneCommand::closeDocument, meta(Qt::Key_W)},
      {KestruneCommand::redoAlternate, meta(Qt::Key_Y)},
      {KestruneCommand::nextTab, meta(Qt::Key_QuoteLeft)},
      {KestruneCommand::previousTab, meta(Qt::Key_QuoteLeft, true)},
      {KestruneCommand::nextPage, meta(Qt::Key_Down, false, true)},
      {KestruneCommand::previousPage, meta(Qt::Key_Up, false, true)},
      {KestruneCommand::defaultColors, {Qt::Key_D}},
      {KestruneCommand::swapColors, {Qt::Key_X}},
      {KestruneCommand::cycleScreenMode, {Qt::Key_F}},
      {KestruneCommand::openFrames, {Qt::Key_K}},
      {KestruneCommand::quickMask, {Qt::Key_Q}},
      {KestruneCommand::fillWithFillColor, {Qt::Key_Backspace, false, false, true, false}},
      {KestruneCommand::fillWithStrokeColor, meta(Qt::Key_Backspace)},
  };
  for (const Row& r : rows) {
    const auto got = commandShortcut(r.command);
    // Stops the test here, since the next line dereferences the optional. The streamed number is
    // the command's position in the enumeration.
    ASSERT_TRUE(got.has_value()) << static_cast<int>(r.command);
    EXPECT_EQ(*got, r.want) << static_cast<int>(r.command);
    EXPECT_FALSE(*got == none);
  }
}

TEST(KestruneCommand, TheEnumerationKeepsTheFamilyOrder) {
  // The count is derived from the last enumerator, so appending after findLayers needs that
  // constant moved too. Inserting a command shifts the positions after it: one placed before undo
  // would make undo 12 and break the row below.
  EXPECT_EQ(kKestruneCommandCount, 81);
  EXPECT_EQ(static_cast<int>(KestruneCommand::settings), 0);
  EXPECT_EQ(static_cast<int>(KestruneCommand::exportImage), 7);
  EXPECT_EQ(static_cast<int>(KestruneCommand::undo), 11);
  EXPECT_EQ(static_cast<int>(KestruneCommand::minimize), 62);
  EXPECT_EQ(static_cast<int>(KestruneCommand::quickMask), 78);
  // A command no screen of this edition binds has no activator.
  EXPECT_FALSE(commandShortcut(KestruneCommand::zoomIn).has_value());
}

}  // namespace
}  // namespace kestrune
