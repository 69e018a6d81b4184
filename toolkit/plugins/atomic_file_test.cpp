// Reading files whole: only regular files, and a FIFO, a device, a socket or a folder at the
// path is refused at once instead of holding the reader. The reads run in a child process,
// so a reader that waits is reported, not waited for.
#include "toolkit/plugins/atomic_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/special_files.h"

namespace toolkit {
namespace {

namespace fs = std::filesystem;

TEST(RegularFiles, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path regular = root / "notes.txt";
  std::ofstream(regular) << "some text";
  const fs::path fifo = root / "x.vellicor";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socketPath = root / "s.sock";
  const int sock = testing::bindUnixSocket(socketPath);
  ASSERT_GE(sock, 0);
  const fs::path link = root / "link.png";
  fs::create_symlink(regular, link);

  const struct {
    fs::path path;
    bool regular;
  } cases[] = {{regular, true}, {link, true}, {fifo, false}, {"/dev/zero", false}, {"/dev/null", false},
               {socketPath, false}, {root, false}};
  testing::CampaignOptions options;
  options.caseCount = std::size(cases);
  options.workers = 1;
  options.caseWallTimeout = std::chrono::milliseconds(10000);
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    const auto& c = cases[i];
    if (isRegularFileAt(c.path) != c.regular) throw std::runtime_error("isRegularFileAt says otherwise");
    const int fd = openRegularFile(c.path);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if ((fd >= 0) != c.regular || (!c.regular && error != EINVAL)) throw std::runtime_error("openRegularFile");
    std::string text, why;
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(c.path, text, &why) != c.regular || readWholeFile(c.path, bytes) != c.regular) {
      throw std::runtime_error("readWholeFile: " + why);
    }
    if (c.regular && (text != "some text" || bytes.size() != 9)) throw std::runtime_error("read wrongly");
    if (!c.regular && why.find("is not a regular file") == std::string::npos) throw std::runtime_error(why);
    return 0;
  };
  const testing::CampaignReport report = testing::runCampaign(options);
  ::close(sock);
  EXPECT_EQ(report.casesRun, std::size(cases));
  for (const auto& f : report.faults) ADD_FAILURE() << cases[f.index].path << ": " << f.what;
  // A file that is not there is missing, not refused.
  std::string text;
  bool missing = false;
  EXPECT_FALSE(readWholeFile(root / "gone.txt", text, nullptr, &missing));
  EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace toolkit
