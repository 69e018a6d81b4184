#include "toolkit/canvas/font_loader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/canvas/paragraph.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace toolkit {
namespace {

std::filesystem::path dejaVuFile(const char* file) { return std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file; }

QByteArray dejaVu(const char* file) {
  QFile f(QString::fromStdString(dejaVuFile(file).string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::uint32_t readU32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void writeU32(QByteArray& b, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i) & 0xFF);
}

// A font collection holding `fonts`, each copied whole with its table offsets moved.
QByteArray collectionOf(const std::vector<QByteArray>& fonts) {
  QByteArray out("ttcf\0\1\0\0", 8);
  out.append(QByteArray(4 + 4 * qsizetype(fonts.size()), '\0'));
  writeU32(out, 8, std::uint32_t(fonts.size()));
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    while (out.size() % 4) out.append('\0');
    const qsizetype base = out.size();
    writeU32(out, 12 + 4 * qsizetype(i), std::uint32_t(base));
    out += fonts[i];
    const int numTables = int(readU32(fonts[i], 4) >> 16);
    for (int t = 0; t < numTables; ++t) {
      const qsizetype rec = base + 12 + 16 * t + 8;
      writeU32(out, rec, readU32(out, rec) + std::uint32_t(base));
    }
  }
  return out;
}

// A paragraph of `family` painted black on white.
QImage drawn(const std::string& family, int weight = 400, FontStyle style = FontStyle::normal,
             std::optional<std::vector<std::string>> fallback = std::nullopt) {
  ParagraphBuilder b(ParagraphStyle{});
  TextStyle s;
  s.fontFamily = family;
  s.fontFamilyFallback = fallback;
  s.fontSize = 24;
  s.fontWeight = weight;
  s.fontStyle = style;
  s.color = QColor(0, 0, 0);
  b.pushStyle(s);
  b.addText("Hamburg fjord");
  auto p = b.build();
  p->layout(1000);
  QImage image(260, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  p->paint(painter, 2, 2);
  return image;
}

class FontLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-ExtraLight.ttf",
                             "DejaVuSansCondensed.ttf", "DejaVuSansMono.ttf"}) {
      if (dejaVu(file).isEmpty()) GTEST_SKIP() << file << " is not installed";
    }
  }
};

TEST_F(FontLoaderTest, TextOfTheChosenNameDrawsWithTheLoadedFaces) {
  const QImage mono = drawn("DejaVu Sans Mono");
  ASSERT_NE(drawn("Probe Mono"), mono);

  FontLoader::add("Probe Mono", dejaVu("DejaVuSansMono.ttf"));
  const auto faces = FontLoader::faces("probe MONO");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].weight, 400);
  EXPECT_FALSE(faces[0].italic);
  EXPECT_EQ(drawn("Probe Mono"), mono);
  EXPECT_EQ(drawn("PROBE mono"), mono);
  EXPECT_EQ(drawn("Missing", 400, FontStyle::normal, std::vector<std::string>{"Probe Mono"}), mono);
}

// The loaded face itself draws, even where the font database holds other faces of the
// family its file names: DejaVu Sans Condensed and ExtraLight both call themselves "DejaVu
// Sans", whose installed regular face is wider and heavier; ExtraLight's only weight sign is
// its OS/2 weight class.
TEST_F(FontLoaderTest, WeightAndStyleChooseAmongTheLoadedFaces) {
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-ExtraLight.ttf"})
    FontLoader::add("Probe Sans", dejaVu(file));
  const auto faces = FontLoader::faces("Probe Sans");
  ASSERT_EQ(faces.size(), 4u);
  std::set<QString> qtFamilies;
  for (const auto& f : faces) qtFamilies.insert(f.qtFamily);
  EXPECT_EQ(qtFamilies.size(), 4u) << "each face answers to a family of its own";
  const LoadedFontFace &regular = faces[0], &bold = faces[1], &oblique = faces[2], &light = faces[3];
  EXPECT_EQ(std::make_pair(regular.weight, regular.italic), std::make_pair(400, false));
  EXPECT_EQ(std::make_pair(bold.weight, bold.italic), std::make_pair(700, false));
  EXPECT_EQ(std::make_pair(oblique.weight, oblique.italic), std::make_pair(400, true));
  EXPECT_EQ(std::make_pair(light.weight, light.italic), std::make_pair(200, false));

  struct Case {
    int weight;
    bool italic;
    LoadedFontFace face;
  };
  const Case cases[] = {
      {400, false, regular}, {500, false, regular},
      {550, false, regular},  // equally near: the first loaded
      {551, false, bold},     {900, false, bold}, {100, false, light}, {300, false, regular},
      {700, true, oblique},  // the only italic face
  };
  for (const auto& c : cases) EXPECT_EQ(FontLoader::resolve("Probe Sans", c.weight, c.italic), c.face) << c.weight;
  EXPECT_EQ(FontLoader::resolve("Never Loaded", 400, false), std::nullopt);

  // 650 draws the bold face itself; italic the oblique face, not a slanted regular one.
  EXPECT_EQ(drawn("Probe Sans", 650), drawn("DejaVu Sans", 700));
  EXPECT_NE(drawn("Probe Sans", 650), drawn("DejaVu Sans", 400));
  EXPECT_EQ(drawn("Probe Sans", 700, FontStyle::italic), drawn("DejaVu Sans", 400, FontStyle::italic));
  EXPECT_NE(drawn("Probe Sans", 700, FontStyle::italic), drawn("DejaVu Sans", 700, FontStyle::italic));
  EXPECT_NE(drawn("Probe Sans", 200), drawn("Probe Sans", 400));

  FontLoader::add("Probe Condensed", dejaVu("DejaVuSansCondensed.ttf"));
  EXPECT_NE(drawn("Probe Condensed"), drawn("Probe Sans"));
  const QRawFont condensed(dejaVu("DejaVuSansCondensed.ttf"), 24);
  const auto probe = FontLoader::resolve("Probe Condensed", 400, false);
  ASSERT_TRUE(probe);
  QFont font(probe->qtFamily);
  font.setPixelSize(24);
  EXPECT_EQ(QRawFont::fromFont(font).fontTable("hmtx"), condensed.fontTable("hmtx"));
}

// A face loaded at a weight of the caller's naming answers to that weight, and draws as it
// is, neither emboldened when the weight is heavier than its own nor lightened.
TEST_F(FontLoaderTest, ANamedWeightIsTheWeightTheFaceAnswersTo) {
  FontLoader::add("Probe Named", dejaVu("DejaVuSans-ExtraLight.ttf"), 100);
  FontLoader::add("Probe Named", dejaVu("DejaVuSans.ttf"), 900);
  const auto faces = FontLoader::faces("Probe Named");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(std::make_pair(faces[0].weight, faces[0].qtWeight), std::make_pair(100, 200));
  EXPECT_EQ(std::make_pair(faces[1].weight, faces[1].qtWeight), std::make_pair(900, 400));
  EXPECT_EQ(FontLoader::resolve("Probe Named", 300, false), faces[0]);
  EXPECT_EQ(FontLoader::resolve("Probe Named", 600, false), faces[1]);

  EXPECT_EQ(drawn("Probe Named", 900), drawn("DejaVu Sans", 400));
  FontLoader::add("Probe Light", dejaVu("DejaVuSans-ExtraLight.ttf"));
  EXPECT_EQ(drawn("Probe Named", 100), drawn("Probe Light", 200));
  EXPECT_NE(drawn("Probe Named", 100), drawn("DejaVu Sans", 400));
}

TEST_F(FontLoaderTest, CollectionsLoadEveryFace) {
  FontLoader::add("Probe Pair", collectionOf({dejaVu("DejaVuSansMono.ttf"), dejaVu("DejaVuSans-Bold.ttf")}));
  const auto faces = FontLoader::faces("Probe Pair");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].weight, 400);
  EXPECT_EQ(faces[1].weight, 700);
  EXPECT_EQ(drawn("Probe Pair"), drawn("DejaVu Sans Mono"));
  EXPECT_EQ(drawn("Probe Pair", 700), drawn("DejaVu Sans", 700));
}

// A font added for its first use stays out of the font database until a text asks for its
// family, and then draws as an added one does.
TEST_F(FontLoaderTest, AFontAddedForItsFirstUseEntersWhenItsFamilyIsAskedFor) {
  const QStringList before = QFontDatabase::families();
  FontLoader::addWhenFirstUsed("Probe Later", dejaVuFile("DejaVuSansMono.ttf"));
  EXPECT_EQ(QFontDatabase::families(), before);
  EXPECT_EQ(drawn("Probe Later"), drawn("DejaVu Sans Mono"));
  const auto faces = FontLoader::faces("PROBE later");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].weight, 400);
  EXPECT_TRUE(QFontDatabase::families().contains(faces[0].qtFamily));
  EXPECT_EQ(QFontDatabase::families().size(), before.size() + 1);

  // Waiting fonts keep their place: they come before a font added later under their family.
  FontLoader::addWhenFirstUsed("Probe Queue", dejaVuFile("DejaVuSans-ExtraLight.ttf"), 400);
  FontLoader::add("Probe Queue", dejaVu("DejaVuSans.ttf"), 400);
  const auto queued = FontLoader::faces("Probe Queue");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].qtWeight, 200);
  EXPECT_EQ(queued[1].qtWeight, 400);
  EXPECT_EQ(FontLoader::resolve("Probe Queue", 400, false), queued[0]);
}

// Threads that ask for a waiting family at once all find its faces, entered once.
TEST_F(FontLoaderTest, AWaitingFamilyEntersOnceForThreadsAskingAtOnce) {
  FontLoader::addWhenFirstUsed("Probe Race", dejaVuFile("DejaVuSans.ttf"));
  FontLoader::addWhenFirstUsed("Probe Race", dejaVuFile("DejaVuSans-Bold.ttf"));
  std::vector<std::vector<LoadedFontFace>> seen(6);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = FontLoader::faces("Probe Race"); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(seen[0].size(), 2u);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(FontLoader::faces("Probe Race"), seen[0]);
}

// The font database announces each font entering it; text laid out on that signal finds its
// faces, on the thread that let the font in.
TEST_F(FontLoaderTest, TextLaidOutAsAWaitingFontEntersFindsItsFaces) {
  FontLoader::add("Probe Steady", dejaVu("DejaVuSans.ttf"));
  FontLoader::addWhenFirstUsed("Probe Signal", dejaVuFile("DejaVuSansMono.ttf"));
  std::vector<std::size_t> seen;
  const QMetaObject::Connection connection = QObject::connect(
      qApp, &QGuiApplication::fontDatabaseChanged, [&] { seen.push_back(FontLoader::faces("Probe Steady").size()); });
  const std::size_t entered = FontLoader::faces("Probe Signal").size();
  QObject::disconnect(connection);
  EXPECT_EQ(entered, 1u);
  ASSERT_FALSE(seen.empty()) << "the font entered without a word";
  for (std::size_t n : seen) EXPECT_EQ(n, 1u);
}

// A waiting font that proves missing or no font when its family is asked for is logged and
// left out; the family's other fonts still enter.
TEST_F(FontLoaderTest, AWaitingFontThatCannotBeLoadedIsLoggedAndLeftOut) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path junk = std::filesystem::path(dir.path().toStdString()) / "junk.ttf";
  {
    QFile f(QString::fromStdString(junk.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a font at all");
  }
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  FontLoader::addWhenFirstUsed("Probe Faulty", junk);
  FontLoader::addWhenFirstUsed("Probe Faulty", std::filesystem::path(dir.path().toStdString()) / "gone.ttf");
  FontLoader::addWhenFirstUsed("Probe Faulty", dejaVuFile("DejaVuSansMono.ttf"));
  const auto faces = FontLoader::faces("Probe Faulty");
  Logger::setSink({});
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(drawn("Probe Faulty"), drawn("DejaVu Sans Mono"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("could not load the font " + junk.string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("could not read the font"), std::string::npos) << lines[1];
}

TEST_F(FontLoaderTest, RefusesDataThatAreNoFont) {
  const QByteArray sans = dejaVu("DejaVuSans.ttf");
  QByteArray farTables = sans;  // every table record points past the end of the data
  for (int t = 0; t < int(readU32(sans, 4) >> 16); ++t) writeU32(farTables, 12 + 16 * t + 8, 0x7FFFFFF0);
  const std::pair<const char*, QByteArray> cases[] = {
      {"text", QByteArray("not a font at all")},
      {"nothing", QByteArray()},
      {"a bare sfnt version", QByteArray("\0\1\0\0", 4)},
      {"a cut file", sans.left(2000)},
      {"tables outside the data", farTables},
      {"a collection of no faces", QByteArray("ttcf\0\1\0\0\0\0\0\0", 12)},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_THROW(FontLoader::add("Broken", bytes), FontLoadError) << what;
    EXPECT_THROW(testing::await(FontLoader::load("Broken", bytes)), FontLoadError) << what;
  }
  EXPECT_TRUE(FontLoader::faces("Broken").empty());
}


// The offsets of the numbers that steer the loader's reading of a collection past what the
// font engine checks (it opens the first face only): the face count, the directory offsets,
// and the later faces' table counts, offsets and lengths.
std::vector<std::size_t> steeringFields(const std::vector<std::uint8_t>& b) {
  auto u16 = [&](std::size_t at) { return at + 2 <= b.size() ? std::size_t(b[at]) << 8 | b[at + 1] : 0; };
  auto u32 = [&](std::size_t at) { return at + 4 <= b.size() ? u16(at) << 16 | u16(at + 2) : 0; };
  std::vector<std::size_t> fields = {8};
  for (std::size_t i = 0; i < std::min<std::size_t>(u32(8), 4); ++i) {
    fields.push_back(12 + 4 * i);
    if (i == 0) continue;
    const std::size_t d = u32(12 + 4 * i);
    fields.push_back(d + 4);
    for (std::size_t t = 0; t < std::min<std::size_t>(u16(d + 4), 64); ++t) {
      fields.push_back(d + 12 + 16 * t + 8);
      fields.push_back(d + 12 + 16 * t + 12);
    }
  }
  std::erase_if(fields, [&](std::size_t at) { return at + 4 > b.size(); });
  return fields;
}

// Mutated font collections, as opened documents may carry them, loaded in worker processes:
// each loads or is refused, and none crashes or hangs the loader.
TEST_F(FontLoaderTest, MutatedCollectionsLoadOrAreRefusedWithoutCrashing) {
  using namespace toolkit::testing;
  const QByteArray source = collectionOf({dejaVu("DejaVuSansMono.ttf"), dejaVu("DejaVuSans-ExtraLight.ttf")});
  constexpr std::size_t kCases = 300;
  constexpr std::uint64_t kSeed = 0xf01d'0000;
  CampaignOptions options;
  options.caseCount = kCases;
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    CaseRandom random(kSeed + i);
    const auto bytes = mutateBytes(std::vector<std::uint8_t>(source.begin(), source.end()), random, steeringFields, true);
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    try {
      FontLoader::add("Mutated", data);
    } catch (const FontLoadError&) {
      return 0;
    }
    return std::uint64_t(data.size());
  };
  const CampaignReport report = runCampaign(options);
  EXPECT_EQ(report.casesRun, kCases);
  std::string faults;
  for (const auto& f : report.faults) faults += "seed " + std::to_string(kSeed + f.index) + ": " + f.what + "\n";
  EXPECT_TRUE(report.faults.empty()) << faults;
  EXPECT_GT(report.largestOutputBytes, 0u) << "no mutated font loaded at all";
}

}  // namespace
}  // namespace toolkit
