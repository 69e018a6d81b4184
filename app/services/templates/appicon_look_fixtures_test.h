/*
 * Turns drafts and finished candidates into text, so that tests compare plain strings and a
 * failure shows where they part. The describe for a candidate copies the shared fields into a
 * draft and reuses the draft's text, putting id, family, label and contrast in front. A field
 * added to those types must be added here too, or two values that differ only in it will look
 * equal.
 */
#pragma once
// Looks written out in full for the style-family, guard and batch tests: two drafts or two
// looks are equal when their descriptions are.
#include <cstdio>
#include <string>

#include "app/services/templates/appicon_candidate.h"

namespace kestrune::look_test {

inline std::string colourText(const Color& c) {
  char text[128];
  // Seventeen significant digits tell any two different doubles apart. Four numbers of at most 24
  // characters plus brackets and spaces come to 101, which fits the buffer.
  std::snprintf(text, sizeof text, "(%.17g %.17g %.17g %.17g)", c.a, c.r, c.g, c.b);
  return text;
}

inline std::string fillText(const FillStylePtr& fill) {
  if (!fill) return "none";
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) return "solid" + colourText(solid->color);
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) {
    std::string text = gradient->toJson().dump() + "[";
    // Lists the stops again after the JSON, with their colours at full precision.
    for (const GradientStop& stop : gradient->stops) text += colourText(stop.color) + "@" + std::to_string(stop.position);
    return text + "]";
  }
  return fill->toJson().dump();
}

inline std::string effectsText(const std::vector<LayerEffectPtr>& effects) {
  std::string text = "[";
  // A null entry is written as null, so it still counts in the comparison and is not dereferenced.
  for (const LayerEffectPtr& e : effects) text += (e ? e->toJson().dump() : "null") + ",";
  return text + "]";
}

inline std::string tileText(const AppIconBorder& tile) {
  return tile.toJson().dump() + fillText(tile.fill) + std::to_string(tile.thickness);
}

inline std::string describe(const IconCandidateDraft& d) {
  return "ground " + fillText(d.background) + " bg " + effectsText(d.backgroundEffects) + " fg " +
         effectsText(d.foregroundEffects) + " tint " + (d.foregroundTint ? d.foregroundTint->toJson().dump() : "none") +
         " tile " + tileText(d.tile) + " mask " + appIconMaskKindName(d.maskKind) + " scale " +
         std::to_string(d.foregroundScale) + " treatment " +
         (d.glyphTreatment ? appIconGlyphTreatmentName(*d.glyphTreatment) : "none") + " decor " +
         (d.decor ? d.decor->toString() : "none") + " ink " + colourText(d.glyphInk) + " tone " +
         iconCandidateToneName(d.tone);
}

inline std::string describe(const IconCandidate& c) {
  IconCandidateDraft d;
  d.background = c.background;
  d.backgroundEffects = c.backgroundEffects;
  d.foregroundEffects = c.foregroundEffects;
  d.foregroundTint = c.foregroundTint;
  d.tile = c.tile;
  d.maskKind = c.maskKind;
  d.foregroundScale = c.foregroundScale;
  d.glyphTreatment = c.glyphTreatment;
  d.decor = c.decor;
  d.glyphInk = c.glyphInk;
  d.tone = c.tone;
  return c.id + " " + iconStyleFamilyIdName(c.family) + " " + c.label + " " + std::to_string(c.contrast) + " " +
         describe(d);
}

}  // namespace kestrune::look_test
