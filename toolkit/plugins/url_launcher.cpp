/*
 * Decides whether a link may be opened and passes allowed ones to the desktop's handler. Both
 * launchers run the same policy inside launch() itself, so a caller who skips canLaunch() is still
 * held to it. Refusals are logged through a shortened form of the link, and the accessor returns
 * either the installed override or a built-in desktop launcher.
 */
#include "toolkit/plugins/url_launcher.h"

#include <QDesktopServices>
#include <QUrl>
#include <mutex>

#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& urlLauncherLog() {
  static const Logger l("url_launcher");
  return l;
}

// Enough to recognise the link in a log without writing its query (which may hold tokens).
std::string loggable(const std::string& url) {
  std::string out = url.substr(0, url.find_first_of("?#"));
  if (out.size() > 120) out = out.substr(0, 120) + "...";
  for (char& c : out) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // replaced too. Masking line breaks keeps one link on one log line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

// Returns false so that a policy check can set the reason and leave in one statement; a null
// reason is skipped.
bool refuse(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

std::mutex& urlLauncherAccessorMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<UrlLauncher>& urlLauncherOverrideStore() {
  static std::shared_ptr<UrlLauncher> p;
  return p;
}

bool allowedOrLogged(const std::string& url) {
  std::string reason;
  if (isLaunchableUrl(url, &reason)) return true;
  urlLauncherLog().warning("refused \"" + loggable(url) + "\" - " + reason);
  return false;
}

}  // namespace

bool isLaunchableUrl(const std::string& url, std::string* reason) {
  if (url.empty()) return refuse(reason, "empty");
  for (unsigned char c : url) {
    // Whitespace and control characters never belong in a link and hide tricks.
    if (c <= 0x20 || c == 0x7f) return refuse(reason, "contains whitespace or control characters");
  }
  // Strict mode reports malformed input as invalid instead of repairing it.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid()) return refuse(reason, "malformed");
  const QString scheme = parsed.scheme().toLower();
  if (scheme == "http" || scheme == "https") {
    if (parsed.host().isEmpty()) return refuse(reason, "no host");
    return true;
  }
  if (scheme == "mailto") {
    if (!parsed.authority().isEmpty() || url.find("//") == std::string("mailto:").size())
      return refuse(reason, "mail link with an authority");
    if (parsed.path().isEmpty()) return refuse(reason, "mail link without an address");
    return true;
  }
  if (scheme.isEmpty()) return refuse(reason, "no scheme");
  return refuse(reason, "scheme not allowed");
}

bool DesktopUrlLauncher::canLaunch(const std::string& url) const { return isLaunchableUrl(url); }

bool DesktopUrlLauncher::launch(const std::string& url) {
  if (!allowedOrLogged(url)) return false;
  if (!isUiThread()) {
    urlLauncherLog().severe("launch called off the UI thread - \"" + loggable(url) + "\" not opened");
    return false;
  }
  // Parsed in the same strict mode as in the policy check, so the link opened is read the way it
  // was judged.
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode))) {
    urlLauncherLog().warning("the system handler did not open \"" + loggable(url) + "\"");
    return false;
  }
  return true;
}

bool RecordingUrlLauncher::canLaunch(const std::string& url) const { return isLaunchableUrl(url); }

bool RecordingUrlLauncher::launch(const std::string& url) {
  if (!allowedOrLogged(url)) return false;
  // Comes after the policy, so a refused link is still logged, while a simulated handler failure
  // is neither logged nor recorded.
  if (handlerFails_) return false;
  launched_.push_back(url);
  return true;
}

UrlLauncher& urlLauncher() {
  static DesktopUrlLauncher desktop;
  std::lock_guard lock(urlLauncherAccessorMutex());
  if (urlLauncherOverrideStore()) return *urlLauncherOverrideStore();
  return desktop;
}

// Callers of urlLauncher() hold a bare reference, so none should be in use when the launcher is
// swapped.
void setUrlLauncherForTesting(std::shared_ptr<UrlLauncher> launcher) {
  std::lock_guard lock(urlLauncherAccessorMutex());
  urlLauncherOverrideStore() = std::move(launcher);
}

}  // namespace toolkit
