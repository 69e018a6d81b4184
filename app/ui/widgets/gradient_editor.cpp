/*
 * Lets a user edit a gradient's type, geometry and stops through painted controls and numeric
 * fields that work on one owner-supplied value. A gesture builds a changed copy of the gradient or
 * its stop list and hands it to onChanged; the owner is expected to answer with setOptions, which
 * reaches rebuild and refreshes the child views. The editor itself holds the selected stop index
 * and the preset visibility, while the stop bar holds the state of the press in progress. Stops
 * may be unsorted, so indices refer to list order, and painting and interpolation sort a copy.
 */
#include "app/ui/widgets/gradient_editor.h"

#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/localization.h"
#include "app/ui/widgets/eyedropper_pick_button.h"
#include "app/ui/widgets/gradient_preset_palette.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/scrub_input.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

constexpr char32_t kTrashGlyph = 0xE4F6;
constexpr double kPanSlop = 2.0;

// A stable sort keeps stops at equal positions in list order, which decides which of the two
// colours wins at a shared position.
std::vector<GradientStop> sortedStops(std::vector<GradientStop> stops) {
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
  return stops;
}

Color lerpColor(const Color& a, const Color& b, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return Color{mix(a.a, b.a), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

QPainterPath gradientEditorRoundedBox(const QRectF& r, double radius) {
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  return p;
}

// A widget that paints itself and reports a click.
class PaintedTap : public QWidget {
 public:
  PaintedTap(QSize size, std::function<void(QPainter&, const QRect&)> paint, std::function<void(QPointF)> onTap,
             QWidget* parent)
      : QWidget(parent), paint_(std::move(paint)), onTap_(std::move(onTap)) {
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
  }
  void setPaint(std::function<void(QPainter&, const QRect&)> paint) {
    paint_ = std::move(paint);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (paint_) paint_(painter, rect());
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) down_ = true;
  }
  // down_ is cleared before the callback and for a release outside the widget too, so dragging off
  // cancels the tap. A missing onTap_ makes the widget display only.
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool was = down_;
    down_ = false;
    if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
      onTap_(e->position());
  }

 private:
  std::function<void(QPainter&, const QRect&)> paint_;
  std::function<void(QPointF)> onTap_;
  bool down_ = false;
};

// Shared setup for the whole-number fields. The value is in display units, so onChanged receives
// degrees or percent and the caller converts back.
ScrubInputOptions fieldOptions(const std::string& label, double value, double lo, double hi, const char* suffix,
                               std::function<void(double)> onChanged, std::function<void()> onEnd) {
  ScrubInputOptions o;
  o.label = localized(label);
  o.value = value;
  o.min = lo;
  o.max = hi;
  o.step = 1;
  o.decimals = 0;
  o.suffix = suffix;
  o.onChanged = std::move(onChanged);
  o.onChangeEnd = [onEnd = std::move(onEnd)](double) {
    if (onEnd) onEnd();
  };
  o.followValue = false;
  o.linearDrag = ScrubLinearDrag::automatic;
  o.showLabel = true;
  return o;
}

}  // namespace

// Works on a sorted copy, so the caller's order does not matter. Outside the outermost stops the
// end colour holds: with stops at 0.2 and 0.8, t = 0 gives the colour at 0.2.
Color interpolateStopColorAt(const std::vector<GradientStop>& stops, double t) {
  if (stops.empty()) return Color::fromArgb(0xFF000000);
  const std::vector<GradientStop> s = sortedStops(stops);
  if (t <= s.front().position) return s.front().color;
  if (t >= s.back().position) return s.back().color;
  // The first pair enclosing t wins. For positions 0, 0.5, 0.5, 1 and t = 0.5 that is the pair 0
  // to 0.5 at fraction 1, which yields the first of the two stops at 0.5.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const GradientStop& a = s[i];
    const GradientStop& b = s[i + 1];
    if (a.position <= t && t <= b.position) {
      if (a.position == b.position) return a.color;
      return lerpColor(a.color, b.color, (t - a.position) / (b.position - a.position));
    }
  }
  return s.back().color;
}

// ---------------------------------------------------------------------------------------------
// Stop bar

GradientStopBar::GradientStopBar(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] { update(); }) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Runs during a drag as well, when the owner answers a change. A drag whose index no longer exists
// is dropped, and dragUpdate and dragEnd then ignore the rest of the gesture.
void GradientStopBar::setOptions(Options options) {
  options_ = std::move(options);
  if (dragging_ && *dragging_ >= int(options_.stops.size())) dragging_.reset();
  update();
}

// The width never falls below 1, so dividing a pointer distance by it is defined even when the bar
// has no room.
QRectF GradientStopBar::stripRect() const {
  return QRectF(kInset, 0, std::max(1, width() - 2 * kInset), kStripHeight);
}

// The index must be valid, as it is not checked here. In a 212 px bar the strip is 200 px wide, so
// a stop at 0.5 gives x = 6 + 100 - 6 = 100 and a handle centred on 106.
QRectF GradientStopBar::handleRect(int index) const {
  const QRectF strip = stripRect();
  const double x = strip.left() + options_.stops[index].position * strip.width() - 6;
  return QRectF(x, 26, 12, 12);
}

std::optional<QRect> GradientStopBar::rectForKey(const QString& key) const {
  if (key == "stop-bar-strip") return stripRect().toRect();
  // The prefix is 12 characters long, hence mid(12). A suffix that is not a number, or is outside
  // the stop list, gives no rectangle.
  if (key.startsWith("stop-handle-")) {
    bool ok = false;
    const int i = key.mid(12).toInt(&ok);
    if (ok && i >= 0 && i < int(options_.stops.size())) return handleRect(i).toRect();
  }
  return std::nullopt;
}

std::optional<int> GradientStopBar::handleAt(QPointF p) const {
  // The last handle is drawn on top, so it is hit first.
  for (int i = int(options_.stops.size()) - 1; i >= 0; --i)
    if (handleRect(i).contains(p)) return i;
  return std::nullopt;
}

void GradientStopBar::paintEvent(QPaintEvent*) {
  const QRectF strip = stripRect();
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!options_.stops.empty()) {
    toolkit::Canvas canvas(image);
    // Left to right over the strip (a linear fill at angle pi runs from the left edge).
    const GradientFill preview(GradientType::linear, sortedStops(options_.stops), std::numbers::pi);
    const toolkit::Rect box = toolkit::Rect::fromLTWH(strip.left(), strip.top(), strip.width(), strip.height());
    toolkit::Paint paint;
    paint.shader = preview.toCanvasGradient(box);
    canvas.drawRRect(toolkit::RRect::fromRectXY(box, 8, 8), paint);
  }
  QPainter painter(this);
  painter.drawImage(0, 0, image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Handles follow list order, not sorted order, so that i matches selectedIndex and the index
  // handleAt returns.
  for (int i = 0; i < int(options_.stops.size()); ++i) {
    const QRectF r = handleRect(i);
    const bool selected = i == options_.selectedIndex;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 64));
    painter.drawEllipse(r.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    const double border = selected ? 2.5 : 1.5;
    painter.setBrush(toQColor(options_.stops[i].color));
    painter.setPen(QPen(selected ? toQColor(KestruneColors::accent()) : QColor(Qt::white), border));
    // The pen straddles the outline, so the ellipse shrinks by half the pen width; a 2.5 px rim
    // moves in 1.25 px and stays inside the 12 px handle.
    painter.drawEllipse(r.adjusted(border / 2, border / 2, -border / 2, -border / 2));
  }
}

// Nothing is reported on press: whether this is a drag, a handle tap or a strip tap is settled by
// later movement and the release.
void GradientStopBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  down_ = true;
  panning_ = false;
  pressAt_ = lastAt_ = e->position();
  pressedHandle_ = handleAt(e->position());
}

void GradientStopBar::mouseMoveEvent(QMouseEvent* e) {
  // A press that began off the handles never pans, so its release counts as a strip tap however
  // far it moved.
  if (!down_ || !pressedHandle_) return;
  const QPointF p = e->position();
  if (!panning_) {
    const QPointF d = p - pressAt_;
    if (std::hypot(d.x(), d.y()) <= kPanSlop) return;
    panning_ = true;
    dragStart(*pressedHandle_);
    // The pan's distance counts from the press.
    lastAt_ = pressAt_;
  }
  const QPointF delta = p - lastAt_;
  lastAt_ = p;
  dragUpdate(*pressedHandle_, delta);
}

void GradientStopBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !down_) return;
  down_ = false;
  const std::optional<int> handle = pressedHandle_;
  pressedHandle_.reset();
  if (panning_) {
    panning_ = false;
    if (handle) dragEnd(*handle);
    return;
  }
  if (handle) {
    if (options_.onSelect) options_.onSelect(*handle);
    return;
  }
  tapUp(e->position());
}

void GradientStopBar::dragStart(int index) {
  dragging_ = index;
  verticalDrag_ = 0;
  if (options_.onSelect) options_.onSelect(index);
}

// Each step adds to the position in options_, so the handle moves on only if the owner passes the
// changed stops back between moves. On a 200 px strip 10 px adds 0.05. The list is not re-sorted,
// which keeps index on the same stop when it passes a neighbour.
void GradientStopBar::dragUpdate(int index, QPointF delta) {
  if (dragging_ != index || index >= int(options_.stops.size())) return;
  // The sum is signed: 50 px down and 20 px back up leaves 30, which no longer pulls the stop off.
  verticalDrag_ += delta.y();
  const double w = stripRect().width();
  std::vector<GradientStop> next = options_.stops;
  next[index].position = std::clamp(next[index].position + delta.x() / w, 0.0, 1.0);
  if (options_.onChanged) options_.onChanged(std::move(next));
}

// Pulling a handle more than 40 px away removes its stop if at least two remain. onChanged comes
// before onSelect so that the index refers to the shortened list: removing index 2 of three
// selects 1. Removed or not, a drag still in force ends with one onChangeEnd.
void GradientStopBar::dragEnd(int index) {
  if (dragging_ != index) return;
  if (std::abs(verticalDrag_) > kPullOff && options_.stops.size() > 2 && index < int(options_.stops.size())) {
    std::vector<GradientStop> next = options_.stops;
    next.erase(next.begin() + index);
    const int select = std::min(index, int(next.size()) - 1);
    if (options_.onChanged) options_.onChanged(std::move(next));
    if (options_.onSelect) options_.onSelect(select);
  }
  dragging_.reset();
  verticalDrag_ = 0;
  if (options_.onChangeEnd) options_.onChangeEnd();
}

void GradientStopBar::tapUp(QPointF p) {
  if (p.y() > kStripHeight) return;
  const QRectF strip = stripRect();
  const double x = p.x() - strip.left();
  const double w = strip.width();
  // The first stop in list order within reach is selected, not the nearest. The limit is strict: 9
  // px away selects, 10 px inserts.
  for (int i = 0; i < int(options_.stops.size()); ++i) {
    if (std::abs(x - options_.stops[i].position * w) < kTapReach) {
      if (options_.onSelect) options_.onSelect(i);
      return;
    }
  }
  const double t = std::clamp(x / w, 0.0, 1.0);
  const Color colour = interpolateStopColorAt(options_.stops, t);
  std::vector<GradientStop> next = options_.stops;
  next.push_back(GradientStop{colour, t});
  next = sortedStops(std::move(next));
  // Sorting can move the new stop from the end of the list, so its index is searched for by
  // position and colour before the owner is told to select it.
  int index = 0;
  for (int i = 0; i < int(next.size()); ++i) {
    if (next[i].position == t && next[i].color == colour) {
      index = i;
      break;
    }
  }
  if (options_.onChanged) options_.onChanged(next);
  if (options_.onSelect) options_.onSelect(index);
  if (options_.onChangeEnd) options_.onChangeEnd();
}

// ---------------------------------------------------------------------------------------------
// Editor

double GradientEditor::displayAngle(double radians) {
  const double degrees = radians * 180 / std::numbers::pi;
  // fmod keeps the sign, so -90 stays -90 and the next line turns it into 270; 450 becomes 90.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // A tiny negative remainder plus 360 can round to exactly 360, which would break the range [0,
  // 360).
  if (r >= 360.0) r = 0;
  return r;
}

GradientEditor::GradientEditor(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] { update(); }) {
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Child views start with empty options; the rebuild at the end of the constructor fills them,
  // after every pointer it uses has been set.
  bar_ = new GradientStopBar({}, this);
  column->addWidget(bar_);
  column->addSpacing(10);

  types_ = new PaintedTap(
      QSize(kWidth, 26),
      [this](QPainter& p, const QRect& r) {
        const KestrunePalette& pal = watcher_.palette();
        const GradientType all[] = {GradientType::linear, GradientType::radial, GradientType::sweep};
        const char* labels[] = {"Linear", "Radial", "Sweep"};
        const double w = r.width() / 3.0;
        QFont font = p.font();
        font.setPixelSize(11);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        for (int i = 0; i < 3; ++i) {
          const QRectF seg(i * w, 0, w, r.height());
          const bool on = options_.gradient.type == all[i];
          if (on) p.fillPath(gradientEditorRoundedBox(seg, 8), toQColor(KestruneDesignTokens::dividerColorOf(pal)));
          p.setPen(toQColor(on ? pal.textPrimary : pal.textMuted));
          p.drawText(seg, Qt::AlignCenter, QString::fromStdString(localized(labels[i])));
        }
      },
      [this](QPointF at) {
        const int i = std::clamp(int(at.x() / (kWidth / 3.0)), 0, 2);
        const GradientType all[] = {GradientType::linear, GradientType::radial, GradientType::sweep};
        chooseType(all[i]);
      },
      this);
  column->addWidget(types_);
  column->addSpacing(8);

  // Each field sits in a holder that carries its 4 px bottom gap. rebuild hides the holder, so a
  // hidden field leaves no gap behind.
  auto makeField = [&](ScrubInput*& field) {
    auto* holder = new QWidget(this);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 4);
    field = new ScrubInput({}, holder);
    field->setFixedHeight(32);
    l->addWidget(field);
    column->addWidget(holder);
  };
  makeField(angle_);
  makeField(centerX_);
  makeField(centerY_);
  makeField(radius_);
  column->addSpacing(8);

  stopTitle_ = new PaintedTap(
      QSize(kWidth, 12),
      [this](QPainter& p, const QRect& r) {
        QFont font = p.font();
        font.setPixelSize(9);
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(font);
        p.setPen(toQColor(watcher_.palette().textMuted));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(localized("SELECTED STOP")));
      },
      {}, this);
  stopTitle_->setCursor(Qt::ArrowCursor);
  auto* titleHolder = new QWidget(this);
  auto* tl = new QVBoxLayout(titleHolder);
  tl->setContentsMargins(0, 0, 0, 6);
  stopTitle_->setParent(titleHolder);
  tl->addWidget(stopTitle_);
  column->addWidget(titleHolder);
  // From here stopTitle_ means the holder, so that hiding it removes the 6 px margin together with
  // the label.
  stopTitle_ = titleHolder;

  stopRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(stopRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (options_.onPickStopColor) {
    pick_ = new EyedropperPickButton(
        [this] {
          if (options_.onPickStopColor) options_.onPickStopColor(selectedStop_);
        },
        stopRow_);
    row->addWidget(pick_);
    row->addSpacing(4);
  }
  swatch_ = new PaintedTap(
      QSize(24, 24),
      [this](QPainter& p, const QRect& r) {
        const auto& stops = options_.gradient.stops;
        // An empty gradient leaves selectedStop_ at 0, which is no valid index, so the range check
        // is needed before reading the stop.
        if (selectedStop_ < 0 || selectedStop_ >= int(stops.size())) return;
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(gradientEditorRoundedBox(box, 8), toQColor(stops[selectedStop_].color));
        p.setPen(QPen(toQColor(watcher_.palette().border), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(gradientEditorRoundedBox(box, 8));
      },
      [this](QPointF) {
        const auto& stops = options_.gradient.stops;
        if (selectedStop_ < 0 || selectedStop_ >= int(stops.size())) return;
        if (options_.onEditStopColor) options_.onEditStopColor(selectedStop_, stops[selectedStop_].color);
      },
      stopRow_);
  row->addWidget(swatch_);
  row->addSpacing(6);
  position_ = new ScrubInput({}, stopRow_);
  position_->setFixedHeight(32);
  row->addWidget(position_, 1);
  auto* trashHolder = new QWidget(stopRow_);
  auto* th = new QHBoxLayout(trashHolder);
  th->setContentsMargins(4, 0, 0, 0);
  trash_ = new PaintedTap(
      QSize(24, 24),
      [this](QPainter& p, const QRect& r) {
        paintGlyph(p, QRectF(r), kPhosphorFontFamily, kTrashGlyph, 14, toQColor(watcher_.palette().textSecondary));
      },
      [this](QPointF) { deleteSelectedStop(); }, trashHolder);
  th->addWidget(trash_);
  row->addWidget(trashHolder);

  column->addWidget(stopRow_);
  column->addSpacing(10);

  palette_ = new GradientPresetPalette(
      GradientPresetPalette::Options{
          .gradient = options_.gradient,
          .showPresets = showPresets_,
          .onTogglePresets =
              [this] {
                showPresets_ = !showPresets_;
                palette_->setShowPresets(showPresets_);
              },
          .onSelect =
              [this](const GradientFill& g) {
                // The selection is reset before reporting, because the owner's answer runs rebuild
                // with this index against the new gradient's stops.
                selectedStop_ = 0;
                report(g);
                if (options_.onChangeEnd) options_.onChangeEnd();
              }},
      this);
  column->addWidget(palette_);
  column->addStretch(1);
  rebuild();
}

void GradientEditor::setOptions(Options options) {
  const bool hadPick = static_cast<bool>(options_.onPickStopColor);
  options_ = std::move(options);
  if (hadPick != static_cast<bool>(options_.onPickStopColor) && pick_) pick_->setVisible(false);
  rebuild();
}

void GradientEditor::report(const GradientFill& g) {
  if (options_.onChanged) options_.onChanged(g);
}

void GradientEditor::chooseType(GradientType type) {
  if (type == options_.gradient.type) return;
  report(options_.gradient.copyWith({.type = type}));
  if (options_.onChangeEnd) options_.onChangeEnd();
}

// Two stops are the minimum. The list is copied and the index clamped before report, as report can
// replace options_ and with it the referenced stops. With three stops and index 2 selected, index
// 1 is selected afterwards.
void GradientEditor::deleteSelectedStop() {
  const auto& stops = options_.gradient.stops;
  if (stops.size() <= 2 || selectedStop_ < 0 || selectedStop_ >= int(stops.size())) return;
  std::vector<GradientStop> next = stops;
  next.erase(next.begin() + selectedStop_);
  selectedStop_ = std::min(selectedStop_, int(next.size()) - 1);
  report(options_.gradient.copyWith({.stops = std::move(next)}));
  if (options_.onChangeEnd) options_.onChangeEnd();
}

std::optional<QRect> GradientEditor::rectForKey(const QString& key) const {
  const QStringList keys = {"gradient-type-linear", "gradient-type-radial", "gradient-type-sweep"};
  const int i = keys.indexOf(key);
  if (i < 0) return std::nullopt;
  const int w = kWidth / 3;
  return QRect(types_->geometry().left() + i * w, types_->geometry().top(), w, types_->height());
}

void GradientEditor::rebuild() {
  const GradientFill& g = options_.gradient;
  const int count = int(g.stops.size());
  // The clamp comes first, because the bar and the position field below use the index: 3 with two
  // stops left becomes 1, and an empty list gives 0.
  if (selectedStop_ >= count) selectedStop_ = std::max(0, count - 1);
  auto end = [this] {
    if (options_.onChangeEnd) options_.onChangeEnd();
  };

  bar_->setOptions({.stops = g.stops,
                    .selectedIndex = selectedStop_,
                    .onChanged =
                        [this](std::vector<GradientStop> stops) {
                          report(options_.gradient.copyWith({.stops = std::move(stops)}));
                        },
                    .onSelect =
                        [this](int i) {
                          selectedStop_ = i;
                          // The swatch and the position field show the selected stop, so a new
                          // selection needs a rebuild although the gradient is unchanged.
                          rebuild();
                        },
                    .onChangeEnd = end});
  types_->update();

  // Linear shows the angle, radial the centre and radius, sweep the centre alone.
  const bool linear = g.type == GradientType::linear;
  angle_->parentWidget()->setVisible(linear);
  centerX_->parentWidget()->setVisible(!linear);
  centerY_->parentWidget()->setVisible(!linear);
  radius_->parentWidget()->setVisible(g.type == GradientType::radial);
  angle_->setOptions(fieldOptions(
      "Angle", displayAngle(g.angle), 0, 360, "°",
      [this](double v) { report(options_.gradient.copyWith({.angle = v * std::numbers::pi / 180})); }, end));
  // The centre is stored as fractions and shown as percent. The other coordinate is read when the
  // change arrives, so the latest one is kept.
  centerX_->setOptions(fieldOptions(
      "Center X", g.center.x * 100, 0, 100, "%",
      [this](double v) {
        report(options_.gradient.copyWith({.center = FillPoint{v / 100, options_.gradient.center.y}}));
      },
      end));
  centerY_->setOptions(fieldOptions(
      "Center Y", g.center.y * 100, 0, 100, "%",
      [this](double v) {
        report(options_.gradient.copyWith({.center = FillPoint{options_.gradient.center.x, v / 100}}));
      },
      end));
  radius_->setOptions(fieldOptions(
      "Radius", g.radius * 100, 1, 200, "%",
      [this](double v) { report(options_.gradient.copyWith({.radius = v / 100})); }, end));

  // A gradient without stops has no selected stop to show.
  const bool hasStop = count > 0;
  stopTitle_->setVisible(hasStop);
  stopRow_->setVisible(hasStop);
  if (hasStop) {
    position_->setOptions(fieldOptions(
        "Pos", g.stops[selectedStop_].position * 100, 0, 100, "%",
        [this](double v) {
          // The changed stop stays at its place in the list even past a neighbour, so
          // selectedStop_ still refers to it.
          std::vector<GradientStop> next = options_.gradient.stops;
          if (selectedStop_ >= int(next.size())) return;
          next[selectedStop_].position = v / 100;
          report(options_.gradient.copyWith({.stops = std::move(next)}));
        },
        end));
    swatch_->update();
  }
  // Shown under the same limit that deleteSelectedStop checks.
  trash_->parentWidget()->setVisible(count > 2);
  palette_->setGradient(g);
  palette_->setShowPresets(showPresets_);
}

}  // namespace kestrune
