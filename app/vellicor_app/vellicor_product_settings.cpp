/*
 * Fills the product settings from values fixed at build time and derives the web and mail links
 * from them, giving none where the setting is empty.
 */
#include "app/vellicor_app/vellicor_product_settings.h"

#include <QUrl>

namespace kestrune {

// Trailing slashes are cut because websitePage joins by plain concatenation: "site//" becomes
// "site", and with "/privacy" gives "site/privacy".
VellicorProductSettings VellicorProductSettings::built() {
  VellicorProductSettings s;
  s.websiteUrl = VELLICOR_WEBSITE_URL;
  while (!s.websiteUrl.empty() && s.websiteUrl.back() == '/') s.websiteUrl.pop_back();
  s.supportEmail = VELLICOR_SUPPORT_EMAIL;
  s.copyrightLine = VELLICOR_COPYRIGHT;
  return s;
}

std::optional<std::string> VellicorProductSettings::websitePage(const std::string& page) const {
  if (websiteUrl.empty()) return std::nullopt;
  return websiteUrl + page;
}

std::optional<std::string> VellicorProductSettings::supportMailto(const std::string& subject) const {
  if (supportEmail.empty()) return std::nullopt;
  // The address is a build setting, but a "?" or "&" in it must not start a query of its own.
  const QByteArray address = QUrl::toPercentEncoding(QString::fromStdString(supportEmail), "@+.");
  // No characters are exempted here, so a space becomes %20 and "&" becomes %26.
  const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(subject));
  return "mailto:" + address.toStdString() + "?subject=" + encoded.toStdString();
}

// built() runs once, when this object is initialized at program start.
const toolkit::StateProvider<VellicorProductSettings> vellicorProductSettingsProvider(VellicorProductSettings::built(),
                                                                                     "vellicorProductSettings");

}  // namespace kestrune
