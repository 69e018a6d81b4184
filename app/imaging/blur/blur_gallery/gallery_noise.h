#pragma once
// The grain the Blur Gallery adds over the areas it blurs: every pixel gets noise in proportion to
// how strongly the pins blur it there (galleryNoiseWeight), on one background worker over the
// image's bytes. The noise is a seeded hash of the pixel's position relative to the layer content,
// so it is the same on every run and moves with the content whatever the padding.
#include <QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/imaging/blur/blur_gallery/gallery_geometry.h"
#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class GalleryNoiseType { uniform, gaussian, grain };

// "GalleryNoiseType.uniform" ...
std::string toString(GalleryNoiseType type);

// The worker's input; it owns its copy of everything.
struct GalleryNoiseArgs {
  Bytes bytes;  // premultiplied RGBA8
  int width = 0;
  int height = 0;
  int originX = 0;  // the negated content origin, rounded half away from zero
  int originY = 0;
  std::vector<LensPinGeometry> lenses;
  std::vector<SpinPinGeometry> spins;
  GalleryNoiseType type = GalleryNoiseType::grain;
  double amount = 0;      // 0..1
  double size = 0.25;     // 0..1, grain only
  double roughness = 0.5; // 0..1, grain only
  double color = 0;       // 0..1
  double highlights = 1;  // 0..1
  std::int64_t seed = 1;
};

// How strongly the pins blur at p, 0..1: each lens pin's radius over its maxBlur (pins with
// maxBlur 0 left out), each spin pin's 1 - rampStep(1 - feather, 1, rho) (angle 0 left out); the
// largest of them.
double galleryNoiseWeight(Point p, const std::vector<LensPinGeometry>& lenses,
                          const std::vector<SpinPinGeometry>& spins);

// The args' bytes with the noise added; transparent pixels and pixels no pin blurs keep their
// bytes, and every alpha stays. Runs on the worker.
Bytes galleryNoiseBytes(GalleryNoiseArgs args);

// A new image of the same size with the noise added, computed on the worker "gallery_noise".
// FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read, FilterCancelledSignal when
// the probe answers true before the job or once it is done.
QCoro::Task<toolkit::Image> galleryNoisePass(toolkit::Image image, std::vector<LensPinGeometry> lenses, Point origin,
                                             FilterRunContext context, std::int64_t seed,
                                             std::vector<SpinPinGeometry> spins, double amount, double color,
                                             double highlights, double roughness, double size,
                                             GalleryNoiseType type);

}  // namespace kestrune
