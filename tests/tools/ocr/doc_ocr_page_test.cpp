#include "ocr/doc_ocr.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "camera/virtual_camera.h"
#include "ocr/class_list.h"
#include "ocr/engine_features.h"
#include "ocr/template_builder.h"
#include "platform/codepage.h"
#include "frame_on_desk.h"
#include "rendered_page.h"

namespace orvane::ocrtools {
namespace {

using testing::kPageClassCount;
using testing::kPageFont;

class SmallTemplatePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_FALSE(testing::SmallPageTemplate().empty()); }

  // Lines of characters taken through the template's classes with a stride; `text` gets what
  // the recogniser should read.
  static std::vector<std::u32string> PageLines(int lines, int perLine, std::string* text = nullptr) {
    const std::vector<TemplateClass> classes = TemplateClasses();
    std::vector<std::u32string> out(lines);
    std::string expected;
    int k = 0;
    for (auto& line : out) {
      if (!expected.empty()) expected += "\r\n";
      for (int i = 0; i < perLine; ++i, k += 7) {
        line += classes[k % kPageClassCount].codePoint;
        expected += ocr::OcrLabelToUtf8(classes[k % kPageClassCount].gbk);
      }
    }
    if (text) *text = expected;
    return out;
  }

};

TEST_F(SmallTemplatePage, APageInTheTrainingFontReadsAsItsText) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  GlyphRenderer renderer(kPageFont);
  std::string expected;
  const std::vector<std::u32string> lines = PageLines(3, 8, &expected);
  std::string text;
  std::vector<double> fractions;
  ASSERT_TRUE(ocr.Recognize(testing::TypesetPage(renderer, lines, {}), &text,
                            [&](double fraction, const char*) { return fractions.push_back(fraction), 0; }, false));
  EXPECT_EQ(text, expected);
  // The start, the end of the preparation and of each line; the steps may report on their way.
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  for (const double end : {0.05, 0.05 + 0.95 / 3, 0.05 + 0.95 * 2 / 3})
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [&](double f) { return std::abs(f - end) < 1e-12; }))
        << end;
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// The same page as a camera gives it: paper at 200 under light falling off to one side, the ink
// taking only 35 % of the light, blurred so that thin strokes lie about 60 levels below the paper,
// with sensor noise. It must read as the page at full contrast does.
TEST_F(SmallTemplatePage, ACameraContrastPageReadsAsTheSamePageAtFullContrast) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  GlyphRenderer renderer(kPageFont);
  std::string expected;
  const cv::Mat page = testing::TypesetPage(renderer, PageLines(3, 8, &expected), {});
  cv::Mat coverage;
  page.convertTo(coverage, CV_32F, -1.0 / 255, 1.0);
  cv::Mat light(page.size(), CV_32F);
  for (int c = 0; c < light.cols; ++c) light.col(c).setTo(215.0 - 30.0 * c / light.cols);
  cv::Mat camera = light.mul(1.0 - coverage * 0.35);
  cv::GaussianBlur(camera, camera, {0, 0}, 1.3);
  cv::Mat noise(camera.size(), CV_32F);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0.0, 3.0);
  camera += noise;
  camera.convertTo(camera, CV_8U);

  std::string full;
  std::string dim;
  ASSERT_TRUE(ocr.Recognize(page, &full, nullptr, false));
  ASSERT_TRUE(ocr.Recognize(camera, &dim, nullptr, false));
  EXPECT_EQ(full, expected);
  EXPECT_EQ(dim, full);
}

// The default crop mode hands the camera's whole frame over: the page lying turned a few degrees
// on a desk whose grain the thresholds take for tens of thousands of specks of ink. It reads as
// the page does.
TEST_F(SmallTemplatePage, AWholeCameraFrameOfAPageOnAGrainyDeskReadsAsThePage) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  GlyphRenderer renderer(kPageFont);
  std::string expected;
  const cv::Mat page = testing::TypesetPage(renderer, PageLines(3, 30, &expected), {48, 10, 48, 40});
  for (const std::uint64_t seed : {7, 8}) {  // turned 3.6 degrees one way, and the other
    const cv::Mat frame = testing::PhotographedOnDesk(page, seed);
    ASSERT_EQ(frame.size(), cv::Size(4160, 3120));
    std::string text;
    ASSERT_TRUE(ocr.Recognize(frame, &text, nullptr, false)) << seed;
    EXPECT_EQ(text, expected) << seed;
  }
}

// Each long step of a page asks the run's progress on its way, not only at its end: one asked to
// stop in its middle returns at once with nothing, so that Stop ends a run within moments at any
// step of a whole camera frame.
TEST_F(SmallTemplatePage, EachLongStepEndsWhenAStopIsAskedInItsMiddle) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  GlyphRenderer renderer(kPageFont);
  const cv::Mat frame = testing::PhotographedOnDesk(testing::TypesetPage(renderer, PageLines(3, 30), {48, 10, 48, 40}), 7);
  // The page prepared as a run prepares it: the desk left out, the lines levelled.
  cv::Mat desk;
  cv::Mat grey = ocr::CDocOCR::NormalizeContrast(frame, &desk);
  grey = grey(cv::boundingRect(desk == 0));
  grey = ocr::CDocOCR::Straighten(grey, ocr::CDocOCR::EstimateSkew(grey));
  cv::Mat coarse;
  cv::Mat fine;
  ocr::CDocOCR::Binarize(grey, &coarse, &fine);
  const std::vector<ocr::LayoutLine> layout = ocr::CDocOCR::AnalyzeLayout(fine, coarse, grey);
  ASSERT_FALSE(layout.empty());
  const ocr::LayoutLine& line = layout.front();
  const cv::Mat inverted = 255 - grey(line.box);

  // Each step, run with a progress: how much of its result it gave.
  const struct {
    const char* step;
    std::function<std::size_t(ocr::PageProgress*)> run;
  } steps[] = {
      {"normalising", [&](ocr::PageProgress* p) { return ocr::CDocOCR::NormalizeContrast(frame, nullptr, p).total(); }},
      {"binarising",
       [&](ocr::PageProgress* p) {
         cv::Mat c;
         cv::Mat f;
         ocr::CDocOCR::Binarize(grey, &c, &f, p);
         return c.total() + f.total();
       }},
      {"the layout", [&](ocr::PageProgress* p) { return ocr::CDocOCR::AnalyzeLayout(fine, coarse, grey, p).size(); }},
      {"a line",
       [&](ocr::PageProgress* p) {
         return static_cast<std::size_t>(ocr.SegmentLine(line.image, inverted, p).Count());
       }},
  };
  for (const auto& step : steps) {
    int calls = 0;
    // Asked at every chance, it says stop at its third call.
    ocr::PageProgress everyChance([&](double, const char*) { return ++calls < 3 ? 0 : 3; }, std::chrono::milliseconds(0));
    ocr::PageProgress never(nullptr);
    const std::size_t whole = step.run(&never);
    EXPECT_GT(whole, 0u) << step.step;
    EXPECT_LT(step.run(&everyChance), whole) << step.step << " went on after the stop";
    EXPECT_EQ(calls, 3) << step.step;
  }
}

TEST_F(SmallTemplatePage, ACancelAtTheFirstCallEndsTheRun) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  GlyphRenderer renderer(kPageFont);
  std::string text = "kept";
  std::vector<std::string> calls;
  EXPECT_FALSE(ocr.Recognize(testing::TypesetPage(renderer, PageLines(1, 4), {}), &text,
                             [&](double, const char* status) { return calls.push_back(status), 3; }, false));
  EXPECT_EQ(calls, std::vector<std::string>{"图像预处理"});
  EXPECT_EQ(text, "kept");
}

TEST_F(SmallTemplatePage, ABlankPageHasNoLines) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  std::string text = "kept";
  EXPECT_FALSE(ocr.Recognize(cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(255)), &text, nullptr, false));
  EXPECT_EQ(text, "");
}

// A form's look: lines of characters in a ruled box, a photograph beside them. Only the characters
// are read.
TEST_F(SmallTemplatePage, RulesAndPhotographsAreNotRead) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  GlyphRenderer renderer(kPageFont);
  std::string expected;
  const cv::Mat text = testing::TypesetPage(renderer, PageLines(2, 6, &expected), {});
  cv::Mat page(text.rows + 80, text.cols + 260, CV_8UC1, cv::Scalar(255));
  text.copyTo(page(cv::Rect(20, 40, text.cols, text.rows)));
  cv::rectangle(page, cv::Rect(40, 50, text.cols - 40, text.rows - 20), cv::Scalar(0), 3);
  cv::Mat photo = page(cv::Rect(text.cols + 60, 30, 180, 220));
  for (int r = 0; r < photo.rows; ++r) photo.row(r).setTo(190 - r / 3);
  cv::ellipse(photo, {90, 90}, {45, 60}, 0, 0, 360, cv::Scalar(110), cv::FILLED);
  std::string read;
  ASSERT_TRUE(ocr.Recognize(page, &read, nullptr, false));
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace orvane::ocrtools

namespace orvane::ocrtools {
namespace {

// One blob 20 rows high gives a width limit of 24 columns. A column counts only with ink in the
// next column too, so a bar w wide makes a run of w - 1: 25 wide is cut (its weakest column, the
// leftmost of equals, goes), 24 wide is not.
TEST_F(SmallTemplatePage, ARunAsWideAsTheLimitIsCutAndANarrowerOneIsNot) {
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(testing::SmallPageTemplate()));
  struct Case {
    int barWidth;
    int firstColumn;
  } cases[] = {{24, 10}, {25, 11}};
  for (const Case& c : cases) {
    // A line's blob is one pixel larger all round than its ink.
    cv::Mat line = cv::Mat::zeros(22, 60, CV_8UC1);
    line(cv::Rect(10, 1, c.barWidth, 20)).setTo(255);
    const auto candidates = ocr.SegmentLine(line, line);
    ASSERT_EQ(candidates.Count(), 1) << c.barWidth;
    EXPECT_EQ(candidates.Front().x, c.firstColumn) << c.barWidth;
    EXPECT_EQ(candidates.Front().width, 23) << c.barWidth;
    EXPECT_EQ(candidates.Front().height, 20) << c.barWidth;
  }
}

// A W is wider than the cut limit of 1.2 character heights where the line's characters are only
// as high as capitals: it is read whole, not as the two letters its weakest column parts it into.
const FontFace kLatinFont{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "Liberation Sans"};

// A template of `characters` in the page font, which draws the classes' own full-width forms, and
// in a Latin face, written into `folder`.
std::filesystem::path LatinTemplate(const orvane::testing::TempFolder& folder, std::u32string_view characters) {
  BuildOptions options = testing::SmallTemplateOptions(0, {30, 40}, 36, 3);
  options.classes.clear();
  for (const TemplateClass& cls : TemplateClasses())
    if (characters.find(cls.codePoint) != std::u32string_view::npos) options.classes.push_back(cls);
  options.trainingFonts = {kPageFont, kLatinFont};
  options.heldOutFont = kPageFont;
  options.ldaDimension = 12;
  options.principalAxes = 4;
  const std::filesystem::path file = folder.path() / "latin.tpl";
  if (!WriteTemplate(file, BuildTemplate(options, EngineFeatures()).content)) return {};
  return file;
}

TEST(WideLetters, AWInALineOfCapitalsAndDigitsIsReadWhole) {
  const orvane::testing::TempFolder folder;
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(LatinTemplate(folder, U"ＷＮＶＭＡＨ０３７")));
  GlyphRenderer renderer(kLatinFont);
  std::string text;
  ASSERT_TRUE(ocr.Recognize(testing::TypesetPage(renderer, {U"W370", U"MAW"}, {}), &text, nullptr, false));
  EXPECT_EQ(text, "Ｗ３７０\r\nＭＡＷ");
}

// Letters that run into each other (a serif face's ffi) make one run, narrower than the cut limit
// of a line of Chinese characters, which reads far off as a Chinese character or as nothing:
// beside the word's other letters it is parted into three.
TEST(WideLetters, ThreeLettersRunTogetherArePartedBesideTheirWord) {
  const orvane::testing::TempFolder folder;
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(LatinTemplate(folder, U"田皿山Ｏｆｉｃｅ")));
  GlyphRenderer chinese(kPageFont);
  GlyphRenderer latin({"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "Liberation Serif"});
  constexpr int kSize = 48;
  cv::Mat page(140, 420, CV_8UC1, cv::Scalar(255));
  int x = 40;
  const std::u32string line = U"山 Office";
  for (char32_t c : line) {
    const GlyphRenderer::Placed placed = (c == U'山' ? chinese : latin).Place(c, kSize);
    if (!placed.picture.empty()) {
      const cv::Rect at(x + placed.left, 40 + kSize - placed.top, placed.picture.cols, placed.picture.rows);
      cv::Mat target = page(at);
      cv::min(target, 255 - placed.picture, target);
    }
    // The f and the f, and the f and the i, run into each other.
    x += c == U'f' ? placed.picture.cols + placed.left - 8 : placed.advance + 3;
  }
  std::string text;
  ASSERT_TRUE(ocr.Recognize(page, &text, nullptr, false));
  // Three letters between the O and the c, the first an f (the template, trained on a sans face,
  // may take this serif face's f for an i).
  const auto decoded = platform::DecodeText(text, platform::kUtf8Charset);
  ASSERT_TRUE(decoded);
  const std::u32string& read = *decoded;
  auto small = [](char32_t c) { return c >= U'ａ' && c <= U'ｚ'; };
  ASSERT_EQ(read.size(), 7u) << text;
  EXPECT_EQ(read.substr(0, 3), U"山Ｏｆ");
  EXPECT_TRUE(small(read[3]) && small(read[4])) << text;
  EXPECT_EQ(read.substr(5), U"ｃｅ");
}

// A hyphen that the blur of a photograph runs into the digit before it (3-0 of a date) makes one
// run with it that reads as nothing: parted, the digit and the bar are read, the bar as a hyphen.
TEST(WideLetters, AHyphenRunIntoADigitIsPartedFromIt) {
  const orvane::testing::TempFolder folder;
  ocr::CDocOCR ocr;
  ASSERT_TRUE(ocr.Initialize(LatinTemplate(folder, U"一－０２３５８ＢＳ")));

  GlyphRenderer renderer(kLatinFont);
  constexpr int kSize = 40;
  cv::Mat page(120, 260, CV_8UC1, cv::Scalar(255));
  int x = 40;
  cv::Rect three;
  for (char32_t c : std::u32string(U"230")) {
    const cv::Mat glyph = renderer.Render(c, kSize);
    const cv::Rect ink = cv::boundingRect(glyph);
    const cv::Rect at(x, 40 + (kSize - ink.height) / 2, ink.width, ink.height);
    cv::Mat target = page(at);
    cv::min(target, 255 - glyph(ink), target);
    if (c == U'3') three = at;
    // The bar after the 3 starts inside its last column, a third of an em long.
    x += ink.width + (c == U'3' ? kSize / 3 + 4 : 5);
  }
  page(cv::Rect(three.x + three.width - 2, three.y + three.height / 2 - 2, kSize / 3, 4)).setTo(0);
  std::string text;
  ASSERT_TRUE(ocr.Recognize(page, &text, nullptr, false));
  EXPECT_EQ(text, "２３－０");
}

// Lines whose reading depends on the faces the station's own template was trained on: set in
// faces it never saw, as a photograph blurs them.
#ifdef ORVANE_TRAINED_TEMPLATE
// `squeeze` columns are taken from the gap after character `squeezed`, and from every gap beside a
// `squeezedBeside` when given.
cv::Mat MixedLine(GlyphRenderer& chinese, GlyphRenderer& latin, std::u32string_view line, int size,
                  std::size_t squeezed = std::u32string_view::npos, int squeeze = 0, char32_t squeezedBeside = 0) {
  cv::Mat page(size * 3, size * (static_cast<int>(line.size()) + 4), CV_8UC1, cv::Scalar(255));
  int x = size;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool latinGlyph = line[i] < 0x2000;
    const GlyphRenderer::Placed placed = (latinGlyph ? latin : chinese).Place(line[i], size);
    if (!placed.picture.empty()) {
      const cv::Rect at(x + placed.left, size + size * 4 / 5 - placed.top, placed.picture.cols, placed.picture.rows);
      cv::Mat target = page(at);
      cv::min(target, 255 - placed.picture, target);
    }
    const bool beside =
        squeezedBeside != 0 && (line[i] == squeezedBeside || (i + 1 < line.size() && line[i + 1] == squeezedBeside));
    x += placed.advance - (i == squeezed || beside ? squeeze : 0);
  }
  cv::GaussianBlur(page, page, cv::Size(3, 3), 0);
  return page;
}

const FontFace kHeldOutLatin{"/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", "Cantarell"};

// Held-out Latin faces of the forms.
const FontFace kLibertine{"/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf", ""};
const FontFace kBiolinum{"/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf", ""};
const FontFace kGillius{"/usr/share/fonts/truetype/adf/GilliusADF-Regular.otf", ""};
const FontFace kMing{"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"};
const FontFace kKai{"/usr/share/fonts/truetype/cwtex/cwkai.ttf", "cwTeXKai"};
const FontFace kHeiBold{"/usr/share/fonts/truetype/cwtex/cwheib.ttf", "cwTeXHeiBold"};
const FontFace kCantarellBold{"/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf", ""};
const FontFace kFangSong{"/usr/share/fonts/truetype/cwtex/cwfs.ttf", "cwTeXFangSong"};
// A form's line of Latin words and numbers, set below the line a test is about.
const std::u32string kInvoiceLine = U"Invoice No. 83410704 of 27 March 2019, Total 23.11 CNY, Tax 9%";

// The station's template, loaded once for its tests, and a line of it read as the station reads
// a page.
class StationTemplate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = std::make_unique<ocr::CDocOCR>();
    loaded_ = engine_->Initialize(ORVANE_TRAINED_TEMPLATE);
  }
  static void TearDownTestSuite() { engine_.reset(); }
  void SetUp() override { ASSERT_TRUE(loaded_); }

  static std::string Read(const cv::Mat& line) {
    std::string text;
    return engine_->Recognize(line, &text, nullptr, false) ? text : "<not read>";
  }

  // Lines of a form at 10.5 points, each in cwTeX Ming with its Latin in the face beside it,
  // `step` rows apart from row 200: their ink on one page.
  static cv::Mat FormInk(const std::vector<std::pair<FontFace, std::u32string>>& lines, int step) {
    const FontFace ming{"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"};
    cv::Mat ink;
    int top = 200;
    for (const auto& [latin, line] : lines) {
      const ocrpage::SyntheticPage page = ocrpage::SetLines(ming, latin, {line}, 10.5, top);
      ink = ink.empty() ? page.ink : cv::max(ink, page.ink);
      top += step;
    }
    return ink;
  }
  // The page photographed on a desk and cut as the recognition command cuts it.
  static cv::Mat PhotographedAndCut(const cv::Mat& ink, std::uint64_t seed) {
    return ocrpage::CutLikeTheRecognitionCommand(ocrpage::PhotographOnDesk(ink, seed));
  }
  // The page photographed and cut with each seed and read: every text of `present` is in what is
  // read, none of `absent`.
  static void ExpectPhotographsRead(const cv::Mat& ink, std::initializer_list<std::uint64_t> seeds,
                                    const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    for (const std::uint64_t seed : seeds) {
      const cv::Mat cut = PhotographedAndCut(ink, seed);
      if (cut.empty()) {
        ADD_FAILURE() << "no page found in the photograph of seed " << seed;
        continue;
      }
      const std::string text = Read(cut);
      for (const std::string& part : present)
        EXPECT_NE(text.find(part), std::string::npos) << seed << " " << part << "\n" << text;
      for (const std::string& part : absent)
        EXPECT_EQ(text.find(part), std::string::npos) << seed << " " << part << "\n" << text;
    }
  }
  // `lines` set in `chinese` with their Latin in `latin`, `points` high, photographed and read so.
  static void ExpectLinesRead(const FontFace& chinese, const FontFace& latin, const std::vector<std::u32string>& lines,
                              double points, std::initializer_list<std::uint64_t> seeds,
                              const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    ExpectPhotographsRead(ocrpage::SetLines(chinese, latin, lines, points).ink, seeds, present, absent);
  }
  // The check tool's form page of `seed`, set in `chinese` with its Latin in `latin`, `points` high,
  // photographed with the seed the tool gives that page and read so.
  static void ExpectCheckFormRead(const FontFace& chinese, const FontFace& latin, double points, std::uint64_t seed,
                                  const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    ExpectPhotographsRead(CheckForm(chinese, latin, points, seed).ink,
                          {seed * 131 + static_cast<std::uint64_t>(std::lround(points * 10))}, present, absent);
  }
  // The check tool's form page of `seed`, as it is printed.
  static ocrpage::SyntheticPage CheckForm(const FontFace& chinese, const FontFace& latin, double points,
                                          std::uint64_t seed) {
    return ocrpage::MakePages(chinese, {points}, ocrpage::PageKind::kForm, seed, latin).at(0);
  }

 private:
  static inline std::unique_ptr<ocr::CDocOCR> engine_;
  static inline bool loaded_ = false;
};

// Zeros run into the digits beside them (6002.63, 1008.31 small and blurred) make one run of ink
// as wide as three or four digits, which cut for its width reads as a bracket and nothing, or
// as nothing.
TEST_F(StationTemplate, DigitsRunIntoEachOtherAreReadAsDigits) {
  GlyphRenderer chinese({"/usr/share/fonts/truetype/cwtex/cwkai.ttf", "cwTeXKai"});
  GlyphRenderer biolinum(kBiolinum);
  GlyphRenderer libertine(kLibertine);
  const struct {
    GlyphRenderer& latin;
    int size;
    int squeeze;
  } cases[] = {{biolinum, 26, 1}, {biolinum, 30, 2}, {biolinum, 34, 2}, {biolinum, 40, 3},
               {libertine, 26, 1}, {libertine, 30, 3}, {libertine, 34, 2}, {libertine, 38, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(Read(MixedLine(chinese, c.latin, U"金 1676.53 6002.63 1008.31", c.size, std::u32string_view::npos,
                             c.squeeze, U'0')),
              "金１６７６．５３６００２．６３１００８．３１")
        << c.size << " " << c.squeeze;
  }
}

// Characters of a number set close, small and blurred, share a run of ink: a 3 and a 6 after a
// point (61.36) read as %, which follows a number's digits and never its point; so do a 9 and a 6
// before a one, whose narrow ink stands off in the width of its digit (1961 as 1%1); a yen sign
// and the amount's first digit read as nothing (¥3071.95).
TEST_F(StationTemplate, CharactersOfANumberSetCloseAreReadApart) {
  GlyphRenderer kai({"/usr/share/fonts/truetype/cwtex/cwkai.ttf", "cwTeXKai"});
  GlyphRenderer ming({"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"});
  GlyphRenderer biolinum(kBiolinum);
  GlyphRenderer libertine(kLibertine);
  const struct {
    GlyphRenderer& chinese;
    GlyphRenderer& latin;
    std::u32string_view line;
    std::size_t squeezed;  // the character the next is set close to
    std::vector<std::pair<int, int>> sizesAndSqueezes;
    std::string text;
  } cases[] = {
      {kai, biolinum, U"宗 5577.48 13% 61.36", 17, {{26, 2}, {30, 3}, {34, 3}, {38, 4}}, "宗５５７７．４８１３％６１．３６"},
      {kai, kai, U"坑昔嚷咨1961砌，忠要彼晰耗 0.58", 5, {{26, 1}, {26, 2}, {30, 1}, {30, 2}, {38, 2}},
       "坑昔嚷咨１９６１砌，忠要彼晰耗０．５８"},
      {ming, libertine, U"（小）¥3071.95", 3, {{26, 2}, {30, 2}, {34, 3}, {38, 3}}, "（小）￥３０７１．９５"},
  };
  for (const auto& c : cases)
    for (const auto& [size, squeeze] : c.sizesAndSqueezes)
      EXPECT_EQ(Read(MixedLine(c.chinese, c.latin, c.line, size, c.squeezed, squeeze)), c.text) << size << " " << squeeze;
}

// A label's full-width colon keeps the rest of its em empty: with the number's first digit after
// it, the two read as one character (：1 as 口).
TEST_F(StationTemplate, ALabelsColonBeforeANumberIsNoCharacter) {
  const FontFace hei{"/usr/share/fonts/truetype/cwtex/cwheib.ttf", "cwTeXHeiBold"};
  const FontFace bold{"/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf", ""};
  const std::string text = Read(ocrpage::SetLines(
      hei, bold, {U"增值用票", U"票代：1086682 票：1654770", U"票日期：2025年10月14日 校：42587 38467 30316"}, 10.5).picture);
  EXPECT_NE(text.find("票代：１０８６６８２"), std::string::npos) << text;
  EXPECT_NE(text.find("票：１６５４７７０"), std::string::npos) << text;
}

// Cantarell, bold or not, sets a label's colon close to its last letter: photographed small, the r
// and the colon of Seller: run together and read as one character (厂, 亡).
TEST_F(StationTemplate, ALabelsColonRunIntoItsLastLetterIsRead) {
  const FontFace bold{"/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf", ""};
  const cv::Mat ink = FormInk({{bold, U"Invoice No. 44852004 of 4 March 2018, Total 31.00 CNY, Tax 4%"},
                               {bold, U"Seller: Orvane Scan Ltd., Tel 717-1304-1173, Model Word848"},
                               {kHeldOutLatin, U"Invoice No. 44852004 of 4 March 2018, Total 31.00 CNY, Tax 4%"},
                               {kHeldOutLatin, U"Seller: Orvane Scan Ltd., Tel 717-1304-1173, Model Word848"}},
                              200);
  ExpectPhotographsRead(ink, {2, 4, 6}, {"Ｓｅｌｌｅｒ：Ｏｒｖａｎｅ"}, {"Ｓｅｌｌｅ亡", "Ｓｅｌｌｅ厂", "Ｓｅｌｌｅ门"});
}

// cwTeX Ming's 率 reads far from every trained face's, though no other class comes near it: alone
// in a table's heading cell, it is still the character.
TEST_F(StationTemplate, AFarCharacterAloneInItsCellIsRead) {
  const FontFace ming{"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"};
  for (const double points : {12.0, 14.0}) {
    const std::string text =
        Read(ocrpage::SetLines(ming, kLibertine, {U"增值用票", U"票代：446912877058 票：16547703", U"物或服名 格型 位 量 价 金", U"率",
                                                          U"午唯鼠燥 Model76 450 5.58 1368.53 9% 8033.70"}, points).picture);
    EXPECT_NE(text.find("率"), std::string::npos) << points << "\n" << text;
  }
}

// Gillius' T and 7 of a code touch at their bars and read as an n, though as high as the capitals.
TEST_F(StationTemplate, ACapitalAndADigitRunTogetherAreNoSmallLetter) {
  const FontFace ming{"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"};
  const std::string text = Read(ocrpage::SetLines(ming, kGillius, {U"方名：腋筏建雕 人：41PZNT737E67501918"}, 12).picture);
  EXPECT_NE(text.find("ＰＺＮＴ７３７Ｅ"), std::string::npos) << text;
}

// cwTeX Ming sets a quote mark close to the character it opens or closes: photographed small, the
// mark runs into it, and the two read as one character with a radical of the mark's shape (“扇 as
// In a line of Latin words set in Libertine and photographed small, a word's first letters or its
// last letter and point read as one Chinese character (Scan as 义an, Ltd. as Lt击).
TEST_F(StationTemplate, CharactersReadInALineOfLatinWordsAreItsLetters) {
  const cv::Mat ink = FormInk({{kLibertine, U"Seller: Orvane Scan Ltd., Tel 546-3897-7366, Model PDF774"},
                               {kLibertine, U"Order 3101V2/85, Date 2022-9-13, Email billing@orvane.cn"},
                               {kLibertine, U"Invoice No. 44852004 of 4 March 2018, Total 31.00 CNY, Tax 4%"}},
                              200);
  ExpectPhotographsRead(ink, {1, 6, 8}, {"ＳｃａｎＬｔｄ"}, {"义", "击"});
}

// A label's colon set close after a code's last capital, photographed at 12 pt, runs into it, and
// the two read as the capital alone (EY-4453L: as EY-4453L).
TEST_F(StationTemplate, AColonRunIntoTheCapitalBeforeItIsRead) {
  const FontFace ming{"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"};
  const cv::Mat ink = ocrpage::SetLines(ming, kLibertine,
                                        {U"The order PO-53589, ref EY-4453L: ¥193,524,371.66, tax 1.2%",
                                         U"Seller: Orvane Scan Ltd., Tel 546-3897-7366, Model PDF774"},
                                        12)
                          .ink;
  ExpectPhotographsRead(ink, {1, 2, 3}, {"ＥＹ－４４５３Ｌ：￥"});
}

// 煽, “鼠 as 佩).
TEST_F(StationTemplate, AQuoteMarkRunIntoACharacterIsNoRadical) {
  const cv::Mat ink = FormInk({{kLibertine, U"劫扼氨，敲冒歹“允”姜澡，峪牡臆；遮“鼠益筋”（兜芝）。澡种殊悍童功"},
                               {kLibertine, U"蚜叉旗“倒浦格包”蹄蹲央，菌毖任肥勘“扔峻圣”痒。盯制只必桂“拔”表自"},
                               {kLibertine, U"溶柱故；猖桑堰佯“逸啊潦拎甭”：剁徐拾“淑心臭拔”再。彭著拔“莫判”石秉"},
                               {kLibertine, U"稽菜釜，而梭障“扇”佩宦！釜峪春埔妙元俏逛“纂省狼”叛芯幅，疵基厘"}},
                              200);
  ExpectPhotographsRead(ink, {6, 7, 10}, {"遮“鼠", "“扇”佩宦"});
}

// A line of digits alone is lower than one with Chinese characters, and Cantarell Bold's % at 10.5
// points wider than such a line allows one character: cut at its weakest column, its ring reads as
// a bracket and the rest as nothing (9% as 9().
TEST_F(StationTemplate, ABoldPerCentSignInALineOfDigits) {
  const FontFace hei{"/usr/share/fonts/truetype/cwtex/cwheib.ttf", "cwTeXHeiBold"};
  const FontFace bold{"/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf", ""};
  // The cut falls where the sign's columns fall on the pixels: set after amounts of every width.
  const std::vector<std::u32string> lines = {U"4336.93    9%", U"6748.43    9%",  U"389.97    6%",   U"17.4    6%",
                                             U"1.25    9%",    U"12.5    3%",     U"40.65    9%",    U"6311.36    6%"};
  const std::string text = Read(ocrpage::SetLines(hei, bold, lines, 10.5).picture);
  for (const auto& [sign, count] : {std::pair{"９％", 4}, std::pair{"６％", 3}, std::pair{"３％", 1}}) {
    int found = 0;
    for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1)) ++found;
    EXPECT_EQ(found, count) << sign << "\n" << text;
  }
}

// Two sevens of an amount run into each other read as 刀, near enough for a Chinese character:
// between the amount's digits they are parted and read as digits.
TEST_F(StationTemplate, DigitsRunTogetherInAnAmountAreReadAsDigits) {
  GlyphRenderer chinese(kPageFont);
  GlyphRenderer latin(kHeldOutLatin);
  for (int squeeze : {2, 6}) {
    EXPECT_EQ(Read(MixedLine(chinese, latin, U"合计1477.17元", 44, 4, squeeze)), "合计１４７７．１７元") << squeeze;
  }
}

// The radicals of Chinese characters read as letters (口 as I, 石 as i, 亻 as i) make no word of
// the characters between them.
TEST_F(StationTemplate, RadicalsReadAsLettersMakeNoWord) {
  GlyphRenderer chinese({"/usr/share/fonts/truetype/cwtex/cwheib.ttf", "cwTeXHeiBold"});
  GlyphRenderer latin(kHeldOutLatin);
  const std::string text = Read(MixedLine(chinese, latin, U"孽扰，妥喻碰俊桑歹", 48));
  const auto decoded = platform::DecodeText(text, platform::kUtf8Charset);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::none_of(decoded->begin(), decoded->end(), [](char32_t c) { return c >= U'！' && c <= U'～' && c != U'，'; }))
      << text;
  EXPECT_NE(text.find("碰俊桑"), std::string::npos) << text;
}

// In a face unlike the trained ones 增 reads nearly as near as 蹭, 僧 and 赠: among Chinese
// characters it is read as the nearest, not lost.
TEST_F(StationTemplate, ACharacterWithNearLookAlikesIsNotLost) {
  GlyphRenderer chinese({"/usr/share/fonts/truetype/cwtex/cwfs.ttf", "cwTeXFangSong"});
  GlyphRenderer latin(kHeldOutLatin);
  for (int size : {42, 46, 52}) {
    EXPECT_EQ(Read(MixedLine(chinese, latin, U"箍涵尸雷增池眷苗，苗毋洼窗增苔", size)), "箍涵尸雷增池眷苗，苗毋洼窗增苔") << size;
  }
}

// A capital I leading a word is as high as the line's other capitals, an l higher; the comma of a
// Latin face is a short straight stroke below the baseline; a full stop of a face for Taiwan
// stands in the middle of its em, and after a colon further off than either reaches; an r run
// into a v is no w.
TEST_F(StationTemplate, TheMarksAndCapitalsOfAnInvoiceLine) {
  GlyphRenderer chinese({"/usr/share/fonts/truetype/cwtex/cwfs.ttf", "cwTeXFangSong"});
  GlyphRenderer latin(kHeldOutLatin);
  GlyphRenderer bold({"/usr/share/fonts/opentype/cantarell/Cantarell-Bold.otf", "Cantarell"});
  const struct {
    std::u32string_view line;
    std::string text;
    GlyphRenderer& latin;
  } cases[] = {
      {U"票据Invoice No.834", "票据ＩｎｖｏｉｃｅＮｏ．８３４", latin},
      {U"日期2018-3-4, Total 40.35", "日期２０１８－３－４，Ｔｏｔａｌ４０．３５", latin},
      {U"共二件，守：。", "共二件，守：。", latin},
      // Cantarell Bold's r touches the v after it.
      {U"乙方Orvane service", "乙方Ｏｒｖａｎｅｓｅｒｖｉｃｅ", bold},
  };
  for (int size : {42, 46, 52}) {
    for (const auto& c : cases) {
      EXPECT_EQ(Read(MixedLine(chinese, c.latin, c.line, size)), c.text) << size;
    }
  }
}

// Set in cwTeX Ming with its Latin in Gillius: a day's one run into the 日 after it reads as 旧,
// after a digit of the day or after the month.
TEST_F(StationTemplate, TheDaysOfDatesInAGillFace) {
  GlyphRenderer chinese({"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"});
  GlyphRenderer gill(kGillius);
  const struct {
    std::u32string_view line;
    std::string text;
  } cases[] = {
      {U"日期：2023年7月21日", "日期：２０２３年７月２１日"},
      {U"日期：2023年6月1日", "日期：２０２３年６月１日"},
  };
  for (int size : {42, 46, 52}) {
    for (const auto& c : cases) {
      EXPECT_EQ(Read(MixedLine(chinese, gill, c.line, size)), c.text) << size;
    }
  }
}

// The codes of a form set in cwTeX Ming with their Latin in faces whose J hooks under the letter
// before it (Linux Libertine, Gillius): the two share columns but not ink, and parted at a column
// the J loses its hook (HJ read as nothing, 8J as 司, MJ as NU).
TEST_F(StationTemplate, LettersSharingColumnsOfACodeAreReadApart) {
  GlyphRenderer chinese({"/usr/share/fonts/truetype/cwtex/cwming.ttf", "cwTeXMing"});
  GlyphRenderer libertine(kLibertine);
  GlyphRenderer gill(kGillius);
  const struct {
    std::u32string_view line;
    std::string text;
  } cases[] = {
      {U"品名：HJ-2041K 8J-5530", "品名：ＨＪ－２０４１Ｋ８Ｊ－５５３０"},
      {U"型式：MJ-8469S", "型式：ＭＪ－８４６９Ｓ"},
  };
  for (GlyphRenderer* latin : {&libertine, &gill}) {
    for (int size : {44, 50, 58}) {
      for (const auto& c : cases) {
        EXPECT_EQ(Read(MixedLine(chinese, *latin, c.line, size)), c.text) << size;
      }
    }
  }
}

// A form photographed lying on a desk and cut by the station as its recognition command cuts it:
// the codes set in cwTeX Ming with their Latin at 10.5 points in faces the template never saw.
// The camera's blur runs a J's hook into the letter before it (HJ, 8J and MJ lost, or read as 刊,
// 司 or NU, however near) and Gill's r into the v after it (Orvane as O四ane).
TEST_F(StationTemplate, TheCodesOfAPhotographedFormCutByTheStation) {
  const struct {
    FontFace latin;
    std::u32string line;
    std::string text;
  } lines[] = {
      {kLibertine, U"品名：HJ-2045K 8J-5530", "品名：ＨＪ－２０４５Ｋ８Ｊ－５５３０"},
      {kBiolinum, U"品名：HJ-2045K 8J-5530", "品名：ＨＪ－２０４５Ｋ８Ｊ－５５３０"},
      {kGillius, U"型式：MJ-8469S, Email service@orvane.cn",
       "型式：ＭＪ－８４６９Ｓ，Ｅｍａｉｌｓｅｒｖｉｃｅ＠ｏｒｖａｎｅ．ｃｎ"},
  };
  std::vector<std::pair<FontFace, std::u32string>> set;
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    set.emplace_back(line.latin, line.line);
    texts.push_back(line.text);
  }
  ExpectPhotographsRead(FormInk(set, 200), {4, 7}, texts);
}

// The station's own virtual camera page, its whole frame read as the default crop mode hands it
// over: the hyphen of its invoice number is drawn as wide as a digit in a line of capitals and
// digits only as high as they are.
TEST_F(StationTemplate, TheVirtualCamerasInvoiceNumberKeepsItsHyphen) {
  const std::string text = Read(RenderVirtualScene(4160, 3120, 0));
  EXPECT_NE(text.find("Ｎｏ．２０２４－０３８７"), std::string::npos) << text;
}

// Codes of capitals and digits without a hyphen, photographed and cut by the station: an 8 and
// the J hooked under it read as 司 between digits, and a 3 and a 6 set close as a per cent sign
// with a capital after it.
TEST_F(StationTemplate, CapitalsAndDigitsRunTogetherInsideACode) {
  const struct {
    std::u32string line;
    std::string text;
  } lines[] = {
      {U"人：486269M28J34R22G51", "人：４８６２６９Ｍ２８Ｊ３４Ｒ２２Ｇ５１"},
      {U"Invoice No. 44852004 of 4 March 2018", "ＩｎｖｏｉｃｅＮｏ．４４８５２００４ｏｆ４Ｍａｒｃｈ２０１８"},
      {U"人：B936LO6V48457879M2", "人：Ｂ９３６ＬＯ６Ｖ４８４５７８７９Ｍ２"},
      {U"行及：25409693270 NK-9658T", "行及：２５４０９６９３２７０ＮＫ－９６５８Ｔ"},
  };
  std::vector<std::pair<FontFace, std::u32string>> set;
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    set.emplace_back(kBiolinum, line.line);
    texts.push_back(line.text);
  }
  ExpectPhotographsRead(FormInk(set, 200), {1, 2, 6}, texts);
}

// Two zeros of a number blurred together by the camera are as thin in their hollows as where
// they touch, and parted in a hollow they read as nothing: Libertine's 31.00 read as 31.
TEST_F(StationTemplate, TwoZerosTouchingInANumberAreBothRead) {
  const cv::Mat ink = FormInk({{kLibertine, U"Invoice No. 44852004 of 4 March 2018, Total 31.00 CNY"},
                               {kLibertine, U"价 47.50 46.32 52.51 22.93 780031 540969"}},
                              400);
  ExpectPhotographsRead(ink, {2, 8}, {"４４８５２００４", "３１．００ＣＮＹ", "７８００３１"});
}

// Gillius' point photographed runs into the digit after it: 47.50 read as 4750.
TEST_F(StationTemplate, APointRunIntoADigitIsParted) {
  const cv::Mat ink = FormInk({{kGillius, U"Invoice No. 44852004 of 4 March 2018, Total 31.00 CNY"},
                               {kGillius, U"校：94254 29034 70805 5件 747.50 1139.95"},
                               {kGillius, U"价 47.50 46.32 52.51 22.93 780031 540969"}},
                              200);
  ExpectPhotographsRead(ink, {1}, {"价４７．５０４６．３２５２．５１２２．９３", "７４７．５０１１３９．９５"});
}

// In a table's cell of a few digits, the digit Gillius' point photographed runs into is the wider
// of the two the cell's width is judged by, and no wider than its neighbour by far enough to be
// parted (1.37 read as 137, 11.32 as 1132).
TEST_F(StationTemplate, APointRunIntoADigitInATablesCellIsParted) {
  ExpectCheckFormRead(kMing, kGillius, 10.5, 21, {"７６．２７", "１１．３２", "１．３７"});
}

// Libertine's The photographed small: the serif atop the h's stem and the T's bar, thinned by the
// blur, read as a one's flag, and the h parted at its shoulder (The as 111e).
TEST_F(StationTemplate, TheThOfAWordIsNoDigits) {
  for (const double points : {10.5, 12.0})
    ExpectLinesRead(kMing, kLibertine, {U"The order PO-18726, ref RX-7062B: ¥196,294.63, tax 6.9%", kInvoiceLine},
                    points, {4, 7, 10, 11}, {"Ｔｈｅｏｒｄｅｒ"});
}

// Biolinum's 38 photographed run together before a per cent sign, and read as 努: a per cent sign
// follows a number's digits.
TEST_F(StationTemplate, DigitsRunTogetherBeforeAPerCentSignAreRead) {
  for (const double points : {10.5, 12.0})
    ExpectLinesRead(kKai, kBiolinum, {U"注：38% 另缸社，迸睹奄瓣凹 3319.96 ID 棍孝哼炕。", kInvoiceLine}, points,
                    {2, 4, 6}, {"３８％另缸社"});
}

// ... and Gillius' amid Chinese, photographed, in a line of no other digit to measure the run by
// (77% as 刀%).
TEST_F(StationTemplate, DigitsRunTogetherBeforeAPerCentSignAmidChineseAreRead) {
  ExpectCheckFormRead(kMing, kGillius, 12, 47, {"”７７％"}, {"刀％"});
  ExpectCheckFormRead(kMing, kGillius, 10.5, 73, {"２３％"}, {"刀％"});
}

// An amount alone whose digits on both sides of its point Gillius photographed runs together reads
// as two characters and a point (72.77 as 刀.刀): there is no digit to measure the runs by.
TEST_F(StationTemplate, AnAmountAloneWhoseDigitsRunTogetherIsRead) {
  ExpectLinesRead(kMing, kGillius, {U"税额 72.77", U"72.77", U"金额", U"23.77", kInvoiceLine}, 10.5, {1, 2, 4},
                  {"７２．７７", "２３．７７"}, {"刀"});
}

// A number alone whose two digits Gillius photographed runs together reads far off as one character
// (23 as 刀); a character alone reads near, and stays.
TEST_F(StationTemplate, ANumberAloneWhoseDigitsRunTogetherIsRead) {
  ExpectLinesRead(kMing, kGillius,
                  {U"金额", U"23", U"套", U"72", U"合", U"Invoice No. 83410704 of 27 March 2019, Total 98.11 CNY"}, 10.5,
                  {1, 2, 4}, {"２３", "７２", "套", "合"}, {"刀"});
}

// A number's point and the two digits after it that Gillius photographed runs together read as one
// character, whole and with the point, less surely by far than the digits do (¥4703.77 as
// ¥4703刀) on a form's page.
TEST_F(StationTemplate, APointAndDigitsRunTogetherAreNoCharacter) {
  ExpectCheckFormRead(kMing, kGillius, 10.5, 24, {"￥４７０３．７７"});
}

// A code's capital and the digit after it photographed run together read as nothing, and parted
// as a capital and a digit they were no digits run together (ML3136L4X as M136L4X) on a form's page.
TEST_F(StationTemplate, ACodesCapitalAndDigitRunTogetherAreRead) {
  ExpectCheckFormRead(kMing, kLibertine, 10.5, 19, {"ＭＬ３１３６Ｌ４Ｘ"});
}

// A slash photographed into the digit beside it reads as one Chinese character between the digits
// of a number (2/78 as 2门8, 2/85 as 85).
TEST_F(StationTemplate, ASlashRunIntoADigitIsParted) {
  const cv::Mat ink = FormInk({{kGillius, U"Order 557NJ2/78, Date 2017-5-28, Email billing@orvane.cn"},
                               {kBiolinum, U"Order 89A697/22, Date 2021-11-8, Model 3101V2/85"}},
                              200);
  ExpectPhotographsRead(ink, {1, 3, 5}, {"５５７ＮＪ２／７８", "３１０１Ｖ２／８５"});
}

// Libertine's r photographed into the v after it reads as 四, no higher than the small letters
// beside it: a Chinese character fills the line's height.
TEST_F(StationTemplate, SmallLettersRunTogetherAreNoChineseCharacter) {
  const cv::Mat ink = FormInk({{kLibertine, U"Seller: Orvane Scan Ltd., Tel 717-1304-1173, Model Word848"},
                               {kLibertine, U"Order 89A697/22, Date 2021-11-8, Email billing@orvane.cn"},
                               {kLibertine, U"The order PO-13014, ref NK-9658T: ¥523,453,563.63, tax 13.6%"}},
                              200);
  ExpectPhotographsRead(ink, {4, 6, 7}, {"＠ｏｒｖａｎｅ．ｃｎ"}, {"四"});
}
// Libertine's r photographed at 10.5 points touches the v after it with the end of its arm: the
// run's weakest column is where the arm leaves the stem, and parted there the stem reads as I and
// the rest as nothing (Orvane as Oane).
TEST_F(StationTemplate, AnRWhoseArmTouchesTheLetterAfterItIsRead) {
  ExpectCheckFormRead(kMing, kLibertine, 10.5, 52, {"Ｓｅｌｌｅｒ：Ｏｒｖａｎｅ", "＠ｏｒｖａｎｅ．ｃｎ"});
}
// Libertine photographed at 10.5 points runs two letters together, or a label's last letter and
// its colon, into a run read as one letter less than surely (il of Email as d at 0.17, r: of Seller:
// as r); and a word's last letter and the point after it (d. of Ltd. as d).
TEST_F(StationTemplate, LettersAndMarksRunTogetherReadAsOneLetterAreParted) {
  ExpectCheckFormRead(kMing, kLibertine, 10.5, 61, {"Ｓｅｌｌｅｒ：Ｏ", "Ｌｔｄ．，Ｔｅｌ", "Ｅｍａｉｌｂｉｌｌｉｎｇ＠"});
  ExpectCheckFormRead(kMing, kLibertine, 10.5, 66, {"Ｓｅｌｌｅｒ：Ｏ", "Ｌｔｄ．，"});
}
// Gillius' 2 and the first ring of the per cent sign after it, photographed at 10.5 points, run
// together: the run read as nothing or as 2 and 9, and the last ring alone as 6 (1.2% as 1.296 or
// 1.6). A comma after a number's last digits that ends its clause leaves the number's point a point
// (173.66, as 173,66,).
TEST_F(StationTemplate, APerCentSignRunIntoTheDigitBeforeItIsRead) {
  ExpectLinesRead(kMing, kGillius, {U"The order PO-53589, ref UZ-9404X: ¥409,173.66, tax 1.2%", kInvoiceLine}, 10.5,
                  {2, 4, 11}, {"１７３．６６，ｔａｘ１．２％"});
}

// Two digits of a telephone number photographed small read far off as a per cent sign (036- as 0%-).
TEST_F(StationTemplate, TwoDigitsReadFarOffAsAPerCentSignAreDigits) {
  ExpectLinesRead(kKai, kBiolinum, {U"Seller: Orvane Scan Ltd., Tel 036-0728-7366, Model PDF774", kInvoiceLine}, 10.5,
                  {7, 11}, {"０３６－０７２８"}, {"％－"});
}

// A number's comma photographed small runs into its last digits: the run reads as nothing or as
// a capital (22, of 89A697/22, as 2Z).
TEST_F(StationTemplate, ACommaRunIntoANumbersLastDigitsIsRead) {
  ExpectLinesRead(kKai, kBiolinum, {U"Order 89A697/22, Date 2021-11-8, Email billing@orvane.cn", kInvoiceLine}, 10.5,
                  {2, 4}, {"８９Ａ６９７／２２，Ｄａｔｅ"});
}

// Gillius' slash photographed runs into the letters and digits of its code: I/1 into one run (read
// as 扒, or as I and an n taken for two ones), L/ at 14 points into one read as U or u.
TEST_F(StationTemplate, ACodesSlashRunIntoTheCharactersBesideItIsRead) {
  ExpectLinesRead(kMing, kGillius, {U"Order 81FYLI/11, Date 2017-12-14, Email billing@orvane.cn", kInvoiceLine}, 10.5,
                  {1, 2, 4}, {"ＦＹＬＩ／１１，"});
  ExpectLinesRead(kMing, kGillius, {U"Order 32482L/58, Date 2022-10-14, Email billing@orvane.cn", kInvoiceLine}, 14,
                  {1, 3, 5}, {"３２４８２Ｌ／５８，"});
}

// Gillius' sevens photographed touch at their bars, and two of them read as 刀: after the yen sign
// they run into (¥7776.68), between a code's capitals whose letters beside read as part of a
// character (Q77F1 as Q刀臼), and after a number's point (19050.77).
TEST_F(StationTemplate, SevensRunTogetherAreReadAsDigits) {
  const std::vector<std::u32string> lines = {U"价税合计（大）柒仟柒佰柒拾陆元      （小）¥7776.68",
                                             U"销售方识别号：5912P89Q77F1M064X9", U"金额 19050.77 税率 13%"};
  const std::vector<std::string> read = {"￥７７７６．６８", "Ｑ７７Ｆ１Ｍ", "１９０５０．７７"};
  ExpectLinesRead(kMing, kGillius, lines, 12, {4, 7}, read);
  ExpectLinesRead(kMing, kGillius, lines, 14, {6}, read);
}

// The day of a date photographed small runs its two digits together, read as a character (10月25日
// as 10月乃日).
TEST_F(StationTemplate, TheDaysDigitsRunTogetherInADateAreRead) {
  ExpectLinesRead(kMing, kGillius,
                  {U"足改“芬智易”怀籍，秘固晦。芥症2022年10月25日蘸齐日昌黔。",
                   U"付款日期：2023年2月28日，开票日期：2024年11月25日"},
                  10.5, {1, 2, 4}, {"２０２２年１０月２５日", "２０２４年１１月２５日"});
}

// Libertine's 96 of a group of thousands photographed small reads as a per cent sign, and four
// digits run together (6644 of 43166443) as one run too wide to be parted as digits of the line's
// common width.
TEST_F(StationTemplate, DigitsOfANumbersGroupsAreNoSign) {
  ExpectPhotographsRead(FormInk({{kLibertine, U"The order PO-11815, ref XH-2220S: ¥36,796,945.77, tax 14.2%"}}, 200),
                        {8, 11}, {"￥３６，７９６，９４５．７７"});
  ExpectCheckFormRead(kMing, kLibertine, 10.5, 16, {"１３３－４３１６６４４３"});
}

// cwTeX Hei Bold's 翰 and 祁 read poorly whole, and their radicals read as a letter and a digit
// (可翰氖 as 可i2氖, read on as 可12氖; 于祁优 as 于15优) on a form's page, flat and photographed.
TEST_F(StationTemplate, RadicalsOfACharacterReadPoorlyAreNoDigits) {
  const ocrpage::SyntheticPage form = CheckForm(kHeiBold, kCantarellBold, 14, 15);
  const std::string flat = Read(form.picture);
  EXPECT_EQ(flat.find("于１５"), std::string::npos) << flat;
  ExpectPhotographsRead(form.ink, {2105, 3}, {"摩瘁琅可"}, {"可１２"});
}
// cwTeX Hei Bold's 方 photographed reads as nothing whole, and its halves, 9 and 15 columns wide,
// as 7 and 5 (售方名 as 售75名): no face's digits are so unlike in width.
TEST_F(StationTemplate, HalvesOfACharacterReadAsNothingAreNoDigits) {
  const std::string text = Read(PhotographedAndCut(CheckForm(kHeiBold, kCantarellBold, 10.5, 25).ink, 3380));
  EXPECT_NE(text.find("名：多降霞腕"), std::string::npos) << text;
  EXPECT_EQ(text.find("７５名"), std::string::npos) << text;
  // At 12 points the halves are 12 and 16 columns wide.
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 12, 26, {}, {"７５名"});
}
// The T and 7 of a code (21T7992Q56) photographed in Cantarell Bold run together and read as 口;
// parted, the T's bar and stem read as 「 and the 7 as itself.
TEST_F(StationTemplate, ACodesCapitalAndDigitRunTogetherAreNoCharacter) {
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 14, 16, {"７９９２Ｑ５６"}, {"口９９２"});
}

// Cantarell Bold's O of the code 2O1HS was measured against itself among two digits, and read as a
// zero.
TEST_F(StationTemplate, AnOBetweenDigitsOfACodeStays) {
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 12, 29, {"２Ｏ１ＨＳ"}, {"２０１ＨＳ"});
}

// Libertine's zero photographed at 10.5 points is a quarter wider than the narrow digits beside it,
// as wide as an O is against them, and read as one in a long number; no wider than the page's
// other zeros, it is a zero.
TEST_F(StationTemplate, AZeroWiderThanTheDigitsBesideItIsRead) {
  ExpectCheckFormRead(kMing, kLibertine, 10.5, 17, {"７１０４７８８０４８３０４１３"}, {"４８３Ｏ４"});
}

// A model's name past its cell (invoice456) is printed over the table's upright rule: taking the
// rule away cut its 6 in two, read as (;.
TEST_F(StationTemplate, ADigitPrintedOverATablesRuleIsRead) {
  ExpectCheckFormRead(kFangSong, kHeldOutLatin, 12, 29, {"ｉｎｖｏｉｃｅ４５６"}, {"ｉｎｖｏｉｃｅ４５（"});
}

// Cantarell Bold's I of "ref OS-5329I:", photographed, reads as an l beside the code's digits: it
// read as a one.
TEST_F(StationTemplate, ACodesIReadAsAnLIsTheCapital) {
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 10.5, 72, {"ＯＳ－５３２９Ｉ"}, {"ＯＳ－５３２９１"});
}

// Cantarell Bold's one-storey g of a model's name (page16), photographed, reads as a nine: the
// digits after it kept it one.
TEST_F(StationTemplate, AModelsGReadAsANineIsTheLetter) {
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 14, 33, {"ｐａｇｅ１６"}, {"ｐａ９ｅ"});
}

// Cantarell Bold's 0 of Camera60 photographed parts at its top and bottom, and read as ().
TEST_F(StationTemplate, AZeroPartedAtItsTopAndBottomIsRead) {
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 12, 16, {"Ｃａｍｅｒａ６０"});
}

// A product's name alone in a table's cell, its zero read as a capital O (Word0 as WordO).
TEST_F(StationTemplate, AZeroEndingAWordOfSmallLettersIsRead) {
  for (const auto& [points, seed, name] : {std::tuple{10.5, 20, "Ｗｏｒｄ０"}, std::tuple{14.0, 19, "Ｃａｍｅｒａ０"}}) {
    const std::string text = Read(CheckForm(kHeiBold, kCantarellBold, points, seed).picture);
    EXPECT_NE(text.find(name), std::string::npos) << points << "\n" << text;
  }
}

// Gillius' closing quote mark run into the one after it (“…”1396) read as 门.
TEST_F(StationTemplate, AClosingQuoteRunIntoANumberIsNoCharacter) {
  ExpectCheckFormRead(kMing, kGillius, 12, 17, {"”１３９６"}, {"门"});
}

// Gillius' 71 alone in a table's cell, photographed, runs together into one run of ink a little
// wider than a digit, and reads as 刀 at 0.25.
TEST_F(StationTemplate, AOneRunIntoADigitAloneInACellIsRead) {
  ExpectCheckFormRead(kMing, kGillius, 10.5, 51, {"７１"}, {"刀"});
}

// A table's quantity whose two digits Gillius photographed runs together reads far off as one
// character in its cell after its unit's (23 after 台 as 刀), with no digit beside it to measure by.
TEST_F(StationTemplate, AQuantityRunTogetherAfterItsUnitIsRead) {
  ExpectCheckFormRead(kMing, kGillius, 10.5, 81, {"台２３"}, {"台刀"});
}

// Gillius' 2277.88 photographed runs together pair by pair (刀刀.88): the first pair stands beside
// no digit read whole, only beside the pair parted after it.
TEST_F(StationTemplate, DigitsRunTogetherBesideDigitsPartedAreRead) {
  ExpectCheckFormRead(kMing, kGillius, 10.5, 77, {"２２７７．８８"});
}

// cwTeX Hei Bold's 年 of a date photographed small reads at 0.21, as far off as digits run together
// between digits, and was parted into i, 1 and E.
TEST_F(StationTemplate, ADatesCharacterBetweenItsDigitsIsRead) {
  ExpectCheckFormRead(kHeiBold, kCantarellBold, 10.5, 33, {"２０１６年８月"});
}

// Gillius' 5J and E3 of the code 5JX2E30180F4 photographed run together, and read as 习 and 曰; no
// capital read whole stands right beside either, but the code holds F and digits.
TEST_F(StationTemplate, ACapitalAndDigitRunTogetherInACodeAreRead) {
  ExpectCheckFormRead(kMing, kGillius, 10.5, 29, {"５ＪＸ２Ｅ３０１８０Ｆ４"});
}

// Cantarell Bold's W at 14 points in a table's cell parts at its middle apex into a stroke read as a
// one and the rest read as N: together wider than a character may be, and kept only where the first
// part read as a letter.
TEST_F(StationTemplate, AWideLetterWhoseFirstStrokeReadsAsAOneIsRead) {
  for (const auto& [seed, code] : {std::pair{31, "Ｗ３９"}, std::pair{28, "４４Ｗ２"}}) {
    const std::string text = Read(CheckForm(kHeiBold, kCantarellBold, 14, seed).picture);
    EXPECT_NE(text.find(code), std::string::npos) << seed << "\n" << text;
  }
}

// Gillius' 111 alone in a table's cell, printed or photographed, reads as 川 far off (0.2), as 川
// itself reads under 0.05; 1111 as 仰 or 皿.
TEST_F(StationTemplate, OnesAloneInACellAreNoCharacter) {
  for (const FontFace& chinese : {kMing, kHeiBold}) {
    for (const double points : {10.5, 14.0}) {
      const ocrpage::SyntheticPage page = ocrpage::SetLines(chinese, kGillius, {U"四川 台 111 件 1111", kInvoiceLine}, points);
      for (const std::string& text : {Read(page.picture), Read(PhotographedAndCut(page.ink, 7))})
        EXPECT_NE(text.find("四川台１１１件１１１１"), std::string::npos) << chinese.family << " " << points << "\n" << text;
    }
  }
}
#endif

}  // namespace
}  // namespace orvane::ocrtools


