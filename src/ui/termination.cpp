#include "ui/termination.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>

#include <QSocketNotifier>

namespace orvane::ui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Signals within this time of the first one are one request: the end of a session sends SIGTERM
// and SIGHUP together.
constexpr std::int64_t kOneRequestNs = 1'000'000'000;
constexpr std::int64_t kNoRequest = std::numeric_limits<std::int64_t>::min();

std::atomic<int> signalPipe{-1};
std::atomic<std::int64_t> firstSignalAt{kNoRequest};
std::atomic<bool> secondRequest{false};
std::atomic<int> lastSignal{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// Posted by the second request; the handler may post it, the last resort waits on it.
sem_t secondSignal;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void OnSignal(int number) {
  // Only what is safe in a signal handler: atomics, the monotonic clock, one write and a
  // semaphore's post.
  const int savedErrno = errno;
  lastSignal.store(number);
  const std::int64_t now = MonotonicNs();
  std::int64_t first = kNoRequest;
  if (!firstSignalAt.compare_exchange_strong(first, now) && now - first >= kOneRequestNs &&
      !secondRequest.exchange(true)) {
    sem_post(&secondSignal);
  }
  const int descriptor = signalPipe.load();
  const unsigned char byte = static_cast<unsigned char>(number);
  if (descriptor >= 0) [[maybe_unused]] const auto written = write(descriptor, &byte, 1);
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
  firstSignalAt.store(kNoRequest);
  secondRequest.store(false);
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
  if (secondRequest.load()) {
    // The close the first request asked for has come about already, or a command it waits for
    // does not end.
    if (saveWhatItCan_) saveWhatItCan_();
    EndProcess();
  }
}

}  // namespace orvane::ui
