#pragma once
// What a page's lock allows: the lock value and the refusal the history gives an edit.
#include <optional>
#include <string>

namespace kestrune {

// none; all: locked against editing; content: only images may be replaced.
enum class PageLock { none, all, content };

// The text an edit is refused with on a page of this lock, or none when edits may run.
std::optional<std::string> pageLockRefusalFor(PageLock lock);

}  // namespace kestrune
