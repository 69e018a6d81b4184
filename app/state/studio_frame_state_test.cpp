/*
 * Checks the frame state from two sides: the JSON written for it and its effect on the canvas size
 * lock. The metadata tests go from the bare initial state to one with every optional part filled
 * in, using a catalog list made for the test. The lock test places the frames on a session by
 * setting the controller's state directly, then switches tabs around it.
 */
#include "app/state/studio_frame_state.h"

#include <gtest/gtest.h>

#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/studio_canvas_size_lock.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(StudioFrameState, TheInitialStateWritesOnlyTheLayout) {
  const StudioFrameState initial = StudioFrameController::build();
  EXPECT_FALSE(initial.active);
  EXPECT_FALSE(initial.documentId);
  EXPECT_EQ(initial.layout.device.id, "iphone_6_9");
  EXPECT_EQ(initial.layout.device.width, 1320);
  EXPECT_EQ(initial.layout.device.height, 2868);
  // Comparing the dumped text rather than parsed values also pins the key order, the absence of
  // optional keys and the spacing written as 80.0.
  EXPECT_EQ(studioFrameMetaJson(initial).dump(), R"({"deviceId":"iphone_6_9","frameCount":3,"spacing":80.0})");
  toolkit::ProviderContainer container;
  EXPECT_EQ(container.read(studioFrameProvider), initial);
}

TEST(StudioFrameState, TheMetadataCarriesTheTemplateRecordsInOrder) {
  StudioFrameState state;
  state.templateId = "poster";
  state.tokens = TemplateTokens{};
  state.roles["L1"] = StudioTokenRole::annotationInk;
  state.colorSlots[ColorSlotKey{0xFF112233u, ColorUsage::ink}] = ColorSlot::accent;
  StudioTemplate local;
  local.id = "poster";
  local.name = "Poster";
  // The template needs a preview image here, otherwise the later check that the key is gone would
  // prove nothing.
  local.previewImage = TemplateImageRef{TemplateImageKind::asset, "assets/p.png", std::nullopt, std::nullopt};
  StudioTemplateCatalog::Lists lists;
  // Passing this list makes "poster" count as a local template without touching the edition's
  // catalog.
  lists.local.push_back(local);

  const nlohmann::ordered_json json = studioFrameMetaJson(state, lists);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceId", "frameCount", "spacing", "templateId", "tokens", "roles",
                                            "colorSlots", "localTemplate"}));
  EXPECT_EQ(json["tokens"], TemplateTokens{}.toJson());
  EXPECT_EQ(json["roles"], studioRoleMapToJson(state.roles));
  EXPECT_EQ(json["localTemplate"]["name"], "Poster");
  EXPECT_FALSE(json["localTemplate"].contains("previewImage"));
  // The edition's catalog has no local template: the key is left out.
  EXPECT_FALSE(studioFrameMetaJson(state).contains("localTemplate"));
}

TEST(StudioFrameState, TheCanvasLockAlsoFollowsTheFramesOnTheActiveDocument) {
  toolkit::ProviderContainer container;
  DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
  const std::string a = sessions.openSession(EditorDocumentState{}, std::nullopt, true, false);
  StudioFrameState frames;
  frames.active = true;
  frames.documentId = a;
  container.notifier(studioFrameProvider).setState(frames);
  EXPECT_TRUE(container.read(studioCanvasSizeLockedProvider));
  // The app-icon studio is idle, so the lock seen above can only come from the frames.
  EXPECT_FALSE(container.read(appIconStudioProvider).active);

  const std::string b = sessions.openSession(EditorDocumentState{}, std::nullopt, true, false);
  EXPECT_FALSE(container.read(studioCanvasSizeLockedProvider));
  toolkit::testing::await(sessions.closeTab(b));
  EXPECT_TRUE(container.read(studioCanvasSizeLockedProvider));

  // Inactive frames on the active document do not lock.
  frames.active = false;
  // The document id still matches A; only the active flag differs, which isolates that condition.
  container.notifier(studioFrameProvider).setState(frames);
  EXPECT_FALSE(container.read(studioCanvasSizeLockedProvider));
}

}  // namespace
}  // namespace kestrune
