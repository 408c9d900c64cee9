// A page's preparation: its contrast evened out and the desk around it whitened, its skew found
// and straightened, and its ink thresholded coarse and fine.
#include "ocr/doc_ocr.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ocr/doc_ocr_page.h"

namespace orvane::ocr {

using namespace page;

namespace {

// The paper's level is the brightest of a neighbourhood of a picture shrunk to a quarter (which
// averages the noise away): 15 of its pixels reach past a character at 300 DPI to the paper
// between the lines.
constexpr int kPaperShrink = 4;
constexpr int kPaperWindow = 15;
// The ink's level is this share into the stroke pixels from the darkest, never above the level
// that would stretch a faint page more than 2.7 times, where stretching only raises the noise.
// Strokes are up to 15 pixels wide and 32 levels below their surroundings.
constexpr int kInkWindow = 15;
constexpr int kMinStrokeDepth = 32;
constexpr int kMinStrokePixels = 64;
constexpr double kInkPercentile = 0.1;
constexpr int kMaxInkLevel = 160;
// The desk around a page in a whole camera frame: paper under this share of the page's level
// (dark wood reflects a third of what paper does, and the light falls off no more than a fifth
// towards a page's corners), over an area at least this many pixels of the paper's map on a side
// (a hundred at a page's 300 DPI: more than any character).
constexpr double kLeastPaperShare = 0.6;
constexpr double kPagePaperShare = 0.02;
constexpr int kLeastDeskSide = 4 * kPaperWindow;
// A page lies turned by at most this many degrees (a quarter turn is the orientation's to find);
// straightened from this many on.
constexpr double kMostSkew = 10.0;
constexpr double kLeastSkew = 0.2;
constexpr double kCoarseSkewStep = 0.5;
constexpr double kFineSkewStep = 0.05;
// Ink for the skew: darker than half the paper, and enough of it for a line or two.
constexpr int kSkewInkLevel = 128;
constexpr std::size_t kLeastSkewInk = 200;

// A page is filtered in bands of rows small enough to stay in the cache, instead of in passes
// over the whole picture, each of which would also fault in a fresh buffer of the page's size.
// A band is filtered with `margin` rows of the picture around it (as far as the picture reaches)
// and only its own rows kept: a filter that reads no further than `margin` rows gives exactly the
// rows that one pass over the whole picture would. `progress` is asked before each band, its
// fraction going from `startShare` to `endShare`; asked to stop, the filter gives nothing.
constexpr int kBandRows = 128;

template <class Filter>
cv::Mat FilterInBands(const cv::Mat& picture, int margin, Filter filter, PageProgress* progress, double startShare,
                      double endShare) {
  if (picture.rows <= kBandRows + 2 * margin) return filter(picture);
  cv::Mat result(picture.size(), CV_8UC1);
  for (int top = 0; top < picture.rows; top += kBandRows) {
    if (!GoOn(progress, startShare + (endShare - startShare) * top / picture.rows)) return {};
    const int bottom = std::min(picture.rows, top + kBandRows);
    const int from = std::max(0, top - margin);
    const int to = std::min(picture.rows, bottom + margin);
    const cv::Mat band = filter(picture.rowRange(from, to));
    CV_Assert(band.type() == CV_8UC1 && band.rows == to - from && band.cols == picture.cols);
    band.rowRange(top - from, bottom - from).copyTo(result.rowRange(top, bottom));
  }
  return result;
}

}  // namespace

namespace {

// Where a picture's paper is far darker than its page's over a large area, the camera sees no
// paper but the desk around the page (or a dark photograph on it): at a quarter of the picture's
// size, 255 there and along it as far as the paper's window reaches from it, 0 elsewhere; empty
// when there is none. The page's paper is the brightest but a fiftieth of the picture's.
cv::Mat DeskOf(const cv::Mat& paper) {
  int histogram[256] = {};
  for (int r = 0; r < paper.rows; ++r) {
    const std::uint8_t* level = paper.ptr<std::uint8_t>(r);
    for (int c = 0; c < paper.cols; ++c) ++histogram[level[c]];
  }
  int pageLevel = 255;
  for (int brighter = histogram[255]; brighter < kPagePaperShare * paper.total() && pageLevel > 0;)
    brighter += histogram[--pageLevel];
  cv::Mat dark = paper < kLeastPaperShare * pageLevel;
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centres;
  const int count = cv::connectedComponentsWithStats(dark, labels, stats, centres, 8, CV_32S);
  std::vector<std::uint8_t> large(static_cast<std::size_t>(count), 0);
  bool any = false;
  for (int k = 1; k < count; ++k) {
    large[k] = stats.at<int>(k, cv::CC_STAT_AREA) >= kLeastDeskSide * kLeastDeskSide ? 255 : 0;
    any = any || large[k];
  }
  if (!any) return {};
  cv::Mat desk(paper.size(), CV_8UC1);
  for (int r = 0; r < desk.rows; ++r) {
    const int* label = labels.ptr<int>(r);
    std::uint8_t* out = desk.ptr<std::uint8_t>(r);
    for (int c = 0; c < desk.cols; ++c) out[c] = large[label[c]];
  }
  // The paper's level reaches a dilation and a blur's window into the desk: the desk there shows
  // as ink on paper.
  cv::dilate(desk, desk, cv::getStructuringElement(cv::MORPH_RECT, {2 * kPaperWindow - 1, 2 * kPaperWindow - 1}));
  return desk;
}

}  // namespace

cv::Mat CDocOCR::NormalizeContrast(const cv::Mat& picture, cv::Mat* desk, PageProgress* progress) {
  const cv::Mat grey = ToGrey(picture);
  if (desk) desk->release();
  if (grey.empty()) return {};
  cv::Mat paper;
  cv::resize(grey, paper, {(grey.cols + kPaperShrink - 1) / kPaperShrink, (grey.rows + kPaperShrink - 1) / kPaperShrink},
             0, 0, cv::INTER_AREA);
  const cv::Mat window = cv::getStructuringElement(cv::MORPH_RECT, {kPaperWindow, kPaperWindow});
  cv::dilate(paper, paper, window, {-1, -1}, 1, cv::BORDER_REPLICATE);
  cv::blur(paper, paper, {kPaperWindow, kPaperWindow}, {-1, -1}, cv::BORDER_REPLICATE);
  cv::Mat notPaper = DeskOf(paper);
  if (!notPaper.empty()) cv::resize(notPaper, notPaper, grey.size(), 0, 0, cv::INTER_NEAREST);
  if (!GoOn(progress, kNormalized * 0.2)) return {};
  cv::resize(paper, paper, grey.size(), 0, 0, cv::INTER_LINEAR);
  cv::max(paper, cv::Scalar(1), paper);
  cv::Mat ratio;
  cv::divide(grey, paper, ratio, 255.0);  // the paper at 255, saturating above it
  paper.release();
  if (!notPaper.empty()) ratio.setTo(255, notPaper);
  if (desk) *desk = notPaper;
  if (!GoOn(progress, kNormalized * 0.4)) return {};

  // The ink's level is read off the strokes only: pixels darker by some depth than the picture
  // closed over a stroke window. The desk along the edges of a cut page and pictures are wider
  // than strokes and would pass for the darkest ink.
  cv::Mat closed;
  cv::morphologyEx(ratio, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {kInkWindow, kInkWindow}),
                   {-1, -1}, 1, cv::BORDER_REPLICATE);
  if (!GoOn(progress, kNormalized * 0.7)) return {};
  int histogram[256] = {};
  int strokes = 0;
  for (int r = 0; r < ratio.rows; ++r) {
    const std::uint8_t* value = ratio.ptr<std::uint8_t>(r);
    const std::uint8_t* around = closed.ptr<std::uint8_t>(r);
    for (int c = 0; c < ratio.cols; ++c) {
      if (around[c] - value[c] < kMinStrokeDepth) continue;
      ++histogram[value[c]];
      ++strokes;
    }
  }
  if (strokes < kMinStrokePixels) return ratio;
  int ink = 0;
  for (int seen = histogram[0]; seen < kInkPercentile * strokes && ink < 255; seen += histogram[++ink]) {
  }
  ink = std::min(ink, kMaxInkLevel);
  cv::Mat stretch(1, 256, CV_8UC1);
  for (int v = 0; v < 256; ++v)
    stretch.at<std::uint8_t>(v) = cv::saturate_cast<std::uint8_t>(255.0 * (v - ink) / (255 - ink));
  cv::Mat normalized;
  cv::LUT(ratio, stretch, normalized);
  return normalized;
}

double CDocOCR::EstimateSkew(const cv::Mat& normalized) {
  if (normalized.empty()) return 0;
  // At a quarter of the size a line of text is still several pixels high and the gap to the next
  // one clear: the ink's rows are sharpest where they follow the lines.
  cv::Mat small;
  cv::resize(normalized, small, {(normalized.cols + 3) / 4, (normalized.rows + 3) / 4}, 0, 0, cv::INTER_AREA);
  std::vector<cv::Point> ink;
  cv::findNonZero(small < kSkewInkLevel, ink);
  if (ink.size() < kLeastSkewInk) return 0;
  const int reach = static_cast<int>(std::ceil(std::hypot(small.cols, small.rows)));
  std::vector<int> rows(static_cast<std::size_t>(2 * reach + 1));
  auto sharpness = [&](double degrees) {
    const double radians = degrees * CV_PI / 180;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    std::fill(rows.begin(), rows.end(), 0);
    for (const cv::Point& p : ink) ++rows[static_cast<std::size_t>(std::lround(p.y * cosine - p.x * sine) + reach)];
    double sum = 0;
    for (const int count : rows) sum += static_cast<double>(count) * count;
    return sum;
  };
  auto best = [&](double from, double to, double step) {
    double bestAngle = 0;
    double bestSharpness = -1;
    for (double degrees = from; degrees <= to + step / 2; degrees += step) {
      const double value = sharpness(degrees);
      // The smallest turn of equals: a page that is level stays so.
      if (value > bestSharpness || (value == bestSharpness && std::abs(degrees) < std::abs(bestAngle))) {
        bestSharpness = value;
        bestAngle = degrees;
      }
    }
    return bestAngle;
  };
  const double coarse = best(-kMostSkew, kMostSkew, kCoarseSkewStep);
  return best(coarse - kCoarseSkewStep, coarse + kCoarseSkewStep, kFineSkewStep);
}

cv::Mat CDocOCR::Straighten(const cv::Mat& normalized, double degrees) {
  if (std::abs(degrees) < kLeastSkew || normalized.empty()) return normalized;
  const cv::Point2f centre(normalized.cols / 2.0F, normalized.rows / 2.0F);
  cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
  // The whole page stays in the picture, paper all round.
  const cv::Rect2f bounds = cv::RotatedRect(centre, normalized.size(), static_cast<float>(degrees)).boundingRect2f();
  turn.at<double>(0, 2) += bounds.width / 2.0 - centre.x;
  turn.at<double>(1, 2) += bounds.height / 2.0 - centre.y;
  cv::Mat level;
  cv::warpAffine(normalized, level, turn, {static_cast<int>(std::ceil(bounds.width)), static_cast<int>(std::ceil(bounds.height))},
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
  return level;
}

void CDocOCR::Binarize(const cv::Mat& normalized, cv::Mat* coarse, cv::Mat* fine, PageProgress* progress) {
  // The threshold reads half its block around a pixel; the fine one reads the stroke filter's
  // output, which reads one stroke window around it.
  *coarse = FilterInBands(normalized, kCoarseBlock / 2, [](const cv::Mat& band) {
    cv::Mat out;
    cv::adaptiveThreshold(band, out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, kCoarseBlock,
                          kThresholdOffset);
    return out;
  }, progress, kStraightened, kBinarizedCoarse);
  if (coarse->empty() && !normalized.empty()) return;
  *fine = FilterInBands(normalized, kStrokeWindow + kFineBlock / 2, [](const cv::Mat& band) {
    cv::Mat out;
    cv::adaptiveThreshold(RemoveNoise(band, kStrokeWindow), out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C,
                          cv::THRESH_BINARY, kFineBlock, kThresholdOffset);
    return out;
  }, progress, kBinarizedCoarse, kBinarized);
}

}  // namespace orvane::ocr
