// The forked campaign runner: how it tells a case that ends the worker, hangs, fails or
// takes memory from one that works, and that a case waiting for a core is no hang.
#include "toolkit/testing/child_campaign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace toolkit::testing {
namespace {

enum Case : std::size_t { fine, spins, waitsBriefly, waitsForever, crashes, fails, takesMemory, count };

std::string faultOf(const CampaignReport& report, std::size_t index) {
  for (const CampaignFault& f : report.faults) {
    if (f.index == index) return f.what;
  }
  return "";
}

TEST(ChildCampaign, CrashesHangsFailuresAndMemoryAreToldApartFromWaiting) {
  int never[2];
  ASSERT_EQ(::pipe(never), 0);  // nothing is ever written: a read waits for good
  CampaignOptions options;
  options.caseCount = Case::count;
  options.workers = 1;
  // Touching 96 MiB takes about a tenth of the CPU limit. The clock limit is ten times the
  // CPU limit, so that the spinning case meets the CPU limit first whenever it gets more than a
  // tenth of a core on a crowded machine; the case that waits for good waits the clock limit out.
  options.caseTimeout = std::chrono::milliseconds(1000);
  options.caseWallTimeout = std::chrono::milliseconds(10000);
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    switch (Case(i)) {
      case fine: return 0;
      case spins: {
        volatile std::uint64_t n = 0;
        for (;;) n = n + 1;
      }
      case waitsBriefly:
        // Longer than the CPU limit, without using the CPU: not a hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return 0;
      case waitsForever: {
        char c;
        return std::uint64_t(::read(never[0], &c, 1));
      }
      case crashes:
        // The signal's own end, not a sanitizer's report of it (which ends with an abort).
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
      case fails: throw std::runtime_error("the case says no");
      case takesMemory: {
        std::vector<char> block(std::size_t{96} << 20);
        std::memset(block.data(), 1, block.size());
        asm volatile("" : : "r"(block.data()) : "memory");  // the pages are really touched
        return std::uint64_t(block[12345]);
      }
      case count: break;
    }
    return 0;
  };
  const CampaignReport report = runCampaign(options);
  ::close(never[0]);
  ::close(never[1]);
  EXPECT_EQ(report.casesRun, std::size_t(Case::count));
  EXPECT_EQ(faultOf(report, fine), "");
  EXPECT_EQ(faultOf(report, waitsBriefly), "");
  EXPECT_EQ(faultOf(report, spins).rfind("hung (more than 1000 ms of CPU", 0), 0u) << faultOf(report, spins);
  EXPECT_EQ(faultOf(report, waitsForever).rfind("hung (no end within 10000 ms", 0), 0u) << faultOf(report, waitsForever);
  EXPECT_EQ(faultOf(report, crashes).rfind("crashed (signal 11", 0), 0u) << faultOf(report, crashes);
  EXPECT_EQ(faultOf(report, fails), "failed: the case says no");
  EXPECT_EQ(faultOf(report, takesMemory), "");
  EXPECT_EQ(report.faults.size(), 4u);
  // The worker that ran the memory case (the last one started) saw its peak rise by it.
  ASSERT_FALSE(report.workers.empty());
  EXPECT_GE(report.peakRiseBytes, std::uint64_t{90} << 20);
  EXPECT_LT(report.longestCaseCpuMs, 1000u);
}

TEST(BoundedCases, EachCaseThatEndsBadlyIsNamedOnce) {
  const CaseBounds bounds{std::chrono::milliseconds(3000), std::uint64_t{48} << 20};
  const std::vector<BoundedCase> cases{
      {"fine", [] {}},
      {"wrong", [] { throw std::runtime_error("not the answer"); }},
      {"crash",
       [] {
         std::signal(SIGSEGV, SIG_DFL);  // the signal's own end, not a sanitizer's report of it
         std::raise(SIGSEGV);
       }},
      {"spin",
       [] {
         volatile std::uint64_t n = 0;
         for (;;) n = n + 1;
       }},
      {"big",
       [] {
         std::vector<char> block(std::size_t{96} << 20);
         std::memset(block.data(), 1, block.size());
         asm volatile("" : : "r"(block.data()) : "memory");
       }},
  };
  const std::string faults = faultsOfBoundedCases(cases, bounds);
  EXPECT_EQ(faults.find("fine"), std::string::npos) << faults;
  EXPECT_NE(faults.find("wrong: failed: not the answer\n"), std::string::npos) << faults;
  EXPECT_NE(faults.find("crash: crashed (signal 11"), std::string::npos) << faults;
  EXPECT_NE(faults.find("spin: hung (more than 3000 ms of CPU"), std::string::npos) << faults;
  EXPECT_NE(faults.find("the worker from big rose by"), std::string::npos) << faults;
  EXPECT_EQ(faultsOfBoundedCases({{"fine", [] {}}, {"also fine", [] {}}}), "");
}

TEST(SlottedTexts, TakeOneAlternativeOfEachSlotInTurn) {
  const std::vector<std::vector<std::string>> slots{{"a", "b"}, {"-"}, {"1", "2", "3"}};
  const std::vector<std::string> texts = slottedTexts(3, slots, 300);
  ASSERT_EQ(texts.size(), 300u);
  EXPECT_EQ(slottedTexts(3, slots, 300), texts);
  const std::set<std::string> seen(texts.begin(), texts.end());
  EXPECT_EQ(seen, (std::set<std::string>{"a-1", "a-2", "a-3", "b-1", "b-2", "b-3"}));
}

TEST(JoinedPieceTexts, AreMadeOfThePiecesAndTheSameForTheSameSeed) {
  const std::vector<std::string> pieces{"ab", "/", "\n"};
  const std::vector<std::string> texts = joinedPieceTexts(7, pieces, 400, 5);
  ASSERT_EQ(texts.size(), 400u);
  EXPECT_EQ(joinedPieceTexts(7, pieces, 400, 5), texts);
  EXPECT_NE(joinedPieceTexts(8, pieces, 400, 5), texts);
  std::set<std::size_t> counts;
  for (const std::string& text : texts) {
    // Cut back into pieces from the front: every text is a run of whole pieces.
    std::size_t at = 0, n = 0;
    while (at < text.size()) {
      bool found = false;
      for (const std::string& piece : pieces) {
        if (text.compare(at, piece.size(), piece) == 0) {
          at += piece.size();
          found = true;
          break;
        }
      }
      ASSERT_TRUE(found) << text;
      ++n;
    }
    counts.insert(n);
  }
  EXPECT_EQ(counts, (std::set<std::size_t>{0, 1, 2, 3, 4, 5})) << "every length up to the most, the empty text too";
}

}  // namespace
}  // namespace toolkit::testing
