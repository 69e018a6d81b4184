#pragma once
// The non-destructive grading set of image layers, adjustment layers and adjust filters: 53
// fields with defaults, a sparse JSON form, a copy with changes and the identity test.
//
// A set is immutable and shared as ImageAdjustmentsPtr; two sets are the same only when they are
// the same object, so the set has no value equality (nothing compares sets by value by mistake).
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layers/image/adjustment_field.h"
#include "app/layers/image/adjustment_sub_models.h"
#include "app/layers/tone_curve.h"

namespace kestrune {

class ImageAdjustments;
using ImageAdjustmentsPtr = std::shared_ptr<const ImageAdjustments>;

// The fields of a set in declaration order, with their defaults (the all-default set changes
// nothing). Absent members are null. Nothing is clamped here; the drawing paths clamp.
struct ImageAdjustmentFields {
  double brightness = 0;
  double contrast = 0;
  double saturation = 0;  // -1 is grey
  double hueShift = 0;    // degrees
  double temperature = 0;  // positive warms
  double tint = 0;         // positive towards magenta
  double exposure = 0;
  double highlights = 0;
  double shadows = 0;
  double whites = 0;
  double blacks = 0;
  double sharpness = 0;
  double vignette = 0;
  double vignetteMidpoint = 0.5;
  double vignetteFeather = 0.5;
  double vignetteRoundness = 0;
  double grainIntensity = 0;
  double grainSize = 1;
  double grainRoughness = 0;
  double chromaticAberration = 0;
  double caAngle = 0;  // degrees
  double caRadialIntensity = 1;
  double caSamples = 3;
  double bokehRadius = 0;
  double bokehTilt = 0;  // degrees
  double bokehFocusArea = 0.3;
  double bokehFocusX = 0.5;
  double bokehFocusY = 0.5;
  double blurRadius = 0;
  std::optional<std::string> lutId{};  // a built-in or a user LUT id
  double lutIntensity = 1;
  std::shared_ptr<const ToneCurves> toneCurves{};
  std::shared_ptr<const ToneLevels> levels{};  // acts on pixels only through toneCurves
  std::shared_ptr<const ColorMixer> hsl{};
  std::shared_ptr<const SelectiveColor> selectiveColor{};  // stored as "selc"
  double vibrance = 0;
  double clarity = 0;
  double texture = 0;
  double dehaze = 0;
  double invert = 0;           // 0 is off
  double posterizeLevels = 0;  // 0 is off
  double threshold = 0;        // 0 is off
  double bloom = 0;
  double halation = 0;
  std::shared_ptr<const GradientMap> gradientMap{};
  std::shared_ptr<const SplitTone> splitTone{};
  std::shared_ptr<const ChannelMixer> channelMixer{};
  std::shared_ptr<const BlackWhiteMix> blackWhite{};
  std::shared_ptr<const CameraCalibration> calibration{};
  std::shared_ptr<const ColorOverlay> colorOverlay{};
  std::optional<std::string> lookId{};  // the look that was applied (recorded only)
  double lookIntensity = 1;
  ImageAdjustmentsPtr lookBase{};  // the set the look was applied on
};

// The field an AdjustmentField names.
double ImageAdjustmentFields::*adjustmentFieldMember(AdjustmentField field);

// The changes of ImageAdjustments::copyWith. A double left empty keeps its value. A reference
// field left empty keeps its value, holds a value to set it, or holds none (an empty inner
// optional, a null pointer) to clear it. The fringing samples and the lens blur's tilt, focus
// area and focus centre are not here: a copy always carries them over.
struct ImageAdjustmentChanges {
  std::optional<double> brightness{};
  std::optional<double> contrast{};
  std::optional<double> saturation{};
  std::optional<double> hueShift{};
  std::optional<double> temperature{};
  std::optional<double> tint{};
  std::optional<double> exposure{};
  std::optional<double> highlights{};
  std::optional<double> shadows{};
  std::optional<double> whites{};
  std::optional<double> blacks{};
  std::optional<double> sharpness{};
  std::optional<double> vignette{};
  std::optional<double> vignetteMidpoint{};
  std::optional<double> vignetteFeather{};
  std::optional<double> vignetteRoundness{};
  std::optional<double> grainIntensity{};
  std::optional<double> grainSize{};
  std::optional<double> grainRoughness{};
  std::optional<double> chromaticAberration{};
  std::optional<double> bokehRadius{};
  std::optional<double> blurRadius{};
  std::optional<std::optional<std::string>> lutId{};
  std::optional<double> lutIntensity{};
  std::optional<std::shared_ptr<const ToneCurves>> toneCurves{};
  std::optional<std::shared_ptr<const ToneLevels>> levels{};
  std::optional<std::shared_ptr<const ColorMixer>> hsl{};
  std::optional<std::shared_ptr<const SelectiveColor>> selectiveColor{};
  std::optional<double> vibrance{};
  std::optional<double> clarity{};
  std::optional<double> texture{};
  std::optional<double> dehaze{};
  std::optional<double> invert{};
  std::optional<double> posterizeLevels{};
  std::optional<double> threshold{};
  std::optional<double> bloom{};
  std::optional<double> halation{};
  std::optional<std::shared_ptr<const GradientMap>> gradientMap{};
  std::optional<std::shared_ptr<const SplitTone>> splitTone{};
  std::optional<std::shared_ptr<const ChannelMixer>> channelMixer{};
  std::optional<std::shared_ptr<const BlackWhiteMix>> blackWhite{};
  std::optional<std::shared_ptr<const CameraCalibration>> calibration{};
  std::optional<std::shared_ptr<const ColorOverlay>> colorOverlay{};
  std::optional<std::optional<std::string>> lookId{};
  std::optional<double> lookIntensity{};
  std::optional<ImageAdjustmentsPtr> lookBase{};
};

class ImageAdjustments final : public ImageAdjustmentFields {
 public:
  explicit ImageAdjustments(ImageAdjustmentFields fields = {});
  // Shared by pointer, never copied: a set is known by its identity.
  ImageAdjustments(const ImageAdjustments&) = delete;
  ImageAdjustments& operator=(const ImageAdjustments&) = delete;

  static ImageAdjustmentsPtr create(ImageAdjustmentFields fields = {});
  // The one shared all-default set.
  static const ImageAdjustmentsPtr& identity();

  // Null gives the shared default set. Throws JsonFormatError when a value has the wrong type;
  // a number that is not finite reads as its field's default. Sub-models that change nothing
  // read as absent (a gradient map with stops excepted). A look base is read one level deep:
  // its own "lookBase" is not read, and its look id is cleared.
  static ImageAdjustmentsPtr fromJson(const nlohmann::ordered_json& json);
  // The sparse form: only what differs from the defaults (doubles by at least 1e-6); the
  // default set gives an empty object.
  nlohmann::ordered_json toJson() const;

  ImageAdjustmentsPtr copyWith(const ImageAdjustmentChanges& changes) const;

  // True when the set changes no pixel; returns at the first member that does. Levels, the
  // LUT and look strengths and the look record are not consulted (levels act only through the
  // tone curves derived from them).
  bool isIdentity() const;
  // The identity test that also looks at the levels: what a layer's store decides on, so a set
  // whose only change is its levels is still written.
  bool isIdentityWithLevels() const;
  // A look id or a look base is present.
  bool hasLookRecord() const;
  // True when some member can only be drawn by the adjustment kernel (the colour matrix
  // cannot express it); returns at the first such member. Brightness, contrast, temperature,
  // tint and the blur radius never need it; bloom and halation are the image layer's to judge.
  bool needsShaderPath() const;

  const ImageAdjustmentFields& fields() const { return *this; }
};

}  // namespace kestrune
