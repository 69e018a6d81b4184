#pragma once
// The blobs generator: soft-edged discs in palette colours scattered at random over an opaque
// background, drawn in a fixed order from the seed (1 stands for 0).
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

struct BlobsParams final : GeneratorParams {
  std::vector<std::int64_t> colors{0xFFFF6CAB, 0xFF7366FF, 0xFFA8FF78, 0xFF00C9FF};  // used in turn; alpha ignored
  std::int64_t bgColor = 0xFF11121A;  // alpha ignored: the background is opaque
  std::int64_t count = 5;             // 2..12
  double size = 0.45;                 // base radius as a fraction of the longer side, 0.05..1
  double softness = 0.85;             // share of the radius that is a soft edge, 0..1

  struct Changes {
    std::optional<std::vector<std::int64_t>> colors{};
    std::optional<std::int64_t> bgColor{};
    std::optional<std::int64_t> count{};
    std::optional<double> size{};
    std::optional<double> softness{};
  };
  BlobsParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<BlobsParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "BlobsParams"; }
  bool operator==(const BlobsParams& o) const {
    return std::tie(colors, bgColor, count, size, softness) ==
           std::tie(o.colors, o.bgColor, o.count, o.size, o.softness);
  }
};

class BlobsGenerator final : public Generator {
 public:
  // A side of 0 gives no bytes. A size or softness that is not a number draws at its upper
  // bound.
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
