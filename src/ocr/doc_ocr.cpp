// A page's run: its preparation, its lines read in turn, their text joined in reading order, and
// the progress and stop asked throughout.
#include "ocr/doc_ocr.h"

#include <algorithm>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "ocr/doc_ocr_page.h"

namespace orvane::ocr {

using namespace page;

namespace page {

// Each non-zero count extends the last run when it directly follows that run's end, and otherwise
// opens a run (c, c). For example, counts {0,3,2,0,5} give runs 1–2 and 4–4. Empty or all-zero
// counts give no run.
std::vector<Run> FindRuns(const std::vector<int>& counts) {
  std::vector<Run> runs;
  for (int c = 0; c < static_cast<int>(counts.size()); ++c) {
    if (counts[c] == 0) continue;
    if (!runs.empty() && runs.back().end == c - 1) {
      runs.back().end = c;
    } else {
      runs.push_back({c, c});
    }
  }
  return runs;
}


// Sorts tallest first and takes the height a fiftieth of the way down, so a few oversized blobs do
// not set the scale. Of the heights at least half that tall, it returns the one an eighth of the
// way down. For example, with 100 heights, heights[2]=40, and 80 heights of at least 20, the
// result is heights[10].
int CharacterHeight(std::vector<int> heights) {
  if (heights.empty()) return 0;
  std::sort(heights.begin(), heights.end(), std::greater<>());
  const int tallest = heights[heights.size() / 50];
  const auto tall = std::upper_bound(heights.begin(), heights.end(), tallest / 2, std::greater<>()) - heights.begin();
  return heights[static_cast<std::size_t>(tall) / 8];
}

// A one-channel picture is returned as the same matrix and is not converted; any other is taken as
// BGR.
cv::Mat ToGrey(const cv::Mat& picture) {
  if (picture.channels() == 1) return picture;
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

}  // namespace page

// Calls the callback on every report, whatever the interval, and restarts the interval from now. A
// stop is sticky: once set, the callback is not called again.
bool PageProgress::Report(double fraction, const char* text) {
  fraction_ = fraction;
  text_ = text;
  last_ = std::chrono::steady_clock::now();
  stopped_ = stopped_ || (callback_ && callback_(fraction, text) != 0);
  return !stopped_;
}

bool PageProgress::Continue(double fraction) {
  fraction_ = fraction;
  return Continue();
}

// Without a callback a run never stops here; with one, calls closer than the interval only return
// true.
bool PageProgress::Continue() {
  if (stopped_ || !callback_) return !stopped_;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < interval_) return true;
  last_ = now;
  stopped_ = callback_(fraction_, text_.c_str()) != 0;
  return !stopped_;
}

CDocOCR::~CDocOCR() { Release(); }

// Drops any handle already held before opening the new one, so calling this twice does not keep
// the first.
bool CDocOCR::Initialize(const std::filesystem::path& templatePath) {
  Release();
  handle_ = OpenOcrHandle(templatePath);
  return handle_ != nullptr;
}

void CDocOCR::Release() { CloseOcrHandle(handle_); }

// `*text` is cleared only after processing has succeeded, so a failed or stopped run leaves it
// untouched.
bool CDocOCR::Recognize(cv::Mat picture, std::string* text, const OcrProgressCallback& progress, bool binaryInput) {
  if (!handle_) return false;
  RecordList<TextLineRecord> lines;
  if (!ProcessImage(std::move(picture), &lines, progress, binaryInput)) return false;
  text->clear();
  return JoinLines(lines, text);
}

// Sorting must come before the loop, since the separator compares each line with the one before it
// in reading order.
bool CDocOCR::JoinLines(RecordList<TextLineRecord>& lines, std::string* text) {
  lines.MergeSort(CompareLinePosition);
  if (lines.Empty()) return false;
  const TextLineRecord* previous = nullptr;
  for (const TextLineRecord& line : lines) {
    if (previous) {
      // A line whose middle lies above the previous line's bottom sits beside it. For example, a
      // previous line at y=100, h=20 (bottom 120) and a line at y=102, h=18 (middle 111) get six
      // spaces.
      const bool besidePrevious = line.y + line.height / 2 < previous->y + previous->height;
      *text += besidePrevious ? "      " : "\r\n";
    }
    *text += line.text;
    previous = &line;
  }
  return true;
}

// Orders a before b when a's middle lies above b's top and after b when below b's bottom;
// otherwise the lines overlap in height and their horizontal centres decide.
bool CDocOCR::CompareLinePosition(const TextLineRecord& a, const TextLineRecord& b) {
  const int aMiddle = a.y + a.height / 2;
  if (aMiddle < b.y) return true;
  if (aMiddle > b.y + b.height) return false;
  return a.x + a.width / 2 <= b.x + b.width / 2;
}

bool CDocOCR::ProcessImage(cv::Mat picture, RecordList<TextLineRecord>* lines, const OcrProgressCallback& callback,
                           bool binaryInput) {
  if (picture.empty() || !handle_) return false;
  PageProgress progress(callback);
  if (!progress.Report(0, "图像预处理")) return false;
  CV_Assert(picture.depth() == CV_8U);
  cv::Mat grey;
  if (binaryInput) {
    grey = ToGrey(picture);
  } else {
    // The page alone, its lines level: a whole camera frame shows the desk around a page lying
    // turned.
    cv::Mat desk;
    grey = NormalizeContrast(picture, &desk, &progress);
    if (!progress.Continue(kNormalized)) return false;
    // Crops to the box around all paper pixels, the zeros of `desk`.
    if (!desk.empty()) grey = grey(cv::boundingRect(desk == 0));
    grey = Straighten(grey, EstimateSkew(grey));
    if (!progress.Continue(kStraightened)) return false;
  }
  cv::Mat coarse;
  cv::Mat fine;
  if (binaryInput) {
    coarse = grey;
    fine = grey;
  } else {
    Binarize(grey, &coarse, &fine, &progress);
  }
  if (progress.Stopped()) return false;
  // The normalised grey picture is passed only for camera input, so pictures are never looked for
  // in binary input.
  const std::vector<LayoutLine> layout = AnalyzeLayout(fine, coarse, binaryInput ? cv::Mat() : grey, &progress);
  if (!progress.Report(kPrepared, "完成图像预处理，开始字符识别")) return false;

  lines->Clear();
  const std::size_t n = layout.size();
  std::vector<std::vector<DecodedCharacter>> decoded(n);
  for (std::size_t i = 0; i < n; ++i) {
    const cv::Rect& box = layout[i].box;
    cv::Mat inverted;
    // The inverted grey cut makes ink bright, like the line's mask.
    cv::subtract(cv::Scalar::all(255), grey(box), inverted);
    TextLineRecord record{{}, box.x, box.y, box.width, box.height};
    RecognizeLine(layout[i].image, inverted, &record.text, &progress, &decoded[i]);
    if (progress.Stopped()) return false;
    lines->Append(std::move(record));
    if (callback) {
      const double fraction = kPrepared + (1 - kPrepared) * static_cast<double>(i + 1) / static_cast<double>(n);
      char status[128];
      std::snprintf(status, sizeof status, "字符识别中，识别处理已经完成%.3f%%", fraction * 100);
      if (!progress.Report(fraction, status)) return false;
    }
  }
  // A line with too few digits of its own (a table's cell holding PDF0 or Camera07) is read again
  // against the page's digits of its height, and a line read with an O against its zeros.
  std::vector<int> zeroWidths(n, 0);
  // Zero widths are found from the texts as first read, before the loop below rewrites them.
  std::size_t i = 0;
  for (const TextLineRecord& record : *lines) {
    if (record.text.find("Ｏ") != std::string::npos) zeroWidths[i] = PageZeroWidth(decoded, decoded[i]);
    ++i;
  }
  i = 0;
  for (TextLineRecord& record : *lines) {
    // A line is reread only when the page gives a width to measure by and the line has decoded
    // characters.
    const int width = PageDigitWidth(decoded, decoded[i]);
    if ((width > 0 || zeroWidths[i] > 0) && !decoded[i].empty())
      record.text = ReadDecodedLine(decoded[i], layout[i].image.rows, width, zeroWidths[i]);
    ++i;
  }
  return true;
}

}  // namespace orvane::ocr
