#include "app/state/selection_deform_lift_actions.h"

namespace kestrune {

void cancelSelectionDeformLiftRaw(SelectionDeformLiftNotifier& lift) {
  if (!lift.state()) return;
  lift.end();
}

void commitSelectionDeformLiftRaw(EditorDocumentNotifier&, SelectionDeformLiftNotifier& lift) {
  if (!lift.state()) return;
  // The lifted pixels are drawn into the live document as they move, so committing keeps
  // the document as it is and ends the lift.
  lift.end();
}

}  // namespace kestrune
