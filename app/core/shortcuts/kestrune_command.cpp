/*
 * Maps a command to its key combination with a single switch, which builds each activator through
 * two small helpers. It keeps no state, so menus and key bindings that ask here get the same
 * answer each time.
 */
#include "app/core/shortcuts/kestrune_command.h"

#include <Qt>

namespace kestrune {
namespace {

constexpr SingleActivator plain(int key) { return SingleActivator{key, false, false, false, false}; }
// The parameters run shift, then alt, while SingleActivator lists alt before shift; the body swaps
// them. meta(key, false, true) is therefore meta with alt.
constexpr SingleActivator meta(int key, bool shift = false, bool alt = false) {
  return SingleActivator{key, false, true, alt, shift};
}

}  // namespace

std::optional<SingleActivator> commandShortcut(KestruneCommand command) {
  using C = KestruneCommand;
  switch (command) {
    case C::settings: return meta(Qt::Key_Comma);
    case C::quit: return meta(Qt::Key_Q);
    case C::newProject: return meta(Qt::Key_N);
    case C::openProject: return meta(Qt::Key_O);
    case C::closeDocument: return meta(Qt::Key_W);
    case C::save: return meta(Qt::Key_S);
    case C::saveAs: return meta(Qt::Key_S, true);
    case C::exportImage: return meta(Qt::Key_W, true, true);
    case C::nextTab: return meta(Qt::Key_QuoteLeft);
    case C::previousTab: return meta(Qt::Key_QuoteLeft, true);
    case C::undo: return meta(Qt::Key_Z);
    case C::redo: return meta(Qt::Key_Z, true);
    case C::redoAlternate: return meta(Qt::Key_Y);
    case C::nextPage: return meta(Qt::Key_Down, false, true);
    case C::previousPage: return meta(Qt::Key_Up, false, true);
    case C::defaultColors: return plain(Qt::Key_D);
    case C::swapColors: return plain(Qt::Key_X);
    case C::cycleScreenMode: return plain(Qt::Key_F);
    case C::openFrames: return plain(Qt::Key_K);
    case C::quickMask: return plain(Qt::Key_Q);
    // Written out because neither helper gives alt without meta.
    case C::fillWithFillColor: return SingleActivator{Qt::Key_Backspace, false, false, true, false};
    case C::fillWithStrokeColor: return meta(Qt::Key_Backspace);
    // A newly added command lands here without a compile error and has no shortcut until it gets a
    // case.
    default: return std::nullopt;
  }
}

}  // namespace kestrune
