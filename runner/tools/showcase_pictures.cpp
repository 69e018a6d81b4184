// Renders the preview picture of every showcase template and the thumbnail of every look
// with the real engine and the shipped assets, as small JPEG files:
//   showcase_pictures OUTPUT_FOLDER
// writes OUTPUT_FOLDER/templates/<id>.jpg and OUTPUT_FOLDER/looks/<id>.jpg (one picture alone
// with "template ID" or "look ID" after the folder). Needs a display (an X server such as
// Xvfb). The pictures are committed under assets/appicon_showcase/.
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/online/account/parse_client.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/textures/texture_registrar.h"

#include <QCoro/QCoroTask>

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// Template previews are 16:9, look thumbnails 4:3, as the inspector's tiles show them.
constexpr int kTemplateWidth = 320;
constexpr int kTemplateHeight = 180;
constexpr int kLookWidth = 240;
constexpr int kLookHeight = 180;
// Passed to QImage::save, where quality runs from 0 to 100.
constexpr int kQuality = 80;
// Where in the move the picture is taken, as a share of its length.
constexpr double kAt = 0.0;

// A stand-in home screen: a vertical gradient with rows of rounded app tiles, and an icon.
toolkit::Image stockScreen(int width, int height) {
  // This format stores plain red, green, blue and alpha bytes without premultiplying, as
  // fromStraight is given them below. Four bytes a pixel also leave no padding at the end of a
  // row.
  QImage image(width, height, QImage::Format_RGBA8888);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(58, 96, 214));
  sky.setColorAt(1, QColor(168, 72, 196));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // Sizes follow the width. At 360 by 780 a tile is 60 wide, columns start at 36 and step by 78,
  // so the fourth ends at 330, inside the picture. At 128 by 128 a tile is 21 and the fifth row
  // starts near 141, below the edge, where the painter clips it.
  const int tile = width / 6;
  const QColor colours[] = {QColor(255, 196, 64), QColor(84, 214, 140), QColor(255, 255, 255, 210), QColor(255, 112, 96)};
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 4; ++col) {
      // Adding row and column moves the colours on by one in each row, so neighbouring tiles
      // differ.
      p.setBrush(colours[(row + col) % 4]);
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(tile * 0.6 + col * tile * 1.3, height * 0.12 + row * tile * 1.5, tile, tile), tile / 4.0,
                        tile / 4.0);
    }
  }
  // The painter is ended before the pixels are read, so that all drawing has reached the image.
  p.end();
  return toolkit::Image::fromStraight(width, height, image.constBits());
}

// What one picture needs from the engine. Members are destroyed in reverse order, so the driver,
// which is built with a reference to the renderer, is let go before it.
struct Scene {
  std::unique_ptr<ShowcaseRenderer> renderer;
  ShowcaseAssetCatalog catalog;
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcaseSceneDriver> driver;
};

// The still of `timeline` halfway through, written as a JPEG.
bool writePicture(Scene& scene, const ShowcaseTimeline& timeline, const fs::path& file, toolkit::Size size) {
  const std::string deviceId = timeline.settings.deviceId;
  // The lookup gives a null pointer for an id without a row, and the picture then counts as
  // failed.
  const ShowcaseCatalogEntry* entry = scene.catalog[deviceId];
  if (!entry) {
    std::fprintf(stderr, "no catalog row for %s\n", deviceId.c_str());
    return false;
  }
  const ShowcaseStage stage = showcaseStageInCatalog(scene.catalog, *entry, timeline.settings.iconPlacement);
  ShowcaseExporter exporter(scene.driver, *scene.renderer);
  // The exporter writes a PNG, so a temporary one is put beside the target: looks/a.jpg goes
  // through looks/a.png.
  const fs::path png = file.parent_path() / (file.stem().string() + ".png");
  try {
    // The time is in milliseconds and scales with kAt. With kAt at 0.0, a move of 4000 ms is taken
    // at 0, its first instant. waitFor blocks until the export ends and rethrows its exception,
    // which becomes a message and a false result.
    QCoro::waitFor(exporter.exportFrameAtSize(timeline, stage, double(timeline.settings.durationMs) * kAt, png.string(), size, true));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", file.string().c_str(), e.what());
    return false;
  }
  // QImage loads the whole file in its constructor, so the PNG can be removed before the JPEG is
  // saved. A file that could not be read gives a null image, caught below.
  QImage image(QString::fromStdString(png.string()));
  fs::remove(png);
  if (image.isNull() || !image.save(QString::fromStdString(file.string()), "JPEG", kQuality)) {
    std::fprintf(stderr, "%s could not be written\n", file.string().c_str());
    return false;
  }
  // The path goes to standard output, which renderAll reads from the child and passes on.
  std::printf("%s\n", file.string().c_str());
  return true;
}

// Makes the timeline that looks and templates are both applied to, with the device at its rest
// pose on the catalog's floor and at the scale templates use for that device.
ShowcaseTimeline starterFor(const Scene& scene, const std::string& deviceId) {
  const ShowcaseCatalogEntry* entry = scene.catalog[deviceId];
  const ShowcasePoseKey rest = showcaseRestPose(entry, showcaseFloorYOf(scene.catalog));
  return showcaseStarterTimeline(1, deviceId, rest, showcaseTemplateDeviceScale(scene.catalog, deviceId));
}

}  // namespace

// Renders every picture, each in a process of its own (tried up to three times), so that
// one picture's engine state never reaches the next.
int renderAll(const QString& self, const fs::path& outFolder) {
  fs::create_directories(outFolder / "templates");
  fs::create_directories(outFolder / "looks");
  std::vector<std::pair<QString, std::string>> jobs;
  // The words "look" and "template" become the child's second argument and must match what main
  // compares kind with.
  for (const ShowcaseLook& look : showcaseLooks()) jobs.emplace_back("look", look.id);
  for (const ShowcaseTemplate& tpl : showcaseTemplateLibrary()) jobs.emplace_back("template", tpl.id);
  int failures = 0;
  for (const auto& [kind, id] : jobs) {
    bool done = false;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
      QProcess child;
      // Errors go straight to this process's error stream, while standard output stays readable
      // for the copy below.
      child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      // Three arguments make argc 4 in the child, which takes the single-picture path in main and
      // so does not start children of its own.
      child.start(self, {QString::fromStdString(outFolder.string()), kind, QString::fromStdString(id)});
      // An attempt succeeds only if the child ends within two minutes, without a crash and with
      // code 0. The wait comes first because the exit status means nothing before the end. A child
      // still running is killed when its QProcess is destroyed at the end of the attempt.
      done = child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
      std::fputs(child.readAllStandardOutput().constData(), stdout);
    }
    if (!done) {
      std::fprintf(stderr, "%s %s: no picture\n", kind.toUtf8().constData(), id.c_str());
      // A picture that failed three times is counted and the remaining jobs still run; the count
      // decides the exit code.
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: showcase_pictures OUTPUT_FOLDER [template|look ID]\n");
    return 2;
  }
  const fs::path outFolder = argv[1];
  // Branches off before the engine is set up, so the parent process only starts children and
  // renders nothing itself.
  if (argc == 2) return renderAll(QCoreApplication::applicationFilePath(), outFolder);
  const std::string kind = argv[2];
  const std::string onlyId = argv[3];
  fs::create_directories(outFolder / "templates");
  fs::create_directories(outFolder / "looks");
  // Built-in models are copied into a data folder of their own, removed at the end.
  const fs::path data = fs::temp_directory_path() / ("showcase_pictures-" + std::to_string(QCoreApplication::applicationPid()));
  // Set before anything below asks for the data directory. The process id in the folder's name
  // keeps the children's data apart.
  toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(data));
  AppDataDirectory::resetForTesting();

  viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
  // The two ends of one in-process channel: the plugin is registered on the platform side and the
  // view code sends through the app side. Both ends are locals of main, so they outlive the scene
  // declared after them.
  auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
  toolkit::TextureRegistrar textures;
  toolkit::PluginRegistrar registrar("corvane_view_plugin", *platformSide, textures);
  CorvaneViewPluginCApiRegisterWithRegistrar(registrar.ref());
  viewer::CorvaneViewPlugin::setMessenger(appSide.get());

  Scene scene;
  scene.renderer = std::make_unique<ShowcaseRenderer>(std::make_unique<CorvaneShowcaseBackend>());
  // Stops before any scene is built when the renderer cannot run. The exit code of 1 makes
  // renderAll try again, up to its limit of three.
  if (!std::holds_alternative<ShowcaseAvailable>(QCoro::waitFor(scene.renderer->probe()))) {
    std::fprintf(stderr, "the 3D renderer is not available\n");
    return 1;
  }
  scene.catalog = QCoro::waitFor(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
  scene.store = std::make_shared<ShowcaseAssetStore>(
      scene.catalog, std::make_shared<ParseShowcaseRemoteRows>(std::make_shared<ParseClient>()));
  scene.driver = std::make_shared<ShowcaseSceneDriver>(
      [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
         toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
        co_return ShowcaseScreenImages{stockScreen(128, 128), stockScreen(360, 780)};
      },
      scene.catalog, [s = scene.store](std::string id) { return s->ensure(std::move(id)); }, nullptr,
      *scene.renderer);

  scene.driver->setIcon(stockScreen(128, 128));
  // The device screens show a stand-in home screen.
  for (ShowcaseScreenSlot slot : {ShowcaseScreenSlot::main, ShowcaseScreenSlot::outer}) {
    QCoro::waitFor(scene.renderer->setScreenTexture(stockScreen(360, 780), std::nullopt, slot, std::nullopt));
  }
  int failures = 0;
  for (const ShowcaseLook& look : showcaseLooks()) {
    // Both loops run in each process, but the test on kind and id lets through just the picture
    // asked for.
    if (kind != "look" || look.id != onlyId) continue;
    ShowcaseTimeline lit = starterFor(scene, "phone_island");
    // A look changes the settings alone; the motion stays that of the starter timeline.
    lit = lit.withSettings(showcaseApplyLook(lit.settings, look));
    if (!writePicture(scene, lit, outFolder / "looks" / (look.id + ".jpg"), toolkit::Size(kLookWidth, kLookHeight)))
      ++failures;
  }
  for (const ShowcaseTemplate& tpl : showcaseTemplateLibrary()) {
    if (kind != "template" || tpl.id != onlyId) continue;
    // A device named by the template wins. Without one, a foldable template gets "phone_duo" and
    // the others get "phone_island".
    const std::string deviceId = tpl.deviceId.value_or(tpl.foldable ? "phone_duo" : "phone_island");
    const ShowcaseCatalogEntry* entry = scene.catalog[deviceId];
    ShowcaseTimeline applied =
        showcaseApplyTemplate(starterFor(scene, deviceId), tpl, showcaseRestPose(entry, showcaseFloorYOf(scene.catalog)),
                              showcaseTemplateDeviceScale(scene.catalog, deviceId));
    // The settings are copied, changed and put back through withSettings, which returns a new
    // timeline. The wide aspect matches the 320 by 180 output, whatever the template had set.
    ShowcaseSettings wide = applied.settings;
    wide.aspect = ShowcaseAspect::landscape16x9;
    applied = applied.withSettings(wide);
    if (!writePicture(scene, applied, outFolder / "templates" / (tpl.id + ".jpg"),
                      toolkit::Size(kTemplateWidth, kTemplateHeight)))
      ++failures;
  }
  // The driver works on the renderer, so it is disposed first, and the data folder is removed once
  // both are finished with.
  scene.driver->dispose();
  QCoro::waitFor(scene.renderer->disposeNow());
  std::error_code ignored;
  fs::remove_all(data, ignored);
  return failures == 0 ? 0 : 1;
}
