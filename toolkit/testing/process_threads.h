#pragma once
// The threads of this process as the kernel lists them (/proc/self/task), for tests that
// check that a thread has ended, or that no thread of the process has work left, instead of
// waiting a fixed time for what it might still do. No Qt, so the engine's tests use it too.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace toolkit::testing {

// The kernel's id of the calling thread (what /proc/self/task names it by).
inline long currentThreadId() { return long(::syscall(SYS_gettid)); }

// The ids of every thread of the process.
inline std::set<long> threadIds() {
  std::set<long> ids;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids.insert(std::atol(entry->d_name));
    }
    ::closedir(tasks);
  }
  return ids;
}

// The text of /proc/self/task/<id>/stat, or empty when the kernel no longer lists the thread.
inline std::string threadStatText(long id) {
  const std::string path = "/proc/self/task/" + std::to_string(id) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  char text[512];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  return std::string(text, n);
}

// The fields of a stat line after the parenthesised name (which may itself hold ") "): the
// state letter first, then the parent, group, session, terminal, its group and the flags.
inline const char* statFieldsAfterName(const std::string& stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 1] != ' ') return nullptr;
  return stat.c_str() + close + 2;
}

// Whether a thread's stat line shows it has ended its own code: the kernel sets the exiting
// flag (PF_EXITING) as a thread starts to exit, before it wakes a thread joining it, and lists
// the thread for a while after that join has returned, so the listing alone would count a
// joined thread alive. An empty or unreadable line is a thread that has ended.
inline bool statShowsEnded(const std::string& stat) {
  const char* fields = statFieldsAfterName(stat);
  if (!fields) return true;
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  char state = 0;
  unsigned long flags = 0;
  if (std::sscanf(fields, "%c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return true;
  return state == 'Z' || state == 'X' || state == 'x' || (flags & kExiting) != 0;
}

// Whether the thread of this process with the id has not ended yet.
inline bool threadIsAlive(long id) { return !statShowsEnded(threadStatText(id)); }

// The state letter of a thread of this process ('R' running or waiting for a core, 'S'
// asleep, 'D' in an uninterruptible wait ...), or 0 when it has ended.
inline char threadState(long id) {
  const std::string stat = threadStatText(id);
  const char* fields = statFieldsAfterName(stat);
  return fields ? fields[0] : 0;
}

// Whether a thread of the process other than the calling one is running, waiting for a
// core, or in an uninterruptible wait. A thread in a timed wait (a sleep, a poll) is not.
inline bool otherThreadsAreBusy() {
  const long self = currentThreadId();
  for (const long id : threadIds()) {
    if (id == self) continue;
    const char state = threadState(id);
    if (state == 'R' || state == 'D') return true;
  }
  return false;
}

}  // namespace toolkit::testing
