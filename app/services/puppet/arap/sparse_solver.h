#pragma once
// Sparse least-squares: compressed-row matrices and Jacobi-preconditioned conjugate gradients
// on the normal equations AᵀA·x = Aᵀb, evaluated with products by A and Aᵀ so that AᵀA is
// never formed. The solve works in place on the caller's vector, stops after 240 iterations and
// never throws: on trouble x holds the last iterate that stayed finite.
#include <cstdint>
#include <vector>

namespace kestrune {

struct SparseMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<std::int32_t> rowStart;  // rows + 1; row r's entries are [rowStart[r], rowStart[r + 1])
  std::vector<std::int32_t> colIndex;  // per stored entry
  std::vector<double> values;          // per stored entry

  std::size_t entryCount() const { return values.size(); }
  // The diagonal of AᵀA: every stored value squared, summed per column.
  std::vector<double> normalDiagonal() const;
  // out += Aᵀy over the rows whose y is not zero (NaN counts as not zero); out has cols entries.
  void multiplyTransposed(const std::vector<double>& y, std::vector<double>& out) const;
  // out = A·x (out has rows entries), every row summed.
  void multiply(const std::vector<double>& x, std::vector<double>& out) const;
};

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
