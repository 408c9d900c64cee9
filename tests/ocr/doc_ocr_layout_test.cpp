#include "ocr/doc_ocr.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ocr/doc_ocr_page.h"

namespace orvane::ocr {
namespace {

TextLineRecord Line(std::string text, int x, int y, int width, int height) {
  return {std::move(text), x, y, width, height};
}

std::string Join(std::vector<TextLineRecord> records) {
  RecordList<TextLineRecord> lines;
  for (TextLineRecord& r : records) lines.Append(std::move(r));
  std::string text;
  return CDocOCR::JoinLines(lines, &text) ? text : "<no lines>";
}

TEST(JoinLines, LinesBelowEachOtherBreakAndLinesSideBySideAreSpaced) {
  struct Case {
    const char* name;
    std::vector<TextLineRecord> lines;
    std::string text;
  } cases[] = {
      {"none", {}, "<no lines>"},
      {"below", {Line("b", 0, 100, 300, 40), Line("a", 0, 0, 300, 40)}, "a\r\nb"},
      {"beside", {Line("r", 400, 2, 300, 40), Line("l", 0, 0, 300, 40)}, "l      r"},
      {"touching", {Line("a", 0, 0, 300, 40), Line("b", 0, 20, 300, 40)}, "a\r\nb"},
      {"grid",
       {Line("d", 400, 100, 300, 40), Line("c", 0, 100, 300, 40), Line("b", 400, 0, 300, 40), Line("a", 0, 0, 300, 40)},
       "a      b\r\nc      d"},
  };
  for (Case& c : cases) EXPECT_EQ(Join(std::move(c.lines)), c.text) << c.name;
}

// A goes before C by height, C before B and B before A by their centres across: no strict order.
// The list sort of A B C splits into A B and C, so C B A; a split into A and B C would give A C B.
TEST(JoinLines, ACyclicSetOfLinesFollowsTheListSort) {
  EXPECT_EQ(Join({Line("A", 200, 0, 10, 100), Line("B", 95, 30, 10, 60), Line("C", 0, 60, 10, 40)}),
            "C      B      A");
}

TEST(JoinLines, LinesAtTheSamePlaceKeepTheirOrder) {
  EXPECT_EQ(Join({Line("1", 0, 0, 10, 10), Line("2", 0, 0, 10, 10), Line("3", 0, 0, 10, 10)}),
            "1      2      3");
}

cv::Mat Page(int width, int height, const std::vector<cv::Rect>& ink) {
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
  for (const cv::Rect& r : ink) page(r).setTo(0);
  return page;
}

// A blob is smeared one width to either side: 11 x 31 in the open becomes 33 x 31 = 1023 pixels,
// 16 x 32 at the left edge becomes 32 x 32 = 1024.
TEST(AnalyzeLayout, KeepsBlobsOfAtLeast1024PixelsOfBox) {
  EXPECT_TRUE(CDocOCR::AnalyzeLayout(Page(300, 200, {{100, 50, 11, 31}}), Page(300, 200, {{100, 50, 11, 31}})).empty());
  const cv::Mat page = Page(300, 200, {{0, 50, 16, 32}});
  const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(page, page);
  ASSERT_EQ(lines.size(), 1u);
  // Grown by one pixel and clipped at the left edge.
  EXPECT_EQ(lines[0].box, cv::Rect(0, 49, 33, 34));
  EXPECT_EQ(lines[0].image.size(), lines[0].box.size());
  EXPECT_EQ(cv::countNonZero(lines[0].image), 16 * 32);
}

// A page of text with a lone one in a table's cell, far from every line: smeared, its box holds
// under 1024 pixels, and still it is a line of its own; a dot as far off is none.
TEST(AnalyzeLayout, ACharacterStandingAloneIsALine) {
  std::vector<cv::Rect> ink;
  for (int i = 0; i < 5; ++i) ink.push_back({20 + 40 * i, 20, 30, 30});
  ink.push_back({400, 100, 8, 28});
  ink.push_back({400, 200, 4, 4});
  const cv::Mat page = Page(500, 260, ink);
  const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(page, page);
  ASSERT_EQ(lines.size(), 2u);
  const auto lone = std::find_if(lines.begin(), lines.end(), [](const LayoutLine& line) { return line.box.x > 300; });
  ASSERT_NE(lone, lines.end());
  EXPECT_EQ(lone->box & cv::Rect(400, 100, 8, 28), cv::Rect(400, 100, 8, 28));
  EXPECT_EQ(cv::countNonZero(lone->image), 8 * 28);
}

TEST(AnalyzeLayout, ABlobAtEveryEdgeIsClippedNotThrown) {
  const cv::Mat page = Page(200, 120, {{0, 0, 40, 40}, {170, 90, 30, 30}});
  std::vector<LayoutLine> lines;
  ASSERT_NO_THROW(lines = CDocOCR::AnalyzeLayout(page, page));
  ASSERT_EQ(lines.size(), 2u);
  for (const LayoutLine& line : lines) {
    EXPECT_EQ(line.box & cv::Rect(0, 0, 200, 120), line.box);
    EXPECT_EQ(line.image.size(), line.box.size());
  }
}

TEST(AnalyzeLayout, CharactersOfALineJoinAndLinesBelowStayApart) {
  std::vector<cv::Rect> ink;
  for (int i = 0; i < 5; ++i) {
    ink.push_back({20 + 40 * i, 20, 30, 30});
    ink.push_back({20 + 40 * i, 100, 30, 30});
  }
  const cv::Mat page = Page(260, 160, ink);
  const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(page, page);
  ASSERT_EQ(lines.size(), 2u);
  for (const LayoutLine& line : lines) {
    EXPECT_EQ(line.box.height, 32);
    EXPECT_EQ(cv::countNonZero(line.image), 5 * 30 * 30);
  }
}

// Thresholding can part a character's top from its bottom; two such characters alone on a line
// (a short heading) must still give one line, not a line of tops above a line of bottoms.
TEST(AnalyzeLayout, ACharacterSplitInTwoStaysOnOneLine) {
  std::vector<cv::Rect> ink;
  for (int i = 0; i < 6; ++i) ink.push_back({20 + 40 * i, 20, 30, 30});  // a line of whole characters
  for (int i = 0; i < 2; ++i) {
    ink.push_back({20 + 40 * i, 100, 30, 13});  // tops
    ink.push_back({20 + 40 * i, 117, 30, 13});  // bottoms, 4 rows below
  }
  const cv::Mat page = Page(300, 170, ink);
  const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(page, page);
  ASSERT_EQ(lines.size(), 2u);
  const LayoutLine& heading = lines[0].box.y > lines[1].box.y ? lines[0] : lines[1];
  EXPECT_EQ(heading.box.y, 99);
  EXPECT_EQ(heading.box.height, 32);
  EXPECT_EQ(cv::countNonZero(heading.image), 4 * 30 * 13);
}

// A colon and a full stop each stand on one side of their em: at a paragraph's end the stop can
// lie further from the colon than either smears, too small to be a line of its own.
TEST(AnalyzeLayout, AMarkSetApartJoinsTheLineItStandsLevelWith) {
  struct Case {
    const char* name;
    cv::Rect mark;
    bool inCoarseInk;
    bool joins;
  } cases[] = {
      {"full stop after the colon", {250, 42, 8, 8}, true, true},
      {"too far", {300, 42, 8, 8}, true, false},
      {"between lines", {250, 62, 8, 8}, true, false},
      {"a speck", {250, 42, 8, 8}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<cv::Rect> ink;
    for (int i = 0; i < 5; ++i) ink.push_back({20 + 40 * i, 20, 30, 30});
    ink.push_back({220, 25, 6, 20});  // the colon, its dots joined
    for (int i = 0; i < 5; ++i) ink.push_back({20 + 40 * i, 80, 30, 30});
    std::vector<cv::Rect> fineInk = ink;
    fineInk.push_back(c.mark);
    if (c.inCoarseInk) ink.push_back(c.mark);
    const cv::Mat fine = Page(340, 130, fineInk);
    const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(fine, Page(340, 130, ink));
    ASSERT_EQ(lines.size(), 2u) << c.name;
    const LayoutLine& first = lines[0].box.y < lines[1].box.y ? lines[0] : lines[1];
    EXPECT_EQ((first.box & c.mark) == c.mark, c.joins) << c.name;
    EXPECT_EQ(cv::countNonZero(first.image), 5 * 30 * 30 + 6 * 20 + (c.joins ? 8 * 8 : 0)) << c.name;
  }
}

TEST(VerticalJoins, JoinsOnlyWhatFitsInOneCharacter) {
  struct Case {
    const char* name;
    cv::Rect upper, lower;
    bool joined;
  } cases[] = {
      {"halves", {0, 0, 30, 13}, {2, 17, 28, 13}, true},
      {"gap too wide", {0, 0, 30, 10}, {0, 16, 30, 10}, false},  // 6 > 0.15 x 30
      {"taller than a character", {0, 0, 30, 20}, {0, 22, 30, 20}, false},
      {"side by side", {0, 0, 30, 13}, {20, 17, 30, 13}, false},  // overlap 10 < 15
      {"rows shared", {0, 0, 30, 13}, {0, 10, 30, 13}, false},
  };
  for (const Case& c : cases) {
    const std::vector<cv::Rect> joins = CDocOCR::VerticalJoins({c.upper, c.lower}, 30);
    EXPECT_EQ(joins.size(), c.joined ? 1u : 0u) << c.name;
    if (c.joined && !joins.empty()) {
      EXPECT_EQ(joins[0], c.upper | c.lower) << c.name;
    }
  }
}

// An r run into a v begins with an upright stem; a w, and a v run into a v, with a slant.
TEST(StemAtLeft, AnUprightStemIsNoSlant) {
  auto slant = [](cv::Mat& ink, int x0, int x1) {
    cv::line(ink, {x0, 0}, {x1, ink.rows - 1}, cv::Scalar(255), 3);
  };
  cv::Mat rv = cv::Mat::zeros(20, 36, CV_8UC1);
  rv(cv::Rect(0, 0, 3, 20)).setTo(255);  // the r's stem
  rv(cv::Rect(0, 0, 10, 3)).setTo(255);  // and arm
  slant(rv, 14, 24);
  slant(rv, 34, 24);
  cv::Mat w = cv::Mat::zeros(20, 36, CV_8UC1);
  slant(w, 1, 9);
  slant(w, 17, 9);
  slant(w, 18, 26);
  slant(w, 34, 26);
  EXPECT_TRUE(CDocOCR::StemAtLeft(rv));
  EXPECT_FALSE(CDocOCR::StemAtLeft(w));
  EXPECT_FALSE(CDocOCR::StemAtLeft(cv::Mat()));
}

// After normalisation to 64 x 64 these pairs are one shape: the box's height and place in the line
// (here 40 rows high, characters 36 high) decide.
TEST(ChooseByPlace, LookAlikesAreToldApartByTheirPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> readings;
    cv::Rect box;
    int chosen;
    std::string twin;
  } cases[] = {
      {"comma low", {"，"}, {0, 28, 8, 10}, 0, ""},
      {"comma high is a quote", {"，"}, {0, 2, 8, 10}, -1, "’"},
      {"quote low is a comma", {"’"}, {0, 28, 8, 10}, -1, "，"},
      {"full stop in the middle is a dot", {"．"}, {0, 17, 6, 6}, -1, "·"},
      {"dot on a Latin word's baseline is a full stop", {"·"}, {0, 26, 5, 5}, -1, "．"},
      {"one as wide as a character", {"一"}, {0, 18, 34, 4}, 0, ""},
      {"one wider than an em is a dash", {"一"}, {0, 18, 44, 4}, -1, "—"},
      {"dash narrower is one", {"—"}, {0, 18, 34, 4}, -1, "一"},
      {"one a third of an em long is a hyphen", {"一"}, {0, 18, 12, 4}, -1, "－"},
      {"hyphen as long as a character is one", {"－"}, {0, 18, 34, 4}, -1, "一"},
      {"hyphen", {"－"}, {0, 18, 12, 4}, 0, ""},
      {"tall circle is the next reading", {"。", "Ｏ"}, {0, 6, 24, 28}, 1, ""},
      {"small circle low", {"。", "Ｏ"}, {0, 26, 10, 10}, 0, ""},
      {"small letter as tall as a capital", {"ｃ"}, {0, 4, 20, 30}, -1, "Ｃ"},
      {"capital as small as a small letter", {"Ｘ"}, {0, 16, 18, 18}, -1, "ｘ"},
      {"capital beside Chinese characters", {"Ｖ"}, {0, 10, 22, 26}, 0, ""},
      {"small letter beside capitals", {"Ｖ"}, {0, 12, 26, 24}, -1, "ｖ"},
      {"characters have no place", {"国"}, {0, 0, 10, 10}, 0, ""},
      {"nothing fits", {"，", "、"}, {0, 0, 30, 30}, -1, ""},
      // Faces for Taiwan set the full stop and the comma in the middle of the line.
      {"full stop in the middle", {"。"}, {0, 12, 11, 11}, 0, ""},
      {"comma in the middle", {"，"}, {0, 12, 7, 12}, 0, ""},
      // ... and a line that reaches below its characters lifts them further.
      {"full stop above the middle", {"。"}, {0, 10, 11, 11}, 0, ""},
      {"enumeration comma above the middle", {"、"}, {0, 10, 8, 10}, 0, ""},
      {"full stop at the top", {"。"}, {0, 2, 11, 11}, -1, ""},
      {"straight comma below the baseline read as strokes", {"ｌ", "Ｉ", "１", "’"}, {0, 30, 4, 10}, -1, "，"},
      {"a character's dot in the middle read as strokes", {"ｉ", "１", "’", "ｌ"}, {0, 14, 4, 10}, -1, ""},
      {"straight comma read as strokes alone", {"ｌ", "Ｉ", "１", "ｊ"}, {0, 26, 5, 14}, -1, "，"},
      {"an h's short stroke from the small letters' top to the baseline", {"ｌ", "Ｉ", "１", "ｊ"}, {0, 18, 5, 18}, -1, ""},
      {"straight comma read as strokes and an exclamation mark", {"Ｉ", "ｌ", "！", "’"}, {0, 30, 4, 10}, -1, "，"},
      {"an exclamation mark", {"！"}, {0, 6, 6, 28}, 0, ""},
      {"a question mark as small as a mark", {"？"}, {0, 26, 6, 10}, -1, ""},
      {"small o as small as a full stop", {"ｏ"}, {0, 26, 11, 11}, -1, "。"},
      {"small o", {"ｏ"}, {0, 16, 18, 18}, 0, ""},
      {"capital as small as a mark is the next reading", {"Ｎ", "、"}, {0, 26, 10, 10}, 1, ""},
      {"digit as small as a mark is the next reading", {"１", "，"}, {0, 28, 6, 10}, 1, ""},
      {"a four as narrow as a one is a one", {"４", "」"}, {0, 6, 10, 26}, -1, "１"},
      {"a four", {"４"}, {0, 6, 18, 26}, 0, ""},
      {"the sun is taller than wide", {"曰"}, {0, 2, 24, 34}, -1, "日"},
      {"the word to say is wider than tall", {"日"}, {0, 8, 34, 26}, -1, "曰"},
      // Corner brackets reach half way down their em: a straight comma or a speck is shorter.
      {"a closing corner bracket", {"」"}, {0, 14, 12, 18}, 0, ""},
      {"a closing corner bracket as short as a comma is the comma", {"」"}, {0, 28, 5, 10}, -1, "，"},
      {"an opening corner bracket as small as a speck", {"「"}, {0, 8, 2, 2}, -1, ""},
  };
  for (const Case& c : cases) {
    std::string twin = "stale";
    EXPECT_EQ(CDocOCR::ChooseByPlace(c.readings, c.box, 40, 36, &twin), c.chosen) << c.name;
    EXPECT_EQ(twin, c.twin) << c.name;
  }
}

// Paper lit from one side (180 to 230), as a camera sees it: thick strokes keep 45 % of the light,
// thin ones 70 % (60 levels below paper at 200). The paper becomes white, thick ink black, and thin
// ink lies as far below the paper as thick ink did before.
TEST(NormalizeContrast, UnevenPaperBecomesWhiteAndFaintInkBlack) {
  cv::Mat grey(200, 400, CV_8UC1);
  for (int c = 0; c < grey.cols; ++c) grey.col(c).setTo(180 + 50 * c / grey.cols);
  for (int x = 20; x < 380; x += 20) {
    const bool thick = x % 40 == 20;
    cv::Mat stroke = grey(cv::Rect(x, 40, thick ? 4 : 1, 120));
    stroke.convertTo(stroke, CV_8U, thick ? 0.45 : 0.7);
  }
  const cv::Mat normalized = CDocOCR::NormalizeContrast(grey);
  ASSERT_EQ(normalized.size(), grey.size());
  for (int x : {10, 390}) EXPECT_GE(normalized.at<std::uint8_t>(20, x), 235) << x;
  for (int x : {22, 342}) EXPECT_LE(normalized.at<std::uint8_t>(100, x), 10) << x;
  for (int x : {40, 360}) EXPECT_LE(normalized.at<std::uint8_t>(100, x), 255 - 100) << x;
  // A blank picture is only made white.
  EXPECT_EQ(cv::norm(CDocOCR::NormalizeContrast(cv::Mat(50, 50, CV_8UC1, cv::Scalar(200))), cv::NORM_INF), 255);
  EXPECT_TRUE(CDocOCR::NormalizeContrast(cv::Mat()).empty());
}

// A whole camera frame shows the desk around the page: where the paper is far darker than the
// page's over a large area there is no paper, and what lies there (the desk's grain, the page's
// edge) becomes white. A dark photograph on a page is no larger than a picture, and a page alone
// has no desk.
TEST(NormalizeContrast, TheDeskAroundAPageBecomesWhite) {
  struct Case {
    const char* name;
    int around;  // the grey around a page of 230 set in the picture's middle; 0: none
    cv::Rect dark;  // a photograph of 60 on the page
    bool desk;
  } cases[] = {
      {"a page on a dark desk", 80, {}, true},
      {"a page on a desk nearly as light", 170, {}, false},
      {"a page filling the picture", 0, {}, false},
      {"a page with a dark photograph", 0, {500, 400, 200, 200}, false},
  };
  for (const Case& c : cases) {
    // The desk with its grain, the page, a line of text on it.
    cv::Mat picture(1000, 1200, CV_8UC1);
    cv::randu(picture, c.around, c.around + 40);
    const cv::Rect page = c.around ? cv::Rect(300, 100, 600, 800) : cv::Rect(0, 0, 1200, 1000);
    picture(page).setTo(230);
    picture(c.dark).setTo(60);
    for (int x = 350; x < 850; x += 40) picture(cv::Rect(x, 500, 24, 30)).setTo(30);

    cv::Mat found;
    const cv::Mat normalized = CDocOCR::NormalizeContrast(picture, &found);
    EXPECT_EQ(!found.empty(), c.desk) << c.name;
    if (c.desk) {
      // The page but a border of a window's reach along its edge.
      EXPECT_EQ(cv::countNonZero(found(cv::Rect(page.x + 80, page.y + 80, page.width - 160, page.height - 160))), 0)
          << c.name << ": the page is taken for desk";
      EXPECT_EQ(cv::countNonZero(normalized(cv::Rect(0, 0, 250, 1000)) != 255), 0) << c.name << ": grain left";
      EXPECT_EQ(found.at<std::uint8_t>(500, 600), 0) << c.name;
    }
    // The line of text stays ink.
    EXPECT_LE(normalized.at<std::uint8_t>(515, 362), 40) << c.name;
  }
}

// Lines of text turned either way by a known angle are levelled by the turn back, and straightened
// they lie level.
TEST(EstimateSkew, FindsTheTurnThatLevelsTheLinesOfAPage) {
  // Lines as long as a page's, of characters and marks of uneven widths.
  cv::Mat page(1400, 2000, CV_8UC1, cv::Scalar(255));
  cv::RNG random(5);
  for (int y = 200; y < 1200; y += 60) {
    for (int x = 150; x < 1850;) {
      const int width = random.uniform(8, 31);
      const int height = random.uniform(0, 4) == 0 ? 12 : 30;
      page(cv::Rect(x, y + 30 - height, width, height)).setTo(0);
      x += width + random.uniform(4, 12);
    }
  }
  const cv::Point2f centre(page.cols / 2.0F, page.rows / 2.0F);
  for (const double degrees : {-8.0, -2.5, 0.0, 0.6, 4.0}) {
    cv::Mat turned;
    cv::warpAffine(page, turned, cv::getRotationMatrix2D(centre, degrees, 1.0), page.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(255));
    const double levelling = CDocOCR::EstimateSkew(turned);
    EXPECT_NEAR(levelling, -degrees, 0.1) << degrees;
    // Level: turned less than a turn worth straightening.
    EXPECT_NEAR(CDocOCR::EstimateSkew(CDocOCR::Straighten(turned, levelling)), 0.0, 0.2) << degrees;
  }
  EXPECT_EQ(CDocOCR::EstimateSkew(cv::Mat(400, 300, CV_8UC1, cv::Scalar(255))), 0.0);
  // A turn too small to matter leaves the picture as it is.
  EXPECT_EQ(CDocOCR::Straighten(page, 0.1).data, page.data);
}

// The line image holds only the coarse picture's ink inside the blob found in the fine one.
TEST(AnalyzeLayout, LineImageIsTheCoarseInkInsideTheFineBlob) {
  const cv::Mat fine = Page(200, 100, {{50, 30, 40, 40}});
  const cv::Mat coarse = Page(200, 100, {{50, 30, 40, 40}, {0, 0, 200, 10}, {60, 40, 5, 5}});
  const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(fine, coarse);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(cv::countNonZero(lines[0].image), 40 * 40);
}

// Chinese characters break into many small blobs: the height is taken among the blobs of at least
// half the tallest's height, an eighth down from the tallest of those, so the dots and strokes do
// not make it small however many there are.
TEST(EstimateCharHeight, TakesTheEighthFromTheTallestOfCharacterSize) {
  int height = 0;
  EXPECT_FALSE(CDocOCR::EstimateCharHeight(cv::Mat::zeros(40, 40, CV_8UC1), &height));

  cv::Mat one = cv::Mat::zeros(40, 40, CV_8UC1);
  one(cv::Rect(5, 3, 10, 17)).setTo(255);
  ASSERT_TRUE(CDocOCR::EstimateCharHeight(one, &height));
  EXPECT_EQ(height, 17);

  cv::Mat eight = cv::Mat::zeros(40, 200, CV_8UC1);
  for (int i = 0; i < 8; ++i) eight(cv::Rect(5 + 24 * i, 2, 10, 24 - i)).setTo(255);
  ASSERT_TRUE(CDocOCR::EstimateCharHeight(eight, &height));
  EXPECT_EQ(height, 23);

  // Eighty dots, one stroke 36 high and eight of 30: an eighth of all blobs down would be a dot.
  cv::Mat dotted = cv::Mat::zeros(40, 1800, CV_8UC1);
  for (int i = 0; i < 80; ++i) dotted(cv::Rect(5 + 20 * i, 10, 4, 4)).setTo(255);
  dotted(cv::Rect(1610, 1, 3, 36)).setTo(255);
  for (int i = 0; i < 8; ++i) dotted(cv::Rect(1620 + 10 * i, 2, 3, 30)).setTo(255);
  ASSERT_TRUE(CDocOCR::EstimateCharHeight(dotted, &height));
  EXPECT_EQ(height, 30);
}

TEST(PageCharHeight, ManyPiecesDoNotMakeItSmall) {
  std::vector<cv::Rect> boxes(900, cv::Rect(0, 0, 6, 12));
  boxes.insert(boxes.end(), 100, cv::Rect(0, 0, 40, 44));
  boxes.push_back({0, 0, 3, 2000});  // a rule
  EXPECT_EQ(CDocOCR::PageCharHeight(boxes), 44);
  EXPECT_EQ(CDocOCR::PageCharHeight({}), 0);
}

// A table: rules around and between cells of text 30 high. The rules go, the characters stay, and
// each cell's characters are a line of their own.
TEST(AnalyzeLayout, TheRulesOfATableAreNoLine) {
  cv::Mat page(260, 620, CV_8UC1, cv::Scalar(255));
  for (int y : {20, 80, 140}) page(cv::Rect(20, y, 580, 3)).setTo(0);
  for (int x : {20, 220, 420, 597}) page(cv::Rect(x, 20, 3, 123)).setTo(0);
  std::vector<cv::Rect> characters;
  for (int row = 0; row < 2; ++row)
    for (int cell = 0; cell < 3; ++cell)
      for (int i = 0; i < 3; ++i) characters.push_back({40 + 200 * cell + 40 * i, 35 + 60 * row, 30, 30});
  for (const cv::Rect& c : characters) page(c).setTo(0);
  const std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(page, page);
  ASSERT_EQ(lines.size(), 6u);
  for (const LayoutLine& line : lines) {
    EXPECT_EQ(line.box.height, 32);
    EXPECT_EQ(cv::countNonZero(line.image), 3 * 30 * 30);
  }
}

// A character printed over a table's upright rule keeps its strokes where they cross it; a stroke
// that only touches the rule, crosses a character's stroke taken into the rule's end, or meets
// another character's over it does not take the rule's ink.
TEST(RemoveRules, AStrokeCrossingARuleKeepsItsInk) {
  cv::Mat text = cv::Mat::zeros(200, 200, CV_8UC1);
  text(cv::Rect(0, 40, 200, 3)).setTo(255);   // a rule across
  text(cv::Rect(99, 40, 3, 160)).setTo(255);  // an upright rule down from it
  text(cv::Rect(99, 22, 3, 18)).setTo(255);   // a character's stroke in line with it above
  text(cv::Rect(90, 28, 20, 3)).setTo(255);   // ... crossed by another of its strokes
  text(cv::Rect(80, 100, 40, 4)).setTo(255);  // a stroke crossing the rule
  text(cv::Rect(70, 130, 29, 4)).setTo(255);  // a stroke touching it from the left
  // Two characters set close on either side, their arms meeting over it (the 7 and 1 of 171).
  text(cv::Rect(85, 150, 4, 20)).setTo(255);
  text(cv::Rect(85, 150, 14, 4)).setTo(255);
  text(cv::Rect(110, 150, 4, 20)).setTo(255);
  text(cv::Rect(101, 150, 13, 4)).setTo(255);
  cv::Mat mask = text.clone();
  CDocOCR::RemoveRules(mask, text, 30);
  EXPECT_EQ(cv::countNonZero(text(cv::Rect(80, 100, 40, 4))), 40 * 4) << "the crossing stroke is whole";
  EXPECT_EQ(cv::countNonZero(mask(cv::Rect(80, 100, 40, 4))), 40 * 4);
  EXPECT_EQ(cv::countNonZero(text(cv::Rect(98, 105, 5, 95))), 0) << "the rule is gone";
  EXPECT_EQ(cv::countNonZero(text(cv::Rect(98, 130, 5, 4))), 0) << "no ink added beside the touching stroke";
  EXPECT_EQ(cv::countNonZero(text(cv::Rect(98, 28, 5, 3))), 0) << "no crossing at the rule's end";
  EXPECT_EQ(cv::countNonZero(text(cv::Rect(98, 150, 5, 4))), 0) << "two characters set close stay apart";
}

TEST(RemoveSpecks, SpecksGoAndDotsStay) {
  cv::Mat text = cv::Mat::zeros(100, 100, CV_8UC1);
  text(cv::Rect(10, 10, 2, 2)).setTo(255);  // a speck
  text(cv::Rect(40, 40, 5, 5)).setTo(255);  // a dot of a character 40 high
  text(cv::Rect(60, 20, 4, 40)).setTo(255);
  CDocOCR::RemoveSpecks(text, 40);
  EXPECT_EQ(cv::countNonZero(text(cv::Rect(0, 0, 20, 20))), 0);
  EXPECT_EQ(cv::countNonZero(text), 25 + 160);
}

// Blobs that touch only at corners, or whose arms meet rows below where they start, count whole:
// what is left is what whole-picture labelling keeps.
TEST(RemoveSpecks, KeepsWhatLabellingThePictureKeeps) {
  cv::Mat text(300, 260, CV_8UC1);
  cv::randu(text, 0, 256);
  text = text > 150;
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  cv::connectedComponentsWithStats(text, labels, stats, centroids, 8, CV_32S);
  const int least = 40 * 40 / CDocOCR::kSpeckShare;
  cv::Mat expected = text.clone();
  for (int r = 0; r < text.rows; ++r)
    for (int c = 0; c < text.cols; ++c)
      if (stats.at<int>(labels.at<int>(r, c), cv::CC_STAT_AREA) < least) expected.at<std::uint8_t>(r, c) = 0;
  ASSERT_GT(cv::countNonZero(expected), 0);
  ASSERT_LT(cv::countNonZero(expected), cv::countNonZero(text));
  CDocOCR::RemoveSpecks(text, 40);
  EXPECT_EQ(cv::norm(text, expected, cv::NORM_INF), 0);
}

// The lines a grey page gives, as the recognition of a page finds them; their boxes go to `boxes`.
std::vector<LayoutLine> LinesOfGreyPage(const cv::Mat& grey, ::testing::Message& boxes) {
  cv::Mat coarse;
  cv::Mat fine;
  CDocOCR::Binarize(grey, &coarse, &fine);
  std::vector<LayoutLine> lines = CDocOCR::AnalyzeLayout(fine, coarse, grey);
  for (const LayoutLine& line : lines) boxes << line.box << " ";
  return lines;
}

// A photograph (a smooth grey face on a lit ground) and a QR code beside lines of text: the
// photograph is found as a picture, the text is not; the layout then finds the lines of text only.
TEST(FindPictures, PhotographsAndCodesAreFoundAndTextIsNot) {
  cv::Mat grey(760, 1100, CV_8UC1, cv::Scalar(255));
  for (int line = 0; line < 12; ++line)
    for (int i = 0; i < 10; ++i) {
      cv::Mat character = grey(cv::Rect(20 + 40 * i, 20 + 60 * line, 30, 30));
      for (int stroke = 0; stroke < 30; stroke += 10) character.row(stroke).setTo(0), character.col(stroke).setTo(0);
    }
  const cv::Rect photo(480, 20, 180, 240);
  cv::Mat face = grey(photo);
  for (int r = 0; r < face.rows; ++r) face.row(r).setTo(170 - r / 4);
  cv::ellipse(face, {90, 100}, {50, 70}, 0, 0, 360, cv::Scalar(120), cv::FILLED);
  const cv::Rect code(700, 20, 180, 180);
  cv::RNG random(5);
  for (int r = 0; r < 18; ++r)
    for (int c = 0; c < 18; ++c)
      if (random.uniform(0, 2)) grey(cv::Rect(code.x + 10 * c, code.y + 10 * r, 10, 10)).setTo(0);
  const cv::Mat pictures = CDocOCR::FindPictures(grey, 30);
  EXPECT_EQ(cv::countNonZero(pictures(cv::Rect(20, 20, 400, 710))), 0);
  EXPECT_GT(cv::countNonZero(pictures(photo)), photo.area() * 9 / 10);

  ::testing::Message boxes;
  const std::vector<LayoutLine> lines = LinesOfGreyPage(grey, boxes);
  ASSERT_EQ(lines.size(), 12u) << boxes;
  // The code, one blob far taller than a line, is no line either.
  for (const LayoutLine& line : lines) EXPECT_LT(line.box.x + line.box.width, photo.x) << line.box;
}

// Small print photographed out of focus: the blur greys the paper between the characters of a line
// until the line is one grey band, but the paper between the lines stays. No picture there.
TEST(FindPictures, BlurredSmallPrintIsNoPicture) {
  cv::Mat grey(400, 600, CV_8UC1, cv::Scalar(255));
  for (int line = 0; line < 8; ++line) grey(cv::Rect(20, 20 + 40 * line, 560, 30)).setTo(200);
  EXPECT_EQ(cv::countNonZero(CDocOCR::FindPictures(grey, 30)), 0);
}

// A form's corner as printed at 300 DPI: lines of characters 40 high (more of them than of the
// code's pieces, which would pass for the page's characters) beside a code of 8-pixel
// modules (half of them ink, finder squares at three corners), a photograph of a shaded head with
// grain, and a rule across. The code's modules are wider than strokes and its ink is about half of
// it: it must go whole, not leave pieces that pass for characters; nothing but the lines of text
// is a line, and each of those is still found.
TEST(AnalyzeLayout, ACodeAPhotographAndARuleGiveNoLine) {
  cv::Mat grey(640, 1240, CV_8UC1, cv::Scalar(255));
  std::vector<cv::Rect> textLines;
  for (int line = 0; line < 9; ++line) {
    const int y = 20 + 56 * line;
    for (int i = 0; i < 8; ++i) {
      cv::Mat character = grey(cv::Rect(20 + 52 * i, y, 40, 40));
      for (int stroke = 0; stroke < 40; stroke += 12) {
        character(cv::Rect(0, stroke, 40, 4)).setTo(0);
        character(cv::Rect(stroke, 0, 4, 40)).setTo(0);
      }
    }
    textLines.push_back({20, y, 8 * 52, 40});
  }
  const cv::Rect below(20, 570, 8 * 52, 40);  // a line under the rule
  for (int i = 0; i < 8; ++i) grey(cv::Rect(below.x + 52 * i, below.y, 40, 40)).setTo(0);
  for (int i = 0; i < 8; ++i) grey(cv::Rect(below.x + 52 * i + 8, below.y + 8, 24, 24)).setTo(255);
  textLines.push_back(below);

  const int modules = 29;
  const cv::Rect code(500, 30, modules * 8, modules * 8);
  cv::RNG random(31);
  for (int r = 0; r < modules; ++r)
    for (int c = 0; c < modules; ++c)
      if (random.uniform(0, 2)) grey(cv::Rect(code.x + 8 * c, code.y + 8 * r, 8, 8)).setTo(0);
  for (const cv::Point corner : {cv::Point(0, 0), cv::Point(modules - 7, 0), cv::Point(0, modules - 7)}) {
    const cv::Point at = code.tl() + 8 * corner;
    for (int ring = 0; ring < 3; ++ring)
      grey(cv::Rect(at.x + 8 * ring, at.y + 8 * ring, 8 * (7 - 2 * ring), 8 * (7 - 2 * ring)))
          .setTo(ring % 2 ? 255 : 0);
  }

  const cv::Rect photo(860, 30, 280, 360);
  cv::Mat face = grey(photo);
  for (int r = 0; r < face.rows; ++r) face.row(r).setTo(60 + r / 3);
  cv::ellipse(face, {140, 150}, {60, 90}, 0, 0, 360, cv::Scalar(150), cv::FILLED);
  cv::ellipse(face, {140, 360}, {140, 90}, 0, 0, 360, cv::Scalar(40), cv::FILLED);
  cv::Mat grain(face.size(), CV_8SC1);
  random.fill(grain, cv::RNG::NORMAL, 0, 25);
  cv::add(face, grain, face, cv::noArray(), CV_8U);

  const cv::Rect rule(20, 535, 1120, 4);
  grey(rule).setTo(0);

  ::testing::Message boxes;
  const std::vector<LayoutLine> lines = LinesOfGreyPage(grey, boxes);
  EXPECT_EQ(lines.size(), textLines.size()) << boxes;
  for (const LayoutLine& line : lines) {
    for (const cv::Rect& other : {code, photo, rule})
      EXPECT_EQ((line.box & other).area(), 0) << line.box << " on " << other;
  }
  for (const cv::Rect& text : textLines) {
    const bool found = std::any_of(lines.begin(), lines.end(),
                                   [&](const LayoutLine& line) { return (line.box & text) == text; });
    EXPECT_TRUE(found) << text << " in " << boxes;
  }
}

// A line 50 rows high of characters 45 high: a quote mark touching a character, the other mark of
// its pair apart beside it, is parted from the character; a character's own stroke without such a
// pair, the bar of a T, the top of a % and a mark beside a letter are not.
TEST(PartQuoteMarks, AMarkTouchingACharacterGetsARunOfItsOwn) {
  using Runs = std::vector<std::pair<int, int>>;
  const cv::Rect pair(2, 3, 5, 15);
  struct Case {
    const char* name;
    std::vector<cv::Rect> ink;
    Runs in;
    Runs out;
  } cases[] = {
      {"opening mark", {pair, {10, 3, 6, 15}, {16, 2, 45, 45}}, {{2, 6}, {10, 60}}, {{2, 6}, {10, 15}, {16, 60}}},
      {"closing mark", {{10, 2, 45, 45}, {55, 3, 6, 15}, {64, 3, 5, 15}}, {{10, 60}, {64, 68}},
       {{10, 54}, {55, 60}, {64, 68}}},
      {"blurred mark reaching lower", {{2, 5, 5, 17}, {10, 5, 6, 17}, {16, 2, 45, 45}}, {{2, 6}, {10, 60}},
       {{2, 6}, {10, 15}, {16, 60}}},
      {"marks photographed small, as wide as high", {{2, 3, 7, 9}, {12, 3, 8, 9}, {20, 2, 40, 45}}, {{2, 8}, {12, 59}},
       {{2, 8}, {12, 19}, {20, 59}}},
      {"no pair", {{10, 3, 6, 15}, {16, 2, 45, 45}}, {{10, 60}}, {{10, 60}}},
      {"bar of a T", {pair, {10, 2, 51, 4}, {33, 2, 5, 45}}, {{2, 6}, {10, 60}}, {{2, 6}, {10, 60}}},
      {"sliver of a %", {pair, {10, 3, 2, 15}, {12, 2, 49, 45}}, {{2, 6}, {10, 60}}, {{2, 6}, {10, 60}}},
      {"mark beside a letter", {pair, {10, 3, 6, 15}, {16, 2, 20, 45}}, {{2, 6}, {10, 35}}, {{2, 6}, {10, 35}}},
  };
  for (const Case& c : cases) {
    cv::Mat line = cv::Mat::zeros(50, 80, CV_8UC1);
    for (const cv::Rect& r : c.ink) line(r).setTo(255);
    std::vector<ColumnRun> in;
    for (const auto& [start, end] : c.in) in.push_back({start, end});
    Runs parted;
    for (const ColumnRun& run : CDocOCR::PartQuoteMarks(line, in, 45)) parted.emplace_back(run.start, run.end);
    EXPECT_EQ(parted, c.out) << c.name;
  }
}

// A decoded line of characters 20 wide with gaps of 4; "　" stands for a gap of 30, which parts
// words in a line 40 high.
std::vector<DecodedCharacter> Decoded(const std::vector<std::string>& texts) {
  std::vector<DecodedCharacter> characters;
  int x = 0;
  for (const std::string& t : texts) {
    if (t == "　") {
      x += 26;
      continue;
    }
    characters.push_back({t, x, 20});
    x += 24;
  }
  return characters;
}

std::string TextOf(const std::vector<DecodedCharacter>& characters) {
  std::string text;
  for (const DecodedCharacter& c : characters) text += c.text;
  return text;
}

struct DecodedCase {
  const char* name;
  std::vector<std::string> read;
  std::string text;
};

// The same with each character's columns and rows.
struct PlacedCase {
  const char* name;
  std::vector<DecodedCharacter> read;
  std::string text;
};

// Characters of the given heights on one baseline, 4 columns apart, "　" a gap of an em; each as
// wide as `width`, or as high when 0.
std::vector<DecodedCharacter> OnBaseline(const std::vector<std::pair<std::string, int>>& read, int baseline,
                                         int width = 0) {
  std::vector<DecodedCharacter> characters;
  int x = 0;
  for (const auto& [text, height] : read) {
    if (text == "　") {
      x += 26;
      continue;
    }
    const int w = width > 0 ? width : height;
    characters.push_back({text, x, w, baseline - height, height});
    x += w + 4;
  }
  return characters;
}

TEST(ReadNumbersAsDigits, LettersOfADigitsShapeInANumber) {
  const DecodedCase cases[] = {
      {"one in a number", {"３", "ｌ", "８"}, "３１８"},
      {"one leading a number", {"Ｉ", "２", "９"}, "１２９"},
      {"a capital I in a code with capitals of its own stays", {"Ｄ", "０", "Ｉ", "６"}, "Ｄ０Ｉ６"},
      {"zero in a year", {"２", "Ｏ", "２", "４"}, "２０２４"},
      {"decimal point", {"０", "·", "１", "５"}, "０．１５"},
      {"a letter beside a letter stays", {"Ｔ", "ｅ", "ｌ", "８"}, "Ｔｅｌ８"},
      {"a word apart stays", {"Ｉ", "　", "８"}, "Ｉ８"},
      {"a dot after a number stays", {"８", "·"}, "８·"},
      {"one between Chinese characters", {"年", "ｌ", "月"}, "年１月"},
      {"one between Chinese characters set apart by their margins", {"月", "ｌ", "　", "日"}, "月１日"},
      {"eleven between Chinese characters of a date", {"年", "ｌ", "ｌ", "月"}, "年１１月"},
      {"three strokes between Chinese characters are no day", {"年", "ｌ", "ｌ", "ｌ", "月"}, "年ｌｌｌ月"},
      {"a stroke between Chinese characters of no date is a radical", {"壹", "ｌ", "合"}, "壹ｌ合"},
      {"Chinese on one side is no digit", {"年", "ｌ", "ａ"}, "年ｌａ"},
      {"a zero between Chinese characters stays", {"年", "ｏ", "月"}, "年ｏ月"},
      {"nines with a straight tail in an amount", {"１", "ｑ", "．", "ｇ", "５"}, "１９．９５"},
      {"a q in a word stays", {"Ｅ", "ｑ", "ｕ"}, "Ｅｑｕ"},
      {"zeros side by side", {"６", "Ｏ", "Ｏ", "１"}, "６００１"},
      {"zeros ending a number", {"７", "Ｏ", "Ｏ", "　", "本"}, "７００本"},
      {"zeros opening a number", {"ｏ", "Ｏ", "５"}, "００５"},
      {"a zero before a decimal point", {"”", "Ｏ", "·", "７", "４"}, "”０．７４"},
      {"a word of look-alikes alone stays", {"Ｏ", "ｌ"}, "Ｏｌ"},
      {"an l after an i stays", {"Ｍ", "ａ", "ｉ", "ｌ", "４"}, "Ｍａｉｌ４"},
      // A number by its place in the line, wider than a word.
      {"nines after a currency sign, across a comma", {"￥", "ｑ", "ｑ", "，", "３", "１", "５"}, "￥９９，３１５"},
      {"a nine before a decimal point", {"ｑ", "．", "６", "％"}, "９．６％"},
      {"nines after a hyphen", {"０", "２", "８", "－", "ｑ", "ｑ", "０"}, "０２８－９９０"},
      {"a nine after a currency sign alone", {"￥", "ｑ"}, "￥９"},
      {"a day between the characters of a date", {"月", "ｑ", "日"}, "月９日"},
      {"a month between the characters of a date", {"年", "ｇ", "月"}, "年９月"},
      {"a nine in a code of capitals", {"Ｎ", "Ｑ", "－", "１", "９", "５", "ｑ", "Ｓ"}, "ＮＱ－１９５９Ｓ"},
      {"a word's o before a number stays", {"Ｎ", "ｏ", "．", "３", "ｑ"}, "Ｎｏ．３９"},
      {"letters run into a word before a number stay", {"Ｉ", "Ｉ", "１", "ｖ", "ｏ"}, "ＩＩ１ｖｏ"},
      {"signs without a digit stay", {"Ｉ", "／", "Ｏ"}, "Ｉ／Ｏ"},
      {"a number a word's gap away does not count", {"ｑ", "．", "　", "６"}, "ｑ．６"},
  };
  for (const DecodedCase& c : cases) {
    std::vector<DecodedCharacter> characters = Decoded(c.read);
    CDocOCR::ReadNumbersAsDigits(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }

  // In a code, an O as narrow as the digits is a zero; one a third wider is the letter.
  std::vector<DecodedCharacter> zero{{"Ｍ", 0, 24}, {"８", 26, 20}, {"６", 48, 20}, {"Ｏ", 70, 21}, {"Ｘ", 93, 22}};
  CDocOCR::ReadNumbersAsDigits(zero, 40);
  EXPECT_EQ(TextOf(zero), "Ｍ８６０Ｘ");
  std::vector<DecodedCharacter> letter{{"Ｍ", 0, 24}, {"８", 26, 20}, {"６", 48, 20}, {"Ｏ", 70, 27}, {"Ｘ", 99, 22}};
  CDocOCR::ReadNumbersAsDigits(letter, 40);
  EXPECT_EQ(TextOf(letter), "Ｍ８６ＯＸ");
  // ... and a zero a third wider than the digits is the letter, one a tenth wider a zero.
  std::vector<DecodedCharacter> wide{
      {"０", 0, 27}, {"５", 29, 20}, {"Ｆ", 51, 20}, {"３", 73, 20}, {"７", 95, 20}, {"０", 117, 22}};
  CDocOCR::ReadNumbersAsDigits(wide, 40);
  EXPECT_EQ(TextOf(wide), "Ｏ５Ｆ３７０");

  // A four two thirds as wide as its number's other digits is a one with a long flag.
  std::vector<DecodedCharacter> flag{{"４", 0, 13}, {"３", 15, 20}, {"６", 37, 20}, {"４", 59, 21}};
  CDocOCR::ReadNumbersAsDigits(flag, 40);
  EXPECT_EQ(TextOf(flag), "１３６４");
  // ... but a four blurred as narrow still shows its bar across.
  std::vector<DecodedCharacter> barred{{"４", 0, 13}, {"３", 15, 20}, {"６", 37, 20}, {"４", 59, 21}};
  barred.front().crossed = true;
  CDocOCR::ReadNumbersAsDigits(barred, 40);
  EXPECT_EQ(TextOf(barred), "４３６４");

  // A stroke read as a capital I with serifs out to both sides, unevenly, stays the letter in a
  // number's place (a serif I blurred, 7I05); read as I with a flag, or as l, it is a one.
  for (const auto& [text, top, read] : {std::tuple{"Ｉ", StrokeTop::kUneven, "７Ｉ０５"}, std::tuple{"Ｉ", StrokeTop::kFlag, "７１０５"},
                                        std::tuple{"ｌ", StrokeTop::kUneven, "７１０５"}}) {
    std::vector<DecodedCharacter> code = Decoded({"７", text, "０", "５"});
    code[1].strokeTop = top;
    CDocOCR::ReadNumbersAsDigits(code, 40);
    EXPECT_EQ(TextOf(code), read) << text;
  }
  // In a code of capitals, a stroke read as an l with serifs out to both sides is the code's I
  // (33I254QC9 photographed), and so is a bare one (ref TQ-2196I, set close); one reaching out to
  // the left at its top, or with no capital in its code, is a one.
  const struct {
    std::vector<std::string> read;
    StrokeTop top;
    const char* text;
  } serifs[] = {{{"３", "３", "ｌ", "２", "５", "Ｑ", "Ｃ"}, StrokeTop::kUneven, "３３Ｉ２５ＱＣ"},
                {{"３", "３", "ｌ", "２", "５", "Ｑ", "Ｃ"}, StrokeTop::kFlag, "３３１２５ＱＣ"},
                {{"Ｔ", "ｅ", "ｌ", "０", "８", "ｌ", "－", "６"}, StrokeTop::kUneven, "Ｔｅｌ０８１－６"},
                {{"ｒ", "ｅ", "ｆ", "Ｔ", "Ｑ", "－", "２", "１", "９", "６", "ｌ"}, StrokeTop::kBare, "ｒｅｆＴＱ－２１９６Ｉ"},
                {{"ｒ", "ｅ", "ｆ", "Ｔ", "Ｑ", "－", "２", "１", "９", "６", "ｌ"}, StrokeTop::kUnseen, "ｒｅｆＴＱ－２１９６１"},
                {{"ｒ", "ｅ", "ｆ", "Ｔ", "Ｑ", "－", "２", "１", "９", "６", "ｌ"}, StrokeTop::kFlag, "ｒｅｆＴＱ－２１９６１"},
                {{"ｒ", "ｅ", "ｆ", "２", "１", "９", "６", "ｌ"}, StrokeTop::kBare, "ｒｅｆ２１９６１"}};
  for (const auto& [texts, top, text] : serifs) {
    std::vector<DecodedCharacter> code = Decoded(texts);
    for (DecodedCharacter& c : code)
      if (c.text == "ｌ") c.strokeTop = top;
    CDocOCR::ReadNumbersAsDigits(code, 40);
    CDocOCR::ReadStrokesByWord(code, 40);
    EXPECT_EQ(TextOf(code), text);
  }

  // Word0 with its O `width` wide, and the code 2O1HS, on a line with digits 20 to 21 wide.
  auto wordEndingInO = [](int width) {
    return std::vector<DecodedCharacter>{{"Ｗ", 0, 38},       {"ｏ", 41, 21},  {"ｒ", 65, 14}, {"ｄ", 82, 20},
                                         {"Ｏ", 105, width}, {"３", 160, 21}, {"５", 184, 21}};
  };
  auto codeWithO = [](int width) {
    return std::vector<DecodedCharacter>{{"２", 0, 20},          {"Ｏ", 22, width},     {"１", 24 + width, 8},
                                         {"Ｈ", 34 + width, 22}, {"Ｓ", 58 + width, 20}, {"２", 140, 20},
                                         {"６", 162, 20}};
  };
  const PlacedCase placed[] = {
      // A word with one other digit or none is measured against the line's digits: a one read as
      // a four in a cell of 148, a zero read as an O in a code of capitals (PDF0, 35 further on)
      // or beside a digit; a word's O, and an O a fifth wider than the digits, stay.
      {"a one read as a four", {{"４", 0, 12}, {"４", 14, 22}, {"８", 38, 20}}, "１４８"},
      {"a capital O ending a sentence stays", {{"Ｏ", 0, 26}, {"．", 28, 6}, {"７", 64, 20}}, "Ｏ．７"},
      {"a capital O in a code with letters stays", {{"６", 0, 20}, {"Ｏ", 22, 26}, {"Ｘ", 50, 22}}, "６ＯＸ"},
      {"a zero in a code of capitals",
       {{"Ｐ", 0, 20}, {"Ｄ", 22, 20}, {"Ｆ", 44, 18}, {"Ｏ", 64, 20}, {"３", 120, 20}, {"５", 142, 20}},
       "ＰＤＦ０３５"},
      {"a zero beside a digit", {{"ｐ", 0, 20}, {"ｅ", 22, 18}, {"Ｏ", 42, 20}, {"７", 64, 20}, {"３", 120, 20}},
       "ｐｅ０７３"},
      {"a word's O", {{"Ｏ", 0, 21}, {"ｍ", 23, 30}, {"ｃ", 55, 16}, {"ｅ", 73, 18}, {"３", 120, 20}, {"５", 142, 20}},
       "Ｏｍｃｅ３５"},
      // No word of small letters ends in a capital: an O as narrow as a zero there is one.
      // A code of capitals set close to the word before it keeps its I (ref TQ-2196I:); a number so
      // set holds none.
      {"a code set close to a word",
       {{"ｒ", 0, 16}, {"ｅ", 18, 20}, {"ｆ", 40, 16}, {"Ｔ", 60, 24}, {"Ｑ", 86, 26}, {"－", 114, 12}, {"２", 128, 20},
        {"１", 150, 12}, {"９", 164, 20}, {"６", 186, 20}, {"Ｉ", 208, 6}, {"：", 216, 8}},
       "ｒｅｆＴＱ－２１９６Ｉ："},
      {"a code led by an O set close to a word",
       {{"ｒ", 0, 16}, {"ｅ", 18, 20}, {"ｆ", 40, 16}, {"Ｏ", 60, 26}, {"Ｓ", 88, 20}, {"－", 110, 12}, {"５", 124, 20},
        {"３", 146, 20}, {"２", 168, 20}, {"９", 190, 20}, {"Ｉ", 212, 6}, {"：", 220, 8}},
       "ｒｅｆＯＳ－５３２９Ｉ："},
      {"a number set close to a word",
       {{"ｒ", 0, 16}, {"ｅ", 18, 20}, {"ｆ", 40, 16}, {"２", 60, 20}, {"１", 82, 12}, {"９", 96, 20}, {"Ｉ", 118, 6},
        {"：", 126, 8}},
       "ｒｅｆ２１９１："},
      {"a zero ending a word of small letters", wordEndingInO(23), "Ｗｏｒｄ０３５"},
      {"an O wider than a zero ending a word stays", wordEndingInO(30), "ＷｏｒｄＯ３５"},
      // A word of digits led by an O a quarter wider than the line's digits is a model's name (O404);
      // a zero as narrow leads a number.
      {"an O leading digits",
       {{"Ｏ", 0, 27}, {"４", 29, 22}, {"０", 53, 20}, {"４", 75, 22}, {"３", 140, 20}, {"５", 162, 20}}, "Ｏ４０４３５"},
      {"a zero leading digits",
       {{"Ｏ", 0, 21}, {"４", 23, 22}, {"０", 47, 20}, {"４", 69, 22}, {"３", 140, 20}, {"５", 162, 20}}, "０４０４３５"},
      // An O between digits of a code is measured against the other digits, not itself.
      {"an O between digits of a code", codeWithO(27), "２Ｏ１ＨＳ２６"},
      {"a zero between digits of a code", codeWithO(21), "２０１ＨＳ２６"},
      // A photographed zero of a word with small letters may be as wide beside narrow digits
      // (Tel520-9585-0411): it is measured with them, as a number's is.
      {"a wide zero of a word with small letters",
       {{"Ｔ", 0, 20}, {"ｅ", 22, 18}, {"ｌ", 42, 8}, {"５", 52, 18}, {"２", 72, 20}, {"３", 94, 19}, {"０", 115, 24}},
       "Ｔｅｌ５２３０"},
      // Two ones run together read as an n or a u, as high as the digits (28), beside a number or
      // between the characters of a date; a small letter's n (18 high) stays.
      {"after a decimal point", {{"０", 0, 20, 4, 28}, {"．", 24, 6, 28, 4}, {"ｎ", 34, 20, 4, 28}}, "０．１１"},
      {"before a per cent sign", {{"６", 0, 20, 4, 28}, {"ｎ", 40, 20, 4, 28}, {"％", 64, 24, 4, 28}}, "６１１％"},
      {"no digit in the line: as high as the per cent sign", {{"ｎ", 0, 20, 4, 28}, {"％", 24, 24, 4, 28}}, "１１％"},
      {"no digit in the line: lower than the per cent sign", {{"ｕ", 0, 20, 12, 20}, {"％", 24, 24, 4, 28}}, "ｕ％"},
      {"among digits", {{"６", 0, 20, 4, 28}, {"ｕ", 24, 20, 4, 28}, {"９", 48, 20, 4, 28}}, "６１１９"},
      {"between the characters of a date",
       {{"６", 0, 20, 4, 28}, {"年", 24, 28, 2, 30}, {"ｎ", 60, 20, 4, 28}, {"月", 88, 28, 2, 30}},
       "６年１１月"},
      {"a small letter's n", {{"２", 0, 20, 4, 28}, {"ｎ", 24, 18, 14, 18}, {"ｄ", 46, 18, 2, 30}}, "２ｎｄ"},
      // In a sentence with no digit (霖11月), as high as the Chinese characters nearly.
      {"before a month, no digit in the line", {{"霖", 0, 33, 2, 34}, {"ｎ", 38, 28, 8, 26}, {"月", 70, 26, 2, 34}},
       "霖１１月"},
      {"a small n before a month, no digit in the line",
       {{"霖", 0, 33, 2, 34}, {"ｎ", 38, 18, 20, 14}, {"月", 60, 26, 2, 34}}, "霖ｎ月"},
      // Zeros after a decimal point, the number set so close to the word before it that the two
      // make one: the word's capital makes no code of them.
      {"zeros of a number set close to a word",
       {{"Ｔ", 0, 20}, {"ｏ", 22, 18}, {"ｔ", 42, 12}, {"ａ", 56, 18}, {"ｌ", 76, 8}, {"３", 94, 20}, {"．", 116, 6},
        {"Ｏ", 124, 22}, {"Ｏ", 148, 22}},
       "Ｔｏｔａｌ３．００"},
      // A nine as low as the small letters of its word is a g with a straight tail, between two
      // small letters also in a word ending in digits (a model's name); one as high as a capital,
      // or beside a digit of its word, stays.
      {"a g at the x-height", {{"ｐ", 0, 18, 14, 20}, {"ａ", 20, 18, 14, 14}, {"９", 40, 18, 14, 20}, {"ｅ", 60, 18, 14, 14}}, "ｐａｇｅ"},
      {"a nine as high as a capital", {{"Ｍ", 0, 24, 6, 22}, {"ｏ", 26, 18, 14, 14}, {"９", 46, 18, 6, 22}}, "Ｍｏ９"},
      {"a nine among digits", {{"ａ", 0, 18, 14, 14}, {"９", 20, 18, 14, 20}, {"５", 40, 18, 6, 22}}, "ａ９５"},
      {"a g between small letters of a model's name",
       {{"ｐ", 0, 18, 14, 20}, {"ａ", 20, 18, 14, 14}, {"９", 40, 18, 14, 20}, {"ｅ", 60, 18, 14, 14}, {"２", 80, 18, 6, 22},
        {"４", 100, 18, 6, 22}},
       "ｐａｇｅ２４"},
      {"a nine as high as a capital between small letters of a model's name",
       {{"ｐ", 0, 18, 14, 20}, {"ａ", 20, 18, 14, 14}, {"９", 40, 18, 6, 22}, {"ｅ", 60, 18, 14, 14}, {"２", 80, 18, 6, 22}},
       "ｐａ９ｅ２"},
  };
  for (const PlacedCase& c : placed) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::ReadNumbersAsDigits(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }

  // A one is narrow in its digit's width: its gaps to its neighbours are wider than a word's gap.
  std::vector<DecodedCharacter> narrow{{"３", 0, 20}, {"ｌ", 31, 6}, {"８", 48, 20}};
  CDocOCR::ReadNumbersAsDigits(narrow, 40);
  EXPECT_EQ(narrow[1].text, "１");
}

// A table's cell holds a code alone (PDF0) or with one narrow digit (Camera07): its O is measured
// against the page's digits as high as its capitals, here 20 wide at 28 high and 30 wide at 40.
TEST(ReadNumbersAsDigits, ACellWithTooFewDigitsIsMeasuredAgainstThePage) {
  auto row = [](std::initializer_list<const char*> labels, int width, int height) {
    std::vector<DecodedCharacter> line;
    for (const char* label : labels) {
      const int x = line.empty() ? 0 : line.back().x + line.back().width + 4;
      line.push_back({label, x, width, 40 - height, height});
    }
    return line;
  };
  const std::vector<std::vector<DecodedCharacter>> page{row({"３", "５", "６", "８", "２", "９"}, 20, 28),
                                                        row({"２", "０", "２", "３", "７"}, 30, 40), row({"８", "６"}, 30, 40)};
  EXPECT_EQ(CDocOCR::PageDigitWidth(page, row({"Ｐ", "Ｄ", "Ｆ"}, 22, 28)), 20);
  EXPECT_EQ(CDocOCR::PageDigitWidth(page, row({"Ｐ", "Ｄ", "Ｆ"}, 30, 40)), 30);
  EXPECT_EQ(CDocOCR::PageDigitWidth({row({"２", "０", "２"}, 30, 40)}, row({"Ｐ", "Ｄ", "Ｆ"}, 30, 40)), 0) << "too few digits";
  EXPECT_EQ(CDocOCR::PageDigitWidth(page, row({"ａ", "ｂ"}, 16, 20)), 0) << "no capital or digit to measure by";

  const struct {
    const char* name;
    std::vector<DecodedCharacter> cell;
    int pageDigitWidth;
    std::string text;
  } cases[] = {
      {"a code of capitals", {{"Ｐ", 0, 20, 12, 28}, {"Ｄ", 22, 22, 12, 28}, {"Ｆ", 46, 18, 12, 28}, {"Ｏ", 66, 22, 12, 28}}, 20,
       "ＰＤＦ０"},
      {"a code of capitals, no page to measure by",
       {{"Ｐ", 0, 20, 12, 28}, {"Ｄ", 22, 22, 12, 28}, {"Ｆ", 46, 18, 12, 28}, {"Ｏ", 66, 22, 12, 28}}, 0, "ＰＤＦＯ"},
      {"beside a narrow digit", {{"ａ", 0, 18, 20, 20}, {"Ｏ", 20, 22, 12, 28}, {"７", 44, 16, 12, 28}}, 20, "ａ０７"},
      {"an O between digits of a code", {{"２", 0, 20, 12, 28}, {"Ｏ", 22, 27, 12, 28}, {"１", 51, 8, 12, 28}, {"Ｈ", 61, 22, 12, 28}},
       20, "２Ｏ１Ｈ"},
      {"beside a narrow digit, no page to measure by", {{"ａ", 0, 18, 20, 20}, {"Ｏ", 20, 22, 12, 28}, {"７", 44, 16, 12, 28}}, 0,
       "ａＯ７"},
  };
  for (const auto& c : cases) {
    std::vector<DecodedCharacter> characters = c.cell;
    CDocOCR::ReadNumbersAsDigits(characters, 40, c.pageDigitWidth);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

// A photographed zero may be a quarter wider than the narrow digits beside it, as an O is; the
// page's other zeros of its height are as wide, and an O is wider than they are.
TEST(ReadNumbersAsDigits, AZeroAsWideAsThePagesZerosIsOne) {
  auto word = [](std::initializer_list<std::pair<const char*, int>> labels) {
    std::vector<DecodedCharacter> line;
    for (const auto& [label, width] : labels) {
      const int x = line.empty() ? 0 : line.back().x + line.back().width + 2;
      line.push_back({label, x, width, 10, 22});
    }
    return line;
  };
  auto zeros = [&](int count, int height) {
    std::vector<DecodedCharacter> line;
    for (int i = 0; i < count; ++i) line.push_back({"０", i * 17, 15, 10, height});
    return line;
  };
  const std::vector<DecodedCharacter> number =
      word({{"５", 12}, {"５", 12}, {"７", 12}, {"Ｏ", 15}, {"４", 12}, {"４", 12}, {"７", 12}, {"９", 12}});
  EXPECT_EQ(CDocOCR::PageZeroWidth({zeros(5, 22), number}, number), 15);
  EXPECT_EQ(CDocOCR::PageZeroWidth({zeros(5, 30), number}, number), 0) << "zeros of another height";
  EXPECT_EQ(CDocOCR::PageZeroWidth({zeros(3, 22), number}, number), 0) << "too few zeros";

  const struct {
    const char* name;
    std::vector<DecodedCharacter> read;
    int pageZeroWidth;
    std::string text;
  } cases[] = {
      {"a number's zero as wide as the page's", number, 15, "５５７０４４７９"},
      {"a number's zero, no page to measure by", number, 0, "５５７Ｏ４４７９"},
      {"an O of a code of digits, a fifth wider than the page's zeros",
       word({{"８", 12}, {"０", 15}, {"Ｏ", 19}, {"３", 12}, {"６", 12}, {"０", 15}, {"９", 12}}), 15, "８０Ｏ３６０９"},
      {"an O of a code of capitals as wide as the page's zeros",
       word({{"Ｔ", 14}, {"９", 12}, {"Ｏ", 15}, {"７", 12}, {"Ｆ", 12}, {"３", 12}}), 15, "Ｔ９Ｏ７Ｆ３"},
  };
  for (const auto& c : cases) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::ReadNumbersAsDigits(characters, 40, 0, c.pageZeroWidth);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

TEST(ReadHyphens, AShortBarBetweenLettersOrDigitsOfAWordIsAHyphen) {
  // A line 40 high: digits 20 wide, a hyphen 12, 一 36.
  struct Case {
    const char* name;
    std::vector<DecodedCharacter> read;
    std::string text;
  };
  const Case cases[] = {
      {"a phone number", {{"０", 0, 20}, {"８", 22, 20}, {"一", 44, 12}, {"８", 58, 20}}, "０８－８"},
      {"a code", {{"Ｎ", 0, 20}, {"一", 22, 12}, {"７", 36, 20}}, "Ｎ－７"},
      {"一 as long as a character stays", {{"２", 0, 20}, {"一", 22, 36}, {"８", 60, 20}}, "２一８"},
      {"beside a Chinese character stays", {{"第", 0, 40}, {"一", 42, 12}, {"８", 56, 20}}, "第一８"},
      {"a word's gap away stays", {{"２", 0, 20}, {"一", 32, 12}, {"８", 46, 20}}, "２一８"},
      {"at a line's end stays", {{"２", 0, 20}, {"一", 22, 12}}, "２一"},
      // A line of capitals and digits alone is only as high as they are: a hyphen as wide as a
      // digit reaches past a third of it, and is still narrower than a digit and a half.
      {"as wide as a digit", {{"４", 0, 20}, {"一", 22, 26}, {"０", 50, 20}}, "４－０"},
  };
  for (const Case& c : cases) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::ReadHyphens(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

TEST(ReadStrokesByWord, AnUprightStrokeIsReadByTheWordItStandsIn) {
  const DecodedCase cases[] = {
      {"a one in a code of capitals and digits", {"６", "Ｄ", "ｌ", "Ｈ", "Ｐ"}, "６Ｄ１ＨＰ"},
      {"ones after a decimal point", {"０", "．", "ｌ", "ｌ"}, "０．１１"},
      {"a capital I in a word of capitals", {"Ｄ", "Ｐ", "ｌ"}, "ＤＰＩ"},
      {"a small l after a small letter", {"Ｓ", "ｅ", "ｌ", "Ｉ", "ｅ", "ｒ"}, "Ｓｅｌｌｅｒ"},
      {"a word's own l stays", {"Ｔ", "ｅ", "ｌ", "８"}, "Ｔｅｌ８"},
      {"a capital I leading a word stays", {"Ｉ", "ｎ", "ｖ"}, "Ｉｎｖ"},
      {"an l leading a word before a consonant", {"ｌ", "ｎ", "ｖ"}, "Ｉｎｖ"},
      {"an l leading a word before a vowel stays", {"ｌ", "ｏ", "ｏ", "ｋ"}, "ｌｏｏｋ"},
      {"a capital I among capitals stays", {"６", "３", "０", "Ｉ", "９", "Ｙ"}, "６３０Ｉ９Ｙ"},
      {"the next word is no part of this one", {"Ｄ", "Ｐ", "　", "ｌ", "ａ"}, "ＤＰｌａ"},
      {"Chinese parts words", {"Ｄ", "年", "ｌ"}, "Ｄ年ｌ"},
  };
  for (const DecodedCase& c : cases) {
    std::vector<DecodedCharacter> characters = Decoded(c.read);
    CDocOCR::ReadStrokesByWord(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }

  // Among digits 20 wide, a bare stroke 6 wide is a sans face's capital I, a stroke with a flag
  // 12 wide its one.
  std::vector<DecodedCharacter> bare{{"Ｄ", 0, 20}, {"０", 22, 20}, {"１", 44, 6}, {"６", 52, 20}, {"８", 74, 20}};
  CDocOCR::ReadStrokesByWord(bare, 40);
  EXPECT_EQ(TextOf(bare), "Ｄ０Ｉ６８");
  std::vector<DecodedCharacter> flagged{{"５", 0, 20}, {"０", 22, 20}, {"ｌ", 44, 12}, {"６", 58, 20}};
  CDocOCR::ReadStrokesByWord(flagged, 40);
  EXPECT_EQ(TextOf(flagged), "５０１６");

  // A code alone in its cell (DPI5) has one other digit to measure a stroke against. Where the width
  // does not tell, the stroke's top does: Gill's narrow one has a flag, a serif I is as wide as a
  // one but bare or serifed to both sides; a lone stroke is left as read.
  const PlacedCase tops[] = {
      {"a bare stroke beside one digit", {{"Ｄ", 0, 20}, {"Ｐ", 22, 18}, {"１", 42, 6}, {"５", 50, 20}}, "ＤＰＩ５"},
      {"a narrow one with a flag", {{"９", 0, 20}, {"１", 22, 7, 0, 0, StrokeTop::kFlag}, {"８", 31, 20}, {"７", 53, 20}}, "９１８７"},
      {"a serif I as wide as a one", {{"７", 0, 20}, {"１", 22, 12, 0, 0, StrokeTop::kBare}, {"０", 36, 20}, {"５", 58, 20}}, "７Ｉ０５"},
      {"a wide stroke of an unseen top", {{"７", 0, 20}, {"１", 22, 12}, {"０", 36, 20}, {"５", 58, 20}}, "７１０５"},
      {"a lone stroke", {{"１", 0, 12, 0, 0, StrokeTop::kBare}}, "１"},
      {"a narrow stroke between digits of a code a narrow space joins to a word",
       {{"ｒ", 0, 14}, {"５", 16, 20}, {"０", 38, 20}, {"ｌ", 60, 6, 0, 0, StrokeTop::kBare}, {"９", 68, 20}}, "ｒ５０Ｉ９"},
      {"an l set close to the capital after it, a narrow space after the word before",
       {{"ｒ", 0, 12, 16, 22}, {"ｅ", 14, 14, 16, 22}, {"ｆ", 30, 10, 4, 34}, {"ｌ", 49, 5, 6, 30}, {"Ｎ", 57, 24, 6, 30},
        {"－", 83, 10, 20, 4}, {"３", 95, 18, 6, 30}},
       "ｒｅｆＩＮ－３"},
      {"the l ending a word a narrow space joins to a capital stays",
       {{"Ｍ", 0, 26, 6, 30}, {"ｏ", 28, 16, 16, 22}, {"ｄ", 46, 16, 4, 32}, {"ｅ", 64, 14, 16, 22}, {"ｌ", 80, 5, 6, 30},
        {"Ｔ", 94, 20, 6, 30}, {"ｏ", 116, 16, 16, 22}},
       "ＭｏｄｅｌＴｏ"},
      {"a narrow stroke between a code's capital and digit",
       {{"ｅ", 0, 14}, {"Ｐ", 16, 18}, {"ｌ", 36, 6, 0, 0, StrokeTop::kBare}, {"９", 44, 20}, {"４", 66, 20}}, "ｅＰＩ９４"},
      {"a one with a flag there stays",
       {{"ｒ", 0, 14}, {"５", 16, 20}, {"０", 38, 20}, {"１", 60, 7, 0, 0, StrokeTop::kFlag}, {"９", 69, 20}}, "ｒ５０１９"},
  };
  for (const PlacedCase& c : tops) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::ReadStrokesByWord(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }

  // An h parted at its thinnest column: its stem, and a stroke as high as a small letter on the
  // same base line (line 35 high). A one beside an l is as high as the digits.
  std::vector<DecodedCharacter> parted{{"ｃ", 0, 14, 12, 16}, {"ｌ", 17, 6, 3, 25}, {"１", 25, 7, 12, 16}, {"２", 36, 14, 4, 24}};
  CDocOCR::ReadStrokesByWord(parted, 35);
  EXPECT_EQ(TextOf(parted), "ｃｈ２");
  std::vector<DecodedCharacter> one{{"ｅ", 0, 14, 12, 16}, {"ｌ", 17, 6, 3, 25}, {"１", 27, 8, 4, 24}};
  CDocOCR::ReadStrokesByWord(one, 35);
  EXPECT_EQ(TextOf(one), "ｅｌ１");
  // A face's Th ligature joins the h's stem to the T's bar: a T as wide as it is high, and the
  // short stroke after it. A T of its own width keeps the one after it.
  std::vector<DecodedCharacter> ligature{{"Ｔ", 0, 26, 2, 24}, {"１", 27, 7, 10, 16}, {"ｅ", 37, 12, 10, 17}};
  CDocOCR::ReadStrokesByWord(ligature, 31);
  EXPECT_EQ(TextOf(ligature), "Ｔｈｅ");
  std::vector<DecodedCharacter> alone{{"Ｔ", 0, 18, 2, 24}, {"１", 21, 7, 10, 16}, {"ｅ", 31, 12, 10, 17}};
  CDocOCR::ReadStrokesByWord(alone, 31);
  EXPECT_EQ(TextOf(alone), "Ｔ１ｅ");
  // Blurred, the serif atop the h's stem and the T's bar read as a one's flag (The as 111e); a one
  // with a flag before a one as high as the digits stays.
  const PlacedCase flaggedStems[] = {
      {"The", {{"１", 41, 15, 3, 26, StrokeTop::kFlag}, {"１", 57, 14, 2, 27, StrokeTop::kFlag}, {"１", 71, 9, 11, 18},
               {"ｅ", 83, 14, 11, 19}},
       "Ｔｈｅ"},
      {"11 of a number", {{"１", 0, 12, 4, 24, StrokeTop::kFlag}, {"１", 14, 12, 4, 24, StrokeTop::kFlag}, {"ｅ", 30, 14, 11, 17}},
       "１１ｅ"},
      {"a one before an h in a word with digits", {{"１", 0, 12, 4, 24, StrokeTop::kFlag}, {"ｈ", 14, 16, 2, 26},
                                                   {"２", 32, 14, 4, 24}},
       "１ｈ２"},
  };
  for (const PlacedCase& c : flaggedStems) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::ReadStrokesByWord(characters, 35);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
  // Blurred, an l's serif reads as a one's flag at a word's end (Total as Tota1): the l stands
  // above the digits (22 high) as its ascender does, its foot blurred or not; a one is as high as
  // they are, and one set as close to the digit after it as to the letter before it is the number's.
  auto word = [](int oneTop, int oneHeight, int gapAfter) {
    return std::vector<DecodedCharacter>{{"Ｔ", 0, 19, 3, 23},  {"ｏ", 21, 14, 9, 17}, {"ｔ", 37, 7, 5, 21},
                                         {"ａ", 46, 13, 9, 17}, {"１", 59, 7, oneTop, oneHeight, StrokeTop::kFlag},
                                         {"９", 66 + gapAfter, 13, 4, 22}, {"３", 81 + gapAfter, 12, 4, 22}};
  };
  const PlacedCase ends[] = {
      {"an l read as a one", word(1, 25, 11), "Ｔｏｔａｌ９３"},
      {"an l with its foot blurred, above the digits", word(1, 22, 11), "Ｔｏｔａｌ９３"},
      {"a one as high as the digits", word(4, 22, 11), "Ｔｏｔａ１９３"},
      {"a one set close to the digits after it", word(1, 25, 0), "Ｔｏｔａ１９３"},
  };
  for (const PlacedCase& c : ends) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::ReadStrokesByWord(characters, 31);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

// Strokes drawn 30 rows high on a line 40 high: a one's flag reaches out to the left alone, a
// serif I's serifs to both sides.
TEST(TopOfStroke, AOnesFlagReachesOutToTheLeftAlone) {
  struct Part {
    int x, y, width, height;
  };
  const struct {
    const char* name;
    std::vector<Part> parts;
    StrokeTop top;
  } cases[] = {
      {"a sans face's I", {{10, 5, 5, 30}}, StrokeTop::kBare},
      {"a sans face's one", {{14, 5, 5, 30}, {8, 5, 6, 3}, {10, 8, 4, 3}}, StrokeTop::kFlag},
      {"a serif face's I", {{13, 5, 4, 30}, {9, 5, 12, 2}, {9, 33, 12, 2}}, StrokeTop::kBare},
      {"a serif face's I, a column longer to the left", {{13, 5, 4, 30}, {10, 5, 9, 2}, {10, 33, 9, 2}}, StrokeTop::kBare},
      {"a serif face's one, its foot to both sides", {{14, 5, 4, 30}, {10, 5, 4, 3}, {10, 33, 12, 2}}, StrokeTop::kFlag},
      {"a flag of one column", {{14, 5, 5, 30}, {13, 5, 1, 3}}, StrokeTop::kUnseen},
      {"a serif face's I blurred, its left serifs a column further",
       {{13, 5, 4, 30}, {11, 5, 7, 2}, {11, 33, 7, 2}}, StrokeTop::kUneven},
  };
  for (const auto& c : cases) {
    cv::Mat line = cv::Mat::zeros(40, 40, CV_8UC1);
    cv::Rect box;
    for (const Part& part : c.parts) {
      const cv::Rect rect(part.x, part.y, part.width, part.height);
      line(rect).setTo(255);
      box = box.empty() ? rect : (box | rect);
    }
    const DecodedCharacter stroke{"１", box.x, box.width, box.y, box.height};
    EXPECT_EQ(page::TopOfStroke(line, stroke), c.top) << c.name;
  }
}

// A c read where an e stands: the e's bar crosses its middle below the eye; a bold c's arc is
// thick but whole, and a c's middle rows ink its left side alone. So does a four's bar below its
// triangle, and no one's flag.
TEST(CrossedInTheMiddle, AnEsBarBelowItsEyeCrossesItAndNoCsArc) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    bool crossed;
  } cases[] = {
      {"an e", {"..####..", ".#....#.", "#......#", "########", "#.......", "#.......", ".#....#.", "..####.."}, true},
      {"an e blurred at its eye's corners",
       {"..####..", ".##..##.", "##....##", "########", "##......", "##......", ".##..##.", "..####.."}, true},
      {"a c", {"..####..", ".#....#.", "#.......", "#.......", "#.......", "#.......", ".#....#.", "..####.."}, false},
      {"a bold c, its arc thick",
       {"....####", "..######", ".#######", "#######.", "####....", "####....", "#####...", ".######.", "..######"},
       false},
      // A four photographed narrow, and a one with a long flag whose tip stands apart from its stem.
      {"a four",
       {"....##.", "...###.", "..####.", ".##.##.", "##..##.", "#######", "#######", "....##.", "....##.", "....##."},
       true},
      {"a one with a long flag",
       {"....###", "...####", "..#.###", ".#..###", "#...###", "....###", "....###", "....###", "....###", "....###"},
       false},
  };
  for (const auto& c : cases) {
    const int rows = static_cast<int>(c.rows.size());
    const int columns = static_cast<int>(c.rows.front().size());
    cv::Mat line = cv::Mat::zeros(rows + 10, columns + 10, CV_8UC1);
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column)
        if (c.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#')
          line.at<uchar>(row + 5, column + 5) = 255;
    const DecodedCharacter letter{"ｃ", 5, columns, 5, rows};
    EXPECT_EQ(page::CrossedInTheMiddle(line, letter), c.crossed) << c.name;
  }
}

// A stroke leading a word of small letters, by its height against the line's capitals (28 high)
// and letters with ascenders (30): on one baseline, 36 rows down a line 40 high.
TEST(ReadStrokesByWord, AStrokeLeadingAWordIsACapitalAsHighAsTheCapitals) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> read;  // labels and heights
    std::string text;
  } cases[] = {
      {"as high as the capitals", {{"ｌ", 28}, {"ｏ", 14}, {"ｖ", 14}, {"　", 0}, {"Ｎ", 28}, {"ｏ", 14}}, "ＩｏｖＮｏ"},
      {"an ascender higher", {{"ｌ", 30}, {"ｉ", 28}, {"ｓ", 14}, {"　", 0}, {"Ｎ", 28}, {"ｏ", 14}}, "ｌｉｓＮｏ"},
      {"nearer the capitals than the ascenders", {{"ｌ", 28}, {"ｆ", 30}, {"　", 0}, {"Ｎ", 28}, {"ｄ", 30}}, "ＩｆＮｄ"},
      {"nearer the ascenders", {{"ｌ", 30}, {"ｅ", 14}, {"　", 0}, {"Ｎ", 28}, {"ｄ", 30}}, "ｌｅＮｄ"},
      {"no capital to measure by", {{"ｌ", 28}, {"ｏ", 14}, {"　", 0}, {"ｏ", 14}}, "ｌｏｏ"},
      {"inside a word", {{"ｏ", 14}, {"ｌ", 28}, {"ｄ", 14}, {"　", 0}, {"Ｎ", 28}}, "ｏｌｄＮ"},
  };
  for (const Case& c : cases) {
    std::vector<DecodedCharacter> characters = OnBaseline(c.read, 36, 20);
    CDocOCR::ReadStrokesByWord(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

// Chinese characters 30 high; a blurred full stop of a face for Taiwan is a dot 10 across, a Latin
// full stop or a middle dot at most 6. A small o run into its word reads as a full stop.
// Characters 20 wide, 4 apart, in a line 40 high (words part at gaps over 10 columns).
TEST(ReadDecimalPoints, ACommaBeforeANumbersLastOneOrTwoDigitsIsItsPoint) {
  const DecodedCase cases[] = {
      {"two digits after it", {"４", "８", "，", "３", "８"}, "４８．３８"},
      {"one digit, then a per cent sign", {"５", "，", "２", "％"}, "５．２％"},
      {"a group of thousands", {"４", "１", "２", "，", "１", "１", "１", "．", "０", "０"}, "４１２，１１１．００"},
      {"a Chinese comma an em before the next number", {"１", "２", "，", "　", "３", "４"}, "１２，３４"},
      {"the number goes on past its digits", {"１", "，", "２", "，", "３", "４", "５"}, "１，２，３４５"},
      {"a comma that ends the clause after its digits", {"１", "７", "３", "，", "６", "６", "，", "ｔ"},
       "１７３．６６，ｔ"},
  };
  for (const DecodedCase& c : cases) {
    std::vector<DecodedCharacter> characters = Decoded(c.read);
    CDocOCR::ReadDecimalPoints(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
  // A group of thousands set in ones: each one stands in a digit's width, its gaps wider than a
  // word's.
  std::vector<DecodedCharacter> ones = Decoded({"４", "１", "２", "，"});
  for (const int cell : {0, 1, 2}) ones.push_back({"１", 98 + 24 * cell, 6});
  CDocOCR::ReadDecimalPoints(ones, 40);
  EXPECT_EQ(TextOf(ones), "４１２，１１１");
}

TEST(ReadFullStops, AFullStopIsToldByItsSizeAndItsNeighbours) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> read;  // labels and sizes
    std::string text;
  } cases[] = {
      {"a point between characters", {{"甲", 30}, {"．", 10}, {"乙", 30}}, "甲。乙"},
      {"a middle dot at the line's end", {{"甲", 30}, {"·", 10}}, "甲。"},
      {"a small middle dot in a name", {{"甲", 30}, {"·", 6}, {"乙", 30}}, "甲·乙"},
      {"a point after a Latin word", {{"甲", 30}, {"ｄ", 22}, {"．", 10}}, "甲ｄ．"},
      {"a point before a digit", {{"甲", 30}, {"．", 10}, {"５", 22}}, "甲．５"},
      {"no Chinese to measure by", {{"ｄ", 22}, {"·", 10}}, "ｄ·"},
      {"a full stop run into a small letter", {{"Ｔ", 22}, {"。", 10}, {"ｔ", 14}}, "Ｔｏｔ"},
      {"a full stop an em before a small letter", {{"甲", 30}, {"。", 10}, {"　", 0}, {"ｔ", 14}}, "甲。ｔ"},
  };
  for (const Case& c : cases) {
    std::vector<DecodedCharacter> characters = OnBaseline(c.read, 32);
    CDocOCR::ReadFullStops(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

TEST(MatchQuotes, APairOfQuoteMarksIsDoubleUnlessNestedOrInLatin) {
  const DecodedCase cases[] = {
      {"a single opening mark of a double pair", {"步", "‘", "箭", "璃", "”", "跌"}, "步“箭璃”跌"},
      {"a single closing mark of a double pair", {"“", "拷", "施", "’", "禾"}, "“拷施”禾"},
      {"single marks in Chinese outside double ones", {"步", "‘", "箭", "’"}, "步“箭”"},
      {"single marks inside double ones stay", {"“", "甲", "‘", "乙", "’", "丙", "”"}, "“甲‘乙’丙”"},
      {"single marks in Latin stay", {"‘", "Ｏ", "Ｋ", "’"}, "‘ＯＫ’"},
      {"an apostrophe in a Latin word closes nothing", {"“", "甲", "ｔ", "’", "ｓ", "”"}, "“甲ｔ’ｓ”"},
      {"a mark without its pair stays", {"甲", "’", "乙"}, "甲’乙"},
  };
  for (const DecodedCase& c : cases) {
    std::vector<DecodedCharacter> characters = Decoded(c.read);
    CDocOCR::MatchQuotes(characters);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

TEST(MatchBrackets, APairOfRoundAndShellBracketsIsRound) {
  const DecodedCase cases[] = {
      {"a shell closing a round bracket", {"（", "大", "〕", "捌"}, "（大）捌"},
      {"a round one closing a shell bracket", {"〔", "小", "）"}, "（小）"},
      {"the inner pair of two", {"（", "甲", "（", "乙", "〕", "）"}, "（甲（乙））"},
      {"a pair of shell brackets stays", {"〔", "注", "〕"}, "〔注〕"},
      {"a bracket without its pair stays", {"甲", "〕"}, "甲〕"},
      // A one blurred at its flag and foot reads as a closing bracket no bracket opened.
      {"a closing bracket between a point and a digit", {"８", "．", "】", "０"}, "８．１０"},
      {"a closing bracket between digits", {"３", "〕", "７"}, "３１７"},
      {"a closing bracket leading a number", {"年", "】", "２", "月"}, "年１２月"},
      {"a closing bracket after a code's capital stays", {"Ｘ", "〕", "５"}, "Ｘ〕５"},
      {"a bracket closing a number stays", {"【", "２", "０", "】", "３"}, "【２０】３"},
      {"a closing bracket before a character stays", {"５", "〕", "套"}, "５〕套"},
  };
  for (const DecodedCase& c : cases) {
    std::vector<DecodedCharacter> characters = Decoded(c.read);
    CDocOCR::MatchBrackets(characters);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

// A zero whose left side the blur thinned to a sliver reads as a one and a closing bracket no
// bracket opened (770 as 771)): as wide together as the digit before them, they are the zero.
TEST(MatchBrackets, ASliverAndAClosingBracketAsWideAsADigitAreAZero) {
  auto number = [](int sliverWidth, int bracketX, const char* opening) {
    std::vector<DecodedCharacter> read{{"７", 0, 15, 3, 24}, {"１", 17, sliverWidth, 8, 14}, {"）", bracketX, 8, 3, 24}};
    if (*opening) read.insert(read.begin(), DecodedCharacter{opening, -20, 8, 3, 24});
    return read;
  };
  const PlacedCase cases[] = {
      {"a sliver and a bracket", number(2, 26, ""), "７０"},
      {"a one of its own width", number(6, 26, ""), "７１）"},
      {"wider than a digit", number(2, 34, ""), "７１）"},
      {"a bracket opened before", number(2, 26, "（"), "（７１）"},
  };
  for (const PlacedCase& c : cases) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::MatchBrackets(characters);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

// A zero beside a digit parted at its top and bottom reads as an opening and a closing bracket
// (Camera60 as Camera6()), or as an opening bracket and a sliver; as wide together as the digit
// beside, they are the zero.
TEST(MatchBrackets, AnEmptyPairAsWideAsADigitBesideOneIsAZero) {
  const PlacedCase cases[] = {
      {"after a digit", {{"６", 0, 25, 2, 35}, {"（", 30, 12, 2, 35}, {"）", 48, 8, 3, 33}, {"件", 72, 39, 1, 39}}, "６０件"},
      {"before a digit", {{"（", 0, 12, 2, 35}, {"）", 18, 8, 3, 33}, {"７", 30, 25, 2, 35}}, "０７"},
      {"a sliver on the right", {{"６", 0, 25, 2, 35}, {"（", 30, 12, 2, 35}, {"Ｉ", 50, 6, 2, 35}}, "６０"},
      {"no digit beside stays", {{"注", 0, 39, 1, 39}, {"（", 44, 12, 2, 35}, {"）", 62, 8, 3, 33}}, "注（）"},
      {"wider than the digit stays", {{"６", 0, 25, 2, 35}, {"（", 30, 12, 2, 35}, {"）", 62, 8, 3, 33}}, "６（）"},
      {"a one in brackets stays", {{"２", 0, 25, 2, 35}, {"（", 30, 12, 2, 35}, {"１", 46, 6, 2, 35}, {"）", 56, 12, 2, 35}},
       "２（１）"},
  };
  for (const PlacedCase& c : cases) {
    std::vector<DecodedCharacter> characters = c.read;
    CDocOCR::MatchBrackets(characters);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

// Cuts of a line, and per cut whether a rule flags it.
struct CutsCase {
  const char* name;
  std::vector<ReadCut> cuts;
  std::vector<bool> flagged;
};

TEST(HanziInWords, AChineseCharacterBetweenALetterAndADigitOfOneWordIsNone) {
  // Cuts of single runs 10 wide unless joined; in a line 32 high words part at gaps over 8
  // columns, and a one 4 wide stands in 16.
  const CutsCase cases[] = {
      {"l1 as 门 between e and 9", {{0, 10, "ｅ"}, {14, 24, "门", true}, {42, 10, "９"}}, {false, true, false}},
      {"a character beside a word", {{0, 10, "Ｕ"}, {12, 10, "Ｓ"}, {26, 24, "接"}, {54, 24, "口"}}, {false, false, false, false}},
      {"letters a space apart on either side", {{0, 10, "ａ"}, {22, 24, "门"}, {50, 10, "ｂ"}}, {false, false, false}},
      {"a joined cut of letters is no letter", {{0, 10, "ｅ", true}, {14, 24, "门"}, {42, 10, "９"}}, {false, false, false}},
      {"Chinese on one side", {{0, 24, "年"}, {28, 24, "门"}, {56, 10, "９"}}, {false, false, false}},
      {"a one's gap counts from its width", {{0, 10, "ａ"}, {14, 24, "门"}, {48, 4, "１"}}, {false, true, false}},
      {"so does a cut's ending in a one (.1 as 日)",
       {{0, 10, "３"}, {14, 5, "．"}, {14, 20, "日", true}, {30, 4, "１"}, {45, 10, "５"}},
       {false, false, true, false, false}},
      {"77 as 刀 between a hyphen and a point of a number",
       {{0, 10, "３"}, {12, 6, "－"}, {20, 20, "刀"}, {42, 4, "．"}, {52, 10, "１"}},
       {false, false, true, false, false}},
      {"a sign with no letter beyond it", {{0, 10, "ａ"}, {14, 24, "门"}, {40, 4, "．"}, {60, 24, "中"}},
       {false, false, false, false}},
      {"a bar as long as a character is no hyphen", {{0, 10, "３"}, {12, 30, "一"}, {44, 20, "刀"}, {66, 10, "７"}},
       {false, false, false, false}},
      // At a word's end, read less than surely, with no ink beyond it.
      {"il as 丑 ending a word", {{0, 10, "ｍ"}, {12, 10, "ａ"}, {24, 20, "丑", false, 0.4}}, {false, false, true}},
      {"da as 山 beginning a word", {{0, 24, "邢"}, {36, 20, "山", false, 0.4}, {58, 10, "ｔ"}, {70, 10, "ａ"}},
       {false, true, false, false}},
      {"read surely", {{0, 10, "ｍ"}, {12, 10, "ａ"}, {24, 20, "丑", false, 0.1}}, {false, false, false}},
      {"a letter alone is no word", {{0, 10, "ａ"}, {12, 20, "丑", false, 0.4}}, {false, false}},
      {"ink right beyond it", {{0, 10, "ｍ"}, {12, 10, "ａ"}, {24, 20, "丑", false, 0.4}, {46, 24, "中", true}},
       {false, false, false, false}},
      {"a character's radicals read as letters",
       {{0, 6, "ｌ"}, {8, 8, "ｉ"}, {0, 16, "仆", true, 0.1}, {18, 20, "丑", false, 0.4}},
       {false, false, false, false}},
  };
  for (const CutsCase& c : cases) EXPECT_EQ(CDocOCR::HanziInWords(c.cuts, 32), c.flagged) << c.name;
  // A line of Latin words, three of four letters, and a character read less than surely apart from
  // them; with three more characters, the line is no longer Latin.
  std::vector<ReadCut> line;
  for (int k = 0; k < 12; ++k) line.push_back({k * 12 + k / 4 * 12, 10, "ｍ"});
  line.push_back({200, 20, "义", false, 0.6});
  EXPECT_TRUE(CDocOCR::HanziInWords(line, 32).back());
  line.push_back({240, 24, "中", false, 0.1});
  line.push_back({268, 24, "文", false, 0.1});
  line.push_back({296, 24, "字", false, 0.1});
  EXPECT_FALSE(CDocOCR::HanziInWords(line, 32)[12]);
}

TEST(HanziInCodes, AChineseCharacterBesideAHyphenOfACodeAfterALabelsColonOrAmongCapitalsAndDigitsIsNone) {
  // Cuts in a line 32 high: words part at gaps over 8 columns, a label's colon is followed by up to
  // 16 blank columns.
  const CutsCase cases[] = {
      {"8J as 司 before a hyphen and a digit", {{0, 10, "Ｋ"}, {22, 20, "司"}, {46, 6, "－"}, {56, 10, "５"}},
       {false, true, false, false}},
      {"XN as 知 after a hyphen and a letter", {{0, 10, "Ｐ"}, {14, 6, "－"}, {24, 20, "知"}}, {false, false, true}},
      {"a hyphen read as one", {{0, 20, "司"}, {24, 10, "一"}, {38, 10, "５"}}, {true, false, false}},
      {"HJ as 刊 after a label's colon", {{0, 24, "码"}, {28, 6, "："}, {48, 20, "刊"}, {70, 10, "２"}},
       {false, false, true, false}},
      {"a colon with Chinese after it", {{0, 24, "码"}, {28, 6, "："}, {48, 24, "华"}, {76, 24, "为"}},
       {false, false, false, false}},
      {"a colon too far off", {{0, 6, "："}, {30, 20, "刊"}, {52, 10, "２"}}, {false, false, false}},
      {"a hyphen with nothing beyond it", {{0, 20, "司"}, {24, 6, "－"}, {60, 24, "中"}}, {false, false, false}},
      {"a hyphen a word's gap away", {{0, 20, "司"}, {32, 6, "－"}, {40, 10, "５"}}, {false, false, false}},
      {"a bar as long as a character is no hyphen", {{0, 20, "司"}, {22, 30, "一"}, {54, 10, "５"}},
       {false, false, false}},
      {"a joined cut is no hyphen", {{0, 20, "司"}, {22, 6, "－", true}, {30, 10, "５"}}, {false, false, false}},
      {"8J as 司 among capitals and digits, a run read as nothing after it",
       {{0, 14, "Ｍ"}, {18, 10, "２"}, {32, 20, "司"}, {56, 20, ""}, {80, 12, "Ｒ"}},
       {false, false, true, false, false}},
      {"among digits only: a date or a count", {{0, 10, "２"}, {14, 10, "０"}, {28, 24, "年"}, {56, 10, "６"}},
       {false, false, false, false}},
      {"a small letter makes it a word's", {{0, 14, "Ｍ"}, {18, 10, "ｏ"}, {32, 20, "司"}, {56, 10, "３"}},
       {false, false, false, false}},
      {"an upright stroke among them may be an I", {{0, 14, "Ｍ"}, {18, 6, "ｌ"}, {28, 20, "司"}, {52, 10, "３"}},
       {false, false, true, false}},
      {"capitals on one side only", {{0, 14, "Ｍ"}, {18, 10, "２"}, {32, 20, "司"}, {64, 24, "中"}},
       {false, false, false, false}},
      {"only runs read as nothing on one side", {{0, 14, "Ｍ"}, {18, 10, "２"}, {32, 20, "司"}, {56, 20, ""}},
       {false, false, false, false}},
      // Digits run together inside a number.
      {"77 as 刀 between digits", {{0, 10, "１"}, {14, 20, "刀"}, {38, 10, "４"}}, {false, true, false}},
      {"after a currency sign", {{0, 10, "￥"}, {14, 20, "刀"}, {36, 4, "．"}, {44, 10, "５"}},
       {false, true, false, false}},
      {"before a decimal point and a digit", {{0, 24, "合"}, {40, 20, "刀"}, {62, 4, "．"}, {70, 10, "４"}},
       {false, true, false, false}},
      {"a day between the characters of a date", {{0, 24, "月"}, {36, 20, "刀"}, {68, 24, "日"}},
       {false, true, false}},
      {"after a decimal point, read less than surely", {{0, 10, "０"}, {14, 4, "．"}, {22, 20, "刀", false, 0.3}},
       {false, false, true}},
      {"after a numbered item's point, read surely", {{0, 10, "１"}, {14, 4, "．"}, {22, 24, "请", false, 0.1}},
       {false, false, false}},
      {"before a comma and a digit", {{0, 24, "合"}, {40, 20, "刀"}, {62, 4, "，"}, {70, 10, "４"}},
       {false, false, false, false}},
      {"before a full stop", {{0, 10, "１"}, {22, 24, "合"}, {48, 4, "．"}, {60, 24, "中"}},
       {false, false, false, false}},
      // At a code's or a number's end, with nothing beyond it, read less than surely.
      {"23 as 刀 ending a number, after another run read far off",
       {{0, 10, "５"}, {14, 20, "刀", false, 0.5}, {38, 20, "刀", false, 0.5}}, {false, false, true}},
      {"7T as 汀 beginning a code", {{0, 24, "秦"}, {40, 20, "汀", false, 0.3}, {62, 12, "Ａ"}, {78, 10, "６"}},
       {false, true, false, false}},
      {"a unit read surely after a number", {{0, 10, "２"}, {14, 20, "件", false, 0.1}}, {false, false}},
      {"after a word's small letters and digits", {{0, 10, "ｅ"}, {14, 10, "７"}, {28, 20, "件", false, 0.5}},
       {false, false, false}},
      {"a character right beyond it", {{0, 10, "５"}, {14, 20, "刀", false, 0.5}, {38, 24, "中"}},
       {false, false, false}},
  };
  for (const CutsCase& c : cases) EXPECT_EQ(CDocOCR::HanziInCodes(c.cuts, 32), c.flagged) << c.name;
  // A character's radical read as a letter is no letter after a colon (注：戴莉 with 刂 as l).
  const std::vector<ReadCut> radical{{0, 6, "："}, {20, 24, "戴"}, {48, 6, "ｌ"}, {48, 24, "莉", true}};
  EXPECT_EQ(CDocOCR::HanziInCodes(radical, 32), (std::vector<bool>{false, true, false, false}));
  const std::vector<bool> leftOut{false, false, true, false};
  EXPECT_EQ(CDocOCR::HanziInCodes(radical, 32, &leftOut), (std::vector<bool>{false, false, false, false}));
}

TEST(DigitsOfDates, ADigitRunIntoTheCharacterAfterItIsNoCharacter) {
  // Cuts in a line 32 high; words part at gaps over 8 columns.
  const CutsCase cases[] = {
      {"1日 as 旧 after a digit", {{0, 10, "２"}, {14, 6, "１"}, {22, 20, "日"}, {14, 28, "旧", true}},
       {false, false, false, true}},
      {"after the month, its margins apart", {{0, 24, "月"}, {36, 6, "１"}, {44, 20, "日"}, {36, 28, "旧", true}},
       {false, false, false, true}},
      {"nothing of a date before it", {{0, 24, "甲"}, {36, 6, "１"}, {44, 20, "日"}, {36, 28, "旧", true}},
       {false, false, false, false}},
      {"no character of dates in it", {{0, 10, "２"}, {14, 6, "１"}, {22, 20, "口"}, {14, 28, "叩", true}},
       {false, false, false, false}},
      {"no digit where it begins", {{0, 10, "２"}, {14, 10, "口"}, {26, 16, "日"}, {14, 28, "唱", true}},
       {false, false, false, false}},
  };
  for (const CutsCase& c : cases) EXPECT_EQ(CDocOCR::DigitsOfDates(c.cuts, 32), c.flagged) << c.name;
}

TEST(ColonsBeforeNumbers, ALabelsColonOrAClosingQuoteRunIntoTheNumberAfterItIsNoCharacter) {
  // Cuts in a line 32 high; words part at gaps over 8 columns.
  const CutsCase cases[] = {
      {"：1 as 口 before the number's next digit", {{0, 6, "："}, {22, 8, "１"}, {0, 30, "口", true}, {36, 14, "０"}},
       {false, false, true, false}},
      {"before an O still read as a letter", {{0, 6, "："}, {22, 8, "１"}, {0, 30, "口", true}, {36, 14, "Ｏ"}},
       {false, false, true, false}},
      {"nothing of a number after it", {{0, 6, "："}, {22, 8, "１"}, {0, 30, "口", true}, {46, 24, "甲"}},
       {false, false, false, false}},
      {"a word's gap before the next digit", {{0, 6, "："}, {22, 8, "１"}, {0, 30, "口", true}, {40, 14, "０"}},
       {false, false, false, false}},
      {"no colon where it begins", {{0, 6, "，"}, {22, 8, "１"}, {0, 30, "口", true}, {36, 14, "０"}},
       {false, false, false, false}},
      // A quote closed right before a number (“…”1396): ”1 as 门.
      {"a closing quote mark", {{0, 5, "’"}, {8, 5, "’"}, {24, 8, "１"}, {0, 32, "门", true}, {36, 14, "３"}},
       {false, false, false, true, false}},
      {"no digit where it ends", {{0, 6, "："}, {14, 16, "心"}, {0, 30, "忆", true}, {36, 14, "０"}},
       {false, false, false, false}},
  };
  for (const CutsCase& c : cases) EXPECT_EQ(CDocOCR::ColonsBeforeNumbers(c.cuts, 32), c.flagged) << c.name;
}

TEST(ReadCornersInWords, ACornerBracketInALatinWordIsAnROrAJ) {
  const DecodedCase cases[] = {
      {"between letters", {"Ｍ", "ａ", "「", "ｃ", "ｈ"}, "Ｍａｒｃｈ"},
      {"ending a word", {"Ｏ", "ｒ", "ｄ", "ｅ", "「"}, "Ｏｒｄｅｒ"},
      {"leading a word", {"，", "　", "「", "ｅ", "ｆ"}, "，ｒｅｆ"},
      {"a pair of corner brackets stays", {"「", "ａ", "ｂ", "」"}, "「ａｂ」"},
      {"before Chinese stays", {"「", "书", "名"}, "「书名"},
      {"a word's gap away stays", {"Ａ", "　", "「", "中"}, "Ａ「中"},
      // A sans face's J, its hook drawn square.
      {"a J after a capital", {"Ｈ", "」", "－", "２"}, "ＨＪ－２"},
      {"a J after a digit", {"８", "」", "－", "５"}, "８Ｊ－５"},
      {"a J leading a code", {"：", "　", "」", "５"}, "：Ｊ５"},
      {"a corner bracket closing a quote stays", {"「", "Ａ", "」", "５"}, "「Ａ」５"},
      {"a corner bracket between Chinese stays", {"书", "」", "名"}, "书」名"},
  };
  for (const DecodedCase& c : cases) {
    std::vector<DecodedCharacter> characters = Decoded(c.read);
    CDocOCR::ReadCornersInWords(characters, 40);
    EXPECT_EQ(TextOf(characters), c.text) << c.name;
  }
}

TEST(LettersRunApart, RunsReadNearAsLettersOfAWordOutweighTheirWhole) {
  // In a line 32 high words part at gaps over 8 columns; runs read under 0.1 are near.
  // A table's cell of 111 alone, its middle run read as `middle`, under 川 read `far` off.
  auto cell = [](const char* middle, double far) {
    return std::vector<ReadCut>{
        {0, 4, "１", false, 0.03}, {9, 4, middle, false, 0.03}, {18, 4, "１", false, 0.04}, {0, 22, "川", true, far}};
  };
  const CutsCase cases[] = {
      {"17 as 口 in a number",
       {{0, 10, "３", false, 0.05}, {14, 4, "１", false, 0.03}, {22, 10, "７", false, 0.03}, {14, 18, "口", true, 0.2}},
       {false, false, false, true}},
      {"f 1 as 臼 after an o",
       {{0, 10, "ｏ", false, 0.04}, {14, 8, "ｆ", false, 0.04}, {26, 6, "１", false, 0.04}, {14, 18, "臼", true, 0.2}},
       {false, false, false, true}},
      {"a run read far off is a radical",
       {{0, 10, "３", false, 0.05}, {14, 4, "１", false, 0.3}, {22, 10, "７", false, 0.03}, {14, 18, "口", true, 0.2}},
       {false, false, false, false}},
      {"a run read as a character is its rest",
       {{0, 10, "ａ", false, 0.05}, {14, 4, "ｉ", false, 0.05}, {20, 12, "古", false, 0.05}, {14, 18, "估", true, 0.1}},
       {false, false, false, false}},
      {"no letter beside it",
       {{0, 10, "年", false, 0.05}, {14, 4, "１", false, 0.03}, {22, 10, "７", false, 0.03}, {14, 18, "口", true, 0.1}},
       {false, false, false, false}},
      // 111 reads as 川 far off; 川 itself reads near.
      {"digits alone under a character read far off", cell("１", 0.21), {false, false, false, true}},
      {"digits alone under a character read near", cell("１", 0.04), {false, false, false, false}},
      {"a letter among them", cell("ｌ", 0.21), {false, false, false, false}},
      {"points and commas alone are no word", {{0, 10, "３", false, 0.05}, {14, 4, "．", false, 0.03}, {22, 4, "，", false, 0.03}, {14, 12, "：", true, 0.1}},
       {false, false, false, false}},
  };
  for (const CutsCase& c : cases) EXPECT_EQ(CDocOCR::LettersRunApart(c.cuts, 32), c.flagged) << c.name;
}

// The stroke filter pixel by pixel, as a reference for the whole-picture passes.
cv::Mat NaiveStrokeFilter(const cv::Mat& grey, int window) {
  const cv::Mat inv = 255 - grey;
  cv::Mat response = cv::Mat::zeros(grey.size(), CV_8UC1);
  const int directions[4][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}};
  auto inside = [&](int r, int c) { return r >= 0 && r < grey.rows && c >= 0 && c < grey.cols; };
  for (int r = 1; r + 1 < grey.rows; ++r) {
    for (int c = 1; c + 1 < grey.cols; ++c) {
      int best = 0;
      for (const auto& d : directions) {
        int m = 255;
        for (int k = 0; k < window; ++k) {
          const int r1 = r + (k - (window - 1)) * d[1], c1 = c + (k - (window - 1)) * d[0];
          const int r2 = r + (k + 1) * d[1], c2 = c + (k + 1) * d[0];
          if (inside(r1, c1) && inside(r2, c2))
            m = std::min(m, std::max<int>(inv.at<std::uint8_t>(r1, c1), inv.at<std::uint8_t>(r2, c2)));
        }
        best = std::max(best, inv.at<std::uint8_t>(r, c) - m);
      }
      response.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>(best);
    }
  }
  return 255 - response;
}

TEST(RemoveNoise, MatchesThePixelByPixelFilterOnAView) {
  cv::Mat big(70, 90, CV_8UC1);
  cv::randu(big, 0, 256);
  cv::rectangle(big, {20, 20, 30, 20}, cv::Scalar(10), cv::FILLED);
  const cv::Mat view = big(cv::Rect(7, 5, 61, 47));
  for (int window : {5, 9}) EXPECT_EQ(cv::norm(CDocOCR::RemoveNoise(view, window), NaiveStrokeFilter(view, window), cv::NORM_INF), 0) << window;
}

TEST(RemoveNoise, KeepsStrokesNarrowerThanItsWindowAndFlattensWiderOnes) {
  const cv::Mat page = Page(120, 60, {{10, 5, 2, 50}, {30, 5, 8, 50}, {60, 5, 40, 50}});
  const cv::Mat filtered = CDocOCR::RemoveNoise(page);
  EXPECT_EQ(filtered.at<std::uint8_t>(30, 10), 0);  // a thin stroke
  EXPECT_EQ(filtered.at<std::uint8_t>(30, 34), 0);  // an eight-pixel stroke of large print
  EXPECT_EQ(filtered.at<std::uint8_t>(30, 80), 255);  // inside the block
  EXPECT_EQ(filtered.at<std::uint8_t>(30, 20), 255);  // paper
  EXPECT_EQ(filtered.at<std::uint8_t>(0, 10), 255);  // outermost row
  EXPECT_EQ(CDocOCR::RemoveNoise(page, 5).at<std::uint8_t>(30, 34), 255);  // what five pixels lose
}

// A page is thresholded in bands of rows: it must come out as the whole picture thresholded at once.
TEST(Binarize, ATallPictureComesOutAsThresholdedWhole) {
  cv::Mat grey(700, 230, CV_8UC1);
  cv::randu(grey, 0, 256);
  cv::GaussianBlur(grey, grey, {0, 0}, 2.0);
  for (int r = 0; r < grey.rows; r += 37) cv::rectangle(grey, {r % 200, r, 25, 12}, cv::Scalar(20), cv::FILLED);
  cv::Mat coarse;
  cv::Mat fine;
  CDocOCR::Binarize(grey, &coarse, &fine);
  cv::Mat wholeCoarse;
  cv::Mat wholeFine;
  cv::adaptiveThreshold(grey, wholeCoarse, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, CDocOCR::kCoarseBlock,
                        CDocOCR::kThresholdOffset);
  cv::adaptiveThreshold(NaiveStrokeFilter(grey, CDocOCR::kStrokeWindow), wholeFine, 255,
                        cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, CDocOCR::kFineBlock, CDocOCR::kThresholdOffset);
  EXPECT_EQ(cv::norm(coarse, wholeCoarse, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(fine, wholeFine, cv::NORM_INF), 0);
}

TEST(CombineCandidateImage, GreyInkInsideTheWidenedStrokeMask) {
  cv::Mat lineCut = cv::Mat::zeros(7, 7, CV_8UC1);
  lineCut.at<std::uint8_t>(3, 3) = 255;
  const cv::Mat grey(7, 7, CV_8UC1, cv::Scalar(90));
  const cv::Mat image = CDocOCR::CombineCandidateImage(lineCut, grey);
  EXPECT_EQ(cv::countNonZero(image), 9);
  EXPECT_EQ(image.at<std::uint8_t>(2, 2), 90);
  EXPECT_EQ(image.at<std::uint8_t>(1, 1), 0);
  EXPECT_TRUE(CDocOCR::CombineCandidateImage(cv::Mat(), grey).empty());
}

TEST(CDocOCR, WithoutATemplateNothingIsRecognisedAndTheTextStays) {
  CDocOCR ocr;
  std::string text = "kept";
  int calls = 0;
  EXPECT_FALSE(ocr.Recognize(Page(100, 100, {{10, 10, 40, 40}}), &text, [&](double, const char*) { return ++calls, 0; },
                             false));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(ocr.Initialize("/nonexistent/OCR_RLDA_LN_Gra.tpl"));
}

}  // namespace
}  // namespace orvane::ocr
