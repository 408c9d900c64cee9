// Where the feature dialogs stand: over the bottom of the live picture, so that the page stays
// in view while they run; a message box over the middle of the window it belongs to.
#pragma once

#include <chrono>

#include <QRect>
#include <QWidget>

namespace orvane::ui {

// Moves the top-level `window`, frame included, so that it is centred across `area` (screen
// coordinates) with its lower edge on the area's lower edge.
inline void PlaceOverBottom(QWidget& window, const QRect& area) {
  const QRect frame = window.frameGeometry();
  const int left = area.left() + (area.width() - frame.width()) / 2;
  const int top = area.top() + area.height() - frame.height();
  window.move(left, top);
}

// Moves the top-level `window`, frame included, so that its centre is the centre of `area`.
inline void PlaceOverCentre(QWidget& window, const QRect& area) {
  const QRect frame = window.frameGeometry();
  window.move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 2);
}

// A window manager places a window only as it maps it: until then Qt takes it to stand where it
// was asked to, the screen's corner, and a dialog centred over it then stands beside it. Waits,
// keeping the windows answering, until the shown top-level `window` is on the screen, at most
// `limit`; at once for a window that is hidden, minimised or there already.
void WaitUntilOnScreen(QWidget& window, std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace orvane::ui
