#include "runner/media/media_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellicor {
namespace {

struct Job {
  int id = 0;
  std::optional<int> result;  // stands for the pending answer: the id it must reach
};
struct Done {
  std::string text;
  std::optional<int> result;
};

struct Recorder {
  std::vector<std::string> answers;
  std::vector<std::thread::id> answeredOn;
  std::atomic<int> processed{0};
};

MediaWorkerTraits<Job, Done> traits(Recorder& recorder, long startStatus, std::chrono::milliseconds work) {
  MediaWorkerTraits<Job, Done> t;
  t.threadName = "KestruneVideoEncoder";
  t.startUp = [startStatus] { return startStatus; };
  t.process = [&recorder, work](Job& job) {
    std::this_thread::sleep_for(work);
    ++recorder.processed;
    return Done{"done " + std::to_string(job.id), std::nullopt};
  };
  t.startUpFailure = [](long status) { return Done{"start-up " + std::to_string(status), std::nullopt}; };
  t.shutdownReply = [] { return Done{"shutdown", std::nullopt}; };
  t.answer = [&recorder](Done& done) {
    recorder.answers.push_back(std::to_string(*done.result) + ": " + done.text);
    recorder.answeredOn.push_back(std::this_thread::get_id());
  };
  return t;
}

TEST(MediaWorker, ShutdownBeforeAnyRequestStartsNoThread) {
  Recorder recorder;
  MediaWorker<Job, Done> worker(traits(recorder, 0, std::chrono::milliseconds(0)));
  worker.Shutdown();
  EXPECT_FALSE(worker.threadStarted());
  EXPECT_TRUE(recorder.answers.empty());
}

TEST(MediaWorker, AnswersInOrderAndShutdownAnswersTheQueuedOnesBeforeReturning) {
  Recorder recorder;
  MediaWorker<Job, Done> worker(traits(recorder, 0, std::chrono::milliseconds(30)));
  constexpr int kJobs = 40;
  for (int i = 1; i <= kJobs; ++i) worker.Enqueue(Job{i, i});
  // Wait until the first request is being worked on or done, then stop.
  while (recorder.processed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.Shutdown();
  ASSERT_EQ(recorder.answers.size(), static_cast<std::size_t>(kJobs));
  const int processed = recorder.processed;
  ASSERT_GE(processed, 1);
  ASSERT_LT(processed, kJobs);
  for (int i = 1; i <= kJobs; ++i) {
    const std::string expected =
        std::to_string(i) + ": " + (i <= processed ? "done " + std::to_string(i) : std::string("shutdown"));
    EXPECT_EQ(recorder.answers[i - 1], expected);
    EXPECT_EQ(recorder.answeredOn[i - 1], std::this_thread::get_id());
  }
}

TEST(MediaWorker, AFailedStartUpAnswersEveryRequestWithTheStartUpReply) {
  Recorder recorder;
  MediaWorker<Job, Done> worker(traits(recorder, -1072875805, std::chrono::milliseconds(0)));
  for (int i = 1; i <= 3; ++i) worker.Enqueue(Job{i, i});
  for (int tries = 0; tries < 500 && recorder.answers.size() < 3; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    worker.DeliverReplies();
  }
  worker.Shutdown();
  EXPECT_EQ(recorder.answers, (std::vector<std::string>{"1: start-up -1072875805", "2: start-up -1072875805",
                                                        "3: start-up -1072875805"}));
  EXPECT_EQ(recorder.processed, 0);
}

TEST(MediaWorker, RepliesWaitUntilDeliveredAndOneDeliveryTakesThemAll) {
  Recorder recorder;
  MediaWorker<Job, Done> worker(traits(recorder, 0, std::chrono::milliseconds(0)));
  for (int i = 1; i <= 5; ++i) worker.Enqueue(Job{i, i});
  while (recorder.processed < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(recorder.answers.empty());
  worker.DeliverReplies();
  EXPECT_EQ(recorder.answers.size(), 5u);
  worker.DeliverReplies();
  EXPECT_EQ(recorder.answers.size(), 5u);
  worker.Shutdown();
}

TEST(MediaWorker, AWorkerThatWasShutDownStartsAgainOnTheNextRequest) {
  Recorder recorder;
  MediaWorker<Job, Done> worker(traits(recorder, 0, std::chrono::milliseconds(0)));
  worker.Enqueue(Job{1, 1});
  while (recorder.processed < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.Shutdown();
  worker.Enqueue(Job{2, 2});
  while (recorder.processed < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.Shutdown();
  EXPECT_EQ(recorder.answers, (std::vector<std::string>{"1: done 1", "2: done 2"}));
}

}  // namespace
}  // namespace vellicor
