// ToneMapper_*, ColorGradingBuilder_* and ColorGrading_* exports.
#include <algorithm>

#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <math/vec3.h>
#include <math/vec4.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/color_grading_state.h"
#include "rendering/live_objects.h"

using namespace corvane;
using namespace corvane::c_api;
using corvane::rendering::ToneMapperKind;
using filament::math::float3;
using filament::math::float4;


namespace {

// Turns flat C calls into Filament colour gradings. Tone mappers are plain descriptions on the
// heap, copied into a builder. The builder's setters either store a value in its fields or hand it
// straight to the wrapped Filament builder, and the build step pushes the stored values across,
// picks a quality level and creates the grading. A finished grading is entered in the live-object
// records together with its exposure, and both must be undone when it is destroyed. The
// RenderThread variants queue the same functions as tasks, so pointers given to them have to stay
// valid until the task has run.
TToneMapper* makeToneMapper(ToneMapperKind kind) {
  return guarded<TToneMapper*>(nullptr, [&] {
    auto* mapper = new TToneMapper();
    mapper->kind = kind;
    return mapper;
  });
}

// Runs at build time, when format and dimensions have their final values. The four presets of
// ColorGradingBuilder_quality come out as four different levels: {0, 16} gives LOW, {0, 32}
// MEDIUM, {1, 32} HIGH and {1, 64} ULTRA.
void applyQuality(TColorGradingBuilder* b) {
  // This Filament chooses LUT size and depth together through its quality level.
  using Q = filament::ColorGrading::QualityLevel;
  // MEDIUM stands when format is neither 0 nor 1.
  Q level = Q::MEDIUM;
  // The dimensions setter never stores less than 16, so of the sizes it stores only exactly 16
  // gives LOW; 17 already gives MEDIUM.
  if (b->format == 0) level = b->dimensions <= 16 ? Q::LOW : Q::MEDIUM;
  // The setter's upper limit is 64, so a size from it reaches ULTRA only at 64 itself; 63 still
  // gives HIGH.
  if (b->format == 1) level = b->dimensions >= 64 ? Q::ULTRA : Q::HIGH;
  b->builder.quality(level);
}

}  // namespace

CORVANE_EXPORT TToneMapper* ToneMapper_createACES(TEngine*) { return makeToneMapper(ToneMapperKind::aces); }
CORVANE_EXPORT TToneMapper* ToneMapper_createACESLegacy(TEngine*) {
  return makeToneMapper(ToneMapperKind::acesLegacy);
}
CORVANE_EXPORT TToneMapper* ToneMapper_createAGX(TEngine*) { return makeToneMapper(ToneMapperKind::agx); }
CORVANE_EXPORT TToneMapper* ToneMapper_createAGXWithLook(TEngine*, int32_t look) {
  TToneMapper* mapper = makeToneMapper(ToneMapperKind::agx);
  // Only the low byte is kept, so 3 stays 3 and -1 becomes 255. The build step merely tests this
  // value for non-zero, to log that no look is applied.
  if (mapper) mapper->agxLook = uint8_t(look & 0xff);
  return mapper;
}
CORVANE_EXPORT TToneMapper* ToneMapper_createDisplayRange(TEngine*) {
  return makeToneMapper(ToneMapperKind::displayRange);
}
CORVANE_EXPORT TToneMapper* ToneMapper_createFilmic(TEngine*) { return makeToneMapper(ToneMapperKind::filmic); }
CORVANE_EXPORT TToneMapper* ToneMapper_createGeneric(TEngine*, float contrast, float midGrayIn,
                                                     float midGrayOut, float hdrMax) {
  TToneMapper* mapper = makeToneMapper(ToneMapperKind::generic);
  // Creation can yield null, which then goes back to the caller untouched.
  if (mapper) {
    mapper->contrast = contrast;
    mapper->midGrayIn = midGrayIn;
    mapper->midGrayOut = midGrayOut;
    mapper->hdrMax = hdrMax;
  }
  return mapper;
}
CORVANE_EXPORT TToneMapper* ToneMapper_createLinear(TEngine*) { return makeToneMapper(ToneMapperKind::linear); }
CORVANE_EXPORT TToneMapper* ToneMapper_createPBRNeutral(TEngine*) {
  return makeToneMapper(ToneMapperKind::pbrNeutral);
}
// Builders hold their own copy of the description, so deleting a mapper does not disturb a builder
// that was already given it. Null is accepted, as delete ignores it.
CORVANE_EXPORT void ToneMapper_destroy(TToneMapper* mapper) { delete mapper; }

CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_create() {
  return guarded<TColorGradingBuilder*>(nullptr, [] { return new TColorGradingBuilder(); });
}
CORVANE_EXPORT void ColorGradingBuilder_destroy(TColorGradingBuilder* b) { delete b; }

// A null mapper keeps whatever was chosen before. If nothing was ever chosen, the build falls back
// to a default-constructed TToneMapper.
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_toneMapper(TColorGradingBuilder* b,
                                                                    TToneMapper* mapper) {
  // The description is copied: the tone mapper may go before the build.
  if (mapper) b->toneMapper = *mapper;
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_exposure(TColorGradingBuilder* b, float v) {
  // Stored without a limit and never passed to the Filament builder; the build step records it
  // beside the finished grading instead.
  b->exposure = v;
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_contrast(TColorGradingBuilder* b, float v) {
  // Held in the field until the build, so the last call wins. Out-of-range input is pulled to the
  // nearest limit: 2.5 becomes 2 and -1 becomes 0.
  b->contrast = std::clamp(v, 0.0f, 2.0f);
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_saturation(TColorGradingBuilder* b, float v) {
  b->saturation = std::clamp(v, 0.0f, 2.0f);
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_vibrance(TColorGradingBuilder* b, float v) {
  b->vibrance = std::clamp(v, 0.0f, 2.0f);
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_nightAdaptation(TColorGradingBuilder* b,
                                                                         float v) {
  CORVANE_LOG_ONCE("WARNING - night adaptation is not supported by this Filament; it is stored only");
  // Nothing in the build step reads this field, so changing it does not alter the resulting
  // grading.
  b->nightAdaptation = std::clamp(v, 0.0f, 1.0f);
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_whiteBalance(TColorGradingBuilder* b,
                                                                      float temperature, float tint) {
  // Both values are limited separately, then passed on as a pair in a single whiteBalance call at
  // build time.
  b->temperature = std::clamp(temperature, -1.0f, 1.0f);
  b->tint = std::clamp(tint, -1.0f, 1.0f);
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_channelMixer(
    TColorGradingBuilder* b, float rr, float rg, float rb, float gr, float gg, float gb, float br,
    float bg, float bb) {
  // Goes directly to the Filament builder with no clamping here. Each group of three is one output
  // channel: rr, rg and rb are the shares of input red, green and blue that make up the output
  // red.
  b->builder.channelMixer(float3{rr, rg, rb}, float3{gr, gg, gb}, float3{br, bg, bb});
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_shadowsMidtonesHighlights(
    TColorGradingBuilder* b, float sx, float sy, float sz, float sw, float mx, float my, float mz,
    float mw, float hx, float hy, float hz, float hw, float rx, float ry, float rz, float rw) {
  // The fourth vector is not a colour: it holds the luminance limits that separate shadows,
  // midtones and highlights. The first three carry the colour in xyz and an adjustment in w.
  b->builder.shadowsMidtonesHighlights(float4{sx, sy, sz, sw}, float4{mx, my, mz, mw},
                                       float4{hx, hy, hz, hw}, float4{rx, ry, rz, rw});
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_slopeOffsetPower(
    TColorGradingBuilder* b, float sx, float sy, float sz, float ox, float oy, float oz, float px,
    float py, float pz) {
  b->builder.slopeOffsetPower(float3{sx, sy, sz}, float3{ox, oy, oz}, float3{px, py, pz});
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_curves(TColorGradingBuilder* b, float gx,
                                                                float gy, float gz, float mx,
                                                                float my, float mz, float hx,
                                                                float hy, float hz) {
  // The three vectors are, in order, the shadow gamma, the midpoint and the highlight scale, each
  // with one value per colour channel.
  b->builder.curves(float3{gx, gy, gz}, float3{mx, my, mz}, float3{hx, hy, hz});
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_format(TColorGradingBuilder* b,
                                                                int32_t format) {
  // Any other number is ignored and the earlier format stays, which keeps applyQuality on one of
  // its two explicit branches once a format has been set.
  if (format == 0 || format == 1) b->format = format;
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_dimensions(TColorGradingBuilder* b,
                                                                    uint8_t dimension) {
  // The template argument is spelled out because the integer literals would otherwise clash with
  // the uint8_t value during type deduction. A request for 10 is stored as 16, and one for 200 as
  // 64.
  b->dimensions = std::clamp<uint8_t>(dimension, 16, 64);
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_quality(TColorGradingBuilder* b,
                                                                 int32_t quality) {
  // Indexed directly by the quality number, so the order of the rows matters, and the range check
  // below has to follow any change in their count.
  static const struct {
    int32_t format;
    uint8_t dimensions;
  } presets[] = {{0, 16}, {0, 32}, {1, 32}, {1, 64}};
  if (quality >= 0 && quality <= 3) {
    // Both fields are overwritten, so the order of calls counts: quality 3 followed by dimensions
    // 32 leaves {1, 32}, which builds as HIGH rather than ULTRA.
    b->format = presets[quality].format;
    b->dimensions = presets[quality].dimensions;
  }
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_gamutMapping(TColorGradingBuilder* b, bool on) {
  CORVANE_LOG_ONCE("WARNING - gamut mapping is not supported by this Filament; it is stored only");
  // Kept in the builder only; the build step does not hand it to Filament.
  b->gamutMapping = on;
  return b;
}
CORVANE_EXPORT TColorGradingBuilder* ColorGradingBuilder_luminanceScaling(TColorGradingBuilder* b,
                                                                          bool on) {
  CORVANE_LOG_ONCE("WARNING - luminance scaling is not supported by this Filament; it is stored only");
  b->luminanceScaling = on;
  return b;
}

// The builder is only read and configured, not freed, so the caller still has to destroy it
// afterwards.
CORVANE_EXPORT TColorGrading* ColorGradingBuilder_build(TColorGradingBuilder* b, TEngine* engine) {
  return guarded<TColorGrading*>(nullptr, [&]() -> TColorGrading* {
    // Stored fields reach Filament only here. The channel mixer, curves and the other direct
    // settings are already in b->builder and are left as they are.
    b->builder.contrast(b->contrast)
        .saturation(b->saturation)
        .vibrance(b->vibrance)
        .whiteBalance(b->temperature, b->tint)
        .toneMapping(closestToneMapping(b->toneMapper.value_or(TToneMapper{})));
    applyQuality(b);
    // The optional is tested before it is dereferenced, since a builder without a tone mapper is
    // valid. A look only causes a log line; the grading is built all the same.
    if (b->toneMapper && b->toneMapper->kind == ToneMapperKind::agx && b->toneMapper->agxLook != 0) {
      CORVANE_LOG_ONCE("WARNING - AgX looks are not available in this Filament; no look is applied");
    }
    TColorGrading* grading = b->builder.build(*engine);
    if (grading) {
      rendering::liveObjectMade(rendering::LiveKind::colorGrading, grading, engine);
      // Recorded for every grading that was built, zero exposure included; only a non-zero value
      // logs the warning below.
      rendering::noteGradingExposure(grading, b->exposure);
      if (b->exposure != 0.0f) {
        CORVANE_LOG_ONCE(
            "WARNING - colour-grading exposure is not supported by this Filament; it is applied "
            "through the view's camera");
      }
    }
    return grading;
  });
}

CORVANE_EXPORT TColorGrading* ColorGrading_create(TEngine* engine, TToneMapper* mapper) {
  return guarded<TColorGrading*>(nullptr, [&] {
    // A builder on the stack is enough, because the grading does not depend on it after the build.
    // A null mapper is passed through and leads to the default tone mapper.
    TColorGradingBuilder builder;
    ColorGradingBuilder_toneMapper(&builder, mapper);
    return ColorGradingBuilder_build(&builder, engine);
  });
}

CORVANE_EXPORT void ColorGrading_destroy(TEngine* engine, TColorGrading* grading) {
  guardedVoid([&] {
    // The exposure record is keyed by address, so it is dropped while that address still belongs
    // to this grading. After the destroy call the pointer serves only as a key and must not be
    // dereferenced.
    rendering::forgetGrading(grading);
    engine->destroy(grading);
    rendering::liveObjectGone(rendering::LiveKind::colorGrading, grading);
  });
}

// ---- twins ----

#define CORVANE_TONE_MAPPER_TWIN(Name)                                                         \
  CORVANE_EXPORT void Name##RenderThread(TEngine* engine, void (*callback)(TToneMapper*)) {    \
    guardedVoid(                                                                               \
        [&] { queueResultTwin<TToneMapper*>(engine, callback, true, [=] { return Name(engine); }); }); \
  }
// The macro fits only creators whose sole argument is the engine. Those with more parameters are
// written out by hand below.
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createACES)
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createACESLegacy)
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createAGX)
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createDisplayRange)
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createFilmic)
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createLinear)
CORVANE_TONE_MAPPER_TWIN(ToneMapper_createPBRNeutral)

CORVANE_EXPORT void ToneMapper_createAGXWithLookRenderThread(TEngine* engine, int32_t look,
                                                             void (*callback)(TToneMapper*)) {
  guardedVoid([&] {
    // The inner lambda copies its values, because the references of the outer one end when this
    // function returns.
    queueResultTwin<TToneMapper*>(engine, callback, true,
                                  [=] { return ToneMapper_createAGXWithLook(engine, look); });
  });
}

CORVANE_EXPORT void ToneMapper_createGenericRenderThread(TEngine* engine, float contrast,
                                                         float midGrayIn, float midGrayOut,
                                                         float hdrMax,
                                                         void (*callback)(TToneMapper*)) {
  guardedVoid([&] {
    queueResultTwin<TToneMapper*>(engine, callback, true, [=] {
      return ToneMapper_createGeneric(engine, contrast, midGrayIn, midGrayOut, hdrMax);
    });
  });
}

CORVANE_EXPORT void ToneMapper_destroyRenderThread(TToneMapper* mapper, uint32_t requestId,
                                                   IdCallback callback) {
  guardedVoid([&] { queueIdTwin(mapper, requestId, callback, [=] { ToneMapper_destroy(mapper); }); });
}

CORVANE_EXPORT void ColorGradingBuilder_createRenderThread(void (*callback)(TColorGradingBuilder*)) {
  guardedVoid([&] {
    // There is no engine or other object to find a thread by, so the active or default one is
    // named explicitly.
    queueResultTwinOn<TColorGradingBuilder*>(rendering::activeOrDefaultThread(), callback, true,
                                             [] { return ColorGradingBuilder_create(); });
  });
}

CORVANE_EXPORT void ColorGradingBuilder_buildRenderThread(TColorGradingBuilder* b, TEngine* engine,
                                                          void (*callback)(TColorGrading*)) {
  guardedVoid([&] {
    // The builder, not the engine, is the object handed to the queue here. It must not be
    // destroyed before this task has run; queue its destruction after the build.
    queueResultTwin<TColorGrading*>(b, callback, false,
                                    [=] { return ColorGradingBuilder_build(b, engine); });
  });
}

CORVANE_EXPORT void ColorGradingBuilder_destroyRenderThread(TColorGradingBuilder* b,
                                                            uint32_t requestId, IdCallback callback) {
  guardedVoid([&] { queueIdTwin(b, requestId, callback, [=] { ColorGradingBuilder_destroy(b); }); });
}

CORVANE_EXPORT void ColorGrading_createRenderThread(TEngine* engine, TToneMapper* mapper,
                                                    void (*callback)(TColorGrading*)) {
  guardedVoid([&] {
    // The mapper is captured as a pointer and read only when the task runs, so it has to outlive
    // the queued creation.
    queueResultTwin<TColorGrading*>(engine, callback, true,
                                    [=] { return ColorGrading_create(engine, mapper); });
  });
}
