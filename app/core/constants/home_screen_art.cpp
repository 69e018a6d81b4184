/*
 * Builds the two default app sets of the mock home screens by running one table twice, with a flag
 * that picks the iOS or the Android value of each entry. Small factories for fills, elements and
 * plates keep that table short. Nothing is drawn here: shapes and texts are stored as functions,
 * to be called with the fixed moment when an app is painted. Elements are listed back to front, so
 * their order is part of the picture. Each set is built on its first request and then shared as a
 * pointer to const.
 */
#include "app/core/constants/home_screen_art.h"

#include <numbers>

#include "app/core/constants/home_screen_glyphs.h"

namespace kestrune {

// Feeds in the same five fields that the defaulted operator== compares, so equal moments hash
// equally; std::hash forwards here. A field left out of the comparison must stay out of the hash
// too.
std::size_t HomeScreenNow::hashCode() const {
  std::size_t seed = 0;
  hash_util::hashValue(seed, clock);
  hash_util::hashValue(seed, weekday);
  hash_util::hashValue(seed, day);
  hash_util::hashValue(seed, hourTurn);
  hash_util::hashValue(seed, minuteTurn);
  return seed;
}

// Built on the first call, which C++ makes thread-safe for a local static, so other static
// initialisers may call it without depending on the order of files. The reference stays valid
// until the program's statics are destroyed.
const HomeScreenNow& homeScreenNow() {
  static const HomeScreenNow now{};
  return now;
}

// The switch has no default, so a compiler can warn when a new enumerator is not handled. A value
// outside the enumerators falls through to "fixed".
const char* markLivenessName(MarkLiveness v) {
  switch (v) {
    case MarkLiveness::fixed: return "fixed";
    case MarkLiveness::daily: return "daily";
    case MarkLiveness::live: return "live";
  }
  return "fixed";
}

const char* gradientAnchorName(GradientAnchor v) {
  return v == GradientAnchor::mark ? "mark" : "shape";
}

std::string toString(MarkLiveness v) { return std::string("MarkLiveness.") + markLivenessName(v); }
std::string toString(GradientAnchor v) { return std::string("GradientAnchor.") + gradientAnchorName(v); }

// `live` yields the same empty token as `fixed`, so the token alone does not tell these two apart.
std::string markLivenessToken(MarkLiveness v, const HomeScreenNow& now) {
  return v == MarkLiveness::daily ? now.weekday + "-" + now.day : std::string();
}

// Positional values in the order depth, gloss, rimTop, rimBottom. All four are doubles, so
// reordering the fields of PlateFinish would swap them without an error.
PlateFinish homeScreenIosFinish() { return PlateFinish{0.2, 0.14, 0.4, 0.25}; }
PlateFinish homeScreenAndroidFinish() { return PlateFinish{0.07, 0.05, 0.24, 0}; }

// The top byte is the alpha: an opaque colour needs 0xFF in front, and a value written without it
// would be fully transparent.
FillStylePtr artSolid(std::uint32_t argb) { return std::make_shared<SolidFill>(Color::fromArgb(argb)); }

// The fill has no size of its own. The painter supplies the rectangle, either the shape's bounds
// or the whole art box, so one fill works at every tile size.
FillStylePtr artLinear(std::uint32_t from, std::uint32_t to) {
  return std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(from), 0}, {Color::fromArgb(to), 1}},
      -std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5);
}

// A centre away from 0.5, 0.5 moves the `from` colour off the middle, as the clock face does with
// 0.42, 0.34.
FillStylePtr artRadial(std::uint32_t from, std::uint32_t to, double cx, double cy) {
  return std::make_shared<GradientFill>(
      GradientType::radial, std::vector<GradientStop>{{Color::fromArgb(from), 0}, {Color::fromArgb(to), 1}},
      std::numbers::pi / 2, FillPoint{cx, cy}, 0.5);
}

namespace {

namespace g = home_glyphs;

// Stores the builder without calling it; the path is made at paint time. The defaults give a
// filled shape with its gradient over its own bounds, no shadow and normal blending.
ArtElementPtr shape(GlyphBuilder path, FillStylePtr fill, std::optional<StrokeSpec> stroke = std::nullopt,
                    GradientAnchor anchor = GradientAnchor::shape, bool shadow = false,
                    std::optional<toolkit::BlendMode> blend = std::nullopt) {
  return std::make_shared<ShapeElement>(std::move(path), std::move(fill), stroke, anchor, shadow, blend);
}

// Takes a function, not a string, so the words come from the moment handed to the painter. `size`
// is a fraction of the box's shortest side: 0.42 in a box of 50 gives a font size of 21.
ArtElementPtr text(NowText fn, double size, int weight, std::uint32_t argb, toolkit::Offset centre) {
  return std::make_shared<TextElement>(std::move(fn), size, weight, toolkit::Color(argb), centre);
}

AppPlatePtr solid(std::uint32_t c) { return std::make_shared<SolidPlate>(toolkit::Color(c)); }
AppPlatePtr gradient(std::uint32_t top, std::uint32_t bottom, bool diagonal = false) {
  return std::make_shared<GradientPlate>(toolkit::Color(top), toolkit::Color(bottom), diagonal);
}
AppPlatePtr split(std::uint32_t top, std::uint32_t bottom, double at) {
  return std::make_shared<SplitPlate>(toolkit::Color(top), toolkit::Color(bottom), at);
}

// Fixes the design box at 100 x 100, the space in which text centres such as {50, 62} are given.
// The picture and the hidden flag keep their defaults, so these apps consist of plate and art.
HomeScreenApp app(std::string name, AppPlatePtr plate, std::vector<ArtElementPtr> elements,
                  MarkLiveness liveness = MarkLiveness::fixed) {
  HomeScreenApp a;
  a.name = std::move(name);
  a.plate = std::move(plate);
  a.art.size = toolkit::Size(100, 100);
  a.art.elements = std::move(elements);
  a.art.liveness = liveness;
  return a;
}

// The set of the default app table; `android` picks the bracketed values.
HomeScreenAppSetPtr buildSet(bool android) {
  // Both arguments are evaluated before one is chosen, so they must share a common type. The u
  // suffix keeps two colours the same type even where a literal would fit an int, as 0x3DFFFFFF
  // does.
  auto pick = [android](auto ios, auto droid) { return android ? droid : ios; };
  // A width of 0.016 is 1.6 units in a box whose shortest side is 100.
  const StrokeSpec flapEdge{0.016, toolkit::StrokeCap::round, toolkit::StrokeJoin::round};
  constexpr auto multiply = toolkit::BlendMode::multiply;

  auto set = std::make_shared<HomeScreenAppSet>();
  set->finish = android ? homeScreenAndroidFinish() : homeScreenIosFinish();

  set->grid.push_back(app("Messages", pick(gradient(0xFF6FE479, 0xFF1FBE38), solid(0xFFFFFFFF)),
                          {shape(g::bubble, pick(artLinear(0xFFFFFFFF, 0xFFE2F5E7), artLinear(0xFF4A93EE, 0xFF1A73E8))),
                           shape(g::bubbleSheen, artSolid(pick(0x3DFFFFFFu, 0x2BFFFFFFu)))}));
  // Marked daily because both texts read the date. The painter skips fonts below 4, so the weekday
  // vanishes in boxes under about 27.6 units (4 / 0.145), while the day number stays down to about
  // 9.5 (4 / 0.42).
  set->grid.push_back(app("Calendar", solid(pick(0xFFFDFDFDu, 0xFFFFFFFFu)),
                          {shape(g::calHeader, pick(artLinear(0xFFFF5A51, 0xFFFF3B30), artLinear(0xFF3F89EC, 0xFF1A73E8))),
                           shape(g::calSeam, artSolid(0x14000000)),
                           text(g::weekdayOf, 0.145, 700, 0xFFFFFFFF, {50, 13}),
                           text(g::dayOf, 0.42, 400, 0xFF26262B, {50, 62})},
                          MarkLiveness::daily));
  {
    // Entry i of this array takes entry i of the colours, so the two must keep the same length and
    // order, and the loop bound must match.
    static const GlyphBuilder petals[8] = {g::petal0, g::petal1, g::petal2, g::petal3,
                                           g::petal4, g::petal5, g::petal6, g::petal7};
    static constexpr std::uint32_t colours[8] = {0xD6F7A31B, 0xD6F2E11B, 0xD67FD124, 0xD62BC08C,
                                                 0xD64196E8, 0xD67A6BDC, 0xD6C258D2, 0xD6EC4550};
    std::vector<ArtElementPtr> els;
    // Multiply darkens the places where petals overlap and leaves a petal's hue nearly as it is
    // over the almost white plate. The alpha of 0xD6 is 214 / 255, about 0.84.
    for (int i = 0; i < 8; ++i)
      els.push_back(shape(petals[i], artSolid(colours[i]), std::nullopt, GradientAnchor::shape, false, multiply));
    set->grid.push_back(app("Photos", solid(pick(0xFFFDFDFDu, 0xFFFFFFFFu)), std::move(els)));
  }
  // Both sets share the art and differ in the plate. The glass has to follow the lens ring, and
  // the highlight of alpha 0x5C (about 0.36) has to follow the glass, or the opaque layers would
  // cover them.
  set->grid.push_back(app("Camera", solid(pick(0xFF2B2B30u, 0xFFFFFFFFu)),
                          {shape(g::cameraBump, artSolid(0xFFCFCFDA)),
                           shape(g::cameraBody, artLinear(0xFFF8F8FA, 0xFFB8B8C6)),
                           shape(g::cameraLensRing, artRadial(0xFF9A9AA6, 0xFF3A3A44)),
                           shape(g::cameraGlass, artRadial(0xFF44506A, 0xFF080910, 0.36, 0.32)),
                           shape(g::cameraSpecular, artSolid(0x5CFFFFFF)),
                           shape(g::cameraFlash, artSolid(0xFFFFE9A8))}));
  set->grid.push_back(app("Weather", pick(gradient(0xFF4FADF5, 0xFF1C63CB), gradient(0xFF4C9AF5, 0xFF1257C4)),
                          {shape(g::weatherRays, artSolid(0xFFFFD264)),
                           shape(g::weatherSun, artRadial(0xFFFFF8DC, 0xFFFFAE2E, 0.4, 0.34)),
                           shape(g::weatherCloudShade, artSolid(0xFFA6BDD8)),
                           shape(g::weatherCloud, artLinear(0xFFFFFFFF, 0xFFD8E4F2))}));
  set->grid.push_back(app("Clock", solid(pick(0xFF0C0C0Fu, 0xFFFFFFFFu)),
                          {shape(g::clockFace, artRadial(0xFFFFFFFF, 0xFFDFDFE8, 0.42, 0.34)),
                           shape(g::clockTicks, artSolid(0xFF32323C)),
                           shape(g::clockHour, artSolid(0xFF17171C)),
                           shape(g::clockMinute, artSolid(0xFF17171C)),
                           shape(g::clockHub, artSolid(0xFFE8523F))},
                          MarkLiveness::live));
  // The art is fitted below the split, not over the whole tile: the lines get the lower 78 % on
  // iOS and 82 % on Android.
  set->grid.push_back(app("Notes", pick(split(0xFFFFD75E, 0xFFFFFCF2, 0.22), split(0xFFF29900, 0xFFFBBC05, 0.18)),
                          {shape(g::noteLines, artSolid(pick(0xFF8A7433u, 0xFFFFFFFFu)))}));
  set->grid.push_back(app("Settings", pick(gradient(0xFFBCC1C9, 0xFF787E88), solid(0xFF5C636B)),
                          {shape(g::gear, artLinear(0xFFFFFFFF, 0xFFD2D6DD)),
                           shape(g::gearRing, artSolid(0x4DFFFFFF))}));

  // The handset is made of three paths. Anchored to the mark, their gradients all run over the
  // whole art box and join without a step; anchored to the shape, each part would run from white
  // to green on its own.
  set->dock.push_back(app("Phone", pick(gradient(0xFF56E36C, 0xFF17B23A), solid(0xFF34A853)),
                          {shape(g::handsetBand, artLinear(0xFFFFFFFF, 0xFFD9EEDE), std::nullopt, GradientAnchor::mark),
                           shape(g::handsetCapA, artLinear(0xFFFFFFFF, 0xFFD9EEDE), std::nullopt, GradientAnchor::mark),
                           shape(g::handsetCapB, artLinear(0xFFFFFFFF, 0xFFD9EEDE), std::nullopt, GradientAnchor::mark)}));
  set->dock.push_back(app("Search", solid(pick(0xFFFDFDFDu, 0xFFFFFFFFu)),
                          {shape(g::searchGlass, artSolid(pick(0x292A7BEFu, 0x2934A853u))),
                           shape(g::searchRing, pick(artLinear(0xFF5A98F2, 0xFF2A7BEF), artLinear(0xFF61BB79, 0xFF34A853))),
                           shape(g::searchHandle, artSolid(pick(0xFF2A7BEFu, 0xFF34A853u)))}));
  // The flap edge is the one element here with a stroke, so its path is outlined and not filled.
  set->dock.push_back(app("Mail", pick(gradient(0xFF4EA5FA, 0xFF1160DE), solid(0xFFFFFFFF)),
                          {shape(g::mailBody, pick(artLinear(0xFFFFFFFF, 0xFFE7EFF9), artLinear(0xFFF06055, 0xFFEA4335))),
                           shape(g::mailFlap, artSolid(pick(0xFFD5E4F6u, 0xFFC5372Bu))),
                           shape(g::mailFlapEdge, artSolid(pick(0xFFAFCBEAu, 0xFF9E2B21u)), flapEdge)}));
  set->dock.push_back(app("Music", pick(gradient(0xFFFC6E86, 0xFFDE2043, true), gradient(0xFFF2584B, 0xFFC5271B, true)),
                          {shape(g::musicNotes, pick(artLinear(0xFFFFFFFF, 0xFFFFDCE4), artLinear(0xFFFFFFFF, 0xFFFFDBD7)))}));
  // Each road is laid as a coloured band followed by its white core, and the second road comes
  // after both layers of the first, so it crosses on top. The pin is the one element that asks for
  // a shadow.
  set->dock.push_back(app("Maps", solid(pick(0xFFEFEAE0u, 0xFFF3EFE6u)),
                          {shape(g::mapLand, artSolid(0xFFF0E8D8)),
                           shape(g::mapPark, artLinear(0xFFCFEAB8, 0xFFA6D18D)),
                           shape(g::mapWater, artLinear(0xFFBADCF5, 0xFF83B6E1)),
                           shape(g::mapRoadA, artSolid(0xFFE0D5BD)),
                           shape(g::mapRoadACore, artSolid(0xFFFFFFFF)),
                           shape(g::mapRoadB, artSolid(0xFFE0D5BD)),
                           shape(g::mapRoadBCore, artSolid(0xFFFFFFFF)),
                           shape(g::mapPin, artLinear(0xFFFA7A6A, 0xFFD0332A), std::nullopt, GradientAnchor::shape, true),
                           shape(g::mapPinDot, artSolid(0xFFFFFFFF))}));
  set->dock.push_back(app("Files", solid(pick(0xFFFDFDFDu, 0xFFFFFFFFu)),
                          {shape(g::folderBack, artSolid(pick(0xFF1D54A3u, 0xFFAB8003u))),
                           shape(g::folderFront, pick(artLinear(0xFF5093F2, 0xFF2A7BEF), artLinear(0xFFFCC832, 0xFFFBBC05))),
                           shape(g::folderFold, artSolid(pick(0x44FFFFFFu, 0x55FFFFFFu)))}));
  return set;
}

}  // namespace

// Each call returns the same pointer, so two users of this set can be compared by pointer.
const HomeScreenAppSetPtr& homeScreenIosApps() {
  static const HomeScreenAppSetPtr set = buildSet(false);
  return set;
}

const HomeScreenAppSetPtr& homeScreenAndroidApps() {
  static const HomeScreenAppSetPtr set = buildSet(true);
  return set;
}

}  // namespace kestrune
