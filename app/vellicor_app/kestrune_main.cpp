#include "app/vellicor_app/kestrune_main.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

#include "app/core/app_language.h"
#include "app/core/device_capabilities.h"
#include "app/core/log.h"
#include "app/core/third_party_licenses.h"
#include "app/editor/canvas/adjustment_painter.h"
#include "app/editor/canvas/animated_playback_body.h"
#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/custom_blend_painter.h"
#include "app/editor/canvas/deformed_body_painter.h"
#include "app/editor/canvas/masked_body_painter.h"
#include "app/editor/canvas/paint_spatial_scene.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/generators/generator_families.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/online/analytics/analytics_service.h"
#include "app/online/analytics/boot_clock_io.h"
#include "app/services/catalog/design_catalog.h"
#include "app/services/effects/bevel_emboss_painter.h"
#include "app/services/effects/bevel_shader.h"
#include "app/services/effects/contour_map_shader.h"
#include "app/services/effects/effect_passes.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/effects/material_renderer.h"
#include "app/services/effects/reflection_painter.h"
#include "app/services/effects/stroke_contour/alpha_contour_tracer.h"
#include "app/services/effects/stroke_painter.h"
#include "app/services/effects/water_reflection_shader.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/services/fonts/font_availability.h"
#include "app/services/fonts/installed_font_registry.h"
#include "app/services/image/animated_frame_cache.h"
#include "app/services/image/collage_slot_image_cache.h"
#include "app/services/image/compare_before_image_cache.h"
#include "app/services/image/editor_session_caches.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/liquid_glass_shader.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/imaging/shader_wrappers.h"
#include "app/services/image/user_look_library.h"
#include "app/services/image/user_lut_library.h"
#include "app/services/image/wrap_contour_cache.h"
#include "app/services/smart_object/smart_object_baker.h"
#include "app/services/smart_object/smart_object_raster.h"
#include "app/services/platform/mode_preferences.h"
#include "app/services/catalog/user_text_style_library.h"
#include "app/services/contour/user_contour_library.h"
#include "app/services/liquify/liquify_image_cache.h"
#include "app/services/mask/live_mask_stroke_cache.h"
#include "app/services/mockups/displacement_renderer.h"
#include "app/services/mockups/mockup_displace_shader.h"
#include "app/services/puppet/puppet_solution_cache.h"
#include "app/services/render3d/device3d_renderer.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/project/layer_serialization.h"
#include "app/core/app_data_directory.h"
#include "app/services/style/layer_style_library.h"
#include "app/online/update/update_service.h"
#include "app/state/analytics/analytics_provider.h"
#include "app/state/elements/cloud_material_textures.h"
#include "app/state/project_notifier.h"
#include "app/state/settings/update_prefs_provider.h"
#include "app/state/template_catalog_provider.h"
#include "app/vellicor_app/app_entry.h"
#include "app/vellicor_app/image_format_support.h"
#include "app/vellicor_app/kestrune_widgets_binding.h"
#include "app/vellicor_app/startup_error_handlers.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/widgets/post_frame.h"

namespace kestrune {

namespace {

constexpr const char* kCompactModeKey = "kestrune_compact_mode";

// Step 23, started: the window on the screen and focused before full screen comes back,
// then its changes are stored.
QCoro::Task<void> showAndTrack(std::function<QCoro::Task<void>(SavedWindowState)> restoreFullScreen,
                               std::function<void()> startTracking, SavedWindowState saved) {
  toolkit::WindowManager& window = toolkit::windowManager();
  window.show();
  window.focus();
  auto restoring = restoreFullScreen(saved);
  co_await std::move(restoring);
  startTracking();
}

// Start-up may go on after its session ended (the window closed while a step was awaited):
// the steps that reach the session's messenger or views then do nothing.
bool sessionLives(const std::weak_ptr<bool>& alive) {
  const auto a = alive.lock();
  return a && *a;
}

}  // namespace

QCoro::Task<void> startUpdateService() {
  try {
    UpdateService& updates = UpdateService::instance();
    auto initialising = updates.init();
    co_await std::move(initialising);
    if (toolkit::preferences().getBool(kUpdateAutoCheckPreference) == false) {
      auto disabling = updates.setAutomaticChecks(false);
      co_await std::move(disabling);
    }
  } catch (...) {
    // The update service reports its own failures; start-up goes on regardless.
  }
}

void holdCompareCapturesForFirstFrame() {
  auto open = std::make_shared<viewer::OneShot>();
  QTimer::singleShot(kFirstFrameHoldLimit, [open] { open->complete(); });
  toolkit::detach(
      [](std::shared_ptr<viewer::OneShot> opening) -> QCoro::Task<void> {
        QCoro::Task<void> shown = ShowcaseRenderer::instance().firstLiveFrameShown();
        co_await std::move(shown);
        opening->complete();
      }(open),
      "first live frame hold");
  CompareBeforeImageCache::instance().setCaptureGate([open] { return open->wait(); });
}

QCoro::Task<void> startShowcaseRendererEarly() {
  // The showcase's own probe later shares this one or takes its answer; it reports failures.
  try {
    QCoro::Task<ShowcaseRendererAvailability> probing = ShowcaseRenderer::instance().probe();
    co_await std::move(probing);
  } catch (...) {
  }
}

void installEffectCacheInvalidation() {
  static const bool subscribed = [] {
    ImageLayerCache::instance().addLayerListener(
        [](const std::string& layerId) { LayerEffectCache::instance().invalidateLayer(layerId); });
    return true;
  }();
  (void)subscribed;
}

void preloadShaders() {
  toolkit::detach(ImageAdjustmentsShader::instance().preload(), "adjustment kernel load");
  toolkit::detach(UnsharpMaskShader::instance().preload(), "unsharp mask load");
  toolkit::detach(ToneBrushShader::instance().preload(), "tone brush load");
  toolkit::detach(ExtendedBlendShader::instance().preload(), "extended blend load");
  toolkit::detach(DissolveShader::instance().preload(), "dissolve load");
  toolkit::detach(GlassRefractionShader::instance().preload(), "glass refraction load");
  toolkit::detach(LiquidGlassShader::instance().preload(), "liquid glass load");
  toolkit::detach(WaterReflectionShader::instance().preload(), "water reflection load");
  toolkit::detach(BevelShader::instance().preload(), "bevel kernel load");
  toolkit::detach(ContourMapShader::instance().preload(), "contour map load");
  toolkit::detach(MockupDisplaceShader::instance().preload(), "mockup displacement load");
  toolkit::detach(GradientRampShader::instance().ensureReady(), "gradient ramp load");
  toolkit::detach(FrostNoiseTexture::instance().ensure(), "frost noise build");
  toolkit::detach(SoftProofShader::instance().preload(), "soft proof load");
}

void loadUserLibraries() {
  (void)UserLutLibrary::instance().load();
  toolkit::detach(UserLookLibrary::instance().load(), "user look library load");
  (void)LayerStyleLibrary::instance().load();
  (void)UserTextStyleLibrary::instance().load();
  (void)UserContourLibrary::instance().load();
}

void installEffectPainters() {
  EffectPassParts& parts = LayerEffectRenderer::parts();
  installStrokePainters(parts);
  installBevelEmbossPainter(parts);
  // Materials paint the body; their textures and bevel patterns come from the texture cache.
  installMaterialRenderer(parts);
  installReflectionPainter(parts);
}

void installDocumentPaintHooks(toolkit::ProviderContainer& container) {
  // Paint bounds of puppet-warped layers grow by their solved mesh.
  installPuppetDeformedEnvelopeHook();
  // Liquified image layers draw their rasters from the shared liquify cache.
  installLiquifiedImageHook();
  // Image layers draw their decoded pictures from the image-layer cache; their cached
  // effect passes go when a picture changes.
  installImageLayerCacheHook();
  installEffectCacheInvalidation();
  // Layer effects render through their pass plan, body raster, painters and key tags.
  installEffectPasses();
  // Strokes along the edge follow outlines traced from the body's alpha.
  installAlphaContourTracer();
  // Gradient fill layers draw through the gradient-ramp program once it is loaded.
  installGradientRampShaderHook();
  // Strokes, bevels and reflections of layer effects draw through their own painters.
  installEffectPainters();
  // A layer whose mask is being painted draws its effects fresh while the strokes are live.
  installLiveMaskStrokeBypass();
  // Text wraps around the outlines traced from image layers' masked bodies.
  WrapContourCache::setBodyPainter([](toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size) {
    paintMaskedBody(canvas, layer, size);
  });
  // Pages paint glass backdrops, custom blends, dissolves and adjustment layers from snapshots
  // of what lies below; grading reads the LUT and tone-curve textures of their caches.
  installBackdropSnapshots();
  installCustomBlendPainters();
  // Magnifier lenses refract through the liquid-glass program and the lens body cache.
  installMagnifierGlassHooks();
  // "cloud:" material textures load through this container's elements library.
  installCloudMaterialTextures(container);
  // Deformed layers, spatial groups and playing animated layers paint through their painters;
  // animated layers draw their frames from the animated-frame cache.
  installDeformedBodyPainter();
  installSpatialScenePainter();
  installAnimatedPlayback();
  installAnimatedFrameHook();
  installAdjustmentPainters();
  installAdjustmentTextureHooks();
  // Image layers show the live preview of a picture being replaced.
  setLiveImageReplaceHook([](const std::string& layerId) { return LiveImageReplaceCache::instance().renderImage(layerId); });
  // A live preview removed while a frame is painted shows on the next frame.
  setSessionFrameRequester([] {
    if (!toolkit::isPainting()) return;
    QTimer::singleShot(0, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) window->update();
    });
  });
  // Collages draw their decoded slot pictures from the collage slot cache.
  installCollageSlotImageHook();
  // 3D device layers paint their baked models; effect caches know when a displacement map is in.
  render3d::installDevice3DRenderHook();
  installDisplacementReadiness();
  // Generator layers read and bake the recipes of the pixel generators and corner art.
  installGeneratorFamilies();
  // Chart rasters bake again once their installed label font is live.
  installGeneratorFontTerm();
  // Smart objects read their filter and auto-tone entries into those kinds.
  installFilterSmartEntryReaders();
  // Smart objects paint their content rasters, filtered by their smart filters, from the
  // smart-object caches; contents are painted as pages are, without caches or backdrops.
  setSmartObjectContentPainter([](toolkit::Canvas& canvas, const LayerList& layers, toolkit::Size size) {
    SiblingPaintOptions options;
    options.bypassCache = true;
    options.enableBackdrop = false;
    paintLayerSiblings(canvas, layers, size, options);
  });
  installSmartObjectRasterHooks();
}

StartupServices programStartupServices(AppSession& session) {
  StartupServices s;
  s.startBootClock = [] { BootClock::start(); };
  s.ensureBinding = [] { KestruneWidgetsBinding::ensureInitialized(); };
  s.startShowcaseRenderer = [] {
    holdCompareCapturesForFirstFrame();
    toolkit::detach(startShowcaseRendererEarly(), "showcase renderer start");
  };
  s.registerLicences = [] { ThirdPartyLicenses::registerNotices(); };
  s.restoreFallbackData = []() -> QCoro::Task<void> {
    auto restoring = kestrune::restoreFallbackData();
    co_await std::move(restoring);
  };
  s.registerEffectJson = [] {
    registerAllEffectJson();
    Log("startup").info("layer effects: the ten effect decoders are registered");
  };
  s.loadDesignCatalog = [] { return DesignCatalog::ensureLoaded(); };
  s.packageInfo = []() -> QCoro::Task<toolkit::PackageInfo> { co_return toolkit::packageInfo(); };
  s.loadStartupLanguage = [] { return kestrune::loadStartupLanguage(toolkit::preferences()); };
  s.installHooks = [](toolkit::ProviderContainer& container) {
    installBackendContentLocale(container);
    installVellicorMcpTools(container);
    installAnalyticsService();
    installDocumentPaintHooks(container);
    project::setMalformedTransformReporter([c = &container](const project::MalformedTransformError& error, const std::string& stack) {
      if (auto analytics = analyticsOrNullFrom(*c)) {
        analytics->trackError(std::make_exception_ptr(std::runtime_error(error.text())), stack, false);
      }
    });
  };
  s.installErrorHandlers = [](toolkit::ProviderContainer& container) {
    installKestruneErrorHandlers([c = &container] { return analyticsOrNullFrom(*c); });
  };
  s.preloadShaders = [] { preloadShaders(); };
  s.loadUserLibraries = [] { loadUserLibraries(); };
  s.startInstalledFonts = [] {
    toolkit::detach(InstalledFontRegistry::instance().loadAndRegisterAll(), "installed fonts");
  };
  s.startUpdateService = [] { toolkit::detach(startUpdateService(), "update service"); };
  s.warmUpCapabilities = [] { toolkit::detach(DeviceCapabilities::warmUp(), "capability warm-up"); };
  const std::weak_ptr<bool> alive = session.aliveToken();
  toolkit::BinaryMessenger* messenger = session.context().messenger;
  s.warmUpImageFormats = [messenger, alive] {
    if (!sessionLives(alive)) return;
    toolkit::detach(ImageFormatSupport::warmUp(*messenger), "image format warm-up");
  };
  s.checkDataFolder = [] { toolkit::detach(DataFolderCheck::run(), "data folder check"); };
  s.loadWindowState = [] { return WindowStateService::instance().load(); };
  s.restoreFullScreen = [](SavedWindowState saved) {
    return WindowStateService::instance().applyFullScreenRestore(saved);
  };
  s.startTracking = [] { WindowStateService::instance().startTracking(); };
  s.runRoot = [session = &session, alive](toolkit::ProviderContainer&) {
    if (!sessionLives(alive)) throw std::runtime_error("the window went away before the application view could run");
    const AppEntryContext& context = session->context();
    if (!context.mountRoot) return;
    session->setRoot(context.mountRoot(*context.content, context.messenger));
  };
  s.afterNextFrame = [session = &session, alive](std::function<void()> callback) {
    if (!sessionLives(alive)) return;
    QWidget* frame = session->root() ? session->root() : session->context().content;
    toolkit::addPostFrameCallback(frame, std::move(callback));
  };
  return s;
}

QCoro::Task<void> main(StartupServices services, toolkit::ProviderContainer& container) {
  // 1, 2
  services.startBootClock();
  services.ensureBinding();
  // 3, 4: the preferences store is at hand from the start.
  toolkit::KeyValuePreferences& prefs = toolkit::preferences();
  const UiModeAtLaunch uiMode = uiModeAtLaunch(prefs);
  if (uiMode.mode == UiMode::design && services.startShowcaseRenderer) services.startShowcaseRenderer();
  // 5, 6
  services.registerLicences();
  auto restoring = services.restoreFallbackData();
  co_await std::move(restoring);
  // 7: nothing catches around it; a document can only be read after it.
  services.registerEffectJson();
  // 8: the design catalog, the package information and the start-up language together.
  auto catalogLoading = services.loadDesignCatalog();
  auto packageLoading = services.packageInfo();
  auto languageLoading = services.loadStartupLanguage();
  co_await std::move(catalogLoading);
  const toolkit::PackageInfo package = co_await std::move(packageLoading);
  co_await std::move(languageLoading);
  // 9
  if (const std::optional<std::string> mismatch = editionBundleMismatch(package.appName)) {
    throw std::runtime_error(*mismatch);
  }
  // 10: the container's application version is the package's.
  if (!package.version.empty()) {
    if (container.exists(appVersionProvider)) {
      container.notifier(appVersionProvider).setState(package.version);
    } else {
      container.overrideWith(appVersionProvider, [version = package.version](toolkit::Ref&) {
        return std::make_unique<toolkit::StateNotifier<std::string>>(version);
      });
    }
  }
  // 11
  services.installHooks(container);
  services.installErrorHandlers(container);
  // 12, 13 (the user libraries, then the installed fonts) and 14, started.
  if (services.preloadShaders) services.preloadShaders();
  if (services.loadUserLibraries) services.loadUserLibraries();
  if (services.startInstalledFonts) services.startInstalledFonts();
  if (services.startUpdateService) services.startUpdateService();
  // 15-17, started.
  services.warmUpCapabilities();
  services.warmUpImageFormats();
  services.checkDataFolder();
  // 18, 19: the window plug-in is ready once the executable runs this.
  auto loading = services.loadWindowState();
  const SavedWindowState saved = co_await std::move(loading);
  // 20
  const CompactModePreference compact = compactModePreferenceFromName(prefs.getString(kCompactModeKey));
  const std::optional<double> width = saved.size ? std::optional<double>(saved.size->width) : std::nullopt;
  const bool compactNow = resolveCompactAtLaunch(saved.maximized || saved.fullScreen, compact, width);
  // 21
  container.notifier(compactModeProvider).seed(compact, compactNow);
  container.notifier(contentRegionProvider).seed(contentRegionFromName(prefs.getString(kContentRegionKey)));
  UiModeNotifier& uiModes = container.notifier(uiModeProvider);
  uiModes.setState(uiMode.mode);
  if (!uiMode.settled) {
    if (uiMode.mode == UiMode::photo) {
      toolkit::detach(uiModes.set(UiMode::photo, "launch"), "launch UI mode");
    } else {
      toolkit::detach(uiModes.persistProvisional(), "provisional UI mode");
    }
  }
  // 22
  toolkit::WindowManager& window = toolkit::windowManager();
  window.setTitleBarHidden(true);
  window.setMinimumSize({960, 640});
  window.setTitle("Vellicor");
  // From now on the window's title follows the open project.
  ProjectNotifier::setWindowTitleSink([](const std::string& title) { toolkit::windowManager().setTitle(title); });
  // 23, started.
  std::function<QCoro::Task<void>(SavedWindowState)> restoreFullScreen = services.restoreFullScreen;
  std::function<void()> startTracking = services.startTracking;
  auto showing = showAndTrack(std::move(restoreFullScreen), std::move(startTracking), saved);
  toolkit::detach(std::move(showing), "window state");
  // 24
  services.runRoot(container);
  // 25
  scheduleTemplateAssetEviction(container, services.afterNextFrame);
}

}  // namespace kestrune
