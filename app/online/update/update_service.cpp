/*
 * Gives the rest of the program a thin front for updates: each operation is passed to the
 * implementation's single instance, and the configured feed address is filtered before use.
 */
#include "app/online/update/update_service.h"

#include <QUrl>

#include "app/online/account/backend_config.h"
#include "app/online/update/update_service_impl.h"

namespace kestrune {

std::string appFeedUrl() {
  const std::string& url = backendSettings().updateFeedUrl;
  // An address that isn't permitted becomes empty, so callers test a single condition for "no
  // feed".
  if (url.empty() || !isPermittedServiceUrl(QUrl(QString::fromStdString(url)))) return {};
  return url;
}

UpdateService& UpdateService::instance() {
  static UpdateService service;
  return service;
}

QCoro::Task<void> UpdateService::init() { return UpdateServiceImpl::instance().init(); }

QCoro::Task<void> UpdateService::checkForUpdates() { return UpdateServiceImpl::instance().checkForUpdates(); }

QCoro::Task<void> UpdateService::setAutomaticChecks(bool enabled) {
  return UpdateServiceImpl::instance().setAutomaticChecks(enabled);
}

bool UpdateService::available() const { return UpdateServiceImpl::instance().available(); }

}  // namespace kestrune
