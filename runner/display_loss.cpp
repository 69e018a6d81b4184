/*
 * Puts a handler in front of Qt's message handler that passes each message on first, then ends the
 * process with status 1 if a warning or worse reports the broken X11 connection.
 */
#include "runner/display_loss.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vellicor {
namespace {

QtMessageHandler previousHandler = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previousHandler) previousHandler(type, context, message);
  else std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
  if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
  const QByteArray text = message.toUtf8();
  if (!reportsLostDisplay(std::string_view(text.constData(), std::size_t(text.size())))) return;
  // The first thread to hear it says why; any that hears it too ends the process as well.
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr, "[vellicor] the display has gone - the program ends; saved files stay as they were\n");
  }
  // _Exit need not write out stdio buffers, so they are flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

bool reportsLostDisplay(std::string_view message) { return message.rfind("The X11 connection broke", 0) == 0; }

void endOnLostDisplay() {
  // Installing twice would store onMessage as its own previousHandler, and the next message would
  // recurse without end.
  static bool installed = false;
  if (installed) return;
  installed = true;
  previousHandler = qInstallMessageHandler(onMessage);
}

}  // namespace vellicor
