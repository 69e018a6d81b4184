#pragma once
// Picture frame: an ornamental rounded-rectangle band around the whole area, with optional
// rails on both sides, decorated along its length by a leafy vine, a vine with flowers, a string
// of beads or a row of scrolls, and optional rosettes in the corners. The frame always spans the
// area, so the anchor is stored but not read.
#include <optional>
#include <tuple>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

enum class PictureFrameStyle { vine, garden, beads, scrolls };

const std::vector<EnumChoice<PictureFrameStyle>>& pictureFrameStyleChoices();

class PictureFrameArt final : public CornerArt {
 public:
  PictureFrameArt() { anchor = ArtAnchor::center; }

  // Repeats drawn at most, whatever a document stores, so that one frame stays affordable.
  static constexpr std::int64_t kMaxDrawnRepeats = 1000;

  PictureFrameStyle style = PictureFrameStyle::garden;
  double margin = 0.03;       // of the shorter side, clamped to 0..0.3
  double bandWidth = 0.07;    // of the shorter side, clamped to 0.005..0.25
  std::int64_t repeats = 28;  // ornaments around the frame; at least 4, at most kMaxDrawnRepeats drawn
  double waviness = 0.6;      // of the vine, clamped to 0..1
  double ornamentSize = 0.8;  // clamped to 0.2..1.5
  bool showRails = true;
  bool cornerRosettes = true;

  struct Changes {
    std::optional<ArtAnchor> anchor{};
    std::optional<PictureFrameStyle> style{};
    std::optional<double> margin{};
    std::optional<double> bandWidth{};
    std::optional<std::int64_t> repeats{};
    std::optional<double> waviness{};
    std::optional<double> ornamentSize{};
    std::optional<bool> showRails{};
    std::optional<bool> cornerRosettes{};
  };
  PictureFrameArt copyWith(const Changes& changes) const;

  static const BoundParamsSchema<PictureFrameArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // Draws nothing for an empty area, a frame without room or an empty ramp.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const PictureFrameArt& o) const {
    return std::tie(anchor, style, margin, bandWidth, repeats, waviness, ornamentSize, showRails, cornerRosettes) ==
           std::tie(o.anchor, o.style, o.margin, o.bandWidth, o.repeats, o.waviness, o.ornamentSize, o.showRails,
                    o.cornerRosettes);
  }

  // The middle line of the band: the frame rectangle with corners of 0.9 band widths; none when
  // the rectangle has no width or height.
  std::optional<toolkit::RRect> frameOutline(toolkit::Size size) const;

  // A point `offset` away from the outline (along its normal, the tangent turned a quarter
  // clockwise on screen) at `distance` from the outline's start, any distance wrapped into
  // the outline's length; with the tangent there.
  struct Placed {
    toolkit::Offset point;
    toolkit::Offset tangent;
  };
  static Placed placedAlong(const toolkit::PathMetric& outline, double distance, double offset);
};

}  // namespace kestrune
