#pragma once
// The kernels that the pixelate, render, other, distort and stylize families hand their runs to,
// each behind one replaceable function. A run calls the kernel through familyKernels(), which
// holds the real kernels; a test swaps one entry to see the arguments a run passes and puts the
// table back afterwards.
#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/generators/generator.h"
#include "app/imaging/distort/distort_shader.h"
#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/filters/render_distort_options.h"
#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/other/custom_kernel.h"
#include "app/imaging/other/hsb_hsl.h"
#include "app/imaging/other/min_max.h"
#include "app/imaging/other/offset.h"
#include "app/imaging/pixelate/mezzotint.h"
#include "app/imaging/render/render_filters.h"
#include "app/imaging/stylize/diffuse.h"
#include "app/imaging/stylize/extrude.h"
#include "app/imaging/stylize/oil_paint.h"
#include "app/imaging/stylize/tiles.h"
#include "app/imaging/stylize/wind.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

struct FamilyKernels {
  template <typename... Args>
  using Kernel = std::function<QCoro::Task<toolkit::Image>(Args...)>;
  using Image = toolkit::Image;

  // Pixelate.
  Kernel<Image, std::array<double, 3>, FilterRunContext, double, double, double> colorHalftone;
  Kernel<Image, CellGrid, FilterRunContext, std::int64_t> crystallize;
  Kernel<Image, int, FilterRunContext> facet;
  Kernel<Image, int, FilterRunContext> fragment;
  Kernel<Image, FilterRunContext, std::int64_t, MezzotintType, double, double, double> mezzotint;
  Kernel<Image, CellGrid, FilterRunContext> mosaic;
  Kernel<Image, CellGrid, std::uint32_t, FilterRunContext, std::int64_t> pointillize;
  // Render.
  Kernel<Image, RenderComposite, RenderRegion, GeneratorParamsPtr, FilterRunContext, std::int64_t> renderFilterImage;
  // Other.
  Kernel<Image, CustomWeights, int, FilterRunContext, int> customKernel;
  Kernel<Image, double> highPass;
  Kernel<Image, HsbHslMode, HsbHslMode, FilterRunContext> hsbHsl;
  Kernel<Image, MinMaxOp, bool, FilterRunContext, double> minMax;
  Kernel<Image, int, int, OffsetRegion, FilterRunContext, OffsetUndefined> offsetImage;
  // Distort, and the displacement maps of the map store.
  Kernel<Image, DistortEdges, toolkit::Rect, std::shared_ptr<const DistortMapping>, std::optional<toolkit::Offset>>
      applyDistort;
  std::function<QCoro::Task<std::optional<Image>>(std::string sha)> mapImageOf;
  // Stylize.
  Kernel<Image, DiffuseMode, std::int64_t, std::int64_t, FilterRunContext, std::int64_t> diffuse;
  Kernel<Image, FilterRunContext, double, double, double> emboss;
  Kernel<Image, FilterRunContext, ExtrudeSetup> extrude;
  Kernel<Image, FilterRunContext> findEdges;
  Kernel<Image, OilPaintParams, FilterRunContext> oilPaint;
  Kernel<Image, FilterRunContext> solarize;
  Kernel<Image, std::uint32_t, TilesFill, CellGrid, FilterRunContext, std::int64_t, double> tiles;
  Kernel<Image, int, FilterRunContext, bool> traceContour;
  Kernel<Image, bool, WindMethod, std::int64_t, std::int64_t, FilterRunContext, double, std::int64_t> wind;

  // Every entry the real kernel.
  static FamilyKernels real();
};

// The table the runs call through; UI thread only.
FamilyKernels& familyKernels();

}  // namespace kestrune
