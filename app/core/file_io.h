#pragma once
// Synchronous file helpers of the stores: every failure is a std::filesystem::filesystem_error
// carrying the path and the operating system's error.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/core/log.h"

namespace kestrune::storage_io {

// The log of every store, so their lines share one "storage" tag.
const Log& log();

// Writes `text` to `path` (created or truncated), flushed to the disk before closing.
void writeFileSynced(const std::filesystem::path& path, const std::string& text);
// Reads a regular file whole; a FIFO, a device or a socket is refused at once (EINVAL), and a
// file larger than `maxBytes` (by its size or by what the read finds) with EFBIG.
std::string readFile(const std::filesystem::path& path, std::uintmax_t maxBytes = UINTMAX_MAX);

// Deletes the destination when present, renames; across volumes copies, keeps the
// modification time and deletes the source.
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Recursive delete ignoring every error.
void deleteQuietly(const std::filesystem::path& folder);

// The operating system's message of an exception, else its own message.
std::string osMessage(const std::exception& error);

}  // namespace kestrune::storage_io
