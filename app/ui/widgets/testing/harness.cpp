/*
 * Prepares the process for UI tests. A static initializer registers setUp as a hook, which loads
 * the fonts, sets the application font and fixes the dark theme; harnessPalette and TestWindow
 * then read that same palette, so expected and painted colours agree.
 */
#include "app/ui/widgets/testing/harness.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/testing/setup_hooks.h"

namespace kestrune::testing {

namespace {

// A function-local static is initialized on first use, whatever the order of static
// initialization.
bool& fontsLoaded() {
  static bool loaded = false;
  return loaded;
}

void setUp() {
  // The fonts of the asset bundle in the build folder, found from the test binary as the
  // program finds its own.
  const std::optional<std::filesystem::path> fonts = bundledFontsFolder();
  fontsLoaded() = fonts && loadBundledFonts(*fonts);
  // Missing fonts are reported but do not stop the run; text widths may then differ, which
  // bundledFontsLoaded() lets a test check.
  if (!fontsLoaded()) {
    std::fprintf(stderr, "harness: the bundled fonts are missing in %s\n",
                 fonts ? fonts->c_str() : "the asset bundle (no assets/fonts folder above the test binary)");
  }
  QApplication::setFont(uiFont(13));
  toolkit::ProviderContainer::application().overrideWith(
      appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
  KestruneColors::applyTheme(harnessPalette());
}

const bool registered = toolkit::testing::registerSetUpHook(setUp);

}  // namespace

const KestrunePalette& harnessPalette() { return appThemeOption(AppThemeId::dark).palette; }

bool bundledFontsLoaded() { return fontsLoaded(); }

TestWindow::TestWindow(QSize size) {
  (void)registered;
  resize(size);
  show();
}

void TestWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), toQColor(harnessPalette().background)); }

}  // namespace kestrune::testing
