/*
 * Builds the station the UI tests run against, inside a temporary folder. The fixture's
 * constructor lays out the program, config and pictures folders, points the XDG and device-library
 * environment variables at them and writes a branding file. Start makes the main window from
 * Environment, which gives it the shared simulated V4L2 backend, the scripted presenter, a
 * recorder without microphone and a list of played sounds, and shows the window only when start-up
 * reports running. WaitFor polls a condition while handling Qt's events, and WaitForPicture is
 * built on it.
 */
#include "station_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>

#include <fstream>
#include <thread>

#include "branding/oem_writer.h"
#include "camera/device_library_source.h"
#include "camera/usb_camera.h"

namespace orvane::ui::testing {
namespace fs = std::filesystem;

// Only checks: a test program whose main made no application fails here, in the fixture's
// constructor.
void EnsureApplication() { ASSERT_NE(QCoreApplication::instance(), nullptr) << "made by the test program's main"; }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before the deadline, so one already true returns true even with a
  // zero timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A null camera, display or view, or a hidden view, gives nothing; otherwise a view at (10, 20) of
// 640 x 480 gives {10, 20, 650, 500}.
std::optional<IntRect> Shown(CVideoController* camera) {
  if (camera == nullptr || camera->Display() == nullptr) return std::nullopt;
  const QWidget* view = camera->Display()->GetHWnd();
  if (view == nullptr || view->isHidden()) return std::nullopt;
  const QRect g = view->geometry();
  return IntRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void SendKey(QWidget& widget, QKeyCombination key, const QString& text, const KeyStep& step) {
  const int code = key.key();
  const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
  // When a shortcut takes the press, the widget never gets the key event; releases skip the
  // shortcut step.
  if (step.press && qt_sendShortcutOverrideEvent(&widget, step.time, code, modifiers, text, step.flagged)) return;
  QKeyEvent event(step.press ? QEvent::KeyPress : QEvent::KeyRelease, code, modifiers, text, step.flagged);
  event.setTimestamp(step.time);
  QApplication::sendEvent(&widget, &event);
}

NextModalDialog::NextModalDialog(std::function<void(QDialog&)> look) : look_(std::move(look)) {
  // Polls every 20 ms; a modal widget that is not a QDialog is passed over. seen_ is set and the
  // timer stopped before look_ runs, so a dialog opened from look_ is left alone.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || seen_) return;
    seen_ = true;
    timer_.stop();
    look_(*dialog);
    dialog->reject();
  });
  timer_.start(20);
}

VirtualCameraIdentity ConfiguredSizeCamera(std::vector<std::pair<int, int>> sizes) {
  VirtualCameraIdentity identity;
  identity.productId = "A0C8";
  identity.sharpnessDefault = 28;
  identity.sharpnessMaximum = 6;
  identity.sizes = std::move(sizes);
  return identity;
}

VirtualCameraIdentity SmallCamera() {
  VirtualCameraIdentity identity = ConfiguredSizeCamera({{640, 480}});
  identity.stillWidth = 640;
  identity.stillHeight = 480;
  return identity;
}

platform::SimulatedCameraModel CameraModel(const VirtualCameraIdentity& identity, bool stillPin) {
  platform::SimulatedCameraModel model = VirtualCameraModel(identity);
  model.stillPin = stillPin;
  return model;
}

// folder is declared before these paths, so it exists when they are made from it.
StationTest::StationTest()
    : programFolder(folder / "program"), settingsFile(folder / "config" / "Sys.ini"), picturesFolder(folder / "pictures") {
  EnsureApplication();
  oldWorkingFolder_ = fs::current_path();
  fs::create_directories(programFolder);
  fs::create_directories(settingsFile.parent_path());
  fs::create_directories(picturesFolder);
  const auto set = [this](const char* name, const std::string& value) {
    environment_.push_back(std::make_unique<::orvane::testing::ScopedEnvironment>(name, value));
  };
  set("XDG_DATA_HOME", (folder / "data").string());
  set("XDG_PICTURES_DIR", picturesFolder.string());
  set("XDG_CONFIG_HOME", (folder / "config").string());
  // No device library unless a test asks for its simulator.
  set("ORVANE_DEVICE_LIBRARY", (folder / "no-such-library.so").string());

  branding::OemContent branding;
  branding.logo = {2, 2, std::vector<std::uint8_t>(12, 200)};
  branding.productName = "Orvane";
  std::string error;
  // Recorded without ending the constructor, so the test still runs.
  if (!branding::WriteOemData(programFolder / "data.dat", branding, error)) ADD_FAILURE() << error;
}

StationTest::~StationTest() {
  // The window goes first, while the folders and environment variables it uses still exist.
  window.reset();
  std::error_code ignored;
  fs::current_path(oldWorkingFolder_, ignored);
}

// The temporary stream is closed at the end of the statement, so the whole text is on disk when
// this returns.
void StationTest::WriteSettings(const std::string& text) { std::ofstream(settingsFile) << text; }

std::string StationTest::Setting(std::string_view section, std::string_view key) const {
  CIniFile file;
  // An unreadable file reads as an empty value.
  if (!file.SetPath(settingsFile)) return {};
  return file.ReadString(section, key);
}

std::vector<fs::path> StationTest::Pictures() const {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(picturesFolder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Sorted so tests can compare lists in a fixed order; a missing folder gives an empty list.
  std::sort(files.begin(), files.end());
  return files;
}

StationEnvironment StationTest::Environment() {
  StationEnvironment environment;
  environment.programFolder = programFolder;
  environment.settingsFile = settingsFile;
  environment.presenter = &presenter;
  // Copies the shared pointer, so every USB camera made later shares the fixture's backend.
  environment.controllers.source = [backend = backend](int type) -> std::unique_ptr<CVideoBaseClass> {
    if (type == kSourceDeviceLibrary) return std::make_unique<CRNXStreamerData>();
    return std::make_unique<CUSBCamra>(backend);
  };
  // No microphone: the tests do not depend on the machine's sound card.
  environment.controllers.recorder = [] {
    return std::make_unique<CVideoRecorder>([] { return std::unique_ptr<platform::IAudioSource>(); });
  };
  environment.cameraProbe = std::make_shared<UsbCameraProbe>(backend);
  // Waits inside the station take no time.
  environment.pause = [](std::chrono::milliseconds) {};
  environment.playSound = [this](const fs::path& file) { sounds.push_back(file); };
  environment.englishReader = englishReader;
  return environment;
}

StartUp StationTest::Start() {
  window = std::make_unique<COrvaneDlg>(Environment());
  // The new window is built before the assignment destroys any old one.
  const StartUp result = window->OnInitDialog();
  if (result == StartUp::kRunning) window->show();
  return result;
}

bool StationTest::WaitForPicture() {
  return WaitFor([this] {
    CVideoController* camera = window->Cameras().document;
    // Looks up the document camera on every poll, since it may appear only after start-up.
    return camera != nullptr && !camera->GetPicture().empty();
  });
}

}  // namespace orvane::ui::testing
