/*
 * Ties one camera's main video source, an optional secondary source and one display together, and
 * records what that display shows. Sources push frames into raw slots owned by the display, so
 * each path that replaces or destroys the display first detaches both sources with
 * SetFrameSink(nullptr). A recording reads the display through a DisplayPictures adapter, so it is
 * stopped before the display is replaced or destroyed. Device queries create the main source
 * lazily, and OpenAndShow later opens that same object. Every source, display and recorder comes
 * from factories_.
 */
#include "camera/video_controller.h"

#include <algorithm>

#include <QWidget>

#include "camera/device_library_source.h"
#include "camera/display_core.h"
#include "camera/usb_camera.h"

namespace orvane {
namespace {

// Adapts the display to IPictureSource by forwarding both calls; it holds only a reference, so it
// must be destroyed before the display it points at.
class DisplayPictures final : public IPictureSource {
 public:
  explicit DisplayPictures(CShowVideoPro& display) : display_(display) {}
  bool GetRecordingPicture(cv::Mat* picture) override { return display_.GetRecordingPicture(picture); }
  bool GetRecordingPictureAt(cv::Mat* picture, cv::Size recordedSize) override {
    return display_.GetRecordingPictureAt(picture, recordedSize);
  }

 private:
  CShowVideoPro& display_;
};

}  // namespace

std::unique_ptr<CVideoBaseClass> CreateVideoSource(int type) {
  if (type == kSourceDeviceLibrary) return std::make_unique<CRNXStreamerData>();
  return std::make_unique<CUSBCamra>();
}

// Everything is closed first, so no source made under the previous source type outlives the new
// one.
void CVideoController::Init(bool threadedDisplay, int sourceType) {
  CloseAll();
  threadedDisplay_ = threadedDisplay;
  sourceType_ = sourceType;
  rect_ = {};
  parent_ = nullptr;
  parentTarget_ = {};
  autoCrop_ = false;
}

// The probe source is destroyed on return; a factory that yields nothing counts as 0.
int CVideoController::ProbeDevice(const std::string& id1, const std::string& id2) {
  const std::unique_ptr<CVideoBaseClass> probe = factories_.source(sourceType_);
  return probe ? probe->ProbeDevice(id1, id2) : 0;
}

// Made once and then reused, so settings applied before OpenAndShow reach the source that
// OpenAndShow opens.
CVideoBaseClass& CVideoController::EnsureMainSource() {
  if (!main_) main_ = factories_.source(sourceType_);
  return *main_;
}

int CVideoController::OpenAndShow(QWidget* parent, platform::TargetHandle parentTarget, const std::string& id1,
                                  const std::string& id2, const std::string& id3, int left, int top, int right,
                                  int bottom, bool stillPin, int deviceIndex) {
  // The recorder reads the current display, which is about to be replaced.
  StopRecording();
  CVideoBaseClass& main = EnsureMainSource();
  main.Stop();
  if (secondary_) secondary_->Stop();
  // The old display is still alive while opening, so a failure leaves the picture on screen as it
  // was.
  const int result = main.Open(id1, id2, id3, parentTarget, stillPin, deviceIndex);
  if (result < 0) {
    // The old display still holds no pointer into this source: sources write into display slots.
    main_.reset();
    return result;
  }
  // Detach before the old display and its slots go away.
  main.SetFrameSink(nullptr);
  if (secondary_) secondary_->SetFrameSink(nullptr);
  rect_ = {left, top, right, bottom};
  parent_ = parent;
  parentTarget_ = parentTarget;
  // The old display goes before the new one is created, so at most one exists in the parent.
  display_.reset();
  std::unique_ptr<CShowVideoPro> display = factories_.display();
  // If Create fails, the main source stays open but has no frame sink.
  if (display && display->Create(parent, rect_, parentTarget)) {
    display_ = std::move(display);
    display_->SetFrameRateLimit(-1);
    // Sinks are attached only after Create succeeded, so frames never reach a half-made display.
    main.SetFrameSink(display_->RawSlot(CDisplayCore::kMainSlot));
    if (secondary_) secondary_->SetFrameSink(display_->RawSlot(CDisplayCore::kSecondarySlot));
    return result;
  }
  // An open camera with nowhere to show it is no success for the caller.
  return kFail;
}

// Needs an open display and main source; any previous secondary source and its box are removed
// first.
int CVideoController::OpenSecondary(const std::string& id1, const std::string& id2, const IntRect& box) {
  if (!display_ || !main_) return kFail;
  display_->DeleteSubImageBox();
  if (secondary_) {
    secondary_->Stop();
    secondary_.reset();
  }
  secondary_ = factories_.source(sourceType_);
  if (!secondary_) return kFail;
  // Corners may come in any order: box {100, 80, 20, 10} becomes {20, 10, 100, 80}.
  const IntRect normal{std::min(box.left, box.right), std::min(box.top, box.bottom), std::max(box.left, box.right),
                       std::max(box.top, box.bottom)};
  secondary_->SetResolution(normal.Width(), normal.Height());
  const int result = secondary_->Open(id1, id2, {}, {}, false, 0);
  // The secondary source is started only when the main source is running; otherwise it stays
  // opened and a later Start runs it. A failed Start drops it.
  if (result >= 0 && (main_->GetState() != kStateRunning || secondary_->Start())) {
    display_->CreateSubImageBox(normal);
    secondary_->SetFrameSink(display_->RawSlot(CDisplayCore::kSecondarySlot));
    return result;
  }
  secondary_.reset();
  return kFail;
}

// Stopped and detached before destruction, so no frame reaches the slot afterwards.
void CVideoController::CloseSecondary() {
  if (display_) display_->DeleteSubImageBox();
  if (secondary_) {
    secondary_->Stop();
    secondary_->SetFrameSink(nullptr);
    secondary_.reset();
  }
}

bool CVideoController::Start() {
  if (!main_) return false;
  // A secondary source that cannot start is closed rather than failing the call; the result is the
  // main source's alone.
  if (secondary_ && !secondary_->Start()) CloseSecondary();
  return main_->Start();
}

bool CVideoController::Stop() {
  if (!main_) return false;
  if (secondary_) secondary_->Stop();
  return main_->Stop();
}

// Order matters: the recording ends while the display exists, sources stop and detach, and the
// display goes last.
void CVideoController::CloseAll() {
  StopRecording();
  if (display_) display_->DeleteSubImageBox();
  if (secondary_) {
    secondary_->Stop();
    secondary_->SetFrameSink(nullptr);
    secondary_.reset();
  }
  if (main_) {
    main_->Stop();
    main_->SetFrameSink(nullptr);
    // The source's destructor joins its own threads, so nothing it runs outlives it.
    main_.reset();
  }
  display_.reset();
}

int CVideoController::StartRecording(const std::filesystem::path& file, int width, int height, int fps,
                                     int bitrate, const platform::Folder& folder) {
  if (!display_) return kNullPointer;
  StopRecording();
  recorder_ = factories_.recorder();
  if (!recorder_) return kFail;
  // The adapter exists before the recorder starts pulling through it.
  recordingSource_ = std::make_unique<DisplayPictures>(*display_);
  // Set before Start, so the recorder's first pull already finds pictures.
  display_->SetRecording(true);
  const int result = recorder_->Start(recordingSource_.get(), file, width, height, fps, bitrate, folder);
  if (result != kSuccess) {
    // A recording that never started must not leave the display handing out pictures.
    display_->SetRecording(false);
    recorder_.reset();
    recordingSource_.reset();
  }
  return result;
}

int CVideoController::StopRecording() {
  if (!recorder_) return kNullPointer;
  // The display stops handing out recording pictures before the recorder's threads are joined.
  if (display_) display_->SetRecording(false);
  const int result = recorder_->Stop();
  // Read before the recorder is destroyed; it keeps how the last file was kept.
  recorded_ = recorder_->Recorded();
  // The recorder goes before the adapter it reads.
  recorder_.reset();
  recordingSource_.reset();
  return result;
}

void CVideoController::MoveDisplay() {
  // rect_ holds corners, but setGeometry takes a position and a size.
  if (display_ && display_->GetHWnd())
    display_->GetHWnd()->setGeometry(rect_.left, rect_.top, rect_.Width(), rect_.Height());
}

cv::Mat CVideoController::GetPicture() { return display_ ? display_->GetPicture() : cv::Mat(); }
int CVideoController::ShownRotation() const { return display_ ? display_->ShownRotation() : 0; }

std::vector<cv::Mat> CVideoController::GetCroppedPictures() {
  return display_ ? display_->GetCroppedPictures() : std::vector<cv::Mat>{};
}

// Returns a deep copy, so the caller's picture does not share the display's buffer. An empty shown
// picture gives an empty Mat.
cv::Mat CVideoController::GetShownPicture() {
  if (!display_) return {};
  cv::Mat shown = display_->GetShownPicture();
  if (shown.empty()) return {};
  cv::Mat picture(shown.size(), CV_8UC3);
  shown.copyTo(picture);
  return picture;
}

bool CVideoController::GetTrackRect(IntRect* rect) {
  if (!display_) return false;
  *rect = {};
  return display_->GetTrackRect(rect);
}

bool CVideoController::ShowDisplay(bool show) { return display_ ? display_->Show(show) : false; }

bool CVideoController::SetTrimMargins(int left, int top, int right, int bottom) {
  // Zero margins are allowed; any negative margin rejects the whole call.
  if (!display_ || left < 0 || top < 0 || right < 0 || bottom < 0) return false;
  display_->SetTrimMargins(left, top, right, bottom);
  return true;
}

// The camera controls, resolution and format calls create the main source if needed, so they work
// before OpenAndShow.
int CVideoController::SetCameraControl(long property, long value) {
  return EnsureMainSource().SetCameraControl(property, value);
}
int CVideoController::GetCameraControl(long property, long* value, long* flags) {
  return EnsureMainSource().GetCameraControl(property, value, flags);
}
int CVideoController::GetCameraControlRange(long property, PropertyRange* range) {
  return EnsureMainSource().GetCameraControlRange(property, range);
}
int CVideoController::SetResolution(int width, int height) { return EnsureMainSource().SetResolution(width, height); }
void CVideoController::GetCurrentResolution(int* width, int* height) {
  EnsureMainSource().GetCurrentResolution(width, height);
}
bool CVideoController::GetDeviceFormatList(const std::string& id1, const std::string& id2, int deviceIndex,
                                           std::vector<int>* formats) {
  return EnsureMainSource().GetDeviceFormatList(id1, id2, deviceIndex, formats);
}
void CVideoController::SetFormatMode(int mode) { EnsureMainSource().SetFormatMode(mode); }
bool CVideoController::HasStillPin(const std::string& id1, const std::string& id2, int deviceIndex) {
  return EnsureMainSource().HasStillPin(id1, id2, deviceIndex);
}
// These only act on an existing main source and never create one.
cv::Mat CVideoController::GrabStill() { return main_ ? main_->GrabStill() : cv::Mat(); }
void CVideoController::ShowFormatPage(QWidget* parent, int language) {
  if (main_) main_->ShowFormatPage(parent, language);
}
void CVideoController::ShowDevicePage(QWidget* parent, int language) {
  if (main_) main_->ShowDevicePage(parent, language);
}

void CVideoController::SetRotation(int angle) {
  if (angle % 90 != 0) return;
  // Handles negative angles: -450 % 360 is -90, plus 360 is 270, and % 360 keeps 270.
  const int normalised = ((angle % 360) + 360) % 360;
  if (display_) display_->SetRotation(normalised);
  if (main_) main_->SetRotation(normalised);
}

// Auto crop and the track rectangle exclude each other; autoCrop_ is recorded even without a
// display.
void CVideoController::SetAutoCrop(bool on, bool multiDocument, float minimumAreaRatio) {
  if (display_) {
    if (on) {
      display_->SetAutoCrop(true, multiDocument, minimumAreaRatio);
      display_->EnableTrackRect(false);
    } else {
      display_->SetAutoCrop(false, false, minimumAreaRatio);
    }
  }
  autoCrop_ = on;
}

platform::MessageResult CVideoController::EnableTrackRect(bool on) {
  // Without a display, the call reports the requested state as its result.
  if (!display_) return on ? 1 : 0;
  if (on) {
    autoCrop_ = false;
    // Turning the track rectangle on switches auto crop off, on the display and in autoCrop_.
    display_->SetAutoCrop(false, false, 0.03f);
    return display_->EnableTrackRect(true);
  }
  return display_->EnableTrackRect(false);
}

}  // namespace orvane
