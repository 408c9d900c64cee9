#include "page_set.h"

#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ocr/default_build.h"

namespace orvane::ocrpage {
namespace {

TEST(ComparableText, FoldsFullWidthFormsAsNfkcDoes) {
  const struct {
    const char* text;
    std::u32string comparable;
  } cases[] = {
      {"Ａ１％　ｂ", U"A1%b"},
      {"（小写）￥12．50", U"(小写)¥12.50"},
      {"¥ 12\n－／＠", U"¥12-/@"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComparableText(c.text), c.comparable) << c.text;
}

// A form takes its Latin letters, digits and signs from the Latin face; prose keeps its face's own.
TEST(MakePages, AFormSetsItsLatinInTheLatinFaceAndProseDoesNot) {
  const ocrtools::HeldOutFont held = ocrtools::HeldOutFonts()[1];
  for (PageKind kind : {PageKind::kForm, PageKind::kProse}) {
    const SyntheticPage own = MakePages(held.face, {10.5}, kind, 3).front();
    const SyntheticPage paired = MakePages(held.face, {10.5}, kind, 3, held.latin).front();
    EXPECT_EQ(ComparableText(paired.text), ComparableText(own.text));  // lines may break elsewhere
    const bool same = cv::countNonZero(own.ink != paired.ink) == 0;
    EXPECT_EQ(same, kind == PageKind::kProse);
    if (kind == PageKind::kForm) {
      EXPECT_NE(paired.text.find("¥"), std::string::npos);
    }
  }
}

// A page's photograph hangs on its seed alone, not on what was photographed before it: a page the
// check reads after another is the page it reads alone.
TEST(PhotographOnDesk, IsTheSameWhateverWasPhotographedBefore) {
  const cv::Mat ink = MakePages(ocrtools::HeldOutFonts()[0].face, {10.5}, PageKind::kForm, 3).front().ink;
  const cv::Mat first = PhotographOnDesk(ink, 5);
  (void)PhotographOnDesk(ink, 6, Desk::kFineGrain);
  const cv::Mat again = PhotographOnDesk(ink, 5);
  ASSERT_EQ(first.size(), again.size());
  EXPECT_EQ(cv::norm(first, again, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace orvane::ocrpage
