/*
 * Feeds paths to one callback by two routes: calls pushed to a channel handler, and a list asked
 * for once. The handler goes in first, so a file pushed while the list is awaited still gets
 * through, possibly ahead of the listed ones.
 */
#include "app/vellicor_app/file_open_service.h"

#include <exception>

#include "toolkit/channels/method_channel.h"

namespace kestrune {
namespace {
constexpr const char* kChannel = "kestrune/fileopen";
}

FileOpenService::FileOpenService(toolkit::BinaryMessenger& messenger, std::function<void(const std::string&)> onPath)
    : messenger_(messenger), onPath_(std::move(onPath)) {}

FileOpenService::~FileOpenService() {
  if (started_) toolkit::MethodChannel(messenger_, kChannel).setMethodCallHandler({});
}

QCoro::Task<void> FileOpenService::start() {
  if (started_) co_return;
  // Set before the first suspension, so a second call made while the list is awaited returns at
  // once.
  started_ = true;
  const toolkit::MethodChannel channel(messenger_, kChannel);
  channel.setMethodCallHandler([onPath = onPath_](toolkit::MethodCall call, toolkit::MethodResult result) {
    if (call.method == "onOpenFile" && call.arguments.isString()) onPath(call.arguments.asString());
    result.success();
  });
  toolkit::EncodableValue files;
  try {
    auto asked = channel.invokeMethod("getInitialFiles");
    files = co_await std::move(asked);
  } catch (const std::exception&) {
    co_return;  // no handler or an error reply: nothing to open
  }
  if (!files.isList()) co_return;
  for (const toolkit::EncodableValue& file : files.asList()) {
    if (file.isString() && !file.asString().empty()) onPath_(file.asString());
  }
}

}  // namespace kestrune
