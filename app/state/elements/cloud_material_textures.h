#pragma once
// The bytes of "cloud:" material textures: the image of an element of the online elements
// library, fetched through the container's catalog source, asset store and record cache.
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// The element's image bytes, or none after the log line "cloud texture <id> unavailable:
// <error>".
QCoro::Task<std::optional<std::vector<std::uint8_t>>> cloudTextureBytes(toolkit::ProviderContainer& container,
                                                                         std::string elementId);

// Makes the material texture cache load "cloud:" textures through cloudTextureBytes of this
// container, which must outlive the cache's use of it (the application's lives for the process).
void installCloudMaterialTextures(toolkit::ProviderContainer& container);

}  // namespace kestrune
