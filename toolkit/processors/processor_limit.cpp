#include "toolkit/processors/processor_limit.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace toolkit {

namespace {

cpu_set_t readGiven() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::syscall(SYS_sched_getaffinity, 0, sizeof(set), &set) < 0) CPU_ZERO(&set);
  return set;
}

// Read during static initialisation, on the first thread, before any library starts one.
const cpu_set_t given = readGiven();

// Whether `pid` names the calling thread or another thread of this process (a signal 0 to it
// within this thread group reaches it). A request for another process is that process's
// business and passes unchanged.
bool isThreadOfThisProcess(pid_t pid) {
  return pid == 0 || ::syscall(SYS_tgkill, ::getpid(), pid, 0) == 0;
}

}  // namespace

const cpu_set_t& processorsGiven() { return given; }

cpu_set_t keptWithin(const cpu_set_t& requested, const cpu_set_t& givenSet) {
  if (CPU_COUNT(&givenSet) == 0) return requested;
  cpu_set_t kept;
  CPU_AND(&kept, &requested, &givenSet);
  if (CPU_COUNT(&kept) == 0) kept = givenSet;
  return kept;
}

}  // namespace toolkit

// These take the C library's place for every caller in the process (the executable's own
// symbols come first in the dynamic linker's search): Filament calls the first, the graphics
// driver the second for the threads it starts. Masks of another size, and requests for another
// process, pass unchanged.
extern "C" int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* mask) {
  cpu_set_t kept;
  if (mask && size == sizeof(cpu_set_t) && toolkit::isThreadOfThisProcess(pid)) {
    kept = toolkit::keptWithin(*mask, toolkit::processorsGiven());
    mask = &kept;
  }
  return ::syscall(SYS_sched_setaffinity, pid, size, mask) < 0 ? -1 : 0;
}

extern "C" int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* mask) {
  using Fn = int (*)(pthread_t, size_t, const cpu_set_t*);
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pthread_setaffinity_np"));
  if (!next) return ENOSYS;
  cpu_set_t kept;
  if (size == sizeof(cpu_set_t)) {  // declared never null
    kept = toolkit::keptWithin(*mask, toolkit::processorsGiven());
    mask = &kept;
  }
  return next(thread, size, mask);
}
