// A line's segmentation: its runs of ink cut into candidates, each read by the engine, and weighed
// as a whole character or as the pieces of one.
#include "ocr/doc_ocr.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "ocr/doc_ocr_page.h"

namespace orvane::ocr {

using namespace page;

namespace {

constexpr double kWidthPerHeight = 1.2;

// A quote mark blurred against a character reaches down to half the line's height.
constexpr double kTightMarkBottom = 0.46;

// A point or a comma parted from the digit it ran into is at most this share of the character
// height high.
constexpr double kMostPointHeight = 0.3;

// The ink of the columns [x, x + width) of a line parted into two letters by its pieces: those
// whose middle lies left of the columns' middle, and the rest, each at least this share of the
// character height wide.
constexpr double kLeastInkPieceWidth = 0.2;
// Each reads as a letter or a digit nearer than this: the rings of a per cent sign read far off.
constexpr double kSureInkPiece = 0.2;
// The most digits one run of ink is parted into (6002, 6644 of 43166443 run together).
constexpr int kMostDigitsRunTogether = 6;
// A Latin face's digit is about this share of a line of digits alone as wide.
constexpr double kDigitWidthPerHeight = 0.55;
// The units of a table's quantities, and how far after a unit's cell a quantity's may begin, in
// line heights.
constexpr std::u32string_view kMeasureWords = U"个台件套张本只箱包盒瓶支";
constexpr double kMostUnitGapPerHeight = 4.0;
// Digits parted from a run read this many times as surely as a character read over them.
constexpr double kFarLessSure = 2.0;
// A cell of an amount read with no digit: its point, and a run or two on either side of it.
constexpr int kMostCutsBesideAPointAlone = 4;
struct InkParts {
  cv::Mat leftInk;  // the line's size, only the left letter's ink
  cv::Mat rightInk;
  cv::Rect left;  // the letters' boxes in the line
  cv::Rect right;
  int split = 0;  // the middle of the columns both letters cover: the right one's first
};
// False when the ink does not part so.
bool PartByInk(const cv::Mat& lineImage, int x, int width, int charHeight, InkParts* parts) {
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  const cv::Rect columns(x, 0, width, lineImage.rows);
  const int count = cv::connectedComponentsWithStats(lineImage(columns), labels, stats, centroids, 8, CV_32S);
  if (count < 3) return false;  // the paper and one piece of ink
  std::vector<bool> onLeft(count, false);
  cv::Rect left;
  cv::Rect right;
  for (int k = 1; k < count; ++k) {
    const cv::Rect box(x + stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                       stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
    onLeft[k] = 2 * box.x + box.width < 2 * x + width;
    cv::Rect& side = onLeft[k] ? left : right;
    side = side.empty() ? box : (side | box);
  }
  const double least = kLeastInkPieceWidth * charHeight;
  if (left.width < least || right.width < least) return false;
  parts->leftInk = cv::Mat::zeros(lineImage.size(), CV_8UC1);
  parts->rightInk = cv::Mat::zeros(lineImage.size(), CV_8UC1);
  cv::Mat leftColumns = parts->leftInk(columns);
  cv::Mat rightColumns = parts->rightInk(columns);
  for (int r = 0; r < labels.rows; ++r) {
    const int* row = labels.ptr<int>(r);
    for (int c = 0; c < labels.cols; ++c)
      if (row[c] != 0) (onLeft[row[c]] ? leftColumns : rightColumns).at<std::uint8_t>(r, c) = 255;
  }
  parts->left = left;
  parts->right = right;
  const int leftEnd = left.x + left.width;  // one past its last column
  parts->split = std::clamp((leftEnd + right.x) / 2, x + 1, x + width - 1);
  return true;
}

}  // namespace

bool CDocOCR::EstimateCharHeight(const cv::Mat& lineImage, int* height) {
  if (lineImage.empty()) return false;
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(lineImage.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return false;
  std::vector<int> heights;
  heights.reserve(contours.size());
  for (const auto& contour : contours) heights.push_back(cv::boundingRect(contour).height);
  *height = CharacterHeight(std::move(heights));
  return true;
}

std::vector<ColumnRun> CDocOCR::PartQuoteMarks(const cv::Mat& lineImage, const std::vector<ColumnRun>& runs,
                                               int charHeight) {
  // Per column, the first and last row of ink.
  std::vector<int> top(lineImage.cols, -1);
  std::vector<int> bottom(lineImage.cols, -1);
  for (int r = 0; r < lineImage.rows; ++r) {
    const std::uint8_t* row = lineImage.ptr<std::uint8_t>(r);
    for (int c = 0; c < lineImage.cols; ++c) {
      if (!row[c]) continue;
      if (top[c] < 0) top[c] = r;
      bottom[c] = r;
    }
  }
  const double markBottom = kTightMarkBottom * lineImage.rows;
  auto isMark = [&](int c) { return bottom[c] >= 0 && bottom[c] < markBottom; };
  // Columns [from, to] of top ink only, as high as a quote mark and no wider.
  auto fitsMark = [&](int from, int to) {
    const int width = to - from + 1;
    if (width < kLeastMarkWidth * charHeight || width > kMostMarkWidth * charHeight) return false;
    int height = 0;
    for (int c = from; c <= to; ++c) height = std::max(height, bottom[c] - top[c] + 1);
    // No wider than a mark blurred round: not the top of a % or the bar of a T.
    return height >= kLeastMarkHeight * charHeight && width <= kMostMarkAspect * height;
  };
  // A quote mark comes in pairs: the other mark of the pair stands apart just beyond it.
  auto markRun = [&](std::size_t i) {
    if (runs[i].end - runs[i].start + 1 > kMostMarkWidth * charHeight) return false;
    for (int c = runs[i].start; c <= runs[i].end; ++c)
      if (bottom[c] >= 0 && !isMark(c)) return false;
    return true;
  };
  const double pairGap = kMostMarkWidth * charHeight;
  std::vector<ColumnRun> parted;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const bool markBefore = i > 0 && run.start - runs[i - 1].end - 1 <= pairGap && markRun(i - 1);
    const bool markAfter = i + 1 < runs.size() && runs[i + 1].start - run.end - 1 <= pairGap && markRun(i + 1);
    int first = run.start;
    while (first <= run.end && isMark(first)) ++first;
    int last = run.end;
    while (last >= first && isMark(last)) --last;
    // Beside a Chinese character: a letter's or a sign's own parts are not parted.
    const bool rest = last - first + 1 >= kWholeWidth * charHeight;
    const bool leading = rest && markBefore && first > run.start && fitsMark(run.start, first - 1);
    const bool trailing = rest && markAfter && last < run.end && fitsMark(last + 1, run.end);
    if (leading) parted.push_back({run.start, first - 1});
    parted.push_back({leading ? first : run.start, trailing ? last : run.end});
    if (trailing) parted.push_back({last + 1, run.end});
  }
  return parted;
}

RecordList<SegmentCandidate> CDocOCR::SegmentLine(const cv::Mat& lineImage, const cv::Mat& invertedGrey,
                                                  PageProgress* progress) {
  RecordList<SegmentCandidate> candidates;
  int charHeight = 0;
  if (lineImage.empty() || !handle_ || !EstimateCharHeight(lineImage, &charHeight)) return candidates;
  // A line of a character or two of several parts each (台, 率) has only parts to measure; the
  // line itself, one pixel larger all round than its ink, is nearly a character high.
  charHeight = std::max(charHeight, static_cast<int>(kLineFill * (lineImage.rows - 2)));
  const int width = lineImage.cols;
  std::vector<int> counts(width, 0);
  for (int r = 0; r < lineImage.rows; ++r) {
    const std::uint8_t* row = lineImage.ptr<std::uint8_t>(r);
    for (int c = 0; c + 1 < width; ++c)
      if (row[c] && row[c + 1]) ++counts[c];
  }
  const int widthLimit = static_cast<int>(charHeight * kWidthPerHeight);

  // Runs too wide for one character are cut at their weakest column until none is. `columnInk`
  // keeps the columns' ink as it is: a run of ink may be digits run together.
  const std::vector<int> columnInk = counts;
  std::vector<Run> runs = FindRuns(counts);
  for (;;) {
    bool split = false;
    for (const Run& run : runs) {
      if (run.end - run.start + 1 < widthLimit) continue;
      const auto weakest = std::min_element(counts.begin() + run.start, counts.begin() + run.end + 1);
      *weakest = 0;
      split = true;
    }
    if (!split) break;
    runs = FindRuns(counts);
  }
  runs = PartQuoteMarks(lineImage, runs, charHeight);

  // Every cut of one run or of neighbouring runs that fits the width limit, read as it fits its
  // place in the line.
  struct Cut {
    SegmentCandidate candidate;
    std::string label;  // empty: a blank or unread
    double distance = kBlankDistance;
    bool read = false;
    bool joined = false;  // of more than one run
    bool clear = false;   // read under the blank distance, or with the clear margin
    std::string nearly;   // a Chinese character read with half the margin, kept apart from words
  };
  // `ink`: the line's ink to read, when not all of it (one letter's pieces of ink).
  auto readCut = [&](int start, int end, Cut* cut, const cv::Mat* ink = nullptr) {
    // A stopped run reads nothing more: the line's candidates are not used.
    if (!GoOn(progress)) return false;
    const cv::Mat& image = ink ? *ink : lineImage;
    const cv::Mat columns = image.colRange(start, end + 1);
    int first = -1;
    int last = -1;
    for (int r = 0; r < columns.rows; ++r) {
      if (cv::countNonZero(columns.row(r)) == 0) continue;
      if (first < 0) first = r;
      last = r;
    }
    if (first < 0) return false;
    SegmentCandidate& candidate = cut->candidate;
    candidate.x = start;
    candidate.top = first;
    candidate.width = end - start + 1;
    candidate.height = last - first + 1;
    const cv::Rect box = BoxOf(candidate);
    std::string labels;
    std::vector<double> distances;
    if (RecognizeCandidate(CombineCandidateImage(image(box), invertedGrey(box)), kReadingsAsked, &labels, &distances)) {
      cut->read = true;
      std::vector<std::string> readings;
      for (std::size_t k = 0; k < distances.size(); ++k)
        readings.push_back(OcrLabelToUtf8(std::string_view(labels).substr(k * kLabelBytes, kLabelBytes)));
      std::string twin;
      const int chosen = ChooseByPlace(readings, box, lineImage.rows, charHeight, &twin);
      const double distance = chosen >= 0 ? distances[chosen] : distances.front();
      // Under the blank distance a reading is sure; further off, in a face unlike any the
      // template was trained on, it still stands when no other class comes near it. A Chinese
      // character as wide as one needs a smaller margin: touching letters and pieces of characters
      // are what read as one far off, and are narrower.
      const std::size_t at = chosen >= 0 ? static_cast<std::size_t>(chosen) : 0;
      const double margin = at + 1 < distances.size() ? distances[at + 1] - distance : 1.0;
      const std::string& label = chosen >= 0 ? readings[at] : twin;
      const bool wholeHanzi = IsHanzi(FirstCodePoint(label)) && candidate.width >= kWholeWidth * charHeight;
      // The line's only character (a table's heading cell), where nothing else can be read instead.
      const bool alone = !runs.empty() && runs.front().start >= start && runs.back().end <= end;
      const bool stands = distance < kBlankDistance ||
                          (distance < kFarDistance && margin >= (wholeHanzi ? kClearHanziMargin : kClearMargin));
      if ((chosen >= 0 || !twin.empty()) && stands) {
        cut->label = chosen >= 0 ? readings[chosen] : twin;
        cut->distance = distance;
        cut->clear = distance < kBlankDistance || margin >= kClearMargin;
      } else if (wholeHanzi && ((distance < kFarDistance && margin >= kClearHanziMargin / 2) ||
                                (alone && distance < kFarthestHanzi && margin >= kClearFarHanziMargin))) {
        cut->nearly = label;
        cut->distance = distance;
      }
    }
    return true;
  };
  // A wide Latin capital (W, M) is wider than the limit where the line's characters are only as
  // high as capitals, or set in a face whose Chinese characters are small on their em: a cut up to
  // the widest letter's width is kept when it reads as a letter.
  // So are a % and an @ of a wide face: their parts read as digits (% as 9 and 6) or letters, or
  // the first as a bracket where the run was cut at its weakest column (the ring of a bold %).
  auto isLetter = [](const Cut& cut) { return IsLetter(FirstCodePoint(cut.label)); };
  std::vector<Cut> cuts;
  // Letters whose ink only shares columns (the hook of a J under the letter before it: HJ, 8J, MJ)
  // are parted into their pieces of ink, not at a column, which would cut the hook off: kept when
  // both read as letters or digits, each taking the columns on its side of the middle of those
  // the two share.
  // `runs`: the two runs the letters keep, when the columns hold two (the cuts after them follow
  // the runs' columns).
  auto partByInk = [&](int x, int width, const std::pair<Run, Run>* runs = nullptr) {
    InkParts parts;
    if (!PartByInk(lineImage, x, width, charHeight, &parts)) return false;
    Cut left;
    Cut right;
    if (!readCut(parts.left.x, parts.left.x + parts.left.width - 1, &left, &parts.leftInk) ||
        !readCut(parts.right.x, parts.right.x + parts.right.width - 1, &right, &parts.rightInk))
      return false;
    auto sure = [](const Cut& piece) { return IsLatin(piece.label) && piece.distance < kSureInkPiece; };
    if (!sure(left) || !(sure(right) || (right.label == "」" && right.distance < kSureInkPiece))) return false;
    const int leftEnd = runs ? runs->first.end : parts.split - 1;
    const int rightStart = runs ? runs->second.start : parts.split;
    left.candidate.x = x;
    left.candidate.width = leftEnd - x + 1;
    right.candidate.x = rightStart;
    right.candidate.width = x + width - rightStart;
    cuts.push_back(std::move(left));
    cuts.push_back(std::move(right));
    return true;
  };
  auto isWideSign = [](const Cut& cut) { return cut.label == "％" || cut.label == "＠"; };
  const double widestLetter = kWidestLetter * charHeight;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    bool letterPart = false;  // the run alone reads as a letter
    bool strokePart = false;  // ... or as an upright stroke (a W's first as 1)
    bool latinPart = false;   // ... or as a digit
    bool ringPart = false;    // ... or as a bracket
    for (std::size_t j = i; j < runs.size(); ++j) {
      const int cutWidth = runs[j].end - runs[i].start + 1;
      // The parts of a wide letter touch, or were parted at their weakest column, and the first
      // reads as a letter itself or a stroke (W as N and V or as 1 and N, M as N and I); characters
      // and the parts of one stand apart.
      const bool touching = j == i || runs[j].start - runs[j - 1].end - 1 <= kLetterPartGap;
      if (cutWidth > widestLetter || (cutWidth > widthLimit && !(touching && (latinPart || ringPart)))) break;
      Cut cut;
      cut.joined = j > i;
      if (!readCut(runs[i].start, runs[j].end, &cut)) continue;
      if (j == i) {
        letterPart = isLetter(cut);
        strokePart = IsUprightStroke(cut.label);
        latinPart = IsLatin(cut.label);
        ringPart = cut.label == "（" || cut.label == "）";
      }
      if (cutWidth <= widthLimit || ((letterPart || strokePart) && isLetter(cut)) || isWideSign(cut)) {
        cuts.push_back(std::move(cut));
      } else if (letterPart && j == i + 1) {
        // A letter parted for its width from the one whose ink runs under it (MJ): the two keep
        // the runs' columns, which the cuts after them follow.
        const std::pair<Run, Run> two{runs[i], runs[j]};
        partByInk(runs[i].start, cutWidth, &two);
      }
    }
  }

  // Letters of a Latin word can touch (a r, o d in a serif face, blurred), and so can a digit and
  // the hyphen after it (3- in 2023-03), a yen sign and the digit after it (¥3 of ¥3071.95) or a
  // label's last letter and its colon (r: of Seller: as 厂): the run of two reads as nothing, or
  // as one letter far off.
  // Parted at its weakest column within its middle half, the two halves are tried as well and kept
  // when both read as letters or digits, or one as a letter or digit and the other as a bar.
  // Beside a letter of the same word, a run read far off as a Chinese character is such letters
  // too (ar as 皿), and three of them run together (the ffi of a Computer Modern face, read as 田
  // or as nothing, or a code's slash between two, I/1 as 扒) are parted at the weakest columns of
  // their thirds as well.
  auto isLatin = [](const Cut& cut) { return IsLatin(cut.label); };
  auto isBar = [](const Cut& cut) { return cut.label == "一" || cut.label == "－"; };
  auto isMark = [](const Cut& cut) { return IsPointOrComma(cut.label); };
  auto isSlash = [](const Cut& cut) { return cut.label == "／"; };
  auto isDigit = [](const Cut& cut) { return IsDigitLabel(cut.label); };
  const int wordGap = WordGap(lineImage.rows);
  const std::size_t whole = cuts.size();
  // A radical reads as a letter too (口 as I, 石 as i), where the character it is part of reads
  // near as a whole.
  std::vector<bool> radical(whole, false);
  for (std::size_t k = 0; k < whole; ++k) {
    const SegmentCandidate& piece = cuts[k].candidate;
    radical[k] = std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
      const SegmentCandidate& c = cut.candidate;
      return cut.joined && IsHanzi(FirstCodePoint(cut.label)) && cut.distance < kConfidentWhole && piece.x >= c.x &&
             piece.x + piece.width <= c.x + c.width;
    });
  }
  // Whether a letter or digit read alone stands within a word's gap before the cut, after it; of
  // the runs as they read whole, so that letters parted from one run do not make a word of the next.
  // Not `radicalsToo`: only one that is no radical of a character.
  std::vector<ReadCut> wholes;
  for (std::size_t k = 0; k < whole; ++k)
    wholes.push_back({cuts[k].candidate.x, cuts[k].candidate.width, cuts[k].label, cuts[k].joined, cuts[k].distance});
  auto lettersBy = [&](const SegmentCandidate& candidate, bool radicalsToo) {
    return WordBeside(wholes, candidate.x, candidate.width, lineImage.rows, 0, 0, radicalsToo ? nullptr : &radical);
  };
  // Whether a cut read whole that `which` names stands within `gap` before the columns [x, x + width),
  // and after them.
  auto wholesBy = [&](int x, int width, int gap, auto which) {
    std::pair<bool, bool> by{false, false};
    for (const ReadCut& other : wholes) {
      if (other.joined || !which(other)) continue;
      const auto [before, after] = Beside(x, width, other.x, other.width, gap);
      by.first = by.first || before;
      by.second = by.second || after;
    }
    return by;
  };
  // Whether a digit or a number's point, comma or slash read alone stands within a word's gap of the
  // columns [x, x + width), outside them: before them, after them.
  auto numberBy = [&](int x, int width) {
    return wholesBy(x, width, wordGap, [](const ReadCut& other) {
      return IsDigitLabel(other.label) || IsPointOrComma(other.label) || other.label == "／";
    });
  };
  // Whether the word the columns [x, x + width) stand in, the runs a chain of gaps no wider than a
  // word's reaches through letters, digits, a code's signs and runs read as nothing or far off,
  // holds a capital other than I and O and a digit read whole beside them. The line's runs read
  // whole stand in order along it.
  auto codeWord = [&](int x, int width) {
    auto links = [](const ReadCut& other) {
      return other.label.empty() || IsLatin(other.label) || IsPointOrComma(other.label) || other.label == "－" ||
             other.label == "／" || (IsHanzi(FirstCodePoint(other.label)) && other.distance >= kUnsureHanziInWord);
    };
    bool capital = false;
    bool digit = false;
    auto note = [&](const ReadCut& other) {
      capital = capital || IsCapitalOfItsOwn(other.label);
      digit = digit || IsDigitLabel(other.label);
    };
    int left = x;
    for (auto other = wholes.rbegin(); other != wholes.rend(); ++other) {
      if (other->joined || other->x >= x) continue;
      if (left - (other->x + other->width) > wordGap || !links(*other)) break;
      left = other->x;
      note(*other);
    }
    int right = x + width;
    for (const ReadCut& other : wholes) {
      if (other.joined || other.x < x + width) continue;
      if (other.x - right > wordGap || !links(other)) break;
      right = other.x + other.width;
      note(other);
    }
    return capital && digit;
  };
  auto numberBeside = [&](int x, int width) {
    const auto [before, after] = numberBy(x, width);
    return before || after;
  };
  // A Chinese character whose look-alikes read nearly as near (增 among 蹭, 僧 and 赠 in a face
  // unlike the trained ones) is more likely that character than nothing, away from letters and
  // digits; beside them, a cut that reads so is letters run together (2/ as 刀).
  auto ofNumbers = [](const Cut& cut) {
    return IsLatin(cut.label) || IsPointOrComma(cut.label) || cut.label == "／" || cut.label == "－";
  };
  for (std::size_t k = 0; k < whole; ++k) {
    Cut& cut = cuts[k];
    if (cut.nearly.empty()) continue;
    const SegmentCandidate& c = cut.candidate;
    const bool besideWord = std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& other) {
      const auto [before, after] = Beside(c.x, c.width, other.candidate.x, other.candidate.width, wordGap);
      return !other.joined && ofNumbers(other) && (before || after);
    });
    if (besideWord) cut.distance = kBlankDistance;
    else cut.label = cut.nearly;
  }
  auto weakestIn = [&](int from, int to) {
    return static_cast<int>(std::min_element(counts.begin() + from, counts.begin() + to) - counts.begin());
  };
  // However near a run inside a code reads as a Chinese character, it may be two of the code's
  // letters or digits run together (XN as 知, 8J as 司): parted, it is read as they are.
  const std::vector<bool> inCode = HanziInCodes(wholes, lineImage.rows, &radical);
  // ... counting letters read inside a character read near whole too (F1 of Q77F1 as 臼).
  const std::vector<bool> inCodeOrRadicals = HanziInCodes(wholes, lineImage.rows);
  // Whether the two pieces last parted read as a code's capitals or digits (a J's hook drawn
  // square reads as 」, a T's bar and stem cut from the rest as 「), or as one of them and a
  // number's slash, point or comma (2/78 as 2门8).
  // Such a run outweighs nothing and is weighed as a word's is.
  auto lastTwoOfCode = [&] {
    auto ofCode = [](const Cut& cut) {
      return IsDigitLabel(cut.label) || IsCapitalLabel(cut.label) || cut.label == "」" || cut.label == "「";
    };
    auto sign = [](const Cut& cut) { return cut.label == "／" || IsPointOrComma(cut.label); };
    const Cut& left = cuts[cuts.size() - 2];
    const Cut& right = cuts.back();
    return (ofCode(left) || sign(left)) && (ofCode(right) || sign(right)) && (ofCode(left) || ofCode(right));
  };
  // ... or as small letters, for a run read as a Chinese character no higher than they are.
  auto lastTwoSmall = [&] {
    return IsSmallLabel(cuts[cuts.size() - 2].label) && IsSmallLabel(cuts.back().label);
  };
  std::vector<bool> partedInCode(whole, false);
  // A per cent sign ends a number and follows its digits: one with a digit or a capital right
  // after it, a number's point right before it, or a comma and a digit right after it, is two
  // digits set close (96 of 25409693270 as ％, 36 of B936LO, 36 of 61.36). Per cut read whole.
  auto outOfPlace = [&](const SegmentCandidate& sign) {
    const auto at = std::find_if(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
      return cut.candidate.x == sign.x && cut.candidate.width == sign.width;
    });
    if (at == cuts.begin() + static_cast<std::ptrdiff_t>(whole) || at->label != "％") return false;
    // A one's gap counts from the width it stands in.
    auto slack = [&](const Cut& cut) {
      return IsUprightStroke(cut.label) ? StrokeSlack(cut.candidate.width, lineImage.rows) : 0;
    };
    auto digitRightAfter = [&](const SegmentCandidate& mark) {
      return std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
        return !cut.joined && IsDigitLabel(cut.label) &&
               Beside(mark.x, mark.width, cut.candidate.x - slack(cut), cut.candidate.width, wordGap / 2).second;
      });
    };
    return std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
      if (cut.joined) return false;
      const SegmentCandidate& c = cut.candidate;
      return ((IsDigitLabel(cut.label) || IsCapitalLabel(cut.label)) &&
              Beside(sign.x, sign.width, c.x - slack(cut), c.width, wordGap / 2).second) ||
             (cut.label == "．" && Beside(sign.x, sign.width, c.x, c.width, wordGap).first) ||
             // ... or a group's comma set close after it, the group's digits close after that
             // (96 of 36,796,945.77 as %).
             (IsPointOrComma(cut.label) && Beside(sign.x, sign.width, c.x, c.width, wordGap / 2).second &&
              digitRightAfter(c));
    });
  };
  // A point is a dot on the base line of the character beside it: a stroke cut off at the
  // character's side is higher, or stands above it (the end of a 4's bar), or is a sliver far higher
  // than wide (a 3's bowl).
  auto pointBeside = [&](const SegmentCandidate& point, const SegmentCandidate& beside) {
    return point.height <= kMostPointHeight * charHeight && 4 * point.width >= point.height &&
           std::abs((point.top + point.height) - (beside.top + beside.height)) <= kMostPointHeight * point.height + 2;
  };
  std::vector<bool> percentOutOfPlace(whole);
  for (std::size_t k = 0; k < whole; ++k) percentOutOfPlace[k] = outOfPlace(cuts[k].candidate);
  // A point run into a digit beside it (Gillius' 47.50 photographed as 4750): a run read as a
  // digit wider than the line's digits by three tenths or more is parted at the weakest column of its
  // outer thirds too, and kept where that gives a point or a comma and a digit.
  std::vector<int> digitWidths;
  for (std::size_t k = 0; k < whole; ++k)
    if (!cuts[k].joined && IsDigitLabel(cuts[k].label) && cuts[k].label != "１")
      digitWidths.push_back(cuts[k].candidate.width);
  // Of two middle widths the narrower: in a cell of three digits (1.37) the one with the point run
  // into it is the wider of the two counted.
  int commonDigitWidth = 0;
  if (!digitWidths.empty()) {
    const auto middle = digitWidths.begin() + static_cast<std::ptrdiff_t>((digitWidths.size() - 1) / 2);
    std::nth_element(digitWidths.begin(), middle, digitWidths.end());
    commonDigitWidth = *middle;
  }
  for (std::size_t k = 0; k < whole && commonDigitWidth > 0; ++k) {
    const int x = cuts[k].candidate.x;
    const int width = cuts[k].candidate.width;
    if (cuts[k].joined || !IsDigitLabel(cuts[k].label) || 10 * width < 13 * commonDigitWidth) continue;
    auto pointAt = [&](int column, bool pointLeft) {
      Cut left;
      Cut right;
      if (!readCut(x, column, &left) || !readCut(column + 1, x + width - 1, &right)) return;
      if (pointLeft ? !(isMark(left) && isDigit(right)) : !(isDigit(left) && isMark(right))) return;
      if (!pointBeside((pointLeft ? left : right).candidate, (pointLeft ? right : left).candidate)) return;
      cuts.push_back(std::move(left));
      cuts.push_back(std::move(right));
    };
    pointAt(weakestIn(x + 1, x + width / 3), true);
    pointAt(weakestIn(x + width - width / 3, x + width - 1), false);
  }
  // Digits run into each other (600 of 6002.63 photographed small) make one run of ink two to
  // four digits wide, which the cut for its width parts inside a zero's thin side: it reads as a
  // bracket and nothing, or as nothing. Beside a digit or a number's sign, or inside a code (77 of
  // Q77F as 刀), where a cut of it reads as no digit, such a run is parted at its thinnest column
  // near each digit's edge, and the pieces kept when each reads surely as a digit.
  // A table's cell of an amount whose digits on both sides of its point ran together (72.77 as
  // 刀.刀) has no digit to measure by: its digits are taken as wide as a Latin face's are for their
  // height, the line's. So are those of a cell of one number whose digits all ran together, read
  // as one character far off (23 as 刀); a cell's character of its own reads near.
  int runDigitWidth = commonDigitWidth;
  std::vector<bool> amountRunTogether(whole, false);
  bool amountAlone = false;
  if (runDigitWidth == 0) {
    int points = 0;
    int others = 0;
    bool letters = false;
    bool farHanzi = false;
    for (std::size_t k = 0; k < whole; ++k) {
      if (cuts[k].joined || cuts[k].label.empty()) continue;
      if (cuts[k].label == "．") ++points;
      else ++others;
      letters = letters || isLetter(cuts[k]);
      farHanzi = farHanzi || (IsHanzi(FirstCodePoint(cuts[k].label)) && cuts[k].distance >= kUnsureHanziInWord);
    }
    amountAlone = !letters && ((points == 1 && others >= 1 && others <= kMostCutsBesideAPointAlone) ||
                               (points == 0 && others == 1 && farHanzi));
    if (amountAlone) runDigitWidth = static_cast<int>(std::lround(kDigitWidthPerHeight * charHeight));
  }
  // `start`, `end`: the columns of `count` digits, the first of which may be the currency sign
  // before them (¥77 of ¥7776.68); the pieces, when each reads so.
  // In a code, a piece may be one of its capitals (L3 of ML3136L4X as nothing), with a digit beside.
  auto readDigits = [&](int start, int end, int count, bool capitals = false) {
    std::vector<Cut> pieces;
    const int width = end - start + 1;
    std::vector<int> edges{start};
    const int reach = std::max(1, runDigitWidth / 4);
    for (int k = 1; k < count; ++k) {
      const int at = start + k * width / count;
      const int from = std::max(edges.back() + 1, at - reach);
      const int to = std::min(end, at + reach);
      if (from > to) return pieces;
      edges.push_back(static_cast<int>(std::min_element(columnInk.begin() + from, columnInk.begin() + to + 1) -
                                       columnInk.begin()));
    }
    edges.push_back(end + 1);
    for (int k = 0; k < count; ++k) {
      Cut piece;
      // The thinnest column is the two digits' seam, neither's own.
      const int first = k == 0 ? edges[k] : edges[k] + 1;
      if (edges[k + 1] - first < 2 || !readCut(first, edges[k + 1] - 1, &piece) ||
          !(isDigit(piece) || (k == 0 && piece.label == "￥") || (capitals && IsCapitalLabel(piece.label))) ||
          piece.distance >= kBlankDistance)
        return std::vector<Cut>{};
      pieces.push_back(std::move(piece));
    }
    if (capitals && std::none_of(pieces.begin(), pieces.end(), isDigit)) return std::vector<Cut>{};
    return pieces;
  };
  // So are those of a number whose digits all ran together before a per cent sign, in a line of no
  // other digit (77% amid Chinese as 刀%), and those of a table's quantity read as one character far
  // off in its cell after its unit's (71 after 本 as 刀): the measure word is the cut read whole just
  // before it, more than a word's gap away, at most a few characters' widths.
  const int lineDigitWidth = runDigitWidth;
  auto afterUnit = [&](const Run& run) {
    const ReadCut* before = nullptr;
    for (const ReadCut& other : wholes)
      if (!other.joined && !other.label.empty() && other.x + other.width - 1 < run.start &&
          (before == nullptr || other.x + other.width > before->x + before->width))
        before = &other;
    if (before == nullptr || kMeasureWords.find(FirstCodePoint(before->label)) == std::u32string_view::npos)
      return false;
    const int gap = run.start - (before->x + before->width);
    return gap > wordGap && gap <= kMostUnitGapPerHeight * lineImage.rows;
  };
  // The digits parted from the runs tried so far; whether a run was parted.
  std::vector<ReadCut> partedDigits;
  auto partRun = [&](const Run& run) {
    const int runWidth = run.end - run.start + 1;
    runDigitWidth = lineDigitWidth;
    const bool quantity = afterUnit(run);
    if (runDigitWidth == 0 && (quantity || wholesBy(run.start, runWidth, wordGap, [](const ReadCut& other) {
                                             return other.label == "％";
                                           }).second))
      runDigitWidth = static_cast<int>(std::lround(kDigitWidthPerHeight * charHeight));
    if (runDigitWidth == 0) return false;
    int count = static_cast<int>(std::lround(static_cast<double>(runWidth) / runDigitWidth));
    if (10 * runWidth < 13 * runDigitWidth || count > kMostDigitsRunTogether) return false;
    auto inside = [&](const Cut& cut) {
      return cut.candidate.x >= run.start && cut.candidate.x + cut.candidate.width - 1 <= run.end;
    };
    // A per cent sign's rings read as digits too (% as 96), unless it stands where no sign can or
    // reads as one only far off (36 of 036-0728 as %).
    const bool misread = std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole),
                                     [&](const Cut& cut) { return inside(cut) && !cut.joined && !isDigit(cut); }) &&
                         std::none_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
                           return inside(cut) && isWideSign(cut) && cut.distance < kBlankDistance &&
                                  !percentOutOfPlace[static_cast<std::size_t>(&cut - cuts.data())];
                         });
    // Whether the run, or a part of it, reads whole as a Chinese character no nearer than `nearest`.
    auto hanziInside = [&](double nearest) {
      return std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
        return inside(cut) && !cut.joined && IsHanzi(FirstCodePoint(cut.label)) && cut.distance >= nearest;
      });
    };
    // A one run into a digit is narrower than two digits (71 as 刀): a run a third wider than a
    // digit, read as a Chinese character, is two.
    if (count < 2 && hanziInside(0)) count = 2;
    auto ofCode = [&] {
      return std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole), [&](const Cut& cut) {
        return inside(cut) && inCodeOrRadicals[static_cast<std::size_t>(&cut - cuts.data())];
      });
    };
    // ... or between the characters of a date (25 of 10月25日 as 乃).
    auto labelled = [&](std::u32string_view among, int gap) {
      return wholesBy(run.start, runWidth, gap, [&](const ReadCut& other) {
        return !other.label.empty() && among.find(FirstCodePoint(other.label)) != std::u32string_view::npos;
      });
    };
    // ... or, as wide as two, in a code: a word that holds a capital and a digit read whole (5J and
    // E3 of 5JX2E30180F4 as 习 and 曰).
    const bool inCodeWord = misread && count >= 2 && codeWord(run.start, runWidth);
    // ... or before a per cent sign, which follows a number's digits (38% as 努%).
    // ... or beside digits parted from another run (77 of 3 77 77, spaced in groups, as 3 刀 刀).
    auto besideParted = [&] {
      return std::any_of(partedDigits.begin(), partedDigits.end(), [&](const ReadCut& digit) {
        const auto [before, after] = Beside(run.start, runWidth, digit.x, digit.width, wordGap);
        return before || after;
      });
    };
    if (!misread || !(numberBeside(run.start, runWidth) || besideParted() || ofCode() ||
                      (labelled(U"年月", lineImage.rows / 2).first && labelled(U"月日号", lineImage.rows / 2).second) ||
                      labelled(U"％", wordGap).second || amountAlone || inCodeWord || (quantity && hanziInside(kUnsureHanziInWord))))
      return false;
    std::vector<Cut> pieces = count >= 2 ? readDigits(run.start, run.end, count) : std::vector<Cut>{};
    // A code's capital beside the run, read whole.
    auto capitalBeside = [&] {
      const auto [before, after] =
          wholesBy(run.start, runWidth, wordGap, [](const ReadCut& other) { return IsCapitalLabel(other.label); });
      return before || after;
    };
    if (pieces.empty() && count == 2 && (capitalBeside() || inCodeWord))
      pieces = readDigits(run.start, run.end, count, true);
    // Digits wider than the line's common width (66 and 44 beside its 3s) make the count one too
    // many.
    if (pieces.empty() && count >= 3) pieces = readDigits(run.start, run.end, count - 1);
    // The comma or point after a number's last digits may have run into them too (22, of A697/22,
    // as nothing, 2, as Z): parted at the thinnest column of the run's last digit's width, it reads
    // as the mark.
    if (pieces.empty()) {
      const int at = static_cast<int>(std::min_element(columnInk.begin() + run.end - runDigitWidth * 2 / 3,
                                                       columnInk.begin() + run.end - runDigitWidth / 4 + 1) -
                                      columnInk.begin());
      const int digits = static_cast<int>(std::lround(static_cast<double>(at - run.start) / runDigitWidth));
      Cut mark;
      if (digits >= 1 && readCut(at + 1, run.end, &mark) && isMark(mark) && mark.distance < kBlankDistance) {
        pieces = readDigits(run.start, at - 1, digits);
        if (!pieces.empty()) pieces.push_back(std::move(mark));
      }
    }
    // In a cell of an amount alone, a character read over digits that read so is none; nor, beside
    // a number, is one read far less surely than they are, over them and ending at most a digit's
    // width past them (.77 of ¥4703.77 as 刀, whole and with the point before it).
    if (!pieces.empty()) {
      double surest = 0;
      for (const Cut& piece : pieces) surest = std::max(surest, piece.distance);
      for (std::size_t k = 0; k < whole; ++k) {
        const SegmentCandidate& c = cuts[k].candidate;
        const bool over = c.x <= run.start && c.x + c.width - 1 >= run.end && c.x + c.width - 1 <= run.end + runDigitWidth;
        amountRunTogether[k] = amountRunTogether[k] ||
                               (IsHanzi(FirstCodePoint(cuts[k].label)) && over &&
                                (commonDigitWidth == 0 || cuts[k].distance >= kFarLessSure * surest));
      }
    }
    if (pieces.empty()) return false;
    for (Cut& piece : pieces) {
      if (isDigit(piece))
        partedDigits.push_back({piece.candidate.x, piece.candidate.width, piece.label, false, piece.distance});
      cuts.push_back(std::move(piece));
    }
    return true;
  };
  // A run is tried again once the run after it is parted (22 of 2277.88 as 刀刀.88), from the
  // line's end back.
  const std::vector<Run> inkRuns = FindRuns(columnInk);
  std::vector<bool> parted(inkRuns.size(), false);
  for (std::size_t k = 0; k < inkRuns.size(); ++k) parted[k] = partRun(inkRuns[k]);
  for (std::size_t k = inkRuns.size(); k-- > 1;)
    if (!parted[k - 1] && parted[k]) parted[k - 1] = partRun(inkRuns[k - 1]);
  const std::vector<bool> atWordEnd = HanziAtWordEnds(wholes, lineImage.rows);
  for (std::size_t k = 0; k < whole; ++k) {
    const int x = cuts[k].candidate.x;
    const int width = cuts[k].candidate.width;
    const bool hanzi = IsHanzi(FirstCodePoint(cuts[k].label));
    const bool farHanzi = hanzi && cuts[k].distance >= kUnsureHanzi;
    const auto [letterBefore, letterAfter] = lettersBy(cuts[k].candidate, true);
    const auto ofWord = lettersBy(cuts[k].candidate, false);  // no radical counted
    const bool amongLetters = (farHanzi || cuts[k].label.empty()) && (letterBefore || letterAfter);
    // However near it reads, a Chinese character between letters or digits of one word may be two
    // of them run together (77 as 刀, f1 as 臼), or one and a point (.1 as 日); between the
    // radicals of characters read whole, it is the rest of one (俞 of 喻 beside 石 of 碰). A year's
    // 年 between digits is none of these, even blurred bold and read off (年 at 0.21); a month's 月
    // may be (/1 and FJ read as 月).
    bool inWord = false;
    if (hanzi && cuts[k].label != "年" && cuts[k].distance >= kUnsureHanziInWord)
      inWord = (ofWord.first && ofWord.second) || atWordEnd[k];
    // A Chinese character fills the line's character height: a run read as one no higher than a
    // small letter beside letters is small letters run together (rv of Orvane as 四).
    const bool lowHanzi = hanzi && IsSmallLetter(BoxOf(cuts[k].candidate), charHeight) &&
                          (letterBefore || letterAfter);
    // A small letter with neither ascender nor descender is no higher than the x-height: a run read
    // as one as high as a capital, beside letters or digits, is two of them run together (T7 of a
    // code as n).
    const bool tallSmall = std::u32string_view(U"ａｃｅｍｎｒｓｕｖｗｘｚ").find(FirstCodePoint(cuts[k].label)) !=
                               std::u32string_view::npos &&
                           !IsSmallLetter(BoxOf(cuts[k].candidate), charHeight) && (letterBefore || letterAfter);
    // A letter read less than surely inside a number is likely its signs or digits run together
    // (L/ of 32482L/58 as U).
    const bool inNumber = isLetter(cuts[k]) && cuts[k].distance >= kUnsureHanziInWord && [&] {
      const auto [before, after] = numberBy(x, width);
      return before && after;
    }();
    const bool unsure = cuts[k].label.empty() || inNumber ||
                        ((isLatin(cuts[k]) || isWideSign(cuts[k])) && cuts[k].distance >= kUnsureLetter) ||
                        amongLetters || inWord || inCode[k] || lowHanzi || tallSmall ||
                        percentOutOfPlace[k];
    // A letter read less than surely at a word's end may have a label's colon run into it (L: of
    // 4453L: as L): its pieces are kept only as that letter and a colon.
    const bool colonRunIn = !unsure && isLetter(cuts[k]) && cuts[k].distance >= kUnsureHanziInWord &&
                            std::none_of(wholes.begin(), wholes.end(), [&](const ReadCut& other) {
                              return !other.joined && Beside(x, width, other.x, other.width, wordGap).second;
                            });
    // Beside a letter or digit, one run read as a letter less than surely may be two (il of Email
    // photographed as d, rv as w), or a label's last letter and its colon (r: of Seller: as r); not
    // a wide capital, whose halves read as letters too (W as VV).
    const bool unsureLetter = !cuts[k].joined && isLetter(cuts[k]) && cuts[k].distance >= kUnsureLetterInWord;
    const bool twoAsOne = !unsure && !colonRunIn && unsureLetter && (ofWord.first || ofWord.second) &&
                          cuts[k].label != "Ｍ" && cuts[k].label != "Ｗ";
    // A word's last letter photographed with the point after it run in (d. of Ltd., as d far off)
    // reads as the letter less than surely, one run: parted at the weakest column of its last
    // third, it is kept where that gives a letter and a point on its base line.
    if (cuts[k].read && unsureLetter &&
        width >= kLeastLetterPairWidth * charHeight && !wholesBy(x, width, wordGap, [](const ReadCut& other) {
                                                          return IsLatin(other.label);
                                                        }).second) {
      const int column = weakestIn(x + width * 2 / 3, x + width - 1);
      Cut letter;
      Cut point;
      if (readCut(x, column, &letter) && readCut(column + 1, x + width - 1, &point) && isLetter(letter) &&
          point.label == "．" && pointBeside(point.candidate, letter.candidate)) {
        cuts.push_back(std::move(letter));
        cuts.push_back(std::move(point));
      }
    }
    if (!cuts[k].read || !(unsure || colonRunIn || twoAsOne) || width < kLeastLetterPairWidth * charHeight) continue;
    const bool oneRun = std::any_of(runs.begin(), runs.end(),
                                    [&](const Run& run) { return run.start == x && run.end == x + width - 1; });
    // Parting by ink is for letters and digits: a Chinese character's parts have ink of their own
    // too, and reading them costs time.
    const bool besideLatin = inCode[k] || letterBefore || letterAfter;
    if (!oneRun) {
      // Two runs a column apart: a letter's thin stroke lost (H's bar) between it and the next.
      const auto first = std::find_if(runs.begin(), runs.end(), [&](const Run& run) { return run.start == x; });
      auto wide = [&](const Run& run) { return run.end - run.start + 1 >= kLeastInkPieceWidth * charHeight; };
      if (besideLatin && first != runs.end() && first + 1 != runs.end() && (first + 1)->end == x + width - 1 &&
          (first + 1)->start - first->end - 1 <= kLetterPartGap && wide(*first) && wide(*(first + 1))) {
        const std::pair<Run, Run> two{*first, *(first + 1)};
        partedInCode[k] = partByInk(x, width, &two) && inCode[k] && lastTwoOfCode();
      }
      continue;
    }
    auto partAt = [&](int column, bool digitsOnly, bool lettersOnly = false) {
      Cut left;
      Cut right;
      if (!readCut(x, column, &left) || !readCut(column + 1, x + width - 1, &right)) return false;
      // Two letters read as one far off read surely apart.
      if (twoAsOne && (left.distance >= kUnsureLetterInWord || right.distance >= kUnsureLetterInWord)) return false;
      // A label's colon follows the label's last letter, itself after a letter of the word.
      auto labelEnd = [&] {
        return isLetter(left) && std::any_of(wholes.begin(), wholes.end(), [&](const ReadCut& other) {
                 return !other.joined && (IsSmallLabel(other.label) || IsCapitalLabel(other.label)) &&
                        Beside(x, width, other.x, other.width, wordGap).first;
               });
      };
      const bool pair = colonRunIn ? left.label == cuts[k].label && right.label == "："
                      : digitsOnly  ? isDigit(left) && isDigit(right)
                      : lettersOnly ? isLetter(left) && isLetter(right)
                                   : (isLatin(left) && (isLatin(right) || isBar(right))) || (isBar(left) && isLatin(right)) ||
                                         (left.label == "「" && isLatin(right)) || (isLatin(left) && right.label == "」") ||
                                         (isDigit(left) && isMark(right)) || (isMark(left) && isDigit(right)) ||
                                         (isLetter(left) && isMark(right)) ||
                                         (isLatin(left) && isSlash(right)) || (isSlash(left) && isLatin(right)) ||
                                         (left.label == "￥" && isDigit(right)) || (right.label == "：" && labelEnd());
      if (!pair) return false;
      cuts.push_back(std::move(left));
      cuts.push_back(std::move(right));
      partedInCode[k] = (inCode[k] && lastTwoOfCode()) || (lowHanzi && lastTwoSmall());
      return true;
    };
    const int from = x + width / 4;
    const int weakest = weakestIn(from, from + width / 2);
    // Two zeros touching are as thin in their hollows as where they touch: failing the first
    // weakest column, beside a number's digit or point, the one nearest the middle is tried for
    // two digits (31.00, 52004). An r's arm is about as thin as where it touches the letter after
    // it (rv of Orvane photographed, parted after the r's stem as I and nothing): beside a letter
    // and no number, the column nearest the middle of those at most one pixel inkier is tried too,
    // for two letters (a digit there is the fi of Office).
    auto nearestMiddle = [&](int slack) {
      int best = weakest;
      for (int c = from; c < from + width / 2; ++c)
        if (counts[c] <= counts[weakest] + slack && std::abs(2 * c - (2 * x + width)) < std::abs(2 * best - (2 * x + width)))
          best = c;
      return best;
    };
    const bool parted = partAt(weakest, false);
    if (numberBeside(x, width)) {
      if (const int centred = nearestMiddle(0); !parted && centred != weakest) partAt(centred, true);
    } else if (const int centred = nearestMiddle(1); centred != weakest && (ofWord.first || ofWord.second)) {
      partAt(centred, false, true);
    }
    // Beside a whole Chinese character the run is more likely the rest of one whose pieces read
    // as letters too (a radical read as I beside it).
    const auto hanziBy = wholesBy(x, width, wordGap, [&](const ReadCut& other) {
      return IsHanzi(FirstCodePoint(other.label)) && other.width >= kRadicalWidth * charHeight;
    });
    const bool besideHanzi = hanziBy.first || hanziBy.second;
    if (besideLatin && !besideHanzi && partByInk(x, width)) partedInCode[k] = partedInCode[k] || (inCode[k] && lastTwoOfCode());
    if (!(amongLetters || inWord) || width < kLeastLetterTripleWidth * charHeight) continue;
    const int first = weakestIn(x + width / 6, x + width / 2);
    const int second = weakestIn(x + width / 2, x + width * 5 / 6);
    Cut pieces[3];
    if (readCut(x, first, &pieces[0]) && readCut(first + 1, second, &pieces[1]) &&
        readCut(second + 1, x + width - 1, &pieces[2]) &&
        std::all_of(std::begin(pieces), std::end(pieces), [&](const Cut& piece) { return isLatin(piece); })) {
      for (Cut& piece : pieces) cuts.push_back(std::move(piece));
    } else if (isLatin(pieces[0]) && isSlash(pieces[1]) && isLatin(pieces[2])) {
      for (Cut& piece : pieces) cuts.push_back(std::move(piece));
    }
  }

  // A per cent sign's first ring run into the digit before it (2% of 1.2% photographed): the run,
  // wider than a digit, reads as nothing or parted as 2 and 9, and the sign's last ring alone as 6
  // or as a character far off. Beside a number, the run is parted at its weakest column or where it
  // was parted, and the digit kept with the sign that the rest and the ring read as.
  for (std::size_t r = 0; r + 1 < runs.size() && commonDigitWidth > 0; ++r) {
    const Run& run = runs[r];
    const Run& ring = runs[r + 1];
    const int runWidth = run.end - run.start + 1;
    if (10 * runWidth < 13 * commonDigitWidth || ring.start - run.end - 1 > kLetterPartGap ||
        !numberBeside(run.start, ring.end - run.start + 1))
      continue;
    std::vector<int> columns;
    columns.push_back(weakestIn(run.start + runWidth / 4, run.start + runWidth * 3 / 4));
    for (std::size_t k = whole; k < cuts.size(); ++k) {
      const SegmentCandidate& piece = cuts[k].candidate;
      if (piece.x > run.start && piece.x <= run.end && piece.x + piece.width - 1 == run.end) columns.push_back(piece.x - 1);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    for (const int column : columns) {
      Cut digit;
      Cut sign;
      if (!readCut(run.start, column, &digit) || !isDigit(digit) || digit.distance >= kBlankDistance ||
          !readCut(column + 1, ring.end, &sign) || !isWideSign(sign) || sign.distance >= kBlankDistance)
        continue;
      cuts.push_back(std::move(digit));
      cuts.push_back(std::move(sign));
    }
  }

  // A character of two parts side by side with a clear gap between them (a radical and the rest)
  // is cut into its parts as well as whole, and each part may read well as some character or
  // letter. The whole wins when it reads confidently and fits where pieces cannot: as wide as a
  // character, or as the double quote of two single ones; a double quote is narrower than a
  // character, and a cut as wide is two of them (“” read as ”). Its pieces lose weight by how
  // little of it each one covers.
  auto isWhole = [&](const Cut& cut) {
    if (cut.label.empty()) return false;
    const char32_t c = FirstCodePoint(cut.label);
    if (c == U'“' || c == U'”') return cut.candidate.width < kWholeWidth * charHeight;
    return IsHanzi(c) && cut.distance < kConfidentWhole && cut.candidate.width >= kWholeWidth * charHeight;
  };
  // Less sure, a whole still outweighs a piece as high as the whole read as a letter, a sign, a
  // character too narrow to be one or nothing, beside a piece read as a Chinese character or as
  // nothing: a radical reads as such, the rest as a character (估 is no i and 古, 妙 no 女 and 少),
  // and ink read as nothing is a character lost (溺 in a face whose 氵 and 弱 read as nothing);
  // letters and digits run together have no piece read as a Chinese character.
  auto isSureWhole = [&](const Cut& cut) {
    return !cut.label.empty() && IsHanzi(FirstCodePoint(cut.label)) && cut.distance < kReadWhole && cut.clear &&
           cut.candidate.width >= kWholeWidth * charHeight;
  };
  std::vector<double> piecePenalty(cuts.size(), 0.0);
  // A Chinese character in the middle of a word is letters and digits run together (l1 as 门).
  std::vector<ReadCut> read;
  read.reserve(cuts.size());
  for (const Cut& cut : cuts) read.push_back({cut.candidate.x, cut.candidate.width, cut.label, cut.joined, cut.distance});
  const std::vector<bool> inWord = HanziInWords(read, lineImage.rows);
  const std::vector<bool> runApart = LettersRunApart(read, lineImage.rows);
  // A digit run into a date's character or a colon into a number's digit, not one character.
  std::vector<bool> ofNumber = DigitsOfDates(read, lineImage.rows);
  const std::vector<bool> colonBeforeNumber = ColonsBeforeNumbers(read, lineImage.rows);
  for (std::size_t k = 0; k < ofNumber.size(); ++k)
    ofNumber[k] = ofNumber[k] || colonBeforeNumber[k] || (k < whole && amountRunTogether[k]);
  auto codeParted = [&](std::size_t k) { return k < partedInCode.size() && partedInCode[k]; };
  for (std::size_t k = 0; k < cuts.size(); ++k)
    if (inWord[k] || ofNumber[k] || codeParted(k)) piecePenalty[k] = kInWordHanziPenalty;
  for (std::size_t k = 0; k < whole; ++k)
    if (percentOutOfPlace[k]) piecePenalty[k] = std::max(piecePenalty[k], kInWordHanziPenalty);
  auto within = [](const SegmentCandidate& piece, const SegmentCandidate& whole) {
    return piece.width < whole.width && piece.x >= whole.x && piece.x + piece.width <= whole.x + whole.width;
  };
  // A piece loses weight by how little of the whole it covers.
  auto weighDown = [&](std::size_t k, const SegmentCandidate& whole) {
    const double uncovered = 1.0 - static_cast<double>(cuts[k].candidate.width) / whole.width;
    piecePenalty[k] = std::max(piecePenalty[k], kPiecePenalty * uncovered);
  };
  // A Chinese character that reads poorly whole (祁, 翰 in a face unlike the trained ones) has
  // radicals that read as letters or digits (i and 5, i and 2). Between Chinese characters, with
  // no letter or digit beside, pieces read so only less than surely that cover a cut as wide as a
  // character and read as one are its parts, and lose weight as a character's pieces do.
  // So are two digits of unlike widths a character read as nothing parts into (方 as 75, its halves
  // 9 and 15 or 12 and 16 columns wide), beside a Chinese character: a face's digits other than the
  // one are about as wide as each other.
  for (std::size_t w = 0; w < whole; ++w) {
    const Cut& wide = cuts[w];
    const SegmentCandidate& c = wide.candidate;
    const bool blank = wide.label.empty();
    if (!wide.read || c.width < kWholeWidth * charHeight || !(blank || IsHanzi(FirstCodePoint(wide.label)))) continue;
    const auto [letterBefore, letterAfter] = lettersBy(c, true);
    if (letterBefore || letterAfter || numberBeside(c.x, c.width)) continue;
    std::vector<std::size_t> pieces;
    int covered = 0;
    bool unsure = false;
    bool latin = true;
    int narrowest = c.width;
    int widest = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      if (k == w || cuts[k].joined || !within(cuts[k].candidate, c)) continue;
      pieces.push_back(k);
      covered += cuts[k].candidate.width;
      latin = latin && (blank ? isDigit(cuts[k]) && cuts[k].label != "１" : isLatin(cuts[k]));
      unsure = unsure || cuts[k].distance >= kUnsureHanziInWord;
      narrowest = std::min(narrowest, cuts[k].candidate.width);
      widest = std::max(widest, cuts[k].candidate.width);
    }
    if (pieces.size() < 2 || !latin || !unsure || covered < c.width * 3 / 4) continue;
    if (blank) {
      const auto hanziBy =
          wholesBy(c.x, c.width, wordGap, [](const ReadCut& other) { return IsHanzi(FirstCodePoint(other.label)); });
      const bool hanziBeside = hanziBy.first || hanziBy.second;
      const bool perCentAfter =
          wholesBy(c.x, c.width, wordGap, [](const ReadCut& other) { return other.label == "％"; }).second;
      if (pieces.size() != 2 || !hanziBeside || perCentAfter || 4 * narrowest > 3 * widest) continue;
    }
    for (const std::size_t k : pieces) weighDown(k, c);
  }
  // An n blurred thin at its arch parts into two strokes as high as a small letter, each read as
  // an upright stroke (in as i11), and an M or a W of a photograph into strokes and a V (M as lVI):
  // where every run of such a letter read confidently whole reads as its strokes (for an M or a
  // W, or as nothing), the runs lose weight as a character's pieces do.
  for (const Cut& whole : cuts) {
    const bool small = IsSmall(FirstCodePoint(whole.label));
    const bool wide = whole.label == "Ｍ" || whole.label == "Ｗ";
    if (!whole.joined || !(small || wide) || whole.distance >= kConfidentWhole) continue;
    const SegmentCandidate& letter = whole.candidate;
    auto inside = [&](const SegmentCandidate& piece) { return within(piece, letter); };
    auto stroke = [&](const Cut& cut) {
      if (small) return IsUprightStroke(cut.label) && IsSmallLetter(BoxOf(cut.candidate), charHeight);
      return IsUprightStroke(cut.label) || cut.label == "Ｖ" || cut.label == "ｖ" || cut.label.empty();
    };
    const bool strokes = std::all_of(cuts.begin(), cuts.end(), [&](const Cut& cut) {
      return cut.joined || !inside(cut.candidate) || stroke(cut);
    });
    if (!strokes) continue;
    for (std::size_t k = 0; k < cuts.size(); ++k)
      if (!cuts[k].joined && inside(cuts[k].candidate)) weighDown(k, letter);
  }
  // A quote mark's ink alone at one end of a whole, beside a piece read as another Chinese
  // character that covers the rest, is the mark run into the character beside it (“扇 read as 煽,
  // 狼” as 哀), no radical of the whole: the whole does not weigh the mark and the character down.
  const double markBottom = kTightMarkBottom * lineImage.rows;
  auto markRunInto = [&](const Cut& cut) {
    const SegmentCandidate& whole = cut.candidate;
    auto inside = [&](const SegmentCandidate& piece) { return within(piece, whole); };
    return std::any_of(cuts.begin(), cuts.end(), [&](const Cut& mark) {
      const SegmentCandidate& m = mark.candidate;
      if (mark.joined || !IsQuoteMark(mark.label) || !inside(m) || m.top + m.height > markBottom) return false;
      const bool left = m.x == whole.x;
      const bool right = m.x + m.width == whole.x + whole.width;
      return (left || right) && std::any_of(cuts.begin(), cuts.end(), [&](const Cut& rest) {
               const SegmentCandidate& r = rest.candidate;
               return inside(r) && IsHanzi(FirstCodePoint(rest.label)) && rest.label != cut.label &&
                      (left ? r.x >= m.x + m.width && r.x + r.width == whole.x + whole.width
                            : r.x == whole.x && r.x + r.width <= m.x);
             });
    });
  };
  for (std::size_t w = 0; w < cuts.size(); ++w) {
    const Cut& whole = cuts[w];
    const bool confident = isWhole(whole);
    // A character in the middle of a word outweighs nothing, nor do letters run apart.
    if ((!confident && !isSureWhole(whole)) || inWord[w] || runApart[w] || ofNumber[w] || codeParted(w))
      continue;
    if (whole.joined && IsHanzi(FirstCodePoint(whole.label)) && markRunInto(whole)) continue;
    auto inside = [&](const SegmentCandidate& piece) { return within(piece, whole.candidate); };
    // The rest beside a radical: a piece read as a Chinese character, or as nothing.
    const bool rest = std::any_of(cuts.begin(), cuts.end(), [&](const Cut& cut) {
      return inside(cut.candidate) && cut.read && (cut.label.empty() || IsHanzi(FirstCodePoint(cut.label)));
    });
    if (!confident && !rest) continue;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const SegmentCandidate& piece = cuts[k].candidate;
      if (!inside(piece)) continue;
      // A quote mark beside a piece that reads as the whole does, nearer, is no part of it: the
      // whole is the character with the mark run into it.
      if (IsQuoteMark(cuts[k].label) && std::any_of(cuts.begin(), cuts.end(), [&](const Cut& cut) {
            const SegmentCandidate& other = cut.candidate;
            const bool apart = other.x > piece.x + piece.width - 1 || other.x + other.width - 1 < piece.x;
            return inside(other) && apart && cut.label == whole.label && cut.distance < whole.distance;
          }))
        continue;
      const bool notHanzi = !IsHanzi(FirstCodePoint(cuts[k].label));
      const bool narrow = piece.width < kRadicalWidth * charHeight;
      // A radical drawn shorter than the rest (口 in 咕) is nearly as high, and reads poorly as
      // what it is taken for; a letter or a digit beside the character reads well.
      const bool tall = piece.height >= kTallPiece * whole.candidate.height ||
                        (piece.height >= kNearlyTallPiece * whole.candidate.height && cuts[k].distance >= kPoorPiece);
      if (confident || ((notHanzi || narrow) && tall)) weighDown(k, whole.candidate);
    }
  }

  for (std::size_t k = 0; k < cuts.size(); ++k) {
    Cut& cut = cuts[k];
    SegmentCandidate& candidate = cut.candidate;
    if (cut.read) {
      candidate.bestDistance = cut.label.empty() ? kBlankDistance : cut.distance;
      std::string text = cut.label.empty() ? std::string(" ") : cut.label;
      // An r touching the v after it reads as a w (service, Orvane): a sans face's w begins with a
      // slant, the r with its upright stem.
      if (text == "ｗ" && StemAtLeft(lineImage(BoxOf(candidate)))) text = "ｒｖ";
      // Several runs of ink a character wide read as nothing are characters lost, not paper: no
      // cheaper than a poor reading, or two such blanks would step over a hard character and a
      // mark beside it.
      const bool wideBlank = cut.label.empty() && cut.joined && candidate.width >= kWholeWidth * charHeight;
      // No Chinese character is narrower than half its height: such a reading is of a piece.
      const bool narrowHanzi = IsHanzi(FirstCodePoint(cut.label)) && candidate.width < kRadicalWidth * charHeight;
      const double penalty =
          std::max({piecePenalty[k], wideBlank ? kWideBlankPenalty : 0.0, narrowHanzi ? kNarrowHanziPenalty : 0.0});
      candidate.alternatives.Append({text, std::max(0.0, 1.0 - candidate.bestDistance - penalty), -1});
    }
    candidates.Append(std::move(candidate));
  }
  return candidates;
}

bool CDocOCR::StemAtLeft(const cv::Mat& ink) {
  if (ink.empty()) return false;
  const cv::Mat first = ink.colRange(0, std::max(1, ink.cols / 16));
  int rows = 0;
  for (int r = 0; r < first.rows; ++r)
    if (cv::countNonZero(first.row(r)) > 0) ++rows;
  return rows >= kLeastStemRows * ink.rows;
}

cv::Mat CDocOCR::CombineCandidateImage(const cv::Mat& lineCut, const cv::Mat& greyCut) {
  if (lineCut.empty() || greyCut.empty()) return {};
  cv::Mat dilated;
  cv::dilate(ToGrey(lineCut), dilated, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}), {-1, -1}, 1,
             cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat image;
  cv::bitwise_and(dilated, ToGrey(greyCut), image);
  return image;
}

bool CDocOCR::RecognizeCandidate(const cv::Mat& image, int n, std::string* labels, std::vector<double>* distances) {
  if (image.empty() || !handle_ || n < 1) return false;
  const cv::Mat contiguous = image.clone();
  std::vector<char> codes(2 * static_cast<std::size_t>(n) + 1, 0);
  std::vector<double> found(n, 0.0);
  if (!handle_->Recognize(contiguous.ptr<std::uint8_t>(), contiguous.cols, contiguous.rows, codes.data(), n,
                          found.data()))
    return false;
  const std::size_t classes = std::strlen(codes.data()) / kLabelBytes;
  if (classes == 0) return false;
  labels->assign(codes.data(), classes * kLabelBytes);
  found.resize(classes);
  *distances = std::move(found);
  return true;
}

}  // namespace orvane::ocr
