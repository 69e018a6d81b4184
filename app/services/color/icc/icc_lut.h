#pragma once
// The colour-conversion pipelines of ICC LUT tags ("mft1", "mft2", "mAB ", "mBA "): curves, a
// 3x3 matrix with offsets and a multidimensional colour lookup table, evaluated in double
// precision on values normalised to 0..1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/services/color/icc/icc_curves.h"

namespace kestrune {

// How the PCS side of a LUT encodes Lab: the version 2 16-bit encoding ("mft2") or the
// version 4 one ("mft1", "mAB ", "mBA ").
enum class LutEncoding { legacy16, v4 };

const char* lutEncodingName(LutEncoding encoding);
// "LutEncoding.v4".
std::string toString(LutEncoding encoding);

class IccLut {
 public:
  static constexpr int kMaxChannels = 15;
  // Outputs times the product of the grid sizes, at most, in one table.
  static constexpr std::uint64_t kMaxClutValues = 0x400000;

  struct _Curves {
    std::vector<IccCurve> curves;  // one per channel
  };
  struct _Matrix {
    // e00 e01 e02 e10 e11 e12 e20 e21 e22, then the offsets e03 e13 e23.
    std::array<double, 12> values{};
  };
  struct _Clut {
    _Clut(int inputs, int outputs, std::vector<int> grid, std::vector<double> values);
    // The last input channel varies fastest, its stride being the output count.
    static std::vector<std::size_t> _strides(int outputs, const std::vector<int>& grid);

    int inputChannels;
    int outputChannels;
    std::vector<int> gridPoints;  // each at least 2
    std::vector<double> table;
    std::vector<std::size_t> strides;
  };
  using _Stage = std::variant<_Curves, _Matrix, _Clut>;

  IccLut(int inputs, int outputs, LutEncoding encoding, std::vector<_Stage> stages)
      : inputChannels_(inputs), outputChannels_(outputs), encoding_(encoding), stages_(std::move(stages)) {}

  int inputChannels() const { return inputChannels_; }
  int outputChannels() const { return outputChannels_; }
  LutEncoding encoding() const { return encoding_; }
  const std::vector<_Stage>& stages() const { return stages_; }

  // Reads `inputChannels` values (each clamped to 0..1, NaN as 0) and writes
  // `outputChannels` values.
  void eval(const double* input, double* output) const;

  static void _interp(const _Clut& clut, const double* input, double* output);
  // Tetrahedral interpolation over dimensions d..d + 2 of the table from position `base`.
  static void _tetra(const _Clut& clut, int d, std::size_t base, double* output, double x, double y, double z);
  static void _multilinear(const _Clut& clut, const double* input, double* output);

 private:
  int inputChannels_;
  int outputChannels_;
  LutEncoding encoding_;
  std::vector<_Stage> stages_;
};

// The LUT of the tag at `offset` (`size` bytes) of the profile bytes, or none when the tag is
// of another type or any of its fields is out of bounds. `inputIsXyz`: the LUT's input is the
// PCS in XYZ (the matrix of an "mft1" or "mft2" applies only then).
std::optional<IccLut> readIccLut(std::span<const std::uint8_t> bytes, std::int64_t offset, std::int64_t size,
                                 bool inputIsXyz);

}  // namespace kestrune
