/*
 * Checks the in-process messenger's promises on delivery, threads, ordering, byte ownership and
 * the cases that end in an empty answer. Tests either pass a callback and pump the event loop
 * until it has run, or send a task and block on its result. Callbacks and handlers capture locals
 * by reference, so a test has to see its answer before those locals go out of scope. Log wording
 * is matched as well, so rewording a warning can break a test here.
 */
#include "toolkit/channels/binary_messenger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "toolkit/async/blocking_wait.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace {

using toolkit::BinaryReply;
using toolkit::ByteBuffer;
using toolkit::InProcessMessenger;
using toolkit::testing::pumpUntil;

// Collects log lines for one test by replacing the logger's global sink. The sink captures this
// object's address, so the destructor has to uninstall it. The tests declare it before the
// messenger, so it outlives the messenger and also catches anything logged during teardown.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
  }
  ~LogCapture() { toolkit::Logger::setSink({}); }
  bool contains(const std::string& s) const {
    for (const auto& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
};

TEST(InProcessMessenger, HandlerRunsLaterOnTheUiThread) {
  InProcessMessenger m;
  bool called = false, onUi = false;
  m.setMessageHandler("echo", [&](ByteBuffer msg, BinaryReply reply) {
    called = true;
    onUi = toolkit::isUiThread();
    reply.send(std::move(msg));
  });
  std::optional<ByteBuffer> got;
  bool replied = false;
  m.sendMessage("echo", {1, 2, 3}, [&](std::optional<ByteBuffer> r) {
    got = std::move(r);
    replied = true;
  });
  // Checked before the loop is pumped: a handler called directly from sendMessage would already
  // have set the flag.
  EXPECT_FALSE(called);  // never inside send
  ASSERT_TRUE(pumpUntil([&] { return replied; }));
  EXPECT_TRUE(onUi);
  EXPECT_EQ(got, (ByteBuffer{1, 2, 3}));
}

TEST(InProcessMessenger, RepliesArriveOnTheUiThreadInOrder) {
  InProcessMessenger m;
  std::vector<int> handled;
  m.setMessageHandler("seq", [&](ByteBuffer msg, BinaryReply reply) {
    handled.push_back(msg.at(0));
    reply.send(std::move(msg));
  });
  std::vector<int> replies;
  bool allOnUi = true;
  // Sent from a worker thread and from the UI thread alike.
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i) {
      m.sendMessage("seq", {static_cast<std::uint8_t>(i)}, [&](std::optional<ByteBuffer> r) {
        if (!toolkit::isUiThread()) allOnUi = false;
        // An empty answer is recorded as -1, which matches no expected index, so it fails the
        // comparison below without stopping the count from reaching 100.
        replies.push_back(r ? r->at(0) : -1);
      });
    }
  });
  // Joining first means all 100 messages are queued before the loop is pumped, in the order one
  // thread sent them.
  sender.join();
  ASSERT_TRUE(pumpUntil([&] { return replies.size() == 100; }));
  EXPECT_TRUE(allOnUi);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(handled[i], i);
    EXPECT_EQ(replies[i], i);
  }
}

TEST(InProcessMessenger, ReplyFromAnotherThreadIsMarshalled) {
  InProcessMessenger m;
  std::vector<std::thread> threads;
  m.setMessageHandler("slow", [&](ByteBuffer msg, BinaryReply reply) {
    // The lambda's copy of the reply keeps the slot open after the handler returns; without it the
    // sender would get an empty answer at once.
    threads.emplace_back([msg, reply] {
      ByteBuffer out = msg;
      out.push_back(42);
      reply.send(out);
    });
  });
  bool onUi = false;
  std::optional<ByteBuffer> got;
  bool done = false;
  m.sendMessage("slow", {7}, [&](std::optional<ByteBuffer> r) {
    onUi = toolkit::isUiThread();
    got = r;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // The sender's callback can run before the worker has quite finished, and destroying a joinable
  // std::thread terminates the program.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(onUi);
  EXPECT_EQ(got, (ByteBuffer{7, 42}));
}

TEST(InProcessMessenger, MissingHandlerFailsOnlyItsOwnMessage) {
  InProcessMessenger m;
  m.setMessageHandler("present", [](ByteBuffer msg, BinaryReply reply) { reply.send(msg); });
  // Both messages are queued before either is waited for, so the unhandled one is delivered ahead
  // of the handled one and must not disturb it.
  auto missing = m.send("absent", {1});
  auto present = m.send("present", {2});
  EXPECT_EQ(toolkit::blockingWait(std::move(missing)), std::nullopt);
  EXPECT_EQ(toolkit::blockingWait(std::move(present)), (ByteBuffer{2}));
  EXPECT_FALSE(m.hasMessageHandler("absent"));
  EXPECT_TRUE(m.hasMessageHandler("present"));
}

TEST(InProcessMessenger, OnlyTheFirstReplyCounts) {
  LogCapture log;
  InProcessMessenger m;
  m.setMessageHandler("twice", [](ByteBuffer, BinaryReply reply) {
    reply.send({1});
    reply.send({2});
    reply.sendEmpty();
  });
  int calls = 0;
  std::optional<ByteBuffer> got;
  m.sendMessage("twice", {}, [&](std::optional<ByteBuffer> r) {
    ++calls;
    got = r;
  });
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  // The later replies came from the handler before the first reached the sender.
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  // Still one after the loop has gone idle, so the two ignored replies posted no callback of their
  // own.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, (ByteBuffer{1}));
  EXPECT_TRUE(log.contains("second reply on channel 'twice' was ignored"));
}

TEST(InProcessMessenger, DroppedReplyAnswersNothing) {
  LogCapture log;
  InProcessMessenger m;
  // The unnamed parameter is destroyed unanswered, and once the delivery's own copy follows, the
  // slot's destructor sends the empty answer.
  m.setMessageHandler("forgetful", [](ByteBuffer, BinaryReply) {});
  EXPECT_EQ(toolkit::blockingWait(m.send("forgetful", {1})), std::nullopt);
  EXPECT_TRUE(log.contains("dropped its reply"));
}

TEST(InProcessMessenger, ThrowingHandlerAnswersNothing) {
  LogCapture log;
  InProcessMessenger m;
  // The exception must not escape into the event loop: delivery catches it, logs its text and
  // answers with nothing.
  m.setMessageHandler("bad", [](ByteBuffer, BinaryReply) { throw std::runtime_error("kaput"); });
  EXPECT_EQ(toolkit::blockingWait(m.send("bad", {1})), std::nullopt);
  EXPECT_TRUE(log.contains("kaput"));
}

TEST(InProcessMessenger, EachSideOwnsItsBytes) {
  InProcessMessenger m;
  ByteBuffer kept;
  m.setMessageHandler("own", [&](ByteBuffer msg, BinaryReply reply) {
    // Copied before the change below, so it shows what arrived: {1, 2}, without the sender's later
    // 50 or the handler's 99.
    kept = msg;
    msg[0] = 99;  // the handler's copy
    reply.send(msg);
  });
  ByteBuffer original{1, 2};
  auto task = m.send("own", original);
  // The message was copied when passed by value to send, so this write, made while it is still
  // queued, does not reach the handler.
  original[1] = 50;  // the sender's copy
  auto reply = toolkit::blockingWait(std::move(task));
  EXPECT_EQ(kept, (ByteBuffer{1, 2}));
  EXPECT_EQ(reply, (ByteBuffer{99, 2}));
  EXPECT_EQ(original, (ByteBuffer{1, 50}));
}

TEST(InProcessMessenger, PairRoutesToTheOtherSide) {
  auto [app, platform] = InProcessMessenger::createPair();
  // Both sides handle one channel name, each for messages from the other.
  app->setMessageHandler("kestrune/fileopen", [](ByteBuffer, BinaryReply r) { r.send({'a'}); });
  platform->setMessageHandler("kestrune/fileopen", [](ByteBuffer, BinaryReply r) { r.send({'p'}); });
  EXPECT_EQ(toolkit::blockingWait(app->send("kestrune/fileopen", {})), (ByteBuffer{'p'}));
  EXPECT_EQ(toolkit::blockingWait(platform->send("kestrune/fileopen", {})), (ByteBuffer{'a'}));
  // The other side held its peer only weakly, so the endpoint dies here and later messages find no
  // target, though the sending side still works.
  platform.reset();
  EXPECT_EQ(toolkit::blockingWait(app->send("kestrune/fileopen", {})), std::nullopt);
}

TEST(InProcessMessenger, RemovedOrReplacedHandler) {
  InProcessMessenger m;
  m.setMessageHandler("h", [](ByteBuffer, BinaryReply r) { r.send({1}); });
  m.setMessageHandler("h", [](ByteBuffer, BinaryReply r) { r.send({2}); });
  EXPECT_EQ(toolkit::blockingWait(m.send("h", {})), (ByteBuffer{2}));
  // Sent while the second handler is registered, yet not bound to it: the lookup happens when the
  // queued task runs.
  auto queued = m.send("h", {});
  m.setMessageHandler("h", nullptr);  // before delivery: the queued message finds no handler
  EXPECT_EQ(toolkit::blockingWait(std::move(queued)), std::nullopt);
}

TEST(InProcessMessenger, DestroyedMessengerAnswersPendingMessagesWithNothing) {
  auto m = std::make_unique<InProcessMessenger>();
  m->setMessageHandler("h", [](ByteBuffer, BinaryReply r) { r.send({1}); });
  auto pending = m->send("h", {});
  // The queued task owns the reply callback but not the endpoint, so the pending send still
  // completes, with no bytes, after the messenger is gone.
  m.reset();
  EXPECT_EQ(toolkit::blockingWait(std::move(pending)), std::nullopt);
}

}  // namespace
