/*
 * Runs numbered cases in forked worker processes, so that a crash or a hang costs one case and not
 * the whole run. runCampaign gives each worker a contiguous share, follows it through a pipe from
 * one poll loop, and starts a new worker behind a case that ended the last one. The progress of a
 * share lives in its Running entry, which the parent keeps up to date from the messages. Around
 * this stand helpers that make repeatable inputs from a seed, and the CPU and memory bounds by
 * which a report is judged.
 */
#include "toolkit/testing/child_campaign.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace toolkit::testing {
namespace {

// Messages from a worker, each 17 bytes: a kind and two numbers. A case's start carries the
// worker's CPU time then, and its end the CPU time the case took, both as the worker itself
// measured them: read by the parent when it gets to the message, on a loaded machine the
// worker may already be far into the next case.
enum : char { kStart = 'S', kSpent = 'C', kOutput = 'O', kBaseline = 'B', kFailed = 'F' };

// The parent's decoded form. The struct has padding after `kind`, so the 17 bytes are packed and
// unpacked field by field and the struct itself is not sent.
struct Message {
  char kind;
  std::uint64_t a;
  std::uint64_t b;
};

// Both ends are the same program after a fork, so the numbers travel in native byte order. A short
// write goes on where it stopped; if the pipe cannot be written, the worker ends with status 120,
// since nobody would learn its results.
void send(int fd, char kind, std::uint64_t a, std::uint64_t b) {
  char buffer[17];
  buffer[0] = kind;
  std::memcpy(buffer + 1, &a, 8);
  std::memcpy(buffer + 9, &b, 8);
  const char* p = buffer;
  std::size_t left = sizeof buffer;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(120);
    p += n;
    left -= std::size_t(n);
  }
}

// CPU time (user and system, all threads) of a process, in milliseconds; fields 14 and 15
// of /proc/<pid>/stat, after the parenthesised command name.
std::uint64_t cpuMillisecondsOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // The command name may itself contain spaces and parentheses, so the fields are counted from the
  // last ")".
  const char* at = std::strrchr(text, ')');
  if (!at) return 0;
  unsigned long long utime = 0, stime = 0;
  // After ")": state, then fields 4 to 13, then utime and stime.
  if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
  static const long ticks = sysconf(_SC_CLK_TCK);
  // Clock ticks to milliseconds: at 100 ticks a second, 250 ticks are 2500 ms.
  return (utime + stime) * 1000 / static_cast<unsigned long long>(ticks > 0 ? ticks : 100);
}

// The CPU time of the calling process (user and system, all threads), in milliseconds.
std::uint64_t ownCpuMilliseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::uint64_t(t.tv_sec) * 1000 + std::uint64_t(t.tv_nsec) / 1000000;
}

// `start` comes from the worker's fine clock and `now` from whole ticks in /proc, so `now` can be
// slightly smaller, and it is 0 when the file cannot be read. Both cases give 0 instead of
// wrapping round to a huge time that would look like a hang.
std::uint64_t cpuSince(pid_t pid, std::uint64_t start) {
  const std::uint64_t now = cpuMillisecondsOf(pid);
  return now > start ? now - start : 0;
}

std::uint64_t residentBytes() {
  // The second field of statm is the resident page count.
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}

[[noreturn]] void workerMain(const CampaignOptions& options, std::size_t from, std::size_t to, int fd) {
  if (options.setUpWorker) options.setUpWorker();
  // Taken after the set-up, so that memory the set-up needs is not counted as a rise caused by the
  // cases.
  send(fd, kBaseline, residentBytes(), 0);
  for (std::size_t i = from; i < to; ++i) {
    const std::uint64_t startCpu = ownCpuMilliseconds();
    send(fd, kStart, i, startCpu);
    std::uint64_t output = 0;
    try {
      output = options.runCase(i);
    } catch (const std::exception& e) {
      // The first kFailed carries the index; those after it carry the text, 8 bytes each, with the
      // number of bytes still to come. A text of 20 bytes goes out with 20, 12 and 4, and the
      // parent takes 8, 8 and 4 of them. A failed case sends neither kSpent nor kOutput.
      send(fd, kFailed, i, 0);
      const std::string what = e.what();
      const std::uint64_t n = std::min<std::uint64_t>(what.size(), 200);
      for (std::uint64_t k = 0; k < n; k += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, what.data() + k, std::min<std::uint64_t>(8, n - k));
        send(fd, kFailed, chunk, n - k);
      }
      continue;
    } catch (...) {
      send(fd, kFailed, i, 0);
      continue;
    }
    send(fd, kSpent, i, ownCpuMilliseconds() - startCpu);
    send(fd, kOutput, i, output);
  }
  ::close(fd);
  // Leaves without running the exit handlers and static destructors inherited from the parent,
  // which belong to the parent's own end.
  _exit(0);
}

// One share of the cases and the worker now on it. The entry outlives its workers: a replacement
// takes over `next` and `end`. An `fd` of 0 or more marks a live worker.
struct Running {
  pid_t pid = -1;
  int fd = -1;
  std::size_t next = 0;  // first case of this worker's remaining share
  std::size_t end = 0;
  bool inCase = false;
  std::size_t current = 0;
  std::chrono::steady_clock::time_point since;
  std::uint64_t cpuAtStart = 0;  // the worker's CPU time when the current case began
  std::uint64_t baseline = 0;
  std::uint64_t largestOutput = 0;
  std::size_t firstCase = 0;
  std::string pending;  // bytes of a message not yet whole
  std::string failure;
  bool failing = false;
  std::string hangReason;
};

// Forks a worker for the cases from `next` to `end` and resets what belongs to a single process.
// The parent must close its copy of the write end: only then does the worker's exit show as end of
// file on `fd`.
void start(Running& r, const CampaignOptions& options) {
  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("pipe");
    std::abort();
  }
  // Output still buffered here would be copied into the child and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    workerMain(options, r.next, r.end, fds[1]);
  }
  ::close(fds[1]);
  r.pid = pid;
  r.fd = fds[0];
  r.inCase = false;
  r.firstCase = r.next;
  r.baseline = 0;
  r.largestOutput = 0;
  r.pending.clear();
  r.since = std::chrono::steady_clock::now();
}

}  // namespace

// A SplitMix64 step: the state moves by a fixed odd amount and the result is a mix of its bits, so
// the same starting state gives the same sequence on every machine.
std::uint64_t CaseRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Returns an empty string when each case ran, none failed and memory stayed within bounds. A
// single worker runs them in order, but in a child process: what a case changes in memory is not
// seen by the caller. After a crash the report has a further worker, named here by its first case.
std::string faultsOfBoundedCases(const std::vector<BoundedCase>& cases, const CaseBounds& bounds) {
  CampaignOptions options;
  options.caseCount = cases.size();
  options.workers = 1;
  options.caseTimeout = bounds.cpu;
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    cases[i].run();
    return 0;
  };
  const CampaignReport report = runCampaign(options);
  std::string out;
  for (const CampaignFault& f : report.faults) out += cases[f.index].name + ": " + f.what + "\n";
  if (report.casesRun != cases.size()) {
    out += std::to_string(report.casesRun) + " of " + std::to_string(cases.size()) + " cases ran\n";
  }
  for (const CampaignReport::Worker& w : report.workers) {
    if (w.riseBytes > bounds.peakRiseBytes) {
      out += "the worker from " + cases[w.firstCase].name + " rose by " + std::to_string(w.riseBytes >> 20) +
             " MiB, more than " + std::to_string(bounds.peakRiseBytes >> 20) + " MiB\n";
    }
  }
  return out;
}

// Each text joins 0 to `maxPieces` pieces, so empty texts occur. `pieces` must not be empty if
// `maxPieces` is above 0, because an index into it is drawn.
std::vector<std::string> joinedPieceTexts(std::uint64_t seed, const std::vector<std::string>& pieces,
                                          std::size_t count, std::size_t maxPieces) {
  CaseRandom random(seed);
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    const std::uint64_t n = random.below(maxPieces + 1);
    for (std::uint64_t k = 0; k < n; ++k) text += pieces[random.below(pieces.size())];
    texts.push_back(std::move(text));
  }
  return texts;
}

// Takes one choice from each slot, in slot order. An empty string among the choices makes that
// part optional; a slot without choices is not allowed.
std::vector<std::string> slottedTexts(std::uint64_t seed, const std::vector<std::vector<std::string>>& slots,
                                      std::size_t count) {
  CaseRandom random(seed);
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (const std::vector<std::string>& slot : slots) text += slot[random.below(slot.size())];
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<std::uint8_t> mutateBytes(std::vector<std::uint8_t> b, CaseRandom& random,
                                      const std::function<std::vector<std::size_t>(const std::vector<std::uint8_t>&)>& sizeFields,
                                      bool bigEndian) {
  const int edits = 1 + int(random.below(3));
  // An earlier edit can leave no bytes, and the edits draw positions below the size, so the loop
  // ends then.
  for (int e = 0; e < edits && !b.empty(); ++e) {
    switch (random.below(5)) {
      case 0: {  // random bytes
        const int n = 1 + int(random.below(8));
        for (int k = 0; k < n; ++k) b[random.below(b.size())] = std::uint8_t(random.next());
        break;
      }
      case 1:  // cut short
        b.resize(random.below(b.size()));
        break;
      case 2: {  // a size field set to something large, small or extreme
        // Asked again for each edit, as earlier ones may have moved or cut the fields.
        const std::vector<std::size_t> fields = sizeFields(b);
        if (fields.empty()) break;
        const std::size_t at = fields[random.below(fields.size())];
        static const std::uint32_t values[] = {0, 1, 0x7F, 0xFF, 0x3FFF, 0x4000, 0x7FFF, 0xFFFF, 0xFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
        const std::uint32_t v = random.below(4) == 0 ? std::uint32_t(random.next())
                                                     : values[random.below(std::size(values))];
        const int width = random.below(2) ? 2 : 4;
        // Writes the low `width` bytes of `v`, clipped at the end of the data. 0x3FFF in 4 bytes
        // becomes 00 00 3F FF big-endian and FF 3F 00 00 little-endian; 0xFFFFFF in 2 bytes
        // becomes FF FF.
        for (int k = 0; k < width && at + std::size_t(k) < b.size(); ++k) {
          b[at + std::size_t(k)] = std::uint8_t(v >> (bigEndian ? 8 * (width - 1 - k) : 8 * k));
        }
        break;
      }
      case 3: {  // a range repeated
        const std::size_t from = random.below(b.size());
        const std::size_t n = std::min<std::size_t>(b.size() - from, 1 + random.below(64));
        // Copied out first, since a vector must not be given a range of itself to insert.
        const std::vector<std::uint8_t> piece(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
        b.insert(b.begin() + std::ptrdiff_t(random.below(b.size())), piece.begin(), piece.end());
        break;
      }
      default: {  // a range removed
        const std::size_t from = random.below(b.size());
        const std::size_t n = std::min<std::size_t>(b.size() - from, 1 + random.below(64));
        b.erase(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
        break;
      }
    }
  }
  return b;
}

// Output plus a quarter plus the fixed part: 100 MiB of output and 20 MiB fixed allow 145 MiB.
// AddressSanitizer's shadow memory, redzones and quarantine of freed blocks need more, so there
// the same figures allow 546 MiB.
std::uint64_t campaignMemoryBound(std::uint64_t outputBytes, std::uint64_t fixedBytes) {
  const std::uint64_t bound = outputBytes + outputBytes / 4 + fixedBytes;
#if defined(__SANITIZE_ADDRESS__)
  return 2 * bound + (std::uint64_t{256} << 20);
#else
  return bound;
#endif
}

std::chrono::milliseconds campaignCpuBound(std::chrono::milliseconds plain) {
#if defined(__SANITIZE_ADDRESS__)
  return 4 * plain;
#else
  return plain;
#endif
}

// Holds each worker to the bound for its own largest output, not for the largest of the campaign,
// so a small share cannot hide behind a big one.
std::string CampaignReport::boundExceededBy(std::uint64_t fixedBytes) const {
  std::string out;
  for (const Worker& w : workers) {
    const std::uint64_t bound = campaignMemoryBound(w.largestOutputBytes, fixedBytes);
    if (w.riseBytes > bound) {
      out += "worker from case " + std::to_string(w.firstCase) + ": peak rose by " +
             std::to_string(w.riseBytes >> 20) + " MiB, bound " + std::to_string(bound >> 20) + " MiB\n";
    }
  }
  return out;
}

CampaignReport runCampaign(const CampaignOptions& options) {
  CampaignReport report;
  const std::size_t workers = std::max<std::size_t>(1, std::size_t(std::max(1, options.workers)));
  std::vector<Running> running(std::min(workers, std::max<std::size_t>(1, options.caseCount)));
  // Rounded up, so the last shares may be short or empty: 5 cases on 4 workers give shares of 2,
  // 2, 1 and 0, and the empty one is not started.
  const std::size_t share = (options.caseCount + running.size() - 1) / running.size();
  for (std::size_t k = 0; k < running.size(); ++k) {
    running[k].next = std::min(options.caseCount, k * share);
    running[k].end = std::min(options.caseCount, (k + 1) * share);
    if (running[k].next < running[k].end) start(running[k], options);
  }
  // Books a worker that has already been reaped and, if cases of its share remain, starts the next
  // one.
  auto finish = [&](Running& r, int status, const rusage& usage, bool killed) {
    // Linux gives ru_maxrss in KiB. If the worker ended before it sent a baseline, the baseline is
    // 0 and the whole peak counts as the rise.
    const std::uint64_t peak = std::uint64_t(usage.ru_maxrss) * 1024;
    report.workers.push_back({r.firstCase, peak > r.baseline ? peak - r.baseline : 0, r.largestOutput});
    report.peakRiseBytes = std::max(report.peakRiseBytes, report.workers.back().riseBytes);
    report.largestOutputBytes = std::max(report.largestOutputBytes, r.largestOutput);
    ::close(r.fd);
    r.fd = -1;
    r.pid = -1;
    const bool clean = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!clean) {
      std::string what;
      if (killed) {
        what = r.hangReason;
      } else if (WIFSIGNALED(status)) {
        what = std::string("crashed (signal ") + std::to_string(WTERMSIG(status)) + ", " +
               strsignal(WTERMSIG(status)) + ")";
      } else {
        what = "exited with " + std::to_string(WEXITSTATUS(status));
      }
      // Outside a case, for example in the set-up, the end is charged to the case that would have
      // come next. A crash in case 7 of a share 0 to 99 records fault 7, and a new worker goes on
      // from 8.
      const std::size_t culprit = r.inCase ? r.current : r.next;
      report.faults.push_back({culprit, what});
      ++report.casesRun;
      r.next = culprit + 1;
    }
    if (r.next < r.end) start(r, options);
  };

  // The 50 ms limit on the poll lets the hang checks below run even when no worker writes
  // anything.
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<Running*> owners;
    for (Running& r : running) {
      if (r.fd >= 0) {
        polls.push_back({r.fd, POLLIN, 0});
        owners.push_back(&r);
      }
    }
    if (polls.empty()) break;
    ::poll(polls.data(), polls.size(), 50);
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < polls.size(); ++k) {
      Running& r = *owners[k];
      bool ended = false;
      if (polls[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = ::read(r.fd, buffer, sizeof buffer);
        if (n > 0) {
          r.pending.append(buffer, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
          ended = true;
        }
        // A read can end inside a message: 4096 bytes hold 240 messages and 16 bytes of another,
        // which wait in `pending` for the next read.
        while (r.pending.size() >= 17) {
          Message m;
          m.kind = r.pending[0];
          std::memcpy(&m.a, r.pending.data() + 1, 8);
          std::memcpy(&m.b, r.pending.data() + 9, 8);
          r.pending.erase(0, 17);
          switch (m.kind) {
            case kBaseline: r.baseline = m.a; break;
            case kStart:
              // A failure's text has no end mark; the start of the next case shows that it is
              // complete.
              if (r.failing) {
                report.faults.push_back({r.current, "failed: " + r.failure});
                r.failing = false;
              }
              r.inCase = true;
              r.current = std::size_t(m.a);
              r.since = now;
              r.cpuAtStart = m.b;
              break;
            case kSpent: report.longestCaseCpuMs = std::max(report.longestCaseCpuMs, m.b); break;
            case kOutput:
              r.inCase = false;
              // Moves the point from which a replacement worker would go on, so a finished case is
              // not run again.
              r.next = std::size_t(m.a) + 1;
              r.largestOutput = std::max(r.largestOutput, m.b);
              ++report.casesRun;
              break;
            case kFailed:
              if (!r.failing) {
                r.failing = true;
                r.failure.clear();
                r.inCase = false;
                r.next = std::size_t(m.a) + 1;
                ++report.casesRun;
              } else {
                char text[8];
                std::memcpy(text, &m.a, 8);
                r.failure.append(text, std::min<std::uint64_t>(8, m.b));
              }
              break;
            default: break;
          }
        }
      }
      bool hung = false;
      if (!ended && r.inCase) {
        // CPU time is checked first, as a loaded machine does not inflate it; the wall limit
        // catches a case that is blocked and uses none.
        const std::uint64_t cpu = cpuSince(r.pid, r.cpuAtStart);
        if (cpu > std::uint64_t(options.caseTimeout.count())) {
          r.hangReason = "hung (more than " + std::to_string(options.caseTimeout.count()) + " ms of CPU in one case)";
          hung = true;
        } else if (now - r.since > options.caseWallTimeout) {
          r.hangReason = "hung (no end within " + std::to_string(options.caseWallTimeout.count()) +
                         " ms, " + std::to_string(cpu) + " ms of CPU)";
          hung = true;
        }
      }
      if (hung) {
        ::kill(r.pid, SIGKILL);
        int status = 0;
        rusage usage{};
        ::wait4(r.pid, &status, 0, &usage);
        finish(r, status, usage, true);
        continue;
      }
      if (ended) {
        // The last case of a share has no start after it, so its failure is recorded here, before
        // finish() can reuse the entry.
        if (r.failing) {
          report.faults.push_back({r.current, "failed: " + r.failure});
          r.failing = false;
        }
        int status = 0;
        rusage usage{};
        ::wait4(r.pid, &status, 0, &usage);
        finish(r, status, usage, false);
      }
    }
  }
  // Faults arrive in the order in which the workers met them, which varies from run to run;
  // sorting by index makes reports comparable.
  std::sort(report.faults.begin(), report.faults.end(),
            [](const CampaignFault& a, const CampaignFault& b) { return a.index < b.index; });
  return report;
}

}  // namespace toolkit::testing
