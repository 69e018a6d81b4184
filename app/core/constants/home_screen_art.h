#pragma once
// The value model of the apps around the user's icon on a home-screen mock: a
// label, a plate and layered vector art in a 100 x 100 design box (or a picture instead), sets
// of such apps for the grid and the dock with the finish of their plates, the fixed moment of
// every mock, and the two default app sets of the device scenes.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fill_style.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// The clock and date of every mock: 9:41 on Saturday the 26th. Only this one value exists.
struct HomeScreenNow {
  std::string clock = "9:41";
  std::string weekday = "SAT";
  std::string day = "26";
  double hourTurn = 0.8069416666666666;    // 9.6833 hours of 12
  double minuteTurn = 0.6833333333333333;  // 41 minutes of 60

  bool operator==(const HomeScreenNow&) const = default;
  std::size_t hashCode() const;
};

// The fixed moment (a process-wide constant).
const HomeScreenNow& homeScreenNow();

// The single argument of every glyph builder.
struct ArtCtx {
  HomeScreenNow now;
};

enum class MarkLiveness { fixed, daily, live };
enum class GradientAnchor { shape, mark };

const char* markLivenessName(MarkLiveness v);
const char* gradientAnchorName(GradientAnchor v);
std::string toString(MarkLiveness v);    // "MarkLiveness.daily"
std::string toString(GradientAnchor v);  // "GradientAnchor.mark"

// The cache key token of a liveness: the weekday, "-" and the day for `daily` ("SAT-26"),
// empty otherwise.
std::string markLivenessToken(MarkLiveness v, const HomeScreenNow& now);

struct StrokeSpec {
  double width = 0;  // fraction of the shortest side of the box the art is drawn into
  toolkit::StrokeCap cap = toolkit::StrokeCap::round;
  toolkit::StrokeJoin join = toolkit::StrokeJoin::round;
  bool operator==(const StrokeSpec&) const = default;
};

using GlyphBuilder = std::function<toolkit::Path(const ArtCtx&)>;
using NowText = std::function<std::string(const HomeScreenNow&)>;

class ArtElement {
 public:
  virtual ~ArtElement() = default;
};
using ArtElementPtr = std::shared_ptr<const ArtElement>;

class ShapeElement final : public ArtElement {
 public:
  ShapeElement(GlyphBuilder path, FillStylePtr fill, std::optional<StrokeSpec> stroke = std::nullopt,
               GradientAnchor anchor = GradientAnchor::shape, bool shadow = false,
               std::optional<toolkit::BlendMode> blendMode = std::nullopt)
      : path(std::move(path)), fill(std::move(fill)), stroke(stroke), anchor(anchor), shadow(shadow),
        blendMode(blendMode) {}

  GlyphBuilder path;
  FillStylePtr fill;
  std::optional<StrokeSpec> stroke;  // none fills the path
  GradientAnchor anchor;
  bool shadow;
  std::optional<toolkit::BlendMode> blendMode;  // none: normal drawing
};

class TextElement final : public ArtElement {
 public:
  TextElement(NowText text, double size, int weight, toolkit::Color color, toolkit::Offset center)
      : text(std::move(text)), size(size), weight(weight), color(color), center(center) {}

  NowText text;
  double size;  // font size as a fraction of the shortest side of the box
  int weight;   // 100..900
  toolkit::Color color;
  toolkit::Offset center;  // design-box point on which the text is centred
};

struct LayeredArt {
  toolkit::Size size{100, 100};
  std::vector<ArtElementPtr> elements;  // drawn first to last
  MarkLiveness liveness = MarkLiveness::fixed;
};

class AppPlate {
 public:
  virtual ~AppPlate() = default;
};
using AppPlatePtr = std::shared_ptr<const AppPlate>;

class SolidPlate final : public AppPlate {
 public:
  explicit SolidPlate(toolkit::Color color) : color(color) {}
  toolkit::Color color;
};

class GradientPlate final : public AppPlate {
 public:
  GradientPlate(toolkit::Color top, toolkit::Color bottom, bool diagonal = false)
      : top(top), bottom(bottom), diagonal(diagonal) {}
  toolkit::Color top;     // first colour
  toolkit::Color bottom;  // second colour
  bool diagonal;          // false: top centre to bottom centre; true: top-left to bottom-right
};

class SplitPlate final : public AppPlate {
 public:
  SplitPlate(toolkit::Color top, toolkit::Color bottom, double split) : top(top), bottom(bottom), split(split) {}
  toolkit::Color top;
  toolkit::Color bottom;
  double split;  // fraction of the tile height where the colours meet; the art sits below it
};

// The finish shared by all plates of a set (alphas and fractions 0..1).
struct PlateFinish {
  double depth = 0;      // white highlight from the top edge, transparent at 52 % of the height
  double gloss = 0;      // gradient plates: first colour blended towards white, as an extra stop
  double rimTop = 0;     // rim light alpha at the top
  double rimBottom = 0;  // rim light alpha at the bottom
  bool operator==(const PlateFinish&) const = default;
};

struct HomeScreenApp {
  std::string name;
  AppPlatePtr plate;
  LayeredArt art;
  std::optional<toolkit::Image> image;        // shown instead of plate and art
  std::optional<toolkit::Rect> imageSource;   // rectangle of `image`; none: the whole picture
  bool hidden = false;                        // keeps its slot, draws nothing
};

struct HomeScreenAppSet {
  std::vector<HomeScreenApp> grid;
  std::vector<HomeScreenApp> dock;
  PlateFinish finish;
};
using HomeScreenAppSetPtr = std::shared_ptr<const HomeScreenAppSet>;

// The finishes in use.
PlateFinish homeScreenIosFinish();      // depth 0.2, gloss 0.14, rims 0.4 and 0.25
PlateFinish homeScreenAndroidFinish();  // depth 0.07, gloss 0.05, rims 0.24 and 0

// The two constant default sets (built once, shared): the iOS-style set of the iPhone, Mac and
// foldable scenes and the Android-style set of the Android scene.
const HomeScreenAppSetPtr& homeScreenIosApps();
const HomeScreenAppSetPtr& homeScreenAndroidApps();

// Helpers for building fills of the art: a solid fill, a two-stop linear gradient from the
// top of its box to the bottom (angle -pi/2), and a two-stop radial gradient about a centre
// given in fractions of its box.
FillStylePtr artSolid(std::uint32_t argb);
FillStylePtr artLinear(std::uint32_t from, std::uint32_t to);
FillStylePtr artRadial(std::uint32_t from, std::uint32_t to, double cx = 0.5, double cy = 0.5);

}  // namespace kestrune

template <>
struct std::hash<kestrune::HomeScreenNow> {
  std::size_t operator()(const kestrune::HomeScreenNow& n) const { return n.hashCode(); }
};
