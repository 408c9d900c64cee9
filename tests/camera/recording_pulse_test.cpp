// A recording with sound from a real sound server: a private PulseAudio whose null sink has a tone
// played into it, its monitor the default source, and ALSA's default device its client (as a
// desktop has it). Its first sound comes late and then at the server's pace.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "camera/video_recorder.h"
#include "platform/media_probe.h"
#include "temp_folder.h"

extern char** environ;

namespace orvane {
namespace {

using namespace std::chrono_literals;
using orvane::testing::ScopedEnvironment;
using orvane::testing::TempFolder;

// Writes a startup script into the given folder, starts pulseaudio on it through setpriv, and
// waits until its socket appears. The destructor stops the server and reaps it.
class PrivatePulseAudio {
 public:
  explicit PrivatePulseAudio(const std::filesystem::path& folder) : folder_(folder) {
    {
      std::ofstream script(folder / "server.pa");
      // The native socket at folder/native takes anonymous clients. The null sink "tone" has its
      // monitor as the default source, so a recording client reads back whatever the sink plays,
      // here a 440 Hz sine.
      script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Socket().string() << "\n"
             << "load-module module-null-sink sink_name=tone\n"
             << "set-default-source tone.monitor\n"
             << "load-module module-sine sink=tone frequency=440\n";
    }
    // The child gets only these three variables, so HOME and XDG_RUNTIME_DIR both point into the
    // temporary folder.
    const std::string home = "HOME=" + folder.string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder.string();
    const std::string script = (folder / "server.pa").string();
    // It also ends when the test program dies.
    std::vector<std::string> arguments = {"setpriv", "--pdeathsig", "TERM", "--", "pulseaudio", "-n",
                                          "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                          "--log-target=stderr", "-F", script};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {home, runtime, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child is opened onto server.log, truncated on each start, which Log()
    // reads back when the start fails.
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed spawn leaves server_ at -1, so Running() reports false and the destructor signals
    // nothing.
    if (posix_spawnp(&server_, "setpriv", &actions, nullptr, argv.data(), envp.data()) != 0) server_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The socket's appearance is the sign that clients can connect. The loop waits at most 200 ×
    // 50 ms = 10 s and stops at once if the spawn failed.
    for (int wait = 0; server_ > 0 && !std::filesystem::exists(Socket()) && wait < 200; ++wait) {
      std::this_thread::sleep_for(50ms);
    }
  }
  ~PrivatePulseAudio() {
    if (server_ <= 0) return;
    // SIGTERM, then waitpid so the ended child is reaped before the folder goes.
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  // Copying is deleted because a copy would stop and reap the same process a second time.
  PrivatePulseAudio(const PrivatePulseAudio&) = delete;
  PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

  // Both conditions are needed: a process that started but never created its socket does not count
  // as running.
  bool Running() const { return server_ > 0 && std::filesystem::exists(Socket()); }
  std::filesystem::path Socket() const { return folder_ / "native"; }
  std::string Log() const {
    std::ifstream log(folder_ / "server.log");
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path folder_;
  pid_t server_ = -1;
};

// Every call yields the same 160 × 120 BGR picture, the size the recording is started at.
class StillPicture : public IPictureSource {
 public:
  bool GetRecordingPicture(cv::Mat* picture) override {
    *picture = cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 128, 255));
    return true;
  }
};

TEST(RecordingWithASoundServerTest, TheSoundIsAsLongAsThePictures) {
  TempFolder server;
  PrivatePulseAudio pulse(server.path());
  ASSERT_TRUE(pulse.Running()) << "PulseAudio did not start:\n" << pulse.Log();
  // ALSA's configuration makes PulseAudio its default device when a server answers.
  ScopedEnvironment address("PULSE_SERVER", "unix:" + pulse.Socket().string());
  // The test process looks in the same runtime folder the server was given.
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", server.path().string());

  TempFolder folder;
  StillPicture display;
  std::string device;
  // The factory stores the name of the device it opened, which must be ALSA's "default" routed to
  // PulseAudio.
  CVideoRecorder recorder([&device] { return platform::OpenAudioCaptureDevice(&device); });
  // The recording is 160 × 120 at 10 pictures a second.
  ASSERT_EQ(recorder.Start(&display, folder / "clip.asf", 160, 120, 10, 300000), kSuccess) << recorder.LastError();
  ASSERT_TRUE(recorder.HasSound()) << "no sound device";
  EXPECT_EQ(device, "default");
  // Ten seconds gives the late first sound time to be followed by sound at the server's pace.
  std::this_thread::sleep_for(10s);
  ASSERT_EQ(recorder.Stop(), kSuccess) << recorder.LastError();

  const auto probed = orvane::testing::ProbeMediaFile(folder / "clip.asf");
  const auto* video = probed.Find("wmv2");
  const auto* audio = probed.Find("wmav2");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_NEAR(video->seconds, 10, 1);
  // Both the decoded length and the stated length of the sound must match the pictures within 0.3
  // s, and the peak shows the tone itself was recorded rather than silence.
  EXPECT_NEAR(audio->decodedSeconds, video->seconds, 0.3);
  EXPECT_NEAR(audio->seconds, video->seconds, 0.3);
  EXPECT_GT(audio->peak, 0.01f) << "the tone was not recorded";
}

}  // namespace
}  // namespace orvane
