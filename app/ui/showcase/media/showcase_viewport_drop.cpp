/*
 * Turns files dropped on the showcase viewport into screen media, an app icon or an opened
 * project. The drop well hands its paths to a detached coroutine, which asks a planning function
 * what goes where, checks the files, notes them as recent and commits one edit. Since that
 * coroutine runs on after the drop event, it holds its widget weakly and tests it after its waits.
 * The well's extension filter and the plan draw on the same extension functions and must stay in
 * step. During a hover an overlay is raised above the viewport.
 */
#include "app/ui/showcase/media/showcase_viewport_drop.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_recent_media.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/showcase/media/showcase_screen_commit.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/async/detach.h"
#include "toolkit/widgets/decoration.h"

namespace kestrune {

namespace {

constexpr const char* kProjectExtension = "vellicor";
constexpr const char* kLaptopDeviceId = "macbook_pro";
constexpr const char* kRefusedNotice = "Drop a picture or a video to put it on the screen.";

bool isVideoExtension(const std::string& extension) {
  const std::vector<std::string>& videos = showcaseScreenVideoExtensions();
  return std::find(videos.begin(), videos.end(), extension) != videos.end();
}

void showRefusedNotice() { showKestruneNotice(localized(kRefusedNotice), {.kind = NoticeKind::warning}); }

}  // namespace

// ---- plan ----

ShowcaseTimeline ShowcaseViewportDropPlan::apply(const ShowcaseTimeline& timeline) const {
  ShowcaseTimeline out = timeline;
  // Each assignment works on the result of the one before, so two files for two slots end up in
  // one timeline and one undo step.
  for (const ShowcaseViewportDropAssignment& a : assignments) out = showcaseWithScreenMedia(out, a.kind, a.path, a.slot);
  return out;
}

// One shared instance, built on first use, with no project path and no assignments.
const ShowcaseViewportDropPlan& ShowcaseViewportDropPlan::empty() {
  static const ShowcaseViewportDropPlan plan;
  return plan;
}

// Lists pictures first, then videos if they can be played here, then the project extension. The
// search in `add` keeps that order while dropping an extension that occurs twice.
std::vector<std::string> showcaseViewportDropExtensions() {
  std::vector<std::string> out;
  const auto add = [&](const std::string& e) {
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  };
  for (const std::string& e : showcaseScreenPictureExtensions()) add(e);
  if (showcaseCanPlayScreenVideo()) {
    for (const std::string& e : showcaseScreenVideoExtensions()) add(e);
  }
  add(kProjectExtension);
  return out;
}

// Decides from the paths and two flags alone and touches no state. A project wins over everything;
// otherwise usable files keep their drop order, and that order decides which screen each one gets.
ShowcaseViewportDropPlan planShowcaseViewportDrop(const std::vector<std::string>& paths, bool unfolded,
                                                  bool hasCoverScreen) {
  for (const std::string& path : paths) {
    // The whole list is searched before any media is considered, so a.png dropped with b.vellicor
    // opens the project and leaves the picture out.
    if (showcaseExtensionOf(path) == kProjectExtension) return ShowcaseViewportDropPlan{path, {}, false};
  }
  const bool videos = showcaseCanPlayScreenVideo();
  const std::set<std::string> pictures = showcaseScreenPictureExtensions();
  std::vector<std::pair<ShowcaseScreenKind, std::string>> items;
  for (const std::string& path : paths) {
    const std::string extension = showcaseExtensionOf(path);
    if (isVideoExtension(extension)) {
      // A video that cannot be played here is skipped without a word. If nothing else was dropped,
      // the plan stays empty and the drop is refused.
      if (videos) items.emplace_back(ShowcaseScreenKind::video, path);
    } else if (!extension.empty() && pictures.count(extension)) {
      items.emplace_back(ShowcaseScreenKind::picture, path);
    }
  }
  if (items.empty()) return ShowcaseViewportDropPlan::empty();
  ShowcaseViewportDropPlan plan;
  // Only one screen gets a file here, either because the device has just one or because just one
  // usable file came.
  if (!hasCoverScreen || items.size() == 1) {
    // A single file goes to the screen in view: the outer one while a device with a cover screen
    // is folded, the main one in all other cases.
    const ShowcaseScreenSlot slot = hasCoverScreen && !unfolded ? ShowcaseScreenSlot::outer : ShowcaseScreenSlot::main;
    plan.assignments.push_back({items[0].first, items[0].second, slot});
    // Can be true only without a cover screen, as a device with one gets here with a single item.
    plan.truncated = items.size() > 1;
    return plan;
  }
  // With two screens and several files the fold no longer matters: the first goes outside, the
  // second inside. Of a.png, b.mp4 and c.png, the third is left out and `truncated` is set.
  plan.assignments.push_back({items[0].first, items[0].second, ShowcaseScreenSlot::outer});
  plan.assignments.push_back({items[1].first, items[1].second, ShowcaseScreenSlot::main});
  plan.truncated = items.size() > 2;
  return plan;
}

// ---- carrying it out ----

QCoro::Task<void> applyShowcaseViewportDrop(toolkit::ProviderContainer& state, const QWidget* context,
                                            std::vector<std::string> paths) {
  // Held weakly because the file checks and the size read below suspend, and the widget may be
  // destroyed meanwhile.
  const QPointer<QWidget> view(const_cast<QWidget*>(context));
  const std::optional<ShowcaseTimeline> timeline = state.read(showcaseTimelineProvider);
  const std::int64_t playheadMs = state.read(showcaseWorkspaceProvider).playheadMs;
  const bool hasCover = state.read(showcaseHasCoverScreenProvider);
  // From 90 degrees up the device counts as unfolded at the playhead: 89 gives the outer screen,
  // 90 the main one. Without a timeline it also counts as unfolded.
  const bool unfolded =
      !timeline ||
      std::clamp(ShowcaseFoldKey::sample(timeline->fold, static_cast<double>(playheadMs)).angleDeg(), 0.0, 180.0) >=
          90;
  const ShowcaseViewportDropPlan plan = planShowcaseViewportDrop(paths, unfolded, hasCover);

  // A project plan has no assignments, so it has to leave before the code below works with them.
  if (plan.projectPath) {
    ShowcaseProjectDrop::open(*plan.projectPath);
    co_return;
  }
  if (plan.refused()) {
    showRefusedNotice();
    co_return;
  }

  // A file that cannot be shown changes nothing: no step, no recent file.
  for (const ShowcaseViewportDropAssignment& a : plan.assignments) {
    // Checked one after the other, and the first failure ends the drop. So at most one warning
    // appears, and a good first file is not committed when the second is bad.
    QCoro::Task<bool> checking = showcaseScreenMediaUsable(state, a.kind, a.path);
    const bool usable = co_await std::move(checking);
    if (!usable) co_return;
  }
  if (!view) co_return;

  // Only a lone picture can be taken for an app icon; two files are plainly meant for two screens.
  // On the laptop device the test is skipped and the picture goes on the screen.
  if (plan.assignments.size() == 1 && plan.assignments[0].kind == ShowcaseScreenKind::picture &&
      (!timeline || timeline->settings.deviceId != kLaptopDeviceId)) {
    const std::string path = plan.assignments[0].path;
    const ShowcaseImageSizeRead readSize = state.read(showcaseImageSizeReadProvider);
    QCoro::Task<std::optional<ShowcasePictureSize>> reading = readSize(path);
    const std::optional<ShowcasePictureSize> size = co_await std::move(reading);
    if (!view) co_return;
    // An unreadable size is not an error here: the picture just goes on to the screen like any
    // other.
    if (size && showcaseLooksLikeAppIcon(size->width, size->height)) {
      state.notifier(showcaseRecentMediaProvider).add(ShowcaseRecentKind::icon, path);
      commitShowcaseEdit(
          state, view.data(), [&](const ShowcaseTimeline& t) { return showcaseWithAppIconMedia(t, path); },
          localized("Your icon"));
      // Ends here so that the same picture is not put on the screen and listed as recent screen
      // media as well.
      co_return;
    }
  }

  // The backdrop may follow the first picture, wherever it was assigned: for a video outside and a
  // picture inside it is the inner one. With videos only it stays empty and the backdrop is left
  // alone.
  std::optional<std::string> firstPicture;
  for (const ShowcaseViewportDropAssignment& a : plan.assignments) {
    state.notifier(showcaseRecentMediaProvider).add(ShowcaseRecentKind::screen, a.path);
    if (!firstPicture && a.kind == ShowcaseScreenKind::picture) firstPicture = a.path;
  }
  // The plan is applied inside the edit, so it works on the timeline current at the commit and not
  // on the one read at the top.
  QCoro::Task<void> committing = commitShowcaseScreenMedia(
      state, view.data(), [plan](const ShowcaseTimeline& t) { return plan.apply(t); }, firstPicture);
  co_await std::move(committing);

  if (plan.truncated) {
    // Read again rather than reusing `hasCover`, since the device may have changed during the
    // waits; this affects only the wording.
    const bool twoScreens = state.read(showcaseHasCoverScreenProvider);
    showKestruneNotice(twoScreens ? localized("This device has two screens - the first two files were used.")
                                  : localized("One screen on this device - the first file was used."),
                       {.kind = NoticeKind::info});
  }
}

// ---- project drops ----

std::function<void(const std::string&)> ShowcaseProjectDrop::handler;

// Returns whether a handler was there to take the path. The call goes through a copy, because
// assigning to `handler` during the call would destroy the function that is still running.
bool ShowcaseProjectDrop::open(const std::string& path) {
  if (!handler) return false;
  const auto h = handler;  // the handler may replace itself
  h(path);
  return true;
}

// ---- hover overlay ----

namespace {

// Used for the outline, the dimmed area and the centring of the card, so the three stay aligned.
constexpr double kOverlayInset = 12;
constexpr double kOverlayRadius = 12;
constexpr double kGlyphSize = 18;
constexpr double kGlyphGap = 10;
constexpr double kTextSize = 13;
constexpr double kCardPadX = 18;
constexpr double kCardPadY = 12;

QString overlayText() { return QString::fromStdString(localized("Drop to put it on the screen")); }

}  // namespace

ShowcaseViewportDropOverlay::ShowcaseViewportDropOverlay(const KestrunePalette& palette, QWidget* parent)
    : QWidget(parent), palette_(palette) {
  setObjectName("showcase-viewport-drop-overlay");
  // The overlay covers the whole viewport, so mouse events have to pass through to what lies
  // beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  outline_ = new ShowcaseDashedOutline(palette_.accent.toArgb(), kOverlayRadius, 2, this);
}

void ShowcaseViewportDropOverlay::setPalette(const KestrunePalette& palette) {
  // An equal palette needs no repaint.
  if (palette == palette_) return;
  palette_ = palette;
  // The cast holds because the constructor makes `outline_` a ShowcaseDashedOutline. The outline
  // keeps its own colour and has to be told separately; update() repaints the rest.
  static_cast<ShowcaseDashedOutline*>(outline_)->setColor(palette_.accent.toArgb());
  update();
}

void ShowcaseViewportDropOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  outline_->setGeometry(QRectF(rect()).adjusted(kOverlayInset, kOverlayInset, -kOverlayInset, -kOverlayInset).toRect());
}

// Measures glyph and text with the same fonts that paintEvent draws with; a size changed in one
// place only would make the text miss its card. For a glyph 18 wide and a text 200 wide, the
// content is 18 + 10 + 200 = 228 and the card 228 + 36 = 264.
QRectF ShowcaseViewportDropOverlay::cardRect() const {
  const QFontMetricsF glyph(kitFont(kKestruneFontFamily, kGlyphSize));
  const QFontMetricsF text(uiFont(kTextSize, 600));
  const double glyphWidth = glyph.horizontalAdvance(glyphText(glyphs::kKestruneFontContent));
  const double contentWidth = glyphWidth + kGlyphGap + text.horizontalAdvance(overlayText());
  const double contentHeight = std::max(glyph.height(), text.height());
  const QSizeF size(contentWidth + 2 * kCardPadX, contentHeight + 2 * kCardPadY);
  const QRectF area = QRectF(rect()).adjusted(kOverlayInset, kOverlayInset, -kOverlayInset, -kOverlayInset);
  return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// Paints from back to front: the dimmed area, the card, then glyph and text. The dashed outline is
// a child widget and draws itself.
void ShowcaseViewportDropOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(kOverlayInset, kOverlayInset, -kOverlayInset, -kOverlayInset);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(palette_.background.withAlpha(0.55)));
  painter.drawRoundedRect(area, kOverlayRadius, kOverlayRadius);

  const QRectF card = cardRect();
  toolkit::paintBoxDecoration(painter, card, KestruneDesignTokens::cardDecorationOf(palette_));
  const QFont glyphFont = kitFont(kKestruneFontFamily, kGlyphSize);
  const QFont textFont = uiFont(kTextSize, 600);
  const QString glyph = glyphText(glyphs::kKestruneFontContent);
  const double glyphWidth = QFontMetricsF(glyphFont).horizontalAdvance(glyph);
  // Takes off the padding that cardRect added, which leaves exactly the measured content area.
  const QRectF content = card.adjusted(kCardPadX, kCardPadY, -kCardPadX, -kCardPadY);
  painter.setFont(glyphFont);
  painter.setPen(toQColor(palette_.accent));
  painter.drawText(QRectF(content.left(), content.top(), glyphWidth, content.height()), Qt::AlignCenter, glyph);
  painter.setFont(textFont);
  painter.setPen(toQColor(palette_.textPrimary));
  painter.drawText(content.adjusted(glyphWidth + kGlyphGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, overlayText());
}

// ---- the viewport's drop area ----

namespace {

// The well's face: the viewport with the overlay over it, both filling it.
class DropStack : public QWidget {
 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // children() also lists objects that are not widgets, hence the cast. The hidden overlay is
    // resized too, so it already fits when a hover shows it.
    for (QObject* o : children()) {
      if (auto* w = qobject_cast<QWidget*>(o)) w->setGeometry(rect());
    }
  }
};

}  // namespace

ShowcaseViewportDrop::ShowcaseViewportDrop(QWidget* child, toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(&container), child_(child) {
  setObjectName("showcase-viewport-drop");
  stack_ = new DropStack;
  // The child may be null; otherwise the stack becomes its parent and, by Qt's rules, its owner.
  if (child_) child_->setParent(stack_);
  overlay_ = new ShowcaseViewportDropOverlay(container.read(kestrunePaletteProvider), stack_);
  // A widget hidden explicitly stays hidden when its parent is shown, so the overlay waits for the
  // first hover.
  overlay_->hide();

  ShowcaseFileDropWellOptions options;
  options.extensions = acceptedExtensions();
  options.onFiles = [this](std::vector<std::string> paths) {
    // Passing `this` as the context lets the detached task notice when the drop area is gone. The
    // container is used by reference throughout, so it must outlive the task.
    toolkit::detach(applyShowcaseViewportDrop(*container_, this, std::move(paths)), "viewport drop");
  };
  options.onRejected = [] { showRefusedNotice(); };
  well_ = new ShowcaseFileDropWell(std::move(options), stack_, this);
  well_->onHoverChanged = [this](bool on) {
    overlay_->setVisible(on);
    // Raised on each hover so that it lies above the viewport whatever the stacking order has
    // become.
    if (on) overlay_->raise();
  };
  // The overlay got the current palette when it was built; this passes on later changes. The
  // subscription is kept in a member because its callback captures `this`.
  subscriptions_.push_back(container.listen(kestrunePaletteProvider,
                                            [this](const KestrunePalette& p) { overlay_->setPalette(p); }));
}

ShowcaseViewportDrop::~ShowcaseViewportDrop() = default;

std::set<std::string> ShowcaseViewportDrop::acceptedExtensions() {
  const std::vector<std::string> accepted = showcaseViewportDropExtensions();
  return std::set<std::string>(accepted.begin(), accepted.end());
}

void ShowcaseViewportDrop::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The list depends on whether videos can be played at the moment of asking, so it is worked out
  // anew on each show instead of staying as the constructor found it.
  well_->setExtensions(acceptedExtensions());
}

void ShowcaseViewportDrop::setDropEnabled(bool enabled) { well_->setDropEnabled(enabled); }
bool ShowcaseViewportDrop::dropEnabled() const { return well_->dropEnabled(); }

void ShowcaseViewportDrop::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the well, so it has to be fitted by hand; its new size in turn reaches the
  // stack and the overlay.
  well_->setGeometry(rect());
}

}  // namespace kestrune
