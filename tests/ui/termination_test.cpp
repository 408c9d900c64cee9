#include <csignal>
#include <cstring>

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
    const TerminationSignals termination([&closes] { ++closes; });
    std::raise(number);
    EXPECT_TRUE(WaitFor([&closes] { return closes == 1; }, std::chrono::seconds(20))) << strsignal(number);
  }
}

}  // namespace
}  // namespace orvane::ui::testing
