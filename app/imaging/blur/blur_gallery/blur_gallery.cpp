/*
 * Applies a list of blur pins to one picture by feeding each pass the result of the one before.
 * The pins are walked once for lens passes, once for spin passes and, when noise is on, once more
 * to gather both kinds for a single noise pass. One optional image carries the state between them:
 * while it is empty the input is still the current picture, and if it stays empty the caller gets
 * a copy.
 */
#include "app/imaging/blur/blur_gallery/blur_gallery.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/imaging/blur/blur_gallery/gallery_geometry.h"
#include "app/imaging/blur/blur_gallery/gallery_noise.h"
#include "app/imaging/blur/blur_gallery/gallery_passes.h"
#include "app/imaging/filters/blur_pins.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/filter_refusal.h"

namespace kestrune {

namespace {

// Every name other than the two tested, "grain" among them, gives grain, so an unknown choice does
// not fail.
GalleryNoiseType noiseTypeOf(const std::string& choice) {
  if (choice == "uniform") return GalleryNoiseType::uniform;
  if (choice == "gaussian") return GalleryNoiseType::gaussian;
  return GalleryNoiseType::grain;
}

void checkCancel(const FilterRunContext& context) {
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
}

}  // namespace

QCoro::Task<toolkit::Image> runBlurGallery(FilterInput input, FilterValues values, FilterRunContext context) {
  const GalleryFrame frame = GalleryFrame::of(input);
  const Point content = input.contentOriginInImage();
  const Point origin{-content.x, -content.y};
  const std::vector<BlurPinPtr> pins = enabledGalleryPins(values);
  const int taps = values.flag("high_quality") ? 64 : 32;
  const double bokeh = values.number("bokeh") / 100, bokehColor = values.number("bokeh_color") / 100;

  // The current image: the last pass's, none while no pass has run. Replacing it lets the
  // previous one go.
  std::optional<toolkit::Image> current;
  // Evaluated afresh for each pass. The reference stays good while a pass runs, because current is
  // replaced only after that pass has finished.
  const auto cur = [&]() -> const toolkit::Image& { return current ? *current : input.image; };

  for (const BlurPinPtr& pin : pins) {
    const std::optional<LensPinGeometry> lens = LensPinGeometry::of(*pin, frame);
    // The negated comparison skips a NaN blur as well as 0.
    if (!lens || !(lens->maxBlur > 0)) continue;
    checkCancel(context);
    QCoro::Task<toolkit::Image> pass = galleryLensPass(cur(), origin, *lens, context, taps, bokeh, bokehColor);
    current = co_await std::move(pass);
  }
  for (const BlurPinPtr& pin : pins) {
    const std::optional<SpinPinGeometry> spin = SpinPinGeometry::of(*pin, frame);
    if (!spin || !(spin->angle > 0)) continue;
    checkCancel(context);
    QCoro::Task<toolkit::Image> pass = gallerySpinPass(cur(), *spin, context);
    current = co_await std::move(pass);
  }
  const double amount = values.number("noise_amount") / 100;
  if (amount > 0) {
    std::vector<LensPinGeometry> lenses;
    std::vector<SpinPinGeometry> spins;
    for (const BlurPinPtr& pin : pins) {
      // There is no test for blur or angle here, so a pin that ran no pass above can still count
      // towards the noise weight.
      if (auto lens = LensPinGeometry::of(*pin, frame)) lenses.push_back(*lens);
      if (auto spin = SpinPinGeometry::of(*pin, frame)) spins.push_back(*spin);
    }
    const double seed = values.number("seed");
    checkCancel(context);
    // llround takes halves away from zero, so seed 41.5 becomes 42. A seed that is not finite has
    // no defined rounding and becomes 0.
    QCoro::Task<toolkit::Image> pass = galleryNoisePass(
        cur(), std::move(lenses), origin, context, std::isfinite(seed) ? static_cast<std::int64_t>(std::llround(seed)) : 0,
        std::move(spins), amount, values.number("noise_color") / 100, values.number("noise_highlights") / 100,
        values.number("noise_roughness") / 100, values.number("noise_size") / 100,
        noiseTypeOf(values.choice("noise_type")));
    current = co_await std::move(pass);
  }
  if (current) co_return std::move(*current);
  QCoro::Task<toolkit::Image> copying = copyImage(input.image);
  toolkit::Image copy = co_await std::move(copying);
  co_return copy;
}

}  // namespace kestrune
