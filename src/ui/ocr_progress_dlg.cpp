/*
 * Runs one recognition job and shows its progress. On first show, the values given through the
 * setters become a RecognitionJob, and a CRecognitionWorker starts and reports through the
 * window's message target. OnOcrMessage moves the bar and the status line; when the run ends, it
 * shows an end text, opens a completed document and enables OK. OnClose, reached from done and
 * from the destructor, asks the worker to stop once and joins it only when its result is finished.
 * ReleaseRunningWorker hands a still-running worker to the owner.
 */
#include "ui/ocr_progress_dlg.h"

#include <QFontMetrics>

#include <algorithm>
#include <any>

#include "ocr/english_ocr.h"
#include "platform/message_ids.h"
#include "ui/message_texts.h"
#include "ui/presenter.h"

namespace orvane::ui {
namespace ids = platform::message_ids;

// end is indexed by the finish message's lParam.
struct COCRProgressDlg::Texts {
  const char* title;
  const char* progress;
  const char* feedback;
  const char* ok;
  const char* stop;
  const char* recognising;
  // Initialisation failed, no picture, template missing, completed, failed or stopped.
  const char* end[5];
};

const COCRProgressDlg::Texts& COCRProgressDlg::TextsFor(int language) {
  static const Texts kTexts[] = {
      // The window's title is the caption of the button that opens it.
      {"文字识别", "       识别进度：", "       进度反馈：", "确定", "停止识别", "识别中",
       {"OCR 初始化失败", "没有采集到图像", "OCR 库文件丢失", "OCR 完成", "OCR 失败或者被停止"}},
      {"文字識別", "      識別進度：", "      進度反饋：", "確認", "停止", "識別中",
       {"OCR 初始化失敗", "沒有採集到圖像", "OCR 庫文件丟失", "OCR 完成", "OCR 失敗或者被停止"}},
      {"OCR", "Identification progress", "Progress feedback:", "OK", "Stop", "Recognising",
       {"OCR Initialization failed", "No images for OCR", "OCR library files are missing", "OCR is completed",
        "OCR failure or OCR "}},
  };
  return kTexts[TextColumn(language)];
}

COCRProgressDlg::COCRProgressDlg(QWidget* parent, int language, bool english, IPresenter& presenter,
                                 std::filesystem::path programFolder)
    : QDialog(parent), language_(language), english_(english), presenter_(presenter),
      programFolder_(std::move(programFolder)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  progress_.setRange(0, 100);
  progress_.setValue(0);
  progress_.setTextVisible(false);
  ok_.setEnabled(false);
  ok_.setAutoDefault(false);
  stop_.setAutoDefault(false);
  // Language 0's texts until OnInitDialog applies the window's own language on first show.
  ShowTexts(TextsFor(0));
  connect(&ok_, &QPushButton::clicked, this, &QDialog::accept);
  // Goes through close, which for a visible dialog reaches done, so OnClose asks the worker to
  // stop.
  connect(&stop_, &QPushButton::clicked, this, &QWidget::close);
  // Created after the controls; the worker receives target_ in OnInitDialog.
  target_ = platform::CreateTarget([this](const platform::Message& message) { return OnOcrMessage(message); });
}

COCRProgressDlg::~COCRProgressDlg() {
  // Stops, or waits for, the worker before the target it posts to is destroyed.
  OnClose();
  // No message may reach the window once it starts going.
  platform::DestroyTarget(target_);
}

void COCRProgressDlg::ShowTexts(const Texts& texts) {
  setWindowTitle(QString::fromUtf8(texts.title));
  progressLabel_.setText(QString::fromUtf8(texts.progress));
  feedbackLabel_.setText(QString::fromUtf8(texts.feedback));
  ok_.setText(QString::fromUtf8(texts.ok));
  stop_.setText(QString::fromUtf8(texts.stop));
  status_.setText(QString::fromUtf8(texts.recognising));
  // 324 x 96 dialog units, the controls where the dialog resource puts them, but the labels as
  // wide as their texts (English is wider than the resource's room): the bar, the status line and
  // the buttons move right by what they need, and the window grows by as much.
  const QFontMetrics metrics(progressLabel_.font());
  // At least 104, so only texts wider than that move anything: a text 140 wide gives a label 144
  // wide, a shift of 40 and a window 526 wide.
  const int labelWidth = std::max({104, metrics.horizontalAdvance(progressLabel_.text()) + 4,
                                   metrics.horizontalAdvance(feedbackLabel_.text()) + 4});
  const int shift = labelWidth - 104;
  setFixedSize(486 + shift, 156);
  progressLabel_.setGeometry(24, 36, labelWidth, 18);
  progress_.setGeometry(131 + shift, 34, 261, 23);
  feedbackLabel_.setGeometry(24, 66, labelWidth, 18);
  status_.setGeometry(131 + shift, 66, 284, 18);
  ok_.setGeometry(134 + shift, 88, 83, 33);
  stop_.setGeometry(252 + shift, 88, 75, 33);
}

int COCRProgressDlg::GetResult() const {
  if (worker_) return static_cast<int>(worker_->Result());
  // Without a worker, the result is stopped once the window has closed and not started before
  // that.
  return static_cast<int>(closed_ ? ocr::OcrResult::kStopped : ocr::OcrResult::kNotStarted);
}

void COCRProgressDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!opened_) OnInitDialog();
}

void COCRProgressDlg::OnInitDialog() {
  // Guards against running twice, since showEvent calls this only while opened_ is false.
  if (opened_) return;
  opened_ = true;
  ShowTexts(TextsFor(language_));

  ocr::RecognitionJob job;
  job.picture = picture_;
  job.english = english_;
  job.templatePath = programFolder_ / "OCR_RLDA_LN_Gra.tpl";
  job.englishData = ocr::EnglishDataFolder(programFolder_);
  job.outputPath = outputPath_;
  job.outputFolder = outputFolder_;
  job.replaceDocument = replaceConfirmed_;
  job.englishReader = englishReader_;
  if (!english_) {
    ok_.setEnabled(false);
    stop_.setEnabled(true);
    status_.clear();
    progress_.setRange(0, 100);
    progress_.setValue(0);
    // Non-English Traditional Chinese shows a fixed status, and no worker is started, so GetResult
    // reports stopped or not started.
    if (language_ == 1) {
      statusText_ = "目前版本不支持文本識別功能";
      status_.setText(QString::fromUtf8(statusText_));
      return;
    }
  }
  worker_ = std::make_unique<ocr::CRecognitionWorker>(target_);
  worker_->Start(std::move(job));
}

void COCRProgressDlg::OnClose() {
  // closed_ makes the stop request happen once; the join below is checked on every call.
  if (!closed_) {
    closed_ = true;
    if (worker_) worker_->RequestStop();
  }
  // The text is read and its document being written: the run's result, and a moment's wait.
  if (worker_ && worker_->Result() == ocr::OcrResult::kFinished) worker_->Join();
}

std::unique_ptr<ocr::CRecognitionWorker> COCRProgressDlg::ReleaseRunningWorker() {
  // Only a worker that has started and not yet ended is handed over, and only after the window has
  // closed.
  if (!closed_ || !worker_ || !worker_->Started() || worker_->Ended()) return nullptr;
  return std::move(worker_);
}

void COCRProgressDlg::done(int result) {
  OnClose();
  QDialog::done(result);
}

platform::MessageResult COCRProgressDlg::OnOcrMessage(const platform::Message& message) {
  if (message.id != ids::kOcrProgress) return 0;
  // Up to 100 is a percentage; a string payload replaces the status, and without one the last
  // status stays.
  if (message.wParam <= 100) {
    progress_.setValue(static_cast<int>(message.wParam));
    if (const auto* status = std::any_cast<std::string>(&message.payload)) statusText_ = *status;
  } else if (message.wParam == ids::kOcrFinished) {
    // lParam is checked against the range before it indexes end.
    if (message.lParam >= ids::kOcrInitFailed && message.lParam <= ids::kOcrFailedOrStopped) {
      statusText_ = TextsFor(language_).end[message.lParam];
    }
    if (message.lParam == ids::kOcrCompleted && worker_) {
      // The path is the one the worker wrote, which replaces the path that was set.
      outputPath_ = worker_->OutputPath();
      OpenFileOrSay(presenter_, this, language_, outputPath_);
    }
    ok_.setEnabled(true);
    stop_.setEnabled(false);
  }
  status_.setText(QString::fromUtf8(statusText_));
  return 0;
}

}  // namespace orvane::ui
