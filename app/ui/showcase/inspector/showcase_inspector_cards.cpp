/*
 * Maps each inspector card to the rows it shows and gives the row makers their shared helpers. The
 * dispatcher hands the inspector and the current frame to one maker per card; the result carries
 * the widgets and the functions that later frames run on them. Values flow from frame to row
 * through those functions, and edits flow back through the inspector as a new timeline. A row set
 * that depends on a frame value sits in a host widget that compares a string key on each refresh
 * and remakes its rows when the key differs.
 */
#include "app/ui/showcase/inspector/showcase_inspector_cards.h"

#include <QVBoxLayout>

#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/showcase/showcase_screen_source_card.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

void showcaseRefreshScrub(PropertyScrub& row, double value) {
  // Works on a copy of the options, so the row's range, suffix and callbacks stay as they were and
  // just the value differs.
  ScrubInputOptions o = row.scrub()->options();
  if (o.value == value) return;
  o.value = value;
  row.scrub()->setOptions(std::move(o));
}

// `update` gets the settings as they are at the moment of the write, not those of the frame the
// row was made for, so earlier edits to other fields are kept.
void showcaseWriteSettings(ShowcaseInspector& inspector,
                           const std::function<ShowcaseSettings(const ShowcaseSettings&)>& update,
                           const std::string& label) {
  const std::optional<ShowcaseTimeline> showcase = inspector._timeline();
  // With no timeline nothing is written and `update` is not called.
  if (!showcase) return;
  inspector.changeTimeline(showcase->withSettings(update(showcase->settings)), label);
}

namespace {

// The rows of a switched set: remade when their key changes.
class SwitchedRows : public QWidget {
 public:
  // Makes no rows yet: the widget stays empty until the first refresh supplies a frame.
  SwitchedRows(std::function<std::string(const ShowcaseInspectorFrame&)> keyOf,
               std::function<ShowcaseCardRows(const ShowcaseInspectorFrame&)> make)
      : keyOf_(std::move(keyOf)), make_(std::move(make)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  void refresh(const ShowcaseInspectorFrame& frame) {
    const std::string key = keyOf_(frame);
    // The null check matters for a first key that is empty, which would equal the initial `key_`
    // and leave the widget without rows.
    if (!stack_ || key != key_) {
      key_ = key;
      if (stack_) {
        // A row of the old set may be running the change that led here.
        layout()->removeWidget(stack_);
        // Deletion waits for the event loop, so the old stack is hidden now to keep it from
        // showing beside the new one.
        stack_->hide();
        stack_->deleteLater();
      }
      ShowcaseCardRows rows = make_(frame);
      // Replaces the old functions before the loop below runs; they hold raw pointers to rows that
      // are about to be deleted.
      refreshers_ = std::move(rows.refreshers);
      stack_ = new PropertyStack(rows.rows, this);
      layout()->addWidget(stack_);
      stack_->show();
    }
    // Runs on both paths, so freshly made rows get their values from the same frame that caused
    // them.
    for (const auto& r : refreshers_) r(frame);
  }

 private:
  std::function<std::string(const ShowcaseInspectorFrame&)> keyOf_;
  std::function<ShowcaseCardRows(const ShowcaseInspectorFrame&)> make_;
  std::string key_;
  // Null until the first refresh; afterwards a child of this widget, deleted through Qt.
  QWidget* stack_ = nullptr;
  std::vector<ShowcaseCardRows::Refresh> refreshers_;
};

// A screen card: it draws its own frame; on a dual-screen device the inspector names it.
ShowcaseCardRows screenRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame, ShowcaseScreenSlot slot) {
  ShowcaseCardRows rows;
  std::optional<std::string> title;
  // The title is fixed when the card is made. That holds because `dualScreen` is part of the
  // inspector's shape, so a change of it remakes the cards.
  if (frame.dualScreen()) title = showcaseInspectorCardTitle(slot == ShowcaseScreenSlot::outer ? ShowcaseInspectorCard::outerScreen : ShowcaseInspectorCard::screen, true);
  auto* card = new ShowcaseScreenSourceCard(slot, title, inspector.container());
  rows.ownFrame = card;
  rows.ownCard = card->frame();
  return rows;
}

}  // namespace

// The switched set is one ordinary row of the card, and its first refresh is what fills it.
void showcaseAddSwitchedRows(ShowcaseCardRows& card, std::function<std::string(const ShowcaseInspectorFrame&)> keyOf,
                             std::function<ShowcaseCardRows(const ShowcaseInspectorFrame&)> make) {
  card.add<SwitchedRows>(new SwitchedRows(std::move(keyOf), std::move(make)),
                         [](SwitchedRows& rows, const ShowcaseInspectorFrame& f) { rows.refresh(f); });
}

ShowcaseCardRows showcaseCardRows(ShowcaseInspectorCard card, ShowcaseInspector& inspector,
                                  const ShowcaseInspectorFrame& frame) {
  switch (card) {
    case ShowcaseInspectorCard::device: return showcaseDeviceRows(inspector, frame);
    case ShowcaseInspectorCard::pose: return showcasePoseRows(inspector, frame);
    case ShowcaseInspectorCard::camera: return showcaseCameraRows(inspector, frame);
    case ShowcaseInspectorCard::lens: return showcaseLensRows(inspector, frame);
    case ShowcaseInspectorCard::blurRegion: return showcaseBlurRegionRows(inspector, frame);
    case ShowcaseInspectorCard::video: return showcaseVideoRows(inspector, frame);
    case ShowcaseInspectorCard::environment: return showcaseEnvironmentCardRows(inspector, frame);
    case ShowcaseInspectorCard::keyLight: return showcaseKeyLightRows(inspector, frame);
    case ShowcaseInspectorCard::props: return showcasePropsCardRows(inspector, frame);
    case ShowcaseInspectorCard::podium: return showcasePodiumCardRows(inspector, frame);
    case ShowcaseInspectorCard::backdrop: return showcaseBackdropRows(inspector, frame);
    case ShowcaseInspectorCard::icon: return showcaseIconRows(inspector, frame);
    case ShowcaseInspectorCard::color: return inspector._gradeRows(frame);
    case ShowcaseInspectorCard::rimLight: return inspector._spotRows(frame, true);
    case ShowcaseInspectorCard::fillLight: return inspector._spotRows(frame, false);
    case ShowcaseInspectorCard::look: return showcaseLookRows(inspector, frame);
    case ShowcaseInspectorCard::templates: return showcaseTemplatesRows(inspector, frame);
    case ShowcaseInspectorCard::screen: return screenRows(inspector, frame, ShowcaseScreenSlot::main);
    case ShowcaseInspectorCard::outerScreen: return screenRows(inspector, frame, ShowcaseScreenSlot::outer);
    // A card without a case gets an empty set: no rows, no refresh functions and no frame of its
    // own.
    default: return {};
  }
}

}  // namespace kestrune
