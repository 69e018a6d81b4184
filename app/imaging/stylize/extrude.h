#pragma once
// Extrude: the image divided into the square cells of a grid anchored at the content, every cell
// that holds a visible pixel redrawn as a block or a pyramid pushed out toward the viewer from
// the centre of the content. Cells are drawn far to near after one sort; a block shows the
// cell's own pixels (magnified) or its mean colour on its front and shaded mean-colour sides, a
// pyramid four shaded triangles. Whatever no block or pyramid covers keeps the input pixels.
// Faces are filled by spans without anti-aliasing straight into the bytes; the whole image runs
// in one background job.
#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "app/imaging/kernels/cell_grid.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class ExtrudeType { blocks, pyramids };
// "ExtrudeType." + the value's name.
std::string toString(ExtrudeType value);

struct ExtrudeRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// Every length in pixels of the filter input image (which may be padded around the content).
struct ExtrudeSetup {
  CellGrid grid;               // anchored at the content origin
  double centerX = 0;          // the content's centre
  double centerY = 0;
  double halfDiagonal = 1;     // of the content, at least 1
  ExtrudeRect contentRect;
  double depth = 0;
  ExtrudeType type = ExtrudeType::blocks;
  bool levelDepth = false;     // heights from brightness rather than random
  bool solidFront = false;     // block fronts in the mean colour rather than the cell's pixels
  bool maskIncomplete = false; // only cells wholly inside the content are drawn
  std::int64_t seed = 0;
};

struct ExtrudePoint {
  double x = 0;
  double y = 0;
};

// The drawing target of one run: its bytes, RGBA8 premultiplied.
class _Raster {
 public:
  // Called once per covered row with an inclusive column range.
  using SpanFiller = std::function<void(int row, int fromColumn, int toColumn)>;

  _Raster(Bytes bytes, int width, int height) : bytes(std::move(bytes)), width(width), height(height) {}

  // Scan-converts a convex polygon, pixel centres at +0.5: a pixel is covered when its centre
  // lies between the smallest crossing of its row (included) and the largest (excluded). A
  // polygon with a point that is not finite covers nothing.
  void fillSpans(const std::vector<ExtrudePoint>& points, const SpanFiller& fill) const;
  // Writes `colour` (R, G, B, A) to every pixel of the span.
  SpanFiller fillSolid(std::array<std::uint8_t, 4> colour);
  // Copies to every pixel (x, y) of the span the source pixel at column
  // clamp(floor(centerX + (x + 0.5 - centerX) x inverseScale), 0, width - 1) and the row likewise.
  // `source` is read, never the raster; it must outlive the filler.
  SpanFiller fillSampled(const Bytes& source, double centerX, double centerY, double inverseScale);

  Bytes bytes;
  int width = 0;
  int height = 0;
};

// A new byte list of the same length with the cells drawn. FilterRefusal(kFilterCouldNotRead)
// when a value of the setup is not finite or the cells of the image cannot be numbered (an
// origin too far away). The input is never written.
Bytes extrudeRgba(const Bytes& bytes, int width, int height, const ExtrudeSetup& setup);

// extrudeRgba on one background job, with a cancel check before and after it.
// FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read or the setup cannot be used;
// FilterCancelledSignal.
QCoro::Task<toolkit::Image> extrude(toolkit::Image image, FilterRunContext context, ExtrudeSetup setup);

}  // namespace kestrune
