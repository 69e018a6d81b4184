// The two systems of one puppet solve on a 20,000-vertex mesh, solved by our conjugate gradients
// and by Eigen's ConjugateGradient with DiagonalPreconditioner on the same normal equations, the
// same tolerance (1e-4), iteration cap (240) and start, one thread each (goal: ours no slower).
// Both are timed on the normal matrix AᵀA formed beforehand (our solver forms it on a matrix's
// first solve and keeps it) and, separately, with its forming counted in every solve. Also the
// whole solveArap per mode (figures only).
#include <benchmark/benchmark.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/services/puppet/arap/arap_system.h"
#include "app/services/puppet/puppet_mesh.h"

namespace {

using namespace kestrune;

std::vector<Point> disc(double c, double r, int n) {
  std::vector<Point> out;
  for (int i = 0; i < n; ++i) out.push_back({c + r * std::cos(2 * M_PI * i / n), c + r * std::sin(2 * M_PI * i / n)});
  return out;
}

// One system of each step with its right-hand side and start, made once.
struct Problem {
  PuppetMeshPtr mesh;
  std::optional<ArapSystem> system;
  std::vector<ArapConstraint> constraints;
  std::vector<double> b1, x1, b2, x2;
};

const Problem& problem() {
  static const std::unique_ptr<Problem> p = [] {
    auto out = std::make_unique<Problem>();
    const double side = 2048;
    for (int subdivisions = 120; subdivisions <= 256; subdivisions += 4) {
      out->mesh = buildPuppetMesh(Rect{0, 0, side, side}, {disc(side / 2, side * 0.47, 256)}, {}, subdivisions);
      if (out->mesh && out->mesh->vertexCount() >= 20000) break;
    }
    const PuppetMesh& m = *out->mesh;
    const int a = m.nearestVertex({300, 1024}), b = m.nearestVertex({1748, 1024}), c = m.nearestVertex({1024, 300});
    out->system = buildArapSystem(m, {a, b, c});
    out->constraints = {{a, 200, 1100}, {b, 1800, 900}, {c, 1100, 250}};
    const std::size_t n = m.vertexCount();
    std::vector<double> ax(n), ay(n);
    for (std::size_t i = 0; i < n; ++i) {
      ax[i] = m.positions[2 * i];
      ay[i] = m.positions[2 * i + 1];
    }
    for (const ArapConstraint& k : out->constraints) {
      ax[k.vertex] = k.x;
      ay[k.vertex] = k.y;
    }
    const ArapSystem& s = *out->system;
    _fillStep1Rhs(s, ax, ay, out->b1);
    out->x1.assign(2 * static_cast<std::size_t>(s.freeCount), 0);
    out->x2.assign(static_cast<std::size_t>(s.freeCount), 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (const int f = s.freeIndex[i]; f >= 0) {
        out->x1[2 * f] = ax[i];
        out->x1[2 * f + 1] = ay[i];
        out->x2[f] = ax[i];
      }
    }
    // Step 2 as it first runs: after step 1, rigid weight.
    std::vector<double> x1 = out->x1;
    solveNormalEquations(s.step1, out->b1, x1);
    std::vector<double> px = ax, py = ay;
    for (std::size_t i = 0; i < n; ++i) {
      if (const int f = s.freeIndex[i]; f >= 0) {
        px[i] = x1[2 * f];
        py[i] = x1[2 * f + 1];
        out->x2[f] = px[i];
      }
    }
    std::vector<double> b2y;
    _fillStep2Rhs(s, px, py, ax, ay, out->b2, 1.0, b2y);
    std::fprintf(stderr, "mesh: %zu vertices, %zu triangles, %d free\n", n, m.indices.size() / 3, s.freeCount);
    return out;
  }();
  return *p;
}

const SparseMatrix& matrixFor(int step) { return step == 1 ? problem().system->step1 : problem().system->step2; }
const std::vector<double>& rhsFor(int step) { return step == 1 ? problem().b1 : problem().b2; }
const std::vector<double>& startFor(int step) { return step == 1 ? problem().x1 : problem().x2; }

Eigen::SparseMatrix<double> eigenOf(const SparseMatrix& a) {
  std::vector<Eigen::Triplet<double>> t;
  for (int r = 0; r < a.rows; ++r)
    for (int i = a.rowStart[r]; i < a.rowStart[r + 1]; ++i) t.emplace_back(r, a.colIndex[i], a.values[i]);
  Eigen::SparseMatrix<double> m(a.rows, a.cols);
  m.setFromTriplets(t.begin(), t.end());
  return m;
}

using EigenCg =
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper, Eigen::DiagonalPreconditioner<double>>;

// A matrix with the same entries that has not formed its normal matrix yet.
SparseMatrix unformedCopy(const SparseMatrix& a) {
  SparseMatrix m;
  m.rows = a.rows;
  m.cols = a.cols;
  m.rowStart = a.rowStart;
  m.colIndex = a.colIndex;
  m.values = a.values;
  return m;
}

void BM_OurCg(benchmark::State& state) {
  const int step = static_cast<int>(state.range(0));
  const bool countAssembly = state.range(1) != 0;
  const SparseMatrix& a = matrixFor(step);
  a.normalMatrix();
  SolveReport report;
  for (auto _ : state) {
    std::vector<double> x = startFor(step);
    if (countAssembly) {
      state.PauseTiming();
      SparseMatrix fresh = unformedCopy(a);
      state.ResumeTiming();
      report = solveNormalEquations(fresh, rhsFor(step), x);
      state.PauseTiming();
      fresh = SparseMatrix();
      state.ResumeTiming();
    } else {
      report = solveNormalEquations(a, rhsFor(step), x);
    }
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = report.iterations;
  state.counters["converged"] = report.converged;
}

void BM_EigenCg(benchmark::State& state) {
  const int step = static_cast<int>(state.range(0));
  const bool countAssembly = state.range(1) != 0;
  const Eigen::SparseMatrix<double> a = eigenOf(matrixFor(step));
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(rhsFor(step).data(), rhsFor(step).size());
  const Eigen::VectorXd x0 = Eigen::Map<const Eigen::VectorXd>(startFor(step).data(), startFor(step).size());
  Eigen::SparseMatrix<double> normal = a.transpose() * a;
  Eigen::VectorXd rhs = a.transpose() * b;
  long iterations = 0;
  for (auto _ : state) {
    if (countAssembly) {
      normal = a.transpose() * a;
      rhs = a.transpose() * b;
    }
    EigenCg cg;
    cg.setTolerance(1e-4);
    cg.setMaxIterations(240);
    cg.compute(normal);
    Eigen::VectorXd x = cg.solveWithGuess(rhs, x0);
    iterations = cg.iterations();
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = static_cast<double>(iterations);
}

void BM_SolveArap(benchmark::State& state) {
  const PuppetMode mode = static_cast<PuppetMode>(state.range(0));
  int iterations = 0;
  for (auto _ : state) {
    ArapSolution s = solveArap(*problem().system, problem().constraints, mode, nullptr);
    iterations = s.iterations;
    benchmark::DoNotOptimize(s.positions.data());
  }
  state.counters["iterations"] = iterations;
  state.SetLabel(puppetModeName(mode));
}

BENCHMARK(BM_OurCg)->ArgNames({"step", "withAssembly"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenCg)->ArgNames({"step", "withAssembly"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveArap)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
