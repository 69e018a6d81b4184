#pragma once
// The commands of the product family and the one table of their shortcuts. The table uses
// meta (the Command key elsewhere) as the primary modifier; shortcut texts show it as "Ctrl".
#include <optional>

#include "app/core/shortcuts/single_activator.h"

namespace kestrune {

enum class KestruneCommand {
  settings, quit, newProject, openProject, closeDocument, save, saveAs, exportImage, fileInfo,
  nextTab, previousTab, undo, redo, redoAlternate, cutLayer, copyLayer, pasteLayer, copyLayerStyle,
  pasteLayerStyle, layerViaCopy, layerViaCut, selectAllPixels, selectAllLayers, deselect,
  invertSelection, freeTransform, liquify, desaturate, autoTone, autoContrast, autoColor,
  imageResize, canvasSize, flattenImage, stampVisible, gamutWarning, newLayer, groupLayers,
  ungroupLayers, clippingMask, mergeLayers, bringForward, bringToFront, sendBackward, sendToBack,
  nextPage, previousPage, fitAllPages, zoomIn, zoomOut, fitToWindow, actualSize, fitAllFrames,
  channelComposite, channel1, channel2, channel3, channel4, toggleRulers, toggleGuides, lockGuides,
  toggleGrid, minimize, nextPane, previousPane, defaultColors, swapColors, cycleScreenMode,
  openFrames, makeSelectionFromWorkPath, keyboardShortcuts, lockLayers, fillWithFillColor,
  fillWithStrokeColor, reselect, copyMerged, repeatLastFilter, reopenLastFilter, quickMask,
  selectAndMask, findLayers,
};

inline constexpr int kKestruneCommandCount = static_cast<int>(KestruneCommand::findLayers) + 1;

// The command's key activator. The commands that no screen of this edition binds or shows
// have none.
std::optional<SingleActivator> commandShortcut(KestruneCommand command);

}  // namespace kestrune
