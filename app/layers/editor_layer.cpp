/*
 * Applies change sets to the common layer fields and works out how far a layer paints. The extent
 * builds up in stages: bounds feeds paintBounds, which allows for deformations, and renderBounds
 * adds the reach of the effects. The puppet stage gets its rectangle through one process-wide
 * hook, which contributes nothing until it is installed.
 */
#include "app/layers/editor_layer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/layers/base/layer_rects.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/layers/layer_mask.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_geometry.h"
#include "app/layers/warp/warp_spec.h"

namespace kestrune {

namespace editor_layer_detail {

PuppetEnvelopeHook& puppetEnvelopeHook() {
  // A function-local static is built on first use, so the hook can be installed or read at any
  // point during start-up.
  static PuppetEnvelopeHook hook;
  return hook;
}

}  // namespace editor_layer_detail

LayerCommon LayerCommon::withChanges(const LayerCommonChanges& c, MaterialInCopies materialRule) const {
  LayerCommon out = *this;
  if (c.id) out.id = *c.id;
  if (c.name) out.name = *c.name;
  if (c.isVisible) out.isVisible = *c.isVisible;
  if (c.isLocked) out.isLocked = *c.isLocked;
  if (c.opacity) out.opacity = *c.opacity;
  if (c.fillOpacity) out.fillOpacity = *c.fillOpacity;
  if (c.blendMode) out.blendMode = *c.blendMode;
  // The clear flag is tested first, so it wins when a value is given as well.
  if (c.clearExtendedBlend) {
    out.extendedBlend.reset();
  } else if (c.extendedBlend) {
    out.extendedBlend = *c.extendedBlend;
  }
  if (c.transform) out.transform = *c.transform;
  if (c.bounds) out.bounds = *c.bounds;
  if (c.effects) out.effects = *c.effects;
  if (c.clipToBelow) out.clipToBelow = *c.clipToBelow;
  if (c.clearLinkId) {
    out.linkId.reset();
  } else if (c.linkId) {
    out.linkId = *c.linkId;
  }
  if (materialRule == MaterialInCopies::applied) {
    if (c.clearMaterial) {
      out.material.reset();
    } else if (c.material) {
      out.material = c.material;
    }
  }
  if (c.blending) out.blending = *c.blending;
  if (c.animation) out.animation = *c.animation;
  if (c.keptKeys) out.keptKeys = *c.keptKeys;
  return out;
}

void EditorLayer::render(toolkit::Canvas&, toolkit::Size) const {}

EditorLayerPtr EditorLayer::withVisibility(std::optional<bool> visible) const {
  LayerCommonChanges changes;
  changes.isVisible = visible;
  return copyWith(changes);
}

// Puppet and warp are not stacked: when the puppet yields a finite rectangle the method returns
// before the warp is looked at. If the puppet has none, an active warp still applies.
Rect EditorLayer::paintBounds() const {
  const Rect box = bounds();
  if (!isFiniteRect(box)) return Rect{};
  const PuppetSpec* puppetSpec = puppet();
  const WarpSpec* warpSpec = warp();
  const bool puppetActive = puppetSpec && !puppetSpec->isIdentity();
  const bool warpActive = warpSpec && !warpSpec->isIdentity();

  // Only the first deformation of the body that applies: the surface mesh, a perspective warp
  // with planes, a distort quad that moves.
  Rect e = box;
  const std::optional<Rect> mesh = surfaceMeshEnvelope();
  const PerspectiveWarpSpec* perspective = perspectiveWarp();
  const DistortQuad* quad = distortQuad();
  if (mesh) {
    // A mesh replaces the box outright, whereas a perspective warp only grows it.
    e = finiteOrEmpty(*mesh);
  } else if (perspective && !perspective->planes().empty()) {
    e = grownToInclude(e, perspective->envelope(box));
  } else if (quad && !quad->isIdentity()) {
    const Rect envelope = quadEnvelope(e, *quad);
    if (isFiniteRect(envelope)) e = envelope;
  }

  // Adds the area the puppet or warp acts on, which a layer kind may make larger than its box. A
  // mesh envelope is left as it is.
  if (!mesh && (puppetActive || warpActive)) e = grownToInclude(e, deformationBounds());
  if (puppetActive) {
    if (const std::optional<Rect> deformed = puppetDeformedEnvelope(*this); deformed && isFiniteRect(*deformed)) {
      return unionOf(e, *deformed);
    }
  }
  if (warpActive) return finiteOrEmpty(warpEnvelope(e, *warpSpec));
  return e;
}

Rect EditorLayer::renderBounds() const {
  const Rect p = paintBounds();
  const double reach = effectOutwardReach(effects, p.height(), p.width());
  // The negated comparison also catches NaN, so a bad reach falls back to the paint bounds. A
  // reach of 3 turns a box from 0 to 10 into -3 to 13.
  if (!(reach > 0) || !std::isfinite(reach)) return p;
  return Rect{p.left - reach, p.top - reach, p.right + reach, p.bottom + reach};
}

bool EditorLayer::hasActiveEffects() const {
  return std::any_of(effects.begin(), effects.end(), [](const LayerEffectPtr& e) { return e->isEnabled; });
}

Rect EditorLayer::maskSourceRect(const LayerMask& mask) const { return mask.anchorRect; }

EditorLayerPtr EditorLayer::withGroupChildren(LayerList) const {
  throw std::logic_error("withGroupChildren on a " + std::string(kindName()) + " layer, which is not a group");
}

void setPuppetDeformedEnvelopeHook(PuppetEnvelopeHook hook) {
  editor_layer_detail::puppetEnvelopeHook() = std::move(hook);
}

std::optional<Rect> puppetDeformedEnvelope(const EditorLayer& layer) {
  const auto& hook = editor_layer_detail::puppetEnvelopeHook();
  return hook ? hook(layer) : std::nullopt;
}

}  // namespace kestrune

size_t std::hash<kestrune::LayerList>::operator()(const kestrune::LayerList& list) const noexcept {
  // Starts from the size and mixes in each address in turn, so order matters. Addresses differ
  // between runs, so the result must not be stored.
  size_t seed = list.size();
  for (const auto& layer : list) {
    seed ^= std::hash<const void*>{}(layer.get()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}
