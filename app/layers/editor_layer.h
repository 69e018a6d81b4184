#pragma once
// The base of every layer kind. A document page is a list (through groups a tree) of layers;
// each layer is an immutable value shared as std::shared_ptr<const EditorLayer>. An edit makes
// a new layer through copyWith; an unchanged layer keeps its object, so documents compare
// layers by identity.
//
// The common fields live in LayerCommon, which every kind's constructor takes. The painter asks
// a layer for its bounds family and calls render for its body; the layer codec reads and writes
// the common fields beside the kind's own, and hands the record keys it does not know to the
// kept-keys slot so they are written back.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/geometry.h"
#include "app/core/shared_list.h"
#include "app/layers/base/extended_blend_mode.h"
#include "app/layers/base/kept_keys.h"
#include "app/layers/base/layer_animation.h"
#include "app/layers/base/layer_blending.h"
#include "app/layers/effects/layer_effect.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/geometry.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class EditorLayer;
using EditorLayerPtr = std::shared_ptr<const EditorLayer>;

class LayerMaterial;
struct DistortQuad;
class PerspectiveWarpSpec;
class PuppetSpec;
struct WarpSpec;
struct LayerMask;
class TextWrap;

// The layers of a document, a group or a smart object: an immutable list shared by reference.
// Documents compare layers by identity, so == holds when both lists hold the very same layer
// objects in order.
using LayerList = SharedList<EditorLayerPtr>;

// The common arguments of a layer's copyWith: a field left as none keeps its value; a clear
// flag empties its field and wins over a value given beside it.
struct LayerCommonChanges {
  std::optional<std::string> id{};
  std::optional<std::string> name{};
  std::optional<bool> isVisible{};
  std::optional<bool> isLocked{};
  std::optional<double> opacity{};
  std::optional<double> fillOpacity{};
  std::optional<toolkit::BlendMode> blendMode{};
  std::optional<ExtendedBlendMode> extendedBlend{};
  bool clearExtendedBlend = false;
  std::optional<toolkit::Matrix4> transform{};
  std::optional<Rect> bounds{};
  std::optional<EffectList> effects{};
  std::optional<bool> clipToBelow{};
  std::optional<std::string> linkId{};
  bool clearLinkId = false;
  std::shared_ptr<const LayerMaterial> material{};  // null keeps the material
  bool clearMaterial = false;
  std::optional<LayerBlending> blending{};
  std::optional<LayerAnimation> animation{};
  std::optional<KeptKeys> keptKeys{};  // for the codec, which alone knows what a record held
};

// Whether a kind's copies take the material arguments (the drawing and gradient fill layers
// accept and ignore them).
enum class MaterialInCopies { applied, ignored };

// The fields every layer has, in declaration order, with the defaults a kind's constructor
// uses for the ones it leaves optional. Stored as given: nothing is clamped.
struct LayerCommon {
  std::string id{};    // unique within the document; keys the layer's caches and assets
  std::string name{};  // display name
  bool isVisible = true;
  bool isLocked = false;
  double opacity = 1.0;      // the whole layer with its effects, 0..1
  double fillOpacity = 1.0;  // the body only, 0..1
  toolkit::BlendMode blendMode = toolkit::BlendMode::srcOver;
  std::optional<ExtendedBlendMode> extendedBlend{};  // a mode the canvas lacks, drawn by the painter
  toolkit::Matrix4 transform{};                      // places the local coordinates on the page
  Rect bounds{};                                     // the box in local coordinates
  Point pivotNormalized{0.5, 0.5};                   // the transform's pivot, in fractions of the box
  EffectList effects{};                              // in painting order; disabled ones stay listed
  bool clipToBelow = false;                          // clipped to the layer below
  bool isPreview = false;                            // a transient layer that is never saved or exported
  std::optional<std::string> linkId{};               // shared by linked layers
  std::shared_ptr<const LayerMaterial> material{};   // the body material, or none
  LayerBlending blending{};
  LayerAnimation animation{};
  KeptKeys keptKeys{};  // record keys the kind's codec does not know, written back after its own

  // These fields with the changes applied. pivotNormalized and isPreview are carried over, and
  // so are the kept keys unless the changes give them; the material arguments are ignored when
  // `material` says so.
  LayerCommon withChanges(const LayerCommonChanges& changes,
                          MaterialInCopies material = MaterialInCopies::applied) const;
};

class EditorLayer : public LayerCommon {
 public:
  virtual ~EditorLayer() = default;
  EditorLayer(const EditorLayer&) = default;
  EditorLayer& operator=(const EditorLayer&) = delete;

  // The kind's name ("group", "smartObject", "text", ...).
  virtual std::string_view kindName() const = 0;

  // Paints the body in layer-local coordinates, into bounds(); the painter adds the
  // transform, opacity, blending, effects, mask and deformations around it. `pageSize` serves
  // the kinds that relate themselves to the page. Kinds without a body of their own (groups,
  // adjustments) paint nothing.
  virtual void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const;

  // A new layer of the same kind with the common changes applied and every own field kept.
  // Always a new object, changed or not.
  virtual EditorLayerPtr copyWith(const LayerCommonChanges& changes) const = 0;
  // copyWith with only the visibility (none keeps it).
  EditorLayerPtr withVisibility(std::optional<bool> isVisible) const;

  // The bounds family, in local coordinates. bounds: the stored box (a group derives its own);
  // deformationBounds: bounds; paintBounds: what the deformed body can cover; rasterBounds:
  // the pixels the layer paints. A box that is not finite gives empty bounds.
  virtual Rect bounds() const { return LayerCommon::bounds; }
  virtual Rect deformationBounds() const { return bounds(); }
  virtual Rect paintBounds() const;
  virtual Rect rasterBounds() const { return paintBounds(); }
  // paintBounds grown on every side by how far the enabled effects paint outside a body of
  // its size; paintBounds itself when they reach nothing.
  virtual Rect renderBounds() const;

  // True when at least one effect is enabled.
  bool hasActiveEffects() const;

  // The kind's deformation and wrap specs; none where the kind has no such field.
  virtual const DistortQuad* distortQuad() const { return nullptr; }
  virtual const PerspectiveWarpSpec* perspectiveWarp() const { return nullptr; }
  virtual const PuppetSpec* puppet() const { return nullptr; }
  virtual const WarpSpec* warp() const { return nullptr; }
  // The rectangle a smart object's surface mesh covers; none without a mesh.
  virtual std::optional<Rect> surfaceMeshEnvelope() const { return std::nullopt; }
  virtual const TextWrap* textWrap() const { return nullptr; }

  // The layer's raster mask; none for the kinds that carry none.
  virtual const LayerMask* mask() const { return nullptr; }
  // The space the mask's anchor rectangle is given in: an image's crop (or its source pixels),
  // a group's bounds, for every other kind the anchor rectangle itself.
  virtual Rect maskSourceRect(const LayerMask& mask) const;
  // True when the mask is laid on the page instead of the layer's box (adjustment layers).
  virtual bool masksInPageSpace() const { return false; }

  // A group's (or frame's) children; null for every other kind.
  virtual const LayerList* groupChildren() const { return nullptr; }
  // A group with the given children and every other value unchanged. Only groups
  // implement it; other kinds throw std::logic_error.
  virtual EditorLayerPtr withGroupChildren(LayerList children) const;

  // A smart object's embedded content layers; null for every other kind.
  virtual const LayerList* smartObjectContent() const { return nullptr; }

 protected:
  explicit EditorLayer(LayerCommon common) : LayerCommon(std::move(common)) {}

  // A copy of `self` (this layer, as its kind) with the common changes applied: what a kind's
  // copyWith starts from before it sets its own fields.
  template <typename Kind>
  static std::shared_ptr<Kind> copiedWith(const Kind& self, const LayerCommonChanges& changes,
                                          MaterialInCopies material = MaterialInCopies::applied) {
    auto copy = std::make_shared<Kind>(self);
    static_cast<LayerCommon&>(*copy) = self.withChanges(changes, material);
    return copy;
  }
};

// The rectangle a layer's puppet-deformed body covers, from the puppet solver that installs
// the hook at start-up; none while no hook is installed or the solver has no solved mesh for
// the layer. Layers call it from paintBounds.
using PuppetEnvelopeHook = std::function<std::optional<Rect>(const EditorLayer& layer)>;
void setPuppetDeformedEnvelopeHook(PuppetEnvelopeHook hook);
std::optional<Rect> puppetDeformedEnvelope(const EditorLayer& layer);

}  // namespace kestrune

template <>
struct std::hash<kestrune::LayerList> {
  // The ordered hash of the layer objects' addresses.
  size_t operator()(const kestrune::LayerList& list) const noexcept;
};
