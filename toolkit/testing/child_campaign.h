#pragma once
// Runs many generated cases in forked worker processes, so that a case that crashes,
// hangs or takes too much memory is counted and named instead of ending the test.
//
// Each worker runs a contiguous share of the cases in order. Before a case it tells the
// parent which one it starts, so when it dies the parent knows the culprit and starts
// a new worker at the next case. A case that spends more than its CPU time limit is a
// hang: the worker is killed and replaced the same way. Time is judged by the worker's
// CPU time, not the clock, so a loaded or small machine, where a case waits for a core,
// does not make it a hang; a much wider clock limit catches a case that waits without
// working (a lock, a pipe that never delivers).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace toolkit::testing {

struct CampaignOptions {
  std::size_t caseCount = 0;
  int workers = 2;                                  // worker processes at a time
  std::chrono::milliseconds caseTimeout{5000};      // CPU time of the worker, per case
  std::chrono::milliseconds caseWallTimeout{120000};  // clock time, per case
  // Called once in each worker before its first case (create an engine, ...).
  std::function<void()> setUpWorker;
  // Runs case `index` inside a worker. Returns the bytes of output the case produced
  // (the decoded picture), which widen that worker's memory bound; throwing is a
  // failure of the case, not a crash.
  std::function<std::uint64_t(std::size_t index)> runCase;
};

struct CampaignFault {
  std::size_t index = 0;
  // "crashed (signal 11, ...)", "hung (... ms of CPU ...)", "failed: ...", "exited with 3"
  std::string what;
};

struct CampaignReport {
  std::vector<CampaignFault> faults;
  // The largest rise of a worker's peak resident memory (getrusage of the child) over
  // its resident memory after setUpWorker, and the largest output of a case in it.
  std::uint64_t peakRiseBytes = 0;
  std::uint64_t largestOutputBytes = 0;
  // Whether each worker's rise stayed within campaignMemoryBound(its largest output, fixedBytes).
  bool withinBound(std::uint64_t fixedBytes) const { return boundExceededBy(fixedBytes).empty(); }
  // The workers that exceeded that bound, one line each (first case index and rise).
  std::string boundExceededBy(std::uint64_t fixedBytes) const;
  struct Worker {
    std::size_t firstCase = 0;
    std::uint64_t riseBytes = 0;
    std::uint64_t largestOutputBytes = 0;
  };
  std::vector<Worker> workers;
  std::size_t casesRun = 0;
  // The most CPU time one case took, in milliseconds (those that ended).
  std::uint64_t longestCaseCpuMs = 0;
};

CampaignReport runCampaign(const CampaignOptions& options);

// A case of a crafted input that must end well: `run` throws for a wrong answer.
struct BoundedCase {
  std::string name;
  std::function<void()> run;
};
// The bounds a crafted input is held to: CPU time of the case (its worker's, so a loaded
// machine does not make it a hang) and the rise of the worker's peak resident memory.
struct CaseBounds {
  std::chrono::milliseconds cpu{10000};
  std::uint64_t peakRiseBytes = std::uint64_t{1126} << 20;  // 1.1 GiB
};
// Runs each case once in a forked worker (one at a time), so that a crash, a hang or a run
// past the bounds is named instead of ending the test. Returns one line per case that crashed,
// hung, threw or was not run, and one for a worker whose peak rose past the bound; empty when
// every case ended well within them.
std::string faultsOfBoundedCases(const std::vector<BoundedCase>& cases, const CaseBounds& bounds = {});

// How far a worker's peak may rise for cases whose largest output is `outputBytes`, with
// `fixedBytes` of working memory: 1.25 x the output + the fixed part. In a build with
// AddressSanitizer the peak also holds the sanitizer's own memory (its quarantine of freed
// blocks, 256 MiB at most, and the red zones around every block), so there the bound is
// twice that and 256 MiB more: what the code itself allocates is judged in the plain build,
// and a runaway allocation still shows in both.
std::uint64_t campaignMemoryBound(std::uint64_t outputBytes, std::uint64_t fixedBytes);

// The CPU time a case may take where the plain build allows `plain`. With AddressSanitizer
// and UndefinedBehaviorSanitizer every access and allocation is checked, which makes work
// that allocates and copies a lot (opening, painting and saving a document) several times
// slower, so there the bound is four times that: how long the code itself takes is judged
// in the plain build, and a runaway loop still shows in both.
std::chrono::milliseconds campaignCpuBound(std::chrono::milliseconds plain);

class CaseRandom;

// One to three edits of `bytes` drawn from `random`: random bytes, a cut, a size field set
// to a small, large or extreme value (2 or 4 bytes, in the file's byte order), a range
// repeated or a range removed. `sizeFields` names the offsets of the size fields of the
// bytes as they are before each edit.
std::vector<std::uint8_t> mutateBytes(std::vector<std::uint8_t> bytes, CaseRandom& random,
                                      const std::function<std::vector<std::size_t>(const std::vector<std::uint8_t>&)>& sizeFields,
                                      bool bigEndian);

// `count` texts, each of up to `maxPieces` pieces drawn from `pieces` (repeats allowed) and
// joined, from a fixed seed: short texts made of the tokens a scanner looks for, on which it
// is compared with a reference.
std::vector<std::string> joinedPieceTexts(std::uint64_t seed, const std::vector<std::string>& pieces,
                                          std::size_t count, std::size_t maxPieces);

// `count` texts, each one alternative of every slot in turn (drawn from a fixed seed): texts
// of a shape with its near misses in every place.
std::vector<std::string> slottedTexts(std::uint64_t seed, const std::vector<std::vector<std::string>>& slots,
                                      std::size_t count);

// A small deterministic generator for mutations (SplitMix64): the same seed gives the
// same case on every machine.
class CaseRandom {
 public:
  explicit CaseRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound); bound > 0.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

}  // namespace toolkit::testing
