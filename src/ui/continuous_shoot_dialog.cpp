/*
 * A dialog that runs continuous capture in one of two modes. In timing mode a timer counts down
 * the interval and asks the owner for a capture each time it runs out. In intelligent mode a
 * background thread compares camera frames and asks for a capture when a new page has come to
 * rest. Capture requests go to `owner_` as posted `kContinuousShoot` messages. The inspect thread
 * only posts statuses to the dialog's own `target_`, and `OnMessage` turns them into label text.
 * `SetCamera` has to come before `OnInitDialog`, which reads the intelligent flag. Stop posts
 * `kContinuousStopped` once, and any later Start does nothing.
 */
#include "ui/continuous_shoot_dialog.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "camera/video_controller.h"
#include "imaging/frame_tests.h"
#include "platform/message_ids.h"
#include "ui/message_texts.h"
#include "ui/presenter.h"

namespace orvane::ui {
namespace {
namespace ids = platform::message_ids;

// Every text the dialog shows, for one language column of `kTexts`.
struct Texts {
  const char* caption;
  const char* modeGroup;
  const char* timing;
  const char* seconds;
  const char* intelligent;
  const char* start;
  const char* pause;
  const char* stop;
  // Indexed by the `InspectStatus` values, so the order must stay new page, no page, page taken,
  // no video.
  const char* statuses[4];
  const char* detecting;
  const char* idlePrompt;
  // printf formats: `countFormat` takes the int capture count, `countdownFormat` takes seconds as
  // a double with one decimal.
  const char* countFormat;
  const char* countdownFormat;
};

constexpr Texts kTexts[3] = {
    {"连续拍摄", "连拍方式", "定时", "秒", "智能连拍", "开始连拍", "暂停连拍", "停止连拍",
     {"检测到新文档，采集图像", "没有检测到新文档", "当前文档已扫描，请更换文档", "获取视频数据失败"},
     "检测文档图像", "请单击开始连拍", "当前已经拍摄%d张图像", "%.1f秒后拍摄下一张图像"},
    {"連續拍攝", "連拍方式", "定時", "秒", "智能連拍", "開始連拍", "暫停連拍", "停止連拍",
     {"檢測到新文檔，採集圖像", "沒有檢測到新文檔", "當前文檔已掃描，請更換文檔", "獲取視訊資料失敗"},
     "檢測文檔圖像", "請按一下開始連拍", "當前已經拍攝%d張圖像", "%.1f秒後拍攝下一張圖像"},
    {"Continuous capturing", "Continuous mode", "Timing", "Sec", "Intelligent", "Start", "Pause", "Stop",
     {"New doc. has been detected", "No doc.", "Current doc. has been scanned, please change doc.",
      "Failed to get video data"},
     "Detecting image", "Please click \"Start\" to continuous Capturing", "Already shot %d image now",
     "Capture next pic in %.1f seconds"},
};

// What is said of an interval that cannot be used, in every language of the station.
struct IntervalRefusals {
  const char* notANumber;
  const char* notPositive;
};
constexpr IntervalRefusals kRefusals[] = {
    {"请输入一个数字。", "拍摄间隔必须大于0秒"},
    {"請輸入一個數字。", "拍攝間隔必須大於0秒"},
    {"Please enter a number.", "The interval must be more than 0 seconds"},
};

// How long the inspect thread waits on the stop event between two frame comparisons.
constexpr std::chrono::milliseconds kInspectPeriod(800);
// Frames are shrunk to a fifth on each side before the tests, e.g. 1920x1080 becomes 384x216.
constexpr double kShrink = 0.2;

// Sent as the lParam of `kInspectStatus` and used directly as an index into `statusTexts_`.
enum InspectStatus : platform::LParam { kNewPage = 0, kNoPage = 1, kPageTaken = 2, kNoVideo = 3 };

// Seconds to whole milliseconds, rounded, e.g. 0.3 gives 300.
double Milliseconds(double seconds) { return std::round(seconds * 1000.0); }

// The overloads keep `%d` fed with an int and `%.1f` fed with a double.
std::string Formatted(const std::string& format, int count) {
  return QString::asprintf(format.c_str(), count).toStdString();
}
std::string Formatted(const std::string& format, double seconds) {
  // Qt's formatting writes a decimal point whatever the locale.
  return QString::asprintf(format.c_str(), seconds).toStdString();
}

}  // namespace

CContinuousShootDlg::CContinuousShootDlg(platform::TargetHandle owner, float interval, int language,
                                         IPresenter& presenter, QWidget* parent)
    : QDialog(parent),
      owner_(owner),
      presenter_(presenter),
      interval_(std::trunc(static_cast<double>(interval) * 10.0) / 10.0) {
  // The same cut interval in milliseconds: 2.37 gives trunc(23.7) = 23, times 100 = 2300.
  countdown_ = std::trunc(static_cast<double>(interval) * 10.0) * 100.0;
  target_ = platform::CreateTarget([this](const platform::Message& message) { return OnMessage(message); });
  // Auto-reset, so one `Set` releases a single wait. `OnStart` resets it before each new thread.
  stopEvent_ = platform::OpenNamedEvent("StopInspectThread", platform::EventReset::kAuto);

  modeLayout_.addWidget(&timing_);
  modeLayout_.addWidget(&intelligent_);
  // The button ids are the values of `mode_`: 0 is timing, 1 is intelligent.
  modes_.addButton(&timing_, 0);
  modes_.addButton(&intelligent_, 1);
  layout_.addWidget(&modeGroup_, 0, 0, 1, 3);
  layout_.addWidget(&intervalEdit_, 1, 0, 1, 2);
  layout_.addWidget(&seconds_, 1, 2);
  layout_.addWidget(&count_, 2, 0, 1, 3);
  layout_.addWidget(&status_, 3, 0, 1, 3);
  layout_.addWidget(&start_, 4, 0);
  layout_.addWidget(&pause_, 4, 1);
  layout_.addWidget(&stop_, 4, 2);
  count_.setMinimumSize(300, 22);
  status_.setMinimumSize(300, 40);
  start_.setDefault(true);
  connect(&start_, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(&pause_, &QPushButton::clicked, this, [this] { OnPause(); });
  connect(&stop_, &QPushButton::clicked, this, [this] { reject(); });
  SetLanguage(language);
}

CContinuousShootDlg::~CContinuousShootDlg() {
  // The thread is joined before the target goes, so it can no longer post to a destroyed target.
  StopInspect();
  // No tick and no status may reach the dialog once it starts going.
  platform::DestroyTarget(target_);
}

// Read by the inspect thread with no lock. It should be set before intelligent mode starts.
void CContinuousShootDlg::SetCamera(CVideoController* camera, bool intelligentDisabled) {
  camera_ = camera;
  intelligentDisabled_ = intelligentDisabled;
}

// Hands out the controls by id. Any value outside the listed cases gives nullptr.
QWidget* CContinuousShootDlg::Widget(Control id) {
  switch (id) {
    case Control::kStart: return &start_;
    case Control::kStop: return &stop_;
    case Control::kInterval: return &intervalEdit_;
    case Control::kCount: return &count_;
    case Control::kStatus: return &status_;
    case Control::kIntelligent: return &intelligent_;
    case Control::kPause: return &pause_;
    case Control::kTiming: return &timing_;
  }
  return nullptr;
}

void CContinuousShootDlg::SetLanguage(int language) {
  // The status texts are copied as pointers into the constant tables, so they stay valid after a
  // language change.
  const Texts& texts = kTexts[TextColumn(language)];
  setWindowTitle(QString::fromUtf8(texts.caption));
  modeGroup_.setTitle(QString::fromUtf8(texts.modeGroup));
  timing_.setText(QString::fromUtf8(texts.timing));
  seconds_.setText(QString::fromUtf8(texts.seconds));
  intelligent_.setText(QString::fromUtf8(texts.intelligent));
  start_.setText(QString::fromUtf8(texts.start));
  pause_.setText(QString::fromUtf8(texts.pause));
  stop_.setText(QString::fromUtf8(texts.stop));
  for (std::size_t i = 0; i < statusTexts_.size(); ++i) statusTexts_[i] = texts.statuses[i];
  detecting_ = texts.detecting;
  idlePrompt_ = texts.idlePrompt;
  countFormat_ = texts.countFormat;
  countdownFormat_ = texts.countdownFormat;
  const IntervalRefusals& refusals = kRefusals[TextColumn(language)];
  notANumberText_ = refusals.notANumber;
  notPositiveText_ = refusals.notPositive;
}

void CContinuousShootDlg::OnInitDialog() {
  // Timing is checked first. Intelligent mode replaces it only when it is allowed, and otherwise
  // its radio is disabled.
  mode_ = 0;
  UpdateData(false);
  countText_ = Formatted(countFormat_, 0);
  statusText_ = idlePrompt_;
  count_.SetText(countText_);
  status_.SetText(statusText_);
  for (CLabel* label : {&count_, &status_}) {
    label->SetFontSize(8);
    label->SetFontBold(true);
  }
  if (intelligentDisabled_) {
    intelligent_.setEnabled(false);
  } else {
    mode_ = 1;
    UpdateData(false);
  }
  pause_.setEnabled(false);
}

// Like a dialog data exchange: false pushes `interval_` and `mode_` into the controls, true reads
// them back.
bool CContinuousShootDlg::UpdateData(bool saveAndValidate) {
  const auto showInterval = [this] { intervalEdit_.setText(QString::number(interval_, 'g', 6)); };
  if (!saveAndValidate) {
    showInterval();
    // `mode_` picks the radio by its group id. An id with no button checks nothing.
    if (QAbstractButton* radio = modes_.button(mode_)) radio->setChecked(true);
    return true;
  }
  bool number = false;
  const double seconds = intervalEdit_.text().trimmed().toDouble(&number);
  // Text that is no finite number is warned about and the last good interval is put back. Start
  // then goes on with that interval.
  if (!number || !std::isfinite(seconds)) {
    presenter_.ShowMessage(this, notANumberText_, StationCaption(), MessageIcon::kWarning);
    showInterval();
  } else if (seconds <= 0) {
    presenter_.ShowMessage(this, notPositiveText_, StationCaption(), MessageIcon::kError);
    return false;
  } else {
    interval_ = seconds;
  }
  // `checkedId` is -1 when no radio is checked, which counts as timing mode.
  mode_ = std::max(0, modes_.checkedId());
  return true;
}

void CContinuousShootDlg::ShowLabels() {
  status_.SetText(statusText_);
  count_.SetText(countText_);
}

void CContinuousShootDlg::OnStart() {
  // After Stop the dialog never starts again. A failed check also leaves the buttons unchanged.
  if (stopped_ || !UpdateData(true)) return;
  start_.setEnabled(false);
  if (mode_ == 0) {
    // Each Start begins a full interval, rounded to milliseconds.
    countdown_ = Milliseconds(interval_);
    statusText_ = Formatted(countdownFormat_, countdown_ / 1000.0);
    ticking_ = true;
    platform::StartTimer(target_, kTickTimer, tickPeriod_);
  } else {
    statusText_ = detecting_;
    // A thread still joinable is reused rather than started twice.
    if (!inspect_.joinable()) {
      running_ = true;
      // Clears a `Set` left over from an earlier stop, so the new thread's first wait does not end
      // at once.
      stopEvent_->Reset();
      inspect_ = std::thread([this] { InspectThreadProc(); });
    }
  }
  status_.SetText(statusText_);
  pause_.setEnabled(true);
}

// Each tick takes 1000 ms off the countdown. With 2.5 s it reads 1.5, then 0.5, and then goes to
// -500. That triggers a capture and resets it to 2500, so 2.5 is shown.
void CContinuousShootDlg::OnTimer() {
  countdown_ -= 1000;
  if (countdown_ <= 0) {
    countdown_ = Milliseconds(interval_);
    ++captures_;
    countText_ = Formatted(countFormat_, captures_);
    count_.SetText(countText_);
    platform::Post(owner_, ids::kContinuousShoot, ids::kContinuousCaptureNow);
  }
  statusText_ = Formatted(countdownFormat_, countdown_ / 1000.0);
  status_.SetText(statusText_);
}

void CContinuousShootDlg::StopTicking() {
  // Safe to call twice: the timer is stopped only once.
  if (!ticking_) return;
  platform::StopTimer(target_, kTickTimer);
  ticking_ = false;
}

void CContinuousShootDlg::OnPause() {
  StopInspect();
  StopTicking();
  statusText_ = idlePrompt_;
  status_.SetText(statusText_);
  pause_.setEnabled(false);
  start_.setEnabled(true);
}

void CContinuousShootDlg::reject() {
  StopInspect();
  // After Stop nothing more is captured, also not a tick that falls before the owner has
  // deleted the dialog.
  StopTicking();
  // The owner is told of the stop only once, however often reject runs.
  if (!stopped_) {
    stopped_ = true;
    platform::Post(owner_, ids::kContinuousShoot, ids::kContinuousStopped);
  }
  QDialog::reject();
}

void CContinuousShootDlg::StopInspect() {
  if (!inspect_.joinable()) return;
  // The event ends the thread's wait at once, and `running_` ends its loop if it is past the wait.
  stopEvent_->Set();
  running_ = false;
  inspect_.join();
}

platform::MessageResult CContinuousShootDlg::OnMessage(const platform::Message& message) {
  // A tick already queued when the timer stopped arrives with `ticking_` false and is dropped.
  if (message.id == ids::kTimer && message.wParam == kTickTimer && ticking_) OnTimer();
  else if (message.id == ids::kInspectStatus) OnInspectStatus(message.lParam);
  return 0;
}

void CContinuousShootDlg::OnInspectStatus(platform::LParam status) {
  switch (status) {
    // Only a new page adds to the count. The capture request itself was posted by the thread.
    case kNewPage:
      statusText_ = statusTexts_[kNewPage];
      ++captures_;
      countText_ = Formatted(countFormat_, captures_);
      break;
    case kNoPage:
    case kPageTaken:
    case kNoVideo: statusText_ = statusTexts_[static_cast<std::size_t>(status)]; break;
    // Unknown values leave the texts as they were but still repaint both labels.
    default: break;
  }
  ShowLabels();
}

void CContinuousShootDlg::InspectThreadProc() {
  // The pictures of the last three rounds, oldest first; empty ones equal no camera picture.
  std::array<cv::Mat, 3> history;
  // One round per `kInspectPeriod`. It ends when the stop event is set during the wait or
  // `running_` turns false.
  while (running_) {
    if (stopEvent_->Wait(kInspectPeriod)) break;
    if (camera_ == nullptr) {
      // With no camera the history is kept as it is, and the status is repeated every round.
      platform::Post(target_, ids::kInspectStatus, 0, kNoVideo);
      continue;
    }
    // Copies of the frames from three and two rounds back. The last round's frame, `history[2]`,
    // is not compared.
    const cv::Mat threeBack = history[0];
    const cv::Mat twoBack = history[1];
    cv::Mat current = camera_->GetPicture();
    if (!current.empty()) cv::resize(current, current, cv::Size(), kShrink, kShrink, cv::INTER_LINEAR);
    // An empty frame is still passed to the tests and still enters the history.
    const bool present = imaging::IsDocumentPresent(current, 0.04, 8.0, 9, 3);
    const bool sameAsThreeBack = imaging::IsSameFrame(threeBack, current, 0.05f, 50);
    const bool sameAsTwoBack = imaging::IsSameFrame(twoBack, current, 0.05f, 50);
    // A page that has come to rest since the round before last: new, and still.
    if (present && !sameAsThreeBack && sameAsTwoBack) {
      platform::Post(owner_, ids::kContinuousShoot, ids::kContinuousCaptureNow);
      platform::Post(target_, ids::kInspectStatus, 0, kNewPage);
    } else if (!present) {
      platform::Post(target_, ids::kInspectStatus, 0, kNoPage);
    } else if (sameAsThreeBack && sameAsTwoBack) {
      platform::Post(target_, ids::kInspectStatus, 0, kPageTaken);
    }
    // Shifts the window one round, so the oldest frame drops out and the current one becomes the
    // newest.
    history[0] = std::move(history[1]);
    history[1] = std::move(history[2]);
    history[2] = std::move(current);
  }
}

}  // namespace orvane::ui
