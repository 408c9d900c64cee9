// A page's layout: its pictures, rules and specks set aside, and its characters merged into lines.
#include "ocr/doc_ocr.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ocr/doc_ocr_page.h"

namespace orvane::ocr {

using namespace page;

namespace {

// Top and bottom of a character parted by thresholding: their gap and their joined height, in
// the page's character heights.
constexpr double kJoinGap = 0.15;
constexpr double kJoinHeight = 1.2;
// The coarse ink within three pixels of the fine ink, which rejoins a blurred character's dots.
constexpr int kRejoinWindow = 7;

}  // namespace

int CDocOCR::PageCharHeight(const std::vector<cv::Rect>& boxes) {
  std::vector<int> heights;
  heights.reserve(boxes.size());
  // The rules of a table, alone or joined into a grid, are no characters: far wider than high, or
  // far higher than wide.
  for (const cv::Rect& b : boxes)
    if (b.width <= kMostCharacterAspect * b.height && b.height <= kMostCharacterAspect * 3 * b.width)
      heights.push_back(b.height);
  return CharacterHeight(std::move(heights));
}

std::vector<cv::Rect> CDocOCR::VerticalJoins(const std::vector<cv::Rect>& boxes, int charHeight) {
  std::vector<cv::Rect> joins;
  if (boxes.size() < 2) return joins;
  const double maxGap = kJoinGap * charHeight;
  const double maxHeight = kJoinHeight * charHeight;
  std::vector<cv::Rect> byLeft = boxes;
  std::sort(byLeft.begin(), byLeft.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
  for (std::size_t i = 0; i < byLeft.size(); ++i) {
    const cv::Rect& a = byLeft[i];
    for (std::size_t j = i + 1; j < byLeft.size() && byLeft[j].x < a.x + a.width; ++j) {
      const cv::Rect& b = byLeft[j];
      const int overlap = std::min(a.x + a.width, b.x + b.width) - b.x;
      if (2 * overlap < std::min(a.width, b.width)) continue;
      const int gap = std::max(b.y - (a.y + a.height), a.y - (b.y + b.height));
      if (gap <= 0 || gap > maxGap) continue;  // rows shared: the sideways smear joins them
      const cv::Rect joined = a | b;
      if (joined.height <= maxHeight) joins.push_back(joined);
    }
  }
  return joins;
}

cv::Mat CDocOCR::FindPictures(const cv::Mat& grey, int charHeight) {
  // Text leaves paper between its strokes, characters and lines: no window of two characters'
  // square is half ink. A photograph, a QR code or a shaded box is.
  const int shrink = std::max(1, charHeight / 8);
  cv::Mat small;
  cv::resize(grey < kPaperLevel, small, {(grey.cols + shrink - 1) / shrink, (grey.rows + shrink - 1) / shrink}, 0, 0,
             cv::INTER_AREA);
  const int window = std::max(3, 2 * charHeight / shrink) | 1;
  cv::Mat density;
  cv::blur(small, density, {window, window}, {-1, -1}, cv::BORDER_REPLICATE);
  // Blurred small print fills such a window too, but text leaves paper between its lines: a window
  // reaching across lines holds a row with hardly any ink, a picture none.
  cv::Mat rows;
  cv::blur(small, rows, {window, 1}, {-1, -1}, cv::BORDER_REPLICATE);
  cv::erode(rows, rows, cv::getStructuringElement(cv::MORPH_RECT, {1, window}), {-1, -1}, 1, cv::BORDER_REPLICATE);
  cv::Mat pictures = (density > kPictureDensity * 255) & (rows > kPictureRowDensity * 255);
  // A window reaches half its side past the picture's edge.
  cv::dilate(pictures, pictures, cv::getStructuringElement(cv::MORPH_RECT, {window, window}));
  cv::resize(pictures, pictures, grey.size(), 0, 0, cv::INTER_NEAREST);
  return pictures;
}

namespace {

// `box` grown by `by` pixels on every side, within `page`.
cv::Rect GrownWithin(const cv::Rect& box, int by, const cv::Rect& page) {
  return (box + cv::Size(2 * by, 2 * by) - cv::Point(by, by)) & page;
}

// Two pieces beside a crossing, half a character high or more, at least this share as tall as
// each other are two characters.
constexpr double kWholeShare = 0.85;

// Hands `found` each run of set pixels down a column of `picture`: its column, its top row and the
// row after its last. The columns are followed row by row, which reads the picture in its own order;
// `found` may clear the run's own pixels.
template <typename Found>
void ForEachColumnRun(const cv::Mat& picture, Found found) {
  std::vector<int> top(static_cast<std::size_t>(picture.cols), 0);  // where each column's run began
  for (int r = 0; r <= picture.rows; ++r) {
    const std::uint8_t* pixel = r < picture.rows ? picture.ptr<std::uint8_t>(r) : nullptr;
    for (int c = 0; c < picture.cols; ++c) {
      if (pixel && pixel[c]) continue;
      if (r > top[c]) found(c, top[c], r);
      top[c] = r + 1;
    }
  }
}

// Marks in `lying` every stretch of ink along the rows of `ink` at least `across` long, and in
// `upright` every one down its columns at least `down` long.
void MarkLongRuns(const cv::Mat& ink, int across, int down, cv::Mat& lying, cv::Mat& upright) {
  lying = cv::Mat::zeros(ink.size(), CV_8UC1);
  upright = cv::Mat::zeros(ink.size(), CV_8UC1);
  for (int r = 0; r < ink.rows; ++r) {
    const std::uint8_t* pixel = ink.ptr<std::uint8_t>(r);
    std::uint8_t* mark = lying.ptr<std::uint8_t>(r);
    int start = 0;
    for (int c = 0; c <= ink.cols; ++c) {
      if (c < ink.cols && pixel[c]) continue;
      if (c - start >= across) std::fill(mark + start, mark + c, 255);
      start = c + 1;
    }
  }
  ForEachColumnRun(ink, [&](int c, int top, int end) {
    if (end - top >= down) upright.col(c).rowRange(top, end).setTo(255);
  });
}

// Marks in `crossed` the pixels of `band`, a line's pixels along its rows, where a stroke of `ink`
// crosses it: ink right before and right after the band's run in one row, neither near a line
// across it (`across`). The band is narrower than a stroke is long. A stroke crosses the line
// within a quarter of a character's height along it: a longer run of marks down a column is a
// stroke lying on the line (a character's foot on a table's top rule) or the line's own blurred
// edge.
void MarkCrossings(const cv::Mat& band, const cv::Mat& across, const cv::Mat& ink, int charHeight, cv::Mat& crossed) {
  const int widest = std::max(1, charHeight / 3);
  const int reach = charHeight / 2;
  const int longest = std::max(2, charHeight / 4);
  // Each column's runs of the band, top and end, top down.
  std::vector<std::vector<std::pair<int, int>>> runs(static_cast<std::size_t>(band.cols));
  ForEachColumnRun(band, [&runs](int c, int top, int end) { runs[static_cast<std::size_t>(c)].emplace_back(top, end); });
  // A character's stroke in line with a line's end is taken into the line, and down through a rule
  // across (a character set on a table's top rule, over an upright rule): a crossing is half a
  // character's height or more from either end of its line and from a line across it.
  auto runsOn = [&](int r, int c) {
    const std::vector<std::pair<int, int>>& column = runs[static_cast<std::size_t>(c)];
    const auto found = std::upper_bound(column.begin(), column.end(), std::pair{r, band.rows + 1});
    if (found == column.begin() || r - std::prev(found)->first < reach || std::prev(found)->second - r <= reach)
      return false;
    for (int k = std::max(0, r - reach); k < std::min(band.rows, r + reach + 1); ++k)
      if (across.at<std::uint8_t>(k, c)) return false;
    return true;
  };
  for (int r = 0; r < band.rows; ++r) {
    const std::uint8_t* in = band.ptr<std::uint8_t>(r);
    const std::uint8_t* rule = across.ptr<std::uint8_t>(r);
    const std::uint8_t* pixel = ink.ptr<std::uint8_t>(r);
    std::uint8_t* mark = crossed.ptr<std::uint8_t>(r);
    for (int c = 0; c < band.cols;) {
      if (!in[c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end < band.cols && in[end]) ++end;
      if (c > 0 && end < band.cols && end - c <= widest && pixel[c - 1] && !rule[c - 1] && pixel[end] &&
          !rule[end] && runsOn(r, (c + end) / 2))
        std::fill(mark + c, mark + end, 255);
      c = end;
    }
  }
  ForEachColumnRun(crossed, [&crossed, longest](int c, int top, int end) {
    if (end - top > longest) crossed.col(c).rowRange(top, end).setTo(0);
  });
}

// Clears the crossings of `kept` that would join two whole characters: a line run between two
// characters set close (the 7 and 1 of 171 over a table's rule) parts them, and the ink right
// beside it on either side is theirs. A character the line crosses is in pieces, one of them
// shorter than the other; two tall pieces as tall as each other are two characters, or a Chinese
// character parted as it was before.
void KeepPartsOfOneCharacter(const cv::Mat& text, const cv::Mat& rules, int charHeight, cv::Mat& kept) {
  const cv::Rect all = cv::boundingRect(kept);  // a page holds few crossings, if any
  if (all.empty()) return;
  cv::Mat groups;
  cv::Mat stats;
  cv::Mat centres;
  const int count = cv::connectedComponentsWithStats(kept(all), groups, stats, centres, 8, CV_32S);
  const cv::Rect page(0, 0, text.cols, text.rows);
  for (int g = 1; g < count; ++g) {
    const cv::Rect crossing(all.x + stats.at<int>(g, cv::CC_STAT_LEFT), all.y + stats.at<int>(g, cv::CC_STAT_TOP),
                            stats.at<int>(g, cv::CC_STAT_WIDTH), stats.at<int>(g, cv::CC_STAT_HEIGHT));
    const cv::Rect around = GrownWithin(crossing, charHeight, page);
    cv::Mat pieces = text(around) & ~rules(around);
    cv::Mat labels;
    cv::Mat pieceStats;
    cv::Mat pieceCentres;
    cv::connectedComponentsWithStats(pieces, labels, pieceStats, pieceCentres, 8, CV_32S);
    // The pieces right beside the crossing.
    const cv::Rect beside = GrownWithin(crossing, 1, page);
    std::vector<int> touching;
    for (int r = beside.y; r < beside.y + beside.height; ++r)
      for (int c = beside.x; c < beside.x + beside.width; ++c) {
        const int label = labels.at<int>(r - around.y, c - around.x);
        if (label > 0 && std::find(touching.begin(), touching.end(), label) == touching.end()) touching.push_back(label);
      }
    if (touching.size() < 2) continue;
    int shortest = charHeight * 4;
    int tallest = 0;
    for (const int label : touching) {
      shortest = std::min(shortest, pieceStats.at<int>(label, cv::CC_STAT_HEIGHT));
      tallest = std::max(tallest, pieceStats.at<int>(label, cv::CC_STAT_HEIGHT));
    }
    if (shortest >= kWholeShare * tallest && 2 * shortest >= charHeight)
      kept(crossing).setTo(0, groups(crossing - all.tl()) == g);
  }
}

// Clears every 8-connected blob of `ink` of fewer than `least` pixels. The blobs are the runs of
// ink along the rows joined where they touch, edges or corners, in the row above: a page holds far
// fewer runs than pixels, and no label image of the page's size is made.
void ClearSmallBlobs(cv::Mat& ink, int least) {
  struct InkRun {
    int row;
    int start;
    int end;  // one past the last pixel
    int parent;
    int area;  // of the blob, while the run is its root
  };
  std::vector<InkRun> runs;
  auto root = [&runs](int i) {
    while (runs[i].parent != i) {
      runs[i].parent = runs[runs[i].parent].parent;
      i = runs[i].parent;
    }
    return i;
  };
  std::size_t above = 0;  // the first run of the row above
  for (int r = 0; r < ink.rows; ++r) {
    const std::uint8_t* pixel = ink.ptr<std::uint8_t>(r);
    const std::size_t first = runs.size();
    std::size_t touching = above;
    for (int c = 0; c < ink.cols;) {
      if (!pixel[c]) {
        ++c;
        continue;
      }
      const int start = c;
      while (c < ink.cols && pixel[c]) ++c;
      const int id = static_cast<int>(runs.size());
      runs.push_back({r, start, c, id, c - start});
      while (touching < first && runs[touching].end < start) ++touching;
      for (std::size_t k = touching; k < first && runs[k].start <= c; ++k) {
        const int a = root(id);
        const int b = root(static_cast<int>(k));
        if (a == b) continue;
        runs[a].parent = b;
        runs[b].area += runs[a].area;
      }
    }
    above = first;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[root(static_cast<int>(i))].area >= least) continue;
    std::uint8_t* pixel = ink.ptr<std::uint8_t>(runs[i].row);
    std::fill(pixel + runs[i].start, pixel + runs[i].end, 0);
  }
}

}  // namespace

void CDocOCR::RemoveRules(cv::Mat& mask, cv::Mat& text, int charHeight) {
  // No stroke of a character, not even a dash of two ems, runs this long: what does is a rule.
  const int across = static_cast<int>(kRuleLength * charHeight);
  const int down = static_cast<int>(kUprightRuleLength * charHeight);
  if (across < 2 || down < 2) return;
  cv::Mat lying;
  cv::Mat upright;
  MarkLongRuns(text, across, down, lying, upright);
  // The blurred edge of a rule is thinner than the rule itself.
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
  cv::dilate(lying, lying, square);
  cv::dilate(upright, upright, square);
  cv::Mat rules = lying | upright;
  // A character printed over a table's line (a model's last digit past its cell) keeps the ink
  // where its strokes cross the line: beside the line on both sides, away from the lines across
  // it, whose joins and blurred edges are no stroke's.
  // Only the rules' own boxes are looked at, and a page without rules not at all.
  const cv::Rect page(0, 0, text.cols, text.rows);
  auto around = [&page](const cv::Mat& lines) {
    const cv::Rect box = cv::boundingRect(lines);
    return box.empty() ? box : GrownWithin(box, 1, page);
  };
  const cv::Rect uprightBox = around(upright);
  const cv::Rect lyingBox = around(lying);
  if (uprightBox.empty() && lyingBox.empty()) return;
  cv::Mat nearLying;
  cv::Mat nearUpright;
  cv::dilate(lying, nearLying, square);
  cv::dilate(upright, nearUpright, square);
  cv::Mat kept = cv::Mat::zeros(text.size(), CV_8UC1);
  if (!uprightBox.empty()) {
    cv::Mat crossed = kept(uprightBox);
    MarkCrossings(upright(uprightBox), nearLying(uprightBox), text(uprightBox), charHeight, crossed);
  }
  if (!lyingBox.empty()) {
    cv::Mat crossedDown = cv::Mat::zeros(lyingBox.width, lyingBox.height, CV_8UC1);
    MarkCrossings(lying(lyingBox).t(), nearUpright(lyingBox).t(), text(lyingBox).t(), charHeight, crossedDown);
    kept(lyingBox) |= crossedDown.t();
  }
  KeepPartsOfOneCharacter(text, rules, charHeight, kept);
  rules.setTo(0, kept);
  text.setTo(0, rules);
  mask.setTo(0, rules);
}

void CDocOCR::RemoveSpecks(cv::Mat& text, int charHeight) {
  const int least = charHeight * charHeight / kSpeckShare;
  if (least < 2) return;
  ClearSmallBlobs(text, least);
}

cv::Mat CDocOCR::RemoveNoise(const cv::Mat& picture, int window) {
  const cv::Mat grey = ToGrey(picture);
  cv::Mat inv;
  cv::subtract(cv::Scalar::all(255), grey, inv);
  // Whole-picture passes over shifted views. A pair with a pixel outside the picture must not
  // lower the minimum: the border of 255 makes its maximum 255, which never does.
  const int pad = window;
  cv::Mat padded;
  cv::copyMakeBorder(inv, padded, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(255));
  const cv::Size size = inv.size();
  auto shifted = [&](int dc, int dr) { return padded(cv::Rect(cv::Point(pad + dc, pad + dr), size)); };
  static constexpr int kDirections[4][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}};  // (dc, dr)
  cv::Mat response = cv::Mat::zeros(size, CV_8UC1);
  cv::Mat m;
  cv::Mat pair;
  cv::Mat gain;
  for (const auto& d : kDirections) {
    m = cv::Mat(size, CV_8UC1, cv::Scalar(255));
    for (int k = 0; k < window; ++k) {
      const int back = k - (window - 1);
      cv::max(shifted(back * d[0], back * d[1]), shifted((k + 1) * d[0], (k + 1) * d[1]), pair);
      cv::min(m, pair, m);
    }
    cv::subtract(inv, m, gain);  // saturates at 0, as the best response starts at 0
    cv::max(response, gain, response);
  }
  if (size.height > 0 && size.width > 0) {
    response.row(0).setTo(0);
    response.row(size.height - 1).setTo(0);
    response.col(0).setTo(0);
    response.col(size.width - 1).setTo(0);
  }
  cv::Mat result;
  cv::subtract(cv::Scalar::all(255), response, result);
  return result;
}

std::vector<LayoutLine> CDocOCR::AnalyzeLayout(const cv::Mat& fine, const cv::Mat& coarse, const cv::Mat& grey,
                                               PageProgress* progress) {
  std::vector<LayoutLine> lines;
  if (fine.empty()) return lines;
  // The step's own share of the run, in sixths.
  auto goOn = [progress](int sixths) { return GoOn(progress, kBinarized + (kPrepared - kBinarized) * sixths / 6); };
  cv::Mat mask;
  cv::Mat text;
  cv::subtract(cv::Scalar::all(255), fine, mask);
  cv::subtract(cv::Scalar::all(255), coarse, text);
  // The stroke filter loses the faint thin strokes of a blurred picture and leaves a character in
  // dots that no longer join: the coarse ink right beside the fine ink joins them again.
  cv::Mat near;
  cv::dilate(mask, near, cv::getStructuringElement(cv::MORPH_RECT, {kRejoinWindow, kRejoinWindow}));
  cv::bitwise_and(near, text, near);
  cv::bitwise_or(mask, near, mask);

  // Every blob's outline, also of those inside others' holes: the characters in a table's cells
  // lie inside its grid. A frame round a box of text or a table's grid is nearly all holes: no
  // character. (Its outline's area less its holes' would say the same, but all but loses strokes
  // one pixel wide, as light faces have in small pictures.)
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  if (!goOn(0)) return {};
  cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  std::vector<cv::Rect> boxes;
  boxes.reserve(contours.size());
  for (std::size_t i = 0; i < contours.size(); ++i) {
    if (!goOn(1)) return {};
    if (hierarchy[i][3] >= 0) continue;
    double holes = 0;
    for (int hole = hierarchy[i][2]; hole >= 0; hole = hierarchy[hole][0]) holes += cv::contourArea(contours[hole]);
    const cv::Rect box = cv::boundingRect(contours[i]);
    if (holes <= kMostFrameHoles * box.area()) boxes.push_back(box);
  }
  const int charHeight = PageCharHeight(boxes);
  if (charHeight > 0) {
    if (!grey.empty()) {
      cv::Mat pictures = FindPictures(grey, charHeight);
      if (!goOn(2)) return {};
      if (cv::countNonZero(pictures) > 0) {
        // Where a code's modules thin out at its edge the window holds less ink, and a cut through
        // a blob leaves pieces that pass for characters: a blob that reaches into a picture is
        // part of it, and one larger than a few characters, whose ink is no grid's, takes its whole
        // box with the modules that came apart from it. A table's grid is mostly paper.
        std::vector<std::vector<cv::Point>> blobs;
        cv::findContours(text, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        const double most = kMaxLineHeight * charHeight;
        const cv::Mat found = pictures.clone();
        for (std::size_t i = 0; i < blobs.size(); ++i) {
          if (!goOn(3)) return {};
          const cv::Rect b = cv::boundingRect(blobs[i]);
          if (cv::countNonZero(found(b) & text(b)) == 0) continue;
          // Drawn as a list of its own: given the whole list and an index, drawContours walks the
          // whole list on every call, and a desk's grain makes tens of thousands of blobs.
          if (b.width <= most && b.height <= most)
            cv::drawContours(pictures, std::vector<cv::Mat>{cv::Mat(blobs[i])}, 0, cv::Scalar(255), cv::FILLED);
          else if (cv::countNonZero(text(b)) >= kLeastCodeInk * b.area())
            pictures(b).setTo(255);
        }
      }
      mask.setTo(0, pictures);
      text.setTo(0, pictures);
    }
    RemoveRules(mask, text, charHeight);
    if (!goOn(4)) return {};
    RemoveSpecks(text, charHeight);
  }
  if (!goOn(5)) return {};
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  boxes.clear();
  for (const auto& contour : contours) boxes.push_back(cv::boundingRect(contour));

  // A character's top and bottom are joined first, so that they never start two lines; then each
  // blob smeared one width to either side joins the characters of a line into one blob.
  for (const cv::Rect& join : VerticalJoins(boxes, charHeight)) cv::rectangle(mask, join, cv::Scalar(255), cv::FILLED);
  // A blurred character falls apart into dots narrower than the gaps between characters: every
  // blob reaches at least a quarter of the character height to either side.
  const int minReach = charHeight / 4;
  for (const cv::Rect& b : boxes) {
    const int reach = std::max(b.width, minReach);
    cv::rectangle(mask, cv::Rect(b.x - reach, b.y, b.width + 2 * reach, b.height), cv::Scalar(255), cv::FILLED);
  }
  if (!goOn(5)) return {};
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  const cv::Rect picture(0, 0, fine.cols, fine.rows);
  // Each line's blobs: its own, then the marks that joined it.
  std::vector<std::vector<std::size_t>> members;
  std::vector<cv::Rect> lineBoxes;
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    if (!goOn(6)) return {};
    const cv::Rect b = cv::boundingRect(contours[i]);
    // Far taller than the page's characters: a picture or a code, not a line of text.
    if (charHeight > 0 && b.height > kMaxLineHeight * charHeight) continue;
    if (b.area() < kMinBlobArea) {
      if (charHeight > 0) marks.push_back(i);
      continue;
    }
    members.push_back({i});
    lineBoxes.push_back(b);
  }
  // A mark stands on one side of its em, and two marks side by side (a colon or a closing quote
  // and the full stop after it at a paragraph's end) can leave a gap no smear closes: too small
  // for a line of its own, such a mark joins the nearest line it stands level with. A blob with
  // no ink left once the specks are gone is a speck.
  const bool anyLine = !lineBoxes.empty();
  for (const std::size_t i : marks) {
    if (!goOn(6)) return {};
    const cv::Rect b = cv::boundingRect(contours[i]);
    if (cv::countNonZero(text(b)) == 0) continue;
    const int middle = b.y + b.height / 2;
    std::size_t nearest = lineBoxes.size();
    int nearestGap = charHeight / 2 + 1;
    for (std::size_t j = 0; j < lineBoxes.size(); ++j) {
      const cv::Rect& l = lineBoxes[j];
      if (middle < l.y || middle >= l.y + l.height) continue;
      const int gap = std::max({l.x - (b.x + b.width), b.x - (l.x + l.width), 0});
      if (gap < nearestGap) {
        nearestGap = gap;
        nearest = j;
      }
    }
    if (nearest < lineBoxes.size()) {
      members[nearest].push_back(i);
    } else if (anyLine && b.height >= kLeastLoneHeight * charHeight) {
      // On a page of text, one as high as a character is a character standing alone: a count
      // of 1 in a table's cell.
      members.push_back({i});
      lineBoxes.push_back(b);
    }
  }
  for (const auto& blobs : members) {
    if (!goOn(6)) return {};
    cv::Rect b = cv::boundingRect(contours[blobs.front()]);
    for (const std::size_t i : blobs) b |= cv::boundingRect(contours[i]);
    // Clipped, so a blob touching the picture's edge still gives a line.
    const cv::Rect grown = GrownWithin(b, 1, picture);
    cv::Mat blank = cv::Mat::zeros(grown.size(), CV_8UC1);
    for (const std::size_t i : blobs)
      cv::drawContours(blank, std::vector<cv::Mat>{cv::Mat(contours[i])}, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8,
                       cv::noArray(), INT_MAX, -grown.tl());
    LayoutLine line;
    cv::bitwise_and(text(grown), blank, line.image);
    line.box = grown;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace orvane::ocr
