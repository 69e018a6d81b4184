// The two systems of one puppet solve on a 20,000-vertex mesh, solved by our conjugate gradients
// and by Eigen's ConjugateGradient with DiagonalPreconditioner on the same normal equations, the
// same tolerance (1e-4), iteration cap (240) and start, one thread each (goal: ours no slower,
// the median of the round-by-round ratios at most 1.0). Both are timed on the normal matrix AᵀA
// formed beforehand (our solver forms it on a matrix's first solve and keeps it) and, separately,
// with its forming counted in every solve. Then the whole solveArap per mode (figures only).
#include <benchmark/benchmark.h>
#include <time.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    fillStep1Rhs(s, ax, ay, out->b1);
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
    fillStep2Rhs(s, px, py, ax, ay, out->b2, 1.0, b2y);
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

// One side of a row: solves its system from the start once and answers x.
using Solve = std::function<std::vector<double>()>;

Solve oursFor(int step, bool forming) {
  return [step, forming] {
    std::vector<double> x = startFor(step);
    if (forming) {
      SparseMatrix fresh = unformedCopy(matrixFor(step));
      solveNormalEquations(fresh, rhsFor(step), x);
    } else {
      matrixFor(step).normalMatrix();
      solveNormalEquations(matrixFor(step), rhsFor(step), x);
    }
    return x;
  };
}

Solve eigenFor(int step, bool forming) {
  struct Prepared {
    Eigen::SparseMatrix<double> a, normal;
    Eigen::VectorXd b, rhs, x0;
  };
  auto p = std::make_shared<Prepared>();
  p->a = eigenOf(matrixFor(step));
  p->b = Eigen::Map<const Eigen::VectorXd>(rhsFor(step).data(), Eigen::Index(rhsFor(step).size()));
  p->x0 = Eigen::Map<const Eigen::VectorXd>(startFor(step).data(), Eigen::Index(startFor(step).size()));
  p->normal = p->a.transpose() * p->a;
  p->rhs = p->a.transpose() * p->b;
  return [p, forming] {
    if (forming) {
      p->normal = p->a.transpose() * p->a;
      p->rhs = p->a.transpose() * p->b;
    }
    EigenCg cg;
    cg.setTolerance(1e-4);
    cg.setMaxIterations(kSparseSolveMaxIterations);
    cg.compute(p->normal);
    const Eigen::VectorXd x = cg.solveWithGuess(p->rhs, p->x0);
    return std::vector<double>(x.data(), x.data() + x.size());
  };
}

// ‖Aᵀ(b − A·x)‖ / ‖Aᵀb‖: how far x is from solving the normal equations.
double relativeResidual(const SparseMatrix& a, const std::vector<double>& b, const std::vector<double>& x) {
  std::vector<double> ax;
  a.multiply(x, ax);
  for (std::size_t i = 0; i < ax.size(); ++i) ax[i] = b[i] - ax[i];
  std::vector<double> g(x.size(), 0.0), atb(x.size(), 0.0);
  a.multiplyTransposed(ax, g);
  a.multiplyTransposed(b, atb);
  double gg = 0, bb = 0;
  for (std::size_t i = 0; i < g.size(); ++i) gg += g[i] * g[i], bb += atb[i] * atb[i];
  return std::sqrt(gg / bb);
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int roundsWanted() {
  const char* v = std::getenv("VELLICOR_ARAP_ROUNDS");
  const long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n >= 3 && n <= 1000 ? int(n) : 15;
}

// Ours beside Eigen on each system: the two answers must agree (positions within a tenth of a
// pixel, both residuals within 1 % of each other: the same method summed in another order
// drifts apart a little over 240 iterations) before anything is timed; then rounds
// in which the sides take turns to go first, each solve timed by the processor time of this
// thread (other work on the machine does not count), and the ratio ours / Eigen per round.
// Returns false when the answers disagree.
bool compareWithEigen() {
  bool agreed = true;
  const int rounds = roundsWanted();
  std::printf("ours / Eigen's ConjugateGradient (Jacobi preconditioner, tolerance 1e-4, at most %d iterations),\n"
              "one thread each, processor time of one solve; %d rounds after one warm-up, sides alternating\n",
              kSparseSolveMaxIterations, rounds);
  std::printf("%-30s %8s %8s %8s %8s %s\n", "", "ours ms", "Eigen ms", "min r", "median r", "ratio per round");
  for (int step = 1; step <= 2; ++step) {
    for (const bool forming : {false, true}) {
      const Solve ours = oursFor(step, forming), eigen = eigenFor(step, forming);
      const std::vector<double> xo = ours(), xe = eigen();
      double largest = 0;
      for (std::size_t i = 0; i < xo.size(); ++i) largest = std::max(largest, std::abs(xo[i] - xe[i]));
      const double ro = relativeResidual(matrixFor(step), rhsFor(step), xo);
      const double re = relativeResidual(matrixFor(step), rhsFor(step), xe);
      char name[64];
      std::snprintf(name, sizeof name, "step %d%s", step, forming ? ", normal matrix formed" : "");
      if (!(largest <= 0.1) || !(std::abs(ro - re) <= 0.01 * std::max(ro, re))) {
        std::printf("%-30s the answers differ: positions by %.3g px, residuals %.3g and %.3g\n", name, largest, ro, re);
        agreed = false;
        continue;
      }
      std::vector<double> tOurs, tEigen, ratios;
      for (int round = 0; round < rounds; ++round) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
          const bool oursNow = (k == 0) == (round % 2 == 0);
          const double from = threadSeconds();
          const std::vector<double> x = oursNow ? ours() : eigen();
          benchmark::DoNotOptimize(x.data());
          t[oursNow ? 0 : 1] = threadSeconds() - from;
        }
        tOurs.push_back(t[0] * 1e3);
        tEigen.push_back(t[1] * 1e3);
        ratios.push_back(t[0] / t[1]);
      }
      std::printf("%-30s %8.2f %8.2f %8.3f %8.3f", name, median(tOurs), median(tEigen),
                  *std::min_element(ratios.begin(), ratios.end()), median(ratios));
      for (const double r : ratios) std::printf(" %.3f", r);
      std::printf("\n        answers: positions within %.2g px, relative residuals %.4g (ours) and %.4g (Eigen)\n",
                  largest, ro, re);
    }
  }
  return agreed;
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

BENCHMARK(BM_SolveArap)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bool agreed = compareWithEigen();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return agreed ? 0 : 1;
}
