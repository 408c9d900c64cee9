// The display going away while a recording runs: the station's end without a display, called
// from inside the recording's dialog as the display's loss calls it from inside Qt's loop.
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/media_probe.h"
#include "station_fixture.h"
#include "ui/video_to_file_dialog.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;

class DisplayLossTest : public StationTest {
 protected:
  void StartStation() {
    camera_ = std::make_unique<VirtualCamera>(SmallCamera());
    backend->Add(camera_->Camera());
    WriteSettings("[FILE]\nTypeofImageName=0\nPREFIX=VID\n");
    ASSERT_EQ(Start(), StartUp::kRunning);
    ASSERT_TRUE(WaitForPicture());
  }

  std::unique_ptr<VirtualCamera> camera_;
};

// The recording is finished whole under its own name and the running number moves on as after
// Stop, Sys.ini says so, the cameras are closed, and nobody is asked or told anything.
TEST_F(DisplayLossTest, TheEndWithoutADisplayFinishesARunningRecording) {
  StartStation();
  std::size_t messagesBefore = 0;
  std::chrono::steady_clock::time_point started;
  bool ended = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    CCVideoToFile* dialog = window->RecordingDialog();
    if (ended || dialog == nullptr || !dialog->isVisible()) return;
    if (!dialog->IsRecording()) {
      dialog->Button(CCVideoToFile::Control::kStart)->click();
      started = std::chrono::steady_clock::now();
      return;
    }
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(700)) return;
    messagesBefore = presenter.shown.size();
    window->EndWithoutDisplay();
    ended = true;
  });
  driver.start(20);
  window->OnCommand(ControlId::Record);
  driver.stop();
  ASSERT_TRUE(ended);

  const std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "VID00000.asf");
  const ::orvane::testing::ProbedFile probed = ::orvane::testing::ProbeMediaFile(files[0]);
  ASSERT_TRUE(probed.opened);
  const auto* video = probed.Find("wmv2");
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->seconds, 0.3);
  EXPECT_FALSE(fs::exists(RecordingNote()));
  EXPECT_EQ(Setting("IMAGE", "INDEX"), "1");
  EXPECT_EQ(window->Cameras().document, nullptr);
  EXPECT_EQ(presenter.shown.size(), messagesBefore);
}

}  // namespace
}  // namespace orvane::ui::testing
