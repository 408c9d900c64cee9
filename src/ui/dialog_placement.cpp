/*
 * Waits for a shown window to be exposed by running a local event loop that checks every 10 ms
 * until it is exposed or `limit` has passed.
 */
#include "ui/dialog_placement.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace orvane::ui {

void WaitUntilOnScreen(QWidget& window, std::chrono::milliseconds limit) {
  // A QPointer becomes null if the native window goes away, which ends the wait.
  const QPointer<QWindow> handle = window.windowHandle();
  const auto there = [&] { return handle.isNull() || handle->isExposed(); };
  if (!window.isVisible() || window.isMinimized() || there()) return;
  QEventLoop loop;
  QElapsedTimer waited;
  waited.start();
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (there() || waited.elapsed() >= limit.count()) loop.quit();
  });
  look.start();
  loop.exec();
}

}  // namespace orvane::ui
