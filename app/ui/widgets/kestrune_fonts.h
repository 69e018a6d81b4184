#pragma once
// The fonts the kit draws with: Liberation Sans for the interface (its advance widths are
// those of the face the layout's sizes were measured with, and its figures are tabular, which
// Qt 6.4 cannot switch on by feature), DejaVu Sans Mono for code, the Phosphor icon font, Cal
// Sans and KestruneFont. These (but the system's DejaVu Sans Mono) and the text families
// documents name (app/core/fonts/bundled_bearings.h) ship in the bundle's "assets/fonts"
// folder, registered at start-up under documents' names.
#include <QFont>
#include <QString>

#include <filesystem>
#include <optional>

namespace kestrune {

inline constexpr const char* kUiFontFamily = "Liberation Sans";
inline constexpr const char* kMonoFontFamily = "DejaVu Sans Mono";
inline constexpr const char* kPhosphorFontFamily = "Phosphor";
inline constexpr const char* kKestruneFontFamily = "KestruneFont";

// The fonts folder of the application's assets (none when it cannot be found).
std::optional<std::filesystem::path> bundledFontsFolder();
// Registers the bundled fonts of `folder`; false (a log line each) when one is missing or
// the kit's own is unreadable, the others registered still. Registering the same folder
// again does nothing. The kit's own fonts enter the font database at once; the faces that
// documents name are read and entered when a text first asks for their family (a face that
// then proves unreadable is logged).
bool loadBundledFonts(const std::filesystem::path& folder);

// A font of `family` at `pixelSize` and `weight` (100..900).
QFont kitFont(const char* family, double pixelSize, int weight = 400);
inline QFont uiFont(double pixelSize, int weight = 400) { return kitFont(kUiFontFamily, pixelSize, weight); }
// One glyph as a string.
QString glyphText(char32_t codePoint);

}  // namespace kestrune
