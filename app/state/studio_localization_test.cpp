/*
 * Checks how localization JSON is read and written back, how a text override is applied to a layer
 * or derived from it, and how a locale swap moves text between the layer tree and the stored
 * overrides. The tests mostly build a document from a JSON literal, run one operation and compare
 * written JSON, fields or layer pointers. The swap tests rest on one rule: the tree shows the
 * active locale's text, so whatever a swap replaces must first be recorded in the overrides, or it
 * could not be brought back.
 */
#include "app/state/studio_localization.h"

#include <gtest/gtest.h>

#include "app/core/fill_style.h"
#include "app/state/editor_document_state.h"
#include "app/state/layer_tree.h"
#include "app/state/test_layers_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Size 24, weight 400 and bounds 0, 0, 200, 40 are fixed here and repeated in later expectations
// and in the base record of the divergence swap test. Changing one of them here makes those
// comparisons fail.
std::shared_ptr<const TextLayer> text(const std::string& id, const std::string& content, std::string family = "Inter",
                                      TextRunList runs = {}) {
  TextLayerFields fields;
  fields.fontFamily = std::move(family);
  fields.runs = std::move(runs);
  return std::make_shared<const TextLayer>(LayerCommon{.id = id, .bounds = {0, 0, 200, 40}}, content, 24, 400,
                                           std::make_shared<const SolidFill>(Color::fromArgb(0xFF000000u)),
                                           toolkit::TextAlign::left, std::move(fields));
}

// The reference cast throws std::bad_cast for a layer of another kind, which fails the test
// instead of yielding a null pointer. The layer must not be null, and the reference lasts only as
// long as something owns the layer.
const TextLayer& asText(const EditorLayerPtr& layer) { return dynamic_cast<const TextLayer&>(*layer); }

// Throws when the JSON is refused, so a mistyped literal fails with its own text and not later
// through an empty optional. Tests that expect a refusal therefore call fromJson directly.
StudioLocalization parsed(const char* json) {
  const std::optional<StudioLocalization> l = StudioLocalization::fromJson(toolkit::parseJsonText<Json>(json));
  if (!l) throw std::runtime_error(std::string("no localization: ") + json);
  return *l;
}

TEST(StudioLocalization, ReadsOnlyWhenItNamesItsBaseAndActiveLocale) {
  struct Case {
    const char* json;
    bool read;
    bool localized;
  };
  // The locale 7 is skipped because it is not a string, which leaves one entry and so no
  // localization to speak of. Two equal entries count as two, so ["en","en"] is localized. An
  // active locale outside the list, a missing or non-string locale name, or a list that is not an
  // array refuses the whole object.
  const Case cases[] = {
      {R"({"baseLocale":"en","activeLocale":"de","locales":["en","de"]})", true, true},
      {R"({"baseLocale":"en","activeLocale":"en","locales":["en"]})", true, false},
      {R"({"baseLocale":"en","activeLocale":"en","locales":["en", 7]})", true, false},
      {R"({"baseLocale":"en","activeLocale":"en","locales":["en","en"]})", true, true},  // duplicates stay
      {R"({"baseLocale":"en","activeLocale":"fr","locales":["en","de"]})", false, false},
      {R"({"baseLocale":"en","locales":["en","de"]})", false, false},
      {R"({"baseLocale":"en","activeLocale":"en","locales":"en"})", false, false},
      {R"({"baseLocale":1,"activeLocale":"en","locales":["en"]})", false, false},
      {R"(["en","de"])", false, false},
  };
  for (const Case& c : cases) {
    const auto l = StudioLocalization::fromJson(toolkit::parseJsonText<Json>(c.json));
    ASSERT_EQ(l.has_value(), c.read) << c.json;
    // `localized` is compared only for cases that read; for the others it is just a filler.
    if (l) {
      EXPECT_EQ(l->isLocalized(), c.localized) << c.json;
    }
  }
}

TEST(StudioLocalization, WritesItsKeysInOrderAndLeavesOutEmptyMaps) {
  // The input lists its keys in reverse, so the expected text shows that the written order does
  // not follow the input.
  const StudioLocalization plain = parsed(R"({"locales":["en","de"],"activeLocale":"en","baseLocale":"en"})");
  EXPECT_EQ(plain.toJson().dump(), R"({"baseLocale":"en","activeLocale":"en","locales":["en","de"]})");

  // "xx" and "d" hold numbers where an object is needed and are dropped without failing the read.
  // The fields of "t1" are out of order on purpose: they come back as content, fontWeight,
  // overflow.
  const StudioLocalization full = parsed(R"({"baseLocale":"en","activeLocale":"en","locales":["en","de","fr"],
      "overrides":{"fr":{},"de":{"t1":{"overflow":true,"content":"Hallo","fontWeight":700}},"xx":5},
      "meta":{"a":{"doNotTranslate":false},"b":{"doNotTranslate":"yes"},"c":{"doNotTranslate":true},"d":3}})");
  // "fr" reads as an empty map and is not written; only "c" is marked.
  EXPECT_EQ(full.overrides().size(), 2u);
  // at() also proves that the empty map was kept in memory, since it throws for a missing key.
  EXPECT_TRUE(full.overrides().at("fr").empty());
  EXPECT_FALSE(full.meta().at("a").doNotTranslate);
  // A mark that is not a boolean keeps its entry but reads as false; "yes" is not taken for true.
  EXPECT_FALSE(full.meta().at("b").doNotTranslate);
  EXPECT_EQ(full.meta().count("d"), 0u);
  EXPECT_EQ(full.toJson().dump(),
            R"({"baseLocale":"en","activeLocale":"en","locales":["en","de","fr"],)"
            R"("overrides":{"de":{"t1":{"content":"Hallo","fontWeight":700,"overflow":true}}},)"
            R"("meta":{"c":{"doNotTranslate":true}}})");
  // Read back, it is the same localization.
  EXPECT_EQ(*StudioLocalization::fromJson(full.toJson()), full);
}

TEST(LocaleLayerOverride, ReadsEveryFieldOnItsOwn) {
  struct Case {
    const char* json;
    const char* written;  // the override written back
  };
  // Lists are taken whole or not at all: bounds need four numbers and a transform sixteen, so the
  // list of fifteen and the one with "3" as a string leave the field unset. Weights are repaired
  // instead: 700.9 loses its fraction, while 450 and 1000 both become 400. Runs are cut to the
  // content's length, so the run from 0 to 9 over "Hi" ends at 2. Whole numbers for sizes, bounds
  // and transforms are written back as 30.0 and the like.
  const Case cases[] = {
      {R"({"bounds":[1,2,3]})", "{}"},
      {R"({"bounds":[1,2,3,4]})", R"({"bounds":[1.0,2.0,3.0,4.0]})"},
      {R"({"bounds":[1,2,"3",4]})", "{}"},
      {R"({"transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]})", "{}"},
      {R"({"transform":[1,0,0,0,0,1,0,0,0,0,1,0,5,6,0,1]})",
       R"({"transform":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,5.0,6.0,0.0,1.0]})"},
      {R"({"fontWeight":450})", R"({"fontWeight":400})"},
      {R"({"fontWeight":700.9})", R"({"fontWeight":700})"},
      {R"({"fontWeight":1000})", R"({"fontWeight":400})"},
      {R"({"fontWeight":"bold"})", "{}"},
      {R"({"fontSize":null,"content":7,"fontFamily":"Inter","sourceHash":"s","appliedHash":1})",
       R"({"fontFamily":"Inter","sourceHash":"s"})"},
      {R"({"overflow":"true"})", "{}"},
      {R"({"content":"Hi","runs":[{"s":0,"e":9,"fontWeight":700}],"fontSize":30})",
       R"({"content":"Hi","runs":[{"s":0,"e":2,"fontWeight":700}],"fontSize":30.0})"},
      {R"({"runs":[{"s":0,"e":4,"fontWeight":700}]})", R"({"runs":[]})"},  // no content: length 0
      // A size of the wrong kind is left unset like any other field; the override keeps the rest.
      {R"({"fontSize":"12","content":"Hallo","overflow":true})", R"({"content":"Hallo","overflow":true})"},
      {R"({"fontSize":[12]})", "{}"},
  };
  for (const Case& c : cases) {
    const auto o = LocaleLayerOverride::fromJson(toolkit::parseJsonText<Json>(c.json));
    // An object reads even when none of its fields do; it then writes back as {}.
    ASSERT_TRUE(o) << c.json;
    EXPECT_EQ(o->toJson().dump(), c.written) << c.json;
  }
  // Only the outer kind can refuse an override: an array is no override at all, unlike the objects
  // above.
  EXPECT_FALSE(LocaleLayerOverride::fromJson(Json::array()));
  // A localization with such an override reads, the override and its neighbours kept.
  const auto localization = StudioLocalization::fromJson(toolkit::parseJsonText<Json>(
      R"({"baseLocale":"en","activeLocale":"en","locales":["en","de"],)"
      R"("overrides":{"de":{"t":{"fontSize":true,"content":"Hallo"},"u":{"fontSize":14}}}})"));
  ASSERT_TRUE(localization);
  const LocaleLayerMap& de = localization->overrides().at("de");
  EXPECT_EQ(de.at("t").content, "Hallo");
  // A boolean is not taken for a number, so the size stays unset and does not become 1.
  EXPECT_FALSE(de.at("t").fontSize);
  EXPECT_EQ(de.at("u").fontSize, 14.0);
}

TEST(StudioLocalization, EqualityAndHashFollowTheWrittenForm) {
  const StudioLocalization a = parsed(R"({"baseLocale":"en","activeLocale":"en","locales":["en","de"]})");
  const StudioLocalization b("en", "en", {"en", "de"});
  // The same two locales in another order are a different localization, because the order shows in
  // the written form.
  const StudioLocalization swapped("en", "en", {"de", "en"});
  EXPECT_EQ(a, b);
  // Equal values must hash alike. The hashes of unequal ones are not compared, since a collision
  // would be allowed.
  EXPECT_EQ(std::hash<StudioLocalization>{}(a), std::hash<StudioLocalization>{}(b));
  EXPECT_NE(a, swapped);
  // An empty layer map writes nothing, so it does not make a difference.
  LocaleOverrides empty;
  // The subscript alone inserts "de" with an empty layer map.
  empty["de"];
  EXPECT_EQ(a.copyWith({.overrides = empty}), a);
  // Documents compare their localizations by value.
  EditorDocumentState doc;
  EXPECT_EQ(doc.copyWith({.localization = a}), doc.copyWith({.localization = b}));
  EXPECT_NE(doc.copyWith({.localization = a}), doc.copyWith({.localization = swapped}));
}

TEST(StudioLocalization, RemapReplacesKnownIdsKeepsOrderAndTheLaterEntryWins) {
  const StudioLocalization l = parsed(R"({"baseLocale":"en","activeLocale":"en","locales":["en","de"],
      "overrides":{"de":{"old1":{"content":"eins"},"keep":{"content":"bleibt"},"old2":{"content":"zwei"}}},
      "meta":{"old2":{"doNotTranslate":true},"other":{"doNotTranslate":true}}})");
  // Both old ids go to "new". "old1" takes the first place with "eins"; "old2" then finds "new"
  // already there and replaces its value with "zwei" without moving it. Three entries thus become
  // two, "new" before "keep".
  const StudioLocalization r = remapLocalizationIds(l, {{"old1", "new"}, {"old2", "new"}});
  const LocaleLayerMap& de = r.overrides().at("de");
  ASSERT_EQ(de.size(), 2u);
  EXPECT_EQ(de.begin()->first, "new");
  EXPECT_EQ(de.begin()->second.content, "zwei");
  EXPECT_EQ(std::next(de.begin())->first, "keep");
  EXPECT_EQ(r.meta().begin()->first, "new");
  // "other" is not in the id table and passes through under its own id.
  EXPECT_EQ(r.meta().count("other"), 1u);
  EXPECT_EQ(r.baseLocale(), "en");
  EXPECT_EQ(r.locales(), l.locales());
}

TEST(TextOverride, ContentAloneClearsTheRunsAndAnEqualOverrideKeepsTheLayer) {
  const TextRunList runs{TextStyleRun{.s = 0, .e = 2, .fontWeight = 700}};
  const auto layer = text("t", "Hello", "Inter", runs);
  // Runs are offsets into a particular text. The bold run from 0 to 2 was set for "Hello", so new
  // content that brings no runs of its own drops it.
  LocaleLayerOverride contentOnly;
  contentOnly.content = "Hallo";
  const auto changed = applyTextOverride(layer, contentOnly);
  EXPECT_EQ(changed->content, "Hallo");
  EXPECT_TRUE(changed->runs.empty());
  EXPECT_EQ(changed->fontFamily, "Inter");

  // A snapshot sets its fields from the layer itself, so applying it back can change nothing.
  const LocaleLayerOverride same = textSnapshotOf(*layer);
  EXPECT_FALSE(overrideChanges(*layer, same));
  // This compares shared pointers, not contents: the very same layer must come back. The swap
  // relies on that to leave untouched groups uncopied.
  EXPECT_EQ(applyTextOverride(layer, same), layer);
  // Hashes and overflow do not count as changes.
  LocaleLayerOverride marks;
  marks.sourceHash = "s";
  marks.overflow = true;
  EXPECT_EQ(applyTextOverride(layer, marks), layer);

  // Bounds and weight change here but the text does not, so the run offsets still fit it.
  LocaleLayerOverride moved;
  moved.bounds = Rect{5, 5, 50, 50};
  moved.fontWeight = 900;
  const auto placed = applyTextOverride(layer, moved);
  EXPECT_EQ(placed->LayerCommon::bounds, (Rect{5, 5, 50, 50}));
  EXPECT_EQ(placed->fontWeight, 900);
  EXPECT_EQ(placed->runs, runs);  // no content: the runs stay
}

TEST(TextOverride, DivergenceRecordsWhatDiffersFromTheBase) {
  const auto layer = text("t", "Hallo", "Inter");
  // The base differs from the layer in one letter of the content and in nothing else, so no other
  // base field may turn up in the result.
  LocaleLayerOverride base = textSnapshotOf(*text("t", "Hello", "Inter"));
  LocaleLayerOverride previous;
  previous.appliedHash = "h";
  previous.overflow = true;
  const LocaleLayerOverride d = divergenceFrom(*layer, base, previous);
  EXPECT_EQ(d.content, "Hallo");
  // Changed content is recorded together with its runs. The list is set but empty, which is not
  // the same as leaving it unset.
  EXPECT_TRUE(d.runs && d.runs->empty());
  EXPECT_FALSE(d.fontSize || d.fontFamily || d.fontWeight || d.bounds || d.transform);
  // The applied hash and the overflow mark cannot be worked out from the layer; they are carried
  // over from the previous override.
  EXPECT_EQ(d.appliedHash, "h");
  EXPECT_TRUE(d.overflow);
  // A value the base does not set is never equal.
  LocaleLayerOverride bare;
  // This base sets only the content, which equals the layer's. The content is therefore left out,
  // while family, size, bounds and transform are recorded as they stand.
  bare.content = "Hallo";
  const LocaleLayerOverride all = divergenceFrom(*layer, bare, std::nullopt);
  EXPECT_FALSE(all.content);
  EXPECT_EQ(all.fontFamily, "Inter");
  EXPECT_EQ(all.fontSize, 24.0);
  EXPECT_TRUE(all.bounds && all.transform);
  // With no previous override there is no mark to carry over.
  EXPECT_FALSE(all.overflow);
}

// The JSON goes through parsed(), so a refused localization throws here before the swap under test
// runs.
EditorDocumentState localized(LayerList layers, const char* json) {
  return EditorDocumentState{}.copyWith({.layers = std::move(layers), .localization = parsed(json)});
}

TEST(LocaleSwap, FromTheBaseShowsTheTargetAndKeepsOnlyItsMarks) {
  const auto title = text("title", "Hello");
  const auto inner = text("inner", "World", "Lora");
  const EditorLayerPtr leaf = testing::leaf("shape");
  // "inner" sits inside a group to show that the swap reaches nested text; "shape" is not text and
  // must get no record.
  const LayerList layers{title, testing::group("g", LayerList{inner, leaf})};
  // "title" has a new text and a hash, whereas "inner" asks for the family it already has. The
  // first must change its layer, the second must not.
  const EditorDocumentState doc = localized(layers, R"({"baseLocale":"en","activeLocale":"en","locales":["en","de"],
      "overrides":{"de":{"title":{"content":"Hallo","sourceHash":"src"},"inner":{"fontFamily":"Lora"}}}})");

  const LocaleSwap swap = swapToLocale(doc, "de");
  EXPECT_EQ(swap.localization.activeLocale(), "de");
  EXPECT_EQ(asText(findLayer(swap.layers, "title")).content, "Hallo");
  // "inner" is already in Lora: its group is not copied.
  EXPECT_EQ(swap.layers[1], layers[1]);
  // Leaving the base records a full snapshot of both text layers, even of "inner", whose layer did
  // not change.
  const LocaleLayerMap& en = swap.localization.overrides().at("en");
  ASSERT_EQ(en.size(), 2u);
  EXPECT_EQ(en.at("title"), textSnapshotOf(*title));
  EXPECT_EQ(en.at("inner"), textSnapshotOf(*inner));
  // The content of "title" now lives in the layer, so its "de" entry shrinks to the source hash.
  // "inner" had no marks, so its entry disappears.
  const LocaleLayerMap& de = swap.localization.overrides().at("de");
  ASSERT_EQ(de.size(), 1u);
  LocaleLayerOverride marks;
  marks.sourceHash = "src";
  EXPECT_EQ(de.at("title"), marks);
  // Base first, then the target.
  EXPECT_EQ(swap.localization.overrides().begin()->first, "en");

  // Back to the base: the base text returns, and the base records are not kept.
  const EditorDocumentState shown = doc.copyWith({.layers = swap.layers, .localization = swap.localization});
  // The way back needs both halves of the first result: the layers supply the German text to
  // store, and the "en" record supplies the English text to show.
  const LocaleSwap back = swapToLocale(shown, "en");
  EXPECT_EQ(asText(findLayer(back.layers, "title")).content, "Hello");
  const LocaleLayerMap& deAgain = back.localization.overrides().at("de");
  // "Hallo" is back in the overrides because the shown layer differs from the base record "Hello".
  EXPECT_EQ(deAgain.at("title").content, "Hallo");
  // The "en" key itself must remain, as at() would throw without it; only the entry for "title" is
  // gone.
  EXPECT_FALSE(back.localization.overrides().at("en").count("title"));
}

TEST(LocaleSwap, ToTheActiveLocaleReturnsTheSameList) {
  const EditorDocumentState doc = localized(LayerList{text("t", "Hi")},
                                            R"({"baseLocale":"en","activeLocale":"de","locales":["en","de"]})");
  // The target is already shown, so nothing is applied and no base record is written.
  const LocaleSwap swap = swapToLocale(doc, "de");
  EXPECT_TRUE(swap.layers.sameAs(doc.layers));
  EXPECT_EQ(swap.localization, *doc.localization);
  // A document without a localization has no locales to swap between and is refused with an
  // exception.
  EXPECT_THROW(swapToLocale(EditorDocumentState{}, "de"), std::invalid_argument);
}

TEST(LocaleSwap, AThirdLocaleKeepsOnlyEntriesOfLayersStillThere) {
  // "fr" is neither the locale left nor the target, so its entries are only filtered and not
  // applied.
  const EditorDocumentState doc =
      localized(LayerList{text("t", "Hi"), testing::leaf("shape")},
                R"({"baseLocale":"en","activeLocale":"en","locales":["en","de","fr"],
                    "overrides":{"fr":{"gone":{"content":"x"},"shape":{"content":"y"},"t":{"content":"Salut"}},
                                 "de":{"t":{"content":"Hallo"}}}})");
  const LocaleSwap swap = swapToLocale(doc, "de");
  const LocaleLayerMap& fr = swap.localization.overrides().at("fr");
  EXPECT_EQ(fr.count("gone"), 0u);
  // The filter asks whether the layer exists, not whether it is text: "shape" keeps its entry
  // although it is a plain leaf.
  EXPECT_EQ(fr.count("shape"), 1u);
  EXPECT_EQ(fr.at("t").content, "Salut");
  // Other locales come first, in stored order.
  EXPECT_EQ(swap.localization.overrides().begin()->first, "fr");
}

TEST(LocaleSwap, FromAnotherLocaleRecordsItsDivergence) {
  // The layers show "de"; "en" holds the base record.
  const auto title = text("t", "Hallo Welt");
  // The stored "de" text is older than the layer's: "Hallo" against "Hallo Welt". The base record
  // matches the layer's size, family, weight and bounds but sets no transform, so exactly the
  // content and the transform should count as different.
  const EditorDocumentState doc = localized(LayerList{title}, R"({"baseLocale":"en","activeLocale":"de",
      "locales":["en","de","fr"],"overrides":{"en":{"t":{"content":"Hello world","fontSize":24,"fontFamily":"Inter",
      "fontWeight":400,"bounds":[0,0,200,40]}},"de":{"t":{"content":"Hallo","appliedHash":"a"}},
      "fr":{"t":{"content":"Bonjour"}}}})");
  const LocaleSwap swap = swapToLocale(doc, "fr");
  EXPECT_EQ(asText(swap.layers[0]).content, "Bonjour");
  const LocaleLayerOverride& de = swap.localization.overrides().at("de").at("t");
  // The layer wins over the stored override, so edits made while "de" was shown are kept.
  EXPECT_EQ(de.content, "Hallo Welt");
  EXPECT_EQ(de.appliedHash, "a");
  EXPECT_FALSE(de.fontSize || de.fontFamily || de.fontWeight || de.bounds);
  EXPECT_TRUE(de.transform);  // the base record holds no transform
  // The base is not shown on either side of this swap, and its text stays in the record.
  EXPECT_EQ(swap.localization.overrides().at("en").at("t").content, "Hello world");
  // The keys are collected because their order matters: stored as en, de, fr, they come out as the
  // locale left, the base, then the target.
  std::vector<std::string> order;
  for (const auto& [locale, map] : swap.localization.overrides()) order.push_back(locale);
  EXPECT_EQ(order, (std::vector<std::string>{"de", "en", "fr"}));
}

TEST(OtherLocaleLayers, CollectsTheTextOfEveryOtherLocaleButNotInsideSmartObjects) {
  const auto hidden = text("hidden", "Inside");
  // "hidden" has a "de" override too, but it lies inside a smart object, so two layers are
  // expected and not three.
  const EditorDocumentState doc = localized(
      LayerList{text("t", "Hi"), testing::smartObject("so", LayerList{hidden})},
      R"({"baseLocale":"en","activeLocale":"en","locales":["en","de","ja"],
          "overrides":{"de":{"t":{"fontFamily":"Lora"},"hidden":{"content":"Drinnen"}},
                       "ja":{"t":{"fontFamily":"Noto Sans JP"}}}})");
  const std::vector<EditorLayerPtr> others = otherLocaleLayers(doc);
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(asText(others[0]).fontFamily, "Lora");
  EXPECT_EQ(asText(others[1]).fontFamily, "Noto Sans JP");
  // Without a localization, or with a single locale, there is no other locale to collect from.
  EXPECT_TRUE(otherLocaleLayers(EditorDocumentState{}).empty());
  EXPECT_TRUE(otherLocaleLayers(localized(LayerList{text("t", "Hi")},
                                          R"({"baseLocale":"en","activeLocale":"en","locales":["en"]})"))
                  .empty());
}

}  // namespace
}  // namespace kestrune
