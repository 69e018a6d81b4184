#pragma once
// Binary messages between the two sides of the toolkit (application and platform code):
// a channel name routes a byte message to the handler registered for it, and the handler
// answers at most once with bytes or with "no reply".
//
// Handlers run on the UI thread, from the event loop (never inside send), in the order the
// messages were sent. A handler may answer later and from any thread; the answer reaches
// the sender on the UI thread, from the event loop, in the order the answers were given.
// A message to a channel without a handler is answered with no reply. Each side owns its
// bytes: messages and replies are handed over as copies.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

using ByteBuffer = std::vector<std::uint8_t>;
// Receives the answer to a message on the UI thread; std::nullopt: nothing answered.
using BinaryReplyCallback = std::function<void(std::optional<ByteBuffer> reply)>;

// The answer slot handed to a message handler. Copies share it. Use from any thread;
// only the first answer counts (later ones are ignored with a log line). When the last
// copy is destroyed unanswered, the sender gets no reply (with a log line).
class BinaryReply {
 public:
  BinaryReply(std::string channel, BinaryReplyCallback deliver);

  void operator()(std::optional<ByteBuffer> reply) const;
  void send(ByteBuffer bytes) const { (*this)(std::move(bytes)); }
  void sendEmpty() const { (*this)(std::nullopt); }
  bool hasReplied() const;
  const std::string& channel() const;

 private:
  struct Guard;
  std::shared_ptr<Guard> guard_;
};

using BinaryMessageHandler = std::function<void(ByteBuffer message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  using Reply = BinaryReply;
  virtual ~BinaryMessenger() = default;

  // Sends `message` to the handler of `channel` on the other side; `onReply` (may be empty)
  // runs on the UI thread with the answer. Safe from any thread.
  virtual void sendMessage(const std::string& channel, ByteBuffer message, BinaryReplyCallback onReply) = 0;
  // Registers the handler for messages arriving on `channel` (replacing one); an empty
  // handler removes it. Messages already queued see the handler current at delivery.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;

  // sendMessage as a task: the answer, or std::nullopt when nothing answered. Resumes on the
  // UI thread. The message is sent at once, whether or not the task is awaited.
  QCoro::Task<std::optional<ByteBuffer>> send(const std::string& channel, ByteBuffer message);
};

// The in-process messenger: a pair of endpoints, where each endpoint's messages go to the
// handlers registered on the other (so both sides may use one channel name, each with its
// own handler). A lone endpoint is a loopback: its messages go to its own handlers.
class InProcessMessenger final : public BinaryMessenger {
 public:
  explicit InProcessMessenger(std::string debugName = "messenger");
  ~InProcessMessenger() override;
  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  // Two connected endpoints, e.g. the application side and the platform side.
  static std::pair<std::unique_ptr<InProcessMessenger>, std::unique_ptr<InProcessMessenger>> createPair(
      std::string firstName = "app", std::string secondName = "platform");

  void sendMessage(const std::string& channel, ByteBuffer message, BinaryReplyCallback onReply) override;
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;
  bool hasMessageHandler(const std::string& channel) const;
  const std::string& debugName() const;

 private:
  struct Endpoint;
  std::shared_ptr<Endpoint> endpoint_;
};

}  // namespace toolkit
