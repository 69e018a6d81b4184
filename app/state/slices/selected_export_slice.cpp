/*
 * Defines the provider whose factory makes a SelectedExportSliceId without using the Ref.
 */
#include "app/state/slices/selected_export_slice.h"

namespace kestrune {

const toolkit::StateNotifierProvider<SelectedExportSliceId> selectedExportSliceIdProvider(
    [](toolkit::Ref&) { return std::make_unique<SelectedExportSliceId>(); }, "selectedExportSliceId");

}  // namespace kestrune
