/*
 * Tests the station's three collecting boxes (TwoInOne, OnePdf, MultipageTiff), the dialogs they
 * open, capture to PDF and copy, by driving a running station window over a simulated camera. Each
 * test calls StartStation, which writes the settings before Start, then clicks controls or sends
 * commands. It then checks the files in the storage folder, the strip's thumbnails, what the fake
 * presenter showed or printed, and the settings read back after close. Settle must run before
 * checking anything a dialog does through posted messages. A test that restarts inside its body
 * first resets the window and replaces the backend.
 */
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <tiffio.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pdf_reader.h"
#include "platform/file_io.h"
#include "file_calls.h"
#include "station_fixture.h"
#include "ui/multi_page_dialog.h"
#include "ui/show_image_dialog.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;

// The in-progress messages shown when a box is clicked while another box's window is collecting;
// BoxTest expects the one that belongs to the box already collecting.
constexpr const char* kPdfInProgress = "正在把图像合并为多页PDF文件";
constexpr const char* kTiffInProgress = "正在把图像合并为多页TIF文件";
constexpr const char* kMergeInProgress = "正在进行图像合并";

class CollectionTest : public StationTest {
 protected:
  // Numbered names "IMG00000", ... unless `naming` says otherwise; `more` is added to Sys.ini.
  void StartStation(const std::string& more = {}, const std::string& naming = "0", const fs::path& scene = {}) {
    // The camera is added to the backend before Start, so the station finds it at start-up.
    camera_ = std::make_unique<VirtualCamera>(SmallCamera(), scene);
    backend->Add(camera_->Camera());
    // `more` is appended after the [FILE] section, so it may open sections of its own, as the
    // [IMAGE] and [OTHER] cases do.
    WriteSettings("[FILE]\nTypeofImageName=" + naming + "\nPREFIX=IMG\n" + more);
    ASSERT_EQ(Start(), StartUp::kRunning);
    // Start-up must reach the running state and show a first picture before a test clicks
    // anything.
    ASSERT_TRUE(WaitForPicture());
  }
  // The id must name a QCheckBox; the static_cast does not check this.
  QCheckBox& Box(ControlId id) const { return *static_cast<QCheckBox*>(window->Control(id)); }
  // click() goes through Qt's button handling, so the box toggles and the window's handlers run as
  // they would for a user's click.
  void Click(ControlId id) const { static_cast<QAbstractButton*>(window->Control(id))->click(); }
  // Which of 1035, 1036, 1037 are ticked, as "1035", "1036", "1037" or "".
  std::string TickedBoxes() const {
    // Ids are appended in this fixed order with no separator, so two ticked boxes would give a
    // longer string that matches no expected case.
    std::string ticked;
    for (ControlId id : {ControlId::TwoInOne, ControlId::OnePdf, ControlId::MultipageTiff})
      if (Box(id).isChecked()) ticked += std::to_string(static_cast<int>(id));
    return ticked;
  }
  // Texts only, in the order the presenter recorded them; the caption test reads presenter.shown
  // directly.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& shown : presenter.shown) texts.push_back(shown.text);
    return texts;
  }
  // Read from the window at call time, so file checks follow the folder the station actually uses.
  fs::path StorageFolder() const { return window->GetSysParam().currentStorageFolder; }
  // Names in the order Pictures() returns them, so an expected one-name list also proves nothing
  // else was written.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::path& file : Pictures()) names.push_back(file.filename().string());
    return names;
  }
  // The messages the dialogs post, handled as the program's loop would.
  static void Settle() { WaitFor([] { return false; }, std::chrono::milliseconds(50)); }

  std::unique_ptr<VirtualCamera> camera_;
};

// ---- The three boxes ----

struct BoxCase {
  // Used as the test name suffix by the instantiation's generator, so it must be a distinct
  // identifier.
  const char* name;
  ControlId first;     // ticked first (ControlId::Preview: none)
  bool capture;        // and a capture made, which opens its window
  ControlId click;
  const char* ticked;  // afterwards
  const char* shown;   // the message, or nullptr
};

class BoxTest : public CollectionTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxTest, ABoxIsRefusedWhileAnotherBoxsWindowCollects) {
  const BoxCase& c = GetParam();
  StartStation();
  if (c.first != ControlId::Preview) Click(c.first);
  // The capture opens the first box's collecting window; without it that box is only ticked, and
  // the click on another box is allowed, as the Idle cases show.
  if (c.capture) window->OnCommand(ControlId::Capture);
  Click(c.click);
  EXPECT_EQ(TickedBoxes(), c.ticked);
  // An expected nullptr means the click must show no message at all.
  EXPECT_EQ(Shown(), c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
  const CSysParam settings = window->GetSysParam();
  const std::string ticked = c.ticked;
  // The settings follow the box left ticked. For example, TiffWhileCollectingPdf keeps OnePdf
  // ("1036"), so merge is false and multipageKind is 2.
  EXPECT_EQ(settings.merge, ticked == "1035");
  EXPECT_EQ(settings.multipageKind, ticked == "1036" ? 2 : ticked == "1037" ? 1 : 0);
}

// In every refused case the first box stays ticked and its in-progress message is shown; in every
// allowed case the tick moves to the clicked box.
INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxTest,
    ::testing::Values(
        BoxCase{"OnePdfAlone", ControlId::Preview, false, ControlId::OnePdf, "1036", nullptr},
        BoxCase{"OnePdfWhileMerging", ControlId::TwoInOne, true, ControlId::OnePdf, "1035", kMergeInProgress},
        BoxCase{"OnePdfAfterAnIdleTwoInOne", ControlId::TwoInOne, false, ControlId::OnePdf, "1036", nullptr},
        BoxCase{"TiffWhileMerging", ControlId::TwoInOne, true, ControlId::MultipageTiff, "1035", kMergeInProgress},
        BoxCase{"TwoInOneWhileCollectingPdf", ControlId::OnePdf, true, ControlId::TwoInOne, "1036", kPdfInProgress},
        BoxCase{"TwoInOneWhileCollectingTiff", ControlId::MultipageTiff, true, ControlId::TwoInOne, "1037",
                kTiffInProgress},
        BoxCase{"TiffWhileCollectingPdf", ControlId::OnePdf, true, ControlId::MultipageTiff, "1036", kPdfInProgress},
        BoxCase{"OnePdfWhileCollectingTiff", ControlId::MultipageTiff, true, ControlId::OnePdf, "1037",
                kTiffInProgress},
        BoxCase{"TwoInOneAfterAnIdleTiff", ControlId::MultipageTiff, false, ControlId::TwoInOne, "1035", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectionTest, StartUpTicksTheBoxesTheSettingsKeep) {
  const struct {
    const char* settings;
    const char* ticked;
    const char* kept;  // PDFORTIF as the station leaves it
  } cases[] = {
      {"[IMAGE]\nPDFORTIF=1\n", "1037", "1"},
      {"[IMAGE]\nPDFORTIF=2\n", "1036", "2"},
      {"[IMAGE]\nPDFORTIF=2\n[OTHER]\nMERGE=TRUE\n", "1035", "0"},
  };
  // Each case needs a fresh station: the old window goes first, and a new backend holds only the
  // new camera.
  for (const auto& c : cases) {
    window.reset();
    backend = std::make_shared<platform::SimulatedV4l2Backend>();
    StartStation(c.settings);
    EXPECT_EQ(TickedBoxes(), c.ticked) << c.settings;
    // Closing writes the settings back. With MERGE=TRUE, TwoInOne wins over PDFORTIF=2, and
    // PDFORTIF is written back as 0.
    window->close();
    EXPECT_EQ(Setting("IMAGE", "PDFORTIF"), c.kept) << c.settings;
  }
}

// ---- The multipage composer ----

TEST_F(CollectionTest, OnePdfCollectsThreeCapturesAndCombinesThemIntoOnePdf) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::OnePdf);
  // With OnePdf ticked, each capture becomes a page of the composer instead of a picture in the
  // strip.
  for (int i = 0; i < 3; ++i) window->OnCommand(ControlId::Capture);
  CMultiPageDlg* composer = window->Composer();
  ASSERT_NE(composer, nullptr);
  EXPECT_TRUE(composer->isVisible());
  ASSERT_EQ(composer->Pages().size(), 3u);
  // The strip shows the file to come, with its first page as its picture, and nothing else.
  const fs::path pdf = StorageFolder() / "IMG00000.pdf";
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), pdf);
  EXPECT_TRUE(window->Thumbnails()[0]->HasPicture());
  EXPECT_TRUE(window->Thumbnails()[1]->GetPath().empty());
  EXPECT_EQ(window->GetSysParam().runningIndex, 3);

  // The pages are copied before Combine, because afterwards the composer is gone and the page
  // files are removed.
  const std::vector<fs::path> pages = composer->Pages();
  composer->Button(CMultiPageDlg::Control::kCombine)->click();
  Settle();
  EXPECT_EQ(window->Composer(), nullptr);
  // 1600 x 1200 pixels at the camera's 130 DPI: pages of 886 x 665 points.
  EXPECT_EQ(ReadPdf(pdf), (std::vector<PdfPage>(3, PdfPage{886, 665, 130, 130})));
  // Combined page files are deleted, so only the PDF remains in the storage folder.
  for (const fs::path& page : pages) EXPECT_FALSE(fs::exists(page)) << page;
  EXPECT_EQ(Names(), std::vector<std::string>{"IMG00000.pdf"});
}

TEST_F(CollectionTest, MultipageTiffOfGreyAndBlackAndWhiteCapturesHasGreyJpegPages) {
  StartStation();
  Click(ControlId::MultipageTiff);
  // The first capture is taken in grey and the second in black and white; each must still become a
  // one-sample JPEG page.
  Click(ControlId::Grey);
  window->OnCommand(ControlId::Capture);
  Click(ControlId::BlackAndWhite);
  window->OnCommand(ControlId::Capture);
  ASSERT_NE(window->Composer(), nullptr);
  window->Composer()->Button(CMultiPageDlg::Control::kCombine)->click();
  Settle();
  const fs::path tif = StorageFolder() / "IMG00000.tif";
  // libtiff opens at the first directory, and the loop counts directories until TIFFReadDirectory
  // returns 0.
  TIFF* tiff = TIFFOpen(tif.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  int directories = 0;
  do {
    std::uint16_t compression = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    // The defaulted call reports TIFF's default of one sample when the tag is absent, so samples
    // is never left at 0.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(compression, COMPRESSION_JPEG);
    EXPECT_EQ(samples, 1);
    // float, because libtiff returns the resolution tags as floats.
    float xDpi = 0, yDpi = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xDpi);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yDpi);
    EXPECT_EQ(std::pair(xDpi, yDpi), std::pair(130.f, 130.f)) << "the DPI the pages were captured at";
    ++directories;
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  EXPECT_EQ(directories, 2);
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), tif);
}

TEST_F(CollectionTest, UntickingWhilePagesAreCollectedAsksBeforeTheyAreDropped) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::OnePdf);
  window->OnCommand(ControlId::Capture);
  window->OnCommand(ControlId::Capture);
  const std::vector<fs::path> pages = window->Composer()->Pages();
  // The question carries the number of collected pages, 2 here.
  const std::string question = "已收集的2页还没有合并，要放弃这些页面吗？这些页面的文件将被删除。";

  // The presenter answers from this list. No must leave the box, the composer, the pages and
  // multipageKind unchanged.
  presenter.answers = {MessageAnswer::kNo};
  Click(ControlId::OnePdf);
  EXPECT_EQ(Shown(), std::vector<std::string>{question});
  EXPECT_EQ(TickedBoxes(), "1036");
  ASSERT_NE(window->Composer(), nullptr);
  EXPECT_EQ(window->Composer()->Pages(), pages);
  EXPECT_EQ(window->GetSysParam().multipageKind, 2);

  // Yes drops the collection: the box is unticked, the composer is gone, the page files are
  // deleted and multipageKind returns to 0.
  presenter.answers = {MessageAnswer::kYes};
  Click(ControlId::OnePdf);
  EXPECT_EQ(TickedBoxes(), "");
  EXPECT_EQ(window->Composer(), nullptr);
  for (const fs::path& page : pages) EXPECT_FALSE(fs::exists(page));
  // No file will come of them: the strip no longer promises one.
  EXPECT_TRUE(window->Thumbnails()[0]->GetPath().empty());
  EXPECT_EQ(window->GetSysParam().multipageKind, 0);
}

// The composer's own ways out ask as unticking its box does when the pages' files would go with
// them; "no" keeps the composer and every page.
TEST_F(CollectionTest, TheComposersCancelEscapeAndCloseBoxAskAsUntickingDoes) {
  const struct {
    const char* way;
    std::function<void(CMultiPageDlg&)> leave;
  } ways[] = {
      {"Cancel", [](CMultiPageDlg& composer) { composer.Button(CMultiPageDlg::Control::kCancel)->click(); }},
      {"Escape", [](CMultiPageDlg& composer) { QTest::keyClick(&composer, Qt::Key_Escape); }},
      {"the close box", [](CMultiPageDlg& composer) { composer.close(); }},
  };
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::OnePdf);
  // One station serves every way; shown is cleared so that each way's check sees only its own
  // question.
  for (const auto& way : ways) {
    presenter.shown.clear();
    // The previous way ended with no composer, so this capture opens a new one holding a single
    // page.
    window->OnCommand(ControlId::Capture);
    ASSERT_NE(window->Composer(), nullptr) << way.way;
    const std::vector<fs::path> pages = window->Composer()->Pages();
    ASSERT_EQ(pages.size(), 1u) << way.way;

    presenter.answers = {MessageAnswer::kNo};
    way.leave(*window->Composer());
    // Leaving works through posted messages, so checks made before Settle would still see the old
    // state.
    Settle();
    EXPECT_EQ(Shown(), std::vector<std::string>{"已收集的1页还没有合并，要放弃这些页面吗？这些页面的文件将被删除。"})
        << way.way;
    ASSERT_NE(window->Composer(), nullptr) << way.way;
    EXPECT_TRUE(window->Composer()->isVisible()) << way.way;
    EXPECT_EQ(window->Composer()->Pages(), pages) << way.way;
    EXPECT_TRUE(fs::exists(pages[0])) << way.way;

    presenter.answers = {MessageAnswer::kYes};
    way.leave(*window->Composer());
    Settle();
    EXPECT_EQ(window->Composer(), nullptr) << way.way;
    EXPECT_FALSE(fs::exists(pages[0])) << way.way;
  }
}

// Closing asks about collected pages as unticking their box does; "no" keeps the station open.
TEST_F(CollectionTest, ClosingTheStationWithPagesCollectedAsksAsUntickingDoes) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::MultipageTiff);
  window->OnCommand(ControlId::Capture);
  const std::vector<fs::path> pages = window->Composer()->Pages();
  ASSERT_EQ(pages.size(), 1u);
  const std::string question = "已收集的1页还没有合并，要放弃这些页面吗？这些页面的文件将被删除。";

  presenter.answers = {MessageAnswer::kNo};
  // close() asks about the pages; with No, the window stays visible and the page file stays on
  // disk.
  window->close();
  EXPECT_EQ(Shown(), std::vector<std::string>{question});
  EXPECT_TRUE(window->isVisible());
  ASSERT_NE(window->Composer(), nullptr);
  EXPECT_EQ(window->Composer()->Pages(), pages);
  EXPECT_TRUE(fs::exists(pages[0]));

  presenter.answers = {MessageAnswer::kYes};
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(fs::exists(pages[0]));
  EXPECT_EQ(window->Cameras().document, nullptr);
}

// Nobody can be asked on SIGTERM: the pages stay, and the next start offers them back.
TEST_F(CollectionTest, ClosingOnASignalKeepsThePagesAndTheNextStartOffersThemBack) {
  StartStation("[OTHER]\nSRC=FALSE\n");
  Click(ControlId::OnePdf);
  window->OnCommand(ControlId::Capture);
  window->OnCommand(ControlId::Capture);
  const std::vector<fs::path> pages = window->Composer()->Pages();
  ASSERT_EQ(pages.size(), 2u);
  // Nothing is asked here: shown stays empty and the page files remain where they were.
  window->CloseOnSignal();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(presenter.shown.empty());
  for (const fs::path& page : pages) EXPECT_TRUE(fs::exists(page)) << page;

  // The restart reuses the same folder with Yes queued. The offer arrives after start-up, so the
  // test waits for the composer.
  window.reset();
  presenter.answers = {MessageAnswer::kYes};
  ASSERT_EQ(Start(), StartUp::kRunning);
  ASSERT_TRUE(WaitFor([&] { return window->Composer() != nullptr; }));
  // The offer names the page count and the folder holding the pages, taken here from the first
  // page's parent.
  EXPECT_EQ(Shown(), std::vector<std::string>{"上次关闭程序时，已收集的2页还没有合并，它们保存在：" +
                                              pages[0].parent_path().string() + "\n要重新打开这些页面吗？"});
  EXPECT_EQ(window->Composer()->Pages(), pages);
  EXPECT_EQ(TickedBoxes(), "1036");

  // Offered once: a start after it asks nothing.
  presenter.answers = {MessageAnswer::kYes};
  // Combining uses up the restored pages, so the start after it must show nothing.
  window->Composer()->Button(CMultiPageDlg::Control::kCombine)->click();
  Settle();
  window->close();
  window.reset();
  presenter.shown.clear();
  ASSERT_EQ(Start(), StartUp::kRunning);
  Settle();
  EXPECT_TRUE(presenter.shown.empty());
}

// ---- The merge dialog ----

TEST_F(CollectionTest, TwoInOneMergesTwoCapturesIntoThePictureTheStripThenShows) {
  StartStation();
  Click(ControlId::TwoInOne);
  window->OnCommand(ControlId::Capture);
  window->OnCommand(ControlId::Capture);
  CShowImageDlg* dialog = window->MergeDialog();
  ASSERT_NE(dialog, nullptr);
  // Both captures sit in the dialog's slots, while every strip thumbnail stays empty until the
  // merge is done.
  EXPECT_FALSE(dialog->Slot(0).GetPath().empty());
  EXPECT_FALSE(dialog->Slot(1).GetPath().empty());
  for (const auto& thumbnail : window->Thumbnails()) EXPECT_TRUE(thumbnail->GetPath().empty());
  // Over the bottom of the live picture, and it stays there when the pair is swapped.
  const QRect area = window->Control(ControlId::Preview)->geometry();
  // The preview's rectangle is mapped to global coordinates so it can be compared with the
  // dialog's frame geometry.
  const QRect preview(window->mapToGlobal(area.topLeft()), area.size());
  const QRect placed = dialog->frameGeometry();
  EXPECT_EQ(placed.bottom(), preview.bottom());
  // The centres may differ by one pixel, for widths that do not halve evenly.
  EXPECT_LE(std::abs(placed.center().x() - preview.center().x()), 1);
  dialog->Button(CShowImageDlg::Control::kSwap)->click();
  EXPECT_EQ(dialog->frameGeometry(), placed);

  dialog->Button(CShowImageDlg::Control::kOk)->click();
  Settle();
  EXPECT_EQ(window->MergeDialog(), nullptr);
  const fs::path merged = StorageFolder() / "IMG00000.jpg";
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), merged);
  // Two 1600 x 1200 captures stacked vertically give 1600 x 2400; the two sources plus the merged
  // picture make 3 files.
  EXPECT_EQ(cv::imread(merged.string()).size(), cv::Size(1600, 2400));
  // The pictures merged are kept by default.
  EXPECT_EQ(Pictures().size(), 3u);
}

TEST_F(CollectionTest, AFileNamedByABarcodeNeverReplacesTheOneBeforeIt) {
  // taken is the name the barcode yields, already written by the test; written is where the new
  // file must land, with -2 added before the extension.
  const struct {
    ControlId box;
    int captures;
    const char* taken;
    const char* written;
  } cases[] = {
      {ControlId::OnePdf, 1, "ORVANE-DOC-0387.pdf", "ORVANE-DOC-0387-2.pdf"},
      {ControlId::TwoInOne, 2, "ORVANE-DOC-0387.jpg", "ORVANE-DOC-0387-2.jpg"},
  };
  for (const auto& c : cases) {
    window.reset();
    backend = std::make_shared<platform::SimulatedV4l2Backend>();
    StartStation("[OTHER]\nRECOGNIZE=TRUE\n");
    Click(c.box);
    // Written before any capture, so the name is already taken when the combined or merged file is
    // saved.
    ASSERT_TRUE(platform::WriteFile(StorageFolder() / c.taken, "earlier", platform::FilePlacement::NewFile()));
    for (int i = 0; i < c.captures; ++i) window->OnCommand(ControlId::Capture);
    // One capture is enough for the composer; the merge case makes two, a pair for its dialog.
    if (c.box == ControlId::OnePdf) {
      ASSERT_NE(window->Composer(), nullptr);
      window->Composer()->Button(CMultiPageDlg::Control::kCombine)->click();
    } else {
      ASSERT_NE(window->MergeDialog(), nullptr);
      window->MergeDialog()->Button(CShowImageDlg::Control::kOk)->click();
    }
    Settle();
    EXPECT_EQ(platform::ReadWholeFile(StorageFolder() / c.taken), "earlier") << c.taken;
    EXPECT_TRUE(fs::exists(StorageFolder() / c.written)) << c.written;
    EXPECT_EQ(window->Thumbnails()[0]->GetPath(), StorageFolder() / c.written);
    // The -2 name is chosen without any question being shown.
    EXPECT_TRUE(presenter.shown.empty());
  }
}

// ---- Capture to PDF and copy ----

TEST_F(CollectionTest, CaptureToPdfKeepsThePdfAloneAndTheFormatChosen) {
  // IMG_FORMAT=3 is the chosen format, which capturing to PDF must leave unchanged.
  StartStation("[IMAGE]\nIMG_FORMAT=3\n");
  window->OnCommand(ControlId::CaptureToPdfKey);
  // Only the PDF is left; the picture it was made from is removed.
  EXPECT_EQ(Names(), std::vector<std::string>{"IMG00000.pdf"});
  // 1600 x 72 / 130 = 886.2 and 1200 x 72 / 130 = 664.6, so the page is 886 x 665 points.
  EXPECT_EQ(ReadPdf(StorageFolder() / "IMG00000.pdf"), (std::vector<PdfPage>{PdfPage{886, 665, 130, 130}}));
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), StorageFolder() / "IMG00000.pdf");
  EXPECT_TRUE(window->Thumbnails()[0]->HasPicture());
  EXPECT_EQ(window->GetSysParam().imageFormat, 3);
  EXPECT_EQ(window->GetSysParam().runningIndex, 1);
}

// The picture goes only once its PDF is on the disk under its name.
TEST_F(CollectionTest, CaptureToPdfRemovesThePictureOnlyAfterThePdfAndItsNameAreSynced) {
  StartStation("[IMAGE]\nIMG_FORMAT=3\n");
  std::vector<std::string> log;
  {
    // The log is read inside this scope, while calls still exists.
    const ::orvane::testing::FileCalls calls(StorageFolder());
    window->OnCommand(ControlId::CaptureToPdf);
    log = calls.Log();
  }
  ASSERT_EQ(Names(), std::vector<std::string>{"IMG00000.pdf"});
  // The expected order is: write under .temporary, sync it, link it to the final name, then sync
  // the folder. The picture's removal must come after that folder sync.
  const auto named = std::find(log.begin(), log.end(), "link .temporary IMG00000.pdf");
  ASSERT_NE(named, log.end()) << ::testing::PrintToString(log);
  ASSERT_NE(named, log.begin());
  EXPECT_EQ(*(named - 1), "fsync .temporary");
  ASSERT_NE(named + 1, log.end());
  EXPECT_EQ(*(named + 1), "fsync .");
  // rfind at position 0 is a starts-with test, so it matches the picture whatever its extension.
  const auto removed = std::find_if(log.begin(), log.end(), [](const std::string& call) { return call.rfind("remove IMG00000.", 0) == 0; });
  ASSERT_NE(removed, log.end()) << ::testing::PrintToString(log);
  EXPECT_GT(removed, named + 1) << ::testing::PrintToString(log);
}

TEST_F(CollectionTest, APdfThatCannotBeWrittenLeavesThePictureShownAndSaysSo) {
  StartStation({}, "2");
  // The user said yes to replacing "scan.pdf", which cannot be replaced.
  const fs::path pdf = StorageFolder() / "scan.pdf";
  ASSERT_TRUE(platform::WriteFile(pdf, "earlier", platform::FilePlacement::NewFile()));
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The free-name prompt returns "scan" and the replace question is answered yes, so the station
  // tries to write over the read-only scan.pdf.
  presenter.freeNames = {std::string("scan")};
  presenter.confirmReplace = true;
  window->OnCommand(ControlId::CaptureToPdf);
  const fs::path picture = StorageFolder() / "scan.jpg";
  // When the PDF fails, scan.jpg stays, the strip shows it, and the message names its path.
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(platform::ReadWholeFile(pdf), "earlier");
  EXPECT_EQ(window->Thumbnails()[0]->GetPath(), picture);
  EXPECT_EQ(Shown(), std::vector<std::string>{"无法生成PDF文件，图像已保留：" + picture.string()});
}

// Two white pages on a dark desk, each a document of its own.
fs::path TwoPageScene(const fs::path& folder) {
  // A dark BGR desk with two light 240 x 320 rectangles at x 40 and x 360, leaving an 80-pixel gap
  // between them.
  cv::Mat desk(480, 640, CV_8UC3, cv::Scalar(40, 45, 50));
  cv::rectangle(desk, cv::Rect(40, 80, 240, 320), cv::Scalar::all(235), cv::FILLED);
  cv::rectangle(desk, cv::Rect(360, 80, 240, 320), cv::Scalar::all(235), cv::FILLED);
  fs::create_directories(folder);
  cv::imwrite((folder / "desk.png").string(), desk);
  return folder;
}

TEST_F(CollectionTest, CopyPrintsEveryPageAndKeepsNothing) {
  // The two-page scene yields two pages, each expected as a separate print job.
  StartStation("[IMAGE]\nCUTPAGETYPE=1\nISMUTICUTPAGE=TRUE\n", "0", TwoPageScene(folder / "scene"));
  fs::create_directories(folder / "printed");
  // Print jobs land here as printed-1.pdf, printed-2.pdf and so on, in job order.
  presenter.printFolder = folder / "printed";
  window->OnCommand(ControlId::Copy);
  ASSERT_EQ(presenter.printJobs.size(), 2u);
  for (int job = 1; job <= 2; ++job) {
    EXPECT_EQ(ReadPdf(folder / "printed" / ("printed-" + std::to_string(job) + ".pdf")).size(), 1u) << job;
  }
  // A copy leaves no picture, no thumbnail and no used number.
  EXPECT_TRUE(Pictures().empty());
  EXPECT_TRUE(window->Thumbnails()[0]->GetPath().empty());
  EXPECT_EQ(window->GetSysParam().runningIndex, 0);
}

// Printed to a file, each page of a copy is offered a PDF of its own in the storage folder (the
// second after the first took its name), and lands there.
TEST_F(CollectionTest, CopyPrintedToFilesLandsInTheStorageFolder) {
  StartStation("[IMAGE]\nCUTPAGETYPE=1\nISMUTICUTPAGE=TRUE\n", "0", TwoPageScene(folder / "scene"));
  // The presenter prints into the file it is offered, so the offered paths are where the PDFs end
  // up.
  presenter.printToOfferedFile = true;
  window->OnCommand(ControlId::Copy);
  ASSERT_EQ(presenter.offeredFiles.size(), 2u);
  const fs::path first = presenter.offeredFiles[0];
  EXPECT_EQ(first.parent_path(), StorageFolder());
  EXPECT_EQ(first.extension(), ".pdf");
  EXPECT_EQ(presenter.offeredFiles[1], first.parent_path() / (first.stem().string() + "-2.pdf"));
  for (const fs::path& file : presenter.offeredFiles) EXPECT_EQ(ReadPdf(file).size(), 1u) << file;
  std::vector<fs::path> printed = presenter.offeredFiles;
  // Sorted before the comparison with Pictures(), so the check is that the printed PDFs are the
  // only files there.
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(Pictures(), printed) << "no picture of the copy is left";
  EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(CollectionTest, ACopyWhosePrintIsCancelledSaysSoUnderTheStationsCaption) {
  StartStation();
  // No print destination is set for this test's presenter; the expected result is a single failure
  // message and no picture left.
  window->OnCommand(ControlId::Copy);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "打印失败");
  EXPECT_EQ(presenter.shown[0].caption, "Orvane");
  EXPECT_TRUE(Pictures().empty());
}

}  // namespace
}  // namespace orvane::ui::testing
