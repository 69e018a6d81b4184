/*
 * Tests how a process claims the single-instance role and hands its arguments to the process that
 * already holds it. The frame tests check the bytes and the incremental reader without a socket.
 * The fixtures then point XDG_RUNTIME_DIR at a temporary folder, so lock and socket stay apart
 * from those of a running program. HandOff goes further: this process takes the lock, listens, and
 * routes what arrives into the link router, and the tests read the result back over the fileopen
 * channel.
 */
#include "runner/single_instance.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runner/link_router.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;
using toolkit::EncodableList;
using toolkit::EncodableValue;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Makes just the eight bytes in front of a payload: four tag bytes, then the count with its lowest
// byte first, so 8 becomes 8, 0, 0, 0. The tag must have at least four bytes to read.
std::vector<std::uint8_t> header(const char* tag, std::uint32_t count) {
  std::vector<std::uint8_t> bytes(tag, tag + 4);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  return bytes;
}

TEST(HandOffFrame, EncodesTagCountAndUtf16Payload) {
  // "a", line feed, "b", NUL: four units, eight bytes.
  const std::vector<std::uint8_t> expected{'K', 'S', 'T', 'N', 8, 0, 0, 0, 'a', 0, '\n', 0, 'b', 0, 0, 0};
  // The count is in bytes and takes in the closing NUL: 8 here, not the four units.
  EXPECT_EQ(encodeHandOffFrame({"a", "b"}), expected);
  // An empty list still sends the closing NUL, which makes 2 the smallest count a reader may
  // accept.
  EXPECT_EQ(encodeHandOffFrame({}), (std::vector<std::uint8_t>{'K', 'S', 'T', 'N', 2, 0, 0, 0, 0, 0}));
}

// The refused cases hold a header and no payload, so a bad tag or count has to be noticed before
// any payload arrives. The oversized count adds 2 and not 1, which keeps it even and leaves the
// size as the one reason to refuse it.
TEST(HandOffFrame, ReaderAcceptsWholeFramesAndRejectsForeignOrBadCounts) {
  using State = HandOffFrameReader::State;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    State state;
  } cases[] = {
      {"a frame", encodeHandOffFrame({"x"}), State::complete},
      {"an empty hand-off", encodeHandOffFrame({}), State::complete},
      {"header only", header("KSTN", 4), State::reading},
      {"another tag", header("KSTM", 4), State::rejected},
      {"lower-case tag", header("kstn", 4), State::rejected},
      {"count below 2", header("KSTN", 0), State::rejected},
      {"odd count", header("KSTN", 3), State::rejected},
      {"over 1 MiB", header("KSTN", kMaxHandOffBytes + 2), State::rejected},
      {"exactly 1 MiB still reads", header("KSTN", kMaxHandOffBytes), State::reading},
  };
  for (const auto& c : cases) {
    // A reader keeps what it was fed before, so each case needs a fresh one.
    HandOffFrameReader reader;
    EXPECT_EQ(reader.feed(c.bytes), c.state) << c.name;
  }
}

TEST(HandOffFrame, ReaderPutsAFrameTogetherFromSingleBytes) {
  // The accented letter is two UTF-8 bytes but a single UTF-16 unit, so copying bytes one for one
  // into units would fail here.
  const std::vector<std::uint8_t> frame = encodeHandOffFrame({"/tmp/caf\xC3\xA9.png", "kestrune://x"});
  HandOffFrameReader reader;
  // Stops one byte short of the end: each prefix, even a part of the tag or the count, must leave
  // the reader waiting.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    ASSERT_EQ(reader.feed(std::span(&frame[i], 1)), HandOffFrameReader::State::reading) << i;
  }
  ASSERT_EQ(reader.feed(std::span(&frame.back(), 1)), HandOffFrameReader::State::complete);
  // The text keeps the line feed between arguments and the closing NUL. The NUL is appended
  // separately because one inside the literal would end the string there.
  EXPECT_EQ(reader.text(), std::u16string(u"/tmp/caf\u00e9.png\nkestrune://x") + u'\0');
}

// XDG_RUNTIME_DIR pointed at a private folder for one test.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = fs::path(dir.path().toStdString());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because the setenv call below may invalidate the pointer getenv
    // returned.
    previous = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  void TearDown() override {
    if (previous) {
      setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  QTemporaryDir dir;
  fs::path folder;
  // Holds nothing when the variable was unset, which TearDown must tell apart from a variable set
  // to empty text.
  std::optional<std::string> previous;
};

TEST_F(RuntimeFolder, TheRuntimeFolderIsUsedWhenItIsTheUsersOwn) {
  EXPECT_EQ(singleInstanceFolder(), folder);

  const fs::path link = folder / "link";
  // The link leads to the user's own folder, which was accepted just above, so being a link is the
  // sole reason to refuse it.
  fs::create_directory_symlink(folder, link);
  setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
  std::string why;
  EXPECT_EQ(singleInstanceFolder(&why), std::nullopt);
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

  const fs::path foreign = folder / "foreign";
  fs::create_directory(foreign);
  // Giving a folder to another user takes root, so other users skip this part.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
    EXPECT_EQ(singleInstanceFolder(&why), std::nullopt);
    // The string still held the reason for the link, so this passes only if the second refusal
    // reported its own.
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
  }
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(singleInstanceFolder(), std::nullopt);
}

TEST_F(RuntimeFolder, WithoutARuntimeFolderAPrivateFolderIsMadeInTheTemporaryFolder) {
  unsetenv("XDG_RUNTIME_DIR");
  const char* oldTmp = std::getenv("TMPDIR");
  const std::optional<std::string> savedTmp = oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
  setenv("TMPDIR", folder.c_str(), 1);
  const fs::path expected = folder / ("vellicor-" + std::to_string(::getuid()));
  // The folder exists beforehand, and chmod opens it to others whatever the umask is. The function
  // therefore has to tighten a folder it finds, 0755 to 0700, and not merely create one.
  fs::create_directory(expected);
  ::chmod(expected.c_str(), 0755);
  const std::optional<fs::path> made = singleInstanceFolder();
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would keep
  // TMPDIR on a folder that is about to be deleted.
  if (savedTmp) {
    setenv("TMPDIR", savedTmp->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_EQ(made, expected);
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a wider mode is narrowed";
}

TEST_F(RuntimeFolder, OnlyOneLockHolderAtATime) {
  auto first = std::make_unique<SingleInstanceLock>(folder);
  EXPECT_EQ(first->role(), SingleInstanceLock::Role::first);
  // The temporary lock is gone at the end of the statement. Its failed attempt must leave the
  // first holder's lock alone.
  EXPECT_EQ(SingleInstanceLock(folder).role(), SingleInstanceLock::Role::later);
  first.reset();
  // Releasing the first lock makes the role free again without any other cleanup.
  EXPECT_EQ(SingleInstanceLock(folder).role(), SingleInstanceLock::Role::first);
  EXPECT_EQ(SingleInstanceLock(std::nullopt).role(), SingleInstanceLock::Role::unprotected);
}

#ifdef VELLICOR_EXECUTABLE
TEST_F(RuntimeFolder, TheLockAndSocketOfAKilledInstanceAreTakenOver) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir folders;
  env.insert("VELLICOR_FOLDERS_ROOT", folders.path());
  QProcess crashed;
  crashed.setProcessEnvironment(env);
  crashed.start(VELLICOR_EXECUTABLE, {});
  ASSERT_TRUE(crashed.waitForStarted(5000));
  const fs::path socket = folder / kSingleInstanceName;
  // The socket file is the sign that the other process has got as far as listening; killing it
  // earlier would leave nothing to take over.
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(socket); }, std::chrono::seconds(30))) << "the instance never listened";
  // On Unix this sends SIGKILL, so the process runs no cleanup and its lock and socket files
  // remain.
  crashed.kill();
  ASSERT_TRUE(crashed.waitForFinished(5000));
  ASSERT_TRUE(fs::exists(folder / (std::string(kSingleInstanceName) + ".lock"))) << "the lock stays behind";

  SingleInstanceLock lock(folder);
  EXPECT_EQ(lock.role(), SingleInstanceLock::Role::first);
  // A Unix socket cannot bind to a path that still exists, so listening succeeds only if the
  // leftover file is dealt with.
  HandOffReceiver receiver([](const std::vector<std::string>&) {});
  EXPECT_TRUE(receiver.listen(folder));
}
#endif

// The receiver of this test process routes into the link router, whose fileopen channel
// the test asks as the application would.
class HandOff : public RuntimeFolder {
 protected:
  void SetUp() override {
    RuntimeFolder::SetUp();
    // This process is the first instance.
    lock = std::make_unique<SingleInstanceLock>(folder);
    ASSERT_EQ(lock->role(), SingleInstanceLock::Role::first);
    // The router is one object for the whole process, so files and links of an earlier test are
    // cleared first.
    LinkRouter::instance().resetForTesting();
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
    fileopen = std::make_unique<NativeChannel>(*platform, "kestrune/fileopen", &handleFileOpenCall);
    LinkRouter::instance().setFileOpenChannel(fileopen.get());
    // Counts calls and not arguments, so a hand-off without arguments counts as well.
    receiver = std::make_unique<HandOffReceiver>([this](const std::vector<std::string>& arguments) {
      ++handOffs;
      LinkRouter::instance().routeArguments(arguments);
    });
    // Listening comes last, when the router already has its channel and can take what arrives.
    ASSERT_TRUE(receiver->listen(folder));
  }
  void TearDown() override {
    // The receiver goes first so that no hand-off reaches the router during the teardown; the lock
    // is given up only once nobody listens.
    receiver.reset();
    lock.reset();
    LinkRouter::instance().resetForTesting();
    RuntimeFolder::TearDown();
  }

  EncodableValue initialFiles() {
    return await(toolkit::MethodChannel(*app, "kestrune/fileopen").invokeMethod("getInitialFiles"));
  }

  // Sends raw bytes as a peer would and waits until the receiver hangs up.
  void sendRaw(const std::vector<std::uint8_t>& bytes) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString((folder / kSingleInstanceName).string()));
    // Sender and receiver share this thread, so the wait has to run the event loop; a blocking
    // wait would starve the receiver.
    ASSERT_TRUE(pumpUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(pumpUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(8)));
  }

  // Members are destroyed in reverse order, so the channel goes before the messenger it was built
  // on.
  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::unique_ptr<NativeChannel> fileopen;
  std::unique_ptr<SingleInstanceLock> lock;
  std::unique_ptr<HandOffReceiver> receiver;
  int handOffs = 0;
};

TEST_F(HandOff, TheSocketIsTheUsersOnly) {
  struct stat st {};
  ASSERT_EQ(::stat(receiver->socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Masks the group and other bits, which must all be clear: 0700 & 077 is 0, while 0755 & 077
  // would be 055.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(HandOff, ForeignTagsAndOversizedFramesChangeNothing) {
  sendRaw(header("MSGX", 4));
  sendRaw(header("KSTN", kMaxHandOffBytes + 2));
  sendRaw(header("KSTN", 5));
  std::vector<std::uint8_t> badTagWithData = header("KSTX", 4);
  // Four bytes, the letter a and a NUL unit, exactly as the header announces: the frame is whole
  // and only its tag is wrong.
  badTagWithData.insert(badTagWithData.end(), {'a', 0, 0, 0});
  sendRaw(badTagWithData);
  EXPECT_EQ(handOffs, 0);

  // The receiver still takes a proper hand-off afterwards, and only that one arrived.
  sendRaw(encodeHandOffFrame({"/ok.png"}));
  EXPECT_EQ(handOffs, 1);
  EXPECT_EQ(initialFiles(), EncodableValue(EncodableList{"/ok.png"}));
}

TEST_F(HandOff, TheSenderWaitsForTheReceiverAndGivesUpWithoutOne) {
  // Stays at -1 while the sender runs, then becomes 1 for success or 0 for failure.
  std::atomic<int> result{-1};
  // Forwarding waits for the receiver, which needs this thread's event loop, so the sender runs on
  // a thread of its own.
  std::thread sender([&] { result = forwardToFirstInstance({"/one.png", "", "/two.png"}, folder) ? 1 : 0; });
  const bool done = pumpUntil([&] { return result.load() >= 0; });
  // Joined before the assertion, because destroying a thread that is still joinable ends the
  // program.
  sender.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(result.load(), 1);
  // The empty argument is dropped and the order of the others kept.
  EXPECT_EQ(initialFiles(), EncodableValue(EncodableList{"/one.png", "/two.png"}));

  receiver.reset();
  QTemporaryDir empty;
  EXPECT_FALSE(forwardToFirstInstance({"/x"}, fs::path(empty.path().toStdString())));
}

#ifdef VELLICOR_EXECUTABLE
TEST_F(HandOff, ALaterVellicorForwardsItsFilesAndLinksInOrderAndExitsAtOnce) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.string()));
  // The last start has no arguments and still hands off, which is why three hand-offs are expected
  // below.
  const QList<QStringList> starts{{"/first/a.png", "--flag", "kestrune://open?x=1", "/first/b.vellicor"},
                                  {"", "/second/c\u00e9.png"},
                                  {}};
  for (const QStringList& arguments : starts) {
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(VELLICOR_EXECUTABLE, arguments);
    ASSERT_TRUE(later.waitForStarted(5000));
    ASSERT_TRUE(pumpUntil([&] { return later.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
        << "the later start did not end";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
  }
  EXPECT_EQ(handOffs, 3);
  // Files of separate starts pile up in order until they are asked for. The flag is dropped, and
  // the link is fetched separately below.
  EXPECT_EQ(initialFiles(),
            EncodableValue(EncodableList{"/first/a.png", "/first/b.vellicor", "/second/c\xC3\xA9.png"}));
  EXPECT_EQ(LinkRouter::instance().takeInitialLink(), std::optional<std::string>("kestrune://open?x=1"));
}
#endif

}  // namespace
}  // namespace vellicor
