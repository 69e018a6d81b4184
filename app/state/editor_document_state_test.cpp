/*
 * Pins down what makes two documents equal, what the default holds and what copyWith carries over.
 * Documents are built from a default state with some fields changed, then compared with ==, and in
 * places by hash where they should match. Layers and alpha channels are told apart by object, the
 * other records by content.
 */
#include "app/state/editor_document_state.h"

#include <gtest/gtest.h>

#include "app/state/test_layers_test.h"

namespace kestrune {
namespace {

DesignTemplateMeta templateWithId(const char* id) {
  DesignTemplateMeta meta;
  meta.templateId = id;
  return meta;
}

PathAnchor anchorAt(double x, double y) {
  PathAnchor a;
  a.position = {x, y};
  return a;
}

using namespace kestrune::testing;
using Json = nlohmann::ordered_json;

EditorDocumentState withLayers(LayerList layers) { return EditorDocumentState{}.copyWith({.layers = layers}); }

TEST(EditorDocumentState, DefaultStateHoldsTheStartValues) {
  const EditorDocumentState& d = EditorDocumentState::defaultState();
  // The addresses match, so both calls return the same object.
  EXPECT_EQ(&d, &EditorDocumentState::defaultState());
  EXPECT_EQ(d.name, "Untitled");
  EXPECT_EQ(d.canvasSize, (CanvasSize{1920, 1080}));
  EXPECT_EQ(d.dpi, 96);
  EXPECT_TRUE(d.layers.empty());
  ASSERT_NE(d.backgroundFill, nullptr);
  EXPECT_TRUE(d.backgroundFill->equals(SolidFill(Color::fromArgb(0xFFFFFFFFu))));
  EXPECT_TRUE(d.isBackgroundTransparent);
  EXPECT_EQ(d.safeZonePadding, 0);
  EXPECT_TRUE(d.watermark.isDefault());
  EXPECT_EQ(d.colorMode, DocumentColorMode::rgb);
  EXPECT_FALSE(d.cmykProfile || d.templateMeta || d.localization || d.workPath);
  EXPECT_TRUE(d.guides.empty() && d.exportSlices.empty() && d.alphaChannels.empty());
  EXPECT_EQ(d.metadata, DocumentMetadata{});
  EXPECT_TRUE(d.globalLight.isStandard());
  // A fresh state equals the shared one.
  EXPECT_EQ(EditorDocumentState{}, d);
}

TEST(EditorDocumentState, LayersCompareByIdentityOnly) {
  const auto a = leaf("a");
  const auto b = leaf("b");
  const EditorDocumentState base = withLayers({a, b});

  // Another list holding the very same objects is equal, with the same hash.
  const EditorDocumentState sameObjects = withLayers({a, b});
  EXPECT_EQ(base, sameObjects);
  EXPECT_EQ(std::hash<EditorDocumentState>{}(base), std::hash<EditorDocumentState>{}(sameObjects));

  // One layer swapped for an equal copy makes the documents unequal.
  const EditorDocumentState copied = withLayers({a, b->withVisibility(std::nullopt)});
  // withVisibility without a value leaves the visibility as it was but makes another object, so
  // the pointer in second place differs while the content does not.
  EXPECT_NE(base, copied);
  // Length and order count as well, even with the same objects.
  EXPECT_NE(base, withLayers({a}));
  EXPECT_NE(base, withLayers({b, a}));
}

TEST(EditorDocumentState, EveryFieldTakesPartInEquality) {
  const EditorDocumentState base;
  auto channel = AlphaChannel::make("c", "C", {1, 2}, 2, 1, {});
  WatermarkSettings watermark;
  watermark.enabled = true;
  DocumentMetadata metadata;
  metadata.rating = 2;
  // The work path is set directly, since copyWith has no field for it; the kept template record
  // below is set the same way.
  EditorDocumentState withWorkPath = base;
  withWorkPath.workPath = WorkPath{{VectorPath{{anchorAt(0, 0), anchorAt(1, 1)}, false}}};
  EditorDocumentState withKeptTemplate = base;
  withKeptTemplate.keptTemplateMeta = Json("not a record");
  // Each entry differs from the base in one field, so an equality that left that field out would
  // fail at its index. Layers are not in the list; the identity test above covers them.
  const EditorDocumentState changed[] = {
      base.copyWith({.name = "Other"}),
      base.copyWith({.canvasSize = CanvasSize{1920, 1081}}),
      base.copyWith({.dpi = 72.0}),
      base.copyWith({.backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0xFF000000u))}),
      base.copyWith({.isBackgroundTransparent = false}),
      base.copyWith({.safeZonePadding = 4.0}),
      base.copyWith({.watermark = watermark}),
      base.copyWith({.templateMeta = templateWithId("t")}),
      base.copyWith({.colorMode = DocumentColorMode::cmyk}),
      base.copyWith({.cmykProfile = CmykProfileRef::defaultRef()}),
      base.copyWith({.guides = std::vector<Guide>{{"g", GuideAxis::vertical, 3, std::nullopt}}}),
      base.copyWith({.exportSlices = std::vector<ExportSlice>{{"s", "", {0, 0, 1, 1}}}}),
      base.copyWith({.alphaChannels = std::vector<AlphaChannelPtr>{channel}}),
      base.copyWith({.metadata = metadata}),
      base.copyWith({.globalLight = GlobalLight{90, 30}}),
      base.copyWith({.localization = StudioLocalization("en", "en", {"en", "de"})}),
      withWorkPath,
      withKeptTemplate,
  };
  for (std::size_t i = 0; i < std::size(changed); ++i) EXPECT_NE(changed[i], base) << "field " << i;

  // Equal records in new objects (apart from alpha channels) keep the documents equal.
  EditorDocumentState rebuilt = withWorkPath.copyWith(
      {.backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0xFFFFFFFFu))});
  // The fill above and this work path repeat the old values in new objects, so equality and hash
  // have to look at the content.
  rebuilt.workPath = WorkPath{{VectorPath{{anchorAt(0, 0), anchorAt(1, 1)}, false}}};
  EXPECT_EQ(rebuilt, withWorkPath);
  EXPECT_EQ(std::hash<EditorDocumentState>{}(rebuilt), std::hash<EditorDocumentState>{}(withWorkPath));
  // Alpha channels are equal only to themselves.
  auto twin = AlphaChannel::make("c", "C", {1, 2}, 2, 1, {});
  // The two vectors are separate but hold the same channel pointer. On the next line the twin,
  // made from the same arguments, still counts as different.
  EXPECT_EQ(base.copyWith({.alphaChannels = std::vector{channel}}), base.copyWith({.alphaChannels = std::vector{channel}}));
  EXPECT_NE(base.copyWith({.alphaChannels = std::vector{channel}}), base.copyWith({.alphaChannels = std::vector{twin}}));
}

TEST(EditorDocumentState, CopyWithClearFlagsWinAndTheWorkPathStays) {
  EditorDocumentState s;
  s.workPath = WorkPath{{VectorPath{{anchorAt(0, 0), anchorAt(5, 5)}, true}}};
  // Set by hand, so that the typed record given next has something to replace.
  s.keptTemplateMeta = Json{{"tokens", 3}};
  s = s.copyWith({.templateMeta = templateWithId("a"), .localization = StudioLocalization("en", "en", {"en"})});
  ASSERT_TRUE(s.templateMeta && s.localization);
  EXPECT_FALSE(s.keptTemplateMeta);  // a typed record replaces a kept one

  // The typed record is removed by hand before a kept one is set, since the two are not meant to
  // be present together.
  EditorDocumentState kept = s;
  kept.templateMeta.reset();
  kept.keptTemplateMeta = Json{{"tokens", 3}};
  EXPECT_FALSE(kept.copyWith({.clearTemplateMeta = true}).keptTemplateMeta);
  // A change to another field leaves the kept record in place, although Changes cannot name it.
  EXPECT_EQ(kept.copyWith({.name = "n"}).keptTemplateMeta, kept.keptTemplateMeta);

  // Each value comes together with its clear flag, so the result shows which of the two copyWith
  // tests first.
  const auto cleared = s.copyWith({.templateMeta = templateWithId("b"),
                                   .clearTemplateMeta = true,
                                   .localization = StudioLocalization("de", "de", {"de"}),
                                   .clearLocalization = true});
  EXPECT_FALSE(cleared.templateMeta);
  EXPECT_FALSE(cleared.localization);
  // The path was set on the first state and has come through two copies by now, the second of them
  // with both clear flags set.
  EXPECT_EQ(cleared.workPath, s.workPath);

  const auto renamed = s.copyWith({.name = "Poster"});
  EXPECT_EQ(renamed.name, "Poster");
  EXPECT_EQ(renamed.templateMeta, s.templateMeta);
  EXPECT_EQ(renamed.workPath, s.workPath);
  EXPECT_TRUE(renamed.layers.sameAs(s.layers));
}

}  // namespace
}  // namespace kestrune
