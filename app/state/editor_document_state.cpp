/*
 * Copies, compares and hashes the document value. copyWith starts from a full copy and overwrites
 * just the fields given. Equality and hash have to agree, so that equal documents hash alike:
 * records such as the metadata count by value, alpha channels and layers by identity. A field
 * added to the state needs a place in equality, and may enter the hash only in the same sense.
 */
#include "app/state/editor_document_state.h"

#include <algorithm>

#include "app/core/json_lenient.h"
#include "app/core/json_read.h"

namespace kestrune {

// One static object, built on the first call and returned by reference from then on.
const EditorDocumentState& EditorDocumentState::defaultState() {
  static const EditorDocumentState state;
  return state;
}

EditorDocumentState EditorDocumentState::copyWith(const Changes& c) const {
  // The full copy is what carries over the work path and a kept template record, for which Changes
  // has no value to give.
  EditorDocumentState s = *this;
  if (c.name) s.name = *c.name;
  if (c.canvasSize) s.canvasSize = *c.canvasSize;
  if (c.dpi) s.dpi = *c.dpi;
  if (c.layers) s.layers = *c.layers;
  // The first test asks whether a fill was given, the second whether its pointer is non-null, so a
  // null fill leaves the old one in place.
  if (c.backgroundFill && *c.backgroundFill) s.backgroundFill = *c.backgroundFill;
  if (c.isBackgroundTransparent) s.isBackgroundTransparent = *c.isBackgroundTransparent;
  if (c.safeZonePadding) s.safeZonePadding = *c.safeZonePadding;
  if (c.watermark) s.watermark = *c.watermark;
  if (c.clearTemplateMeta) {
    s.templateMeta.reset();
    s.keptTemplateMeta.reset();
  } else if (c.templateMeta) {
    s.templateMeta = c.templateMeta;
    s.keptTemplateMeta.reset();
  }
  if (c.colorMode) s.colorMode = *c.colorMode;
  if (c.cmykProfile) s.cmykProfile = c.cmykProfile;
  if (c.guides) s.guides = *c.guides;
  if (c.exportSlices) s.exportSlices = *c.exportSlices;
  if (c.alphaChannels) s.alphaChannels = *c.alphaChannels;
  if (c.metadata) s.metadata = *c.metadata;
  if (c.globalLight) s.globalLight = *c.globalLight;
  if (c.clearLocalization) {
    s.localization.reset();
  } else if (c.localization) {
    s.localization = c.localization;
  }
  return s;
}

bool EditorDocumentState::operator==(const EditorDocumentState& o) const {
  if (this == &o) return true;
  // The chain stops at the first difference, so the layer lists at the end are compared only when
  // all the other fields match. The fill goes through fillStylesEqual, since == on the pointers
  // would tell equal fills in different objects apart.
  return name == o.name && canvasSize.width == o.canvasSize.width && canvasSize.height == o.canvasSize.height &&
         dpi == o.dpi && fillStylesEqual(backgroundFill, o.backgroundFill) &&
         isBackgroundTransparent == o.isBackgroundTransparent && safeZonePadding == o.safeZonePadding &&
         templateMeta == o.templateMeta && keptTemplateMeta == o.keptTemplateMeta && watermark == o.watermark && colorMode == o.colorMode &&
         cmykProfile == o.cmykProfile && guides == o.guides && exportSlices == o.exportSlices &&
         alphaChannels == o.alphaChannels && metadata == o.metadata && globalLight == o.globalLight &&
         localization == o.localization && workPath == o.workPath && layers == o.layers;
}

}  // namespace kestrune

size_t std::hash<kestrune::EditorDocumentState>::operator()(const kestrune::EditorDocumentState& s) const noexcept {
  using kestrune::hashCombine;
  size_t seed = 0;
  hashCombine(seed, s.name);
  hashCombine(seed, s.canvasSize.width);
  hashCombine(seed, s.canvasSize.height);
  hashCombine(seed, s.dpi);
  // The fill's own hash, not its pointer's, since equal fills in different objects must hash
  // alike; a null fill adds 0.
  hashCombine(seed, s.backgroundFill ? s.backgroundFill->hashCode() : size_t{0});
  hashCombine(seed, s.isBackgroundTransparent);
  hashCombine(seed, s.safeZonePadding);
  hashCombine(seed, s.templateMeta ? std::hash<kestrune::DesignTemplateMeta>{}(*s.templateMeta) : size_t{1});
  hashCombine(seed, s.keptTemplateMeta ? std::hash<nlohmann::ordered_json>{}(*s.keptTemplateMeta) : size_t{1});
  hashCombine(seed, s.watermark);
  hashCombine(seed, static_cast<int>(s.colorMode));
  hashCombine(seed, s.cmykProfile ? std::hash<kestrune::CmykProfileRef>{}(*s.cmykProfile) : size_t{1});
  // This list, like the two after it, is folded into a seed of its own that starts at its length
  // and is then added as one value, which keeps the border between neighbouring lists in the hash.
  size_t guides = s.guides.size();
  for (const auto& g : s.guides) hashCombine(guides, g);
  hashCombine(seed, guides);
  size_t slices = s.exportSlices.size();
  for (const auto& e : s.exportSlices) hashCombine(slices, e);
  hashCombine(seed, slices);
  size_t channels = s.alphaChannels.size();
  // The address is hashed because equality compares the pointers: a twin with the same content is
  // another channel.
  for (const auto& a : s.alphaChannels) hashCombine(channels, static_cast<const void*>(a.get()));
  hashCombine(seed, channels);
  hashCombine(seed, s.metadata);
  hashCombine(seed, s.globalLight);
  hashCombine(seed, s.localization ? std::hash<kestrune::StudioLocalization>{}(*s.localization) : size_t{1});
  hashCombine(seed, s.workPath ? std::hash<kestrune::WorkPath>{}(*s.workPath) : size_t{1});
  hashCombine(seed, s.layers);
  return seed;
}
