// A typeset page as the recognition command hands a whole camera frame over when it does not cut:
// printed on an A4 sheet, photographed lying turned on a desk of fine grain by a 4160 x 3120
// camera.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "page_set.h"

namespace orvane::ocrtools::testing {

// `page`: black ink on white paper, at most 2000 x 3000 pixels, set at the sheet's top left
// margin at 300 DPI.
inline cv::Mat PhotographedOnDesk(const cv::Mat& page, std::uint64_t seed) {
  cv::Mat ink(3508, 2480, CV_8UC1, cv::Scalar(0));
  cv::Mat coverage;
  cv::subtract(cv::Scalar::all(255), page, coverage);
  coverage.copyTo(ink(cv::Rect(240, 320, page.cols, page.rows)));
  return ocrpage::PhotographOnDesk(ink, seed, ocrpage::Desk::kFineGrain);
}

}  // namespace orvane::ocrtools::testing
