/*
 * Answers with the local path of a named download, reusing a file of the expected size or fetching
 * and checking a new one. ensureFile() joins calls with the same key to one detached operation,
 * which runs State::run(). That checks the names, the present file, the cap and the address, then
 * tries downloadAndVerify() up to twice. Each attempt streams the reply into a temporary file
 * while hashing it and renames the file only when the digest matches. The operation shares
 * ownership of State, so it can finish after the cache object is gone.
 */
#include "app/online/cloud/verified_blob_cache.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "app/core/app_data_directory.h"
#include "app/core/log.h"
#include "app/core/sha256.h"
#include "app/online/account/backend_config.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace fs = std::filesystem;
using MaybePath = std::optional<fs::path>;

namespace {

const Log& log() {
  static const Log l("cloud");
  return l;
}

constexpr int kMaxRedirects = 5;
// Bytes per read: 64 * 1024 = 65,536. The reply's own buffer is limited to four such pieces,
// 262,144 bytes.
constexpr qint64 kPiece = 64 * 1024;

// A name as it may appear in a log line: control characters shown as "?".
std::string printable(const std::string& name) {
  std::string out;
  // The unsigned type keeps UTF-8 bytes from 0x80 up intact; where char is signed they would be
  // negative, below 0x20, and turn into "?".
  for (unsigned char c : name) out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
  return out;
}

// Six random bytes become twelve hex digits, high half first: the byte 0x3F gives "3f".
std::string randomTag() {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a temporary name");
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

// A file opened for writing that did not exist before; removed unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {
    // O_EXCL makes the call fail when the name exists. A constructor that throws runs no
    // destructor, so a file made by someone else is not removed.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot create " + path_.string() + ": " + std::strerror(errno));
  }
  ~TemporaryFile() {
    closeFile();
    if (!kept_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  void write(const char* data, std::size_t size) {
    // write() may accept only part of the data, so the loop advances by what was taken and repeats
    // a call that a signal interrupted.
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  // Syncs and closes before the caller renames, so that an error reported late still surfaces
  // while the file has its temporary name.
  void finish() {
    if (fd_ >= 0 && ::fsync(fd_) != 0) throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
    if (!closeFile()) throw std::runtime_error("cannot close " + path_.string() + ": " + std::strerror(errno));
  }
  // Renames the file to `target` (replacing it); the temporary name is gone afterwards.
  void moveTo(const fs::path& target) {
    fs::rename(path_, target);
    // Set only once the rename has succeeded; if it throws, the destructor still removes the
    // temporary file.
    kept_ = true;
  }
  const fs::path& path() const { return path_; }

 private:
  bool closeFile() {
    if (fd_ < 0) return true;
    const int r = ::close(fd_);
    // Forgotten even when close() reports an error, so the destructor cannot close a number that
    // may by then belong to another file.
    fd_ = -1;
    return r == 0;
  }
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

enum class Wake { activity, finished, timeout };

// Waits for new bytes, new headers or the end of the reply, at most `limit`.
QCoro::Task<Wake> nextActivity(QNetworkReply* reply, std::chrono::milliseconds limit) {
  // What has already happened is checked before connecting, because a signal emitted earlier does
  // not come again and the wait would run to its limit. After "finished" bytes may still be
  // unread, so the caller must drain the reply.
  if (reply->isFinished()) co_return Wake::finished;
  if (reply->bytesAvailable() > 0) co_return Wake::activity;
  toolkit::Completer<Wake> woke("download activity");
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, [woke] { woke.complete(Wake::timeout); });
  const auto a = QObject::connect(reply, &QNetworkReply::readyRead, reply, [woke] { woke.complete(Wake::activity); });
  const auto b =
      QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [woke] { woke.complete(Wake::activity); });
  const auto c = QObject::connect(reply, &QNetworkReply::finished, reply, [woke] { woke.complete(Wake::finished); });
  timer.start(limit);
  auto woken = woke.future();
  const Wake w = co_await std::move(woken);
  // The same reply is waited on again for later pieces, so each wait takes its handlers off again.
  // The timer's connection ends with the timer.
  QObject::disconnect(a);
  QObject::disconnect(b);
  QObject::disconnect(c);
  co_return w;
}

// Deletes through the event loop, because a reply must not be destroyed directly while one of its
// own signals is being handled.
struct DeleteLater {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};

}  // namespace

struct VerifiedBlobCache::State {
  std::string root;
  std::chrono::milliseconds timeout;
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  // The calls that share one download; the first caller is a waiter like those that join later.
  struct Operation {
    std::vector<toolkit::Completer<MaybePath>> waiters;
  };
  // Keyed by sub-folder and name, such as "models/model.glb". Size, digest, cap and address are
  // not part of the key, so a call that joins gets the outcome of the first caller's values.
  std::map<std::string, std::shared_ptr<Operation>> inFlight;

  std::string tag() const { return "VerifiedBlobCache(" + root + "): "; }

  QCoro::Task<fs::path> directory(const std::string& subFolder) const {
    // The root is checked here and not in the constructor, so a bad one shows up as an exception
    // from this coroutine, which run() turns into nullopt.
    if (!isPlainPathSegment(root)) throw std::invalid_argument("the cache root \"" + printable(root) + "\" is not a plain folder name");
    // "." is let through here for the root folder itself; run() refuses it earlier, so
    // ensureFile() does not store files directly in the root.
    if (subFolder != "." && !isPlainPathSegment(subFolder)) {
      throw std::invalid_argument("\"" + printable(subFolder) + "\" is not a plain folder name");
    }
    auto resolving = AppDataDirectory::resolve();
    const fs::path data = co_await std::move(resolving);
    fs::path folder = data / root;
    if (subFolder != ".") folder /= subFolder;
    fs::create_directories(folder);
    co_return folder;
  }

  QCoro::Task<MaybePath> run(std::int64_t expectedSize, std::string expectedSha, std::string subFolder,
                             std::int64_t cap, std::string fileName, std::string url) {
    try {
      if (!isPlainPathSegment(subFolder) || !isPlainPathSegment(fileName)) {
        log().debug(tag() + "refusing " + printable(subFolder) + "/" + printable(fileName) +
                    " - not a plain folder and file name");
        co_return std::nullopt;
      }
      auto making = directory(subFolder);
      const fs::path folder = co_await std::move(making);
      const fs::path file = folder / fileName;
      // This comes before the cap and address checks, which concern downloading only: a present
      // file is returned even if it exceeds the cap or its address would be refused.
      if (fs::exists(file) && static_cast<std::int64_t>(fs::file_size(file)) == expectedSize) co_return file;
      if (expectedSize > cap) {
        log().debug(tag() + "refusing " + fileName + " - " + std::to_string(expectedSize) + " bytes exceeds the cap");
        co_return std::nullopt;
      }
      if (!isPermittedServiceUrl(QUrl(QString::fromStdString(url)))) {
        log().debug(tag() + "refusing " + printable(url) + " - downloads must be https (or http to this machine)");
        co_return std::nullopt;
      }
      // A second attempt follows a timeout, a 404 or a wrong digest alike, since
      // downloadAndVerify() reports them all as false.
      for (int attempt = 0; attempt < 2; ++attempt) {
        auto attemptTask = downloadAndVerify(file, url, expectedSha, cap);
        if (co_await std::move(attemptTask)) co_return file;
        // A file of the wrong length under the final name is never handed out; remove it
        // (a verified one that another cache put there meanwhile stays).
        if (fs::exists(file) && static_cast<std::int64_t>(fs::file_size(file)) != expectedSize) fs::remove(file);
      }
      co_return std::nullopt;
    } catch (const std::exception& e) {
      log().debug(tag() + printable(fileName) + " failed: " + e.what());
      co_return std::nullopt;
    }
  }

  QCoro::Task<bool> downloadAndVerify(fs::path file, std::string url, std::string expectedSha, std::int64_t cap) {
    // Each attempt has its own manager, so the second does not reuse a connection of the first.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> http(new QNetworkAccessManager());
    try {
      QNetworkRequest request(QUrl(QString::fromStdString(url)));
      // Under this policy Qt holds a redirect until redirectAllowed() is emitted, which lets the
      // handler below check the target first.
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
      request.setMaximumRedirectsAllowed(kMaxRedirects);
      request.setSslConfiguration(ssl);
      std::unique_ptr<QNetworkReply, DeleteLater> reply(http->get(request));
      QNetworkReply* r = reply.get();
      // Redirects are followed only to addresses a download may start from.
      QObject::connect(r, &QNetworkReply::redirected, r, [r](const QUrl& target) {
        if (isPermittedServiceUrl(target)) {
          Q_EMIT r->redirectAllowed();
        } else {
          r->abort();
        }
      });
      // The body waits in the socket, not in memory, when the file is slower than the network.
      r->setReadBufferSize(4 * kPiece);

      // The status and headers (of the last answer, when redirects are followed).
      auto redirecting = [r] {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 300 && status < 400 && r->hasRawHeader("Location") && !r->isFinished();
      };
      // A status alone does not end the wait: a 302 with a Location header is only an intermediate
      // answer, so the loop goes on until the target's status arrives or the reply finishes.
      while (!r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || redirecting()) {
        auto waiting = nextActivity(r, timeout);
        const Wake w = co_await std::move(waiting);
        if (w == Wake::timeout) throw std::runtime_error("no answer within " + std::to_string(timeout.count()) + " ms");
        if (w == Wake::finished) break;
      }
      const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // A reply that finished without a status got no HTTP answer, for instance because the
      // connection was refused, so its own error text is reported.
      if (!statusAttr.isValid()) throw std::runtime_error(r->errorString().toStdString());
      const int status = statusAttr.toInt();
      if (status != 200) {
        r->abort();
        log().debug(tag() + url + " \u2192 HTTP " + std::to_string(status));
        co_return false;
      }

      // Being in the same folder keeps the rename within one file system, where it replaces the
      // target in a single step.
      TemporaryFile part(file.parent_path() / (file.filename().string() + "." + randomTag() + ".tmp"));
      Sha256 digest;
      std::int64_t total = 0;
      std::vector<char> buffer(static_cast<std::size_t>(kPiece));
      for (;;) {
        while (r->bytesAvailable() > 0) {
          const qint64 n = r->read(buffer.data(), kPiece);
          if (n <= 0) break;
          total += n;
          // Checked before the piece is written, so the temporary file never grows past the cap.
          // With a cap of 4,096 and 4,000 bytes received, a further 1,000 makes 5,000 and ends the
          // attempt.
          if (total > cap) {
            r->abort();
            log().debug(tag() + url + " exceeded the size cap mid-stream - aborting");
            co_return false;
          }
          part.write(buffer.data(), static_cast<std::size_t>(n));
          digest.add(buffer.data(), static_cast<std::size_t>(n));
        }
        // A finished reply can still hold unread bytes, so both conditions are needed to end the
        // loop.
        if (r->isFinished() && r->bytesAvailable() == 0) break;
        auto waiting = nextActivity(r, timeout);
        const Wake w = co_await std::move(waiting);
        if (w == Wake::timeout) throw std::runtime_error("no data within " + std::to_string(timeout.count()) + " ms");
      }
      // A connection cut off in mid-body finishes the reply too. Testing the error first reports
      // it as a network failure and not as a digest mismatch.
      if (r->error() != QNetworkReply::NoError) throw std::runtime_error(r->errorString().toStdString());
      part.finish();
      digest.close();
      const std::string computed = digest.hexDigest();
      if (computed != expectedSha) {
        log().debug(tag() + url + " sha mismatch (expected " + printable(expectedSha) + ", got " + computed + ")");
        co_return false;
      }
      part.moveTo(file);
      co_return true;
    } catch (const std::exception& e) {
      log().debug(tag() + "download of " + url + " failed: " + e.what());
      co_return false;
    }
  }
};

VerifiedBlobCache::VerifiedBlobCache(std::string root, std::chrono::milliseconds timeout)
    : state_(std::make_shared<State>()) {
  state_->root = std::move(root);
  state_->timeout = timeout;
}

VerifiedBlobCache::~VerifiedBlobCache() = default;

const std::string& VerifiedBlobCache::root() const { return state_->root; }
std::chrono::milliseconds VerifiedBlobCache::timeout() const { return state_->timeout; }

void VerifiedBlobCache::setSslConfiguration(QSslConfiguration configuration) { state_->ssl = std::move(configuration); }

QCoro::Task<fs::path> VerifiedBlobCache::directory(std::string subFolder) {
  auto state = state_;
  auto making = state->directory(subFolder);
  co_return co_await std::move(making);
}

QCoro::Task<MaybePath> VerifiedBlobCache::ensureFile(std::int64_t expectedSize, std::string expectedSha256,
                                                     std::string subFolder, std::int64_t sizeCap, std::string fileName,
                                                     std::string url) {
  // From here on only this local copy is used, not the member, so the cache object may be
  // destroyed while the call is suspended.
  auto state = state_;
  const std::string key = subFolder + "/" + fileName;
  toolkit::Completer<MaybePath> mine("ensureFile " + key);
  auto it = state->inFlight.find(key);
  if (it != state->inFlight.end()) {
    it->second->waiters.push_back(mine);
    auto waiting = mine.future();
    co_return co_await std::move(waiting);
  }
  auto operation = std::make_shared<State::Operation>();
  operation->waiters.push_back(mine);
  // Must precede the start of the body. A QCoro task runs at once up to its first suspension, so a
  // refused name can complete and erase its entry before detach() is even called; an entry added
  // afterwards would stay and block the key.
  state->inFlight.emplace(key, operation);
  // Everything is passed as a parameter and nothing captured: parameters are moved into the
  // coroutine's frame, while captures live in the lambda object, which may be gone when the body
  // resumes.
  auto body = [](std::shared_ptr<State> s, std::shared_ptr<State::Operation> op, std::string k, std::int64_t size,
                 std::string sha, std::string sub, std::int64_t cap, std::string name,
                 std::string link) -> QCoro::Task<void> {
    MaybePath result;
    try {
      auto running = s->run(size, std::move(sha), std::move(sub), cap, std::move(name), std::move(link));
      result = co_await std::move(running);
    } catch (...) {
      // Covers exceptions that run() lets pass, such as types not derived from std::exception.
      // Otherwise the entry would stay in the map and its waiters would not be completed.
      result.reset();
    }
    // Erased before the waiters are told, so that a caller asking again as it wakes starts a new
    // operation and does not join a finished one.
    s->inFlight.erase(k);
    for (auto& w : op->waiters) w.complete(result);
  };
  toolkit::detach(body(state, operation, key, expectedSize, std::move(expectedSha256), std::move(subFolder), sizeCap,
                       std::move(fileName), std::move(url)),
                  "verified download " + key);
  auto waiting = mine.future();
  co_return co_await std::move(waiting);
}

bool isPlainPathSegment(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // A NUL is refused because C file calls would cut the name there: "x", NUL, ".glb" would open
    // "x".
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

}  // namespace kestrune
