// The X display going away under a Qt program whose GUI thread exchanges messages with a worker:
// a virtual X server of the test's own is killed, and the loss shows as it does in the station.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QGuiApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/display_loss.h"
#include "platform/messages.h"
#include "platform/qt_message_bridge.h"

// Last: its macros (Bool, Status, None) would change what Qt's and gtest's headers declare.
#include <X11/Xlib.h>

namespace orvane::platform {
namespace {

using std::chrono::seconds;
using ::testing::ExitedWithCode;

// Xvfb on a free display, ended with the process that started it.
class VirtualScreen {
 public:
  VirtualScreen() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      close(ready[0]);
      const std::string descriptor = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    char digit = 0;
    while (read(ready[0], &digit, 1) == 1 && digit != '\n') number_ += digit;
    close(ready[0]);
  }
  ~VirtualScreen() { Kill(); }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  QByteArray Display() const { return QByteArray(":") + number_.c_str(); }
  bool Started() const { return pid_ > 0 && !number_.empty(); }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

bool XvfbInstalled() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Where the loss first shows: Qt's loop (its xcb plugin warns and calls exit()), or an Xlib call
// on Qt's display (Xlib's I/O error, whose handlers call exit()).
enum class LossShows { kInQtsLoop, kInAnXlibCall };

// The end sees the worker answered through the message layer while Qt's loop can no longer run,
// stops and joins it, and makes an Xlib call of its own, which fails and returns.
void KillTheDisplayUnderAWorker(LossShows where) {
  VirtualScreen screen;
  if (!screen.Started()) std::_Exit(77);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", screen.Display());
  int argc = 1;
  char name[] = "display_loss_test";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  QtMessageBridge bridge;
  Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
  std::atomic<int> answers{0};
  const TargetHandle gui = CreateTarget([&answers](const Message&) -> MessageResult { return ++answers; });
  std::jthread worker([gui](std::stop_token stop) {
    while (!stop.stop_requested()) {
      TrySend(gui, message_ids::kUserBase, 0, 0, stop);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const DisplayLossGuard guard([&] {
    const int before = answers.load();
    if (!DispatchMessagesUntil([&] { return answers.load() > before + 2; }, std::chrono::seconds(60))) return;
    worker.request_stop();
    worker.join();
    XSync(display, False);
    std::fputs("ended in order\n", stderr);
  });
  screen.Kill();
  if (where == LossShows::kInAnXlibCall) XSync(display, False);
  QGuiApplication::exec();
  std::_Exit(0);
}

// The end's message, exactly once.
MATCHER(EndedInOrderOnce, "") {
  const std::string said = "ended in order";
  const auto first = arg.find(said);
  return first != std::string::npos && arg.find(said, first + 1) == std::string::npos;
}

class DisplayLossDeathTest : public ::testing::Test {
 protected:
  DisplayLossDeathTest() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // X's keyboard library reads the server's replies with strndup, bounded but unterminated,
    // which a sanitizer's strict string check takes for an overflow.
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
      std::string relaxed = options;
      for (std::string::size_type at; (at = relaxed.find("strict_string_checks=1")) != std::string::npos;)
        relaxed.replace(at, 22, "strict_string_checks=0");
      setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
    }
  }
};

TEST_F(DisplayLossDeathTest, TheDisplaysLossEndsInOrderOnceWithStatusOne) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
  EXPECT_EXIT(KillTheDisplayUnderAWorker(LossShows::kInQtsLoop), ExitedWithCode(1), EndedInOrderOnce())
      << "the loss seen by Qt's loop";
  EXPECT_EXIT(KillTheDisplayUnderAWorker(LossShows::kInAnXlibCall), ExitedWithCode(1), EndedInOrderOnce())
      << "the loss seen by an Xlib call";
}

// An exit() nobody expected while the guard lives ends in order too; once the guard has gone,
// exit() is an ordinary one.
TEST_F(DisplayLossDeathTest, AnUnexpectedExitEndsInOrderWhileTheGuardLives) {
  EXPECT_EXIT(
      {
        const DisplayLossGuard guard([] { std::fputs("ended in order\n", stderr); });
        std::exit(0);
      },
      ExitedWithCode(1), EndedInOrderOnce());
  EXPECT_EXIT(
      {
        { const DisplayLossGuard guard([] { std::fputs("ended in order\n", stderr); }); }
        std::exit(3);
      },
      ExitedWithCode(3), ::testing::Not(::testing::HasSubstr("ended in order")));
}

}  // namespace
}  // namespace orvane::platform
