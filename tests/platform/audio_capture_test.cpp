#include "platform/audio_capture.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

// ALSA's "null" device exists wherever ALSA's configuration does and captures silence.
TEST(AlsaCaptureTest, NullDeviceGivesWholeFramesOfSilenceWithTheTimeTheyWereCaptured) {
  std::string error;
  const auto opening = std::chrono::steady_clock::now();
  auto capture = CAlsaCapture::Open("null", &error);
  ASSERT_NE(capture, nullptr) << error;
  EXPECT_EQ(capture->SampleRate(), 44100);
  EXPECT_EQ(capture->Channels(), 2);
  std::vector<std::int16_t> samples{7};  // what was there stays in front
  std::chrono::steady_clock::time_point captured{};
  for (int i = 0; i < 5 && samples.size() < 2; ++i) ASSERT_TRUE(capture->Read(&samples, 100, &captured));
  ASSERT_GT(samples.size(), 1u);
  // Sound read is sound of the past, on the steady clock.
  const double frames = static_cast<double>(samples.size() - 1) / 2;
  EXPECT_LE(captured, std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(frames / 44100)));
  EXPECT_GT(captured, opening - std::chrono::seconds(2));
  EXPECT_EQ(samples.front(), 7);
  EXPECT_EQ((samples.size() - 1) % 2, 0u);
  EXPECT_TRUE(std::all_of(samples.begin() + 1, samples.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(AlsaCaptureTest, AMissingDeviceIsReportedByName) {
  std::string error;
  EXPECT_EQ(CAlsaCapture::Open("plughw:99,0", &error), nullptr);
  EXPECT_NE(error.find("plughw:99,0"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvane::platform
