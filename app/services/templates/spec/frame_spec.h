#pragma once
// One frame of a studio template and the records inside it: its text, device placements,
// photos, generated artwork, decorations, free layers and annotations, all in frame-relative
// rectangles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/layers/distort/distort_quad.h"
#include "app/services/templates/spec/annotation_spec.h"
#include "app/services/templates/spec/free_layer_spec.h"
#include "app/services/templates/spec/template_media.h"

namespace kestrune {

enum class FrameArchetype { hero, feature, detail, closing };
enum class BackdropTone { base, accent, contrast };
enum class TemplateTextAlign { left, center, right };
enum class DecorShape { circle, ring, blob, line, dots };
enum class DecorRole { accent, surface, ink };
enum class ArtworkKind { blobs, meshGradient, waves };
enum class ArtworkPalette { tokens, accent, mono };

const char* frameArchetypeName(FrameArchetype v);
const char* backdropToneName(BackdropTone v);
const char* templateTextAlignName(TemplateTextAlign v);
const char* decorShapeName(DecorShape v);
const char* decorRoleName(DecorRole v);
const char* artworkKindName(ArtworkKind v);
const char* artworkPaletteName(ArtworkPalette v);

// The words of the headline drawn in the accent style, first to last.
struct HeadlineAccentSpec {
  int first = 0;
  int last = 0;
  nlohmann::ordered_json toJson() const;  // {"first", "last"}
};

struct DecorSpec {
  DecorShape shape = DecorShape::circle;
  Rect rect;
  DecorRole role = DecorRole::accent;
  double opacity = 1;
  double rotation = 0;
  nlohmann::ordered_json toJson() const;  // every property, always
};

struct PhotoSpec {
  TemplateImageRef image;
  Rect rect;
  TemplateMediaFit fit = TemplateMediaFit::cover;
  TemplateMediaLayer layer = TemplateMediaLayer::background;
  double opacity = 1;
  double rotation = 0;
  nlohmann::ordered_json toJson() const;  // every property, always
};

// A device shown inside a photo: where its screen lies in the image.
struct PhotoDeviceSpec {
  TemplateImageRef image;
  Rect screenRect;
  std::optional<DistortQuad> screenQuad;  // written in its eight-number list form
  std::optional<std::string> sourceElementId;
  nlohmann::ordered_json toJson() const;  // the two optional ones only when set
};

struct ArtworkSpec {
  ArtworkKind kind = ArtworkKind::blobs;
  Rect rect;
  ArtworkPalette palette = ArtworkPalette::tokens;
  TemplateMediaLayer layer = TemplateMediaLayer::background;
  TemplateAlignment anchor;
  double opacity = 1;
  double rotation = 0;
  std::int64_t seed = 0;
  nlohmann::ordered_json toJson() const;  // every property, always
};

struct DeviceSlotSpec {
  Rect region;
  double scale = 1;
  double rotation = 0;
  TemplateAlignment alignment;
  std::optional<std::string> pose3dId;
  std::optional<PhotoDeviceSpec> photoDevice;
  std::optional<std::string> mockupId;
  // "region", "scale", "rotation" (when not 0), "alignment", then the optional ones when set.
  nlohmann::ordered_json toJson() const;
};

struct FrameSpec {
  FrameArchetype archetype = FrameArchetype::hero;
  std::string headline;
  std::optional<std::string> subhead;
  std::optional<std::string> kicker;
  bool ratingBadge = false;
  BackdropTone backdropTone = BackdropTone::base;
  std::optional<std::uint32_t> background;  // ARGB
  std::vector<ArtworkSpec> artwork;
  std::vector<PhotoSpec> photos;
  std::optional<PhotoDeviceSpec> photoDevice;
  double deviceScale = 1;
  double deviceRotation = 0;
  TemplateAlignment deviceAlignment;
  std::optional<Rect> deviceRegion;
  bool showText = true;
  std::optional<bool> showDevice;
  std::optional<Rect> textRegion;
  std::optional<Rect> subheadRegion;
  std::optional<HeadlineAccentSpec> headlineAccent;
  TemplateTextAlign textAlign = TemplateTextAlign::center;
  std::optional<double> headlineScale;
  std::optional<double> subheadScale;
  std::optional<double> kickerScale;
  std::optional<std::string> pose3dId;
  std::vector<DecorSpec> decor;
  std::vector<FreeLayerSpec> free;
  std::vector<AnnotationSpec> annotations;
  std::vector<DeviceSlotSpec> extraDevices;
  bool bleedsIntoNext = false;

  // The frame's properties in their fixed order; optional values only when set, "showText"
  // only as false, the free layers, annotations and extra devices only when there are any.
  nlohmann::ordered_json toJson() const;
};

}  // namespace kestrune
