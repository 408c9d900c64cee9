// The desktop session may end without the station closing in order (the display goes, a terminal
// closes): what the user changed and collected is on disk at every moment, and collected pages
// stay noted until they are taken back.
#include <QAbstractButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "station_fixture.h"
#include "ui/multi_page_dialog.h"
#include "ui/show_image_dialog.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;

class SessionTest : public StationTest {
 protected:
  void StartStation(const std::string& settings) {
    camera_ = std::make_unique<VirtualCamera>(SmallCamera());
    backend->Add(camera_->Camera());
    WriteSettings("[FILE]\nTypeofImageName=0\nPREFIX=IMG\n" + settings);
    ASSERT_EQ(Start(), StartUp::kRunning);
    ASSERT_TRUE(WaitForPicture());
  }
  // The station started again, as after the end of a session; the questions it asks have been
  // asked when this returns.
  void StartAgain() {
    window.reset();
    presenter.shown.clear();
    ASSERT_EQ(Start(), StartUp::kRunning);
    Settle();
  }
  void Click(ControlId id) const { static_cast<QAbstractButton*>(window->Control(id))->click(); }
  fs::path NoteFile() const { return folder / "data" / "Morvath Software" / "CollectedPages.lst"; }
  std::string Note() const { return platform::ReadWholeFile(NoteFile()).value_or(""); }
  // The note's part for the pages of one window.
  static std::string NoteOf(const char* word, const std::vector<fs::path>& pages) {
    std::string part = std::string(word) + "\n";
    for (const fs::path& page : pages) part += page.string() + "\n";
    return part;
  }
  static void Settle() { WaitFor([] { return false; }, std::chrono::milliseconds(100)); }

  std::unique_ptr<VirtualCamera> camera_;
};

TEST_F(SessionTest, ASettingIsInSysIniAsSoonAsItChanges) {
  StartStation({});
  const struct {
    const char* change;
    std::function<void()> make;
    const char* section;
    const char* key;
    const char* value;
  } changes[] = {
      {"a colour mode", [this] { Click(ControlId::Grey); }, "IMAGE", "COLOR", "1"},
      {"a collection box", [this] { Click(ControlId::OnePdf); }, "IMAGE", "PDFORTIF", "2"},
      // Typed: saved once the typing pauses.
      {"a running number", [this] { QTest::keyClicks(window->Control(ControlId::RunningIndex), "5"); }, "IMAGE",
       "INDEX", "5"},
      {"a capture", [this] { window->OnCommand(ControlId::Capture); }, "IMAGE", "INDEX", "6"},
  };
  for (const auto& change : changes) {
    change.make();
    EXPECT_TRUE(WaitFor([&] { return Setting(change.section, change.key) == change.value; }, std::chrono::seconds(20)))
        << change.change << ": " << change.key << "=" << Setting(change.section, change.key);
  }
  EXPECT_TRUE(window->isVisible());
}

TEST_F(SessionTest, TheCollectedPagesAreNotedWheneverTheyChange) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::OnePdf);
  for (int capture = 1; capture <= 2; ++capture) {
    window->OnCommand(ControlId::Capture);
    ASSERT_NE(window->Composer(), nullptr);
    EXPECT_EQ(Note(), NoteOf("PDF", window->Composer()->Pages())) << capture;
  }
  window->Composer()->Button(CMultiPageDlg::Control::kCombine)->click();
  Settle();
  EXPECT_FALSE(fs::exists(NoteFile()));

  // The merge dialog's pictures, in the order it shows them.
  Click(ControlId::TwoInOne);
  window->OnCommand(ControlId::Capture);
  window->OnCommand(ControlId::Capture);
  CShowImageDlg* dialog = window->MergeDialog();
  ASSERT_NE(dialog, nullptr);
  const std::vector<fs::path> pictures = dialog->Pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(Note(), NoteOf("2IN1", pictures));
  dialog->Button(CShowImageDlg::Control::kSwap)->click();
  EXPECT_EQ(Note(), NoteOf("2IN1", {pictures[1], pictures[0]}));
  dialog->Button(CShowImageDlg::Control::kCancel)->click();
  Settle();
  EXPECT_FALSE(fs::exists(NoteFile()));
  // Cancel leaves the merge's pictures where they are.
  EXPECT_TRUE(fs::exists(pictures[0]) && fs::exists(pictures[1]));
}

// Pages stay noted until they are back in a window: a "no", or a signal while the user is asked,
// leaves them for the next start, and pages collected meanwhile join them in the note.
TEST_F(SessionTest, PagesNotTakenBackAreOfferedAgainAtTheNextStart) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::OnePdf);
  window->OnCommand(ControlId::Capture);
  window->OnCommand(ControlId::Capture);
  const std::vector<fs::path> pdfPages = window->Composer()->Pages();
  window->CloseOnSignal();
  const std::string pdfNote = NoteOf("PDF", pdfPages);
  ASSERT_EQ(Note(), pdfNote);

  presenter.answers = {MessageAnswer::kNo};
  StartAgain();
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(window->Composer(), nullptr);
  EXPECT_EQ(Note(), pdfNote);

  presenter.answers = {MessageAnswer::kNo};
  presenter.whileOpen = [this] { window->CloseOnSignal(); };
  StartAgain();
  EXPECT_TRUE(WaitFor([this] { return window->Cameras().document == nullptr; }));
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(Note(), pdfNote);
  for (const fs::path& page : pdfPages) EXPECT_TRUE(fs::exists(page)) << page;

  presenter.answers = {MessageAnswer::kNo};
  StartAgain();
  ASSERT_TRUE(WaitForPicture());
  Click(ControlId::TwoInOne);
  window->OnCommand(ControlId::Capture);
  ASSERT_NE(window->MergeDialog(), nullptr);
  const std::vector<fs::path> mergePages = window->MergeDialog()->Pictures();
  EXPECT_EQ(Note(), pdfNote + NoteOf("2IN1", mergePages));
  window->CloseOnSignal();

  // Each is offered in turn; the one taken back is noted as its window holds it.
  presenter.answers = {MessageAnswer::kNo, MessageAnswer::kYes};
  StartAgain();
  ASSERT_TRUE(WaitFor([this] { return window->MergeDialog() != nullptr; }));
  EXPECT_EQ(presenter.shown.size(), 2u);
  EXPECT_EQ(window->MergeDialog()->Pictures(), mergePages);
  EXPECT_EQ(Note(), pdfNote + NoteOf("2IN1", mergePages));
}

// Two collections noted: both are offered at the start. The first the user wants back opens at
// once, the second once the first has been combined; until then it stays noted.
TEST_F(SessionTest, EveryCollectionNotedIsOfferedAtTheStart) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  const auto collect = [this](ControlId box, int pages) {
    Click(box);
    for (int page = 0; page < pages; ++page) window->OnCommand(ControlId::Capture);
    std::vector<fs::path> collected;
    if (window->Composer() != nullptr) collected = window->Composer()->Pages();
    EXPECT_EQ(collected.size(), static_cast<std::size_t>(pages));
    window->CloseOnSignal();
    return collected;
  };
  const std::vector<fs::path> pdfPages = collect(ControlId::OnePdf, 2);
  presenter.answers = {MessageAnswer::kNo};
  StartAgain();
  ASSERT_TRUE(WaitForPicture());
  const std::vector<fs::path> tiffPages = collect(ControlId::MultipageTiff, 3);
  ASSERT_EQ(Note(), NoteOf("PDF", pdfPages) + NoteOf("TIF", tiffPages));

  presenter.answers = {MessageAnswer::kYes, MessageAnswer::kYes};
  StartAgain();
  ASSERT_TRUE(WaitFor([this] { return window->Composer() != nullptr; }));
  const std::string folder = pdfPages[0].parent_path().string();
  std::vector<std::string> asked;
  for (const auto& shown : presenter.shown) asked.push_back(shown.text);
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "上次关闭程序时，已收集的2页还没有合并，它们保存在：" + folder + "\n要重新打开这些页面吗？",
                       "上次关闭程序时，已收集的3页还没有合并，它们保存在：" + folder +
                           "\n要在刚打开的页面合并或放弃之后，再打开这些页面吗？"}));
  EXPECT_EQ(window->Composer()->Mode(), CMultiPageDlg::kPdf);
  EXPECT_EQ(window->Composer()->Pages(), pdfPages);
  EXPECT_EQ(Note(), NoteOf("TIF", tiffPages) + NoteOf("PDF", pdfPages));

  window->Composer()->Button(CMultiPageDlg::Control::kCombine)->click();
  ASSERT_TRUE(WaitFor([this] { return window->Composer() != nullptr && window->Composer()->Mode() == CMultiPageDlg::kTiff; }));
  EXPECT_EQ(window->Composer()->Pages(), tiffPages);
  EXPECT_TRUE(static_cast<QAbstractButton*>(window->Control(ControlId::MultipageTiff))->isChecked());
  EXPECT_EQ(Note(), NoteOf("TIF", tiffPages));
  EXPECT_EQ(presenter.shown.size(), 2u);
}

}  // namespace
}  // namespace orvane::ui::testing
