// The studio launch of a new project on the real providers: the random icon's document, one new
// unsaved and active tab, the studio started on it with the look's tile and mask, the view
// fitted, analytics told when it is there, and an error without an active tab.
#include "app/ui/studio/appicon_studio_launch.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/online/analytics/analytics_service.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/viewport_state.h"

namespace kestrune {
namespace {

// Stands in for the analytics service and keeps the reported feature names in order, so a test can
// check both the name and the number of reports.
class FeatureRecorder final : public AnalyticsService {
 public:
  void trackFeatureUsed(const std::string& feature, const std::optional<std::string>&) override {
    used.push_back(feature);
  }
  std::vector<std::string> used;
};

TEST(RandomAppIconDocument, AnAppIconDocumentOfTheIconsLayers) {
  const RandomAppIcon icon = buildRandomAppIconDocument(31);
  const EditorDocumentState& d = icon.document;
  EXPECT_EQ(d.name, "App Icon");
  EXPECT_EQ(d.canvasSize, (CanvasSize{1024, 1024}));
  EXPECT_EQ(d.dpi, 96);
  EXPECT_TRUE(d.isBackgroundTransparent);
  // Asserted, not just expected: the reference cast on the next line throws std::bad_cast on
  // another fill type.
  ASSERT_TRUE(dynamic_cast<const SolidFill*>(d.backgroundFill.get()));
  EXPECT_EQ(dynamic_cast<const SolidFill&>(*d.backgroundFill).color.a, 0);
  EXPECT_EQ(d.safeZonePadding, 0);
  EXPECT_TRUE(d.watermark.isDefault());
  EXPECT_EQ(d.colorMode, DocumentColorMode::rgb);
  EXPECT_TRUE(d.guides.empty() && d.exportSlices.empty() && d.alphaChannels.empty());
  EXPECT_FALSE(d.templateMeta || d.cmykProfile || d.workPath);
  EXPECT_TRUE(d.metadata.title.empty());
  EXPECT_TRUE(d.globalLight.isStandard());
  EXPECT_TRUE(findAppIconGroup(d.layers, "Background"));
  EXPECT_TRUE(findAppIconGroup(d.layers, "Foreground"));
  // Building again from 31 must give the same candidate id, which is what lets the launch test
  // below predict its icon from seed 77.
  EXPECT_EQ(buildRandomAppIconDocument(31).candidate.id, icon.candidate.id);
}

class AppIconStudioLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the fit a window to work with. The 1024 x 1024 canvas is larger than 1000 x 700 both
    // ways, so showing it whole takes a scale below 1.
    container.notifier(viewportProvider).set(ViewportState{}.copyWith({.viewportSize = toolkit::Size(1000, 700)}));
  }
  DocumentSessionManager& sessions() { return container.notifier(documentSessionManagerProvider); }
  toolkit::ProviderContainer container;
};

TEST_F(AppIconStudioLaunch, ANewUnsavedTabOfTheIconWithTheStudioOnItAndTheViewFitted) {
  auto analytics = std::make_shared<FeatureRecorder>();
  // Set before the launch reads the provider; the lambda shares the recorder, so the test sees
  // what the launch reports.
  container.overrideWith(analyticsServiceProvider,
                         [analytics](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return analytics; });
  // A copy from before the launch, since the fitted view is worked out from it below.
  const ViewportState before = container.read(viewportProvider);
  // The same seed gives the same icon, so this separate build tells which layers, tile and mask
  // the launch must show.
  const RandomAppIcon expected = buildRandomAppIconDocument(77);

  const std::string id = openRandomAppIconStudioIn(container, 77);
  // Asserted because sessions[0] is read next.
  ASSERT_EQ(sessions().state().sessions.size(), 1u);
  EXPECT_EQ(sessions().activeSessionId(), id);
  const DocumentSession& session = sessions().state().sessions[0];
  EXPECT_EQ(session.id, id);
  EXPECT_TRUE(session.isDirty);
  EXPECT_FALSE(session.filePath);
  const EditorDocumentState& live = container.read(editorDocumentProvider);
  EXPECT_EQ(live.name, "App Icon");
  EXPECT_EQ(live.layers.size(), expected.document.layers.size());
  EXPECT_TRUE(findAppIconGroup(live.layers, "Background"));

  const AppIconStudioState& studio = container.read(appIconStudioProvider);
  EXPECT_TRUE(studio.isActiveOn(id));
  EXPECT_EQ(studio.border, expected.candidate.tile);
  EXPECT_EQ(studio.maskPreview, expected.candidate.maskKind);
  EXPECT_EQ(container.read(viewportProvider), fittedFor(before, toolkit::Size(1024, 1024), ViewportFitScope::activePage));
  EXPECT_NE(container.read(viewportProvider).zoom, before.zoom);
  EXPECT_EQ(analytics->used, (std::vector<std::string>{"appicon_studio"}));

  // A second launch opens another tab on a random icon of its own.
  const std::string second = openRandomAppIconStudioIn(container);
  EXPECT_NE(second, id);
  EXPECT_EQ(sessions().state().sessions.size(), 2u);
  EXPECT_TRUE(container.read(appIconStudioProvider).isActiveOn(second));
  EXPECT_EQ(analytics->used.size(), 2u);
}

// The provider throws when read, so the launch gets through only if analyticsOrNullFrom answers
// null instead; the report is then skipped and the rest runs as usual.
TEST_F(AppIconStudioLaunch, WithoutAnalyticsTheLaunchStillOpensTheIcon) {
  container.overrideWith(analyticsServiceProvider, [](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> {
    throw std::runtime_error("no analytics here");
  });
  const std::string id = openRandomAppIconStudioIn(container, 5);
  EXPECT_EQ(sessions().activeSessionId(), id);
  EXPECT_TRUE(container.read(appIconStudioProvider).isActiveOn(id));
}

TEST_F(AppIconStudioLaunch, NoActiveTabAfterTheOpenIsAnErrorAndTheTabStays) {
  auto analytics = std::make_shared<FeatureRecorder>();
  // Calls the inner launch directly, so the id lookup can be made to answer nothing while the real
  // session manager still opens its tab.
  EXPECT_THROW(openRandomAppIconStudio(sessions(), container.notifier(appIconStudioProvider),
                                        container.notifier(viewportProvider), [] { return std::nullopt; }, analytics,
                                        3),
               std::runtime_error);
  // The throw comes after the open and before the start: one session remains, the studio stays
  // inactive, and the report made first has already been counted.
  EXPECT_EQ(sessions().state().sessions.size(), 1u);
  EXPECT_FALSE(container.read(appIconStudioProvider).active);
  EXPECT_EQ(analytics->used, (std::vector<std::string>{"appicon_studio"}));
}

}  // namespace
}  // namespace kestrune
