/*
 * Checks the crash records from outside by running a separate probe program that crashes on
 * request. CrashRecords gives each test its own temporary folder, starts the probe with that
 * folder as its data folder, waits for it, and then compares how it ended with the JSON it left
 * behind. GpuList reuses the folder but calls collectGpuList directly on a made-up DRM tree, so no
 * child process is involved there.
 */
#include "runner/services/crash_records.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/core/json_text.h"

extern char** environ;

namespace vellicor {
namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// Either signal or exitCode is filled, depending on how the child ended; exitCode stays -1 after a
// death by signal.
struct Outcome {
  bool signalled = false;
  int signal = 0;
  int exitCode = -1;
};

class CrashRecords : public ::testing::Test {
 protected:
  // Process id and test name keep test runs going on at the same time apart. Leftovers of an
  // earlier run with the same id are removed first, so an old record cannot satisfy a test.
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("vellicor_crash_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // Where the probe is expected to put its files when LOCALAPPDATA is the test's root.
  fs::path folder() const { return root / "Kestrune" / "diagnostics"; }

  // Runs the probe with LOCALAPPDATA (or, with `noDataFolder`, none of the data folders) set.
  Outcome runProbe(std::vector<std::string> arguments, bool noDataFolder = false, std::string localAppData = {}) {
    std::vector<std::string> environment;
    // The three data folder variables are dropped from the copied environment, so the probe cannot
    // fall back to the user's real folders.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LOCALAPPDATA=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
          entry.rfind("HOME=", 0) == 0)
        continue;
      // The probe's faults are meant: in the sanitizer build they reach the probe's own
      // handlers, or end it by their signal, as in the program, instead of a sanitizer report.
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        environment.push_back(entry + ":handle_segv=0:handle_abort=0");
        continue;
      }
      environment.push_back(entry);
    }
    if (!noDataFolder) environment.push_back("LOCALAPPDATA=" + (localAppData.empty() ? root.string() : localAppData));
    // Pointers are taken once environment is complete; adding a string later could move the others
    // and leave the pointers dangling. posix_spawn needs both arrays to end with a null pointer.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = VELLICOR_CRASH_PROBE;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    // Waiting for the child guarantees that the record is final before a test reads it, and leaves
    // no zombie process.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    Outcome outcome;
    outcome.signalled = WIFSIGNALED(status);
    if (outcome.signalled) outcome.signal = WTERMSIG(status);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
  }

  ordered record(const char* name = "last_crash.json") const {
    std::ifstream in(folder() / name);
    std::stringstream text;
    text << in.rdbuf();
    return toolkit::parseJsonText<ordered>(
        text.str());  // throws (and fails the test) when the record is not whole JSON
  }

  // ordered_json keeps the keys in the order of the file, so comparing this list checks their
  // order as well as their presence.
  static std::vector<std::string> keys(const ordered& object) {
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
    return names;
  }

  fs::path root;
};

// Accepts "module+0x1f" and also "?+0x1f" for an address outside the known modules. A failed
// ASSERT leaves this helper, not the calling test.
void expectCodeLocation(const ordered& value) {
  ASSERT_TRUE(value.is_string());
  const std::string text = value.get<std::string>();
  const auto plus = text.find("+0x");
  ASSERT_NE(plus, std::string::npos) << text;
  EXPECT_GT(plus, 0u) << text;
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef", plus + 3), std::string::npos) << text;
}

TEST_F(CrashRecords, AWriteToALowAddressIsAnAccessViolationWithItsTarget) {
  // Taken before the probe starts, so the record's time must lie between this value and the time
  // of the check.
  const std::time_t before = std::time(nullptr);
  const Outcome outcome = runProbe({"write-low"});
  EXPECT_TRUE(outcome.signalled);
  EXPECT_EQ(outcome.signal, SIGSEGV);  // the system's own end follows the record
  const ordered crash = record();
  EXPECT_EQ(keys(crash), (std::vector<std::string>{"kind", "code", "time", "thread", "gpus", "access", "target", "at", "stack"}));
  EXPECT_EQ(crash["kind"], "exception");
  EXPECT_EQ(crash["code"], "0xC0000005");
  EXPECT_EQ(crash["access"], 1);
  EXPECT_EQ(crash["target"], "0x10");
  EXPECT_GE(crash["time"].get<std::int64_t>(), before);
  EXPECT_LE(crash["time"].get<std::int64_t>(), std::time(nullptr));
  EXPECT_GT(crash["thread"].get<std::int64_t>(), 0);
  EXPECT_TRUE(crash["gpus"].is_array());
  expectCodeLocation(crash["at"]);
  // The probe's own name shows that the executable, which has no name in the loader's list, was
  // named through its link in /proc.
  EXPECT_EQ(crash["at"].get<std::string>().rfind("vellicor_crash_probe+0x", 0), 0u) << crash["at"];
  ASSERT_TRUE(crash["stack"].is_array());
  ASSERT_GE(crash["stack"].size(), 2u);
  EXPECT_LE(crash["stack"].size(), 16u);
  // Innermost first: the walk starts at the faulting instruction.
  EXPECT_EQ(crash["stack"][0], crash["at"]);
  for (const auto& frame : crash["stack"]) expectCodeLocation(frame);
}

TEST_F(CrashRecords, AbortAndPureCallsEndWithExitCodeThree) {
  const struct {
    const char* mode;
    const char* kind;
  } cases[] = {{"abort", "abort"}, {"pure-call", "pure_call"}};
  for (const auto& row : cases) {
    // Removes the record of the previous row, so each mode has to write its own.
    fs::remove_all(folder());
    const Outcome outcome = runProbe({row.mode});
    EXPECT_FALSE(outcome.signalled) << row.mode;
    EXPECT_EQ(outcome.exitCode, 3) << row.mode;
    const ordered crash = record();
    EXPECT_EQ(keys(crash), (std::vector<std::string>{"kind", "code", "time", "thread", "gpus", "stack"})) << row.mode;
    EXPECT_EQ(crash["kind"], row.kind);
    // A code of 0 is padded to eight digits.
    EXPECT_EQ(crash["code"], "0x00000000");
    ASSERT_FALSE(crash["stack"].empty()) << row.mode;
    EXPECT_LE(crash["stack"].size(), 16u);
    for (const auto& frame : crash["stack"]) expectCodeLocation(frame);
  }
}

TEST_F(CrashRecords, TwoThreadsFaultingAtOnceLeaveOneWholeRecord) {
  // The outcome depends on how the threads interleave, so the race is run five times. Both threads
  // may reach the handler, yet one file with complete JSON must remain.
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(folder());
    const Outcome outcome = runProbe({"two-threads"});
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const ordered crash = record();
    EXPECT_EQ(crash["kind"], "exception");
    EXPECT_EQ(crash["target"], "0x10");
    EXPECT_FALSE(crash["stack"].empty());
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++files;
    EXPECT_EQ(files, 1u);
  }
}

TEST_F(CrashRecords, WithoutAUsableFolderRecordsStayOffAndTheSystemEndsTheProcess) {
  // The probe's "armed" mode exits with 0 when records are on and with 1 when they are off.
  EXPECT_EQ(runProbe({"armed"}).exitCode, 0);  // with a folder: armed

  const Outcome noFolder = runProbe({"write-low"}, /*noDataFolder=*/true);
  EXPECT_TRUE(noFolder.signalled);
  EXPECT_EQ(noFolder.signal, SIGSEGV);
  EXPECT_EQ(runProbe({"armed"}, true).exitCode, 1);
  // Without handlers the abort ends by its signal instead of exit code 3.
  EXPECT_EQ(runProbe({"abort"}, true).signal, SIGABRT);

  // A data folder that is a file: the diagnostics folder cannot be made.
  fs::remove_all(root / "Kestrune");
  // A path below a plain file cannot become a directory, so the installation has to give up
  // without arming.
  const fs::path file = root / "plain-file";
  std::ofstream(file) << "x";
  EXPECT_EQ(runProbe({"armed"}, false, file.string()).exitCode, 1);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(CrashRecords, SessionEndNamesLogoffOrShutdown) {
  for (const char* kind : {"logoff", "shutdown"}) {
    EXPECT_EQ(runProbe({"session-end", kind}).exitCode, 0);
    const ordered session = record("session_end.json");
    EXPECT_EQ(keys(session), (std::vector<std::string>{"kind", "time"}));
    EXPECT_EQ(session["kind"], kind);
    // A minute of tolerance covers a slow start of the probe.
    EXPECT_NEAR(session["time"].get<double>(), static_cast<double>(std::time(nullptr)), 60);
  }
  // An orderly session end must not leave a crash record.
  EXPECT_FALSE(fs::exists(folder() / "last_crash.json"));
}

TEST_F(CrashRecords, ShutdownIsAnnouncedByLogindsScheduleFile) {
  EXPECT_FALSE(shutdownAnnounced(root.string()));
  std::ofstream(root / "scheduled") << "USEC=1\nMODE=poweroff\n";
  EXPECT_TRUE(shutdownAnnounced(root.string()));
}

// A DRM class folder of a made-up machine.
class GpuList : public CrashRecords {
 protected:
  // Two levels below root, as in /sys/class/drm, so that "../../module" leads to the folder that
  // moduleVersion fills.
  fs::path drm() const { return root / "class" / "drm"; }
  // An empty vendor or label leaves that file out, as for a device that does not provide it.
  void card(const std::string& name, const std::string& vendor, const std::string& driver, const std::string& label,
            const std::string& pciId = "8086:46A6") {
    const fs::path device = drm() / name / "device";
    fs::create_directories(device);
    if (!vendor.empty()) std::ofstream(device / "vendor") << vendor << "\n";
    std::ofstream(device / "uevent") << "DRIVER=" << driver << "\nPCI_ID=" << pciId << "\n";
    if (!label.empty()) std::ofstream(device / "label") << label << "\n";
  }
  void moduleVersion(const std::string& driver, const std::string& version) {
    fs::create_directories(root / "module" / driver);
    std::ofstream(root / "module" / driver / "version") << version << "\n";
  }
};

TEST_F(GpuList, ListsUpToThreeRealAdaptersInCardOrder) {
  EXPECT_EQ(collectGpuList(drm().string()), "[]");  // no folder at all
  fs::create_directories(drm());
  card("card0", "0x1af4", "vkms", "");        // software: left out
  card("card1", "", "vgem", "");              // no PCI adapter: left out
  card("card2", "0x8086", "i915", "Intel \"Iris\" \\ Xe");
  fs::create_directories(drm() / "card2-HDMI-A-1");  // a connector, not a card
  // Sorted by number this card comes after card4 and falls outside the three places. Sorted as
  // text it would come before card2 and push card4 out.
  card("card10", "0x10de", "nouveau", "");
  card("card3", "0x1002", "amdgpu", "Radeon");
  card("card4", "0x1234", "bochs-drm", "Fourth");
  moduleVersion("i915", "1.6.0");
  moduleVersion("amdgpu", "not a version");
  const auto list = toolkit::parseJsonText<nlohmann::json>(collectGpuList(drm().string()));
  ASSERT_EQ(list.size(), 3u);
  // Quotes and the backslash each become a space, which gives two spaces before "Iris" and four
  // after it; "1.6.0" is padded to four parts.
  EXPECT_EQ(list[0], (nlohmann::json{{"vendor", "0x8086"}, {"name", "Intel  Iris    Xe"}, {"driver", "1.6.0.0"}}));
  EXPECT_EQ(list[1], (nlohmann::json{{"vendor", "0x1002"}, {"name", "Radeon"}, {"driver", "?"}}));
  // No version file was made for this driver, so its version is "?".
  EXPECT_EQ(list[2], (nlohmann::json{{"vendor", "0x1234"}, {"name", "Fourth"}, {"driver", "?"}}));
}

TEST_F(GpuList, OnlySoftwareAdaptersGiveAnEmptyListAndLongNamesAreCut) {
  fs::create_directories(drm());
  // The vendor is valid here, so the driver name alone has to exclude the card.
  card("card0", "0x1af4", "simpledrm", "");
  EXPECT_EQ(collectGpuList(drm().string()), "[]");
  // 200 single-byte letters are cut to 127, with no multi-byte character at the end to remove.
  card("card1", "0x8086", "i915", std::string(200, 'n'));
  const auto list = toolkit::parseJsonText<nlohmann::json>(collectGpuList(drm().string()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"].get<std::string>().size(), 127u);
  // Without a label the driver and PCI id name the adapter.
  fs::remove(drm() / "card1" / "device" / "label");
  EXPECT_EQ(toolkit::parseJsonText<nlohmann::json>(collectGpuList(drm().string()))[0]["name"], "i915 8086:46A6");
}

}  // namespace
}  // namespace vellicor
