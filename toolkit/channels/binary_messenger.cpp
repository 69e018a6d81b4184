/*
 * Routes byte messages between endpoints by channel name and carries each answer back through the
 * UI thread's event loop. A send captures the peer endpoint and queues a task; that task looks up
 * the handler, wraps the sender's callback in a shared reply slot and calls the handler. The
 * slot's first answer is posted as a further task, which runs the callback. Queued tasks hold
 * endpoints weakly, so a message to a destroyed messenger gets an empty answer.
 */
#include "toolkit/channels/binary_messenger.h"

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

#include "toolkit/async/completer.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& log() {
  static const Logger l("channels");
  return l;
}

}  // namespace

// ---- BinaryReply ----

struct BinaryReply::Guard {
  std::string channel;
  BinaryReplyCallback deliver;  // runs on the UI thread
  std::atomic<bool> replied{false};

  void answer(std::optional<ByteBuffer> reply) {
    // The atomic exchange picks one winner when several threads answer at once: only the caller
    // that sees false goes on to post.
    if (replied.exchange(true)) {
      log().warning("a second reply on channel '" + channel + "' was ignored");
      return;
    }
    if (!deliver) return;
    postToUiThread([cb = deliver, r = std::move(reply)]() mutable { cb(std::move(r)); });
  }

  // Runs when the last copy of the reply goes away, so the callback of a sender whose handler
  // forgot to answer still runs, with no bytes.
  ~Guard() {
    if (!replied.load()) {
      log().warning("the handler on channel '" + channel + "' dropped its reply without answering");
      answer(std::nullopt);
    }
  }
};

BinaryReply::BinaryReply(std::string channel, BinaryReplyCallback deliver) : guard_(std::make_shared<Guard>()) {
  guard_->channel = std::move(channel);
  guard_->deliver = std::move(deliver);
}

void BinaryReply::operator()(std::optional<ByteBuffer> reply) const { guard_->answer(std::move(reply)); }

bool BinaryReply::hasReplied() const { return guard_->replied.load(); }

const std::string& BinaryReply::channel() const { return guard_->channel; }

// ---- BinaryMessenger ----

QCoro::Task<std::optional<ByteBuffer>> BinaryMessenger::send(const std::string& channel, ByteBuffer message) {
  Completer<std::optional<ByteBuffer>> answer("reply on " + channel);
  QCoro::Task<std::optional<ByteBuffer>> task = answer.future();
  // The callback runs from the event loop on the UI thread: resume the sender right there.
  sendMessage(channel, std::move(message),
              [answer](std::optional<ByteBuffer> reply) { answer.completeAndResume(std::move(reply)); });
  return task;
}

// ---- InProcessMessenger ----

struct InProcessMessenger::Endpoint {
  std::string name;
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<const BinaryMessageHandler>> handlers;
  // Weak because paired endpoints point at each other and a lone one at itself; strong pointers
  // would form cycles that are never freed.
  std::weak_ptr<Endpoint> peer;

  // Returns shared ownership so that the handler runs without the lock held and stays alive even
  // if it removes or replaces itself during the call.
  std::shared_ptr<const BinaryMessageHandler> handlerFor(const std::string& channel) const {
    std::lock_guard lock(mutex);
    auto it = handlers.find(channel);
    return it == handlers.end() ? nullptr : it->second;
  }

  // Runs on the UI thread.
  static void deliver(const std::weak_ptr<Endpoint>& weakTarget, const std::string& channel, ByteBuffer message,
                      const BinaryReplyCallback& onReply) {
    std::shared_ptr<Endpoint> target = weakTarget.lock();
    std::shared_ptr<const BinaryMessageHandler> handler = target ? target->handlerFor(channel) : nullptr;
    if (!handler) {
      log().fine("no handler on channel '" + channel + "'");
      if (onReply) onReply(std::nullopt);
      return;
    }
    // This local copy keeps the slot open during the call, so the catch blocks can still answer.
    // If the handler neither answered nor kept a copy, leaving this function triggers the empty
    // reply.
    BinaryReply reply(channel, onReply);
    try {
      (*handler)(std::move(message), reply);
    } catch (const std::exception& e) {
      log().warning("the handler on channel '" + channel + "' threw: " + e.what());
      // A handler may answer and then throw: the check lets that answer stand and avoids a
      // misleading second-reply warning.
      if (!reply.hasReplied()) reply.sendEmpty();
    } catch (...) {
      log().warning("the handler on channel '" + channel + "' threw an unknown exception");
      if (!reply.hasReplied()) reply.sendEmpty();
    }
  }
};

InProcessMessenger::InProcessMessenger(std::string debugName) : endpoint_(std::make_shared<Endpoint>()) {
  endpoint_->name = std::move(debugName);
  endpoint_->peer = endpoint_;
}

InProcessMessenger::~InProcessMessenger() {
  // A delivery in progress may still hold the endpoint, so the handlers are dropped here instead
  // of waiting for the endpoint's own destruction.
  std::lock_guard lock(endpoint_->mutex);
  endpoint_->handlers.clear();
}

std::pair<std::unique_ptr<InProcessMessenger>, std::unique_ptr<InProcessMessenger>> InProcessMessenger::createPair(
    std::string firstName, std::string secondName) {
  auto a = std::make_unique<InProcessMessenger>(std::move(firstName));
  auto b = std::make_unique<InProcessMessenger>(std::move(secondName));
  a->endpoint_->peer = b->endpoint_;
  b->endpoint_->peer = a->endpoint_;
  return {std::move(a), std::move(b)};
}

void InProcessMessenger::sendMessage(const std::string& channel, ByteBuffer message, BinaryReplyCallback onReply) {
  std::weak_ptr<Endpoint> target;
  {
    std::lock_guard lock(endpoint_->mutex);
    target = endpoint_->peer;
  }
  postToUiThread([target, channel, m = std::move(message), onReply = std::move(onReply)]() mutable {
    Endpoint::deliver(target, channel, std::move(m), onReply);
  });
}

void InProcessMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  // Declared before the lock and therefore destroyed after it: what the old handler captured may
  // call back into this messenger as it dies, and the mutex is not recursive.
  std::shared_ptr<const BinaryMessageHandler> old;  // released outside the lock
  std::lock_guard lock(endpoint_->mutex);
  auto it = endpoint_->handlers.find(channel);
  if (it != endpoint_->handlers.end()) {
    old = std::move(it->second);
    endpoint_->handlers.erase(it);
  }
  if (handler) endpoint_->handlers.emplace(channel, std::make_shared<const BinaryMessageHandler>(std::move(handler)));
}

bool InProcessMessenger::hasMessageHandler(const std::string& channel) const {
  return endpoint_->handlerFor(channel) != nullptr;
}

const std::string& InProcessMessenger::debugName() const { return endpoint_->name; }

}  // namespace toolkit
