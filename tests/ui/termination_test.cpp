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

// How two signals in a row are taken: within a second of each other they are the one request its
// close answers, however long that close takes (a recording finishing on slow media, longer than
// the last resort waits); a signal after that is a second request, which ends the station with
// what it can save while the close waits on a command that waits in a loop of its own, and
// without it while the GUI thread is held in a call that does not return.
struct SignalsInARow {
  const char* what;
  int first;
  int second;
  std::chrono::milliseconds apart;
  bool guiThreadStuck;                   // from the first signal on
  std::chrono::milliseconds closeTakes;  // the close the first request asks for
  std::chrono::milliseconds answerWithin;
  std::chrono::milliseconds settle;  // the loop runs this long after the close
  int status;
  const char* said;
};

TEST_F(TerminationSignalsDeathTest, SignalsWithinASecondAreOneRequest) {
  using std::chrono::milliseconds;
  const SignalsInARow cases[] = {
      {"SIGTERM and SIGHUP together, as a session's end sends them, and a slow close", SIGTERM, SIGHUP,
       milliseconds(0), false, milliseconds(800), milliseconds(200), milliseconds(500), 0, "closed in order"},
      {"Ctrl-C twice in quick succession", SIGINT, SIGINT, milliseconds(300), false, milliseconds(0),
       milliseconds(200), milliseconds(500), 0, "closed in order"},
      {"a second Ctrl-C later, the close waiting on a command", SIGINT, SIGINT, milliseconds(1300), false,
       milliseconds(0), milliseconds(120'000), milliseconds(60'000), 128 + SIGINT, "saved what it could"},
      {"a second signal later, a command stuck in a call", SIGTERM, SIGHUP, milliseconds(1300), true, milliseconds(0),
       milliseconds(200), milliseconds(0), 128 + SIGHUP, ""},
  };
  for (const SignalsInARow& row : cases) {
    EXPECT_EXIT(
        {
          bool closed = false;
          const TerminationSignals termination(
              [&closed, &row] {
                std::this_thread::sleep_for(row.closeTakes);
                closed = true;
              },
              [] { std::fputs("saved what it could\n", stderr); }, row.answerWithin);
          std::raise(row.first);
          if (row.guiThreadStuck) std::this_thread::sleep_for(row.apart);
          else WaitFor([] { return false; }, row.apart);
          std::raise(row.second);
          if (row.guiThreadStuck) std::this_thread::sleep_for(std::chrono::seconds(60));
          WaitFor([&closed] { return closed; }, std::chrono::seconds(60));
          WaitFor([] { return false; }, row.settle);
          std::fputs("closed in order\n", stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(row.status), row.said)
        << row.what;
  }
}

}  // namespace
}  // namespace orvane::ui::testing
