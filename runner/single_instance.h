#pragma once
// One running instance per user: a lock file decides which process is first, and a local
// socket beside it carries a later start's file and link arguments to the first one.
//
// Both live in $XDG_RUNTIME_DIR, or else in a folder of mode 0700 in the temporary folder;
// a folder that is a symbolic link or belongs to someone else is refused, and then the
// process runs without single-instance protection. The socket is the user's only and the
// receiver accepts only peers of the same user.
//
// A hand-off is one frame: the tag "KSTN", the payload's byte count (32 bits, little
// endian) and the payload: UTF-16LE text of the arguments joined by line feeds, with a
// terminating NUL. A frame with another tag, a count below 2, an odd count or a count
// above 1 MiB is ignored.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

namespace vellicor {

inline constexpr const char* kSingleInstanceName = "Vellicor-SingleInstance-v1";
inline constexpr std::uint32_t kMaxHandOffBytes = 1u << 20;
inline constexpr std::chrono::milliseconds kHandOffTimeout{5000};

// The folder of the lock and the socket, made when missing; nothing when refused, with
// the reason in `why`.
std::optional<std::filesystem::path> singleInstanceFolder(std::string* why = nullptr);

// Which side of the hand-off this process is on.
class SingleInstanceLock {
 public:
  enum class Role { first, later, unprotected };

  explicit SingleInstanceLock(std::optional<std::filesystem::path> folder);
  ~SingleInstanceLock();  // releases the lock
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  Role role() const { return role_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  void release();

 private:
  std::optional<std::filesystem::path> folder_;
  std::unique_ptr<QLockFile> lock_;
  Role role_ = Role::unprotected;
};

// The frame of a hand-off carrying `launchArguments`.
std::vector<std::uint8_t> encodeHandOffFrame(const std::vector<std::string>& launchArguments);

// Reads one frame from bytes as they arrive.
class HandOffFrameReader {
 public:
  enum class State { reading, complete, rejected };
  State feed(std::span<const std::uint8_t> bytes);
  State state() const { return state_; }
  // The payload's text, NUL included, once complete.
  const std::u16string& text() const { return text_; }

 private:
  State state_ = State::reading;
  std::vector<std::uint8_t> header_;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> payload_;
  std::u16string text_;
};

// Sends the hand-off to the first instance's socket in `folder` and waits until the
// receiver has dealt with it, at most `timeout`. False when no receiver took it.
bool forwardToFirstInstance(const std::vector<std::string>& launchArguments, const std::filesystem::path& folder,
                            std::chrono::milliseconds timeout = kHandOffTimeout);

// The first instance's end: accepts hand-offs on the UI thread and passes each one's
// arguments (UTF-8, split as splitHandOffPayload does) to `onArguments`.
class HandOffReceiver : public QObject {
  Q_OBJECT
 public:
  using ArgumentsHandler = std::function<void(const std::vector<std::string>& arguments)>;
  explicit HandOffReceiver(ArgumentsHandler onArguments, QObject* parent = nullptr);
  ~HandOffReceiver() override;

  // Listens in `folder` (replacing a socket left by an ended instance); false on failure.
  bool listen(const std::filesystem::path& folder);
  std::filesystem::path socketPath() const;

 private:
  void accept();
  void read(QLocalSocket* socket);

  ArgumentsHandler onArguments_;
  std::unique_ptr<QLocalServer> server_;
  std::map<QLocalSocket*, HandOffFrameReader> readers_;
};

// Passes a later start's arguments to the link router and brings `window` (when there is
// one) to the front: a minimised window is restored first; a window that cannot take the
// focus asks for attention instead.
void acceptHandOff(const std::vector<std::string>& arguments);
void bringToFront(QWidget* window);

}  // namespace vellicor
