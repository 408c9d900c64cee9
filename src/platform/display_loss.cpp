#include "platform/display_loss.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QGuiApplication>
#include <QtGlobal>

#include "platform/messages.h"

// Last: its macros (Bool, Status, None) would change what the headers above declare.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace orvane::platform {
namespace {

// What the handlers read: they may run on any thread, and some of them after the guard has gone.
std::atomic<std::function<void()>*> endInOrder{nullptr};  // the living guard's; called on the GUI thread only
std::atomic<std::thread::id> guiThread{};
std::atomic<xcb_connection_t*> qtConnection{nullptr};
std::atomic<QtMessageHandler> previousMessageHandler{nullptr};
std::atomic<bool> ending{false};
std::atomic<bool> exitHookRegistered{false};
XIOErrorHandler previousIoErrorHandler = nullptr;  // GUI thread only

bool OnGuiThread() { return std::this_thread::get_id() == guiThread.load(); }

// Runs the end once and ends the process; returns only to a call made during the end itself.
void EndForLostDisplay() {
  std::function<void()>* end = endInOrder.load();
  if (end == nullptr || !OnGuiThread() || ending.exchange(true)) return;
  // Qt's loop would end the process at its next turn: waits during the end handle the layer's
  // messages in the layer's own loop.
  SetExternalLoop({});
  if (*end) (*end)();
  std::fflush(nullptr);
  _exit(1);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (const QtMessageHandler previous = previousMessageHandler.load()) previous(type, context, text);
  xcb_connection_t* connection = qtConnection.load();
  if (connection != nullptr && OnGuiThread() && xcb_connection_has_error(connection) != 0) EndForLostDisplay();
}

int OnIoError(Display*) {
  EndForLostDisplay();
  // Another thread, or a call made during the end: Xlib's call fails and its caller goes on.
  return 0;
}

void OnIoErrorExit(Display*, void*) {}

void OnExit() {
  if (endInOrder.load() == nullptr) return;  // the guard has gone: an ordinary end
  EndForLostDisplay();
  // Another thread, or an exit() during the end: what is on disk is what there is.
  _exit(1);
}

}  // namespace

DisplayLossGuard::DisplayLossGuard(std::function<void()> end) : endInOrder_(std::move(end)) {
  guiThread.store(std::this_thread::get_id());
  ending.store(false);
  endInOrder.store(&endInOrder_);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>()) {
      Display* display = x11->display();
      qtConnection.store(x11->connection());
      if (display != nullptr) {
        display_ = display;
        previousIoErrorHandler = XSetIOErrorHandler(OnIoError);
        XSetIOErrorExitHandler(display, OnIoErrorExit, nullptr);
      }
    }
  }
  // Until the previous handler is known, messages go to Qt's own.
  previousMessageHandler.store(qInstallMessageHandler(nullptr));
  qInstallMessageHandler(OnQtMessage);
  if (!exitHookRegistered.exchange(true)) std::atexit(OnExit);
}

DisplayLossGuard::~DisplayLossGuard() {
  qInstallMessageHandler(previousMessageHandler.load());
  if (display_ != nullptr) {
    auto* display = static_cast<Display*>(display_);
    XSetIOErrorExitHandler(display, nullptr, nullptr);
    XSetIOErrorHandler(previousIoErrorHandler);
  }
  qtConnection.store(nullptr);
  endInOrder.store(nullptr);
}

}  // namespace orvane::platform
