// The video-recording command: the first frame as the strip's picture of the video, the
// recording dialog on the view mode's camera, and the live views as they were afterwards.
#include <QRadioButton>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string_view>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "platform/file_io.h"
#include "platform/media_writer.h"
#include "ui/main_window.h"
#include "ui/presenter.h"
#include "ui/video_to_file_dialog.h"

namespace orvane::ui {
namespace fs = std::filesystem;

namespace {

// The recorder writes ASF data whatever the name says.
std::string VideoExtension(int videoFormat) {
  switch (videoFormat) {
    case 1: return "avi";
    case 2: return "wmv";
    default: return "asf";
  }
}

// The first frame as the strip shows a picture: three channels.
cv::Mat StripPicture(const cv::Mat& picture) {
  cv::Mat shown;
  switch (picture.channels()) {
    case 1: cv::cvtColor(picture, shown, cv::COLOR_GRAY2BGR); break;
    case 4: cv::cvtColor(picture, shown, cv::COLOR_BGRA2BGR); break;
    default: shown = picture;
  }
  return shown;
}

// Earlier versions kept a recording's first frame in a file of the temporary folder, which a
// killed recording left behind: those of this user's are removed. Nothing else is touched: the
// folder is shared, so only regular files of our own under that name, looked at through the
// folder and never through a link.
void RemoveLeftFirstFrames() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (error) return;
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  DIR* entries = ::fdopendir(descriptor);
  if (entries == nullptr) {
    ::close(descriptor);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with("orvane-first-frame-") || !name.ends_with(".jpg")) continue;
    struct stat status {};
    if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid()) {
      ::unlinkat(descriptor, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

}  // namespace

void COrvaneDlg::KeepInterruptedRecording() {
  RemoveLeftFirstFrames();
  const std::optional<std::string> note = platform::ReadWholeFile(RecordingNote());
  if (!note) return;
  // Looked at once, whatever comes of it.
  std::error_code ignored;
  fs::remove(RecordingNote(), ignored);
  std::istringstream lines(*note);
  std::string working;
  std::string target;
  if (!std::getline(lines, working) || !std::getline(lines, target)) return;
  const std::optional<platform::KeptRecording> kept = platform::KeepInterruptedRecording(working, target);
  if (!kept) return;
  environment_.presenter->ShowMessage(this, KeptRecordingText(*kept, RecordingEnd::kInterrupted, settings_.language),
                                      StationCaption(), MessageIcon::kWarning);
}

QRect COrvaneDlg::PreviewOnScreen() const {
  const QRect area = preview_->geometry();
  return {mapToGlobal(area.topLeft()), area.size()};
}

void COrvaneDlg::OnRecordVideo() {
  if (!document_) return;
  if (!RecordsOneSource(settings_.viewMode, settings_.pictureInPicture)) {
    environment_.presenter->ShowMessage(this, texts_.oneRecordingDevice, StationCaption(), MessageIcon::kError);
    return;
  }
  UpdateData(true);
  SyncNaming();

  const int mode = settings_.viewMode;
  const CDeviceSlot& size = mode == 1 ? settings_.portraitCamera : mode == 2 ? settings_.thirdCamera : settings_.documentCamera;
  CCVideoToFile dialog(this, size.width, size.height, settings_.language, *environment_.presenter);
  dialog.SetPlacement(PreviewOnScreen());
  const std::string extension = VideoExtension(settings_.videoFormat);
  // With free naming the prompt asks about the video it is about to write.
  const fs::path base = settings_.BuildFileName(extension, Naming());
  if (base.empty()) return;

  // The first frame, cut, converted and watermarked like a capture, shown in the strip for the
  // video. Without one the video still records; the strip then has no picture for it.
  const std::vector<cv::Mat> pictures = GrabProcessedImages();
  const cv::Mat firstFrame = pictures.empty() ? cv::Mat() : StripPicture(pictures.front());
  const fs::path video = base.string() + "." + extension;
  std::optional<platform::Folder> folder = HoldFolderOf(video);
  if (!folder) return;
  dialog.SetFileName(video);
  dialog.SetFolder(std::move(*folder));

  CVideoController* camera = document_.get();
  const CDeviceSlot* resize = nullptr;
  if (mode == 1 && portrait_) {
    camera = portrait_.get();
    resize = &settings_.portraitCamera;
  } else if (mode == 2 && third_) {
    camera = third_.get();
    resize = &settings_.thirdCamera;
  }
  dialog.SetCamera(camera);
  recording_ = &dialog;
  dialog.exec();
  recording_ = nullptr;
  if (resize != nullptr) camera->SetResolution(resize->width, resize->height);

  // A dialog cancelled before Start, or a recording of which nothing could be kept, leaves no
  // video to show; one cut short is shown under the name it was kept under.
  if (!dialog.RecordedFile().empty()) AddToThumbnails(dialog.RecordedFile(), kThumbnailPicture, std::nullopt, firstFrame);

  const bool autoCrop = static_cast<QRadioButton*>(Control(ControlId::CropAuto))->isChecked();
  if (document_) {
    document_->SetRotation(rotation_[0]);
    if (autoCrop) {
      settings_.cropMode = 1;
      document_->SetAutoCrop(true, settings_.keepEveryDocument, 0.01f);
    }
  }
  if (portrait_) {
    portrait_->SetRotation(rotation_[1]);
    if (autoCrop) {
      settings_.cropMode = 1;
      portrait_->SetAutoCrop(true, false, 0.03f);
    }
  }
  ++settings_.runningIndex;
  ++runningIndexShown_;
  UpdateData(false);
}

}  // namespace orvane::ui
