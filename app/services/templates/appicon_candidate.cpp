/*
 * Copies a look draft with chosen changes, reads colours out of a fill, and turns a guarded draft
 * into the finished candidate. The colour readers try the fill as solid, then as gradient, and
 * answer a clear colour otherwise, a null fill included. Drafts come in by const reference and
 * stay untouched.
 */
#include "app/services/templates/appicon_candidate.h"

#include <utility>

namespace kestrune {

IconCandidateDraft IconCandidateDraft::copyWith(const Changes& changes) const {
  IconCandidateDraft out = *this;
  // A null pointer means no change here, so this call cannot empty the background.
  if (changes.background) out.background = changes.background;
  if (changes.backgroundEffects) out.backgroundEffects = *changes.backgroundEffects;
  if (changes.decor) out.decor = changes.decor;
  // Clearing must follow the assignment above, or a decor given together with the flag would
  // survive.
  if (changes.clearDecor) out.decor.reset();
  if (changes.foregroundScale) out.foregroundScale = *changes.foregroundScale;
  if (changes.foregroundTint) out.foregroundTint = changes.foregroundTint;
  if (changes.clearForegroundTint) out.foregroundTint = nullptr;
  if (changes.clearGlyphTreatment) out.glyphTreatment.reset();
  if (changes.glyphInk) out.glyphInk = *changes.glyphInk;
  if (changes.maskKind) out.maskKind = *changes.maskKind;
  if (changes.tile) out.tile = *changes.tile;
  return out;
}

Color iconFillSampleAt(const FillStylePtr& fill, FillPoint point) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) return solid->color;
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) return gradient->sampleAt(point);
  return Color{0, 0, 0, 0};
}

Color iconFillBaseColor(const FillStylePtr& fill) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) return solid->color;
  // The emptiness test keeps front() from being called on a gradient without stops, which would be
  // undefined.
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get()); gradient && !gradient->stops.empty()) {
    return gradient->stops.front().color;
  }
  return Color{0, 0, 0, 0};
}

IconCandidate iconCandidateFromDraft(const IconCandidateDraft& draft, IconStyleFamilyId family, std::string label,
                                     std::string id, double contrast) {
  IconCandidate candidate;
  candidate.id = std::move(id);
  candidate.family = family;
  candidate.label = std::move(label);
  candidate.background = draft.background;
  candidate.backgroundEffects = draft.backgroundEffects;
  candidate.foregroundEffects = draft.foregroundEffects;
  candidate.foregroundTint = draft.foregroundTint;
  const bool active = draft.tile.enabled || draft.tile.finish != AppIconTileFinish::none;
  // Only the fourth argument carries a value, the draft's mask, so the tile takes the same shape
  // as the look.
  candidate.tile = active ? draft.tile.copyWith(std::nullopt, nullptr, std::nullopt, draft.maskKind) : draft.tile;
  candidate.maskKind = draft.maskKind;
  candidate.foregroundScale = draft.foregroundScale;
  candidate.glyphTreatment = draft.glyphTreatment;
  candidate.decor = draft.decor;
  candidate.glyphInk = draft.glyphInk;
  candidate.contrast = contrast;
  candidate.tone = draft.tone;
  return candidate;
}

}  // namespace kestrune
