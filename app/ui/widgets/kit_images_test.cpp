// File pictures for previews: read at the width asked for, and a FIFO, a device, a socket or a
// folder at the path gives no picture at once instead of holding the caller. The reads run
// in a child process, so a read that waits is reported, not waited for.
#include "app/ui/widgets/kit_images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/cut_off_http_server.h"
#include "toolkit/testing/special_files.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

TEST(KitImages, FilePicturesAreReadAtTheirWidthAndWhatIsNotARegularFileGivesNoneAtOnce) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  QImage picture(40, 20, QImage::Format_RGBA8888);
  picture.fill(QColor(200, 30, 60));
  ASSERT_TRUE(picture.save(QString::fromStdString((root / "red.png").string()), "PNG"));
  // A suffix that does not fit the content: the content decides.
  ASSERT_TRUE(picture.save(QString::fromStdString((root / "red.jpg").string()), "PNG"));
  const fs::path link = root / "to_red.png";
  fs::create_symlink(root / "red.png", link);
  const fs::path fifo = root / "x.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socketPath = root / "s.png";
  const int sock = toolkit::testing::bindUnixSocket(socketPath);
  ASSERT_GE(sock, 0);

  const struct {
    fs::path path;
    bool read;
  } cases[] = {{root / "red.png", true}, {root / "red.jpg", true}, {link, true},        {fifo, false},
               {"/dev/zero", false},     {socketPath, false},      {root, false},       {root / "gone.png", false}};
  toolkit::testing::CampaignOptions options;
  options.caseCount = std::size(cases);
  options.workers = 1;
  options.caseWallTimeout = std::chrono::milliseconds(20000);
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    const QImage image = loadFileImageAtWidth(cases[i].path.string(), 10);
    if (image.isNull() == cases[i].read) throw std::runtime_error(cases[i].read ? "not read" : "read");
    if (cases[i].read && (image.size() != QSize(10, 5) || image.pixelColor(5, 2).red() != 200)) {
      throw std::runtime_error("read at the wrong size or wrongly");
    }
    return 0;
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  ::close(sock);
  EXPECT_EQ(report.casesRun, std::size(cases));
  for (const auto& f : report.faults) ADD_FAILURE() << cases[f.index].path << ": " << f.what;
}

// Loads one picture from `url` and waits for its report.
QImage loadNetworkImage(const std::string& url, int width) {
  QObject owner;
  std::optional<QImage> got;
  new NetworkImageLoad(url, width, [&got](QImage image) { got = std::move(image); }, &owner);
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return got.has_value(); }, std::chrono::seconds(20)));
  return got.value_or(QImage());
}

TEST(KitImages, ANetworkPictureCutOffPartWayGivesNone) {
  QImage picture(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) picture.setPixelColor(x, y, QColor(x * 4, y * 4, 128));
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "JPG", 90));
  const std::string whole = jpeg.toStdString();
  const std::string head = toolkit::testing::responseHead(200, whole.size(), "Content-Type: image/jpeg\r\n");
  {
    toolkit::testing::CutOffHttpServer server({head + whole, std::chrono::milliseconds(50)});
    EXPECT_EQ(loadNetworkImage(server.url("/whole.jpg"), 32).size(), QSize(32, 32));
  }
  // Decoded as it stands, the first part would give a picture with a grey remainder.
  ASSERT_FALSE(decodeImageAtWidth(jpeg.left(jpeg.size() * 2 / 3), 32).isNull());
  toolkit::testing::CutOffHttpServer server({head + whole.substr(0, whole.size() * 2 / 3), std::chrono::milliseconds(50)});
  // Qt's outcome depends on timing: a few rounds meet both of its ways.
  for (int round = 0; round < 8; ++round) {
    NetworkImageLoad::manager().clearConnectionCache();
    EXPECT_TRUE(loadNetworkImage(server.url("/cut.jpg"), 32).isNull()) << "round " << round;
  }
}

}  // namespace
}  // namespace kestrune
