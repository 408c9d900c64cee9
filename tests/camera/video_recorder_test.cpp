#include "camera/video_recorder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "file_calls.h"
#include "platform/media_probe.h"
#include "temp_folder.h"
#include "thread_start_failure.h"

namespace orvane {
namespace {

struct LetterboxCase {
  int pictureWidth, pictureHeight, width, height;
  IntRect expected;
};

TEST(LetterboxTest, FitsAndCentresThePicture) {
  const LetterboxCase cases[] = {
      {1600, 1200, 640, 480, {0, 0, 640, 480}},    // same shape: fills the frame
      {1000, 1000, 640, 480, {80, 0, 560, 480}},   // taller: bands left and right
      {1920, 1080, 640, 480, {0, 60, 640, 420}},   // wider: bands above and below
      {320, 240, 640, 480, {0, 0, 640, 480}},      // smaller: scaled up
      {0, 240, 640, 480, {0, 0, 0, 0}},            // no picture: nothing drawn
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LetterboxRect(c.pictureWidth, c.pictureHeight, c.width, c.height), c.expected)
        << c.pictureWidth << " x " << c.pictureHeight << " into " << c.width << " x " << c.height;
  }
}

TEST(LetterboxTest, BandsStayBlackAndThePictureFillsTheRest) {
  const cv::Mat white(1000, 1000, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat frame = StretchToSample(white, 640, 480);
  ASSERT_EQ(frame.size(), cv::Size(640, 480));
  ASSERT_EQ(frame.type(), CV_8UC3);
  EXPECT_EQ(cv::countNonZero(frame.reshape(1)(cv::Rect(0, 0, 80 * 3, 480))), 0);
  EXPECT_EQ(cv::countNonZero(frame.reshape(1)(cv::Rect(560 * 3, 0, 80 * 3, 480))), 0);
  EXPECT_EQ(cv::countNonZero(frame.reshape(1)(cv::Rect(80 * 3, 0, 480 * 3, 480))), 480 * 480 * 3);
}

TEST(LetterboxTest, GreyAndMissingPicturesGiveBgrFrames) {
  const cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(200));
  const cv::Mat frame = StretchToSample(grey, 20, 10);
  ASSERT_EQ(frame.type(), CV_8UC3);
  EXPECT_EQ(frame.at<cv::Vec3b>(5, 10), cv::Vec3b(200, 200, 200));
  EXPECT_EQ(frame.at<cv::Vec3b>(5, 2), cv::Vec3b(0, 0, 0));

  const cv::Mat black = StretchToSample(cv::Mat(), 8, 6);
  ASSERT_EQ(black.size(), cv::Size(8, 6));
  EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
}

TEST(PictureQueueTest, DropsTheOldestWhenFull) {
  CPictureQueue queue(3);
  for (int i = 0; i < 5; ++i) queue.Push(cv::Mat(1, 1, CV_8UC1, cv::Scalar(i)));
  EXPECT_EQ(queue.Size(), 3u);
  for (int expected : {2, 3, 4}) {
    const auto picture = queue.TakeOldest();
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->at<std::uint8_t>(0, 0), expected);
  }
  EXPECT_FALSE(queue.TakeOldest().has_value());
}

TEST(SoundQueueTest, HoldsAtMostItsCapacityAndMovesTheStampOfWhatItCut) {
  CSoundQueue queue(2, 10, 4);  // stereo, ten frames a second, four frames held
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  queue.Push({t0, {1, -1, 2, -2, 3, -3}});
  queue.Push({t0 + std::chrono::milliseconds(300), {4, -4, 5, -5, 6, -6}});
  std::deque<SoundChunk> taken = queue.TakeAll();
  ASSERT_EQ(taken.size(), 2u);
  // The two oldest frames went: what is left of the first chunk was captured 0.2 s later.
  EXPECT_EQ(taken[0].captured, t0 + std::chrono::milliseconds(200));
  EXPECT_EQ(taken[0].samples, (std::vector<std::int16_t>{3, -3}));
  EXPECT_EQ(taken[1].samples, (std::vector<std::int16_t>{4, -4, 5, -5, 6, -6}));
  queue.Push({t0, std::vector<std::int16_t>(20, 9)});  // more than it holds at once
  queue.Push({t0, {7}});                                // no whole frame
  taken = queue.TakeAll();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].samples.size(), 8u);
  EXPECT_EQ(taken[0].captured, t0 + std::chrono::milliseconds(600));
  EXPECT_TRUE(queue.TakeAll().empty());
}

TEST(PlaceSoundTest, SoundGoesWhereItWasCapturedAndNeverPastTheClock) {
  struct Case {
    const char* name;
    std::int64_t written, start, frames, limit;
    SoundPlacement expected;
  };
  constexpr std::int64_t kFollows = 10;
  const Case cases[] = {
      {"follows on", 100, 100, 50, 1000, {0, 0, 50}},
      {"jitter, a little late, follows on", 100, 108, 50, 1000, {0, 0, 50}},
      {"jitter, a little early, follows on", 100, 92, 50, 1000, {0, 0, 50}},
      {"a gap becomes silence", 100, 300, 50, 1000, {200, 0, 50}},
      {"the first sound comes late", 0, 400, 50, 1000, {400, 0, 50}},
      {"ahead of the clock: the overlap goes", 100, 40, 100, 1000, {0, 60, 40}},
      {"wholly overlapped", 100, 0, 50, 1000, {0, 50, 0}},
      {"captured before the start", 0, -500, 800, 1000, {0, 500, 300}},
      {"cut at the clock", 100, 100, 500, 300, {0, 0, 200}},
      {"silence only up to the clock", 100, 500, 50, 300, {200, 0, 0}},
      {"nothing past the clock", 300, 300, 50, 300, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const SoundPlacement got = PlaceSound(c.written, c.start, c.frames, c.limit, kFollows);
    EXPECT_EQ(got.silence, c.expected.silence) << c.name;
    EXPECT_EQ(got.skip, c.expected.skip) << c.name;
    EXPECT_EQ(got.take, c.expected.take) << c.name;
  }
}

using orvane::testing::ProbeMediaFile;
using orvane::testing::TempFolder;
using namespace std::chrono_literals;

// A display: a blue picture while its recording flag is on, nothing otherwise; `pictures` limits
// how many it hands out.
class FakePictureSource : public IPictureSource {
 public:
  explicit FakePictureSource(bool recording, int pictures = 1 << 30) : recording_(recording), left_(pictures) {}
  bool GetRecordingPicture(cv::Mat* picture) override {
    ++calls_;
    if (!recording_ || left_.fetch_sub(1) <= 0) return false;
    *picture = cv::Mat(90, 200, CV_8UC3, cv::Scalar(255, 0, 0));
    return true;
  }
  int Calls() const { return calls_.load(); }

 private:
  const bool recording_;
  std::atomic<int> left_;
  std::atomic<int> calls_{0};
};

// A microphone: a mono tone at the pace of the clock, as a capture device delivers it, from the
// moment it was opened (`captured` earlier still: a device that took that long to open).
class FakeAudioSource : public platform::IAudioSource {
 public:
  explicit FakeAudioSource(std::chrono::milliseconds captured = {}) : start_(std::chrono::steady_clock::now() - captured) {}
  static constexpr int kRate = 22050;
  int SampleRate() const override { return kRate; }
  int Channels() const override { return 1; }
  bool Read(std::vector<std::int16_t>* samples, int timeoutMs, std::chrono::steady_clock::time_point* captured) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const auto due = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kRate / 1'000'000;
    *captured = start_ + std::chrono::microseconds(delivered_ * 1'000'000 / kRate);
    for (; delivered_ < due; ++delivered_) {
      samples->push_back(static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(delivered_) * 0.05)));
    }
    return true;
  }

 private:
  const std::chrono::steady_clock::time_point start_;
  std::int64_t delivered_ = 0;
};

CVideoRecorder::AudioSourceFactory WithSound(bool sound, std::chrono::milliseconds captured = {}) {
  if (!sound) return [] { return std::unique_ptr<platform::IAudioSource>(); };
  return [captured] { return std::make_unique<FakeAudioSource>(captured); };
}

// A capture device as the clock sees it. Its sound was captured from `origin` on, at its rate
// times `speed`, and comes only from `firstSoundAt` on: all that was captured by then arrives at
// once. With `stamped` each read says when its sound was captured, as ALSA's status does;
// without, the recorder has only the time of the read. A full-scale click is captured at `click`
// (set while it runs).
class ScriptedAudioSource : public platform::IAudioSource {
 public:
  struct Script {
    std::chrono::milliseconds origin{};        // from the device's opening
    std::chrono::milliseconds firstSoundAt{};  // from the device's opening
    int speed = 1;
    bool stamped = true;
  };
  static constexpr int kRate = 22050;
  ScriptedAudioSource(Script script, std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> click)
      : script_(script), opened_(std::chrono::steady_clock::now()), click_(std::move(click)) {}
  int SampleRate() const override { return kRate; }
  int Channels() const override { return 1; }
  bool Read(std::vector<std::int16_t>* samples, int timeoutMs, std::chrono::steady_clock::time_point* captured) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 10)));
    const auto now = std::chrono::steady_clock::now();
    if (now < opened_ + script_.firstSoundAt) return true;
    const auto origin = opened_ + script_.origin;
    const auto due = std::chrono::duration_cast<std::chrono::microseconds>(now - origin).count() * kRate *
                     script_.speed / 1'000'000;
    if (due <= delivered_) return true;
    if (script_.stamped) *captured = TimeOf(delivered_);
    const auto click = click_->load();
    for (; delivered_ < due; ++delivered_) {
      const auto at = TimeOf(delivered_);
      const bool loud = at >= click && at < click + std::chrono::milliseconds(5);
      samples->push_back(loud ? 30000 : static_cast<std::int16_t>(2000 * std::sin(static_cast<double>(delivered_) * 0.05)));
    }
    return true;
  }

 private:
  std::chrono::steady_clock::time_point TimeOf(std::int64_t frame) const {
    return opened_ + script_.origin + std::chrono::microseconds(frame * 1'000'000 / (kRate * script_.speed));
  }
  const Script script_;
  const std::chrono::steady_clock::time_point opened_;
  std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> click_;
  std::int64_t delivered_ = 0;
};

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 10;

struct RecordingCase {
  const char* name;
  bool sound;
  // Sound the device held before the recording started: none of it is recorded.
  std::chrono::milliseconds capturedBefore{};
};

TEST(VideoRecorderTest, TwoSecondsBecomeAnAsfFileWithSoundOnlyWhenThereIsSome) {
  const RecordingCase cases[] = {{"clip.avi", true}, {"clip.asf", false}, {"late.asf", true, 1s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    FakePictureSource display(true);
    CVideoRecorder recorder(WithSound(c.sound, c.capturedBefore));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder.Start(&display, folder / c.name, kWidth, kHeight, kFps, 300000), kSuccess)
        << recorder.LastError();
    const auto running = std::chrono::steady_clock::now();
    EXPECT_EQ(recorder.HasSound(), c.sound);
    std::this_thread::sleep_for(2s);
    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder.Stop(), kSuccess) << recorder.LastError();
    const auto stopped = std::chrono::steady_clock::now();
    const auto seconds = [](std::chrono::steady_clock::duration length) {
      return std::chrono::duration<double>(length).count();
    };

    const auto probed = ProbeMediaFile(folder / c.name);
    ASSERT_TRUE(probed.opened);
    EXPECT_EQ(probed.container, "asf");
    const auto* video = probed.Find("wmv2");
    ASSERT_NE(video, nullptr);
    // The recording size, with or without sound.
    EXPECT_EQ(video->width, kWidth);
    EXPECT_EQ(video->height, kHeight);
    // A picture a period of the time it ran, however late a busy machine lets its threads start
    // and stop.
    EXPECT_GE(video->packets, static_cast<int>(seconds(stopping - running) * kFps) - 1);
    EXPECT_LE(video->packets, static_cast<int>(seconds(stopped - started) * kFps) + 2);
    EXPECT_NEAR(video->frameRate, kFps, 0.5);
    const auto* audio = probed.Find("wmav2");
    if (c.sound) {
      ASSERT_NE(audio, nullptr);
      // In step with the pictures, give or take what a slow stop let either of them add.
      EXPECT_NEAR(audio->seconds, video->seconds, 0.25 + seconds(stopped - stopping));
    } else {
      EXPECT_EQ(audio, nullptr);
    }
  }
}

// One second recorded without sound from `display`, read back.
// A second or so of recording, and the frame count its length allows: one picture per period
// of the time between Start and Stop, however late a busy machine lets the threads run.
struct Recorded {
  orvane::testing::ProbedFile probed;
  int fewest = 0;
  int most = 0;
};

Recorded RecordOneSecond(FakePictureSource& display) {
  TempFolder folder;
  CVideoRecorder recorder(WithSound(false));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(recorder.Start(&display, folder / "clip.asf", kWidth, kHeight, kFps, 0), kSuccess);
  const auto running = std::chrono::steady_clock::now();
  // The display is asked at least once, however busy the machine.
  for (int wait = 0; display.Calls() == 0 && wait < 3000; ++wait) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1s);
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(recorder.Stop(), kSuccess);
  const auto stopped = std::chrono::steady_clock::now();
  const auto frames = [](std::chrono::steady_clock::duration length) {
    return static_cast<int>(std::chrono::duration<double>(length).count() * kFps);
  };
  return {ProbeMediaFile(folder / "clip.asf"), frames(stopping - running) - 1, frames(stopped - started) + 2};
}

// A disk that stalls the encoder for longer than the sound it may hold: the sound it had to drop
// is recorded as silence, so what follows it stays in step with the pictures.
TEST(VideoRecorderTest, SoundDroppedWhileTheEncoderStalledKeepsItsPlaceAsSilence) {
  TempFolder folder;
  FakePictureSource display(true);
  CVideoRecorder recorder(WithSound(true));
  std::mutex stallMutex;
  std::condition_variable released;
  bool stalled = false;
  orvane::testing::FileCalls calls(folder.path());
  calls.SetWriteFault([&](std::int64_t, std::int64_t) {
    std::unique_lock lock(stallMutex);
    released.wait(lock, [&] { return !stalled; });
    return 0;
  });
  ASSERT_EQ(recorder.Start(&display, folder / "clip.asf", kWidth, kHeight, kFps, 300000), kSuccess)
      << recorder.LastError();
  std::this_thread::sleep_for(500ms);
  {
    std::lock_guard lock(stallMutex);
    stalled = true;
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSoundHeldSeconds) + 1500ms);
  {
    std::lock_guard lock(stallMutex);
    stalled = false;
  }
  released.notify_all();
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(recorder.Stop(), kSuccess) << recorder.LastError();

  const auto probed = ProbeMediaFile(folder / "clip.asf");
  const auto* video = probed.Find("wmv2");
  const auto* audio = probed.Find("wmav2");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_GT(video->seconds, kSoundHeldSeconds + 1.5);
  EXPECT_NEAR(audio->seconds, video->seconds, 0.5);
}

TEST(VideoRecorderTest, WithoutPicturesTheFramesAreBlackAndStillKeepTime) {
  FakePictureSource display(false);  // recording flag off: no picture ever comes
  const Recorded recorded = RecordOneSecond(display);
  const auto* video = recorded.probed.Find("wmv2");
  ASSERT_NE(video, nullptr);
  EXPECT_GE(video->packets, recorded.fewest);
  EXPECT_LE(video->packets, recorded.most);
  EXPECT_LT(video->first.y, 20);  // black is 16 in YUV
  EXPECT_NEAR(video->first.u, 128, 3);
  EXPECT_NEAR(video->first.v, 128, 3);
}

TEST(VideoRecorderTest, AMissingPictureRepeatsTheLastOne) {
  FakePictureSource display(true, 1);  // one picture, then the display has nothing more
  const Recorded recorded = RecordOneSecond(display);
  const auto* video = recorded.probed.Find("wmv2");
  ASSERT_NE(video, nullptr);
  EXPECT_GE(video->packets, recorded.fewest);
  EXPECT_LE(video->packets, recorded.most);
  EXPECT_GT(video->last.u, 170);  // still the blue picture (letterboxed between black bands)
}

TEST(VideoRecorderTest, RefusedStartsLeaveNothingRunningAndNoFile) {
  TempFolder folder;
  FakePictureSource display(true);
  struct Refusal {
    IPictureSource* display;
    std::filesystem::path file;
    int width, height, fps, expected;
  };
  const Refusal refusals[] = {
      {nullptr, folder / "a.asf", kWidth, kHeight, kFps, kNullPointer},
      {&display, folder / "b.asf", kWidth, kHeight, 0, kInvalidArgument},
      {&display, folder / "c.asf", 1, kHeight, kFps, kInvalidArgument},
      {&display, folder / "missing" / "d.asf", kWidth, kHeight, kFps, kFail},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.file.string());
    CVideoRecorder recorder(WithSound(true));
    EXPECT_EQ(recorder.Start(r.display, r.file, r.width, r.height, r.fps, 0), r.expected);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_FALSE(recorder.LastError().empty());
    EXPECT_EQ(recorder.Stop(), 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// With sound the recorder starts three threads: pulling pictures, reading sound, encoding. When
// any cannot start, those that did are stopped and joined, the start fails with a reason and no
// file is left; the next start works.
TEST(VideoRecorderTest, AThreadThatCannotStartFailsTheStartCleanly) {
  for (const int failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    TempFolder folder;
    FakePictureSource display(true);
    CVideoRecorder recorder(WithSound(true));
    testing::FailThreadStart(failing);
    EXPECT_EQ(recorder.Start(&display, folder / "clip.asf", kWidth, kHeight, kFps, 0), kFail);
    testing::FailThreadStart(0);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_NE(recorder.LastError().find("cannot start"), std::string::npos) << recorder.LastError();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    const int calls = display.Calls();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(display.Calls(), calls);  // no pull thread is left running
    ASSERT_EQ(recorder.Start(&display, folder / "clip.asf", kWidth, kHeight, kFps, 0), kSuccess);
    EXPECT_EQ(recorder.Stop(), kSuccess);
  }
}

TEST(VideoRecorderTest, StopEndsThePullsAndASecondStopIsHarmless) {
  TempFolder folder;
  FakePictureSource display(true);
  CVideoRecorder recorder(WithSound(true));
  ASSERT_EQ(recorder.Start(&display, folder / "clip.wmv", kWidth + 1, kHeight, 50, 0), kSuccess);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(recorder.Stop(), kSuccess);
  const int calls = display.Calls();
  EXPECT_GT(calls, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(display.Calls(), calls);
  EXPECT_EQ(recorder.Stop(), 1);
  // An odd width is recorded one pixel narrower.
  const auto probed = ProbeMediaFile(folder / "clip.wmv");
  const auto* video = probed.Find("wmv2");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->width, kWidth);
}

// The display is told the size the pictures are recorded at, so it decodes no larger than that.
TEST(VideoRecorderTest, AsksForPicturesAtTheRecordingsSize) {
  class SizedSource : public IPictureSource {
   public:
    bool GetRecordingPicture(cv::Mat*) override { return false; }
    bool GetRecordingPictureAt(cv::Mat* picture, cv::Size recordedSize) override {
      std::lock_guard lock(mutex_);
      asked_ = recordedSize;
      *picture = cv::Mat(recordedSize, CV_8UC3, cv::Scalar::all(128));
      return true;
    }
    cv::Size Asked() {
      std::lock_guard lock(mutex_);
      return asked_;
    }

   private:
    std::mutex mutex_;
    cv::Size asked_;
  };
  TempFolder folder;
  SizedSource display;
  CVideoRecorder recorder(WithSound(false));
  ASSERT_EQ(recorder.Start(&display, folder / "clip.asf", kWidth + 1, kHeight, kFps, 0), kSuccess);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(recorder.Stop(), kSuccess);
  EXPECT_EQ(display.Asked(), cv::Size(kWidth, kHeight));  // the size recorded: odd widths lose a pixel
}

// Sound that comes faster than the clock, late or in a burst is placed at the time it was
// captured: the track is as long as the pictures and a click lands where it was heard.
TEST(VideoRecorderTest, SoundKeepsToTheClockWhateverTheDeviceDelivers) {
  using Script = ScriptedAudioSource::Script;
  struct Case {
    const char* name;
    Script script;
    bool click;
  };
  const Case cases[] = {
      // A tenth of a second at every read of a hundredth, and no time stamps.
      {"ten times faster than the clock", {0ms, 0ms, 10, false}, false},
      {"starts a second late", {1000ms, 1000ms, 1, true}, true},
      {"a burst at the start", {-1000ms, 500ms, 1, true}, true},
  };
  constexpr auto kClickAfterStart = 1500ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    FakePictureSource display(true);
    auto click = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(
        std::chrono::steady_clock::time_point::max());
    CVideoRecorder recorder([&] { return std::make_unique<ScriptedAudioSource>(c.script, click); });
    const auto starting = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder.Start(&display, folder / "clip.asf", kWidth, kHeight, kFps, 300000), kSuccess)
        << recorder.LastError();
    const auto started = std::chrono::steady_clock::now();
    if (c.click) click->store(started + kClickAfterStart);
    std::this_thread::sleep_for(3s);
    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder.Stop(), kSuccess) << recorder.LastError();
    // A hang guard: the old encoder wrote the sound it was handed for many times the recording's
    // length before Stop could return.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);

    const auto probed = ProbeMediaFile(folder / "clip.asf");
    const auto* video = probed.Find("wmv2");
    const auto* audio = probed.Find("wmav2");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(audio->decodedSeconds, video->seconds, 0.3);
    EXPECT_NEAR(audio->seconds, video->seconds, 0.3);
    // A few seconds of sound and pictures, not minutes of sound held in memory and written.
    EXPECT_LT(std::filesystem::file_size(folder / "clip.asf"), 1u << 20);
    if (c.click) {
      // Where the click was heard, as far as the recording's start is known.
      const double earliest = std::chrono::duration<double>(kClickAfterStart).count();
      const double latest = earliest + std::chrono::duration<double>(started - starting).count();
      EXPECT_GT(audio->firstLoudSecond, earliest - 0.1);
      EXPECT_LT(audio->firstLoudSecond, latest + 0.1);
    } else {
      EXPECT_LT(audio->firstLoudSecond, 0);
    }
  }
}

}  // namespace
}  // namespace orvane
