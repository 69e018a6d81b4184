#include "app/services/puppet/arap/sparse_solver.h"

#include <cmath>
#include <utility>

namespace kestrune {

SparseMatrix SparseBuilder::build() const {
  SparseMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.rowStart.assign(static_cast<std::size_t>(rows) + 1, 0);
  for (const std::int32_t r : entryRows) ++m.rowStart[static_cast<std::size_t>(r) + 1];
  for (int r = 0; r < rows; ++r) m.rowStart[r + 1] += m.rowStart[r];
  std::vector<std::int32_t> next(m.rowStart.begin(), m.rowStart.end() - 1);
  m.colIndex.resize(entryValues.size());
  m.values.resize(entryValues.size());
  for (std::size_t i = 0; i < entryValues.size(); ++i) {
    const std::int32_t at = next[entryRows[i]]++;
    m.colIndex[at] = entryCols[i];
    m.values[at] = entryValues[i];
  }
  return m;
}

std::vector<double> SparseMatrix::normalDiagonal() const {
  std::vector<double> d(static_cast<std::size_t>(cols), 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) d[colIndex[i]] += values[i] * values[i];
  return d;
}

void SparseMatrix::multiplyTransposed(const std::vector<double>& y, std::vector<double>& out) const {
  for (int r = 0; r < rows; ++r) {
    const double yr = y[r];
    if (yr == 0) continue;  // NaN compares unequal and is carried
    for (std::int32_t i = rowStart[r]; i < rowStart[r + 1]; ++i) out[colIndex[i]] += values[i] * yr;
  }
}

void SparseMatrix::multiply(const std::vector<double>& x, std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(rows), 0.0);
  for (int r = 0; r < rows; ++r) {
    double s = 0;
    for (std::int32_t i = rowStart[r]; i < rowStart[r + 1]; ++i) s += values[i] * x[colIndex[i]];
    out[r] = s;
  }
}

namespace {

bool finite(double v) { return std::isfinite(v); }

// out = Aᵀ(A·v) in one pass over the rows: each row's product with v, when not exactly zero,
// is scattered back through the same entries while they are at hand.
void normalProduct(const SparseMatrix& a, const double* v, double* out) {
  for (int c = 0; c < a.cols; ++c) out[c] = 0;
  const std::int32_t* start = a.rowStart.data();
  const std::int32_t* col = a.colIndex.data();
  const double* val = a.values.data();
  for (int r = 0; r < a.rows; ++r) {
    const std::int32_t begin = start[r], end = start[r + 1];
    double s = 0;
    for (std::int32_t i = begin; i < end; ++i) s += val[i] * v[col[i]];
    if (s == 0) continue;
    for (std::int32_t i = begin; i < end; ++i) out[col[i]] += val[i] * s;
  }
}

}  // namespace

SolveReport solveNormalEquations(const SparseMatrix& a, const std::vector<double>& b, std::vector<double>& x) {
  const std::size_t n = static_cast<std::size_t>(a.cols);
  std::vector<double> g(n, 0.0);
  a.multiplyTransposed(b, g);

  std::vector<double> m = a.normalDiagonal();
  for (double& d : m) d = d > 1e-300 ? 1.0 / d : 1.0;

  // r = g - AᵀA·x; z = M r; p = z.
  std::vector<double> r(n), z(n), p(n), q(n);
  normalProduct(a, x.data(), q.data());
  double rho = 0, rr = 0, gg = 0;
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = g[i] - q[i];
    z[i] = m[i] * r[i];
    p[i] = z[i];
    rho += r[i] * z[i];
    rr += r[i] * r[i];
    gg += g[i] * g[i];
  }
  double tau = gg * 1e-4 * 1e-4;
  if (tau < 1e-30) tau = 1e-30;

  // Two buffers take turns: `cur` is the last good iterate (the saved copy), the update is
  // written into `next`, so nothing is copied per iteration.
  std::vector<double> other(x);
  double* cur = x.data();
  double* next = other.data();
  auto finish = [&](int k, bool converged) {
    if (cur != x.data()) std::copy(cur, cur + n, x.data());
    return SolveReport{k, converged};
  };

  for (int k = 0;; ++k) {
    if (k >= kSparseSolveMaxIterations || !finite(rho)) return finish(k, false);
    if (rr <= tau) return finish(k, true);
    normalProduct(a, p.data(), q.data());
    double pi = 0;
    for (std::size_t i = 0; i < n; ++i) pi += p[i] * q[i];
    if (!finite(pi) || pi == 0 || std::abs(pi) < 1e-300) return finish(k, false);
    const double alpha = rho / pi;
    if (!finite(alpha)) return finish(k, false);
    double rhoNext = 0, rrNext = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double xi = cur[i] + alpha * p[i];
      if (!finite(xi)) return finish(k, false);
      next[i] = xi;
      r[i] -= alpha * q[i];
      z[i] = m[i] * r[i];
      rhoNext += r[i] * z[i];
      rrNext += r[i] * r[i];
    }
    std::swap(cur, next);
    if (!finite(rhoNext)) return finish(k, false);
    const double beta = rhoNext / rho;
    for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    rho = rhoNext;
    rr = rrNext;
  }
}

}  // namespace kestrune
