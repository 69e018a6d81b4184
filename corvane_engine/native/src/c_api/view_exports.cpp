// View_* exports and their render-thread twins.
//
// Options this Filament build has no place for (soft-shadow and most VSM options,
// the shadow types beyond PCF and VSM, stencil, transparent picking, the MSAA and
// TAA details, bent normals, the GTAO settings, bloom quality, the fog cut-off and
// sky texture) are stored per view: getters answer what was set, and the first use
// of each is reported once.
#include <algorithm>
#include <mutex>

#include <filament/Camera.h>
#include <filament/ColorGrading.h>
#include <filament/RenderTarget.h>
#include <filament/Scene.h>
#include <filament/View.h>
#include <filament/Viewport.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/picking.h"
#include "rendering/view_state.h"

using namespace corvane;
using namespace corvane::c_api;
using corvane::rendering::ViewState;
using corvane::rendering::withViewState;
using filament::View;

namespace {

// Exposes a Filament view to C callers as flat functions that take a view pointer and plain
// values. Setters pass their arguments to the view, filling a Filament options struct where one is
// needed, while values Filament cannot hold go into the per-view ViewState through updateState.
// The getters for VSM, ambient occlusion and fog options merge both sources into one answer. The
// synchronous exports act on the calling thread; the RenderThread forms at the end queue the same
// calls on the thread that owns the view and answer through a callback.
View::QualityLevel quality(int32_t value) {
  // Only the low byte counts, and it is then capped at 3, the highest Filament level: 7 gives 3,
  // 256 gives 0, and -1 becomes 255 and so also gives 3. The cast can therefore not produce a
  // value outside the enum.
  return static_cast<View::QualityLevel>(std::clamp<int32_t>(value & 0xFF, 0, 3));
}

// Lets callers pass a callable that returns nothing, although withViewState hands back its
// callable's result; the 0 is a filler that is thrown away.
template <class Fn>
void updateState(const TView* view, Fn&& fn) {
  withViewState(view, [&](ViewState& s) {
    fn(s);
    return 0;
  });
}

}  // namespace

CORVANE_EXPORT void View_setScene(TView* view, TScene* scene) {
  // The view does not take ownership of the scene, so the caller must keep it alive while the view
  // uses it. The same holds for the camera, render target and color grading set below.
  guardedVoid([&] { view->setScene(scene); });
}

CORVANE_EXPORT TScene* View_getScene(TView* view) {
  // The first argument of guarded is the answer if the call throws, so null here means either that
  // no scene is set or that a failure was logged.
  return guarded<TScene*>(nullptr, [&] { return view->getScene(); });
}

CORVANE_EXPORT void View_setCamera(TView* view, TCamera* camera) {
  guardedVoid([&] {
    view->setCamera(camera);
    // Recorded after the Filament call, so a throw there leaves the remembered pointer unchanged.
    // View_getCamera reads only this record, which means a camera given to the view without this
    // export would not show up there.
    updateState(view, [&](ViewState& s) { s.camera = camera; });
  });
}

CORVANE_EXPORT TCamera* View_getCamera(TView* view) {
  // Filament answers a reference even without a camera; the library remembers the
  // pointer that was set so that "no camera" reads back as null.
  return guarded<TCamera*>(nullptr, [&] { return withViewState(view, [](ViewState& s) { return s.camera; }); });
}

CORVANE_EXPORT void View_setRenderTarget(TView* view, TRenderTarget* renderTarget) {
  guardedVoid([&] { view->setRenderTarget(renderTarget); });
}

CORVANE_EXPORT TRenderTarget* View_getRenderTarget(TView* view) {
  return guarded<TRenderTarget*>(nullptr, [&] { return view->getRenderTarget(); });
}

CORVANE_EXPORT void View_setViewport(TView* view, uint32_t width, uint32_t height) {
  // The origin is fixed at 0, 0; callers choose only the size.
  guardedVoid([&] { view->setViewport(filament::Viewport(0, 0, width, height)); });
}

CORVANE_EXPORT TViewport View_getViewport(TView* view) {
  // A failed call answers an empty viewport, so a width and height of zero need handling by
  // callers that divide by them.
  return guarded<TViewport>(TViewport{0, 0, 0, 0}, [&] {
    const filament::Viewport& v = view->getViewport();
    return TViewport{v.left, v.bottom, v.width, v.height};
  });
}

CORVANE_EXPORT void View_setName(TView* view, const char* name) {
  // A null name is stored as an empty one, so Filament is not handed a null pointer.
  guardedVoid([&] { view->setName(name ? name : ""); });
}

CORVANE_EXPORT const char* View_getName(TView* view) {
  return guarded<const char*>("", [&] {
    const char* name = view->getName();
    // Together with the fallback above, this keeps the answer from being null: a missing name and
    // a failed call both read as empty text. The text is not copied, so callers must not free it
    // and should copy it if they need it after the name changes.
    return name ? name : "";
  });
}

CORVANE_EXPORT void View_setBlendMode(TView* view, int32_t blendMode) {
  guardedVoid([&] {
    // Exactly 1 selects translucent; other numbers, negative ones included, give opaque.
    view->setBlendMode(blendMode == 1 ? View::BlendMode::TRANSLUCENT : View::BlendMode::OPAQUE);
  });
}

CORVANE_EXPORT void View_setRenderQuality(TView* view, int32_t qualityLevel) {
  guardedVoid([&] {
    // Starts from Filament's defaults and overrides only the color buffer quality.
    View::RenderQuality renderQuality;
    renderQuality.hdrColorBuffer = quality(qualityLevel);
    view->setRenderQuality(renderQuality);
  });
}

CORVANE_EXPORT void View_setPostProcessing(TView* view, bool enabled) {
  guardedVoid([&] { view->setPostProcessingEnabled(enabled); });
}

CORVANE_EXPORT void View_setDitheringEnabled(TView* view, bool enabled) {
  // Temporal is the one dithering mode used for "on", and View_isDitheringEnabled tests for that
  // same mode, so the two must change together.
  guardedVoid([&] { view->setDithering(enabled ? View::Dithering::TEMPORAL : View::Dithering::NONE); });
}

CORVANE_EXPORT bool View_isDitheringEnabled(TView* view) {
  return guarded<bool>(false, [&] { return view->getDithering() == View::Dithering::TEMPORAL; });
}

CORVANE_EXPORT void View_setFrustumCullingEnabled(TView* view, bool enabled) {
  guardedVoid([&] { view->setFrustumCullingEnabled(enabled); });
}

CORVANE_EXPORT void View_setFrontFaceWindingInverted(TView* view, bool inverted) {
  guardedVoid([&] { view->setFrontFaceWindingInverted(inverted); });
}

CORVANE_EXPORT void View_setStencilBufferEnabled(TView* view, bool enabled) {
  guardedVoid([&] {
    CORVANE_LOG_ONCE("WARNING - view stencil buffers are not supported; the setting is stored only");
    // This record is the only place the flag lives; the view itself is not touched, and
    // View_isStencilBufferEnabled answers from here.
    updateState(view, [&](ViewState& s) { s.stencilBufferEnabled = enabled; });
  });
}

CORVANE_EXPORT bool View_isStencilBufferEnabled(TView* view) {
  return guarded<bool>(false, [&] {
    return withViewState(view, [](ViewState& s) { return s.stencilBufferEnabled; });
  });
}

CORVANE_EXPORT void View_setTransparentPickingEnabled(TView* view, bool enabled) {
  guardedVoid([&] {
    CORVANE_LOG_ONCE("WARNING - transparent picking is not supported; the setting is stored only");
    updateState(view, [&](ViewState& s) { s.transparentPickingEnabled = enabled; });
  });
}

CORVANE_EXPORT bool View_isTransparentPickingEnabled(TView* view) {
  return guarded<bool>(false, [&] {
    return withViewState(view, [](ViewState& s) { return s.transparentPickingEnabled; });
  });
}

CORVANE_EXPORT void View_setLayerEnabled(TView* view, int32_t layer, bool enabled) {
  guardedVoid([&] {
    // The layer mask has eight bits. Other layer numbers are ignored, which also keeps the shift
    // below within its defined range and the result within a uint8_t.
    if (layer < 0 || layer > 7) return;
    const auto mask = static_cast<uint8_t>(1u << layer);
    // The first argument selects the bits to change and the second gives their new values, so the
    // other seven layers keep their state. Layer 3 gives the mask 8: enabling passes 8 and 8,
    // disabling passes 8 and 0.
    view->setVisibleLayers(mask, enabled ? mask : uint8_t(0));
  });
}

CORVANE_EXPORT void View_setShadowsEnabled(TView* view, bool enabled) {
  guardedVoid([&] { view->setShadowingEnabled(enabled); });
}

CORVANE_EXPORT void View_setShadowType(TView* view, int32_t shadowType) {
  guardedVoid([&] {
    // PCF and VSM exist here; DPCF, PCSS and PCFd render as PCF.
    if (shadowType != 0 && shadowType != 1) {
      CORVANE_LOG_ONCE("WARNING - shadow type %d is not supported; rendering PCF shadows", shadowType);
    }
    view->setShadowType(shadowType == 1 ? View::ShadowType::VSM : View::ShadowType::PCF);
    // Stores the number that was asked for, not the type that is rendered: after a call with 3 the
    // view draws PCF shadows, yet View_getShadowType answers 3.
    updateState(view, [&](ViewState& s) { s.shadowType = shadowType; });
  });
}

CORVANE_EXPORT int32_t View_getShadowType(TView* view) {
  return guarded<int32_t>(0, [&] { return withViewState(view, [](ViewState& s) { return s.shadowType; }); });
}

CORVANE_EXPORT void View_setSoftShadowOptions(TView* view, TSoftShadowOptions options) {
  guardedVoid([&] {
    CORVANE_LOG_ONCE("WARNING - soft shadow options are not supported; the values are stored only");
    updateState(view, [&](ViewState& s) { s.softShadow = options; });
  });
}

CORVANE_EXPORT TSoftShadowOptions View_getSoftShadowOptions(TView* view) {
  // The pair of ones is used only when the lookup throws; otherwise the answer comes from the
  // per-view record.
  return guarded<TSoftShadowOptions>(TSoftShadowOptions{1.0f, 1.0f}, [&] {
    return withViewState(view, [](ViewState& s) { return s.softShadow; });
  });
}

CORVANE_EXPORT void View_setVsmShadowOptions(TView* view, TVsmShadowOptions options) {
  guardedVoid([&] {
    // A fresh struct, so the other Filament VSM fields return to their defaults on each call
    // instead of keeping earlier values.
    View::VsmShadowOptions vsm;
    vsm.anisotropy = options.anisotropy;
    view->setVsmShadowOptions(vsm);
    CORVANE_LOG_ONCE(
        "WARNING - VSM options other than anisotropy are not supported; the values are stored only");
    // The complete struct is kept, anisotropy included, though the getter replaces that one field
    // with the view's own value.
    updateState(view, [&](ViewState& s) { s.vsm = options; });
  });
}

CORVANE_EXPORT TVsmShadowOptions View_getVsmShadowOptions(TView* view) {
  return guarded<TVsmShadowOptions>(TVsmShadowOptions{}, [&] {
    TVsmShadowOptions out = withViewState(view, [](ViewState& s) { return s.vsm; });
    // Anisotropy is the one field that reaches the renderer, so it is read from the view rather
    // than from the stored copy.
    out.anisotropy = view->getVsmShadowOptions().anisotropy;
    return out;
  });
}

CORVANE_EXPORT void View_setAmbientOcclusionOptions(TView* view, TAmbientOcclusionOptions options) {
  guardedVoid([&] {
    // Built from defaults instead of being read back, so one call replaces the complete set. To
    // change a single field, read the options with View_getAmbientOcclusionOptions, edit them and
    // pass the result back.
    View::AmbientOcclusionOptions ao;
    ao.radius = options.radius;
    ao.power = options.power;
    ao.bias = options.bias;
    ao.resolution = options.resolution;
    ao.intensity = options.intensity;
    // The three levels arrive as plain integers. Passing them through quality turns an
    // out-of-range number into a valid level, so 9 reaches Filament as 3.
    ao.quality = quality(options.quality);
    ao.lowPassFilter = quality(options.lowPassFilter);
    ao.upsampling = quality(options.upsampling);
    ao.enabled = options.enabled;
    ao.minHorizonAngleRad = options.minHorizonAngleRad;
    // The C struct is flat, so its ssct fields are unpacked into Filament's nested struct here and
    // flattened again in the getter. A field added on one side needs its matching line on the
    // other, or it will not survive a round trip.
    ao.ssct.lightConeRad = options.ssctLightConeRad;
    ao.ssct.shadowDistance = options.ssctShadowDistance;
    ao.ssct.contactDistanceMax = options.ssctContactDistanceMax;
    ao.ssct.intensity = options.ssctIntensity;
    ao.ssct.lightDirection = {options.ssctLightDirection[0], options.ssctLightDirection[1],
                              options.ssctLightDirection[2]};
    ao.ssct.depthBias = options.ssctDepthBias;
    ao.ssct.depthSlopeBias = options.ssctDepthSlopeBias;
    ao.ssct.sampleCount = options.ssctSampleCount;
    ao.ssct.rayCount = options.ssctRayCount;
    ao.ssct.enabled = options.ssctEnabled;
    view->setAmbientOcclusionOptions(ao);
    CORVANE_LOG_ONCE(
        "WARNING - bilateral threshold, bent normals and GTAO settings are not supported; the values are stored only");
    updateState(view, [&](ViewState& s) {
      s.bilateralThreshold = options.bilateralThreshold;
      s.bentNormals = options.bentNormals;
      // The type and the GTAO settings are put back to 0 and to a default struct on each call;
      // they are not taken from the options, so earlier stored values do not survive.
      s.ambientOcclusionType = 0;
      s.gtao = rendering::GtaoOptions{};
    });
  });
}

CORVANE_EXPORT TAmbientOcclusionOptions View_getAmbientOcclusionOptions(TView* view) {
  return guarded<TAmbientOcclusionOptions>(TAmbientOcclusionOptions{}, [&] {
    const View::AmbientOcclusionOptions& ao = view->getAmbientOcclusionOptions();
    // Zero-initialised, so a field that is not assigned below reads as zero instead of leftover
    // memory.
    TAmbientOcclusionOptions out{};
    out.radius = ao.radius;
    out.power = ao.power;
    out.bias = ao.bias;
    out.resolution = ao.resolution;
    out.intensity = ao.intensity;
    // Filament's enum values are handed out as their numbers, the same 0 to 3 that quality
    // accepts, so a level read here can be passed back unchanged.
    out.quality = int32_t(ao.quality);
    out.lowPassFilter = int32_t(ao.lowPassFilter);
    out.upsampling = int32_t(ao.upsampling);
    out.enabled = ao.enabled;
    out.minHorizonAngleRad = ao.minHorizonAngleRad;
    out.ssctLightConeRad = ao.ssct.lightConeRad;
    out.ssctShadowDistance = ao.ssct.shadowDistance;
    out.ssctContactDistanceMax = ao.ssct.contactDistanceMax;
    out.ssctIntensity = ao.ssct.intensity;
    out.ssctLightDirection[0] = ao.ssct.lightDirection.x;
    out.ssctLightDirection[1] = ao.ssct.lightDirection.y;
    out.ssctLightDirection[2] = ao.ssct.lightDirection.z;
    out.ssctDepthBias = ao.ssct.depthBias;
    out.ssctDepthSlopeBias = ao.ssct.depthSlopeBias;
    out.ssctSampleCount = ao.ssct.sampleCount;
    out.ssctRayCount = ao.ssct.rayCount;
    out.ssctEnabled = ao.ssct.enabled;
    // Adds the two values that Filament does not hold. The lambda writes straight into out, and
    // its return value has no meaning.
    withViewState(view, [&](ViewState& s) {
      out.bilateralThreshold = s.bilateralThreshold;
      out.bentNormals = s.bentNormals;
      return 0;
    });
    return out;
  });
}

CORVANE_EXPORT void View_setAntiAliasing(TView* view, bool msaa, bool fxaa, bool taa) {
  guardedVoid([&] {
    // Multi-sampling: 2 samples when on; this Filament takes a sample count only.
    view->setSampleCount(msaa ? 2 : 1);
    // Callers can only switch temporal anti-aliasing on or off; the filter width and feedback are
    // fixed, and the remaining fields take Filament's defaults. The struct is applied even when
    // taa is false, which is what turns an earlier setting off.
    View::TemporalAntiAliasingOptions temporal;
    temporal.filterWidth = 1.0f;
    temporal.feedback = 0.12f;
    temporal.enabled = taa;
    view->setTemporalAntiAliasingOptions(temporal);
    view->setAntiAliasing(fxaa ? View::AntiAliasing::FXAA : View::AntiAliasing::NONE);
    // Brings the stored details back in line with the fixed setup applied above, dropping earlier
    // customised values. The recorded sample count is 2 even with multi-sampling off, so
    // msaaEnabled has to be read along with it.
    updateState(view, [&](ViewState& s) {
      s.msaaEnabled = msaa;
      s.msaaSampleCount = 2;
      s.msaaCustomResolve = false;
      s.taa = rendering::TemporalAntiAliasingExtras{};
    });
  });
}

CORVANE_EXPORT void View_setBloom(TView* view, bool enabled, float strength) {
  guardedVoid([&] {
    // Callers control only the switch and the strength. The other fields listed here are written
    // with fixed values on each call, so bloom settings made on the view by another route are
    // overwritten, even when the call only disables bloom.
    View::BloomOptions bloom;
    bloom.enabled = enabled;
    bloom.strength = strength;
    // With no dirt texture, the dirt strength that follows has nothing to act on.
    bloom.dirt = nullptr;
    bloom.dirtStrength = 0.2f;
    bloom.resolution = 384;
    bloom.levels = 6;
    bloom.blendMode = View::BloomOptions::BlendMode::ADD;
    bloom.threshold = true;
    bloom.highlight = 1000.0f;
    bloom.lensFlare = false;
    bloom.starburst = true;
    bloom.chromaticAberration = 0.005f;
    bloom.ghostCount = 4;
    bloom.ghostSpacing = 0.6f;
    bloom.ghostThreshold = 10.0f;
    bloom.haloThickness = 0.1f;
    bloom.haloRadius = 0.4f;
    bloom.haloThreshold = 10.0f;
    view->setBloomOptions(bloom);
    // Bloom quality exists only in the record, so it is reset here to go with the fixed options
    // above.
    updateState(view, [&](ViewState& s) { s.bloomQuality = 0; });
  });
}

CORVANE_EXPORT void View_setDepthOfField(TView* view, bool enabled, float cocScale,
                                         float maxApertureDiameter, bool nativeResolution,
                                         int32_t maxCoc, int32_t ringCount) {
  guardedVoid([&] {
    // Starts from the view's current options, unlike the bloom and fog setters, so fields without
    // a parameter here keep their values.
    View::DepthOfFieldOptions dof = view->getDepthOfFieldOptions();
    dof.cocScale = cocScale;
    dof.maxApertureDiameter = maxApertureDiameter;
    dof.enabled = enabled;
    dof.nativeResolution = nativeResolution;
    // Clamping comes before the narrowing casts because a cast alone would wrap: 65536 would turn
    // into 0 as a uint16_t, but is held at 32 here, and a ring count of -1 becomes 0 rather than
    // 255.
    const auto coc = static_cast<uint16_t>(std::clamp<int32_t>(maxCoc, 0, 32));
    const auto rings = static_cast<uint8_t>(std::clamp<int32_t>(ringCount, 0, 17));
    // One limit serves foreground and background alike, and the single ring count likewise fills
    // all three ring fields, so callers cannot tune them separately.
    dof.maxForegroundCOC = coc;
    dof.maxBackgroundCOC = coc;
    dof.foregroundRingCount = rings;
    dof.backgroundRingCount = rings;
    dof.fastGatherRingCount = rings;
    view->setDepthOfFieldOptions(dof);
  });
}

CORVANE_EXPORT void View_setFogOptions(TView* view, TFogOptions options) {
  guardedVoid([&] {
    // Begins with defaults, so Filament fog fields that are not assigned below are reset on each
    // call.
    View::FogOptions fog;
    fog.distance = options.distance;
    fog.maximumOpacity = options.maximumOpacity;
    fog.height = options.height;
    fog.heightFalloff = options.heightFalloff;
    fog.density = options.density;
    fog.inScatteringStart = options.inScatteringStart;
    fog.inScatteringSize = options.inScatteringSize;
    fog.color = filament::LinearColor{options.color[0], options.color[1], options.color[2]};
    // The two flags are read as raw bytes because the struct is filled by a C caller, and loading
    // a bool whose byte is neither 0 nor 1 is undefined. Only a byte of exactly 1 counts as true,
    // so 2 or 255 reads as false.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&options);
    fog.fogColorFromIbl = bytes[offsetof(TFogOptions, fogColorFromIbl)] == 1;
    fog.enabled = bytes[offsetof(TFogOptions, enabled)] == 1;
    view->setFogOptions(fog);
    CORVANE_LOG_ONCE("WARNING - fog cut-off distance and sky colour texture are not supported; the values are stored only");
    updateState(view, [&](ViewState& s) {
      // Kept so that View_getFogOptions can return them; they have no effect on the fog that is
      // drawn.
      s.fogCutOffDistance = options.cutOffDistance;
      s.fogSkyColor = options.skyColor;
    });
  });
}

CORVANE_EXPORT TFogOptions View_getFogOptions(TView* view) {
  return guarded<TFogOptions>(TFogOptions{}, [&] {
    const View::FogOptions fog = view->getFogOptions();
    TFogOptions out{};
    out.distance = fog.distance;
    out.maximumOpacity = fog.maximumOpacity;
    out.height = fog.height;
    out.heightFalloff = fog.heightFalloff;
    out.density = fog.density;
    out.inScatteringStart = fog.inScatteringStart;
    out.inScatteringSize = fog.inScatteringSize;
    out.color[0] = fog.color.r;
    out.color[1] = fog.color.g;
    out.color[2] = fog.color.b;
    out.fogColorFromIbl = fog.fogColorFromIbl;
    out.enabled = fog.enabled;
    // Completes the answer with the two values that only the per-view record holds.
    withViewState(view, [&](ViewState& s) {
      out.cutOffDistance = s.fogCutOffDistance;
      out.skyColor = s.fogSkyColor;
      return 0;
    });
    return out;
  });
}

CORVANE_EXPORT void View_setVignette(TView* view, bool enabled, float midPoint, float roundness,
                                     float feather) {
  guardedVoid([&] {
    // The flag is static, so the log line appears once per process, whichever view comes first and
    // even if several threads call at the same time.
    static std::once_flag patchLine;
    std::call_once(patchLine, [] { rendering::logLine("Kestrune patch: vignette"); });
    // Reads the current options first, so vignette fields without a parameter, such as the color,
    // are kept.
    View::VignetteOptions vignette = view->getVignetteOptions();
    vignette.midPoint = midPoint;
    vignette.roundness = roundness;
    vignette.feather = feather;
    vignette.enabled = enabled;
    view->setVignetteOptions(vignette);
  });
}

CORVANE_EXPORT void View_setColorGrading(TView* view, TColorGrading* colorGrading) {
  guardedVoid([&] { view->setColorGrading(colorGrading); });
}

CORVANE_EXPORT TColorGrading* View_getColorGrading(TView* view) {
  return guarded<TColorGrading*>(nullptr, [&] {
    // Filament answers a const pointer while the C type is not const, hence the cast; it gives
    // callers no ownership. Each call also writes a log line, which matters if this is polled
    // every frame.
    auto* grading = const_cast<TColorGrading*>(view->getColorGrading());
    rendering::logLine(grading ? "Color grading non-null" : "Color grading null");
    return grading;
  });
}

CORVANE_EXPORT void View_pick(TView* view, uint32_t requestId, uint32_t x, uint32_t y,
                              PickCallback callback) {
  // The answer does not come back from this function: the request id and the callback travel with
  // the pick, so the caller can match a result to its request.
  guardedVoid([&] { rendering::queuePick(view, requestId, x, y, callback); });
}

// ---- twins ----

#define CORVANE_VIEW_TWIN(Name, Params, Call)                                               \
  CORVANE_EXPORT void Name##RenderThread Params {                                           \
    guardedVoid([&] { queueIdTwin(view, requestId, callback, [=] { Call; }); });            \
  }

// Each entry defines an export with RenderThread added to its name. The [=] capture copies option
// structs by value, so the caller's struct may go away at once, but pointers are copied as
// pointers: the objects, and the text given to View_setName, must stay alive until the callback
// runs. Request 5 is answered with 5, or with -6, its bitwise complement, when there is no render
// thread. The parameters must be called view, requestId and callback because the macro body uses
// those names.
CORVANE_VIEW_TWIN(View_setScene, (TView * view, TScene* scene, uint32_t requestId, IdCallback callback),
                  View_setScene(view, scene))
CORVANE_VIEW_TWIN(View_setCamera, (TView * view, TCamera* camera, uint32_t requestId, IdCallback callback),
                  View_setCamera(view, camera))
CORVANE_VIEW_TWIN(View_setRenderTarget,
                  (TView * view, TRenderTarget* target, uint32_t requestId, IdCallback callback),
                  View_setRenderTarget(view, target))
CORVANE_VIEW_TWIN(View_setViewport,
                  (TView * view, uint32_t width, uint32_t height, uint32_t requestId, IdCallback callback),
                  View_setViewport(view, width, height))
CORVANE_VIEW_TWIN(View_setName, (TView * view, const char* name, uint32_t requestId, IdCallback callback),
                  View_setName(view, name))
CORVANE_VIEW_TWIN(View_setBlendMode, (TView * view, int32_t mode, uint32_t requestId, IdCallback callback),
                  View_setBlendMode(view, mode))
CORVANE_VIEW_TWIN(View_setRenderQuality,
                  (TView * view, int32_t level, uint32_t requestId, IdCallback callback),
                  View_setRenderQuality(view, level))
CORVANE_VIEW_TWIN(View_setPostProcessing,
                  (TView * view, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setPostProcessing(view, enabled))
CORVANE_VIEW_TWIN(View_setDitheringEnabled,
                  (TView * view, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setDitheringEnabled(view, enabled))
CORVANE_VIEW_TWIN(View_setFrustumCullingEnabled,
                  (TView * view, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setFrustumCullingEnabled(view, enabled))
CORVANE_VIEW_TWIN(View_setFrontFaceWindingInverted,
                  (TView * view, bool inverted, uint32_t requestId, IdCallback callback),
                  View_setFrontFaceWindingInverted(view, inverted))
CORVANE_VIEW_TWIN(View_setStencilBufferEnabled,
                  (TView * view, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setStencilBufferEnabled(view, enabled))
CORVANE_VIEW_TWIN(View_setTransparentPickingEnabled,
                  (TView * view, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setTransparentPickingEnabled(view, enabled))
CORVANE_VIEW_TWIN(View_setLayerEnabled,
                  (TView * view, int32_t layer, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setLayerEnabled(view, layer, enabled))
CORVANE_VIEW_TWIN(View_setShadowsEnabled,
                  (TView * view, bool enabled, uint32_t requestId, IdCallback callback),
                  View_setShadowsEnabled(view, enabled))
CORVANE_VIEW_TWIN(View_setShadowType, (TView * view, int32_t type, uint32_t requestId, IdCallback callback),
                  View_setShadowType(view, type))
CORVANE_VIEW_TWIN(View_setSoftShadowOptions,
                  (TView * view, TSoftShadowOptions options, uint32_t requestId, IdCallback callback),
                  View_setSoftShadowOptions(view, options))
CORVANE_VIEW_TWIN(View_setVsmShadowOptions,
                  (TView * view, TVsmShadowOptions options, uint32_t requestId, IdCallback callback),
                  View_setVsmShadowOptions(view, options))
CORVANE_VIEW_TWIN(View_setAmbientOcclusionOptions,
                  (TView * view, TAmbientOcclusionOptions options, uint32_t requestId,
                   IdCallback callback),
                  View_setAmbientOcclusionOptions(view, options))
CORVANE_VIEW_TWIN(View_setAntiAliasing,
                  (TView * view, bool msaa, bool fxaa, bool taa, uint32_t requestId, IdCallback callback),
                  View_setAntiAliasing(view, msaa, fxaa, taa))
CORVANE_VIEW_TWIN(View_setBloom,
                  (TView * view, bool enabled, double strength, uint32_t requestId, IdCallback callback),
                  View_setBloom(view, enabled, float(strength)))
CORVANE_VIEW_TWIN(View_setDepthOfField,
                  (TView * view, bool enabled, double cocScale, double maxApertureDiameter,
                   bool nativeResolution, int32_t maxCoc, int32_t ringCount, uint32_t requestId,
                   IdCallback callback),
                  View_setDepthOfField(view, enabled, float(cocScale), float(maxApertureDiameter),
                                       nativeResolution, maxCoc, ringCount))
CORVANE_VIEW_TWIN(View_setFogOptions,
                  (TView * view, TFogOptions options, uint32_t requestId, IdCallback callback),
                  View_setFogOptions(view, options))
CORVANE_VIEW_TWIN(View_setVignette,
                  (TView * view, bool enabled, double midPoint, double roundness, double feather,
                   uint32_t requestId, IdCallback callback),
                  View_setVignette(view, enabled, float(midPoint), float(roundness), float(feather)))
CORVANE_VIEW_TWIN(View_setColorGrading,
                  (TView * view, TColorGrading* grading, uint32_t requestId, IdCallback callback),
                  View_setColorGrading(view, grading))

CORVANE_EXPORT void View_getNameRenderThread(TView* view, void (*callback)(const char*)) {
  guardedVoid([&] {
    // The false keeps the text from being registered as an object owned by the thread. If no
    // render thread exists the callback receives null, whereas View_getName itself answers empty
    // text, so callbacks need to handle both.
    queueResultTwin<const char*>(view, callback, false, [=] { return View_getName(view); });
  });
}

CORVANE_EXPORT void View_pickRenderThread(TView* view, uint32_t requestId, uint32_t x, uint32_t y,
                                          PickCallback callback) {
  guardedVoid([&] {
    // Uses queueOn directly, since queueIdTwin would report as soon as the task ended and takes a
    // different callback type. Here View_pick passes the callback on to the pick itself, and the
    // arguments are copied into the task because this function returns before it runs.
    queueOn(rendering::threadForObject(view), [=] {
      runGuarded([&] { View_pick(view, requestId, x, y, callback); });
    });
  });
}
