/*
 * Resolves a path against the folder of the executable that /proc/self/exe links to, and adds each
 * result to a mutex-guarded static deque that is never emptied.
 */
#include "toolkit/testing/test_paths.h"

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

namespace toolkit::testing {

const char* besideTestBinary(const char* relative) {
  static std::mutex mutex;
  static std::deque<std::string> texts;  // a deque keeps earlier texts where they are
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // Falls back to the working directory when the link cannot be read.
  std::filesystem::path base = error ? std::filesystem::current_path() : exe.parent_path();
  std::string path = (base / relative).lexically_normal().string();
  // Normalising keeps a trailing slash: "../src/" from "/b/t" gives "/b/src/", returned as
  // "/b/src".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  std::lock_guard lock(mutex);
  return texts.emplace_back(std::move(path)).c_str();
}

}  // namespace toolkit::testing
