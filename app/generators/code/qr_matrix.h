#pragma once
// QR module matrices from the QR encoder, with a process-wide memo of encoding results.
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune {

// Error-correction levels, lowest first.
enum class QrEcc { l, m, q, h };

enum class QrEncodeFailure { empty, tooLong, malformed };

struct QrMatrix {
  int size = 0;                // modules per side
  std::vector<bool> modules;   // size x size, row by row; true is dark

  bool dark(int row, int column) const { return modules[static_cast<std::size_t>(row) * size + column]; }
  // The top-left, top-right and bottom-left corners of the three 7 x 7 finder patterns, as
  // (row, column).
  std::vector<std::pair<int, int>> finderOrigins() const { return {{0, 0}, {0, size - 7}, {size - 7, 0}}; }
  bool isInFinder(int row, int column) const;
  bool operator==(const QrMatrix&) const = default;
};

struct QrEncodeOk {
  QrMatrix matrix;
};
struct QrEncodeError {
  QrEncodeFailure failure;
};
using QrEncodeResult = std::variant<QrEncodeOk, QrEncodeError>;

// The most bytes any QR version holds; longer data is too long without asking the encoder.
inline constexpr std::size_t kQrMaxDataBytes = 7089;
// Entries the memo keeps, the oldest stored going first.
inline constexpr std::size_t kQrMemoEntries = 64;

// The matrix of the data as 8-bit bytes at the level, the encoder choosing the version. Empty
// data fails as `empty` and data longer than any version holds as `tooLong`, neither memoised;
// other results are memoised under the level and the data (a hit leaves its entry in place).
// Safe to call from any thread.
QrEncodeResult encodeQr(const std::string& data, QrEcc ecc);

// The memo's keys, oldest first, for tests.
std::vector<std::string> qrMemoKeysForTesting();

}  // namespace kestrune
