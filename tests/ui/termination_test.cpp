#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "station_fixture.h"
#include "ui/termination.h"

namespace orvane::ui::testing {
namespace {

// Each signal the end of a session brings (the desktop's, a closed terminal, Ctrl-C, Ctrl-\) closes
// the station in order, once, on the GUI thread, and leaves the process running.
TEST(TerminationSignalsTest, EachSignalOfASessionsEndClosesInOrderOnce) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    int closes = 0;
    int saves = 0;
    const TerminationSignals termination([&closes] { ++closes; }, [&saves] { ++saves; });
    std::raise(number);
    EXPECT_TRUE(WaitFor([&closes] { return closes == 1; }, std::chrono::seconds(20))) << strsignal(number);
    EXPECT_EQ(saves, 0) << strsignal(number);
  }
}

class TerminationSignalsDeathTest : public ::testing::Test {
 protected:
  // The child runs the program afresh: the Qt application and the message layer of a forked
  // process would not be whole.
  TerminationSignalsDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A second signal while the close the first one asked for waits on a command that waits in a loop
// of its own: what can be saved is saved, and the station ends with the signal's status.
TEST_F(TerminationSignalsDeathTest, ASecondSignalSavesWhatItCanAndEnds) {
  EXPECT_EXIT(
      {
        const TerminationSignals termination([] {}, [] { std::fputs("saved what it could\n", stderr); },
                                         std::chrono::seconds(120));
        std::raise(SIGINT);
        std::raise(SIGINT);
        WaitFor([] { return false; }, std::chrono::seconds(60));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "saved what it could");
}

// ... and while the GUI thread is held in a call that does not return: the station ends all the
// same, without it.
TEST_F(TerminationSignalsDeathTest, ASecondSignalEndsTheStationWhileACommandIsStuck) {
  EXPECT_EXIT(
      {
        const TerminationSignals termination([] {}, [] {}, std::chrono::milliseconds(200));
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "");
}

}  // namespace
}  // namespace orvane::ui::testing
