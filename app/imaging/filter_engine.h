#pragma once
// A small set of image operations on the 2D canvas and the fragment programs: Gaussian blur,
// high pass, unsharp mask, stylize, wave, pinch and pixelate. Every operation answers a new
// image of the input's size that the caller owns; the input stays the caller's.
//
// A program that cannot be loaded or built makes its operation answer a copy of the input (the
// specs that need the program refuse earlier, in their readiness check); each such fallback is
// logged once with the operation and the program. Warps, pixelate and the blur refuse an image
// above kMaxSide pixels a side before allocating anything.
#include <QCoroTask>

#include <functional>
#include <memory>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {

class FilterEngine {
 public:
  static constexpr int kMaxSide = 16384;
  static constexpr int kMeshCells = 64;  // the warp mesh: 64 x 64 cells, 65 x 65 vertices

  // (x, y, width, height) -> where the image point (x, y) is drawn.
  using PointMapping = std::function<toolkit::Offset(double x, double y, double width, double height)>;

  // sigma <= 0.01: a copy; else the canvas's Gaussian blur, clamped edges, high quality.
  static QCoro::Task<toolkit::Image> gaussianBlur(toolkit::Image image, double sigma);
  // The detail above the image blurred with sigma = radius; radius <= 0.01: a copy.
  static QCoro::Task<toolkit::Image> highPass(toolkit::Image image, double radius);
  // amount as a fraction, threshold in levels 0..255; amount <= 0.001: a copy.
  static QCoro::Task<toolkit::Image> unsharpMask(toolkit::Image image, double amount, double radius,
                                                 double threshold);
  // Emboss, or find edges; amount as a fraction.
  static QCoro::Task<toolkit::Image> stylize(toolkit::Image image, bool emboss, double amount);
  // (x, y) -> (x, y + sin(x / wavelength x 2 pi) x amplitude); a wavelength below 1 counts as 1.
  static QCoro::Task<toolkit::Image> wave(toolkit::Image image, double amplitude, double wavelength);
  // Inside the disc of radius min(w, h) / 2 about the centre, a point at relative distance
  // d / r goes to (d / r)^(1 - amount); the disc's edge and everything outside stay.
  static QCoro::Task<toolkit::Image> pinch(toolkit::Image image, double amount);
  // Cells of about `cell` pixels: drawn down with bilinear filtering, up with none; cell <= 1:
  // a copy.
  static QCoro::Task<toolkit::Image> pixelate(toolkit::Image image, double cell);

  // The image drawn through a 65 x 65-vertex mesh whose vertex (i, j) shows the image point
  // (j / 64 x w, i / 64 x h) and is placed at its mapping; uncovered areas stay transparent.
  static QCoro::Task<toolkit::Image> _meshWarp(toolkit::Image image, PointMapping mapping);
  // (0, 0, w, h) filled with the shader into a new image.
  static QCoro::Task<toolkit::Image> _drawShader(std::shared_ptr<toolkit::FragmentShader> shader, int width,
                                                 int height);
  // The image drawn at the origin into a new image, at once.
  static toolkit::Image _copy(const toolkit::Image& image);
  // The matrix through which the warps sample their image.
  static const toolkit::Matrix4& _identityMatrix();
};

}  // namespace kestrune
