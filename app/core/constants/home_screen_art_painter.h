#pragma once
// Drawing of a home-screen app into a tile rectangle through the toolkit canvas, by the
// rules for drawing an app: plate (solid, gradient with gloss, split),
// depth highlight, rim light, and the layered art fitted into the tile and clipped to its
// outline. The studio's tile painters and tile cache draw with these.
#include "app/core/constants/home_screen_art.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

// Plate, depth, rim light and art of `app` in `box`, cut to `outline` (the tile's outline in
// the same coordinates). Nothing for an empty box. A picture of the app is not drawn here:
// the home-screen painter draws picture tiles itself.
void paintHomeScreenApp(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Path& outline,
                        const HomeScreenApp& app, const PlateFinish& finish);

// The rim light alone: the outline stroked 2 % of the box width wide, clipped to the
// outline, with the vertical gradient of tileRimColors.
void paintTileRimLight(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Path& outline,
                       const PlateFinish& finish);

// The art fitted into `box` with one uniform scale and centred; nothing for an empty box or
// an art size without area.
void paintLayeredArt(toolkit::Canvas& canvas, const toolkit::Rect& box, const LayeredArt& art,
                     const HomeScreenNow& now = homeScreenNow());

// The first colour blended towards white by `fraction` (the gloss stop of a gradient plate).
toolkit::Color blendTowardsWhite(toolkit::Color c, double fraction);

}  // namespace kestrune
