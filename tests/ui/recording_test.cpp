#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "file_calls.h"
#include "platform/file_io.h"
#include "platform/media_probe.h"
#include "small_disk.h"
#include "temp_folder.h"
#include "station_fixture.h"
#include "ui/presenter.h"
#include "ui/video_to_file_dialog.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;
using Control = CCVideoToFile::Control;

constexpr const char* kNoSound = "没有可以使用的录音设备，本次录像没有声音";

TEST(RecordingFrameRateTest, LargerPicturesGetFewerFramesAndNoSizeNone) {
  const struct {
    int width, height, fps;
  } cases[] = {{640, 480, 33}, {1280, 960, 9}, {2592, 1944, 2}, {4160, 3120, 1}, {0, 480, 0}, {640, -1, 0}};
  for (const auto& c : cases) EXPECT_EQ(RecordingFrameRate(c.width, c.height), c.fps) << c.width << " x " << c.height;
}

TEST(RecordsOneSourceTest, OneCameraOrADocumentWithItsInset) {
  // By view mode 0 to 6: without and with picture-in-picture.
  const bool expected[7][2] = {{true, true}, {true, true}, {true, true}, {false, true},
                               {false, true}, {false, false}, {false, false}};
  for (int mode = 0; mode < 7; ++mode) {
    for (bool inset : {false, true}) EXPECT_EQ(RecordsOneSource(mode, inset), expected[mode][inset]) << mode << inset;
  }
}

// Sound of a steady tone, as a microphone would give it.
class ToneSource : public platform::IAudioSource {
 public:
  int SampleRate() const override { return 22050; }
  int Channels() const override { return 1; }
  bool Read(std::vector<std::int16_t>* samples, int timeoutMs, std::chrono::steady_clock::time_point* captured) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
    const auto due = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
                         .count() * SampleRate() / 1'000'000;
    *captured = start_ + std::chrono::microseconds(delivered_ * 1'000'000 / SampleRate());
    for (; delivered_ < due; ++delivered_) samples->push_back(static_cast<std::int16_t>((delivered_ % 50) * 300));
    return true;
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::int64_t delivered_ = 0;
};

class RecordingTest : public StationTest {
 protected:
  // Recordings are made at the configured size, 1600 x 1200, whatever the camera films.
  void StartStation(const std::string& settings, CVideoController::Factories* factories = nullptr,
                    const fs::path& storage = {}) {
    camera_ = std::make_unique<VirtualCamera>(ConfiguredSizeCamera({{640, 480}}));
    backend->Add(camera_->Camera());
    const std::string folder = storage.empty() ? std::string() : "FOLDPATH=" + storage.string() + "\n";
    WriteSettings("[FILE]\nTypeofImageName=0\nPREFIX=VID\n" + folder + "[IMAGE]\n" + settings);
    StationEnvironment environment = Environment();
    if (factories != nullptr) environment.controllers.recorder = factories->recorder;
    window = std::make_unique<COrvaneDlg>(std::move(environment));
    ASSERT_EQ(window->OnInitDialog(), StartUp::kRunning);
    window->show();
    ASSERT_TRUE(WaitForPicture());
  }

  // Runs the recording command; `inDialog` is called while the dialog runs, until it returns
  // true or the dialog has ended.
  void Record(std::function<bool(CCVideoToFile&)> inDialog) {
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (CCVideoToFile* dialog = window->RecordingDialog(); dialog != nullptr && dialog->isVisible()) {
        if (inDialog(*dialog)) driver.stop();
      }
    });
    driver.start(20);
    window->OnCommand(ControlId::Record);
  }

  // Starts a recording, calls `started`, and after `length`, once `ready` holds, calls
  // `stopping` and stops it. A busy machine may take long to write anything: `ready` is
  // waited for up to a minute, and what it waited for is for the test to check.
  void RecordFor(std::chrono::milliseconds length, const std::function<void()>& started,
                 const std::function<void()>& stopping, const std::function<bool()>& ready = [] { return true; }) {
    std::chrono::steady_clock::time_point startTime;
    Record([&](CCVideoToFile& dialog) {
      if (!dialog.IsRecording()) {
        dialog.Button(Control::kStart)->click();
        started();
        startTime = std::chrono::steady_clock::now();
        return false;
      }
      const auto recorded = std::chrono::steady_clock::now() - startTime;
      if (recorded < length || (!ready() && recorded < std::chrono::minutes(1))) return false;
      stopping();
      dialog.Button(Control::kCancel)->click();
      return true;
    });
  }

  QRect PreviewOnScreen() const {
    const QRect area = window->Control(ControlId::Preview)->geometry();
    return {window->mapToGlobal(area.topLeft()), area.size()};
  }

  std::unique_ptr<VirtualCamera> camera_;
};

TEST_F(RecordingTest, TwoSecondsBecomeAVideoWithSoundShownInTheStripByItsFirstFrame) {
  CVideoController::Factories factories;
  factories.recorder = [] { return std::make_unique<CVideoRecorder>([] { return std::make_unique<ToneSource>(); }); };
  StartStation("VDO_FORMAT=1\n", &factories);
  // The times around Start and Cancel bound the video's length, however late a busy machine
  // lets either take effect.
  std::chrono::steady_clock::time_point starting, started, cancelling, cancelled;
  std::string runningText;
  QRect placed;
  Record([&](CCVideoToFile& dialog) {
    if (!dialog.IsRecording()) {
      placed = dialog.frameGeometry();
      starting = std::chrono::steady_clock::now();
      dialog.Button(Control::kStart)->click();
      started = std::chrono::steady_clock::now();
      return false;
    }
    if (std::chrono::steady_clock::now() - started < std::chrono::seconds(2)) return false;
    runningText = dialog.Status().Text();
    cancelling = std::chrono::steady_clock::now();
    dialog.Button(Control::kCancel)->click();
    cancelled = std::chrono::steady_clock::now();
    return true;
  });
  const auto seconds = [](std::chrono::steady_clock::duration length) {
    return std::chrono::duration<double>(length).count();
  };

  const QRect preview = PreviewOnScreen();
  EXPECT_EQ(placed.bottom(), preview.bottom());
  EXPECT_LE(std::abs(placed.center().x() - preview.center().x()), 1);
  EXPECT_EQ(runningText.rfind("视频录制中，录制时长：", 0), 0u) << runningText;

  // The video alone: the first frame's picture is gone.
  const std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "VID00000.avi");
  const ::orvane::testing::ProbedFile probed = ::orvane::testing::ProbeMediaFile(files[0]);
  ASSERT_TRUE(probed.opened);
  EXPECT_EQ(probed.container, "asf");
  const auto* video = probed.Find("wmv2");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->width, 1600);
  EXPECT_EQ(video->height, 1200);
  EXPECT_NEAR(video->frameRate, RecordingFrameRate(1600, 1200), 0.5);
  EXPECT_GE(video->seconds, seconds(cancelling - started) - 0.7);
  EXPECT_LE(video->seconds, seconds(cancelled - starting) + 0.7);
  EXPECT_NE(probed.Find("wmav2"), nullptr);

  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), files[0]);
  EXPECT_TRUE(window->Thumbnails()[0]->HasPicture());
  EXPECT_EQ(window->GetSysParam().runningIndex, 1);
  EXPECT_TRUE(presenter.shown.empty());
}

// A disk that fills while recording ends the recording at once, keeps what came before and says
// so; the video is shown in the strip under the name it was kept under.
TEST_F(RecordingTest, ADiskThatFillsEndsTheRecordingAndKeepsWhatCameBefore) {
  ::orvane::testing::SmallDisk disk(1 << 20);
  ORVANE_REQUIRE_SMALL_DISK(disk);
  StartStation("DATEFOLDER=0\n", nullptr, disk.path());
  std::chrono::steady_clock::time_point started;
  bool stoppedByHand = false;
  Record([&](CCVideoToFile& dialog) {
    if (!dialog.IsRecording()) {
      dialog.Button(Control::kStart)->click();
      started = std::chrono::steady_clock::now();
      return false;
    }
    // The full disk ends it; the user's Stop only if it never does.
    if (std::chrono::steady_clock::now() - started < std::chrono::minutes(3)) return false;
    stoppedByHand = true;
    dialog.Button(Control::kCancel)->click();
    return true;
  });
  EXPECT_FALSE(stoppedByHand) << "the recording went on counting on a full disk";
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(disk.path()))
    if (entry.path().extension() == ".asf") kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename(), "VID00000-incomplete.asf");
  const ::orvane::testing::ProbedFile probed = ::orvane::testing::ProbeMediaFile(kept[0]);
  ASSERT_TRUE(probed.opened);
  ASSERT_NE(probed.Find("wmv2"), nullptr);
  EXPECT_GT(probed.Find("wmv2")->packets, 0);
  // The fixture's recorder has no microphone, which the dialog says first.
  ASSERT_EQ(presenter.shown.size(), 2u);
  EXPECT_EQ(presenter.shown[0].text, kNoSound);
  EXPECT_EQ(presenter.shown[1].text,
            "录像文件无法继续写入（磁盘已满或写入出错），录像已停止。已录制的部分保存在：" + kept[0].string());
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), kept[0]);
}

// What cannot be finished as it should is said with where the video is, and the strip shows it
// there: a folder that cannot be flushed once the video has its name (saved, but a power cut may
// take it), and every name up to "-9999" taken (kept under its hidden name, in its folder).
TEST_F(RecordingTest, WhatCannotBeFinishedIsSaidWithWhereTheVideoIs) {
  const struct {
    const char* what;
    std::function<void(::orvane::testing::FileCalls&, const fs::path& video)> whileRecording;
    bool named;
    std::string expected;  // before the folder and the file
    MessageIcon icon;
  } cases[] = {
      {"folder not flushed",
       [](::orvane::testing::FileCalls& calls, const fs::path&) {
         calls.SetSyncFault([](const std::string& name) { return name == "." ? EIO : 0; });
       },
       true, "录像已保存在：", MessageIcon::kWarning},
      {"every name taken",
       [](::orvane::testing::FileCalls&, const fs::path& video) {
         std::ofstream(video).put('x');
         for (int attempt = 0; !platform::NextDashedName(video, attempt).empty(); ++attempt)
           std::ofstream(platform::NextDashedName(video, attempt)).put('x');
       },
       false, "录像文件无法命名，", MessageIcon::kError},
  };
  ::orvane::testing::TempFolder storage;
  StartStation("DATEFOLDER=0\n", nullptr, storage.path());
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    SCOPED_TRACE(c.what);
    presenter.shown.clear();
    const fs::path video = storage / ("VID0000" + std::to_string(index) + ".asf");
    ::orvane::testing::FileCalls calls(storage.path());
    RecordFor(std::chrono::seconds(1), [&] { c.whileRecording(calls, video); }, [] {});
    const fs::path shown = window->Thumbnails()[index]->GetPath();
    EXPECT_EQ(shown.parent_path(), storage.path());
    EXPECT_GT(::orvane::testing::ProbeMediaFile(shown).streams.size(), 0u) << shown;
    ASSERT_EQ(presenter.shown.size(), 2u);  // after the fixture's missing microphone
    EXPECT_EQ(presenter.shown[1].icon, c.icon);
    if (c.named) {
      EXPECT_EQ(shown, video);
      EXPECT_EQ(presenter.shown[1].text,
                c.expected + shown.string() + "\n存储文件夹未能写入磁盘，如果断电，此文件可能会丢失。");
    } else {
      EXPECT_TRUE(shown.filename().string().starts_with(".orvane-")) << shown;
      EXPECT_EQ(presenter.shown[1].text, c.expected + "仍保存在文件夹“" + storage.path().string() + "”中的隐藏文件“" +
                                             shown.filename().string() + "”里。");
    }
  }
}

// A recording the station never finished (killed, or the power failed) is left under its hidden
// name, and noted: the next start names it visibly as incomplete and says where it is. Nothing of
// it is left in the temporary folder; what earlier versions left there (a first frame's picture)
// goes at the next start, and nothing there but the user's own files of that name.
TEST_F(RecordingTest, ARecordingTheStationNeverFinishedIsNamedAtTheNextStart) {
  ::orvane::testing::TempFolder storage;
  ::orvane::testing::TempFolder temporary;
  ::orvane::testing::TempFolder elsewhere;
  const ::orvane::testing::ScopedEnvironment temporaryFolder("TMPDIR", temporary.path().string());
  const auto temporaryFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  StartStation("DATEFOLDER=0\n", nullptr, storage.path());
  const fs::path target = storage / "VID00000.asf";
  const fs::path left = storage / ".orvane-left.asf";
  std::string noted;
  RecordFor(
      std::chrono::seconds(1), [] {},
      [&] { EXPECT_EQ(temporaryFiles(), std::vector<std::string>{"QVCam.log"}) << "while recording"; },
      [&] {
        // What a crash now would leave: the file as written so far, once it holds a frame.
        noted = platform::ReadWholeFile(RecordingNote()).value_or("");
        std::error_code error;
        fs::copy_file(noted.substr(0, noted.find('\n')), left, fs::copy_options::overwrite_existing, error);
        const ::orvane::testing::ProbedFile probed = ::orvane::testing::ProbeMediaFile(left);
        return probed.Find("wmv2") != nullptr && probed.Find("wmv2")->packets > 0;
      });
  const std::string working = noted.substr(0, noted.find('\n'));
  EXPECT_EQ(fs::path(working).parent_path(), storage.path());
  EXPECT_TRUE(fs::path(working).filename().string().starts_with(".orvane-")) << working;
  EXPECT_EQ(noted, working + "\n" + target.string() + "\n");
  EXPECT_FALSE(fs::exists(RecordingNote())) << "a recording that stopped is not noted";

  ASSERT_TRUE(platform::WriteFileAtomically(RecordingNote(), left.string() + "\n" + target.string() + "\n"));
  window->close();
  window.reset();
  presenter.shown.clear();
  std::ofstream(temporary / "orvane-first-frame-a1B2c3.jpg") << "left by a killed recording";
  std::ofstream(elsewhere / "private.jpg") << "the user's";
  fs::create_symlink(elsewhere / "private.jpg", temporary / "orvane-first-frame-link00.jpg");
  ASSERT_EQ(Start(), StartUp::kRunning);
  ASSERT_TRUE(WaitFor([&] { return !presenter.shown.empty(); }));
  EXPECT_EQ(temporaryFiles(), (std::vector<std::string>{"QVCam.log", "orvane-first-frame-link00.jpg"}));
  EXPECT_EQ(platform::ReadWholeFile(elsewhere / "private.jpg").value_or(""), "the user's");
  const fs::path kept = storage / "VID00000-incomplete.asf";
  EXPECT_EQ(presenter.shown[0].text,
            "上次的录像没有正常结束（程序被强行关闭或断电）。已录制的部分保存在：" + kept.string());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(RecordingNote()));
  const ::orvane::testing::ProbedFile probed = ::orvane::testing::ProbeMediaFile(kept);
  ASSERT_TRUE(probed.opened);
  ASSERT_NE(probed.Find("wmv2"), nullptr);
  EXPECT_GT(probed.Find("wmv2")->packets, 0);
}

// No sound device: the recording goes on in silence and the dialog says so once, at its start.
TEST_F(RecordingTest, WithoutASoundDeviceTheDialogSaysOnceThatItRecordsWithoutSound) {
  StartStation("");
  std::chrono::steady_clock::time_point started;
  std::size_t saidAtStart = 0;
  Record([&](CCVideoToFile& dialog) {
    if (!dialog.IsRecording()) {
      dialog.Button(Control::kStart)->click();
      saidAtStart = presenter.shown.size();
      started = std::chrono::steady_clock::now();
      return false;
    }
    if (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) return false;
    dialog.Button(Control::kCancel)->click();
    return true;
  });
  EXPECT_EQ(saidAtStart, 1u);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, kNoSound);
  EXPECT_EQ(presenter.shown[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(presenter.shown[0].caption, "Orvane");
  const std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  const ::orvane::testing::ProbedFile probed = ::orvane::testing::ProbeMediaFile(files[0]);
  ASSERT_TRUE(probed.opened);
  EXPECT_NE(probed.Find("wmv2"), nullptr);
  EXPECT_EQ(probed.Find("wmav2"), nullptr);
}

TEST_F(RecordingTest, CancelBeforeStartLeavesNoFileAndNothingInTheStrip) {
  StartStation("");
  Record([](CCVideoToFile& dialog) {
    dialog.Button(Control::kCancel)->click();
    return true;
  });
  EXPECT_TRUE(Pictures().empty());
  EXPECT_TRUE(window->Thumbnails()[0]->GetPath().empty());
  EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(RecordingTest, ARecorderThatCannotStartIsSaidAndStartStaysAvailable) {
  CVideoController::Factories factories;
  factories.recorder = [] { return std::unique_ptr<CVideoRecorder>(); };
  StartStation("", &factories);
  bool startAgain = false;
  Record([&](CCVideoToFile& dialog) {
    dialog.Button(Control::kStart)->click();
    startAgain = dialog.Button(Control::kStart)->isEnabled() && !dialog.IsRecording();
    dialog.Button(Control::kCancel)->click();
    return true;
  });
  EXPECT_TRUE(startAgain);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "无法开始录像，请检查存储文件夹和视频设备");
  EXPECT_TRUE(Pictures().empty());
}

TEST_F(RecordingTest, ClosingTheStationFinishesARunningRecording) {
  StartStation("");
  std::chrono::steady_clock::time_point started;
  Record([&](CCVideoToFile& dialog) {
    if (!dialog.IsRecording()) {
      dialog.Button(Control::kStart)->click();
      started = std::chrono::steady_clock::now();
      return false;
    }
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(500)) return false;
    // As SIGTERM does.
    window->close();
    return true;
  });
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  const std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(::orvane::testing::ProbeMediaFile(files[0]).opened);
  EXPECT_EQ(Setting("IMAGE", "INDEX"), "1");
}

TEST(SoundSettingsTest, TheDesktopsPanelOpensOrTheUserIsTold) {
  EnsureApplication();
  ::orvane::testing::TempFolder folder;
  const fs::path said = folder / "said";
  {
    std::ofstream script(folder / "gnome-control-center");
    script << "#!/bin/sh\necho \"$@\" > '" << said.string() << "'\n";
  }
  fs::permissions(folder / "gnome-control-center", fs::perms::owner_all);
  ScriptedPresenter presenter;
  CCVideoToFile dialog(nullptr, 640, 480, 2, presenter);
  {
    ::orvane::testing::ScopedEnvironment path("PATH", folder.path().string());
    dialog.Button(Control::kSoundSettings)->click();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(said) && fs::file_size(said) > 0; }));
    std::ifstream in(said);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "sound");
    EXPECT_TRUE(presenter.shown.empty());
  }
  ::orvane::testing::ScopedEnvironment empty("PATH", (folder / "none").string());
  dialog.Button(Control::kSoundSettings)->click();
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "No sound settings program was found (pavucontrol, GNOME or KDE sound settings)");
}

}  // namespace
}  // namespace orvane::ui::testing
