// The showcase tools that write: set_showcase_timeline with its asset checks, looks and
// unread-keys report, apply_showcase_template, and render_appicon_showcase over a recording
// exporter.
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "app/mcp/mcp_showcase_tools.h"
#include "app/mcp/mcp_showcase_unread.h"
#include "app/services/showcase/showcase_template_library.h"
#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/image_header.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::mcp {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::await;

// Finishes on the phone, a hinge on the foldable, the laptop, two environments, props and a
// podium with finishes.
ShowcaseAssetCatalog writeCatalog() {
  // The parse result is dereferenced unchecked, so an edit has to keep this text valid. The tests
  // lean on details of it: phone_duo is the only device with a hinge, macbook_pro has no finishes,
  // prop_cube is a piece but no podium, and env_studio serves as an asset of the wrong kind.
  return *ShowcaseAssetCatalog::parse(R"({"assets": {
    "phone_island": {"kind": "device", "format": "glb", "label": "Phone", "finishes": {"graphite": {}, "sand": {}}},
    "phone_duo": {"kind": "device", "format": "glb", "scene": "duo", "label": "Duo",
      "innerScreen": {"center": [0, 0, 0.003], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0.142, "height": 0.15},
      "hinge": {"point": [0, 0, -0.001], "axis": [0, 1, 0]}},
    "macbook_pro": {"kind": "device", "format": "glb", "scene": "mac", "label": "Laptop"},
    "env_daylight": {"kind": "environment", "format": "ktx", "label": "Daylight"},
    "env_studio": {"kind": "environment", "format": "ktx", "label": "Studio"},
    "prop_cube": {"kind": "prop", "format": "glb", "family": "shapes", "restsOn": "any", "label": "Cube"},
    "prop_pebble": {"kind": "prop", "format": "glb", "family": "rocks", "restsOn": "floor", "label": "Pebble"},
    "podium_round": {"kind": "prop", "format": "glb", "family": "podiums", "restsOn": "floor", "label": "Round",
      "finishes": {"stone": {}, "marble": {}}}}})");
}

std::string readFile(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string, which then fails the comparison with the expected bytes.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Truncates whatever the path leads to and would follow a link, so choosing an unused name is
  // left to the tool under test.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A solid colour lets a test check a pixel after scaling without caring how the scaler blends. The
// low compression level keeps the 3840 by 2160 case cheap.
std::vector<std::uint8_t> pngOf(int width, int height) {
  toolkit::RgbaImage image(width, height);
  image.fill({200, 40, 90, 255});
  toolkit::PngEncodeOptions o;
  o.compressionLevel = 1;
  return toolkit::encodePng(image, o);
}

// An editor whose commits replace the held showcase.
class RecordingEditor final : public McpEditorCommands {
 public:
  // The pointer is borrowed from the fixture, whose showcase has to outlive this editor.
  explicit RecordingEditor(std::optional<ShowcaseTimeline>* held) : held_(held) {}
  // Records the label and then replaces the held timeline; the empty result means no error. Since
  // direct stores go through the host's setShowcase instead, a test can tell a commit from a
  // store.
  std::optional<std::string> commitShowcase(const ShowcaseTimeline& t, const std::string& label) override {
    labels.push_back(label);
    *held_ = t;
    return std::nullopt;
  }
  std::optional<std::string> undo() override { return std::nullopt; }
  std::optional<std::string> redo() override { return std::nullopt; }
  std::vector<std::string> labels;

 private:
  std::optional<ShowcaseTimeline>* held_;
};

// Runs the showcase tools against a host made of lambdas over this fixture's fields. A test
// arranges by setting fields (availability, running, failExport and the like), calls a tool by
// name, then reads the counters and recorded arguments back. No renderer or editor is involved,
// but files are really written, under a temporary folder.
class ShowcaseWriteToolsTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    // The sink captures this fixture, so TearDown has to take it away before the fixture is
    // destroyed.
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { toolkit::Logger::setSink({}); }

  // The lambdas read the fields when the tool calls them, so a change made after building the host
  // is still seen. The exception is windowAntialiasing, whose presence is tested while building;
  // call() builds a new host each time, so a test may still set it between calls.
  McpShowcaseHost host() {
    McpShowcaseHost h;
    h.activeDocumentId = [] { return std::optional<std::string>("doc"); };
    h.studioIsActiveOn = [this](const std::optional<std::string>& id) { return appIcon && id == "doc"; };
    h.showcase = [this] { return showcase; };
    // Counted apart from the editor's commits: the tests expect one store when a starter is made
    // and none when a timeline is set.
    h.setShowcase = [this](const ShowcaseTimeline& t) {
      showcase = t;
      ++stores;
    };
    h.markProjectDirty = [this] { dirty = true; };
    h.assetCatalog = [this]() -> QCoro::Task<ShowcaseAssetCatalog> { co_return ShowcaseAssetCatalog(catalog); };
    h.templateCatalog = []() -> QCoro::Task<ShowcaseTemplateCatalog> {
      co_return ShowcaseTemplateCatalog{showcaseTemplateLibrary()};
    };
    h.iconBackdrop = []() -> QCoro::Task<std::uint32_t> { co_return std::uint32_t(0xFF336699); };
    // After editor.reset() this hands out a null pointer, which the tools answer with "the editor
    // is not ready".
    h.editorCommands = [this]() -> std::shared_ptr<McpEditorCommands> { return editor; };
    h.rendererAvailability = [this]() -> QCoro::Task<ShowcaseRendererAvailability> { co_return availability; };
    h.exportSlot.idle = [this] { return !running; };
    h.exportSlot.begin = [this](bool video, int total) -> VideoExportCancelTokenPtr {
      // Counted before the refusal below, so a begin that is turned down counts as well; a zero
      // means that the tool did not even ask.
      ++begins;
      // refuseBegin turns the tool down although idle() has just said yes, as when another export
      // starts between the two calls. A null token is the refusal.
      if (running || refuseBegin) return nullptr;
      running = true;
      beganVideo = video;
      beganTotal = total;
      token = std::make_shared<VideoExportCancelToken>();
      return token;
    };
    h.exportSlot.progress = [this](int done, int) { lastProgress = done; };
    h.exportSlot.finishing = [this] { ++finishings; };
    h.exportSlot.end = [this] {
      ++ends;
      running = false;
      token.reset();
    };
    h.sceneLease = [this]() -> QCoro::Task<std::optional<ShowcaseSceneLease>> {
      // Without a scene there is no lease, so `releases` must not rise for such a render.
      if (!sceneAvailable) co_return std::nullopt;
      // The driver is null because makeExporter below ignores it; only the release callback
      // matters, and it counts how often the lease is given back.
      co_return ShowcaseSceneLease{nullptr, [this] { ++releases; }};
    };
    h.makeExporter = [this](std::shared_ptr<ShowcaseSceneDriver>) {
      ShowcaseExportJobs jobs;
      jobs.exportFrame = [this](ShowcaseTimeline, ShowcaseStage, double ms, std::string path,
                                ShowcaseExportResolution r, bool aa) -> QCoro::Task<std::string> {
        // The arguments are recorded before the possible failure, so a render that throws still
        // leaves its path and time behind.
        framePaths.push_back(path);
        antialiasing.push_back(aa);
        frameTimes.push_back(ms);
        resolutions.push_back(r);
        // Thrown inside the coroutine, so it reaches the tool when the task is awaited, before any
        // file is written.
        if (failExport) throw std::runtime_error("the encoder broke");
        writeFile(path, still);
        co_return path;
      };
      jobs.exportVideo = [this](ShowcaseTimeline, ShowcaseStage, VideoExportCancelTokenPtr t,
                                std::function<void()> onFinishing, std::function<void(int, int)> onProgress,
                                std::string path, ShowcaseExportResolution r,
                                bool) -> QCoro::Task<std::optional<std::string>> {
        // The order matters: progress is reported, then the window may cancel, then the token is
        // checked. A cancelled export thus has made progress but neither calls onFinishing nor
        // writes a file.
        videoPaths.push_back(path);
        resolutions.push_back(r);
        onProgress(1, beganTotal);
        // The window's cancel control cancels the running export's token.
        if (cancelFromWindow && token) token->cancel();
        // Checks the token the tool passed in, while the line above cancelled the one the slot
        // handed out. The cancel test passes only if the tool forwards that same token. The empty
        // result stands for a cancelled export.
        if (t->cancelled()) co_return std::nullopt;
        onFinishing();
        writeFile(path, {1, 2, 3});
        co_return path;
      };
      return jobs;
    };
    h.dataDirectory = [this]() -> QCoro::Task<fs::path> { co_return fs::path(data.path().toStdString()); };
    h.briefName = [this] { return brief; };
    // Left unset when the test gives no choice, so that the tool's own default can be tested.
    if (windowAntialiasing) h.enhancedAntialiasing = [this] { return *windowAntialiasing; };
    return h;
  }

  // Through the registry, which drops blank optional arguments first.
  McpJson callRegistered(const std::string& name, const McpJson& args) {
    const McpToolRegistry registry(buildShowcaseMcpTools(host()), [](bool) { return std::optional<std::string>(); });
    return await(registry.call(name, makeMcpArgs(args), Localizer::english()));
  }
  // Calls the handler directly, without the registry's argument clean-up, so blank or null
  // arguments reach the tool as written. An unknown name fails the test and yields a null value.
  McpJson call(const std::string& name, const McpJson& args = McpJson::object()) {
    for (const McpTool& t : buildShowcaseMcpTools(host())) {
      if (t.name == name) return await(t.handler(makeMcpArgs(args), Localizer::english()));
    }
    ADD_FAILURE() << "no tool " << name;
    return {};
  }
  static std::string text(const McpJson& r) { return r["content"][0]["text"]; }
  static std::string code(const McpJson& r) {
    // Plain errors carry no structuredContent, and reading a missing key of a const JSON value is
    // not allowed, hence the check first. The dumped answer then shows up in the failure message.
    return r.contains("structuredContent") ? r["structuredContent"].value("code", "") : "(none) " + r.dump();
  }

  // A timeline that passes every check: one orbit key on the phone.
  static McpJson validTimeline() {
    // The tests rely on these numbers: with a length of 6000 ms at 30 fps a key at 9000 is
    // dropped, and a video has 181 frames.
    return toolkit::parseJsonText<McpJson>(R"({"v": 1, "settings": {"duration": 6000, "fps": 30, "device": "phone_island",
      "environment": "env_daylight"}, "tracks": {"orbit": [{"t": 0, "e": "ease", "v": {"yaw": 10}}]}})");
  }
  // Each call edits a fresh valid timeline, so a refusal can only come from the one change made by
  // `edit`.
  McpJson setWith(const std::function<void(McpJson&)>& edit) {
    McpJson t = validTimeline();
    edit(t);
    return call("set_showcase_timeline", {{"timeline", t}});
  }
  fs::path folder() const { return fs::path(data.path().toStdString()) / "mcp_exports" / "Showcase"; }

  bool appIcon = true;
  std::optional<ShowcaseTimeline> showcase;
  int stores = 0;
  bool dirty = false;
  ShowcaseAssetCatalog catalog = writeCatalog();
  // Holds the address of `showcase`, so commits land in the same field the host reads the timeline
  // from.
  std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>(&showcase);

  ShowcaseRendererAvailability availability = ShowcaseAvailable{};
  bool running = false;
  bool refuseBegin = false;
  // begins, ends and releases together show whether an export slot and a scene lease were taken
  // and given back. The tests compare running totals, so a second render in the same test expects
  // 2.
  int begins = 0, ends = 0, finishings = 0, releases = 0, lastProgress = 0;
  bool beganVideo = false;
  int beganTotal = 0;
  // Kept beside the tool's own copy so that the exporter lambda can cancel as the window would.
  VideoExportCancelTokenPtr token;
  bool sceneAvailable = true;
  bool failExport = false;
  bool cancelFromWindow = false;
  // What the exporter writes for a still. At 64 by 36 it lies under the preview limit, so the tool
  // should hand it back byte for byte.
  std::vector<std::uint8_t> still = pngOf(64, 36);
  std::vector<std::string> framePaths, videoPaths;
  std::vector<double> frameTimes;
  std::vector<ShowcaseExportResolution> resolutions;
  std::optional<bool> windowAntialiasing;  // the window's "Enhanced anti-aliasing" choice, when given
  std::vector<bool> antialiasing;          // what each render was asked for
  std::string brief = "Pebble";
  QTemporaryDir data;
  std::vector<std::string> lines;
};

// ---- the unread-keys report ----

TEST(ShowcaseUnreadKeys, EntriesOfSettingsAndTracksInWalkOrder) {
  struct Case {
    const char* submitted;
    std::vector<std::string> expected;
  };
  // Some counts traced: of ten decoy icons the ninth path is past the limit and the number 10 is
  // no path, so 2 of 10 go. Of three decoy names "/2.png" and "/3.png" are not in decoyIcons, so 2
  // of 3 go. Of three orbit keys at time 0 one stays, so 2 of 3 go.
  const std::vector<Case> cases = {
      // Keys the writer always emits are never reported, whatever their values.
      {R"({"v": 7, "name": "x", "settings": {"duration": "long", "fps": 999, "aspect": 3, "device": "phone_island",
          "environment": "env_daylight", "environmentRotation": "x", "environmentIntensity": null, "camera": 4}})",
       {"name"}},
      // Defaults the writer leaves out; an unknown name is not understood.
      {R"({"settings": {"blurMode": "focus", "backdropMode": "studio", "decoyStyle": "colourful",
          "foldThroughGlass": false}})",
       {}},
      {R"({"settings": {"blurMode": "blurry", "sparkle": true, "finish": 5}})",
       {"settings.blurMode (not understood)", "settings.sparkle", "settings.finish (not understood)"}},
      // Screens.
      {R"({"settings": {"screen": {"mode": "appIcon"}}})", {}},
      {R"({"settings": {"screen": {"mode": "appIcon", "path": "/a.png"}}})", {"settings.screen (not understood)"}},
      {R"({"settings": {"outerScreen": {"mode": "video", "path": "/v.mp4", "startMs": 0, "end": "loop",
          "volume": 1, "poster": null}}})",
       {"settings.outerScreen.volume"}},
      {R"({"settings": {"screen": "cover.png"}})", {"settings.screen (not understood)"}},
      // Lights and grades are checked against the writers' field lists.
      {R"({"settings": {"rim": {"yaw": 10, "color": "red", "glow": 1}, "fill": 5,
          "grade": {"toneMapper": "sepia", "exposure": "x", "contrast": 1.1}}})",
       {"settings.rim.color (not understood)", "settings.rim.glow", "settings.fill (not understood)",
        "settings.grade.toneMapper (not understood)", "settings.grade.exposure (not understood)"}},
      {R"({"settings": {"rim": {"color": "#A1b2C3"}, "fill": {"color": "a1b2c3", "yaw": 1e3}}})", {}},
      // Icon placement, decoys.
      {R"({"settings": {"iconPlacement": {"dock": "left", "grid": "up", "row": 2}}})",
       {"settings.iconPlacement.grid", "settings.iconPlacement.row"}},
      {R"({"settings": {"iconPlacement": "left"}})", {"settings.iconPlacement (not understood)"}},
      {R"({"settings": {"decoyIcons": ["/1.png", "/2.png", "/3.png", "/4.png", "/5.png", "/6.png", "/7.png",
          "/8.png", "/9.png", 10]}})",
       {"settings.decoyIcons: 2 of 10 dropped (not a path, or past the first 8)"}},
      {R"({"settings": {"decoyIcons": ["/1.png"], "decoyNames": {"/1.png": "One", "/2.png": "Two", "/3.png": " "}}})",
       {"settings.decoyNames: 2 of 3 dropped (a path not in decoyIcons, or a blank name)"}},
      {R"({"settings": {"decoyIcons": "/1.png", "decoyNames": ["x"]}})",
       {"settings.decoyIcons (not understood)", "settings.decoyNames (not understood)"}},
      // The look and the props are reported elsewhere.
      {R"({"settings": {"look": "nope", "props": "lots"}})", {}},
      // Tracks.
      {R"({"tracks": {"camera": [], "orbit": [{"t": 0, "v": {}}, {"t": 0, "v": {}}, {"t": 0, "v": {}}]}})",
       {"tracks.camera",
        "tracks.orbit: 2 of 3 keys dropped (time outside 0..duration, a repeated time, or an unreadable value)"}},
      {R"({"tracks": {"orbit": [{"t": 0, "ease": 1, "v": {"yaw": 1, "zoom": 2}},
          {"t": 500, "ease": 2, "v": {"zoom": 3}}]}})",
       {"tracks.orbit[].ease", "tracks.orbit[].v.zoom"}},
      // Every key dropped: the count and the keyframe keys, no value fields.
      {R"({"tracks": {"icon": [{"t": 90000, "x": 1, "v": {"zoom": 1}}]}})",
       {"tracks.icon: 1 of 1 keys dropped (time outside 0..duration, a repeated time, or an unreadable value)",
        "tracks.icon[].x"}},
      {R"({"tracks": {"lens": [{"t": 0, "v": {"fStop": 2, "focusPoint": "near"}},
          {"t": 100, "v": {"focusPoint": [0, 0, 0.1]}}]}})",
       {"tracks.lens[].v.focusPoint: 1 not understood (want [x, y, z] metres)"}},
  };
  for (const Case& c : cases) {
    // The same object is both the submission and the decoder's input, so any difference the report
    // finds was made by decoding.
    const McpJson submitted = toolkit::parseJsonText<McpJson>(c.submitted);
    EXPECT_EQ(showcaseUnreadKeys(submitted, ShowcaseTimeline::fromJson(submitted)), c.expected) << c.submitted;
  }
}

TEST(ShowcaseUnreadKeys, AKeyframeWrittenWithTheVocabularysFieldsReadsClean) {
  // The settings are sent as a client would write them, while the tracks below come from the
  // writer itself. A report here would mean that the reader and the report disagree about a field
  // the vocabulary offers.
  McpJson submitted = toolkit::parseJsonText<McpJson>(R"({"v": 1, "settings": {"duration": 4000}, "tracks": {}})");
  submitted["tracks"] = ShowcaseTimeline::fromJson(toolkit::parseJsonText<McpJson>(R"({"tracks": {
    "orbit": [{"t": 0, "v": {}}], "free": [{"t": 0, "v": {}}], "lens": [{"t": 0, "v": {"focusPoint": [0, 0, 0]}}],
    "device": [{"t": 0, "v": {}}], "icon": [{"t": 0, "v": {}}], "backdrop": [{"t": 0, "v": {"color": "#112233"}}],
    "fold": [{"t": 0, "v": {}}], "blur": [{"t": 0, "v": {}}]}})")).toJson()["tracks"];
  // Guards the next check: had the decoder dropped a track, there would be less to report on and
  // the empty result would prove little.
  ASSERT_EQ(submitted["tracks"].size(), 8u);
  EXPECT_EQ(showcaseUnreadKeys(submitted, ShowcaseTimeline::fromJson(submitted)), std::vector<std::string>{});
}

TEST(ShowcaseUnreadKeys, PropsAgainstTheCatalog) {
  const ShowcaseAssetCatalog catalog = writeCatalog();
  struct Case {
    const char* props;
    std::vector<std::string> expected;
  };
  // The rows fix the order of entries: unknown keys first, then families, colour, assets, podium,
  // its finish and tint, and the count last. A number among the families is quoted as text, so 3
  // becomes "3". A finish without a podium is reported too, since there is no podium it could
  // belong to. A null colour, an assets value that is no list and a count that is no number give
  // no entry here.
  const std::vector<Case> cases = {
      {R"("lots")", {"settings.props (not understood)"}},
      {R"({"families": ["shapes", "gems", 3], "count": 20, "colour": "rainbow", "assets": ["prop_cube", "nope",
          "env_studio"], "podium": "prop_cube", "podiumFinish": "gold", "podiumTint": "red", "sparkle": 1})",
       {"settings.props.sparkle", "settings.props.families: \"gems\" is not a family",
        "settings.props.families: \"3\" is not a family", "settings.props.colour: \"rainbow\" is not a colour mode",
        "settings.props.assets: \"nope\" is not a piece", "settings.props.assets: \"env_studio\" is not a piece",
        "settings.props.podium: \"prop_cube\" is not a podium",
        "settings.props.podiumFinish: \"gold\" is not a finish of the podium",
        "settings.props.podiumTint (not understood)", "settings.props.count: 20 held to 0..12"}},
      {R"({"families": ["rocks"], "count": 3, "podium": "podium_round", "podiumFinish": "stone",
          "podiumTint": 4289374890, "colour": null, "assets": "prop_cube"})",
       {}},
      {R"({"podiumFinish": "stone", "podiumTint": null, "count": -1})",
       {"settings.props.podiumFinish: \"stone\" is not a finish of the podium",
        "settings.props.podiumTint (not understood)", "settings.props.count: -1 held to 0..12"}},
      {R"({"families": "shapes", "count": "many"})", {"settings.props.families (not understood)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(showcasePropsUnread(toolkit::parseJsonText<McpJson>(c.props), catalog), c.expected) << c.props;
  }
}

TEST(ShowcaseUnreadKeys, ReadableLightingValues) {
  struct Case {
    const char* field;
    const char* value;
    bool readable;
  };
  // The rules differ by field: tone mapper names are case-sensitive, a colour is a string of six
  // hex digits with at most one "#", and other fields take JSON numbers only, so the string "12"
  // is refused.
  for (const Case& c : {Case{"toneMapper", R"("agx")", true}, Case{"toneMapper", R"("AgX")", false},
                        Case{"toneMapper", "1", false}, Case{"color", R"("#00ff00")", true},
                        Case{"color", R"("00FF00")", true}, Case{"color", R"("#0f0")", false},
                        Case{"color", R"("##00ff00")", false}, Case{"color", "65280", false},
                        Case{"yaw", "-12.5", true}, Case{"yaw", R"("12")", false}, Case{"yaw", "null", false}}) {
    EXPECT_EQ(lightingValueReadable(c.field, toolkit::parseJsonText<McpJson>(c.value)), c.readable) << c.field << " " << c.value;
  }
}

TEST(ShowcaseUnreadKeys, ALightColourIsReadAsTheHexPattern) {
  // The regular expression is the yardstick; regex_match has to cover the whole text, so a
  // trailing newline makes it fail.
  const std::regex hex("^#?[0-9A-Fa-f]{6}$");
  // Texts joined from pieces that are nearly colours. The whole piece "00ff00" is among them
  // because single digits would seldom add up to exactly six.
  std::vector<std::string> texts =
      toolkit::testing::joinedPieceTexts(32, {"#", "0", "9", "a", "F", "g", "G", " ", "\n", "00ff00"}, 6000, 8);
  // Edge cases that must not be left to chance: empty, a lone "#", a newline after a good colour,
  // and one digit too few or too many.
  texts.insert(texts.end(), {"", "#", "#00ff00", "00ff00\n", "#00ff0", "#00ff000"});
  int readable = 0;
  for (const std::string& text : texts) {
    const bool expected = std::regex_match(text, hex);
    readable += expected;
    EXPECT_EQ(lightingValueReadable("color", McpJson(text)), expected) << ::testing::PrintToString(text);
  }
  // Without enough valid colours in the sample the loop would mostly compare refusals with
  // refusals.
  EXPECT_GT(readable, 50);
  // A very long text is checked on its own, without passing it through the regular expression.
  EXPECT_FALSE(lightingValueReadable("color", McpJson("#" + std::string(50000, 'a'))));
}

// ---- set_showcase_timeline ----

TEST_F(ShowcaseWriteToolsTest, SetRefusesBeforeChangingAnything) {
  struct Case {
    std::function<void(McpJson&)> edit;
    std::string code;  // empty: the plain timeline error
    std::string message;
  };
  // Rows with two bad values fix the order of the checks. "env_studio" does exist, but as an
  // environment, so it is refused as a device and the bad environment beside it is not mentioned.
  // In the last row the only orbit key lies at 9000 of 6000 ms; decoding drops it and no camera is
  // left.
  const std::vector<Case> cases = {
      {[](McpJson& t) { t = "timeline"; }, "", "timeline must be an object (timeline JSON v1)"},
      {[](McpJson& t) { t["settings"]["device"] = "tablet"; }, "unknown_asset",
       "unknown device \"tablet\" - get_showcase lists the devices"},
      // The device check comes first, then the environment, then the finish.
      {[](McpJson& t) {
         t["settings"]["device"] = "env_studio";
         t["settings"]["environment"] = "moon";
       },
       "unknown_asset", "unknown device \"env_studio\" - get_showcase lists the devices"},
      {[](McpJson& t) {
         t["settings"]["environment"] = "moon";
         t["settings"]["finish"] = "gold";
       },
       "unknown_asset", "unknown environment \"moon\" - get_showcase lists them"},
      {[](McpJson& t) { t["settings"]["environment"] = "prop_cube"; }, "unknown_asset",
       "unknown environment \"prop_cube\" - get_showcase lists them"},
      {[](McpJson& t) { t["settings"]["environment"] = "ph:"; }, "unknown_asset",
       "environment \"ph:\" names no Poly Haven HDRI"},
      // A Poly Haven id that is no single safe name is refused like an empty one.
      {[](McpJson& t) { t["settings"]["environment"] = "ph:../../escape"; }, "unknown_asset",
       "environment \"ph:../../escape\" names no Poly Haven HDRI"},
      {[](McpJson& t) { t["settings"]["finish"] = "gold"; }, "unknown_asset",
       "device \"phone_island\" has no finish \"gold\""},
      // Every camera key beyond the length: no camera, not an unread report.
      {[](McpJson& t) { t["tracks"]["orbit"][0]["t"] = 9000; }, "no_camera",
       "the timeline has no camera key (tracks.orbit or tracks.free)"},
  };
  for (const Case& c : cases) {
    const McpJson r = setWith(c.edit);
    EXPECT_EQ(r["isError"], true);
    EXPECT_EQ(text(r), c.message);
    // An answer without structuredContent is compared as an empty code, so a row that expects a
    // plain error fails if a code appears.
    EXPECT_EQ(r.contains("structuredContent") ? code(r) : "", c.code) << c.message;
  }
  EXPECT_EQ(call("set_showcase_timeline")["content"][0]["text"], "timeline must be an object (timeline JSON v1)");
  // None of the refusals committed a timeline, and none stored a starter either, although the
  // showcase was empty throughout.
  EXPECT_TRUE(editor->labels.empty());
  EXPECT_EQ(stores, 0);
  EXPECT_FALSE(showcase);
  // With another studio active even a valid timeline is refused.
  appIcon = false;
  EXPECT_EQ(code(call("set_showcase_timeline", {{"timeline", validTimeline()}})), "not_appicon");
}

TEST_F(ShowcaseWriteToolsTest, SetCommitsTheDecodedTimelineAsOneStep) {
  McpJson submitted = validTimeline();
  submitted["settings"]["device"] = "laptop";  // read as macbook_pro
  submitted["settings"]["environment"] = "ph:studio_small_09";
  McpJson r = call("set_showcase_timeline", {{"timeline", submitted}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  std::vector<std::string> keys;
  for (auto it = r["structuredContent"].begin(); it != r["structuredContent"].end(); ++it) keys.push_back(it.key());
  // "unread" is missing altogether when nothing was dropped; it is not sent as an empty list.
  EXPECT_EQ(keys, (std::vector<std::string>{"applied", "durationMs", "timeline"}));
  EXPECT_EQ(r["structuredContent"]["durationMs"], 6000);
  ASSERT_TRUE(showcase);
  EXPECT_EQ(showcase->settings.deviceId, "macbook_pro");
  // The client gets the timeline as it was decoded and stored, not as it was sent, so the device
  // reads macbook_pro here as well.
  EXPECT_EQ(r["structuredContent"]["timeline"], showcase->toJson());
  EXPECT_EQ(editor->labels, std::vector<std::string>{"Showcase timeline"});
  EXPECT_EQ(stores, 0);  // no starter, no direct store

  // Dropped keys come back in "unread", in order: the walk, the look, the props.
  r = setWith([](McpJson& t) {
    t["name"] = "mine";
    t["settings"]["look"] = "disco";
    t["settings"]["props"] = {{"families", {"shapes"}}, {"count", 40}};
  });
  EXPECT_EQ(r["structuredContent"]["unread"],
            toolkit::parseJsonText<McpJson>(R"x(["name", "settings.look (not understood)", "settings.props.count: 40 held to 0..12"])x"));
  // An unknown look is reported and not stored.
  EXPECT_FALSE(showcase->settings.lookId);
  EXPECT_EQ(r["structuredContent"].begin().key(), "applied");

  editor.reset();
  r = call("set_showcase_timeline", {{"timeline", validTimeline()}});
  // Compared as a whole dump to show that this error has no code and no structuredContent.
  EXPECT_EQ(r.dump(), R"({"content":[{"type":"text","text":"the editor is not ready"}],"isError":true})");
}

// Every argument of the showcase tools, missing and of the wrong kind, through the registry
// (which drops blank optional ones first). Where the tool has its own refusal it names the
// argument; a value the tool cannot read at all is JSON-RPC's invalid params, naming it too.
// Nothing is committed, stored or rendered.
TEST_F(ShowcaseWriteToolsTest, MissingAndWrongKindsOfArgumentsNameTheArgument) {
  struct Case {
    std::string tool;
    McpJson args;
    int rpcCode;       // 0: a tool result
    std::string code;  // the tool result's code; empty for a plain error
    std::string text;
  };
  const std::string noTimeline = "timeline must be an object (timeline JSON v1)";
  const std::string noTemplate = "templateId is required - list_showcase_templates lists the templates";
  const std::string notText = "templateId must be a string - list_showcase_templates lists the templates";
  McpJson numberSettings = validTimeline();
  // A settings value that is no object makes decoding impossible, so these two are answered as
  // invalid params rather than as a tool result.
  numberSettings["settings"] = 5;
  McpJson listSettings = validTimeline();
  listSettings["settings"] = McpJson::array({1});
  const std::vector<Case> cases = {
      {"apply_showcase_template", McpJson::object(), 0, "unknown_template", noTemplate},
      {"apply_showcase_template", {{"templateId", nullptr}}, 0, "unknown_template", noTemplate},
      {"apply_showcase_template", {{"templateId", 5}}, 0, "unknown_template", notText},
      {"apply_showcase_template", {{"templateId", McpJson::array({"hero_orbit"})}}, 0, "unknown_template", notText},
      {"apply_showcase_template", {{"templateId", {{"id", "hero_orbit"}}}}, 0, "unknown_template", notText},
      {"set_showcase_timeline", McpJson::object(), 0, "", noTimeline},
      {"set_showcase_timeline", {{"timeline", nullptr}}, 0, "", noTimeline},
      {"set_showcase_timeline", {{"timeline", "{}"}}, 0, "", noTimeline},
      {"set_showcase_timeline", {{"timeline", McpJson::array()}}, 0, "", noTimeline},
      {"set_showcase_timeline", {{"timeline", numberSettings}}, -32602, "", "timeline.settings must be an object"},
      {"set_showcase_timeline", {{"timeline", listSettings}}, -32602, "", "timeline.settings must be an object"},
      {"render_appicon_showcase", {{"timeMs", "soon"}}, -32602, "", "timeMs must be a number"},
      {"render_appicon_showcase", {{"timeMs", true}}, -32602, "", "timeMs must be a number"},
      {"render_appicon_showcase", {{"timeMs", McpJson::array({1, 2})}}, -32602, "", "timeMs must be a number"},
      {"render_appicon_showcase", {{"format", 5}}, 0, "", "format must be png or mp4"},
      {"render_appicon_showcase", {{"format", McpJson::array({"png"})}}, 0, "", "format must be png or mp4"},
      {"render_appicon_showcase", {{"resolution", 1080}}, 0, "", "resolution must be 1080p or 4k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    // A row ends in one of two ways. If the call returns, rpcCode has to be 0 and the result has
    // to be an error; if it throws, the error's code has to match, so a row that expects a result
    // fails when the tool throws.
    try {
      const McpJson r = callRegistered(c.tool, c.args);
      EXPECT_EQ(c.rpcCode, 0) << r.dump();
      EXPECT_EQ(r["isError"], true);
      EXPECT_EQ(text(r), c.text);
      EXPECT_EQ(r.contains("structuredContent") ? code(r) : "", c.code);
    } catch (const McpError& e) {
      EXPECT_EQ(e.code(), c.rpcCode);
      EXPECT_EQ(e.message(), c.text);
    }
  }
  // The last check also covers the render rows: bad arguments are refused before the tool asks for
  // the export slot.
  EXPECT_TRUE(editor->labels.empty());
  EXPECT_TRUE(framePaths.empty());
  EXPECT_TRUE(videoPaths.empty());
  EXPECT_EQ(begins, 0);
}

// A file path in a submitted timeline that holds a control character: the screen or the
// icons would read another file than the one named (a NUL ends the name early).
TEST_F(ShowcaseWriteToolsTest, SetRefusesTimelinePathsWithControlCharacters) {
  // The length is given because a string built from the bare literal would stop at the NUL and
  // hold just "a". The seven characters are a, NUL, b and ".png".
  const std::string nul("a\0b.png", 7);
  struct Case {
    std::function<void(McpJson&, const std::string&)> put;
    std::string message;
  };
  // The message spells the character out as an escape, so the path can be shown without the raw
  // byte. The outer screen row switches to the foldable first. In the last row the hex escape ends
  // at the dot, which is no hex digit, so the character is U+001F.
  const std::vector<Case> cases = {
      {[](McpJson& s, const std::string& p) { s["screen"] = {{"mode", "picture"}, {"path", "/m/" + p}}; },
       "settings.screen.path holds a control character (U+0000): /m/a\\u0000b.png"},
      {[](McpJson& s, const std::string& p) { s["screen"] = {{"mode", "video"}, {"path", "/m/" + p}}; },
       "settings.screen.path holds a control character (U+0000): /m/a\\u0000b.png"},
      {[](McpJson& s, const std::string& p) {
         s["device"] = "phone_duo";
         s["outerScreen"] = {{"mode", "picture"}, {"path", "/m/" + p}};
       },
       "settings.outerScreen.path holds a control character (U+0000): /m/a\\u0000b.png"},
      {[](McpJson& s, const std::string& p) { s["iconImage"] = "/m/" + p; },
       "settings.iconImage holds a control character (U+0000): /m/a\\u0000b.png"},
      {[](McpJson& s, const std::string& p) { s["decoyIcons"] = {"/m/ok.png", "/m/" + p}; },
       "settings.decoyIcons holds a control character (U+0000): /m/a\\u0000b.png"},
      {[](McpJson& s, const std::string&) { s["iconImage"] = "/m/icon\x1f.png"; },
       "settings.iconImage holds a control character (U+001F): /m/icon\\u001F.png"},
  };
  for (const Case& c : cases) {
    McpJson t = validTimeline();
    c.put(t["settings"], nul);
    const McpJson r = call("set_showcase_timeline", {{"timeline", t}});
    EXPECT_EQ(code(r), "bad_path") << r.dump();
    EXPECT_EQ(text(r), c.message);
  }
  EXPECT_TRUE(editor->labels.empty());
  EXPECT_FALSE(showcase);
  // The same paths without the control character are taken.
  McpJson clean = validTimeline();
  clean["settings"]["iconImage"] = "/m/ab.png";
  clean["settings"]["screen"] = {{"mode", "picture"}, {"path", "/m/ab.png"}};
  EXPECT_FALSE(call("set_showcase_timeline", {{"timeline", clean}}).contains("isError"));
  // One commit in total, the valid one, which also confirms that the refused timelines left none.
  EXPECT_EQ(editor->labels.size(), 1u);
}

TEST_F(ShowcaseWriteToolsTest, ALookFillsOnlyTheLightingTheClientDidNotWrite) {
  // Looks come from the built-in library, so the expected lights are read from there instead of
  // being repeated as numbers.
  const ShowcaseLook& noir = *showcaseLookById("noir_red_rim");
  // A new look with only the key light written: the rest comes from the look.
  McpJson r = setWith([&](McpJson& t) {
    t["settings"]["look"] = "noir_red_rim";
    t["settings"]["light"] = noir.light->toJson();
  });
  ASSERT_TRUE(showcase);
  EXPECT_EQ(showcase->settings.lookId, "noir_red_rim");
  EXPECT_EQ(showcase->settings.rimLight, noir.rimLight);
  EXPECT_EQ(showcase->settings.envFill, noir.envFill);
  EXPECT_EQ(r["structuredContent"]["timeline"]["settings"]["look"], "noir_red_rim");

  // A written light that differs from the look's: kept, and the look id goes without a report.
  r = setWith([&](McpJson& t) {
    t["settings"]["look"] = "cool_studio";
    t["settings"]["light"] = {{"yaw", 1}, {"elevation", 2}, {"intensity", 3000}};
  });
  EXPECT_FALSE(showcase->settings.lookId);
  EXPECT_EQ(showcase->settings.fillLight, showcaseLookById("cool_studio")->fillLight);
  EXPECT_EQ(showcase->settings.light->intensity, 3000);
  EXPECT_FALSE(r["structuredContent"].contains("unread"));

  // An unreadable part the client wrote wins: it is removed, not filled from the look.
  setWith([](McpJson& t) {
    t["settings"]["look"] = "golden_hour";
    t["settings"]["rim"] = "warm";
  });
  EXPECT_FALSE(showcase->settings.rimLight);
  EXPECT_FALSE(showcase->settings.lookId);

  // The look the showcase already has is not applied again: an edited rim stays.
  ShowcaseTimeline held = ShowcaseTimeline::fromJson(validTimeline());
  held = held.withSettings(showcaseApplyLook(held.settings, noir));
  // Put in place directly, so the tool sees a showcase that already carries this look before the
  // next call.
  showcase = held;
  ShowcaseSpotLight rim = *noir.rimLight;
  rim.yawDeg = 10;
  rim = *ShowcaseSpotLight::fromJson(rim.toJson());  // as the reader holds it
  // Sends the held settings back with only the rim changed, as a client editing one light would.
  // The edit survives, and the id is dropped because the lighting no longer equals the look.
  setWith([&](McpJson& t) {
    t["settings"] = held.toJson()["settings"];
    t["settings"]["rim"] = rim.toJson();
  });
  EXPECT_EQ(showcase->settings.rimLight, rim);
  EXPECT_FALSE(showcase->settings.lookId);
}

// ---- apply_showcase_template ----

TEST_F(ShowcaseWriteToolsTest, ApplyRefusals) {
  struct Case {
    McpJson args;
    std::string device;
    std::int64_t durationMs;
    std::string code;
    std::string message;
  };
  // Ids are matched case-sensitively, so "Dock_Push_In" is unknown. Appending to a video already
  // 30000 ms long is refused before any change. The last three rows pair a move with the wrong
  // device: a laptop move on the phone, a phone move on the laptop, and an unfolding move on a
  // phone without a hinge.
  const std::vector<Case> cases = {
      {{{"templateId", "Dock_Push_In"}}, "phone_island", 6000, "unknown_template",
       "no showcase template \"Dock_Push_In\" - list_showcase_templates lists them"},
      {{{"templateId", "dock_push_in"}, {"append", true}}, "phone_island", 30000, "too_long",
       "the video is at its longest (30 s)"},
      {{{"templateId", "macbook_desk_orbit"}}, "phone_island", 6000, "template_device_mismatch",
       "template \"macbook_desk_orbit\" is not available for \"phone_island\""},
      {{{"templateId", "dock_push_in"}}, "macbook_pro", 6000, "template_device_mismatch",
       "template \"dock_push_in\" is not available for \"macbook_pro\""},
      {{{"templateId", "unfold_reveal"}}, "phone_island", 6000, "template_device_mismatch",
       "template \"unfold_reveal\" is not available for \"phone_island\""},
  };
  for (const Case& c : cases) {
    ShowcaseTimeline held = ShowcaseTimeline::fromJson(validTimeline());
    // Set directly on the decoded timeline, so the row's device and length are exactly what the
    // tool finds.
    held.settings.deviceId = c.device;
    held.settings.durationMs = c.durationMs;
    showcase = held;
    const McpJson r = call("apply_showcase_template", c.args);
    EXPECT_EQ(code(r), c.code) << c.message;
    EXPECT_EQ(text(r), c.message);
    // The held timeline was put there by the test, so equality shows that a refusal leaves it
    // untouched.
    EXPECT_EQ(showcase, held);
  }
  EXPECT_TRUE(editor->labels.empty());
}

TEST_F(ShowcaseWriteToolsTest, ApplyReplacesOrAppendsAndMakesTheStarterFirst) {
  // No showcase yet: the starter is stored, then a refusal leaves it in place.
  McpJson r = call("apply_showcase_template", {{"templateId", "unfold_reveal"}});
  EXPECT_EQ(code(r), "template_device_mismatch");
  EXPECT_EQ(stores, 1);
  EXPECT_TRUE(dirty);
  ASSERT_TRUE(showcase);
  // Copied, because the later steps change `showcase` and one of them needs the starter again.
  const ShowcaseTimeline starter = *showcase;

  // The foldable takes the foldable move.
  showcase->settings.deviceId = "phone_duo";
  // The text "true" is not the boolean true, so this replaces instead of appending: the answer
  // says append false and the undo label is "Apply template".
  r = call("apply_showcase_template", {{"templateId", "unfold_reveal"}, {"append", "true"}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_EQ(editor->labels.back(), "Apply template");
  EXPECT_EQ(r["structuredContent"]["append"], false);
  EXPECT_EQ(showcase->settings.templateId, "unfold_reveal");

  // A device the catalog does not know takes the moves that need neither a device nor a fold.
  showcase = starter;
  showcase->settings.deviceId = "tablet";
  // One millisecond below the limit, so appending is still allowed; the result is then held to
  // 30000 however long the added move is.
  showcase->settings.durationMs = 29999;
  r = call("apply_showcase_template", {{"templateId", "hero_orbit"}, {"append", true}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  std::vector<std::string> keys;
  for (auto it = r["structuredContent"].begin(); it != r["structuredContent"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"applied", "append", "durationMs", "timeline"}));
  EXPECT_EQ(r["structuredContent"]["applied"], "hero_orbit");
  EXPECT_EQ(r["structuredContent"]["append"], true);
  EXPECT_EQ(r["structuredContent"]["durationMs"], 30000);
  EXPECT_EQ(editor->labels.back(), "Add template");
  EXPECT_EQ(r["structuredContent"]["timeline"], showcase->toJson());
  // Still the one store from the first call: a showcase was present from then on, and later
  // changes went through the editor.
  EXPECT_EQ(stores, 1);

  editor.reset();
  EXPECT_EQ(text(call("apply_showcase_template", {{"templateId", "hero_orbit"}})), "the editor is not ready");
}

// ---- render_appicon_showcase ----

TEST_F(ShowcaseWriteToolsTest, TheRenderDescriptionNamesNoToolThatDoesNotExist) {
  const std::vector<McpTool> tools = buildShowcaseMcpTools(host());
  // Picks the render tool by its position, so reordering the tools breaks this check even when the
  // text is unchanged.
  EXPECT_EQ(tools[4].description,
            "Renders the active icon's Showcase through the real 3D renderer. `png`: the frame at `timeMs` (default 0), "
            "written in full and handed back as an image to look at. `mp4`: the whole video, written as a file; its "
            "absolute path comes back. Files land under the app's support directory. Refused where the 3D renderer "
            "cannot run (the web, no GPU) and while an export is already running.");
}

TEST_F(ShowcaseWriteToolsTest, RenderDefaultsToA1080pPngAtZero) {
  // An empty brief makes the file name fall back to "App icon".
  brief = "";
  // Goes through the registry because that is where the blank format and resolution are dropped;
  // the handler then sees neither and takes png and 1080p.
  const McpJson r = callRegistered("render_appicon_showcase", {{"format", ""}, {"resolution", " "}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  EXPECT_FALSE(r.contains("structuredContent"));
  ASSERT_EQ(r["content"].size(), 2u);
  EXPECT_EQ(r["content"][0]["type"], "image");
  EXPECT_EQ(r["content"][0]["mimeType"], "image/png");
  // Strict decoding, so a stray character in the data shows up as a mismatch and is not skipped.
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(r["content"][0]["data"]),
                                                    QByteArray::AbortOnBase64DecodingErrors);
  EXPECT_EQ(std::vector<std::uint8_t>(decoded.begin(), decoded.end()), still);  // small: passed through
  EXPECT_EQ(r["content"][1]["type"], "text");
  const std::string path = (folder() / "App icon showcase 0.00s 1080p.png").string();
  const McpJson body = toolkit::parseJsonText<McpJson>(std::string(r["content"][1]["text"]));
  // The text block is JSON indented by two; it is parsed and dumped again to check the layout
  // apart from the content.
  EXPECT_EQ(r["content"][1]["text"], body.dump(2));
  EXPECT_EQ(body.dump(), McpJson({{"path", path}, {"timeMs", 0}, {"size", {{"width", 1920}, {"height", 1080}}}}).dump());
  EXPECT_EQ(framePaths, std::vector<std::string>{path});
  EXPECT_EQ(resolutions, std::vector<ShowcaseExportResolution>{ShowcaseExportResolution::p1080});
  EXPECT_FALSE(beganVideo);
  // A still counts as one unit of work, whereas a video counts its frames.
  EXPECT_EQ(beganTotal, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(running);
  // The starter was made for the icon that had none.
  EXPECT_EQ(stores, 1);
}

TEST_F(ShowcaseWriteToolsTest, RenderRefusalsBeforeTheExportBegins) {
  struct Case {
    McpJson args;
    std::function<void(ShowcaseWriteToolsTest&)> arrange;
    std::string code;  // empty: a plain error
    std::string message;
  };
  // The rows follow the checks up to the point where the slot would be taken: arguments, renderer,
  // running export, then the device. The two export rows give the same message but differ in where
  // it arises: with `running` the slot is not idle, with refuseBegin it looks idle and begin
  // returns null.
  const std::vector<Case> cases = {
      {{{"format", "gif"}}, {}, "", "format must be png or mp4"},
      {{{"format", 5}}, {}, "", "format must be png or mp4"},
      {{{"resolution", "720p"}}, {}, "", "resolution must be 1080p or 4k"},
      {McpJson::object(), [](auto& t) { t.availability = ShowcaseUnavailable{ShowcaseUnavailableReason::gpu}; },
       "renderer_unavailable",
       "the 3D renderer cannot run here (gpu) - the Showcase needs the desktop app on a machine with a GPU"},
      {McpJson::object(), [](auto& t) { t.availability = ShowcaseUnavailable{ShowcaseUnavailableReason::web}; },
       "renderer_unavailable",
       "the 3D renderer cannot run here (web) - the Showcase needs the desktop app on a machine with a GPU"},
      {McpJson::object(), [](auto& t) { t.running = true; }, "export_running", "a Showcase export is already running"},
      // An export that began between the check and the begin keeps running untouched.
      {McpJson::object(), [](auto& t) { t.refuseBegin = true; }, "export_running",
       "a Showcase export is already running"},
      {McpJson::object(),
       [](auto& t) {
         ShowcaseTimeline held;
         held.settings.deviceId = "tablet";
         t.showcase = held;
       },
       "unknown_asset", "unknown device \"tablet\""},
  };
  for (const Case& c : cases) {
    // The rows share one fixture, so whatever an earlier row arranged has to be undone here,
    // including a starter it may have stored.
    running = refuseBegin = false;
    availability = ShowcaseAvailable{};
    showcase.reset();
    ends = releases = 0;
    if (c.arrange) c.arrange(*this);
    const bool wasRunning = running;
    const McpJson r = call("render_appicon_showcase", c.args);
    EXPECT_EQ(r["isError"], true);
    EXPECT_EQ(text(r), c.message);
    EXPECT_EQ(r.contains("structuredContent") ? code(r) : "", c.code) << c.message;
    // An export that was not begun must not be ended. In the running row a stray end would clear
    // `running` and stop somebody else's export, which the check on wasRunning below would catch
    // as well.
    EXPECT_EQ(ends, 0) << c.message;
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(running, wasRunning);
  }
  EXPECT_TRUE(framePaths.empty());
  EXPECT_TRUE(videoPaths.empty());
  appIcon = false;
  EXPECT_EQ(code(call("render_appicon_showcase")), "not_appicon");
}

TEST_F(ShowcaseWriteToolsTest, RenderTimesAreRoundedAndHeldToTheLength) {
  ShowcaseTimeline held = ShowcaseTimeline::fromJson(validTimeline());
  showcase = held;
  // A time is rounded to whole milliseconds and then held to 0..6000: 1499.5 gives 1500, 2000.49
  // gives 2000, -5 and -0.4 give 0, and 1e300 gives 6000 without overflowing the integer.
  struct Case {
    McpJson time;
    std::int64_t ms;
    std::string suffix;
  };
  // Each render keeps a file of its own: the second of 0 ms gets a counter.
  for (const Case& c : {Case{-5, 0, " showcase 0.00s 4k.png"}, Case{1499.5, 1500, " showcase 1.50s 4k.png"},
                        Case{-0.4, 0, " showcase 0.00s 4k (2).png"}, Case{1e300, 6000, " showcase 6.00s 4k.png"},
                        Case{2000.49, 2000, " showcase 2.00s 4k.png"}}) {
    const McpJson r = call("render_appicon_showcase", {{"timeMs", c.time}, {"resolution", "4k"}});
    ASSERT_FALSE(r.contains("isError")) << r.dump();
    const McpJson body = toolkit::parseJsonText<McpJson>(std::string(r["content"][1]["text"]));
    EXPECT_EQ(body["timeMs"], c.ms);
    EXPECT_EQ(body["path"], (folder() / ("Pebble" + c.suffix)).string());
    EXPECT_EQ(body["size"], McpJson({{"width", 2160}, {"height", 3840}}));  // 9:16
    // The exporter gets the rounded time, the same one that the answer and the file name show.
    EXPECT_EQ(frameTimes.back(), double(c.ms));
  }
  EXPECT_EQ(resolutions.back(), ShowcaseExportResolution::p4k);
  // Five renders, five leases given back and five exports ended, so none is left open between
  // calls.
  EXPECT_EQ(releases, 5);
  EXPECT_EQ(ends, 5);
}

TEST_F(ShowcaseWriteToolsTest, RenderAVideo) {
  showcase = ShowcaseTimeline::fromJson(validTimeline());
  // The timeMs is there to show that a video ignores it.
  const McpJson r = call("render_appicon_showcase", {{"format", "mp4"}, {"timeMs", 3000}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  const std::string path = (folder() / "Pebble showcase 1080p.mp4").string();
  // 6000 ms at 30 fps are 180 steps, and the frame at the very end makes 181. The slot is begun
  // with the same number.
  EXPECT_EQ(r["structuredContent"].dump(),
            McpJson({{"path", path}, {"frames", 181}, {"durationMs", 6000}, {"fps", 30},
                     {"size", {{"width", 1080}, {"height", 1920}}}})
                .dump());
  EXPECT_TRUE(beganVideo);
  EXPECT_EQ(beganTotal, 181);
  EXPECT_EQ(lastProgress, 1);
  EXPECT_EQ(finishings, 1);
  EXPECT_EQ(videoPaths, std::vector<std::string>{path});
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(releases, 1);

  // The window's cancel control stops it.
  cancelFromWindow = true;
  const McpJson cancelled = call("render_appicon_showcase", {{"format", "mp4"}});
  EXPECT_EQ(code(cancelled), "cancelled");
  EXPECT_EQ(text(cancelled), "the export was cancelled");
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(releases, 2);
}

// A still does the work of the window's export of the same moment: with the window's
// anti-aliasing choice, so a window left at the fast quality gets no supersampled still here.
TEST_F(ShowcaseWriteToolsTest, AStillTakesTheWindowsAntialiasingChoice) {
  struct Case {
    std::optional<bool> window;
    bool rendered;
  };
  // The last row leaves the host without the setting, and the still is then rendered with
  // anti-aliasing on.
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(c.window ? (*c.window ? "enhanced" : "fast") : "no choice given");
    // Has to be set before the call, because host() looks at it while building.
    windowAntialiasing = c.window;
    antialiasing.clear();
    ASSERT_FALSE(call("render_appicon_showcase").contains("isError"));
    EXPECT_EQ(antialiasing, std::vector<bool>{c.rendered});
  }
}

TEST_F(ShowcaseWriteToolsTest, RenderFailuresEndTheExportAndGiveTheLeaseBack) {
  failExport = true;
  McpJson r = call("render_appicon_showcase");
  EXPECT_EQ(code(r), "render_failed");
  EXPECT_EQ(text(r), "the Showcase could not be rendered - the encoder broke");
  // The client sees the reason in the answer, and the log has to carry it too. Any line may match,
  // since other code may log as well; on failure the last line is shown.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line == "[showcase] warning: mcp render: the encoder broke";
  })) << (lines.empty() ? "" : lines.back());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(running);

  // No scene: nothing to release, the export still ends, the starter stays.
  failExport = false;
  // The slot is taken before the scene is asked for, so `ends` rises to 2 while `releases` stays
  // at 1.
  sceneAvailable = false;
  r = call("render_appicon_showcase");
  EXPECT_EQ(code(r), "scene_unavailable");
  EXPECT_EQ(text(r), "the 3D scene could not be loaded");
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(releases, 1);
  // The first failed render made the starter. It outlived that failure, and the second render
  // found it and stored no other.
  EXPECT_EQ(stores, 1);
  ASSERT_TRUE(showcase);
  EXPECT_TRUE(dirty);

  // A data folder that cannot hold the export folder.
  sceneAvailable = true;
  fs::remove_all(fs::path(data.path().toStdString()) / "mcp_exports");
  // A plain file where the export folder should go makes creating that folder fail. The lease had
  // been taken by then, so both totals rise.
  std::ofstream(fs::path(data.path().toStdString()) / "mcp_exports") << "a file";
  r = call("render_appicon_showcase");
  EXPECT_EQ(code(r), "render_failed");
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(releases, 2);
}

TEST_F(ShowcaseWriteToolsTest, RenderFileNamesAreOneSafeNameThatFits) {
  const auto p1080 = ShowcaseExportResolution::p1080;
  const auto p4k = ShowcaseExportResolution::p4k;
  struct Case {
    std::string brief;
    std::string still;
  };
  const std::string longName(300, 'x');
  // Slashes and colons become underscores, and spaces and dots at the ends are trimmed: "
  // my/app:v2.  " gives "my_app_v2". A name with nothing usable left, such as "///" or "..", falls
  // back to "App icon" like an empty one.
  for (const Case& c : {Case{"", "App icon showcase 0.00s 1080p.png"}, Case{"  ../..  ", "App icon showcase 0.00s 1080p.png"},
                        Case{" my/app:v2.  ", "my_app_v2 showcase 0.00s 1080p.png"},
                        Case{"///", "App icon showcase 0.00s 1080p.png"}, Case{"..", "App icon showcase 0.00s 1080p.png"},
                        Case{"a/b:c", "a_b_c showcase 0.00s 1080p.png"}}) {
    EXPECT_EQ(mcpShowcaseStillName(c.brief, 0, p1080), c.still) << c.brief;
  }
  EXPECT_EQ(mcpShowcaseStillName("Pebble", 1500, p4k, 2), "Pebble showcase 1.50s 4k (2).png");
  EXPECT_EQ(mcpShowcaseVideoName("", p1080), "App icon showcase 1080p.mp4");
  EXPECT_EQ(mcpShowcaseVideoName("Pebble", p4k, 12), "Pebble showcase 4k (12).mp4");
  // A long name is cut at a character boundary so that the whole file name fits 255 bytes,
  // counter and all.
  std::string accents;
  // Two hundred characters of two bytes make 400 bytes, so this name too has to be cut, and a cut
  // at an odd byte would split a character.
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // e acute, two bytes
  for (const std::string& name : {longName, accents}) {
    // The ending " showcase 12.34s 1080p (1000).png" takes 33 bytes and leaves 222 for the name:
    // 222 times "x", or 111 of the accented letters. The lower bound of 254 below allows for one
    // byte lost to a character that does not fit.
    const std::string still = mcpShowcaseStillName(name, 12340, p1080, 1000);
    const std::string video = mcpShowcaseVideoName(name, p4k, 1000);
    EXPECT_LE(still.size(), 255u);
    EXPECT_GE(still.size(), 254u);
    EXPECT_TRUE(isStrictUtf8(still));
    EXPECT_TRUE(still.ends_with(" showcase 12.34s 1080p (1000).png"));
    EXPECT_LE(video.size(), 255u);
    EXPECT_TRUE(isStrictUtf8(video));
    EXPECT_TRUE(video.ends_with(" showcase 4k (1000).mp4"));
  }
  // And the render writes it.
  brief = accents;
  const McpJson r = call("render_appicon_showcase");
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  // A name that satisfies the string checks also has to be accepted by the file system, and it has
  // to stay directly inside the export folder.
  EXPECT_TRUE(fs::exists(framePaths.back()));
  EXPECT_EQ(fs::path(framePaths.back()).parent_path(), folder());
}

// A 1080p and a 4K still of one moment, the same again, and videos: every render keeps a file
// of its own, and none replaces an earlier one or writes through a link in its place.
TEST_F(ShowcaseWriteToolsTest, EveryRenderWritesAFileOfItsOwn) {
  showcase = ShowcaseTimeline::fromJson(validTimeline());
  const auto render = [&](const McpJson& args) {
    const McpJson r = call("render_appicon_showcase", args);
    EXPECT_FALSE(r.contains("isError")) << r.dump();
    return r;
  };
  // A still reports its path in the JSON of the second content block, since its answer has no
  // structuredContent; a video's path is read from there below.
  const auto stillPath = [](const McpJson& r) {
    return fs::path(toolkit::parseJsonText<McpJson>(std::string(r["content"][1]["text"]))["path"].get<std::string>())
        .filename()
        .string();
  };
  EXPECT_EQ(stillPath(render({{"timeMs", 1000}})), "Pebble showcase 1.00s 1080p.png");
  EXPECT_EQ(stillPath(render({{"timeMs", 1000}, {"resolution", "4k"}})), "Pebble showcase 1.00s 4k.png");
  EXPECT_EQ(stillPath(render({{"timeMs", 1000}})), "Pebble showcase 1.00s 1080p (2).png");
  // A link where the next name would be is left alone, even one that leads nowhere.
  fs::create_symlink(folder() / "elsewhere.png", folder() / "Pebble showcase 1.00s 1080p (3).png");
  EXPECT_EQ(stillPath(render({{"timeMs", 1000}})), "Pebble showcase 1.00s 1080p (4).png");
  // Counters run per full name, so the first video starts without one although several stills
  // exist, and the 4k video does not continue the 1080p count.
  EXPECT_EQ(fs::path(render({{"format", "mp4"}})["structuredContent"]["path"].get<std::string>()).filename(),
            "Pebble showcase 1080p.mp4");
  EXPECT_EQ(fs::path(render({{"format", "mp4"}})["structuredContent"]["path"].get<std::string>()).filename(),
            "Pebble showcase 1080p (2).mp4");
  EXPECT_EQ(fs::path(render({{"format", "mp4"}, {"resolution", "4k"}})["structuredContent"]["path"].get<std::string>())
                .filename(),
            "Pebble showcase 4k.mp4");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no fixed order, hence the sort. The eight names are four
  // stills, the link and three videos.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Pebble showcase 1.00s 1080p (2).png", "Pebble showcase 1.00s 1080p (3).png",
                                             "Pebble showcase 1.00s 1080p (4).png", "Pebble showcase 1.00s 1080p.png",
                                             "Pebble showcase 1.00s 4k.png", "Pebble showcase 1080p (2).mp4",
                                             "Pebble showcase 1080p.mp4", "Pebble showcase 4k.mp4"}));
  // exists() follows the link, so false means that nothing was written through it.
  EXPECT_FALSE(fs::exists(folder() / "elsewhere.png"));
}

TEST_F(ShowcaseWriteToolsTest, ThePreviewOfA4kFrameFitsInto1024Pixels) {
  // Both sides shrink by the same factor: 3840 to 1024 makes 2160 into 576.
  still = pngOf(3840, 2160);
  const McpJson r = call("render_appicon_showcase", {{"resolution", "4k"}});
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(r["content"][0]["data"]),
                                                  QByteArray::AbortOnBase64DecodingErrors);
  const std::vector<std::uint8_t> preview(bytes.begin(), bytes.end());
  EXPECT_EQ(toolkit::sniffImageFormat(preview), toolkit::ImageFormat::png);
  const toolkit::DecodedImage decoded = toolkit::decodeImage(preview);
  EXPECT_EQ(decoded.image.width(), 1024);
  EXPECT_EQ(decoded.image.height(), 576);
  // A point well inside the picture, so the colour is checked away from any effect of the edges.
  EXPECT_EQ(decoded.image.pixel(500, 300), (toolkit::Rgba{200, 40, 90, 255}));
  // The written file is left as the exporter wrote it.
  const std::string written = readFile(framePaths.back());
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), still);

  // Portrait and odd sizes round to the nearest pixel on the shorter side.
  const std::vector<std::uint8_t> tall = await(mcpShowcasePreviewPng(pngOf(1081, 1921)));
  EXPECT_EQ(toolkit::readImageHeaderSize(tall), (toolkit::ImageHeaderSize{576, 1024, toolkit::ImageFormat::png}));
  // Exactly 1024 wide is still within the limit, so the same bytes come back without being encoded
  // again.
  const std::vector<std::uint8_t> edge = pngOf(1024, 10);
  EXPECT_EQ(await(mcpShowcasePreviewPng(edge)), edge);
  // Bytes that are no image throw when the task is awaited, and no empty preview is returned.
  EXPECT_THROW(await(mcpShowcasePreviewPng({1, 2, 3})), std::exception);
}

}  // namespace
}  // namespace kestrune::mcp
