/*
 * Builds the nine theme palettes from compact tables of RGB numbers and hands them out by
 * reference. For each theme, twelve own tones, nine accents shared by all themes of the same
 * brightness and two alternate surfaces are merged into 23 positions, which are then assigned to
 * the named palette fields by index. The finished list is created on first use and never changes
 * afterwards; lookup by id scans it and falls back to its first entry. Position is the only link
 * between numbers and fields, so the orders used here must stay in step.
 */
#include "app/vellicor_app/theme/kestrune_palette.h"

namespace kestrune {

namespace {

// Forces full opacity, so the tables can hold plain RGB: 0x1A1A21 becomes 0xFF1A1A21.
Color rgb(std::uint32_t v) { return Color::fromArgb(0xFF000000u | v); }

// Slots in field order: base, sunken, background, surface, border, borderStrong, textFaint,
// textDim, textSubtle, textMuted, textSecondary, textPrimary, red, orange, yellow, green,
// teal, blue, purple, lavender, pink, surfaceAlt, sunkenAlt; then the accent and gradient.
KestrunePalette make(Brightness b, std::array<std::uint32_t, 23> s, std::uint32_t accent,
                     std::vector<std::uint32_t> gradient) {
  KestrunePalette p;
  p.brightness = b;
  // Maps index to field and must list the fields in the order that paletteSlots fills and
  // colorSlots returns. All have the same type, so two swapped entries would compile and silently
  // exchange colours.
  Color* fields[23] = {&p.base, &p.sunken, &p.background, &p.surface, &p.border, &p.borderStrong,
                       &p.textFaint, &p.textDim, &p.textSubtle, &p.textMuted, &p.textSecondary, &p.textPrimary,
                       &p.red, &p.orange, &p.yellow, &p.green, &p.teal, &p.blue, &p.purple, &p.lavender,
                       &p.pink, &p.surfaceAlt, &p.sunkenAlt};
  for (int i = 0; i < 23; ++i) *fields[i] = rgb(s[i]);
  p.accent = rgb(accent);
  // Keeps the given order, which becomes the order of the gradient stops; the length varies by
  // theme, two or three colours here.
  for (auto g : gradient) p.accentGradient.push_back(rgb(g));
  return p;
}

// Both accent tables run red, orange, yellow, green, teal, blue, purple, lavender, pink, matching
// positions 12 to 20, and must keep nine entries because the copying loop counts to a fixed 9.
constexpr std::uint32_t kDarkAccents[] = {0xF38BA8, 0xFAB387, 0xF9E2AF, 0xA6E3A1, 0x94E2D5,
                                          0x89B4FA, 0xCBA6F7, 0xB4BEFE, 0xF5C2E7};
constexpr std::uint32_t kLightAccents[] = {0xD14668, 0xD97735, 0xB8870A, 0x3E9B3A, 0x3DA89A,
                                           0x3F7DD8, 0x9C5FE0, 0x5C6BD9, 0xD85FB4};

// Here `dark` selects the accent table alone; the brightness passed to make is a separate
// argument, and the two must agree for each theme. The twelve tones run from base to textPrimary.
std::array<std::uint32_t, 23> paletteSlots(std::array<std::uint32_t, 12> tones, bool dark, std::uint32_t surfaceAlt,
                                           std::uint32_t sunkenAlt) {
  std::array<std::uint32_t, 23> s{};
  for (int i = 0; i < 12; ++i) s[i] = tones[i];
  const auto* accents = dark ? kDarkAccents : kLightAccents;
  // Accents follow directly after the tones: index 6 lands in position 18, purple, which is
  // 0xCBA6F7 for dark themes. With 12 tones, 9 accents and 2 alternates, all 23 positions get
  // written.
  for (int i = 0; i < 9; ++i) s[12 + i] = accents[i];
  s[21] = surfaceAlt;
  s[22] = sunkenAlt;
  return s;
}

}  // namespace

// Returns copies in the same order as the field list in make, so changing the result does not
// affect the palette.
std::array<Color, 23> KestrunePalette::colorSlots() const {
  return {base, sunken, background, surface, border, borderStrong, textFaint, textDim, textSubtle, textMuted,
          textSecondary, textPrimary, red, orange, yellow, green, teal, blue, purple, lavender, pink, surfaceAlt,
          sunkenAlt};
}

const std::vector<AppThemeOption>& appThemeOptions() {
  using B = Brightness;
  // Initialised once, on the first call, and thread-safe by the language rules. The vector is
  // const and lives until program exit, so callers may keep references to an option or its
  // palette.
  static const std::vector<AppThemeOption> options = {
      {AppThemeId::dark, "Dark", 0xE330,
       make(B::dark, paletteSlots({0x0B0B10, 0x121217, 0x0F0F14, 0x1A1A21, 0x24242D, 0x2F2F3A, 0x3A3A45, 0x55555F, 0x6E6E78,
                            0x8A8A95, 0xB4B4BE, 0xF2F2F5}, true, 0x1A1A21, 0x121217),
            0x8B5CF6, {0x8B5CF6, 0xEC4899, 0xF59E0B})},
      {AppThemeId::midnight, "Midnight", 0xE46A,
       make(B::dark, paletteSlots({0x0A0E1A, 0x0F1524, 0x0C1120, 0x161D33, 0x202A45, 0x2C3858, 0x3C496B, 0x55648A, 0x6E7FA8,
                            0x8A98BC, 0xB6C2DE, 0xEEF2FB}, true, 0x161D33, 0x0F1524),
            0x6C8CFF, {0x6C8CFF, 0x8B5CF6, 0xC56BFF})},
      {AppThemeId::espresso, "Espresso", 0xE18E,
       make(B::dark, paletteSlots({0x14100D, 0x1B1612, 0x100C09, 0x241D17, 0x322820, 0x43362B, 0x564536, 0x6E5A47, 0x897059,
                            0xA8927B, 0xCFBEA8, 0xF3ECE2}, true, 0x241D17, 0x1B1612),
            0xFF7A5C, {0xFF7A5C, 0xF59E0B})},
      {AppThemeId::classicDark, "Classic Dark", 0xE6C8,
       make(B::dark, paletteSlots({0x161C28, 0x1E2538, 0x222B40, 0x2D3850, 0x3B4660, 0x4D5874, 0x6B7589, 0x7F8AA0, 0x9399B2,
                            0x9AA3B8, 0xC0C7D6, 0xE4E9F2}, true, 0x3B4660, 0x2D3850),
            0x6366F1, {0x6366F1, 0x8B5CF6, 0xEC4899})},
      {AppThemeId::carbon, "Carbon", 0xE1D6,
       make(B::dark, paletteSlots({0x212529, 0x282D32, 0x272B30, 0x343A40, 0x42484E, 0x495057, 0x5A6169, 0x6C757D, 0x868E96,
                            0xADB5BD, 0xCED4DA, 0xF1F3F5}, true, 0x343A40, 0x272B30),
            0x5B8DEF, {0x5B8DEF, 0x6366F1})},
      {AppThemeId::indigo, "Indigo", 0xEB42,
       make(B::dark, paletteSlots({0x292E3D, 0x303545, 0x373C4E, 0x42485C, 0x50566D, 0x606780, 0x757C95, 0x8D92A5, 0xA4A8B6,
                            0xBEC0CB, 0xD6D7E1, 0xF2F3F8}, true, 0x373C4E, 0x303545),
            0x6F5FED, {0x6F5FED, 0x9654E8})},
      {AppThemeId::paleSlate, "Pale Slate", 0xE1AA,
       make(B::light, paletteSlots({0xE9ECEF, 0xB8BFC6, 0xADB5BD, 0xA3ABB4, 0x959DA6, 0x868E96, 0x6C757D, 0x5C646C, 0x495057,
                             0x3A4047, 0x2B3035, 0x212529}, false, 0xDEE2E6, 0xCED4DA),
            0x3A6BCC, {0x4F80DB, 0x3462C2})},
      {AppThemeId::sepia, "Sepia", 0xE472,
       make(B::light, paletteSlots({0xFFFBF4, 0xF5EFE3, 0xF0E8D8, 0xE9DFC9, 0xDECFB0, 0xC9B894, 0xA89878, 0x8A7B5E, 0x6B5E45,
                             0x6B5E45, 0x4A4031, 0x2B2418}, false, 0xEDE3CF, 0xDDD0B4),
            0xC2683C, {0xE08A4F, 0xC2683C})},
      {AppThemeId::light, "Light", 0xE472,
       make(B::light, paletteSlots({0xFFFFFF, 0xF6F7F9, 0xECEDF1, 0xE3E5EA, 0xD3D6DE, 0xB8BCC7, 0x8D95A6, 0x7B8294, 0x5A6376,
                             0x5A6376, 0x3A4254, 0x1A1F2E}, false, 0xE8E8EB, 0xD4D4D9),
            0x8B5CF6, {0x8B5CF6, 0xEC4899, 0xF59E0B})},
  };
  return options;
}

// A linear scan is enough for nine entries, and the returned reference points into the static
// list.
const AppThemeOption& appThemeOption(AppThemeId id) {
  for (const auto& o : appThemeOptions()) {
    if (o.id == id) return o;
  }
  // The fallback is simply the first entry, so Dark has to stay at the front of the list even if
  // the picker order changes.
  return appThemeOptions().front();
}

}  // namespace kestrune
