#include "ui/video_to_file_dialog.h"

#include <QShowEvent>

#include <cstdint>

#include "camera/video_controller.h"
#include "platform/file_io.h"
#include "platform/media_writer.h"
#include "platform/special_folders.h"
#include "ui/dialog_placement.h"
#include "ui/message_texts.h"
#include "ui/presenter.h"
#include "ui/sound_settings.h"

namespace orvane::ui {
namespace {

struct Texts {
  const char* caption;
  const char* start;
  const char* soundSettings;
  const char* cancel;
  const char* prompt;
  const char* runningPrefix;
  const char* stop;
  const char* startFailed;
  const char* finishFailed;
  const char* noSoundSettings;
  const char* noSound;
  // What is said of a kept recording: why it is incomplete, then where it is.
  const char* writeFailed;
  const char* interrupted;
  const char* keptIn;   // followed by the file
  const char* savedIn;  // followed by the file
  const char* unnamed;  // %1 the folder, %2 the hidden name
  const char* powerCut;
};

constexpr Texts kTexts[] = {
    {"视频录制", "开始录像", "管理音频设备", "取消", "请单击开始录像按钮", "视频录制中，录制时长：", "停止录像",
     "无法开始录像，请检查存储文件夹和视频设备", "录像文件保存失败", "没有找到音频设备管理程序（pavucontrol、GNOME 或 KDE 的声音设置）",
     "没有可以使用的录音设备，本次录像没有声音",
     "录像文件无法继续写入（磁盘已满或写入出错），录像已停止。", "上次的录像没有正常结束（程序被强行关闭或断电）。",
     "已录制的部分保存在：", "录像已保存在：", "录像文件无法命名，仍保存在文件夹“%1”中的隐藏文件“%2”里。",
     "存储文件夹未能写入磁盘，如果断电，此文件可能会丢失。"},
    {"錄影", "開始錄影", "管理音訊裝置", "取消", "請按一下“開始錄影”按鈕", "錄影中,錄製時長為", "停止",
     "無法開始錄影，請檢查存儲資料夾和視訊裝置", "錄影檔案儲存失敗", "沒有找到音訊裝置管理程式（pavucontrol、GNOME 或 KDE 的聲音設定）",
     "沒有可以使用的錄音裝置，本次錄影沒有聲音",
     "錄影檔案無法繼續寫入（磁碟已滿或寫入錯誤），錄影已停止。", "上次的錄影沒有正常結束（程式被強制關閉或斷電）。",
     "已錄製的部分儲存在：", "錄影已儲存在：", "錄影檔案無法命名，仍儲存在資料夾「%1」中的隱藏檔案「%2」裡。",
     "儲存資料夾未能寫入磁碟，如果斷電，此檔案可能會遺失。"},
    {"Video recording", "Start", "Manage audio devices", "Cancel", "Please click \"Start\" button to start video recording",
     "Video is being recorded ", "Stop", "Video recording can not be started, please check the storage folder and the device!",
     "The video file could not be saved!", "No sound settings program was found (pavucontrol, GNOME or KDE sound settings)",
     "No sound input device can be used; the video is recorded without sound",
     "The video file cannot be written any more (the disk is full or failed); recording has stopped. ",
     "The last recording did not end normally (the program was killed or the power failed). ",
     "What was recorded is kept in: ", "The video was saved in: ",
     "The video file could not be given its name; it is kept in the folder \"%1\" as the hidden file \"%2\".",
     "Its folder could not be written to the disk: the file may be lost if the power fails."},
};

constexpr std::chrono::milliseconds kClockPeriod(200);

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The note is removed when the recording stops; the next start finds it when the station never
// got there.
void NoteRecording(const std::filesystem::path& working, const std::filesystem::path& target) {
  // A line each; the names the station makes never hold a line break.
  if ((working.string() + target.string()).find('\n') != std::string::npos) return;
  std::error_code ignored;
  std::filesystem::create_directories(RecordingNote().parent_path(), ignored);
  platform::WriteFileAtomically(RecordingNote(), working.string() + "\n" + target.string() + "\n");
}

void ForgetRecording() {
  std::error_code ignored;
  std::filesystem::remove(RecordingNote(), ignored);
}

}  // namespace

std::string KeptRecordingText(const platform::KeptRecording& kept, RecordingEnd end, int language) {
  if (kept.path.empty() || (end == RecordingEnd::kStopped && kept.whole && kept.named && !kept.nameMayBeLost)) return {};
  const Texts& texts = kTexts[TextColumn(language)];
  std::string text = end == RecordingEnd::kInterrupted ? texts.interrupted : kept.whole ? "" : texts.writeFailed;
  if (kept.named) {
    text += (kept.whole ? texts.savedIn : texts.keptIn) + kept.path.string();
  } else {
    text += QString::fromUtf8(texts.unnamed)
                .arg(QString::fromStdString(kept.path.parent_path().string()),
                     QString::fromStdString(kept.path.filename().string()))
                .toStdString();
  }
  if (kept.nameMayBeLost) text += std::string("\n") + texts.powerCut;
  return text;
}

std::filesystem::path RecordingNote() {
  return platform::CommonAppDataFolder() / "Morvath Software" / "Recording.lst";
}

int RecordingFrameRate(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<int>(10'000'000 / (static_cast<std::int64_t>(width) * height) + 1);
}

bool RecordsOneSource(int viewMode, bool pictureInPicture) {
  switch (viewMode) {
    case 3:
    case 4: return pictureInPicture;
    case 5:
    case 6: return false;
    default: return true;
  }
}

CCVideoToFile::CCVideoToFile(QWidget* parent, int width, int height, int language, IPresenter& presenter)
    : QDialog(parent), presenter_(presenter), width_(width), height_(height) {
  layout_.addWidget(&status_, 0, 0, 1, 3);
  layout_.addWidget(&start_, 1, 0);
  layout_.addWidget(&soundSettings_, 1, 1);
  layout_.addWidget(&cancel_, 1, 2);
  status_.setMinimumSize(360, 48);
  start_.setDefault(true);
  SetLanguage(language);
  status_.SetText(prompt_);
  status_.SetFontSize(8);
  status_.SetFontBold(true);
  connect(&start_, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(&cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(&soundSettings_, &QPushButton::clicked, this, [this] { OnSoundSettings(); });
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CCVideoToFile::~CCVideoToFile() {
  // The camera outlives the dialog; a recording is never left running behind it.
  if (recording_ && camera_ != nullptr) {
    camera_->StopRecording();
    ForgetRecording();
  }
}

void CCVideoToFile::SetLanguage(int language) {
  const Texts& texts = kTexts[TextColumn(language)];
  setWindowTitle(QString::fromUtf8(texts.caption));
  start_.setText(QString::fromUtf8(texts.start));
  soundSettings_.setText(QString::fromUtf8(texts.soundSettings));
  cancel_.setText(QString::fromUtf8(texts.cancel));
  prompt_ = texts.prompt;
  runningPrefix_ = texts.runningPrefix;
  stopCaption_ = texts.stop;
  language_ = language;
  startFailed_ = texts.startFailed;
  finishFailed_ = texts.finishFailed;
  noSoundSettings_ = texts.noSoundSettings;
  noSound_ = texts.noSound;
}

QPushButton* CCVideoToFile::Button(Control id) {
  switch (id) {
    case Control::kStart: return &start_;
    case Control::kCancel: return &cancel_;
    case Control::kSoundSettings: return &soundSettings_;
    case Control::kStatus: break;
  }
  return nullptr;
}

void CCVideoToFile::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!placement_.isEmpty()) PlaceOverBottom(*this, placement_);
}

void CCVideoToFile::OnStart() {
  if (camera_ == nullptr || recording_) return;
  // A size of nothing has no frame rate; a recorder that cannot start is said so, and Start
  // stays there for another try.
  const int fps = RecordingFrameRate(width_, height_);
  if (fps < 1 || camera_->StartRecording(file_, width_, height_, fps, kRecordingBitRate, folder_) != kSuccess) {
    presenter_.ShowMessage(this, startFailed_, StationCaption(), MessageIcon::kError);
    return;
  }
  recording_ = true;
  NoteRecording(camera_->RecordingWorkingFile(), file_);
  startTime_ = std::chrono::steady_clock::now();
  timer_.start(kClockPeriod);
  start_.setEnabled(false);
  cancel_.setText(Text(stopCaption_));
  // Return now stops, as Escape does; the sound settings are not opened by accident.
  cancel_.setDefault(true);
  cancel_.setFocus();
  // Said once, while the recording already runs: a silent video is no surprise afterwards.
  if (!camera_->RecordingHasSound()) presenter_.ShowMessage(this, noSound_, StationCaption(), MessageIcon::kInformation);
}

void CCVideoToFile::OnTimer() {
  // A recording that can no longer be written ends at once, not when the user comes back.
  if (camera_ != nullptr && camera_->RecordingFailed()) {
    reject();
    return;
  }
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_);
  // Qt's formatting writes a decimal point whatever the locale.
  status_.SetText(QString::asprintf("%s%.1f", runningPrefix_.c_str(), elapsed.count()).toStdString());
}

void CCVideoToFile::OnSoundSettings() {
  if (!OpenSoundSettings()) presenter_.ShowMessage(this, noSoundSettings_, StationCaption(), MessageIcon::kInformation);
}

void CCVideoToFile::reject() {
  timer_.stop();
  if (camera_ != nullptr) {
    // Before a start there is no recording and nothing to finish.
    const int result = camera_->StopRecording();
    if (recording_) {
      ForgetRecording();
      const platform::KeptRecording& kept = camera_->Recorded();
      recorded_ = kept.path;
      // A file kept whole under its name is never said to be lost, whatever else went wrong.
      std::string text = KeptRecordingText(kept, RecordingEnd::kStopped, language_);
      if (text.empty() && result != kSuccess && kept.path.empty()) text = finishFailed_;
      const bool saved = result == kSuccess || (kept.whole && kept.named);
      if (!text.empty()) presenter_.ShowMessage(this, text, StationCaption(), saved ? MessageIcon::kWarning : MessageIcon::kError);
    }
  }
  recording_ = false;
  QDialog::reject();
}

}  // namespace orvane::ui
