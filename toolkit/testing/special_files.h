#pragma once
// Files that are not regular files, for tests of readers that must refuse them at once.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace toolkit::testing {

// A Unix socket bound at `path` (a file of the socket type there); close() the descriptor
// when done. -1 when the socket cannot be made.
inline int bindUnixSocket(const std::filesystem::path& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

}  // namespace toolkit::testing
