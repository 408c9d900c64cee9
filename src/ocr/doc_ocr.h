// Page recognition: binarises a page picture, finds its text lines by merging character blobs,
// cuts each line into candidates along its column profile, has the engine read every candidate,
// decodes each line over the candidate lattice and joins the lines in reading order. The text
// leaves as UTF-8.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/lattice.h"
#include "ocr/ocr_handle.h"
#include "ocr/record_list.h"

namespace orvane::ocr {

// (fraction 0..1, UTF-8 status text) -> non-zero asks the run to stop.
using OcrProgressCallback = std::function<int(double fraction, const char* text)>;

// A page run's progress and its stop, asked inside every long step (normalising, binarising, the
// layout, each line), not only between them. The callback is called at the end of each step, and
// within one no more often than every tenth of a second, as it posts to a window: a stop asked
// for takes effect within that, far within half a second.
class PageProgress {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};
  // `interval`: the least time between two calls within a step.
  explicit PageProgress(OcrProgressCallback callback, std::chrono::milliseconds interval = kInterval)
      : callback_(std::move(callback)), interval_(interval) {}
  // Reports `fraction` with `text`. False when the run is to stop.
  bool Report(double fraction, const char* text);
  // Within a step: reports `fraction` (or the last one), with the last text, once the interval
  // has passed since the last report. False when the run is to stop, asked now or before.
  bool Continue(double fraction);
  bool Continue();
  bool Stopped() const { return stopped_; }

 private:
  const OcrProgressCallback callback_;
  const std::chrono::milliseconds interval_;
  double fraction_ = 0;
  std::string text_;
  std::chrono::steady_clock::time_point last_;
  bool stopped_ = false;
};

struct TextLineRecord {
  std::string text;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The first and last column of a stretch of a line's columns that hold ink.
struct ColumnRun {
  int start = 0;
  int end = 0;
};

// A cut of a line's candidates: its columns, what it reads as (empty: nothing), whether it joins
// more than one run of ink, and how near it reads.
struct ReadCut {
  int x = 0;
  int width = 0;
  std::string label;
  bool joined = false;
  double distance = 0;
};

struct LayoutLine {
  cv::Mat image;  // ink 255 inside the line's blob, 0 elsewhere
  cv::Rect box;   // the blob's box grown by one pixel, clipped to the picture
};

class CDocOCR {
 public:
  static constexpr double kBlankDistance = 0.32;
  static constexpr int kThresholdOffset = 25;
  static constexpr int kCoarseBlock = 51;  // the thresholds' neighbourhoods, in pixels
  static constexpr int kFineBlock = 11;
  static constexpr int kMinBlobArea = 1024;
  // A blob smaller than that, level with no line, is a character of its own when at least this
  // share of the character height.
  static constexpr double kLeastLoneHeight = 0.5;
  // Rules run at least this many character heights across, or down; a line of text is never this
  // many character heights high; specks are smaller than this share of a character's square.
  static constexpr double kRuleLength = 3.0;
  static constexpr double kUprightRuleLength = 2.5;
  static constexpr double kMaxLineHeight = 3.0;
  static constexpr int kSpeckShare = 150;
  static constexpr double kMostCharacterAspect = 4.0;
  // A blob whose holes take more than this share of its box is a frame, not a character.
  static constexpr double kMostFrameHoles = 0.8;
  // Darker than this is not paper. A picture is at least half not paper, a code's random modules
  // about half, and none of its rows across two characters holds as little ink as the paper
  // between lines of text; text reaches neither.
  static constexpr int kPaperLevel = 235;
  static constexpr double kPictureDensity = 0.5;
  static constexpr double kPictureRowDensity = 0.15;
  // A code's coarse ink covers a third or more of its box, a table's grid with its text a fifth.
  static constexpr double kLeastCodeInk = 0.25;
  // Nine pixels: at 300 DPI the strokes of 14- and 16-point characters are six to eight pixels
  // wide, and a five-pixel window flattened them away with the large dark areas it is meant for.
  static constexpr int kStrokeWindow = 9;
  // The engine is asked for this many readings of a candidate, so that a look-alike its place in
  // the line rules out can give way to the next; the lattice still gets one per candidate.
  static constexpr int kReadingsAsked = 4;
  // A cut of a whole character read under this distance, at least this share of the character
  // height wide, outweighs the pieces it holds: each loses up to this much of its weight.
  static constexpr double kConfidentWhole = 0.25;
  static constexpr double kWholeWidth = 0.7;
  static constexpr double kPiecePenalty = 0.5;
  // A whole read under this distance outweighs its radical read as a letter, a sign or a character
  // too narrow to be one, as high as the whole, or nearly as high and read no nearer than the poor
  // distance, beside the rest read as a character.
  static constexpr double kReadWhole = 0.65;
  static constexpr double kTallPiece = 0.9;
  static constexpr double kNearlyTallPiece = 0.85;
  static constexpr double kPoorPiece = 0.1;
  // No Chinese character is narrower than this share of its height: a narrower piece is a radical.
  static constexpr double kRadicalWidth = 0.5;
  // What a Chinese character read from a cut narrower than that loses of its weight, and what one
  // read in the middle of a Latin word loses.
  static constexpr double kNarrowHanziPenalty = 0.15;
  static constexpr double kInWordHanziPenalty = 0.3;
  // A quote mark set tight against a character (blurred, or in a face that kerns it) shares its
  // run: its columns hold top ink only, at least this share of the character height high, at
  // most this share wide, and at most this many times as wide as high. Photographed small, a mark
  // blurs round and shorter.
  static constexpr double kLeastMarkHeight = 0.2;
  static constexpr double kLeastMarkWidth = 0.1;
  static constexpr double kMostMarkWidth = 0.35;
  static constexpr double kMostMarkAspect = 1.4;
  static constexpr double kWideBlankPenalty = 0.45;
  // A reading further off than the blank distance but under this one is kept when the next class
  // is at least this much further still.
  static constexpr double kFarDistance = 0.8;
  // Further still, a line's only character, as wide as one and in a face unlike the trained ones
  // (cwTeX Ming's 率 alone in a table's heading cell), stands as nearly read when no other class
  // comes within this margin.
  static constexpr double kFarthestHanzi = 0.9;
  static constexpr double kClearFarHanziMargin = 0.08;
  // The characters of a line are at least this share of its height.
  static constexpr double kLineFill = 0.9;
  // Characters closer than this share of the line's height belong to one word.
  static constexpr double kWordGap = 0.25;
  // A hyphen is a third of an em long, 一 nearly a whole one: narrower than this share of the
  // line's height, or of the narrower of its neighbours' widths (digits are half an em wide).
  static constexpr double kHyphenWidth = 0.6;
  static constexpr double kHyphenPerNeighbour = 1.5;
  // A capital I of a sans face is narrower than this share of its word's common digit width; a
  // one, with its flag, is wider.
  static constexpr double kMostIWidth = 0.4;
  // A one's flag reaches out to the left of its stem by at least this share of its height, and at
  // least these columns.
  static constexpr double kLeastFlag = 0.08;
  static constexpr int kLeastFlagColumns = 2;
  // A zero is at most the first share of its word's common digit width; a capital O is wider, and
  // at least the second in the faces whose O reads as a zero.
  static constexpr double kMostZeroWidth = 1.15;
  static constexpr double kLeastOWidth = 1.25;
  // ... and against the page's zeros of its height, an O is at least this share wider.
  static constexpr double kLeastOWidthOfZeros = 1.2;
  // A one, flag and all, is narrower than this share of its word's common digit width; a four is
  // as wide.
  static constexpr double kMostOneWidth = 0.8;
  // A small letter's top is at most this share of the line's height below that of the small
  // letters without ascenders; a digit's, as high as a capital, about twice as far above it.
  static constexpr double kXHeightSlack = 0.08;
  // Digits are half an em wide, and a line about an em high.
  static constexpr double kDigitWidth = 0.5;
  static constexpr double kClearMargin = 0.1;
  // ... and for a Chinese character as wide as one, whose look-alikes are characters too.
  static constexpr double kClearHanziMargin = 0.04;
  // The short stroke of an h parted from its stem is at most this share of the stem's height, and
  // sits on its base line give or take this share.
  static constexpr double kShoulderHeight = 0.75;
  // A T joined at its bar to the stem of an h after it (a face's Th ligature) is at least this
  // share of its height wide; a T alone is about three quarters.
  static constexpr double kLeastThWidth = 0.95;
  // Two ones run together are as high as the digits, at least this share of them; an n or a u is
  // about seven tenths.
  static constexpr double kLeastOnesHeight = 0.9;
  // ... and at least this share of the Chinese characters' height, in a line with no digit.
  static constexpr double kLeastOnesHanziHeight = 0.62;
  static constexpr double kBaseLineSlack = 0.1;
  // A small l reaches an ascender's height, 6-8 % above the capitals; a capital I is as high as
  // they are, give or take this share.
  static constexpr double kCapitalHeightSlack = 0.03;
  // An l's ascender stands at least this share higher than the line's digits.
  static constexpr double kAscenderOverDigits = 0.1;
  // Whether the first sixteenth of the columns of a cut's ink (at least one column) holds ink in
  // this share of its rows: an upright stem. A w's slant covers a fifth at most.
  static constexpr double kLeastStemRows = 0.7;
  static bool StemAtLeft(const cv::Mat& ink);
  // No Latin letter is wider than this share of the character height.
  static constexpr double kWidestLetter = 1.6;
  static constexpr int kLetterPartGap = 2;  // columns
  // Two letters that touch are at least this share of the character height wide together (il); a
  // run read as one letter no nearer than kUnsureLetter may be two.
  static constexpr double kLeastLetterPairWidth = 0.45;
  static constexpr double kUnsureLetter = 0.4;
  // A run read as a Chinese character no nearer than this, beside a letter, may be letters run
  // together; three of them are at least this share of the character height wide.
  static constexpr double kUnsureHanzi = 0.4;
  static constexpr double kLeastLetterTripleWidth = 0.75;
  // Between letters or digits of one word, a run read as a Chinese character no nearer than this
  // may be two of them run together; the characters of a date (年, 月) read nearer.
  static constexpr double kUnsureHanziInWord = 0.2;
  // A letter read no nearer than this may be two run together, or one and a point or a colon
  // after it (il as d, d. as d, r: as r); letters alone read nearer.
  static constexpr double kUnsureLetterInWord = 0.15;
  // A Chinese character read over digits alone no nearer than this is the digits run apart.
  static constexpr double kUnsureHanziOverDigits = 0.15;
  // The share of a cut's width a row of an e's bar inks, blurred or not; a c's middle rows ink
  // its left side alone.
  static constexpr double kLeastBarShare = 0.8;
  // A line holding at least this many letters read alone, and this many times as many letters as
  // Chinese characters, is a line of Latin words.
  static constexpr int kLeastLatinLineLetters = 12;
  static constexpr int kLatinLineShare = 4;

  CDocOCR() = default;
  virtual ~CDocOCR();
  CDocOCR(const CDocOCR&) = delete;
  CDocOCR& operator=(const CDocOCR&) = delete;

  bool Initialize(const std::filesystem::path& templatePath);
  void Release();

  // `picture`: 8-bit grey or BGR; `binaryInput`: already black and white, skip thresholding and the
  // stroke filter. True when at least one line was found; `*text` is then the page's text, and is
  // left as it was on false.
  bool Recognize(cv::Mat picture, std::string* text, const OcrProgressCallback& progress, bool binaryInput);

  // The steps, public for their tests.
  bool ProcessImage(cv::Mat picture, RecordList<TextLineRecord>* lines, const OcrProgressCallback& progress,
                    bool binaryInput);
  // The grey picture with its paper made white and its ink black: divided by the paper's level
  // around each pixel (the light of a camera falls unevenly), then stretched so that the ink's
  // typical darkest level becomes 0. A camera's paper near 200 with thin strokes 60 levels below
  // it then meets the thresholds as a scanned page does.
  // `*desk`, when asked for, is 255 where the picture shows no paper around the page (the desk of a
  // whole camera frame), which becomes white; empty when all of it is paper.
  // `progress`, when given, is asked within each step of these; a step that was asked to stop
  // returns early with what it has.
  static cv::Mat NormalizeContrast(const cv::Mat& grey, cv::Mat* desk = nullptr, PageProgress* progress = nullptr);
  // The turn, in degrees counter-clockwise, that levels the lines of text of a normalised page
  // lying turned by up to ten degrees: the one whose rows of ink are sharpest. 0 without text.
  static double EstimateSkew(const cv::Mat& normalized);
  // The normalised page turned by `degrees` (counter-clockwise), grown to hold all of it, paper
  // all round; unchanged for a turn under a fifth of a degree.
  static cv::Mat Straighten(const cv::Mat& normalized, double degrees);
  // The coarse and fine black-and-white pictures of a normalised grey picture.
  static void Binarize(const cv::Mat& normalized, cv::Mat* coarse, cv::Mat* fine, PageProgress* progress = nullptr);
  // Keeps dark strokes narrower than `window` and flattens wider dark areas to paper.
  static cv::Mat RemoveNoise(const cv::Mat& grey, int window = kStrokeWindow);
  // `grey`, the normalised picture the two were made from, when given, lets pictures be found and
  // left out (see FindPictures).
  static std::vector<LayoutLine> AnalyzeLayout(const cv::Mat& fine, const cv::Mat& coarse,
                                               const cv::Mat& grey = cv::Mat(), PageProgress* progress = nullptr);
  // Where the normalised grey picture of a page of `charHeight` characters holds no text but a
  // picture: a photograph, a QR code, a shaded area. 255 there, 0 elsewhere.
  static cv::Mat FindPictures(const cv::Mat& grey, int charHeight);
  // Clears the rules of tables and forms (ink straight across or down for longer than any
  // character's stroke) from the fine and coarse ink of a page of `charHeight` characters.
  static void RemoveRules(cv::Mat& mask, cv::Mat& text, int charHeight);
  // Clears the specks of noise, far smaller than a dot of a character, from the coarse ink.
  static void RemoveSpecks(cv::Mat& text, int charHeight);
  // Blob boxes stacked one above the other closely enough to be the top and bottom of one
  // character (thresholding can part them), with no more than a character's height together:
  // each pair found gives the box that joins them.
  static std::vector<cv::Rect> VerticalJoins(const std::vector<cv::Rect>& boxes, int charHeight);
  // The character height of a page's blob boxes, among those of character size; 0 for none.
  static int PageCharHeight(const std::vector<cv::Rect>& boxes);
  // `decoded`, when given, receives the line's characters as the engine decodes them, before the
  // rules of ReadDecodedLine.
  bool RecognizeLine(const cv::Mat& lineImage, const cv::Mat& invertedGrey, std::string* text,
                     PageProgress* progress = nullptr, std::vector<DecodedCharacter>* decoded = nullptr);
  // The decoded characters of a line of `lineHeight` rows read by the rules of numbers, strokes,
  // stops and quotes, and joined. `pageDigitWidth`: see ReadNumbersAsDigits.
  static std::string ReadDecodedLine(std::vector<DecodedCharacter>& characters, int lineHeight,
                                     int pageDigitWidth = 0, int pageZeroWidth = 0);
  // The common width of the page's digits as high as `line`'s capitals and digits (within a tenth),
  // ones and fours left out; 0 with fewer than kLeastPageDigits of them, or when the line has two
  // digits of its own to measure by.
  static constexpr double kPageDigitHeightSlack = 0.1;
  static constexpr std::size_t kLeastPageDigits = 4;
  static int PageDigitWidth(const std::vector<std::vector<DecodedCharacter>>& page,
                            const std::vector<DecodedCharacter>& line);
  // The common width of the page's zeros as high as `line`'s capitals and digits (within a tenth);
  // 0 with fewer than kLeastPageDigits of them.
  static int PageZeroWidth(const std::vector<std::vector<DecodedCharacter>>& page,
                           const std::vector<DecodedCharacter>& line);
  RecordList<SegmentCandidate> SegmentLine(const cv::Mat& lineImage, const cv::Mat& invertedGrey,
                                           PageProgress* progress = nullptr);
  static bool EstimateCharHeight(const cv::Mat& lineImage, int* height);
  // `runs` of `lineImage` with a quote mark that shares a run with a Chinese character beside it,
  // the other mark of its pair a run of its own beyond it, parted into a run of its own.
  static std::vector<ColumnRun> PartQuoteMarks(const cv::Mat& lineImage, const std::vector<ColumnRun>& runs,
                                               int charHeight);
  static cv::Mat CombineCandidateImage(const cv::Mat& lineCut, const cv::Mat& greyCut);
  bool RecognizeCandidate(const cv::Mat& image, int n, std::string* labels, std::vector<double>* distances);
  // Of the engine's readings (UTF-8, best first) of a candidate at `box` in a line of `lineHeight`
  // rows whose characters are `charHeight` high, the first whose size and place in the line fit
  // it: marks such as ， and ’, ． and ·, 一 and —, 。 and Ｏ are one shape once normalised and
  // differ only there. A mark that fits nowhere it could be gives way to its twin. -1 when none
  // fits; `*twin` is then empty, or the label to read instead of the first.
  static int ChooseByPlace(const std::vector<std::string>& readings, const cv::Rect& box, int lineHeight,
                           int charHeight, std::string* twin);
  // A bar far shorter than 一 between two letters or digits of one word is a hyphen (028-8831,
  // XN-7746G), which the template reads as 一.
  static void ReadHyphens(std::vector<DecodedCharacter>& characters, int lineHeight);
  // In a number, the letters of a digit's shape are that digit: l, I and i are one, O and o zero,
  // q and g nine (a nine with a straight tail reads as q), where a digit stands beside them in the
  // same word and no letter does; a middle dot between two digits is the decimal point. In a code
  // of letters and digits, an O no wider than a digit is a zero. A number is also known by its
  // place in the line, wider than a word: its digits and the signs between them (, . : / - %)
  // across the gaps a comma or a point makes, after a currency sign, and a day or a month between
  // the characters of a date; a letter of a digit's shape there that no letter of another shape
  // runs into is the digit. `lineHeight`: the line's rows, for the gap between words.
  // `pageDigitWidth`: the page's digits' width at the line's height (PageDigitWidth), for a line
  // with fewer than two digits of its own; `pageZeroWidth`: its zeros' (PageZeroWidth); 0 when not
  // known.
  static void ReadNumbersAsDigits(std::vector<DecodedCharacter>& characters, int lineHeight, int pageDigitWidth = 0,
                                  int pageZeroWidth = 0);
  // The upright stroke that l, I and 1 share in many faces, read by the word it stands in: a one in
  // a code of capitals and digits, a capital I in a word of capitals, a small l after a small
  // letter; an l with a one only as high as a small letter right after it is an h parted in two.
  // A stroke leading a word of small letters is told by its height: a capital I is as high as the
  // line's other capitals, an l as its letters with ascenders.
  static void ReadStrokesByWord(std::vector<DecodedCharacter>& characters, int lineHeight);
  // A dot read as a Latin full stop or a middle dot, at least this share of the line's Chinese
  // characters high and wide, after a Chinese character and before no letter or digit, is a full
  // stop of a face for Taiwan whose hole a photograph's blur closed (a third of them across; a
  // Latin full stop or a middle dot, a fifth at most).
  // A full stop with a small letter right after it, within a word's gap, is a small o (Total read
  // as T。tal): Chinese leaves the rest of the stop's em blank. `lineHeight`: the line's rows.
  static constexpr double kLeastStopShare = 0.27;
  static void ReadFullStops(std::vector<DecodedCharacter>& characters, int lineHeight);
  // A comma set close between digits with one or two digits after it to the number's end parts
  // no group of thousands: it is the number's point blurred (48.38 as 48,38).
  static void ReadDecimalPoints(std::vector<DecodedCharacter>& characters, int lineHeight);
  // A pair of quote marks read as one single and one double mark, or as single marks in a line of
  // Chinese outside any double pair, is a pair of double marks: Chinese quotes with single marks
  // only inside double ones, and a double mark blurred into its neighbour reads as a single one.
  static void MatchQuotes(std::vector<DecodedCharacter>& characters);
  // A corner bracket 「 that no 」 closes, right after a Latin letter or right before a small
  // letter within a word's gap, is an r whose stem and short arm a sans face draws square (Gill's:
  // Ma「ch, 「ef). A 」 that closes no 「, right after a letter or digit or right before a capital,
  // a digit or a hyphen, is the J of a code whose hook a sans face draws square (H」-2041K).
  // `lineHeight`: the line's rows.
  static void ReadCornersInWords(std::vector<DecodedCharacter>& characters, int lineHeight);
  // A pair of brackets read as one round and one shell bracket is a pair of round ones, by far the
  // commoner: the shell bracket is a round one's stroke drawn straighter.
  static void MatchBrackets(std::vector<DecodedCharacter>& characters);
  // Per cut, whether it reads as a Chinese character with a run read as a letter or digit ending
  // at most a word's gap before it and one starting at most that far after it, or beyond a point,
  // a comma, a hyphen or a slash that close: letters and digits run together in the middle of a
  // word or a number (l1 as 门, 3-77.1 as 3-刀.1).
  static std::vector<bool> HanziInWords(const std::vector<ReadCut>& cuts, int lineHeight);
  // Per cut, whether it reads less than surely as a Chinese character at a word's end: a small
  // letter read alone at most a word's gap before it and nothing that close after it, or the
  // other way round (il of Email as 丑, da of data as 山); or anywhere in a line of Latin words
  // (Sc of Scan as 义).
  static std::vector<bool> HanziAtWordEnds(const std::vector<ReadCut>& cuts, int lineHeight);
  // Per cut, whether it reads as a Chinese character, however near, inside a code of letters and
  // digits: next to a hyphen with a letter or digit beyond it, after a label's colon with a
  // letter or digit right after it, or among capitals and digits on both sides (XN-7746G as
  // 知-7746G, 代码：HJ-2041K as 代码：刊-2041K, M28J34R as M2司34R); or inside a number: between
  // its digits, after its currency sign, before its decimal point, or between the characters of
  // a date (¥77.50 as ¥刀.50, 8月22日 as 8月刀日); or, read less than surely, at a code's or a
  // number's end with nothing beyond it (7TA6 as 汀A6).
  // The cuts `leftOut` marks (when given) do not count as letters.
  static std::vector<bool> HanziInCodes(const std::vector<ReadCut>& cuts, int lineHeight,
                                        const std::vector<bool>* leftOut = nullptr);
  // Per cut, whether it joins runs that each read near as a letter, a digit, a point or a comma,
  // one at least as a letter or digit, beside a letter, digit or point read alone within a word's
  // gap, or each as a digit under a Chinese character read far off: letters and digits run apart
  // (17 as 口, f 1 as 臼, 111 as 川), which no reading of the whole outweighs.
  static std::vector<bool> LettersRunApart(const std::vector<ReadCut>& cuts, int lineHeight);
  // Per cut, whether it joins runs read as a Chinese character whose first run reads as a digit
  // and whose last as a character of dates (年 月 日 号), after a digit of its number or the 年 or
  // 月 of its date: a day's or a month's digit run into the character after it (1日 as 旧), which no
  // reading of the whole outweighs.
  static std::vector<bool> DigitsOfDates(const std::vector<ReadCut>& cuts, int lineHeight);
  // Per cut, whether it joins runs read as a Chinese character whose first run reads as a label's
  // colon or a closing quote mark and whose last as a digit, before a letter or digit of its
  // number within a word's gap: the mark run into the number's first digit across the rest of its
  // em (：1 as 口, ”1 as 门), which no reading of the whole outweighs.
  static std::vector<bool> ColonsBeforeNumbers(const std::vector<ReadCut>& cuts, int lineHeight);
  static bool CompareLinePosition(const TextLineRecord& a, const TextLineRecord& b);
  // Sorts the lines into reading order and joins them: six spaces between lines side by side,
  // "\r\n" between lines one below the other. False when there is no line.
  static bool JoinLines(RecordList<TextLineRecord>& lines, std::string* text);
  static void DecodeLattice(RecordList<SegmentCandidate>& candidates, RecordList<std::string>* readings) {
    ocr::DecodeLattice(candidates, readings);
  }

 private:
  // The part of ReadNumbersAsDigits that goes by a number's place in the line rather than its word.
  static void ReadNumbersByPlace(std::vector<DecodedCharacter>& characters, int lineHeight);

  std::unique_ptr<COCRHandle> handle_;
};

}  // namespace orvane::ocr
