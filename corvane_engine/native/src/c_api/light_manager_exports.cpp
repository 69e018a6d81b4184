// LightManager_* exports. Synchronous, on the caller's thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <filament/Color.h>
#include <filament/Engine.h>
#include <filament/LightManager.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::LightManager;
using filament::math::float3;


namespace {

// What a light has beyond this Filament's light component: the inner cone angle
// (Filament keeps only the derived cosines), the light channels and the shadow
// options it has no field for. Kept per light entity so the getters answer what
// was set.
struct LightExtras {
  float innerCone = 0.0f;
  // This Filament reports intensity and falloff in its internal units (candela,
  // inverse squared radius); the values as set are answered instead.
  bool hasIntensity = false;
  // Meaningful only while hasIntensity is true; otherwise the getter asks Filament.
  float intensity = 0.0f;
  bool hasFalloff = false;
  // The radius as passed to the setter, meaningful only while hasFalloff is true.
  float falloff = 0.0f;
  uint8_t channels = 1;  // channel 0 on, as a new light has it
  // This and the shadow fields below are what LightManager_getShadowOptions reports for a light
  // whose options were never set.
  bool lispsm = true;
  bool vsmElvsm = false;
  float vsmBlurWidth = 0.0f;
  float shadowBulbRadius = 0.02f;
  float transform[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// One table serves the whole process, keyed by entity id alone and not by engine or light manager.
// The mutex guards every access to the map, which is reached only through the three helpers below.
struct ExtrasTable {
  std::mutex lock;
  std::unordered_map<int32_t, LightExtras> lights;
};
// The table is allocated once and never deleted, so no destructor runs at exit and a late call
// still finds a live mutex and map. Initialisation of the local static is thread-safe by the
// language rules.
ExtrasTable& extrasTable() {
  static ExtrasTable* table = new ExtrasTable;
  return *table;
}
// Returns a copy, so the caller can use it after the lock is released. It looks up with find, so
// reading an unknown entity yields the defaults without adding an entry.
LightExtras extrasOf(EntityId entity) {
  std::lock_guard g(extrasTable().lock);
  auto it = extrasTable().lights.find(entity);
  return it == extrasTable().lights.end() ? LightExtras{} : it->second;
}
// Runs fn on the stored entry while holding the lock, creating a default entry if there is none.
// The mutex is not recursive, so fn must not call extrasOf, updateExtras or forgetExtras.
template <class Fn>
void updateExtras(EntityId entity, Fn fn) {
  std::lock_guard g(extrasTable().lock);
  fn(extrasTable().lights[entity]);
}
// Erasing an id that has no entry does nothing, so this can be called for any entity.
void forgetExtras(EntityId entity) {
  std::lock_guard g(extrasTable().lock);
  extrasTable().lights.erase(entity);
}

// Reverses the smuggle call in LightManager_createLight: ids cross the C interface as integers and
// become entities again here.
utils::Entity toEntity(EntityId id) { return utils::Entity::import(id); }

// The caller's split array holds three positions, so at most four cascades.
uint8_t boundedCascades(uint8_t cascades) { return std::min<uint8_t>(cascades, 4); }

// Returns a pointer into path, just after the last slash, or path itself if it has none. It
// shortens __FILE__ in the log lines.
const char* fileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

double3 toDouble3(const float3& v) { return double3{v.x, v.y, v.z}; }

}  // namespace

// The manager argument is ignored, because the builder works through the engine. The entity is
// created here too, so the caller supplies only the type.
CORVANE_EXPORT EntityId LightManager_createLight(TEngine* engine, TLightManager* /*unused*/,
                                                 int32_t type) {
  return guarded<EntityId>(-1, [&]() -> EntityId {
    // Filament numbers its light types 0 to 4: sun, directional, point, focused spot and spot. The
    // range is checked before the cast so that no other value reaches the builder.
    if (type < 0 || type > 4) return -1;
    LightManager::Builder builder(static_cast<LightManager::Type>(type));
    utils::Entity entity = engine->getEntityManager().create();
    if (builder.build(*engine, entity) != LightManager::Builder::Success) {
      rendering::logLine("Failed to create light");
    }
    const EntityId id = utils::Entity::smuggle(entity);
    // Entity ids can come round again after an entity is destroyed. Clearing the entry keeps a new
    // light from answering with an earlier light's intensity, cone or channels.
    forgetExtras(id);
    return id;
  });
}

// Removes the light component and its stored extras. The entity itself is not destroyed here.
CORVANE_EXPORT void LightManager_destroyLight(TLightManager* lm, EntityId entity) {
  guardedVoid([&] {
    lm->destroy(toEntity(entity));
    forgetExtras(entity);
  });
}

CORVANE_EXPORT bool LightManager_hasComponent(TLightManager* lm, EntityId entity) {
  return guarded<bool>(false, [&] { return lm->hasComponent(toEntity(entity)); });
}

// Yields -1 for an entity without a light. The three type predicates below compare against this
// result, so all of them answer false for such an entity.
CORVANE_EXPORT int32_t LightManager_getType(TLightManager* lm, EntityId entity) {
  return guarded<int32_t>(-1, [&]() -> int32_t {
    auto i = lm->getInstance(toEntity(entity));
    return i ? static_cast<int32_t>(lm->getType(i)) : -1;
  });
}

CORVANE_EXPORT bool LightManager_isDirectional(TLightManager* lm, EntityId entity) {
  const int32_t t = LightManager_getType(lm, entity);
  // Filament's sun type (0) counts as directional along with the plain directional type (1).
  return t == 0 || t == 1;
}
CORVANE_EXPORT bool LightManager_isPointLight(TLightManager* lm, EntityId entity) {
  return LightManager_getType(lm, entity) == 2;
}
CORVANE_EXPORT bool LightManager_isSpotLight(TLightManager* lm, EntityId entity) {
  const int32_t t = LightManager_getType(lm, entity);
  // Covers both spot variants, focused (3) and plain (4).
  return t == 3 || t == 4;
}

// Needs no light: it converts a temperature to linear RGB with the same Filament function that
// LightManager_setColorTemperature uses.
CORVANE_EXPORT double3 LightManager_colorTemperatureToRgb(double kelvin) {
  return guarded<double3>(double3{0, 0, 0}, [&] {
    return toDouble3(filament::Color::cct(static_cast<float>(kelvin)));
  });
}

CORVANE_EXPORT void LightManager_setColor(TLightManager* lm, EntityId entity, double r, double g,
                                          double b) {
  guardedVoid([&] {
    auto i = lm->getInstance(toEntity(entity));
    if (!i) {
      rendering::logLine("Error: %s:%d Light instance invalid", fileName(__FILE__), __LINE__);
      return;
    }
    // The components are taken as linear RGB and only narrowed to float; no sRGB conversion takes
    // place.
    const filament::LinearColor colour{float(r), float(g), float(b)};
    lm->setColor(i, colour);
    rendering::logLine("Set light color to %f %f %f (RGB)", colour.r, colour.g, colour.b);
  });
}

CORVANE_EXPORT void LightManager_setColorTemperature(TLightManager* lm, EntityId entity,
                                                     double kelvin) {
  guardedVoid([&] {
    auto i = lm->getInstance(toEntity(entity));
    if (!i) {
      rendering::logLine("Error: %s:%d Light instance invalid", fileName(__FILE__), __LINE__);
      return;
    }
    // Narrowed once, so the colour and the logged temperature come from the same float value.
    const float k = static_cast<float>(kelvin);
    const filament::LinearColor colour = filament::Color::cct(k);
    lm->setColor(i, colour);
    rendering::logLine("Set light color to %f %f %f (%fK)", colour.r, colour.g, colour.b, double(k));
  });
}

CORVANE_EXPORT double3 LightManager_getColor(TLightManager* lm, EntityId entity) {
  return guarded<double3>(double3{0, 0, 0}, [&] {
    auto i = lm->getInstance(toEntity(entity));
    // An entity without a light answers 0, 0, 0, the same as a black light;
    // LightManager_hasComponent tells them apart.
    return i ? toDouble3(lm->getColor(i)) : double3{0, 0, 0};
  });
}

// Runs `fn` with the light's instance; nothing happens for an entity without a light.
template <class Fn>
static void withLight(TLightManager* lm, EntityId entity, Fn fn) {
  guardedVoid([&] {
    // Setters that keep extras write them inside fn, so an entity without a light gets no table
    // entry from them.
    if (auto i = lm->getInstance(toEntity(entity))) fn(i);
  });
}

// Getter counterpart of withLight. An entity without a light reads as 0, which can also be a
// genuine value.
template <class Fn>
static float readLight(TLightManager* lm, EntityId entity, Fn fn) {
  return guarded<float>(0.0f, [&]() -> float {
    auto i = lm->getInstance(toEntity(entity));
    return i ? fn(i) : 0.0f;
  });
}

// Sets the flag and the value under one lock, so a concurrent reader cannot see the flag without
// its value.
static void noteIntensity(EntityId entity, float value) {
  updateExtras(entity, [&](LightExtras& e) {
    e.hasIntensity = true;
    e.intensity = value;
  });
}

CORVANE_EXPORT void LightManager_setIntensity(TLightManager* lm, EntityId entity, double intensity) {
  withLight(lm, entity, [&](auto i) {
    lm->setIntensity(i, float(intensity));
    // Recorded in the caller's unit, because the value Filament reports back is in its internal
    // one.
    noteIntensity(entity, float(intensity));
  });
}

CORVANE_EXPORT void LightManager_setIntensityWatts(TLightManager* lm, EntityId entity, double watts,
                                                   double efficiency) {
  withLight(lm, entity, [&](auto i) {
    // 683 lumens per watt is the peak luminous efficacy, and efficiency is the fraction of it
    // reached: 10 W at 0.1 gives 683 lumens.
    const float lumens = float(watts) * 683.0f * float(efficiency);
    lm->setIntensity(i, lumens);
    noteIntensity(entity, lumens);
  });
}

CORVANE_EXPORT void LightManager_setIntensityCandela(TLightManager* lm, EntityId entity,
                                                     double candela) {
  withLight(lm, entity, [&](auto i) {
    lm->setIntensityCandela(i, float(candela));
    // Read back in the unit of the light type: lux for directional lights, lumens
    // for point lights (4π steradians) and spots (as Filament converts them, π).
    const auto type = lm->getType(i);
    float value = float(candela);
    // For 100 candela a point light records about 1256.6 and either spot type about 314.2, while
    // sun and directional lights keep 100. Only the recorded value is scaled; Filament has already
    // received the candela figure.
    if (type == LightManager::Type::POINT) value *= float(4.0 * M_PI);
    if (type == LightManager::Type::SPOT || type == LightManager::Type::FOCUSED_SPOT) value *= float(M_PI);
    noteIntensity(entity, value);
  });
}

CORVANE_EXPORT float LightManager_getIntensity(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) {
    const LightExtras e = extrasOf(entity);
    // Until one of the three intensity setters has run for this light, the answer is Filament's
    // own figure in its internal unit.
    return e.hasIntensity ? e.intensity : lm->getIntensity(i);
  });
}

// Coordinates arrive as doubles and are narrowed to float. Unlike the setters built on withLight,
// this one logs a warning when the entity has no light.
CORVANE_EXPORT void LightManager_setPosition(TLightManager* lm, EntityId entity, double x, double y,
                                             double z) {
  guardedVoid([&] {
    auto i = lm->getInstance(toEntity(entity));
    if (!i) {
      rendering::logLine("Warning: invalid light instance");
      return;
    }
    lm->setPosition(i, float3{float(x), float(y), float(z)});
  });
}

CORVANE_EXPORT double3 LightManager_getPosition(TLightManager* lm, EntityId entity) {
  return guarded<double3>(double3{0, 0, 0}, [&] {
    auto i = lm->getInstance(toEntity(entity));
    return i ? toDouble3(lm->getPosition(i)) : double3{0, 0, 0};
  });
}

CORVANE_EXPORT void LightManager_setDirection(TLightManager* lm, EntityId entity, double x,
                                              double y, double z) {
  guardedVoid([&] {
    auto i = lm->getInstance(toEntity(entity));
    if (!i) {
      rendering::logLine("Warning: invalid light instance");
      return;
    }
    // The vector is passed on as given, with no normalisation on this side.
    lm->setDirection(i, float3{float(x), float(y), float(z)});
  });
}

CORVANE_EXPORT double3 LightManager_getDirection(TLightManager* lm, EntityId entity) {
  return guarded<double3>(double3{0, 0, 0}, [&] {
    auto i = lm->getInstance(toEntity(entity));
    return i ? toDouble3(lm->getDirection(i)) : double3{0, 0, 0};
  });
}

// Stores the radius next to the Filament call, so the getter can return exactly the float that was
// set.
CORVANE_EXPORT void LightManager_setFalloff(TLightManager* lm, EntityId entity, double radius) {
  withLight(lm, entity, [&](auto i) {
    lm->setFalloff(i, float(radius));
    updateExtras(entity, [&](LightExtras& e) {
      e.hasFalloff = true;
      e.falloff = float(radius);
    });
  });
}

CORVANE_EXPORT float LightManager_getFalloff(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) {
    const LightExtras e = extrasOf(entity);
    if (e.hasFalloff) return e.falloff;
    const float inverseSquare = lm->getFalloff(i);
    // Recovers the radius from Filament's inverse square: 0.25 gives 1 / sqrt(0.25) = 2. A stored
    // zero would divide by zero, so it is answered as 0.
    return inverseSquare > 0.0f ? 1.0f / std::sqrt(inverseSquare) : 0.0f;
  });
}

// The outer angle is read back from Filament, but the inner one must be kept here. It is stored as
// passed, without any adjustment Filament may make to its own copy.
CORVANE_EXPORT void LightManager_setSpotLightCone(TLightManager* lm, EntityId entity, double inner,
                                                  double outer) {
  withLight(lm, entity, [&](auto i) {
    lm->setSpotLightCone(i, float(inner), float(outer));
    updateExtras(entity, [&](LightExtras& e) {
      e.innerCone = float(inner);
    });
  });
}

CORVANE_EXPORT float LightManager_getSpotLightOuterCone(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) { return lm->getSpotLightOuterCone(i); });
}

CORVANE_EXPORT float LightManager_getSpotLightInnerCone(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) {
    (void)i;
    // This Filament does not report the inner cone; the angle last set is kept here
    // (0 until one is set).
    return extrasOf(entity).innerCone;
  });
}

CORVANE_EXPORT void LightManager_setSunAngularRadius(TLightManager* lm, EntityId entity,
                                                     float degrees) {
  withLight(lm, entity, [&](auto i) { lm->setSunAngularRadius(i, degrees); });
}
CORVANE_EXPORT float LightManager_getSunAngularRadius(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) { return lm->getSunAngularRadius(i); });
}
CORVANE_EXPORT void LightManager_setSunHaloSize(TLightManager* lm, EntityId entity, float size) {
  withLight(lm, entity, [&](auto i) { lm->setSunHaloSize(i, size); });
}
CORVANE_EXPORT float LightManager_getSunHaloSize(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) { return lm->getSunHaloSize(i); });
}
CORVANE_EXPORT void LightManager_setSunHaloFalloff(TLightManager* lm, EntityId entity,
                                                   float falloff) {
  withLight(lm, entity, [&](auto i) { lm->setSunHaloFalloff(i, falloff); });
}
CORVANE_EXPORT float LightManager_getSunHaloFalloff(TLightManager* lm, EntityId entity) {
  return readLight(lm, entity, [&](auto i) { return lm->getSunHaloFalloff(i); });
}

CORVANE_EXPORT void LightManager_setShadowCaster(TLightManager* lm, EntityId entity, bool cast) {
  withLight(lm, entity, [&](auto i) { lm->setShadowCaster(i, cast); });
}
// Uses guarded directly because readLight returns a float. False means either no shadow casting or
// no light.
CORVANE_EXPORT bool LightManager_isShadowCaster(TLightManager* lm, EntityId entity) {
  return guarded<bool>(false, [&] {
    auto i = lm->getInstance(toEntity(entity));
    return i ? lm->isShadowCaster(i) : false;
  });
}

// Splits the options in two: fields this Filament knows go to the light component, and the others
// go to the extras table. LightManager_getShadowOptions joins the halves again, so a new field has
// to be added in both functions.
CORVANE_EXPORT void LightManager_setShadowOptions(TLightManager* lm, EntityId entity,
                                                  TShadowOptions options) {
  withLight(lm, entity, [&](auto i) {
    // Starts from a copy of the light's current options, so a Filament field that is not assigned
    // below keeps its present value.
    LightManager::ShadowOptions o = lm->getShadowOptions(i);
    o.mapSize = options.mapSize;
    o.shadowCascades = options.shadowCascades;
    // Three split positions separate at most four cascades.
    for (int k = 0; k < 3; ++k) o.cascadeSplitPositions[k] = options.cascadeSplitPositions[k];
    o.constantBias = options.constantBias;
    o.normalBias = options.normalBias;
    o.shadowFar = options.shadowFar;
    o.shadowNearHint = options.shadowNearHint;
    o.shadowFarHint = options.shadowFarHint;
    o.stable = options.stable != 0;
    o.polygonOffsetConstant = options.polygonOffsetConstant;
    o.polygonOffsetSlope = options.polygonOffsetSlope;
    o.screenSpaceContactShadows = options.screenSpaceContactShadows != 0;
    o.stepCount = options.stepCount;
    o.maxShadowDistance = options.maxShadowDistance;
    lm->setShadowOptions(i, o);
    CORVANE_LOG_ONCE(
        "WARNING - light-space perspective, EVSM, VSM blur, bulb radius and shadow transform are "
        "not supported by this Filament; they are stored only");
    updateExtras(entity, [&](LightExtras& e) {
      e.lispsm = options.lispsm != 0;
      e.vsmElvsm = options.vsmElvsm != 0;
      e.vsmBlurWidth = options.vsmBlurWidth;
      e.shadowBulbRadius = options.shadowBulbRadius;
      // The four floats are copied as they are; nothing here interprets them.
      std::copy(options.transform, options.transform + 4, e.transform);
    });
  });
}

CORVANE_EXPORT TShadowOptions LightManager_getShadowOptions(TLightManager* lm, EntityId entity) {
  TShadowOptions out;
  // Zeroed first, so an entity without a light returns all zeros and not the LightExtras defaults.
  std::memset(&out, 0, sizeof(out));
  guardedVoid([&] {
    auto i = lm->getInstance(toEntity(entity));
    if (!i) return;
    const LightManager::ShadowOptions& o = lm->getShadowOptions(i);
    out.mapSize = o.mapSize;
    out.shadowCascades = o.shadowCascades;
    for (int k = 0; k < 3; ++k) out.cascadeSplitPositions[k] = o.cascadeSplitPositions[k];
    out.constantBias = o.constantBias;
    out.normalBias = o.normalBias;
    out.shadowFar = o.shadowFar;
    out.shadowNearHint = o.shadowNearHint;
    out.shadowFarHint = o.shadowFarHint;
    out.stable = o.stable;
    out.polygonOffsetConstant = o.polygonOffsetConstant;
    out.polygonOffsetSlope = o.polygonOffsetSlope;
    out.screenSpaceContactShadows = o.screenSpaceContactShadows;
    out.stepCount = o.stepCount;
    out.maxShadowDistance = o.maxShadowDistance;
    // One copy is taken under the lock, so the five stored fields come from the same moment even
    // if another thread sets options meanwhile.
    const LightExtras e = extrasOf(entity);
    out.lispsm = e.lispsm;
    out.vsmElvsm = e.vsmElvsm;
    out.vsmBlurWidth = e.vsmBlurWidth;
    out.shadowBulbRadius = e.shadowBulbRadius;
    std::copy(e.transform, e.transform + 4, out.transform);
  });
  return out;
}

CORVANE_EXPORT void LightManager_setLightChannel(TLightManager* lm, EntityId entity,
                                                 uint32_t channel, bool enable) {
  withLight(lm, entity, [&](auto) {
    if (channel > 7) return;  // eight channels, as Filament numbers them
    CORVANE_LOG_ONCE("WARNING - light channels are not supported by this Filament; they are stored only");
    updateExtras(entity, [&](LightExtras& e) {
      // Channels form a bit mask. From the default 1, enabling channel 3 gives 9, and then
      // disabling channel 0 gives 8. The casts are needed because the bit operations yield a wider
      // integer type.
      e.channels = enable ? uint8_t(e.channels | (1u << channel)) : uint8_t(e.channels & ~(1u << channel));
    });
  });
}

CORVANE_EXPORT bool LightManager_getLightChannel(TLightManager* lm, EntityId entity,
                                                 uint32_t channel) {
  return guarded<bool>(false, [&] {
    // The channel is checked before the shift below, since shifting by the operand's width or more
    // is undefined.
    if (!lm->getInstance(toEntity(entity)) || channel > 7) return false;
    // The shift binds tighter than the mask: with channels 9, channel 3 gives 9 >> 3 & 1 = 1.
    return (extrasOf(entity).channels >> channel & 1u) != 0;
  });
}

// The cascade split positions: n - 1 of them for n = min(cascades, 4), none for
// fewer than two cascades.
CORVANE_EXPORT void LightManager_computeUniformSplits(float* splitPositions, uint8_t cascades) {
  if (!splitPositions) return;
  const uint8_t n = boundedCascades(cascades);
  // Four cascades give 0.25, 0.5 and 0.75. For 0 or 1 cascades the loop does not run, so the
  // division by n is never reached with zero and nothing is written.
  for (uint8_t i = 1; i < n; ++i) splitPositions[i - 1] = float(i) / float(n);
}

CORVANE_EXPORT void LightManager_computeLogSplits(float* splitPositions, uint8_t cascades,
                                                  float near, float far) {
  if (!splitPositions) return;
  const uint8_t n = boundedCascades(cascades);
  for (uint8_t i = 1; i < n; ++i) {
    // Spaces the splits evenly in ratio, then maps the distance to a fraction of the near-far
    // range. With near 1, far 100 and two cascades, the split distance is 10 and the result is 9 /
    // 99, about 0.091. Both near and far must be positive, and they must differ.
    splitPositions[i - 1] =
        (near * std::pow(far / near, float(i) / float(n)) - near) / (far - near);
  }
}

// Blends the two schemes above: lambda 0 gives the uniform splits, 1 the logarithmic ones. The
// output array needs room for one value fewer than the cascades, three at most.
CORVANE_EXPORT void LightManager_computePracticalSplits(float* splitPositions, uint8_t cascades,
                                                        float near, float far, float lambda) {
  if (!splitPositions) return;
  // Three entries suffice because both helpers cap the cascades at four. With fewer cascades the
  // rest stay uninitialised, and the loop below uses the same bound, so it does not read them.
  float uniform[3];
  float logarithmic[3];
  LightManager_computeUniformSplits(uniform, cascades);
  LightManager_computeLogSplits(logarithmic, cascades, near, far);
  const uint8_t n = boundedCascades(cascades);
  for (uint8_t i = 1; i < n; ++i) {
    // With near 1, far 100, two cascades and lambda 0.5, this mixes 0.091 and 0.5 into about
    // 0.295.
    splitPositions[i - 1] = lambda * logarithmic[i - 1] + (1.0f - lambda) * uniform[i - 1];
  }
}
