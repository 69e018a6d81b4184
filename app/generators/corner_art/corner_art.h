#pragma once
// Corner art: immutable procedural vector decorations (swooshes, glows, trees, frames ...)
// drawn from a corner of an area, or over all of it, in the colours of a style. The same art,
// style, size and seed always give the same picture.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/generators/params_schema.h"
#include "toolkit/canvas/geometry.h"

namespace toolkit {
class Canvas;
class Path;
}

namespace kestrune {

// Where an art is drawn; written by name.
enum class ArtAnchor { topLeft, topRight, bottomLeft, bottomRight, center };

// The five anchors with their names, in declaration order.
const std::vector<EnumChoice<ArtAnchor>>& artAnchorChoices();

// The resolved colour style an art is painted with.
struct ArtStyle {
  std::vector<toolkit::Color> ramp;
  double opacity = 1.0;  // as stored; applyOpacity clamps it where it is used
  std::optional<toolkit::Color> accentLine;
};

// The stored colour style of an art ("artStyle" schema: ramp, opacity, accentLine).
struct ArtStyleSpec {
  std::vector<std::int64_t> rampArgb{0xFFFFFFFF};
  double opacity = 1.0;
  std::optional<std::int64_t> accentLineArgb;

  struct Changes {
    std::optional<std::vector<std::int64_t>> rampArgb{};
    std::optional<double> opacity{};
    std::optional<std::int64_t> accentLineArgb{};
    // Removes the accent line whatever accentLineArgb says.
    bool clearAccentLine = false;
  };
  ArtStyleSpec copyWith(const Changes& changes) const;

  // One colour per ramp integer (its low 32 bits as ARGB), the opacity, the accent colour.
  ArtStyle toArtStyle() const;

  static const ParamsSchema<ArtStyleSpec>& schema();
  ParamsJson toJson() const { return schema().toJson(*this); }
  // The defaults with the usable keys of `map` (a value that is not a map counts as empty).
  static ArtStyleSpec fromJson(const ParamsJson& map) { return schema().fromJson(map); }
  std::string signature() const { return schema().signature(*this); }

  bool operator==(const ArtStyleSpec&) const = default;
};

// The base of every corner-art kind. A kind is a value: its schema's setters return copies.
class CornerArt {
 public:
  virtual ~CornerArt() = default;

  // Every kind's schema carries it first, as "anchor".
  ArtAnchor anchor = ArtAnchor::topLeft;

  // The kind's one schema, built on first use.
  virtual const RecordSchema<CornerArt>& schema() const = 0;
  // Draws onto a canvas whose area is 0..width by 0..height; leaves the transform as it was.
  // Throws before drawing anything when the style cannot serve the kind (an empty ramp).
  virtual void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const = 0;

  ParamsJson toJson() const { return schema().toJson(*this); }
  std::string signature() const { return schema().signature(*this); }

 protected:
  CornerArt() = default;
  CornerArt(const CornerArt&) = default;
  CornerArt& operator=(const CornerArt&) = default;
};

using CornerArtPtr = std::shared_ptr<const CornerArt>;

// Runs `draw` with the canvas mirrored so that a drawing made for the top-left corner lands in
// the anchor's corner (top-left and centre leave it as it is), then restores the canvas.
void withAnchor(toolkit::Canvas& canvas, toolkit::Size size, ArtAnchor anchor, const std::function<void()>& draw);

// Appends the uniform Catmull-Rom spline through the points, the end points repeated, as one
// cubic curve per pair of neighbours: to p(i + 1) with the controls p(i) + (p(i + 1) - p(i - 1)) / 6
// and p(i + 1) - (p(i + 2) - p(i)) / 6. Adds no move; nothing for fewer than two points.
void appendCatmullRomSpline(toolkit::Path& path, const std::vector<toolkit::Offset>& points);

// The colour with its alpha multiplied by the opacity clamped to 0..1 (an opacity that is not
// a number counts as 0).
toolkit::Color applyOpacity(toolkit::Color color, double opacity);

// Throws std::invalid_argument when the style has no ramp colour; the kinds call it before
// they draw anything.
void requireRamp(const ArtStyle& style);

// The ramp colours of a style, by the kinds' rules; each throws as requireRamp does for an
// empty ramp.
// Role i of the tree, frame, flame and badge: entry min(i, n - 1).
toolkit::Color rampColorForRole(const ArtStyle& style, std::size_t i);
// Colour i of the swoosh, wave and corner blob: entry i mod n.
toolkit::Color rampColorCycling(const ArtStyle& style, std::size_t i);
// The one colour of the ripples, speckles, dot field, signature and soft glow.
toolkit::Color firstRampColor(const ArtStyle& style);

}  // namespace kestrune
