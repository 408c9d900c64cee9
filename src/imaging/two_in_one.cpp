/*
 * Lays two or three pictures out on one white canvas without scaling them, leaving white where a
 * smaller picture ends. The capture helper's merges load two picture files, turn them grey or
 * black and white as the merge kind asks, stack them with a gap and save a TIFF for kind 2 or a
 * JPEG otherwise. MergeImagesV and MergeImagesH join pictures already in memory in the type their
 * join kind names.
 */
#include "imaging/two_in_one.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "imaging/capture_pipeline.h"
#include "imaging/conversions.h"
#include "imaging/image_file.h"

namespace orvane::imaging {
namespace fs = std::filesystem;
namespace {

// The picture in the canvas type: grey through `conversion`, colour by replicating grey.
cv::Mat AsType(const cv::Mat& picture, int type, GreyConversion conversion) {
  // A picture already of the canvas type is handed back as it is, sharing its pixels with the
  // caller.
  if (picture.type() == type) return picture;
  if (type == CV_8UC1) return ToGrey(picture, conversion);
  cv::Mat colour;
  // Only one- and four-channel pictures become three-channel colour; any other channel count gives
  // an empty picture, which the joins take as failure.
  if (picture.channels() == 1) cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
  else if (picture.channels() == 4) cv::cvtColor(picture, colour, cv::COLOR_BGRA2BGR);
  else return {};
  return colour;
}

int JoinType(int joinKind) { return joinKind == kJoinGrey ? CV_8UC1 : CV_8UC3; }

// Merge kinds of the file merge: 1 grey, 2 black and white, anything else colour.
cv::Mat Compose(const fs::path& first, const fs::path& second, int mergeKind, int gap,
                bool vertical) {
  if (first.empty() || second.empty()) return {};
  // A negative gap counts as no gap.
  gap = std::max(gap, 0);
  // The pictures are read back from the storage folder only as the captures left them there.
  cv::Mat a = LoadImageFile(first, nullptr, platform::Reading::kOwnFile);
  if (a.empty()) return {};
  cv::Mat b = LoadImageFile(second, nullptr, platform::Reading::kOwnFile);
  if (b.empty()) return {};
  // Kinds 1 and 2 both go through grey, so the canvas has one channel for either; kind 2 then
  // thresholds.
  const bool grey = mergeKind == 1 || mergeKind == 2;
  if (grey) {
    a = ToGrey(a, GreyConversion::kRgbToGreyOnBgr);
    b = ToGrey(b, GreyConversion::kRgbToGreyOnBgr);
    if (mergeKind == 2) {
      // Each half gets its own level.
      cv::threshold(a, a, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      cv::threshold(b, b, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    }
  }
  // Example: a first picture 100 wide and 50 high, a second 80 by 60 and a gap of 10 give a canvas
  // 100 by 120 stacked or 190 by 60 side by side, the second starting at row 60 or column 110.
  const cv::Size size = vertical ? cv::Size(std::max(a.cols, b.cols), a.rows + b.rows + gap)
                                 : cv::Size(a.cols + b.cols + gap, std::max(a.rows, b.rows));
  cv::Mat canvas(size, grey ? CV_8UC1 : CV_8UC3, cv::Scalar::all(255));
  a.copyTo(canvas(cv::Rect(0, 0, a.cols, a.rows)));
  const cv::Point secondAt = vertical ? cv::Point(0, a.rows + gap) : cv::Point(a.cols + gap, 0);
  b.copyTo(canvas(cv::Rect(secondAt, b.size())));
  return canvas;
}

}  // namespace

fs::path CCaptureImageHelper::Merge2in1(const fs::path& first, const fs::path& second,
                                        const fs::path& outputBase, bool vertical, int gap,
                                        const platform::FilePlacement& placement) {
  // The merge kind is the helper's colour mode, so mode 2 yields a black-and-white TIFF.
  return vertical ? MergeTopBottom(first, second, outputBase, settings_.colorMode, gap, placement)
                  : MergeSideBySide(first, second, outputBase, settings_.colorMode, gap, placement);
}

fs::path CCaptureImageHelper::MergeTopBottom(const fs::path& first, const fs::path& second,
                                             const fs::path& outputBase, int mergeKind, int gap,
                                             const platform::FilePlacement& placement) {
  if (outputBase.empty()) return {};
  cv::Mat canvas = Compose(first, second, mergeKind, gap, true);
  if (canvas.empty()) return {};
  return mergeKind == 2 ? SaveTif(canvas, outputBase, placement) : SaveJpg(canvas, outputBase, placement);
}

fs::path CCaptureImageHelper::MergeSideBySide(const fs::path& first, const fs::path& second,
                                              const fs::path& outputBase, int mergeKind, int gap,
                                              const platform::FilePlacement& placement) {
  if (outputBase.empty()) return {};
  cv::Mat canvas = Compose(first, second, mergeKind, gap, false);
  if (canvas.empty()) return {};
  return mergeKind == 2 ? SaveTif(canvas, outputBase, placement) : SaveJpg(canvas, outputBase, placement);
}

// Unlike Compose, `other` goes on top and `page` below it with no gap: a 30-row `other` puts
// `page` at row 30.
cv::Mat MergeImagesV(const cv::Mat& page, const cv::Mat& other, int joinKind) {
  if (page.empty() || other.empty()) return {};
  const int type = JoinType(joinKind);
  const cv::Mat a = AsType(page, type, GreyConversion::kBgrToGrey);
  const cv::Mat b = AsType(other, type, GreyConversion::kBgrToGrey);
  if (a.empty() || b.empty()) return {};
  cv::Mat canvas(a.rows + b.rows, std::max(a.cols, b.cols), type, cv::Scalar::all(255));
  b.copyTo(canvas(cv::Rect(0, 0, b.cols, b.rows)));
  a.copyTo(canvas(cv::Rect(0, b.rows, a.cols, a.rows)));
  return canvas;
}

cv::Mat MergeImagesH(const cv::Mat& page, const cv::Mat& second, const cv::Mat& third, int joinKind) {
  if (page.empty() || second.empty() || third.empty()) return {};
  const int type = JoinType(joinKind);
  const cv::Mat a = AsType(page, type, GreyConversion::kBgrToGrey);
  const cv::Mat b = AsType(second, type, GreyConversion::kBgrToGrey);
  const cv::Mat c = AsType(third, type, GreyConversion::kBgrToGrey);
  if (a.empty() || b.empty() || c.empty()) return {};
  // The top band is as tall as the taller of `second` and `third`, and each sits on its bottom
  // edge: with 40 and 60 rows the band is 60 rows and `second` starts at row 20.
  const int top = std::max(b.rows, c.rows);
  cv::Mat canvas(a.rows + top, std::max(a.cols, b.cols + c.cols), type, cv::Scalar::all(255));
  b.copyTo(canvas(cv::Rect(0, top - b.rows, b.cols, b.rows)));
  c.copyTo(canvas(cv::Rect(b.cols, top - c.rows, c.cols, c.rows)));
  a.copyTo(canvas(cv::Rect(0, top, a.cols, a.rows)));
  return canvas;
}

}  // namespace orvane::imaging
