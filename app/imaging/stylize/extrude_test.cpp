/*
 * Checks the extrude filter against a slow reference that redraws the same picture from the setup
 * alone. The reference averages the source bytes of each grid cell, orders the cells from the
 * farthest to the nearest to the centre, and fills their faces over a copy of the source, so that
 * later cells cover earlier ones. Both sides get the same setup from setupFor, and the results
 * must agree pixel for pixel. The other tests pin the limits: no depth, nothing to draw, setups
 * that are refused, and when a run asks whether it is cancelled.
 */
#include "app/imaging/stylize/extrude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

using Pt = ExtrudePoint;

// Painter's order done directly: each cell's faces filled pixel by pixel, a pixel taken when its
// centre lies strictly inside the polygon.
struct ExtrudeOracle {
  // Held by reference, so the source bytes must outlive the oracle.
  const Bytes& px;
  int w, h;
  ExtrudeSetup s;

  // Convex polygons only. The cross product tells on which side of an edge the point lies, and
  // equal signs all round mean inside, whichever way the corners run. For the square (0,0) (2,0)
  // (2,2) (0,2) and the point (0.5, 0.5) the values are 1, 3, 3, 1. A point on an edge gives 0 and
  // so counts as outside.
  static bool inside(const std::vector<Pt>& poly, double x, double y) {
    int positive = 0, negative = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
      const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
      positive += cross > 0;
      negative += cross < 0;
    }
    return positive == int(poly.size()) || negative == int(poly.size());
  }
  template <typename Colour>
  void fill(Bytes& out, const std::vector<Pt>& poly, Colour colour) const {
    // Every pixel of the image is tested, so a polygon that reaches past the border needs no
    // clipping.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (inside(poly, x + 0.5, y + 0.5)) colour(&out[(std::size_t(y) * w + x) * 4], x, y);
      }
    }
  }
  Bytes run() const {
    Bytes out = px;
    const double cs = s.grid.cellSize, ox = s.grid.originX, oy = s.grid.originY;
    // Floor, not truncation, keeps the partial cell before the origin apart from cell 0: with
    // origin 3 and size 8, pixel 2 gives -0.0625 and lands in column -1, pixel 3 in column 0.
    auto col = [&](int x) { return std::int64_t(std::floor((x + 0.5 - ox) / cs)); };
    auto row = [&](int y) { return std::int64_t(std::floor((y + 0.5 - oy) / cs)); };
    struct Sum {
      double c[4] = {0, 0, 0, 0};
      double n = 0;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Sum> cells;  // (row, column)
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Sum& sum = cells[{row(y), col(x)}];
        for (int k = 0; k < 4; ++k) sum.c[k] += px[(std::size_t(y) * w + x) * 4 + k];
        sum.n += 1;
      }
    }
    // Makes the index below a row-major number from 0. At width 64, origin 3 and size 8 the
    // columns run from -1 to 7, which is 9.
    const std::int64_t columns = col(w - 1) - col(0) + 1;
    struct Drawn {
      double dist;
      std::int64_t index, r, c;
    };
    std::vector<Drawn> order;
    for (const auto& [rc, sum] : cells) {
      // A cell without any alpha is not drawn; its pixels stay as they are unless a neighbour
      // covers them.
      if (sum.c[3] <= 0) continue;
      const double cx = ox + (rc.second + 0.5) * cs, cy = oy + (rc.first + 0.5) * cs;
      order.push_back({(cx - s.centerX) * (cx - s.centerX) + (cy - s.centerY) * (cy - s.centerY),
                       (rc.first - row(0)) * columns + (rc.second - col(0)), rc.first, rc.second});
    }
    // Cells placed symmetrically about the centre tie on distance, and std::sort leaves ties in no
    // fixed order, so the index decides.
    std::sort(order.begin(), order.end(),
              [](const Drawn& a, const Drawn& b) { return a.dist != b.dist ? a.dist > b.dist : a.index < b.index; });
    const Pt centre{s.centerX, s.centerY};
    for (const Drawn& d : order) {
      const double left = d.c * cs + ox, top = d.r * cs + oy, right = left + cs, bottom = top + cs;
      const auto& r = s.contentRect;
      // Only cells wholly inside the content are kept. With origin 0 and size 13, column 3 ends at
      // 52 and stays, while column 4 ends at 65, past 60.6, and goes. The 1e-6 absorbs rounding
      // for a cell that ends exactly on the border.
      if (s.maskIncomplete && (left < r.left - 1e-6 || top < r.top - 1e-6 || right > r.right + 1e-6 ||
                               bottom > r.bottom + 1e-6)) {
        continue;
      }
      const Sum& sum = cells.at({d.r, d.c});
      int m[4];
      for (int k = 0; k < 4; ++k) m[k] = int(std::round(sum.c[k] / sum.n));
      double lift;
      if (s.levelDepth) {
        // The weights add up to 256, so the shift by 8 brings the sum back to 0..255 and a luma of
        // 255 lifts by the full depth.
        const int luma = (77 * straight(m[0], m[3]) + 150 * straight(m[1], m[3]) + 29 * straight(m[2], m[3])) >> 8;
        lift = s.depth * luma / 255;
      } else {
        // Seed, row and column are mixed in that order, so each cell's lift is fixed by its place
        // and the seed. Dividing by 2^32 keeps the factor below 1.
        const std::uint32_t hash = mix32(mix32(mix32(std::uint32_t(s.seed)) ^ std::uint32_t(d.r)) ^ std::uint32_t(d.c));
        lift = s.depth * hash / 4294967296.0;
      }
      // Raising a cell is a scaling about the centre. A point half a diagonal away moves by
      // exactly the lift; with a half diagonal of 40 and a lift of 30 the factor is 1.75, and a
      // point 20 away ends up 35 away.
      const double k = lift / s.halfDiagonal + 1;
      auto project = [&](Pt p) { return Pt{centre.x + (p.x - centre.x) * k, centre.y + (p.y - centre.y) * k}; };
      // Corners, normals and shades share one order, top, right, bottom, left: side f runs from
      // corner f to corner f + 1.
      const Pt p[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
      const double normals[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
      const double shades[4] = {0.92, 0.6, 0.5, 0.78};
      auto solid = [](std::array<int, 4> c) {
        return [c](std::uint8_t* o, int, int) {
          for (int i = 0; i < 4; ++i) o[i] = std::uint8_t(c[i]);
        };
      };
      auto side = [&](int f) {
        return std::array<int, 4>{int(std::round(m[0] * shades[f])), int(std::round(m[1] * shades[f])),
                                  int(std::round(m[2] * shades[f])), m[3]};
      };
      // Negative when the side looks towards the centre. For a cell from 10 to 20 to the right of
      // the centre, the left side gives -10 and the right side 20.
      auto facing = [&](int f) {
        const Pt a = p[f], b = p[(f + 1) % 4];
        return ((a.x + b.x) / 2 - centre.x) * normals[f][0] + ((a.y + b.y) / 2 - centre.y) * normals[f][1];
      };
      if (s.type == ExtrudeType::blocks) {
        // Blocks lean outwards, so only the walls that look towards the centre show; the others
        // are hidden behind the rest of the block.
        for (int f = 0; f < 4; ++f) {
          if (facing(f) < 0) fill(out, {p[f], p[(f + 1) % 4], project(p[(f + 1) % 4]), project(p[f])}, solid(side(f)));
        }
        const std::vector<Pt> front = {project(p[0]), project(p[1]), project(p[2]), project(p[3])};
        if (s.solidFront) {
          fill(out, front, solid({m[0], m[1], m[2], m[3]}));
        } else {
          // Each front pixel is traced back to the flat cell by the inverse scaling and read from
          // the source, not from the output, where other cells may already be drawn.
          const double inv = 1 / k;
          fill(out, front, [&](std::uint8_t* o, int x, int y) {
            const int sx = std::clamp(int(std::floor(centre.x + (x + 0.5 - centre.x) * inv)), 0, w - 1);
            const int sy = std::clamp(int(std::floor(centre.y + (y + 0.5 - centre.y) * inv)), 0, h - 1);
            std::memcpy(o, &px[(std::size_t(sy) * w + sx) * 4], 4);
          });
        }
      } else {
        const Pt apex = project({(left + right) / 2, (top + bottom) / 2});
        std::vector<int> faces = {0, 1, 2, 3};
        // All four triangles are drawn, those that look most towards the centre last, so that they
        // end up on top.
        std::stable_sort(faces.begin(), faces.end(), [&](int a, int b) { return facing(a) > facing(b); });
        for (int f : faces) fill(out, {p[f], p[(f + 1) % 4], apex}, solid(side(f)));
      }
    }
    return out;
  }
};

ExtrudeSetup setupFor(CellGrid grid, double depth, ExtrudeType type, bool level, bool solid, bool mask,
                      std::int64_t seed) {
  ExtrudeSetup s;
  s.grid = grid;
  // The fractional right and bottom edges lie inside the 64 x 48 test image, so the content ends
  // partway through a pixel.
  s.contentRect = {grid.originX, grid.originY, 60.6, 44.2};
  s.centerX = (s.contentRect.left + s.contentRect.right) / 2;
  s.centerY = (s.contentRect.top + s.contentRect.bottom) / 2;
  const double cw = s.contentRect.right - s.contentRect.left, ch = s.contentRect.bottom - s.contentRect.top;
  // The lift is divided by this, so it is held at 1 or more.
  s.halfDiagonal = std::max(std::sqrt(cw * cw + ch * ch) / 2, 1.0);
  s.depth = depth;
  s.type = type;
  s.levelDepth = level;
  s.solidFront = solid;
  s.maskIncomplete = mask;
  s.seed = seed;
  return s;
}

TEST(Extrude, MatchesAPaintersOrderFillOfEveryCell) {
  const int w = 64, h = 48;
  const Bytes px = randomImage(w, h, 17);
  struct Case {
    CellGrid grid;
    double depth;
    ExtrudeType type;
    bool level, solid, mask;
  };
  const Case cases[] = {
      {CellGrid(3, 2, 8), 30, ExtrudeType::blocks, false, false, false},
      {CellGrid(3, 2, 8), 30, ExtrudeType::blocks, true, true, false},
      {CellGrid(-1, 5, 11), 55, ExtrudeType::blocks, false, true, true},
      {CellGrid(3, 2, 8), 30, ExtrudeType::pyramids, false, false, false},
      {CellGrid(0, 0, 13), 80, ExtrudeType::pyramids, true, false, true},
      {CellGrid(2, 1, 5), 12, ExtrudeType::blocks, true, false, true},
  };
  std::int64_t seed = 3;
  for (const Case& c : cases) {
    const ExtrudeSetup s = setupFor(c.grid, c.depth, c.type, c.level, c.solid, c.mask, seed++);
    const Bytes got = extrudeRgba(px, w, h, s);
    const Bytes want = ExtrudeOracle{px, w, h, s}.run();
    ASSERT_EQ(got.size(), want.size());
    int differing = 0;
    // Counts whole pixels, so a failure tells how much of the picture is off.
    for (std::size_t i = 0; i < got.size(); i += 4) differing += std::memcmp(&got[i], &want[i], 4) != 0;
    EXPECT_EQ(differing, 0) << toString(c.type) << " cell " << c.grid.cellSize << (c.level ? " level" : " random")
                            << (c.solid ? " solid" : "") << (c.mask ? " mask" : "");
    // Agreement would mean little if both sides had left the image alone.
    EXPECT_NE(got, px);
  }
}

TEST(Extrude, EdgeCases) {
  const int w = 64, h = 48;
  const Bytes px = randomImage(w, h, 2);
  // Depth 0, sampled fronts: every front copies its own cell, so nothing changes.
  EXPECT_EQ(extrudeRgba(px, w, h, setupFor(CellGrid(3, 2, 8), 0, ExtrudeType::blocks, false, false, false, 1)), px);
  // A fully transparent image: no cell is drawn.
  const Bytes clear(px.size(), 0);
  EXPECT_EQ(extrudeRgba(clear, w, h, setupFor(CellGrid(3, 2, 8), 40, ExtrudeType::pyramids, false, false, false, 1)),
            clear);
  // A zero-sized image gives an empty copy.
  EXPECT_TRUE(extrudeRgba({}, 0, 0, setupFor(CellGrid(0, 0, 4), 10, ExtrudeType::blocks, false, false, false, 1)).empty());
  // Spans cover a pixel whose centre lies in [smallest crossing, largest crossing).
  _Raster raster(Bytes(5 * 5 * 4, 0), 5, 5);
  // Centres 0.5 and 1.5 are taken, the first being on the lower crossing; 2.5 is on the upper one
  // and is left out.
  raster.fillSpans({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}, raster.fillSolid({9, 9, 9, 9}));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(raster.bytes[(y * 5 + x) * 4], (x < 2 && y < 2) ? 9 : 0) << x << "," << y;
  }
  // A corner that is not a number must leave the earlier 9 in place.
  raster.fillSpans({{0, 0}, {NAN, 1}, {3, 3}}, raster.fillSolid({1, 1, 1, 1}));
  EXPECT_EQ(raster.bytes[0], 9);
  EXPECT_EQ(toString(ExtrudeType::pyramids), "ExtrudeType.pyramids");
}

TEST(Extrude, UnplaceableSetupsAreRefusedAndCancellationIsAskedTwice) {
  const int w = 20, h = 12;
  const Bytes px = randomImage(w, h, 9);
  const auto image = toolkit::Image::fromPremultiplied(w, h, px);
  const ExtrudeSetup good = setupFor(CellGrid(1, 1, 4), 20, ExtrudeType::blocks, false, false, false, 4);
  EXPECT_EQ(await(extrude(image, FilterRunContext{}, good)).premultipliedBytes(), extrudeRgba(px, w, h, good));

  // Both the direct call and the task must refuse. The setup comes by value, and each case below
  // starts again from the good one, so a single bad field is on trial.
  auto refused = [&](ExtrudeSetup s) {
    EXPECT_THROW(extrudeRgba(px, w, h, s), FilterRefusal);
    try {
      await(extrude(image, FilterRunContext{}, s));
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
    }
  };
  ExtrudeSetup s = good;
  s.grid.originX = 1e300;  // cell numbers past any integer
  refused(s);
  s = good;
  s.grid.originY = NAN;
  refused(s);
  s = good;
  s.depth = INFINITY;
  refused(s);
  s = good;
  s.centerX = NAN;
  refused(s);
  s = good;
  s.grid.cellSize = INFINITY;
  refused(s);

  // The callback says yes on its second call only, so the first answer must let the run go on and
  // the second must end it.
  int asked = 0;
  EXPECT_THROW(await(extrude(image, FilterRunContext{[&] { return ++asked == 2; }}, good)), FilterCancelledSignal);
  EXPECT_EQ(asked, 2);
  EXPECT_THROW(await(extrude(image, FilterRunContext{[] { return true; }}, good)), FilterCancelledSignal);
  EXPECT_THROW(await(extrude(toolkit::Image(), FilterRunContext{}, good)), FilterRefusal);
}

}  // namespace
}  // namespace kestrune
