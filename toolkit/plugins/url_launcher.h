#pragma once
// Opening links with the system's handler. Only web addresses (http, https) and mail
// links (mailto) are ever opened; every other scheme (file:, javascript:, custom
// schemes) and anything malformed is refused with a log line.
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

// The policy shared by every launcher. `reason` (when given) says why a URL is refused.
bool isLaunchableUrl(const std::string& url, std::string* reason = nullptr);

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True when `url` passes the policy and a handler could take it.
  virtual bool canLaunch(const std::string& url) const = 0;
  // Hands `url` to the handler; false when refused or when the handler failed.
  virtual bool launch(const std::string& url) = 0;
};

// QDesktopServices::openUrl; launch() must be called on the UI thread.
class DesktopUrlLauncher : public UrlLauncher {
 public:
  bool canLaunch(const std::string& url) const override;
  bool launch(const std::string& url) override;
};

// Records what would have been opened, after the same policy.
class RecordingUrlLauncher : public UrlLauncher {
 public:
  bool canLaunch(const std::string& url) const override;
  bool launch(const std::string& url) override;

  const std::vector<std::string>& launched() const { return launched_; }
  // Makes later launches of allowed URLs fail as if the handler had refused them.
  void setHandlerFails(bool fails) { handlerFails_ = fails; }

 private:
  std::vector<std::string> launched_;
  bool handlerFails_ = false;
};

// The process-wide launcher: a DesktopUrlLauncher unless a test set another one.
UrlLauncher& urlLauncher();
// Replaces the process-wide launcher; nullptr restores the default.
void setUrlLauncherForTesting(std::shared_ptr<UrlLauncher> launcher);

}  // namespace toolkit
