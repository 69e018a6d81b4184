#pragma once
// Sorts launch arguments into "kestrune://" links and file paths and hands them to the
// application: held back until the application first asks for each kind, then sent at
// once as onLink / onOpenFile. One process-wide router, used on the UI thread only.
//
// Paths pass through unchecked (no existence test, no normalisation): whoever opens them
// treats them as untrusted input.
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/native_channel.h"


namespace vellicor {

// Whether `argument` starts with "kestrune://" in any letter case.
bool isKestruneLink(std::string_view argument);

class LinkRouter {
 public:
  LinkRouter() = default;
  LinkRouter(const LinkRouter&) = delete;
  LinkRouter& operator=(const LinkRouter&) = delete;
  LinkRouter(LinkRouter&&) = default;
  LinkRouter& operator=(LinkRouter&&) = default;

  // The process-wide router, created on first use.
  static LinkRouter& instance();

  // UTF-8 arguments in order; empty ones are skipped.
  void routeArguments(const std::vector<std::string>& arguments);
  // The queued paths in arrival order; empties the queue, later paths are sent at once.
  std::vector<std::string> takeInitialFiles();
  // The stored link (the latest one), cleared; later links are sent at once.
  std::optional<std::string> takeInitialLink();

  // Non-owning; nullptr forgets the channel (deliveries queue again).
  void setLinkChannel(const NativeChannel* channel) { linkChannel_ = channel; }
  void setFileOpenChannel(const NativeChannel* channel) { fileChannel_ = channel; }

  // The window a hand-off brings to the front; the router itself never uses it.
  void setMainWindow(QWidget* window) { mainWindow_ = window; }
  QWidget* mainWindow() const { return mainWindow_; }

  // Back to the state of a fresh start (queueing, nothing pending, no channels).
  void resetForTesting() { *this = LinkRouter(); }

  bool linkDeliveryReady() const { return linkReady_; }
  bool fileDeliveryReady() const { return fileReady_; }

 private:
  const NativeChannel* linkChannel_ = nullptr;
  const NativeChannel* fileChannel_ = nullptr;
  bool linkReady_ = false;
  bool fileReady_ = false;
  std::optional<std::string> pendingLink_;
  std::vector<std::string> pendingFiles_;
  QPointer<QWidget> mainWindow_;
};

// "kestrune/deeplink": getInitialLink answers the stored link or null.
void handleDeepLinkCall(const toolkit::MethodCall& call, toolkit::MethodResult result);
// "kestrune/fileopen": getInitialFiles answers the queued paths (a list of strings).
void handleFileOpenCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

// The hand-off text of a later start: the arguments joined by line feeds, then a NUL.
std::u16string joinHandOffPayload(const std::vector<std::string>& arguments);
// Cuts a hand-off text into its arguments: pieces between line feeds, one carriage return
// dropped from the end of each piece but the last, trailing NULs and carriage returns
// dropped from the last, empty pieces dropped.
std::vector<std::u16string> splitHandOffPayload(std::u16string_view text);

}  // namespace vellicor
