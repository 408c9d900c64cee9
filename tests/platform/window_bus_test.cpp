/*
 * Drives WindowBus, the calling side, against windows offered on a private dbus-daemon that each
 * test's fixture starts. FakeCompanion and BusWindow register a caption's bus name and hand
 * accepted messages to a target, while LongWindedWindow answers raw libdbus calls. Send blocks for
 * a result and gives nullopt when no answer comes, and Post only queues. A message a window does
 * not offer is answered 0 without reaching it.
 */
#include "platform/window_bus.h"

#include <dbus/dbus.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/message_ids.h"
#include "private_bus.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using ::orvane::testing::FakeCompanion;
using ::orvane::testing::PrivateBus;
using Received = FakeCompanion::Received;

struct NameCase {
  std::string caption;
  std::string busName;
};

// Letters stay, and every other byte, digits and UTF-8 bytes included, becomes _ and two lowercase
// hex digits: "v1.1_x" gives v, _31, _2e, _31, _5f, x. The 19-character prefix plus 78 dots at 3
// characters each makes 253, within the bus's limit of 255; 79 dots would make 256, so the name
// comes back empty.
TEST(WindowBusNameTest, EveryByteOutsideTheLettersIsWrittenInHex) {
  const NameCase cases[] = {
      {"OrvaneServer", "com.morvath.window.OrvaneServer"},
      {"Kelvora Viewer (2)", "com.morvath.window.Kelvora_20Viewer_20_28_32_29"},
      {"v1.1_x", "com.morvath.window.v_31_2e_31_5fx"},
      {"图", "com.morvath.window._e5_9b_be"},
      // No window has these: the bus takes neither an empty part nor a name that long.
      {"", ""},
      {std::string(79, '.'), ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(WindowBusName(c.caption), c.busName) << c.caption;
  EXPECT_EQ(WindowBusName(std::string(78, '.')).size(), 253u);
}

// Polls every 5 ms for up to 5 seconds, because posted messages reach a companion on its own
// thread some time after Post returns.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class WindowBusTest : public ::testing::Test {
 protected:
  PrivateBus bus;
};

// A program's window on the bus that answers every call with 7 and `padding` bytes more, on a
// thread of its own.
class LongWindedWindow {
 public:
  // The thread takes its caption's bus name and reports the outcome through the promise before
  // serving. With DBUS_NAME_FLAG_DO_NOT_QUEUE an owned name fails at once, and the thread then
  // skips the loop and closes. Each pass waits at most 20 ms for traffic, so the stop the jthread
  // requests on destruction ends the loop promptly.
  LongWindedWindow(const std::string& address, const std::string& caption, std::size_t padding) {
    std::promise<bool> registered;
    ready_ = registered.get_future();
    thread_ = std::jthread([address, busName = WindowBusName(caption), padding,
                            registered = std::move(registered)](std::stop_token stop) mutable {
      dbus_threads_init_default();
      DBusConnection* connection = dbus_connection_open_private(address.c_str(), nullptr);
      const bool named = connection != nullptr && dbus_bus_register(connection, nullptr) &&
                         dbus_bus_request_name(connection, busName.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
                             DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
      registered.set_value(named);
      const std::string text(padding, 'p');
      while (named && !stop.stop_requested() && dbus_connection_read_write(connection, 20)) {
        while (DBusMessage* call = dbus_connection_pop_message(connection)) {
          if (dbus_message_get_type(call) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
            DBusMessage* reply = dbus_message_new_method_return(call);
            const dbus_int64_t result = 7;
            const char* extra = text.c_str();
            dbus_message_append_args(reply, DBUS_TYPE_INT64, &result, DBUS_TYPE_STRING, &extra, DBUS_TYPE_INVALID);
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
          }
          dbus_message_unref(call);
        }
        dbus_connection_flush(connection);
      }
      if (connection != nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
      }
    });
  }
  // Blocks until the thread has tried to take its name. A std::future yields its value once, so
  // call this only once.
  bool Registered() { return ready_.get(); }

 private:
  std::future<bool> ready_;
  std::jthread thread_;
};

TEST_F(WindowBusTest, AWindowIsFoundAndAnswersOnItsOwnThreadAndTakesPosts) {
  FakeCompanion server(bus.Address(), "OrvaneServer", {message_ids::kServerQuery, message_ids::kImagePathPublished},
                       message_ids::kServerReply);
  ASSERT_TRUE(server.Registered());
  WindowBus companions(bus.Address());
  ASSERT_TRUE(companions.Connected());
  EXPECT_TRUE(companions.FindWindow("OrvaneServer"));

  // The bits above 32 and the top bit are set, so the wParam must cross the bus as a full unsigned
  // 64-bit value; the lParam of -7 checks the signed side.
  const WParam wide = 0xFFFF'FFFF'FFFF'FFF0u;
  EXPECT_EQ(companions.Send("OrvaneServer", message_ids::kServerQuery, wide, -7), message_ids::kServerReply);
  EXPECT_TRUE(companions.Post("OrvaneServer", message_ids::kImagePathPublished));
  // Post returns before delivery, so the test waits for both messages before checking them; a post
  // carries 0 and 0.
  ASSERT_TRUE(Eventually([&] { return server.Messages().size() == 2; }));
  EXPECT_EQ(server.Messages()[0], (Received{message_ids::kServerQuery, wide, -7}));
  EXPECT_EQ(server.Messages()[1], (Received{message_ids::kImagePathPublished, 0, 0}));
}

TEST_F(WindowBusTest, AMessageTheWindowDoesNotOfferIsAnsweredZeroWithoutReachingIt) {
  FakeCompanion station(bus.Address(), "Station", {message_ids::kShareImagePath}, 5);
  WindowBus companions(bus.Address());
  // kCalibrateDpi is not in the station's list, so Send gets 0, not the station's 5 and not
  // nullopt. The recorded messages below show that neither it nor the posted kDeviceChange
  // arrived.
  EXPECT_EQ(companions.Send("Station", message_ids::kCalibrateDpi), 0);
  EXPECT_TRUE(companions.Post("Station", message_ids::kDeviceChange));
  EXPECT_EQ(companions.Send("Station", message_ids::kShareImagePath), 5);
  EXPECT_EQ(station.Messages(), (std::vector<Received>{{message_ids::kShareImagePath, 0, 0}}));
}

TEST_F(WindowBusTest, AnAbsentWindowIsNotFoundAndNothingWaitsForIt) {
  WindowBus companions(bus.Address());
  WindowBus noBus("unix:path=/nonexistent/bus");
  EXPECT_FALSE(noBus.Connected());
  const auto start = std::chrono::steady_clock::now();
  for (WindowBus* client : {&companions, &noBus}) {
    for (const char* caption : {"Image", ""}) {
      EXPECT_FALSE(client->FindWindow(caption)) << caption;
      EXPECT_EQ(client->Send(caption, message_ids::kStationClosing), std::nullopt) << caption;
    }
  }
  // Eight calls, made on a live bus with no such name and on a bus that cannot be reached, must
  // together take under a second, so none of them waits out a reply timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// libdbus would read a message of up to 128 MB from any program on the bus; the station's
// connections, calling and offering windows alike, take none larger than a window ever needs.
TEST_F(WindowBusTest, AnAnswerFarLongerThanAnyWindowGivesIsNotTakenIn) {
  // A 1000-byte answer still gives 7, while a 1 MiB answer makes Send return nullopt as if nothing
  // had answered.
  const struct {
    std::size_t padding;
    std::optional<MessageResult> answer;
  } cases[] = {{1000, 7}, {std::size_t{1} << 20, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padding);
    // Each pass takes "Image" again, which works because the previous window's destructor joined
    // its thread after the thread closed its connection.
    LongWindedWindow window(bus.Address(), "Image", c.padding);
    ASSERT_TRUE(window.Registered());
    WindowBus companions(bus.Address());
    EXPECT_EQ(companions.Send("Image", message_ids::kImagePathPublished), c.answer);
  }
}

TEST_F(WindowBusTest, AHungWindowHoldsTheSenderOnlyUntilTheTimeout) {
  FakeCompanion hung(bus.Address(), "OrvaneServer", {message_ids::kServerQuery}, std::nullopt);
  WindowBus companions(bus.Address());
  const auto start = std::chrono::steady_clock::now();
  // The companion never answers while it lives, so Send must give up at its own 300 ms, not much
  // sooner and not seconds later. A single recorded message shows the call was sent once.
  EXPECT_EQ(companions.Send("OrvaneServer", message_ids::kServerQuery, 0, 0, 300ms), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 290ms);
  EXPECT_LT(waited, 2s);
  EXPECT_EQ(hung.Messages().size(), 1u);
}

TEST_F(WindowBusTest, ACaptionHeldByAnotherProgramIsNotTaken) {
  FakeCompanion first(bus.Address(), "Image", {message_ids::kImagePathPublished});
  FakeCompanion second(bus.Address(), "Image", {message_ids::kImagePathPublished});
  EXPECT_TRUE(first.Registered());
  // The second companion asks for the same bus name without queueing and is refused while the
  // first keeps it.
  EXPECT_FALSE(second.Registered());
}

TEST_F(WindowBusTest, AWindowThatLeavesTheBusAnswersACallerStillWaitingForItsThread) {
  // The target's thread (this one) is busy and never gets to the message.
  const TargetHandle target = CreateTarget([](const Message&) -> MessageResult { return 1; });
  auto window = std::make_unique<BusWindow>(bus.Address(), "Station", target,
                                            std::vector<MessageId>{message_ids::kShareImagePath});
  ASSERT_TRUE(window->Registered());
  WindowBus companions(bus.Address());
  // The call reaches the window but is never answered, because this thread does not dispatch.
  // After 200 ms the window is destroyed, and the caller must then be released within a second
  // rather than at its timeout.
  auto answer = std::async(std::launch::async, [&] { return companions.Send("Station", message_ids::kShareImagePath); });
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  window.reset();
  EXPECT_EQ(answer.get(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the caller waited for its timeout";
  DestroyTarget(target);
}

TEST_F(WindowBusTest, AWindowWhoseThreadIsBusyHoldsItsServerOnlyForAWhile) {
  std::atomic<int> handled{0};
  // The target's thread (this one) is busy until the test lets it dispatch.
  const TargetHandle target = CreateTarget([&](const Message&) -> MessageResult { return ++handled; });
  BusWindow window(bus.Address(), "Station", target, std::vector<MessageId>{message_ids::kShareImagePath});
  ASSERT_TRUE(window.Registered());
  WindowBus companions(bus.Address());
  // Callers more patient than the server: the server gives up on the busy thread first.
  for (int call = 0; call < 2; ++call) {
    auto answer = std::async(std::launch::async, [&] {
      return companions.Send("Station", message_ids::kShareImagePath, 0, 0, 60s);
    });
    // Both calls allow 60 s, yet each must end within 30 s with nullopt, because the window's
    // server stops waiting for the busy thread before the caller does.
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "call " << call << " still waits";
    EXPECT_EQ(answer.get(), std::nullopt);
  }
  auto answer = std::async(std::launch::async, [&] {
    return companions.Send("Station", message_ids::kShareImagePath, 0, 0, 60s);
  });
  EXPECT_TRUE(DispatchMessagesUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s));
  // The handler counts its calls, so a result of 1 proves the two abandoned calls were dropped
  // rather than dispatched late; otherwise it would be 3.
  EXPECT_EQ(answer.get(), 1) << "the calls it gave up on never reach the window later";
  DestroyTarget(target);
}

TEST_F(WindowBusTest, AFloodOfPostsFillsTheWindowsQueueOnlySoFar) {
  int handled = 0;
  const TargetHandle target = CreateTarget([&](const Message&) -> MessageResult { return ++handled; });
  BusWindow window(bus.Address(), "Station", target, std::vector<MessageId>{message_ids::kShareImagePath});
  ASSERT_TRUE(window.Registered());
  WindowBus companions(bus.Address());
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(companions.Post("Station", message_ids::kShareImagePath));
  // Answered after every post before it was served: the server kept up while the window did not.
  EXPECT_EQ(companions.Send("Station", message_ids::kCalibrateDpi, 0, 0, 60s), 0);
  // A plain int is enough because the handler runs only on this thread, inside the dispatch calls.
  // It reaches 64 and stays there for another 100 ms, so at most 64 posts were queued and the
  // other 1936 dropped.
  EXPECT_TRUE(DispatchMessagesUntil([&] { return handled == 64; }, 30s));
  DispatchMessagesFor(100ms);
  EXPECT_EQ(handled, 64) << "the posts past the window's room were dropped";
  // Once the window has caught up, its posts are taken again.
  ASSERT_TRUE(companions.Post("Station", message_ids::kShareImagePath));
  EXPECT_TRUE(DispatchMessagesUntil([&] { return handled == 65; }, 30s));
  DestroyTarget(target);
}

}  // namespace
}  // namespace orvane::platform
