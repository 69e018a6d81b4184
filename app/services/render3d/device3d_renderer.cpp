/*
 * Turns the state of a 3D layer into a bake request and puts the held image of that layer on a
 * canvas. Painting and export warm-up both go through prepare(), which looks up the scene, screen
 * texture and environment in process-wide caches, starts loads that are needed, and sums up the
 * visible inputs in a signature. A paint compares that signature with the one held and asks for a
 * bake on a difference, then draws the image it has. Warm-up polls the same caches until the loads
 * settle and then awaits a bake. Ground effects are drawn at paint time from the silhouette kept
 * beside the image, so they are not part of the bake.
 */
#include "app/services/render3d/device3d_renderer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "app/core/number_text.h"
#include "app/services/hdri/env_map_cache.h"
#include "app/services/render3d/device3d_interaction.h"
#include "app/services/render3d/device3d_scene_cache.h"
#include "app/services/render3d/device3d_screen_cache.h"
#include "toolkit/async/timers.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/shader.h"

namespace kestrune::render3d {

namespace {

constexpr int kFullSide = 2048;
constexpr int kDragSide = 384;
constexpr int kMinSide = 16;

int roundedClamped(double v, int hi) {
  // Half away from zero; a side that is not a number is the smallest.
  if (!std::isfinite(v)) return v > 0 ? hi : kMinSide;
  return static_cast<int>(std::clamp(std::round(v), double(kMinSide), double(hi)));
}

// What a paint of the layer renders now, with the loads it needs started. None while the
// scene is not there.
struct Prepared {
  _BakeRequest request;
};

// Besides building the request this starts loads, so calling it has side effects even when it
// returns nothing. A missing texture or environment does not stop it: the request is built without
// them, and its signature changes once they arrive.
std::optional<Prepared> prepare(const toolkit::Rect& bounds, const Device3DInputs& in) {
  Device3DSceneCache& scenes = Device3DSceneCache::instance();
  std::shared_ptr<const Scene3D> raw = scenes.get(in.layerId);
  // A scene held for other model bytes is still used below while the new model is requested, so
  // the layer does not go blank when its model is swapped.
  if (!raw || !scenes.isFor(in.layerId, in.modelBytes)) scenes.ensureLoaded(in.layerId, in.modelBytes);
  if (!raw) return std::nullopt;
  std::shared_ptr<const Scene3D> scene =
      Device3DMaterialSceneCache::instance().apply(in.layerId, raw, in.materialOverrides, in.hiddenMaterials);

  Device3DScreenCache& screens = Device3DScreenCache::instance();
  screens.ensure(in.layerId, in.screenImageBytes, in.screenCutout);
  std::shared_ptr<const TexturePixels> texture;
  std::optional<int> screenIndex;
  ScreenTag tag;
  // Without a picture the index stays empty and the tag stays "none", so changing only the screen
  // material then leaves the signature as it was.
  if (in.screenImageBytes) {
    texture = screens.get(in.layerId);
    screenIndex = device3dResolveScreenMaterialIndex(*scene, in.screenMaterial);
    // The serial replaces "pending" when the texture lands. That difference alone makes the next
    // paint ask for a new bake.
    tag = texture ? ScreenTag{ScreenTagKind::texture, texture->serial} : ScreenTag{ScreenTagKind::pending, 0};
  }

  const bool interacting = Device3DInteraction::isDraft(in.layerId);
  const BakeSize full = device3dFullResSize(bounds);
  // The full size is compared with itself here, so the flag comes out equal to `interacting`. It
  // matters for small layers: 50 x 100 keeps its size during a drag, and only the flag tells the
  // two bakes apart.
  const bool draft = device3dLiveBakeIsDraft(bounds, full, interacting);
  const BakeSize size = interacting ? device3dDragBakeSize(full) : full;

  EnvMapPtr environment;
  if (in.hdriId) {
    EnvMapCache::instance().ensureLoaded(*in.hdriId);
    environment = EnvMapCache::instance().get(*in.hdriId);
  }
  // The id enters the signature only when the environment is in hand. Until then the signature
  // says "none", and the switch to the id brings on the bake that is lit by it.
  const std::optional<std::string> hdriText = environment ? in.hdriId : std::nullopt;

  Prepared p;
  _BakeRequest& r = p.request;
  // Any new input that changes the baked pixels has to go in here too, or paints will keep the old
  // image. The ground shadow and floor reflection are left out because they are drawn over the
  // same bake.
  r.signature = device3dBakeSignature(in.yaw, in.pitch, in.roll, in.fov, in.zoom, size.width, size.height, draft,
                                      screenIndex, tag, in.flatShade, hdriText, in.hdriIntensity, in.hdriRotation,
                                      device3dMaterialKey(in.materialOverrides, in.hiddenMaterials));
  r.scene = scene;
  r.camera = device3dCameraFor(*scene, in.fov, in.pitch, in.roll, in.yaw, in.zoom);
  r.width = size.width;
  r.height = size.height;
  r.draft = draft;
  r.screenTexture = texture;
  r.screenMaterialIndex = screenIndex;
  r.flatShade = in.flatShade;
  r.environment = environment;
  r.envIntensity = in.hdriIntensity;
  r.envRotation = in.hdriRotation;
  return p;
}

// The image may have fewer pixels than the bounds, as drafts and capped sizes do, so it is always
// scaled to fill them.
void drawStretched(toolkit::Canvas& canvas, const toolkit::Image& image, const toolkit::Rect& bounds) {
  toolkit::Paint paint;
  paint.filterQuality = toolkit::FilterQuality::high;
  canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()), bounds, paint);
}

}  // namespace

Device3DInputs Device3DInputs::of(const Device3DLayer& layer) {
  const Device3DFields& f = layer.fields();
  Device3DInputs in;
  in.layerId = layer.id;
  in.modelBytes = f.modelBytes;
  in.yaw = f.yaw;
  in.pitch = f.pitch;
  in.roll = f.roll;
  in.fov = f.fov;
  in.zoom = f.zoom;
  in.hdriId = f.hdriId;
  in.hdriIntensity = f.hdriIntensity;
  in.hdriRotation = f.hdriRotation;
  in.flatShade = layer.flatShade();
  in.groundShadow = f.groundShadow;
  in.floorReflection = f.floorReflection;
  in.materialOverrides = f.materialOverrides;
  in.hiddenMaterials = f.hiddenMaterials;
  in.screenMaterial = f.screenMaterial;
  in.screenImageBytes = f.screenImageBytes;
  in.screenCutout = layer.screenCutout();
  return in;
}

// One factor serves both sides: 4096 x 1024 gives min(0.5, 2, 1) = 0.5, hence 2048 x 512. A zero
// side divides to infinity, which loses to 1.0, and the side is then raised to 16. That lower
// limit can change the proportions, as 10 x 3 becomes 16 x 16.
BakeSize device3dFullResSize(const toolkit::Rect& bounds) {
  const double w = bounds.width(), h = bounds.height();
  const double s = std::min({double(kFullSide) / w, double(kFullSide) / h, 1.0});
  return {roundedClamped(w * s, kFullSide), roundedClamped(h * s, kFullSide)};
}

// 2048 x 512 becomes 384 x 96. A thin 2048 x 20 would come to 3.75 rows, and the lower limit makes
// that 16.
BakeSize device3dDragBakeSize(BakeSize size) {
  const int m = std::max(size.width, size.height);
  if (m <= kDragSide) return size;
  return {roundedClamped(size.width * double(kDragSide) / m, kDragSide),
          roundedClamped(size.height * double(kDragSide) / m, kDragSide)};
}

bool device3dLiveBakeIsDraft(const toolkit::Rect& bounds, BakeSize size, bool interacting) {
  if (interacting) return true;
  const BakeSize full = device3dFullResSize(bounds);
  // Being short on either side is enough: 2048 x 511 against a full 2048 x 512 is a draft.
  return !(size.width >= full.width && size.height >= full.height);
}

Camera3D device3dCameraFor(const Scene3D& scene, double fov, double pitch, double roll, double yaw, double zoom) {
  const double r = scene.boundingRadius();
  // A single point has radius 0, which would put the camera on its target; it is framed like a
  // unit sphere instead.
  const double radius = (r > 0 || std::isnan(r)) ? r : 1.0;
  Camera3D camera;
  camera.target = scene.center();
  camera.distance = radius / std::sin(fov * std::numbers::pi / 360) * 1.15 / zoom;
  camera.yaw = yaw;
  camera.pitch = pitch;
  camera.roll = roll;
  camera.fovDegrees = fov;
  return camera;
}

std::optional<int> device3dResolveScreenMaterialIndex(const Scene3D& scene,
                                                      const std::optional<std::string>& screenMaterial) {
  if (screenMaterial) {
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
      if (scene.materials[i].name == *screenMaterial) return static_cast<int>(i);
    }
  }
  // Also reached when a name was given but no material bears it, so a stale name falls back to the
  // guess. The result can still be empty.
  return scene.guessScreenMaterialIndex();
}

// Two requests count as the same bake when these texts match, so the order and the number format
// must stay fixed. doubleText keeps whole numbers recognisable as doubles (35 gives "35.0"), while
// the sizes are plain integers.
std::string device3dBakeSignature(double yaw, double pitch, double roll, double fov, double zoom, int width,
                                  int height, bool draft, std::optional<int> screenMaterialIndex, ScreenTag screen,
                                  bool flatShade, const std::optional<std::string>& hdriId, double hdriIntensity,
                                  double hdriRotation, const std::string& materialKey) {
  const char* none = "none";
  std::string tag = screen.kind == ScreenTagKind::none      ? none
                    : screen.kind == ScreenTagKind::pending ? "pending"
                                                            : std::to_string(screen.identity);
  std::string s = doubleText(yaw) + "|" + doubleText(pitch) + "|" + doubleText(roll) + "|" + doubleText(fov) + "|" +
                  doubleText(zoom) + "|" + std::to_string(width) + "|" + std::to_string(height) + "|" +
                  (draft ? "true" : "false") + "|" +
                  (screenMaterialIndex ? std::to_string(*screenMaterialIndex) : std::string("null")) + "|" + tag +
                  "|" + (flatShade ? "true" : "false") + "|" + (hdriId ? *hdriId : std::string(none)) + "|" +
                  doubleText(hdriIntensity) + "|" + doubleText(hdriRotation);
  // The material key goes last behind its own "m:" mark because it may contain "|" itself: the key
  // "|Glass" ends the text with "|m:|Glass".
  if (!materialKey.empty()) s += "|m:" + materialKey;
  return s;
}

// Works in two scales: the silhouette is in image pixels, everything drawn is in canvas units. It
// has to run before the model is drawn, so that the model covers the part of the shadow that
// reaches above its base.
void drawGroundEffects(toolkit::Canvas& canvas, const toolkit::Rect& bounds, const toolkit::Image& image,
                        const std::array<int, 3>& silhouette, bool reflection, bool shadow) {
  const int imgW = image.width(), imgH = image.height();
  if (imgW <= 0 || imgH <= 0) return;
  const int bottom = silhouette[0], left = silhouette[1], right = silhouette[2];
  // Nothing is drawn when the model reaches the last row, as no ground is visible below it, or
  // when the footprint is too narrow: columns 20 to 23 are refused, 20 to 24 pass.
  if (bottom >= imgH - 1 || right - left <= 3) return;
  const double bw = bounds.width(), bh = bounds.height();
  // The bottom row is inclusive, so the base is the lower edge of that row: row 59 of 100 on
  // bounds 100 high gives 60.
  const double baseY = (bottom + 1) * bh / imgH + bounds.top;

  if (reflection) {
    // The band is 12 % of the height or what is left below the base, if less. With bounds 100 high
    // and the base at 95 only 5 units remain, under the minimum of 8, so there is no reflection.
    const double f = std::min(0.12 * bh, bounds.bottom - baseY);
    if (f >= 8) {
      const toolkit::Rect R = toolkit::Rect::fromLTRB(bounds.left, baseY, bounds.right, baseY + f);
      // The mirrored image gets a layer of its own because the dstIn fade multiplies whatever lies
      // beneath it. Drawn directly, it would also fade what the canvas already holds.
      canvas.saveLayer(R, toolkit::Paint());
      canvas.save();
      canvas.clipRect(R);
      // Together with the flip this maps y to 2 * baseY - y. For a base at 60, the row at 59.5
      // lands at 60.5, so the feet of the model meet their mirror image.
      canvas.translate(0, 2 * baseY);
      canvas.scale(1, -1);
      drawStretched(canvas, image, bounds);
      // Ends the flip and the clip but leaves the layer open, so the gradient below runs in
      // upright coordinates. The second restore() puts the faded layer on the canvas.
      canvas.restore();
      toolkit::Paint fade;
      fade.blendMode = toolkit::BlendMode::dstIn;
      // Only the alpha counts under dstIn: it runs from 0x38, 56 of 255 or about 22 %, at the base
      // to zero at the end of the band.
      fade.shader = toolkit::Shader::linear({R.center().dx, R.top}, {R.center().dx, R.bottom},
                                            {toolkit::Color(0x38FFFFFF), toolkit::Color(0x00FFFFFF)});
      canvas.drawRect(R, fade);
      canvas.restore();
    }
  }

  if (shadow) {
    const double sx = bw / imgW;
    // Half the footprint in canvas units, widened by 6 %. Columns 20 to 79 at scale 1 give 29.5 *
    // 1.06 = 31.27, and the height below then follows as 0.16 * 31.27, about 5.
    const double rx = (right - left) / 2.0 * sx * 1.06;
    const double ry = std::max(0.018 * bh, 0.16 * rx);
    // The centre sits slightly below the base but is moved up where the oval would cross the
    // bottom of the bounds. If that pushes it above the top, the next check drops the shadow.
    const double cy = std::min(baseY + 0.6 * ry, bounds.bottom - ry);
    if (!(cy < bounds.top) && rx > 0) {
      const double cx = (left + right) / 2.0 * sx + bounds.left;
      // The radial gradient is a circle of radius rx. Moving its centre to the origin, squeezing y
      // by ry / rx and moving back makes it fade to zero just at the edge of the oval.
      toolkit::Matrix4 matrix = toolkit::Matrix4::translationValues(cx, cy);
      matrix.scale(1, ry / rx);
      matrix.translate(-cx, -cy);
      toolkit::Paint paint;
      paint.shader = toolkit::Shader::radial({cx, cy}, rx, {toolkit::Color(0x59000000), toolkit::Color(0x00000000)},
                                             {0, 1}, toolkit::TileMode::clamp, &matrix);
      canvas.drawOval(toolkit::Rect::fromCenter({cx, cy}, 2 * rx, 2 * ry), paint);
    }
  }
}

void renderDevice3D(toolkit::Canvas& canvas, const toolkit::Rect& bounds, const Device3DInputs& inputs) {
  std::optional<Prepared> p = prepare(bounds, inputs);
  if (!p) return;
  Device3DImageCache& images = Device3DImageCache::instance();
  std::optional<toolkit::Image> image = images.get(inputs.layerId);
  // Asked again whenever the held image is of another signature: a screen picture or an
  // environment that lands after the first bake shows. The loop skips what it has baked.
  if (!image || images.needsBake(inputs.layerId, p->request.signature, *p->request.scene)) {
    // Moves the request out, so `p` must not be read after this. What comes back is what can be
    // shown now, which may be the earlier image or nothing.
    image = images.imageFor(inputs.layerId, std::move(p->request));
  }
  if (!image || image->isNull()) return;
  if (inputs.groundShadow || inputs.floorReflection) {
    // Without a silhouette the effects are skipped and the model is drawn alone.
    if (const auto silhouette = images.silhouetteFor(inputs.layerId)) {
      drawGroundEffects(canvas, bounds, *image, *silhouette, inputs.floorReflection, inputs.groundShadow);
    }
  }
  drawStretched(canvas, *image, bounds);
}

// Polls the caches instead of listening to them. timeoutMs limits only the wait for loads; the
// bake that follows is awaited without a limit here.
QCoro::Task<void> warmDevice3DLayer(std::shared_ptr<const Device3DLayer> layer, int timeoutMs) {
  if (!layer) co_return;
  try {
    const Device3DInputs in = Device3DInputs::of(*layer);
    const toolkit::Rect bounds = toolkit::Rect::fromLTRB(layer->bounds().left, layer->bounds().top,
                                                         layer->bounds().right, layer->bounds().bottom);
    QElapsedTimer clock;
    clock.start();
    Device3DSceneCache& scenes = Device3DSceneCache::instance();
    Device3DScreenCache& screens = Device3DScreenCache::instance();
    for (;;) {
      // Started here rather than through a paint's preparation, so that a picture that failed
      // to decode is not decoded again and again while this waits.
      if (!scenes.get(in.layerId) || !scenes.isFor(in.layerId, in.modelBytes)) {
        scenes.ensureLoaded(in.layerId, in.modelBytes);
      }
      if (in.screenImageBytes && !screens.isCurrent(in.layerId, in.screenImageBytes, in.screenCutout) &&
          !screens.failedFor(in.layerId, in.screenImageBytes, in.screenCutout)) {
        screens.ensure(in.layerId, in.screenImageBytes, in.screenCutout);
      }
      if (in.hdriId) EnvMapCache::instance().ensureLoaded(*in.hdriId);
      const bool sceneReady = scenes.get(in.layerId) && scenes.isFor(in.layerId, in.modelBytes) &&
                              !scenes.isLoading(in.layerId);
      // With no model bytes, or bytes that failed to load, no scene will come, so this gives up at
      // once rather than using up the timeout.
      if (!sceneReady && (!in.modelBytes || scenes.failedFor(in.layerId, in.modelBytes))) co_return;
      // A picture that failed to decode counts as ready once no decode is running, so a broken
      // picture does not hold up the bake of the model.
      const bool screenReady = !in.screenImageBytes ||
                               screens.isCurrent(in.layerId, in.screenImageBytes, in.screenCutout) ||
                               (!screens.isDecoding(in.layerId) &&
                                screens.failedFor(in.layerId, in.screenImageBytes, in.screenCutout));
      const bool environmentReady = !in.hdriId || !EnvMapCache::instance().isLoading(*in.hdriId);
      if (sceneReady && screenReady && environmentReady) break;
      // Running out of time still leads to a bake with whatever has arrived; prepare() returns
      // nothing if the scene is still missing.
      if (clock.elapsed() >= timeoutMs) break;
      QCoro::Task<void> waiting = toolkit::delay(std::chrono::milliseconds(15));
      // Suspends instead of blocking, so the thread stays free to deliver the loads this loop is
      // waiting for.
      co_await std::move(waiting);
    }
    std::optional<Prepared> p = prepare(bounds, in);
    if (!p) co_return;
    QCoro::Task<std::optional<toolkit::Image>> baking =
        Device3DImageCache::instance().bakeNow(in.layerId, std::move(p->request));
    co_await std::move(baking);
  } catch (...) {
    // Best effort: the layer paints what it has.
  }
}

void installDevice3DRenderHook() {
  // The inputs are read afresh from the layer at each paint, so the signature follows its current
  // state.
  setDevice3DRenderHook([](toolkit::Canvas& canvas, const Device3DLayer& layer) {
    const Rect b = layer.bounds();
    renderDevice3D(canvas, toolkit::Rect::fromLTRB(b.left, b.top, b.right, b.bottom), Device3DInputs::of(layer));
  });
}

}  // namespace kestrune::render3d
