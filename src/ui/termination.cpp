#include "ui/termination.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <QSocketNotifier>

namespace orvane::ui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::atomic<int> signalPipe{-1};
std::atomic<int> signalsReceived{0};
std::atomic<int> lastSignal{0};
// Posted by the second signal; the handler may post it, the last resort waits on it.
sem_t secondSignal;

void OnSignal(int number) {
  // Only what is safe in a signal handler: atomics, one write and a semaphore's post.
  const int savedErrno = errno;
  lastSignal.store(number);
  const int received = signalsReceived.fetch_add(1) + 1;
  const int descriptor = signalPipe.load();
  const unsigned char byte = static_cast<unsigned char>(number);
  if (descriptor >= 0) [[maybe_unused]] const auto written = write(descriptor, &byte, 1);
  if (received == 2) sem_post(&secondSignal);
  errno = savedErrno;
}

void Handle(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

[[noreturn]] void EndProcess() { _exit(128 + lastSignal.load()); }

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> closeInOrder, std::function<void()> saveWhatItCan,
                                       std::chrono::milliseconds answerWithin)
    : closeInOrder_(std::move(closeInOrder)), saveWhatItCan_(std::move(saveWhatItCan)), answerWithin_(answerWithin) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { OnSignalsArrived(); });
  sem_init(&secondSignal, 0, 0);
  signalsReceived.store(0);
  lastResort_ = std::thread([this] {
    while (sem_wait(&secondSignal) != 0 && errno == EINTR) {
    }
    std::unique_lock lock(mutex_);
    if (stopping_.wait_for(lock, answerWithin_, [this] { return stop_; })) return;
    // The GUI thread did not answer: what is on disk is what there is.
    EndProcess();
  });
  signalPipe.store(pipe_[1]);
  for (int number : kSignals) Handle(number, OnSignal);
}

TerminationSignals::~TerminationSignals() {
  for (int number : kSignals) Handle(number, SIG_DFL);
  signalPipe.store(-1);
  if (lastResort_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopping_.notify_all();
    sem_post(&secondSignal);
    lastResort_.join();
    sem_destroy(&secondSignal);
  }
  notifier_.reset();
  if (pipe_[0] >= 0) close(pipe_[0]);
  if (pipe_[1] >= 0) close(pipe_[1]);
}

void TerminationSignals::OnSignalsArrived() {
  unsigned char byte = 0;
  while (read(pipe_[0], &byte, 1) == 1) {
  }
  if (!closing_) {
    closing_ = true;
    if (closeInOrder_) closeInOrder_();
  }
  if (signalsReceived.load() >= 2) {
    // A second signal (two at once too, as a session's end may send SIGTERM and SIGHUP): the close
    // has come about already, or a command it waits for does not end.
    if (saveWhatItCan_) saveWhatItCan_();
    EndProcess();
  }
}

}  // namespace orvane::ui
