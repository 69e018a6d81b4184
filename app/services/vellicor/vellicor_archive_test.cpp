/*
 * Exercises the project archive from both ends, by round trips through the real writer and by
 * archives that an external Python tool builds or inspects. A round trip plans the media of some
 * metadata, writes the archive, reads and checks it again, extracts the media and turns the
 * references back into paths, so the plan's tokens link one stage to the next. Refusals are
 * provoked with entries the writer would not produce, handed to the tool as JSON. The fixture
 * gives a test its own temporary folder, and many checks compare a whole folder listing, so a
 * stray file in it counts as a failure. Asynchronous calls are run to their end with await before
 * the next stage starts.
 */
#include "app/services/vellicor/vellicor_archive.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/core/sha1.h"
#include "app/services/project/zip_peers_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using project::testing::readFile;
using project::testing::runPeer;
using project::testing::writeFile;
using toolkit::testing::await;

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

std::string tool() { return std::string(VELLICOR_TESTDATA_DIR) + "/vellicor_zip_tool.py"; }

// Lets a second ZIP implementation describe the archive, so that a mistake shared by our writer
// and reader still shows. The exit code is tested with EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the caller gets a null JSON value.
nlohmann::json zipfileCheck(const fs::path& archive) {
  const auto r = runPeer(KESTRUNE_PYTHON3, {QString::fromStdString(tool()), "check", QString::fromStdString(archive)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0 ? toolkit::parseJsonText<nlohmann::json>(r.out) : nlohmann::json();
}

// The spec travels through a file beside the archive, which is removed again after a successful
// run. ASSERT leaves only this helper, so after a failed run the calling test carries on, with the
// failure recorded.
void zipfileMake(const fs::path& archive, const nlohmann::json& spec) {
  const fs::path specPath = archive.string() + ".spec.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(specPath) << spec.dump();
  const auto r = runPeer(KESTRUNE_PYTHON3, {QString::fromStdString(tool()), "make", QString::fromStdString(archive),
                                            QString::fromStdString(specPath)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  fs::remove(specPath);
}

// Writes every archive of `items` ({"archive", "spec"}) in one run of the tool.
void zipfileMakeMany(const fs::path& scratch, const nlohmann::json& items) {
  const fs::path listPath = scratch / "archives.json";
  std::ofstream(listPath) << items.dump();
  const auto r = runPeer(KESTRUNE_PYTHON3, {QString::fromStdString(tool()), "make-many", QString::fromStdString(listPath)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  fs::remove(listPath);
}

// Wraps settings in the smallest metadata that has the "showcase" -> "settings" path the media
// code looks for. The members around it let tests see that a rewrite leaves the rest alone.
nlohmann::ordered_json metaWith(const nlohmann::ordered_json& settings) {
  nlohmann::ordered_json meta = nlohmann::ordered_json::object();
  meta["platforms"] = {"ios"};
  meta["showcase"] = {{"v", 1}, {"settings", settings}, {"tracks", nlohmann::ordered_json::object()}};
  return meta;
}

// Paths of a test all lie below one QTemporaryDir, which deletes its folder when the fixture is
// destroyed, so tests cannot see each other's files.
class VellicorArchiveTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  fs::path put(const std::string& name, std::string_view content) const {
    const fs::path p = at(name);
    fs::create_directories(p.parent_path());
    writeFile(p, bytesOf(content));
    return p;
  }
  // Gives relative paths of files and folders alike, at any depth. A folder that does not exist
  // gives an empty list, so a check for "nothing written" holds whether or not the folder was
  // created. Sorting is needed because directory iteration has no defined order.
  std::vector<std::string> listing(const fs::path& folder) const {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder));
    std::sort(names.begin(), names.end());
    return names;
  }

  QTemporaryDir dir_;
};

TEST(VellicorNames, ExtensionsAndTokens) {
  // The cases sit on the edges of the extension rule: ten characters are kept and eleven are not,
  // only the part after the last dot counts ("x.tar.gz" gives "gz"), a dot in a folder name does
  // not count, and a leading or trailing dot gives none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/a/shot.PNG", "png"},       {"C:\\x\\clip.Mov", "mov"},     {"/a/.hidden", std::nullopt},
      {"/a/name.", std::nullopt},   {"/a/noext", std::nullopt},     {"/a/x.abcdefghijk", std::nullopt},
      {"/a/x.abcdefghij", "abcdefghij"}, {"/a/x.jp-g", std::nullopt}, {"/a/x.tar.gz", "gz"},
      {"/a.b/c", std::nullopt},     {"/a/x.é", std::nullopt},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(vellicorExtensionOf(path), ext) << path;
  const std::string hash(40, 'a');
  EXPECT_EQ(vellicorTokenOf(hash, "/x/A.JPG"), hash + ".jpg");
  EXPECT_EQ(vellicorTokenOf(hash, "/x/.jpg"), hash);
  EXPECT_TRUE(isVellicorToken(hash));
  EXPECT_TRUE(isVellicorToken(hash + ".mp4"));
  // Each string breaks the token pattern in one place, such as 39 digits instead of 40, upper-case
  // hex, a dot with nothing after it or an extension of eleven characters.
  for (const std::string& bad : std::vector<std::string>{hash + ".", hash + ".MP4", std::string(39, 'a'), std::string(40, 'A'),
                                hash + ".abcdefghijk", hash + "x", std::string("shot.png"), hash + "/x", std::string(40, 'g')})
    EXPECT_FALSE(isVellicorToken(bad)) << bad;
  EXPECT_EQ(vellicorNameOf("C:\\media\\shot.png"), "shot.png");
  EXPECT_TRUE(isVellicorMediaPath("/a/shot.PNG"));
  EXPECT_TRUE(isVellicorMediaPath("/a/clip.m4v"));
  EXPECT_FALSE(isVellicorMediaPath("/home/u/.ssh/id_rsa"));
  EXPECT_FALSE(isVellicorMediaPath("/etc/passwd"));
  EXPECT_FALSE(isVellicorMediaPath("/a/notes.txt"));
}

TEST(VellicorNames, MapMediaTouchesExactlyTheMediaFields) {
  const nlohmann::ordered_json settings = {
      {"screen", {{"kind", "picture"}, {"path", "/s.png"}}},
      {"outerScreen", {{"path", 7}}},
      {"decoyIcons", {"/d1.png", 3, "/d2.png"}},
      {"decoyNames", {{"/d1.png", "One"}, {"/d2.png", "Two"}}},
      {"backdropImage", "/b.jpg"},
      {"iconImage", nullptr},
      {"wallpaperImage", "/w.webp"},
      {"device", "/not/a/media/field"},
  };
  std::vector<std::string> visited;
  // Records each call before answering, so the test sees the order of the visits as well as their
  // results. The two decoy paths are visited twice, first as items of "decoyIcons" and then as
  // keys of "decoyNames", which makes seven calls for five different paths.
  const nlohmann::ordered_json out = vellicorMapMedia(metaWith(settings), [&](const std::string& p) {
    visited.push_back(p);
    return "R" + p;
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"/s.png", "/d1.png", "/d2.png", "/d1.png", "/d2.png", "/b.jpg",
                                               "/w.webp"}));
  const auto& s = out["showcase"]["settings"];
  EXPECT_EQ(s["screen"]["path"], "R/s.png");
  EXPECT_EQ(s["screen"]["kind"], "picture");
  // A "path" that is not a string is passed over without a call and keeps its value; the same goes
  // for the 3 in "decoyIcons", which also keeps its position.
  EXPECT_EQ(s["outerScreen"]["path"], 7);
  EXPECT_EQ(s["decoyIcons"], nlohmann::ordered_json({"R/d1.png", 3, "R/d2.png"}));
  // Only the keys change here. The values stay with their keys, and since ordered_json compares
  // members in sequence, the order is proven too.
  EXPECT_EQ(s["decoyNames"], nlohmann::ordered_json({{"R/d1.png", "One"}, {"R/d2.png", "Two"}}));
  EXPECT_EQ(s["backdropImage"], "R/b.jpg");
  EXPECT_TRUE(s["iconImage"].is_null());
  EXPECT_EQ(s["device"], "/not/a/media/field");
  EXPECT_EQ(out["platforms"], nlohmann::ordered_json({"ios"}));

  // File names on this system are bytes: a name that is not UTF-8 is still rewritten.
  const std::string bytesName = "/m\xff\xfe.png";
  // The values are compared directly and not through dump(), which by default throws on a string
  // that is not valid UTF-8.
  EXPECT_EQ(vellicorMapMedia(metaWith({{"iconImage", bytesName}}), [](const std::string& p) { return p + "!"; })
                ["showcase"]["settings"]["iconImage"],
            bytesName + "!");

  // Metadata without "showcase", with a list in its place, or with settings that are not a map
  // must come back equal. The callback throws, so even one visit would fail the test.
  for (const nlohmann::ordered_json& other :
       {nlohmann::ordered_json({{"a", 1}}), nlohmann::ordered_json({{"showcase", {1, 2}}}),
        nlohmann::ordered_json({{"showcase", {{"settings", "x"}}}})}) {
    EXPECT_EQ(vellicorMapMedia(other, [](const std::string&) -> std::string { throw std::logic_error("visited"); }),
              other);
  }
}

TEST_F(VellicorArchiveTest, PlanSharesTokensAndReportsMissingAndRefusedPaths) {
  const fs::path a = put("a/shot.png", "same bytes");
  const fs::path b = put("b/copy.PNG", "same bytes");  // same bytes, extension differs in case only
  const fs::path c = put("c/same.jpg", "same bytes");  // same bytes, another extension
  const fs::path secret = put("c/secret.txt", "private");
  const fs::path gone = at("gone.png");
  const fs::path odd = put("d/.png", "dot first");
  // Visiting order decides the result: "screen" comes first, so a.png's path becomes the source of
  // the shared token, and "backdropImage" is reached before "iconImage" although it is written
  // after it here.
  const nlohmann::ordered_json meta = metaWith({
      {"screen", {{"path", a.string()}}},
      {"decoyIcons", {b.string(), a.string(), gone.string(), secret.string()}},
      {"iconImage", b.string()},  // also a decoy icon: read once
      {"backdropImage", c.string()},
      {"wallpaperImage", odd.string()},
  });
  const VellicorMediaPlan plan = await(planVellicorMedia(meta));
  const std::string hash = Sha1::hexOf("same bytes");
  // Four readable paths make three entries. The first two share hash and lower-cased extension and
  // so one token; the .jpg has the same hash but another extension and stays an entry of its own;
  // ".png" has its last dot first, so its token is the bare hash.
  ASSERT_EQ(plan.files.size(), 3u);
  EXPECT_EQ(plan.files[0], (VellicorMediaFile{hash + ".png", a, 10}));
  EXPECT_EQ(plan.files[1].token, hash + ".jpg");
  EXPECT_EQ(plan.files[2].token, Sha1::hexOf("dot first"));
  EXPECT_EQ(plan.tokenOfPath.at(b.string()), hash + ".png");
  EXPECT_EQ(plan.missing, (std::vector<std::string>{gone.string(), secret.string()}));
  // Counts entries and not paths: "same bytes" has 10 bytes and is stored under two tokens, "dot
  // first" has 9, which gives 29.
  EXPECT_EQ(plan.mediaBytes, 10u + 10u + 9u);

  const nlohmann::ordered_json manifest = plan.manifest();
  // The shared token keeps the name of the first path, "shot.png", and not "copy.PNG". Comparing
  // the dumped text also fixes the order of the members, which follows the plan.
  EXPECT_EQ(manifest.dump(), "{\"format\":\"vellicor\",\"version\":1,\"media\":{\"" + hash + ".png\":\"shot.png\",\"" +
                                 hash + ".jpg\":\"same.jpg\",\"" + Sha1::hexOf("dot first") + "\":\".png\"}}");
  const auto rewritten = plan.rewrite(meta)["showcase"]["settings"];
  EXPECT_EQ(rewritten["screen"]["path"], "media:" + hash + ".png");
  EXPECT_EQ(rewritten["iconImage"], "media:" + hash + ".png");
  EXPECT_EQ(rewritten["decoyIcons"][2], gone.string());
  EXPECT_EQ(rewritten["decoyIcons"][3], secret.string());
}

TEST_F(VellicorArchiveTest, ArchivePassesPeersAndMediaComeBackByteEqual) {
  // The size is 3,145,733 bytes. The 5 bytes beyond 3 MiB leave a short last piece for any
  // power-of-two chunk from 8 bytes to 1 MiB, so code that handles only full chunks would fail.
  std::string video(3 * 1024 * 1024 + 5, '\0');
  // Neighbouring bytes always differ: i = 1 gives 989, stored as 221, and i = 2 gives 1979, stored
  // as 187. Content moved by one byte is therefore noticed.
  for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>((i * 7919) >> 3);
  const fs::path clip = put("in/clip.mp4", video);
  const fs::path icon = put("in/icon.png", "png bytes");
  const nlohmann::ordered_json meta =
      metaWith({{"screen", {{"path", clip.string()}}}, {"iconImage", icon.string()}, {"decoyIcons", {"/gone.png"}}});
  const VellicorMediaPlan plan = await(planVellicorMedia(meta));
  const fs::path file = at("out/p.vellicor");
  fs::create_directories(file.parent_path());
  await(writeVellicorArchive(file, bytesOf("family file"), plan));

  EXPECT_EQ(runPeer(KESTRUNE_UNZIP, {"-t", QString::fromStdString(file)}).exitCode, 0);
  const nlohmann::json seen = zipfileCheck(file);
  EXPECT_TRUE(seen["testzip"].is_null());
  // The manifest and the family file come first, then the media in the plan's order; the clip
  // leads because "screen" is visited before "iconImage".
  const std::vector<std::string> names = {"vellicor.json", "project.kestrune", "media/" + plan.files[0].token,
                                          "media/" + plan.files[1].token};
  ASSERT_EQ(seen["entries"].size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& e = seen["entries"][i];
    EXPECT_EQ(e["name"], names[i]);
    // Method 0 is "stored" and system 3 is Unix in the ZIP format. The system matters because it
    // tells a reader that the mode field holds Unix permissions; 0100644 is the regular-file type
    // 0100000 plus 0644.
    EXPECT_EQ(e["method"], 0);
    EXPECT_EQ(e["system"], 3);
    EXPECT_EQ(e["mode"], 0100644);
    EXPECT_FALSE(e["isDir"]);
  }

  // Neither this folder nor its parent exists yet, so the extraction has to create both.
  const fs::path media = at("fresh/media");
  const VellicorArchive archive = readVellicorArchive(project::ZipSource::openFile(file));
  EXPECT_EQ(readVellicorProject(archive), bytesOf("family file"));
  const auto files = await(extractVellicorMedia(archive, media)).files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(readFile(files.at(plan.files[0].token)), bytesOf(video));
  EXPECT_EQ(readFile(files.at(plan.files[1].token)), bytesOf("png bytes"));
  // Each under the name it had, in a folder of its own token.
  EXPECT_EQ(files.at(plan.files[0].token), media / "named" / plan.files[0].token / "clip.mp4");
  EXPECT_EQ(files.at(plan.files[1].token), media / "named" / plan.files[1].token / "icon.png");
  const auto restored = restoreVellicorMediaPaths(plan.rewrite(meta), files)["showcase"]["settings"];
  EXPECT_EQ(restored["screen"]["path"], files.at(plan.files[0].token).string());
  EXPECT_EQ(restored["decoyIcons"][0], "/gone.png");

  // A second open rewrites nothing; a file of the right name and wrong content is replaced.
  struct stat before {};
  ASSERT_EQ(::stat(files.at(plan.files[0].token).c_str(), &before), 0);
  // The length stays at nine bytes, so a comparison of sizes would accept the file; only hashing
  // its content against the token reveals the change.
  writeFile(files.at(plan.files[1].token), bytesOf("png bytez"));  // same length, other bytes
  const auto again = await(extractVellicorMedia(readVellicorArchive(project::ZipSource::openFile(file)), media)).files;
  struct stat after {};
  ASSERT_EQ(::stat(again.at(plan.files[0].token).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(readFile(again.at(plan.files[1].token)), bytesOf("png bytes"));
  for (const std::string& name : listing(media)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  // The five are "named", two token folders and the two files in them, which also shows that the
  // second extraction added nothing.
  EXPECT_EQ(listing(media).size(), 5u) << "the folder of the named files, one folder and one file per token";
}

TEST_F(VellicorArchiveTest, WithoutMediaOnlyTheTwoFirstEntries) {
  const nlohmann::ordered_json meta = {{"platforms", {"ios"}}};
  const VellicorMediaPlan plan = await(planVellicorMedia(meta));
  const fs::path file = at("plain.vellicor");
  await(writeVellicorArchive(file, bytesOf("family"), plan));
  const nlohmann::json seen = zipfileCheck(file);
  ASSERT_EQ(seen["entries"].size(), 2u);
  const VellicorArchive archive = readVellicorArchive(project::ZipSource::openFile(file));
  EXPECT_TRUE(archive.media.empty());
  // Without media the manifest still carries an empty map, and the metadata, which has no
  // "showcase" here, passes through unchanged.
  EXPECT_EQ(plan.manifest().dump(), R"({"format":"vellicor","version":1,"media":{}})");
  EXPECT_EQ(plan.rewrite(meta), meta);
}

TEST_F(VellicorArchiveTest, AnArchiveThatCannotBeWrittenFailsAndLeavesNothing) {
  const fs::path blocked = at("blocked.vellicor");
  fs::create_directories(blocked);  // a folder where the file should go
  // Any exception will do, since the writer may report either a ZIP error or a file-system error.
  EXPECT_ANY_THROW(await(writeVellicorArchive(blocked, bytesOf("family"), VellicorMediaPlan{})));
  EXPECT_TRUE(fs::is_directory(blocked));
  // Lists the whole temporary folder, so a half-written file under another name beside the target
  // would be found as well.
  EXPECT_EQ(listing(at("")), (std::vector<std::string>{"blocked.vellicor"}));
}

// One archive that must be refused. Empty entries mean that the file is written by hand instead of
// by the tool. An empty detailStart demands that there is no detail, except for truncated files
// and the one written by hand, where the detail is left unchecked. With atExtraction set, the
// directory checks must pass and the refusal must come from the extraction.
struct Hostile {
  std::string what;
  nlohmann::json entries;
  VellicorFileProblem problem;
  std::string detailStart;  // empty: no detail
  int truncate = 0;
  bool atExtraction = false;
};

// The default text is a complete manifest with an empty media map. Media entries may be added
// beside it, because an entry the manifest does not list is still accepted, under its token.
nlohmann::json manifestEntry(const std::string& text = R"({"format":"vellicor","version":1,"media":{}})") {
  return {{"name", "vellicor.json"}, {"text", text}};
}
nlohmann::json projectEntry() { return {{"name", "project.kestrune"}, {"text", "family"}}; }

TEST_F(VellicorArchiveTest, HostileAndDamagedArchivesAreRefusedWithTheirProblem) {
  // Both tokens are well formed, but the entries hold the text "media", so only the first one
  // matches. An entry named with the second passes the name checks and fails when its content is
  // hashed.
  const std::string good = Sha1::hexOf("media") + ".png";
  const std::string wrong = Sha1::hexOf("other") + ".png";
  using P = VellicorFileProblem;
  // Apart from the archives that lack a manifest or a project file, a case starts from valid parts
  // and spoils one thing, so the expected detail shows which check refused it. A version of 1.0
  // counts as broken because it is not an integer, while 2 is reported as a newer version. The 3
  // MiB of zeros shrink to a small deflated entry and must be stopped by the size limit for the
  // manifest.
  const std::vector<Hostile> cases = {
      {"plain family file", {{{"name", "manifest.json"}, {"text", "{}"}}}, P::kestruneFile, ""},
      {"no manifest at all", {projectEntry()}, P::broken, ""},
      {"manifest not JSON", {manifestEntry("{oops"), projectEntry()}, P::broken, "manifest: "},
      {"manifest a list", {manifestEntry("[]"), projectEntry()}, P::broken, "manifest"},
      {"other format", {manifestEntry(R"({"format":"x","version":1})"), projectEntry()}, P::broken, "manifest"},
      {"fraction version", {manifestEntry(R"({"format":"vellicor","version":1.0})"), projectEntry()}, P::broken,
       "manifest"},
      {"newer", {manifestEntry(R"({"format":"vellicor","version":2})"), projectEntry()}, P::newerVersion, ""},
      {"no project", {manifestEntry()}, P::broken, "no project"},
      {"manifest bomb",
       {{{"name", "vellicor.json"}, {"zeros", 3 * 1024 * 1024}, {"method", 8}}, projectEntry()},
       P::broken,
       "manifest: Invalid .kestrune file: archive entry is too large"},
      {"media not a token", {manifestEntry(), projectEntry(), {{"name", "media/shot.png"}, {"text", "x"}}}, P::broken,
       "media name media/shot.png"},
      {"media sub-folder",
       {manifestEntry(), projectEntry(), {{"name", "media/" + good + "/x"}, {"text", "x"}}},
       P::broken,
       "media name media/"},
      {"deflated media",
       {manifestEntry(), projectEntry(), {{"name", "media/" + good}, {"text", "media"}, {"method", 8}}},
       P::broken,
       "media not stored"},
      {"parent name", {manifestEntry(), projectEntry(), {{"name", "../evil.png"}, {"text", "x"}}}, P::broken,
       "Invalid .kestrune file: unsafe archive entry"},
      {"media parent name", {manifestEntry(), projectEntry(), {{"name", "media/../../evil"}, {"text", "x"}}},
       P::broken, "Invalid .kestrune file: unsafe archive entry"},
      {"absolute name", {manifestEntry(), projectEntry(), {{"name", "/tmp/evil"}, {"text", "x"}}}, P::broken,
       "Invalid .kestrune file: unsafe archive entry"},
      {"symbolic link",
       {manifestEntry(), projectEntry(), {{"name", "media/" + good}, {"text", "/etc/passwd"}, {"mode", 0120777}}},
       P::broken,
       "Invalid .kestrune file: symbolic link entry"},
      {"duplicate", {manifestEntry(), projectEntry(), projectEntry()}, P::broken,
       "Invalid .kestrune file: duplicate archive entry"},
      {"wrong content", {manifestEntry(), projectEntry(), {{"name", "media/" + wrong}, {"text", "media"}}}, P::broken,
       "media name media/" + wrong, 0, true},
      {"truncated", {manifestEntry(), projectEntry(), {{"name", "media/" + good}, {"text", "media"}}}, P::broken, "",
       40},
      {"encrypted media",
       {manifestEntry(), projectEntry(), {{"name", "media/" + good}, {"text", "media"}, {"encrypted", true}}},
       P::broken,
       "media entry media/" + good + ": ",
       0,
       true},
      {"not a zip at all", nlohmann::json::array(), P::broken, "", 0},
  };
  fs::create_directories(at("hostile"));
  // The number in the file name is the element's position in the vector, so c must be a reference
  // into cases; a copy would have an unrelated address.
  auto fileOf = [&](const Hostile& c) { return at("hostile/" + std::to_string(&c - cases.data()) + ".vellicor"); };
  nlohmann::json items = nlohmann::json::array();
  for (const Hostile& c : cases) {
    if (c.entries.empty()) writeFile(fileOf(c), bytesOf("PK\x03\x04 this is not an archive"));
    else items.push_back({{"archive", fileOf(c).string()}, {"spec", {{"entries", c.entries}, {"truncate", c.truncate}}}});
  }
  // All archives are made before the first one is opened, which costs one start of Python instead
  // of one for each case.
  zipfileMakeMany(at(""), items);
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = fileOf(c);
    const fs::path media = at("hostile-media");
    try {
      const VellicorArchive archive = readVellicorArchive(project::ZipSource::openFile(file));
      // ASSERT returns from the test body, so an archive that is wrongly accepted ends the whole
      // loop and the later cases do not run.
      ASSERT_TRUE(c.atExtraction) << "accepted";
      await(extractVellicorMedia(archive, media));
      ADD_FAILURE() << "extracted";
    } catch (const VellicorFileException& e) {
      EXPECT_EQ(e.problem(), c.problem) << e.what();
      // A truncated file and one that is no ZIP may fail at different checks, so for them the
      // problem is compared but the detail is not.
      if (c.detailStart.empty() && c.truncate == 0 && !c.entries.empty()) {
        EXPECT_FALSE(e.detail().has_value()) << e.what();
      } else if (!c.detailStart.empty()) {
        ASSERT_TRUE(e.detail().has_value());
        // rfind with position 0 looks only at the start of the text, so this is a prefix check;
        // what follows the prefix may vary.
        EXPECT_EQ(e.detail()->rfind(c.detailStart, 0), 0u) << *e.detail();
      }
    }
    // The media folder is shared by the cases and checked after each one, so a leftover shows up
    // under the case that wrote it.
    EXPECT_TRUE(listing(media).empty()) << "written into the media folder";
  }
  // These are the places where "../evil.png", joined to the media folder, and the absolute name
  // would have landed.
  EXPECT_FALSE(fs::exists(at("evil.png")));
  EXPECT_FALSE(fs::exists("/tmp/evil"));
  EXPECT_EQ(listing(at("hostile")).size(), cases.size()) << "nothing written beside the archives";
}

TEST_F(VellicorArchiveTest, OlderVersionsDirectoriesAndStrayEntriesAreRead) {
  const std::string token = Sha1::hexOf("media") + ".png";
  const fs::path file = at("old.vellicor");
  // Version 0 is accepted, since only versions above 1 count as newer, and this manifest has no
  // "media" member at all. The directory entry and the unrelated file are passed over, and the
  // project file need not follow the manifest directly.
  zipfileMake(file, {{"entries",
                      {manifestEntry(R"({"format":"vellicor","version":0})"),
                       {{"name", "media/"}, {"text", ""}},
                       {{"name", "notes/readme.txt"}, {"text", "ignored"}},
                       projectEntry(),
                       {{"name", "media/" + token}, {"text", "media"}}}}});
  const VellicorArchive archive = readVellicorArchive(project::ZipSource::openFile(file));
  ASSERT_EQ(archive.media.size(), 1u);
  EXPECT_EQ(archive.media[0].first, token);
  EXPECT_EQ(readVellicorProject(archive), bytesOf("family"));
  const auto files = await(extractVellicorMedia(archive, at("media"))).files;
  // With no name kept for the entry, the file lies directly in the media folder and no "named"
  // folder is made.
  EXPECT_EQ(listing(at("media")), std::vector<std::string>{token});  // every media entry, used or not
  const nlohmann::ordered_json meta = metaWith(
      {{"iconImage", "media:" + token}, {"backdropImage", "media:" + std::string(40, '0')}, {"wallpaperImage", "/x.png"}});
  const auto settings = restoreVellicorMediaPaths(meta, files)["showcase"]["settings"];
  EXPECT_EQ(settings["iconImage"], (at("media") / token).string());
  EXPECT_EQ(settings["backdropImage"], "media:" + std::string(40, '0'));  // no entry: stays a reference
  EXPECT_EQ(settings["wallpaperImage"], "/x.png");
}

TEST(VellicorFileException, TextForm) {
  EXPECT_STREQ(VellicorFileException(VellicorFileProblem::broken, "manifest").what(),
               "VellicorFileException(broken: manifest)");
  // Without a detail the colon is left out too.
  EXPECT_STREQ(VellicorFileException(VellicorFileProblem::kestruneFile).what(), "VellicorFileException(kestruneFile)");
}

TEST_F(VellicorArchiveTest, RecognisesProjectArchives) {
  const fs::path file = at("p.vellicor");
  // Even an empty plan gives a recognisable archive, because the manifest is written regardless of
  // media.
  await(writeVellicorArchive(file, bytesOf("family"), VellicorMediaPlan{}));
  EXPECT_TRUE(isVellicorArchiveFile(file));
  EXPECT_FALSE(isVellicorArchiveFile(put("notes.vellicor", "my notes")));
  EXPECT_FALSE(isVellicorArchiveFile(at("missing.vellicor")));
  // A valid ZIP alone is not enough: this one has a manifest, but under the family's name.
  zipfileMake(at("family.vellicor"), {{"entries", {{{"name", "manifest.json"}, {"text", "{}"}}}}});
  EXPECT_FALSE(isVellicorArchiveFile(at("family.vellicor")));
}

// The name a person gave a picture survives opening and saving again, however often: the
// manifest's name becomes the extracted file's name, which the next save writes as the name.
TEST_F(VellicorArchiveTest, AMediaFileKeepsItsNameThroughEverySave) {
  // The upper-case extension and the spaces must survive. The token gets ".png", and the name is
  // still accepted because its extension is lower-cased before the two are compared.
  const fs::path screen = put("in/Launch Screen.PNG", "launch bytes");
  const fs::path icon = put("in/app icon.png", "icon bytes");
  nlohmann::ordered_json meta =
      metaWith({{"screen", {{"kind", "picture"}, {"path", screen.string()}}}, {"iconImage", icon.string()}});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("save " + std::to_string(round + 1));
    const VellicorMediaPlan plan = await(planVellicorMedia(meta));
    const nlohmann::ordered_json manifest = plan.manifest();
    ASSERT_EQ(plan.files.size(), 2u);
    EXPECT_EQ(manifest["media"][plan.files[0].token], "Launch Screen.PNG");
    EXPECT_EQ(manifest["media"][plan.files[1].token], "app icon.png");
    const fs::path file = at("round" + std::to_string(round) + ".vellicor");
    await(writeVellicorArchive(file, bytesOf("family"), plan));
    const auto files =
        await(extractVellicorMedia(readVellicorArchive(project::ZipSource::openFile(file)), at("media"))).files;
    // From the second round on, the plan reads the extracted files and no longer those in "in", so
    // a name lost in any stage would be missing from the next manifest.
    meta = restoreVellicorMediaPaths(plan.rewrite(meta), files);
    const auto& settings = meta["showcase"]["settings"];
    const fs::path opened = settings["screen"]["path"].get<std::string>();
    EXPECT_EQ(opened.filename(), "Launch Screen.PNG");
    EXPECT_EQ(readFile(opened), bytesOf("launch bytes"));
    EXPECT_EQ(fs::path(settings["iconImage"].get<std::string>()).filename(), "app icon.png");
  }
  // The same picture under another name, from another project, is a file of its own.
  const fs::path other = put("in/Home.png", "launch bytes");
  const VellicorMediaPlan plan = await(planVellicorMedia(metaWith({{"iconImage", other.string()}})));
  await(writeVellicorArchive(at("other.vellicor"), bytesOf("family"), plan));
  const auto files =
      await(extractVellicorMedia(readVellicorArchive(project::ZipSource::openFile(at("other.vellicor"))), at("media")))
          .files;
  EXPECT_EQ(files.at(plan.files[0].token).filename(), "Home.png");
  EXPECT_TRUE(fs::exists(files.at(plan.files[0].token).parent_path() / "Launch Screen.PNG")) << "still there";
}

// A name the manifest gives that could not name the file safely, or that belongs to another
// kind of file, is not kept: the entry is extracted under its token as before, and the project
// opens.
TEST_F(VellicorArchiveTest, ANameThatCannotBeKeptLeavesTheFileItsToken) {
  const std::string token = Sha1::hexOf("media") + ".png";
  // The names are refused for different reasons. The long one has 252 + 4 = 256 bytes, one above
  // the limit; the token itself is a usable name but adds nothing; and 42 must be skipped without
  // an exception.
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"climbs out", "../evil.png"},
      {"a folder in it", "a/b.png"},
      {"a backslash folder", "a\\b.png"},
      {"empty", ""},
      {"dot", "."},
      {"dot dot", ".."},
      {"a line break", "shot\n.png"},
      {"another kind", "shot.jpg"},
      {"no extension", "shot"},
      {"too long", std::string(252, 'x') + ".png"},
      {"the token itself", token},
      {"not a text", 42},
  };
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    nlohmann::json manifest = {{"format", "vellicor"}, {"version", 1}, {"media", {{token, name}}}};
    const fs::path file = at("names.vellicor");
    zipfileMake(file, {{"entries", {manifestEntry(manifest.dump()), projectEntry(),
                                    {{"name", "media/" + token}, {"text", "media"}}}}});
    const VellicorArchive archive = readVellicorArchive(project::ZipSource::openFile(file));
    EXPECT_TRUE(archive.names.empty());
    const fs::path media = at("names-media");
    const auto files = await(extractVellicorMedia(archive, media)).files;
    EXPECT_EQ(files.at(token), media / token);
    EXPECT_EQ(listing(media), std::vector<std::string>{token});
    // The archive is overwritten in the next round, but the extracted file would stay, and the
    // listing is meant to show one case only.
    fs::remove_all(media);
  }
  // "media" that is not a map is as informative as ever.
  zipfileMake(at("list.vellicor"), {{"entries", {manifestEntry(R"({"format":"vellicor","version":1,"media":[1]})"),
                                                 projectEntry(), {{"name", "media/" + token}, {"text", "media"}}}}});
  EXPECT_TRUE(readVellicorArchive(project::ZipSource::openFile(at("list.vellicor"))).names.empty());
  // The longest name that fits, and a name in another script, are kept.
  EXPECT_TRUE(isVellicorKeptName(std::string(251, 'x') + ".png", token));
  EXPECT_TRUE(isVellicorKeptName("Écran d’accueil.PNG", token));
  // A token without an extension accepts only names without one, so "clip.png" is refused here and
  // "notes" is kept.
  EXPECT_FALSE(isVellicorKeptName("clip.png", Sha1::hexOf("media")));
  EXPECT_TRUE(isVellicorKeptName("notes", Sha1::hexOf("media")));
}

// A named file that an open wrote goes again, with its folder, when the open fails later.
TEST_F(VellicorArchiveTest, RemovingWhatAnOpenWroteTakesTheNamedFoldersWithIt) {
  const fs::path screen = put("in/Launch.png", "launch bytes");
  const VellicorMediaPlan plan = await(planVellicorMedia(metaWith({{"iconImage", screen.string()}})));
  await(writeVellicorArchive(at("p.vellicor"), bytesOf("family"), plan));
  const VellicorExtractedMedia extracted =
      await(extractVellicorMedia(readVellicorArchive(project::ZipSource::openFile(at("p.vellicor"))), at("media")));
  // Only files are reported as written, not the folders made for them, so the removal has to find
  // the token folder from the file's path.
  ASSERT_EQ(extracted.written.size(), 1u);
  removeVellicorMedia(extracted.written);
  // The token folder goes with its file, while "named", shared by the files of other projects,
  // stays even when it is empty.
  EXPECT_EQ(listing(at("media")), std::vector<std::string>{"named"});
}

}  // namespace
}  // namespace kestrune
