/*
 * Runs VerifiedBlobCache against a loopback HTTP server, with the application-data folder moved
 * into a temporary directory and the log lines captured. The fixture gives each of its tests a new
 * folder, a server and one small file with its digest. The tests then judge the cache by the
 * returned path, the files on disk, the number of requests the server saw and the logged reason.
 * The last test checks isPlainPathSegment() on its own, without the fixture.
 */
#include "app/online/cloud/verified_blob_cache.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <gtest/gtest.h>
#include <sstream>

#include "app/core/app_data_directory.h"
#include "app/core/sha256.h"
#include "app/online/account/backend_config.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::ScriptedResponse;

// Well above the size of the fixture's content, so the default cap does not get in the way of
// tests about something else.
constexpr std::int64_t kCap = 4096;

class VerifiedBlobCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    top = fs::path(tmp.path().toStdString());
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(top / "home"));
    AppDataDirectory::resetForTesting();
    // Lowered because the cache logs refusals and failed downloads at debug level, and logged()
    // searches for those lines.
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
    // 1,000 + 9 = 1,009 bytes; the sizes and chunk counts in the tests below follow from this.
    content = std::string(1000, 'a') + "the model";
    sha = Sha256::hexOf(content);
    server.route("GET", "/files/model.glb", ScriptedResponse{.body = content, .contentType = "model/gltf-binary"});
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& l : lines) std::cerr << "log: " << l << "\n";
    }
    // The sink captures the fixture, so it has to go before `lines` is destroyed.
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  fs::path data() const { return AppDataDirectory::primary(); }
  std::int64_t size() const { return static_cast<std::int64_t>(content.size()); }
  // Waits for the coroutine to end and returns its answer. The defaults describe an ordinary
  // request, so a test spells out only what it varies.
  std::optional<fs::path> ensure(VerifiedBlobCache& cache, const std::string& url, std::int64_t expectedSize,
                                 const std::string& digest, std::int64_t cap = kCap,
                                 const std::string& sub = "models", const std::string& name = "model.glb") {
    return await(cache.ensureFile(expectedSize, digest, sub, cap, name, url));
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool logged(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Every file below the temporary folder, as paths relative to it.
  std::vector<std::string> allFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), top).string());
    }
    // Directory iteration has no fixed order, and two listings are compared with each other as
    // whole vectors.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> tmpFiles() const {
    std::vector<std::string> out;
    for (const auto& f : allFiles()) {
      // The length is tested first, because for a shorter path size() - 4 would wrap around.
      if (f.size() > 4 && f.substr(f.size() - 4) == ".tmp") out.push_back(f);
    }
    return out;
  }

  QTemporaryDir tmp;
  fs::path top;
  std::vector<std::string> lines;
  LoopbackHttpServer server;
  std::string content;
  std::string sha;
};

TEST_F(VerifiedBlobCacheTest, DownloadsVerifiesAndKeepsTheFileWithoutBackendHeaders) {
  VerifiedBlobCache cache("showcase");
  EXPECT_EQ(cache.timeout(), 180000ms);
  const auto file = ensure(cache, server.url("/files/model.glb"), size(), sha);
  ASSERT_TRUE(file);
  // Spells out the layout: data folder, root, sub-folder, name.
  EXPECT_EQ(*file, data() / "showcase" / "models" / "model.glb");
  EXPECT_EQ(read(*file), content);
  EXPECT_TRUE(tmpFiles().empty());
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].method, "GET");
  EXPECT_TRUE(r[0].body.empty());
  // None of these identifying headers, the session token included, may reach the server a file is
  // downloaded from.
  for (const char* h : {"X-Parse-Application-Id", "X-Parse-Installation-Id", "X-Parse-Session-Token",
                        "X-Kestrune-Channel", "X-Kestrune-Edition"}) {
    EXPECT_FALSE(r[0].hasHeader(h)) << h;
  }
}

TEST_F(VerifiedBlobCacheTest, APresentFileOfTheExpectedSizeIsTrustedWithoutARequest) {
  VerifiedBlobCache cache("showcase");
  const fs::path folder = await(cache.directory("models"));
  // Right length, other bytes: getting the "z" content back shows that the length alone decides
  // whether a present file is reused.
  std::ofstream(folder / "model.glb", std::ios::binary) << std::string(content.size(), 'z');  // wrong content
  // Even above the cap, and with a URL that could not be fetched.
  const auto file = ensure(cache, "file:///etc/passwd", size(), sha, /*cap=*/10);
  ASSERT_TRUE(file);
  EXPECT_EQ(read(*file), std::string(content.size(), 'z'));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(VerifiedBlobCacheTest, SizesAboveTheCapAreRefusedBeforeAnyRequest) {
  VerifiedBlobCache cache("elements");
  // A cap of 1,008 refuses the announced 1,009 bytes up front. The comparison is "greater than",
  // so the call with a cap of 1,009 further down goes through.
  EXPECT_FALSE(ensure(cache, server.url("/files/model.glb"), size(), sha, /*cap=*/size() - 1));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(logged("VerifiedBlobCache(elements): refusing model.glb - " + std::to_string(size()) +
                     " bytes exceeds the cap"));
  // Exactly at the cap is allowed.
  EXPECT_TRUE(ensure(cache, server.url("/files/model.glb"), size(), sha, /*cap=*/size()));
}

TEST_F(VerifiedBlobCacheTest, ConcurrentCallsShareOneDownloadAndALaterOneReusesTheFile) {
  // The delay keeps the first download under way while the second call arrives; with the file
  // already in place, the second would not need to join.
  server.route("GET", "/files/model.glb", ScriptedResponse{.body = content, .delay = 200ms});
  VerifiedBlobCache cache("showcase");
  std::vector<std::optional<fs::path>> answers;
  auto call = [](VerifiedBlobCache& c, std::string url, std::string digest, std::int64_t n,
                 std::vector<std::optional<fs::path>>& out) -> QCoro::Task<void> {
    auto ensuring = c.ensureFile(n, digest, std::string("models"), kCap, std::string("model.glb"), url);
    auto answer = co_await std::move(ensuring);
    out.push_back(answer);
  };
  // Both calls start at once and suspend on the server's answer, so they are pending together
  // before pumpUntil() waits for their results.
  auto a = call(cache, server.url("/files/model.glb"), sha, size(), answers);
  auto b = call(cache, server.url("/files/model.glb"), sha, size(), answers);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return answers.size() == 2; }, 5s));
  ASSERT_TRUE(answers[0] && answers[1]);
  EXPECT_EQ(*answers[0], *answers[1]);
  EXPECT_EQ(server.requestCount(), 1u);
  // By now the shared operation has ended, so this answer comes from the file on disk and the
  // request count stays at 1.
  EXPECT_TRUE(ensure(cache, server.url("/files/model.glb"), size(), sha));
  EXPECT_EQ(server.requestCount(), 1u);

  // Another name is another operation; another cache object shares nothing.
  EXPECT_TRUE(ensure(cache, server.url("/files/model.glb"), size(), sha, kCap, "models", "copy.glb"));
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(VerifiedBlobCacheTest, FailedDownloadsAreTriedTwiceAndLeaveNoFile) {
  // 4,096 + 100 = 4,196 bytes, which passes the cap and is stopped in mid-stream. `more` has 1,009
  // + 5 = 1,014 bytes, stays under the cap and fails only at the digest.
  const std::string big(kCap + 100, 'b');
  const std::string more = content + "extra";
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string digest;
    std::string logPart;
  };
  const std::vector<Case> cases = {
      {"overCap", {.body = big, .chunkSize = 1000}, sha, "exceeded the size cap mid-stream - aborting"},
      {"overCapWhole", {.body = big}, sha, "exceeded the size cap mid-stream - aborting"},
      {"moreWithinCap", {.body = more}, sha, "sha mismatch (expected " + sha + ", got " + Sha256::hexOf(more) + ")"},
      {"upperCaseDigest", {.body = content}, [&] {
         // The same digest in upper case must fail although the content is right, since the
         // comparison is character for character.
         std::string up = sha;
         for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return up;
       }(), "sha mismatch"},
      {"notFound", {.status = 404, .body = "{}"}, sha, " \u2192 HTTP 404"},
      {"redirectAway", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}}, sha, "/files/redirectAway"},
      {"cutOff", {.body = content, .cutOffAfter = 100}, sha, "failed: "},
  };
  VerifiedBlobCache cache("showcase");
  for (const Case& c : cases) {
    // Each case has its own address and file name, so the request count and any file left behind
    // belong to that case alone.
    const std::string path = std::string("/files/") + c.name;
    server.route("GET", path, c.response);
    lines.clear();
    const std::string name = std::string(c.name) + ".bin";
    EXPECT_FALSE(ensure(cache, server.url(path), size(), c.digest, kCap, "models", name)) << c.name;
    // One request for each of the two attempts; a definite answer such as 404 is tried again just
    // like a cut-off body.
    EXPECT_EQ(server.requestCount(path), 2u) << c.name;
    EXPECT_FALSE(fs::exists(data() / "showcase" / "models" / name)) << c.name;
    EXPECT_TRUE(logged("VerifiedBlobCache(showcase): ")) << c.name;
    EXPECT_TRUE(logged(c.logPart)) << c.name << " lacks \"" << c.logPart << "\"";
  }
  // Checked after all cases together: whichever way a download ended, its temporary file must be
  // gone.
  EXPECT_TRUE(tmpFiles().empty());
}

TEST_F(VerifiedBlobCacheTest, RedirectsToPermittedAddressesAreFollowed) {
  // The target is the same loopback server, which may be reached over plain http. The content must
  // be that of the target, so the 302 itself must not be taken for the final answer.
  server.route("GET", "/moved", ScriptedResponse{.status = 302, .headers = {{"Location", server.url("/files/model.glb")}}});
  VerifiedBlobCache cache("showcase");
  const auto file = ensure(cache, server.url("/moved"), size(), sha);
  ASSERT_TRUE(file);
  EXPECT_EQ(read(*file), content);
}

TEST_F(VerifiedBlobCacheTest, ATimedOutFirstAttemptIsFollowedByASecond) {
  // The first answer comes after 2 s, far past the 300 ms limit set below, and the second at once.
  // The call therefore succeeds with two requests and one logged failure.
  server.routeSequence("GET", "/files/model.glb",
                       {ScriptedResponse{.body = content, .delay = 2s}, ScriptedResponse{.body = content}});
  VerifiedBlobCache cache("showcase", 300ms);
  const auto file = ensure(cache, server.url("/files/model.glb"), size(), sha);
  ASSERT_TRUE(file);
  EXPECT_EQ(read(*file), content);
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_TRUE(logged("download of " + server.url("/files/model.glb") + " failed: "));
}

TEST_F(VerifiedBlobCacheTest, TheLimitAppliesToEachWaitForTheNextPiece) {
  // Five pauses of 150 ms: longer than the limit in total, each within it.
  server.route("GET", "/slowly", ScriptedResponse{.body = content, .chunkSize = 200, .chunkPause = 150ms});
  // Here the first pause of 800 ms already exceeds the 400 ms limit, so both attempts time out.
  server.route("GET", "/stalls", ScriptedResponse{.body = content, .chunkSize = 200, .chunkPause = 800ms});
  // In chunks of 200 the 1,009 bytes make six chunks and thus five pauses: 5 * 150 = 750 ms in
  // all. A limit of 400 ms on the whole download would fail "/slowly", which has to succeed.
  VerifiedBlobCache cache("showcase", 400ms);
  EXPECT_TRUE(ensure(cache, server.url("/slowly"), size(), sha, kCap, "models", "slowly.glb"));
  EXPECT_FALSE(ensure(cache, server.url("/stalls"), size(), sha, kCap, "models", "stalls.glb"));
  EXPECT_EQ(server.requestCount("/stalls"), 2u);
}

TEST_F(VerifiedBlobCacheTest, AWrongSizedFileIsReplacedOrRemoved) {
  VerifiedBlobCache cache("showcase");
  const fs::path folder = await(cache.directory("models"));
  // Seven bytes where 1,009 are expected, so the file is not reused and the verified download is
  // renamed over it.
  std::ofstream(folder / "model.glb", std::ios::binary) << "partial";
  const auto file = ensure(cache, server.url("/files/model.glb"), size(), sha);
  ASSERT_TRUE(file);
  EXPECT_EQ(read(*file), content);

  std::ofstream(folder / "other.glb", std::ios::binary) << "partial";
  server.route("GET", "/gone", ScriptedResponse{.status = 410});
  // This time no download replaces the short file: the server answers 410, and run() removes the
  // file after the failed attempt.
  EXPECT_FALSE(ensure(cache, server.url("/gone"), size(), sha, kCap, "models", "other.glb"));
  EXPECT_FALSE(fs::exists(folder / "other.glb"));
}

TEST_F(VerifiedBlobCacheTest, CraftedNamesAndLocalSchemesWriteNothingAndSendNothing) {
  VerifiedBlobCache cache("showcase");
  struct Case {
    std::string sub, name, url;
  };
  const std::string good = server.url("/files/model.glb");
  // The first twelve cases pair a bad folder or file name with a working address, the last five a
  // good name with an address to be refused, so each refusal has one cause. The name with a NUL
  // states its length of 7, because a string built from the pointer alone would end at "a".
  const std::vector<Case> cases = {
      {"models", "..", good},
      {"models", ".", good},
      {"models", "", good},
      {"models", "../../../../escaped.glb", good},
      {"models", "a/b.glb", good},
      {"models", "a\\b.glb", good},
      {"models", std::string("a\0b.glb", 7), good},
      {"..", "model.glb", good},
      {".", "model.glb", good},
      {"", "model.glb", good},
      {"../outside", "model.glb", good},
      {"/abs", "model.glb", good},
      {"models", "model.glb", "file://" + (top / "secret.txt").string()},
      {"models", "model.glb", "http://example.com/model.glb"},
      {"models", "model.glb", "ftp://127.0.0.1/model.glb"},
      {"models", "model.glb", "data:application/octet-stream,abc"},
      {"models", "model.glb", "not a url"},
  };
  std::ofstream(top / "secret.txt") << content;  // what a file: URL would copy in
  // Taken after secret.txt is written, so a later difference can only come from the calls below.
  const auto before = allFiles();
  for (const Case& c : cases) {
    EXPECT_FALSE(ensure(cache, c.url, size(), sha, kCap, c.sub, c.name)) << c.sub << " / " << c.name << " / " << c.url;
  }
  EXPECT_EQ(server.requestCount(), 0u);
  // The listing holds regular files only. The address cases do create the folder showcase/models,
  // since run() makes the folder before it looks at the address.
  EXPECT_EQ(allFiles(), before);
  EXPECT_TRUE(logged("VerifiedBlobCache(showcase): refusing"));

  // A bad root refuses everything, too.
  VerifiedBlobCache escaping("..");
  // The constructor takes the root as it is; the refusal comes from directory(), whose exception
  // run() turns into an empty answer.
  EXPECT_FALSE(ensure(escaping, good, size(), sha));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(allFiles(), before);
}

TEST_F(VerifiedBlobCacheTest, DirectoryNamesTheRootForADotAndRefusesOtherCraftedNames) {
  VerifiedBlobCache cache("templates");
  // A dot is valid here, while ensureFile() refuses it as a sub-folder, as the test above shows.
  EXPECT_EQ(await(cache.directory(".")), data() / "templates");
  EXPECT_TRUE(fs::is_directory(data() / "templates"));
  EXPECT_EQ(await(cache.directory("assets")), data() / "templates" / "assets");
  for (const std::string& bad : {std::string(".."), std::string(""), std::string("a/b"), std::string("/tmp")}) {
    // Unlike ensureFile(), directory() lets its exception reach the caller, and await() passes it
    // on to the test.
    EXPECT_THROW(await(cache.directory(bad)), std::invalid_argument) << bad;
  }
}

TEST_F(VerifiedBlobCacheTest, HttpsDownloadsNeedATrustedCertificate) {
  const auto certs = toolkit::testing::makeTestCertificates();
  LoopbackHttpServer secure(certs.server);
  secure.route("GET", "/m.glb", ScriptedResponse{.body = content});
  VerifiedBlobCache untrusting("showcase");
  // The default configuration does not know the authority that signed the test certificate, so the
  // TLS handshake fails and both attempts end without a file.
  EXPECT_FALSE(ensure(untrusting, secure.url("/m.glb"), size(), sha));
  EXPECT_TRUE(logged("download of " + secure.url("/m.glb") + " failed: "));

  VerifiedBlobCache trusting("showcase");
  // The authority is added to a copy of the defaults and handed to this one cache, so other caches
  // keep their settings. The first cache stored nothing, so this call really has to download.
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(certs.caCertificatePem)));
  trusting.setSslConfiguration(ssl);
  EXPECT_TRUE(ensure(trusting, secure.url("/m.glb"), size(), sha));
}

TEST(PlainPathSegment, AcceptsOnlyOneOrdinaryName) {
  // "..." and ".hidden" show that only the exact names "." and ".." are refused, and "ünï" that
  // bytes outside ASCII are accepted.
  for (const char* ok : {"model.glb", "a", "...", ".hidden", "name with space", "ünï"}) {
    EXPECT_TRUE(isPlainPathSegment(ok)) << ok;
  }
  // The last entry states its length of 2 to keep the NUL; without it the string would be "x", a
  // valid name.
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\\b"), std::string("/"), std::string("x\0", 2)}) {
    EXPECT_FALSE(isPlainPathSegment(bad)) << bad;
  }
}

}  // namespace
}  // namespace kestrune
