/*
 * Opens the colour picker from a row in a real window, then changes the fill while it is open. The
 * picker's position and the identity of the button and entry show that the update happens in place
 * rather than by rebuilding.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "app/state/recent_colors_state.h"
#include "app/ui/widgets/color_swatch_button.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/property/property_color.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace toolkit::testing;

TEST(PropertyColorTest, ThePickerOpensBesideTheWholeRowAndStaysAcrossRebuilds) {
  testing::TestWindow window(QSize(800, 600));
  std::vector<FillStylePtr> changed;
  auto* row = window.place(new PropertyColor({.label = "Fill",
                                              .fill = std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000)),
                                              .onChanged = [&](FillStylePtr f) { changed.push_back(f); },
                                              .onChangeEnd = {}}),
                           QRect(500, 120, 260, 32));
  // Lets the layout settle before positions are read.
  QApplication::processEvents();
  ColorSwatchButton* button = row->button();
  // The swatch sits at the row's right end.
  EXPECT_EQ(button->mapTo(row, QPoint(0, 0)).x() + button->width(), row->width());
  click(button, QPoint(12, 12));
  ASSERT_TRUE(button->controller() && button->controller()->isOpen());
  QWidget* entry = button->controller()->entry();
  // The picker's left edge is at 252, measured from the row's left edge at 500 rather than from
  // the swatch, and its top matches the row's.
  EXPECT_EQ(entry->mapTo(&window, QPoint(0, 0)), QPoint(500 - 248, 120));

  // Kept from before the update, so a replaced anchor would show up in the comparison below.
  const QPointer<QWidget> key = row->anchorKey();
  row->setFill(std::make_shared<SolidFill>(Color::fromArgb(0xFF0000FF)));
  QApplication::processEvents();
  EXPECT_EQ(row->anchorKey(), key);
  EXPECT_EQ(row->button(), button);
  EXPECT_TRUE(button->controller()->isOpen());
  EXPECT_EQ(button->controller()->entry(), entry);
  EXPECT_EQ(button->options().anchor.data(), row);
  EXPECT_TRUE(fillStylesEqual(button->options().fill, std::make_shared<SolidFill>(Color::fromArgb(0xFF0000FF))));
}

}  // namespace
}  // namespace kestrune
