#pragma once
// UI test helpers (a test library; nothing here ships):
//  - pixel probes on a widget's grab(): a colour within a tolerance, the mean of a rectangle,
//    whether an area is blurred;
//  - the texts a widget draws, as its painters were given them (cut texts end in "…");
//  - lookup by identity key: objectName of widgets, rectForKey of custom-drawn items;
//  - synthetic input: presses with any button and modifiers, hover and leave, wheel deltas
//    with phases, native zoom gestures and file drags.
// Time is driven with toolkit::VirtualClock (toolkit/async/clock.h): advance(ms) fires the
// due timers in order and steps animations.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

class QWidget;

namespace toolkit::testing {

// ---- drawn texts ----

// One text a painter drew: the text item as given to the painter and the box of its line in
// the coordinates of the widget rendered.
struct DrawnText {
  QString text;
  QRectF box;
};
// Renders `widget` and its shown children once onto a device that draws nothing but records
// every text item, in painting order. Texts painted into images first (through a canvas of
// their own) are not seen.
std::vector<DrawnText> drawnTexts(QWidget* widget);

// ---- pixel probes ----

// The widget as drawn now (device pixel ratio of the grab), as ARGB32.
QImage grabImage(QWidget* widget);
// Largest difference of any channel (alpha included).
int colorDistance(QColor a, QColor b);
// Passes when the pixel at `at` is within `tolerance` of `expected` on every channel.
::testing::AssertionResult pixelNear(const QImage& image, QPoint at, QColor expected, int tolerance = 2);
// The mean colour of the rectangle (clipped to the image).
QColor meanColor(const QImage& image, const QRect& rect);
::testing::AssertionResult meanNear(const QImage& image, const QRect& rect, QColor expected, int tolerance = 3);
// The largest step of any colour channel between two neighbouring pixels of the rectangle.
int largestStep(const QImage& image, const QRect& rect);
// Passes when no neighbouring pixels of the rectangle differ by more than `maxStep` while
// the area is not flat (its channels span at least `minSpread`): what lies there is blurred.
::testing::AssertionResult blurred(const QImage& image, const QRect& rect, int maxStep, int minSpread = 8);

// ---- lookup ----

// The widget under `root` (itself included) whose objectName is `key`.
QWidget* findByKey(QWidget* root, const QString& key);
// Where the item with `key` is, in `root` coordinates: a widget by objectName, else the
// first widget below `root` that draws an item with that key (toolkit::KeyedItems).
std::optional<QRect> rectOfKey(QWidget* root, const QString& key);

// ---- synthetic input (positions in the widget's coordinates) ----

void press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
void release(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
void doubleClick(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton);
// A move with the given buttons held.
void move(QWidget* w, QPoint at, Qt::MouseButtons buttons = {}, Qt::KeyboardModifiers mods = {});
// Pointer enters the widget (enter event and a move to `at`).
void hover(QWidget* w, QPoint at);
void leave(QWidget* w);
void wheel(QWidget* w, QPoint at, QPoint angleDelta, QPoint pixelDelta = {},
           Qt::ScrollPhase phase = Qt::NoScrollPhase, Qt::KeyboardModifiers mods = {});
// A trackpad pinch step: `value` is the scale change of this step (0.1 = 10 % larger).
void nativeZoom(QWidget* w, QPoint at, double value);
// A file drag entering, moving over, and dropped on the widget; returns whether the drop was
// accepted.
bool dropFiles(QWidget* w, QPoint at, const QStringList& paths);
// A file drag that enters and moves over the widget; returns whether it was accepted there.
bool dragFilesOver(QWidget* w, QPoint at, const QStringList& paths);
void dragLeave(QWidget* w);

}  // namespace toolkit::testing
