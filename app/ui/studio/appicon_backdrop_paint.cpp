/*
 * Turns the stored backdrop settings into a value that can be painted, compared and hashed without
 * going back to the settings. Resolution copies the fill, looks up the checker colours and asks
 * the shared picture cache for a decoded picture; painting then works from that value alone. The
 * theme colour is the fallback wherever a picture or a usable fill is absent. The cover crop and
 * the framing both centre what they keep, one by cutting the source picture, the other by
 * enlarging the destination and clipping it.
 */
#include "app/ui/studio/appicon_backdrop_paint.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/core/checker_presets.h"
#include "app/core/color/color.h"
#include "app/editor/canvas/checkerboard_painter.h"
#include "app/services/image/appicon_backdrop_image_cache.h"
#include "app/services/platform/app_preferences.h"
#include "app/state/appicon_studio_state.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {


// The studio state narrowed to its backdrop: other studio edits do not rebuild a resolution.
const toolkit::Provider<AppIconBackdrop> studioBackdropProvider(
    [](toolkit::Ref& ref) { return ref.watch(appIconStudioProvider).backdrop; }, "appIconStudioBackdrop");

// The checker preset id of the preferences alone.
const toolkit::Provider<std::string> checkerPresetIdProvider(
    [](toolkit::Ref& ref) { return ref.watch(appPreferencesProvider).checkerPresetId; }, "checkerPresetId");

// Two absent pictures match; an absent and a present one do not. Pixels are not compared one by
// one, so separately built pictures with equal pixels differ.
bool sameImage(const std::optional<toolkit::Image>& a, const std::optional<toolkit::Image>& b) {
  if (!a || !b) return !a && !b;
  return a->sharesPixelsWith(*b) && a->width() == b->width() && a->height() == b->height();
}

}  // namespace

bool ResolvedAppIconBackdrop::operator==(const ResolvedAppIconBackdrop& o) const {
  return kind == o.kind && fillStylesEqual(fill, o.fill) && sameImage(image, o.image) && themeColor == o.themeColor &&
         checkerBaseColor == o.checkerBaseColor && checkerAlternateColor == o.checkerAlternateColor;
}

std::size_t ResolvedAppIconBackdrop::hashCode() const {
  using hash_util::hashValue;
  std::size_t seed = 0;
  hashValue(seed, int(kind));
  hashValue(seed, fill ? fill->hashCode() : std::size_t{0});
  // Only the address of the pixels goes in, to agree with the identity comparison in sameImage; an
  // absent picture counts as null.
  hashValue(seed, static_cast<const void*>(image ? image->premultipliedData() : nullptr));
  hashValue(seed, themeColor.value);
  hashValue(seed, checkerBaseColor.value);
  hashValue(seed, checkerAlternateColor.value);
  return seed;
}

toolkit::Paint ResolvedAppIconBackdrop::paintFor(const toolkit::Rect& rect) const {
  if (kind == AppIconBackdropKind::fill) {
    // A null fill fails both casts and ends at the theme colour below.
    if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get()))
      return toolkit::Paint(toolkit::Color(solid->color.toArgb()));
    if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) {
      toolkit::Paint p;
      p.shader = gradient->toCanvasGradient(rect);
      return p;
    }
  }
  return toolkit::Paint(themeColor);
}

toolkit::Rect appIconBackdropCoverSource(int width, int height, const toolkit::Rect& dst) {
  const double w = width, h = height;
  if (!(w > 0) || !(h > 0) || dst.isEmpty()) return toolkit::Rect::fromLTWH(0, 0, std::max(w, 0.0), std::max(h, 0.0));
  const double a = dst.width() / dst.height();
  if (w / h > a) {
    // 300 x 100 into a square gives a = 1 and a band 100 wide, starting at (300 - 100) / 2 = 100.
    const double band = a * h;
    return toolkit::Rect::fromLTWH((w - band) / 2, 0, band, h);
  }
  // 100 x 100 into 40 x 10 gives a = 4 and a band 25 high, starting at 37.5.
  const double band = w / a;
  return toolkit::Rect::fromLTWH(0, (h - band) / 2, w, band);
}

void ResolvedAppIconBackdrop::paint(toolkit::Canvas& canvas, const toolkit::Rect& rect) const {
  if (rect.isEmpty()) return;
  switch (kind) {
    case AppIconBackdropKind::fill:
      canvas.drawRect(rect, paintFor(rect));
      return;
    case AppIconBackdropKind::image:
      if (image && !image->isNull()) {
        canvas.drawImageRect(*image, appIconBackdropCoverSource(image->width(), image->height(), rect), rect,
                             toolkit::Paint());
        return;
      }
      break;  // not decoded: the theme colour
    case AppIconBackdropKind::checker:
      CheckerboardPainter::paint(canvas, rect, checkerAlternateColor, checkerBaseColor);
      return;
    case AppIconBackdropKind::theme:
      break;
  }
  canvas.drawRect(rect, toolkit::Paint(themeColor));
}

void ResolvedAppIconBackdrop::paintFramedAs(toolkit::Canvas& canvas, const toolkit::Rect& rect, double aspect) const {
  if (rect.isEmpty()) return;
  if (!std::isfinite(aspect) || !(aspect > 0)) {
    paint(canvas, rect);
    return;
  }
  // For a 100 x 100 rectangle, aspect 3 gives a 300 x 100 frame and aspect 0.5 gives 100 x 200, so
  // neither side falls short of the rectangle.
  const double frameWidth = std::max(rect.width(), rect.height() * aspect);
  const toolkit::Rect frame = toolkit::Rect::fromCenter(rect.center(), frameWidth, frameWidth / aspect);
  canvas.save();
  canvas.clipRect(rect);
  paint(canvas, frame);
  canvas.restore();
}

ResolvedAppIconBackdrop resolveAppIconBackdrop(const AppIconBackdrop& backdrop, const std::string& checkerPresetId,
                                               toolkit::Color themeColor) {
  const CheckerPreset& preset = CheckerPresets::byId(checkerPresetId);
  ResolvedAppIconBackdrop r;
  r.kind = backdrop.kind;
  r.fill = backdrop.fill;
  r.themeColor = themeColor;
  r.checkerBaseColor = toolkit::Color(preset.colorA);
  r.checkerAlternateColor = toolkit::Color(preset.colorB);
  if (backdrop.kind == AppIconBackdropKind::image && backdrop.imagePath && !backdrop.imagePath->empty()) {
    auto& cache = AppIconBackdropImageCache::instance();
    r.image = cache.imageFor(*backdrop.imagePath);
    // Without the failure check, each later resolution of a missing file would ask for another
    // load.
    if (!r.image && !cache.hasFailed(*backdrop.imagePath))
      toolkit::detach(cache.requestLoad(*backdrop.imagePath), "backdrop picture");
  }
  return r;
}

// The palette is watched only for its changes, as the colour itself comes from the caller; the
// backdrop and the preset id come through the narrowed providers, so unrelated edits cause no
// rebuild.
ResolvedAppIconBackdrop resolveAppIconBackdropWith(toolkit::Ref& ref, toolkit::Color themeColor) {
  (void)ref.watch(kestrunePaletteProvider);
  const AppIconBackdrop backdrop = ref.watch(studioBackdropProvider);
  const std::string presetId = ref.watch(checkerPresetIdProvider);
  return resolveAppIconBackdrop(backdrop, presetId, themeColor);
}

}  // namespace kestrune
