#pragma once
// Files the backend offers for download (device models, environments, props, catalog
// elements, template assets), kept under <application data>/<root>/<sub-folder>/<name>.
// A file is handed out only when it has the expected size (from an earlier run) or was
// downloaded whole, within its size cap, with exactly the expected SHA-256.
//
// Downloads stream into a "<name>.<random>.tmp" file beside the final one while the digest
// is computed; only a verified file is renamed into place, so neither a crash nor a second
// cache on the same root can leave or trust a partial file under the final name.
#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

class VerifiedBlobCache {
 public:
  static constexpr std::chrono::milliseconds kTimeout{180000};

  // `root`: one folder name under the application-data folder. `timeout` limits the wait
  // for the answer and every wait for the next piece of the body.
  explicit VerifiedBlobCache(std::string root, std::chrono::milliseconds timeout = kTimeout);
  ~VerifiedBlobCache();
  VerifiedBlobCache(const VerifiedBlobCache&) = delete;
  VerifiedBlobCache& operator=(const VerifiedBlobCache&) = delete;

  const std::string& root() const;
  std::chrono::milliseconds timeout() const;

  // <application data>/<root>/<subFolder>, created with its parents when missing; "."
  // names the root folder itself. Throws std::invalid_argument for a sub-folder that is
  // not one plain name (empty, "..", a separator or NUL inside).
  QCoro::Task<std::filesystem::path> directory(std::string subFolder);

  // The local file, or nullopt; never throws (every failure is logged). Concurrent calls
  // for one sub-folder and name share one operation. Sizes are byte counts; the digest is
  // compared character for character with the lower-case digest of the download.
  QCoro::Task<std::optional<std::filesystem::path>> ensureFile(std::int64_t expectedSize, std::string expectedSha256,
                                                               std::string subFolder, std::int64_t sizeCap,
                                                               std::string fileName, std::string url);

  // TLS settings of the downloads (the system's trusted certificates by default).
  void setSslConfiguration(QSslConfiguration configuration);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// True for one plain file or folder name: not empty, not "." or "..", no "/", "\" or NUL.
bool isPlainPathSegment(const std::string& name);

}  // namespace kestrune
