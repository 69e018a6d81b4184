/*
 * Sorts arguments into links and file paths and either sends them over a channel or holds them.
 * Each kind starts out held; the application's first getInitialLink or getInitialFiles call takes
 * what is waiting and switches that kind to direct sending. The two hand-off functions turn an
 * argument list into one text and back.
 */
#include "runner/link_router.h"

#include <QWidget>

#include "runner/text_encoding.h"

namespace vellicor {

namespace {
constexpr std::string_view kScheme = "kestrune://";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool isKestruneLink(std::string_view argument) {
  if (argument.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (lower(argument[i]) != kScheme[i]) return false;
  }
  return true;
}

LinkRouter& LinkRouter::instance() {
  static LinkRouter router;
  return router;
}

void LinkRouter::routeArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (isKestruneLink(argument)) {
      // Having asked is not enough: without a channel the link is held again, and the next take
      // returns it.
      if (linkReady_ && linkChannel_) {
        linkChannel_->send("onLink", argument);
      } else {
        // Overwrites an earlier waiting link, whereas files below add up.
        pendingLink_ = argument;
      }
    } else if (fileReady_ && fileChannel_) {
      fileChannel_->send("onOpenFile", argument);
    } else {
      pendingFiles_.push_back(argument);
    }
  }
}

std::vector<std::string> LinkRouter::takeInitialFiles() {
  std::vector<std::string> files = std::move(pendingFiles_);
  pendingFiles_.clear();
  // Set only by this take, so a path is not sent before the application has collected the earlier
  // ones.
  fileReady_ = true;
  return files;
}

std::optional<std::string> LinkRouter::takeInitialLink() {
  std::optional<std::string> link = std::move(pendingLink_);
  // A moved-from optional still holds a value, so without the reset the next call would return an
  // emptied string instead of no link.
  pendingLink_.reset();
  linkReady_ = true;
  return link;
}

void handleDeepLinkCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method != "getInitialLink") {
    result.notImplemented();
    return;
  }
  std::optional<std::string> link = LinkRouter::instance().takeInitialLink();
  if (link) {
    result.success(*link);
  } else {
    result.success();
  }
}

void handleFileOpenCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method != "getInitialFiles") {
    result.notImplemented();
    return;
  }
  toolkit::EncodableList files;
  for (std::string& path : LinkRouter::instance().takeInitialFiles()) files.emplace_back(std::move(path));
  result.success(std::move(files));
}

std::u16string joinHandOffPayload(const std::vector<std::string>& arguments) {
  std::u16string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text.push_back(u'\n');
    text += utf8ToWide(arguments[i]);
  }
  // This NUL is part of the string's length, so an empty list gives a text of one character.
  text.push_back(u'\0');
  return text;
}

std::vector<std::u16string> splitHandOffPayload(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(u'\n', start);
    // For "a\r\r\nb\r\0" the first piece is "a\r\r" and keeps one carriage return; the last is
    // "b\r\0" and is trimmed to "b".
    std::u16string piece(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    if (end == std::u16string_view::npos) {
      while (!piece.empty() && (piece.back() == u'\0' || piece.back() == u'\r')) piece.pop_back();
    } else if (!piece.empty() && piece.back() == u'\r') {
      piece.pop_back();
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (end == std::u16string_view::npos) break;
    // At most the text's length, so a text ending in a line feed yields one last empty piece,
    // which is dropped.
    start = end + 1;
  }
  return pieces;
}

}  // namespace vellicor
