/*
 * Runs one distortion of an image as a single full-image draw of a shared shader program.
 * applyDistort waits for the program to load, clips the requested rectangle to a frame of whole
 * pixels, turns per-row and per-column offsets into a texture if the mapping carries them, then
 * records one rectangle and rasterises it. The mapping object is flattened on the way into a kind
 * code, four numbers and up to two extra images. The uniform list and the sampler list are built
 * separately and must agree on which image stands in when a table or map is absent.
 */
#include "app/services/image/distort/distort_shader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/services/image/distort/offset_tables.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/distort_kernel.h"

namespace kestrune {

namespace {

// Rounds to a whole number so that error text reads 512, where std::to_string on the double would
// give 512.000000.
std::string whole(double v) { return std::to_string(std::llround(v)); }

}  // namespace

// The position of each value is its meaning to the program, so reordering an entry here changes
// the drawing without any compile error. Enums travel as their integer values, which ties their
// numbering to the shader too.
std::array<double, 4> distortParamsOf(const DistortMapping& mapping) {
  if (const auto* m = dynamic_cast<const DistortTwirl*>(&mapping)) return {m->angle, 0, 0, 0};
  if (const auto* m = dynamic_cast<const DistortPinch*>(&mapping)) return {std::clamp(m->amount, -1.0, 1.0), 0, 0, 0};
  if (const auto* m = dynamic_cast<const DistortSpherize*>(&mapping)) {
    return {std::clamp(m->amount, -1.0, 1.0), double(static_cast<int>(m->axis)), 0, 0};
  }
  if (const auto* m = dynamic_cast<const DistortZigZag*>(&mapping)) {
    return {m->amount, m->ridges, double(static_cast<int>(m->style)), 0};
  }
  if (const auto* m = dynamic_cast<const DistortPolar*>(&mapping)) return {double(static_cast<int>(m->direction)), 0, 0, 0};
  if (const auto* m = dynamic_cast<const DistortDisplace*>(&mapping)) {
    // A scale of zero or below is sent as 1.
    return {m->horizontalScale, m->verticalScale, double(static_cast<int>(m->fit)), m->scale > 0 ? m->scale : 1.0};
  }
  // Offset tables end up here: their data travels as a texture, so they need no parameters.
  return {0, 0, 0, 0};
}

// For a 100 x 80 image, the rectangle (10.4, -3, 50.2, 900) becomes (10, 0, 51, 80): rounding
// outwards keeps partly covered pixels, and clamping then cuts to the image.
toolkit::Rect distortFrameFor(const toolkit::Rect& rect, int width, int height) {
  // Not-a-number edges count as the image's own edges.
  auto held = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  const double left = held(std::floor(rect.left), 0, width), right = held(std::ceil(rect.right), 0, width);
  const double top = held(std::floor(rect.top), 0, height), bottom = held(std::ceil(rect.bottom), 0, height);
  // A rectangle wholly outside collapses here: on a width of 100, edges 120 and 150 both clamp to
  // 100, leaving no columns.
  if (right <= left || bottom <= top) return toolkit::Rect::fromLTRB(0, 0, 0, 0);
  return toolkit::Rect::fromLTRB(left, top, right, bottom);
}

// Built on the first call and kept for the life of the process, so every run shares one loaded
// program.
DistortShader& DistortShader::instance() {
  static DistortShader shader;
  return shader;
}

DistortShader::DistortShader()
    : KernelShaderWrapper(*kernelProgramFor(toolkit::DistortProgram::kAsset), &toolkit::registerDistortKernel) {}

DistortShader::Floats DistortShader::uniformsFor(toolkit::Offset centre, DistortEdges edges,
                                                  const toolkit::Rect& frame, const toolkit::Image& source,
                                                  const toolkit::Image* map, int kind,
                                                  const std::array<double, 4>& params, const toolkit::Image* table) {
  // These fallbacks must match the samplers chosen in buildShader, since the sizes sent at the end
  // describe the images bound there.
  const toolkit::Image& t = table ? *table : source;
  const toolkit::Image& m = map ? *map : source;
  // Order is the contract with the program: slots 0 to 9 hold geometry, kind and edge mode, 10 to
  // 13 the parameters, 14 to 17 zeros, 18 to 21 the table and map sizes.
  return {double(source.width()),
          double(source.height()),
          frame.left,
          frame.top,
          frame.right,
          frame.bottom,
          centre.dx,
          centre.dy,
          double(kind),
          edges == DistortEdges::repeat ? 1.0 : 0.0,
          params[0],
          params[1],
          params[2],
          params[3],
          0,
          0,
          0,
          0,
          double(t.width()),
          double(t.height()),
          double(m.width()),
          double(m.height())};
}

std::shared_ptr<toolkit::FragmentShader> DistortShader::buildShader(toolkit::Offset centre, DistortEdges edges,
                                                                    const toolkit::Rect& frame,
                                                                    const toolkit::Image& source,
                                                                    const toolkit::Image* map, int kind,
                                                                    const std::array<double, 4>& params,
                                                                    const toolkit::Image* table) const {
  const Floats floats = uniformsFor(centre, edges, frame, source, map, kind, params, table);
  // The kernel reads exact texels and interpolates itself; the table is read by texel.
  const std::array<KernelSampler, 3> samplers = {
      KernelSampler{source, toolkit::SamplerFilter::linear},
      KernelSampler{table ? *table : source, toolkit::SamplerFilter::nearest},
      KernelSampler{map ? *map : source, toolkit::SamplerFilter::linear}};
  return build(floats, samplers);
}

// Arguments are taken by value so that they live in the coroutine's own state across each
// suspension; references could dangle once the caller moves on.
QCoro::Task<toolkit::Image> applyDistort(toolkit::Image source, DistortEdges edges, toolkit::Rect rect,
                                         std::shared_ptr<const DistortMapping> mapping,
                                         std::optional<toolkit::Offset> center) {
  if (!mapping) throw std::invalid_argument("applyDistort: no mapping");
  DistortShader& program = DistortShader::instance();
  QCoro::Task<void> ready =
      ensureShaderReady([&program] { return program.isLoaded(); }, [&program] { return program.preload(); });
  co_await std::move(ready);
  const int width = source.width(), height = source.height();
  const toolkit::Rect frame = distortFrameFor(rect, width, height);
  // This exit comes before the table check, so an offset table of any size is accepted when the
  // frame is empty.
  if (frame.isEmpty()) {
    QCoro::Task<toolkit::Image> copying = copyImage(source);
    toolkit::Image copy = co_await std::move(copying);
    co_return copy;
  }
  // Images, the shader and the picture are handles of this frame: each goes when it ends, on
  // success or failure.
  std::optional<toolkit::Image> table;
  if (const auto* offsets = dynamic_cast<const DistortOffsetTable*>(mapping.get())) {
    const std::int64_t rows = std::llround(frame.height()), columns = std::llround(frame.width());
    // Counts are compared with the clipped frame, not the requested rectangle: a request 300 rows
    // tall on an image of 200 needs 200 row offsets.
    if (static_cast<std::int64_t>(offsets->rowOffsets.size()) != rows ||
        static_cast<std::int64_t>(offsets->columnOffsets.size()) != columns) {
      throw std::invalid_argument("offset table is " + std::to_string(offsets->rowOffsets.size()) + " rows x " +
                                  std::to_string(offsets->columnOffsets.size()) + " columns, the frame is " +
                                  whole(frame.height()) + " x " + whole(frame.width()));
    }
    QCoro::Task<toolkit::Image> building = buildOffsetTable(offsets->rowOffsets, offsets->columnOffsets);
    table = co_await std::move(building);
  }
  const auto* displace = dynamic_cast<const DistortDisplace*>(mapping.get());
  // The default comes from the clipped frame: a request from 0 to 300 on a width of 200 is centred
  // at 100, not 150.
  const toolkit::Offset centre = center.value_or(frame.center());
  // Declared outside the block because it must outlive the recording objects, which are destroyed
  // before the coroutine suspends to rasterise.
  toolkit::Picture picture;
  {
    std::shared_ptr<toolkit::FragmentShader> shader =
        program.buildShader(centre, edges, frame, source, displace ? &displace->map : nullptr, mapping->kindCode(),
                            distortParamsOf(*mapping), table ? &*table : nullptr);
    if (!shader) throw FilterRefusal(kFilterCouldNotStart);
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder);
    toolkit::Paint paint;
    paint.shader = toolkit::Shader::custom(std::move(shader));
    // Covers the whole image, not just the frame, because the program also has to write the
    // untouched pixels outside it into the new image.
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, width, height), paint);
    picture = recorder.endRecording();
  }
  QCoro::Task<toolkit::Image> drawing = picture.toImage(width, height);
  toolkit::Image result = co_await std::move(drawing);
  co_return result;
}

}  // namespace kestrune
