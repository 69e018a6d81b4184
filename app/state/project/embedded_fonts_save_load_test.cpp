// Fonts a family file embeds on save and registers on open, against real font files.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <map>

#include "app/core/app_data_directory.h"
#include "app/core/fill_style.h"
#include "app/layers/text/text_layer.h"
#include "app/services/catalog/catalog_assets_test.h"
#include "app/services/catalog/design_catalog.h"
#include "app/services/font_service.h"
#include "app/services/fonts/embedded_font_registry.h"
#include "app/services/fonts/installed_font_registry.h"
#include "app/services/project/zip_writer.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/canvas/font_loader.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::project {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;

// The tests read three faces from here: DejaVuSans.ttf, DejaVuSerif.ttf and DejaVuSansMono.ttf.
// SetUp checks only the first, so the package that holds them has to be installed for the whole
// suite.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// A path that cannot be opened gives an empty vector instead of an error, which is why SetUp
// asserts that the font it reads is not empty.
Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The parent folder has to exist already, since an ofstream creates the file but no folders. The
// stream closes on return, so the bytes are on disk before the caller passes the path on.
void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The font with its OS/2 fsType set (DejaVu's tables, a linear search of the records).
Bytes withFsType(Bytes font, std::uint16_t fsType) {
  // Numbers in a font file are stored high byte first, and the table count sits in bytes 4 and 5:
  // 0x00 0x13 there means 19 tables.
  const std::size_t tables = std::size_t(font[4]) << 8 | font[5];
  for (std::size_t i = 0; i < tables; ++i) {
    // The table records follow a 12-byte header and take 16 bytes each, so record 2 starts at byte
    // 44.
    const std::size_t r = 12 + 16 * i;
    if (font[r] == 'O' && font[r + 1] == 'S' && font[r + 2] == '/' && font[r + 3] == '2') {
      // Bytes 8 to 11 of a record hold the table's offset from the start of the file, not from the
      // record. Each byte is widened before its shift so that the high one is not lost.
      const std::size_t at = std::size_t(font[r + 8]) << 24 | std::size_t(font[r + 9]) << 16 |
                             std::size_t(font[r + 10]) << 8 | font[r + 11];
      // fsType is the 16-bit field 8 bytes into the OS/2 table. For 0x0008 the bytes written are
      // 0x00 and 0x08. Overwriting in place keeps the file length and every table offset as they
      // were.
      font[at + 8] = std::uint8_t(fsType >> 8);
      font[at + 9] = std::uint8_t(fsType);
    }
  }
  return font;
}

// The executable's fonts channel played by a fake: system families and face files.
class FakeSystemFonts {
 public:
  // The two messengers are the ends of one in-process link. The fake answers on the second end,
  // and messenger() hands the first to the code under test, so calls run through the real channel
  // code.
  FakeSystemFonts() : pair_(toolkit::InProcessMessenger::createPair()), channel_(*pair_.second, "kestrune/fonts") {
    channel_.setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult result) {
      // Recorded before any answer is made, so a test can assert both which methods were called
      // and that none was.
      calls.push_back(call.method);
      if (call.method == "getAvailableFontFamilies") {
        EncodableList list;
        for (const auto& f : families) list.push_back(f);
        return result.success(list);
      }
      // Every other method is taken as a request for the faces of one family, named in its
      // arguments. A family the test did not set up gets an empty list, not an error, because
      // operator[] adds an empty entry for it.
      const std::string family = call.arguments.find(EncodableValue("family"))->asString();
      EncodableList list;
      for (const auto& [path, weight] : faces[family]) {
        list.push_back(EncodableMap{{"path", path}, {"faceIndex", 0}, {"weight", weight}, {"italic", false},
                                    {"postScriptName", "PS"}});
      }
      result.success(list);
    });
  }
  // The pointer is borrowed: it stays valid only as long as this object lives.
  toolkit::BinaryMessenger* messenger() { return pair_.first.get(); }

  std::vector<std::string> families;
  // Family name to its face files, each a path with its weight. The handler reports them all as
  // upright faces with index 0.
  std::map<std::string, std::vector<std::pair<std::string, int>>> faces;
  std::vector<std::string> calls;

 private:
  // Declared before channel_ because channel_ is built on the second messenger. Members are
  // destroyed in reverse order, so the channel goes before the messenger it refers to.
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair_;
  toolkit::MethodChannel channel_;
};

// The id also serves as the layer's name. The tests vary only the family and weight, the two
// values that pick a face to embed.
EditorLayerPtr text(const std::string& id, const std::string& family, int weight) {
  TextLayerFields fields;
  fields.fontFamily = family;
  return std::make_shared<const TextLayer>(LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 300, 60}}, "Hello",
                                           24, weight, solidFill(0xFF000000u), toolkit::TextAlign::left, fields);
}

// The registries, the catalog, the folders and the default messenger are process-wide, so each
// test sets them up afresh and puts them back. Without that, a face registered by one test would
// still be known in the next.
class FontsInFamilyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // The folders are switched to the temporary home before the directory and registries are
    // reset, so whatever these look up afterwards starts from that home and not from the user's
    // real one.
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(home.path().toStdString()));
    AppDataDirectory::resetForTesting();
    InstalledFontRegistry::instance().resetForTesting();
    EmbeddedFontRegistry::instance().resetForTesting();
    // "Lora" is one of ours.
    DesignCatalog::resetForTesting(std::make_shared<MemoryAssetBundle>(std::map<std::string, std::string>{
        {"assets/catalog/fonts.json",
         R"({"kind": "fonts", "items": [{"id": "lora", "family": "Lora", "weights": [400, 700]}]})"}}));
    await(DesignCatalog::ensureLoaded());
    FontService::setDefaultMessenger(fonts.messenger());
    sans = readBytes(kDejaVu / "DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core is needed";
  }
  // This runs while the fixture's members still exist, so the default messenger is cleared before
  // the fake that owns it is destroyed.
  void TearDown() override {
    FontService::setDefaultMessenger(nullptr);
    DesignCatalog::resetForTesting();
    EmbeddedFontRegistry::instance().resetForTesting();
    InstalledFontRegistry::instance().resetForTesting();
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  std::string placed(const std::string& name, const Bytes& bytes) {
    const fs::path path = fs::path(home.path().toStdString()) / name;
    writeBytes(path, bytes);
    return path.string();
  }

  QTemporaryDir home;
  // Has to stay above service, whose initializer already asks it for the messenger.
  FakeSystemFonts fonts;
  FontService service{fonts.messenger()};
  Bytes sans;
};

TEST_F(FontsInFamilyFilesTest, SavingWritesTheDependenciesAndWithAnEmbedderTheFaces) {
  fonts.faces["Probe System Sans"] = {{(kDejaVu / "DejaVuSans.ttf").string(), 400}};
  fonts.faces["Probe Twin"] = {{(kDejaVu / "DejaVuSans.ttf").string(), 400}};  // the same bytes
  // 0x0002 marks a restricted licence and 0x0008 editable embedding. The locked face must be left
  // out and the editable one carried, although their files differ only in those two bytes.
  fonts.faces["Probe Locked"] = {{placed("locked.ttf", withFsType(sans, 0x0002)), 400}};
  fonts.faces["Probe Editable"] = {{placed("editable.ttf", withFsType(sans, 0x0008)), 700}};
  EditorDocumentState state;
  state.layers = LayerList{text("a", "Probe System Sans", 400), text("b", "Lora", 700), text("c", "Probe Twin", 400),
                           text("d", "Probe Locked", 400), text("e", "Probe Editable", 700)};
  // Without an embedder: the dependencies only.
  const KestruneProjectService project;
  const Bytes plain = await(project.saveToBytes(state));
  const KestruneLoadResult plainLoad = await(project.loadFromBytes(plain));
  // The rows come in order of family name, not of layers. Lora counts as bundled because the
  // catalog set up in SetUp lists it; the others are system fonts.
  EXPECT_EQ(plainLoad.fontDeps,
            (std::vector<FontDependency>{{"Lora", std::nullopt, "bundled", {}},
                                         {"Probe Editable", std::nullopt, "system", {}},
                                         {"Probe Locked", std::nullopt, "system", {}},
                                         {"Probe System Sans", std::nullopt, "system", {}},
                                         {"Probe Twin", std::nullopt, "system", {}}}));
  EXPECT_TRUE(plainLoad.embeddedFonts.empty());

  toolkit::testing::CapturedLog log;
  NativeFontEmbedder embedder(service, EmbeddedFontRegistry::instance(), 1 << 30, 1 << 30);
  KestruneSaveOptions options;
  options.fontEmbedder = &embedder;
  const Bytes embedded = await(project.saveToBytes(state, options));
  const KestruneLoadResult loaded = await(project.loadFromBytes(embedded));
  // Of the five families, Lora is bundled and Probe Locked may not be embedded, which leaves three
  // rows. Only the locked one is reported as skipped; a bundled family is not a refusal.
  ASSERT_EQ(loaded.embeddedFonts.size(), 3u);
  EXPECT_EQ(loaded.embeddedFonts[0].family, "Probe Editable");
  EXPECT_EQ(loaded.embeddedFonts[0].fsType, 8);
  EXPECT_EQ(loaded.embeddedFonts[1].family, "Probe System Sans");
  EXPECT_EQ(loaded.embeddedFonts[2].family, "Probe Twin");
  EXPECT_EQ(loaded.embeddedFonts[1].sha, loaded.embeddedFonts[2].sha);  // one entry, two rows
  EXPECT_EQ(*loaded.embeddedFonts[1].bytes, sans);
  EXPECT_EQ(embedder.skipped(), (std::vector<NativeFontEmbedder::Skip>{{"Probe Locked", "restricted"}}));

  // The entry is a font file that fontconfig reads.
  QTemporaryDir out;
  // Row 0 is Probe Editable, so the face checked here is the one whose fsType bytes were changed.
  // Its internal name is still DejaVu Sans, as the probe names exist only in the fake.
  const fs::path face = fs::path(out.path().toStdString()) / "face.ttf";
  writeBytes(face, *loaded.embeddedFonts[0].bytes);
  QProcess query;
  query.start("fc-query", {QString::fromStdString(face.string())});
  ASSERT_TRUE(query.waitForFinished(30000));
  EXPECT_EQ(query.exitCode(), 0);
  EXPECT_NE(query.readAllStandardOutput().indexOf("family: \"DejaVu Sans\""), -1);
}

// Each override names a font the base text does not use. German and Japanese are listed locales,
// so their fonts become dependencies; "xx" is missing from the list, so Probe Unlisted must not
// appear.
TEST_F(FontsInFamilyFilesTest, TheTextOfOtherLocalesCountsAmongTheDependencies) {
  EditorDocumentState state;
  state.layers = LayerList{text("a", "Lora", 400)};
  state.localization =
      StudioLocalization::fromJson(toolkit::parseJsonText<Json>(R"({"baseLocale":"en","activeLocale":"en",
      "locales":["en","de","ja"],"overrides":{"de":{"a":{"fontFamily":"Probe German"}},
      "ja":{"a":{"fontFamily":"Probe Japanese"}},"xx":{"a":{"fontFamily":"Probe Unlisted"}}}})"));
  const KestruneProjectService project;
  const KestruneLoadResult loaded = await(project.loadFromBytes(await(project.saveToBytes(state))));
  EXPECT_EQ(loaded.fontDeps, (std::vector<FontDependency>{{"Lora", std::nullopt, "bundled", {}},
                                                          {"Probe German", std::nullopt, "system", {}},
                                                          {"Probe Japanese", std::nullopt, "system", {}}}));
  // The locales come back with the layer's new id.
  ASSERT_TRUE(loaded.document.localization);
  // Loading gives layers new ids, so overrides keyed by the old id have to be moved to the new
  // one. In "xx" the old key must be gone as well; at() would throw if that locale had been
  // dropped altogether.
  const std::string id = loaded.document.layers[0]->id;
  EXPECT_NE(id, "a");
  EXPECT_EQ(loaded.document.localization->locales(), (std::vector<std::string>{"en", "de", "ja"}));
  EXPECT_EQ(loaded.document.localization->overrides().at("de").at(id).fontFamily, "Probe German");
  EXPECT_EQ(loaded.document.localization->overrides().at("xx").count("a"), 0u);
}

TEST_F(FontsInFamilyFilesTest, EmbeddedFacesAreHeldToTheArchiveCap) {
  // Faces carried by an opened document, padded to the cap and one byte past it.
  Bytes atCap = sans;
  // The zeros go after the last byte of the font, so its table offsets still hold. The cap is
  // 33554432 bytes, and the second copy, one byte longer, gives the 33554433 in the log line
  // below.
  atCap.resize(KestruneProjectService::kFontEmbedCap, 0);
  Bytes overCap = atCap;
  overCap.push_back(0);
  await(EmbeddedFontRegistry::instance().registerFaces(
      {EmbeddedFontFace::make("Probe Big", "400", std::make_shared<const Bytes>(atCap), 0),
       EmbeddedFontFace::make("Probe Big", "700", std::make_shared<const Bytes>(atCap), 0),
       EmbeddedFontFace::make("Probe Bigger", "400", std::make_shared<const Bytes>(overCap), 0)},
      [](const std::string&) { return true; }));
  // Both numbers are 2 to the power 40, far above the sizes used here, so the archive cap alone
  // decides which face is left out.
  NativeFontEmbedder embedder(service, EmbeddedFontRegistry::instance(), std::int64_t(1) << 40, std::int64_t(1) << 40);
  // Sizes are added up per entry name. If the file shared by the 400 and 700 faces were written
  // twice, its total would be double the expected size.
  std::map<std::string, std::size_t> written;
  toolkit::testing::CapturedLog log;
  const Json rows = await(KestruneProjectService::embedFonts(
      [&](const std::string& name, const Bytes& bytes) { written[name] += bytes.size(); }, embedder,
      LayerList{text("a", "Probe Big", 400), text("b", "Probe Big", 700), text("c", "Probe Bigger", 400)},
      WatermarkSettings::defaults(),
      {{"Probe Big", std::nullopt, "system", {}}, {"Probe Bigger", std::nullopt, "system", {}}}));
  ASSERT_EQ(rows.size(), 2u);
  const std::string sha = EmbeddedFontFace::shaOf(atCap);
  // The digest is taken over the padded bytes, since those are what is stored. Comparing the
  // dumped text makes the order of the keys part of the check.
  EXPECT_EQ(rows[0].dump(), Json({{"family", "Probe Big"}, {"face", "400"}, {"file", "fonts/" + sha + ".ttf"},
                                  {"fsType", 0}, {"sha", sha}})
                                .dump());
  EXPECT_EQ(rows[1]["face"], "700");
  EXPECT_EQ(written, (std::map<std::string, std::size_t>{{"fonts/" + sha + ".ttf", atCap.size()}}));
  EXPECT_TRUE(log.contains("Font embed: Probe Bigger 400 is 33554433 bytes - outside the archive cap, not embedded"));
}

TEST_F(FontsInFamilyFilesTest, OpeningRegistersTheFacesOfFamiliesMissingHere) {
  // The layer and the carried face spell this family in lower case, so the match with the system's
  // list has to ignore case.
  fonts.families = {"Probe Present"};
  const Bytes serif = readBytes(kDejaVu / "DejaVuSerif.ttf");
  const Bytes mono = readBytes(kDejaVu / "DejaVuSansMono.ttf");
  EditorDocumentState state;
  state.layers = LayerList{text("a", "Probe Missing", 400), text("b", "probe present", 400)};
  // The fake has no face files for these families, so the registry is the only source from which
  // the save below can embed them.
  await(EmbeddedFontRegistry::instance().registerFaces(
      {EmbeddedFontFace::make("Probe Missing", "400", std::make_shared<const Bytes>(serif), 0),
       EmbeddedFontFace::make("probe present", "400", std::make_shared<const Bytes>(mono), 0)},
      [](const std::string&) { return true; }));
  NativeFontEmbedder embedder(service, EmbeddedFontRegistry::instance(), 1 << 30, 1 << 30);
  KestruneSaveOptions options;
  options.fontEmbedder = &embedder;
  const KestruneProjectService project;
  const Bytes file = await(project.saveToBytes(state, options));
  // Another session: nothing of the file is known yet.
  EmbeddedFontRegistry::instance().resetForTesting();
  // Drops the calls made while saving, so the check below sees only those of the load: a single
  // request for the family list, and none for faces.
  fonts.calls.clear();
  const KestruneLoadResult loaded = await(project.loadFromBytes(file));
  ASSERT_EQ(loaded.embeddedFonts.size(), 2u);
  EXPECT_EQ(fonts.calls, (std::vector<std::string>{"getAvailableFontFamilies"}));
  EXPECT_EQ(toolkit::FontLoader::faces("Probe Missing").size(), 1u);  // draws in the carried face
  EXPECT_TRUE(toolkit::FontLoader::faces("Probe Present").empty());   // the system's copy wins
  EXPECT_EQ(EmbeddedFontRegistry::instance().fonts().size(), 2u);     // both kept for the next save
}

// One family comes from the catalog and the other from the installed fonts, spelled in another
// case. As both are known locally, the system's list is not needed, and the test returned says yes
// to any name.
TEST_F(FontsInFamilyFilesTest, FamiliesOfOursOrInstalledNeverAskTheSystem) {
  const fs::path fontsDir = AppDataDirectory::primary() / "fonts";
  fs::create_directories(fontsDir / "files");
  writeBytes(fontsDir / "files" / "mine.ttf", sans);
  const std::string index = R"([{"id":"mine","family":"Probe Mine","faces":[{"key":"400","fileName":"mine.ttf"}]}])";
  // The index and the face file have to be in place before localFontFamilyTest runs, as that call
  // is what looks the family up.
  writeBytes(fontsDir / "installed.json", Bytes(index.begin(), index.end()));
  const Bytes serif = readBytes(kDejaVu / "DejaVuSerif.ttf");
  const auto test = await(KestruneProjectService::localFontFamilyTest(
      {EmbeddedFontFace::make("Lora", "400", std::make_shared<const Bytes>(serif), 0),
       EmbeddedFontFace::make("PROBE MINE", "400", std::make_shared<const Bytes>(serif), 0)}));
  EXPECT_TRUE(test("Anything at all"));
  EXPECT_TRUE(fonts.calls.empty());
}

TEST_F(FontsInFamilyFilesTest, ALoadThatFailsAfterStagingRegistersNothing) {
  const std::string sha = EmbeddedFontFace::shaOf(sans);
  // A file with a good embedded face whose page list is broken.
  const Json manifest = {
      {"version", 4}, {"name", "x"}, {"canvasWidth", 10}, {"canvasHeight", 10}, {"pages", "not an array"},
      {"embeddedFonts", Json::array({Json{{"family", "Probe Never"}, {"face", "400"}, {"file", "fonts/" + sha + ".ttf"},
                                          {"fsType", 0}, {"sha", sha}}})}};
  // Our own writer makes the archive from its entries.
  const std::string text = manifest.dump();
  ZipWriter writer;
  writer.addFile("manifest.json", Bytes(text.begin(), text.end()), ZipCompression::deflate);
  writer.addFile("fonts/" + sha + ".ttf", sans, ZipCompression::deflate);
  const Bytes file = writer.finish();
  EXPECT_ANY_THROW(await(KestruneProjectService().loadFromBytes(file)));
  EXPECT_TRUE(EmbeddedFontRegistry::instance().fonts().empty());
  EXPECT_TRUE(toolkit::FontLoader::faces("Probe Never").empty());
}

}  // namespace
}  // namespace kestrune::project
