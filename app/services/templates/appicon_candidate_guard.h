#pragma once
// The candidate guard every drafted look passes before it is offered: it removes combinations
// that fight each other, tames grounds that vary too much under the glyph, keeps decor faint
// and dark grounds dark, makes the glyph ink legible wherever the glyph sits (recolouring the
// ink, shifting the ground, dropping the decor) and keeps the tile ring visible. It either
// answers a corrected draft with the worst ink contrast it measured or rejects the draft. A pure
// function of the draft and its family.
#include <array>
#include <optional>
#include <utility>

#include "app/services/templates/appicon_candidate.h"
#include "app/services/templates/appicon_style_family.h"

namespace kestrune {

struct GuardResult {
  std::optional<IconCandidateDraft> draft;  // none: rejected
  double contrast = 0;                      // the worst ink contrast over the glyph probes; 0 when rejected
};

GuardResult guardCandidate(const IconCandidateDraft& draft, const IconStyleFamily& family);

// The five points of the unit canvas where a glyph drawn at that foreground scale is probed:
// the centre, then the four corners of 88 % of the scaled safe zone's half side.
std::array<FillPoint, 5> glyphProbeUvs(double foregroundScale);

// The worst contrast of the ink against the ground (seen through the decor at its opacity) over
// the glyph probes, and the ground colour where it occurred; (0, the ground's base colour) when
// no probe gave a number.
std::pair<double, Color> worstInkAgainstGround(const FillStylePtr& ground, const std::optional<IconDecor>& decor,
                                               const Color& ink, double foregroundScale);

// The steps, open to the tests.
IconCandidateDraft resolveCollisions(const IconCandidateDraft& d);
IconCandidateDraft guardSpread(const IconCandidateDraft& d);
double spreadOf(const IconCandidateDraft& d);
IconCandidateDraft guardDecor(const IconCandidateDraft& d);
IconCandidateDraft guardTone(const IconCandidateDraft& d, const IconStyleFamily& family);
double _meanGroundLightness(const FillStylePtr& ground);
GuardResult guardInk(const IconCandidateDraft& d, double minimum);
IconCandidateDraft _withInk(const IconCandidateDraft& d, const Color& ink);
IconCandidateDraft guardRing(const IconCandidateDraft& d);

}  // namespace kestrune
