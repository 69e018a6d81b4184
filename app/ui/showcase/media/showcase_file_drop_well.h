#pragma once
// The one drop target of every place of the showcase screen that takes files from the
// desktop. It keeps the dropped files whose extension it accepts, in drop order (the first
// `maxFiles` of them when set), and takes part in the drop claims: while a drag hovers over
// it the well holds a token in ModalDropScope, so that no other target (and not the
// window-wide project drop) handles the same drop. Its face is a child that fills it; the
// owner hears through onHoverChanged whether files are dragged over an enabled well.
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ui/widgets/modal_drop_scope.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace kestrune {

// The lower-case text after the last "." of the file name (the path split on "/" and "\");
// empty without a dot.
std::string showcaseFileExtension(const std::string& path);

struct ShowcaseFileDropWellOptions {
  std::set<std::string> extensions;  // lower case, without the dot
  std::function<void(std::vector<std::string>)> onFiles;
  std::function<void()> onRejected;  // a drop held files, none of them accepted
  std::optional<std::size_t> maxFiles;
  bool enabled = true;
};

class ShowcaseFileDropWell : public QWidget {
 public:
  explicit ShowcaseFileDropWell(ShowcaseFileDropWellOptions options, QWidget* face = nullptr,
                                QWidget* parent = nullptr);
  ~ShowcaseFileDropWell() override;

  // The face fills the well; replacing it deletes the old one.
  void setFace(QWidget* face);
  QWidget* face() const { return face_; }

  // Told whenever dragHighlight() changes.
  std::function<void(bool)> onHoverChanged;
  // Files are dragged over the well and it is enabled.
  bool dragHighlight() const { return hovering_ && options_.enabled; }
  bool hovering() const { return hovering_; }

  // A disabled well ignores drops and never shows the highlight.
  void setDropEnabled(bool enabled);
  bool dropEnabled() const { return options_.enabled; }
  void setExtensions(std::set<std::string> extensions) { options_.extensions = std::move(extensions); }
  const ShowcaseFileDropWellOptions& options() const { return options_; }

  // Whether the well holds a claim, or gives one up after the current event.
  bool holdsClaim() const { return static_cast<bool>(claim_); }
  bool releasing() const { return static_cast<bool>(releasing_); }

  // The local files of a drag, in order.
  static std::vector<std::string> droppedPaths(const QMimeData* data);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void hold();
  void release();
  void setHovering(bool hovering);
  void handleDrop(const std::vector<std::string>& items);

  ShowcaseFileDropWellOptions options_;
  QPointer<QWidget> face_;
  ModalDropScope::Token claim_;
  ModalDropScope::Token releasing_;
  bool hovering_ = false;
};

// The dashed rounded border of empty wells and drop overlays: a rounded rectangle inset by
// half the stroke, each contour cut into about 10 px periods of 60 % dash and 40 % gap that
// close evenly. It ignores the pointer.
class ShowcaseDashedOutline : public QWidget {
 public:
  ShowcaseDashedOutline(std::uint32_t argb, double cornerRadius, double strokeWidth, QWidget* parent = nullptr);

  void setColor(std::uint32_t argb);
  void setCornerRadius(double radius);
  void setStrokeWidth(double width);
  std::uint32_t color() const { return argb_; }
  double cornerRadius() const { return radius_; }
  double strokeWidth() const { return stroke_; }

  // The dashes for a box of `width` x `height`, to be stroked at `strokeWidth`.
  static QPainterPath dashes(double width, double height, double cornerRadius, double strokeWidth);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint32_t argb_;
  double radius_;
  double stroke_;
};

}  // namespace kestrune
