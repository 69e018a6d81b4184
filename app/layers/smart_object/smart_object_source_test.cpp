/*
 * Tests the placement arithmetic with a table of boxes, fits and content sizes, the mapping
 * between fits and their names, and the identity of sources. Nothing is drawn; results are
 * compared as plain values.
 */
#include "app/layers/smart_object/smart_object_source.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrune {
namespace {

TEST(SmartObjectPlacement, CoverContainAndStretch) {
  struct Case {
    const char* name;
    Rect box;
    SmartObjectFit fit;
    toolkit::Size content;
    SmartObjectPlacement expected;
  };
  const Rect square{0, 0, 100, 100};
  // The same size as the square but moved by 10, which shows that the box position affects dst and
  // leaves a cover crop alone.
  const Rect offset{10, 10, 110, 110};
  const Rect wideBox{20, 40, 220, 140};  // 200 x 100
  const Case cases[] = {
      // Cover crops the long axis around the centre; dst is the box.
      {"cover, wide content", square, SmartObjectFit::cover, {200, 100}, {{50, 0, 150, 100}, square}},
      {"cover, tall content", square, SmartObjectFit::cover, {100, 200}, {{0, 50, 100, 150}, square}},
      {"cover, offset box", offset, SmartObjectFit::cover, {200, 100}, {{50, 0, 150, 100}, offset}},
      {"cover, wide box, square content", wideBox, SmartObjectFit::cover, {80, 80}, {{0, 20, 80, 60}, wideBox}},
      {"cover, same aspect", wideBox, SmartObjectFit::cover, {400, 200}, {{0, 0, 400, 200}, wideBox}},
      // Contain shows everything, centred in the box.
      {"contain, wide content, offset box", offset, SmartObjectFit::contain, {200, 100},
       {{0, 0, 200, 100}, {10, 35, 110, 85}}},
      {"contain, tall content", square, SmartObjectFit::contain, {100, 200}, {{0, 0, 100, 200}, {25, 0, 75, 100}}},
      {"contain, wide box", wideBox, SmartObjectFit::contain, {50, 50}, {{0, 0, 50, 50}, {70, 40, 170, 140}}},
      // Stretch: whole content, whole box.
      {"stretch", wideBox, SmartObjectFit::stretch, {30, 90}, {{0, 0, 30, 90}, wideBox}},
      // Nothing to place: empty src at the origin, dst the box.
      {"content width 0", square, SmartObjectFit::cover, {0, 100}, {{}, square}},
      {"negative content height", square, SmartObjectFit::contain, {10, -1}, {{}, square}},
      {"box height 0", Rect{0, 5, 100, 5}, SmartObjectFit::stretch, {10, 10}, {{}, Rect{0, 5, 100, 5}}},
      {"NaN content", square, SmartObjectFit::cover, {std::numeric_limits<double>::quiet_NaN(), 10}, {{}, square}},
  };
  for (const Case& c : cases) {
    // The contain row with the offset box has scale min(100 / 200, 100 / 100) = 0.5, so the
    // content becomes 100 x 50 and its top is 10 + (100 - 50) / 2 = 35.
    const SmartObjectPlacement p = smartObjectPlacement(c.box, c.fit, c.content);
    // The comparison is exact. The sizes in the table give ratios such as 0.5 and 2, which binary
    // floating point holds without rounding; a new row with a ratio like 1 / 3 may need a
    // tolerance.
    EXPECT_EQ(p.src, c.expected.src) << c.name;
    EXPECT_EQ(p.dst, c.expected.dst) << c.name;
  }
}

TEST(SmartObjectFit, NamesAndUnknownNames) {
  for (const SmartObjectFit fit : {SmartObjectFit::cover, SmartObjectFit::contain, SmartObjectFit::stretch}) {
    EXPECT_EQ(smartObjectFitFromName(smartObjectFitName(fit)), fit);
  }
  EXPECT_EQ(smartObjectFitName(SmartObjectFit::contain), "contain");
  // Matching is case sensitive, so a capitalised name counts as unknown and reads as cover.
  EXPECT_EQ(smartObjectFitFromName("Contain"), SmartObjectFit::cover);
  EXPECT_EQ(smartObjectFitFromName(""), SmartObjectFit::cover);
}

TEST(SmartObjectSource, IsKnownByItsOwnSerial) {
  const auto a = SmartObjectSource::create({10, 10}, {});
  const auto b = SmartObjectSource::create({10, 10}, {}, 3, "art.kestrune", "p1");
  EXPECT_TRUE(a->isEmpty());
  // Caches key on the serial, so two live sources must never share one.
  EXPECT_NE(a->serial(), b->serial());
  EXPECT_EQ(b->contentVersion(), 3);
  EXPECT_EQ(b->originFileName(), "art.kestrune");
  EXPECT_EQ(b->placedId(), "p1");
}

}  // namespace
}  // namespace kestrune
