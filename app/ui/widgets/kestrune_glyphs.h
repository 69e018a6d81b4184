#pragma once
// Code points of the glyphs the widget kit draws, by icon font.
namespace kestrune::glyphs {

// "PhosphorRegular": Phosphor 2.1.2, regular weight.
inline constexpr char32_t kPhosphorInfo = 0xE2CE;
inline constexpr char32_t kPhosphorCheckCircle = 0xE184;
inline constexpr char32_t kPhosphorWarning = 0xE4E0;
inline constexpr char32_t kPhosphorWarningCircle = 0xE4E2;
inline constexpr char32_t kPhosphorClose = 0xE4F6;
inline constexpr char32_t kPhosphorCheck = 0xE182;
inline constexpr char32_t kPhosphorCaretRight = 0xE13A;
inline constexpr char32_t kPhosphorCaretLeft = 0xE138;
inline constexpr char32_t kPhosphorCaretDown = 0xE136;
// The showcase screen's top bar and its unavailable card.
inline constexpr char32_t kPhosphorExport = 0xEAF0;
inline constexpr char32_t kPhosphorDownloadSimple = 0xE20C;
inline constexpr char32_t kPhosphorDesktop = 0xE560;
// Colour controls.
inline constexpr char32_t kPhosphorEyedropper = 0xE568;
inline constexpr char32_t kPhosphorPlus = 0xE3D4;
inline constexpr char32_t kPhosphorArrowUp = 0xE08E;
inline constexpr char32_t kPhosphorArrowDown = 0xE03E;
// Export popover cards.
inline constexpr char32_t kPhosphorVideoCamera = 0xE4DA;
inline constexpr char32_t kPhosphorFrameCorners = 0xE626;
// Theme icons.
inline constexpr char32_t kPhosphorThemeDark = 0xE330;
inline constexpr char32_t kPhosphorThemeMidnight = 0xE46A;
inline constexpr char32_t kPhosphorThemeEspresso = 0xE18E;
inline constexpr char32_t kPhosphorThemeClassicDark = 0xE6C8;
inline constexpr char32_t kPhosphorThemeCarbon = 0xE1D6;
inline constexpr char32_t kPhosphorThemeIndigo = 0xEB42;
inline constexpr char32_t kPhosphorThemePaleSlate = 0xE1AA;
inline constexpr char32_t kPhosphorThemeLight = 0xE472;

inline constexpr char32_t kPhosphorCodePoints[] = {
    kPhosphorInfo,          kPhosphorCheckCircle,      kPhosphorWarning,      kPhosphorWarningCircle,
    kPhosphorClose,         kPhosphorCheck,            kPhosphorCaretRight,   kPhosphorCaretLeft,  kPhosphorCaretDown,  kPhosphorExport,
    kPhosphorDownloadSimple, kPhosphorDesktop,      kPhosphorThemeDark,    kPhosphorThemeMidnight,
    kPhosphorThemeEspresso, kPhosphorThemeClassicDark, kPhosphorThemeCarbon,  kPhosphorThemeIndigo,
    kPhosphorThemePaleSlate, kPhosphorThemeLight,      kPhosphorEyedropper,   kPhosphorPlus,
    kPhosphorArrowUp,        kPhosphorArrowDown,        kPhosphorVideoCamera,  kPhosphorFrameCorners};

// KestruneFont, our own icon font (assets/fonts/make_kestrune_font.py). Every constant named
// kKestruneFont* is a glyph the font must hold, and the font holds no others.
inline constexpr char32_t kKestruneFontCopy = 0xF000C;
// The viewport's focus-edit toggle in focus mode (in region mode it shows kKestruneFontBlurRegion).
inline constexpr char32_t kKestruneFontFocus = 0xF000B;
// Showcase inspector tabs.
inline constexpr char32_t kKestruneFontContent = 0xF0018;
// Pictures in the showcase's media wells.
inline constexpr char32_t kKestruneFontPicture = 0xF0019;
inline constexpr char32_t kKestruneFontDevice = 0xF003A;
inline constexpr char32_t kKestruneFontScene = 0xF006A;
// Showcase inspector cards and the fold row.
inline constexpr char32_t kKestruneFontPose = 0xF002E;
inline constexpr char32_t kKestruneFontBlurRegion = 0xF000A;
inline constexpr char32_t kKestruneFontSpotLight = 0xF0056;
inline constexpr char32_t kKestruneFontObjects = 0xF0038;
inline constexpr char32_t kKestruneFontFoldSnap = 0xF0050;
// The timeline's icon lane.
inline constexpr char32_t kKestruneFontIconLane = 0xF0074;

inline constexpr char32_t kKestruneFontCodePoints[] = {
    kKestruneFontCopy,       kKestruneFontContent,   kKestruneFontPicture, kKestruneFontDevice,  kKestruneFontScene,    kKestruneFontPose,
    kKestruneFontBlurRegion, kKestruneFontSpotLight, kKestruneFontObjects, kKestruneFontFoldSnap, kKestruneFontFocus,
    kKestruneFontIconLane};

}  // namespace kestrune::glyphs
