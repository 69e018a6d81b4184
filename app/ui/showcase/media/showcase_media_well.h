#pragma once
// The large well in which one picture or one video is set (what a device screen shows, the
// backdrop photo), and the row of recently used files under it. Neither knows showcase
// values: the owner passes the current file and callbacks and decides what they change.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class ShowcaseFileDropWell;
class ShowcaseDashedOutline;
class KestruneHorizontalScroll;

enum class ShowcaseMediaKind { picture, video };

// Minutes and seconds, such as 1:05 (minutes are not split into hours).
std::string showcaseClipLength(std::int64_t milliseconds);

// The file name after the last "/" or "\".
std::string showcaseFileName(const std::string& path);

struct ShowcaseMediaWellOptions {
  ShowcaseMediaKind kind = ShowcaseMediaKind::picture;
  std::optional<std::string> path;
  std::set<std::string> extensions;
  std::function<void()> onPick;
  std::function<void(std::string)> onFile;
  std::function<void()> onRejected;
  std::function<void()> onClear;
  double aspectRatio = 1.6;
};

class ShowcaseMediaFace;

class ShowcaseMediaWell : public QWidget {
 public:
  // Decode width of pictures in the well.
  static constexpr int kPreviewWidth = 640;

  explicit ShowcaseMediaWell(ShowcaseMediaWellOptions options, QWidget* parent = nullptr);
  ~ShowcaseMediaWell() override;

  // Another file (or none) from the owner.
  void setPath(std::optional<std::string> path);
  const ShowcaseMediaWellOptions& options() const { return options_; }
  bool pointerOver() const { return pointerOver_; }
  bool dragging() const;
  bool highlighted() const;
  ShowcaseFileDropWell* dropWell() const { return well_; }
  QWidget* face() const;
  // What the face shows: "empty", "filled" or "missing".
  std::string faceState() const;
  // The title and hint of the empty face.
  std::string title() const;
  std::string hint() const;
  // The poster badge's text ("" for a play badge without a time); none without a badge.
  std::optional<std::string> badgeText() const;
  const QImage& preview() const { return preview_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(280, heightForWidth(280)); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ShowcaseMediaFace;
  void loadPreview();
  void setPointerOver(bool over);
  void refresh();
  double faceHeight(int width) const;

  ShowcaseMediaWellOptions options_;
  ShowcaseFileDropWell* well_ = nullptr;
  ShowcaseMediaFace* face_ = nullptr;
  QWidget* chips_ = nullptr;
  QWidget* nameRow_ = nullptr;
  ShowcaseDashedOutline* outline_ = nullptr;
  bool pointerOver_ = false;
  QImage preview_;
  bool previewLoaded_ = false;  // a poster or picture arrived (or failed)
  std::optional<std::int64_t> durationMs_;
  std::uint64_t generation_ = 0;
  PaletteWatcher watcher_;
};

struct ShowcaseRecentRowOptions {
  std::vector<std::string> paths;
  std::function<void(std::string)> onPick;
  bool iconTiles = false;
  std::function<bool(const std::string&)> isVideo;
};

class ShowcaseRecentRow : public QWidget {
 public:
  explicit ShowcaseRecentRow(ShowcaseRecentRowOptions options, QWidget* parent = nullptr);
  static std::string itemKey(const std::string& path) { return "showcase-recent-" + path; }
  // The paths shown (those that existed when the row was built).
  const std::vector<std::string>& shownPaths() const { return shown_; }
  QSize sizeHint() const override;

 private:
  ShowcaseRecentRowOptions options_;
  std::vector<std::string> shown_;
};

}  // namespace kestrune
