/*
 * Turns a file drag into a list of accepted paths and draws the dashed border used around such
 * areas. Enter and move events go through hold(), which claims the shared ModalDropScope; leave
 * and drop go through release(), which gives the claim back one event loop turn later. A drop
 * counts when the well has a token of its own and no other claim stands, and handleDrop then
 * filters, limits and reports the files. The highlight depends on both the hover and the enabled
 * flag, so each setter compares it before and after its change.
 */
#include "app/ui/showcase/media/showcase_file_drop_well.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "app/services/platform/file_dialog_service.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

std::string showcaseFileExtension(const std::string& path) { return showcaseExtensionOf(path); }

ShowcaseFileDropWell::ShowcaseFileDropWell(ShowcaseFileDropWellOptions options, QWidget* face, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setAcceptDrops(true);
  setFace(face);
}

ShowcaseFileDropWell::~ShowcaseFileDropWell() {
  // The destructor gives tokens back directly instead of waiting for the timer, so a deleted well
  // does not block other targets.
  if (claim_) ModalDropScope::release(claim_);
  if (releasing_) ModalDropScope::release(releasing_);
}

void ShowcaseFileDropWell::setFace(QWidget* face) {
  if (face == face_) return;
  if (face_) {
    face_->hide();
    // Deletion is deferred because the old face may be the sender of the event that replaces it.
    face_->deleteLater();
  }
  face_ = face;
  if (face_) {
    face_->setParent(this);
    face_->setGeometry(rect());
    face_->show();
  }
}

void ShowcaseFileDropWell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (face_) face_->setGeometry(rect());
}

std::vector<std::string> ShowcaseFileDropWell::droppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

void ShowcaseFileDropWell::setDropEnabled(bool enabled) {
  if (enabled == options_.enabled) return;
  const bool before = dragHighlight();
  options_.enabled = enabled;
  if (dragHighlight() != before && onHoverChanged) onHoverChanged(dragHighlight());
}

void ShowcaseFileDropWell::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  const bool before = dragHighlight();
  hovering_ = hovering;
  if (dragHighlight() != before && onHoverChanged) onHoverChanged(dragHighlight());
}

void ShowcaseFileDropWell::hold() {
  // Another target owns the drag; moves keep coming, so the well claims once it lets go.
  if (ModalDropScope::isClaimedExcept(claim_)) return;
  // Move events arrive repeatedly, so an existing token is kept rather than claimed again.
  if (!claim_) claim_ = ModalDropScope::claim();
  setHovering(true);
}

void ShowcaseFileDropWell::release() {
  if (!claim_) return;
  releasing_ = std::exchange(claim_, nullptr);
  // Other handlers of this same event (the window-wide drop) still see the claim.
  QTimer::singleShot(0, QCoreApplication::instance(), [token = releasing_, self = QPointer(this)] {
    // The timer belongs to the application and holds its own copy of the token, so the token is
    // given back even if the well is deleted first.
    ModalDropScope::release(token);
    // Cleared only while it is still this token; a drop may have reset it in the meantime.
    if (self && self->releasing_ == token) self->releasing_.reset();
  });
}

void ShowcaseFileDropWell::dragEnterEvent(QDragEnterEvent* event) {
  if (droppedPaths(event->mimeData()).empty()) return event->ignore();
  event->acceptProposedAction();
  hold();
}

void ShowcaseFileDropWell::dragMoveEvent(QDragMoveEvent* event) {
  if (droppedPaths(event->mimeData()).empty()) return event->ignore();
  event->acceptProposedAction();
  hold();
}

void ShowcaseFileDropWell::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  release();
  setHovering(false);
}

void ShowcaseFileDropWell::dropEvent(QDropEvent* event) {
  // A leave earlier in the same turn has already moved the token to releasing_, and it still
  // counts as the well's own.
  const ModalDropScope::Token own = claim_ ? claim_ : releasing_;
  // Without any token the well never won the drag, so the drop is refused. This must be worked out
  // before release() and the reset below change both fields.
  const bool blocked = !own || ModalDropScope::isClaimedExcept(own);
  release();
  releasing_.reset();  // the scheduled removal from the scope still runs
  setHovering(false);
  if (blocked || !options_.enabled) return event->ignore();
  event->acceptProposedAction();
  // Comes last, after the event is accepted and the hover cleared, because a callback may delete
  // the well.
  handleDrop(droppedPaths(event->mimeData()));
}

void ShowcaseFileDropWell::handleDrop(const std::vector<std::string>& items) {
  std::vector<std::filesystem::path> kept;
  for (const std::string& item : items) {
    // The extension arrives in lower case and is matched exactly, so an upper-case entry in the
    // set would not match. A name without a dot gives the empty string.
    if (options_.extensions.count(showcaseFileExtension(item))) kept.emplace_back(item);
  }
  if (!kept.empty()) {
    // The limit applies to the accepted files: with a limit of 1, a text file followed by two
    // pictures yields the first picture.
    if (options_.maxFiles && kept.size() > *options_.maxFiles) kept.resize(*options_.maxFiles);
    const QPointer<ShowcaseFileDropWell> self(this);
    const std::vector<std::filesystem::path> ready = SandboxedFilePicker::bookmarkDroppedPaths(kept);
    // The result may be empty although files were accepted; the drop then ends with neither
    // onFiles nor onRejected called.
    if (!self || ready.empty()) return;
    std::vector<std::string> paths;
    paths.reserve(ready.size());
    for (const auto& p : ready) paths.push_back(p.string());
    if (options_.onFiles) options_.onFiles(std::move(paths));
    return;
  }
  // Reached when no file passed the filter. An empty list is not a rejection.
  if (!items.empty() && options_.onRejected) options_.onRejected();
}

// ---- dashed outline ----

ShowcaseDashedOutline::ShowcaseDashedOutline(std::uint32_t argb, double cornerRadius, double strokeWidth,
                                             QWidget* parent)
    : QWidget(parent), argb_(argb), radius_(cornerRadius), stroke_(strokeWidth) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void ShowcaseDashedOutline::setColor(std::uint32_t argb) {
  if (argb == argb_) return;
  argb_ = argb;
  update();
}

void ShowcaseDashedOutline::setCornerRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  update();
}

void ShowcaseDashedOutline::setStrokeWidth(double width) {
  if (width == stroke_) return;
  stroke_ = width;
  update();
}

QPainterPath ShowcaseDashedOutline::dashes(double width, double height, double cornerRadius, double strokeWidth) {
  toolkit::Path outline;
  // Shrinking by half the stroke keeps the whole line inside the box, so the widget's edge does
  // not cut it.
  outline.addRRect(toolkit::RRect::fromRectAndRadius(toolkit::Rect::fromLTWH(0, 0, width, height),
                                                     toolkit::Radius::circular(cornerRadius))
                       .deflate(strokeWidth / 2));
  toolkit::Path out;
  for (const toolkit::PathMetric& contour : outline.computeMetrics()) {
    const double length = contour.length();
    if (!(length > 0)) continue;
    // Rounding to a whole number of periods avoids a cut-off dash at the seam: a length of 312
    // gives 31 periods of about 10.06. Lengths below 5 would round to 0, so at least one is used.
    const long n = std::max(1L, std::lround(length / 10));
    const double period = length / static_cast<double>(n);
    for (long i = 0; i < n; ++i) {
      const double start = static_cast<double>(i) * period;
      out.addPath(contour.extractPath(start, start + 0.6 * period), toolkit::Offset(0, 0));
    }
  }
  return out.toQt();
}

void ShowcaseDashedOutline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor::fromRgba(argb_));
  pen.setWidthF(stroke_);
  // Round or square caps would lengthen each dash by half the stroke at both ends and narrow the
  // gaps.
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(dashes(width(), height(), radius_, stroke_));
}

}  // namespace kestrune
