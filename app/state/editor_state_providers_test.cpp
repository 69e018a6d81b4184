// Start values and resets of the page-scoped, transient and edit-session providers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/state/ai_action_state.h"
#include "app/state/ai_edit/ai_edit_prompt_provider.h"
#include "app/state/ai_edit/ai_edit_session_provider.h"
#include "app/state/channel_edit_provider.h"
#include "app/state/clone_session_provider.h"
#include "app/state/crop_confirmation_provider.h"
#include "app/state/crop_state.h"
#include "app/state/cursor_position_provider.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/expand_fill_provider.h"
#include "app/state/fill_session_provider.h"
#include "app/state/generate_preview_session_provider.h"
#include "app/state/group_rotation_provider.h"
#include "app/state/image_crop_provider.h"
#include "app/state/interaction_phase_provider.h"
#include "app/state/layer_filter_provider.h"
#include "app/state/layer_fx_expanded_provider.h"
#include "app/state/layer_style_edit_provider.h"
#include "app/state/magic_layer_review_provider.h"
#include "app/state/mask_edit_target_provider.h"
#include "app/state/perspective_warp_edit_provider.h"
#include "app/state/puppet_edit_provider.h"
#include "app/state/selection/selection_mask_provider.h"
#include "app/state/selection/selection_state.h"
#include "app/state/selection/selection_target_layer_provider.h"
#include "app/state/selection_deform_lift_actions.h"
#include "app/state/text_editing_provider.h"
#include "app/state/tool_state.h"
#include "app/state/warp_edit_provider.h"

namespace kestrune {
namespace {

// Runs `reset` at the start value (nobody may be told), moves the state away with `away`,
// and runs `reset` again (listeners hear it once and the start value is back). A second
// container built afresh starts at the start value too, untouched by the first.
template <typename N>
void expectResetToStart(const toolkit::StateNotifierProvider<N>& provider, typename N::State away,
                        const std::function<void(N&)>& reset) {
  // The container and the counter are declared before the subscription, so the subscription is
  // destroyed first, while the counter its callback writes to still exists.
  toolkit::ProviderContainer container;
  int heard = 0;
  auto sub = container.listen(provider, [&](const typename N::State&) { ++heard; });
  const typename N::State start = container.read(provider);
  // An away value equal to the start value would make the counts below meaningless. A failed
  // ASSERT leaves this helper but not the calling test, which goes on to its next provider.
  ASSERT_FALSE(start == away) << provider.name();

  // For resets made by setToStart this also requires setState to stay silent when the new value
  // equals the current one.
  reset(container.notifier(provider));
  EXPECT_EQ(heard, 0) << provider.name() << ": a reset at the start value notified";
  container.notifier(provider).setState(away);
  reset(container.notifier(provider));
  // One notification comes from setState(away) and one from the reset, so 2 rules out both a
  // silent reset and one that notifies twice.
  EXPECT_EQ(heard, 2) << provider.name();
  EXPECT_TRUE(container.read(provider) == start) << provider.name();

  // The first container is left away from the start value while the second is built, so state
  // shared between containers would show up as a mismatch.
  container.notifier(provider).setState(away);
  toolkit::ProviderContainer fresh;
  EXPECT_TRUE(fresh.read(provider) == start) << provider.name();
}

// Serves as the reset where a test drives the provider through plain setState. The start value is
// captured by copy, so the returned function may outlive the argument.
template <typename N>
std::function<void(N&)> setToStart(typename N::State start) {
  return [start](N& n) { n.setState(start); };
}

TEST(EditorStateProvidersTest, PageScopedValuesStartEmpty) {
  expectResetToStart<selection::SelectionNotifier>(selectionProvider, SelectionState{{"a"}, "a", std::nullopt},
                                                   setToStart<selection::SelectionNotifier>(SelectionState{}));
  expectResetToStart<selection_mask::SelectionNotifier>(
      selectionMaskProvider, SelectionRegion{Rect{0, 0, 2, 1}, 2, 1, nullptr},
      setToStart<selection_mask::SelectionNotifier>(std::nullopt));
  expectResetToStart<SelectionTargetLayerNotifier>(selectionTargetLayerIdProvider, std::string("layer"),
                                                   setToStart<SelectionTargetLayerNotifier>(std::nullopt));
  expectResetToStart<CropNotifier>(cropStateProvider, CropState{Rect{1, 2, 3, 4}, 12.0, std::nullopt},
                                   setToStart<CropNotifier>(CropState{}));
}

// Where a notifier has its own way back to rest, that operation is the reset. Crop confirmation,
// cursor position and the AI edit prompt go back through setState(nullopt) instead.
TEST(EditorStateProvidersTest, TransientToolStatesResetThroughTheirOwnOperations) {
  expectResetToStart<MagicLayerReviewNotifier>(magicLayerReviewProvider, MagicLayerReview{"src", {"a", "b"}},
                                               [](MagicLayerReviewNotifier& n) { n.restore(); });
  expectResetToStart<CropConfirmationNotifier>(cropConfirmationProvider, PendingCropConfirmation{Rect{0, 0, 5, 5}, {}},
                                               setToStart<CropConfirmationNotifier>(std::nullopt));
  expectResetToStart<MaskEditNotifier>(maskEditTargetProvider, std::string("layer"),
                                       [](MaskEditNotifier& n) { n.exit(); });
  expectResetToStart<InteractionPhaseNotifier>(interactionPhaseProvider, InteractionPhase::transforming,
                                               [](InteractionPhaseNotifier& n) { n.reset(); });
  expectResetToStart<CursorPositionNotifier>(cursorPositionProvider, Point{3, 4},
                                             setToStart<CursorPositionNotifier>(std::nullopt));
  expectResetToStart<TextEditingNotifier>(textEditingProvider, TextEditingState{"t", 4},
                                          [](TextEditingNotifier& n) { n.stopEditing(); });
  expectResetToStart<GroupRotationNotifier>(groupRotationProvider, GroupRotationState{{"a", "b"}, Point{1, 1}, 30.0},
                                            [](GroupRotationNotifier& n) { n.reset(); });
  expectResetToStart<ImageCropNotifier>(imageCropStateProvider, ImageCropState{"img", Rect{0, 0, 1, 1}},
                                        [](ImageCropNotifier& n) { n.cancel(); });
  expectResetToStart<LayerFxExpandedNotifier>(layerFxExpandedProvider, std::set<std::string>{"a"},
                                              [](LayerFxExpandedNotifier& n) { n.clear(); });
  expectResetToStart<LayerFilterNotifier>(layerFilterProvider, LayerFilterState{true, {"q", {"text"}}},
                                          [](LayerFilterNotifier& n) {
                                            // The helper runs this lambda twice, so the answer of
                                            // close is checked both with the filter already closed
                                            // and with it open.
                                            EXPECT_EQ(n.close(), LayerFilterState::closed());
                                          });
  expectResetToStart<FillSessionNotifier>(fillSessionProvider, FillSessionState{"l", Point{2, 2}, 0.3},
                                          [](FillSessionNotifier& n) { EXPECT_EQ(n.resetSession(), FillSessionState{}); });
  expectResetToStart<ExpandFillNotifier>(expandFillProvider, ExpandFillState{ExpandFillPhase::generating, "l", {}},
                                         [](ExpandFillNotifier& n) {
                                           EXPECT_EQ(n.resetSession(), ExpandFillState::idle());
                                         });
  // Second pass over the same provider: generating is cleared by resetSession above, reviewing by
  // dismiss here. The away state needs a phase other than none, or dismiss would leave it as it
  // is.
  expectResetToStart<ExpandFillNotifier>(expandFillProvider, ExpandFillState{ExpandFillPhase::reviewing, "l", {}},
                                         [](ExpandFillNotifier& n) { n.dismiss(); });
  expectResetToStart<AiEditSessionNotifier>(aiEditSessionProvider, AiEditSessionState{{"r1"}, true, "l", "sky"},
                                            [](AiEditSessionNotifier& n) { n.resetSession(); });
  expectResetToStart<AiEditSessionNotifier>(aiEditSessionProvider, AiEditSessionState{{}, true, {}, {}},
                                            [](AiEditSessionNotifier& n) { n.discard(); });
  expectResetToStart<AiEditPromptNotifier>(aiEditPromptProvider, AiEditPromptTarget{"l", {}},
                                           setToStart<AiEditPromptNotifier>(std::nullopt));
}

// The closed form differs by provider: the layer style and clone states are empty values, while
// the warp, puppet and perspective states exist even when closed and carry an isOpen flag.
TEST(EditorStateProvidersTest, CanvasEditSessionsStartClosed) {
  toolkit::ProviderContainer c;
  EXPECT_FALSE(c.read(layerStyleEditProvider));
  EXPECT_FALSE(c.read(cloneSessionProvider));
  EXPECT_FALSE(c.read(warpEditStateProvider).isOpen);
  EXPECT_FALSE(c.read(puppetEditStateProvider).isOpen);
  EXPECT_FALSE(c.read(perspectiveWarpEditStateProvider).isOpen);
  // The deformations they would edit start as the ones that move nothing.
  const WarpSpec& warp = c.read(warpEditStateProvider).warp;
  EXPECT_EQ(warp.style, WarpStyle::none);
  EXPECT_EQ(warp.bend, 0);
  EXPECT_FALSE(warp.vertical);
  EXPECT_FALSE(warp.lattice);
  // The field checks above fix the start values; this one checks that the spec itself counts such
  // a combination as no deformation.
  EXPECT_TRUE(warp.isIdentity());
  EXPECT_EQ(c.read(puppetEditStateProvider).puppet, PuppetSpec::identity());
  EXPECT_TRUE(c.read(puppetEditStateProvider).selectedPins.empty());
  EXPECT_EQ(c.read(perspectiveWarpEditStateProvider).initial, PerspectiveWarpSpec::empty());
  EXPECT_TRUE(c.read(perspectiveWarpEditStateProvider).spec.planes().empty());
  EXPECT_TRUE(c.read(perspectiveWarpEditStateProvider).spec.pins().empty());
  // The clone session's notifier is a texture-patch notifier.
  TexturePatchSessionNotifier& patch = c.notifier(cloneSessionProvider);
  EXPECT_FALSE(patch.state());
  expectResetToStart<LayerStyleEditNotifier>(layerStyleEditProvider, LayerStyleEdit{"l", nullptr},
                                             [](LayerStyleEditNotifier& n) { n.end(); });
  expectResetToStart<SelectionDeformLiftNotifier>(selectionDeformLiftProvider,
                                                  SelectionDeformLiftSession{"l", Rect{0, 0, 4, 4}},
                                                  [](SelectionDeformLiftNotifier& n) { n.end(); });
}

TEST(EditorStateProvidersTest, DismissAndClearDoNotNotifyAtRest) {
  toolkit::ProviderContainer c;
  int heard = 0;
  auto a = c.listen(expandFillProvider, [&](const ExpandFillState&) { ++heard; });
  auto b = c.listen(layerFxExpandedProvider, [&](const std::set<std::string>&) { ++heard; });
  c.notifier(expandFillProvider).dismiss();
  c.notifier(layerFxExpandedProvider).clear();
  EXPECT_EQ(heard, 0);
  // A phase of none with other fields set is at rest for dismiss: only the phase counts.
  c.notifier(expandFillProvider).setState(ExpandFillState{ExpandFillPhase::none, "l", "failed"});
  // The setState above changed the state and was counted, so the counter goes back to 0 to measure
  // dismiss alone.
  heard = 0;
  c.notifier(expandFillProvider).dismiss();
  EXPECT_EQ(heard, 0);
  // Had dismiss replaced the state with the idle one, layerId would be empty now.
  EXPECT_EQ(c.read(expandFillProvider).layerId, "l");
}

// The generation number rises by one with a reset or a cancel, which makes the state differ from
// the one before even when the other fields are already empty. Work begun under an older number
// can thus be told from the current one.
TEST(EditorStateProvidersTest, EveryGeneratePreviewResetOrCancelStartsTheNextGeneration) {
  toolkit::ProviderContainer c;
  auto& preview = c.notifier(generatePreviewSessionProvider);
  EXPECT_EQ(preview.state().generation, 0);
  int heard = 0;
  auto sub = c.listen(generatePreviewSessionProvider, [&](const GeneratePreviewSessionState&) { ++heard; });

  preview.setState(GeneratePreviewSessionState{0, "layer", "a lighthouse"});
  const GeneratePreviewSessionState reset = preview.resetSession();
  EXPECT_EQ(reset, (GeneratePreviewSessionState{1, std::nullopt, std::nullopt}));
  preview.cancel();
  preview.cancel();
  // The reset took generation 0 to 1, and the two cancels take it to 2 and then 3.
  EXPECT_EQ(preview.state(), (GeneratePreviewSessionState{3, std::nullopt, std::nullopt}));
  // setState counts once, resetSession once and the two cancels once each: 1 + 1 + 2 = 4.
  EXPECT_EQ(heard, 4);  // each reset and cancel is a change, also at rest
  EXPECT_EQ((GeneratePreviewSessionState{5, "l", "p"}.copyWith(std::nullopt)),
            (GeneratePreviewSessionState{5, std::nullopt, std::nullopt}));
}

// The run number moves with the call and not with the value: it goes 0, 1, 2 although the second
// restore brings an equal state. Code that compares numbers can therefore see a restore that
// comparing states would miss.
TEST(AiActionNotifierTest, RestoreWithoutALeaseReplacesTheStateAndRaisesTheRunNumber) {
  toolkit::ProviderContainer c;
  auto& ai = c.notifier(aiActionStateProvider);
  EXPECT_EQ(ai.state(), AiActionState::idle());
  EXPECT_EQ(ai.runNumber(), 0);

  AiActionState running;
  running.isRunning = true;
  running.actionId = "removeBackground";
  ai.restore(running);
  EXPECT_EQ(ai.state(), running);
  EXPECT_EQ(ai.runNumber(), 1);
  ai.restore(running);  // the same value still counts as a new run
  EXPECT_EQ(ai.runNumber(), 2);
  EXPECT_EQ(ai.pageSnapshot(), running);
}

// A lease protects the run in progress: while it is current, restore changes neither the state nor
// the run number. After the release, restore works again.
TEST(AiActionNotifierTest, ACurrentLeaseKeepsTheStateAndSnapshotsIdle) {
  toolkit::ProviderContainer c;
  auto& ai = c.notifier(aiActionStateProvider);
  AiActionState running;
  running.isRunning = true;
  // This restore comes before any lease, so it takes effect and brings the run number to 1.
  ai.restore(running);

  const AiActionLease lease = ai.issueLease();
  EXPECT_TRUE(ai.isCurrent(lease));
  EXPECT_EQ(ai.pageSnapshot(), AiActionState::idle());  // a page captured during the run
  // Ignored because the lease is current: the state stays running and the number stays 1.
  ai.restore(AiActionState::idle());
  EXPECT_EQ(ai.state(), running);
  EXPECT_EQ(ai.runNumber(), 1);

  ai.releaseLease();
  ai.restore(AiActionState::idle());
  EXPECT_EQ(ai.runNumber(), 2);
  EXPECT_FALSE(ai.isCurrent(lease));  // a lease of an earlier run
  EXPECT_EQ(ai.pageSnapshot(), AiActionState::idle());
}

TEST(SelectionDeformLiftActionsTest, BothReturnAtOnceWithoutALiftAndEndAnOpenOne) {
  toolkit::ProviderContainer c;
  auto& lift = c.notifier(selectionDeformLiftProvider);
  auto& document = c.notifier(editorDocumentProvider);
  int heard = 0;
  auto sub = c.listen(selectionDeformLiftProvider, [&](const auto&) { ++heard; });
  cancelSelectionDeformLiftRaw(lift);
  commitSelectionDeformLiftRaw(document, lift);
  EXPECT_EQ(heard, 0);

  // The session is set by hand and the test puts no layer "l" into the document; both calls still
  // have to empty the lift state.
  lift.setState(SelectionDeformLiftSession{"l", Rect{0, 0, 1, 1}});
  cancelSelectionDeformLiftRaw(lift);
  EXPECT_FALSE(lift.state());
  lift.setState(SelectionDeformLiftSession{"l", Rect{0, 0, 1, 1}});
  commitSelectionDeformLiftRaw(document, lift);
  EXPECT_FALSE(lift.state());
}

// ---- the channel-edit listener ----

AlphaChannelPtr channel(const std::string& id, toolkit::Matrix4 placement = toolkit::Matrix4::identity()) {
  // A 2 by 2 channel takes four bytes, one per pixel, all 255. The id fills the first two
  // arguments, since the tests tell channels apart by id and placement alone.
  return AlphaChannel::make(id, id, std::vector<std::uint8_t>(4, 255), 2, 2, placement);
}

// Starts a test with an open session on ch1 that holds pencil while select is the active tool. The
// two differ so that a tool handed back can be told from one left alone.
class ChannelEditListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The channels go in before the session is set, so this change finds no session open, and ch1
    // exists once the session names it.
    setChannels({channel("ch1"), channel("ch2")});
    // The session opened while the pencil was active; the tool moved on since.
    container_.notifier(toolProvider).setToolType(ToolType::pencil);
    container_.notifier(toolProvider).setToolType(ToolType::select);
    edit().setState(ChannelEditSession{"ch1", ToolType::pencil});
  }
  ChannelEditNotifier& edit() { return container_.notifier(channelEditProvider); }
  // Puts a new list into the document and keeps its other fields through copyWith. The
  // channel-edit listener reacts to this change even if the session's channel id is still in the
  // list.
  void setChannels(std::vector<AlphaChannelPtr> channels) {
    auto& doc = container_.notifier(editorDocumentProvider);
    doc.setState(doc.state().copyWith({.alphaChannels = std::move(channels)}));
  }
  toolkit::ProviderContainer container_;
};

// Moving by (30, 40) and scaling by 2 leaves the axes straight and the right way round, so the
// session survives. ch2 leaves the list here, which does not matter as the session names ch1.
TEST_F(ChannelEditListenerTest, AnUprightChannelKeepsTheSession) {
  setChannels({channel("ch1", toolkit::Matrix4::translationValues(30, 40) * toolkit::Matrix4::diagonal3Values(2, 2))});
  EXPECT_EQ(edit().state(), (ChannelEditSession{"ch1", ToolType::pencil}));
  EXPECT_EQ(container_.read(toolProvider).tool, ToolType::select);
}

// channels is a function, so the lists are built when the test runs and not when the cases are
// registered. name becomes part of the test name, which gtest limits to letters, digits and
// underscores.
struct EndCase {
  const char* name;
  std::function<std::vector<AlphaChannelPtr>()> channels;
};

class ChannelEditEndTest : public ChannelEditListenerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ChannelEditEndTest, EndsTheSessionAndGivesTheToolBack) {
  setChannels(GetParam().channels());
  EXPECT_FALSE(edit().state());
  // pencil comes from the session, and select, the tool active until then, moves to the second
  // field.
  EXPECT_EQ(container_.read(toolProvider), (ToolState{ToolType::pencil, ToolType::select}));
}

// Two cases take ch1 away and two keep it with a placement that is no longer upright. In the
// first, ch2 is still there, so the session's own channel decides and not the number of channels.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ChannelEditEndTest,
    ::testing::Values(EndCase{"channelRemoved", [] { return std::vector<AlphaChannelPtr>{channel("ch2")}; }},
                      EndCase{"noChannelsLeft", [] { return std::vector<AlphaChannelPtr>{}; }},
                      EndCase{"rotated",
                              [] {
                                // 0.0001 radians puts about 0.0001 off the matrix diagonal, so a
                                // tolerance for rotation has to be smaller than that.
                                return std::vector<AlphaChannelPtr>{channel("ch1", toolkit::Matrix4::rotationZ(0.0001))};
                              }},
                      EndCase{"mirrored",
                              [] {
                                // Mirroring leaves the off-diagonal entries at 0, so the sign of
                                // the x scale has to be looked at as well.
                                return std::vector<AlphaChannelPtr>{
                                    channel("ch1", toolkit::Matrix4::diagonal3Values(-1, 1))};
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelEditListenerTest, OnlyAChangeOfTheChannelListIsLookedAt) {
  // No channel has the id ghost, so the session would end if the listener checked it; the rename
  // must not cause that check.
  edit().setState(ChannelEditSession{"ghost", ToolType::draw});
  auto& doc = container_.notifier(editorDocumentProvider);
  doc.setName("Renamed");  // the channel list is the same list of the same channels
  EXPECT_EQ(edit().state(), (ChannelEditSession{"ghost", ToolType::draw}));
}

TEST_F(ChannelEditListenerTest, WithoutASessionAChannelChangeDoesNothing) {
  edit().setState(std::nullopt);
  // Emptying the list would end an open session and bring pencil back. select remaining active
  // shows that neither this change nor clearing the session by hand touches the tool.
  setChannels({});
  EXPECT_FALSE(edit().state());
  EXPECT_EQ(container_.read(toolProvider).tool, ToolType::select);
}

}  // namespace
}  // namespace kestrune
