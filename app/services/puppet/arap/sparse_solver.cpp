#include "app/services/puppet/arap/sparse_solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

const NormalMatrix& SparseMatrix::normalMatrix() const {
  std::call_once(normal_->formed, [this] { normal_->matrix = formNormalMatrix(*this); });
  return normal_->matrix;
}

NormalMatrix formNormalMatrix(const SparseMatrix& a) {
  // A by columns: for each column, its rows and values.
  std::vector<std::int32_t> colStart(static_cast<std::size_t>(a.cols) + 1, 0);
  for (const std::int32_t c : a.colIndex) ++colStart[static_cast<std::size_t>(c) + 1];
  for (int c = 0; c < a.cols; ++c) colStart[c + 1] += colStart[c];
  std::vector<std::int32_t> next(colStart.begin(), colStart.end() - 1);
  std::vector<std::int32_t> rowOf(a.values.size());
  std::vector<double> valueOf(a.values.size());
  for (int r = 0; r < a.rows; ++r) {
    for (std::int32_t i = a.rowStart[r]; i < a.rowStart[r + 1]; ++i) {
      const std::int32_t at = next[a.colIndex[i]]++;
      rowOf[at] = r;
      valueOf[at] = a.values[i];
    }
  }

  NormalMatrix n;
  n.size = a.cols;
  n.diagonal.assign(static_cast<std::size_t>(a.cols), 0.0);
  n.rowStart.assign(static_cast<std::size_t>(a.cols) + 1, 0);
  std::vector<double> sum(static_cast<std::size_t>(a.cols), 0.0);
  std::vector<std::int32_t> seenIn(static_cast<std::size_t>(a.cols), -1);
  std::vector<std::int32_t> touched;
  for (int c = 0; c < a.cols; ++c) {
    touched.clear();
    for (std::int32_t k = colStart[c]; k < colStart[c + 1]; ++k) {
      const int r = rowOf[k];
      const double v = valueOf[k];
      for (std::int32_t i = a.rowStart[r]; i < a.rowStart[r + 1]; ++i) {
        const std::int32_t c2 = a.colIndex[i];
        if (c2 < c) continue;  // the lower triangle mirrors the upper one exactly
        if (seenIn[c2] != c) {
          seenIn[c2] = c;
          sum[c2] = 0;
          touched.push_back(c2);
        }
        sum[c2] += v * a.values[i];
      }
    }
    std::sort(touched.begin(), touched.end());
    for (const std::int32_t c2 : touched) {
      if (c2 == c) {
        n.diagonal[c] = sum[c2];
        continue;
      }
      n.colIndex.push_back(c2);
      n.values.push_back(sum[c2]);
    }
    n.rowStart[c + 1] = static_cast<std::int32_t>(n.values.size());
  }
  return n;
}

namespace {

bool finite(double v) { return std::isfinite(v); }

// out = N·v over the stored upper triangle, each entry used for itself and its mirror; returns
// v·out. Row r's entries only add to later rows, so out[r] is complete once row r is done.
double normalProduct(const NormalMatrix& n, const double* v, double* out) {
  const std::int32_t* start = n.rowStart.data();
  const std::int32_t* col = n.colIndex.data();
  const double* val = n.values.data();
  const double* diag = n.diagonal.data();
  std::fill(out, out + n.size, 0.0);
  double dot = 0;
  for (int r = 0; r < n.size; ++r) {
    const double vr = v[r];
    double s = diag[r] * vr;
    for (std::int32_t i = start[r]; i < start[r + 1]; ++i) {
      const std::int32_t c = col[i];
      s += val[i] * v[c];
      out[c] += val[i] * vr;
    }
    out[r] += s;
    dot += vr * out[r];
  }
  return dot;
}

// The next search direction and its product in one sweep: p = z + beta p, out = N·p, and the
// return value p·out. Rows run from the last to the first, so the entries (r, c > r) of row r
// read directions already updated, and nothing has reached out[r] yet when row r is done (only
// the rows above it add to it, later): row r sets out[r] and adds to the out[c] below it. p·N·p
// sums, per row, p[r] times its diagonal term and twice its upper entries.
double nextDirectionProduct(const NormalMatrix& n, const double* z, double beta, double* p, double* out) {
  const std::int32_t* start = n.rowStart.data();
  const std::int32_t* col = n.colIndex.data();
  const double* val = n.values.data();
  const double* diag = n.diagonal.data();
  double dot = 0;
  for (int r = n.size - 1; r >= 0; --r) {
    const double pr = z[r] + beta * p[r];
    p[r] = pr;
    double upper = 0;
    for (std::int32_t i = start[r]; i < start[r + 1]; ++i) {
      const std::int32_t c = col[i];
      upper += val[i] * p[c];
      out[c] += val[i] * pr;
    }
    const double d = diag[r] * pr;
    out[r] = d + upper;
    dot += pr * (d + 2 * upper);
  }
  return dot;
}

// Two doubles at a time, in registers: the vector updates and reductions of an iteration.
typedef double Pair __attribute__((vector_size(16)));
inline Pair loadPair(const double* at) {
  Pair v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void storePair(double* at, Pair v) { std::memcpy(at, &v, sizeof v); }
inline double sumOf(Pair a, Pair b) { return (a[0] + b[0]) + (a[1] + b[1]); }

// The sums an iteration's update gives: r·z, r·r, and one that is NaN once any new x is not
// finite.
struct UpdateSums {
  double rho = 0, rr = 0, bad = 0;
};

// x' = x + alpha p (into `next`), r -= alpha q, z = m r, over every entry; four lanes of sums.
UpdateSums updateIterate(std::size_t n, double alpha, const double* cur, const double* p, const double* q,
                         const double* m, double* next, double* r, double* z) {
  const Pair a = {alpha, alpha};
  const Pair zero = {0.0, 0.0};
  Pair rho[2] = {zero, zero}, rr[2] = {zero, zero}, bad[2] = {zero, zero};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 2; ++k) {
      const std::size_t j = i + 2 * std::size_t(k);
      const Pair xi = loadPair(cur + j) + a * loadPair(p + j);
      storePair(next + j, xi);
      bad[k] += xi * zero;
      const Pair ri = loadPair(r + j) - a * loadPair(q + j);
      storePair(r + j, ri);
      const Pair zi = loadPair(m + j) * ri;
      storePair(z + j, zi);
      rho[k] += ri * zi;
      rr[k] += ri * ri;
    }
  }
  UpdateSums sums{sumOf(rho[0], rho[1]), sumOf(rr[0], rr[1]), sumOf(bad[0], bad[1])};
  for (; i < n; ++i) {
    const double xi = cur[i] + alpha * p[i];
    next[i] = xi;
    sums.bad += xi * 0.0;
    const double ri = r[i] - alpha * q[i];
    r[i] = ri;
    const double zi = m[i] * ri;
    z[i] = zi;
    sums.rho += ri * zi;
    sums.rr += ri * ri;
  }
  return sums;
}

}  // namespace

SolveReport solveNormalEquations(const SparseMatrix& a, const std::vector<double>& b, std::vector<double>& x) {
  const std::size_t n = static_cast<std::size_t>(a.cols);
  std::vector<double> g(n, 0.0);
  a.multiplyTransposed(b, g);

  std::vector<double> m = a.normalDiagonal();
  for (double& d : m) d = d > 1e-300 ? 1.0 / d : 1.0;

  // r = g - AᵀA·x; z = M r; p = z.
  const NormalMatrix& normal = a.normalMatrix();
  std::vector<double> r(n), z(n), p(n), q(n);
  normalProduct(normal, x.data(), q.data());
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

  // The direction update of each iteration is folded into the next iteration's product: p
  // starts as z, which the first sweep (beta 0) keeps.
  double beta = 0;
  for (int k = 0;; ++k) {
    if (k >= kSparseSolveMaxIterations || !finite(rho)) return finish(k, false);
    if (rr <= tau) return finish(k, true);
    const double pi = nextDirectionProduct(normal, z.data(), beta, p.data(), q.data());
    if (!finite(pi) || pi == 0 || std::abs(pi) < 1e-300) return finish(k, false);
    const double alpha = rho / pi;
    if (!finite(alpha)) return finish(k, false);
    // The update goes into the other buffer, so a non-finite value anywhere leaves `cur` (the
    // last good iterate) untouched; r is not used again when that happens.
    const UpdateSums sums = updateIterate(n, alpha, cur, p.data(), q.data(), m.data(), next, r.data(), z.data());
    if (sums.bad != 0 || std::isnan(sums.bad)) return finish(k, false);
    std::swap(cur, next);
    const double rhoNext = sums.rho, rrNext = sums.rr;
    if (!finite(rhoNext)) return finish(k, false);
    beta = rhoNext / rho;
    rho = rhoNext;
    rr = rrNext;
  }
}

}  // namespace kestrune
