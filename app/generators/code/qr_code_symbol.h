#pragma once
// The styled QR code: data and an error-correction level in, a module matrix from the QR
// encoder, and geometry out, with module shapes, finder frames and balls, a module scale, a
// quiet zone and an optional clearance in the centre.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/generators/code/code_symbol.h"
#include "app/generators/code/qr_matrix.h"

namespace kestrune {

enum class QrModuleShape { square, rounded, dot, diamond, barVertical, barHorizontal, fluid };
enum class QrFinderFrame { square, rounded, circle, leaf };
enum class QrFinderBall { square, rounded, circle, diamond };
enum class QrClearance { none, square, rounded, circle };

// The values with their names, in declaration order.
const std::vector<EnumChoice<QrEcc>>& qrEccChoices();
const std::vector<EnumChoice<QrModuleShape>>& qrModuleShapeChoices();
const std::vector<EnumChoice<QrFinderFrame>>& qrFinderFrameChoices();
const std::vector<EnumChoice<QrFinderBall>>& qrFinderBallChoices();
const std::vector<EnumChoice<QrClearance>>& qrClearanceChoices();

// The data of the default QR code: the product's web address.
const std::string& qrDefaultData();

class QrCodeSymbol final : public CodeSymbol {
 public:
  std::string data = qrDefaultData();  // encoded as it is, not trimmed
  QrEcc ecc = QrEcc::m;
  QrModuleShape moduleShape = QrModuleShape::square;
  QrFinderFrame finderFrame = QrFinderFrame::square;
  QrFinderBall finderBall = QrFinderBall::square;
  double moduleScale = 1.0;         // laid out clamped to 0.2..1
  std::int64_t quietZone = 4;       // modules; laid out clamped to 0..16
  QrClearance clearanceShape = QrClearance::none;
  double clearanceSize = 0.2;       // of the symbol's side; laid out clamped to 0..0.6

  struct Changes {
    std::optional<std::string> data{};
    std::optional<QrEcc> ecc{};
    std::optional<QrModuleShape> moduleShape{};
    std::optional<QrFinderFrame> finderFrame{};
    std::optional<QrFinderBall> finderBall{};
    std::optional<double> moduleScale{};
    std::optional<std::int64_t> quietZone{};
    std::optional<QrClearance> clearanceShape{};
    std::optional<double> clearanceSize{};
  };
  QrCodeSymbol copyWith(const Changes& changes) const;

  // The schema "qr" with its nine fields; no ranges (values are stored as given).
  static const BoundParamsSchema<QrCodeSymbol, CodeSymbol>& qrSchema();
  const RecordSchema<CodeSymbol>& schema() const override { return qrSchema(); }

  // The matrix of the data at the level; none when it cannot be encoded.
  std::optional<QrMatrix> matrix() const;
  std::int64_t effectiveQuietZone() const;
  double effectiveModuleScale() const;

  CodeGeometry geometryFor(toolkit::Size size) const override;
  // The matrix's side plus twice the effective quiet zone.
  std::optional<long long> modulesAcross() const override;
  CodeSpanAxis spanAxis() const override { return CodeSpanAxis::square; }

  bool operator==(const QrCodeSymbol& other) const;
};

}  // namespace kestrune
