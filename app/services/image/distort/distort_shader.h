#pragma once
// The seven distortions of the distort filters, drawn by one fragment program,
// "shaders/distort.frag", over the whole image: every output pixel inside the frame reads the
// source where its mapping sends it (bilinearly, the frame's edges wrapped or repeated), every
// pixel outside the frame is the source's own.
#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/filters/filter_engine_support.h"
#include "app/services/filters/render_distort_options.h"
#include "app/services/image/kernels/kernel_programs.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/distort_kernel.h"

namespace kestrune {

// One distortion; immutable. Its kind code is what the program switches on.
class DistortMapping {
 public:
  virtual ~DistortMapping() = default;
  virtual int kindCode() const = 0;

 protected:
  DistortMapping() = default;
};

class DistortTwirl final : public DistortMapping {
 public:
  explicit DistortTwirl(double angle) : angle(angle) {}
  int kindCode() const override { return 0; }
  const double angle;  // radians
};

class DistortPinch final : public DistortMapping {
 public:
  explicit DistortPinch(double amount) : amount(amount) {}
  int kindCode() const override { return 1; }
  const double amount;
};

class DistortSpherize final : public DistortMapping {
 public:
  DistortSpherize(double amount, SpherizeAxis axis) : amount(amount), axis(axis) {}
  int kindCode() const override { return 2; }
  const double amount;
  const SpherizeAxis axis;
};

class DistortZigZag final : public DistortMapping {
 public:
  DistortZigZag(double amount, double ridges, ZigZagStyle style) : amount(amount), ridges(ridges), style(style) {}
  int kindCode() const override { return 3; }
  const double amount;  // image pixels
  const double ridges;
  const ZigZagStyle style;
};

class DistortPolar final : public DistortMapping {
 public:
  explicit DistortPolar(PolarDirection direction) : direction(direction) {}
  int kindCode() const override { return 4; }
  const PolarDirection direction;
};

class DistortOffsetTable final : public DistortMapping {
 public:
  DistortOffsetTable(std::vector<float> rowOffsets, std::vector<float> columnOffsets)
      : rowOffsets(std::move(rowOffsets)), columnOffsets(std::move(columnOffsets)) {}
  int kindCode() const override { return 5; }
  const std::vector<float> rowOffsets;     // one per frame row
  const std::vector<float> columnOffsets;  // one per frame column
};

class DistortDisplace final : public DistortMapping {
 public:
  DistortDisplace(toolkit::Image map, double horizontalScale, double verticalScale, DisplaceFit fit, double scale)
      : map(std::move(map)), horizontalScale(horizontalScale), verticalScale(verticalScale), fit(fit), scale(scale) {}
  int kindCode() const override { return 6; }
  const toolkit::Image map;  // the caller's; never released here
  const double horizontalScale;  // image pixels
  const double verticalScale;
  const DisplaceFit fit;
  const double scale;  // the input's scale
};

// The four kind parameters of the program's slots 10 to 13.
std::array<double, 4> distortParamsOf(const DistortMapping& mapping);

// The frame used: left and top floored, right and bottom ceiled, each held to the image; the
// empty rectangle (0, 0, 0, 0) when nothing is left.
toolkit::Rect distortFrameFor(const toolkit::Rect& rect, int width, int height);

// The wrapper of "shaders/distort.frag" (loaded once; a failed load is final).
class DistortShader : public KernelShaderWrapper {
 public:
  static DistortShader& instance();

  // The 22 floats of one draw: source size, frame, centre, kind, edges (0 wrap, 1 repeat), the
  // kind parameters, four zeros, the offset table's size and the map's (each the source's when
  // there is none).
  using Floats = std::array<double, toolkit::DistortProgram::kFloatCount>;
  static Floats uniformsFor(toolkit::Offset centre, DistortEdges edges, const toolkit::Rect& frame,
                            const toolkit::Image& source, const toolkit::Image* map, int kind,
                            const std::array<double, 4>& params, const toolkit::Image* table);

  // A shader with those floats and the samplers source, offset table (or source) and map (or
  // source); none while the program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> buildShader(toolkit::Offset centre, DistortEdges edges,
                                                       const toolkit::Rect& frame, const toolkit::Image& source,
                                                       const toolkit::Image* map, int kind,
                                                       const std::array<double, 4>& params,
                                                       const toolkit::Image* table) const;

 private:
  DistortShader();
};

// The source distorted inside `frame` (image pixels, clipped with distortFrameFor), a new image
// of its size owned by the caller; `center` defaults to the clipped frame's centre. An empty
// frame gives a copy. FilterRefusal(kFilterCouldNotStart) when the program cannot be loaded;
// an offset table whose counts are not the frame's rows and columns is an
// std::invalid_argument and nothing is drawn. Neither the source nor a Displace map is
// released; what the run made is, on every path.
QCoro::Task<toolkit::Image> applyDistort(toolkit::Image source, DistortEdges edges, toolkit::Rect frame,
                                         std::shared_ptr<const DistortMapping> mapping,
                                         std::optional<toolkit::Offset> center = std::nullopt);

}  // namespace kestrune
