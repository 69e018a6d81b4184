// Fill swatches and the preset swatch grid: selection by fill value, the painted fill and
// the selection border, taps, and the sections in category order.
#include <gtest/gtest.h>

#include "app/services/platform/studio_background_presets.h"
#include "app/ui/studio/fill_swatch_painter.h"
#include "app/ui/studio/picker/preset_swatch_grid.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using toolkit::testing::grabImage;
using toolkit::testing::pixelNear;

FillStylePtr solid(std::uint32_t argb) { return std::make_shared<SolidFill>(Color::fromArgb(argb)); }

TEST(FillSwatchTest, PaintsItsFillInsideTheBorderAndTapsRunTheAction) {
  int taps = 0;
  FillSwatch swatch("Red", solid(0xFFFF0000), 42, false, [&] { ++taps; });
  swatch.resize(42, 42);
  EXPECT_EQ(swatch.size(), QSize(42, 42));
  EXPECT_EQ(swatch.objectName(), "Red");
  QImage shot = grabImage(&swatch);
  EXPECT_TRUE(pixelNear(shot, QPoint(21, 21), QColor(255, 0, 0)));
  // A 1 px border of the palette's border colour; selected, a 2 px accent border.
  const QColor border = toQColor(kestrune::testing::harnessPalette().border);
  EXPECT_TRUE(pixelNear(shot, QPoint(21, 0), border, 30));
  EXPECT_TRUE(pixelNear(shot, QPoint(21, 1), QColor(255, 0, 0), 30));
  swatch.setSelected(true);
  shot = grabImage(&swatch);
  const QColor accent = toQColor(KestruneColors::accent());
  EXPECT_TRUE(pixelNear(shot, QPoint(21, 1), accent, 30));
  toolkit::testing::click(&swatch, QPoint(20, 20));
  EXPECT_EQ(taps, 1);
}

TEST(FillSwatchTest, EqualSolidFillsDoNotRepaintAndDifferentOnesDo) {
  const FillSwatchPainter a(solid(0xFF112233));
  EXPECT_FALSE(FillSwatchPainter(solid(0xFF112233)).shouldRepaint(a));
  EXPECT_TRUE(FillSwatchPainter(solid(0xFF112234)).shouldRepaint(a));
}

TEST(PresetSwatchGridTest, SectionsFollowTheCategoriesAndTheMatchingPresetIsSelected) {
  const auto grouped = StudioBackgroundPresets::grouped();
  ASSERT_FALSE(grouped.empty());
  const StudioBackgroundPreset& chosen = grouped.front().second.front();
  FillStylePtr handed;
  // An equal copy of the preset's fill, not the same object.
  const FillStylePtr current = FillStyle::fromJson(chosen.fill->toJson());
  PresetSwatchGrid grid([&](FillStylePtr fill) { handed = fill; }, current, 42);
  grid.resize(300, grid.sizeHint().height());
  ASSERT_EQ(grid.sectionLabels().size(), grouped.size());
  for (std::size_t i = 0; i < grouped.size(); ++i) EXPECT_EQ(grid.sectionLabels()[i]->text(), grouped[i].first);
  std::size_t selected = 0;
  for (FillSwatch* swatch : grid.swatches()) {
    if (swatch->selected()) {
      ++selected;
      EXPECT_TRUE(fillStylesEqual(swatch->fill(), chosen.fill));
    }
  }
  EXPECT_GE(selected, 1u);
  grid.show();
  QCoreApplication::processEvents();
  // No gap above the first section.
  EXPECT_EQ(grid.sectionLabels()[0]->y(), 0);
  FillSwatch* last = grid.swatches().back();
  toolkit::testing::click(last, QPoint(5, 5));
  EXPECT_TRUE(fillStylesEqual(handed, last->fill()));

  PresetSwatchGrid none({}, solid(0xFF010203), 42);
  for (FillSwatch* swatch : none.swatches()) EXPECT_FALSE(swatch->selected());
}

}  // namespace
}  // namespace kestrune
