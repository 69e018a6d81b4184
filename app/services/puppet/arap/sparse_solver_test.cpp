/*
 * Checks the sparse builder, the cached normal matrix and the conjugate-gradient solver, first on
 * small systems whose answers can be worked by hand, then against Eigen. Matrices are assembled
 * through SparseBuilder, and toEigen rebuilds the same matrix for Eigen, so both sides work on
 * equal entries. The solver overwrites its start vector, so tests that need the start afterwards
 * keep a copy. The larger comparisons go through one helper that judges the result by residual and
 * by distance to a dense QR solution. Random inputs use fixed seeds, and the puppet systems come
 * from a generated disc mesh.
 */
#include "app/services/puppet/arap/sparse_solver.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "app/services/puppet/arap/arap_system.h"
#include "app/services/puppet/arap/arap_test_meshes_test.h"

namespace kestrune {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Entry {
  int row, col;
  double value;
};

// The entries go in as listed, so a test controls their order within a row. No (row, column) pair
// may appear twice, since build does not merge them.
SparseMatrix matrixOf(int rows, int cols, const std::vector<Entry>& entries) {
  SparseBuilder b(rows, cols);
  for (const Entry& e : entries) b.add(e.row, e.col, e.value);
  return b.build();
}

// setFromTriplets adds up repeated pairs, while SparseMatrix keeps them as separate entries. The
// two forms match in structure only because callers add each pair once.
Eigen::SparseMatrix<double> toEigen(const SparseMatrix& a) {
  std::vector<Eigen::Triplet<double>> triplets;
  for (int r = 0; r < a.rows; ++r) {
    for (int i = a.rowStart[r]; i < a.rowStart[r + 1]; ++i) triplets.emplace_back(r, a.colIndex[i], a.values[i]);
  }
  Eigen::SparseMatrix<double> m(a.rows, a.cols);
  m.setFromTriplets(triplets.begin(), triplets.end());
  return m;
}

// The Map only views v, but returning a VectorXd copies the data, so the result keeps its values
// when the solver later writes to v.
Eigen::VectorXd toEigen(const std::vector<double>& v) { return Eigen::Map<const Eigen::VectorXd>(v.data(), v.size()); }

// |Aᵀ(b - Ax)| / |Aᵀb|, the residual the solver is asked to bring below 1e-4.
double normalResidual(const Eigen::SparseMatrix<double>& a, const Eigen::VectorXd& b, const Eigen::VectorXd& x) {
  // Divides by |Aᵀb|, so b must not be orthogonal to all columns of A. At x = 0 the ratio is
  // exactly 1, which makes values below 1 progress over a zero start.
  const Eigen::VectorXd g = a.transpose() * b;
  return (a.transpose() * (b - a * x)).norm() / g.norm();
}

TEST(SparseBuilder, SortsByRowKeepingInsertionOrderWithinRows) {
  const SparseMatrix m = matrixOf(4, 3, {{2, 1, 5}, {0, 2, 1}, {2, 0, 7}, {0, 0, 3}, {3, 2, 9}});
  EXPECT_EQ(m.rowStart, (std::vector<std::int32_t>{0, 2, 2, 4, 5}));  // row 1 is empty
  EXPECT_EQ(m.colIndex, (std::vector<std::int32_t>{2, 0, 1, 0, 2}));
  EXPECT_EQ(m.values, (std::vector<double>{1, 3, 5, 7, 9}));
  EXPECT_EQ(m.normalDiagonal(), (std::vector<double>{9 + 49, 25, 1 + 81}));

  std::vector<double> out(3, 0.0);
  // multiplyTransposed adds to out, which is why it starts at zero. Row 0 gives 3 to column 0 and
  // 1 to column 2, and row 3 gives 2 · 9 = 18 to column 2. The 100 meets the empty row 1 and
  // leaves no trace.
  m.multiplyTransposed({1, 100, 0, 2}, out);  // row 2 skipped: its y is 0
  EXPECT_EQ(out, (std::vector<double>{3, 0, 1 + 18}));
  std::vector<double> withNaN(3, 0.0);
  m.multiplyTransposed({0, 0, kNaN, 0}, withNaN);  // NaN is not zero and is carried
  EXPECT_TRUE(std::isnan(withNaN[0]) && std::isnan(withNaN[1]));
  EXPECT_EQ(withNaN[2], 0);
}

TEST(SparseMatrix, NormalMatrixHoldsTheDiagonalAndUpperTriangleOfAtA) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-2, 2);
  std::uniform_int_distribution<int> column(0, 11);
  SparseBuilder b(30, 12);
  for (int r = 0; r < 30; ++r) {
    std::vector<int> used;
    for (int k = 0; k < 4; ++k) {
      const int c = column(random);
      // A repeated column is dropped, not redrawn, so a row has one to four entries. A duplicate
      // would break the diagonal check below: normalDiagonal would sum v1² + v2² where the true
      // product has (v1 + v2)².
      if (std::find(used.begin(), used.end(), c) != used.end()) continue;
      used.push_back(c);
      b.add(r, c, value(random));
    }
  }
  const SparseMatrix a = b.build();
  const Eigen::MatrixXd dense = Eigen::MatrixXd(toEigen(a));
  const Eigen::MatrixXd expected = dense.transpose() * dense;
  const NormalMatrix& n = a.normalMatrix();
  ASSERT_EQ(n.size, 12);
  // Positions that the normal matrix does not store stay zero here, so an entry it wrongly left
  // out shows up as a difference from the dense product.
  Eigen::MatrixXd got = Eigen::MatrixXd::Zero(12, 12);
  for (int r = 0; r < 12; ++r) {
    got(r, r) = n.diagonal[r];
    for (int i = n.rowStart[r]; i < n.rowStart[r + 1]; ++i) {
      // Strictly above the diagonal: the solver's products use each stored entry for its mirror
      // too, so a diagonal or lower entry here would be counted twice.
      ASSERT_GT(n.colIndex[i], r);
      got(r, n.colIndex[i]) = got(n.colIndex[i], r) = n.values[i];
    }
  }
  EXPECT_LE((got - expected).cwiseAbs().maxCoeff(), 1e-12);
  for (int c = 0; c < 12; ++c) EXPECT_NEAR(n.diagonal[c], a.normalDiagonal()[c], 1e-12);
  // Formed once and shared by copies.
  const SparseMatrix copy = a;
  // Equal addresses, not just equal values: the copy holds the same shared cache, so the product
  // is not formed again.
  EXPECT_EQ(&copy.normalMatrix(), &n);
}

TEST(SolveNormalEquations, FitsALineToFourPoints) {
  // y = c + d t through (0, 1), (1, 3), (2, 4), (3, 7): normal equations give c = 0.9, d = 1.9.
  const SparseMatrix a = matrixOf(4, 2, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}, {2, 1, 2}, {3, 0, 1}, {3, 1, 3}});
  // AᵀA is [[4, 6], [6, 14]] and Aᵀb is (15, 32). The determinant is 20, so c = (15 · 14 - 6 · 32)
  // / 20 = 0.9 and d = (4 · 32 - 6 · 15) / 20 = 1.9.
  std::vector<double> x{0, 0};
  const SolveReport report = solveNormalEquations(a, {1, 3, 4, 7}, x);
  EXPECT_TRUE(report.converged);
  EXPECT_GT(report.iterations, 0);
  EXPECT_LE(report.iterations, 2);  // conjugate gradients end in n steps in exact arithmetic
  EXPECT_NEAR(x[0], 0.9, 1e-4);
  EXPECT_NEAR(x[1], 1.9, 1e-4);
}

TEST(SolveNormalEquations, ConsistentSystemReachesItsExactSolution) {
  const SparseMatrix a = matrixOf(3, 3, {{0, 0, 2}, {0, 1, 1}, {1, 1, 3}, {1, 2, -1}, {2, 0, 1}, {2, 2, 4}});
  // x = (1, -2, 0.5)
  std::vector<double> x{0, 0, 0};
  // The right-hand side is A times that x: 2 - 2 = 0, -6 - 0.5 = -6.5 and 1 + 2 = 3. The
  // tolerances are loose because the solve stops at a relative residual of 1e-4, not at the exact
  // answer.
  EXPECT_TRUE(solveNormalEquations(a, {0, -6.5, 3}, x).converged);
  EXPECT_NEAR(x[0], 1, 1e-3);
  EXPECT_NEAR(x[1], -2, 1e-3);
  EXPECT_NEAR(x[2], 0.5, 1e-3);
}

TEST(SolveNormalEquations, StartsThatNeedNoIteration) {
  const SparseMatrix a = matrixOf(3, 3, {{0, 0, 2}, {1, 1, 3}, {2, 0, 1}, {2, 2, 4}});
  struct Case {
    const char* name;
    std::vector<double> b;
    std::vector<double> x;
  };
  // With b = 0 the squared residual is 0 and the threshold is held at its floor of 1e-30, so the
  // test rr <= tau passes before any division. In the second case A·(1, 2, 1) = (2, 6, 5), and
  // with such small integers the residual is exactly zero, so x can be compared exactly.
  const Case cases[] = {
      {"zero system, zero start", {0, 0, 0}, {0, 0, 0}},
      {"start already solves it", {2, 6, 5}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x = c.x;
    EXPECT_EQ(solveNormalEquations(a, c.b, x), (SolveReport{0, true}));
    EXPECT_EQ(x, c.x);
  }
}

TEST(SolveNormalEquations, ColumnWithoutEntriesKeepsItsValue) {
  // The zero diagonal of column 1 gets a preconditioner of 1 instead of 1/0. Its residual and
  // direction then stay exactly 0, and 42 is kept bit for bit; an infinite factor times 0 would
  // turn it into NaN.
  const SparseMatrix a = matrixOf(2, 3, {{0, 0, 1}, {1, 2, 2}});  // column 1 is empty
  std::vector<double> x{0, 42, 0};
  EXPECT_TRUE(solveNormalEquations(a, {3, 4}, x).converged);
  EXPECT_NEAR(x[0], 3, 1e-6);
  EXPECT_EQ(x[1], 42);
  EXPECT_NEAR(x[2], 2, 1e-6);
}

TEST(SolveNormalEquations, InconsistentSystemGivesTheLeastSquaresSolution) {
  // x = 1, x = 2, x = 6: the mean 3.
  const SparseMatrix a = matrixOf(3, 1, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}});
  std::vector<double> x{0};
  EXPECT_TRUE(solveNormalEquations(a, {1, 2, 6}, x).converged);
  // With one unknown the first step is already exact: AᵀA = 3 and Aᵀb = 9. That is why the
  // tolerance can be far tighter than the stopping rule.
  EXPECT_NEAR(x[0], 3, 1e-9);
}

// A chain x0 = 1, x(i+1) - x(i) = 0: its normal matrix is a path Laplacian whose condition grows
// with the square of its length, which the diagonal preconditioner does not help.
SparseMatrix chain(int n) {
  // Row 0 fixes x0, and row i + 1 ties unknown i + 1 to unknown i, which makes n equations for n
  // unknowns.
  SparseBuilder b(n, n);
  b.add(0, 0, 1);
  for (int i = 0; i + 1 < n; ++i) {
    b.add(i + 1, i, -1);
    b.add(i + 1, i + 1, 1);
  }
  return b.build();
}

TEST(SolveNormalEquations, StopsAfter240IterationsAtThe240thIterate) {
  // From a zero start Aᵀb touches only unknown 0, and each product by the tridiagonal normal
  // matrix reaches one unknown further. After 240 iterations only the first 240 unknowns can have
  // moved, so a length of 2000 cannot be solved within the cap.
  const int n = 2000;
  const SparseMatrix a = chain(n);
  std::vector<double> b(n, 0.0);
  b[0] = 1;
  std::vector<double> x(n, 0.0);
  EXPECT_EQ(solveNormalEquations(a, b, x), (SolveReport{240, false}));
  for (double v : x) ASSERT_TRUE(std::isfinite(v));
  // The iterate is a real step towards the solution (all ones), not the start.
  const Eigen::SparseMatrix<double> ea = toEigen(a);
  const Eigen::VectorXd eb = toEigen(b);
  const double start = normalResidual(ea, eb, Eigen::VectorXd::Zero(n));
  const double after = normalResidual(ea, eb, toEigen(x));
  EXPECT_LT(after, start);
  EXPECT_GT(after, 1e-4);

  // Continuing from there is exactly the next 240 iterations: the cap is on each call.
  std::vector<double> more = x;
  EXPECT_EQ(solveNormalEquations(a, b, more).iterations, 240);
  EXPECT_LT(normalResidual(ea, eb, toEigen(more)), after);
}

TEST(SolveNormalEquations, NonFiniteInputsEndAtTheLastGoodIterate) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<double> b;
    std::vector<double> x;
  };
  // Each case makes rho non-finite before the first iteration, so the solver returns with x
  // unwritten and a count of 0. For the overflow, Aᵀb is -1e308 and the product is 1e308, so the
  // residual -2e308 becomes -infinity although all the inputs are finite. An infinite matrix entry
  // gives infinity minus infinity, which is NaN.
  const Case cases[] = {
      {"NaN in b", {{0, 0, 1}, {1, 1, 1}}, {kNaN, 1}, {0.5, 0.5}},
      {"infinity in b", {{0, 0, 1}, {1, 1, 1}}, {kInf, 1}, {0.5, 0.5}},
      {"NaN in the matrix", {{0, 0, kNaN}, {1, 1, 1}}, {1, 1}, {0.5, 0.5}},
      {"residual overflows", {{0, 0, 1}, {1, 1, 1}}, {-1e308, 1}, {1e308, 0}},
      {"infinity in the matrix", {{0, 0, kInf}, {1, 1, 1}}, {1, 1}, {0.5, 0.5}},
      {"NaN start", {{0, 0, 1}, {1, 1, 1}}, {1, 1}, {kNaN, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SparseMatrix a = matrixOf(2, 2, c.entries);
    std::vector<double> x = c.x;
    SolveReport report;
    EXPECT_NO_THROW(report = solveNormalEquations(a, c.b, x));
    EXPECT_FALSE(report.converged);
    EXPECT_EQ(report.iterations, 0);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // NaN does not equal itself, so the entry that starts as NaN needs its own check; the others
      // must match exactly.
      if (std::isnan(c.x[i])) EXPECT_TRUE(std::isnan(x[i]));
      else EXPECT_EQ(x[i], c.x[i]);
    }
  }
}

// Our solution beside Eigen's least-squares CG and a dense QR least-squares solve: all three meet
// the relative residual 1e-4 on the normal equations and agree with each other.
void expectAgreesWithEigen(const SparseMatrix& a, const std::vector<double>& b, std::vector<double> start) {
  const Eigen::SparseMatrix<double> ea = toEigen(a);
  const Eigen::VectorXd eb = toEigen(b);
  // Taken before the solve, which overwrites start; both iterative solvers must begin from the
  // same guess.
  const Eigen::VectorXd x0 = toEigen(start);

  const SolveReport report = solveNormalEquations(a, b, start);
  // A failed ASSERT leaves only this helper, so the calling test goes on with its next system.
  ASSERT_TRUE(report.converged) << report.iterations;
  const Eigen::VectorXd ours = toEigen(start);

  Eigen::LeastSquaresConjugateGradient<Eigen::SparseMatrix<double>> lscg;
  lscg.setTolerance(1e-4);
  lscg.setMaxIterations(10000);
  lscg.compute(ea);
  const Eigen::VectorXd theirs = lscg.solveWithGuess(eb, x0);
  ASSERT_EQ(lscg.info(), Eigen::Success);

  const Eigen::MatrixXd dense = Eigen::MatrixXd(ea);
  // QR works on A itself rather than on AᵀA, so it does not square the condition number and can
  // serve as the reference, held to 1e-10 below.
  const Eigen::VectorXd exact = dense.colPivHouseholderQr().solve(eb);

  // Recomputed from A, b and x, because the solver stops on a residual it updates step by step,
  // which rounding can let drift from the true one.
  EXPECT_LE(normalResidual(ea, eb, ours), 1e-4);
  EXPECT_LE(normalResidual(ea, eb, theirs), 1e-4);
  EXPECT_LE(normalResidual(ea, eb, exact), 1e-10);
  // Distance in the norm of the normal matrix, relative to the solution: what a residual of
  // 1e-4 bounds for any conditioning.
  auto energy = [&](const Eigen::VectorXd& d) { return (ea * d).norm(); };
  EXPECT_LE(energy(ours - exact), 1e-3 * energy(exact));
  // Twice the allowance above, since the two iterative results may lie on opposite sides of the
  // exact one.
  EXPECT_LE(energy(ours - theirs), 2e-3 * energy(exact));
}

TEST(SolveNormalEquations, AgreesWithEigenOnRandomSparseSystems) {
  for (const int n : {5, 40, 300}) {
    SCOPED_TRACE(n);
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> value(-1, 1);
    std::uniform_int_distribution<int> column(0, n - 1);
    const int rows = 3 * n;
    SparseBuilder b(rows, n);
    for (int r = 0; r < rows; ++r) {
      // A diagonal entry in every third row keeps the matrix of full rank; the rest is random.
      std::vector<int> used;
      if (r % 3 == 0) {
        // The value lies between 1 and 3, well away from zero. Row 6, for example, gets column 2.
        // Recording the column in `used` keeps the random draws below from adding the same pair
        // again.
        b.add(r, r / 3, 2 + value(random));
        used.push_back(r / 3);
      }
      for (int k = 0; k < 3; ++k) {
        const int c = column(random);
        if (std::find(used.begin(), used.end(), c) != used.end()) continue;
        used.push_back(c);
        b.add(r, c, value(random));
      }
    }
    std::vector<double> rhs(rows);
    // These values are drawn without regard to the matrix, so 3n equations in n unknowns generally
    // have no exact solution: b - Ax stays nonzero while Aᵀ(b - Ax) goes to zero.
    for (double& v : rhs) v = 10 * value(random);
    std::vector<double> start(n);
    for (double& v : start) v = value(random);
    expectAgreesWithEigen(b.build(), rhs, start);
  }
}

TEST(SolveNormalEquations, AgreesWithEigenOnPuppetSystems) {
  const PuppetMeshPtr mesh = testing::discMesh(100, 8);
  ASSERT_TRUE(mesh);
  const int n = static_cast<int>(mesh->vertexCount());
  ASSERT_GT(n, 30);
  // Pins at two far vertices, moved apart and turned; step 1 and step 2 of that solve.
  const int p = mesh->nearestVertex({20, 100}), q = mesh->nearestVertex({180, 100});
  const std::optional<ArapSystem> system = buildArapSystem(*mesh, {p, q});
  // Must stop the test here when no system was built, since the optional is dereferenced from now
  // on.
  ASSERT_TRUE(system);
  std::vector<double> ax(n), ay(n);
  for (int i = 0; i < n; ++i) {
    ax[i] = mesh->positions[2 * i];
    ay[i] = mesh->positions[2 * i + 1];
  }
  ax[p] -= 30;
  ay[q] += 40;
  std::vector<double> rhs1;
  fillStep1Rhs(*system, ax, ay, rhs1);
  // Step 1 has two unknowns per free vertex, x at 2c and y at 2c + 1. A vertex with a negative
  // freeIndex has no unknown and is skipped.
  std::vector<double> rest1(2 * static_cast<std::size_t>(system->freeCount));
  for (int i = 0; i < n; ++i) {
    if (const int c = system->freeIndex[i]; c >= 0) {
      rest1[2 * c] = ax[i];
      rest1[2 * c + 1] = ay[i];
    }
  }
  {
    SCOPED_TRACE("step 1");
    expectAgreesWithEigen(system->step1, rhs1, rest1);
  }
  std::vector<double> rhsX, rhsY;
  fillStep2Rhs(*system, ax, ay, ax, ay, rhsX, 1.0, rhsY);
  // Step 2 has one unknown per free vertex, so x and y have separate right-hand sides and the
  // start holds x coordinates alone.
  std::vector<double> restX(static_cast<std::size_t>(system->freeCount));
  for (int i = 0; i < n; ++i) {
    if (const int c = system->freeIndex[i]; c >= 0) restX[c] = ax[i];
  }
  {
    SCOPED_TRACE("step 2");
    expectAgreesWithEigen(system->step2, rhsX, restX);
  }
}

}  // namespace
}  // namespace kestrune
