#pragma once
// What the fuzz targets share (cmake/FuzzTargets.cmake): the application object their readers
// need, made once for the whole run, and a scratch folder of the process. No GoogleTest: the
// same objects go into the libFuzzer programs and the replay programs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace toolkit::fuzzing {

// The input as the readers take it.
inline std::span<const std::uint8_t> bytesOf(const std::uint8_t* data, std::size_t size) {
  return {data, size};
}
inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A QCoreApplication for readers that run on the event loop (tasks, timers), or a
// QGuiApplication on the offscreen platform for those that also lay out text or paint; made
// on the first call, kept until the process ends. Call from LLVMFuzzerInitialize.
void startCoreApplication();
void startGuiApplication();

// A folder of this process's own (made on the first call, removed at exit), for readers that
// take files or write beside them.
const std::filesystem::path& scratchFolder();

}  // namespace toolkit::fuzzing
