// The signals that end a session (SIGTERM, SIGINT, SIGHUP when the terminal closes, SIGQUIT) as a
// call on the GUI thread, so that the station closes in order (settings saved, cameras closed) as
// its close button does.
//
// Signals within a second of the first one are one request (the end of a session sends SIGTERM
// and SIGHUP together), and its close takes the time it needs. A signal after that is a second
// request, which, while the first one's close waits for a command that does not end, ends the
// process: the GUI thread saves what it can first when it still answers (a command waiting in a
// loop of its own); when it does not answer within `answerWithin` (a command stuck in a call), the
// process ends without it. What the station keeps on disk is current at all times, so nothing of
// the user's is lost either way. The process ends with status 128 + the signal's number.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace orvane::ui {

class TerminationSignals {
 public:
  // Made on the GUI thread, one at a time; `closeInOrder` and `saveWhatItCan` run there.
  TerminationSignals(std::function<void()> closeInOrder, std::function<void()> saveWhatItCan,
                     std::chrono::milliseconds answerWithin = std::chrono::seconds(3));
  ~TerminationSignals();  // the default handlers are back
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void OnSignalsArrived();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> closeInOrder_;
  std::function<void()> saveWhatItCan_;
  const std::chrono::milliseconds answerWithin_;
  bool closing_ = false;
  // Ends the process when the GUI thread does not answer a second request.
  std::thread lastResort_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stop_ = false;
};

}  // namespace orvane::ui
