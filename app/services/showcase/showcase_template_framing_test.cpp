// The library's moves played on real stages, of the test fixture and of the catalog the
// application ships: every frame keeps its subject in view, the camera moves without
// jumps, and the phone moves look at the front of the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using namespace kestrune::showcase_space;
using testing_fixture::fixtureCatalog;

namespace {

// Both slot sets go to every stage built here, whether or not the device folds.
const ShowcaseScreenSlots kSlots{toolkit::Rect::fromLTRB(0.1, 0.86, 0.3, 0.94), toolkit::Rect::fromLTRB(0.1, 0.1, 0.25, 0.2)};
const ShowcaseScreenSlots kOuterSlots{toolkit::Rect::fromLTRB(0.6, 0.86, 0.8, 0.94), toolkit::Rect::fromLTRB(0.1, 0.1, 0.3, 0.2)};

// Read and parsed once, on first use, and shared by the tests after that. If parsing yields no
// value a default catalog takes its place, and entryOf then reports each id it does not find.
const ShowcaseAssetCatalog& shippedCatalog() {
  static const ShowcaseAssetCatalog catalog = [] {
    std::ifstream in(VELLICOR_SHIPPED_CATALOG);
    std::stringstream ss;
    ss << in.rdbuf();
    return ShowcaseAssetCatalog::parse(ss.str()).value_or(ShowcaseAssetCatalog{});
  }();
  return catalog;
}

// Hands out a reference in every case: for an unknown id it records a failure and refers to a
// static empty entry, which outlives the call.
const ShowcaseCatalogEntry& entryOf(const ShowcaseAssetCatalog& catalog, const std::string& id) {
  static const ShowcaseCatalogEntry none{};
  const auto* e = catalog[id];
  EXPECT_NE(e, nullptr) << id;
  return e ? *e : none;
}

// Takes the floor from the same catalog as the rest pose does, so that stage and device agree on
// its height.
ShowcaseStage stageOf(const ShowcaseAssetCatalog& catalog, const std::string& id) {
  return ShowcaseStage::forDevice(entryOf(catalog, id), kSlots, kOuterSlots,
                                  {.floorY = showcaseFloorYOf(catalog)});
}

// Needed before the limits are tested: a NaN makes each greater-than comparison false, so it would
// pass as a good frame.
bool showcaseTemplateFramingFinite(const ShowcaseVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The two ids differ where a fixture model plays for a real device: stage "droid" is shown the
// templates offered for "phone_punch".
struct ShowcaseTemplateFramingDevice {
  const char* stageId;   // entry of the catalog
  const char* deviceId;  // the id the templates are offered for
  bool folds;
};

// Plays every offered template at 30 frames a second in both a portrait and a wide frame.
void playAll(const ShowcaseAssetCatalog& catalog, const ShowcaseTemplateFramingDevice& device, bool checkScreenFacing) {
  const ShowcaseStage stage = stageOf(catalog, device.stageId);
  const ShowcaseCatalogEntry& entry = entryOf(catalog, device.stageId);
  const ShowcasePoseKey rest = showcaseRestPose(&entry, showcaseFloorYOf(catalog));
  const auto offered = showcaseTemplatesFor(showcaseTemplateLibrary(), device.deviceId, device.folds, false);
  // An empty offer would let the loops below pass without having tested a single move.
  ASSERT_FALSE(offered.empty());
  for (const ShowcaseAspect aspect : {ShowcaseAspect::portrait9x16, ShowcaseAspect::landscape16x9}) {
    ShowcaseTimeline base;
    base.settings = base.settings.copyWith({.aspect = aspect, .deviceId = device.deviceId});
    const double ratio = showcaseAspectRatio(aspect);
    for (const auto& tpl : offered) {
      SCOPED_TRACE(tpl.id + " on " + device.stageId + " " + showcaseAspectLabel(aspect));
      const ShowcaseTimeline t = showcaseApplyTemplate(base, tpl, rest, 1);
      std::optional<ShowcaseVector3> previous;
      int bad = 0;
      // Steps of 33 ms come close to 30 frames a second; a move of 6500 ms gives 197 samples, the
      // last at 6468. The third fault ends the move, so a broken template does not flood the log.
      for (std::int64_t ms = 0; ms <= t.settings.durationMs && bad < 3; ms += 33) {
        const ShowcaseShot shot = evaluateShowcase(t, static_cast<double>(ms), stage);
        const ShowcaseCamera& cam = shot.renderState.camera;
        // Sampled at the same time as the shot, so that aim, screen and camera belong to one
        // frame.
        const ShowcasePoseKey pose = ShowcasePoseKey::sample(t.device, static_cast<double>(ms));
        const auto aim = showcaseCameraAt(t, static_cast<double>(ms), stage, pose).aim;
        if (!showcaseTemplateFramingFinite(cam.position) || !showcaseTemplateFramingFinite(cam.target)) {
          ADD_FAILURE() << "camera not finite at " << ms;
          ++bad;
          // Leaves previous as it was, so the next good frame is measured against the last good
          // one.
          continue;
        }
        // The subject stays in the frame.
        const auto p = showcaseProject(cam, aim, ratio);
        // No projection at all counts as out of the frame; otherwise both coordinates have to lie
        // within -1 to 1.
        if (!p || std::abs(p->x) > 1 || std::abs(p->y) > 1) {
          ADD_FAILURE() << "the anchor leaves the frame at " << ms;
          ++bad;
        }
        // No jumps: from one frame to the next the camera moves by a small part of its
        // distance from the subject.
        const double reach = length(sub(cam.position, aim));
        // The limit grows with the distance, so close and wide moves are judged alike: at 0.30
        // from the subject a step may be 0.06 long. The first frame has nothing to compare with.
        if (previous && length(sub(cam.position, *previous)) > 0.2 * reach) {
          ADD_FAILURE() << "the camera jumps at " << ms;
          ++bad;
        }
        previous = cam.position;
        // Switched off for the foldable and the laptop. The pose matrix alone does not include the
        // laptop's lid angle, which the function below adds.
        if (checkScreenFacing) {
          const Matrix4 m = showcasePoseMatrix(pose);
          const ShowcaseVector3 centre = applyPoint(m, stage.screen.center);
          const ShowcaseVector3 normal = applyDirection(m, stage.screen.normal);
          // The sign tells the side: the product is positive when the camera lies on the side the
          // normal points to, and zero when it sees the screen exactly edge-on.
          if (dot(sub(cam.position, centre), normal) <= 0) {
            ADD_FAILURE() << "the camera is behind the screen at " << ms;
            ++bad;
          }
        }
      }
    }
  }
}

// The laptop moves that look at the open lid see the front of its screen.
void expectOpenLaptopScreenFacesTheFrontMoves(const ShowcaseAssetCatalog& catalog) {
  const ShowcaseStage stage = stageOf(catalog, "macbook_pro");
  const ShowcaseCatalogEntry& entry = entryOf(catalog, "macbook_pro");
  const ShowcasePoseKey rest = showcaseRestPose(&entry, showcaseFloorYOf(catalog));
  for (const auto& tpl : showcaseTemplatesFor(showcaseTemplateLibrary(), "macbook_pro", false, false)) {
    // These two look from behind and from the side, at yaws of 150 to 212 and 78 to 102 degrees,
    // so the front of the screen is not expected in view.
    if (tpl.id == "macbook_rear_finish" || tpl.id == "macbook_side_profile") continue;
    SCOPED_TRACE(tpl.id);
    const ShowcaseTimeline t = showcaseApplyTemplate(ShowcaseTimeline{}, tpl, rest, 1);
    // A coarser step than in playAll is enough, as this loop does not compare neighbouring frames.
    for (std::int64_t ms = 0; ms <= t.settings.durationMs; ms += 250) {
      const ShowcaseShot shot = evaluateShowcase(t, static_cast<double>(ms), stage);
      const ShowcasePoseKey pose = ShowcasePoseKey::sample(t.device, static_cast<double>(ms));
      // A shot without a fold angle counts as shut and is skipped by the next test.
      const double lid = shot.renderState.foldAngle.value_or(0);
      if (lid < 60) continue;  // a nearly shut lid shows its back to any camera above the desk
      // The lid turns the screen about the pivot; with the pose that puts it in the world.
      const Matrix4 m = showcasePoseMatrix(pose) * stage.lid->transform(lid);
      // Centre and normal go through the same matrix, the centre as a point and the normal as a
      // direction, which a shift must not change.
      const ShowcaseVector3 centre = applyPoint(m, stage.screen.center);
      const ShowcaseVector3 normal = applyDirection(m, stage.screen.normal);
      EXPECT_GT(dot(sub(shot.renderState.camera.position, centre), normal), 0) << ms;
    }
  }
}

}  // namespace

TEST(ShowcaseTemplateFraming, PhoneMovesKeepTheirSubjectInViewAndFaceTheScreen) {
  // The fixture's "phone" gets the moves offered for "phone_island"; its screen is fixed to the
  // body, so the pose alone tells where it faces.
  playAll(fixtureCatalog(), {"phone", "phone_island", false}, true);
}

TEST(ShowcaseTemplateFraming, PunchHolePhoneMovesKeepTheirSubjectInView) {
  playAll(fixtureCatalog(), {"droid", "phone_punch", false}, true);
}

TEST(ShowcaseTemplateFraming, FoldableMovesKeepTheirSubjectInView) {
  // Passing true for folds lets templates marked as foldable be asked for; the facing check stays
  // off.
  playAll(fixtureCatalog(), {"fold", "phone_duo", true}, false);
}

TEST(ShowcaseTemplateFraming, LaptopMovesKeepTheirSubjectInView) {
  playAll(fixtureCatalog(), {"macbook_pro", "macbook_pro", false}, false);
}

TEST(ShowcaseTemplateFraming, OpenLaptopScreenFacesTheFrontMoves) { expectOpenLaptopScreenFacesTheFrontMoves(fixtureCatalog()); }

TEST(ShowcaseTemplateFramingOnShippedCatalog, PhoneMovesKeepTheirSubjectInViewAndFaceTheScreen) {
  // Each shipped phone is its own stage and device id; the trace names the one that failed.
  for (const char* id : {"phone_island", "phone_plateau"}) {
    SCOPED_TRACE(id);
    playAll(shippedCatalog(), {id, id, false}, true);
  }
}

TEST(ShowcaseTemplateFramingOnShippedCatalog, PunchHolePhoneMovesKeepTheirSubjectInView) {
  playAll(shippedCatalog(), {"phone_punch", "phone_punch", false}, true);
}

TEST(ShowcaseTemplateFramingOnShippedCatalog, FoldableMovesKeepTheirSubjectInView) {
  playAll(shippedCatalog(), {"phone_duo", "phone_duo", true}, false);
}

TEST(ShowcaseTemplateFramingOnShippedCatalog, LaptopMovesKeepTheirSubjectInView) {
  playAll(shippedCatalog(), {"macbook_pro", "macbook_pro", false}, false);
}

TEST(ShowcaseTemplateFramingOnShippedCatalog, OpenLaptopScreenFacesTheFrontMoves) {
  // Repeats the fixture check with the shipped laptop, whose bounds, pivot and screen position may
  // differ from the fixture's.
  expectOpenLaptopScreenFacesTheFrontMoves(shippedCatalog());
}
