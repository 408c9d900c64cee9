// The X display going away under a running program. Xlib's fatal I/O error and Qt's xcb plugin
// each end the process with exit() from the GUI thread, whose static destructors then run under
// the threads still running (cameras, recorder, workers) and may crash it. While a guard lives,
// the display's loss runs the owner's end in order instead, once, on the GUI thread, and the
// process then ends with status 1 without them.
//
// It is caught where it shows: Xlib's I/O error on Qt's display (the error handler, and the exit
// handler, which returns, so that no Xlib call during the end ends the process), any Qt message on
// the GUI thread once Qt's X connection has broken (Qt's xcb plugin warns just before its exit()),
// and, last, an exit() nobody expected while the guard lives (on another thread the process ends
// at once: the end is the GUI thread's to run). Without an X display only the last applies.
#pragma once

#include <functional>

namespace orvane::platform {

class DisplayLossGuard {
 public:
  // Made on the GUI thread once the QGuiApplication is, one at a time. `endInOrder` runs on the
  // GUI thread with the message layer's messages handled by the layer's own loop, no longer by
  // Qt's, whose next turn would end the process: it must not wait in Qt's loop (a dialog's exec).
  explicit DisplayLossGuard(std::function<void()> endInOrder);
  // The handlers as they were: an exit() from now on is an ordinary one.
  ~DisplayLossGuard();
  DisplayLossGuard(const DisplayLossGuard&) = delete;
  DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

 private:
  std::function<void()> endInOrder_;
  void* display_ = nullptr;  // Qt's Xlib display, when there is one
};

}  // namespace orvane::platform
