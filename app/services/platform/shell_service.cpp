/*
 * Opens links through the toolkit's launcher and shows files through a replaceable DesktopShell.
 * Revealing a file first asks the file manager over D-Bus and then falls back to opening the
 * folder with xdg-open. Failed attempts go to the debug log.
 */
#include "app/services/platform/shell_service.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>

#ifdef KESTRUNE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include "app/core/log.h"
#include "toolkit/plugins/url_launcher.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log kShellServiceLog("shell");

class SystemShell : public DesktopShell {
 public:
  bool showItem(const std::string& fileUri) override {
#ifdef KESTRUNE_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QString::fromStdString(fileUri)} << QString();
    // Blocks the calling thread for up to 5000 ms; an error or a timeout is not a ReplyMessage and
    // so gives false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
#else
    (void)fileUri;
    return false;
#endif
  }

  bool startProgram(const std::string& program, const std::vector<std::string>& arguments,
                    std::string* error) override {
    QStringList args;
    for (const auto& a : arguments) args << QString::fromStdString(a);
    // True means only that the program started, as its exit code is not awaited.
    if (QProcess::startDetached(QString::fromStdString(program), args)) return true;
    if (error) *error = "could not be started";
    return false;
  }
};

// An empty slot makes shell() create the SystemShell on next use, so setting null for testing
// brings the real one back.
std::shared_ptr<DesktopShell>& shellSlot() {
  static std::shared_ptr<DesktopShell> shell;
  return shell;
}

DesktopShell& shell() {
  auto& s = shellSlot();
  if (!s) s = std::make_shared<SystemShell>();
  return *s;
}

}  // namespace

void ShellService::openUrl(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // Text that is malformed or has no scheme is dropped without a log line.
  if (!url.isValid() || url.scheme().isEmpty()) return;
  std::string reason;
  if (!toolkit::isLaunchableUrl(text, &reason)) {
    kShellServiceLog.debug("ShellService: could not open " + text + " - " + (reason.empty() ? "refused" : reason));
    return;
  }
  if (!toolkit::urlLauncher().launch(text)) {
    kShellServiceLog.debug("ShellService: could not open " + text + " - the handler refused it");
  }
}

bool ShellService::revealInFileManager(const fs::path& path) {
  const fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
  // A file URI needs an absolute path, and full encoding turns a space into %20.
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toString(QUrl::FullyEncoded).toStdString();
  if (shell().showItem(uri)) return true;
  std::string error;
  // The folder is opened, not the file, because xdg-open would launch the file in its own
  // application.
  const fs::path folder = absolute.parent_path();
  if (shell().startProgram("xdg-open", {folder.string()}, &error)) return true;
  kShellServiceLog.debug("ShellService: xdg-open failed - " + error);
  return false;
}

void ShellService::setShellForTesting(std::shared_ptr<DesktopShell> s) { shellSlot() = std::move(s); }

}  // namespace kestrune
