/*
 * Decides how the inspector's cards are arranged and named. The card functions are plain switches
 * without state: placement, visibility, icon and key lane follow from the arguments alone, titles
 * also from the language. showcaseWithAdvancedHeading looks up each card's placement to sort a tab
 * and to find where its advanced part begins. The heading widget measures and paints with the same
 * font and text, so its size and the start of its divider agree.
 */
#include "app/ui/showcase/inspector/showcase_inspector_layout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

using Card = ShowcaseInspectorCard;
using Tab = ShowcaseInspectorTab;

// Each entry is advanced flag, order, tab, and the order starts again at 0 in each tab. Advanced
// cards need the highest orders of their tab, as in Scene, where 0 to 3 are ordinary and 4 to 6
// advanced; an ordinary card with a higher order would end up below the "Advanced" heading.
ShowcaseCardPlacement showcaseSimplePlacement(ShowcaseInspectorCard card) {
  switch (card) {
    case Card::app: return {false, 0, Tab::style};
    case Card::outerScreen: return {false, 1, Tab::style};
    case Card::screen: return {false, 2, Tab::style};
    case Card::backdrop: return {false, 3, Tab::style};
    case Card::look: return {false, 4, Tab::style};
    case Card::templates: return {false, 5, Tab::style};
    case Card::icon: return {true, 6, Tab::style};
    case Card::device: return {false, 0, Tab::device};
    case Card::pose: return {false, 1, Tab::device};
    case Card::camera: return {false, 0, Tab::camera};
    case Card::lens: return {false, 1, Tab::camera};
    case Card::blurRegion: return {false, 2, Tab::camera};
    case Card::environment: return {false, 0, Tab::scene};
    case Card::props: return {false, 1, Tab::scene};
    case Card::podium: return {false, 2, Tab::scene};
    case Card::color: return {false, 3, Tab::scene};
    case Card::keyLight: return {true, 4, Tab::scene};
    case Card::rimLight: return {true, 5, Tab::scene};
    case Card::fillLight: return {true, 6, Tab::scene};
    // Leaves the switch for the shared return, which gives the function a result on each path.
    case Card::video: break;
  }
  return {false, 0, Tab::video};
}

// A card without a case of its own is shown, so a new card that depends on a condition needs a
// case here.
bool showcaseInspectorCardShown(ShowcaseInspectorCard card, bool dualScreen, ShowcaseBlurMode blurMode) {
  switch (card) {
    case Card::app: return false;
    case Card::outerScreen: return dualScreen;
    case Card::blurRegion: return blurMode == ShowcaseBlurMode::region;
    default: return true;
  }
}

std::string showcaseInspectorCardTitle(ShowcaseInspectorCard card, bool dualScreen) {
  switch (card) {
    case Card::templates: return localized("Templates");
    case Card::app: return localized("App");
    // The only title that depends on dualScreen, to tell the inner screen from the outer one.
    case Card::screen: return dualScreen ? localized("Inner screen") : localized("Screen");
    case Card::outerScreen: return localized("Outer screen");
    case Card::video: return localized("Video");
    case Card::device: return localized("Device");
    case Card::camera: return localized("Camera");
    case Card::lens: return localized("Lens");
    case Card::blurRegion: return localized("Blur region");
    case Card::pose: return localized("Device pose");
    case Card::icon: return localized("Icon");
    case Card::look: return localized("Look");
    case Card::keyLight: return localized("Key light");
    case Card::rimLight: return localized("Rim light");
    case Card::fillLight: return localized("Fill light");
    case Card::environment: return localized("Environment");
    case Card::backdrop: return localized("Backdrop");
    case Card::color: return localized("Color");
    case Card::props: return localized("Objects");
    case Card::podium: break;
  }
  return localized("Podium");
}

// A code point means something only in its own font, so the two travel as a pair. The family is
// kept as a bare pointer and must outlive the returned icon.
std::optional<ShowcaseCardIcon> showcaseInspectorCardIcon(ShowcaseInspectorCard card) {
  switch (card) {
    case Card::templates: return ShowcaseCardIcon{kPhosphorFontFamily, 0xE6D6};
    case Card::video:
    case Card::camera: return ShowcaseCardIcon{kPhosphorFontFamily, glyphs::kPhosphorVideoCamera};
    case Card::lens: return ShowcaseCardIcon{kPhosphorFontFamily, 0xE10E};
    case Card::look:
    case Card::backdrop:
    case Card::color: return ShowcaseCardIcon{kPhosphorFontFamily, 0xE6C8};
    case Card::keyLight: return ShowcaseCardIcon{kPhosphorFontFamily, 0xE2DC};
    case Card::podium: return ShowcaseCardIcon{kPhosphorFontFamily, 0xE1D6};
    case Card::device: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontDevice};
    case Card::pose: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontPose};
    case Card::blurRegion: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontBlurRegion};
    case Card::icon: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontContent};
    case Card::rimLight:
    case Card::fillLight: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontSpotLight};
    case Card::environment: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontScene};
    case Card::props: return ShowcaseCardIcon{kKestruneFontFamily, glyphs::kKestruneFontObjects};
    case Card::app:
    case Card::screen:
    case Card::outerScreen: break;
  }
  return std::nullopt;
}

// The lane named device belongs to the pose card; the device card itself has no lane.
std::optional<ShowcaseTrackId> showcaseInspectorCardTrack(ShowcaseInspectorCard card) {
  switch (card) {
    case Card::camera: return ShowcaseTrackId::camera;
    case Card::lens: return ShowcaseTrackId::lens;
    case Card::blurRegion: return ShowcaseTrackId::blur;
    case Card::pose: return ShowcaseTrackId::device;
    case Card::icon: return ShowcaseTrackId::icon;
    case Card::backdrop: return ShowcaseTrackId::backdrop;
    default: return std::nullopt;
  }
}

// Expects the cards of a single tab, because orders repeat between tabs. Takes the list by value
// and sorts that copy. Key light (4), objects (1) and environment (0) come out as environment,
// objects, heading, key light. An empty list stays empty, and a list without advanced cards gets
// no heading.
std::vector<ShowcaseTabEntry> showcaseWithAdvancedHeading(std::vector<ShowcaseInspectorCard> cards) {
  std::stable_sort(cards.begin(), cards.end(), [](Card a, Card b) {
    return showcaseSimplePlacement(a).order < showcaseSimplePlacement(b).order;
  });
  std::vector<ShowcaseTabEntry> out;
  bool headed = false;
  for (Card card : cards) {
    if (!headed && showcaseSimplePlacement(card).advanced) {
      // An entry without a card stands for the heading; headed keeps it to one per tab.
      out.push_back({std::nullopt});
      headed = true;
    }
    out.push_back({card});
  }
  return out;
}

std::string showcaseEntryLabel(const ShowcaseCatalogEntry& entry) {
  const std::string code = LocalizationService::languageCode();
  // Only an exact match of the language code counts. A label found here is returned as stored,
  // without going through localized().
  if (auto it = entry.labels.find(code); it != entry.labels.end()) return it->second;
  return localized(entry.label);
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr int kInset = 12;  // in line with the cards' edges
}  // namespace

// The watcher's callback only repaints, since colours do not affect the measured size.
ShowcaseAdvancedHeading::ShowcaseAdvancedHeading(QWidget* parent)
    : QWidget(parent), watcher_([this] { update(); }) {
  setObjectName("showcase-advanced-heading");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The height is measured once, here, and stays fixed from then on.
  setFixedHeight(sizeHint().height());
}

// Hides QWidget::font(), so that sizeHint() and paintEvent() share this font and a font set on the
// widget has no effect on either.
QFont ShowcaseAdvancedHeading::font() const {
  QFont f = uiFont(11.5, 600);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
  return f;
}

QString ShowcaseAdvancedHeading::text() const { return QString::fromStdString(localized("Advanced")); }

QSize ShowcaseAdvancedHeading::sizeHint() const {
  const QFontMetricsF m(font(), this);
  // Room for the text, an inset on both sides and the gap before the divider. A text 60.2 px wide
  // and 14.3 px high gives 61 + 24 + 8 = 93 by 15 + 12 = 27.
  return QSize(int(std::ceil(m.horizontalAdvance(text()))) + 2 * kInset + 8, int(std::ceil(m.height())) + 12);
}

void ShowcaseAdvancedHeading::paintEvent(QPaintEvent*) {
  const KestrunePalette& p = watcher_.palette();
  QPainter painter(this);
  const QFont f = font();
  const QFontMetricsF m(f, this);
  painter.setFont(f);
  painter.setPen(toQColor(p.textMuted));
  // Rounded up as in sizeHint(), so the box is not narrower than the text.
  const double textWidth = std::ceil(m.horizontalAdvance(text()));
  const QRectF textBox(kInset, 0, textWidth, height());
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
  const double x = textBox.right() + 8;
  const double right = width() - kInset;
  // The divider takes what is left and is skipped when nothing is. For a 61 px text it starts at
  // 12 + 61 + 8 = 81: a 200 px wide heading draws it up to 188, while one at its 93 px hint ends
  // at 81 and draws none.
  if (x < right) {
    // The floor puts the line on a whole pixel row: a height of 27 gives 13, not 13.5.
    painter.fillRect(QRectF(x, std::floor(height() / 2.0), right - x, 1),
                     toQColor(KestruneDesignTokens::dividerColorOf(p)));
  }
}

}  // namespace kestrune
