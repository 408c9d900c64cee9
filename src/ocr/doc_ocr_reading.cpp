// The rules that read a line: where a mark or a letter may stand in it, and what its decoded
// characters are among their neighbours (digits in numbers, strokes in words, quotes in pairs).
#include "ocr/doc_ocr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "ocr/doc_ocr_page.h"

namespace orvane::ocr {

using namespace page;

namespace {

// Where the marks that only their size and place tell apart sit, in the line's height, and how big
// they may be, in its character height.
enum class Place { kAny, kTop, kLower, kBelowDots, kBottom, kMiddle, kCentre, kSmallLetter, kCapital };
struct PlaceRule {
  const char* label;
  Place place;
  double minHeight;  // of the character height; 0: any
  double maxHeight;  // of the character height; 0: any
  double minWidth;   // of the character height; 0: any
  double maxWidth;   // of the character height; 0: any
  // The marks of the same shape, tried in this order when this one does not fit.
  const char* twin;
  const char* otherTwin;
  double minAspect;  // width over height; 0: any
  double maxAspect;  // width over height; 0: any
};
// 一, — and － differ only in length: the dash is a whole em, wider than the characters are high,
// the hyphen a third of one. A small letter is under 0.62 of the line's character height when that
// is set by Chinese characters (capitals reach about 0.72 of it); beside capitals and digits, whose
// height it then is, a small letter reaches 0.7 of it but starts more than 0.28 of it below the
// line's top.
constexpr double kSmallLetterHeight = 0.62;
constexpr double kSmallLetterTop = 0.28;
constexpr double kLatinSmallLetterHeight = 0.8;
// The ideographic full stop is a third of an em across; a small o is half an em high, and so are
// the other small letters without ascender or descender. Capitals, digits and the small letters
// that reach above or below them are at least 0.55 of the character height.
constexpr double kLeastSmallLetterHeight = 0.4;
constexpr double kLeastTallLetterHeight = 0.55;
constexpr double kLeastFourWidth = 0.36;
constexpr double kLeastCornerHeight = 0.4;

// Quotes sit in the top third of a line; commas and full stops at its bottom, or in its middle as
// faces for Taiwan and Hong Kong set them.
constexpr double kMarkTop = 0.4;
// A middle dot sits half way up a Chinese character; a full stop after a Latin word, on the
// baseline, lower than 0.62 of a line of letters even without descenders.
constexpr double kDotLow = 0.3;
constexpr double kDotHigh = 0.62;

constexpr PlaceRule kPlaceRules[] = {
    {"，", Place::kLower, 0, 0.6, 0, 0, "’", nullptr, 0, 0},
    {"’", Place::kTop, 0, 0.6, 0, 0, "，", nullptr, 0, 0},
    // A full stop or an enumeration comma set in the middle of its em, in a line that reaches
    // lower than its characters (a comma, a descender), may stand as high as a middle dot: no
    // mark of the top reads as either.
    {"、", Place::kBelowDots, 0, 0.6, 0, 0, nullptr, nullptr, 0, 0},
    {"‘", Place::kTop, 0, 0.6, 0, 0, nullptr, nullptr, 0, 0},
    {"“", Place::kTop, 0, 0.6, 0, 0, nullptr, nullptr, 0, 0},
    {"”", Place::kTop, 0, 0.6, 0, 0, nullptr, nullptr, 0, 0},
    {"。", Place::kBelowDots, 0, 0.6, 0, 0, nullptr, nullptr, 0, 0},
    // Exclamation and question marks stand as high as the letters: a comma or a stroke is lower.
    {"！", Place::kAny, kLeastTallLetterHeight, 0, 0, 0, nullptr, nullptr, 0, 0},
    {"？", Place::kAny, kLeastTallLetterHeight, 0, 0, 0, nullptr, nullptr, 0, 0},
    {"．", Place::kBottom, 0, 0.4, 0, 0, "·", nullptr, 0, 0},
    {"·", Place::kCentre, 0, 0.4, 0, 0, "．", nullptr, 0, 0},
    {"一", Place::kMiddle, 0, 0.4, CDocOCR::kHyphenWidth, 1.15, "—", "－", 0, 0},
    {"—", Place::kMiddle, 0, 0.4, 1.15, 0, "一", nullptr, 0, 0},
    {"－", Place::kMiddle, 0, 0.4, 0, CDocOCR::kHyphenWidth, "一", nullptr, 0, 0},
    {"ｃ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｃ", nullptr, 0, 0},
    {"Ｃ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｃ", nullptr, 0, 0},
    {"ｏ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｏ", "。", 0, 0},
    {"Ｏ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｏ", "。", 0, 0},
    {"ｓ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｓ", nullptr, 0, 0},
    {"Ｓ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｓ", nullptr, 0, 0},
    {"ｖ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｖ", nullptr, 0, 0},
    {"Ｖ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｖ", nullptr, 0, 0},
    {"ｗ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｗ", nullptr, 0, 0},
    {"Ｗ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｗ", nullptr, 0, 0},
    {"ｘ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｘ", nullptr, 0, 0},
    {"Ｘ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｘ", nullptr, 0, 0},
    {"ｚ", Place::kSmallLetter, kLeastSmallLetterHeight, 0, 0, 0, "Ｚ", nullptr, 0, 0},
    {"Ｚ", Place::kCapital, kLeastTallLetterHeight, 0, 0, 0, "ｚ", nullptr, 0, 0},
    // A corner bracket reaches half way down its em (and a J of a sans face as far as the capitals):
    // a speck, or the straight comma of a Latin face, is far smaller.
    {"」", Place::kAny, kLeastCornerHeight, 0, 0, 0, "，", nullptr, 0, 0},
    {"「", Place::kAny, kLeastCornerHeight, 0, 0, 0, nullptr, nullptr, 0, 0},
    // A four is about half an em wide, a one's stroke and flag a quarter: a one of a face unlike
    // the trained ones may read as a four, never as wide.
    {"４", Place::kAny, kLeastTallLetterHeight, 0, kLeastFourWidth, 0, "１", nullptr, 0, 0},
    {"１", Place::kAny, kLeastTallLetterHeight, 0, 0, 0, nullptr, nullptr, 0, 0},
    // The sun is taller than wide, the word "to say" wider than tall.
    {"日", Place::kAny, 0, 0, 0, 0, "曰", nullptr, 0, 1.0},
    {"曰", Place::kAny, 0, 0, 0, 0, "日", nullptr, 1.0, 0},
};

// Letters and digits without a rule of their own: only their least height. Small letters without
// ascender or descender may be as low as a small o; the rest reach a capital's height.
bool LetterFits(char32_t c, const cv::Rect& box, int charHeight) {
  constexpr std::u32string_view kShortLetters = U"ａｃｅｍｎｏｒｓｕｖｗｘｚ";
  if (!IsLatin(c)) return true;
  const double least = kShortLetters.find(c) != std::u32string_view::npos ? kLeastSmallLetterHeight : kLeastTallLetterHeight;
  return box.height >= least * charHeight;
}

const PlaceRule* RuleOf(const std::string& label) {
  for (const PlaceRule& rule : kPlaceRules)
    if (label == rule.label) return &rule;
  return nullptr;
}

// Where the middle of a box stands in its line, as a share of the line's height from its top.
double CentreIn(const cv::Rect& box, int lineHeight) { return (box.y + box.height / 2.0) / std::max(1, lineHeight); }

bool Fits(const PlaceRule& rule, const cv::Rect& box, int lineHeight, int charHeight) {
  const double centre = CentreIn(box, lineHeight);
  const double height = static_cast<double>(std::max(1, charHeight));
  const double aspect = static_cast<double>(box.width) / std::max(1, box.height);
  if (rule.minHeight > 0 && box.height < rule.minHeight * height) return false;
  if (rule.maxHeight > 0 && box.height >= rule.maxHeight * height) return false;
  if (rule.minWidth > 0 && box.width < rule.minWidth * height) return false;
  if (rule.maxWidth > 0 && box.width >= rule.maxWidth * height) return false;
  if (rule.minAspect > 0 && aspect <= rule.minAspect) return false;
  if (rule.maxAspect > 0 && aspect >= rule.maxAspect) return false;
  switch (rule.place) {
    case Place::kAny:
      return true;
    case Place::kSmallLetter:
      return IsSmallLetter(box, height);
    case Place::kCapital:
      return !IsSmallLetter(box, height);
    case Place::kTop:
      return centre < kMarkTop;
    case Place::kLower:
      return centre > kMarkTop;
    case Place::kBelowDots:
      return centre > kDotLow;
    case Place::kBottom:
      return centre > 0.5;
    case Place::kMiddle:
      return centre > 0.25 && centre < 0.75;
    case Place::kCentre:
      return centre > kDotLow && centre < kDotHigh;
  }
  return false;
}

bool FitsPlace(const std::string& label, const cv::Rect& box, int lineHeight, int charHeight) {
  const PlaceRule* rule = RuleOf(label);
  return rule ? Fits(*rule, box, lineHeight, charHeight) : LetterFits(FirstCodePoint(label), box, charHeight);
}

// The Latin words of a decoded line, as [first, end) ranges: runs of letters, digits and the signs
// that stand inside numbers and codes, no further apart than a space, an upright stroke's gaps
// counted from the width it stands in.
std::vector<std::pair<std::size_t, std::size_t>> LatinWords(const std::vector<DecodedCharacter>& characters,
                                                            int lineHeight) {
  auto inWord = [](const std::string& t) {
    return IsDigitLabel(t) || IsCapitalLabel(t) || IsSmallLabel(t) || t == "．" || t == "·" || t == "－" || t == "／";
  };
  auto slack = [&](const DecodedCharacter& c) {
    return IsUprightStroke(c.text) || c.text == "ｉ" ? StrokeSlack(c.width, lineHeight) : 0;
  };
  const int maxGap = WordGap(lineHeight);
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t first = 0; first < characters.size();) {
    if (!inWord(characters[first].text)) {
      ++first;
      continue;
    }
    std::size_t end = first + 1;
    while (end < characters.size() && inWord(characters[end].text) &&
           characters[end].x - slack(characters[end]) -
                   (characters[end - 1].x + characters[end - 1].width + slack(characters[end - 1])) <=
               maxGap)
      ++end;
    words.emplace_back(first, end);
    first = end;
  }
  return words;
}

// The letters and the dot of a digit's and a decimal point's shape.
constexpr std::pair<const char*, const char*> kAsDigits[] = {
    {"ｌ", "１"}, {"Ｉ", "１"}, {"ｉ", "１"}, {"Ｏ", "０"}, {"ｏ", "０"}, {"ｑ", "９"}, {"ｇ", "９"}, {"·", "．"}};

// The middle of `values`; 0 when there are none.
int Median(std::vector<int> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The median height of the characters of a line whose first code point `among` holds.
int MedianHeight(const std::vector<DecodedCharacter>& characters, bool (*among)(char32_t)) {
  std::vector<int> heights;
  for (const DecodedCharacter& c : characters)
    if (among(FirstCodePoint(c.text))) heights.push_back(c.height);
  return Median(std::move(heights));
}

// The median width of the digits in characters [first, end), leaving out `except`, the digits
// whose width is in question, and the character `apart`; 0 with fewer than `least`.
int CommonDigitWidth(const std::vector<DecodedCharacter>& characters, std::size_t first, std::size_t end,
                     std::u32string_view except, std::size_t least = 2,
                     std::size_t apart = std::numeric_limits<std::size_t>::max()) {
  std::vector<int> widths;
  for (std::size_t i = first; i < end; ++i) {
    const char32_t c = FirstCodePoint(characters[i].text);
    if (i != apart && IsDigit(c) && except.find(c) == std::u32string_view::npos) widths.push_back(characters[i].width);
  }
  return widths.size() < least ? 0 : Median(std::move(widths));
}

// Whether `whole` joins runs whose first, read alone, `first` accepts and whose last `last` does.
template <typename First, typename Last>
bool EndsReadAs(const std::vector<ReadCut>& cuts, const ReadCut& whole, First first, Last last) {
  bool begins = false;
  bool ends = false;
  for (const ReadCut& cut : cuts) {
    if (cut.joined || cut.width >= whole.width) continue;
    begins = begins || (cut.x == whole.x && first(cut));
    ends = ends || (cut.x + cut.width == whole.x + whole.width && last(cut));
  }
  return begins && ends;
}

// A digit read alone, or a stroke that may be a one.
// A stroke read as a capital I whose serifs reach out to both sides, unevenly: a serif I blurred
// (7I05), which a number's place does not make a one. A one blurred so is read as a one, not an I.
bool SerifI(const DecodedCharacter& stroke) {
  return stroke.text == "Ｉ" && stroke.strokeTop == StrokeTop::kUneven;
}

bool DigitOrStroke(const ReadCut& cut) {
  return !cut.joined && (IsDigitLabel(cut.label) || IsUprightStroke(cut.label));
}

}  // namespace

namespace page {

int StrokeSlack(int width, int lineHeight) {
  return std::max(0, static_cast<int>(CDocOCR::kDigitWidth * lineHeight) - width) / 2;
}

std::pair<bool, bool> WordBeside(const std::vector<ReadCut>& cuts, int x, int width, int lineHeight, int leftSlack,
                                 int rightSlack, const std::vector<bool>* leftOut) {
  const int wordGap = WordGap(lineHeight);
  auto slack = [&](const ReadCut& cut) { return IsUprightStroke(cut.label) ? StrokeSlack(cut.width, lineHeight) : 0; };
  auto letter = [&](std::size_t k) { return !cuts[k].joined && IsLatin(cuts[k].label) && !(leftOut && (*leftOut)[k]); };
  auto sign = [&](const ReadCut& cut) {
    const bool bar = (cut.label == "一" && cut.width < CDocOCR::kHyphenWidth * lineHeight) || cut.label == "－";
    return !cut.joined && (IsPointOrComma(cut.label) || cut.label == "／" || bar);
  };
  // Letters within the gap of [from, from + span), before and after it.
  auto lettersBeside = [&](int from, int span, int before, int after) {
    std::pair<bool, bool> by{false, false};
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      if (!letter(k)) continue;
      by.first = by.first || Beside(from, span, cuts[k].x, cuts[k].width, wordGap + slack(cuts[k]) + before).first;
      by.second = by.second || Beside(from, span, cuts[k].x, cuts[k].width, wordGap + slack(cuts[k]) + after).second;
    }
    return by;
  };
  std::pair<bool, bool> by = lettersBeside(x, width, leftSlack, rightSlack);
  for (const ReadCut& cut : cuts) {
    if (!sign(cut)) continue;
    const auto [before, after] = Beside(x, width, cut.x, cut.width, wordGap);
    if (before && !by.first) by.first = lettersBeside(cut.x, cut.width, 0, 0).first;
    if (after && !by.second) by.second = lettersBeside(cut.x, cut.width, 0, 0).second;
  }
  return by;
}

bool IsSmallLetter(const cv::Rect& box, double charHeight) {
  return box.height < kSmallLetterHeight * charHeight ||
         (box.y > kSmallLetterTop * charHeight && box.height < kLatinSmallLetterHeight * charHeight);
}

namespace {

// A decoded character's cut, within the line.
cv::Rect BoxIn(const cv::Mat& lineImage, const DecodedCharacter& character) {
  return cv::Rect(character.x, character.top, character.width, character.height) &
         cv::Rect(0, 0, lineImage.cols, lineImage.rows);
}

}  // namespace

StrokeTop TopOfStroke(const cv::Mat& lineImage, const DecodedCharacter& stroke) {
  const cv::Rect box = BoxIn(lineImage, stroke);
  if (box.height < 8 || box.width < 1) return StrokeTop::kUnseen;  // too few rows to tell a flag
  const cv::Mat ink = lineImage(box);
  // The outermost inked columns of rows [first, end), or none.
  auto reach = [&](int first, int end) -> std::optional<std::pair<int, int>> {
    int left = ink.cols;
    int right = -1;
    for (int row = first; row < end; ++row) {
      const uchar* pixels = ink.ptr<uchar>(row);
      for (int x = 0; x < ink.cols; ++x)
        if (pixels[x]) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    }
    if (right < 0) return std::nullopt;
    return std::pair{left, right};
  };
  // The stem in the middle fifth; the flag or the serifs in the top quarter.
  const auto stem = reach(ink.rows * 2 / 5, ink.rows * 3 / 5);
  const auto top = reach(0, std::max(1, ink.rows / 4));
  if (!stem || !top) return StrokeTop::kUnseen;
  const int outLeft = stem->first - top->first;
  const int outRight = top->second - stem->second;
  if (outLeft - outRight <= 0) return StrokeTop::kBare;
  const int flag = std::max(CDocOCR::kLeastFlagColumns, static_cast<int>(std::lround(CDocOCR::kLeastFlag * ink.rows)));
  if (outLeft - outRight >= flag) return StrokeTop::kFlag;
  // Serifs out to both sides, one a column longer than the other where the stem's edge falls
  // between columns.
  if (outRight >= CDocOCR::kLeastFlagColumns) return StrokeTop::kBare;
  return outRight > 0 ? StrokeTop::kUneven : StrokeTop::kUnseen;
}

bool CrossedInTheMiddle(const cv::Mat& lineImage, const DecodedCharacter& character) {
  const cv::Rect box = BoxIn(lineImage, character);
  if (box.width < 2 || box.height < 4) return false;
  const cv::Mat ink = lineImage(box);
  // A row whose ink lies in two runs or more: the sides of an eye.
  auto parted = [&](int row) {
    int runs = 0;
    for (int column = 0; column < ink.cols; ++column)
      if (ink.at<std::uint8_t>(row, column) && (column == 0 || !ink.at<std::uint8_t>(row, column - 1))) ++runs;
    return runs >= 2;
  };
  bool eye = false;
  for (int row = 0; row <= ink.rows * 13 / 20; ++row) {
    if (row >= ink.rows * 3 / 10 && eye && cv::countNonZero(ink.row(row)) >= CDocOCR::kLeastBarShare * ink.cols)
      return true;
    eye = eye || parted(row);
  }
  return false;
}

}  // namespace page

bool CDocOCR::RecognizeLine(const cv::Mat& lineImage, const cv::Mat& invertedGrey, std::string* text,
                            PageProgress* progress, std::vector<DecodedCharacter>* decoded) {
  if (lineImage.empty() || !handle_) return false;
  RecordList<SegmentCandidate> candidates = SegmentLine(lineImage, invertedGrey, progress);
  if (candidates.Empty() || (progress && progress->Stopped())) return false;
  RecordList<std::string> readings;
  std::vector<DecodedCharacter> best;
  ocr::DecodeLattice(candidates, &readings, &best);
  for (DecodedCharacter& character : best) {
    if (IsUprightStroke(character.text)) character.strokeTop = page::TopOfStroke(lineImage, character);
    // An e blurred at its eye reads as a c: the c is open where the e's bar crosses it.
    if (character.text == "ｃ" && page::CrossedInTheMiddle(lineImage, character)) character.text = "ｅ";
    if (character.text == "４") character.crossed = page::CrossedInTheMiddle(lineImage, character);
  }
  if (decoded) *decoded = best;
  *text = ReadDecodedLine(best, lineImage.rows);
  return true;
}

std::string CDocOCR::ReadDecodedLine(std::vector<DecodedCharacter>& characters, int lineHeight, int pageDigitWidth,
                                     int pageZeroWidth) {
  ReadHyphens(characters, lineHeight);
  ReadNumbersAsDigits(characters, lineHeight, pageDigitWidth, pageZeroWidth);
  ReadStrokesByWord(characters, lineHeight);
  ReadFullStops(characters, lineHeight);
  ReadDecimalPoints(characters, lineHeight);
  ReadCornersInWords(characters, lineHeight);
  MatchQuotes(characters);
  MatchBrackets(characters);
  std::string text;
  for (const DecodedCharacter& character : characters) text += character.text;
  return text;
}

namespace {

// The common width of the page's characters that `measured` takes, as high as `line`'s capitals and
// digits; 0 with fewer than kLeastPageDigits of them.
template <typename Measured>
int PageWidthAtLineHeight(const std::vector<std::vector<DecodedCharacter>>& page,
                          const std::vector<DecodedCharacter>& line, Measured measured) {
  const int height = MedianHeight(line, [](char32_t c) { return IsDigit(c) || (IsCapital(c) && c != U'Ｊ' && c != U'Ｑ'); });
  if (height == 0) return 0;
  std::vector<int> widths;
  for (const std::vector<DecodedCharacter>& other : page)
    for (const DecodedCharacter& c : other)
      if (measured(FirstCodePoint(c.text)) && std::abs(c.height - height) <= CDocOCR::kPageDigitHeightSlack * height)
        widths.push_back(c.width);
  return widths.size() < CDocOCR::kLeastPageDigits ? 0 : Median(std::move(widths));
}

}  // namespace

int CDocOCR::PageDigitWidth(const std::vector<std::vector<DecodedCharacter>>& page,
                            const std::vector<DecodedCharacter>& line) {
  if (CommonDigitWidth(line, 0, line.size(), U"１４") > 0) return 0;  // measured by its own
  return PageWidthAtLineHeight(page, line, [](char32_t c) { return IsDigit(c) && c != U'１' && c != U'４'; });
}

int CDocOCR::PageZeroWidth(const std::vector<std::vector<DecodedCharacter>>& page,
                           const std::vector<DecodedCharacter>& line) {
  return PageWidthAtLineHeight(page, line, [](char32_t c) { return c == U'０'; });
}

namespace {

// Whether `characters[i]` stands in a code: capitals, digits, hyphens and slashes side by side, no
// further apart than `maxGap`, with a capital of its own among them.
bool InCodeOfCapitals(const std::vector<DecodedCharacter>& characters, std::size_t i, int maxGap) {
  auto ofCode = [](const std::string& t) { return IsDigitLabel(t) || IsCapitalLabel(t) || t == "－" || t == "／"; };
  auto near = [&](std::size_t a) { return characters[a + 1].x - (characters[a].x + characters[a].width) <= maxGap; };
  std::size_t first = i;
  std::size_t last = i;
  while (first > 0 && near(first - 1) && ofCode(characters[first - 1].text)) --first;
  while (last + 1 < characters.size() && near(last) && ofCode(characters[last + 1].text)) ++last;
  return std::any_of(characters.begin() + static_cast<std::ptrdiff_t>(first),
                     characters.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                     [](const DecodedCharacter& c) { return IsCapitalOfItsOwn(c.text); });
}

}  // namespace

void CDocOCR::ReadNumbersAsDigits(std::vector<DecodedCharacter>& characters, int lineHeight, int pageDigitWidth,
                                  int pageZeroWidth) {
  auto ofDate = [](const std::string& t) { return t == "年" || t == "月" || t == "日" || t == "号"; };
  // Zeros side by side in a number (6OO14) do not make each other letters.
  auto isLetter = [](const std::string& t) { return IsLetter(FirstCodePoint(t)) && t != "Ｏ" && t != "ｏ"; };
  auto isHanzi = [](const std::string& t) { return IsHanzi(FirstCodePoint(t)); };
  const int maxGap = WordGap(lineHeight);
  // Two ones whose serifs run together read as an n or a u (11% as n%, 0.11 as 0.u): the pair
  // is as high as the digits, a small letter far lower. Beside a digit, a point, a comma or a per
  // cent sign, or between the characters of a date, it is the two ones.
  // A per cent sign is as high as the digits, where the line has none to measure by (11% in a
  // sentence).
  // A line without digits measures the pair against its Chinese characters (11月 in a sentence).
  int digitHeight = MedianHeight(characters, IsDigit);
  if (digitHeight == 0) digitHeight = MedianHeight(characters, [](char32_t c) { return c == U'％'; });
  const int hanziHeight = digitHeight > 0 ? 0 : MedianHeight(characters, IsHanzi);
  if (digitHeight > 0 || hanziHeight > 0) {
    auto ofNumber = [](const std::string& t) { return IsDigitLabel(t) || IsPointOrComma(t) || t == "％"; };
    const double least = digitHeight > 0 ? kLeastOnesHeight * digitHeight : kLeastOnesHanziHeight * hanziHeight;
    for (std::size_t i = 0; i < characters.size(); ++i) {
      const DecodedCharacter& pair = characters[i];
      if ((pair.text != "ｎ" && pair.text != "ｕ") || pair.height < least) continue;
      const bool first = i == 0;
      const bool last = i + 1 == characters.size();
      const bool before = !first && pair.x - (characters[i - 1].x + characters[i - 1].width) <= maxGap &&
                          ofNumber(characters[i - 1].text);
      const bool after =
          !last && characters[i + 1].x - (pair.x + pair.width) <= maxGap && ofNumber(characters[i + 1].text);
      const bool ofDate = !first && !last && (characters[i - 1].text == "年" || characters[i - 1].text == "月") &&
                          (characters[i + 1].text == "月" || characters[i + 1].text == "日");
      // ... or a month's or a day's right before its 月 or 日, after no Latin word.
      const bool beforeMonth = !last && (characters[i + 1].text == "月" || characters[i + 1].text == "日") &&
                               characters[i + 1].x - (pair.x + pair.width) <= maxGap &&
                               (first || !IsLatin(characters[i - 1].text));
      if (!before && !after && !ofDate && !beforeMonth) continue;
      DecodedCharacter one = pair;
      one.text = "１";
      one.width = pair.width / 2;
      DecodedCharacter other = one;
      other.x = pair.x + pair.width - other.width;
      characters[i] = one;
      characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(i) + 1, other);
      ++i;
    }
  }
  const std::vector<DecodedCharacter> read = characters;
  // A code with capitals of its own (D0I68) may hold an I; a number has none.
  std::vector<bool> amongCapitals(read.size(), false);
  std::vector<bool> amongCapitalsAlone(read.size(), false);  // ... and no small letter but l
  for (const auto& [first, end] : LatinWords(read, lineHeight)) {
    const bool capitals = std::any_of(read.begin() + first, read.begin() + end, [](const DecodedCharacter& c) {
      return IsCapitalOfItsOwn(c.text);
    });
    const bool small = std::any_of(read.begin() + first, read.begin() + end,
                                   [](const DecodedCharacter& c) { return IsSmallLabel(c.text) && c.text != "ｌ"; });
    std::fill(amongCapitals.begin() + first, amongCapitals.begin() + end, capitals);
    std::fill(amongCapitalsAlone.begin() + first, amongCapitalsAlone.begin() + end, capitals && !small);
  }
  for (std::size_t i = 0; i < read.size(); ++i) {
    const auto found = std::find_if(std::begin(kAsDigits), std::end(kAsDigits),
                                    [&](const auto& pair) { return read[i].text == pair.first; });
    // Nor is a stroke read as an l with serifs out to both sides in a code of capitals (33I254QC9
    // photographed); beside a word's small letters it is the number's (Total 31.00).
    const bool serifL = read[i].text == "ｌ" && read[i].strokeTop == StrokeTop::kUneven && amongCapitalsAlone[i];
    if (found == std::end(kAsDigits) || (read[i].text == "Ｉ" && amongCapitals[i]) || serifL || SerifI(read[i]))
      continue;
    // A code of capitals holds no small letter: a bare stroke read as an l there is its I (ref
    // TQ-2196I). One reaching out to the left at its top at all may be a one whose flag blurred.
    if (read[i].text == "ｌ" && read[i].strokeTop == StrokeTop::kBare && InCodeOfCapitals(read, i, maxGap)) {
      characters[i].text = "Ｉ";
      continue;
    }
    // The neighbours in the same word: no wider gap than a space's. A one is far narrower than the
    // digits' common width and stands in the middle of it: its gaps count from that width.
    const std::string digit = found->second;
    const int slack = digit == "１" ? StrokeSlack(read[i].width, lineHeight) : 0;
    const int left = read[i].x - slack;
    const int right = read[i].x + read[i].width + slack;
    const DecodedCharacter* previous = i > 0 ? &read[i - 1] : nullptr;
    const DecodedCharacter* next = i + 1 < read.size() ? &read[i + 1] : nullptr;
    const DecodedCharacter* before = previous && left - (previous->x + previous->width) <= maxGap ? previous : nullptr;
    const DecodedCharacter* after = next && next->x - right <= maxGap ? next : nullptr;
    // One or two upright strokes between two Chinese characters of a date are its ones (年1月, 年11月),
    // however far the characters' own margins set them apart (日 is narrow on its em); elsewhere a
    // lone one is more often a character's radical parted from the rest (拾 as l and 合).
    std::size_t first = i;
    std::size_t last = i;
    while (first > 0 && IsUprightStroke(read[first - 1].text)) --first;
    while (last + 1 < read.size() && IsUprightStroke(read[last + 1].text)) ++last;
    const DecodedCharacter* opening = first > 0 ? &read[first - 1] : nullptr;
    const DecodedCharacter* closing = last + 1 < read.size() ? &read[last + 1] : nullptr;
    const bool betweenHanzi = digit == "１" && std::string(found->first) != "ｉ" && last - first < 2 && opening &&
                              closing && isHanzi(opening->text) && isHanzi(closing->text) &&
                              (ofDate(opening->text) || ofDate(closing->text));
    const bool beside = (before && IsDigitLabel(before->text)) || (after && IsDigitLabel(after->text));
    const bool amongLetters = (before && isLetter(before->text)) || (after && isLetter(after->text));
    // A dot is a decimal point only between two digits.
    const bool point = std::string(found->first) == "·";
    if (point ? before && after && IsDigitLabel(before->text) && IsDigitLabel(after->text) : (beside && !amongLetters) || betweenHanzi)
      characters[i].text = digit;
  }
  ReadNumbersByPlace(characters, lineHeight);
  // A zero read as a letter beside one that is now a zero is one too (3700 read as 37OO), and so is
  // one before a decimal point (0.74 read as O.74).
  auto near = [&](std::size_t a, std::size_t b) { return read[b].x - (read[a].x + read[a].width) <= maxGap; };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (characters[i].text != "Ｏ" && characters[i].text != "ｏ") continue;
      const bool before = i > 0 && near(i - 1, i);
      const bool after = i + 1 < read.size() && near(i, i + 1);
      if ((before && isLetter(read[i - 1].text)) || (after && isLetter(read[i + 1].text))) continue;
      const bool point = after && i + 2 < read.size() && near(i + 1, i + 2) &&
                         (characters[i + 1].text == "．" || characters[i + 1].text == "·") &&
                         IsDigitLabel(characters[i + 2].text);
      if ((before && characters[i - 1].text == "０") || (after && characters[i + 1].text == "０") || point) {
        characters[i].text = "０";
        if (point) characters[i + 1].text = "．";
        changed = true;
      }
    }
  }
  // In a word with digits, a zero read as a capital O is told from it by its width: an O is at
  // least a fifth wider than the digits in every face, a zero hardly wider (M86OX as M860X), and
  // an O a quarter wider or more read as a zero is the letter (O5F31 as 05F31). So is
  // a one with a long flag read as a four: a four is as wide as the digits or wider, a one at most
  // four fifths of them; a four blurred narrower still shows its bar across below its triangle. A
  // word with one other digit or none (148, PDF0, Camera07) is measured against the line's digits;
  // a line with fewer than two, as a table's cell may hold no more, against the page's digits of
  // its height, and failing those against its one. An O so only in a code of capitals or beside a
  // digit, as a word's O stays.
  auto atXHeight = [](char32_t c) { return std::u32string_view(U"ａｃｅｇｍｎｏｐｑｒｓｕｖｗｘｙｚ").find(c) != std::u32string_view::npos; };
  int lineDigitWidth = CommonDigitWidth(characters, 0, characters.size(), U"１４");
  if (lineDigitWidth == 0) lineDigitWidth = pageDigitWidth;
  if (lineDigitWidth == 0) lineDigitWidth = CommonDigitWidth(characters, 0, characters.size(), U"１４", 1);
  for (const auto& [first, end] : LatinWords(characters, lineHeight)) {
    const int digitWidth = CommonDigitWidth(characters, first, end, U"１４");
    const int oneWidth = digitWidth == 0 ? lineDigitWidth : digitWidth;
    auto inWordAny = [&](auto is) {
      return std::any_of(characters.begin() + static_cast<std::ptrdiff_t>(first),
                         characters.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](const DecodedCharacter& c) { return is(c.text); });
    };
    const bool smallLetters = inWordAny(IsSmallLabel);
    const bool letters = inWordAny(isLetter);
    for (std::size_t i = first; i < end; ++i) {
      std::string& text = characters[i].text;
      const bool besideDigit = (i > first && IsDigitLabel(characters[i - 1].text)) ||
                               (i + 1 < end && IsDigitLabel(characters[i + 1].text));
      const int zeroWidth = digitWidth == 0 && (!smallLetters || besideDigit) ? lineDigitWidth : digitWidth;
      if (zeroWidth > 0 && text == "Ｏ" && characters[i].width <= kMostZeroWidth * zeroWidth) text = "０";
      // No word of small letters ends in a capital: an O as narrow as a zero there is one (Camera0,
      // Word0 alone in a table's cell).
      const bool endsSmallLetters = i + 1 == end && i > first && IsSmallLabel(characters[i - 1].text);
      if (endsSmallLetters && lineDigitWidth > 0 && text == "Ｏ" &&
          characters[i].width <= kMostZeroWidth * lineDigitWidth)
        text = "０";
      // In a code of capitals, a zero is measured against the other digits, not itself (2O1HS,
      // whose 2 and O make the two), and so is one leading a word of digits with no point or comma
      // after it (O404); a number's zero run into the digits beside may be wide, and so may a
      // photographed zero of a word with small letters (Tel520-9585-0411) beside narrow digits.
      const bool leading = i == first && !(i + 1 < end && IsPointOrComma(characters[i + 1].text));
      if (text == "０" && digitWidth > 0) {
        int against = digitWidth;
        if ((letters && !smallLetters) || leading) {
          against = CommonDigitWidth(characters, first, end, U"１４", 2, i);
          if (against == 0) against = CommonDigitWidth(characters, 0, characters.size(), U"１４", 2, i);
          if (against == 0) against = pageDigitWidth;
        }
        if (against > 0 && characters[i].width >= kLeastOWidth * against) text = "Ｏ";
      }
      // A photographed zero may be a quarter wider than the digits beside it (Libertine's at 10.5
      // points: 5557O447199, 43O-3926), as an O is; the page's other zeros are as wide, and an O
      // is wider than they are. Not so in a code of capitals: Cantarell Bold's O photographed is
      // hardly wider than its zeros.
      if (text == "Ｏ" && digitWidth > 0 && !(letters && !smallLetters) && pageZeroWidth > 0 &&
          characters[i].width < kLeastOWidthOfZeros * pageZeroWidth)
        text = "０";
      if (oneWidth > 0 && text == "４" && !characters[i].crossed && characters[i].width < kMostOneWidth * oneWidth)
        text = "１";
    }
    // A nine in a word of letters with no other digit, its top as low as the small letters'
    // without ascenders, is a one-storey g with a straight tail (pa9e, billin9): a nine is as high
    // as a capital. So is one between two small letters of a word that ends in digits (a model's
    // name, pa9e24).
    std::vector<int> tops;
    bool otherDigit = false;
    for (std::size_t i = first; i < end; ++i) {
      const char32_t c = FirstCodePoint(characters[i].text);
      otherDigit = otherDigit || (IsDigit(c) && c != U'９');
      if (atXHeight(c)) tops.push_back(characters[i].top);
    }
    if (tops.empty()) continue;
    const int xTop = Median(std::move(tops));
    for (std::size_t i = first; i < end; ++i) {
      const bool amongSmall = i > first && i + 1 < end && IsSmallLabel(characters[i - 1].text) &&
                              IsSmallLabel(characters[i + 1].text);
      if (characters[i].text == "９" && (!otherDigit || amongSmall) &&
          characters[i].top >= xTop - kXHeightSlack * lineHeight)
        characters[i].text = "ｇ";
    }
  }
}

void CDocOCR::ReadNumbersByPlace(std::vector<DecodedCharacter>& characters, int lineHeight) {
  // The letters of a digit's shape (the point is no letter).
  auto digitOf = [](const std::string& t) -> const char* {
    for (const auto& [letter, digit] : kAsDigits)
      if (t == letter && t != "·") return digit;
    return nullptr;
  };
  auto isSeparator = [](const std::string& t) {
    return IsPointOrComma(t) || t == "·" || t == "：" || t == "／" || t == "－" || t == "％";
  };
  const int maxGap = WordGap(lineHeight);
  // An upright stroke's gaps count from the digit's width it stands in.
  auto slack = [&](const DecodedCharacter& c) { return IsUprightStroke(c.text) ? StrokeSlack(c.width, lineHeight) : 0; };
  auto near = [&](std::size_t a, std::size_t b) {
    return characters[b].x - slack(characters[b]) - (characters[a].x + characters[a].width + slack(characters[a])) <=
           maxGap;
  };
  const std::size_t n = characters.size();
  // A capital I or O in a code with capitals of its own (D0I68) may be the letter. A word's capital
  // (the T of Total 31.00, set close) makes no code. A capital after a small letter begins a code
  // set close to the word before it (ref TQ-2196I), and so does an I or an O another capital follows
  // (ref OS-5329I).
  std::vector<std::pair<std::size_t, std::size_t>> codes;
  for (const auto& [wordFirst, wordEnd] : LatinWords(characters, lineHeight)) {
    std::size_t from = wordFirst;
    for (std::size_t k = wordFirst + 1; k < wordEnd; ++k) {
      const std::string& before = characters[k - 1].text;
      const std::string& t = characters[k].text;
      const bool begins = IsCapitalOfItsOwn(t) ||
                          (IsCapitalLabel(t) && k + 1 < wordEnd && IsCapitalOfItsOwn(characters[k + 1].text));
      if (IsSmallLabel(before) && !digitOf(before) && begins) {
        codes.emplace_back(from, k);
        from = k;
      }
    }
    codes.emplace_back(from, wordEnd);
  }
  std::vector<bool> amongCapitals(n, false);
  for (const auto& [first, end] : codes) {
    auto of = [&](auto is) {
      return std::any_of(characters.begin() + static_cast<std::ptrdiff_t>(first),
                         characters.begin() + static_cast<std::ptrdiff_t>(end), is);
    };
    const bool capitals = of([](const DecodedCharacter& c) {
                            return IsCapitalOfItsOwn(c.text);
                          }) &&
                          !of([&](const DecodedCharacter& c) { return IsSmallLabel(c.text) && !digitOf(c.text); });
    std::fill(amongCapitals.begin() + static_cast<std::ptrdiff_t>(first),
              amongCapitals.begin() + static_cast<std::ptrdiff_t>(end), capitals);
  }
  // A letter of a digit's shape run into a letter of no digit's shape, through letters and digits,
  // belongs to a word (No, Email, II1voice), not to a number.
  std::vector<bool> inWord(n, false);
  for (std::size_t first = 0; first < n;) {
    std::size_t end = first;
    bool word = false;
    while (end < n && IsLatin(characters[end].text) && (end == first || near(end - 1, end))) {
      word = word || (IsLetter(FirstCodePoint(characters[end].text)) && !digitOf(characters[end].text));
      ++end;
    }
    if (end == first) {
      ++first;
      continue;
    }
    std::fill(inWord.begin() + static_cast<std::ptrdiff_t>(first), inWord.begin() + static_cast<std::ptrdiff_t>(end),
              word);
    first = end;
  }
  // A number's place: digits, letters of a digit's shape outside words, the signs between them
  // (across the gap a comma or a point makes) and the currency sign before them. Its letters are
  // digits where it holds a digit or follows a currency sign (¥qq,315.2, q.6%, 028-qqqq0327).
  for (std::size_t first = 0; first < n;) {
    auto member = [&](std::size_t i) {
      const std::string& t = characters[i].text;
      return IsDigitLabel(t) || isSeparator(t) ||
             (digitOf(t) && !inWord[i] && !(IsCapitalLabel(t) && amongCapitals[i]) && !SerifI(characters[i]));
    };
    const bool currency = characters[first].text == "￥";
    std::size_t start = currency ? first + 1 : first;
    if (start >= n || !member(start) || (currency && !near(first, start))) {
      ++first;
      continue;
    }
    std::size_t end = start + 1;
    while (end < n && member(end) && near(end - 1, end)) ++end;
    const bool digits = currency || std::any_of(characters.begin() + static_cast<std::ptrdiff_t>(start),
                                                characters.begin() + static_cast<std::ptrdiff_t>(end),
                                                [](const DecodedCharacter& c) { return IsDigitLabel(c.text); });
    for (std::size_t i = start; i < end && digits; ++i)
      if (const char* digit = digitOf(characters[i].text)) characters[i].text = digit;
    // ... and a middle dot between two of its digits is the decimal point (O·74 as 0.74).
    for (std::size_t i = start + 1; i + 1 < end && digits; ++i)
      if (characters[i].text == "·" && IsDigitLabel(characters[i - 1].text) && IsDigitLabel(characters[i + 1].text))
        characters[i].text = "．";
    first = end;
  }
  // A day or a month between the characters of a date (1月q日, 2019年g月): one or two digits,
  // whatever their gaps, from 1 to 31. A lone zero there is no date's.
  auto opensDate = [](const std::string& t) { return t == "年" || t == "月"; };
  auto closesDate = [](const std::string& t) { return t == "月" || t == "日" || t == "号"; };
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!opensDate(characters[i - 1].text)) continue;
    std::size_t end = i;
    while (end < n && end - i < 2 && (IsDigitLabel(characters[end].text) || digitOf(characters[end].text))) ++end;
    if (end == i || end >= n || !closesDate(characters[end].text)) continue;
    int value = 0;
    for (std::size_t k = i; k < end; ++k) {
      const char* digit = IsDigitLabel(characters[k].text) ? characters[k].text.c_str() : digitOf(characters[k].text);
      value = value * 10 + static_cast<int>(FirstCodePoint(digit) - U'０');
    }
    if (value < 1 || value > 31) continue;
    for (std::size_t k = i; k < end; ++k)
      if (const char* digit = digitOf(characters[k].text)) characters[k].text = digit;
  }
  // A code of capitals and digits has no small letter: a q or a g beside a digit there is a nine
  // with a straight tail (NQ-195qS).
  for (const auto& [first, end] : LatinWords(characters, lineHeight)) {
    bool capital = false;
    bool small = false;
    for (std::size_t i = first; i < end; ++i) {
      const std::string& t = characters[i].text;
      capital = capital || (IsCapitalLabel(t) && !digitOf(t));
      small = small || (IsSmallLabel(t) && t != "ｑ" && t != "ｇ");
    }
    if (!capital || small) continue;
    for (std::size_t i = first; i < end; ++i) {
      if (characters[i].text != "ｑ" && characters[i].text != "ｇ") continue;
      const bool digitBefore = i > first && IsDigitLabel(characters[i - 1].text);
      const bool digitAfter = i + 1 < end && IsDigitLabel(characters[i + 1].text);
      if (digitBefore || digitAfter) characters[i].text = "９";
    }
  }
}

void CDocOCR::ReadHyphens(std::vector<DecodedCharacter>& characters, int lineHeight) {
  const int maxGap = WordGap(lineHeight);
  for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
    DecodedCharacter& dash = characters[i];
    const DecodedCharacter& before = characters[i - 1];
    const DecodedCharacter& after = characters[i + 1];
    if (dash.text != "一" || !IsLatin(before.text) || !IsLatin(after.text)) continue;
    // In a line of capitals and digits alone the line is only as high as they are, and a hyphen
    // drawn as wide as a digit (2024-0387 in a plain sans) reaches past a third of the line: it is
    // still narrower than its neighbours' width and a half, which 一 never is.
    const int narrower = std::min(before.width, after.width);
    if (dash.width >= kHyphenWidth * lineHeight && dash.width >= kHyphenPerNeighbour * narrower) continue;
    if (dash.x - (before.x + before.width) > maxGap || after.x - (dash.x + dash.width) > maxGap) continue;
    dash.text = "－";
  }
}

void CDocOCR::ReadStrokesByWord(std::vector<DecodedCharacter>& characters, int lineHeight) {
  // An h parts at its thinnest column into its stem and a short stroke: an l, and a one no higher
  // than a small letter beside it on the same base line. A one is as high as the digits. A face's
  // Th ligature joins the stem to the T's bar: a T as wide as it is high, then the short stroke.
  // The serif atop a blurred stem reads as a one's flag: a one, with a small letter after the
  // stroke.
  const int maxGap = WordGap(lineHeight);
  for (std::size_t i = 1; i < characters.size(); ++i) {
    DecodedCharacter& stem = characters[i - 1];
    const DecodedCharacter& shoulder = characters[i];
    const int bottom = stem.top + stem.height;
    const bool ligature = stem.text == "Ｔ" && stem.width >= kLeastThWidth * stem.height;
    const bool flagged = stem.text == "１" && stem.strokeTop == StrokeTop::kFlag && i + 1 < characters.size() &&
                         IsSmallLabel(characters[i + 1].text);
    if ((stem.text != "ｌ" && !ligature && !flagged) || shoulder.text != "１" || shoulder.x - (stem.x + stem.width) > maxGap ||
        shoulder.height > kShoulderHeight * stem.height ||
        std::abs(shoulder.top + shoulder.height - bottom) > kBaseLineSlack * stem.height)
      continue;
    stem.text = ligature ? "Ｔｈ" : "ｈ";
    stem.width = shoulder.x + shoulder.width - stem.x;
    characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // The common heights of the line's capitals, and of its small letters with ascenders (J and Q
  // reach below the baseline; I and l are what is asked).
  const int capitalHeight = MedianHeight(characters, [](char32_t c) { return IsCapital(c) && c != U'Ｉ' && c != U'Ｊ' && c != U'Ｑ'; });
  const int ascenderHeight = MedianHeight(characters, [](char32_t c) { return std::u32string_view(U"ｂｄｈｋ").find(c) != std::u32string_view::npos; });
  auto capitalI = [&](const DecodedCharacter& stroke) {
    if (capitalHeight <= 0) return false;
    if (ascenderHeight > capitalHeight) return stroke.height - capitalHeight < ascenderHeight - stroke.height;
    return stroke.height <= capitalHeight * (1 + kCapitalHeightSlack);
  };
  const int lineDigitWidth = CommonDigitWidth(characters, 0, characters.size(), U"１", 1);
  const int lineDigitHeight = MedianHeight(characters, [](char32_t c) { return c >= U'０' && c <= U'９' && c != U'１'; });
  auto ofCode = [](const std::string& t) { return IsDigitLabel(t) || IsCapitalLabel(t); };
  for (const auto& [first, end] : LatinWords(characters, lineHeight)) {
    // A word that begins with an l goes on with a vowel: before any other small letter (Invoice, In,
    // It) the stroke is a capital I, however high the camera's blur made it.
    if (end - first > 1 && characters[first].text == "ｌ" && IsSmallLabel(characters[first + 1].text) &&
        (capitalI(characters[first]) ||
         std::u32string_view(U"ａｅｉｏｕｙｌ").find(FirstCodePoint(characters[first + 1].text)) == std::u32string_view::npos))
      characters[first].text = "Ｉ";
    // Nor does a word of letters begin with a one: before an h it is a T whose bar the blur thinned
    // to a one's flag (The).
    if (end - first > 2 && characters[first].text == "１" && characters[first + 1].text == "ｈ" &&
        std::none_of(characters.begin() + static_cast<std::ptrdiff_t>(first + 1),
                     characters.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const DecodedCharacter& c) { return IsDigitLabel(c.text); }))
      characters[first].text = "Ｔ";
    bool digit = false;
    bool capital = false;
    bool otherSmall = false;  // a small letter other than l
    for (std::size_t i = first; i < end; ++i) {
      digit = digit || IsDigitLabel(characters[i].text);
      capital = capital || IsCapitalLabel(characters[i].text);
      otherSmall = otherSmall || (IsSmallLabel(characters[i].text) && characters[i].text != "ｌ");
    }
    // A sans face's one has a flag, at least half as wide as its other digits; its capital I is a
    // bare stroke, a quarter as wide. A word with one other digit or none (DPI5, ID9) is measured
    // against the line's digits. Where the width does not tell (Gill's one is narrow, a serif I as
    // wide as a one), the top of the stroke does: a flag is a one's, a bare top or serifs to both
    // sides an I's, in a word of more than the stroke.
    int digitWidth = CommonDigitWidth(characters, first, end, U"１");
    if (digitWidth == 0) digitWidth = lineDigitWidth;
    for (std::size_t i = first; i < end; ++i) {
      std::string& text = characters[i].text;
      const bool narrow = digitWidth > 0 && characters[i].width < kMostIWidth * digitWidth;
      const bool bare = end - first > 1 && characters[i].strokeTop == StrokeTop::kBare;
      // ... and so is an l's, beside capitals (33I254QC9 photographed).
      const bool serifs = capital && text == "ｌ" && characters[i].strokeTop == StrokeTop::kUneven;
      // A narrow space joins a word to the code after it (Order 5630I9, Model DPI947): between two
      // of the code's capitals or digits, the stroke is the code's.
      const bool inCode = i > first && i + 1 < end && ofCode(characters[i - 1].text) && ofCode(characters[i + 1].text);
      if ((!otherSmall || inCode) && IsUprightStroke(text) && (narrow || bare || serifs) &&
          characters[i].strokeTop != StrokeTop::kFlag) {
        text = "Ｉ";  // a bare stroke among digits is no one (D0I68, 5630I9)
      } else if (text == "ｌ" && !otherSmall && digit) {
        text = "１";  // a code of capitals and digits has no small letter
      } else if (text == "ｌ" && !otherSmall && capital) {
        text = "Ｉ";  // nor has a word of capitals
      } else if (text == "Ｉ" && i > first && IsSmallLabel(characters[i - 1].text)) {
        text = "ｌ";  // nor a capital after a small letter
      }
    }
    // Nor does a word of small letters end in a one as high as an l's ascender, above the line's
    // digits: the l's blurred serif read as a one's flag (Total as Tota1, a narrow space before the
    // amount after it). Its foot blurred, the l may be no taller than the digits, but its top still
    // stands above the digit after it, in its word or the next.
    const double over = kAscenderOverDigits * lineDigitHeight;
    for (std::size_t i = first + 1; i < end && lineDigitHeight > 0; ++i) {
      if (IsDigitLabel(characters[i].text) && characters[i].text != "１") break;
      const bool aboveNext = i + 1 < characters.size() && IsDigitLabel(characters[i + 1].text) &&
                             characters[i].top + over < characters[i + 1].top;
      if (characters[i].text == "１" && IsSmallLabel(characters[i - 1].text) &&
          (characters[i].height > lineDigitHeight + over || aboveNext) &&
          (i + 1 == end || characters[i + 1].x - (characters[i].x + characters[i].width) >
                               characters[i].x - (characters[i - 1].x + characters[i - 1].width) + kLetterPartGap))
        characters[i].text = "ｌ";
      if (IsDigitLabel(characters[i].text)) break;
    }
    // No word has a small l before a capital: one as high as the capitals, without a one's flag,
    // set closer to the capital than to the letter before it, is a capital I (ref IN-3615W, where
    // a narrow space joins ref to the code; not the l of Model Total).
    auto gapAfter = [&](std::size_t i) { return characters[i + 1].x - (characters[i].x + characters[i].width); };
    for (std::size_t i = first; i + 1 < end; ++i)
      if (characters[i].text == "ｌ" && IsCapitalLabel(characters[i + 1].text) && capitalI(characters[i]) &&
          characters[i].strokeTop != StrokeTop::kFlag && (i == first || gapAfter(i) < gapAfter(i - 1)))
        characters[i].text = "Ｉ";
  }
}

std::vector<bool> CDocOCR::HanziInWords(const std::vector<ReadCut>& cuts, int lineHeight) {
  // A one's gaps count from the width it stands in, as in a word: so do those of a cut that
  // begins or ends with one (.1 as 日).
  auto slack = [&](const ReadCut& cut) {
    return !cut.joined && IsUprightStroke(cut.label) ? StrokeSlack(cut.width, lineHeight) : 0;
  };
  std::vector<bool> inWord(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& middle = cuts[k];
    if (!IsHanzi(FirstCodePoint(middle.label))) continue;
    int leftSlack = 0;
    int rightSlack = 0;
    for (const ReadCut& cut : cuts) {
      if (cut.x == middle.x) leftSlack = std::max(leftSlack, slack(cut));
      if (cut.x + cut.width == middle.x + middle.width) rightSlack = std::max(rightSlack, slack(cut));
    }
    const auto [before, after] = WordBeside(cuts, middle.x, middle.width, lineHeight, leftSlack, rightSlack, nullptr);
    inWord[k] = before && after;
  }
  const std::vector<bool> atEnd = HanziAtWordEnds(cuts, lineHeight);
  for (std::size_t k = 0; k < cuts.size(); ++k) inWord[k] = inWord[k] || atEnd[k];
  return inWord;
}

std::vector<bool> CDocOCR::HanziAtWordEnds(const std::vector<ReadCut>& cuts, int lineHeight) {
  const int wordGap = WordGap(lineHeight);
  // Per cut, whether it is a letter read alone, not as a radical of a character read near whole
  // (亻 of 伴 as l).
  std::vector<bool> letter(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& piece = cuts[k];
    letter[k] = !piece.joined && IsLatin(piece.label) && std::none_of(cuts.begin(), cuts.end(), [&](const ReadCut& cut) {
                  return cut.joined && IsHanzi(FirstCodePoint(cut.label)) && cut.distance < kConfidentWhole &&
                         piece.x >= cut.x && piece.x + piece.width <= cut.x + cut.width;
                });
  }
  // Whether a letter stands within a word's gap before [x, x + width), after it.
  auto letterBy = [&](int x, int width, bool toLeft) {
    for (std::size_t j = 0; j < cuts.size(); ++j) {
      const auto [before, after] = Beside(x, width, cuts[j].x, cuts[j].width, wordGap);
      if ((toLeft ? before : after) && letter[j]) return true;
    }
    return false;
  };
  std::vector<bool> atEnd(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& middle = cuts[k];
    if (!IsHanzi(FirstCodePoint(middle.label)) || middle.distance < kUnsureHanziInWord) continue;
    // A word of two letters or more on one side, its nearest a small letter; nothing on the other.
    auto wordTo = [&](bool toLeft) {
      for (std::size_t j = 0; j < cuts.size(); ++j) {
        const ReadCut& cut = cuts[j];
        const auto [before, after] = Beside(middle.x, middle.width, cut.x, cut.width, wordGap);
        if ((toLeft ? before : after) && letter[j] && IsSmallLabel(cut.label) && !IsUprightStroke(cut.label) &&
            letterBy(cut.x, cut.width, toLeft))
          return true;
      }
      return false;
    };
    // No ink within a word's gap: no cut, whole or joined, reaches into those columns.
    auto nothingTo = [&](bool toLeft) {
      const int from = toLeft ? middle.x - wordGap : middle.x + middle.width;
      const int to = toLeft ? middle.x : middle.x + middle.width + wordGap;
      return std::none_of(cuts.begin(), cuts.end(),
                          [&](const ReadCut& cut) { return cut.x < to && cut.x + cut.width > from; });
    };
    atEnd[k] = (wordTo(true) && nothingTo(false)) || (wordTo(false) && nothingTo(true));
  }
  // A line of Latin words: letters read alone outnumber characters read alone many times over, and
  // a character read less than surely in it is letters run together (Scan as 义砸).
  std::ptrdiff_t letters = 0;
  for (std::size_t k = 0; k < cuts.size(); ++k) letters += letter[k] && !IsDigitLabel(cuts[k].label) ? 1 : 0;
  const auto hanzi = std::count_if(cuts.begin(), cuts.end(), [&](const ReadCut& cut) {
    return !cut.joined && IsHanzi(FirstCodePoint(cut.label));
  });
  if (letters >= kLeastLatinLineLetters && hanzi * kLatinLineShare <= letters)
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const ReadCut& middle = cuts[k];
      if (!IsHanzi(FirstCodePoint(middle.label)) || middle.distance < kUnsureHanziInWord) continue;
      atEnd[k] = true;
    }
  return atEnd;
}

std::vector<bool> CDocOCR::HanziInCodes(const std::vector<ReadCut>& cuts, int lineHeight,
                                        const std::vector<bool>* leftOut) {
  const int wordGap = WordGap(lineHeight);
  auto latin = [&](std::size_t k) {
    return !cuts[k].joined && IsLatin(cuts[k].label) && !(leftOut && (*leftOut)[k]);
  };
  auto hyphen = [&](const ReadCut& cut) {
    return !cut.joined && (cut.label == "－" || (cut.label == "一" && cut.width < kHyphenWidth * lineHeight));
  };
  auto colon = [&](std::size_t k) { return !cuts[k].joined && cuts[k].label == "："; };
  // Whether a cut that `is` stands within `gap` columns before [x, x + width), and after it.
  auto beside = [&](int x, int width, int gap, auto is) {
    std::pair<bool, bool> by{false, false};
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      if (!is(k)) continue;
      const auto [before, after] = Beside(x, width, cuts[k].x, cuts[k].width, gap);
      by.first = by.first || before;
      by.second = by.second || after;
    }
    return by;
  };
  std::vector<bool> inCode(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& middle = cuts[k];
    if (!IsHanzi(FirstCodePoint(middle.label))) continue;
    // A hyphen beside it with a letter or digit beyond: the code goes on past the hyphen.
    bool hyphenBefore = false;
    bool hyphenAfter = false;
    for (const ReadCut& cut : cuts) {
      if (!hyphen(cut)) continue;
      const auto [before, after] = Beside(middle.x, middle.width, cut.x, cut.width, wordGap);
      if (!before && !after) continue;
      const auto [latinBefore, latinAfter] = beside(cut.x, cut.width, wordGap, latin);
      hyphenBefore = hyphenBefore || (before && latinBefore);
      hyphenAfter = hyphenAfter || (after && latinAfter);
    }
    // A label's colon before it, as far as the rest of the colon's em, and a letter or digit after.
    const bool colonBefore = beside(middle.x, middle.width, lineHeight / 2, colon).first;
    const bool latinAfter = beside(middle.x, middle.width, wordGap, latin).second;
    // Among a code's letters and digits: a chain of them on both sides, a capital in it and no
    // small letter (M28J34R as M2司34R; a small letter makes it a word's). A run read as nothing
    // in the chain may be two of them run together (34 of M28J34R).
    // What a chain holds, walking from the character to one side.
    struct Chain {
      bool any = false;  // a letter or digit read alone
      bool capital = false;
      bool small = false;
      bool digit = false;
    };
    // `overFar`: across runs read far off as Chinese characters too, themselves such letters or
    // digits run together (53452323 as 5 34 5 刀 刀).
    auto chain = [&](bool toLeft, bool overFar) {
      int x = middle.x;
      int width = middle.width;
      Chain seen;
      for (std::size_t step = 0; step < cuts.size(); ++step) {
        std::size_t next = cuts.size();
        for (std::size_t j = 0; j < cuts.size() && next == cuts.size(); ++j) {
          const bool blank = !cuts[j].joined && cuts[j].label.empty();
          const bool far = overFar && !cuts[j].joined && IsHanzi(FirstCodePoint(cuts[j].label)) &&
                           cuts[j].distance >= kUnsureHanzi;
          if (!latin(j) && !blank && !far) continue;
          const auto [before, after] = Beside(x, width, cuts[j].x, cuts[j].width, wordGap);
          if (toLeft ? before : after) next = j;
        }
        if (next == cuts.size()) break;
        seen.any = seen.any || latin(next);
        const std::string& text = cuts[next].label;
        seen.capital = seen.capital || IsCapitalOfItsOwn(text);
        // An upright stroke may be a code's I as well as an l.
        seen.small = seen.small || (IsSmallLabel(text) && !IsUprightStroke(text));
        seen.digit = seen.digit || IsDigitLabel(text);
        x = cuts[next].x;
        width = cuts[next].width;
      }
      return seen;
    };
    const Chain left = chain(true, false);
    const Chain right = chain(false, false);
    const bool among = left.any && right.any && (left.capital || right.capital) && !(left.small || right.small);
    // At a code's or a number's end, read less than surely: its digits or capitals on one side,
    // nothing at all within a word's gap on the other (53452323 as 534523刀, 7TA6 as 汀A6, DPI371
    // as DPB刀).
    auto codeEndTo = [&](bool toLeft) {
      if (middle.distance < kUnsureHanziInWord) return false;
      const Chain code = chain(toLeft, true);
      return code.any && (code.digit || code.capital) && !code.small &&
             std::none_of(cuts.begin(), cuts.end(), [&](const ReadCut& cut) {
               const auto [before, after] = Beside(middle.x, middle.width, cut.x, cut.width, wordGap);
               return toLeft ? after : before;
             });
    };
    const bool codeEnd = codeEndTo(true) || codeEndTo(false);
    // In a number's place: between two of its digits (19371294104 as 19刀1294104, 2/78 as 2门8),
    // after its currency sign, before its decimal point with a digit beyond (¥77.50 as ¥刀.50), or
    // between the characters of a date (8月22日 as 8月刀日). The characters of a date stand between
    // digits themselves.
    auto digit = [&](std::size_t j) { return latin(j) && IsDigitLabel(cuts[j].label); };
    auto labelled = [&cuts](std::u32string_view among) {
      return [&cuts, among](std::size_t j) {
        return !cuts[j].joined && !cuts[j].label.empty() &&
               among.find(FirstCodePoint(cuts[j].label)) != std::u32string_view::npos;
      };
    };
    const auto [digitBefore, digitAfter] = beside(middle.x, middle.width, wordGap, digit);
    const bool currencyBefore = beside(middle.x, middle.width, wordGap, labelled(U"￥")).first;
    auto pointBeforeDigit = [&](std::size_t j) {
      return labelled(U"．")(j) && beside(cuts[j].x, cuts[j].width, wordGap, digit).second;
    };
    const bool pointAfter = beside(middle.x, middle.width, wordGap, pointBeforeDigit).second;
    // ... or, read less than surely, after its decimal point (19050.77 as 19050.刀).
    auto pointAfterDigit = [&](std::size_t j) {
      return labelled(U"．")(j) && beside(cuts[j].x, cuts[j].width, wordGap, digit).first;
    };
    const bool pointBefore = middle.distance >= kUnsureHanziInWord &&
                             beside(middle.x, middle.width, wordGap, pointAfterDigit).first;
    const bool ofDate = beside(middle.x, middle.width, lineHeight / 2, labelled(U"年月")).first &&
                        beside(middle.x, middle.width, lineHeight / 2, labelled(U"月日号")).second;
    const bool dateCharacter = labelled(U"年月日号")(k);
    const bool inNumber = !dateCharacter &&
                          ((digitBefore && digitAfter) || currencyBefore || pointAfter || pointBefore || ofDate);
    inCode[k] = hyphenBefore || hyphenAfter || (colonBefore && latinAfter) || among || inNumber ||
                (codeEnd && !dateCharacter);
  }
  return inCode;
}

std::vector<bool> CDocOCR::DigitsOfDates(const std::vector<ReadCut>& cuts, int lineHeight) {
  auto ofDate = [](const ReadCut& cut) {
    return cut.label == "年" || cut.label == "月" || cut.label == "日" || cut.label == "号";
  };
  const int wordGap = WordGap(lineHeight);
  std::vector<bool> date(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& whole = cuts[k];
    // Its pieces: a digit where it begins, a character of dates where it ends.
    if (!whole.joined || !IsHanzi(FirstCodePoint(whole.label)) || !EndsReadAs(cuts, whole, DigitOrStroke, ofDate))
      continue;
    // Before it, a digit of the same number or the character of the date's larger part, however
    // far its margins set it.
    for (const ReadCut& cut : cuts) {
      if (cut.joined || cut.x + cut.width > whole.x) continue;
      const int gap = whole.x - (cut.x + cut.width);
      const bool digitBefore = DigitOrStroke(cut) && gap <= wordGap + StrokeSlack(cut.width, lineHeight);
      const bool dateBefore = (cut.label == "年" || cut.label == "月") && gap <= lineHeight / 2;
      date[k] = date[k] || digitBefore || dateBefore;
    }
  }
  return date;
}

std::vector<bool> CDocOCR::ColonsBeforeNumbers(const std::vector<ReadCut>& cuts, int lineHeight) {
  const int wordGap = WordGap(lineHeight);
  auto colon = [](const ReadCut& cut) { return cut.label == "：" || cut.label == "’" || cut.label == "”"; };
  std::vector<bool> colonBefore(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& whole = cuts[k];
    if (!whole.joined || !IsHanzi(FirstCodePoint(whole.label)) || !EndsReadAs(cuts, whole, colon, DigitOrStroke))
      continue;
    colonBefore[k] = std::any_of(cuts.begin(), cuts.end(), [&](const ReadCut& cut) {
      return !cut.joined && IsLatin(cut.label) && Beside(whole.x, whole.width, cut.x, cut.width, wordGap).second;
    });
  }
  return colonBefore;
}

std::vector<bool> CDocOCR::LettersRunApart(const std::vector<ReadCut>& cuts, int lineHeight) {
  const int wordGap = WordGap(lineHeight);
  auto part = [](const ReadCut& cut) { return IsLatin(cut.label) || IsPointOrComma(cut.label); };
  std::vector<bool> apart(cuts.size(), false);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const ReadCut& whole = cuts[k];
    if (!whole.joined) continue;
    bool near = true;
    bool latin = false;
    bool digits = true;
    int pieces = 0;
    bool beside = false;
    for (const ReadCut& cut : cuts) {
      if (cut.joined) continue;
      if (cut.width < whole.width && cut.x >= whole.x && cut.x + cut.width <= whole.x + whole.width) {
        near = near && part(cut) && cut.distance < kPoorPiece;
        latin = latin || IsLatin(cut.label);
        digits = digits && IsDigitLabel(cut.label);
        ++pieces;
        continue;
      }
      const auto [before, after] = Beside(whole.x, whole.width, cut.x, cut.width, wordGap);
      beside = beside || ((IsLatin(cut.label) || cut.label == "．") && (before || after));
    }
    // Digits alone need nothing beside where the character is read far off: 111 in a table's cell
    // reads as 川 no nearer than 0.2, the character itself under 0.05.
    const bool digitsAlone =
        digits && pieces >= 2 && IsHanzi(FirstCodePoint(whole.label)) && whole.distance >= kUnsureHanziOverDigits;
    apart[k] = near && latin && (beside || digitsAlone);
  }
  return apart;
}

void CDocOCR::ReadFullStops(std::vector<DecodedCharacter>& characters, int lineHeight) {
  const int wordGap = WordGap(lineHeight);
  for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
    DecodedCharacter& stop = characters[i];
    const DecodedCharacter& next = characters[i + 1];
    if (stop.text == "。" && IsSmallLabel(next.text) && next.x - (stop.x + stop.width) <= wordGap) stop.text = "ｏ";
  }
  const int hanziHeight = MedianHeight(characters, IsHanzi);
  if (hanziHeight <= 0) return;
  const double least = kLeastStopShare * hanziHeight;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    DecodedCharacter& dot = characters[i];
    if ((dot.text != "．" && dot.text != "·") || dot.height < least || dot.width < least) continue;
    if (!IsHanzi(FirstCodePoint(characters[i - 1].text))) continue;
    if (i + 1 < characters.size() && IsLatin(characters[i + 1].text)) continue;
    dot.text = "。";
  }
}

void CDocOCR::ReadDecimalPoints(std::vector<DecodedCharacter>& characters, int lineHeight) {
  const int wordGap = WordGap(lineHeight);
  // A one's gaps count from the width it stands in.
  auto slack = [&](std::size_t k) {
    return IsUprightStroke(characters[k].text) ? StrokeSlack(characters[k].width, lineHeight) : 0;
  };
  auto near = [&](std::size_t a, std::size_t b) {
    return characters[b].x - (characters[a].x + characters[a].width) <= wordGap + slack(a) + slack(b);
  };
  auto digit = [&](std::size_t k) { return k < characters.size() && IsDigitLabel(characters[k].text); };
  for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
    if (characters[i].text != "，" || !digit(i - 1) || !near(i - 1, i) || !digit(i + 1) || !near(i, i + 1)) continue;
    // The digits after it, to the number's end.
    std::size_t end = i + 1;
    while (digit(end + 1) && near(end, end + 1)) ++end;
    const std::size_t count = end - i;
    // ... with more digits after its next sign: a comma that ends a clause (173,66, tax) ends it.
    const bool numberGoesOn = end + 1 < characters.size() && near(end, end + 1) &&
                              (IsPointOrComma(characters[end + 1].text) || characters[end + 1].text == "－") &&
                              digit(end + 2) && near(end + 1, end + 2);
    if ((count == 1 || count == 2) && !numberGoesOn) characters[i].text = "．";
  }
}

void CDocOCR::ReadCornersInWords(std::vector<DecodedCharacter>& characters, int lineHeight) {
  const int wordGap = WordGap(lineHeight);
  auto near = [&](std::size_t a, std::size_t b) {
    return characters[b].x - (characters[a].x + characters[a].width) <= wordGap;
  };
  // A J of a code whose hook a sans face draws square (H」-2041K, 8」-5530): a 」 that closes no
  // 「, right after a letter or digit, or right before a capital, a digit or a hyphen.
  int open = 0;  // 「 not yet closed
  for (std::size_t i = 0; i < characters.size(); ++i) {
    std::string& text = characters[i].text;
    if (text == "「") ++open;
    if (text != "」") continue;
    if (open > 0) {
      --open;
      continue;
    }
    const bool latinBefore = i > 0 && IsLatin(characters[i - 1].text) && near(i - 1, i);
    const std::string* next = i + 1 < characters.size() && near(i, i + 1) ? &characters[i + 1].text : nullptr;
    const bool codeAfter = next && (IsCapitalLabel(*next) || IsDigitLabel(*next) || *next == "－");
    if (latinBefore || codeAfter) text = "Ｊ";
  }
  for (std::size_t i = 0; i < characters.size(); ++i) {
    DecodedCharacter& corner = characters[i];
    if (corner.text != "「") continue;
    const bool closed = std::any_of(characters.begin() + static_cast<std::ptrdiff_t>(i) + 1, characters.end(),
                                    [](const DecodedCharacter& c) { return c.text == "」"; });
    if (closed) continue;
    const bool letterBefore = i > 0 && IsLetter(FirstCodePoint(characters[i - 1].text)) &&
                              corner.x - (characters[i - 1].x + characters[i - 1].width) <= wordGap;
    const bool smallAfter = i + 1 < characters.size() && IsSmallLabel(characters[i + 1].text) &&
                            characters[i + 1].x - (corner.x + corner.width) <= wordGap;
    if (letterBefore || smallAfter) corner.text = "ｒ";
  }
}

void CDocOCR::MatchBrackets(std::vector<DecodedCharacter>& characters) {
  // Characters `first` to `last` made one, read as `text`.
  auto join = [&](std::size_t first, std::size_t last, const char* text) {
    DecodedCharacter& joined = characters[first];
    const DecodedCharacter& end = characters[last];
    const int top = std::min(joined.top, end.top);
    joined.height = std::max(joined.top + joined.height, end.top + end.height) - top;
    joined.top = top;
    joined.width = end.x + end.width - joined.x;
    joined.text = text;
    characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                     characters.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  };
  auto digitWide = [&](std::size_t digit, int together) {
    return IsDigitLabel(characters[digit].text) && 5 * together >= 4 * characters[digit].width &&
           4 * together <= 5 * characters[digit].width;
  };
  std::vector<std::size_t> open;  // the opening brackets not yet closed, innermost last
  for (std::size_t i = 0; i < characters.size(); ++i) {
    std::string& text = characters[i].text;
    // A zero beside a digit, parted at its top and bottom, reads as an opening bracket and a closing
    // one, or a sliver where the blur thinned its right side (60 as 6() or 6(I), as wide together as
    // the digit beside.
    if (text == "（" && i + 1 < characters.size()) {
      const DecodedCharacter& right = characters[i + 1];
      const bool closing = right.text == "）";
      const bool sliver = IsUprightStroke(right.text) && 4 * right.width < right.height &&
                          !(i + 2 < characters.size() && characters[i + 2].text == "）");
      const int together = right.x + right.width - characters[i].x;
      if ((closing || sliver) && ((i > 0 && digitWide(i - 1, together)) ||
                                  (i + 2 < characters.size() && digitWide(i + 2, together)))) {
        join(i, i + 1, "０");
        continue;
      }
    }
    if (text == "（" || text == "〔") {
      open.push_back(i);
      continue;
    }
    // A zero after a digit whose left side the blur thinned to a sliver reads as that sliver, a one,
    // and a closing bracket no bracket opened (770 as 771)): as wide together as the digit before.
    if (text == "）" && open.empty() && i >= 2 && IsDigitLabel(characters[i - 2].text) &&
        IsUprightStroke(characters[i - 1].text)) {
      const DecodedCharacter& sliver = characters[i - 1];
      const int together = characters[i].x + characters[i].width - sliver.x;
      if (4 * sliver.width < sliver.height && digitWide(i - 2, together)) {
        join(i - 1, i, "０");
        --i;
        continue;
      }
    }
    // A one blurred at its flag and foot reads as a closing bracket no bracket opened (9738.10 as
    // 9738.】0, 12月 as 】2月): before a digit, and after no capital, whose code's J it may be.
    if ((text == "】" || text == "〕") && open.empty() && i + 1 < characters.size() &&
        IsDigitLabel(characters[i + 1].text) && !(i > 0 && IsCapitalLabel(characters[i - 1].text)) &&
        std::none_of(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(i),
                     [](const DecodedCharacter& c) { return c.text == "【"; })) {
      text = "１";
      continue;
    }
    if ((text != "）" && text != "〕") || open.empty()) continue;
    std::string& opening = characters[open.back()].text;
    open.pop_back();
    if ((opening == "（") != (text == "）")) {
      opening = "（";
      text = "）";
    }
  }
}

void CDocOCR::MatchQuotes(std::vector<DecodedCharacter>& characters) {
  const bool chinese = std::any_of(characters.begin(), characters.end(),
                                   [](const DecodedCharacter& c) { return IsHanzi(FirstCodePoint(c.text)); });
  std::vector<std::size_t> open;  // the opening marks not yet closed, innermost last
  for (std::size_t i = 0; i < characters.size(); ++i) {
    std::string& text = characters[i].text;
    if (text == "‘" || text == "“") {
      open.push_back(i);
      continue;
    }
    if (text != "’" && text != "”") continue;
    // An apostrophe inside a Latin word closes nothing.
    if (text == "’" && i > 0 && i + 1 < characters.size() && IsLatin(characters[i - 1].text) &&
        IsLatin(characters[i + 1].text))
      continue;
    if (open.empty()) continue;
    std::string& opening = characters[open.back()].text;
    open.pop_back();
    const bool single = opening == "‘" && text == "’";
    // A single mark of a pair whose other is double lost one of its two marks; Chinese quotes with
    // single marks only inside double ones.
    if ((opening == "‘") != (text == "’") || (single && open.empty() && chinese)) {
      opening = "“";
      text = "”";
    }
  }
}

int CDocOCR::ChooseByPlace(const std::vector<std::string>& readings, const cv::Rect& box, int lineHeight,
                           int charHeight, std::string* twin) {
  twin->clear();
  // A straight comma below the baseline of a face unlike the trained ones reads first as a stroke
  // (l, I, 1) too small for any letter: its look-alikes further down count too.
  const bool lowStroke = !readings.empty() && IsLatin(readings.front()) && CentreIn(box, lineHeight) > kDotHigh;
  for (std::size_t k = 0; k < readings.size(); ++k) {
    if (FitsPlace(readings[k], box, lineHeight, charHeight)) return static_cast<int>(k);
    const PlaceRule* rule = k == 0 || lowStroke ? RuleOf(readings[k]) : nullptr;
    if (!rule) continue;
    for (const char* other : {rule->twin, rule->otherTwin}) {
      if (other && Fits(*RuleOf(other), box, lineHeight, charHeight)) {
        *twin = other;
        return -1;
      }
    }
  }
  // Where no look-alike is a comma (Cantarell's, read only as strokes), the stroke is one if it
  // begins below the line's middle: an h's short stroke parted from its stem stands on the
  // baseline from the small letters' top.
  if (lowStroke && IsUprightStroke(readings.front()) && 2 * box.y > lineHeight &&
      Fits(*RuleOf("，"), box, lineHeight, charHeight))
    *twin = "，";
  return -1;
}

}  // namespace orvane::ocr
