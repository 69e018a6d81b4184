#pragma once
// Whether a font family can be drawn here, and from where: shipped with the application,
// installed by the user, installed in the operating system, offered for download by the
// catalog, or not at all.
#include <set>
#include <string>

namespace kestrune {

// In this order.
enum class FontAvailability { bundled, installed, system, downloadable, unavailable };

// "bundled" and so on.
const char* fontAvailabilityName(FontAvailability availability);
// "FontAvailability.bundled" and so on.
std::string toString(FontAvailability availability);

// First match wins: an empty family is unavailable; a family of the catalog's own fonts is
// bundled; one the user installed (any case) is installed; one whose lower-cased name is in
// `systemFamiliesLowerCase` is system; one with catalog rows is downloadable; anything else is
// unavailable. A catalog that has not loaded has no rows.
FontAvailability fontAvailabilityOf(const std::string& family, const std::set<std::string>& systemFamiliesLowerCase);

// Installs the font term of the generator raster cache's keys: a chart's label family is ready
// when it is empty or bundled, or installed and already live in the text engine (system fonts
// are not asked for). Called once at start-up.
void installGeneratorFontTerm();

}  // namespace kestrune
