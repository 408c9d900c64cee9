// The main window's start-up, in the order the station relies on: branding, settings, language,
// camera discovery, the document camera (with its fall-backs), the side cameras, the controls and
// the keys.
#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include "app/oem_data.h"
#include "imaging/capture_saver.h"
#include "imaging/conversions.h"
#include "platform/hotplug_monitor.h"
#include "platform/message_ids.h"
#include "platform/user_notice.h"
#include "ui/main_window.h"
#include "ui/notice_texts.h"
#include "ui/presenter.h"
#include "ui/splash_dialog.h"

namespace orvane::ui {
namespace {

// The four parts of the version that OnInitDialog appends to the window title, read in order as
// Ver2.3.0.4.
constexpr int kVersion[4] = {2, 3, 0, 4};

// Maps a lower-layer notice icon onto the window's icon set; kNone, and any value not listed,
// becomes MessageIcon::kNone.
MessageIcon ToIcon(platform::NoticeIcon icon) {
  switch (icon) {
    case platform::NoticeIcon::kInformation: return MessageIcon::kInformation;
    case platform::NoticeIcon::kWarning: return MessageIcon::kWarning;
    case platform::NoticeIcon::kError: return MessageIcon::kError;
    case platform::NoticeIcon::kNone: break;
  }
  return MessageIcon::kNone;
}

// The capture layer has no warning icon, so only information and error carry over and everything
// else is shown without an icon.
MessageIcon ToIcon(imaging::MessageIcon icon) {
  switch (icon) {
    case imaging::MessageIcon::kInformation: return MessageIcon::kInformation;
    case imaging::MessageIcon::kError: return MessageIcon::kError;
    case imaging::MessageIcon::kNone: break;
  }
  return MessageIcon::kNone;
}

// The lower layers' own captions stand; a message without one gets the station's.
std::string OrStationCaption(const std::string& caption) { return caption.empty() ? StationCaption() : caption; }

}  // namespace

// Each camera gets its own controller over the environment's shared controllers, initialised with
// the given source type before any probe or open; callers here pass 0 or kSourceDeviceLibrary.
std::unique_ptr<CVideoController> COrvaneDlg::MakeController(int sourceType) const {
  auto controller = std::make_unique<CVideoController>(environment_.controllers);
  controller->Init(true, sourceType);
  return controller;
}

// Shows why start-up stops and returns kEnd, so that a failing step can end OnInitDialog with
// return Fail(...); stopIcon chooses the error icon, otherwise a warning is shown.
StartUp COrvaneDlg::Fail(const std::string& text, bool stopIcon) {
  environment_.presenter->ShowMessage(this, text, StationCaption(), stopIcon ? MessageIcon::kError : MessageIcon::kWarning);
  return StartUp::kEnd;
}

// The settings path must be set before Load. Storage folders are resolved from the environment's
// local time only after the loaded values are in place.
void COrvaneDlg::LoadSettings() {
  settings_.SetIniPath(environment_.settingsFile);
  settings_.Load();
  settings_.ResolveStorageFolders(environment_.localTime());
  // A calibration of an earlier run holds until the next one.
  dpiValue_ = settings_.referenceDpi;
  // A copy of the settings as loaded, taken before start-up alters settings_ (view mode, format
  // fall-backs, retry flag, rotation).
  savedSettings_ = settings_;
  settingsLoaded_ = true;
}

// Discovery writes the three device slots in place through pointers. The model profile is then
// chosen from what discovery found, the document camera's resolution list is built from its
// product, kind and vendor, and the model defaults are applied last, on top of the loaded
// settings.
void COrvaneDlg::IdentifyCameras() {
  CDeviceSlot& document = settings_.documentCamera;
  CDeviceSlot& portrait = settings_.portraitCamera;
  CDeviceSlot& third = settings_.thirdCamera;
  models_->IdentifyCamera(&document.productId, &document.deviceText, &document.vendorId, &document.kind);
  models_->IdentifySecondCamera(&portrait.kind, &portrait.vendorId, &portrait.productId);
  models_->IdentifyThirdCamera(&third.kind, &third.vendorId, &third.productId);
  SelectModelProfile(settings_);
  models_->BuildResolutionList(document.productId, document.kind, document.vendorId, document.mjpgCapable);
  ApplyModelDefaults(settings_, *models_);
}

// Returns false with document_ reset when the document camera cannot be opened. A device-library
// model is opened once by its discovered address at the slot's size. Any other camera is opened
// only if probing finds it, in up to three attempts: first with the still-pin flag; then, only if
// still capture or the channel flag was on, without them; then, for an MJPG-capable camera, at
// 2048x1536 in MJPG. Any success sets view mode 0.
bool COrvaneDlg::OpenDocumentCamera() {
  CDeviceSlot& slot = settings_.documentCamera;
  const IntRect& r = displayRect_;
  if (slot.kind == kDeviceLibraryModel) {
    document_ = MakeController(kSourceDeviceLibrary);
    document_->SetResolution(slot.width, slot.height);
    // The device library knows the camera by the address discovery found.
    if (document_->OpenAndShow(this, target_, slot.deviceText, slot.productId, {}, r.left, r.top, r.right, r.bottom,
                               false, 0) != kSuccess) {
      document_.reset();
      return false;
    }
    settings_.viewMode = 0;
    return true;
  }

  document_ = MakeController(0);
  bool open = false;
  if (document_->ProbeDevice(slot.vendorId, slot.productId) > 0) {
    ProbeDeviceCaps(settings_, *environment_.cameraProbe);
    ChooseDocumentFormat(*document_);
    const auto openWith = [&](bool stillPin) {
      return document_->OpenAndShow(this, target_, slot.vendorId, slot.productId, {}, r.left, r.top, r.right, r.bottom,
                                    stillPin, 0) == kSuccess;
    };
    open = openWith(StillPinFlag() != 0);
    // Both flags are cleared in settings_ itself, so the plain open they fall back to also shapes
    // every later use of those settings.
    if (!open && (settings_.stillCapture || settings_.channelFlag)) {
      settings_.stillCapture = false;
      settings_.channelFlag = false;
      open = openWith(false);
    }
    // The slot keeps 2048x1536 whether or not this attempt opens; mjpgMode is set only when it
    // does.
    if (!open && slot.mjpgCapable) {
      slot.width = 2048;
      slot.height = 1536;
      document_->SetResolution(slot.width, slot.height);
      document_->SetFormatMode(kFormatMJPG);
      open = openWith(false);
      if (open) settings_.mjpgMode = true;
    }
    if (open) settings_.viewMode = 0;
  }
  if (!open) {
    document_.reset();
    return false;
  }
  secondDisplayRect_ = displayRect_;
  return true;
}

void COrvaneDlg::EnableBarcodeFolderBoxes(bool enabled) {
  for (ControlId id : {ControlId::TwoInOne, ControlId::MultipageTiff, ControlId::OnePdf, ControlId::Barcode})
    Control(id)->setEnabled(enabled);
}

// A page's barcode names its folder: every page is recognised and saved on its own, so merging
// and the multipage files are not offered and the barcode box stays ticked.
void COrvaneDlg::LockForBarcodeFolders() {
  EnableBarcodeFolderBoxes(false);
  static_cast<QCheckBox*>(Control(ControlId::Barcode))->setChecked(true);
  settings_.recognizeBarcode = true;
}

// Sets the format and size before opening. With still capture the stream is 1280x960, whatever the
// slot holds. For kinds 5 and 10, a slot of 4608x3456 streams at 4160x3120, while a 4160x3120 slot
// fails the 4161/3121 test and is used as it stands.
void COrvaneDlg::ChooseDocumentFormat(CVideoController& camera) {
  const CDeviceSlot& slot = settings_.documentCamera;
  camera.SetFormatMode(settings_.mjpgMode ? kFormatMJPG : kFormatYUY2);
  if (settings_.stillCapture) {
    camera.SetResolution(1280, 960);
  } else if ((slot.kind == 5 || slot.kind == 10) && slot.width >= 4161 && slot.height >= 3121) {
    // These models cannot stream their full size.
    camera.SetResolution(4160, 3120);
  } else {
    camera.SetResolution(slot.width, slot.height);
  }
}

// The old controller is released first, so camera stays empty unless the slot names both a vendor
// and a product, the probe finds the device and it opens. On success the camera is stopped and its
// display hidden, and only then handed over.
void COrvaneDlg::OpenSideCamera(CDeviceSlot& slot, std::unique_ptr<CVideoController>& camera) {
  camera.reset();
  if (slot.vendorId.empty() || slot.productId.empty()) return;
  const IntRect& r = displayRect_;
  std::unique_ptr<CVideoController> controller = MakeController(0);
  if (controller->ProbeDevice(slot.vendorId, slot.productId) < 1) return;
  controller->SetResolution(slot.width, slot.height);
  if (controller->OpenAndShow(this, target_, slot.vendorId, slot.productId, {}, r.left, r.top, r.right, r.bottom,
                              false, 0) != kSuccess) {
    return;
  }
  // Ready for the views that show it.
  controller->Stop();
  controller->ShowDisplay(false);
  camera = std::move(controller);
}

// When the portrait slot is a device-library model neither side camera is opened, and portrait_
// and third_ are left as they were.
void COrvaneDlg::OpenSideCameras() {
  if (settings_.portraitCamera.kind == kDeviceLibraryModel) return;
  OpenSideCamera(settings_.portraitCamera, portrait_);
  OpenSideCamera(settings_.thirdCamera, third_);
}

// Acts only for document-camera kinds 5 and 6, and only if control 6 reports a range. The control
// is set to its default, then after 500 ms kind 5 runs FocusOnce with that range, while kind 6
// gets maximum + 10, which lies above the reported range.
void COrvaneDlg::NudgeFocus() {
  const int kind = settings_.documentCamera.kind;
  if (kind != 5 && kind != 6) return;
  PropertyRange range;
  if (document_->GetCameraControlRange(6, &range) != kSuccess) return;
  document_->SetCameraControl(6, range.defaultValue);
  Pause(std::chrono::milliseconds(500));
  if (kind == 5) FocusOnce(range);
  else document_->SetCameraControl(6, range.maximum + 10);
}

// The four buttons split the height below the 75-pixel logo band evenly, each 5 pixels shorter
// than its share. For a 475-pixel window the share is 100, so the buttons run from 75 to 170, 175
// to 270, 275 to 370 and 375 to 470, all between x 5 and 135.
void COrvaneDlg::CreateThumbnails() {
  const int slot = (height() - 75) / 4;
  for (int i = 0; i < 4; ++i) {
    auto thumbnail = std::make_unique<CImageButton>();
    const int top = 75 + i * slot;
    thumbnail->Init(platform::message_ids::kImageButtonClick, i, 5, top, 135, top + slot - 5, this, target_,
                    environment_.presenter, true);
    thumbnail->SetLanguage(settings_.language);
    thumbnail->LoadBitmapResource(kEmptyThumbnailPicture);
    thumbnails_.push_back(std::move(thumbnail));
  }
  // Id -1 keeps the logo apart from the thumbnails' 0 to 3. A branding logo that converts is
  // stretched, with smooth scaling, over a white 129x55 face; with no logo the button keeps its
  // initial look.
  logo_ = std::make_unique<CImageButton>();
  logo_->Init(platform::message_ids::kImageButtonClick, -1, 5, 10, 135, 65, this, target_, environment_.presenter,
              false);
  if (const std::optional<BgrPicture>& picture = COemData::Instance().logo()) {
    const QImage logo = ToQImage(*picture);
    if (!logo.isNull()) {
      QImage face(129, 55, QImage::Format_RGB888);
      face.fill(Qt::white);
      QPainter painter(&face);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(face.rect(), logo);
      painter.end();
      logo_->SetPicture(face);
    }
  }
}

// The slider's signals are blocked while its range and value are refilled, so filling it does not
// act as a user change. When the camera reports no range the slider keeps its old range but still
// takes the saved exposure.
void COrvaneDlg::ApplyExposure() {
  auto* automatic = static_cast<QCheckBox*>(Control(ControlId::AutoExposure));
  PropertyRange range;
  const bool known = document_->GetCameraControlRange(4, &range) == kSuccess;
  {
    const QSignalBlocker quiet(exposureSlider_);
    if (known) exposureSlider_->setRange(static_cast<int>(range.minimum), static_cast<int>(range.maximum));
    exposureSlider_->setValue(settings_.exposure);
  }
  if (settings_.autoExposure) {
    // The exposure shown is given to the camera before its automatic takes over, so that what the
    // camera reports (the property page's read-back, leaving automatic) moves only as it does.
    document_->SetCameraControl(4, settings_.exposure);
    // The value written second, in automatic mode, is range.maximum + 1, one step above the
    // reported range.
    document_->SetCameraControl(4, range.maximum + 1);
    exposureSlider_->setEnabled(false);
    automatic->setChecked(true);
  } else {
    document_->SetCameraControl(4, settings_.exposure);
    exposureSlider_->setEnabled(true);
    automatic->setChecked(false);
  }
  // The shown and position copies both start from the saved exposure, in automatic mode as well.
  exposureShown_ = settings_.exposure;
  exposurePosition_ = settings_.exposure;
}

// filling_ stays true throughout the restore and is cleared only at the end.
void COrvaneDlg::RestoreStates() {
  filling_ = true;
  const int rotation = settings_.rotation;
  // The saved angle is cleared and then reapplied through Rotate; any value other than 90, 180 or
  // 270 leaves it at 0.
  settings_.rotation = 0;
  if (rotation == 90) Rotate(90);
  else if (rotation == 180) Rotate(180);
  else if (rotation == 270) Rotate(270);
  const ControlId crops[] = {ControlId::CropNone, ControlId::CropAuto, ControlId::CropCustom};
  // The crop mode is clamped onto the three buttons for the tick, so -1 ticks None and 7 ticks
  // Custom; the mode in settings_ is left unchanged.
  static_cast<QRadioButton*>(Control(crops[std::clamp(settings_.cropMode, 0, 2)]))->setChecked(true);
  if (settings_.cropMode == 1) OnCropAuto();
  else if (settings_.cropMode == 2) OnCropCustom();
  static_cast<QCheckBox*>(Control(ControlId::Barcode))->setChecked(settings_.recognizeBarcode);
  // multipageKind 1 ticks the multipage TIFF box, 2 ticks the single PDF box, and any other value
  // ticks neither.
  static_cast<QCheckBox*>(Control(ControlId::MultipageTiff))->setChecked(settings_.multipageKind == 1);
  static_cast<QCheckBox*>(Control(ControlId::OnePdf))->setChecked(settings_.multipageKind == 2);
  if (settings_.merge) {
    static_cast<QCheckBox*>(Control(ControlId::TwoInOne))->setChecked(true);
    On2in1();
  }
  const ControlId colours[] = {ControlId::Colour, ControlId::Grey, ControlId::BlackAndWhite, ControlId::Negative};
  // The colour mode is clamped onto the four buttons in the same way, from 0 (colour) up to 3
  // (negative).
  static_cast<QRadioButton*>(Control(colours[std::clamp(settings_.colorMode, 0, 3)]))->setChecked(true);
  filling_ = false;
}

// Start-up stops at the first step that fails and returns kEnd. Each such stop shows its reason,
// except a branding failure, which returns silently. kRunning is returned only after every step
// has run.
StartUp COrvaneDlg::OnInitDialog() {
  // 2. Without its branding the station does not start: nothing is opened, nothing written.
  if (COemData::Instance().Load(environment_.programFolder / "data.dat") == -1) return StartUp::kEnd;
  // The lower layers' messages go through the same presenter as the window's own.
  platform::SetUserNoticeHandler([this](const platform::UserNotice& notice) {
    environment_.presenter->ShowMessage(nullptr, NoticeInLanguage(notice.text, settings_.language),
                                        OrStationCaption(notice.caption), ToIcon(notice.icon));
  });
  imaging::SetCaptureMessageHandler([this](const imaging::CaptureMessage& message) {
    environment_.presenter->ShowMessage(nullptr, message.text, OrStationCaption(message.caption), ToIcon(message.icon));
  });

  const COemData& branding = COemData::Instance();
  if (!branding.productName().empty()) {
    setWindowTitle(QString::fromStdString(branding.productName()) +
                   QStringLiteral(" (Ver%1.%2.%3.%4)").arg(kVersion[0]).arg(kVersion[1]).arg(kVersion[2]).arg(kVersion[3]));
  }
  // Settings must be loaded first, since the message language and camera identification both read
  // settings_.
  LoadSettings();
  SetMessageLanguage(settings_.language);
  IdentifyCameras();

  // The splash is repainted at once so that it appears before the camera work below; it is
  // destroyed only after the document camera has started and the pause has passed.
  if (const std::optional<BgrPicture>& splash = branding.splash()) {
    splash_ = std::make_unique<CSplashDlg>(*splash, nullptr);
    splash_->show();
    splash_->repaint();
  }
  // With noticeShown false the notice is hidden; when it is shown but the branding text is empty,
  // the label keeps its current text.
  if (!branding.noticeShown()) {
    notice_->hide();
  } else if (!branding.noticeText().empty()) {
    noticeText_ = branding.noticeText();
    notice_->setText(QString::fromStdString(noticeText_));
  }
  SetUiLanguage(settings_.language);

  namingRadio_ = settings_.namingMode;
  runningIndexShown_ = settings_.runningIndex;
  // The prefix choice and the running index can be edited only in naming mode 0.
  prefixCombo_->setEnabled(namingRadio_ == 0);
  indexEdit_->setEnabled(namingRadio_ == 0);
  std::vector<std::string> prefixes;
  imaging::SplitBarList(settings_.prefixChoices, prefixes);
  prefixCombo_->Fill(prefixes, settings_.prefix);

  // Both warnings come after SetUiLanguage; start-up continues after each.
  if (settings_.settingsFileUnreadable) {
    environment_.presenter->ShowMessage(this, texts_.settingsUnreadable + settings_.ini.GetPath().string(), StationCaption(),
                                        MessageIcon::kWarning);
  }
  if (GetCommonDataFolder().empty()) {
    environment_.presenter->ShowMessage(this, texts_.folderFailure, StationCaption(), MessageIcon::kWarning);
  }

  LayOut();
  // The companion server is checked before any camera is touched; if the check fails, start-up
  // ends with the busy text.
  if (!QueryCompanionServer()) return Fail(texts_.deviceBusy);
  // A camera that cannot be opened or started is said so: the station has nothing to show.
  if (!OpenDocumentCamera()) return Fail(texts_.notConnected);
  OpenSideCameras();
  // A failed start gets exactly one more try, in YUY2, and only when the slot allows it;
  // startRetry is cleared before that try.
  if (!document_->Start()) {
    CDeviceSlot& slot = settings_.documentCamera;
    if (!slot.startRetry) return Fail(texts_.deviceBusy, true);
    slot.startRetry = false;
    document_->SetFormatMode(kFormatYUY2);
    if (!document_->Start()) return Fail(texts_.deviceBusy, true);
  }
  preview_->hide();
  document_->ShowDisplay(true);
  if (portrait_) portrait_->ShowDisplay(false);
  NudgeFocus();
  // Waits half the document camera's width in milliseconds, so a width of 2048 waits 1024 ms;
  // std::max keeps a zero or negative width from producing a negative wait.
  Pause(std::chrono::milliseconds(std::max(0, settings_.documentCamera.width / 2)));
  splash_.reset();
  // The trim margins are sent only when at least one of them is non-zero.
  if (settings_.trimLeft != 0 || settings_.trimTop != 0 || settings_.trimRight != 0 || settings_.trimBottom != 0) {
    document_->SetTrimMargins(settings_.trimLeft, settings_.trimTop, settings_.trimRight, settings_.trimBottom);
  }
  CreateThumbnails();
  // ApplyExposure drives document_, which has been opened and started by this point.
  ApplyExposure();
  UpdateData(false);
  RestoreStates();
  CreateAccelerators();
  if (settings_.orientationCheck) StartOrientationThread();
  // Locking runs after RestoreStates, so the barcode box ends up ticked and disabled whatever the
  // restore set.
  if (settings_.barcodeFolders) LockForBarcodeFolders();
  // Hot-plug monitoring runs only when the environment supplies a device-event source.
  if (environment_.deviceEvents) {
    hotplug_ = std::make_unique<platform::HotplugMonitor>(environment_.deviceEvents(), target_,
                                                          environment_.deviceEventQuiet);
    hotplug_->Start();
  }
  initialised_ = true;
  // Once the window is up, a recording a crash cut short is named and the pages the station last
  // closed on are offered back; what arrived while it started runs after that.
  QTimer::singleShot(0, this, [this] { KeepInterruptedRecording(); });
  // Unlike the two queued calls around it, the note is read here, before OnInitDialog returns.
  ReadCollectedPagesNote();
  QTimer::singleShot(0, this, [this] { OnCommand(ControlId::CollectedPages); });
  return StartUp::kRunning;
}

}  // namespace orvane::ui
