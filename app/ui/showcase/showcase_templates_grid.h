#pragma once
// The Templates card's body: the built-in camera moves that suit the chosen device, two
// preview tiles to a row, the applied one selected. A click applies a template in place of
// the current motion; the tile's menu (its menu icon or a secondary click) also offers to add
// it after the current end.
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_templates.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseTemplateTile;

// Applies `tpl` to the studio's showcase as one undo step ("Apply template", or "Add
// template" with `append`), re-anchoring icon moves on the screen while a screen shows
// media, then pauses, clears the key selection and the pending edits, seeks to 0 ms when
// replacing and plays on when it was playing.
void applyShowcaseTemplate(toolkit::ProviderContainer& state, const QWidget* context, const ShowcaseTemplate& tpl,
                           bool append = false);

class ShowcaseTemplatesGrid : public QWidget {
 public:
  static constexpr int kGap = 8;
  static constexpr int kNameGap = 4;
  static constexpr double kNameSize = 11;
  static constexpr std::int64_t kLongestMs = 30000;

  explicit ShowcaseTemplatesGrid(toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                                 QWidget* parent = nullptr);
  ~ShowcaseTemplatesGrid() override;

  // "showcase-template-" + id and "showcase-template-menu-" + id.
  static std::string tileKey(const std::string& id);
  static std::string menuKey(const std::string& id);

  // The templates shown, in order.
  const std::vector<ShowcaseTemplate>& listed() const { return listed_; }
  const std::vector<ShowcaseTemplateTile*>& tiles() const { return tiles_; }
  bool atLongest() const { return atLongest_; }
  // Opens the menu of a tile at a global position.
  void openMenu(const ShowcaseTemplate& tpl, QPoint globalPosition);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Watched {
    bool mediaShown = false;
    std::string deviceId;
    bool coverScreen = false;
    std::shared_ptr<const ShowcaseTemplateCatalog> catalog;
    bool operator==(const Watched&) const = default;
  };
  void refresh();
  void rebuild();
  void place();

  toolkit::ProviderContainer& container_;
  std::vector<toolkit::Subscription> subscriptions_;
  std::optional<Watched> watched_;
  std::optional<std::string> selectedId_;
  bool atLongest_ = false;
  std::vector<ShowcaseTemplate> listed_;
  std::vector<ShowcaseTemplateTile*> tiles_;
};

// One template: a 16:9 preview over its name and menu icon.
class ShowcaseTemplateTile : public QWidget {
 public:
  ShowcaseTemplateTile(ShowcaseTemplate tpl, std::function<void()> onTap, std::function<void(QPoint)> onMenu,
                       QWidget* parent = nullptr);
  const ShowcaseTemplate& templateValue() const { return template_; }
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  bool hovered() const { return hovered_; }
  bool hasPicture() const { return !picture_.isNull(); }
  QRectF previewRect() const;
  QWidget* menuIcon() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ShowcaseTemplate template_;
  std::function<void()> onTap_;
  std::function<void(QPoint)> onMenu_;
  QImage picture_;
  QWidget* menu_ = nullptr;
  bool selected_ = false;
  bool hovered_ = false;
  Qt::MouseButton pressed_ = Qt::NoButton;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
