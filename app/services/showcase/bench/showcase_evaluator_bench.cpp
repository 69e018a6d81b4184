// Showcase evaluation cost: one shot per playback tick or exported frame, for a phone
// on a podium with scattered props (the prop layout is rebuilt on every call) and for a
// foldable opening under a free camera.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_camera_mode.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "toolkit/core/json_text.h"

using namespace kestrune;
using Json = nlohmann::ordered_json;

namespace {

// When fromJson returns no value, the entry carries just its id, so a rejected row changes what is
// measured instead of stopping the run.
ShowcaseCatalogEntry entry(const std::string& id, const char* row) {
  return ShowcaseCatalogEntry::fromJson(id, toolkit::parseJsonText<Json>(row)).value_or(ShowcaseCatalogEntry{.id = id});
}

// The four shapes share one row and differ only by id. The podium's id has to match the one
// movingTimeline names, and its family is not among those requested there.
std::vector<ShowcaseCatalogEntry> propPool() {
  std::vector<ShowcaseCatalogEntry> pool;
  const char* shape =
      R"({"kind":"prop","format":"glb","family":"shapes","restsOn":"any","bounds":{"min":[-0.05,0,-0.05],"max":[0.05,0.1,0.05]}})";
  for (const char* id : {"prop_cube", "prop_cone", "prop_ring", "prop_torus"}) pool.push_back(entry(id, shape));
  pool.push_back(entry("podium_round",
                       R"({"kind":"prop","format":"glb","family":"podiums","restsOn":"floor","bounds":{"min":[-0.5,0,-0.5],"max":[0.5,0.2,0.5]}})"));
  return pool;
}

// Shared by both benchmarks. Each keyed track begins at 0 and ends at 6000, the duration, so
// evaluation times between those ends fall between two keys.
ShowcaseTimeline movingTimeline() {
  ShowcaseTimeline tl;
  tl.settings.durationMs = 6000;
  tl.settings.aspect = ShowcaseAspect::portrait4x5;
  tl.settings.rimLight = ShowcaseSpotLight{};
  tl.settings.fillLight = ShowcaseSpotLight{}.copyWith({.yawDeg = 40});
  tl.settings.light = ShowcaseLightSetting{};
  ShowcaseProps props;
  props.families = {ShowcasePropFamily::shapes};
  props.count = 8;
  props.podium = "podium_round";
  tl.settings.props = props;
  // The middle key changes the anchor as well as the angles, so the orbit has two different
  // segments to evaluate.
  tl.orbit = {{0, ShowcaseOrbitKey{}.copyWith({.yawDeg = -30, .pitchDeg = 10})},
              {3000, ShowcaseOrbitKey{}.copyWith({.anchor = ShowcaseAnchor::iconDock, .yawDeg = 20, .distanceM = 0.5})},
              {6000, ShowcaseOrbitKey{}.copyWith({.yawDeg = 45, .pitchDeg = -5, .panX = 0.2})}};
  tl.device = {{0, ShowcasePoseKey{}}, {6000, ShowcasePoseKey{}.copyWith({.yawDeg = 25, .y = 0.02})}};
  tl.lens = {{0, ShowcaseLensKey{}}, {6000, ShowcaseLensKey{}.copyWith({.fStop = 2.8, .focusOffsetM = 0.01})}};
  tl.icon = {{0, ShowcaseIconKey{}}, {6000, ShowcaseIconKey{}.copyWith({.scale = 1.2, .glow = 0.5})}};
  tl.backdrop = {{0, ShowcaseBackdropKey{0xFF202830}}, {6000, ShowcaseBackdropKey{0xFF806040}}};
  return tl;
}

void BM_EvaluatePhoneWithProps(benchmark::State& state) {
  // The stage and timeline are built once, ahead of the timed loop, so parsing the JSON rows does
  // not count towards the result.
  ShowcaseStage stage = showcaseStageFor(
      entry("phone_island",
            R"({"kind":"device","format":"glb","scene":"iphone","screen":{"center":[0,0,0.004],"normal":[0,0,1],"up":[0,1,0],"width":0.068,"height":0.146}})"),
      {}, {.floorBackZ = -1.15, .floorY = -0.2, .propPool = propPool()});
  ShowcaseTimeline tl = movingTimeline();
  // An untimed evaluation at time 0 reports how many props were really placed, which shows whether
  // the layout work is part of the measurement.
  state.counters["props"] = static_cast<double>(evaluateShowcase(tl, 0, stage).props.size());
  double t = 0;
  for (auto _ : state) {
    ShowcaseShot shot = evaluateShowcase(tl, t, stage);
    // Keeps the compiler from discarding a shot that nothing else reads.
    benchmark::DoNotOptimize(shot);
    // Advances by one frame at 30 per second, about 33.3 ms, and restarts after a time at or past
    // 6000 has been evaluated. The reported time is thus an average over the timeline, roughly 180
    // steps per pass.
    t = t >= 6000 ? 0 : t + 1000.0 / 30;
  }
}
BENCHMARK(BM_EvaluatePhoneWithProps);

void BM_EvaluateFoldableFreeCamera(benchmark::State& state) {
  ShowcaseStage stage = showcaseStageFor(
      entry("phone_duo",
            R"({"kind":"device","format":"glb","scene":"duo","screen":{"center":[0.0355,0,-0.004],"normal":[0,0,-1],"up":[0,1,0],"width":0.063,"height":0.15},"innerScreen":{"center":[0,0,0.003],"normal":[0,0,1],"up":[0,1,0],"width":0.142,"height":0.15},"hinge":{"point":[0,0,-0.001],"axis":[0,1,0]}})"),
      {}, {.floorY = -0.2});
  ShowcaseTimeline tl = movingTimeline();
  // Removes the props, so this stage needs no prop pool and the layout cost stays out of the
  // figure.
  tl.settings.props.reset();
  tl.fold = {{0, ShowcaseFoldKey(20)}, {6000, ShowcaseFoldKey(180)}};
  // Runs after the fold keys are set, so the switch receives the finished timeline, and before the
  // loop, so its own cost is not timed.
  tl = ShowcaseCameraModeSwitch::withCameraMode(tl, ShowcaseCameraMode::free, stage);
  double t = 0;
  for (auto _ : state) {
    ShowcaseShot shot = evaluateShowcase(tl, t, stage);
    benchmark::DoNotOptimize(shot);
    t = t >= 6000 ? 0 : t + 1000.0 / 30;
  }
}
BENCHMARK(BM_EvaluateFoldableFreeCamera);

}  // namespace

BENCHMARK_MAIN();
