/*
 * Reads the download address from the preferences, checks it and passes it to the URL launcher.
 * Each rejection is thrown and caught in the same function, so it ends as one log line.
 */
#include "app/ui/widgets/desktop_app_cta.h"

#include <QUrl>

#include <exception>
#include <stdexcept>

#include "toolkit/core/logger.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/url_launcher.h"

namespace kestrune {

QCoro::Task<void> openDesktopAppDownload() {
  static const toolkit::Logger log("widgets");
  // Declared outside the try so that the catch can name it; it is still empty if reading the
  // setting throws.
  std::string address;
  try {
    address = toolkit::preferences().getString(kDesktopAppDownloadSetting).value_or("");
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The setting comes from a file the user can edit: nothing but a web page is opened.
    if (address.empty()) throw std::runtime_error("no address is set");
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
      throw std::runtime_error("only http and https addresses are opened");
    }
    if (!toolkit::urlLauncher().launch(address)) throw std::runtime_error("the browser did not take it");
  } catch (const std::exception& e) {
    log.fine("openDesktopAppDownload: could not open " + address + " - " + e.what());
  }
  co_return;
}

}  // namespace kestrune
