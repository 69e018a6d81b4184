// File pictures for previews: read at the width asked for, and a FIFO, a device, a socket or a
// folder at the path gives no picture at once instead of holding the caller. The reads run
// in a child process, so a read that waits is reported, not waited for.
#include "app/ui/widgets/kit_images.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/special_files.h"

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

}  // namespace
}  // namespace kestrune
