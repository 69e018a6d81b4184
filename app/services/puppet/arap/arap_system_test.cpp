/*
 * Checks the puppet solver from building its matrices to the final float positions. The build
 * tests compare refusals, vertex numbering and matrix sizes with values worked out by hand. The
 * solve tests mostly pin two or three vertices of a disc mesh, move them by a known map and
 * compare the result with that map applied to the rest shape, or compare two solves with each
 * other. The last tests cover a solve that hits its iteration cap and the replacement of
 * non-finite numbers.
 */
#include "app/services/puppet/arap/arap_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/core/geometry.h"
#include "app/services/puppet/arap/arap_test_meshes_test.h"
#include "toolkit/core/logger.h"

namespace kestrune {
namespace {

// The bounds are a fixed filler that need not enclose the positions, since buildArapSystem works
// from positions and indices.
PuppetMesh meshOf(std::vector<float> positions, std::vector<std::uint16_t> indices) {
  PuppetMesh m;
  m.positions = std::move(positions);
  m.indices = std::move(indices);
  m.bounds = Rect{0, 0, 10, 10};
  return m;
}

// A grid mesh of columns x rows vertices spaced `step` apart.
PuppetMesh gridMesh(int columns, int rows, double step) {
  PuppetMesh m;
  m.positions = gridRestPositions(Rect{0, 0, step * (columns - 1), step * (rows - 1)}, columns, rows);
  m.indices = *gridTriangleIndices(columns, rows);
  m.bounds = Rect{0, 0, step * (columns - 1), step * (rows - 1)};
  return m;
}

Point at(const std::vector<float>& positions, int v) { return Point{positions[2 * v], positions[2 * v + 1]}; }
Point rest(const PuppetMesh& mesh, int v) { return at(mesh.positions, v); }

ArapConstraint constraint(int vertex, Point p) { return ArapConstraint{vertex, p.x, p.y}; }

// The largest distance between the solved positions and `expected` applied to the rest shape.
template <typename Map>
double largestDeviation(const PuppetMesh& mesh, const std::vector<float>& solved, Map expected) {
  double worst = 0;
  for (int v = 0; v < static_cast<int>(mesh.vertexCount()); ++v) {
    const Point want = expected(rest(mesh, v));
    const Point got = at(solved, v);
    worst = std::max(worst, std::hypot(got.x - want.x, got.y - want.y));
  }
  return worst;
}

// Mean relative change of the triangle edge lengths against the rest shape.
double meanStretch(const PuppetMesh& mesh, const std::vector<float>& solved) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const int a = mesh.indices[t + k], b = mesh.indices[t + (k + 1) % 3];
      const Point ra = rest(mesh, a), rb = rest(mesh, b), sa = at(solved, a), sb = at(solved, b);
      const double before = std::hypot(rb.x - ra.x, rb.y - ra.y), after = std::hypot(sb.x - sa.x, sb.y - sa.y);
      sum += std::abs(after / before - 1);
      ++n;
    }
  }
  return sum / static_cast<double>(n);
}

TEST(BuildArapSystem, RefusesMeshesItCannotSolve) {
  // Two triangles share the diagonal 0-2, giving six directed edges over four vertices.
  const PuppetMesh square = meshOf({0, 0, 10, 0, 10, 10, 0, 10}, {0, 1, 2, 0, 2, 3});
  struct Case {
    const char* name;
    PuppetMesh mesh;
    std::vector<int> pins;
  };
  // Several cases pass the earlier checks to reach a particular one: "no triangle" has enough
  // vertices and a valid pin, and "every edge degenerate" has free vertices and a triangle but
  // ends with no step-1 term.
  const Case cases[] = {
      {"two vertices", meshOf({0, 0, 1, 0}, {}), {0}},
      {"no triangle", meshOf({0, 0, 1, 0, 0, 1}, {}), {0}},
      {"no pin", square, {}},
      {"only pins outside the mesh", square, {-1, 4, 99}},
      {"every vertex pinned", square, {0, 1, 2, 3, 3}},
      {"every edge degenerate", meshOf({5, 5, 5, 5, 5, 5}, {0, 1, 2}), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(buildArapSystem(c.mesh, c.pins));
  }
  // The repeated 2 counts once, and 99 and -5 are dropped, so vertex 3 moves up to unknown 2.
  const std::optional<ArapSystem> s = buildArapSystem(square, {2, 99, 2, -5});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->freeIndex, (std::vector<std::int32_t>{0, 1, -1, 2}));
  EXPECT_EQ(s->freeCount, 3);
  // Six directed edges give six terms of two rows, so 12 rows, and three free vertices give 6
  // columns. Step 2 has one row per edge and one column per free vertex.
  EXPECT_EQ(s->step1.rows, 2 * 6);
  EXPECT_EQ(s->step1.cols, 6);
  EXPECT_EQ(s->step2.rows, 6);
  EXPECT_EQ(s->step2.cols, 3);
}

TEST(BuildArapSystem, EdgeTooShortGivesNoTermButKeepsItsEdgeRows) {
  // Vertices 0 and 1 lie 1e-10 apart; triangles (0, 1, 2) and (1, 3, 2) share edge 1-2, and only
  // (0, 1, 2) has the short edge.
  const PuppetMesh m = meshOf({0, 0, 1e-10f, 0, 0, 10, 10, 0}, {0, 1, 2, 1, 3, 2});
  // The squared length of edge 0-1 is about 1e-20, below the 1e-18 limit in buildArapSystem.
  const std::optional<ArapSystem> s = buildArapSystem(m, {3});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->termVertices.size() / 3, 5u);  // 6 edges, one too short
  for (std::size_t j = 0; j < s->termVertices.size(); j += 3) {
    const int st = s->termVertices[j + 1], en = s->termVertices[j + 2];
    EXPECT_FALSE((st == 0 && en == 1) || (st == 1 && en == 0));
  }
  EXPECT_EQ(s->step2.rows, 6);
  // Rows follow the triangle order, three to a triangle, with the short edge 0-1 still first. Edge
  // 1-2 appears once in each direction.
  EXPECT_EQ(s->edgeFrom, (std::vector<std::int32_t>{0, 1, 2, 1, 3, 2}));
  EXPECT_EQ(s->edgeTo, (std::vector<std::int32_t>{1, 2, 0, 3, 2, 1}));
}

TEST(SolveArap, PinsAtRestGiveTheRestShapeInEveryMode) {
  const PuppetMesh mesh = *testing::discMesh(100, 8);
  // The disc is centred on (100, 100). The three pins do not lie on one line, and they are looked
  // up by position so that the test does not depend on how the mesh builder numbers its vertices.
  const int pins[] = {mesh.nearestVertex({30, 100}), mesh.nearestVertex({170, 100}), mesh.nearestVertex({100, 40})};
  const std::optional<ArapSystem> s = buildArapSystem(mesh, {pins[0], pins[1], pins[2]});
  ASSERT_TRUE(s);
  std::vector<ArapConstraint> constraints;
  for (const int p : pins) constraints.push_back(constraint(p, rest(mesh, p)));
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal, PuppetMode::distort}) {
    SCOPED_TRACE(puppetModeName(mode));
    // Without a previous shape the solve starts from the rest positions, which already satisfy
    // both systems when the pins have not moved.
    const ArapSolution solution = solveArap(*s, constraints, mode, nullptr);
    ASSERT_EQ(solution.positions.size(), mesh.positions.size());
    EXPECT_LE(largestDeviation(mesh, solution.positions, [](Point p) { return p; }), 1e-4);
    // The rest shape solves both steps at once: no iteration, one refinement pass.
    EXPECT_EQ(solution.iterations, 0);
  }
}

TEST(SolveArap, RigidMotionOfThePinsMovesTheWholeMesh) {
  const PuppetMesh mesh = *testing::discMesh(100, 8);
  const int pins[] = {mesh.nearestVertex({30, 100}), mesh.nearestVertex({170, 100}), mesh.nearestVertex({100, 40})};
  const std::optional<ArapSystem> s = buildArapSystem(mesh, {pins[0], pins[1], pins[2]});
  ASSERT_TRUE(s);
  const double turn = M_PI / 6;
  // Turns by 30 degrees about the disc's centre, then shifts by (15, -8), so (100, 100) goes to
  // (115, 92).
  auto motion = [turn](Point p) {
    const double dx = p.x - 100, dy = p.y - 100;
    return Point{100 + std::cos(turn) * dx - std::sin(turn) * dy + 15, 100 + std::sin(turn) * dx + std::cos(turn) * dy - 8};
  };
  std::vector<ArapConstraint> constraints;
  for (const int p : pins) constraints.push_back(constraint(p, motion(rest(mesh, p))));
  // All modes must agree here: step 1 is unaffected by turning, and in step 2 the turned rest
  // edges equal the current ones, so the weight makes no difference.
  for (const PuppetMode mode : {PuppetMode::rigid, PuppetMode::normal, PuppetMode::distort}) {
    SCOPED_TRACE(puppetModeName(mode));
    const ArapSolution solution = solveArap(*s, constraints, mode, nullptr);
    EXPECT_LE(largestDeviation(mesh, solution.positions, motion), 0.05);  // on a mesh 190 units wide
  }
}

TEST(SolveArap, TwoPinsInDistortModeCarryTheMeshByTheirSimilarity) {
  const PuppetMesh mesh = *testing::discMesh(100, 8);
  // Two pins give four numbers, exactly what a turn, a uniform scale and a shift need. One such
  // map therefore fits both pins and satisfies every step-1 term.
  const int p = mesh.nearestVertex({50, 100}), q = mesh.nearestVertex({150, 100});
  const std::optional<ArapSystem> s = buildArapSystem(mesh, {p, q});
  ASSERT_TRUE(s);
  // The similarity z -> c z + t that carries rest(p), rest(q) to targets twice as far apart and
  // turned by 40 degrees about rest(p).
  const Point rp = rest(mesh, p), rq = rest(mesh, q);
  const double scale = 2, turn = 40 * M_PI / 180;
  // cr and ci are the real and imaginary parts of c, about 1.532 and 1.286 for a scale of 2 and a
  // turn of 40 degrees.
  const double cr = scale * std::cos(turn), ci = scale * std::sin(turn);
  auto similarity = [&](Point z) {
    const double dx = z.x - rp.x, dy = z.y - rp.y;
    return Point{rp.x + cr * dx - ci * dy, rp.y + ci * dx + cr * dy};
  };
  // The map turns about rest(p), so p's target is its rest position and only q is moved.
  const std::vector<ArapConstraint> constraints{constraint(p, similarity(rp)), constraint(q, similarity(rq))};
  const ArapSolution distort = solveArap(*s, constraints, PuppetMode::distort, nullptr);
  EXPECT_LE(largestDeviation(mesh, distort.positions, similarity), 0.2);  // the image spans 380 units
  EXPECT_GT(distort.iterations, 0);

  // Rigid keeps the edge lengths where distort doubles them, so its shape differs.
  const ArapSolution rigid = solveArap(*s, constraints, PuppetMode::rigid, nullptr);
  EXPECT_GT(largestDeviation(mesh, rigid.positions, similarity), 5.0);
  // Doubling every edge gives a relative change of |2 - 1| = 1, so the mean is 1 as well.
  EXPECT_NEAR(meanStretch(mesh, distort.positions), 1.0, 0.01);
  EXPECT_LT(meanStretch(mesh, rigid.positions), 0.5 * meanStretch(mesh, distort.positions));
  EXPECT_GT(rigid.iterations, distort.iterations);  // step 2 adds its own
  // The pins themselves sit exactly at their targets in every mode.
  for (const ArapSolution* solution : {&distort, &rigid}) {
    // Exact equality is justified because pins are never unknowns: their target passes through
    // both steps untouched and is rounded to float once, as on the right-hand side here.
    EXPECT_EQ(at(solution->positions, p).x, static_cast<float>(similarity(rp).x));
    EXPECT_EQ(at(solution->positions, q).y, static_cast<float>(similarity(rq).y));
  }
}

TEST(SolveArap, WarmStartOfTheRightLengthOnly) {
  const PuppetMesh mesh = *testing::discMesh(100, 8);
  const int p = mesh.nearestVertex({50, 100}), q = mesh.nearestVertex({150, 100});
  const std::optional<ArapSystem> s = buildArapSystem(mesh, {p, q});
  ASSERT_TRUE(s);
  const std::vector<ArapConstraint> constraints{constraint(p, {40, 90}), constraint(q, {170, 130})};
  const ArapSolution cold = solveArap(*s, constraints, PuppetMode::normal, nullptr);

  // One vertex short and filled with 1e6, so using it as a start would show up clearly in the
  // positions or the iteration count.
  const std::vector<float> wrongLength(mesh.positions.size() - 2, 1e6f);
  const ArapSolution ignored = solveArap(*s, constraints, PuppetMode::normal, &wrongLength);
  EXPECT_EQ(ignored.positions, cold.positions);
  EXPECT_EQ(ignored.iterations, cold.iterations);

  // Starting from the solution itself costs far fewer iterations and lands in the same place.
  const ArapSolution warm = solveArap(*s, constraints, PuppetMode::normal, &cold.positions);
  EXPECT_LT(warm.iterations, cold.iterations);
  // largestDeviation passes a rest point rather than an index, so the vertex is found again as the
  // one nearest to its own rest position.
  EXPECT_LE(largestDeviation(mesh, warm.positions, [&](Point z) {
              const int v = mesh.nearestVertex(z);
              return at(cold.positions, v);
            }),
            0.5);
}

TEST(SolveArap, LaterConstraintForAVertexWinsAndOutsideOnesAreIgnored) {
  const PuppetMesh mesh = *testing::discMesh(100, 8);
  const int p = mesh.nearestVertex({50, 100}), q = mesh.nearestVertex({150, 100});
  const std::optional<ArapSystem> s = buildArapSystem(mesh, {p, q});
  ASSERT_TRUE(s);
  const std::vector<ArapConstraint> plain{constraint(p, {40, 90}), constraint(q, {170, 130})};
  // The first entry for q is overwritten by (170, 130), while -1 and 100000 lie outside the mesh.
  // Both lists thus lead to the same targets and the same arithmetic, which allows an exact
  // comparison.
  const std::vector<ArapConstraint> noisy{constraint(q, {0, 0}),       constraint(p, {40, 90}),
                                          constraint(-1, {500, 500}),  constraint(q, {170, 130}),
                                          constraint(100000, {9, 9})};
  const ArapSolution a = solveArap(*s, plain, PuppetMode::rigid, nullptr);
  const ArapSolution b = solveArap(*s, noisy, PuppetMode::rigid, nullptr);
  EXPECT_EQ(a.positions, b.positions);
}

TEST(SolveArap, UnconvergedSolveIsLoggedOnceAndStaysFinite) {
  // A long strip pinned at one end and dragged far: step 1 needs more than its 240 iterations.
  const PuppetMesh mesh = gridMesh(400, 2, 1);
  // Pinning two of the 800 vertices leaves 798 free, or 1596 unknowns in step 1.
  const std::optional<ArapSystem> s = buildArapSystem(mesh, {0, 400});
  ASSERT_TRUE(s);
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const ArapSolution solution =
      solveArap(*s, {constraint(0, {0, 300}), constraint(400, {0, 301})}, PuppetMode::distort, nullptr);
  // The sink holds a reference to lines, so it is removed before the first ASSERT, which could
  // return early and leave it pointing at a destroyed vector.
  toolkit::Logger::setSink({});
  // Distort mode ends after step 1, so that step alone can report here.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[puppet]"), std::string::npos);
  EXPECT_NE(lines[0].find("unconverged"), std::string::npos);
  // The count equals the solver's cap, showing that it stopped there and not at its tolerance.
  EXPECT_EQ(solution.iterations, 240);
  for (const float v : solution.positions) ASSERT_TRUE(std::isfinite(v));
}

TEST(ToFloat32, WritesNonFiniteCoordinatesAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Coordinates are replaced one by one: the first vertex keeps x = 1.5 while its infinite y
  // becomes 0, and the second keeps y = 2.25 while its NaN x becomes 0.
  EXPECT_EQ(toFloat32({1.5, nan, -inf}, {inf, 2.25, 3}), (std::vector<float>{1.5f, 0, 0, 2.25f, 0, 3}));
}

}  // namespace
}  // namespace kestrune
