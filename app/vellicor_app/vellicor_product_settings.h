#pragma once
// The product's own addresses and notice: the web site, the support e-mail address and the
// copyright line, set when the program is built. An empty one turns off what would open it.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct VellicorProductSettings {
  std::string websiteUrl;    // "https://…", without a trailing "/"
  std::string supportEmail;  // "name@host"
  std::string copyrightLine;

  // The build's values.
  static VellicorProductSettings built();
  // The site's page at `page` ("/privacy"); none while the site is not set.
  std::optional<std::string> websitePage(const std::string& page) const;
  // "mailto:<address>?subject=<subject>" with the subject encoded; none while no address is set.
  std::optional<std::string> supportMailto(const std::string& subject) const;
  bool operator==(const VellicorProductSettings&) const = default;
};

// The settings in force (the build's values; tests put in their own).
extern const toolkit::StateProvider<VellicorProductSettings> vellicorProductSettingsProvider;

}  // namespace kestrune
