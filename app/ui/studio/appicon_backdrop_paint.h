#pragma once
// The app-icon studio's backdrop resolved for painting: the stored kind and fill, the decoded
// picture when there is one, the theme colour and the user's checkerboard colours. Paints
// itself into any rectangle, also framed to another aspect ratio (the home-screen wallpaper).
#include <cstddef>
#include <optional>
#include <string>

#include "app/core/fill_style.h"
#include "app/services/templates/appicon_studio_values.h"
#include "app/services/templates/appicon_vocabulary.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct ResolvedAppIconBackdrop {
  AppIconBackdropKind kind = AppIconBackdropKind::theme;
  FillStylePtr fill = AppIconBackdrop::whiteFill();
  std::optional<toolkit::Image> image;  // the picture of the kind `image`, when decoded
  toolkit::Color themeColor{0xFF000000};
  toolkit::Color checkerBaseColor{0xFF1A1A21};
  toolkit::Color checkerAlternateColor{0xFF121217};

  // Nothing for an empty rectangle.
  void paint(toolkit::Canvas& canvas, const toolkit::Rect& rect) const;
  // Paints the smallest rectangle of that aspect (width / height) covering `rect`, centred on
  // it and clipped to it; an aspect that is not a positive finite number paints `rect` itself.
  void paintFramedAs(toolkit::Canvas& canvas, const toolkit::Rect& rect, double aspect) const;
  // The paint of the kind `fill` over `rect`; for every other kind the theme colour.
  toolkit::Paint paintFor(const toolkit::Rect& rect) const;

  // Fills by value, the picture by identity.
  bool operator==(const ResolvedAppIconBackdrop& o) const;
  std::size_t hashCode() const;
};

// The part of a w x h picture that covers `dst` without distortion: the centred band of the
// destination's aspect; the whole picture when either has no area.
toolkit::Rect appIconBackdropCoverSource(int width, int height, const toolkit::Rect& dst);

// Resolution from given settings: the checker preset by id (dark for an unknown one) and, for
// the kind `image`, the picture the process-wide cache holds; a picture neither decoded nor
// failed starts loading (not awaited), and until it is decoded the theme colour is painted.
ResolvedAppIconBackdrop resolveAppIconBackdrop(const AppIconBackdrop& backdrop, const std::string& checkerPresetId,
                                               toolkit::Color themeColor);

// The same from the providers, watched so that the caller is rebuilt when the theme, the
// studio's backdrop or the preferences change.
ResolvedAppIconBackdrop resolveAppIconBackdropWith(toolkit::Ref& ref, toolkit::Color themeColor);

}  // namespace kestrune

template <>
struct std::hash<kestrune::ResolvedAppIconBackdrop> {
  std::size_t operator()(const kestrune::ResolvedAppIconBackdrop& b) const { return b.hashCode(); }
};
