// vellicor_test_batch: runs the GoogleTest tests of one executable for CTest in few processes
// while CTest still lists, times out and reports every test by its own name.
//
//   vellicor_test_batch run <results folder> <timeout s> <executable> <test>...
//     runs the tests in one process of the executable, which writes each test's output and
//     outcome into the folder (toolkit/testing/test_result_files.h). A test that does not end
//     within the timeout has its process killed; a process that dies (a crash, an exit, the
//     kill) is followed by a new one for the tests it did not start. The outcomes are reported
//     by the tests' own CTest entries, so the batch ends with 0, unless a process of it ended
//     badly after all its tests had ended (a leak found at exit, an exit code of its own):
//     that end belongs to no test, so the batch itself fails too and its entry shows what the
//     process printed at its end.
//   vellicor_test_batch report <results folder> <executable> <test>
//     one test's CTest entry: prints what the test printed in its batch and ends as the test
//     ended; a test its batch did not finish (or whose results are older than the
//     executable) runs here, alone, in a process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/testing/test_result_files.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string resultPath(const std::string& folder, const std::string& test, const char* extension) {
  return folder + "/" + toolkit::testing::testResultFileName(test) + extension;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Modification time in nanoseconds, or -1 when the file is missing.
long long modifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string describeEnd(int status) {
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  return "ended with status " + std::to_string(status);
}

// Makes `folder` and the folders above it.
void makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
}

int runBatch(const std::string& folder, int timeoutSeconds, const std::string& executable,
             const std::vector<std::string>& tests) {
  makeFolders(folder);
  for (const std::string& t : tests)
    for (const char* extension : {".out", ".done", ".done.part", ".end"}) ::unlink(resultPath(folder, t, extension).c_str());

  std::vector<std::string> remaining = tests;
  int processes = 0;
  bool endedBadlyAfterItsTests = false;
  while (!remaining.empty()) {
    std::string filter = "--gtest_filter=";
    for (std::size_t i = 0; i < remaining.size(); ++i) filter += (i ? ":" : "") + remaining[i];
    std::cout.flush();
    const pid_t child = ::fork();
    if (child < 0) {
      std::cerr << "vellicor_test_batch: cannot start a process: " << std::strerror(errno) << "\n";
      return 0;  // every test then runs alone from its own entry
    }
    if (child == 0) {
      ::setpgid(0, 0);
      ::setenv("VELLICOR_TEST_RESULTS", folder.c_str(), 1);
      const char* argv[] = {executable.c_str(), filter.c_str(), nullptr};
      ::execv(executable.c_str(), const_cast<char* const*>(argv));
      std::fprintf(stderr, "vellicor_test_batch: cannot run %s: %s\n", executable.c_str(), std::strerror(errno));
      ::_exit(127);
    }
    ::setpgid(child, child);
    ++processes;

    // The test that has started and not ended, and since when this process saw it run.
    std::map<std::string, Clock::time_point> running;
    int status = 0;
    std::string killedFor;
    for (;;) {
      const pid_t ended = ::waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      const Clock::time_point now = Clock::now();
      for (const std::string& t : remaining) {
        if (running.count(t) || !exists(resultPath(folder, t, ".out"))) continue;
        if (!exists(resultPath(folder, t, ".done"))) running[t] = now;
      }
      for (auto it = running.begin(); it != running.end();) {
        if (exists(resultPath(folder, it->first, ".done"))) {
          it = running.erase(it);
          continue;
        }
        if (killedFor.empty() && now - it->second > std::chrono::seconds(timeoutSeconds)) {
          killedFor = it->first;
          std::cout << "vellicor_test_batch: " << it->first << " did not end within " << timeoutSeconds
                    << " s; its process is ended\n";
          ::kill(-child, SIGKILL);
        }
        ++it;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Helpers a test started in the process's group go with it.
    ::kill(-child, SIGKILL);

    std::vector<std::string> notStarted, finished;
    bool interrupted = false;
    for (const std::string& t : remaining) {
      if (!exists(resultPath(folder, t, ".out"))) notStarted.push_back(t);
      else if (exists(resultPath(folder, t, ".done"))) finished.push_back(t);
      else interrupted = true;
    }
    // An end that no test was in the middle of belongs to the process as a whole (its
    // exit, say): as in a process of their own, each of its tests meets it.
    bool anyFailed = false;
    for (const std::string& t : finished)
      anyFailed = anyFailed || readText(resultPath(folder, t, ".done")).rfind("failed", 0) == 0;
    const bool normal = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (WEXITSTATUS(status) == 1 && anyFailed));
    if (!interrupted && !normal && notStarted.empty()) {
      const std::string text = "the process that ran this test with others " + describeEnd(status) + " after its tests\n";
      for (const std::string& t : finished) writeText(resultPath(folder, t, ".end"), text);
      endedBadlyAfterItsTests = true;
    }
    if (interrupted || !normal)
      std::cout << "vellicor_test_batch: process " << processes << " " << describeEnd(status) << "\n";
    if (notStarted.size() == remaining.size()) {
      std::cout << "vellicor_test_batch: the process started none of its tests; each runs alone\n";
      break;
    }
    remaining = notStarted;
  }
  std::cout << "vellicor_test_batch: " << tests.size() << " tests in " << processes << " process(es)\n";
  if (endedBadlyAfterItsTests) {
    std::cout << "vellicor_test_batch: the batch fails: a process of it ended badly after its tests "
                 "(what it printed at its end is above)\n";
    return 1;
  }
  return 0;
}

int runAlone(const std::string& executable, const std::string& test) {
  std::cout.flush();
  ::unsetenv("VELLICOR_TEST_RESULTS");
  const std::string filter = "--gtest_filter=" + test;
  const char* argv[] = {executable.c_str(), filter.c_str(), nullptr};
  ::execv(executable.c_str(), const_cast<char* const*>(argv));
  std::cerr << "vellicor_test_batch: cannot run " << executable << ": " << std::strerror(errno) << "\n";
  return 1;
}

int report(const std::string& folder, const std::string& executable, const std::string& test) {
  const long long built = modifiedNs(executable);
  const std::string out = resultPath(folder, test, ".out");
  const std::string done = resultPath(folder, test, ".done");
  const long long doneAt = modifiedNs(done);
  if (doneAt >= 0 && doneAt >= built) {
    std::cout << readText(out);
    std::istringstream line(readText(done));
    std::string outcome;
    long long ms = 0;
    line >> outcome >> ms;
    std::cout << "(ran with the other tests of its batch in one process of " << executable << ", " << ms << " ms)\n";
    const std::string end = resultPath(folder, test, ".end");
    if (exists(end)) {
      std::cout << readText(end);
      return 1;
    }
    return outcome == "failed" ? 1 : 0;
  }
  const long long startedAt = modifiedNs(out);
  if (startedAt >= 0 && startedAt >= built) {
    std::cout << readText(out)
              << "\n(the test did not end in the process of its batch: it crashed, hung or ended that process; "
                 "it now runs alone)\n";
  } else {
    std::cout << "(no result of this test from its batch; it runs alone)\n";
  }
  return runAlone(executable, test);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "run" && argc >= 6) {
    const int timeout = std::atoi(argv[3]);
    return runBatch(argv[2], timeout > 0 ? timeout : 120, argv[4], std::vector<std::string>(argv + 5, argv + argc));
  }
  if (mode == "report" && argc == 5) return report(argv[2], argv[3], argv[4]);
  std::cerr << "usage: vellicor_test_batch run <results folder> <timeout s> <executable> <test>...\n"
               "       vellicor_test_batch report <results folder> <executable> <test>\n";
  return 2;
}
