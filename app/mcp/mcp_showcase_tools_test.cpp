// The showcase read tools, the shared steps of the edit tools and the vocabulary document.
#include "app/mcp/mcp_showcase_tools.h"

#include <gtest/gtest.h>

#include "app/core/asset_bundle.h"
#include "app/mcp/mcp_fixtures_test.h"
#include "app/mcp/mcp_showcase_vocabulary.h"
#include "app/services/showcase/showcase_props.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_template_library.h"

namespace kestrune::mcp {
namespace {

using toolkit::testing::await;

// Reads the real asset bundle, so the tests built on it pin the shipped devices and pieces as well
// as the code: adding or renaming an asset can change what they expect.
ShowcaseAssetCatalog builtInCatalog() { return await(ShowcaseAssetCatalog::bundled(rootAssetBundle())); }

// No environments, no props, and the legacy "laptop" row between two devices.
ShowcaseAssetCatalog smallCatalog() {
  // One device has two finishes and the last has none, so the vocabulary has to write both a
  // filled finish list and an empty one.
  return *ShowcaseAssetCatalog::parse(R"({"assets": {
    "phone_island": {"kind": "device", "format": "glb", "label": "Phone", "finishes": {"graphite": {}, "sand": {}}},
    "laptop": {"kind": "device", "format": "glb", "label": "Old laptop"},
    "tablet": {"kind": "device", "format": "glb", "label": "Tablet"}}})");
}

// Builds a template with just the fields the list tool reports: id, name, device and duration. An
// empty `device` gives a template that names none.
ShowcaseTemplate templateOf(std::string id, std::optional<std::string> device, std::int64_t ms) {
  ShowcaseTemplate t;
  t.id = std::move(id);
  // Reads `t.id` rather than the parameter, which has already been moved from; "orbit" becomes
  // "Name orbit".
  t.name = "Name " + t.id;
  t.deviceId = std::move(device);
  t.timeline.settings.durationMs = ms;
  return t;
}

// Stands in for a registered editor. It records each commit and answers with whatever `refusal`
// holds at that moment, so one instance can accept first and refuse later.
class FakeEditor final : public McpEditorCommands {
 public:
  std::optional<std::string> commitShowcase(const ShowcaseTimeline& t, const std::string& label) override {
    // Recorded before the answer is given, so a refused commit is in the list too.
    commits.emplace_back(t, label);
    return refusal;
  }
  std::optional<std::string> undo() override { return std::nullopt; }
  std::optional<std::string> redo() override { return std::nullopt; }
  std::vector<std::pair<ShowcaseTimeline, std::string>> commits;
  std::optional<std::string> refusal;
};

// Holds the state the tools see through the host, so a test changes a member and calls a tool
// instead of building a new host by hand.
class ShowcaseToolsTest : public ::testing::Test {
 protected:
  // The lambdas capture `this` and read the members when called, so later changes to the fixture
  // show through a host built earlier, and a host must not outlive its fixture. The render tool's
  // callbacks stay empty; calling an empty std::function throws, so the render handler can't be
  // run with this host.
  McpShowcaseHost host() {
    McpShowcaseHost h;
    h.activeDocumentId = [this] { return activeId; };
    // Compares two optionals: an empty active id differs from "doc1" and is refused, while two
    // empty ones would count as equal. `studioDocument` therefore has to keep a value for the
    // no-document case to mean anything.
    h.studioIsActiveOn = [this](const std::optional<std::string>& id) { return studioOn && id == studioDocument; };
    h.showcase = [this] { return showcase; };
    h.setShowcase = [this](const ShowcaseTimeline& t) {
      showcase = t;
      ++stores;
    };
    h.markProjectDirty = [this] { dirty = true; };
    // Hands out a copy, so a tool that changes or moves its catalog leaves the fixture's own
    // intact for later comparisons.
    h.assetCatalog = [this]() -> QCoro::Task<ShowcaseAssetCatalog> { co_return ShowcaseAssetCatalog(catalog); };
    h.templateCatalog = [this]() -> QCoro::Task<ShowcaseTemplateCatalog> { co_return ShowcaseTemplateCatalog(templates); };
    h.iconBackdrop = [this]() -> QCoro::Task<std::uint32_t> { co_return std::uint32_t(backdrop); };
    h.editorCommands = [this] { return editor; };
    return h;
  }

  // Runs one tool by name with an empty argument object and English texts. The tool list is built
  // afresh for each call, and await finishes the task before that temporary list and its handlers
  // are destroyed. An unknown name fails the test and gives a null result.
  McpJson call(const std::string& name) {
    for (const McpTool& t : buildShowcaseMcpTools(host())) {
      if (t.name == name) return await(t.handler(makeMcpArgs(McpJson::object()), Localizer::english()));
    }
    ADD_FAILURE() << "no tool " << name;
    return {};
  }

  std::optional<std::string> activeId = "doc1";
  std::optional<std::string> studioDocument = "doc1";
  bool studioOn = true;
  std::optional<ShowcaseTimeline> showcase;
  // Counts direct stores, which lets a test tell a single store from a repeated one even when the
  // stored value is the same.
  int stores = 0;
  bool dirty = false;
  std::uint32_t backdrop = 0xFF336699;
  ShowcaseAssetCatalog catalog = smallCatalog();
  // Only "duo" names a device, so the listing shows an item with `deviceId` between two without
  // it.
  ShowcaseTemplateCatalog templates{{templateOf("orbit", std::nullopt, 6000), templateOf("duo", "phone_duo", 8000),
                                     templateOf("push", std::nullopt, 4000)}};
  // Null until a test sets it, which the tools see as no editor having registered its bridge.
  std::shared_ptr<McpEditorCommands> editor;
};

TEST_F(ShowcaseToolsTest, RecordsInOrderWithTheirSchemas) {
  const std::vector<McpTool> tools = buildShowcaseMcpTools(host());
  std::vector<std::string> names;
  for (const McpTool& t : tools) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"list_showcase_templates", "get_showcase", "apply_showcase_template",
                                             "set_showcase_timeline", "render_appicon_showcase"}));
  // The numeric indexes lean on the order checked just above: 2 is apply_showcase_template, 3
  // set_showcase_timeline and 4 render_appicon_showcase.
  EXPECT_EQ(tools[2].inputSchema["required"], McpJson::array({"templateId"}));
  EXPECT_EQ(tools[3].inputSchema["properties"]["timeline"]["type"], "object");
  EXPECT_FALSE(tools[4].inputSchema.contains("required"));
  EXPECT_EQ(tools[4].inputSchema["properties"]["format"]["enum"], McpJson::array({"png", "mp4"}));
}

TEST_F(ShowcaseToolsTest, NotAppIconFollowsTheActiveDocument) {
  struct Case {
    std::optional<std::string> active;
    bool studioOn;
    bool refused;
  };
  // One accepted case, then one change at a time from it: another document, no document, and the
  // studio switched off. Each change alone must be enough for a refusal.
  for (const Case& c : {Case{"doc1", true, false}, Case{"doc2", true, true}, Case{std::nullopt, true, true},
                        Case{"doc1", false, true}}) {
    activeId = c.active;
    studioOn = c.studioOn;
    const std::optional<McpJson> r = mcpShowcaseNotAppIcon(host());
    // An assertion rather than an expectation, so a wrong answer stops the test before the later
    // checks.
    ASSERT_EQ(r.has_value(), c.refused);
    if (r) {
      EXPECT_EQ((*r)["structuredContent"]["code"], "not_appicon");
      EXPECT_EQ((*r)["content"][0]["text"],
                "the active document is not an AppIcon Studio icon - open one, or make one with new_project, first");
    }
  }
  // The same precondition reached through a whole tool call. `studioOn` is still false from the
  // last case of the loop.
  activeId = "doc2";
  EXPECT_EQ(call("get_showcase")["structuredContent"]["code"], "not_appicon");
}

TEST_F(ShowcaseToolsTest, GetShowcaseNeverMakesTheStarter) {
  // With no showcase held, the read tool answers with a null timeline. It must not go through
  // mcpShowcaseTimelineOrStarter, which would store one and mark the project unsaved.
  McpJson r = call("get_showcase");
  EXPECT_TRUE(r["structuredContent"]["timeline"].is_null());
  EXPECT_EQ(r["structuredContent"]["vocabulary"], showcaseVocabulary(catalog, templates));
  EXPECT_EQ(stores, 0);
  EXPECT_FALSE(dirty);
  ShowcaseTimeline held;
  held.settings.durationMs = 9000;
  showcase = held;
  r = call("get_showcase");
  EXPECT_EQ(r["structuredContent"]["timeline"], held.toJson());
  // The text block is the structured content printed with an indent of two, so both carry the same
  // data.
  EXPECT_EQ(r["content"][0]["text"], r["structuredContent"].dump(2));
}

TEST_F(ShowcaseToolsTest, ListTemplatesMarksTheCurrentOneAndNeedsNoAppIcon) {
  // Clearing the active document would make get_showcase refuse; the listing has to answer all the
  // same.
  activeId.reset();
  McpJson r = call("list_showcase_templates");
  // Compared as text, so key order counts as well. A template without a device has no `deviceId`
  // key at all rather than a null one, and nothing is marked current while no showcase is held.
  EXPECT_EQ(r["structuredContent"].dump(),
            R"({"templates":[{"id":"orbit","name":"Name orbit","durationMs":6000},)"
            R"({"id":"duo","name":"Name duo","durationMs":8000,"deviceId":"phone_duo"},)"
            R"({"id":"push","name":"Name push","durationMs":4000}]})");
  ShowcaseTimeline t;
  t.settings.templateId = "push";
  showcase = t;
  r = call("list_showcase_templates");
  EXPECT_EQ(r["structuredContent"]["templates"][2]["current"], true);
  EXPECT_FALSE(r["structuredContent"]["templates"][0].contains("current"));
  // A held showcase may name a template that the catalog lacks. Then no item is marked, and the
  // listing still succeeds.
  t.settings.templateId = "gone";
  showcase = t;
  r = call("list_showcase_templates");
  for (const McpJson& item : r["structuredContent"]["templates"]) {
    EXPECT_FALSE(item.contains("current"));
  }
}

TEST_F(ShowcaseToolsTest, TheStarterIsStoredOnceAndMarksTheProject) {
  const ShowcaseTimeline made = await(mcpShowcaseTimelineOrStarter(host(), catalog));
  EXPECT_EQ(stores, 1);
  EXPECT_TRUE(dirty);
  ASSERT_TRUE(showcase);
  EXPECT_EQ(*showcase, made);
  EXPECT_EQ(made.settings.deviceId, "phone_island");
  ASSERT_FALSE(made.backdrop.empty());
  // The first backdrop key takes the colour from the host's `iconBackdrop`, here 0xFF336699.
  EXPECT_EQ(made.backdrop.front().value.color, backdrop);
  // Cleared so that the second call can be seen to leave it alone: with a showcase held, the same
  // timeline comes back without another store.
  dirty = false;
  EXPECT_EQ(await(mcpShowcaseTimelineOrStarter(host(), catalog)), made);
  EXPECT_EQ(stores, 1);
  EXPECT_FALSE(dirty);
}

// Walks through the three outcomes in turn: no bridge, a bridge that accepts, and a bridge that
// refuses.
TEST_F(ShowcaseToolsTest, CommitGoesThroughTheBridgeOrTheEditorIsNotReady) {
  ShowcaseTimeline t;
  t.settings.durationMs = 7000;
  std::optional<McpJson> r = mcpShowcaseCommit(host(), t, "Showcase timeline");
  ASSERT_TRUE(r);
  // The exact text also shows that this refusal has no structured content, unlike the not_appicon
  // one, which carries a code.
  EXPECT_EQ(r->dump(), R"({"content":[{"type":"text","text":"the editor is not ready"}],"isError":true})");
  auto fake = std::make_shared<FakeEditor>();
  editor = fake;
  // An empty result means success. The timeline and label must reach the bridge unchanged, since
  // the label names the undo step.
  EXPECT_FALSE(mcpShowcaseCommit(host(), t, "Apply template"));
  ASSERT_EQ(fake->commits.size(), 1u);
  EXPECT_EQ(fake->commits[0].first, t);
  EXPECT_EQ(fake->commits[0].second, "Apply template");
  fake->refusal = "refused";
  r = mcpShowcaseCommit(host(), t, "Add template");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["isError"], true);
}

TEST(ShowcaseVocabulary, FieldListsComeFromTheWriters) {
  // showcaseUnreadKeys judges the members of `rim`, `fill` and `grade` by these lists, so a field
  // missing here would be reported to clients as unread.
  EXPECT_EQ(showcaseSpotLightFields(),
            (std::vector<std::string>{"yaw", "elevation", "distance", "intensity", "cone", "color"}));
  EXPECT_EQ(showcaseGradeFields(), (std::vector<std::string>{"toneMapper", "exposure", "contrast", "saturation",
                                                             "temperature", "tint", "shadows", "highlights",
                                                             "vignette"}));
  EXPECT_EQ(showcasePropFields(), (std::vector<std::string>{"families", "count", "seed", "float", "colour", "tint",
                                                            "preset", "assets", "podium", "podiumFinish",
                                                            "podiumTint"}));
}

TEST(ShowcaseVocabulary, TheBuiltInCatalog) {
  const ShowcaseAssetCatalog catalog = builtInCatalog();
  const ShowcaseTemplateCatalog templates{showcaseTemplateLibrary()};
  const McpJson v = showcaseVocabulary(catalog, templates);
  std::vector<std::string> keys;
  // Collects the keys in document order. The expected list isn't alphabetical, so the order in
  // which the vocabulary is written is pinned too.
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"devices", "environments", "polyHavenEnvironments", "aspects", "cameraModes",
                                            "backdropModes", "blurModes", "screenModes", "clipEnds", "sides",
                                            "decoyStyles", "maxDecoyIcons", "anchors", "easings", "iconSlots", "looks",
                                            "toneMappers", "spotLightFields", "gradeFields", "gradeRanges", "fps",
                                            "durationMs", "props", "templates", "trackFields", "units"}));
  EXPECT_EQ(v["devices"].size(), catalog.devicesForEdition().size());
  EXPECT_EQ(v["devices"][0]["id"], "phone_island");
  EXPECT_EQ(v["aspects"].dump(), R"(["9:16","4:5","1:1","16:9"])");
  EXPECT_EQ(v["screenModes"].dump(), R"(["appIcon","picture","video"])");
  EXPECT_EQ(v["decoyStyles"].dump(), R"(["colourful","monochrome","dark","none"])");
  EXPECT_EQ(v["anchors"].dump(), R"(["icon.dock","icon.grid","device.center","device.screen"])");
  // The last entry describes the form of a custom curve and is not an easing name; it is a plain
  // string, hence the escaped quotes.
  EXPECT_EQ(v["easings"].dump(),
            R"(["linear","ease","easeIn","easeOut","easeInOut","hold","{\"bezier\": [x1, y1, x2, y2]}"])");
  EXPECT_EQ(v["iconSlots"].dump(), R"(["grid","dock"])");
  EXPECT_EQ(v["toneMappers"].dump(), R"(["linear","filmic","aces","agx","pbrNeutral"])");
  EXPECT_EQ(v["looks"].size(), 6u);
  EXPECT_EQ(v["gradeRanges"].dump(),
            R"({"exposure":[-1.5,1.5],"contrast":[0.6,1.4],"saturation":[0.3,1.5],"temperature":[-1,1],)"
            R"("tint":[-1,1],"shadows":[-0.5,0.5],"highlights":[-0.5,0.5],"vignette":[0,1],"envFill":[0,1]})");
  // Whole limits are written as integers and fractional ones as floats, so the upper end of
  // `vignette` reads 1 and not 1.0.
  EXPECT_TRUE(v["gradeRanges"]["vignette"][1].is_number_integer());
  EXPECT_TRUE(v["gradeRanges"]["exposure"][1].is_number_float());
  // The eight track names here match kTrackNames in mcp_showcase_unread.cpp; a track added to one
  // has to be added to the other.
  EXPECT_EQ(v["trackFields"].dump(),
            R"({"orbit":["anchor","yaw","pitch","roll","distance","panX","panY","focal"],)"
            R"("free":["position","target","roll","focal"],"lens":["fStop","focusOffset","focusPoint"],)"
            R"("device":["yaw","pitch","roll","x","y","z"],"icon":["slot","scale","offsetX","offsetY","glow","opacity"],)"
            R"("backdrop":["color"],"fold":["angle"],"blur":["cx","cy","radius","feather","strength"]})");
  // Must hold before the first template is indexed below.
  ASSERT_EQ(v["templates"].size(), templates.templates.size());
  EXPECT_EQ(v["templates"][0], templates.templates[0].id);

  const McpJson& props = v["props"];
  EXPECT_EQ(props["families"].dump(), R"(["shapes","rocks","podiums","nature"])");
  EXPECT_EQ(props["presets"].dump(),
            R"([{"id":"pastel_shapes","label":"Pastel shapes","props":{"families":["shapes"],"count":7,"float":true}},)"
            R"({"id":"chrome_orbit","label":"Chrome orbit","props":{"families":["shapes"],"count":6,"float":true,)"
            R"("colour":"single","tint":4292467423}},)"
            R"({"id":"zen_stones","label":"Zen stones","props":{"families":["rocks"],"count":6}},)"
            R"({"id":"split_basalt","label":"Split basalt","props":{"families":["rocks"],"count":1,)"
            R"("assets":["prop_split_basalt"]}},)"
            R"({"id":"crystal_garden","label":"Crystal garden","props":{"families":["rocks"],"count":8,)"
            R"("assets":["prop_crystal_cluster","prop_crystal_shard","prop_pebble_a","prop_pebble_b","prop_pebble_c"]}},)"
            R"({"id":"clouds","label":"Clouds","props":{"families":["nature"],"count":5,"float":true,)"
            R"("assets":["prop_cloud_a","prop_cloud_b","prop_cloud_c"]}},)"
            R"({"id":"nature","label":"Nature","props":{"families":["rocks","nature"],"count":7,"float":true}}])");
  std::vector<std::string> ids;
  for (const McpJson& p : props["pieces"]) ids.push_back(p["id"]);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.size(), catalog.ofKind(ShowcaseAssetKind::prop).size());
  EXPECT_EQ(props["podiums"].dump(), R"(["podium_round","podium_square"])");
  // Podiums are listed among the pieces, and sorting by id puts "podium_..." ahead of "prop_...",
  // which is why index 0 is known.
  EXPECT_EQ(props["pieces"][0]["id"], "podium_round");
  EXPECT_EQ(props["pieces"][0]["family"], "podiums");
}

TEST(ShowcaseVocabulary, ASmallCatalogWithoutEnvironmentsOrProps) {
  const McpJson v = showcaseVocabulary(smallCatalog(), ShowcaseTemplateCatalog{});
  // The "laptop" row is left out although the catalog holds it, and a device without finishes gets
  // an empty list.
  EXPECT_EQ(v["devices"].dump(),
            R"([{"id":"phone_island","label":"Phone","finishes":["graphite","sand"]},)"
            R"({"id":"tablet","label":"Tablet","finishes":[]}])");
  // Lists with nothing in them stay empty arrays instead of turning null or going missing, so a
  // client can loop over them unchecked.
  EXPECT_EQ(v["environments"], McpJson::array());
  EXPECT_EQ(v["props"]["pieces"], McpJson::array());
  EXPECT_EQ(v["props"]["podiums"], McpJson::array());
  EXPECT_EQ(v["templates"], McpJson::array());
}

}  // namespace
}  // namespace kestrune::mcp
