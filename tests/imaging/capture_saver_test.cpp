/*
 * Tests CCaptureImageHelper::SaveCaptures and the BuildCodeJson and IsValidBarcodeName helpers
 * against a fresh temporary folder. The fixture points both storage folders at that folder,
 * gathers every capture message through the process-wide message handler and clears the remembered
 * barcode folder before and after each test. Save builds a helper from the current settings, saves
 * the pictures under a base name, expects a 0 return and records the collected codes. The tests
 * then check the listed paths, the folder's contents and file bytes: how the extension follows
 * from format and colour mode, numbering, moving to a free "-2" or "-3" name, never following
 * links, naming pages and folders by codes, and the code text file.
 */
#include "imaging/capture_saver.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include "imaging/capture_pipeline.h"
#include "imaging/image_file.h"
#include "platform/file_io.h"
#include "qr_sheet.h"
#include "temp_folder.h"

namespace orvane::imaging {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using Names = std::set<std::string>;

// Found beside this source file through its compile-time path.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

// A small page; with a code fixture pasted on it when one is named.
cv::Mat Sheet(const char* code = nullptr) {
  // A white 240-row by 200-column page with a black bar at x 20, y 200; without a code fixture it
  // carries no code to read.
  cv::Mat page(240, 200, CV_8UC3, cv::Scalar::all(255));
  cv::rectangle(page, {20, 200, 160, 10}, cv::Scalar::all(0), cv::FILLED);
  if (code != nullptr) {
    cv::Mat qr = cv::imread((kFixtures / code).string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(qr.empty()) << code;
    // The fixture image must fit on the page when pasted at (20, 20).
    qr.copyTo(page(cv::Rect(cv::Point(20, 20), qr.size())));
  }
  return page;
}

class SaveCaptures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The remembered folder outlives a single save, so it is cleared to keep one test's separator
    // sheets out of the next.
    SetRememberedBarcodeFolder({});
    // The handler captures this, so TearDown removes it before the fixture goes away.
    SetCaptureMessageHandler([this](const CaptureMessage& m) { messages.push_back(m); });
    settings.currentStorageFolder = folder.path();
    settings.storageFolder = folder.path();
  }
  void TearDown() override {
    SetCaptureMessageHandler(nullptr);
    SetRememberedBarcodeFolder({});
  }

  Paths Save(const std::vector<cv::Mat>& pictures, const std::string& base = "IMG00007",
             bool replaceConfirmed = false) {
    CCaptureImageHelper helper(2);
    helper.SetSettings(settings);
    helper.SetReplaceConfirmed(replaceConfirmed);
    Paths saved;
    // The return stays 0 even when no picture was saved, as in the read-only case below; failures
    // show in the listed paths and the messages.
    EXPECT_EQ(helper.SaveCaptures(pictures, folder / base, saved), 0);
    collected = helper.CollectedCodes();
    return saved;
  }

  Names Files(const fs::path& where) const {
    Names names;
    // Only names directly inside where, not deeper ones.
    for (const auto& entry : fs::directory_iterator(where)) names.insert(entry.path().filename().string());
    return names;
  }

  testing::TempFolder folder;
  CSysParam settings;
  std::vector<CaptureMessage> messages;
  std::vector<std::string> collected;
};

TEST_F(SaveCaptures, FormatAndColourModeChooseTheFiles) {
  struct Case {
    int format;
    int colorMode;
    const char* listed;
    Names files;
  } cases[] = {
      {0, 0, "IMG00007.jpg", {"IMG00007.jpg"}},
      {0, 2, "IMG00007.tif", {"IMG00007.tif"}},
      {1, 0, "IMG00007.BMP", {"IMG00007.BMP"}},
      {2, 2, "IMG00007.jpg", {"IMG00007.jpg"}},
      {3, 1, "IMG00007.PNG", {"IMG00007.PNG"}},
      {4, 0, "IMG00007.TIF", {"IMG00007.TIF"}},
      {4, 2, "IMG00007.tif", {"IMG00007.tif"}},
      {5, 0, "IMG00007.GIF", {"IMG00007.GIF"}},
      {6, 0, "IMG00007.tga", {"IMG00007.tga"}},
      {7, 3, "IMG00007.ras", {"IMG00007.ras"}},
  };
  cv::Mat bw(40, 30, CV_8UC1, cv::Scalar(255));
  // A one-channel 40 by 30 page with a black corner, used wherever colour mode 2 is tested.
  bw(cv::Rect(0, 0, 10, 10)).setTo(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << ", colour mode " << c.colorMode);
    // The folder is emptied before each case, so the expected set holds only that case's file.
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
    settings.imageFormat = c.format;
    settings.colorMode = c.colorMode;
    // Colour mode 2 makes formats 0 and 4 write ".tif", while format 2 in that mode stays ".jpg";
    // the case of each extension is checked as listed.
    Paths saved = Save({c.colorMode == 2 ? bw : Sheet()});
    EXPECT_EQ(saved, Paths{folder / c.listed});
    EXPECT_EQ(Files(folder.path()), c.files);
  }
  // The black-and-white ".tif" is a 1-bit page.
  TIFF* tiff = TIFFOpen((folder / "IMG00007.tif").c_str(), "r");
  // Each case empties the folder and the last one writes ".ras", so the 1-bit ".tif" is normally
  // not there and is written again with format 0 and colour mode 2.
  if (tiff == nullptr) {
    settings.imageFormat = 0;
    settings.colorMode = 2;
    Save({bw});
    tiff = TIFFOpen((folder / "IMG00007.tif").c_str(), "r");
  }
  ASSERT_NE(tiff, nullptr);
  std::uint16_t bits = 0;
  // bits stays 0 when the tag is missing, so the check below fails then.
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFClose(tiff);
  EXPECT_EQ(bits, 1);
}

TEST_F(SaveCaptures, SeveralPicturesGetNumberedAndFailuresAreNotListed) {
  // The empty middle picture fails and is left out, yet the others keep their positions: numbers
  // 00 and 02, not 00 and 01.
  Paths saved = Save({Sheet(), cv::Mat(), Sheet()});
  EXPECT_EQ(saved, (Paths{folder / "IMG00007_00.jpg", folder / "IMG00007_02.jpg"}));
}

TEST_F(SaveCaptures, ExistingGifIsKeptAndThePictureTakesTheNextFreeName) {
  settings.imageFormat = 5;
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "IMG00007.GIF", "earlier"));
  Paths saved = Save({Sheet()});
  // The earlier file keeps its name and bytes, and the new picture gets the "-2" suffix before the
  // extension.
  EXPECT_EQ(saved, Paths{folder / "IMG00007-2.GIF"});
  EXPECT_EQ(platform::ReadWholeFile(folder / "IMG00007.GIF"), "earlier");
  EXPECT_FALSE(fs::exists(folder / "IMG00007.jpg"));
}

// Names are chosen before the pictures are written: by then another capture, or an earlier one
// in another folder, may hold the name. Nothing there is replaced and no picture is dropped.
TEST_F(SaveCaptures, ANameTakenBeforeTheWriteMovesOnToAFreeOne) {
  struct Case {
    const char* what;
    int format;
    int pictures;
    Names before;
    Paths listed;
  } cases[] = {
      {"one picture", 0, 1, {"IMG00007.jpg"}, {"IMG00007-2.jpg"}},
      {"the writer of BMP files", 1, 1, {"IMG00007.BMP", "IMG00007-2.BMP"}, {"IMG00007-3.BMP"}},
      {"the pictures of one capture", 0, 2, {"IMG00007_00.jpg"}, {"IMG00007-2_00.jpg", "IMG00007_01.jpg"}},
      {"a thumbnail beside", 7, 1, {"IMG00007.ras"}, {"IMG00007-2.ras"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
    // Written before Save so the names are already in use when the pictures are written.
    for (const std::string& name : c.before) ASSERT_TRUE(platform::WriteFileAtomically(folder / name, "earlier"));
    settings.imageFormat = c.format;
    Paths listed;
    for (const fs::path& name : c.listed) listed.push_back(folder / name);
    // The vector holds c.pictures copies of one sheet; cv::Mat copies share the same pixels.
    EXPECT_EQ(Save(std::vector<cv::Mat>(c.pictures, Sheet())), listed);
    for (const std::string& name : c.before) EXPECT_EQ(platform::ReadWholeFile(folder / name), "earlier");
    // messages builds up across cases, so this also checks that no earlier case said anything.
    EXPECT_TRUE(messages.empty());
  }
}

// A link another user planted at the picture's own name, to a file of theirs or to a name in a
// folder of theirs, is taken for a name in use: nothing is written through it.
TEST_F(SaveCaptures, ALinkAtThePicturesNameIsNeverFollowed) {
  testing::TempFolder elsewhere;
  const struct {
    int format;
    int colorMode;
    std::string extension;
  } writers[] = {{0, 0, ".jpg"}, {1, 0, ".BMP"}, {0, 2, ".tif"}, {5, 0, ".GIF"}};
  for (const auto& writer : writers) {
    for (const char* target : {"theirs", "new"}) {
      SCOPED_TRACE(writer.extension + " linked to " + target);
      for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
      ASSERT_TRUE(platform::WriteFileAtomically(elsewhere / "theirs", "theirs"));
      // Linked to "theirs", an existing file, or to "new", a name nothing stands at yet.
      fs::create_symlink(elsewhere / target, folder / ("IMG00007" + writer.extension));
      settings.imageFormat = writer.format;
      settings.colorMode = writer.colorMode;
      // The link's name counts as taken, so the picture gets the "-2" name.
      EXPECT_EQ(Save({Sheet()}), Paths{folder / ("IMG00007-2" + writer.extension)});
      EXPECT_EQ(platform::ReadWholeFile(elsewhere / "theirs"), "theirs");
      EXPECT_FALSE(fs::exists(elsewhere / "new"));
      // The link itself is left in place.
      EXPECT_TRUE(fs::is_symlink(folder / ("IMG00007" + writer.extension)));
    }
  }
}

// The formats that are no JPEG file of their own never touch a ".jpg" of the same name: an
// unrelated picture there is kept byte for byte, whether the format's own name is free, taken, or
// confirmed to be replaced, and nothing but the listed file is added.
TEST_F(SaveCaptures, AJpegOfTheSameNameIsNeverTouchedByTheOtherFormats) {
  struct Case {
    const char* what;
    Names before;
    bool replaceConfirmed;
    const char* listed;
  } cases[] = {
      {"free", {}, false, "scan"},
      {"taken", {"scan"}, false, "scan-2"},
      {"taken twice", {"scan", "scan-2"}, false, "scan-3"},
      {"replaced", {"scan"}, true, "scan"},
  };
  // GIF, TGA and RAS are the formats checked here, each run through all four cases.
  for (const auto& [format, extension] : {std::pair{5, ".GIF"}, std::pair{6, ".tga"}, std::pair{7, ".ras"}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(extension) + ", " + c.what);
      for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
      // Two JPEGs with the same base names as the format's "scan" and "scan-2" stand in the folder
      // in every case.
      ASSERT_TRUE(platform::WriteFileAtomically(folder / "scan.jpg", "unrelated"));
      ASSERT_TRUE(platform::WriteFileAtomically(folder / "scan-2.jpg", "unrelated too"));
      Names expected{"scan.jpg", "scan-2.jpg"};
      for (const std::string& name : c.before) {
        ASSERT_TRUE(platform::WriteFileAtomically(folder / (name + extension), "earlier"));
        expected.insert(name + extension);
      }
      // "taken twice" expects "scan-3", and "replaced" keeps "scan" because the replacement was
      // confirmed.
      expected.insert(std::string(c.listed) + extension);
      settings.imageFormat = format;
      const Paths saved = Save({Sheet()}, "scan", c.replaceConfirmed);
      EXPECT_EQ(saved, Paths{folder / (std::string(c.listed) + extension)});
      EXPECT_EQ(Files(folder.path()), expected);
      EXPECT_EQ(platform::ReadWholeFile(folder / "scan.jpg"), "unrelated");
      EXPECT_EQ(platform::ReadWholeFile(folder / "scan-2.jpg"), "unrelated too");
      if (!saved.empty()) {
        // The saved picture must load back at the Sheet's 240 by 200 size.
        EXPECT_EQ(LoadImageFile(saved[0]).size(), Sheet().size());
      }
    }
  }
}

TEST_F(SaveCaptures, PagesInACodesFolderGetANameFreeInThatFolder) {
  settings.recognizeBarcode = true;
  settings.barcodeFolders = true;
  // Format 6 writes ".tga".
  settings.imageFormat = 6;
  ASSERT_TRUE(fs::create_directory(folder / "BOX7"));
  // An earlier page of that name and number.
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "BOX7" / "IMG00008.tga", "earlier"));
  // Set directly, as a separator sheet met earlier would leave it.
  SetRememberedBarcodeFolder("BOX7");
  // The free name is looked for in BOX7, where IMG00008.tga is taken, not in the storage folder.
  EXPECT_EQ(Save({Sheet()}, "IMG00008"), Paths{folder / "BOX7" / "IMG00008-2.tga"});
  EXPECT_EQ(Files(folder / "BOX7"), (Names{"IMG00008.tga", "IMG00008-2.tga"}));
  EXPECT_EQ(platform::ReadWholeFile(folder / "BOX7" / "IMG00008.tga"), "earlier");
}

TEST_F(SaveCaptures, OnlyAConfirmedFreeNameReplacesItsFileAndNeverAReadOnlyOne) {
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "page.jpg", "earlier"));
  // With the replacement confirmed, the same name is listed and its earlier bytes are replaced.
  EXPECT_EQ(Save({Sheet()}, "page", true), Paths{folder / "page.jpg"});
  EXPECT_NE(platform::ReadWholeFile(folder / "page.jpg"), "earlier");

  // Now only the owner may read the file; a confirmed replacement must still leave it as it was.
  fs::permissions(folder / "page.jpg", fs::perms::owner_read);
  const auto kept = platform::ReadWholeFile(folder / "page.jpg");
  // Nothing is listed and one error message names the file.
  EXPECT_TRUE(Save({Sheet()}, "page", true).empty());
  EXPECT_EQ(platform::ReadWholeFile(folder / "page.jpg"), kept);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "The file could not be saved: " + (folder / "page.jpg").string());
  EXPECT_EQ(messages[0].icon, MessageIcon::kError);
}

// A code names a file only when every name it leads to can be written: the picture's number, a
// free suffix and the extension must fit in a file name. zbar reads byte 0xFF as two bytes.
TEST_F(SaveCaptures, ACodeTooLongForAFileNameGivesTheNormalNameAndSaysSo) {
  settings.recognizeBarcode = true;
  // The longest code expected to name a file; one more byte makes the second case fall back to the
  // normal name.
  const std::string longest(kMaxFileNameBytes - kBaseNameReserve, 'x');
  struct Case {
    std::string code;
    bool named;
  } cases[] = {{longest, true}, {longest + "x", false}, {std::string(124, '\xFF'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.size());
    messages.clear();
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
    const cv::Mat sheet = testing::QrSheet(c.code);
    ASSERT_FALSE(sheet.empty());
    // Twice, so the second sheet of the code needs a free suffix.
    for (int sheetNumber = 0; sheetNumber < 2; ++sheetNumber) {
      // Two sheets with the same code in one save need numbered names.
      const Paths saved = Save({sheet, sheet});
      ASSERT_EQ(saved.size(), 2u);
      // A code-named file begins with "x", the normal name with the "I" of IMG00007.
      EXPECT_EQ(saved[0].filename().string().substr(0, 1), c.named ? "x" : "I");
    }
    if (c.named) {
      EXPECT_TRUE(messages.empty());
    } else {
      // Two messages over the two saves, each of two sheets.
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[0].text, "Barcode/QR-code is too long to be used as file name");
    }
  }
}

TEST_F(SaveCaptures, BarcodeNamesTheFileOnlyWhenItIsASafeName) {
  settings.recognizeBarcode = true;
  struct Case {
    const char* code;
    const char* listed;
    bool refused;
  } cases[] = {
      {"qr_ascii.png", "INV-2024-001.jpg", false},
      {"qr_slash.png", "IMG00007.jpg", true},
      {"qr_dotdot.png", "IMG00007.jpg", true},
      {"qr_colon.png", "IMG00007.jpg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    messages.clear();
    // remove_all, since an earlier case's save could leave a folder.
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    EXPECT_EQ(Save({Sheet(c.code)}), Paths{folder / c.listed});
    // A refused code gives exactly one error message, and the page keeps the normal name.
    ASSERT_EQ(messages.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(messages[0].text, "Barcode/QR-code contains special characters so that can not be used as file name");
      EXPECT_EQ(messages[0].icon, MessageIcon::kError);
    }
    EXPECT_EQ(Files(folder.path()), Names{c.listed});
  }
}

TEST_F(SaveCaptures, SameCodeOnTwoSheetsKeepsBothFiles) {
  settings.recognizeBarcode = true;
  ASSERT_EQ(Save({Sheet("qr_ascii.png")}), Paths{folder / "INV-2024-001.jpg"});
  const auto first = platform::ReadWholeFile(folder / "INV-2024-001.jpg");
  // A later sheet with the same code gets a numbered name, so the first file stays as it was.
  EXPECT_EQ(Save({Sheet("qr_ascii.png")}), Paths{folder / "INV-2024-001_00.jpg"});
  EXPECT_EQ(Save({Sheet("qr_ascii.png")}), Paths{folder / "INV-2024-001_01.jpg"});
  EXPECT_EQ(platform::ReadWholeFile(folder / "INV-2024-001.jpg"), first);
}

TEST_F(SaveCaptures, NoCodeFoundTellsTheUser) {
  settings.recognizeBarcode = true;
  // With recognition on, a page without a code keeps the normal name, and the user is told.
  EXPECT_EQ(Save({Sheet()}), Paths{folder / "IMG00007.jpg"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "It does not recognize a barcode/QR-code");
}

TEST_F(SaveCaptures, SeparatorSheetsChooseTheFolderOfTheFollowingPages) {
  settings.recognizeBarcode = true;
  settings.barcodeFolders = true;
  const std::string folderMessage = "重复的条码或含有特殊字符不能作为目录";

  // A code sheet in barcode-folder mode makes the folder, is remembered, and is not saved as a
  // page.
  EXPECT_TRUE(Save({Sheet("qr_box7.png")}).empty());  // the sheet itself is not saved
  EXPECT_TRUE(fs::is_directory(folder / "BOX7"));
  EXPECT_EQ(RememberedBarcodeFolder(), "BOX7");
  EXPECT_TRUE(messages.empty());

  // The next page goes into BOX7, and no code on it is not reported here.
  EXPECT_EQ(Save({Sheet()}, "IMG00008"), Paths{folder / "BOX7" / "IMG00008.jpg"});
  EXPECT_TRUE(messages.empty());  // no code on a page is normal here

  // The same separator again is refused with the folder message and caption, and BOX7 stays
  // remembered.
  EXPECT_TRUE(Save({Sheet("qr_box7.png")}).empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, folderMessage);
  EXPECT_EQ(messages[0].caption, "提示");
  EXPECT_EQ(RememberedBarcodeFolder(), "BOX7");

  // A code that cannot name a folder adds the second message and clears the remembered folder, so
  // the next page stays in the storage folder.
  EXPECT_TRUE(Save({Sheet("qr_colon.png")}).empty());
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(RememberedBarcodeFolder(), "");
  EXPECT_EQ(Save({Sheet()}, "IMG00009"), Paths{folder / "IMG00009.jpg"});
  // IMG00008.jpg lies inside BOX7, so only the folder and the last page show at the top.
  EXPECT_EQ(Files(folder.path()), (Names{"BOX7", "IMG00009.jpg"}));
}

// In a storage folder every user may write, what stands at a code's folder name may have been put
// there by another user to receive the pages that follow, before the code's separator sheet or in
// place of its folder since. A link is never followed, another user's folder never written: the
// pages stay in the storage folder and the user hears why.
TEST_F(SaveCaptures, ACodesFolderThatIsALinkOrAnotherUsersTakesNoPage) {
  settings.recognizeBarcode = true;
  settings.barcodeFolders = true;
  // Everyone may write the storage folder, as in a shared folder.
  fs::permissions(folder.path(), fs::perms::all);
  testing::TempFolder elsewhere;
  const fs::path box = folder / "BOX7";
  const struct {
    const char* what;
    bool foreign;
    bool bySheet;
  } cases[] = {
      {"a link, met by its separator sheet", false, true},
      {"a link in place of the folder since its sheet", false, false},
      {"another user's folder, met by its separator sheet", true, true},
      {"another user's folder in place of the folder since its sheet", true, false},
  };
  for (const auto& c : cases) {
    // Cases with another user's folder run only as root.
    if (c.foreign && ::geteuid() != 0) continue;  // only root can give a folder to another user
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    messages.clear();
    if (c.foreign) {
      ASSERT_TRUE(fs::create_directory(box));
      // Hands BOX7 to another user and group.
      ASSERT_EQ(::chown(box.c_str(), 65534, 65534), 0);
      fs::permissions(box, fs::perms::all);
    } else {
      fs::create_directory_symlink(elsewhere.path(), box);
    }
    // The sheet meets the link or foreign folder already there; otherwise the folder is remembered
    // as though its sheet had come earlier.
    if (c.bySheet) EXPECT_TRUE(Save({Sheet("qr_box7.png")}).empty());
    else SetRememberedBarcodeFolder("BOX7");
    // The page stays in the storage folder under its normal name.
    EXPECT_EQ(Save({Sheet()}, "IMG00008"), Paths{folder / "IMG00008.jpg"});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, SubFolderRefusalText(c.foreign ? SubFolder::kForeign : SubFolder::kLink, box, 2));
    EXPECT_EQ(messages[0].icon, MessageIcon::kError);
    // The remembered folder is forgotten, so later pages do not try it again.
    EXPECT_EQ(RememberedBarcodeFolder(), "");
    // Nothing was written through the link or into the foreign folder.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    if (c.foreign) EXPECT_TRUE(fs::is_empty(box));
  }
}

TEST_F(SaveCaptures, TextFileHoldsEscapedJsonBesideNormallyNamedPictures) {
  settings.recognizeBarcode = true;
  settings.barcodeTextFile = true;
  // With a text file, code pages keep numbered normal names, and the codes go to IMG00007.txt.
  EXPECT_EQ(Save({Sheet("qr_ascii.png"), Sheet("qr_quote.png")}),
            (Paths{folder / "IMG00007_00.jpg", folder / "IMG00007_01.jpg"}));
  EXPECT_EQ(platform::ReadWholeFile(folder / "IMG00007.txt"),
            R"({"Code":[{"QR-Code":"INV-2024-001"},{"QR-Code":"say \"hi\" \\ ok"}]})");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Barcode/QR-code saved in " + (folder / "IMG00007.txt").string() + " !");
  EXPECT_EQ(messages[0].icon, MessageIcon::kInformation);
}

TEST_F(SaveCaptures, CollectingKeepsOnlySafeCodesSilently) {
  settings.recognizeBarcode = true;
  settings.merge = true;
  // All three pages are saved, even the one without a code.
  EXPECT_EQ(Save({Sheet("qr_ascii.png"), Sheet("qr_slash.png"), Sheet()}).size(), 3u);
  // Only the safe code is collected: the slash code is dropped, and the empty page adds nothing.
  EXPECT_EQ(collected, std::vector<std::string>{"INV-2024-001"});
  EXPECT_TRUE(messages.empty());
}

TEST(BuildCodeJson, ExactTextAndEscapes) {
  EXPECT_EQ(BuildCodeJson({"QR-Code", "abc"}), R"({"Code":[{"QR-Code":"abc"}]})");
  // The whole text is checked by length too: {"Code":[{"QR-Code":"abc"}]} is 28 bytes.
  EXPECT_EQ(BuildCodeJson({"QR-Code", "abc"})->size(), 28u);
  EXPECT_EQ(BuildCodeJson({"CODE-128", std::string("a\0b\n", 4)}),
            R"({"Code":[{"CODE-128":"a\u0000b\n"}]})");
  // An empty code gives no result.
  EXPECT_FALSE(BuildCodeJson({}));
}

TEST(IsValidBarcodeName, RefusesNamesThatLeaveTheFolderOrCannotBeStored) {
  // A name may start with a dot, hold a space or hold non-ASCII text.
  for (const char* good : {"INV-2024-001", "BOX7", "发票", "a b", ".hidden"}) {
    EXPECT_TRUE(IsValidBarcodeName(good)) << good;
  }
  const std::vector<std::string> badNames = {"", ".", "..", "A/B", "A\\B", "A:1", "a*", "a?", "<a>", "a|b", "say \"x\"",
                          "tab\t", "dot.", "space ", std::string("nul\0x", 5), std::string(243, 'a')};
  for (const std::string& bad : badNames) {
    EXPECT_FALSE(IsValidBarcodeName(bad)) << bad;
  }
  // 242 bytes is the longest accepted, one below the refused 243.
  EXPECT_TRUE(IsValidBarcodeName(std::string(242, 'a')));
}

}  // namespace
}  // namespace orvane::imaging
