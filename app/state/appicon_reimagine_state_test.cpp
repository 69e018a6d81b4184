/*
 * Checks the way back from a reimagine preview: first the baseline computation and the session's
 * copy rules on their own, then the cancel functions against a container with live document,
 * studio and session notifiers. The fixture sets up a document and studio that look as if a
 * preview were applied, so each test can tell restored values from untouched ones. Closing the
 * panel is tested last, through global hooks that the test must reset.
 */
#include "app/state/appicon_reimagine_state.h"

#include <gtest/gtest.h>

#include "app/state/appicon_studio_state.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/test_layers_test.h"

namespace kestrune {
namespace {

using testing::leaf;
using testing::TestGroup;
using testing::TestLeaf;

// An empty group called `name`.
EditorLayerPtr namedGroup(const std::string& id, const std::string& name) {
  // Even with no children this counts as a group, so the names "Tile" and "Border" make it a
  // managed one.
  auto g = std::make_shared<TestGroup>(id, LayerList{});
  g->name = name;
  return g;
}
std::vector<std::string> idsOf(const EditorDocumentState& s) {
  std::vector<std::string> out;
  for (const EditorLayerPtr& l : s.layers) out.push_back(l->id);
  return out;
}

TEST(AppIconReimagineSessionTest, TheBaselineDropsManagedGroupsAndPutsBackWhatThePreviewChanged) {
  // It shares its id with the glyph in the previewed document but is another object, so comparing
  // pointers shows whether the layer was really swapped back.
  const EditorLayerPtr glyphBefore = leaf("glyph");
  struct Case {
    const char* name;
    std::vector<std::pair<EditorLayerPtr, int>> insertions;
    std::vector<std::string> ids;
  };
  // The expected ids start from bg, glyph, other, which is what remains of the five previewed
  // layers once both managed groups are gone. In the "in list order" case "a" goes in at 1, then
  // "b" at 1 pushes it to the right. The last case shows that filtering happens before insertion:
  // the old tile is removed, while the inserted "t2" stays although it has the same name.
  const Case cases[] = {
      {"no insertions", {}, {"bg", "glyph", "other"}},
      {"past the end lands at the end", {{leaf("old"), 99}}, {"bg", "glyph", "other", "old"}},
      {"negative lands at the start", {{leaf("old"), -3}}, {"old", "bg", "glyph", "other"}},
      {"in list order", {{leaf("a"), 1}, {leaf("b"), 1}}, {"bg", "b", "a", "glyph", "other"}},
      {"an insertion may bring a managed group back", {{namedGroup("t2", "Tile"), 0}}, {"t2", "bg", "glyph", "other"}},
  };
  const EditorDocumentState previewed = EditorDocumentState{}.copyWith(
      {.layers = LayerList{leaf("bg"), namedGroup("tile", "Tile"), leaf("glyph"), namedGroup("border", "Border"), leaf("other")}});
  for (const Case& c : cases) {
    AppIconReimagineSession session;
    // The null entry must be passed over without matching a layer.
    session.baselineLayers = {glyphBefore, nullptr};
    session.baselineInsertions = c.insertions;
    const EditorDocumentState base = session.baselineOf(previewed);
    EXPECT_EQ(idsOf(base), c.ids) << c.name;
    for (const EditorLayerPtr& l : base.layers) {
      if (l->id == "glyph") {
        EXPECT_EQ(l, glyphBefore) << c.name;
      }
    }
  }
  // A leaf named "Tile" is not a managed group.
  const EditorLayerPtr tileLeaf = std::make_shared<TestLeaf>("x");
  std::const_pointer_cast<EditorLayer>(tileLeaf)->name = "Tile";
  EXPECT_EQ(idsOf(AppIconReimagineSession{}.baselineOf(EditorDocumentState{}.copyWith({.layers = LayerList{tileLeaf}}))),
            std::vector<std::string>{"x"});
}

TEST(AppIconReimagineSessionTest, CopyWithAndSetPreview) {
  AppIconDesignState alt;
  alt.maskPreview = AppIconMaskKind::circle;
  AppIconReimagineSession s;
  s.seed = 4;
  // copyWith leaves `s` itself alone, so each line starts again from a session without a preview.
  EXPECT_EQ(s.copyWith({.preview = alt}).preview, alt);
  EXPECT_FALSE(s.copyWith({.preview = alt}).copyWith({.clearPreview = true, .preview = alt}).preview);
  EXPECT_EQ(s.copyWith({.seed = 9}).seed, 9);

  AppIconReimagineNotifier n;
  n.setPreview(alt);  // no session: nothing
  EXPECT_FALSE(n.state());
  n.setState(s);
  n.setPreview(alt);
  EXPECT_EQ(n.state()->preview, alt);
  n.setPreview(std::nullopt);
  EXPECT_FALSE(n.state()->preview);
  n.end();
  EXPECT_FALSE(n.state());
}

class ReimagineCancelTest : public ::testing::Test {
 protected:
  // Teardrop stands for the previewed design and circle for the base design. The squircle given to
  // start() is overwritten by setDesign, so the mask alone tells which design the studio holds.
  void SetUp() override {
    studio().start(AppIconBorder::defaults(), AppIconMaskKind::squircle, "doc");
    document().setState(EditorDocumentState{}.copyWith({.layers = LayerList{namedGroup("tile", "Tile"), leaf("glyph")}}));
    previewDesign.maskPreview = AppIconMaskKind::teardrop;
    baseDesign.maskPreview = AppIconMaskKind::circle;
    studio().setDesign(previewDesign);
  }
  EditorDocumentNotifier& document() { return container.notifier(editorDocumentProvider); }
  AppIconStudioController& studio() { return container.notifier(appIconStudioProvider); }
  AppIconReimagineNotifier& reimagine() { return container.notifier(appIconReimagineProvider); }
  // No baseline layers or insertions are recorded, so a restore shows up only as the loss of the
  // "Tile" group.
  void open(bool withPreview) {
    AppIconReimagineSession s;
    s.baseDesign = baseDesign;
    if (withPreview) s.preview = previewDesign;
    reimagine().setState(s);
  }

  toolkit::ProviderContainer container;
  AppIconDesignState baseDesign, previewDesign;
};

TEST_F(ReimagineCancelTest, WithNoSessionEveryCancelChangesNothing) {
  const EditorDocumentState before = document().state();
  cancelAppIconReimaginePreview(container);
  cancelAppIconReimagineSession(container);
  EXPECT_TRUE(document().state().layers.sameAs(before.layers));
  EXPECT_EQ(studio().state().maskPreview, AppIconMaskKind::teardrop);
}

TEST_F(ReimagineCancelTest, CancellingThePreviewKeepsTheSession) {
  open(true);
  cancelAppIconReimaginePreview(container);
  // The tile is dropped and the glyph stays, as no baseline layer replaces it.
  EXPECT_EQ(idsOf(document().state()), std::vector<std::string>{"glyph"});
  EXPECT_EQ(studio().state().maskPreview, AppIconMaskKind::circle);
  ASSERT_TRUE(reimagine().state());
  EXPECT_FALSE(reimagine().state()->preview);
}

TEST_F(ReimagineCancelTest, CancellingASessionWithoutAPreviewOnlyEndsIt) {
  open(false);
  cancelAppIconReimagineSession(container);
  // The "Tile" group survives although its name is a managed one: without a preview the document
  // is not rewritten.
  EXPECT_EQ(idsOf(document().state()), (std::vector<std::string>{"tile", "glyph"}));
  EXPECT_EQ(studio().state().maskPreview, AppIconMaskKind::teardrop);
  EXPECT_FALSE(reimagine().state());
}

TEST_F(ReimagineCancelTest, RestoreAndEndHandsTheBaselineToTheActions) {
  for (const bool withPreview : {true, false}) {
    AppIconReimagineSession s;
    s.baseDesign = baseDesign;
    if (withPreview) s.preview = previewDesign;
    // All three callbacks write to one list, so their order is checked as well as their arguments.
    std::vector<std::string> calls;
    restoreAndEndAppIconReimagineSession(
        document().state(), [&] { calls.push_back("end"); },
        [&](EditorDocumentState next) { calls.push_back("replace " + std::to_string(next.layers.size())); }, s,
        [&](const AppIconDesignState& d) { calls.push_back(d == baseDesign ? "design base" : "design other"); });
    // "replace 1" comes from two layers less the tile. Without a preview only the end call is
    // left.
    const std::vector<std::string> expected =
        withPreview ? std::vector<std::string>{"replace 1", "design base", "end"} : std::vector<std::string>{"end"};
    EXPECT_EQ(calls, expected);
  }
}

TEST(AppIconAiPanelCloseTest, WithoutABoundPanelOnlyTheFloatingPanelCloses) {
  std::vector<std::string> closed;
  // Both hooks are global and capture locals of this test by reference, so they must be emptied
  // again before it returns.
  setFloatingPanelCloser([&](const std::string& id) { closed.push_back(id); });
  closeAppIconAiPanel();
  int bound = 0;
  bindAppIconAiPanelClose([&] { ++bound; });
  // This second close goes to the bound function alone, which is why `closed` holds one id and
  // `bound` is 1.
  closeAppIconAiPanel();
  bindAppIconAiPanelClose({});
  setFloatingPanelCloser({});
  EXPECT_EQ(closed, std::vector<std::string>{"appicon-ai"});
  EXPECT_EQ(bound, 1);
}

}  // namespace
}  // namespace kestrune
