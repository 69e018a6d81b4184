#pragma once
// The project's questions and notices on screen: the unsaved-changes prompt before a project
// is replaced or the program quits, and the notices of saving and opening.
#include <QCoroTask>

#include <optional>
#include <string>

#include "app/vellicor_app/vellicor_project.h"

class QWidget;

namespace kestrune {

// "Unsaved Changes" with "Save the changes to \"<name>\" first?": Save, Don't Save or Cancel;
// a prompt closed without an answer is cancel.
QCoro::Task<std::optional<VellicorUnsavedChoice>> askVellicorUnsaved(QWidget* context, std::string name);

// The project's notices as the window's notices of the matching kind.
VellicorNotices vellicorScreenNotices();

}  // namespace kestrune
