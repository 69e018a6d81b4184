// A person's new projects, in the real program under the suite's X server: the program starts
// on a new project whose icon the studio designed at random; two more new projects made and
// saved through the MCP project tools hold different icon documents, each with its Background
// and Foreground groups when read back from their files; and the still the MCP render tool makes
// shows that icon in the phone's slot, not black, where an empty icon document leaves the slot empty.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/group/group_layer.h"
#include "app/mcp/mcp_tools.h"
#include "app/mcp/mcp_vellicor_tools.h"
#include "app/services/project/layer_serialization.h"
#include "app/services/templates/appicon_builder.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/export/flatten_layers.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/vellicor_app/vellicor_project.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;
using kestrune::mcp::McpJson;

struct NoDialogs final : kestrune::VellicorFileDialogs {
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

// Calls a project or showcase tool of the program's MCP registry.
McpJson callTool(JourneyApp& app, const std::string& name, McpJson arguments = McpJson::object()) {
  const kestrune::mcp::McpToolRegistry tools = kestrune::mcp::buildVellicorMcpTools(kestrune::vellicorMcpHost(app.state()));
  return toolkit::testing::await(
      tools.call(name, kestrune::mcp::makeMcpArgs(arguments), kestrune::Localizer::english()));
}

::testing::AssertionResult answered(const McpJson& answer, const std::string& what) {
  if (answer.value("isError", false)) return ::testing::AssertionFailure() << what << ": " << answer.dump();
  return ::testing::AssertionSuccess();
}

// The icon document of a saved project as our own reader gives it back.
std::optional<kestrune::EditorDocumentState> iconDocumentOf(const fs::path& path, const fs::path& media) {
  toolkit::ProviderContainer container;
  kestrune::VellicorProject::Options options;
  options.dialogs = std::make_shared<NoDialogs>();
  options.mediaDir = [dir = media]() -> QCoro::Task<fs::path> { co_return fs::path(dir); };
  kestrune::VellicorProject reader(container, std::move(options));
  if (!toolkit::testing::await(reader.open(path.string()))) return std::nullopt;
  return container.read(kestrune::editorDocumentProvider);
}

// The managed groups' records, without the layer ids, which differ between any two icons.
std::string groupsText(const kestrune::EditorDocumentState& document) {
  std::string text;
  for (const char* name : {"Background", "Foreground"}) {
    const auto group = kestrune::findAppIconGroup(document.layers, name);
    if (!group) return {};
    nlohmann::ordered_json record = kestrune::project::layerToJson(*group).record;
    std::function<void(nlohmann::ordered_json&)> dropIds = [&](nlohmann::ordered_json& j) {
      if (j.is_object()) {
        j.erase("id");
        for (auto& [key, value] : j.items()) dropIds(value);
      } else if (j.is_array()) {
        for (auto& value : j) dropIds(value);
      }
    };
    dropIds(record);
    text += record.dump();
  }
  return text;
}

struct Difference {
  double share = 0;   // of the still's pixels that changed
  int brightest = 0;  // the 90th percentile of the changed pixels' strongest channel in the icon still
};
// Where the icon's still differs from the empty icon's, and how bright the icon is there.
Difference differenceOf(const QImage& empty, const QImage& icon) {
  Difference d;
  if (empty.size() != icon.size()) return d;
  std::vector<int> strongest;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb a = empty.pixel(x, y), b = icon.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 36) continue;
      strongest.push_back(std::max({qRed(b), qGreen(b), qBlue(b)}));
    }
  }
  d.share = double(strongest.size()) / double(icon.width() * icon.height());
  if (!strongest.empty()) {
    std::sort(strongest.begin(), strongest.end());
    d.brightest = strongest[strongest.size() * 9 / 10];
  }
  return d;
}

// How bright an icon is where it is opaque: the 90th percentile of its pixels' strongest channel.
int brightEndOf(const kestrune::EditorDocumentState& document) {
  const toolkit::Image flat = toolkit::testing::await(kestrune::flattenLayers(document, {}, 1.0, toolkit::Size(256, 256)));
  const std::vector<std::uint8_t> bytes = flat.straightBytes();
  std::vector<int> strongest;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    if (bytes[i + 3] < 128) continue;
    strongest.push_back(std::max({bytes[i], bytes[i + 1], bytes[i + 2]}));
  }
  if (strongest.empty()) return 0;
  std::sort(strongest.begin(), strongest.end());
  return strongest[strongest.size() * 9 / 10];
}

TEST(Journeys, APersonsNewProjectsEachStartOnARandomIconShownOnThePhone) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person's new projects");
  JourneyApp app(step);

  step("start Vellicor: the home page opens a new project on a random icon in the studio");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));
  const kestrune::EditorDocumentState& first = app.state().read(kestrune::editorDocumentProvider);
  EXPECT_TRUE(step.holds(kestrune::findAppIconGroup(first.layers, "Background") != nullptr &&
                             kestrune::findAppIconGroup(first.layers, "Foreground") != nullptr,
                         "the first project's icon has its Background and Foreground groups"));
  const std::optional<std::string> firstSession =
      app.state().notifier(kestrune::documentSessionManagerProvider).activeSessionId();
  EXPECT_TRUE(step.holds(app.state().read(kestrune::appIconStudioProvider).isActiveOn(firstSession),
                         "the studio is on the icon"));
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);

  step("make two new projects with the MCP tools, saving each to a file of its own");
  const fs::path a = app.workFolder() / "First New.vellicor";
  const fs::path b = app.workFolder() / "Second New.vellicor";
  ASSERT_TRUE(answered(callTool(app, "new_project"), "new_project"));
  ASSERT_TRUE(answered(callTool(app, "save_project", McpJson{{"path", a.string()}}), "save_project a"));
  ASSERT_TRUE(answered(callTool(app, "new_project"), "new_project"));
  ASSERT_TRUE(answered(callTool(app, "save_project", McpJson{{"path", b.string()}}), "save_project b"));

  step("read both files back: each holds an icon document with its groups, and the two differ");
  const auto docA = iconDocumentOf(a, app.workFolder() / "read-a");
  const auto docB = iconDocumentOf(b, app.workFolder() / "read-b");
  ASSERT_TRUE(step.holds(docA && docB, "both projects read back"));
  EXPECT_EQ(docA->canvasSize, (kestrune::CanvasSize{1024, 1024}));
  const std::string groupsA = groupsText(*docA);
  const std::string groupsB = groupsText(*docB);
  EXPECT_TRUE(step.holds(!groupsA.empty() && !groupsB.empty(), "both icons hold Background and Foreground"));
  EXPECT_TRUE(step.holds(groupsA != groupsB, "the two new projects have different icons"));

  step("open the second new project: the live view shows it");
  ASSERT_TRUE(answered(callTool(app, "open_project", McpJson{{"path", b.string()}}), "open_project b"));
  ASSERT_TRUE(step.waitFor([&] { return liveViewReady(app); }, 60s, "the second new project is shown"));
  ASSERT_TRUE(homeScreenSettled(app));
  app.savePicture("new_project_icon_live.png");

  step("MCP stills of its icon and of an empty icon document on the same showcase and a plain backdrop");
  const kestrune::ShowcaseTimeline same = *showcaseOf(app);
  kestrune::EditorDocumentState emptyDocument;
  emptyDocument.name = "Empty Icon";
  emptyDocument.canvasSize = {1024, 1024};
  const fs::path iconProject = app.workFolder() / "Icon On Grey.vellicor";
  const fs::path emptyProject = app.workFolder() / "Empty On Grey.vellicor";
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(iconProject, *docB, same, app.workFolder() / "media-icon"),
                         "the icon's project on grey is saved"));
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(emptyProject, emptyDocument, same, app.workFolder() / "media-empty"),
                         "the empty icon's project on grey is saved"));
  std::optional<QImage> stills[2];
  const fs::path projects[2] = {emptyProject, iconProject};
  const char* names[2] = {"new_project_icon_empty_still.png", "new_project_icon_still.png"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(answered(callTool(app, "open_project", McpJson{{"path", projects[i].string()}}), "open_project"));
    ASSERT_TRUE(step.waitFor([&] { return liveViewReady(app); }, 60s, projects[i].filename().string() + " is shown"));
    stills[i] = mcpStill(app, names[i]);
    ASSERT_TRUE(step.holds(stills[i].has_value(), std::string("the render tool makes ") + names[i]));
    stills[i] = stills[i]->convertToFormat(QImage::Format_RGB32);
  }
  const Difference d = differenceOf(*stills[0], *stills[1]);
  // A random look may be dark (a navy tile): the slot must be about as bright as the icon itself is,
  // and a bright icon must not come out dark.
  const int own = brightEndOf(*docB);
  std::cout << "  the icon changes " << d.share * 100 << " % of the still; its bright end is at " << d.brightest
            << ", the icon's own at " << own << "\n";
  EXPECT_TRUE(step.holds(d.share > 0.0002, "the phone's icon slot shows the icon where the empty document shows none"));
  EXPECT_TRUE(step.holds(d.share < 0.05, "nothing but the icon's slot changed"));
  EXPECT_TRUE(step.holds(d.brightest > std::min(80, own / 2), "the icon in the slot is not black"));
}

}  // namespace
