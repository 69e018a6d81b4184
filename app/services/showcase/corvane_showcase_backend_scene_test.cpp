// The backend's scene on the real engine under the test X server, rendered at 64 x 36 with
// the built-in models: screens with their textures and the icon, fold and lid, the laptop
// deck, the sky, grade and vignette, the depth pick, release and teardown. Also the pure
// helpers (up vector, exposure, unprojection, environment file names) as tables.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "corvane_engine/corvane_engine.h"
#include "toolkit/core/json_text.h"
#include "toolkit/ffi/native_library.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {
namespace {

using namespace backend_testing;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- pure helpers ----

TEST(ShowcaseUpFor, RollTurnsUpAboutTheViewDirection) {
  struct Case {
    ShowcaseVector3 position, target;
    double roll;
    ShowcaseVector3 up;
  };
  // Rolls are in radians, so this is a quarter turn; the negative one must turn the other way.
  const double h = std::numbers::pi / 2;
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, 0}, 0, {0, 1, 0}},            // no roll: exactly up
      {{0, 0, 1}, {0, 0, 0}, h, {1, 0, 0}},            // looking down -z, a quarter turn: +x
      {{0, 0, 1}, {0, 0, 0}, -h, {-1, 0, 0}},
      {{1, 0, 0}, {0, 0, 0}, h, {0, 0, -1}},           // looking down -x
      {{0, 0, 1}, {0, 0, 0}, std::numbers::pi, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    ShowcaseCamera camera;
    camera.position = c.position;
    camera.target = c.target;
    camera.roll = c.roll;
    const ShowcaseVector3 up = showcaseUpFor(camera);
    // A small tolerance is needed because the sine of pi in doubles is not exactly 0.
    EXPECT_NEAR(up.x, c.up.x, 1e-12) << c.roll;
    EXPECT_NEAR(up.y, c.up.y, 1e-12) << c.roll;
    EXPECT_NEAR(up.z, c.up.z, 1e-12) << c.roll;
  }
  ShowcaseCamera flat;
  flat.position = {0, 0, 2};
  // Compared exactly, since a roll of 0 returns the constant without any trigonometry.
  EXPECT_EQ(showcaseUpFor(flat), (ShowcaseVector3{0, 1, 0}));
}

TEST(ShowcaseExposureFor, EveryFStopGivesTheSameExposureValue) {
  for (double n : {1.4, 2.8, 4.0, 16.0, 22.0}) {
    const ShowcaseExposure e = showcaseExposureFor(n);
    EXPECT_EQ(e.aperture, n);
    EXPECT_EQ(e.sensitivity, 100);
    // The exposure value is log2(N²/t · 100/S). With t = N²/16384 and S = 100 the f-stop cancels
    // out and log2(16384) = 14 is left for each row.
    EXPECT_NEAR(std::log2(e.aperture * e.aperture / e.shutterSpeed * 100 / e.sensitivity), 14, 1e-12) << n;
  }
}

TEST(ShowcaseUnproject, InvertsProjectionTimesView) {
  // A perspective projection (GL convention) times a view that moves the world by -2 on z.
  const double n = 0.01, f = 50, t = std::tan(0.3), aspect = 2;
  toolkit::Matrix4 projection;
  // The sixteen numbers run column by column: the -1 at index 11 is row 3 of column 2, which makes
  // w equal to minus the view-space z.
  projection.m = {1 / (aspect * t), 0, 0, 0, 0, 1 / t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
  const toolkit::Matrix4 view = toolkit::Matrix4::translationValues(0, 0, -2);
  const toolkit::Matrix4 m = projection * view;
  struct Case {
    ShowcaseVector3 point;
  };
  // The view puts the camera at z = 2, so each of these points lies in front of it and w is
  // positive: 2, 1.5 and 5.
  for (const ShowcaseVector3 p : {ShowcaseVector3{0, 0, 0}, ShowcaseVector3{0.3, -0.2, 0.5}, ShowcaseVector3{-1, 0.4, -3}}) {
    // Project to window coordinates of a 200 x 100 viewport, top-left origin.
    const double cx = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
    const double cy = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
    const double cz = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
    const double cw = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
    // Dividing by w gives -1 to 1 on each axis. Window y counts from the top, hence 1 - y, and
    // depth is moved to 0 to 1. The origin lands at x = 100, y = 50.
    const double x = (cx / cw + 1) / 2 * 200, y = (1 - cy / cw) / 2 * 100, depth = (cz / cw + 1) / 2;
    // The viewport's height is passed before its width, the reverse of the usual order.
    const ShowcaseVector3 back = showcaseUnproject(m, x, y, depth, 100, 200);
    EXPECT_NEAR(back.x, p.x, 1e-6);
    EXPECT_NEAR(back.y, p.y, 1e-6);
    EXPECT_NEAR(back.z, p.z, 1e-6);
  }
  // A matrix of zeros has no inverse. The answer is then NaN and not an exception, so callers have
  // to test for it.
  toolkit::Matrix4 singular;
  singular.m.fill(0);
  EXPECT_TRUE(std::isnan(showcaseUnproject(singular, 1, 1, 0.5, 10, 10).x));
}

TEST(ShowcaseIblFileName, OnlyOnePlainSegmentEntersTheName) {
  struct Case {
    std::string id;
    bool kept;
  };
  // The ids marked false each break one rule of the plain segment: empty, a dot name, a separator,
  // a colon, a space, or one byte more than the 96 allowed.
  const Case cases[] = {
      {"env_daylight", true}, {"studio-2.v1", true}, {"", false},        {".", false},
      {"..", false},          {"../../etc/x", false}, {"a/b", false},    {"a\\b", false},
      {"ph:forest", false},   {"sp ace", false},     {std::string(97, 'a'), false},
  };
  for (const Case& c : cases) {
    const std::string name = showcaseIblFileName(c.id);
    EXPECT_EQ(name.find('/'), std::string::npos) << c.id;
    EXPECT_TRUE(name.starts_with("kestrune_showcase_") && name.ends_with("_ibl.ktx")) << name;
    if (c.kept) {
      EXPECT_EQ(name, "kestrune_showcase_" + c.id + "_ibl.ktx");
    } else {
      // A refused id is replaced by a SHA-256 in hex, which adds 64 characters whatever the id's
      // length, so the long id cannot make a long file name.
      EXPECT_EQ(name.size(), std::string("kestrune_showcase__ibl.ktx").size() + 64) << c.id;
    }
  }
  // Two ids that differ only in a refused character must not share a file. Putting a fixed
  // character in its place would make them equal; the hash keeps them apart.
  EXPECT_NE(showcaseIblFileName("a/b"), showcaseIblFileName("a\\b"));
}

TEST(ShowcaseMacBookDeckTable, HoldsTheNineSurfacesInOrder) {
  const auto& rows = ShowcaseMacBookDeck::surfaceTable();
  // An assert, because the loop and the rows read by index below would run past the end of a
  // shorter table.
  ASSERT_EQ(rows.size(), 9u);
  const char* order[] = {"Keys", "TouchId", "KeyWell", "Base", "BasePolish", "Hinge", "SpeakerGrilles", "PalmRest", "Trackpad"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_STREQ(rows[i].node, order[i]);
  // These rows are picked by index and rely on the order just checked: 2 is KeyWell, 4 is
  // BasePolish and 6 is SpeakerGrilles.
  EXPECT_EQ(rows[2].color, 0xFF050506u);
  EXPECT_EQ(rows[4].roughness, 0.08);
  EXPECT_EQ(rows[6].metallic, 1.0);
  EXPECT_FALSE(ShowcaseMacBookDeck::isChassis("Keys"));
  EXPECT_FALSE(ShowcaseMacBookDeck::isChassis("KeyWell"));
  EXPECT_TRUE(ShowcaseMacBookDeck::isChassis("SpeakerGrilles"));
  EXPECT_TRUE(ShowcaseMacBookDeck::isChassis("Trackpad"));
}

// ---- on the engine ----

std::shared_ptr<const std::vector<std::uint8_t>> assetBytes(const std::string& file) {
  const std::string text = rootAssetBundle()->loadString("assets/appicon_showcase/" + file);
  // The text is only a carrier for binary data. The range constructor copies its full length, zero
  // bytes included, into a buffer that several assets can share.
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

ShowcaseCatalogEntry entry(const std::string& id) {
  // Parsed on the first call and kept for the rest of the process, so the tests share one copy.
  static const nlohmann::ordered_json catalog = toolkit::parseJsonText<nlohmann::ordered_json>(
      rootAssetBundle()->loadString("assets/appicon_showcase/catalog.json"));
  auto row = ShowcaseCatalogEntry::fromJson(id, catalog["assets"][id]);
  if (!row) throw std::runtime_error("no catalog row " + id);
  return *row;
}

// The plane takes height before width, so the two must not be swapped to match the usual order.
ShowcaseUiPlane planeOf(const ShowcaseScreenGeometry& g) { return showcaseUiPlaneOf(g.center, g.normal, g.up, g.height, g.width); }

// Sets no pivot, hinge or lid, so _applyFold moves nothing on this model and leaves foldOn at 0:
// the plain case of a flat screen.
ShowcaseDeviceAsset phoneAsset() {
  ShowcaseDeviceAsset a;
  a.id = "phone_island";
  a.glb = assetBytes("phone_island.glb");
  return a;
}

// A pivot with a hinge and no lid takes the foldable branch of _applyFold. Both planes are needed
// as well, or the fold planes would not be computed. The catalogue row must have both screens,
// since the optionals are dereferenced unchecked.
ShowcaseDeviceAsset foldableAsset() {
  const ShowcaseCatalogEntry e = entry("phone_duo");
  ShowcaseDeviceAsset a;
  a.id = e.id;
  a.glb = assetBytes("phone_duo.glb");
  a.innerScreenNodes = {"ScreenInnerL", "ScreenInnerR"};
  a.outerScreenNode = "ScreenOuter";
  a.pivotNode = "LeafFront";
  a.hinge = e.hinge;
  a.spineNode = "Spine";
  a.innerUiPlane = planeOf(*e.innerScreen);
  a.screenUiPlane = planeOf(*e.screen);
  return a;
}

// The lid rig makes _applyFold take the laptop branch, and the deck's plane is made from the
// catalogue's screen, which must be present.
ShowcaseDeviceAsset laptopAsset() {
  const ShowcaseCatalogEntry e = entry("macbook_pro");
  ShowcaseDeviceAsset a;
  a.id = e.id;
  a.glb = assetBytes("macbook_pro.glb");
  a.pivotNode = "LidPivot";
  a.lid = e.lidRig;
  a.deckUiPlane = planeOf(*e.screen);
  return a;
}

toolkit::Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Four bytes per pixel in the order red, green, blue, alpha. The width is widened first so that
  // the product is computed in size_t.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return toolkit::Image::fromStraight(w, h, px);
}

// A camera with no roll and a hidden icon, so that only what a test adds shows in its frame. A
// test that wants the icon has to raise the opacity itself.
ShowcaseRenderState corvaneShowcaseBackendSceneLookingAt(ShowcaseVector3 position, ShowcaseVector3 target) {
  ShowcaseRenderState s;
  s.camera.position = position;
  s.camera.target = target;
  s.camera.focalLengthMm = 50;
  s.lens.fStop = 4;
  s.lens.focusDistanceM = 0.4;
  s.icon.opacity = 0;
  return s;
}

// The engine keeps transforms in floats.
::testing::AssertionResult nearMatrix(const toolkit::Matrix4& a, const toolkit::Matrix4& b) {
  // Compares all sixteen elements and reports the first that differs, with its index, which says
  // more than a plain inequality of matrices.
  for (int i = 0; i < 16; ++i) {
    if (std::abs(a.m[i] - b.m[i]) > 1e-6) {
      return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    }
  }
  return ::testing::AssertionSuccess();
}

struct Mean {
  double r = 0, g = 0, b = 0;
  // How far a channel stands above the stronger of the other two. A grey or white area gives 0, so
  // brightness alone does not count as colour: (200, 30, 30) has a redness of 170.
  double greenness() const { return g - std::max(r, b); }
  double redness() const { return r - std::max(g, b); }
  // Weighted with the Rec. 709 factors, on the stored byte values and not on linear light; good
  // enough to compare two areas.
  double luma() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

// Adds to the viewer fixture a live texture of 64 x 36 and the means the tests judge pictures by.
// Tests compare areas with wide margins and not single pixels, because they look at rendered
// images.
class ShowcaseSceneOnViewer : public ShowcaseBackendOnViewer {
 protected:
  void start() {
    ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{}));
    textureId = await(backend->attachTexture(toolkit::Size(64, 36)));
    // An opaque black background (alpha comes first in Color), so any colour measured later comes
    // from what the test put into the scene.
    await(backend->setBackdrop(Color{1, 0, 0, 0}));
  }
  // Renders a few frames after a change and answers the latest one.
  toolkit::Image frame() {
    // Wakes the loop before the counters are read, so the wait below counts from a running loop.
    await(backend->renderLive());
    const int from = backend->framesRendered();
    const std::uint64_t shown = textures->framesShown(textureId);
    // Waits for several frames, not one: frames already on their way when the change was made may
    // still show the old state. Both counters are checked because a rendered frame reaches the
    // texture later.
    EXPECT_TRUE(pumpUntil([&] { return backend->framesRendered() >= from + 4 && textures->framesShown(textureId) >= shown + 3; }, 20s));
    // The loop's idle check is driven by hand here: keep it awake for the next change.
    return textures->currentFrame(textureId);
  }
  // An export frame as the program asks for one: the live view paused around it. The tests
  // keep the live loop awake, and an export frame asked for under a running loop waits out its
  // bound for a moment without a live frame in flight before it begins.
  std::vector<std::uint8_t> exportFrame(const ShowcaseRenderState& state, toolkit::Size size) {
    // The pause has to be lifted again afterwards, or the next call of frame() would wait for live
    // frames while the view is paused.
    await(backend->setLivePaused(true));
    auto pixels = await(backend->renderFrame(state, size, ShowcaseQuality::exportFast));
    await(backend->setLivePaused(false));
    return pixels;
  }
  // Averages the half-open area from (x0, y0) up to but not including (x1, y1). The area must lie
  // within the image and hold at least one pixel, since the sums are divided by the count.
  static Mean mean(const toolkit::Image& image, int x0, int y0, int x1, int y1) {
    Mean m;
    const std::vector<std::uint8_t> px = image.straightBytes();
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::size_t i = (std::size_t(y) * image.width() + x) * 4;
        m.r += px[i];
        m.g += px[i + 1];
        m.b += px[i + 2];
        ++n;
      }
    }
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
  }
  static Mean whole(const toolkit::Image& image) { return mean(image, 0, 0, image.width(), image.height()); }

  int64_t textureId = 0;
};

TEST_F(ShowcaseSceneOnViewer, APhoneScreenShowsItsTextureAndTheIconAtItsSlot) {
  start();
  // An image without content is refused even before a device is loaded, as a logic_error from the
  // awaited task.
  EXPECT_THROW(await(backend->setScreenTexture(toolkit::Image(), std::nullopt, ShowcaseScreenSlot::main, std::nullopt)),
               std::logic_error);
  await(backend->loadDevice(phoneAsset()));
  ASSERT_TRUE(backend->deviceAsset());
  EXPECT_EQ(backend->deck(), nullptr);
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0, 0.4}, {0, 0, 0});
  await(backend->apply(state));
  await(backend->setScreenTexture(solid(32, 64, 200, 30, 30), std::nullopt, ShowcaseScreenSlot::main, std::nullopt));
  toolkit::Image image = frame();
  ASSERT_EQ(image.width(), 64);
  // A patch well inside the phone's screen, away from its edges, so neither the body nor the
  // background enters the mean.
  const Mean screen = mean(image, 29, 12, 35, 24);
  EXPECT_NEAR(screen.r, 200, 25);
  EXPECT_NEAR(screen.g, 30, 25);
  EXPECT_NEAR(screen.b, 30, 25);
  // The whole frame includes the black surroundings, so its mean must be much less red than the
  // patch. A picture spread over the full frame would fail here.
  EXPECT_LT(whole(image).redness(), screen.redness() / 2) << "the red is on the screen only";

  // The icon sits in the grid slot, the middle third of the screen.
  ShowcaseIconSlots iconSlots{toolkit::Rect::fromLTRB(0.2, 0.35, 0.8, 0.65), toolkit::Rect::fromLTRB(0, 0, 0, 0)};
  await(backend->setIconTexture(solid(16, 16, 20, 220, 20)));
  // The 16 pixel icon gets a transparent border of 8 on each side, 32 in all, so the border is
  // 8/32 = 0.25 of the width.
  EXPECT_DOUBLE_EQ(backend->iconPad(), 8.0 / 32);
  // The slots travel with the screen picture, so the picture is set again to bring them along. The
  // icon shows only when its texture, the slots and an opacity above 0 are all there.
  await(backend->setScreenTexture(solid(32, 64, 200, 30, 30), iconSlots, ShowcaseScreenSlot::main, std::nullopt));
  state.icon.slot = ShowcaseIconSlot::grid;
  state.icon.opacity = 1;
  await(backend->apply(state));
  image = frame();
  EXPECT_GT(mean(image, 30, 16, 34, 20).greenness(), 100) << "the icon in the middle of the screen";
  // Rows 7 to 10 are still on the screen but above the slot, which shows that the icon covers its
  // slot and not the whole screen.
  EXPECT_GT(mean(image, 30, 7, 34, 10).redness(), 100) << "the screen above the icon";

  // A pick on the phone answers its distance; the background none.
  const auto hit = await(backend->pick(toolkit::Offset(32, 18)));
  ASSERT_TRUE(hit);
  // The camera stands 0.4 from the origin and the phone's front lies about 0.0041 nearer to it, so
  // about 0.396 is expected.
  EXPECT_NEAR(hit->distance, 0.4 - 0.0041, 0.003);
  // Near the corner only the background is under the point, so the pick has to come back empty.
  EXPECT_FALSE(await(backend->pick(toolkit::Offset(2, 2))));

  await(backend->dispose());
  EXPECT_FALSE(backend->isStarted());
}

// A screen picture of four coloured quarters: red top-left, green top-right, blue
// bottom-left, white bottom-right.
toolkit::Image quarters(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      static constexpr std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      // The lower half adds 2 and the right half adds 1 to the index: the top-right pixel gives 1,
      // green, and the bottom-right one gives 3, white.
      const std::uint8_t* c = colours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return toolkit::Image::fromStraight(w, h, px);
}

// Where each quarter's colour lands in a frame of straight RGBA bytes: the centre of its pixels.
struct Spot {
  double x = 0, y = 0;
  int n = 0;
};
// Sorts pixels by thresholds that leave gaps between the colours, so the background and blended
// pixels at the seams belong to no quarter. The sums become centres only at the end.
std::map<std::string, Spot> quarterSpots(const std::vector<std::uint8_t>& px, int w, int h) {
  std::map<std::string, Spot> spots;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      const int r = p[0], g = p[1], b = p[2];
      std::string name;
      // Each colour needs one strong channel and two weak ones, while white needs all three
      // strong, so a pixel can match one name at most.
      if (r > 120 && g < 60 && b < 60) name = "red";
      else if (g > 120 && r < 60 && b < 60) name = "green";
      else if (b > 120 && r < 60 && g < 60) name = "blue";
      else if (r > 150 && g > 150 && b > 150) name = "white";
      if (name.empty()) continue;
      Spot& s = spots[name];
      s.x += x;
      s.y += y;
      ++s.n;
    }
  }
  // An entry exists only once a pixel has been added to it, so n is at least 1 in this division.
  for (auto& [name, s] : spots) {
    s.x /= s.n;
    s.y /= s.n;
  }
  return spots;
}

// The picture's top-left quarter shows at the screen's top-left, as a person holding the
// phone sees it: in the live view and in an exported still.
void expectUpright(const std::map<std::string, Spot>& spots) {
  for (const char* name : {"red", "green", "blue", "white"}) {
    // At least four pixels are asked for, so a stray pixel cannot stand for a quarter. The assert
    // also guards the at() calls below, which throw for a missing name.
    ASSERT_TRUE(spots.count(name) && spots.at(name).n >= 4) << name << " quarter not seen";
  }
  // Rows and columns are each compared twice, on both sides of the picture, so a mirrored, flipped
  // or turned picture fails at least one line.
  EXPECT_LT(spots.at("red").x, spots.at("green").x) << "mirrored left to right";
  EXPECT_LT(spots.at("blue").x, spots.at("white").x) << "mirrored left to right";
  EXPECT_LT(spots.at("red").y, spots.at("blue").y) << "upside down";
  EXPECT_LT(spots.at("green").y, spots.at("white").y) << "upside down";
}

TEST_F(ShowcaseSceneOnViewer, AScreenPictureShowsTheRightWayRoundLiveAndInAStill) {
  start();
  await(backend->loadDevice(phoneAsset()));
  // Closer than in the other phone test, so each quarter covers enough pixels to be found.
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0, 0.3}, {0, 0, 0});
  await(backend->apply(state));
  await(backend->setScreenTexture(quarters(32, 64), std::nullopt, ShowcaseScreenSlot::main, std::nullopt));
  const toolkit::Image live = frame();
  {
    SCOPED_TRACE("live");
    expectUpright(quarterSpots(live.straightBytes(), live.width(), live.height()));
  }
  // The still has its own size and portrait shape, so it also shows that the export does not
  // depend on the live texture's 64 x 36.
  const auto still = exportFrame(state, toolkit::Size(48, 64));
  ASSERT_EQ(still.size(), std::size_t(48) * 64 * 4);
  {
    SCOPED_TRACE("still");
    expectUpright(quarterSpots(still, 48, 64));
  }
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, ABackdropPictureStandsUprightOnTheWall) {
  start();
  ShowcaseEnvironment environment;
  environment.id = "env_daylight";
  environment.bytes = assetBytes("env_daylight.ktx");
  // The environment is set before the backdrop is loaded, so its light is in the scene from the
  // backdrop's first frame.
  environment.intensity = 30000;
  await(backend->setEnvironment(environment));
  ShowcaseBackdropAsset backdrop;
  backdrop.id = "studio_cyclorama";
  backdrop.glb = assetBytes("studio_cyclorama.glb");
  await(backend->loadBackdrop(backdrop));
  // Its top half red, its bottom half blue: the wall (the picture's upper half) red, the
  // floor in front of the stage blue.
  std::vector<std::uint8_t> px(std::size_t(8) * 16 * 4, 255);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // Rows are stored from the top, so the second half of the bytes is the lower half of the
    // picture: bytes 256 to 511 of 512, which are rows 8 to 15.
    const bool bottom = i >= px.size() / 2;
    px[i] = bottom ? 0 : 255;
    px[i + 1] = 0;
    px[i + 2] = bottom ? 255 : 0;
  }
  await(backend->setBackdropFill(toolkit::Image::fromStraight(8, 16, px)));
  // The camera stands in front of the stage and looks slightly down, so the frame has the wall at
  // its top and the floor at its bottom.
  const ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0.6, 2.0}, {0, 0.2, -1.5});
  await(backend->apply(state));
  const auto still = exportFrame(state, toolkit::Size(64, 36));
  ASSERT_EQ(still.size(), std::size_t(64) * 36 * 4);
  const toolkit::Image image = toolkit::Image::fromStraight(64, 36, still);
  // Only the outer six rows at the top and bottom are read; the bend where wall meets floor lies
  // between them and could show either colour.
  const Mean top = mean(image, 0, 0, 64, 6), bottom = mean(image, 0, 30, 64, 36);
  // Red is compared with blue within the same area, since the light sets the absolute levels and a
  // fixed value would tie the test to one environment.
  EXPECT_GT(top.r, top.b + 30) << "the wall shows the picture's top";
  EXPECT_GT(bottom.b, bottom.r + 30) << "the floor shows the picture's bottom";
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, TheKeyLegendsLieOnTheRowsTheyWereDrawnFor) {
  start();
  ShowcaseEnvironment environment;
  environment.id = "env_daylight";
  environment.bytes = assetBytes("env_daylight.ktx");
  environment.intensity = 30000;
  await(backend->setEnvironment(environment));
  await(backend->loadDevice(laptopAsset()));
  ASSERT_NE(backend->deck(), nullptr);
  const auto keys = backend->deck()->instanceFor("Keys");
  ASSERT_TRUE(keys);
  ShowcaseFinish finish;
  finish.id = "black keys";
  // Black keys keep the reflected light low, so a rise in brightness comes from the legends.
  finish.surfaces = {{"Keys", {Color{1, 0, 0, 0}, 0.5, 0}}};
  await(backend->setFinish(finish));
  // From above the front edge, looking down at the keyboard: the back half of the key
  // field in rows 26 to 44 of the frame, its front half below row 50.
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0.30, 0.02}, {0, 0, -0.075});
  // An open lid, leaned back past upright, which leaves the keyboard in view from above.
  state.foldAngle = 135;
  // Legends over the picture's upper half (the back rows) or its lower half (the front
  // rows): lit grey where a legend is, black elsewhere.
  const auto brightness = [&](bool upper) {
    std::vector<std::uint8_t> px(std::size_t(240) * 240 * 4, 255);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      // Clears the alpha in the half that is not wanted; the colour stays white throughout. The
      // legends are therefore told apart by alpha alone.
      if ((i < px.size() / 2) != upper) px[i + 3] = 0;
    }
    // Goes through the icon upload to get an engine texture. Its border of 8 pixels is the same on
    // all sides, 240 becoming 256, so the two halves stay centred and do not trade places.
    await(backend->setIconTexture(toolkit::Image::fromStraight(240, 240, px)));
    // Each upload makes a new texture and destroys the one it replaces, so the legends have to be
    // bound again on each call.
    keys->setParameterTexture("legends", *backend->iconTexture(), *backend->sampler());
    const auto still = exportFrame(state, toolkit::Size(64, 64));
    const toolkit::Image image = toolkit::Image::fromStraight(64, 64, still);
    // First the mean over the back rows, then over the front rows; the gap from 44 to 50 keeps the
    // rows in the middle out of both.
    return std::make_pair(mean(image, 8, 26, 56, 44).luma(), mean(image, 8, 50, 56, 64).luma());
  };
  // Each area is compared with itself across the two pictures, not with the other area, so a
  // difference in lighting between back and front cannot decide the result.
  const auto [backLit, frontDark] = brightness(true);
  const auto [backDark, frontLit] = brightness(false);
  EXPECT_GT(backLit, backDark + 5) << "legends of the back rows show on the back rows";
  EXPECT_GT(frontLit, frontDark + 5) << "legends of the front rows show on the front rows";
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, ScreenPixelsReuseATextureOfTheSameSize) {
  start();
  await(backend->setIconTexture(solid(8, 8, 0, 255, 0)));
  ShowcaseIconSlots iconSlots{toolkit::Rect::fromLTRB(0.2, 0.2, 0.8, 0.8), toolkit::Rect::fromLTRB(0.2, 0.8, 0.4, 0.9)};
  // Starts from a picture that has both a wallpaper and icon slots, so that the raw pixels have
  // something to clear.
  await(backend->setScreenTexture(solid(4, 4, 255, 0, 0), iconSlots, ShowcaseScreenSlot::main, solid(4, 4, 0, 0, 255)));
  ASSERT_TRUE(backend->mainWallpaper());
  ASSERT_TRUE(backend->mainIconSlots());
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(320) * 180 * 4, 128);
  // Read after the picture's own textures were made, so the differences below count only what
  // follows.
  const int before = backend->texturesMade();
  await(backend->setScreenPixels(pixels, 320, 180, ShowcaseScreenSlot::main));
  const auto mainLog = logOf(backend->mainScreenInstance());
  ASSERT_TRUE(mainLog);
  // The flag and the texture are checked separately: the wallpaper is switched off, and its slot
  // is bound to the placeholder so that it does not keep pointing at a texture that has been
  // replaced.
  EXPECT_EQ(mainLog->at("wallOn"), std::vector<double>{0});
  EXPECT_EQ(mainLog->at("iconOpacity"), std::vector<double>{0});
  EXPECT_EQ(mainLog->textures.at("wallpaper"), backend->placeholder()->getNativeHandle());
  EXPECT_EQ(mainLog->textures.at("screen"), backend->mainScreenTexture()->getNativeHandle());
  EXPECT_FALSE(backend->mainWallpaper()) << "raw pixels carry no wallpaper";
  EXPECT_FALSE(backend->mainIconSlots()) << "raw pixels carry no icon";
  EXPECT_EQ(backend->mainPixelSize(), (std::pair<int, int>{320, 180}));
  const auto first = backend->mainScreenTexture();
  await(backend->setScreenPixels(pixels, 320, 180, ShowcaseScreenSlot::main));
  EXPECT_EQ(backend->mainScreenTexture(), first) << "a frame of the same size reuses the texture";
  // Two uploads of 320 x 180 have made one texture between them; the second only filled the first
  // again.
  EXPECT_EQ(backend->texturesMade(), before + 1);
  // 160 x 360 has the same 57600 pixels as 320 x 180, so this shows that reuse depends on width
  // and height and not on the number of bytes.
  await(backend->setScreenPixels(pixels, 160, 360, ShowcaseScreenSlot::main));
  EXPECT_NE(backend->mainScreenTexture(), first);
  await(backend->setScreenTexture(solid(4, 4, 255, 0, 0), std::nullopt, ShowcaseScreenSlot::main, std::nullopt));
  // A picture clears the remembered pixel size, so the pixels that follow cannot write into the
  // picture's texture even if the sizes agree.
  EXPECT_FALSE(backend->mainPixelSize());
  await(backend->setScreenPixels(pixels, 160, 360, ShowcaseScreenSlot::main));
  // One texture each for 320 x 180, 160 x 360, the picture and the pixels after it, which makes
  // four.
  EXPECT_EQ(backend->texturesMade(), before + 4) << "the first pixels after an image make a new texture";
  // The buffer must hold exactly what the size needs: 10 x 10 takes 400 bytes, and this one has
  // 230400.
  EXPECT_THROW(await(backend->setScreenPixels(pixels, 10, 10, ShowcaseScreenSlot::main)), std::invalid_argument);
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, TheFoldableFoldsItsLeafAndSpine) {
  start();
  const ShowcaseDeviceAsset asset = foldableAsset();
  await(backend->loadDevice(asset));
  ASSERT_TRUE(backend->pivotEntity());
  ASSERT_TRUE(backend->spineEntity());
  const auto device = backend->deviceAsset();
  // Read before the first apply, because the backend multiplies the fold onto these rest
  // transforms. Read later, they would already contain a fold.
  const toolkit::Matrix4 leafRest = device->getLocalTransform(*backend->pivotEntity());
  const toolkit::Matrix4 spineRest = device->getLocalTransform(*backend->spineEntity());
  await(backend->setScreenTexture(solid(8, 8, 20, 220, 20), std::nullopt, ShowcaseScreenSlot::main, std::nullopt));
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0, 0.45}, {0, 0, 0});
  std::vector<double> greens;
  // The second angle must give its own matrix times the rest, not times the result of the first,
  // so the loop also shows that folds do not add up.
  for (double angle : {180.0, 90.0}) {
    state.foldAngle = angle;
    await(backend->apply(state));
    EXPECT_TRUE(nearMatrix(device->getLocalTransform(*backend->pivotEntity()), showcaseFoldLeafMatrix(*asset.hinge, angle) * leafRest));
    EXPECT_TRUE(nearMatrix(device->getLocalTransform(*backend->spineEntity()), showcaseFoldSpineMatrix(*asset.hinge, angle) * spineRest));
    greens.push_back(whole(frame()).greenness());
  }
  EXPECT_GT(greens[0], 8) << "flat open, both inner halves show the screen";
  // A share of the open value and not a fixed number, because one half still faces the camera and
  // keeps part of the green.
  EXPECT_LT(greens[1], greens[0] * 0.8) << "folded to 90 degrees the front leaf turns away";
  // Looking through the glass follows the camera and softens the wall less.
  struct GlassCase {
    bool throughGlass;
    double fixed, blur, dim;
  };
  // Each row lists the values _applyFold writes for one state of throughGlass. The second row
  // follows the first on the same instances, so switching back is covered too.
  for (const GlassCase c : {GlassCase{true, 0, 0.04, 0.45}, GlassCase{false, 1, 0.05, 0.6}}) {
    state.throughGlass = c.throughGlass;
    state.innerOn = 0.7;
    state.outerOn = 0.2;
    await(backend->apply(state));
    // Both screens get the same fold settings; only the brightness, checked after the loop,
    // differs between them.
    for (const auto& instance : {backend->mainScreenInstance(), backend->outerScreenInstance()}) {
      const auto log = logOf(instance);
      ASSERT_TRUE(log);
      EXPECT_EQ(log->at("foldOn"), std::vector<double>{1});
      EXPECT_EQ(log->at("foldEyeFixed"), std::vector<double>{c.fixed});
      EXPECT_EQ(log->at("foldBlur"), std::vector<double>{c.blur});
      EXPECT_EQ(log->at("foldDim"), std::vector<double>{c.dim});
      EXPECT_EQ(log->at("uiU").size(), 3u);
    }
    EXPECT_EQ(logOf(backend->mainScreenInstance())->at("brightness"), std::vector<double>{0.7});
    EXPECT_EQ(logOf(backend->outerScreenInstance())->at("brightness"), std::vector<double>{0.2});
  }
  // No angle folds as flat open.
  state.foldAngle.reset();
  await(backend->apply(state));
  EXPECT_TRUE(nearMatrix(device->getLocalTransform(*backend->pivotEntity()), showcaseFoldLeafMatrix(*asset.hinge, 180) * leafRest));
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, ALaptopGetsItsDeckAndHidesTheScreenWhenClosed) {
  start();
  const ShowcaseDeviceAsset asset = laptopAsset();
  // The picture is set before the laptop is loaded, so it has to carry over to the new model's
  // screen.
  await(backend->setScreenTexture(solid(8, 8, 20, 230, 20), std::nullopt, ShowcaseScreenSlot::main, std::nullopt));
  await(backend->loadDevice(asset));
  ASSERT_NE(backend->deck(), nullptr);
  std::size_t found = 0;
  // Counts the surfaces that this model really has. The table may name nodes the model lacks, and
  // those get no instance.
  for (const auto& row : ShowcaseMacBookDeck::surfaceTable()) found += backend->deviceAsset()->getChildEntity(row.node) ? 1 : 0;
  // Guards the equality below, which would also hold if both counts were 0.
  EXPECT_GT(found, 5u);
  EXPECT_EQ(backend->deck()->instances().size(), found) << "one instance per deck node of the model";
  EXPECT_TRUE(backend->deck()->legends());
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0.32, 0.62}, {0, 0.1, -0.05});
  // At 105 degrees the screen faces the camera; at 3 it lies almost on the deck, so hardly any
  // green should be left.
  state.foldAngle = 105;
  await(backend->apply(state));
  const double open = whole(frame()).greenness();
  state.foldAngle = 3;
  await(backend->apply(state));
  const double closed = whole(frame()).greenness();
  EXPECT_GT(open, 10);
  EXPECT_LT(closed, open * 0.2) << "the nearly closed lid hides the screen";
  // The deck takes the icon (none at scale 0), the backlight and the screen brightness.
  await(backend->setIconTexture(solid(8, 8, 255, 255, 255)));
  await(backend->setScreenTexture(solid(8, 8, 20, 230, 20), ShowcaseIconSlots{toolkit::Rect::fromLTRB(0.4, 0.4, 0.6, 0.6), {}},
                                  ShowcaseScreenSlot::main, std::nullopt));
  // The logs are fetched once and read again after later calls, so they show the latest value of
  // each parameter and not a snapshot.
  const auto keys = logOf(backend->deck()->instanceFor("Keys"));
  const auto base = logOf(backend->deck()->instanceFor("Base"));
  ASSERT_TRUE(keys && base);
  // The keys carry legends and are not chassis, while the base is chassis without legends; the
  // flags select how one material draws each surface.
  EXPECT_EQ(keys->at("legend"), std::vector<double>{1});
  EXPECT_EQ(base->at("legend"), std::vector<double>{0});
  EXPECT_EQ(base->at("chassis"), std::vector<double>{1});
  EXPECT_EQ(keys->textures.at("icon"), backend->iconTexture()->getNativeHandle());
  EXPECT_EQ(keys->textures.at("screen"), backend->mainScreenTexture()->getNativeHandle());
  struct IconCase {
    double scale, opacity;
  };
  // The state asks for an opacity of 0.8 in both rows. With a scale of 0 the deck must still get
  // 0, because an icon without size has no reflection.
  for (const IconCase c : {IconCase{1, 0.8}, IconCase{0, 0}}) {
    state.icon.slot = ShowcaseIconSlot::grid;
    state.icon.scale = c.scale;
    state.icon.opacity = 0.8;
    state.keyboardBacklight = 0.6;
    state.innerOn = 0.9;
    await(backend->apply(state));
    EXPECT_EQ(base->at("iconOpacity"), std::vector<double>{c.opacity}) << c.scale;
    EXPECT_EQ(keys->at("backlight"), std::vector<double>{0.6});
    EXPECT_EQ(base->at("backlight"), std::vector<double>{0}) << "only the keys and the key well glow";
    EXPECT_EQ(base->at("screenBrightness"), std::vector<double>{0.9});
  }
  // A finish goes to the deck where it has the node, else to the model's own material.
  ShowcaseFinish finish;
  finish.id = "graphite";
  // Three cases in one finish: Base is a deck node, Lid belongs to the model, and Nothing exists
  // in neither and has to be passed over without an error.
  finish.surfaces = {{"Base", {Color{1, 0.5, 0.5, 0.5}, 0.32, 1}}, {"Lid", {Color{0.5, 1, 0, 0}, 0.3, 1}},
                     {"Nothing", {Color{1, 0, 0, 0}, 0.3, 1}}};
  await(backend->setFinish(finish));
  ASSERT_EQ(base->at("surfaceColor").size(), 3u);
  // The deck takes linear colour: sRGB 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.2140.
  EXPECT_NEAR(base->at("surfaceColor")[0], 0.2140, 1e-4);
  EXPECT_EQ(base->at("roughness"), std::vector<double>{0.32});
  const auto lid = logOf(backend->deviceAsset()->getMaterialInstanceAt(*backend->deviceAsset()->getChildEntity("Lid")));
  ASSERT_TRUE(lid);
  // Color lists alpha first, the material lists it last, so {0.5, 1, 0, 0} arrives as {1, 0, 0,
  // 0.5}.
  EXPECT_EQ(lid->at("baseColorFactor"), (std::vector<double>{1, 0, 0, 0.5}));
  // A phone afterwards disposes the deck.
  await(backend->loadDevice(phoneAsset()));
  EXPECT_EQ(backend->deck(), nullptr);
  EXPECT_FALSE(backend->pivotEntity());
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, SkyGradeAndVignetteChangeThePixels) {
  start();
  ShowcaseBackdropAsset backdrop;
  backdrop.id = "studio_cyclorama";
  backdrop.glb = assetBytes("studio_cyclorama.glb");
  await(backend->setBackdrop(Color{1, 0.2, 0.3, 0.8}));
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0.4, 3.0}, {0, 0.4, 0});
  await(backend->apply(state));
  const Mean plain = whole(frame());
  // Without a backdrop model the colour is the background itself, so blue 0.8 should come out near
  // 204 of 255.
  EXPECT_NEAR(plain.b, 0.8 * 255, 20) << "the background colour without a backdrop";

  ShowcaseEnvironment environment;
  environment.id = "env_daylight";
  environment.bytes = assetBytes("env_daylight.ktx");
  environment.intensity = 30000;
  environment.backdropGain = 0;
  await(backend->setEnvironment(environment));
  EXPECT_EQ(backend->backdropGain(), 1) << "gain 0 counts as 1";
  ASSERT_TRUE(backend->iblFile());
  const fs::path folder = *backend->fileFolder();
  EXPECT_EQ(backend->iblFile()->parent_path(), folder);
  // Masked to the permission bits and compared exactly: the owner has full access, while group and
  // others have none.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  await(backend->loadBackdrop(backdrop));
  ASSERT_TRUE(backend->tintInstance());

  // The tint is the colour divided by the environment's gain, at most 1.
  const auto tint = logOf(backend->tintInstance());
  ASSERT_TRUE(tint);
  struct GainCase {
    double gain, factor;
  };
  // A gain of 0.5 would give a factor of 2 and is capped at 1, a gain of 2 halves white to 0.5,
  // and NaN counts as a gain of 1.
  for (const GainCase c : {GainCase{0.5, 1}, GainCase{2, 0.5}, GainCase{std::nan(""), 1}}) {
    environment.backdropGain = c.gain;
    await(backend->setEnvironment(environment));
    await(backend->setBackdrop(Color{1, 1, 1, 1}));
    EXPECT_EQ(tint->at("baseColorFactor"), (std::vector<double>{c.factor, c.factor, c.factor, 1})) << c.gain;
  }
  await(backend->setBackdrop(Color{1, 0.2, 0.3, 0.8}));
  // The sky takes the backdrop out; a second sky deletes the first file; none brings it back.
  await(backend->setEnvironmentBackground(assetBytes("env_daylight.ktx")));
  // Copied, since the next call changes the path the backend holds and this one is needed to check
  // that the file is gone.
  const fs::path sky1 = *backend->skyFile();
  EXPECT_TRUE(fs::exists(sky1));
  await(backend->setEnvironmentBackground(assetBytes("env_daylight.ktx")));
  const fs::path sky2 = *backend->skyFile();
  // Both skies come from the same bytes; the names still differ because each upload takes the next
  // number.
  EXPECT_NE(sky1, sky2);
  EXPECT_FALSE(fs::exists(sky1));
  const Mean withSky = whole(frame());
  await(backend->setEnvironmentBackground(nullptr));
  EXPECT_FALSE(backend->skyFile());
  EXPECT_FALSE(fs::exists(sky2));
  const Mean backAgain = whole(frame());
  // Red and blue are taken together, so the sky and the backdrop may differ in either channel.
  EXPECT_GT(std::abs(withSky.b - backAgain.b) + std::abs(withSky.r - backAgain.r), 10);

  // A grade and the vignette change the image.
  ShowcaseGrade grade;
  grade.saturation = 0;
  await(backend->setColorGrade(grade));
  const Mean grey = whole(frame());
  // The gap between blue and red shrinks to less than a third. Zero is not asked for, since the
  // means come from a rendered image.
  EXPECT_LT(std::abs(grey.b - grey.r), std::abs(backAgain.b - backAgain.r) / 3) << "saturation 0 greys the image";
  // Taken with the saturation already at 0, so the comparison below shows the vignette alone.
  const toolkit::Image before = frame();
  grade.vignette = 1;
  await(backend->setColorGrade(grade));
  const toolkit::Image vignetted = frame();
  // The corner must lose more than 10 levels while the middle may move by 12 at most; a picture
  // darkened as a whole would fail the second check.
  EXPECT_LT(mean(vignetted, 0, 0, 4, 4).luma(), mean(before, 0, 0, 4, 4).luma() - 10) << "the corner darkens";
  EXPECT_NEAR(mean(vignetted, 30, 16, 34, 20).luma(), mean(before, 30, 16, 34, 20).luma(), 12) << "the middle stays";

  // A release while a sky is shown: black background, the sky deleted, the light kept.
  await(backend->setEnvironmentBackground(assetBytes("env_daylight.ktx")));
  const fs::path sky3 = *backend->skyFile();
  await(backend->releaseDocumentResources());
  EXPECT_FALSE(fs::exists(sky3));
  // The release ends the document, not the backend, so the light's file stays for the next one.
  EXPECT_TRUE(fs::exists(*backend->iblFile()));
  EXPECT_FALSE(backend->backdropAsset());
  EXPECT_EQ(backend->viewer()->assetCount(), 0u);
  await(backend->dispose());
  // The path was copied earlier, because fileFolder() has nothing to answer once the backend is
  // disposed.
  EXPECT_FALSE(fs::exists(folder)) << "dispose removes the environment files and their folder";
}

TEST_F(ShowcaseSceneOnViewer, EnvironmentReloadsOnlyForANewIdOrIntensity) {
  start();
  ShowcaseEnvironment environment;
  // This id would climb out of the folder if used as a path. Its hash is used for the name, and
  // the two checks below confirm the name and the parent folder.
  environment.id = "../escape/env";
  environment.bytes = assetBytes("env_daylight.ktx");
  environment.intensity = 30000;
  await(backend->setEnvironment(environment));
  const fs::path first = *backend->iblFile();
  EXPECT_EQ(first.filename(), showcaseIblFileName(environment.id));
  EXPECT_EQ(first.parent_path(), *backend->fileFolder());
  const auto written = fs::last_write_time(first);
  // Same id, new intensity: the file stays, the light reloads.
  environment.intensity = 20000;
  await(backend->setEnvironment(environment));
  EXPECT_EQ(*backend->iblFile(), first);
  // An unchanged write time shows that the light was loaded again from the existing file and the
  // bytes were not written a second time.
  EXPECT_EQ(fs::last_write_time(first), written);
  // Another id replaces the file.
  environment.id = "env_daylight";
  await(backend->setEnvironment(environment));
  // The former file is deleted only after the new light has loaded, so at this point exactly the
  // new one has to exist.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(*backend->iblFile()));
  // Accent lights are reused by index and trimmed from the end.
  ShowcaseAccentLight a{{1, 1, 1}, {-1, -1, -1}, 5000, 50, 0xFFFF0000};
  await(backend->setAccentLights({a, a, a}));
  const std::vector<::EntityId> three = backend->accentLights();
  ASSERT_EQ(three.size(), 3u);
  for (::EntityId e : three) EXPECT_TRUE(backend->viewer()->lights().count(e));
  a.intensity = 9000;
  await(backend->setAccentLights({a}));
  ASSERT_EQ(backend->accentLights().size(), 1u);
  // The same entity as before: the remaining light was updated in place, and only the two at the
  // end were removed from the engine.
  EXPECT_EQ(backend->accentLights()[0], three[0]);
  EXPECT_FALSE(backend->viewer()->lights().count(three[1]));
  EXPECT_FALSE(backend->viewer()->lights().count(three[2]));
  // Props: a failing one leaves a gap, the next pose moves the next model.
  ShowcasePropModel broken{"prop_broken", std::make_shared<const std::vector<std::uint8_t>>(16, 0), std::nullopt, std::nullopt};
  ShowcasePropModel cube{"prop_cube", assetBytes("prop_cube.glb"), std::nullopt, std::nullopt};
  ShowcaseFinish matte{"matte", {{"Body", {Color{0.6, 1, 1, 1}, 0.7, 0}}, {"Trim", {Color{1, 0, 1, 0}, 0.2, 1}}}};
  // The finish and the tint both reach Body; the check below shows which one wins for which part.
  cube.finish = matte;
  cube.tint = Color{1, 1, 0, 0};
  await(backend->setProps({broken, cube}));
  ASSERT_EQ(backend->props().size(), 2u);
  ASSERT_TRUE(backend->props()[1]);
  if (auto body = backend->props()[1]->getChildEntity("Body")) {
    const auto log = logOf(backend->props()[1]->getMaterialInstanceAt(*body));
    ASSERT_TRUE(log);
    // The red, green and blue come from the tint and the alpha of 0.6 from the finish, which also
    // supplies the roughness.
    EXPECT_EQ(log->at("baseColorFactor"), (std::vector<double>{1, 0, 0, 0.6})) << "the tint with the finish's alpha";
    EXPECT_EQ(log->at("roughnessFactor"), std::vector<double>{0.7});
  } else {
    ADD_FAILURE() << "the cube has no Body node";
  }
  // The failed prop keeps its place as a null entry. If the list closed up, each later pose would
  // move the wrong model.
  EXPECT_FALSE(backend->props()[0]);
  ASSERT_TRUE(backend->props()[1]);
  ShowcaseRenderState state = corvaneShowcaseBackendSceneLookingAt({0, 0, 1}, {0, 0, 0});
  // Three poses for two entries: the first falls on the gap, the second moves the cube, and the
  // third has no model and is ignored.
  state.props = {toolkit::Matrix4::translationValues(1, 0, 0), toolkit::Matrix4::translationValues(0, 2, 0),
                 toolkit::Matrix4::translationValues(0, 0, 3)};
  await(backend->apply(state));
  EXPECT_TRUE(nearMatrix(backend->props()[1]->getLocalTransform(backend->props()[1]->getEntity()), state.props[1]));
  // The same lens twice sends one depth-of-field call.
  const int calls = backend->dofCalls();
  await(backend->apply(state));
  // The state is identical, so _syncDof finds its remembered options equal and returns before it
  // counts a call.
  EXPECT_EQ(backend->dofCalls(), calls);
  state.lens.dofScale = 0.5;
  await(backend->apply(state));
  EXPECT_EQ(backend->dofCalls(), calls + 1);
  EXPECT_EQ(backend->dofEnabled(true), std::optional<bool>(true)) << "a lens that blurs runs the depth of field";
  // A lens without blur turns the passes off rather than running them to change nothing.
  state.lens.dofScale = 0;
  await(backend->apply(state));
  // Going to 0 is a change like any other and counts as one more call; that call is what turns the
  // passes off.
  EXPECT_EQ(backend->dofCalls(), calls + 2);
  EXPECT_EQ(backend->dofEnabled(true), std::optional<bool>(false));
  await(backend->releaseDocumentResources());
  EXPECT_TRUE(backend->props().empty());
  EXPECT_FALSE(backend->mainScreenTexture());
  // One light is left from the trimming above. A release clears props and screens but does not
  // touch the lights.
  EXPECT_EQ(backend->accentLights().size(), 1u) << "lights survive a release";
  const fs::path folder = *backend->fileFolder();
  await(backend->dispose());
  EXPECT_FALSE(fs::exists(folder));
}

// The engine library's counts of the objects it made that are still alive, read through its
// debug registry ("corvane.live.<kind>").
using LiveCounts = std::map<std::string, int32_t>;
LiveCounts liveCounts() {
  // Kept for the life of the process, so the function pointer taken from it below stays valid.
  static const std::shared_ptr<toolkit::NativeLibrary> library = toolkit::NativeLibrary::open(CORVANE_ENGINE_PATH);
  using Get = bool (*)(TDebugRegistry*, const char*, int32_t*);
  // The cast has to match the native signature exactly, since the compiler cannot check a symbol
  // that is looked up by name.
  static const auto get = reinterpret_cast<Get>(library->lookup("DebugRegistry_getProperty_int"));
  LiveCounts out;
  for (const char* kind : {"textures", "materials", "materialInstances", "views", "scenes", "cameras", "skyboxes",
                           "indirectLights", "swapChains", "renderTargets", "colorGradings", "renderers", "sceneAssets"}) {
    // Starts at -1, which no count can be, so a property that was not found stands out in the
    // printed counts.
    int32_t n = -1;
    EXPECT_TRUE(get(nullptr, (std::string("corvane.live.") + kind).c_str(), &n)) << kind;
    out[kind] = n;
  }
  return out;
}

std::string describe(const LiveCounts& counts) {
  std::string out;
  for (const auto& [kind, n] : counts) out += kind + "=" + std::to_string(n) + " ";
  return out;
}

TEST_F(ShowcaseSceneOnViewer, ReleaseAndDisposeLeaveNoLiveEngineObjects) {
  // Taken before start() builds the viewer; this is the state the test wants back at the end.
  const LiveCounts before = liveCounts();
  start();
  ShowcaseEnvironment environment;
  environment.id = "env_daylight";
  environment.bytes = assetBytes("env_daylight.ktx");
  environment.intensity = 30000;
  await(backend->setEnvironment(environment));
  ShowcaseBackdropAsset backdrop;
  backdrop.id = "studio_cyclorama";
  backdrop.glb = assetBytes("studio_cyclorama.glb");
  ShowcaseGrade grade;
  grade.saturation = 0.5;
  await(backend->setColorGrade(grade));
  // One document's content: a laptop with its deck, screen, icon and raw screen pixels,
  // the backdrop with a fill picture, a sky, and a frame rendered and exported.
  auto document = [&] {
    // Several steps replace what an earlier one made: the raw pixels take the place of the screen
    // picture and its wallpaper, and the sky takes the backdrop out of the scene. Replaced and
    // detached objects are thus part of the count.
    await(backend->setScreenTexture(solid(16, 16, 20, 230, 20), std::nullopt, ShowcaseScreenSlot::main,
                                    solid(8, 8, 0, 0, 255)));
    await(backend->setIconTexture(solid(8, 8, 255, 255, 255)));
    await(backend->loadDevice(laptopAsset()));
    await(backend->loadBackdrop(backdrop));
    await(backend->setBackdropFill(solid(8, 8, 200, 100, 0)));
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(8) * 8 * 4, 128);
    await(backend->setScreenPixels(pixels, 8, 8, ShowcaseScreenSlot::main));
    await(backend->setEnvironmentBackground(assetBytes("env_daylight.ktx")));
    await(backend->apply(corvaneShowcaseBackendSceneLookingAt({0, 0.32, 0.62}, {0, 0.1, -0.05})));
    frame();
    (void)exportFrame(corvaneShowcaseBackendSceneLookingAt({0, 0.32, 0.62}, {0, 0.1, -0.05}), toolkit::Size(32, 18));
  };
  document();
  const LiveCounts loaded = liveCounts();
  EXPECT_GT(loaded.at("sceneAssets"), before.at("sceneAssets"));
  EXPECT_GT(loaded.at("textures"), before.at("textures"));
  await(backend->releaseDocumentResources());
  const LiveCounts released = liveCounts();
  // Only a drop is asked for here, because the release keeps the light and the viewer's own
  // objects. The exact check follows with the second document.
  EXPECT_LT(released.at("sceneAssets"), loaded.at("sceneAssets"));
  EXPECT_LT(released.at("textures"), loaded.at("textures"));

  // A second document and its release leave exactly what the first release left.
  document();
  await(backend->releaseDocumentResources());
  // Loading and releasing once more must end at the same numbers. An object left behind by each
  // document would show as a count one higher, with its kind named in the message.
  EXPECT_EQ(liveCounts(), released) << "now " << describe(liveCounts()) << "\nafter the first release "
                                    << describe(released);

  // Dispose takes out everything the backend made. The renderer belongs to the engine, which
  // is made with the first viewer of the process and stays for the next one.
  await(backend->dispose());
  LiveCounts after = liveCounts();
  // The renderer count depends on whether a viewer was made earlier in this process, so it is only
  // bounded and then left out of both maps.
  EXPECT_LE(after.at("renderers"), 1);
  after.erase("renderers");
  LiveCounts start = before;
  start.erase("renderers");
  // Compares the whole maps, so each remaining kind has to be back at its own starting number; a
  // surplus in one cannot hide behind a shortfall in another.
  EXPECT_EQ(after, start) << "after dispose " << describe(after) << "\nbefore the start " << describe(start);
}

// What the engine says of a texture the backend holds.
struct TextureShape {
  uint32_t width = 0, height = 0, levels = 0;
  // Lets a whole shape be compared at once with EXPECT_EQ; a value-initialised shape of zeros
  // stands for no texture.
  bool operator==(const TextureShape&) const = default;
};
TextureShape shapeOf(const std::shared_ptr<viewer::Texture>& texture) {
  static const std::shared_ptr<toolkit::NativeLibrary> library = toolkit::NativeLibrary::open(CORVANE_ENGINE_PATH);
  using Get = uint32_t (*)(TTexture*);
  static const auto width = reinterpret_cast<Get>(library->lookup("Texture_getWidth"));
  static const auto height = reinterpret_cast<Get>(library->lookup("Texture_getHeight"));
  static const auto levels = reinterpret_cast<Get>(library->lookup("Texture_getLevels"));
  // A missing or already destroyed texture answers zeros, so the test fails on a comparison and
  // does not call the engine with a null handle.
  if (!texture || !texture->handle()) return {};
  return {width(texture->handle()), height(texture->handle()), levels(texture->handle())};
}

// Each texture role: its upload's size and levels (floor(log2 of the larger side) + 1, the
// icon with its 8 px transparent border), one texture per role, the replaced one destroyed
// once the new one is bound, and a failed upload leaving the old one bound and nothing made.
TEST_F(ShowcaseSceneOnViewer, EachRoleHoldsOneTextureOfItsSizeAndLevelsAndDestroysWhatItReplaced) {
  start();
  // The foldable has an inner and an outer screen, so both screen roles are in use on one device.
  await(backend->loadDevice(foldableAsset()));
  struct Case {
    const char* what;
    std::function<void(const toolkit::Image&)> set;
    std::function<std::shared_ptr<viewer::Texture>()> held;
    toolkit::Image first, second;
    TextureShape firstShape, secondShape;
  };
  // The icon grows by 16 in each direction: 1024 becomes 1040, with floor(log2 1040) + 1 = 11
  // levels, and 2 becomes 18 with 5. For the others the larger side decides: 1920 gives 11, 100
  // gives 7, 5 gives 3 and 1 gives 1.
  const Case cases[] = {
      {"icon", [&](const toolkit::Image& i) { await(backend->setIconTexture(i)); },
       [&] { return backend->iconTexture(); }, solid(1024, 1024, 255, 0, 0), solid(2, 2, 0, 255, 0),
       {1040, 1040, 11}, {18, 18, 5}},
      {"main screen", [&](const toolkit::Image& i) {
         await(backend->setScreenTexture(i, std::nullopt, ShowcaseScreenSlot::main, std::nullopt));
       },
       [&] { return backend->mainScreenTexture(); }, solid(1, 1, 0, 0, 255), solid(1920, 1080, 0, 255, 0),
       {1, 1, 1}, {1920, 1080, 11}},
      {"outer screen", [&](const toolkit::Image& i) {
         await(backend->setScreenTexture(i, std::nullopt, ShowcaseScreenSlot::outer, std::nullopt));
       },
       [&] { return backend->outerScreenTexture(); }, solid(64, 32, 0, 0, 255), solid(3, 5, 0, 255, 0),
       {64, 32, 7}, {3, 5, 3}},
      {"backdrop fill", [&](const toolkit::Image& i) { await(backend->setBackdropFill(i)); },
       [&] { return backend->fillTexture(); }, solid(16, 16, 0, 0, 255), solid(100, 7, 0, 255, 0),
       {16, 16, 5}, {100, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(c.first);
    // Holding the old wrapper keeps its address from being used again, so the ASSERT_NE below
    // cannot be misled. It also means that the engine texture must be destroyed explicitly, not
    // just when the last reference goes.
    const std::shared_ptr<viewer::Texture> first = c.held();
    EXPECT_EQ(shapeOf(first), c.firstShape);
    const int32_t live = liveCounts().at("textures");
    c.set(c.second);
    const std::shared_ptr<viewer::Texture> second = c.held();
    ASSERT_NE(second, first);
    EXPECT_EQ(shapeOf(second), c.secondShape);
    EXPECT_EQ(liveCounts().at("textures"), live) << "the replaced texture is destroyed";
    // An image that cannot be read makes nothing and keeps the bound texture.
    const int made = backend->texturesMade();
    // The throw has to come before anything is made or unbound; the three checks below cover the
    // binding, the backend's counter and the engine's own count.
    EXPECT_THROW(c.set(toolkit::Image()), std::logic_error);
    EXPECT_EQ(c.held(), second);
    EXPECT_EQ(backend->texturesMade(), made);
    EXPECT_EQ(liveCounts().at("textures"), live);
  }
  // The last icon that was accepted is 2 pixels wide, 18 with its border. The refused upload after
  // it must not have changed this value.
  EXPECT_DOUBLE_EQ(backend->iconPad(), 8.0 / 18);
  await(backend->dispose());
}

// The key light's direction made a unit vector and its intensity, and an accent spot's cone
// (outer = the angle, inner = 0.6 of it), as the engine holds them.
TEST_F(ShowcaseSceneOnViewer, KeyLightAndAccentConesReachTheEngine) {
  start();
  static const std::shared_ptr<toolkit::NativeLibrary> library = toolkit::NativeLibrary::open(CORVANE_ENGINE_PATH);
  using GetFloat = float (*)(TLightManager*, ::EntityId);
  using GetVector = double3 (*)(TLightManager*, ::EntityId);
  // The values are read through the engine's native getters, not from the backend, so they show
  // what the engine really holds.
  const auto intensity = reinterpret_cast<GetFloat>(library->lookup("LightManager_getIntensity"));
  const auto direction = reinterpret_cast<GetVector>(library->lookup("LightManager_getDirection"));
  const auto outer = reinterpret_cast<GetFloat>(library->lookup("LightManager_getSpotLightOuterCone"));
  const auto inner = reinterpret_cast<GetFloat>(library->lookup("LightManager_getSpotLightInnerCone"));
  TLightManager* lights = backend->viewer()->app()->lightManager().handle();
  ASSERT_TRUE(backend->keyLight());
  const ::EntityId key = *backend->keyLight();
  struct KeyCase {
    ShowcaseVector3 direction, unit;
    double intensity;
  };
  // Directions of any length are allowed: (3, 0, -4) has length 5 and must arrive as (0.6, 0,
  // -0.8).
  for (const KeyCase c : {KeyCase{{0, -2, 0}, {0, -1, 0}, 42000}, KeyCase{{3, 0, -4}, {0.6, 0, -0.8}, 1000}}) {
    ShowcaseKeyLight light;
    light.direction = c.direction;
    light.intensity = c.intensity;
    await(backend->setKeyLight(light));
    EXPECT_NEAR(intensity(lights, key), c.intensity, 1e-2);
    const double3 d = direction(lights, key);
    EXPECT_NEAR(d.x, c.unit.x, 1e-6);
    EXPECT_NEAR(d.y, c.unit.y, 1e-6);
    EXPECT_NEAR(d.z, c.unit.z, 1e-6);
  }
  struct ConeCase {
    double cone, outer, inner;
  };
  // 50 degrees is 0.8727 rad, and 0.6 of it is 0.5236; 20 degrees gives 0.3491 and 0.2094.
  for (const ConeCase c : {ConeCase{50, 0.8727, 0.5236}, ConeCase{20, 0.3491, 0.2094}}) {
    ShowcaseAccentLight spot{{1, 1, 1}, {-1, -1, -1}, 5000, c.cone, 0xFFFFFFFF};
    // The first row creates the spot and the second finds it at index 0 and updates it, so both
    // ways of setting the cone are checked.
    await(backend->setAccentLights({spot}));
    ASSERT_EQ(backend->accentLights().size(), 1u);
    const ::EntityId e = backend->accentLights()[0];
    EXPECT_NEAR(outer(lights, e), c.outer, 1e-3) << c.cone;
    EXPECT_NEAR(inner(lights, e), c.inner, 1e-3) << c.cone;
  }
  await(backend->dispose());
}

TEST_F(ShowcaseSceneOnViewer, DisposeWithoutAViewerOnlyStopsAndCleansUp) {
  // Nothing has been started, so there is no viewer to take down; dispose still has to finish
  // without an exception.
  await(backend->dispose());
  EXPECT_FALSE(backend->isStarted());
  // The folder is made on first need, and no environment was set, so none exists.
  EXPECT_FALSE(backend->fileFolder());
  // Each of these needs the started backend and must fail with a logic_error, not touch a missing
  // viewer. apply finds no live camera and throws before it stores the state.
  EXPECT_THROW(await(backend->apply(ShowcaseRenderState{})), std::logic_error);
  EXPECT_THROW(await(backend->loadDevice(phoneAsset())), std::logic_error);
  EXPECT_THROW(await(backend->pick(toolkit::Offset(1, 1))), std::logic_error);
  await(backend->releaseDocumentResources());  // nothing to release
}

}  // namespace
}  // namespace kestrune
