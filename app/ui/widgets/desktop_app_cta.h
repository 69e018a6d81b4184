#pragma once
// The action behind "Download app": opens the desktop-app download page in the browser.
#include <QCoroTask>

#include <string>

namespace kestrune {

// The setting that holds the page's address (empty: the program has no page to offer).
inline constexpr const char* kDesktopAppDownloadSetting = "kestrune_desktop_app_download_url";

// Opens the page from the setting in a new browser window or tab. Only http and https
// addresses are opened; anything else, and any failure, is written as a debug line
// "openDesktopAppDownload: could not open <address> - <error>" and the call returns normally.
QCoro::Task<void> openDesktopAppDownload();

}  // namespace kestrune
