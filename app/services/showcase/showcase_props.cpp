/*
 * Arranges decorative props around a posed device from a seed, then turns the arrangement into
 * matrices for a given time. The candidate pool is filtered and sorted, an optional podium is
 * sized under the device, and props are placed by trying random spots and rejecting those too
 * close to the device, the view of the screen or each other. The podium comes first, because its
 * box is an obstacle for the scatter. The scatter draws from one generator in a fixed order, so
 * adding, removing or moving a draw changes the results after it.
 */
#include "app/services/showcase/showcase_props.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_stage.h"

namespace kestrune {

using namespace showcase_space;
using toolkit::Matrix4;

namespace {

constexpr double kTwoPi = 2 * M_PI;
constexpr double kShowcasePropsDeg = M_PI / 180;
const char* const kSplitBasalt = "prop_split_basalt";
constexpr std::int64_t kMaxSlots = 256;

struct Range {
  double lo, hi;
};

// Gives a prop's longest side as a fraction of the device size; an entry without a family is sized
// as a shape. With a device size of 0.154, a rock gets a longest side between about 0.031 and
// 0.059.
Range sizeRange(std::optional<ShowcasePropFamily> f) {
  switch (f.value_or(ShowcasePropFamily::shapes)) {
    case ShowcasePropFamily::shapes: return {0.18, 0.34};
    case ShowcasePropFamily::rocks: return {0.2, 0.38};
    case ShowcasePropFamily::nature: return {0.25, 0.45};
    case ShowcasePropFamily::podiums: return {0.5, 0.8};
  }
  return {0.18, 0.34};
}

// Axis-aligned box of the device after its pose. The field half holds half extents, while size is
// the longest full side and serves as the length unit for prop sizes and gaps.
struct DeviceBox {
  ShowcaseVector3 lo, hi, centre, half;
  double size = 0;
};

// Transforms all eight corners, since under a rotation any of them can become an extreme. Starting
// from inverted infinities lets the first corner set both limits.
DeviceBox deviceBox(const ShowcaseBounds& b, const Matrix4& pose) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  DeviceBox d{{inf, inf, inf}, {-inf, -inf, -inf}, {}, {}, 0};
  for (double x : {b.min.x, b.max.x})
    for (double y : {b.min.y, b.max.y})
      for (double z : {b.min.z, b.max.z}) {
        ShowcaseVector3 p = applyPoint(pose, {x, y, z});
        d.lo = {std::min(d.lo.x, p.x), std::min(d.lo.y, p.y), std::min(d.lo.z, p.z)};
        d.hi = {std::max(d.hi.x, p.x), std::max(d.hi.y, p.y), std::max(d.hi.z, p.z)};
      }
  d.centre = scale(add(d.lo, d.hi), 0.5);
  d.half = scale(sub(d.hi, d.lo), 0.5);
  d.size = 2 * std::max({d.half.x, d.half.y, d.half.z});
  return d;
}

bool single(const ShowcaseProps& p) { return p.colour == ShowcasePropColour::single; }

// A tint left in the settings has no effect in mixed colour mode.
std::optional<std::uint32_t> placementTint(const ShowcaseProps& p) {
  return single(p) ? p.tint : std::nullopt;
}

// The finish draw shared by the scatter and the split basalt: none, the first in
// single colour mode (no draw), else a seeded pick.
std::optional<std::string> drawFinish(const ShowcaseCatalogEntry& e, const ShowcaseProps& p, ShowcasePrng& rng) {
  if (e.finishes.empty()) return std::nullopt;
  if (single(p)) return e.finishes.front().id;
  return e.finishes[rng.nextInt(int(e.finishes.size()))].id;
}

// Rounds to whole cycles so a loop ends in the pose it began with: 12000 ms at a 5000 ms period is
// 2.4, hence 2 cycles. The negated comparison sends NaN to 1 along with zero and short durations.
int wholeCycles(double durationMs, double periodMs) {
  double c = std::round(durationMs / periodMs);
  if (!(c >= 1)) return 1;
  if (c > 1e6) return 1000000;  // a bounded count keeps the sine argument precise
  return int(c);
}

// On each axis at most one of the two differences is positive, and a point inside the box gets
// distance 0.
double boxDistance(const ShowcaseVector3& p, const ShowcaseVector3& lo, const ShowcaseVector3& hi) {
  double dx = std::max({lo.x - p.x, 0.0, p.x - hi.x});
  double dy = std::max({lo.y - p.y, 0.0, p.y - hi.y});
  double dz = std::max({lo.z - p.z, 0.0, p.z - hi.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// The state advances by a fixed odd step modulo 2^32 and a copy of it is scrambled. A draw
// therefore depends on just the seed and its position in the sequence, and changing a constant
// changes the layouts of existing seeds.
std::uint32_t ShowcasePrng::next32() {
  state_ += 0x9E3779B9u;
  std::uint32_t z = state_;
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}

// Dividing by 2^32 keeps the result at or above 0 and strictly below 1.
double ShowcasePrng::next() { return next32() / 4294967296.0; }

double ShowcasePrng::between(double a, double b) { return a + next() * (b - a); }

// The value is drawn before n is checked, so an empty range still uses up one draw and later draws
// keep their place.
int ShowcasePrng::nextInt(int n) {
  double v = next();
  if (n <= 0) return 0;
  return std::clamp(int(std::floor(v * n)), 0, n - 1);
}

// Hashing whether a tint exists keeps no tint apart from a tint of 0. A missing finish hashes like
// an empty one, which is allowed because equality still tells them apart.
std::size_t ShowcasePropInstance::hashCode() const {
  std::size_t s = std::hash<std::string>{}(assetId);
  hash_util::hashValue(s, finishId.value_or(std::string()));
  hash_util::hashValue(s, tint.has_value());
  if (tint) hash_util::hashValue(s, *tint);
  for (double v : transform.m) hash_util::hashValue(s, v);
  return s;
}

bool ShowcaseProps::hasSplitBasalt() const {
  return assetIds.size() == 1 && assetIds.front() == kSplitBasalt;
}

// Named ids take precedence over families and can bring in podiums or the split basalt, which a
// family choice leaves out. Entries without bounds are dropped here because the layout
// dereferences bounds without checking.
std::vector<ShowcaseCatalogEntry> showcasePropPool(const ShowcaseProps& props, const std::vector<ShowcaseCatalogEntry>& pool) {
  std::vector<ShowcaseCatalogEntry> out;
  for (const auto& e : pool) {
    if (e.kind != ShowcaseAssetKind::prop || !e.bounds || !e.family) continue;
    if (!props.assetIds.empty()) {
      if (std::find(props.assetIds.begin(), props.assetIds.end(), e.id) == props.assetIds.end()) continue;
    } else if (!props.families.count(*e.family) || e.id == kSplitBasalt) {
      continue;
    }
    out.push_back(e);
  }
  // Sorting by id makes a seed's layout independent of the order in which the pool arrives.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

// The requested finish wins if this podium has it. An unknown request falls through to the first
// finish in single colour mode, or to a seeded pick otherwise.
std::optional<ShowcaseFinish> showcasePodiumFinishOf(const ShowcaseCatalogEntry& podium, const ShowcaseProps& props) {
  if (podium.finishes.empty()) return std::nullopt;
  for (const auto& f : podium.finishes)
    if (props.podiumFinish && f.id == *props.podiumFinish) return f;
  if (single(props)) return podium.finishes.front();
  // A separate generator, with its seed altered by a constant, keeps the podium's pick from
  // shifting the scatter's draws.
  ShowcasePrng rng(std::int64_t(std::uint32_t(props.seed) ^ 0x5BD1E995u));
  return podium.finishes[rng.nextInt(int(podium.finishes.size()))];
}

// Gives none without a floor, without a matching podium in the pool, or when the podium has no
// horizontal extent to scale by.
std::optional<ShowcasePodium> showcasePodiumFor(const std::vector<ShowcaseCatalogEntry>& pool, const ShowcaseProps& props,
                                                const Matrix4& pose, const ShowcaseStage& stage) {
  if (!props.podium || !stage.floorY) return std::nullopt;
  auto it = std::find_if(pool.begin(), pool.end(), [&](const auto& e) {
    return e.id == *props.podium && e.kind == ShowcaseAssetKind::prop && e.family == ShowcasePropFamily::podiums &&
           e.bounds;
  });
  if (it == pool.end()) return std::nullopt;
  const ShowcaseBounds& b = *it->bounds;
  ShowcaseVector3 ext = sub(b.max, b.min);
  double w = std::max(ext.x, ext.z);
  if (!(w > 0)) return std::nullopt;
  DeviceBox d = deviceBox(stage.bounds, pose);
  double deep = std::max(d.hi.x - d.lo.x, d.hi.z - d.lo.z);
  // The podium's wider side becomes 1.6 times the device's wider horizontal side: a device 0.074
  // wide on a model 1.0 wide gives a scale of 0.1184.
  double e = 1.6 * deep / w;
  double floorY = *stage.floorY;
  double top = floorY + ext.y * e;
  // A device held at least 0.01 above the floor keeps hovering over the podium by 12% of its size;
  // one resting on the floor stands directly on the top.
  double gap = d.lo.y >= floorY + 0.01 ? 0.12 * d.size : 0;
  ShowcasePodium p;
  // The rise that brings the device's lowest point to the podium's top plus the gap; a device
  // already higher gets 0, so it is not pulled down.
  p.lift = std::max(0.0, top + gap - d.lo.y);
  auto finish = showcasePodiumFinishOf(*it, props);
  p.placement.assetId = it->id;
  if (finish) p.placement.finishId = finish->id;
  p.placement.tint = props.podiumTint ? props.podiumTint : placementTint(props);
  // Subtracting the scaled lower bound puts the model's underside on the floor wherever its origin
  // lies.
  p.placement.position = {d.centre.x, floorY - b.min.y * e, d.centre.z};
  p.placement.scale = e;
  p.placement.radius = length(ext) * 0.5 * e;
  // This box takes the model to be centred on its origin in x and z.
  p.boundsMin = {d.centre.x - ext.x * e / 2, floorY, d.centre.z - ext.z * e / 2};
  p.boundsMax = {d.centre.x + ext.x * e / 2, top, d.centre.z + ext.z * e / 2};
  return p;
}

// The podium argument should come from the same settings, pose and stage, since its box is used as
// given. When scattering is off or no candidate remains, the layout holds at most the podium.
ShowcasePropLayout showcasePropLayout(const std::vector<ShowcaseCatalogEntry>& stagePool, double durationMs,
                                      const std::optional<ShowcasePodium>& podium, const ShowcaseProps& props,
                                      const Matrix4& pose, const ShowcaseStage& stage) {
  ShowcasePropLayout layout;
  if (!props.scatters() && !props.podium) return layout;
  std::optional<ShowcasePropPlacement> podiumPlacement;
  if (podium) podiumPlacement = podium->placement;
  auto pool = props.scatters() ? showcasePropPool(props, stagePool) : std::vector<ShowcaseCatalogEntry>{};
  if (pool.empty()) {
    layout.podium = podiumPlacement;
    return layout;
  }
  ShowcasePrng rng(props.seed);
  DeviceBox d = deviceBox(stage.bounds, pose);
  const double S = d.size;

  if (props.hasSplitBasalt()) {
    const ShowcaseCatalogEntry& e = pool.front();
    ShowcaseVector3 ext = sub(e.bounds->max, e.bounds->min);
    ShowcaseVector3 mid = scale(add(e.bounds->min, e.bounds->max), 0.5);
    ShowcasePropPlacement p;
    p.assetId = e.id;
    // A model without height is skipped, as the scale divides by it.
    if (ext.y > 0) {
      // The rock stands 1.95 device sizes tall: a size of 0.154 and a model height of 2 give a
      // scale of 0.15015.
      double s = 1.95 * S / ext.y;
      double back = podium ? std::min(d.lo.z, podium->boundsMin.z) : d.lo.z;
      // Without a floor, negative infinity lets the centred height win the max below. With one,
      // the rock is raised where its base would otherwise sink under the floor.
      double floorTerm = stage.floorY ? *stage.floorY - e.bounds->min.y * s : -std::numeric_limits<double>::infinity();
      // The z term places the rock's front face 0.06 device sizes behind the device or podium,
      // whichever reaches further back.
      p.position = {d.centre.x - mid.x * s, std::max(d.centre.y - mid.y * s, floorTerm), back - 0.06 * S - e.bounds->max.z * s};
      p.scale = s;
      p.radius = length(ext) * s / 2;
      p.finishId = drawFinish(e, props, rng);
      p.tint = placementTint(props);
      layout.placements.push_back(p);
    }
    layout.podium = podiumPlacement;
    return layout;
  }

  // The box that props must stay clear of reaches down to the floor, so nothing is placed under a
  // raised device, and it takes in the podium.
  ShowcaseVector3 keepLo = d.lo, keepHi = d.hi;
  if (stage.floorY) keepLo.y = std::min(keepLo.y, *stage.floorY);
  if (podium) {
    keepLo = {std::min(keepLo.x, podium->boundsMin.x), std::min(keepLo.y, podium->boundsMin.y),
              std::min(keepLo.z, podium->boundsMin.z)};
    keepHi = {std::max(keepHi.x, podium->boundsMax.x), std::max(keepHi.y, podium->boundsMax.y),
              std::max(keepHi.z, podium->boundsMax.z)};
  }
  const ShowcaseScreenGeometry& screen = stage.screen;
  ShowcaseVector3 screenCentre = applyPoint(pose, screen.center);
  ShowcaseVector3 screenNormal = normalise(applyDirection(pose, screen.normal));
  double halfDiagonal = std::sqrt(screen.width * screen.width + screen.height * screen.height) / 2;
  const double coneTan = std::tan(28 * kShowcasePropsDeg);
  // Tests a prop's bounding sphere against a cone that starts at the screen's half diagonal and
  // widens by 28 degrees, so that props do not cover the screen. At 0.1 in front of the screen the
  // cone is about 0.053 wider. A sphere wholly behind the screen plane passes.
  auto inCone = [&](const ShowcaseVector3& c, double r) {
    ShowcaseVector3 v = sub(c, screenCentre);
    double along = dot(v, screenNormal);
    if (along <= -r) return false;
    return length(sub(v, scale(screenNormal, along))) < halfDiagonal + std::max(along, 0.0) * coneTan + r;
  };

  auto shuffled = pool;
  // Fisher-Yates shuffle. The pool is known to be non-empty here; otherwise size() - 1 would wrap
  // around.
  for (std::size_t i = shuffled.size() - 1; i >= 1; --i) {
    std::size_t j = std::size_t(rng.nextInt(int(i + 1)));
    std::swap(shuffled[i], shuffled[j]);
  }
  double clearance = 0;
  if (podium) {
    double pw = std::max(podium->boundsMax.x - podium->boundsMin.x, podium->boundsMax.z - podium->boundsMin.z);
    // How far the podium reaches beyond the device's wider half; it pushes the ring's outer edge
    // out. A podium 0.1184 wide under a device 0.074 wide gives 0.0222.
    clearance = std::max(0.0, pw / 2 - std::max(d.half.x, d.half.z));
  }

  std::vector<ShowcaseVector3> centres;  // of the accepted props, for the spacing test
  // A count from outside (a hand-built setting) must not stall the layout.
  const std::int64_t slotCount = std::min<std::int64_t>(props.count, kMaxSlots);
  // Slots walk the shuffled list in a circle, so with three candidates slots 0, 3 and 6 share one.
  // A slot that finds no spot is dropped, and the layout may hold fewer props than asked for.
  for (std::int64_t slot = 0; slot < slotCount; ++slot) {
    const ShowcaseCatalogEntry& e = shuffled[std::size_t(slot % std::int64_t(shuffled.size()))];
    ShowcaseVector3 ext = sub(e.bounds->max, e.bounds->min);
    double v = std::max({ext.x, ext.y, ext.z});
    if (!(v > 0)) continue;
    // A floor-standing prop on a stage without a floor is treated as a free one: it is tilted, and
    // it floats if floating is on.
    bool rests = e.restsOn == ShowcasePropRest::floor && stage.floorY.has_value();
    bool floats = props.floating && !rests;
    Range range = sizeRange(e.family);
    ShowcasePropPlacement p;
    p.assetId = e.id;
    double f = rng.between(range.lo, range.hi);
    p.yaw = rng.between(0, kTwoPi);
    if (!rests) {
      p.pitch = rng.between(-35 * kShowcasePropsDeg, 35 * kShowcasePropsDeg);
      p.roll = rng.between(-35 * kShowcasePropsDeg, 35 * kShowcasePropsDeg);
    }
    p.finishId = drawFinish(e, props, rng);
    // Amplitudes are drawn just for floating props, while cycles and phases are drawn regardless,
    // so switching floating on or off also shifts later draws.
    if (floats) p.bobAmplitude = rng.between(0.02, 0.04) * S;
    p.bobCycles = wholeCycles(durationMs, rng.between(4000, 6500));
    p.bobPhase = rng.between(0, kTwoPi);
    if (floats) p.spinAmplitude = rng.between(6 * kShowcasePropsDeg, 14 * kShowcasePropsDeg);
    p.spinCycles = wholeCycles(durationMs, rng.between(5000, 8000));
    p.spinPhase = rng.between(0, kTwoPi);
    p.scale = f * S / v;
    // Half the box diagonal bounds the prop under every rotation, which lets the tests below
    // ignore its orientation.
    double r = length(ext) * 0.5 * p.scale;
    p.radius = r;
    ShowcaseVector3 mid = scale(add(e.bounds->min, e.bounds->max), 0.5);
    // Distances run from inner to inner + width. For half extents 0.037 and 0.0045, r 0.03, size
    // 0.154 and no podium, a resting prop gets 0.053 to 0.298.
    double inner = std::min(d.half.x, d.half.z) + r + (rests ? 0.12 : 0.08) * S;
    double width = std::max(d.half.x, d.half.z) + clearance + r + (rests ? 1.5 : 1.1) * S - inner;
    p.tint = placementTint(props);

    // Rejected attempts use up draws too, so a changed rejection rule also alters the props that
    // follow.
    for (int attempt = 0; attempt < 80; ++attempt) {
      double theta = rng.next() * kTwoPi;
      double dist = rng.next() * width + inner;
      double x = d.centre.x + std::sin(theta) * dist, z = d.centre.z + std::cos(theta) * dist;
      double originY, cy;
      if (rests) {
        originY = *stage.floorY - e.bounds->min.y * p.scale;
        cy = originY + mid.y * p.scale;
      } else {
        // The centre lies between 0.7 half heights below and 0.9 above the device's centre, then
        // is raised if its sphere would come within 0.01 of the floor.
        cy = d.centre.y + (rng.next() * 1.6 - 0.7) * d.half.y;
        if (stage.floorY) cy = std::max(cy, *stage.floorY + r + 0.01);
        originY = cy - mid.y * p.scale;
      }
      ShowcaseVector3 c{x, cy, z};
      // Keeps the whole sphere in front of the floor's back edge.
      if (stage.floorBackZ && z - r < *stage.floorBackZ) continue;
      if (boxDistance(c, keepLo, keepHi) < r + 0.12 * S) continue;
      if (inCone(c, r)) continue;
      bool apart = true;
      for (std::size_t k = 0; k < layout.placements.size(); ++k) {
        if (length(sub(centres[k], c)) < layout.placements[k].radius + r + 0.03 * S) {
          apart = false;
          break;
        }
      }
      if (!apart) continue;
      p.position = {x, originY, z};
      layout.placements.push_back(p);
      // Pushed together with the placement, because the spacing test reads both lists by the same
      // index.
      centres.push_back(c);
      break;
    }
  }
  layout.podium = podiumPlacement;
  return layout;
}

// Lists the podium first, then the props in layout order. A duration of zero or less pins the
// phase to 0, so the time then has no effect. The duration should be the one the layout was built
// for, as the cycle counts were fitted to it.
std::vector<ShowcasePropInstance> showcasePropsAt(const ShowcasePropLayout& layout, double tMs, double durationMs) {
  double phase = durationMs > 0 ? tMs / durationMs : 0;
  std::vector<ShowcasePropInstance> out;
  auto place = [&](const ShowcasePropPlacement& p) {
    double bob = p.bobAmplitude * std::sin(kTwoPi * p.bobCycles * phase + p.bobPhase);
    double spin = p.spinAmplitude * std::sin(kTwoPi * p.spinCycles * phase + p.spinPhase);
    Matrix4 m = translation({p.position.x, p.position.y + bob, p.position.z}) * rotationY(p.yaw + spin) *
                rotationX(p.pitch) * rotationZ(p.roll);
    // The first twelve elements hold the three axis columns, so the prop is scaled about its own
    // origin and its translation stays as it is.
    for (int i = 0; i < 12; ++i) m.m[i] *= p.scale;
    out.push_back({p.assetId, p.finishId, p.tint, m});
  };
  if (layout.podium) place(*layout.podium);
  for (const auto& p : layout.placements) place(p);
  return out;
}

namespace {
// A tint switches the preset to single colour. The seed of 1 is replaced when the preset is
// applied.
ShowcasePropPreset preset(const char* id, const char* label, std::set<ShowcasePropFamily> families,
                          std::vector<std::string> assets, int count, bool floating,
                          std::optional<std::uint32_t> tint = std::nullopt) {
  ShowcaseProps p;
  p.families = std::move(families);
  p.assetIds = std::move(assets);
  p.count = count;
  p.seed = 1;
  p.floating = floating;
  p.colour = tint ? ShowcasePropColour::single : ShowcasePropColour::mixed;
  p.tint = tint;
  return {id, label, p};
}
}  // namespace

// The table is built on the first call and lives until the process ends, so references to it stay
// valid.
const std::vector<ShowcasePropPreset>& showcasePropPresets() {
  using F = ShowcasePropFamily;
  static const std::vector<ShowcasePropPreset> presets = {
      preset("pastel_shapes", "Pastel shapes", {F::shapes}, {}, 7, true),
      preset("chrome_orbit", "Chrome orbit", {F::shapes}, {}, 6, true, 0xFFD9DADFu),
      preset("zen_stones", "Zen stones", {F::rocks}, {}, 6, false),
      preset("split_basalt", "Split basalt", {F::rocks}, {"prop_split_basalt"}, 1, false),
      preset("crystal_garden", "Crystal garden", {F::rocks},
             {"prop_crystal_cluster", "prop_crystal_shard", "prop_pebble_a", "prop_pebble_b", "prop_pebble_c"}, 8, false),
      preset("clouds", "Clouds", {F::nature}, {"prop_cloud_a", "prop_cloud_b", "prop_cloud_c"}, 5, true),
      preset("nature", "Nature", {F::nature, F::rocks}, {}, 7, true),
  };
  return presets;
}

// Works on a copy, so the shared table is unchanged. An override can set a podium value but cannot
// clear one the preset has.
ShowcaseProps ShowcasePropPreset::applyTo(std::int64_t seed, const Overrides& o) const {
  ShowcaseProps p = props;
  p.seed = seed;
  p.presetId = id;
  if (o.podium) p.podium = o.podium;
  if (o.podiumFinish) p.podiumFinish = o.podiumFinish;
  if (o.podiumTint) p.podiumTint = o.podiumTint;
  return p;
}

}  // namespace kestrune
