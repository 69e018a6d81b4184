// The processor limit: requests are held to the processors the program was started on, in
// the table and in a program started on one processor.
#include "toolkit/processors/processor_limit.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>

#include "toolkit/testing/one_processor_child.h"

namespace toolkit {
namespace {

// Checks the limit at two levels. A table feeds sets straight to keptWithin, so its cases need no
// particular machine. The other two tests work as a pair: the last one starts a program on a
// single processor and has it run the disabled one, which makes real affinity requests and reads
// back what the kernel recorded.
cpu_set_t setOf(std::initializer_list<int> cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

TEST(ProcessorLimit, ARequestKeepsTheGivenProcessorsItNamesOrTakesThemAll) {
  const cpu_set_t given = setOf({9, 10, 11});
  struct Case {
    const char* what;
    cpu_set_t requested;
    cpu_set_t given;
    cpu_set_t kept;
  };
  const Case cases[] = {
      {"a pin outside", setOf({14}), given, given},
      {"a pin inside", setOf({10}), given, setOf({10})},
      {"the whole machine", setOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), given, given},
      {"partly inside", setOf({9, 14}), given, setOf({9})},
      {"nothing given is known", setOf({3}), setOf({}), setOf({3})},
  };
  for (const Case& c : cases) {
    const cpu_set_t kept = keptWithin(c.requested, c.given);
    EXPECT_TRUE(CPU_EQUAL(&kept, &c.kept)) << c.what;
  }
}

// Run by the next test, in a program started on one processor.
TEST(ProcessorLimit, DISABLED_APinToAnotherProcessorStaysOnTheOneGiven) {
  const cpu_set_t& given = processorsGiven();
  ASSERT_EQ(CPU_COUNT(&given), 1);
  // The lowest processor number not given: 1 when the program has processor 0, 0 when it has any
  // other.
  int other = 0;
  while (CPU_ISSET(other, &given)) ++other;
  const cpu_set_t request = setOf({other});
  // The request shares no processor with the given set, so keptWithin falls back to that whole
  // set. Pid 0 means the calling thread, so only this short-lived thread is changed.
  std::thread bySchedCall([&] {
    ASSERT_EQ(sched_setaffinity(0, sizeof(request), &request), 0);
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    EXPECT_TRUE(CPU_EQUAL(&own, &given)) << "sched_setaffinity took the thread to processor " << other;
  });
  bySchedCall.join();
  std::thread byPthreadCall([&] {
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(request), &request), 0);
    cpu_set_t own;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(own), &own), 0);
    EXPECT_TRUE(CPU_EQUAL(&own, &given)) << "pthread_setaffinity_np took the thread to processor " << other;
  });
  byPthreadCall.join();
  // Another process's processors are its own business: a request for it is not held.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must drop its own copy of the write end, or its read would never see end of file.
    close(hold[1]);
    char byte = 0;
    (void)!read(hold[0], &byte, 1);
    _exit(0);
  }
  // The child is alive but outside this thread group, so the tgkill probe fails and the mask goes
  // through as it is.
  EXPECT_EQ(sched_setaffinity(child, sizeof(request), &request), 0);
  cpu_set_t childs;
  EXPECT_EQ(sched_getaffinity(child, sizeof(childs), &childs), 0);
  EXPECT_TRUE(CPU_EQUAL(&childs, &request)) << "a request for another process was held to this one's processor";
  // Ends the child's read; waiting before this would block both processes for good.
  close(hold[1]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  close(hold[0]);
}

TEST(ProcessorLimit, AProgramStartedOnOneProcessorKeepsItsThreadsThere) {
  const int cpu = testing::processorOtherThan({});
  ASSERT_GE(cpu, 0);
  // A new process is needed because the given set is read once, during static initialisation.
  const int status = testing::runTestsOnOneProcessor("ProcessorLimit.DISABLED_APinToAnotherProcessorStaysOnTheOneGiven", cpu);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace toolkit
