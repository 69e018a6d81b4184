#pragma once
// Sparse least-squares: compressed-row matrices and Jacobi-preconditioned conjugate gradients
// on the normal equations AᵀA·x = Aᵀb. The solve works in place on the caller's vector, stops
// after 240 iterations and never throws: on trouble x holds the last iterate that stayed finite.
//
// The normal matrix AᵀA is formed once per matrix, on its first solve, and kept with it: a
// puppet system is solved on every change of its pins, and one product by the (smaller) normal
// matrix costs a fraction of a product by A and then by Aᵀ over A's entries.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune {

// A square symmetric matrix: its diagonal, and the entries above it in compressed rows (the
// entry (r, c) with c > r stands for (c, r) as well).
struct NormalMatrix {
  int size = 0;
  std::vector<double> diagonal;
  std::vector<std::int32_t> rowStart;  // size + 1
  std::vector<std::int32_t> colIndex;  // each greater than its row
  std::vector<double> values;
};

struct SparseMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<std::int32_t> rowStart;  // rows + 1; row r's entries are [rowStart[r], rowStart[r + 1])
  std::vector<std::int32_t> colIndex;  // per stored entry
  std::vector<double> values;          // per stored entry

  // AᵀA, formed on first use and shared by the copies of this matrix; the fields above must not
  // change afterwards.
  const NormalMatrix& normalMatrix() const;

  std::size_t entryCount() const { return values.size(); }
  // The diagonal of AᵀA: every stored value squared, summed per column.
  std::vector<double> normalDiagonal() const;
  // out += Aᵀy over the rows whose y is not zero (NaN counts as not zero); out has cols entries.
  void multiplyTransposed(const std::vector<double>& y, std::vector<double>& out) const;
  // out = A·x (out has rows entries), every row summed.
  void multiply(const std::vector<double>& x, std::vector<double>& out) const;

 private:
  struct NormalCache {
    std::once_flag formed;
    NormalMatrix matrix;
  };
  mutable std::shared_ptr<NormalCache> normal_ = std::make_shared<NormalCache>();
};

// AᵀA of `a` by rows: for each column c of A, the products of c's entries with the other entries
// of the rows that hold c.
NormalMatrix formNormalMatrix(const SparseMatrix& a);

// Collects the entries of one matrix. Callers keep rows and columns in range and add a
// (row, column) pair at most once; build neither merges nor checks.
struct SparseBuilder {
  int rows = 0;
  int cols = 0;
  std::vector<std::int32_t> entryRows;
  std::vector<std::int32_t> entryCols;
  std::vector<double> entryValues;

  SparseBuilder(int rows, int cols) : rows(rows), cols(cols) {}
  void add(int row, int col, double value) {
    entryRows.push_back(row);
    entryCols.push_back(col);
    entryValues.push_back(value);
  }
  // Counting sort by row; the entries of a row keep the order they were added in.
  SparseMatrix build() const;
};

struct SolveReport {
  int iterations = 0;  // completed iterations
  bool converged = false;
  bool operator==(const SolveReport&) const = default;
};

// The iteration cap of solveNormalEquations.
inline constexpr int kSparseSolveMaxIterations = 240;

// The least-squares solution of A·x ≈ b to a relative residual of 1e-4 on the normal equations,
// starting from x. b has A.rows entries, x has A.cols entries (the guess on entry, the result
// on return).
SolveReport solveNormalEquations(const SparseMatrix& a, const std::vector<double>& b, std::vector<double>& x);

}  // namespace kestrune
