/*
 * Shows short messages as a stack of animated cards over the window, newest first. A process-wide
 * controller owns the list of notices and their countdowns and tells its listeners about each
 * change to the list. A host widget answers by comparing that list with the slots in its column:
 * kept notices are updated, removed ones start to fade, new ones get a slot. Each slot animates
 * one card, and every animation step lays out the column again and moves the shadow layer with it.
 * Clicks on a card go back to the controller by notice id, so cards never change the list
 * themselves.
 */
#include "app/ui/widgets/kestrune_notice.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/core/error_reporting.h"
#include "toolkit/widgets/backdrop.h"
#include "toolkit/widgets/curves.h"
#include "toolkit/widgets/overlay_host.h"
#include "toolkit/widgets/post_frame.h"

namespace kestrune {

// ---- controller ----

KestruneNoticeController& KestruneNoticeController::instance() {
  static KestruneNoticeController* c = new KestruneNoticeController();  // lives for the process
  return *c;
}

// An action gives the user something to decide, so it outranks the kind: an info notice gets 5 s,
// but 10 s once it carries an action.
NoticeDuration KestruneNoticeController::defaultDuration(NoticeKind kind, bool hasAction) {
  using std::chrono::seconds;
  if (hasAction) return seconds(10);
  switch (kind) {
    case NoticeKind::info:
    case NoticeKind::success: return seconds(5);
    case NoticeKind::warning: return seconds(7);
    case NoticeKind::error: return seconds(10);
  }
  // Reached only by a value outside the enumerators, as the switch returns for every named kind.
  return seconds(5);
}

// Adds a notice at the front, or brings a repeat back to the front with a fresh countdown and the
// newly passed action. Countdown and list entry are always written together, because onTick takes
// a missing countdown as zero.
NoticeHandle KestruneNoticeController::show(const std::string& text, std::optional<NoticeAction> action,
                                            std::optional<NoticeDuration> duration, NoticeKind kind) {
  const NoticeDuration full = duration.value_or(defaultDuration(kind, action.has_value()));
  // A repeat of the same text and kind keeps its id (and its card).
  int id = -1;
  auto repeat = std::find_if(notices_.begin(), notices_.end(),
                             [&](const KestruneNotice& n) { return n.text == text && n.kind == kind; });
  if (repeat != notices_.end()) {
    // Copy the id before erasing: the iterator is invalid afterwards.
    id = repeat->id;
    notices_.erase(repeat);
  } else {
    id = nextId_++;
  }
  notices_.insert(notices_.begin(), KestruneNotice{id, text, kind, std::move(action)});
  remaining_[id] = full;
  // The back holds the notice shown longest ago, so that one makes room. Its countdown goes with
  // it, or remaining() would still answer for a notice that is gone.
  while (notices_.size() > kMaxNotices) {
    remaining_.erase(notices_.back().id);
    notices_.pop_back();
  }
  // Starting the timer leaves a running one alone, so the tick phase is shared: a notice shown 60
  // ms into a tick loses its first 100 ms about 40 ms later.
  startTimerIfNeeded();
  notify();
  return NoticeHandle{id};
}

// Closing an id that is no longer listed is harmless: nothing shrinks, so the method returns
// before notifying anyone.
void KestruneNoticeController::close(int id) {
  const auto before = notices_.size();
  notices_.erase(std::remove_if(notices_.begin(), notices_.end(), [&](const KestruneNotice& n) { return n.id == id; }),
                 notices_.end());
  remaining_.erase(id);
  if (notices_.size() == before) return;
  cancelTimerWhenIdle();
  notify();
}

void KestruneNoticeController::runAction(int id) {
  auto it = std::find_if(notices_.begin(), notices_.end(), [&](const KestruneNotice& n) { return n.id == id; });
  if (it == notices_.end() || !it->action) return;
  // Take a copy, since close() destroys the notice that holds this function.
  const std::function<void()> callback = it->action->onPressed;
  // Closing comes first, so the callback already sees the list without this notice and may show
  // another. It also means a second press during the fade finds no notice and does nothing.
  close(id);
  if (!callback) return;
  try {
    callback();
  } catch (...) {
    toolkit::reportError(std::current_exception(), "running a notice action");
  }
}

bool KestruneNoticeController::isShown(int id) const {
  return std::any_of(notices_.begin(), notices_.end(), [&](const KestruneNotice& n) { return n.id == id; });
}

// Gives nullopt once the notice is closed, expired or pushed out, so a caller can tell that from a
// countdown near zero.
std::optional<NoticeDuration> KestruneNoticeController::remaining(int id) const {
  auto it = remaining_.find(id);
  if (it == remaining_.end()) return std::nullopt;
  return it->second;
}

int KestruneNoticeController::addListener(std::function<void()> listener) {
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void KestruneNoticeController::removeListener(int id) { listeners_.erase(id); }

// Listeners may add or remove listeners while being called. The ids are therefore collected first
// and each is looked up again before its turn: one removed meanwhile is skipped, one added
// meanwhile waits for the next change.
void KestruneNoticeController::notify() {
  std::vector<int> ids;
  for (const auto& [id, l] : listeners_) ids.push_back(id);
  for (int id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    // The copy keeps the function alive even if the listener removes itself during the call.
    auto l = it->second;
    l();
  }
}

// Countdowns run only while at least one host exists. Notices shown before that keep their full
// time until the first host attaches.
void KestruneNoticeController::attachHost() {
  ++hosts_;
  startTimerIfNeeded();
}

void KestruneNoticeController::detachHost() {
  hosts_ = std::max(0, hosts_ - 1);
  // Remaining times stay stored, so a host attached later continues from where they stopped.
  if (hosts_ == 0) timer_.stop();
}

// Callers need not check anything first: without a host, without notices or with a timer already
// running this does nothing.
void KestruneNoticeController::startTimerIfNeeded() {
  if (hosts_ > 0 && !notices_.empty() && !timer_.isActive()) timer_.start(kTick, [this] { onTick(); });
}

void KestruneNoticeController::cancelTimerWhenIdle() {
  if (notices_.empty()) timer_.stop();
}

// Takes one tick off each notice and removes those that ran out, with a single notification for
// all of them. A 5 s notice thus lasts 50 unpaused ticks.
void KestruneNoticeController::onTick() {
  // Pausing leaves the timer running and only skips the subtraction, so no time has to be caught
  // up on resuming.
  if (paused_) return;
  // Ticks are counted, not measured: each takes exactly 100 ms off.
  std::vector<int> expired;
  for (const auto& n : notices_) {
    NoticeDuration left = remaining_.count(n.id) ? remaining_[n.id] : NoticeDuration(0);
    left -= std::chrono::duration_cast<NoticeDuration>(kTick);
    remaining_[n.id] = left;
    if (left <= NoticeDuration(0)) expired.push_back(n.id);
  }
  if (expired.empty()) return;
  for (int id : expired) {
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(), [&](const KestruneNotice& n) { return n.id == id; }),
                   notices_.end());
    remaining_.erase(id);
  }
  cancelTimerWhenIdle();
  notify();
}

// Clears the notices without notifying, and keeps hosts and listeners registered. Ids start at 0
// again, so a slot still fading out can share its id with a later notice.
void KestruneNoticeController::resetForTesting() {
  notices_.clear();
  remaining_.clear();
  timer_.stop();
  paused_ = false;
  nextId_ = 0;
}

NoticeHandle showKestruneNotice(const std::string& text, NoticeOptions options) {
  return KestruneNoticeController::instance().show(text, std::move(options.action), options.duration, options.kind);
}

// ---- card ----

namespace {

// The colour is a pointer to a palette member, not a colour value, so the card resolves it against
// the current palette at each paint.
struct KindLook {
  Color KestrunePalette::*color;
  char32_t icon;
};

KindLook kindLook(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::info: return {&KestrunePalette::blue, glyphs::kPhosphorInfo};
    case NoticeKind::success: return {&KestrunePalette::green, glyphs::kPhosphorCheckCircle};
    case NoticeKind::warning: return {&KestrunePalette::yellow, glyphs::kPhosphorWarning};
    case NoticeKind::error: return {&KestrunePalette::red, glyphs::kPhosphorWarningCircle};
  }
  return {&KestrunePalette::blue, glyphs::kPhosphorInfo};
}

constexpr double kPadX = 14, kPadY = 12, kBadge = 28, kBadgeGap = 12, kActionGap = 8, kCloseGap = 4, kClose = 24;
constexpr double kSlotGap = 8;

// The action button: a hit target whose look the card draws (so it fades with the card).
class NoticeTextButton : public KestrunePressable {
 public:
  NoticeTextButton(std::string label, QWidget* parent) : KestrunePressable(parent), label_(std::move(label)) {
    setAccessibleName(QString::fromStdString(label_));
    refreshLook(false);
  }
  QSize sizeHint() const override {
    // 20 px of the width are horizontal padding. The height is 13 * 1.2 + 12 = 27.6, rounded up to
    // 28, which matches the badge.
    return QSize(int(std::ceil(QFontMetricsF(uiFont(13, 600)).horizontalAdvance(QString::fromStdString(label_)) + 20)),
                 int(std::ceil(13 * 1.2 + 12)));
  }
  const std::string& label() const { return label_; }

 protected:
  ControlLook targetLook() const override {
    ControlLook look;
    look.surface.color = toQColor(KestruneLightFx::accentFillOf(kitPalette(), effectiveHovered(), effectivePressed()));
    look.surface.radius = 8;
    look.content = Qt::white;
    return look;
  }
  // Left empty on purpose: NoticeCard paints this button from currentLook(), under the card's own
  // opacity.
  void paintEvent(QPaintEvent*) override {}

 private:
  std::string label_;
};

class NoticeCloseButton : public QWidget {
 public:
  explicit NoticeCloseButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(int(kClose), int(kClose));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(localized("Close")));
  }
  std::function<void()> onTap;

 protected:
  // Accepting the press makes this widget the one that receives the release; an ignored press
  // would travel on to the card.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the button cancels the click, as with ordinary buttons.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
  }
};

}  // namespace

// Draws one notice and places its two buttons. Badge, text, action and close glyph are all painted
// here, so a single opacity fades the whole card; the child widgets serve as hit targets.
class NoticeCard : public QWidget {
 public:
  NoticeCard(const KestruneNotice& notice, QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
    // Makes Qt send hover moves for the card even with no button pressed; the host's event filter
    // relies on such events to pause the countdowns.
    setAttribute(Qt::WA_Hover);
    close_ = new NoticeCloseButton(this);
    setNotice(notice);
  }

  // Also runs for cards already on screen, on every sync, so it has to cope with an action that
  // appears, changes or goes away.
  void setNotice(const KestruneNotice& notice) {
    notice_ = notice;
    setObjectName(QString::fromStdString(KestruneNoticeHost::cardKey(notice.id)));
    // What a screen reader says of the card: its message.
    setAccessibleName(QString::fromStdString(notice.text));
    const std::string label = notice.action ? notice.action->label : std::string();
    if (!notice.action) {
      delete action_;
      action_ = nullptr;
    } else if (!action_ || action_->label() != label) {
      delete action_;
      action_ = new NoticeTextButton(label, this);
      action_->show();
    }
    // The handlers capture the id and not the card, and the controller looks the notice up when
    // they run.
    const int id = notice.id;
    if (action_) action_->setOnPressed([id] { KestruneNoticeController::instance().runAction(id); });
    close_->onTap = [id] { KestruneNoticeController::instance().close(id); };
    relayout();
    update();
  }

  const KestruneNotice& notice() const { return notice_; }
  bool hovered() const { return hovered_; }
  QWidget* actionButton() const { return action_; }
  QWidget* closeButton() const { return close_; }
  void setOpacity(double o) {
    opacity_ = o;
    update();
  }
  // The card's height at the width it has.
  double naturalHeight() const {
    // The tallest part sets the row. One line of text beside the 28 px badge gives 28 + 2 * 12 =
    // 52 px, and wrapped text makes the card grow.
    const double row = std::max({kBadge, textHeight(), action_ ? double(action_->sizeHint().height()) : 0.0, kClose});
    return row + 2 * kPadY;
  }
  // Controls only whether the glyph is painted. A card with an action shows it permanently, others
  // while hovered.
  bool closeVisible() const { return hovered_ || notice_.action.has_value(); }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }

  void paintEvent(QPaintEvent*) override {
    toolkit::PaintScope scope;
    const auto& p = watcher_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, 14, 14);
    toolkit::paintBackdropBlur(painter, this, rect(), clip, 20);
    toolkit::BoxDecoration frame;
    frame.color = toQColor(atAlpha(p.surface, 0.92));
    frame.border = toolkit::BorderSide{toQColor(atAlpha(p.textFaint, 0.5)), 1};
    frame.radius = 14;
    toolkit::paintBoxDecoration(painter, box, frame);

    const KindLook kind = kindLook(notice_.kind);
    const Color kindColor = p.*(kind.color);
    const QRectF badge(kPadX, (height() - kBadge) / 2, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(atAlpha(kindColor, 0.18)));
    painter.drawEllipse(badge);
    paintGlyph(painter, badge, kPhosphorFontFamily, kind.icon, 18, toQColor(kindColor));

    const QRectF text = textRect();
    // There is no paragraph when the buttons leave no width, and then the text is skipped.
    if (auto para = paragraph(text.width())) para->paint(painter, text.left(), (height() - para->height()) / 2);

    if (action_) {
      const ControlLook look = static_cast<NoticeTextButton*>(action_)->currentLook();
      const QRectF b(action_->geometry());
      toolkit::paintBoxDecoration(painter, b, look.surface);
      painter.setFont(uiFont(13, 600));
      painter.setPen(look.content);
      painter.drawText(b, Qt::AlignCenter, QString::fromStdString(notice_.action->label));
    }
    if (closeVisible()) {
      paintGlyph(painter, QRectF(close_->geometry()), kPhosphorFontFamily, glyphs::kPhosphorClose, 14,
                 toQColor(p.textMuted));
    }
  }

 private:
  // Both measuring and painting build their paragraph here, so the height reserved for a card
  // follows the same style and line limit as the text drawn in it.
  std::unique_ptr<toolkit::Paragraph> paragraph(double width) const {
    if (width <= 0) return nullptr;
    toolkit::ParagraphStyle ps;
    ps.maxLines = 3;
    ps.ellipsis = "\u2026";
    toolkit::TextStyle style;
    style.fontFamily = kUiFontFamily;
    style.fontSize = 13;
    style.fontWeight = 500;
    style.color = toQColor(watcher_.palette().textPrimary);
    auto para = buildBrandParagraph(notice_.text, style, ps);
    para->layout(width);
    return para;
  }
  double textHeight() const {
    auto para = paragraph(textRect().width());
    return para ? para->height() : 16;
  }
  // Must agree with relayout(). In a 480 px card the text starts at 14 + 28 + 12 = 54 and ends at
  // 480 - 14 - 24 - 4 = 438. A 70 px action moves that end to 360, while relayout() puts the
  // button at 368, 8 px further on.
  QRectF textRect() const {
    double right = width() - kPadX - kClose - kCloseGap;
    if (action_) right -= action_->sizeHint().width() + kActionGap;
    const double left = kPadX + kBadge + kBadgeGap;
    return QRectF(left, kPadY, std::max(0.0, right - left), height() - 2 * kPadY);
  }
  void relayout() {
    double x = width() - kPadX - kClose;
    close_->move(int(x), int((height() - kClose) / 2));
    if (action_) {
      const QSize s = action_->sizeHint();
      x -= kCloseGap + s.width();
      action_->setGeometry(int(x), int((height() - s.height()) / 2), s.width(), s.height());
    }
  }

  KestruneNotice notice_;
  NoticeTextButton* action_ = nullptr;
  NoticeCloseButton* close_ = nullptr;
  bool hovered_ = false;
  double opacity_ = 1;
  PaletteWatcher watcher_;
};

// ---- entries, column and shadows ----

class NoticeSlot : public QWidget {
 public:
  NoticeSlot(const KestruneNotice& notice, QWidget* parent, std::function<void(int)> gone)
      : QWidget(parent), id_(notice.id), gone_(std::move(gone)) {
    card_ = new NoticeCard(notice, this);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      if (configuring_) return;  // setting the range of a stopped animation reports a value
      controller_ = v.toDouble();
      changed();
    });
    QObject::connect(&anim_, &QVariantAnimation::finished, this, [this] {
      // The entry animation finishes here too, so only a completed exit may report the slot as
      // gone.
      if (reversing_ && controller_ <= 0 && leaving_) {
        if (toolkit::isPainting()) {
          // The guarded pointer covers a slot that is destroyed before the deferred call runs.
          QPointer<NoticeSlot> self(this);
          QTimer::singleShot(0, [self] {
            if (self) self->gone_(self->id_);
          });
        } else {
          gone_(id_);
        }
      }
    });
    forward();
  }

  int id() const { return id_; }
  NoticeCard* card() const { return card_; }
  bool leaving() const { return leaving_; }
  // controller_ is linear progress; the easing is applied here, with one curve for coming in and
  // another for going out.
  double t() const { return reversing_ ? toolkit::curves::easeInCubic().valueForProgress(controller_)
                                       : toolkit::curves::easeOutCubic().valueForProgress(controller_); }
  void setNotice(const KestruneNotice& n) { card_->setNotice(n); }
  // Repeated calls are harmless, which matters because every sync calls this again for slots that
  // are already fading.
  void setLeaving() {
    if (leaving_) return;
    leaving_ = true;
    // Presses on a fading card pass to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!reversing_ && !(anim_.state() != QAbstractAnimation::Running && controller_ <= 0)) reverse();
  }
  double slotHeight(double width) const {
    card_->resize(int(width), card_->height());
    return (card_->naturalHeight() + kSlotGap) * t();
  }
  // Lays the card out in a slot of `width` at `y`; the card rises 16 px while coming in.
  void place(double y, double width) {
    const double natural = card_->naturalHeight();
    const double tt = t();
    // Slot height, card offset and opacity share one progress value. For a 52 px card at 0.5 the
    // slot is (52 + 8) * 0.5 = 30 px high, the card sits at y = -8 and its opacity is 0.5.
    setGeometry(0, int(std::round(y)), int(width), int(std::ceil((natural + kSlotGap) * tt)));
    card_->setGeometry(0, int(std::round(-16 * (1 - tt))), int(width), int(std::round(natural)));
    card_->setOpacity(tt);
  }
  QRect cardRectInColumn() const {
    const QRect c = card_->geometry().translated(pos());
    // The card keeps its full height while its slot is still short, and Qt clips it to the slot,
    // so only the overlap counts as visible.
    return c.intersected(geometry());
  }
  // The default does nothing but must be callable: the constructor starts the animation before the
  // host can assign its own function.
  std::function<void()> changed = [] {};

 private:
  // Runs the controller value from where it is to `target`; the duration is the share of
  // the full duration that is left (280 ms forward, 200 ms in reverse).
  void runTo(double target, double fullMs) {
    const double from = controller_;
    configuring_ = true;
    anim_.stop();
    anim_.setStartValue(from);
    anim_.setEndValue(target);
    // Leaving at progress 0.4 takes 200 * 0.4 = 80 ms. The minimum of 1 ms covers a start that
    // already equals the target.
    anim_.setDuration(std::max(1, int(std::lround(fullMs * std::abs(target - from)))));
    // Clear the flag before starting, or the first real values would be ignored as well.
    configuring_ = false;
    anim_.start();
  }
  void forward() {
    reversing_ = false;
    runTo(1.0, 280);
  }
  void reverse() {
    reversing_ = true;
    runTo(0.0, 200);
  }

  int id_;
  std::function<void(int)> gone_;
  NoticeCard* card_;
  QVariantAnimation anim_;
  double controller_ = 0;
  bool reversing_ = false;
  bool leaving_ = false;
  bool configuring_ = false;
};

// Paints the shadows apart from the cards, since the column's mask cuts off anything drawn outside
// them.
class NoticeShadowLayer : public QWidget {
 public:
  NoticeShadowLayer() {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("kestrune-notice-shadows");
  }
  std::vector<std::pair<QRectF, double>> cards;  // in this widget's coordinates, with opacity

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (const auto& [r, o] : cards) {
      p.setOpacity(o);
      toolkit::paintBoxShadow(p, r, 14, toolkit::BoxShadow{QColor::fromRgba(0x40000000), {0, 8}, 24, 0});
    }
  }
};

class NoticeColumn : public QWidget {
 public:
  explicit NoticeColumn(KestruneNoticeHost* host) : host_(host) { setObjectName("kestrune-notice-column"); }
  std::vector<NoticeSlot*> slots_;
  KestruneNoticeHost* host_;

  // Stacks the slots from the top, then updates the mask and has the host position the column and
  // its shadows. It runs on each animation step of any slot.
  void relayout() {
    double y = 0;
    const double w = width();
    for (NoticeSlot* s : slots_) {
      s->place(y, w);
      // Adding the slot's whole-pixel height, not the computed fraction, keeps neighbouring slots
      // exactly edge to edge.
      y += s->height();
    }
    resize(width(), std::max(1, int(std::ceil(y))));
    QRegion mask;
    for (NoticeSlot* s : slots_) {
      if (!s->leaving()) mask += s->cardRectInColumn();
    }
    // Presses between and around the cards reach what lies beneath.
    setMask(mask.isEmpty() ? QRegion(0, 0, 1, 1) : mask);
    setVisible(!slots_.empty());
    host_->placeColumn();
  }
};

// ---- host ----

double KestruneNoticeHost::columnWidthFor(double w) {
  // Leaves 16 px on each side until the column reaches 480 px: a 300 px window gives 268, 450
  // gives 418 and 1000 gives 480.
  return std::min(std::max(w - 32, 0.0), std::clamp(w, 392.0, 512.0) - 32);
}

KestruneNoticeHost::KestruneNoticeHost(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  if (child_) child_->setParent(this);
  column_ = new NoticeColumn(this);
  shadows_ = new NoticeShadowLayer();
  column_->hide();
  shadows_->hide();
  auto& c = KestruneNoticeController::instance();
  // Column and shadows must exist before this point, because a notification leads straight to
  // sync(), which uses them.
  listener_ = c.addListener([this] { scheduleSync(); });
  c.attachHost();
  qApp->installEventFilter(this);
  // Picks up notices that were shown before this host existed.
  sync();
}

// The filter and the listener go first, so no event or notification can reach the column once it
// is deleted. Deleting the column deletes its slots as well, being its children.
KestruneNoticeHost::~KestruneNoticeHost() {
  qApp->removeEventFilter(this);
  auto& c = KestruneNoticeController::instance();
  c.removeListener(listener_);
  c.detachHost();
  delete column_;
  delete shadows_;
}

QWidget* KestruneNoticeHost::column() const { return column_; }

std::vector<int> KestruneNoticeHost::shownIds() const {
  std::vector<int> ids;
  for (auto* s : column_->slots_) ids.push_back(s->id());
  return ids;
}

void KestruneNoticeHost::scheduleSync() {
  if (!toolkit::isPainting()) {
    sync();
    return;
  }
  // Not while a frame is being painted: after it, if the host is still there.
  if (syncPending_) return;
  syncPending_ = true;
  // Passing this as context makes Qt drop the call if the host is destroyed first.
  QTimer::singleShot(0, this, [this] {
    syncPending_ = false;
    sync();
  });
}

// Brings the slots in line with the controller's list. It compares whole lists instead of tracking
// single changes, so it can be called at any time and as often as needed.
void KestruneNoticeHost::sync() {
  // Works on one snapshot, so the indices in position stay valid throughout.
  const auto notices = KestruneNoticeController::instance().notices();
  std::map<int, std::size_t> position;
  for (std::size_t i = 0; i < notices.size(); ++i) position[notices[i].id] = i;
  auto& entries = column_->slots_;
  for (NoticeSlot* s : entries) {
    auto it = position.find(s->id());
    if (it != position.end() && !s->leaving()) {
      s->setNotice(notices[it->second]);
    } else {
      s->setLeaving();
    }
  }
  std::vector<NoticeSlot*> fresh;
  for (const auto& n : notices) {
    // A fading slot does not count as showing the notice, even with the same id; such a notice
    // gets a fresh slot and fades in anew.
    const bool has = std::any_of(entries.begin(), entries.end(),
                                 [&](NoticeSlot* s) { return s->id() == n.id && !s->leaving(); });
    if (has) continue;
    auto* slot = new NoticeSlot(n, column_, [this](int id) { slotGone(id); });
    slot->changed = [this] { column_->relayout(); };
    slot->show();
    fresh.push_back(slot);
  }
  entries.insert(entries.begin(), fresh.begin(), fresh.end());
  std::stable_sort(entries.begin(), entries.end(), [&](NoticeSlot* a, NoticeSlot* b) {
    auto pa = position.find(a->id()), pb = position.find(b->id());
    if (a->leaving() || b->leaving() || pa == position.end() || pb == position.end()) return false;
    return pa->second < pb->second;
  });
  column_->relayout();
}

void KestruneNoticeHost::slotGone(int id) {
  auto& entries = column_->slots_;
  for (auto it = entries.begin(); it != entries.end();) {
    // Checking leaving() as well as the id spares a newer slot that shares the id. Deletion is
    // deferred because this can run inside a signal from the slot's own animation.
    if ((*it)->id() == id && (*it)->leaving()) {
      (*it)->hide();
      (*it)->deleteLater();
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  // The event filter ignores moves while the column is hidden, so it would not notice the pointer
  // leaving after the last card. Without resuming here the controller would stay paused for the
  // next notice.
  if (entries.empty()) {
    pointerInside_ = false;
    KestruneNoticeController::instance().resume();
  }
  column_->relayout();
}

void KestruneNoticeHost::placeColumn() {
  QWidget* win = window();
  auto& overlay = toolkit::OverlayHost::of(win);
  // Insertion waits until the first placement, since the overlay belongs to whichever window
  // contains the host at that time.
  if (!overlay.contains(column_)) {
    overlay.insert(shadows_, toolkit::OverlayHost::kTopBand);
    overlay.insert(column_, toolkit::OverlayHost::kTopBand);
  }
  double w = win->width() > 0 ? win->width() : width();
  if (w <= 0) w = 800;
  const double cw = columnWidthFor(w);
  // Centred, 12 px below the top: a 1000 px window gives a 480 px column at x = 260.
  const QRect g(int(std::round(w / 2 - cw / 2)), 12, int(std::round(cw)), column_->height());
  if (column_->geometry() != g) {
    column_->setGeometry(g);
  }
  column_->setVisible(!column_->slots_.empty());
  // Shadows reach 8 px down plus the blur around each card.
  const int m = 60;
  shadows_->setGeometry(g.adjusted(-m, -m, m, m));
  shadows_->cards.clear();
  for (NoticeSlot* s : column_->slots_) {
    const QRect r = s->card()->geometry().translated(s->pos()).intersected(s->geometry());
    // The layer's origin lies 60 px up and left of the column's, hence the shift: a card at (0, 0)
    // in the column has its shadow rectangle at (60, 60). The slot's progress serves as opacity,
    // so shadow and card fade together.
    if (!r.isEmpty()) shadows_->cards.push_back({QRectF(r).translated(m, m), s->t()});
  }
  shadows_->setVisible(column_->isVisible());
  shadows_->update();
}

void KestruneNoticeHost::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
  column_->relayout();
}

// The host may have been put into another window since it was built, so the column is placed again
// when shown.
void KestruneNoticeHost::showEvent(QShowEvent*) { column_->relayout(); }

bool KestruneNoticeHost::eventFilter(QObject*, QEvent* event) {
  // Hover over the whole column (gaps too) pauses the countdowns; the pointer still reaches
  // what lies beneath.
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) {
    if (!column_->isVisible()) return false;
    // Mouse and hover moves both derive from QSinglePointEvent in Qt 6, so one cast serves the two
    // types checked above.
    const QPoint at = static_cast<QSinglePointEvent*>(event)->globalPosition().toPoint();
    const bool inside = QRect(column_->mapToGlobal(QPoint(0, 0)), column_->size()).contains(at);
    // The filter sees moves for the whole application, but the controller is called only when the
    // pointer crosses the column's edge.
    if (inside != pointerInside_) {
      pointerInside_ = inside;
      auto& c = KestruneNoticeController::instance();
      if (inside) {
        c.pause();
      } else {
        c.resume();
      }
    }
  }
  // Always false, so the filter observes events without consuming them.
  return false;
}

}  // namespace kestrune
