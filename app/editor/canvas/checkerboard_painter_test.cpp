// The checkerboard painted into images and recordings: the square at the rectangle's corner,
// one tile per colour pair with eight kept in insertion order, and the sampling chosen by the
// canvas scale.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <set>

#include "app/editor/canvas/checkerboard_painter.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {


constexpr toolkit::Color kBase(0xFF1A1A21);
constexpr toolkit::Color kSquare(0xFF121217);

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

std::uint32_t argbAt(const QImage& img, int x, int y) {
  const uchar* p = img.constScanLine(y) + 4 * x;
  return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

// A distinct opaque pair per index, none of them used elsewhere in this file.
toolkit::Color pairBase(int i) { return toolkit::Color(0xFF000000u | std::uint32_t(0x100000 * (i + 1) + 0x37)); }
toolkit::Color pairSquare(int i) { return toolkit::Color(0xFF000000u | std::uint32_t(0x000100 * (i + 1) + 0x5A0000)); }

TEST(CheckerboardPainter, BaseSquareStartsAtTheRectanglesCorner) {
  QImage img = blank(80, 80);
  {
    toolkit::Canvas canvas(img);
    CheckerboardPainter::paint(canvas, toolkit::Rect::fromLTWH(10, 10, 64, 64), kSquare, kBase);
  }
  struct Probe {
    int x, y;
    toolkit::Color expected;
  };
  const Probe probes[] = {
      {10, 10, kBase},   {25, 25, kBase},   {26, 10, kSquare}, {10, 26, kSquare}, {26, 26, kBase},
      {42, 10, kBase},   {58, 10, kSquare}, {42, 42, kBase},   {73, 73, kBase},   {9, 9, toolkit::Color(0)},
      {74, 40, toolkit::Color(0)}, {40, 74, toolkit::Color(0)},
  };
  for (const auto& p : probes) EXPECT_EQ(argbAt(img, p.x, p.y), p.expected.value) << p.x << "," << p.y;
}

TEST(CheckerboardPainter, TileHoldsTheBaseColourTopLeftAndBottomRight) {
  QImage img = blank(8, 8);
  {
    toolkit::Canvas canvas(img);
    CheckerboardPainter::paint(canvas, toolkit::Rect::fromLTWH(0, 0, 8, 8), kSquare, kBase);
  }
  const auto tile = CheckerboardPainter::cachedTile(kBase, kSquare);
  ASSERT_TRUE(tile);
  ASSERT_EQ(tile->width(), 32);
  ASSERT_EQ(tile->height(), 32);
  const auto px = [&](int x, int y) {
    const std::uint8_t* p = tile->premultipliedData() + 4 * (y * 32 + x);
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  };
  EXPECT_EQ(px(0, 0), kBase.value);
  EXPECT_EQ(px(15, 15), kBase.value);
  EXPECT_EQ(px(16, 0), kSquare.value);
  EXPECT_EQ(px(31, 15), kSquare.value);
  EXPECT_EQ(px(0, 16), kSquare.value);
  EXPECT_EQ(px(16, 16), kBase.value);
  EXPECT_EQ(px(31, 31), kBase.value);
}

TEST(CheckerboardPainter, OneTilePerPairAndEightKeptInInsertionOrder) {
  QImage img = blank(4, 4);
  toolkit::Canvas canvas(img);
  const toolkit::Rect r = toolkit::Rect::fromLTWH(0, 0, 4, 4);

  // The swapped pair is a tile of its own.
  CheckerboardPainter::paint(canvas, r, pairSquare(9), pairBase(9));
  CheckerboardPainter::paint(canvas, r, pairBase(9), pairSquare(9));
  const auto straight = CheckerboardPainter::cachedTile(pairBase(9), pairSquare(9));
  const auto swapped = CheckerboardPainter::cachedTile(pairSquare(9), pairBase(9));
  ASSERT_TRUE(straight && swapped);
  EXPECT_FALSE(straight->sharesPixelsWith(*swapped));

  CheckerboardPainter::paint(canvas, r, pairSquare(0), pairBase(0));
  const auto first = CheckerboardPainter::cachedTile(pairBase(0), pairSquare(0));
  ASSERT_TRUE(first);
  // Seven newer pairs, each time with a hit on the first pair: a hit reuses the tile and
  // does not make it newer.
  for (int i = 1; i <= 7; ++i) {
    CheckerboardPainter::paint(canvas, r, pairSquare(0), pairBase(0));
    const auto again = CheckerboardPainter::cachedTile(pairBase(0), pairSquare(0));
    ASSERT_TRUE(again);
    EXPECT_TRUE(first->sharesPixelsWith(*again)) << "the same pair reuses its tile";
    CheckerboardPainter::paint(canvas, r, pairSquare(i), pairBase(i));
  }
  EXPECT_EQ(CheckerboardPainter::cachedTileCount(), CheckerboardPainter::kMaxTiles);
  EXPECT_FALSE(CheckerboardPainter::cachedTile(pairBase(9), pairSquare(9))) << "older tiles made room";

  // The ninth pair pushes out the oldest: the first pair, however often it was used.
  CheckerboardPainter::paint(canvas, r, pairSquare(8), pairBase(8));
  EXPECT_EQ(CheckerboardPainter::cachedTileCount(), CheckerboardPainter::kMaxTiles);
  EXPECT_FALSE(CheckerboardPainter::cachedTile(pairBase(0), pairSquare(0)));
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(CheckerboardPainter::cachedTile(pairBase(i), pairSquare(i))) << i;
}

// Pixels of a scaled checkerboard whose pattern edge falls between two device pixel centres
// (a rectangle from x = 1): nearest sampling gives only the two colours, smooth sampling mixes them.
std::set<std::uint32_t> coloursAtScale(double scale) {
  QImage img = blank(40, 4);
  {
    toolkit::Canvas canvas(img);
    canvas.scale(scale, scale);
    CheckerboardPainter::paint(canvas, toolkit::Rect::fromLTWH(1, 0, 40 / scale, 4 / scale), kSquare, kBase);
  }
  std::set<std::uint32_t> colours;
  for (int x = 2; x < 38; ++x) colours.insert(argbAt(img, x, 0));
  return colours;
}

TEST(CheckerboardPainter, SamplingFollowsTheCanvasScale) {
  const auto magnified = coloursAtScale(2);
  EXPECT_EQ(magnified, (std::set<std::uint32_t>{kBase.value, kSquare.value}));
  const auto reduced = coloursAtScale(0.5);
  EXPECT_GT(reduced.size(), 2u) << "a reduced checkerboard is filtered";
  EXPECT_TRUE(reduced.count(kBase.value) && reduced.count(kSquare.value));
}

TEST(CheckerboardPainter, EmptyRectanglePaintsNothing) {
  for (const toolkit::Rect r : {toolkit::Rect::fromLTRB(10, 10, 10, 40), toolkit::Rect::fromLTRB(10, 10, 40, 5), toolkit::Rect()}) {
    toolkit::PictureRecorder recorder;
    {
      toolkit::Canvas canvas(recorder);
      CheckerboardPainter::paint(canvas, r, kSquare, kBase);
    }
    EXPECT_TRUE(recorder.endRecording().isEmpty());
  }
}

TEST(CheckerboardPainter, DrawsOneRectangleAndForgetsTheShader) {
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    CheckerboardPainter::paint(canvas, toolkit::Rect::fromLTWH(0, 0, 500, 300), kSquare, kBase);
  }
  EXPECT_EQ(recorder.endRecording().opNames(), (std::vector<std::string>{"drawRect", "drawRect"}));
}

}  // namespace
}  // namespace kestrune
