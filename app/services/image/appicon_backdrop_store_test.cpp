/*
 * Runs the backdrop download against a loopback HTTP server and a temporary folder. Each test
 * scripts the server's answers by path, awaits the download, then checks the returned path or the
 * exception together with the files left in the folder. The request log shows whether a call went
 * to the network or was answered from disk.
 */
#include "app/services/image/appicon_backdrop_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::ScriptedResponse;

class AppIconBackdropStoreTest : public ::testing::Test {
 protected:
  // The provider and the id decide the file name, so "42" becomes "pexels-42.jpg"; the URL path
  // only picks the scripted answer.
  StockPhoto photo(const std::string& id, const std::string& path) {
    StockPhoto p;
    p.id = id;
    p.provider = StockProvider::pexels;
    p.insertUrl = server.url(path);
    return p;
  }
  std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()) / "appicon_backdrops"; }
  std::size_t fetches(const std::string& path) {
    std::size_t n = 0;
    // The comparison adds 1 for a request to exactly this path and 0 for another, so tracking
    // requests elsewhere do not disturb the count.
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an iterator already at its end,
    // hence an empty list instead of an exception. Temporary ".part" files would be listed too.
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) names.push_back(e.path().filename().string());
    return names;
  }

  // Members are destroyed in reverse order: the client goes first, while the server and the folder
  // it works with still exist.
  toolkit::testing::LoopbackHttpServer server;
  QTemporaryDir dir;
  StockApiClient client{[] { return std::nullopt; }, nullptr, std::chrono::milliseconds(400)};
};

TEST_F(AppIconBackdropStoreTest, DownloadsOnceIntoTheFolderAndRefetchesAnEmptyFile) {
  server.route("GET", "/img/a.jpg", ScriptedResponse{.body = "JPEGBYTES", .contentType = "image/jpeg"});
  const auto path = await(AppIconBackdropStore::download(client, photo("42", "/img/a.jpg"), folder()));
  EXPECT_EQ(path, folder() / "pexels-42.jpg");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "JPEGBYTES");
  // The second call has to find the file on disk: same path, and the count below stays at one
  // request.
  EXPECT_EQ(await(AppIconBackdropStore::download(client, photo("42", "/img/a.jpg"), folder())), path);
  EXPECT_EQ(fetches("/img/a.jpg"), 1u);
  // An empty file counts as missing.
  std::ofstream(path, std::ios::trunc).close();
  await(AppIconBackdropStore::download(client, photo("42", "/img/a.jpg"), folder()));
  EXPECT_EQ(fetches("/img/a.jpg"), 2u);
  // Nine bytes is the length of "JPEGBYTES", so the emptied file was filled again.
  EXPECT_EQ(std::filesystem::file_size(path), 9u);
  // A single name also shows that neither of the two downloads left its temporary file behind.
  EXPECT_EQ(files(), std::vector<std::string>{"pexels-42.jpg"});
}

TEST_F(AppIconBackdropStoreTest, FailuresWriteNothing) {
  server.route("GET", "/img/missing.jpg", ScriptedResponse{.status = 404, .body = "no"});
  server.route("GET", "/img/empty.jpg", ScriptedResponse{.body = ""});
  // The connection ends after 100 of the 4096 bytes, so part of a picture has arrived when the
  // fetch fails.
  server.route("GET", "/img/cut.jpg",
               ScriptedResponse{.body = std::string(4096, 'x'), .contentType = "image/jpeg", .cutOffAfter = 100});
  struct Case {
    std::string id, path, messageStart;
  };
  const Case cases[] = {
      {"1", "/img/missing.jpg", "Download failed (404)"},
      {"2", "/img/empty.jpg", "Downloaded image was empty"},
      {"3", "/img/cut.jpg", "Network error: "},
  };
  // Each case has its own id and so its own target name; no case could be answered by a file from
  // another.
  for (const Case& c : cases) {
    try {
      await(AppIconBackdropStore::download(client, photo(c.id, c.path), folder()));
      // Reached only when the download returns without throwing, which is itself the failure.
      ADD_FAILURE() << c.path;
    } catch (const StockDownloadException& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.messageStart)) << c.path << ": " << e.what();
    }
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(AppIconBackdropStoreTest, AnOversizedPictureIsRefusedWhileItArrives) {
  // The last argument limits a picture to 1000 bytes. Both 5000-byte bodies exceed it, while the
  // 1000-byte one below sits exactly on the limit and must pass.
  StockApiClient small{[] { return std::nullopt; }, nullptr, std::chrono::milliseconds(2000), 1000};
  server.route("GET", "/img/sized.jpg", ScriptedResponse{.body = std::string(5000, 'x'), .contentType = "image/jpeg"});
  // Sent in pieces of 512 bytes, this body crosses the limit with its second piece, at 1024 bytes.
  server.route("GET", "/img/chunked.jpg",
               ScriptedResponse{.body = std::string(5000, 'x'), .contentType = "image/jpeg", .chunkSize = 512});
  server.route("GET", "/img/fits.jpg", ScriptedResponse{.body = std::string(1000, 'x'), .contentType = "image/jpeg"});
  for (const char* path : {"/img/sized.jpg", "/img/chunked.jpg"}) {
    try {
      // Adding 5 skips "/img/", so the id is "sized.jpg" or "chunked.jpg".
      await(AppIconBackdropStore::download(small, photo(path + 5, path), folder()));
      ADD_FAILURE() << path;
    } catch (const StockDownloadException& e) {
      EXPECT_EQ(std::string(e.what()), "Network error: the picture is larger than allowed") << path;
    }
  }
  EXPECT_TRUE(files().empty());
  const auto path = await(AppIconBackdropStore::download(small, photo("fits", "/img/fits.jpg"), folder()));
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);
}

// Used unchanged, the id "../../evil" would lead two levels up. The parent of the result must
// still be the backdrop folder, and the one file must be found there.
TEST_F(AppIconBackdropStoreTest, ACraftedIdStaysInTheFolder) {
  server.route("GET", "/img/a.jpg", ScriptedResponse{.body = "JPEG", .contentType = "image/jpeg"});
  const auto path = await(AppIconBackdropStore::download(client, photo("../../evil", "/img/a.jpg"), folder()));
  EXPECT_EQ(path.parent_path(), folder());
  EXPECT_EQ(files().size(), 1u);
}

}  // namespace
}  // namespace kestrune
