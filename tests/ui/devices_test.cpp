/*
 * Runs the station window against virtual cameras: DPI calibration from a filmed plate with or
 * without an ID-1 card, hot-plugging reported through a fake device-event source, replugging in
 * each view mode, and the thumbnail's context menu and clicks. FakeDeviceEvents hands the station
 * changes the test pushes into a shared queue, signalling them through an eventfd. HotplugTest
 * builds the window with that source and a short quiet period, and Plug waits for the window to
 * react. Results are read from the window's cameras, settings, pictures and slots, and from the
 * messages the scripted presenter records.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <deque>
#include <mutex>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/hotplug_monitor.h"
#include "ui/continuous_shoot_dialog.h"
#include "station_fixture.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;
using Action = platform::DeviceChange::Action;

// Builds a document-camera identity whose still size is its first offered size, so sizes must hold
// at least one entry.
VirtualCameraIdentity Document(std::vector<std::pair<int, int>> sizes) {
  VirtualCameraIdentity identity;
  identity.productId = "A0C8";  // configured 1600 x 1200
  identity.sharpnessDefault = 28;
  identity.sharpnessMaximum = 6;
  identity.sizes = std::move(sizes);
  identity.stillWidth = identity.sizes.front().first;
  identity.stillHeight = identity.sizes.front().second;
  return identity;
}

class CalibrationTest : public StationTest {
 protected:
  // The document camera films a picture of the test's own: a dark desk, with the card when asked.
  void StartFilming(bool withCard) {
    cv::Mat desk(1200, 1600, CV_8UC3, cv::Scalar(52, 60, 70));
    // randn overwrites the flat fill with Gaussian noise of the same mean and deviation 6, so the
    // plate is textured rather than uniform.
    cv::randn(desk, cv::Scalar(52, 60, 70), cv::Scalar(6, 6, 6));
    if (withCard) {
      // An ID-1 card, 85.6 x 54 mm at 300 DPI, in the middle of the plate.
      cv::rectangle(desk, cv::Rect(295, 281, 1011, 638), cv::Scalar(235, 238, 240), cv::FILLED);
    }
    fs::create_directories(folder / "scene");
    cv::imwrite((folder / "scene" / "plate.png").string(), desk);
    // The camera films every picture in the scene folder, here only plate.png.
    camera_ = std::make_unique<VirtualCamera>(Document({{1600, 1200}}), folder / "scene");
    backend->Add(camera_->Camera());
    ASSERT_EQ(Start(), StartUp::kRunning);
    ASSERT_TRUE(WaitForPicture());
  }
  std::unique_ptr<VirtualCamera> camera_;
};

TEST_F(CalibrationTest, AnIdCardGivesTheReferenceDpi) {
  StartFilming(true);
  // The message handler answers 1 when calibration succeeds, and the result must land within 4.5
  // of 300.
  EXPECT_EQ(platform::Send(window->Target(), platform::message_ids::kCalibrateDpi), 1);
  EXPECT_NEAR(window->CalibratedDpi(), 300.0f, 4.5f);
  EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(CalibrationTest, AnEmptyPlateFailsAndKeepsTheDpi) {
  StartFilming(false);
  EXPECT_EQ(window->CalibrateDpi(), 0);
  // A failed calibration leaves the value at -1, the value it had before any calibration.
  EXPECT_FLOAT_EQ(window->CalibratedDpi(), -1.0f);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "DPI校准失败，请重试");
}

// Device events pushed by the test; the eventfd is readable while some are queued.
class FakeDeviceEvents : public platform::IDeviceEventSource {
 public:
  // The test and the source share the queue. The mutex guards the deque, and the eventfd counter
  // stays nonzero while pushes remain unread.
  struct Queue {
    std::mutex lock;
    std::deque<platform::DeviceChange> changes;
    // The counter starts at 0. EFD_NONBLOCK makes a read on an empty counter return at once
    // instead of blocking the reader.
    int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Queue() { close(descriptor); }
    void Push(platform::DeviceChange change) {
      std::lock_guard guard(lock);
      changes.push_back(std::move(change));
      const std::uint64_t one = 1;
      // Each push adds 1 to the counter, which keeps the descriptor readable, and the write's
      // result is ignored.
      [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
    }
  };
  explicit FakeDeviceEvents(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  int Descriptor() override { return queue_->descriptor; }
  // Hands out one change per call. Once the deque is empty, one read resets the counter to 0 and
  // stops the descriptor being readable, so the caller must keep receiving until nullopt: three
  // pushes give three changes, and the fourth call drains the counter of 3.
  std::optional<platform::DeviceChange> Receive() override {
    std::lock_guard guard(queue_->lock);
    if (queue_->changes.empty()) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(queue_->descriptor, &count, sizeof count);
      return std::nullopt;
    }
    platform::DeviceChange change = queue_->changes.front();
    queue_->changes.pop_front();
    return change;
  }

 private:
  // Shared ownership keeps the queue alive for as long as either the test or the source still
  // holds it.
  std::shared_ptr<Queue> queue_;
};

class HotplugTest : public StationTest {
 protected:
  // StartHere builds the window with this environment, so every source it creates reads the
  // fixture's queue.
  StationEnvironment Environment() {
    StationEnvironment environment = StationTest::Environment();
    // The lambda captures its own copy of the shared pointer, and each call makes a new source
    // over the same queue.
    environment.deviceEvents = [queue = events] { return std::make_unique<FakeDeviceEvents>(queue); };
    // Changes that arrive within 20 ms of each other are reported together, once the events go
    // quiet.
    environment.deviceEventQuiet = std::chrono::milliseconds(20);
    return environment;
  }
  // The window is shown only when startup reports it running.
  StartUp StartHere() {
    window = std::make_unique<COrvaneDlg>(Environment());
    const StartUp result = window->OnInitDialog();
    if (result == StartUp::kRunning) window->show();
    return result;
  }
  // Events come from vendor 3C4D, and their product defaults to the document identity's A0C8.
  void Plug(Action action, const char* product = "A0C8") {
    const std::size_t shownBefore = presenter.shown.size();
    events->Push({action, "3C4D", product});
    // The monitor reports the burst once it has gone quiet; the window then probes the camera.
    WaitFor([&] { return presenter.shown.size() != shownBefore; }, std::chrono::milliseconds(400));
  }

  std::shared_ptr<FakeDeviceEvents::Queue> events = std::make_shared<FakeDeviceEvents::Queue>();
};

TEST_F(HotplugTest, PullingTheCameraOutTellsOnceAndPluggingItInAgainReopensIt) {
  auto camera = std::make_unique<VirtualCamera>(Document({{320, 240}}));
  backend->Add(camera->Camera());
  WriteSettings("[IMAGE]\nCUTPAGETYPE=1\n");
  ASSERT_EQ(StartHere(), StartUp::kRunning);
  ASSERT_TRUE(WaitForPicture());

  // Some other device comes and goes: nothing changes.
  CVideoController* before = window->Cameras().document;
  // An arrival with another product id must leave the document camera and the messages alone.
  Plug(Action::Arrival, "FFFF");
  EXPECT_EQ(window->Cameras().document, before);
  EXPECT_TRUE(presenter.shown.empty());

  // The camera is unplugged and taken out of the backend before the event, so the window's probe
  // no longer finds it.
  camera->Camera()->Unplug();
  backend->Remove(camera->Camera());
  Plug(Action::Removal);
  // A second removal for a camera already gone adds no second message.
  Plug(Action::Removal);
  EXPECT_EQ(window->Cameras().document, nullptr);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "高拍仪设备被拔出或接触不良，请检查！");
  window->OnCommand(ControlId::Capture);  // commands without their camera do nothing
  EXPECT_TRUE(Pictures().empty());

  camera = std::make_unique<VirtualCamera>(Document({{320, 240}}));
  backend->Add(camera->Camera());
  Plug(Action::Arrival);
  ASSERT_NE(window->Cameras().document, nullptr);
  EXPECT_EQ(presenter.shown.size(), 1u) << "no message when it comes back";
  EXPECT_TRUE(WaitForPicture());
  // After the camera returns, the crop mode reads 0 and CropNone is checked, although the settings
  // were written with CUTPAGETYPE=1.
  EXPECT_EQ(window->GetSysParam().cropMode, 0);
  EXPECT_TRUE(static_cast<QRadioButton*>(window->Control(ControlId::CropNone))->isChecked());
  window->OnCommand(ControlId::Capture);
  EXPECT_EQ(Pictures().size(), 1u);
}

TEST_F(HotplugTest, PullingTheCameraOutStopsWhatReadsItFirst) {
  // The orientation check with the tests' small template, and the continuous-shooting page watch,
  // both looking at the document camera when it goes.
  fs::copy_file(fs::path(ORVANE_RECOGNITION_FIXTURES) / "OCR_RLDA_LN_Gra.tpl", programFolder / "OCR_RLDA_LN_Gra.tpl");
  auto camera = std::make_unique<VirtualCamera>(Document({{640, 480}}));
  backend->Add(camera->Camera());
  WriteSettings("[IMAGE]\nDOCCHECK=TRUE\n[OTHER]\nMJPGMODE=TRUE\n");
  ASSERT_EQ(StartHere(), StartUp::kRunning);
  ASSERT_TRUE(WaitForPicture());
  ASSERT_TRUE(window->OrientationRunning());
  window->OnCommand(ControlId::ContinuousShoot);
  CContinuousShootDlg* watch = window->ContinuousShootDialog();
  ASSERT_NE(watch, nullptr);
  static_cast<QPushButton*>(watch->Widget(CContinuousShootDlg::Control::kStart))->click();
  ASSERT_TRUE(watch->IsWatching());
  // A predicate that is always false turns WaitFor into a fixed 700 ms pause.
  WaitFor([] { return false; }, std::chrono::milliseconds(700));  // both look at the camera a few times

  camera->Camera()->Unplug();
  backend->Remove(camera->Camera());
  Plug(Action::Removal);
  EXPECT_EQ(window->Cameras().document, nullptr);
  // Once the camera is gone, both readers are stopped: the orientation check ends and the
  // continuous-shooting dialog closes.
  EXPECT_FALSE(window->OrientationRunning());
  EXPECT_EQ(window->ContinuousShootDialog(), nullptr);

  camera = std::make_unique<VirtualCamera>(Document({{640, 480}}));
  backend->Add(camera->Camera());
  Plug(Action::Arrival);
  ASSERT_NE(window->Cameras().document, nullptr);
  EXPECT_TRUE(window->OrientationRunning()) << "the check goes on with the camera that came back";
}

// The document camera pulled out and plugged in again in each view mode, with a trim on its left.
class ReplugTest : public HotplugTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReplugTest, TheCameraComesBackAloneAtItsTrimsWithEveryCropOffered) {
  const int mode = GetParam();
  // Shrinks any identity to a single 320 by 240 size, with a still of that size.
  const auto small = [](VirtualCameraIdentity identity) {
    identity.sizes = {{320, 240}};
    identity.stillWidth = 320;
    identity.stillHeight = 240;
    return identity;
  };
  auto document = std::make_unique<VirtualCamera>(Document({{320, 240}}));
  const VirtualCamera portrait(small(VirtualPortraitIdentity()));
  const VirtualCamera third(small(VirtualThirdIdentity()));
  // The document, portrait and third cameras are all present at startup.
  for (const auto& camera : {document->Camera(), portrait.Camera(), third.Camera()}) backend->Add(camera);
  WriteSettings("[IMAGE]\nCutLeft=16\n");
  ASSERT_EQ(StartHere(), StartUp::kRunning);
  ASSERT_TRUE(WaitForPicture());
  // As the view button leaves it: in the view of the two front cameras no crop is offered.
  ASSERT_TRUE(window->SetViewMode(mode));
  window->UpdateCropButtons();

  document->Camera()->Unplug();
  backend->Remove(document->Camera());
  // Events are pushed directly and the test waits on the camera itself, because the replug shows
  // no message for Plug to wait on.
  events->Push({Action::Removal, "3C4D", "A0C8"});
  ASSERT_TRUE(WaitFor([&] { return window->Cameras().document == nullptr; }, std::chrono::seconds(30)));
  document = std::make_unique<VirtualCamera>(Document({{320, 240}}));
  backend->Add(document->Camera());
  events->Push({Action::Arrival, "3C4D", "A0C8"});
  ASSERT_TRUE(WaitFor([&] { return window->Cameras().document != nullptr; }, std::chrono::seconds(30)));

  const StationCameras cameras = window->Cameras();
  // Whichever mode was set before, the view mode reads 0 after the replug, and only the document
  // camera is shown, at the preview rectangle.
  EXPECT_EQ(window->GetSysParam().viewMode, 0);
  EXPECT_EQ(Shown(cameras.document), window->PreviewRect());
  EXPECT_EQ(Shown(cameras.portrait), std::nullopt);
  EXPECT_EQ(Shown(cameras.third), std::nullopt);
  for (ControlId radio : {ControlId::CropNone, ControlId::CropAuto, ControlId::CropCustom}) {
    EXPECT_TRUE(window->Control(radio)->isEnabled()) << static_cast<int>(radio);
  }
  EXPECT_TRUE(static_cast<QRadioButton*>(window->Control(ControlId::CropNone))->isChecked());
  // CutLeft=16 trims the width from 320 to 304 and leaves the height at 240.
  EXPECT_TRUE(WaitFor([&] { return cameras.document->GetPicture().size() == cv::Size(320 - 16, 240); }))
      << "the trim on the left";
}

// Range(0, 7) gives modes 0 to 6, seven instances named Mode0 to Mode6.
INSTANTIATE_TEST_SUITE_P(EveryView, ReplugTest, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace orvane::ui::testing

namespace orvane::ui::testing {
namespace {

class ThumbnailMenuTest : public StationTest {
 protected:
  void StartAndCapture(const std::string& settings = {}) {
    camera_ = std::make_unique<VirtualCamera>(Document({{320, 240}}));
    backend->Add(camera_->Camera());
    // The settings are written only when given, so the default call keeps the fixture's own
    // settings.
    if (!settings.empty()) WriteSettings(settings);
    ASSERT_EQ(Start(), StartUp::kRunning);
    ASSERT_TRUE(WaitForPicture());
    // One capture fills thumbnail slot 0, which Choose and the tests rely on.
    window->OnCommand(ControlId::Capture);
    ASSERT_EQ(Pictures().size(), 1u);
  }
  // A right click on the first thumbnail and the menu's entry.
  void Choose(int entry) {
    const IntRect rect = window->Thumbnails()[0]->GetRect();
    QTest::mouseClick(window.get(), Qt::RightButton, {}, QPoint(rect.left + 20, rect.top + 20));
    // The menu is built on the right click, so the wait checks that it exists before it checks
    // that it is visible.
    ASSERT_TRUE(WaitFor([this] { return window->ThumbnailMenu() != nullptr && window->ThumbnailMenu()->isVisible(); }));
    EXPECT_EQ(window->SelectedThumbnail(), 0);
    // Entries are taken by position: 0 is open and 1 is delete, as the language test shows.
    window->ThumbnailMenu()->actions()[entry]->trigger();
    window->ThumbnailMenu()->hide();
  }
  std::unique_ptr<VirtualCamera> camera_;
};

// Clicks as the window system sends them: a double click is a press, a release, a double-click
// press and a release.
TEST_F(ThumbnailMenuTest, ADoubleClickOnAThumbnailOpensItsFileOnce) {
  StartAndCapture();
  const fs::path file = Pictures()[0];
  const IntRect rect = window->Thumbnails()[0]->GetRect();
  const QPoint at(rect.left + 20, rect.top + 20);
  QWindow* screen = window->windowHandle();
  ASSERT_NE(screen, nullptr);
  // Given the window handle, mouseDClick delivers the whole press, release, double-click press and
  // release sequence, and the file must open only once.
  QTest::mouseDClick(screen, Qt::LeftButton, {}, at);
  EXPECT_EQ(presenter.opened, std::vector<std::string>{file.string()});
  QTest::mouseClick(screen, Qt::LeftButton, {}, at);
  EXPECT_EQ(presenter.opened.size(), 2u) << "a click after it opens the file again";
}

TEST_F(ThumbnailMenuTest, OpenShowsTheFileAndDeleteEmptiesTheSlot) {
  StartAndCapture();
  const fs::path file = Pictures()[0];
  Choose(0);
  EXPECT_EQ(presenter.opened, std::vector<std::string>{file.string()});
  // Opening a file from the menu clears the selection to -1.
  EXPECT_EQ(window->SelectedThumbnail(), -1);
  Choose(1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(window->Thumbnails()[0]->GetPath().empty());
  EXPECT_TRUE(window->Thumbnails()[0]->HasPicture()) << "the empty slot's picture";
}

TEST_F(ThumbnailMenuTest, TheMenuReadsInTheLanguage) {
  StartAndCapture("[Language]\nCurrent=EN\n");
  Choose(0);
  const QList<QAction*> entries = window->ThumbnailMenu()->actions();
  EXPECT_EQ(entries[0]->text().toStdString(), "Open file");
  EXPECT_EQ(entries[1]->text().toStdString(), "Delete file");
}

// Opened from the menu and by a click: without a program for the file the user is told, in the
// window's language, under the station's caption.
TEST_F(ThumbnailMenuTest, AFileNoProgramOpensIsSaidInTheUsersLanguage) {
  // Opening fails from the start, so both the menu entry and the click report it.
  presenter.openFails = true;
  StartAndCapture("[Language]\nCurrent=EN\n");
  const fs::path file = Pictures()[0];
  Choose(0);
  const IntRect rect = window->Thumbnails()[0]->GetRect();
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(rect.left + 20, rect.top + 20));
  // Two messages are expected, one for the menu entry and one for the click.
  ASSERT_EQ(presenter.shown.size(), 2u);
  for (const auto& shown : presenter.shown) {
    EXPECT_EQ(shown.text, "No program is set up to open this file; please choose one for files of this kind: " + file.string());
    EXPECT_EQ(shown.caption, "Orvane");
  }
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ThumbnailMenuTest, AFileThatCannotBeDeletedIsSaidSoAndKept) {
  StartAndCapture();
  const fs::path file = Pictures()[0];
  // A non-empty folder in the file's place cannot be removed as a file is, whoever runs the test.
  fs::remove(file);
  // A subfolder inside keeps the folder non-empty, so removing it as a file fails.
  fs::create_directories(file / "inside");
  Choose(1);
  EXPECT_TRUE(fs::exists(file));
  // A failed delete keeps the slot's path as well as the file.
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), file);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "文件无法删除，它可能正被其他程序使用，或没有删除它的权限");
}

}  // namespace
}  // namespace orvane::ui::testing
