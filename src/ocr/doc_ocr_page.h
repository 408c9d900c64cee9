// What the files of page recognition share: the character classes of a decoded label, the
// progress of a page's preparation, and a few measures of ink. Private to src/ocr.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/doc_ocr.h"

namespace orvane::ocr::page {

// The first code point of a UTF-8 label.
inline char32_t FirstCodePoint(const std::string& label) {
  if (label.empty()) return 0;
  const auto b = static_cast<unsigned char>(label[0]);
  const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra && k < static_cast<int>(label.size()); ++k) c = (c << 6) | (label[k] & 0x3F);
  return c;
}

inline bool IsHanzi(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
inline bool IsDigit(char32_t c) { return c >= U'０' && c <= U'９'; }
inline bool IsCapital(char32_t c) { return c >= U'Ａ' && c <= U'Ｚ'; }
inline bool IsSmall(char32_t c) { return c >= U'ａ' && c <= U'ｚ'; }
inline bool IsLetter(char32_t c) { return IsCapital(c) || IsSmall(c); }
inline bool IsLatin(char32_t c) { return IsDigit(c) || IsLetter(c); }
inline bool IsLatin(const std::string& label) { return IsLatin(FirstCodePoint(label)); }

// The upright stroke that l, I and 1 share in many faces.
inline bool IsUprightStroke(const std::string& label) { return label == "ｌ" || label == "Ｉ" || label == "１"; }

inline bool IsQuoteMark(const std::string& label) { return label == "‘" || label == "’" || label == "“" || label == "”"; }

inline bool IsDigitLabel(const std::string& t) { return IsDigit(FirstCodePoint(t)); }
inline bool IsCapitalLabel(const std::string& t) { return IsCapital(FirstCodePoint(t)); }
// A capital no digit has the shape of: I and O may be a one and a zero.
inline bool IsCapitalOfItsOwn(const std::string& t) { return IsCapitalLabel(t) && t != "Ｉ" && t != "Ｏ"; }
inline bool IsSmallLabel(const std::string& t) { return IsSmall(FirstCodePoint(t)); }

// A full-width point or comma: the marks that stand inside numbers.
inline bool IsPointOrComma(const std::string& label) { return label == "．" || label == "，"; }

using Run = ColumnRun;

// Characters closer than this many columns of a line of `lineHeight` rows belong to one word.
inline int WordGap(int lineHeight) { return static_cast<int>(CDocOCR::kWordGap * lineHeight); }

// Whether the columns [otherX, otherX + otherWidth) end at most `gap` columns before [x, x + width)
// begins, and whether they begin at most `gap` columns after it ends.
inline std::pair<bool, bool> Beside(int x, int width, int otherX, int otherWidth, int gap) {
  const int before = x - (otherX + otherWidth);
  const int after = otherX - (x + width);
  return {before >= 0 && before <= gap, after >= 0 && after <= gap};
}

// Whether a letter or digit read alone stands within a word's gap before the columns [x, x + width)
// of a line of `lineHeight` rows, and after them: also beyond a point, a comma, a hyphen or a
// slash read alone within that gap (77 of 3-77.1, XN of XN-7746). An upright stroke's gaps count
// from the width it stands in, and so do the columns' own, by `leftSlack` and `rightSlack`. The
// cuts `leftOut` marks (when given) do not count as letters.
std::pair<bool, bool> WordBeside(const std::vector<ReadCut>& cuts, int x, int width, int lineHeight, int leftSlack,
                                 int rightSlack, const std::vector<bool>* leftOut);

inline cv::Rect BoxOf(const SegmentCandidate& candidate) {
  return {candidate.x, candidate.top, candidate.width, candidate.height};
}

// How far the page's preparation has come at the end of each of its steps, as a share of the
// run; the lines share the rest.
constexpr double kNormalized = 0.01;
constexpr double kStraightened = 0.015;
constexpr double kBinarizedCoarse = 0.025;
constexpr double kBinarized = 0.04;
constexpr double kPrepared = 0.05;

// Whether `progress`, when there is one, lets the step go on.
inline bool GoOn(PageProgress* progress, double fraction) { return !progress || progress->Continue(fraction); }
inline bool GoOn(PageProgress* progress) { return !progress || progress->Continue(); }

// The runs of non-zero counts, as their first and last index.
std::vector<Run> FindRuns(const std::vector<int>& counts);

// The height of the characters among the heights of a line's or a page's blobs. The strokes, dots
// and specks far outnumber the characters (a Song face at 300 DPI breaks into ten pieces a
// character), so it is taken among the blobs of at least half the height of the tallest, past the
// fiftieth of all that rules and pictures may be, an eighth down from the tallest of those: the
// dots and short strokes must not set it (a cut could never hold a whole character), nor the few
// characters run together.
int CharacterHeight(std::vector<int> heights);

cv::Mat ToGrey(const cv::Mat& picture);

// An upright stroke (l, I, 1) is far narrower than the digits' common width of half a line and
// stands in its middle: the columns on either side of it that belong to it.
int StrokeSlack(int width, int lineHeight);

// Whether a box of a line stands where a small letter does, as high as one.
bool IsSmallLetter(const cv::Rect& box, double charHeight);

// Whether an upright stroke of a line (its ink non-zero) has a one's flag at its top: ink reaching
// further out to the left of the stem than to its right, by a twelfth of the stroke's height and
// two columns at least. Bare where it reaches no further left than right.
StrokeTop TopOfStroke(const cv::Mat& lineImage, const DecodedCharacter& stroke);

// Whether a row of the middle third of a character's cut in `lineImage` (ink 255) is inked across
// most of the cut's width below an eye, as an e's bar is; a c's arc is whole above its opening.
bool CrossedInTheMiddle(const cv::Mat& lineImage, const DecodedCharacter& character);

}  // namespace orvane::ocr::page
