/*
 * Turns an image grading set into sparse JSON and back, copies it with changes and decides whether
 * it leaves the picture alone. Two tables tie JSON keys to double members and their defaults;
 * reading, writing and the identity test walk both, while the remaining fields are handled by hand
 * in each method. Sets are shared and const, so reading and copying first fill a plain
 * ImageAdjustmentFields and hand it to create() last.
 */
#include "app/layers/image/image_adjustments.h"

#include <cmath>
#include <span>

#include "app/core/json_read.h"
#include "app/layers/image/adjustment_json.h"

namespace kestrune {
namespace image_adjustments_detail {

using adjustment_json::Json;
using Fields = ImageAdjustmentFields;

// One row of the tables below. The default must equal the member's initialiser in
// ImageAdjustmentFields: toJson leaves a value out when it matches this default and readFields
// puts this default back. If grainSize started at 2 there but stayed 1 here, an untouched set
// would write grainSize and fail the identity test.
struct DoubleField {
  const char* key;
  // A pointer to member, so one table serves a plain ImageAdjustmentFields (f.*member) and,
  // through inheritance, an ImageAdjustments (this->*member).
  double Fields::*member;
  double defaultValue;
};

// Fields 1 to 29, in order.
constexpr DoubleField kLeadingDoubles[] = {
    {"brightness", &Fields::brightness, 0},
    {"contrast", &Fields::contrast, 0},
    {"saturation", &Fields::saturation, 0},
    {"hueShift", &Fields::hueShift, 0},
    {"temperature", &Fields::temperature, 0},
    {"tint", &Fields::tint, 0},
    {"exposure", &Fields::exposure, 0},
    {"highlights", &Fields::highlights, 0},
    {"shadows", &Fields::shadows, 0},
    {"whites", &Fields::whites, 0},
    {"blacks", &Fields::blacks, 0},
    {"sharpness", &Fields::sharpness, 0},
    {"vignette", &Fields::vignette, 0},
    {"vignetteMidpoint", &Fields::vignetteMidpoint, 0.5},
    {"vignetteFeather", &Fields::vignetteFeather, 0.5},
    {"vignetteRoundness", &Fields::vignetteRoundness, 0},
    {"grainIntensity", &Fields::grainIntensity, 0},
    {"grainSize", &Fields::grainSize, 1},
    {"grainRoughness", &Fields::grainRoughness, 0},
    {"chromaticAberration", &Fields::chromaticAberration, 0},
    {"caAngle", &Fields::caAngle, 0},
    {"caRadialIntensity", &Fields::caRadialIntensity, 1},
    {"caSamples", &Fields::caSamples, 3},
    {"bokehRadius", &Fields::bokehRadius, 0},
    {"bokehTilt", &Fields::bokehTilt, 0},
    {"bokehFocusArea", &Fields::bokehFocusArea, 0.3},
    {"bokehFocusX", &Fields::bokehFocusX, 0.5},
    {"bokehFocusY", &Fields::bokehFocusY, 0.5},
    {"blurRadius", &Fields::blurRadius, 0},
};

// Fields 36 to 44, all with default 0.
constexpr DoubleField kTonalDoubles[] = {
    {"vibrance", &Fields::vibrance, 0},   {"clarity", &Fields::clarity, 0},
    {"texture", &Fields::texture, 0},     {"dehaze", &Fields::dehaze, 0},
    {"invert", &Fields::invert, 0},       {"posterizeLevels", &Fields::posterizeLevels, 0},
    {"threshold", &Fields::threshold, 0}, {"bloom", &Fields::bloom, 0},
    {"halation", &Fields::halation, 0},
};

// Written when the value is at least 1e-6 from its default; NaN never is.
inline bool differs(double value, double defaultValue) { return std::abs(value - defaultValue) >= 1e-6; }
// Within 1e-6 of the default; NaN never is.
inline bool neutral(double value, double defaultValue) { return std::abs(value - defaultValue) < 1e-6; }

// With a default of 0.3, bokehFocusArea at 0.3 is left out and at 0.31 is written. A NaN is left
// out too, so it comes back as the default after a round trip.
void writeDoubles(Json& out, const Fields& f, std::span<const DoubleField> table) {
  for (const DoubleField& d : table) {
    if (differs(f.*d.member, d.defaultValue)) out[d.key] = f.*d.member;
  }
}

// Assigns each member of the table, so whatever f held before is replaced, by the default where
// the key is absent.
void readDoubles(const Json& json, Fields& f, std::span<const DoubleField> table) {
  for (const DoubleField& d : table) f.*d.member = adjustment_json::number(json, d.key, d.defaultValue);
}

// A null pointer and a model whose toJson() yields nothing both leave the key out, so the second
// kind reads back as null.
template <typename Model>
void writeModel(Json& out, const char* key, const std::shared_ptr<const Model>& model) {
  if (!model) return;
  if (auto json = model->toJson()) out[key] = std::move(*json);
}

// Null comes from two places: no object under the key, or a fromJson() that yields no model.
// Callers need only test the pointer.
template <typename Model>
std::shared_ptr<const Model> readModel(const Json& json, const char* key) {
  const Json* v = adjustment_json::object(json, key);
  if (!v) return nullptr;
  auto model = Model::fromJson(*v);
  return model ? std::make_shared<const Model>(std::move(*model)) : nullptr;
}

// Tone curves read from the plain JSON type of their own module.
std::shared_ptr<const ToneCurves> readToneCurves(const Json& json) {
  const Json* v = adjustment_json::object(json, "toneCurves");
  if (!v) return nullptr;
  auto curves = ToneCurves::fromJson(nlohmann::json(*v));
  return curves ? std::make_shared<const ToneCurves>(std::move(*curves)) : nullptr;
}

// T is deduced from both arguments, so a change must be an optional of exactly the field's type.
// For lutId, T is itself an optional: a change holding an empty one passes the test and clears the
// field.
template <typename T>
void apply(const std::optional<T>& change, T& field) {
  if (change) field = *change;
}

// Declared here because the definition below uses a qualified name, which needs an earlier
// declaration inside the namespace.
Fields readFields(const Json& json, bool readLookBase);

}  // namespace image_adjustments_detail

namespace iad = image_adjustments_detail;

double ImageAdjustmentFields::*adjustmentFieldMember(AdjustmentField field) {
  using F = ImageAdjustmentFields;
  switch (field) {
    case AdjustmentField::exposure: return &F::exposure;
    case AdjustmentField::contrast: return &F::contrast;
    case AdjustmentField::highlights: return &F::highlights;
    case AdjustmentField::shadows: return &F::shadows;
    case AdjustmentField::whites: return &F::whites;
    case AdjustmentField::blacks: return &F::blacks;
    case AdjustmentField::brightness: return &F::brightness;
    case AdjustmentField::saturation: return &F::saturation;
    case AdjustmentField::vibrance: return &F::vibrance;
    case AdjustmentField::hueShift: return &F::hueShift;
    case AdjustmentField::temperature: return &F::temperature;
    case AdjustmentField::tint: return &F::tint;
    case AdjustmentField::blurRadius: return &F::blurRadius;
  }
  // Reached only by a value with no case above. An enumerator added without its own case would
  // therefore read and edit exposure.
  return &F::exposure;
}

ImageAdjustments::ImageAdjustments(ImageAdjustmentFields fields) : ImageAdjustmentFields(std::move(fields)) {}

ImageAdjustmentsPtr ImageAdjustments::create(ImageAdjustmentFields fields) {
  return std::make_shared<const ImageAdjustments>(std::move(fields));
}

// Built on the first call and kept for the life of the program; initialisation of a local static
// is thread-safe.
const ImageAdjustmentsPtr& ImageAdjustments::identity() {
  static const ImageAdjustmentsPtr value = create();
  return value;
}

iad::Fields iad::readFields(const Json& json, bool readLookBase) {
  using adjustment_json::string;
  // Runs before any lookup, so the reads below can take json to be an object.
  adjustment_json::requireObject(json, "adjustments");
  Fields f;
  readDoubles(json, f, kLeadingDoubles);
  f.lutId = string(json, "lutId");
  f.lutIntensity = adjustment_json::number(json, "lutIntensity", 1);
  f.toneCurves = readToneCurves(json);
  f.levels = readModel<ToneLevels>(json, "levels");
  f.hsl = readModel<ColorMixer>(json, "hsl");
  f.selectiveColor = readModel<SelectiveColor>(json, "selc");
  readDoubles(json, f, kTonalDoubles);
  f.gradientMap = readModel<GradientMap>(json, "gradientMap");
  f.splitTone = readModel<SplitTone>(json, "splitTone");
  f.channelMixer = readModel<ChannelMixer>(json, "channelMixer");
  f.blackWhite = readModel<BlackWhiteMix>(json, "blackWhite");
  f.calibration = readModel<CameraCalibration>(json, "calibration");
  f.colorOverlay = readModel<ColorOverlay>(json, "colorOverlay");
  f.lookId = string(json, "lookId");
  f.lookIntensity = adjustment_json::number(json, "lookIntensity", 1);
  if (readLookBase) {
    if (const Json* base = adjustment_json::object(json, "lookBase")) {
      // One level only: the base's own look base is never read, so a crafted document cannot
      // nest bases without bound, and the base carries no look record.
      Fields baseFields = readFields(*base, false);
      // With both cleared, hasLookRecord() is false for the base. Its lookIntensity stays as read,
      // but toJson writes that only beside a look id, so it is not stored again.
      baseFields.lookId.reset();
      baseFields.lookBase.reset();
      f.lookBase = ImageAdjustments::create(std::move(baseFields));
    }
  }
  return f;
}

ImageAdjustmentsPtr ImageAdjustments::fromJson(const nlohmann::ordered_json& json) {
  // Null returns the shared pointer itself. An empty object gives a new set with the same values,
  // which a pointer comparison tells apart from identity().
  if (json.is_null()) return identity();
  return create(iad::readFields(json, true));
}

nlohmann::ordered_json ImageAdjustments::toJson() const {
  using iad::writeModel;
  // Set to an object explicitly, since a default-constructed value is null and the all-default set
  // has to come out as {}. Keys keep their insertion order, so the order of the writes below is
  // the order in the stored text.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  iad::writeDoubles(out, *this, iad::kLeadingDoubles);
  // The strength is stored only beside an id: without a lutId, a lutIntensity of 0.4 is dropped
  // and reads back as 1. The look id and its strength below follow the same rule.
  if (lutId) {
    out["lutId"] = *lutId;
    if (iad::differs(lutIntensity, 1)) out["lutIntensity"] = lutIntensity;
  }
  writeModel(out, "toneCurves", toneCurves);
  writeModel(out, "levels", levels);
  writeModel(out, "hsl", hsl);
  writeModel(out, "selc", selectiveColor);
  iad::writeDoubles(out, *this, iad::kTonalDoubles);
  writeModel(out, "gradientMap", gradientMap);
  writeModel(out, "splitTone", splitTone);
  writeModel(out, "channelMixer", channelMixer);
  writeModel(out, "blackWhite", blackWhite);
  writeModel(out, "calibration", calibration);
  writeModel(out, "colorOverlay", colorOverlay);
  if (lookId) {
    out["lookId"] = *lookId;
    if (iad::differs(lookIntensity, 1)) out["lookIntensity"] = lookIntensity;
  }
  // Writes the base with its own look record, if it has one, whereas reading stops after one
  // level: a set on B, itself on C, is written in full but comes back as a set on B alone. An
  // all-default base is still written, as an empty object.
  if (lookBase) out["lookBase"] = lookBase->toJson();
  return out;
}

// Sub-models are copied as pointers, so the old and new set share them. Even an empty change list
// gives a new object. A field added to ImageAdjustmentChanges needs its own apply line here, or
// its change is silently ignored.
ImageAdjustmentsPtr ImageAdjustments::copyWith(const ImageAdjustmentChanges& c) const {
  using iad::apply;
  ImageAdjustmentFields f = fields();
  apply(c.brightness, f.brightness);
  apply(c.contrast, f.contrast);
  apply(c.saturation, f.saturation);
  apply(c.hueShift, f.hueShift);
  apply(c.temperature, f.temperature);
  apply(c.tint, f.tint);
  apply(c.exposure, f.exposure);
  apply(c.highlights, f.highlights);
  apply(c.shadows, f.shadows);
  apply(c.whites, f.whites);
  apply(c.blacks, f.blacks);
  apply(c.sharpness, f.sharpness);
  apply(c.vignette, f.vignette);
  apply(c.vignetteMidpoint, f.vignetteMidpoint);
  apply(c.vignetteFeather, f.vignetteFeather);
  apply(c.vignetteRoundness, f.vignetteRoundness);
  apply(c.grainIntensity, f.grainIntensity);
  apply(c.grainSize, f.grainSize);
  apply(c.grainRoughness, f.grainRoughness);
  apply(c.chromaticAberration, f.chromaticAberration);
  apply(c.bokehRadius, f.bokehRadius);
  apply(c.blurRadius, f.blurRadius);
  apply(c.lutId, f.lutId);
  apply(c.lutIntensity, f.lutIntensity);
  apply(c.toneCurves, f.toneCurves);
  apply(c.levels, f.levels);
  apply(c.hsl, f.hsl);
  apply(c.selectiveColor, f.selectiveColor);
  apply(c.vibrance, f.vibrance);
  apply(c.clarity, f.clarity);
  apply(c.texture, f.texture);
  apply(c.dehaze, f.dehaze);
  apply(c.invert, f.invert);
  apply(c.posterizeLevels, f.posterizeLevels);
  apply(c.threshold, f.threshold);
  apply(c.bloom, f.bloom);
  apply(c.halation, f.halation);
  apply(c.gradientMap, f.gradientMap);
  apply(c.splitTone, f.splitTone);
  apply(c.channelMixer, f.channelMixer);
  apply(c.blackWhite, f.blackWhite);
  apply(c.calibration, f.calibration);
  apply(c.colorOverlay, f.colorOverlay);
  apply(c.lookId, f.lookId);
  apply(c.lookIntensity, f.lookIntensity);
  apply(c.lookBase, f.lookBase);
  return create(std::move(f));
}

bool ImageAdjustments::isIdentity() const {
  // Each value counts by itself, whether or not the effect it shapes is on: a vignetteMidpoint of
  // 0.6 with vignette at 0 already gives false. A NaN is not neutral, so it gives false too.
  for (const iad::DoubleField& d : iad::kLeadingDoubles) {
    if (!iad::neutral(this->*d.member, d.defaultValue)) return false;
  }
  // The presence of an id decides, even at a lutIntensity of 0.
  if (lutId) return false;
  if (toneCurves && !toneCurves->isIdentity()) return false;
  if (hsl && !hsl->isIdentity()) return false;
  if (selectiveColor && !selectiveColor->isIdentity()) return false;
  for (const iad::DoubleField& d : iad::kTonalDoubles) {
    // Compares with a literal 0, which holds only while all defaults in this table are 0.
    if (!iad::neutral(this->*d.member, 0)) return false;
  }
  if (gradientMap && !gradientMap->isIdentity()) return false;
  if (splitTone && !(splitTone->strength <= 1e-6)) return false;
  if (channelMixer && !channelMixer->isIdentity()) return false;
  // The negated form makes a NaN amount count as a change; amount > 1e-6 would be false for it and
  // let it pass as neutral.
  if (blackWhite && !(blackWhite->amount <= 1e-6)) return false;
  if (calibration && !calibration->isIdentity()) return false;
  if (colorOverlay && !(colorOverlay->opacity <= 1e-6)) return false;
  return true;
}

bool ImageAdjustments::isIdentityWithLevels() const {
  return isIdentity() && (!levels || levels->isIdentity());
}

// Tests presence, not content: an all-default base counts as a record, while a lookIntensity of
// 0.5 with neither id nor base does not.
bool ImageAdjustments::hasLookRecord() const { return lookId.has_value() || lookBase != nullptr; }

}  // namespace kestrune
