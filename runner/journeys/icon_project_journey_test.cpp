// A person with an app-icon project, in the real program under the suite's X server: a project
// whose icon document holds an orange "Background" group and a white "Foreground" glyph is
// opened from the File menu; the phone's home screen in the live 3D view, and a still the MCP
// render tool makes, show the icon's orange where the same project without the groups shows
// none, and the icon renderer is there to ask. An icon whose background holds generator layers
// (a gradient, grain, a soft glow and a swoosh) shows their bakes on the phone, in the icon the
// phone is given and in the MCP still, and saving it again keeps their recipes as they were.
// An icon whose background holds a styled QR code and a barcode shows them on the phone and in
// the MCP still, and the icon the phone is given and the document flattened at 1024 px scan with
// zbarimg to the codes' data.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_recipe.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/mcp/mcp_showcase_tools.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/export/flatten_layers.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/vellicor_app/vellicor_project.h"
#include "runner/journeys/every_kind_icon.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

const QColor kIconOrange(255, 120, 0);

// The stored recipes of the generated icon's layers, by layer id and name, as a family file
// keeps them.
const std::vector<std::pair<std::string, std::string>> kGeneratedRecipes = {
    // A green linear gradient from 0xFF00FF40 to 0xFF00A028 (one hue, two lightnesses).
    {"icon-gradient", R"({"family":"pixel","token":"gradient","params":{"colorA":4278255424,"colorB":4278231080}})"},
    // Grey grain: half of it black, the rest up to 204.
    {"icon-noise", R"({"family":"pixel","token":"noise","seed":7,"params":{"amount":0.8}})"},
    // A magenta glow in the middle of its box.
    {"icon-glow", R"({"family":"art","token":"softGlow","art":{"anchor":"center","radius":0.6,"softness":0.3},"style":{"ramp":[4294902015]}})"},
    // Three bold blue curves.
    {"icon-swoosh", R"({"family":"art","token":"swoosh","seed":5,"art":{"lineCount":3,"thickness":0.12,"spread":0.6},"style":{"ramp":[4278206719]}})"},
};
const QColor kGradientGreen(0, 208, 52);
const QColor kGlowMagenta(255, 0, 255);
const QColor kSwooshBlue(0, 64, 255);

// The orange icon with a generator layer in each quarter of its background: the gradient at
// the top left, the grain at the top right, the glow at the bottom left and the swoosh at the
// bottom right; a small white glyph in the middle.
kestrune::EditorDocumentState generatedIconDocument() {
  kestrune::EditorDocumentState document;
  document.name = "Generated Icon";
  document.canvasSize = {1024, 1024};
  const kestrune::Rect quarters[] = {{0, 0, 512, 512}, {512, 0, 1024, 512}, {0, 512, 512, 1024}, {512, 512, 1024, 1024}};
  std::vector<kestrune::EditorLayerPtr> background{iconRectangle("icon-bg-fill", {0, 0, 1024, 1024}, 0xFFFF7800)};
  for (std::size_t i = 0; i < kGeneratedRecipes.size(); ++i) {
    background.push_back(iconGenerator(kGeneratedRecipes[i].first, quarters[i], kGeneratedRecipes[i].second));
  }
  document.layers =
      kestrune::LayerList({iconGroup("icon-bg", "Background", std::move(background)),
                           iconGroup("icon-fg", "Foreground", {iconRectangle("icon-glyph", {480, 480, 544, 544}, 0xFFFFFFFF)})});
  return document;
}

// The middle half of `rect`, where the device stands.
QRect middleOf(const QRect& rect) {
  return QRect(rect.x() + rect.width() / 4, rect.y() + rect.height() / 4, rect.width() / 2, rect.height() / 2);
}

double orangeOfLiveView(const JourneyApp& app) {
  QWidget* texture = app.find("showcase-texture");
  if (!texture) return 0;
  return shareOfHue(app.grabWindow(), middleOf(app.rectInWindow(texture)), kIconOrange, 12);
}

// The orange share of the middle of the still the MCP render tool makes now, none when it made
// none.
std::optional<double> orangeOfMcpStill(JourneyApp& app, const std::string& picture) {
  const std::optional<QImage> still = mcpStill(app, picture);
  if (!still) return std::nullopt;
  return shareOfHue(*still, middleOf(still->rect()), kIconOrange, 12);
}

TEST(Journeys, APersonOpensAnIconProjectAndSeesTheIconOnThePhone) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with an icon project");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("make two projects of one showcase: the icon document without its groups and with them");
  const fs::path blank = app.workFolder() / "Blank Icon.vellicor";
  const fs::path orange = app.workFolder() / "Orange Icon.vellicor";
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(blank, orangeIconDocument(false), showcase, app.workFolder() / "media-blank"),
                         "the project without groups is saved"));
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(orange, orangeIconDocument(true), showcase, app.workFolder() / "media-orange"),
                         "the project with groups is saved"));

  toolkit::testing::CapturedLog log;
  step("open the project without groups from the File menu: the phone shows no orange");
  ASSERT_TRUE(openFromFileMenu(app, blank));
  ASSERT_TRUE(homeScreenSettled(app));
  const double blankShare = orangeOfLiveView(app);
  app.savePicture("icon_journey_blank.png");
  std::cout << "  orange covers " << blankShare * 100 << " % of the live view's middle without the groups\n";

  step("open the icon project from the File menu: the phone's home screen shows the orange icon");
  ASSERT_TRUE(openFromFileMenu(app, orange));
  double orangeShare = 0;
  ASSERT_TRUE(step.waitFor(
      [&] {
        orangeShare = orangeOfLiveView(app);
        return orangeShare > blankShare + 0.0005;
      },
      60s, "the live view's middle shows more orange than without the groups",
      [&] { return "orange covered " + std::to_string(orangeShare * 100) + " %"; }));
  app.savePicture("icon_journey_orange.png");
  std::cout << "  orange covers " << orangeShare * 100 << " % of the live view's middle with the icon\n";
  EXPECT_FALSE(log.contains("no app icon renderer"));

  step("the MCP render tool's still shows the icon too");
  const std::optional<double> stillShare = orangeOfMcpStill(app, "icon_journey_mcp_still.png");
  ASSERT_TRUE(step.holds(stillShare.has_value(), "the render tool makes a still"));
  std::cout << "  orange covers " << *stillShare * 100 << " % of the still's middle\n";
  EXPECT_TRUE(step.holds(*stillShare > 0.0005, "the still's middle shows the icon's orange"));
  EXPECT_FALSE(log.contains("no app icon renderer"));
}

// The recipes of the generator layers of a saved project's family document: one line a layer,
// its name, a tab and its recipe's JSON.
constexpr const char* kReadRecipes = R"(
import io, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as outer:
    family = zipfile.ZipFile(io.BytesIO(outer.read('project.kestrune')))
def walk(value):
    if isinstance(value, dict):
        if isinstance(value.get('recipe'), dict) and 'name' in value:
            print(value['name'] + '\t' + json.dumps(value['recipe'], separators=(',', ':')))
        for v in value.values():
            walk(v)
    elif isinstance(value, list):
        for v in value:
            walk(v)
walk(json.loads(family.read('manifest.json')))
)";

std::string colourText(QColor c) {
  return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ", " +
         std::to_string(c.alpha()) + ")";
}

bool near(QColor c, int r, int g, int b, int tolerance) {
  return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
         std::abs(c.blue() - b) <= tolerance && c.alpha() == 255;
}

// The grain of the top-right quarter: every pixel grey, about half of them black and a good
// share bright; what is wrong, empty when it holds.
std::string grainProblem(const QImage& icon) {
  const QRect patch(640, 128, 256, 256);
  long long black = 0, bright = 0, coloured = 0;
  for (int y = patch.top(); y <= patch.bottom(); ++y) {
    for (int x = patch.left(); x <= patch.right(); ++x) {
      const QColor c = icon.pixelColor(x, y);
      if (std::abs(c.red() - c.green()) > 3 || std::abs(c.green() - c.blue()) > 3) ++coloured;
      if (std::max({c.red(), c.green(), c.blue()}) < 10) ++black;
      if (c.red() > 100) ++bright;
    }
  }
  const double all = double(patch.width()) * patch.height();
  const std::string counts = "coloured " + std::to_string(coloured) + ", black " + std::to_string(black / all) +
                             ", bright " + std::to_string(bright / all);
  if (coloured > all * 0.001 || black / all < 0.35 || black / all > 0.65 || bright / all < 0.15) return counts;
  return {};
}

// Two colours an icon is told by on the phone, and how near in hue a pixel must be to count.
struct Markers {
  std::string firstName, secondName;
  QColor first, second;
  int hueTolerance = 12;
  // The least gain in each colour's share over the orange icon's that shows the icon.
  double firstGain = 0.0005, secondGain = 0.0005;
};

// The markers' shares of the middle of a picture of the phone.
struct MarkerShares {
  double first = 0, second = 0;
  std::string text(const Markers& m) const {
    return m.firstName + " " + std::to_string(first * 100) + " %, " + m.secondName + " " +
           std::to_string(second * 100) + " %";
  }
  bool gainedOver(const MarkerShares& before, const Markers& m) const {
    return first > before.first + m.firstGain && second > before.second + m.secondGain;
  }
};

MarkerShares markerShares(const QImage& image, const Markers& m, std::optional<QRect> area = std::nullopt) {
  const QRect middle = middleOf(area.value_or(image.rect()));
  return {shareOfHue(image, middle, m.first, m.hueTolerance), shareOfHue(image, middle, m.second, m.hueTolerance)};
}

MarkerShares liveMarkerShares(const JourneyApp& app, const Markers& m) {
  QWidget* texture = app.find("showcase-texture");
  return texture ? markerShares(app.grabWindow(), m, app.rectInWindow(texture)) : MarkerShares{};
}

// The markers' shares with the orange icon's project open: in the live view and in the MCP
// still.
struct OrangeShares {
  MarkerShares live, still;
};

// Opens the orange project from the File menu and measures the markers there; the window's
// picture and the still are kept as `<name>_plain.png` and `<name>_plain_mcp_still.png`.
::testing::AssertionResult openTheOrangeIcon(JourneyApp& app, const fs::path& plain, const Markers& m,
                                             const std::string& name, OrangeShares& out) {
  if (auto opened = openFromFileMenu(app, plain); !opened) return opened;
  if (auto settled = homeScreenSettled(app); !settled) return settled;
  out.live = liveMarkerShares(app, m);
  app.savePicture(name + "_plain.png");
  std::cout << "  with the orange icon the live view's middle has " << out.live.text(m) << "\n";
  const std::optional<QImage> still = mcpStill(app, name + "_plain_mcp_still.png");
  if (!still) return app.steps().failed("the render tool makes a still of the orange icon");
  out.still = markerShares(*still, m);
  return ::testing::AssertionSuccess();
}

// Opens `project` from the File menu and waits until the live view's middle shows more of both
// markers than with the orange icon; the window's picture is kept as `picture`.
::testing::AssertionResult openAndSeeTheMarkers(JourneyApp& app, const fs::path& project, const Markers& m,
                                                const OrangeShares& before, const std::string& picture) {
  if (auto opened = openFromFileMenu(app, project); !opened) return opened;
  MarkerShares after;
  auto shown = app.steps().waitFor(
      [&] {
        after = liveMarkerShares(app, m);
        return after.gainedOver(before.live, m);
      },
      60s, "the live view's middle shows more " + m.firstName + " and " + m.secondName + " than with the orange icon",
      [&] { return after.text(m); });
  if (!shown) return shown;
  app.savePicture(picture);
  std::cout << "  with it open the live view's middle has " << after.text(m) << "\n";
  return ::testing::AssertionSuccess();
}

// The MCP still made now, kept as `picture`, shows more of both markers than the orange icon's.
::testing::AssertionResult stillShowsTheMarkers(JourneyApp& app, const Markers& m, const OrangeShares& before,
                                                const std::string& picture) {
  const std::optional<QImage> still = mcpStill(app, picture);
  if (!still) return app.steps().failed("the render tool makes a still");
  const MarkerShares inStill = markerShares(*still, m);
  std::cout << "  the still's middle has " << inStill.text(m) << " (" << before.still.text(m)
            << " with the orange icon)\n";
  return app.steps().holds(inStill.gainedOver(before.still, m), "the still shows more " + m.firstName + " and " +
                                                                     m.secondName + " than the orange icon's");
}

TEST(Journeys, APersonOpensAnIconWithGeneratedLayersAndSeesTheirBakesOnThePhone) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with an icon of generated layers");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("make two projects of one showcase: the orange icon and the icon with generated layers");
  const fs::path plain = app.workFolder() / "Orange Icon.vellicor";
  const fs::path generated = app.workFolder() / "Generated Icon.vellicor";
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(plain, orangeIconDocument(true), showcase, app.workFolder() / "media-plain"),
                         "the orange project is saved"));
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(generated, generatedIconDocument(), showcase,
                                         app.workFolder() / "media-generated"),
                         "the generated project is saved"));

  toolkit::testing::CapturedLog log;
  const Markers markers{"green", "magenta", kGradientGreen, kGlowMagenta};
  OrangeShares before;
  step("open the orange project from the File menu");
  ASSERT_TRUE(openTheOrangeIcon(app, plain, markers, "generator_journey", before));

  // The icon is small and out of focus on the phone, beside neighbours of their own colours: the
  // large gradient and glow show there, the thin curves and the grey grain are checked in the
  // icon the phone is given.
  step("open the generated project: the phone shows the gradient's green and the glow's magenta");
  ASSERT_TRUE(openAndSeeTheMarkers(app, generated, markers, before, "generator_journey_generated.png"));
  EXPECT_FALSE(log.contains("no app icon renderer"));
  EXPECT_FALSE(log.contains("bake failed"));

  step("the icon the phone is given holds each bake in its quarter");
  const std::optional<QImage> icon = iconForThePhone(app, 1024);
  ASSERT_TRUE(step.holds(icon.has_value() && icon->width() == 1024 && icon->height() == 1024,
                         "the icon renderer gives a 1024 x 1024 icon"));
  icon->save(QString::fromStdString((picturesFolder() / "generator_journey_icon.png").string()));
  // The gradient holds colorA left of a tenth of its box and colorB right of nine tenths.
  const QColor left = icon->pixelColor(40, 256), right = icon->pixelColor(480, 256), middle = icon->pixelColor(256, 256);
  EXPECT_TRUE(step.holds(near(left, 0, 255, 64, 8), "the gradient starts in its first colour: " + colourText(left)));
  EXPECT_TRUE(step.holds(near(right, 0, 160, 40, 8), "the gradient ends in its second colour: " + colourText(right)));
  EXPECT_TRUE(step.holds(near(middle, 0, 208, 52, 8), "the gradient's middle is halfway: " + colourText(middle)));
  const std::string grain = grainProblem(*icon);
  EXPECT_TRUE(step.holds(grain.empty(), "the top right is grey grain: " + grain));
  const QColor glow = icon->pixelColor(256, 768);
  EXPECT_TRUE(step.holds(near(glow, 255, 0, 255, 8), "the glow's middle is magenta: " + colourText(glow)));
  const QRect swooshQuarter(512, 512, 512, 512);
  const double blue = shareOfHue(*icon, swooshQuarter, kSwooshBlue, 12);
  const double orangeLeft = shareOfHue(*icon, swooshQuarter, kIconOrange, 12);
  EXPECT_TRUE(step.holds(blue > 0.1 && orangeLeft > 0.2,
                         "the swoosh's curves lie over the orange: blue " + std::to_string(blue) + ", orange " +
                             std::to_string(orangeLeft)));

  step("the MCP render tool's still shows the gradient and the glow too");
  EXPECT_TRUE(stillShowsTheMarkers(app, markers, before, "generator_journey_mcp_still.png"));

  step("save it again from the File menu: every recipe is kept as it was");
  const fs::path again = app.workFolder() / "Generated Icon Again.vellicor";
  app.dialogs().enqueuePath(again);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  ASSERT_TRUE(step.waitFor([&] { return fs::exists(again) && !app.state().read(kestrune::projectProvider).isDirty; },
                           30s, "the project is saved again"));
  const Ran read = runTool("python3", {"-c", kReadRecipes, QString::fromStdString(again.string())});
  ASSERT_TRUE(step.holds(read.code == 0, "Python reads the saved recipes: " + read.out.left(400).toStdString()));
  std::vector<std::pair<std::string, std::string>> saved;
  for (const QString& line : read.out.split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split('\t');
    if (parts.size() == 2) {
      saved.emplace_back(parts[0].toStdString(),
                         nlohmann::ordered_json::parse(parts[1].toStdString()).dump());
    }
  }
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [id, recipe] : kGeneratedRecipes) expected.emplace_back(id, nlohmann::ordered_json::parse(recipe).dump());
  EXPECT_TRUE(step.holds(saved == expected, "the saved recipes are the ones opened: " + read.out.toStdString()));
}

// The code icon: a QR code in navy on yellow over the top of the orange background and an
// EAN-13 barcode in black on pink under it; a small white glyph in the top left corner.
constexpr const char* kQrData = "https://example.com/icon?journey=codes";
const std::vector<std::pair<std::string, std::string>> kCodeRecipes = {
    {"icon-qr",
     R"({"family":"code","token":"qr","symbol":{"data":"https://example.com/icon?journey=codes","ecc":"q",)"
     R"("moduleShape":"rounded","finderFrame":"rounded","finderBall":"circle"},)"
     R"("style":{"fg":{"type":"solid","color":4279246912},"bg":{"type":"solid","color":4294959104}}})"},
    {"icon-barcode", R"({"family":"code","token":"barcode","style":{"bg":{"type":"solid","color":4294930110}}})"},
};
const QColor kQrYellow(255, 224, 0);
const QColor kBarcodePink(255, 110, 190);

kestrune::EditorDocumentState codeIconDocument() {
  kestrune::EditorDocumentState document;
  document.name = "Code Icon";
  document.canvasSize = {1024, 1024};
  document.layers = kestrune::LayerList(
      {iconGroup("icon-bg", "Background",
             {iconRectangle("icon-bg-fill", {0, 0, 1024, 1024}, 0xFFFF7800),
              iconGenerator(kCodeRecipes[0].first, {287, 90, 737, 540}, kCodeRecipes[0].second),
              iconGenerator(kCodeRecipes[1].first, {237, 640, 787, 840}, kCodeRecipes[1].second)}),
       iconGroup("icon-fg", "Foreground", {iconRectangle("icon-glyph", {150, 150, 230, 230}, 0xFFFFFFFF)})});
  return document;
}

// The lines zbarimg reads from the picture kept in the pictures folder as `name`; empty when it
// reads nothing.
QStringList zbarLines(const QImage& picture, const std::string& name) {
  const fs::path png = picturesFolder() / name;
  if (!picture.save(QString::fromStdString(png.string()))) return {};
  const Ran read = runTool("zbarimg", {"--quiet", "--raw", QString::fromStdString(png.string())});
  if (read.code != 0) return {};
  return read.out.split('\n', Qt::SkipEmptyParts);
}

TEST(Journeys, APersonOpensAnIconWithACodeAndABarcodeAndTheyScan) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with an icon of a QR code and a barcode");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("make two projects of one showcase: the orange icon and the icon with the codes");
  const fs::path plain = app.workFolder() / "Orange Icon.vellicor";
  const fs::path coded = app.workFolder() / "Code Icon.vellicor";
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(plain, orangeIconDocument(true), showcase, app.workFolder() / "media-plain"),
                         "the orange project is saved"));
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(coded, codeIconDocument(), showcase, app.workFolder() / "media-coded"),
                         "the code project is saved"));

  toolkit::testing::CapturedLog log;
  // The barcode's strip is thin on the phone: a smaller gain of its pink shows it.
  const Markers markers{"yellow", "pink", kQrYellow, kBarcodePink, 10, 0.0005, 0.0002};
  OrangeShares before;
  step("open the orange project from the File menu");
  ASSERT_TRUE(openTheOrangeIcon(app, plain, markers, "code_journey", before));

  step("open the code project: the phone shows the QR code's yellow and the barcode's pink");
  ASSERT_TRUE(openAndSeeTheMarkers(app, coded, markers, before, "code_journey_live.png"));
  EXPECT_FALSE(log.contains("no app icon renderer"));
  EXPECT_FALSE(log.contains("bake failed"));

  step("the icon the phone is given scans to the QR code's data and the barcode's digits");
  const std::optional<QImage> icon = iconForThePhone(app, 1024);
  ASSERT_TRUE(step.holds(icon.has_value() && icon->width() == 1024 && icon->height() == 1024,
                         "the icon renderer gives a 1024 x 1024 icon"));
  const QStringList onThePhone = zbarLines(*icon, "code_journey_icon.png");
  EXPECT_TRUE(step.holds(onThePhone.contains(kQrData) && onThePhone.contains("5901234123457"),
                         "zbarimg reads both codes in the phone's icon: " + onThePhone.join(" | ").toStdString()));

  step("the MCP render tool's still shows the codes too");
  EXPECT_TRUE(stillShowsTheMarkers(app, markers, before, "code_journey_mcp_still.png"));

  step("the open document flattened at 1024 px scans with zbarimg to the QR code's data");
  const kestrune::EditorDocumentState document = app.state().read(kestrune::editorDocumentProvider);
  const toolkit::Image flat = toolkit::testing::await(kestrune::flattenLayers(document, {}, 1.0, toolkit::Size(1024, 1024)));
  ASSERT_TRUE(step.holds(flat.width() == 1024 && flat.height() == 1024, "the document flattens to 1024 x 1024"));
  const std::vector<std::uint8_t> bytes = flat.straightBytes();
  const QImage flattened =
      QImage(bytes.data(), flat.width(), flat.height(), flat.width() * 4, QImage::Format_RGBA8888).copy();
  const QStringList inTheDocument = zbarLines(flattened, "code_journey_flattened.png");
  EXPECT_TRUE(step.holds(inTheDocument.contains(kQrData) && inTheDocument.contains("5901234123457"),
                         "zbarimg reads both codes in the flattened document: " +
                             inTheDocument.join(" | ").toStdString()));
  EXPECT_FALSE(log.contains("bake failed"));
}

}  // namespace
