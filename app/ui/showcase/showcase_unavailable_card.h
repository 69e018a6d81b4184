#pragma once
// What the showcase screen shows in place of its body when the 3D renderer cannot run: a
// card ("showcase-unavailable") that says why, and for the browser case a note with the
// "Download app" button.
#include <QWidget>

#include <string>

#include "app/services/showcase/showcase_backend.h"
#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

// The title of the card for a reason.
std::string showcaseUnavailableTitle(ShowcaseUnavailableReason reason);

class ShowcaseUnavailableCard : public QWidget {
 public:
  explicit ShowcaseUnavailableCard(ShowcaseUnavailableReason reason, QWidget* parent = nullptr);
  ShowcaseUnavailableReason reason() const { return reason_; }
  QWidget* card() const { return card_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ShowcaseUnavailableReason reason_;
  QWidget* card_ = nullptr;
};

// A row of a note and the outlined "Download app" button that opens the download page.
class DesktopAppNote : public QWidget {
 public:
  explicit DesktopAppNote(std::string text, QWidget* parent = nullptr);
};

}  // namespace kestrune
