#pragma once
// The three-way question before an unsaved project closes: "Don't Save", "Cancel" and
// "Save". The barrier does not dismiss it; its close button and Escape answer none, which
// callers read as cancel.
#include <QCoroTask>

#include <optional>
#include <string>

class QWidget;

namespace kestrune {

enum class QuitChoice { save, discard, cancel };

QCoro::Task<std::optional<QuitChoice>> showKestruneQuitPrompt(QWidget* context, std::string title,
                                                              std::string message);

}  // namespace kestrune
