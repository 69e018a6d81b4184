#pragma once
// Wave: translucent bands with sine-shaped crests growing from one edge of the area, the
// deepest band at the back, the bands nearest the edge optionally outlined along their crests
// in the style's accent colour. The bands cycle through the style's ramp.
#include <tuple>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// The edge the bands grow from; written by name.
enum class WaveEdge { top, bottom, left, right };

const std::vector<EnumChoice<WaveEdge>>& waveEdgeChoices();
// "WaveEdge." and the member's name.
std::string toString(WaveEdge edge);

class WaveArt final : public CornerArt {
 public:
  // The anchor is stored like every kind's, but the edge places the bands.
  WaveEdge edge = WaveEdge::bottom;
  std::int64_t bandCount = 4;    // clamped to 2..6
  double waviness = 0.35;        // crest amplitude, clamped to 0..1
  double spread = 0.45;          // depth of the deepest band, of the extent away from the edge; 0.05..1
  std::int64_t accentLines = 1;  // bands with an accent line, from the edge; clamped to 0..bands
  double bandFalloff = 0.0;      // how much fainter the deeper bands are, clamped to 0..1

  static const BoundParamsSchema<WaveArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // Throws std::invalid_argument for an empty ramp before anything is drawn.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const WaveArt& o) const {
    return std::tie(anchor, edge, bandCount, waviness, spread, accentLines, bandFalloff) ==
           std::tie(o.anchor, o.edge, o.bandCount, o.waviness, o.spread, o.accentLines, o.bandFalloff);
  }

  // Runs `draw` with the canvas turned so that the edge is the line y = 0 and the bands grow
  // towards positive y; `draw` receives the size of that frame. Restores the canvas after.
  static void _withEdge(toolkit::Canvas& canvas, toolkit::Size size, WaveEdge edge,
                        const std::function<void(toolkit::Size frame)>& draw);
  // The open crest polyline of 49 points across the frame's width at the given depth.
  static toolkit::Path _crestPath(toolkit::Size frame, double depth, double amplitude, double cycles, double phase);

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size frame, const ArtStyle& style, std::int64_t seed) const;
};

}  // namespace kestrune
