/*
 * Settles which process of a user is the first and moves a later start's arguments to it. A folder
 * is chosen, then the lock in it gives the role: the first instance listens on a socket there, a
 * later one sends its arguments as a frame. The receiver keeps one frame reader per connection,
 * passes the finished arguments on and then closes, and that close is the answer the sender waits
 * for. Listening removes an existing socket, so it must come after the lock is won.
 */
#include "runner/single_instance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "runner/link_router.h"
#include "runner/text_encoding.h"
#include "toolkit/core/logger.h"

namespace vellicor {
namespace fs = std::filesystem;
namespace {

const toolkit::Logger& singleInstanceLog() {
  static const toolkit::Logger l("single_instance");
  return l;
}

// Four characters without a terminator: the sender copies exactly these and the reader compares
// exactly these.
constexpr std::uint8_t kTag[4] = {'K', 'S', 'T', 'N'};

// A directory of this user, not a symbolic link.
bool isOwnDirectory(const fs::path& folder, std::string* why) {
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and describe its target, and the
  // link test below could never succeed.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (why) *why = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    if (why) *why = folder.string() + " is a symbolic link";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = folder.string() + " is not a folder";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    if (why) *why = folder.string() + " belongs to another user";
    return false;
  }
  return true;
}

fs::path socketPathIn(const fs::path& folder) { return folder / kSingleInstanceName; }

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative time-out as waiting without end. A deadline that
  // has passed gives 0, a single look without waiting.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remainingMs(deadline));
    // Also reached on a hang-up or socket error; the caller's next call on the descriptor reports
    // which.
    if (n > 0) return true;
    if (n == 0) return false;
    // After a signal the loop polls again with the time still left, so signals do not extend the
    // deadline.
    if (errno != EINTR) return false;
  }
}

uid_t peerUid(qintptr descriptor, bool* ok) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  *ok = ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
  // Meaningful only when *ok is true: after a failed query this is still the initial 0, which is
  // root's id.
  return credentials.uid;
}

}  // namespace

// An unset or empty XDG_RUNTIME_DIR leads to the temporary folder, but one that is set and refused
// does not: the result is then nothing.
std::optional<fs::path> singleInstanceFolder(std::string* why) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const fs::path folder(runtime);
    if (!folder.is_absolute()) {
      if (why) *why = "XDG_RUNTIME_DIR is not absolute";
      return std::nullopt;
    }
    if (!isOwnDirectory(folder, why)) return std::nullopt;
    return folder;
  }
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / ("vellicor-" + std::to_string(::getuid()));
  // The name holds the user id, for example vellicor-1000, so users sharing the temporary folder
  // do not collide. A folder left by an earlier run is accepted here and checked next.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!isOwnDirectory(folder, why)) return std::nullopt;
  // The mode given to mkdir does not apply to a folder that already existed, so it is set again.
  // This comes after the check, as chmod follows links.
  if (::chmod(folder.c_str(), 0700) != 0) {
    if (why) *why = folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return folder;
}

// ---- SingleInstanceLock ----

SingleInstanceLock::SingleInstanceLock(std::optional<fs::path> folder) : folder_(std::move(folder)) {
  // Leaves the role at its default, unprotected, with no lock to release.
  if (!folder_) return;
  fs::path lockPath = *folder_ / kSingleInstanceName;
  lockPath += ".lock";
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockPath.string()));
  // Held as long as the instance runs: only a lock whose process has ended is stale.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    role_ = Role::first;
  } else if (lock_->error() == QLockFile::LockFailedError) {
    // Only a lock held by another process makes this a later start. Other errors, such as a folder
    // that cannot be written, lead to unprotected, since no first instance is known to be there.
    role_ = Role::later;
  } else {
    singleInstanceLog().warning("cannot take " + lockPath.string() + "; running without single-instance protection");
    role_ = Role::unprotected;
  }
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::release() {
  // The role is kept, so role() still says first after a release.
  if (lock_ && role_ == Role::first) lock_->unlock();
}

// ---- frames ----

std::vector<std::uint8_t> encodeHandOffFrame(const std::vector<std::string>& launchArguments) {
  const std::u16string text = joinHandOffPayload(launchArguments);
  // Bytes, not UTF-16 units: the single argument "a" makes two units with the NUL, a count of 4
  // and a frame of 12 bytes.
  const auto count = static_cast<std::uint32_t>(text.size() * 2);
  std::vector<std::uint8_t> frame(kTag, kTag + 4);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  for (char16_t unit : text) {
    frame.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return frame;
}

// Input may be cut at any point, even inside the header, since the progress is kept in the
// members. Once complete or rejected, further bytes are ignored and the state stays.
HandOffFrameReader::State HandOffFrameReader::feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (state_ == State::reading && i < bytes.size()) {
    if (header_.size() < 8) {
      header_.push_back(bytes[i++]);
      if (header_.size() == 4 && !std::equal(header_.begin(), header_.end(), kTag)) state_ = State::rejected;
      if (header_.size() == 8) {
        count_ = std::uint32_t(header_[4]) | std::uint32_t(header_[5]) << 8 | std::uint32_t(header_[6]) << 16 |
                 std::uint32_t(header_[7]) << 24;
        // Checked before any payload is stored, so a peer cannot announce more than the limit. A
        // count of at least 2 also means the step below has something to take.
        if (count_ < 2 || count_ % 2 != 0 || count_ > kMaxHandOffBytes) state_ = State::rejected;
      }
      continue;
    }
    // Stops at the frame's end: with 2 bytes missing and 3 at hand, it takes 2.
    const std::size_t take = std::min<std::size_t>(bytes.size() - i, count_ - payload_.size());
    payload_.insert(payload_.end(), bytes.begin() + i, bytes.begin() + i + take);
    i += take;
    if (payload_.size() == count_) {
      text_.resize(count_ / 2);
      for (std::size_t u = 0; u < text_.size(); ++u) {
        text_[u] = static_cast<char16_t>(payload_[2 * u] | payload_[2 * u + 1] << 8);
      }
      payload_.clear();
      state_ = State::complete;
    }
  }
  return state_;
}

// ---- sender ----

bool forwardToFirstInstance(const std::vector<std::string>& launchArguments, const fs::path& folder,
                            std::chrono::milliseconds timeout) {
  // One deadline for connecting, sending and waiting together, not one for each.
  const auto deadline = Clock::now() + timeout;
  const std::string path = socketPathIn(folder).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit as well, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    // Being writable only says that the connection attempt has ended; SO_ERROR says how, with 0
    // for success.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }

  const std::vector<std::uint8_t> frame = encodeHandOffFrame(launchArguments);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // May take only part of the frame. MSG_NOSIGNAL turns a closed peer into an error; otherwise
    // SIGPIPE would end the process.
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  // The receiver closes its end once it has handled the frame.
  while (true) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    char ignored[64];
    const ssize_t n = ::recv(fd, ignored, sizeof ignored, 0);
    if (n == 0) return true;
    // A reset counts as the receiver's close; Linux reports one when the other end closes with
    // bytes unread.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return errno == ECONNRESET;
  }
}

// ---- receiver ----

HandOffReceiver::HandOffReceiver(ArgumentsHandler onArguments, QObject* parent)
    : QObject(parent), onArguments_(std::move(onArguments)) {}

// Defined here because QLocalServer is only declared in the header, and its unique_ptr needs the
// full type to delete it.
HandOffReceiver::~HandOffReceiver() = default;

bool HandOffReceiver::listen(const fs::path& folder) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = QString::fromStdString(socketPathIn(folder).string());
  // Only the lock holder gets here, so a socket already there was left by an ended instance.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    singleInstanceLog().warning("cannot listen on " + path.toStdString() + ": " + server_->errorString().toStdString());
    // Makes socketPath() answer an empty path after a failure.
    server_.reset();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &HandOffReceiver::accept);
  return true;
}

fs::path HandOffReceiver::socketPath() const {
  return server_ ? fs::path(server_->fullServerName().toStdString()) : fs::path();
}

void HandOffReceiver::accept() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    bool ok = false;
    const uid_t uid = peerUid(socket->socketDescriptor(), &ok);
    // A peer whose user cannot be determined is turned away like a stranger.
    if (!ok || uid != ::getuid()) {
      singleInstanceLog().warning("refused a hand-off from another user");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    readers_.emplace(socket, HandOffFrameReader{});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      readers_.erase(socket);
      socket->deleteLater();
    });
    // A peer that never finishes its frame is dropped.
    QTimer::singleShot(kHandOffTimeout, socket, [this, socket] {
      // An entry in readers_ means the frame is still unfinished; a completed one was erased and
      // is left alone. With the socket as context, the timer lapses when the socket is deleted.
      if (readers_.count(socket)) socket->abort();
    });
    // Bytes that came before readyRead was connected may not be signalled again.
    if (socket->bytesAvailable() > 0) read(socket);
  }
}

void HandOffReceiver::read(QLocalSocket* socket) {
  auto it = readers_.find(socket);
  // No entry means the frame was already handled; anything more from this peer is ignored.
  if (it == readers_.end()) return;
  const QByteArray bytes = socket->readAll();
  const auto state = it->second.feed(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
  if (state == HandOffFrameReader::State::reading) return;
  std::vector<std::string> arguments;
  if (state == HandOffFrameReader::State::complete) {
    for (const std::u16string& piece : splitHandOffPayload(it->second.text())) arguments.push_back(wideToUtf8(piece));
  } else {
    singleInstanceLog().warning("ignored a malformed hand-off");
  }
  // Erased before the handler runs: if that turns the event loop, another read of this socket
  // finds no entry and cannot deliver the arguments twice. They were copied out above.
  readers_.erase(it);
  if (state == HandOffFrameReader::State::complete && onArguments_) onArguments_(arguments);
  // Comes after the handler because the sender is waiting for this close; a slow handler uses up
  // the sender's time-out.
  socket->disconnectFromServer();
}

void acceptHandOff(const std::vector<std::string>& arguments) {
  LinkRouter& router = LinkRouter::instance();
  router.routeArguments(arguments);
  bringToFront(router.mainWindow());
}

void bringToFront(QWidget* window) {
  if (!window) return;
  // Clears only the minimised bit, so a window that was maximised comes back maximised.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
  if (!window->isActiveWindow()) QApplication::alert(window);
}

}  // namespace vellicor
