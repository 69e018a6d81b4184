#pragma once
// Ending a selection lift: cancelled (the lifted pixels go back) or committed (they stay
// where they were moved). Both return at once when nothing is lifted.
#include "app/state/editor_document_notifier.h"
#include "app/state/selection_deform_lift_provider.h"

namespace kestrune {

void cancelSelectionDeformLiftRaw(SelectionDeformLiftNotifier& lift);
void commitSelectionDeformLiftRaw(EditorDocumentNotifier& document, SelectionDeformLiftNotifier& lift);

}  // namespace kestrune
