// A person with an app-icon project, in the real program under the suite's X server: a project
// whose icon document holds an orange "Background" group and a white "Foreground" glyph is
// opened from the File menu; the phone's home screen in the live 3D view, and a still the MCP
// render tool makes, show the icon's orange where the same project without the groups shows
// none, and the icon renderer is there to ask.
#include <gtest/gtest.h>

#include <QImage>
#include <QThread>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/fill_style.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/services/mcp/mcp_showcase_tools.h"
#include "app/services/mcp/mcp_vellicor_tools.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/vellicor_app/vellicor_project.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

const QColor kIconOrange(255, 120, 0);

struct CancelledDialogs final : kestrune::VellicorFileDialogs {
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

kestrune::EditorLayerPtr rectangle(const std::string& id, kestrune::Rect box, std::uint32_t argb) {
  kestrune::LayerCommon common;
  common.id = id;
  common.name = id;
  common.bounds = box;
  return std::make_shared<kestrune::ShapeLayer>(common, kestrune::ShapeType::rectangle, kestrune::solidFill(argb));
}

kestrune::EditorLayerPtr group(const std::string& id, const std::string& name, kestrune::EditorLayerPtr child) {
  kestrune::LayerCommon common;
  common.id = id;
  common.name = name;
  kestrune::GroupFields fields;
  fields.children = kestrune::LayerList({std::move(child)});
  return std::make_shared<kestrune::GroupLayer>(common, fields);
}

// A 1024 x 1024 icon document: with the groups, an orange background and a white square glyph;
// without them, nothing.
kestrune::EditorDocumentState iconDocument(bool withGroups) {
  kestrune::EditorDocumentState document;
  document.name = withGroups ? "Orange Icon" : "Blank Icon";
  document.canvasSize = {1024, 1024};
  if (withGroups) {
    document.layers = kestrune::LayerList(
        {group("icon-bg", "Background", rectangle("icon-bg-fill", {0, 0, 1024, 1024}, 0xFFFF7800)),
         group("icon-fg", "Foreground", rectangle("icon-glyph", {352, 352, 672, 672}, 0xFFFFFFFF))});
  }
  return document;
}

// Saves the document as a project with the program's showcase on a plain grey backdrop, made by
// a project of its own beside the program's.
bool saveIconProject(const fs::path& path, bool withGroups, kestrune::ShowcaseTimeline showcase,
                     const fs::path& media) {
  showcase.backdrop = {{0, kestrune::ShowcaseBackdropKey{0xFF707070}, kestrune::ShowcaseEasing::ease()}};
  showcase.settings.seedBackdrop = std::nullopt;
  toolkit::ProviderContainer container;
  kestrune::VellicorProject::Options options;
  options.dialogs = std::make_shared<CancelledDialogs>();
  options.mediaDir = [dir = media]() -> QCoro::Task<fs::path> { co_return fs::path(dir); };
  kestrune::VellicorProject maker(container, std::move(options));
  const std::string id = container.notifier(kestrune::documentSessionManagerProvider)
                             .openSession(iconDocument(withGroups), std::nullopt, true);
  auto& studio = container.notifier(kestrune::appIconStudioProvider);
  studio.start(kestrune::AppIconBorder::defaults(), kestrune::AppIconMaskKind::squircle, id);
  studio.setShowcase(showcase);
  return toolkit::testing::await(maker.saveTo(path.string()));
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

// Opens the project from the File menu and waits until the live view shows it.
::testing::AssertionResult openFromFileMenu(JourneyApp& app, const fs::path& project) {
  app.dialogs().enqueuePath(project);
  if (auto chosen = app.chooseMenu({"File", "Open…"}); !chosen) return chosen;
  return app.steps().waitFor(
      [&] {
        return app.state().read(kestrune::projectProvider).filePath == project.string() && liveViewReady(app);
      },
      60s, project.filename().string() + " is open and the live view is ready");
}

// The orange share of the whole still the MCP render tool makes now, none when it made none.
std::optional<double> orangeOfMcpStill(JourneyApp& app, const std::string& picture) {
  kestrune::mcp::McpVellicorHost host = kestrune::vellicorMcpHost(app.state());
  const kestrune::mcp::McpJson answer = toolkit::testing::await(
      kestrune::mcp::mcpShowcaseRender(host.showcase, kestrune::mcp::makeMcpArgs({{"format", "png"}})));
  if (answer.value("isError", false) || !answer.contains("content")) {
    std::cout << "  the render tool answered " << answer.dump().substr(0, 400) << "\n";
    return std::nullopt;
  }
  for (const auto& part : answer["content"]) {
    if (part.value("type", "") != "text") continue;
    const auto body = kestrune::mcp::McpJson::parse(part.value("text", "{}"));
    const QImage still(QString::fromStdString(body.value("path", "")));
    if (still.isNull()) return std::nullopt;
    still.save(QString::fromStdString((picturesFolder() / picture).string()));
    return shareOfHue(still, middleOf(still.rect()), kIconOrange, 12);
  }
  return std::nullopt;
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
  ASSERT_TRUE(step.holds(saveIconProject(blank, false, showcase, app.workFolder() / "media-blank"),
                         "the project without groups is saved"));
  ASSERT_TRUE(step.holds(saveIconProject(orange, true, showcase, app.workFolder() / "media-orange"),
                         "the project with groups is saved"));

  toolkit::testing::CapturedLog log;
  step("open the project without groups from the File menu: the phone shows no orange");
  ASSERT_TRUE(openFromFileMenu(app, blank));
  QThread::msleep(1500);  // the home screen's texture lands after the scene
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

}  // namespace
