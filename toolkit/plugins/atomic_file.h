#pragma once
// Crash-safe file replacement shared by the persisted plug-in stand-ins.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace toolkit {

// Writes `data` to a temporary file beside `target` (created with `mode`), syncs it to
// disk, renames it over `target` and syncs the folder, so readers see either the old
// or the new content, never a torn file. The folder must exist. On failure nothing at
// `target` changes, the temporary file is removed and `error` (when given) says why.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view data, mode_t mode,
                         std::string* error = nullptr);

// The same through the one temporary every write of `target` reuses, `target` + ".partial"
// (as the project save names its own): a write that was killed leaves at most that file,
// which the next write takes over and renames away. A writer holds an exclusive lock on it
// from before its first byte until the rename, so two writers (threads or processes) never
// fill it together; one that cannot have the lock within about ten seconds fails. A symbolic
// link at its name is refused, never written through.
bool writeFileAtomicallyThroughPartial(const std::filesystem::path& target, std::string_view data, mode_t mode,
                                       std::string* error = nullptr);
// `target` + ".partial".
std::filesystem::path partialPathOf(const std::filesystem::path& target);
// Removes what killed writes of `target` left beside it: its ".partial" file when no writer
// holds it, and the ".tmp-<pid>-<n>" files of writeFileAtomically whose process is gone.
// Nothing else in the folder is touched. Returns how many files were removed.
int removeStaleTemporaries(const std::filesystem::path& target);

// Opens a regular file for reading: with O_NONBLOCK, so that a FIFO, a device or a socket
// at the path cannot hold the caller in open(), then fstat before any byte is read. Returns
// the descriptor (blocking again, close-on-exec), or -1 with errno set: EINVAL for what is
// not a regular file, the error of open() otherwise.
int openRegularFile(const std::filesystem::path& file);

// Whether the path names a regular file (after symbolic links), for readers that must hand
// a path to a library rather than a descriptor: a FIFO, a device or a socket is refused
// before the library opens it.
bool isRegularFileAt(const std::filesystem::path& file);

// Reads the whole regular file (openRegularFile). Returns false (with `error`) when it cannot
// be opened or read, or is not a regular file; `missing` (when given) is set when the failure
// is that the file does not exist.
bool readWholeFile(const std::filesystem::path& file, std::string& out, std::string* error = nullptr,
                   bool* missing = nullptr);
bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& out, std::string* error = nullptr,
                   bool* missing = nullptr);

// A suffix that names the moment a damaged file was set aside, for example
// ".corrupt-20261215T044230Z" appended to the file name; a counter follows when
// that name is already taken, so an earlier damaged copy is never replaced.
std::filesystem::path asideName(const std::filesystem::path& file);

}  // namespace toolkit
