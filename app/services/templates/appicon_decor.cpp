/*
 * Turns a decor description into editor layers, with the decor's seed as the source of chance.
 * Arcs, rays, rings and orbs are drawn here as path pieces on a 1000-unit design square and scaled
 * to the 1024 canvas, while the other kinds become one generator layer with a corner-art recipe.
 * The shape functions draw their numbers from one shared SeededRandom, so the number and order of
 * draws decide the look: adding, dropping or swapping a draw changes the result for existing
 * seeds.
 */
#include "app/services/templates/appicon_decor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "app/core/ids.h"
#include "app/core/number_text.h"
#include "app/generators/corner_art/arts/dot_field_art.h"
#include "app/generators/corner_art/arts/ripples_art.h"
#include "app/generators/corner_art/arts/soft_glow_art.h"
#include "app/generators/corner_art/arts/speckles_art.h"
#include "app/generators/corner_art/arts/swoosh_art.h"
#include "app/generators/corner_art/arts/wave_art.h"
#include "app/generators/corner_art/corner_art_recipe.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/vector_icon/vector_icon_layer.h"

namespace kestrune {

namespace {

// The design square is 1000 units; the icon canvas 1024.
constexpr double kDesignScale = 1.024;

}  // namespace

const std::vector<IconDecorKind>& iconDecorKinds() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The four kinds drawn in this code come first.
  static const std::vector<IconDecorKind> kinds{
      IconDecorKind::arcs,  IconDecorKind::rays,   IconDecorKind::rings,   IconDecorKind::orbs,
      IconDecorKind::waves, IconDecorKind::swoosh, IconDecorKind::ripples, IconDecorKind::glowSpot,
      IconDecorKind::dots,  IconDecorKind::speckles};
  return kinds;
}

const char* iconDecorKindName(IconDecorKind kind) {
  switch (kind) {
    case IconDecorKind::arcs:
      return "arcs";
    case IconDecorKind::rays:
      return "rays";
    case IconDecorKind::rings:
      return "rings";
    case IconDecorKind::orbs:
      return "orbs";
    case IconDecorKind::waves:
      return "waves";
    case IconDecorKind::swoosh:
      return "swoosh";
    case IconDecorKind::ripples:
      return "ripples";
    case IconDecorKind::glowSpot:
      return "glowSpot";
    case IconDecorKind::dots:
      return "dots";
    case IconDecorKind::speckles:
      return "speckles";
  }
  // Reached only by a value outside the listed kinds.
  return "orbs";
}

std::string toString(IconDecorKind kind) { return std::string("IconDecorKind.") + iconDecorKindName(kind); }

bool isCornerArt(IconDecorKind kind) {
  switch (kind) {
    case IconDecorKind::arcs:
    case IconDecorKind::rays:
    case IconDecorKind::rings:
    case IconDecorKind::orbs:
      return false;
    // A kind added to the enum but not listed above counts as corner art, and artFor then throws
    // until it gets a case there.
    default:
      return true;
  }
}

const char* iconDecorPolicyName(IconDecorPolicy policy) {
  switch (policy) {
    case IconDecorPolicy::asDrawn:
      return "asDrawn";
    case IconDecorPolicy::strip:
      return "strip";
    case IconDecorPolicy::force:
      return "force";
  }
  return "asDrawn";
}

std::string toString(IconDecorPolicy policy) { return std::string("IconDecorPolicy.") + iconDecorPolicyName(policy); }

std::size_t IconDecor::hashCode() const {
  std::size_t seed = 0;
  hash_util::hashValue(seed, static_cast<int>(kind));
  hash_util::hashCombine(seed, ColorHash{}(color));
  // Equal opacities hash alike (0.0 and -0.0 included).
  hash_util::hashValue(seed, opacity == 0 ? 0.0 : opacity);
  // The local accumulator hides the member of the same name, so the member has to be reached
  // through this.
  hash_util::hashValue(seed, this->seed);
  return seed;
}

std::string IconDecor::toString() const {
  // An unsigned 32-bit value has at most eight hex digits, so sixteen bytes are ample. The text is
  // not padded, and a colour with a low alpha prints fewer digits.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(color.toArgb()));
  return std::string("IconDecor(") + iconDecorKindName(kind) + ", " + hex + ", " + fixedText(opacity, 2) + ", " +
         std::to_string(seed) + ")";
}

namespace appicon_decor_detail {

std::string fixedNumber(double value) {
  if (std::isnan(value)) return "NaN";
  // Written as a negation so that it covers infinity along with very large values; both go to
  // doubleText, and the rest get one decimal.
  if (!(std::abs(value) < 1e21)) return doubleText(value);
  return fixedText(value, 1);
}

std::string shortestNumber(double value) { return doubleText(value); }

namespace {

FillStylePtr solid(const Color& color) { return std::make_shared<const SolidFill>(color); }

// The middle stop scales the colour's own alpha instead of setting a fixed one, so the falloff
// follows the decor's opacity: 0.3 at the centre gives 0.126 halfway and nothing at the rim.
FillStylePtr orbFill(const Color& c) {
  return std::make_shared<const GradientFill>(
      GradientType::radial,
      std::vector<GradientStop>{{c, 0.0}, {c.withAlpha(c.a * 0.42), 0.5}, {c.withAlpha(0), 1.0}},
      std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5);
}

std::vector<Piece> orbs(SeededRandom& random) {
  static constexpr Point kAnchors[] = {{0.16, 0.18}, {0.86, 0.30}, {0.62, 0.88}};
  // Picks which anchor is drawn first. The modulo below still visits each of the three once, so
  // this changes the stacking order and which anchor gets which random size.
  const auto start = random.nextInt(3);
  std::vector<Piece> pieces;
  for (int i = 0; i < 3; ++i) {
    const Point anchor = kAnchors[(i + start) % 3];
    // Each draw has its own statement because C++ does not fix the order in which operands are
    // evaluated; inside one expression the same seed could give different orbs.
    const double jx = random.nextDouble();
    const double jy = random.nextDouble();
    const double u = random.nextDouble();
    const double r = 230 + 150 * u;
    // The jitter moves the centre by up to 65 units either way, and the frame may leave the
    // square: anchor 0.16 without jitter and a radius of 230 gives 160 - 230 = -70.
    const double left = anchor.x * 1000 + (jx - 0.5) * 130 - r;
    const double top = anchor.y * 1000 + (jy - 0.5) * 130 - r;
    const std::string rs = shortestNumber(r);
    // The circle is two half arcs, since a single arc that ends where it starts draws nothing. It
    // begins at the frame's own left edge, because the frame supplies the position.
    std::string path = "M 0 " + rs + " a " + rs + " " + rs + " 0 1 0 " + shortestNumber(2 * r) + " 0 a " + rs + " " +
                       rs + " 0 1 0 " + shortestNumber(-2 * r) + " 0";
    pieces.push_back(Piece{std::move(path), Rect{left, top, left + 2 * r, top + 2 * r}, false, 0, 0, 0.35, orbFill});
  }
  return pieces;
}

std::vector<Piece> rings(SeededRandom& random) {
  const double a = random.nextDouble();
  std::string path;
  // One draw sets the gap for the whole set, between 105 and 150 units, so the rings are evenly
  // spaced. The smallest gap gives six rings, from 340 to 865; the widest gives four.
  for (double r = 340; r < 900; r += a * 45 + 105) {
    const std::string rs = shortestNumber(r);
    path += "M " + fixedNumber(500 - r) + " 500 ";
    path += "a " + rs + " " + rs + " 0 1 0 " + fixedNumber(2 * r) + " 0 ";
    path += "a " + rs + " " + rs + " 0 1 0 " + fixedNumber(-2 * r) + " 0 ";
  }
  return {Piece{std::move(path), Rect{0, 0, 1000, 1000}, true, 6, 1, 0.35, solid}};
}

std::vector<Piece> rays(SeededRandom& random) {
  const double a = random.nextDouble();
  std::string path;
  for (int i = 0; i < 14; ++i) {
    // The 14 rays are equally spaced around the circle, and the single draw turns them all
    // together.
    const double theta = i * 2 * std::numbers::pi / 14 + a * std::numbers::pi;
    const double c = std::cos(theta), s = std::sin(theta);
    // Each ray starts 330 units from the centre, which leaves the middle free for the glyph, and
    // runs to 1100, past the corners of the square at about 707, so its outer end lies outside.
    path += "M " + fixedNumber(500 + 330 * c) + " " + fixedNumber(500 + 330 * s) + " ";
    path += "L " + fixedNumber(500 + 1100 * c) + " " + fixedNumber(500 + 1100 * s) + " ";
  }
  return {Piece{std::move(path), Rect{0, 0, 1000, 1000}, true, 5, 1, 0.35, solid}};
}

std::vector<Piece> arcs(SeededRandom& random) {
  const double a = random.nextDouble();
  const double b = random.nextDouble();
  const double amplitude = 220 * a + 320;
  // The tilt runs from -140 to 140 and fans the curves: at 140 the first starts at 50 and the last
  // at 950, at -140 they start at 190 and 810.
  const double tilt = 280 * b - 140;
  std::string path;
  for (int i = 0; i <= 3; ++i) {
    const double t = i / 3.0;
    const double y = 760 * t + 120 + (t - 0.5) * tilt;
    const double u1 = random.nextDouble();
    const double u2 = random.nextDouble();
    // The curve starts at -160 and ends at 1160, so both ends of the stroke lie outside the
    // square.
    path += "M -160 " + fixedNumber(y) + " ";
    // The first control point is raised by the full amplitude and the second lowered by 0.55 of
    // it, which bends the line into an S.
    path += "C " + shortestNumber(260 + 80 * u1) + " " + fixedNumber(y - amplitude) + " ";
    path += shortestNumber(740 - 80 * u2) + " " + fixedNumber(y + 0.55 * amplitude) + " ";
    path += "1160 " + fixedNumber(y - 60 + 0.3 * tilt) + " ";
  }
  return {Piece{std::move(path), Rect{0, 0, 1000, 1000}, true, 5, 1, 0.38, solid}};
}

ArtAnchor corner(SeededRandom& random) {
  static constexpr ArtAnchor kCorners[] = {ArtAnchor::topLeft, ArtAnchor::topRight, ArtAnchor::bottomLeft,
                                           ArtAnchor::bottomRight};
  return kCorners[random.nextInt(4)];
}

}  // namespace

std::vector<Piece> geometryFor(IconDecorKind kind, SeededRandom& random) {
  switch (kind) {
    case IconDecorKind::arcs:
      return arcs(random);
    case IconDecorKind::rays:
      return rays(random);
    case IconDecorKind::rings:
      return rings(random);
    case IconDecorKind::orbs:
      return orbs(random);
    default:
      // A corner-art kind has no paths here, so callers must ask isCornerArt first, as
      // appIconDecorLayers does.
      throw std::logic_error(std::string(iconDecorKindName(kind)) + " has no authored geometry");
  }
}

CornerArtPtr artFor(IconDecorKind kind, SeededRandom& random) {
  switch (kind) {
    case IconDecorKind::waves: {
      auto art = std::make_shared<WaveArt>();
      // The edge is drawn before the two shape values, and that order has to stay for a seed to
      // keep its waves.
      art->edge = random.nextBool() ? WaveEdge::bottom : WaveEdge::top;
      const double d1 = random.nextDouble();
      const double d2 = random.nextDouble();
      art->bandCount = 3;
      art->waviness = 0.3 + 0.25 * d1;
      art->spread = 0.16 + 0.09 * d2;
      art->accentLines = 0;
      art->bandFalloff = 0.82;
      art->anchor = ArtAnchor::topLeft;
      return art;
    }
    case IconDecorKind::swoosh: {
      auto art = std::make_shared<SwooshArt>();
      art->anchor = corner(random);
      const auto lines = random.nextInt(3);
      const double d1 = random.nextDouble();
      const double d2 = random.nextDouble();
      // The draw adds 0, 1 or 2, so there are three to five lines.
      art->lineCount = 3 + lines;
      art->curvature = 0.45 + 0.35 * d1;
      art->thickness = 0.007;
      art->spread = 0.16 + 0.1 * d2;
      return art;
    }
    case IconDecorKind::ripples: {
      auto art = std::make_shared<RipplesArt>();
      const auto rings = random.nextInt(3);
      const double d1 = random.nextDouble();
      const double d2 = random.nextDouble();
      // Drawn after the two fractions although it is also a count; moving it up beside the ring
      // draw would alter the ripples of existing seeds.
      const auto waves = random.nextInt(4);
      art->ringCount = 5 + rings;
      art->spacing = 0.1 + 0.03 * d1;
      art->thickness = 0.005;
      art->waviness = 0.22 + 0.22 * d2;
      art->waveCount = 5 + waves;
      art->fullCircle = true;
      art->anchor = ArtAnchor::center;
      return art;
    }
    case IconDecorKind::glowSpot: {
      auto art = std::make_shared<SoftGlowArt>();
      art->anchor = corner(random);
      const double d1 = random.nextDouble();
      const double d2 = random.nextDouble();
      art->radius = 0.34 + 0.12 * d1;
      art->softness = 0.86 + 0.1 * d2;
      return art;
    }
    case IconDecorKind::dots: {
      auto art = std::make_shared<DotFieldArt>();
      art->anchor = corner(random);
      const double d1 = random.nextDouble();
      const double d2 = random.nextDouble();
      const double d3 = random.nextDouble();
      const auto waves = random.nextInt(4);
      art->spacing = 0.03 + 0.014 * d1;
      art->dotSize = 0.0045;
      art->reach = 0.7 + 0.2 * d2;
      art->waviness = 0.35 + 0.35 * d3;
      art->waveCount = 4 + waves;
      return art;
    }
    case IconDecorKind::speckles: {
      auto art = std::make_shared<SpecklesArt>();
      art->anchor = corner(random);
      const auto extra = random.nextInt(40);
      const double d1 = random.nextDouble();
      // Gives 40 to 79 speckles.
      art->count = 40 + extra;
      art->minSize = 0.003;
      art->maxSize = 0.01;
      art->scatter = 0.62 + 0.22 * d1;
      return art;
    }
    default:
      throw std::logic_error(std::string(iconDecorKindName(kind)) + " is not a corner-art kind");
  }
}

std::vector<std::int64_t> rampFrom(const Color& color) {
  // The colour's own alpha is replaced in the three steps, because the opacity is handed to the
  // style separately and would otherwise count twice.
  return {color.withAlpha(1.0).toArgb(), color.withAlpha(0.62).toArgb(), color.withAlpha(0.34).toArgb()};
}

std::shared_ptr<const GeneratorLayer> cornerArtLayer(const IconDecor& decor, SeededRandom& random) {
  ArtStyleSpec style;
  style.rampArgb = rampFrom(decor.color);
  style.opacity = decor.opacity;
  style.accentLineArgb = std::nullopt;
  LayerCommon common;
  common.id = IdGenerator::generate();
  common.name = "appicon_decor";
  common.bounds = Rect{0, 0, 1024, 1024};
  GeneratorFields fields;
  // The seed is used in two places: the generator started from it has chosen the art's settings,
  // and the recipe also receives the seed itself.
  fields.recipe = std::make_shared<const CornerArtRecipe>(artFor(decor.kind, random), std::move(style), decor.seed);
  return std::make_shared<const GeneratorLayer>(std::move(common), std::move(fields));
}

}  // namespace appicon_decor_detail

std::vector<EditorLayerPtr> appIconDecorLayers(const IconDecor& decor) {
  using namespace appicon_decor_detail;
  // Starting from the decor's own seed makes the shapes repeatable: equal decors give equal
  // geometry, and only the generated layer ids are made anew on each call.
  SeededRandom random(decor.seed);
  if (isCornerArt(decor.kind)) return {cornerArtLayer(decor, random)};

  // The opacity replaces the colour's alpha and is not multiplied with it.
  const Color layerColor = decor.color.withAlpha(decor.opacity);
  std::vector<EditorLayerPtr> layers;
  for (const Piece& piece : geometryFor(decor.kind, random)) {
    LayerCommon common;
    common.id = IdGenerator::generate();
    common.name = "appicon_decor";
    // The bounds hold only the scaled size and start at zero; the transform below carries the
    // position. An orb of radius 230 is 460 units wide, or 471.04 on the canvas.
    common.bounds = Rect{0, 0, piece.frame.width() * kDesignScale, piece.frame.height() * kDesignScale};
    common.transform =
        toolkit::Matrix4::translationValues(piece.frame.left * kDesignScale, piece.frame.top * kDesignScale);
    if (piece.glow != 0) {
      OuterGlowFields glow{.fillStyle = solid(decor.color), .blur = piece.glow * 35.84, .spread = piece.glowSpread};
      // The glow is stronger than the shape itself but capped: an opacity of 0.3 with glow 1 gives
      // 0.66, and from about 0.364 upwards it stays at 0.8.
      const double opacity = std::clamp(decor.opacity * 2.2 * piece.glow, 0.0, 0.8);
      common.effects = EffectList{std::make_shared<const OuterGlowEffect>(
          EffectCommon{.id = "appicon_decor_glow", .isEnabled = true, .opacity = opacity,
                       .blendMode = toolkit::BlendMode::srcOver},
          std::move(glow), GlowContourSettings{.contour = std::nullopt, .contourAntiAliased = false, .range = 0.5})};
    }
    VectorIconLayerFields fields;
    FillStylePtr fill;
    if (piece.stroked) {
      // A stroked piece leaves the fill null, and its width is scaled here by hand: 5 design units
      // become 5.12.
      fields.strokeStyle = solid(layerColor);
      fields.strokeWidth = piece.strokeWidth * kDesignScale;
    } else {
      fill = piece.fillFor(layerColor);
      fields.strokeWidth = 0;
    }
    // The path is passed in design units together with the unscaled frame size, while the bounds
    // are already in canvas units; scaling the path as well would enlarge it twice.
    layers.push_back(std::make_shared<const VectorIconLayer>(
        std::move(common), piece.path, toolkit::Size{piece.frame.width(), piece.frame.height()}, std::move(fill),
        std::move(fields)));
  }
  return layers;
}

}  // namespace kestrune
