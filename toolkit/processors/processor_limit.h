#pragma once
// The processors a program was started on (taskset, a launcher's or a CI runner's affinity)
// are the ones all its threads keep. Filament pins its threads by processor number, counted
// from the whole machine: the backend thread to the last processor, each job thread to the
// processor of its index, again every time the job thread wakes. Under a limit those pins
// leave it, and the engine then waits on processors that belong to other work. An
// executable that links toolkit_processors defines sched_setaffinity and
// pthread_setaffinity_np itself, ahead of the C library, and holds every such request to the
// processors it was started on.
#include <sched.h>

namespace toolkit {

// The processors the process had when it started (its first thread's, before main).
const cpu_set_t& processorsGiven();

// What a request for `requested` becomes within `given`: the processors of the request that
// are given, or all of `given` when the request names none of them (a pin by number to a
// processor that is not the program's: the thread then runs on any the program has). An
// empty `given` (unknown) changes nothing.
cpu_set_t keptWithin(const cpu_set_t& requested, const cpu_set_t& given);

}  // namespace toolkit
