/*
 * Runs the image filters as coroutines that answer a new image and leave most pixel work to worker
 * threads. highPass, unsharpMask and stylize share one path: load the program, build a shader from
 * the image and, for the first two, its blurred version, then shade it through _drawShader; when
 * the program or shader is missing they answer a copy. wave and pinch only supply a point mapping
 * to _meshWarp, which bends a grid of triangles. gaussianBlur, pixelate and _meshWarp refuse
 * images with a side above kMaxSide, and the blurring filters inherit that check from
 * gaussianBlur.
 */
#include "app/imaging/filter_engine.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "app/core/huge_pages.h"
#include "app/core/log.h"
#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/shader_wrappers.h"
#include "toolkit/async/worker.h"
#include "toolkit/canvas/blur_into.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/parallel.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

using toolkit::Image;

// Created on first use, and that initialization is thread-safe by the rules for local statics.
const Log& engineLog() {
  static const Log log("filter_engine");
  return log;
}

// Refuses before anything of that size is allocated.
void refuseOversized(const Image& image) {
  if (image.width() > FilterEngine::kMaxSide || image.height() > FilterEngine::kMaxSide) {
    throw FilterRefusal(kFilterCouldNotRead);
  }
}

// The wrapper's program after a preload; a failing load counts as not loaded.
QCoro::Task<bool> programReady(ShaderWrapper& wrapper) {
  // A failed load does not reach the caller as an exception: whatever happened, isLoaded gives the
  // answer.
  try {
    auto loading = wrapper.preload();
    co_await std::move(loading);
  } catch (...) {
    // Remembered by the wrapper; the operation falls back to a copy.
  }
  co_return wrapper.isLoaded();
}

// Leaves a warning in the log and answers the picture as it was, so a missing program does not
// make the filter fail.
Image fallbackCopy(const char* operation, const ShaderWrapper& wrapper, const Image& image) {
  engineLog().warning(std::string(operation) + ": program " + wrapper.assetName() +
                      " is not available - answered an unchanged copy");
  return FilterEngine::_copy(image);
}

// A picture made into an image on a worker; the picture goes with this frame.
QCoro::Task<Image> render(toolkit::Picture picture, int width, int height) {
  QCoro::Task<Image> drawing = picture.toImage(width, height);
  Image image = co_await std::move(drawing);
  co_return image;
}

// Calls draw at once, before returning, so the callback may capture locals by reference.
template <typename Draw>
toolkit::Picture record(Draw&& draw) {
  toolkit::PictureRecorder recorder;
  {
    // The inner scope destroys the canvas before the recording is ended.
    toolkit::Canvas canvas(recorder);
    draw(canvas);
  }
  return recorder.endRecording();
}

// Two triangles per cell, (c, c + 65, c + 1) and (c + 1, c + 65, c + 66).
const std::vector<std::uint16_t>& meshIndices() {
  // Built once and then only read. The grid has (n + 1) x (n + 1) points, so the 16-bit indices
  // suffice while n is at most 255: 256 x 256 - 1 = 65535.
  static const std::vector<std::uint16_t> indices = [] {
    constexpr int n = FilterEngine::kMeshCells, stride = n + 1;
    std::vector<std::uint16_t> out;
    out.reserve(static_cast<std::size_t>(n) * n * 6);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int c = i * stride + j;
        // c is a cell's top left point and c + stride the one below it. Both triangles share the
        // diagonal from c + 1 to c + stride and run in the same direction.
        for (int k : {c, c + stride, c + 1, c + 1, c + stride, c + stride + 1}) {
          out.push_back(static_cast<std::uint16_t>(k));
        }
      }
    }
    return out;
  }();
  return indices;
}

// Draws the mesh over a w x h image in row bands on the thread pool; each band's canvas holds
// its own rows, so the bands write disjoint bytes. The triangle fill rule makes the bands'
// union exactly the whole draw.
Image drawMesh(const Image& image, const toolkit::Vertices& mesh, int w, int h) {
  // Starts out transparent, because a bent mesh may leave pixels uncovered and srcOver blends with
  // what is already there.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4, 0);
  toolkit::Paint paint;
  paint.isAntiAlias = true;
  paint.blendMode = toolkit::BlendMode::srcOver;
  paint.filterQuality = toolkit::FilterQuality::low;
  // The mesh's texture coordinates are already image pixels, so the shader needs no transform of
  // its own.
  paint.shader = toolkit::Shader::image(image, toolkit::TileMode::clamp, toolkit::TileMode::clamp,
                                        FilterEngine::_identityMatrix(), toolkit::FilterQuality::low);
  toolkit::parallelFor(h, 16, [&](int y0, int y1) {
    // Wraps the band's rows inside bytes without copying, so the buffer must neither move nor go
    // away while bands are drawing.
    QImage band(bytes.data() + static_cast<std::size_t>(y0) * w * 4, w, y1 - y0, w * 4,
                QImage::Format_RGBA8888_Premultiplied);
    toolkit::Canvas canvas(band);
    // Moves the mesh up so that its row y0 lands on the band's first row; a band starting at 32
    // draws image row 32 at its own row 0.
    canvas.translate(0, -y0);
    canvas.drawVertices(mesh, toolkit::BlendMode::srcOver, paint);
  });
  return Image::fromPremultiplied(w, h, std::move(bytes));
}

}  // namespace

const toolkit::Matrix4& FilterEngine::_identityMatrix() {
  static const toolkit::Matrix4 identity = toolkit::Matrix4::identity();
  return identity;
}

// Draws the image unscaled at the origin of a new one of the same size, without suspending. The
// filters use it both for settings too weak to matter and for missing programs.
Image FilterEngine::_copy(const Image& image) {
  return toolkit::drawToImageSync(image.width(), image.height(),
                                  [&](toolkit::Canvas& canvas) { canvas.drawImage(image, {0, 0}, toolkit::Paint()); });
}

// The worker's lambda takes over the shader pointer, which keeps the shader alive until the
// shading is done.
QCoro::Task<Image> FilterEngine::_drawShader(std::shared_ptr<toolkit::FragmentShader> shader, int width, int height) {
  // The whole of a new, clear image filled with the shader untransformed is the shader's own
  // pixels (a source over a clear pixel is the source): they are shaded straight into the image,
  // in bands, with no picture or layer between.
  QCoro::Task<Image> drawing = toolkit::runOnWorker("shader draw", [shader = std::move(shader), width, height] {
    return Image::fromFreshPixels(width, height, [&](std::uint8_t* rgba) {
      shader->shade(QRect(0, 0, width, height), QTransform(), rgba, width * 4);
    });
  });
  Image image = co_await std::move(drawing);
  co_return image;
}

QCoro::Task<Image> FilterEngine::gaussianBlur(Image image, double sigma) {
  // Comes before the size check, so an oversized image is refused only when it would really be
  // blurred.
  if (sigma <= 0.01) co_return _copy(image);
  refuseOversized(image);
  if (image.isNull() || !image.premultipliedData()) co_return Image();
  // What drawing the image through a blur filter gives (the clamped edges lie on the image's
  // own), written straight from the image's rows into the result: no layer, no copies.
  QCoro::Task<Image> blurring = toolkit::runOnWorker("gaussian blur", [image, sigma] {
    const int w = image.width(), h = image.height();
    // The blur writes every row of the target: its store needs no clearing.
    auto bytes = hugePageBytesToFill(image.byteCount());
    // Source and target only wrap memory. The image captured by value keeps the source pixels
    // alive, and bytes must stay in place until the blur has returned.
    const QImage source(image.premultipliedData(), w, h, qsizetype(w) * 4, QImage::Format_RGBA8888_Premultiplied);
    QImage target(bytes.get(), w, h, qsizetype(w) * 4, QImage::Format_RGBA8888_Premultiplied);
    toolkit::gaussianBlur(source, target, sigma, sigma, toolkit::TileMode::clamp);
    // Hands the buffer over to the result; target still points into it and must not be used after
    // this.
    return Image::fromFilledBytes(w, h, std::move(bytes));
  });
  Image blurred = co_await std::move(blurring);
  co_return blurred;
}

// The program is checked before the blur, so no blur is computed for a filter that can only answer
// a copy. The radius serves directly as the blur's sigma.
QCoro::Task<Image> FilterEngine::highPass(Image image, double radius) {
  if (radius <= 0.01) co_return _copy(image);
  HighPassShader& program = HighPassShader::instance();
  const bool ready = co_await programReady(program);
  if (!ready) co_return fallbackCopy("highPass", program, image);
  QCoro::Task<Image> blurring = gaussianBlur(image, radius);
  Image blurred = co_await std::move(blurring);
  auto shader = program.buildShader(blurred, toolkit::Size(image.width(), image.height()), image);
  // Building the shader can fail even with the program loaded, and then gets the same fallback.
  if (!shader) co_return fallbackCopy("highPass", program, image);
  QCoro::Task<Image> drawing = _drawShader(std::move(shader), image.width(), image.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> FilterEngine::unsharpMask(Image image, double amount, double radius, double threshold) {
  if (amount <= 0.001) co_return _copy(image);
  UnsharpMaskShader& program = UnsharpMaskShader::instance();
  const bool ready = co_await programReady(program);
  if (!ready) co_return fallbackCopy("unsharpMask", program, image);
  QCoro::Task<Image> blurring = gaussianBlur(image, radius);
  Image blurred = co_await std::move(blurring);
  // Brings the threshold from a scale of 0 .. 255 to 0 .. 1: 51 becomes 0.2.
  auto shader = program.buildShader(blurred, toolkit::Size(image.width(), image.height()), image, amount,
                                    threshold / 255.0, 0);
  if (!shader) co_return fallbackCopy("unsharpMask", program, image);
  QCoro::Task<Image> drawing = _drawShader(std::move(shader), image.width(), image.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

// Needs no blurred picture and has no shortcut for small amounts, so the program runs for every
// amount.
QCoro::Task<Image> FilterEngine::stylize(Image image, bool emboss, double amount) {
  StylizeShader& program = StylizeShader::instance();
  const bool ready = co_await programReady(program);
  if (!ready) co_return fallbackCopy("stylize", program, image);
  auto shader = program.buildShader(toolkit::Size(image.width(), image.height()), image,
                                    emboss ? StylizeShader::Mode::emboss : StylizeShader::Mode::findEdges, amount);
  if (!shader) co_return fallbackCopy("stylize", program, image);
  QCoro::Task<Image> drawing = _drawShader(std::move(shader), image.width(), image.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

// Shifts grid points vertically by a sine of their x. With amplitude 10 and wavelength 100, a
// point at x = 25 moves by sin(pi / 2) x 10 = 10 pixels.
QCoro::Task<Image> FilterEngine::wave(Image image, double amplitude, double wavelength) {
  // The floor of 1 keeps the division in the mapping away from zero.
  const double length = std::max(wavelength, 1.0);
  QCoro::Task<Image> warping = _meshWarp(std::move(image), [amplitude, length](double x, double y, double, double) {
    return toolkit::Offset(x, y + std::sin(x / length * 2 * std::numbers::pi) * amplitude);
  });
  Image out = co_await std::move(warping);
  co_return out;
}

// Moves points along the line to the centre, from distance d to r x (d / r)^(1 - amount). With
// amount 0.5, r = 100 and d = 25 that is 100 x 0.5 = 50, outwards; a negative amount pulls
// inwards.
QCoro::Task<Image> FilterEngine::pinch(Image image, double amount) {
  QCoro::Task<Image> warping = _meshWarp(std::move(image), [amount](double x, double y, double w, double h) {
    const double cx = w / 2, cy = h / 2, r = std::min(cx, cy);
    const double d = std::hypot(x - cx, y - cy);
    // The centre has no direction and would divide by zero. Points from r outwards stay put, and
    // since m is 1 at d = r the two regions meet without a jump.
    if (d < 0.001 || d >= r) return toolkit::Offset(x, y);
    const double m = std::pow(d / r, 1 - amount);
    const double k = m * r / d;
    return toolkit::Offset(cx + (x - cx) * k, cy + (y - cy) * k);
  });
  Image out = co_await std::move(warping);
  co_return out;
}

// Shrinks the image to about one pixel per cell, then enlarges that small image without filtering,
// which leaves flat blocks with hard edges.
QCoro::Task<Image> FilterEngine::pixelate(Image image, double cell) {
  if (cell <= 1) co_return _copy(image);
  refuseOversized(image);
  const int w = image.width(), h = image.height();
  if (image.isNull()) co_return Image();
  // Rounds up, so a width of 100 with cells of 8 gives 13 columns, each 100 / 13 = 7.7 pixels
  // wide: the blocks fill the image evenly instead of leaving a cut one at the edge.
  const int a = std::max(1, static_cast<int>(std::ceil(w / cell)));
  const int b = std::max(1, static_cast<int>(std::ceil(h / cell)));
  Image small = toolkit::drawToImageSync(a, b, [&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::low;
    canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, w, h), toolkit::Rect::fromLTWH(0, 0, a, b), paint);
  });
  toolkit::Picture picture = record([&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::none;
    canvas.drawImageRect(small, toolkit::Rect::fromLTWH(0, 0, a, b), toolkit::Rect::fromLTWH(0, 0, w, h), paint);
  });
  small = Image();  // the recording holds it until the picture goes
  QCoro::Task<Image> drawing = render(std::move(picture), w, h);
  Image out = co_await std::move(drawing);
  co_return out;
}

// Each grid point keeps its regular place as texture coordinate and gets the mapped place as
// position, so the picture moves with the points. The mapping is evaluated at grid points only,
// and the triangles interpolate between them.
QCoro::Task<Image> FilterEngine::_meshWarp(Image image, PointMapping mapping) {
  refuseOversized(image);
  const int w = image.width(), h = image.height();
  if (image.isNull()) co_return Image();
  constexpr int n = kMeshCells, stride = n + 1;
  toolkit::Vertices mesh;
  mesh.mode = toolkit::VertexMode::triangles;
  mesh.positions.reserve(static_cast<std::size_t>(stride) * stride);
  mesh.textureCoordinates.reserve(mesh.positions.capacity());
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      // Dividing before scaling makes the last point of a row fall exactly on w, and the last row
      // on h.
      const double x = static_cast<double>(j) / n * w, y = static_cast<double>(i) / n * h;
      mesh.textureCoordinates.emplace_back(x, y);
      // Points are added row by row, the order in which meshIndices numbers them as i * stride +
      // j.
      mesh.positions.push_back(mapping(x, y, w, h));
    }
  }
  mesh.indices = meshIndices();
  // The mapping has done its work by now, so the worker needs only the image and the mesh. w and h
  // were read before the image is moved away.
  QCoro::Task<Image> drawing = toolkit::runOnWorker(
      "mesh warp", [image = std::move(image), mesh = std::move(mesh), w, h] { return drawMesh(image, mesh, w, h); });
  Image out = co_await std::move(drawing);
  co_return out;
}

}  // namespace kestrune
