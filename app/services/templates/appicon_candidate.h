#pragma once
// The draft of an app-icon look as a style family draws it, and the finished look it becomes
// once guarded: the ground, the effects of both groups, the glyph tint and treatment, the tile
// border, the mask, the glyph scale, the decor, the glyph ink and the ground's tone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/color/color.h"
#include "app/core/constants/app_icon_masks.h"
#include "app/core/fill_style.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/layer_effect.h"
#include "app/services/templates/appicon_border.h"
#include "app/services/templates/appicon_builder.h"
#include "app/services/templates/appicon_decor.h"
#include "app/services/templates/appicon_glyph_treatment.h"
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

struct IconCandidateDraft {
  FillStylePtr background;  // solid or gradient
  std::vector<LayerEffectPtr> backgroundEffects;
  std::vector<LayerEffectPtr> foregroundEffects;
  std::shared_ptr<const ColorOverlayEffect> foregroundTint;  // null: the glyphs keep their colours
  AppIconBorder tile;
  AppIconMaskKind maskKind = AppIconMaskKind::squircle;
  double foregroundScale = 1.0;
  std::optional<AppIconGlyphTreatment> glyphTreatment;
  std::optional<IconDecor> decor;
  Color glyphInk;
  IconCandidateTone tone = IconCandidateTone::light;  // light or dark

  // A value given replaces the field, an absent one keeps it; a clear flag empties its field
  // and wins over a value given for it. The foreground effects, the tone and (but for clearing)
  // the glyph treatment stay.
  struct Changes {
    FillStylePtr background{};
    std::optional<std::vector<LayerEffectPtr>> backgroundEffects{};
    bool clearDecor = false;
    bool clearForegroundTint = false;
    bool clearGlyphTreatment = false;
    std::optional<IconDecor> decor{};
    std::optional<double> foregroundScale{};
    std::shared_ptr<const ColorOverlayEffect> foregroundTint{};
    std::optional<Color> glyphInk{};
    std::optional<AppIconMaskKind> maskKind{};
    std::optional<AppIconBorder> tile{};
  };
  IconCandidateDraft copyWith(const Changes& changes) const;
};

// The colour of a look's fill at a point of the unit canvas: a solid fill's colour everywhere,
// a gradient's colour there; clear for any other fill.
Color iconFillSampleAt(const FillStylePtr& fill, FillPoint point);
// A solid fill's colour, or a gradient's first stop; clear for anything else.
Color iconFillBaseColor(const FillStylePtr& fill);

// The finished look of a guarded draft: every field copied, the tile re-shaped to the look's
// mask when its ring is on or it has a finish (a plain tile is kept as it is).
IconCandidate iconCandidateFromDraft(const IconCandidateDraft& draft, IconStyleFamilyId family, std::string label,
                                     std::string id, double contrast);

}  // namespace kestrune
