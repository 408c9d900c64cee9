/*
 * Tests for the naming dialogs and for how the station names what it saves. Free names that cannot
 * be file names, and empty names, are refused. An existing file is replaced only after the user
 * confirms. Prefix lists split on "|" and are refused whole if any piece is bad. The prefix
 * combo's last entry edits the list, and a capture into a day folder that has become a link is
 * refused. Dialogs report through a ScriptedPresenter, which records each message in `shown` and
 * answers prompts from queued replies, so the tests check what the user was told.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "station_fixture.h"
#include "ui/free_name_dialog.h"
#include "ui/prefix_dialog.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;

// Every test gets a fresh temporary folder and presenter; the constructor makes sure the Qt
// application exists before any widget is built.
class NamingDialogTest : public ::testing::Test {
 protected:
  NamingDialogTest() { EnsureApplication(); }
  ::orvane::testing::TempFolder folder;
  ScriptedPresenter presenter;
};

TEST_F(NamingDialogTest, AFreeNameThatCannotBeAFileNameIsRefusedAndCleared) {
  // The names hold a slash, a colon, a question mark, a parent reference, a tab and a quote. Each
  // is refused and its edit cleared, giving one message per name and six in all.
  for (const char* name : {"a/b", "x:y", "what?", "..", "tab\there", "quote\"d"}) {
    CCustomFileNameDlg dialog(nullptr, false, 2, presenter);
    dialog.SetFolder(folder.path());
    dialog.SetExtension("JPG");
    dialog.NameEdit().setText(QString::fromUtf8(name));
    EXPECT_FALSE(dialog.TryAccept()) << name;
    EXPECT_TRUE(dialog.NameEdit().text().isEmpty()) << name;
  }
  ASSERT_EQ(presenter.shown.size(), 6u);
  // rfind with position 0 is a starts-with check, so the message may go on after this English
  // text.
  EXPECT_EQ(presenter.shown[0].text.rfind("File name contains unsupported characters", 0), 0u);
}

TEST_F(NamingDialogTest, AnEmptyNameIsRefusedAndAnExistingFileAsksFirst) {
  // Creates page.JPG so that the name "page" with the JPG extension collides with an existing
  // file.
  std::ofstream(folder / "page.JPG") << "x";
  CCustomFileNameDlg dialog(nullptr, false, 1, presenter);
  dialog.SetFolder(folder.path());
  dialog.SetExtension("JPG");
  EXPECT_FALSE(dialog.TryAccept());
  EXPECT_EQ(presenter.shown.back().text, "檔案名不能為空!");
  dialog.NameEdit().setText("page");
  // Answers are used in order: the first overwrite prompt gets No, the second Yes.
  presenter.answers = {MessageAnswer::kNo, MessageAnswer::kYes};
  EXPECT_FALSE(dialog.TryAccept()) << "No keeps the dialog open";
  EXPECT_EQ(presenter.shown.back().text, "當前文件已存在，是否覆蓋？");
  EXPECT_TRUE(dialog.TryAccept());
  EXPECT_EQ(dialog.GetName(), "page");
  dialog.NameEdit().setText("new page");
  // The message count is kept so it can be shown that accepting a name with no file behind it asks
  // nothing.
  const std::size_t asked = presenter.shown.size();
  EXPECT_TRUE(dialog.TryAccept());
  EXPECT_EQ(presenter.shown.size(), asked) << "a new name asks nothing";
}

TEST_F(NamingDialogTest, APrefixListTakesOnlyPrefixesThatCanNameFiles) {
  const struct {
    const char* text;
    bool accepted;
    std::vector<std::string> prefixes;
  } cases[] = {
      {"IMG|TXT|JPG", true, {"IMG", "TXT", "JPG"}},
      {"SCAN", true, {"SCAN"}},
      {"a||b", false, {}},
      {"|a", false, {}},
      {"a|", false, {}},
      {"", false, {}},
      {"../x", false, {}},
      {"IMG|a/b", false, {}},
  };
  // A list fails on any empty piece (doubled, leading or trailing bar, or empty text) or any path
  // characters, and then keeps no prefixes at all, even valid ones such as IMG.
  for (const auto& c : cases) {
    CDialogFileName dialog(nullptr, 0, presenter, c.text);
    EXPECT_EQ(dialog.SplitPrefixes(), c.accepted) << c.text;
    EXPECT_EQ(dialog.Prefixes(), c.prefixes) << c.text;
  }
  CDialogFileName english(nullptr, 2, presenter, "a||b");
  EXPECT_FALSE(english.TryAccept());
  EXPECT_EQ(presenter.shown.back().text, "Illegal file name prefix");
}

class PrefixEditTest : public StationTest {};

TEST_F(PrefixEditTest, AnEditedListIsKeptAndOpensInTheCurrentLanguage) {
  VirtualCameraIdentity identity;
  identity.productId = "A0C8";
  identity.sharpnessDefault = 28;
  identity.sharpnessMaximum = 6;
  identity.sizes = {{320, 240}};
  auto camera = std::make_unique<VirtualCamera>(identity);
  backend->Add(camera->Camera());
  // Starts in the CNT language with numbered names, current prefix TXT among IMG|TXT, and running
  // index 4.
  WriteSettings("[Language]\nCurrent=CNT\n[FILE]\nTypeofImageName=0\nPREFIX=TXT\nPRECHOOSE=IMG|TXT\n[IMAGE]\nINDEX=4\n");
  ASSERT_EQ(Start(), StartUp::kRunning);
  auto* combo = static_cast<QComboBox*>(window->Control(ControlId::PrefixCombo));
  // The two answers to the list editor: nullopt acts as Cancel, the string as a newly typed list.
  presenter.prefixLists = {std::nullopt, std::string("DOC|CARD")};
  combo->setCurrentIndex(combo->count() - 1);  // "...", then Cancel
  EXPECT_EQ(combo->currentText(), "TXT");
  EXPECT_EQ(window->GetSysParam().prefixChoices, "IMG|TXT");
  combo->setCurrentIndex(combo->count() - 1);  // "...", then a new list
  ASSERT_EQ(presenter.editedLists.size(), 2u);
  EXPECT_EQ(presenter.editedLists[0], std::make_pair(1, std::string("IMG|TXT")));
  // The two new prefixes plus the trailing "..." entry.
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(Setting("FILE", "PRECHOOSE"), "DOC|CARD") << "saved at once";
  // The combo's remembered position, which held TXT, now holds CARD, so the prefix changes and
  // numbering restarts at 0.
  window->SyncNaming();
  EXPECT_EQ(window->GetSysParam().prefix, "CARD") << "the remembered place now holds another prefix";
  EXPECT_EQ(window->GetSysParam().runningIndex, 0);
}

class StorageFolderTest : public StationTest {};

// Another user planted a link as the folder of the day in a storage folder every user may write:
// a capture is refused, the user hears why in their language, and nothing reaches the link's target.
TEST_F(StorageFolderTest, ALinkAsTheFolderOfTheDayTakesNoCaptureAndTheUserHearsWhy) {
  auto camera = std::make_unique<VirtualCamera>(SmallCamera());
  backend->Add(camera->Camera());
  const fs::path shared = folder / "shared";
  const fs::path elsewhere = folder / "elsewhere";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  fs::create_directories(elsewhere);
  // DATEFOLDER=1 stores captures in a dated subfolder of FOLDPATH, which the first picture
  // creates.
  WriteSettings("[Language]\nCurrent=EN\n[FILE]\nFOLDPATH=" + shared.string() +
                "\nTypeofImageName=0\n[IMAGE]\nDATEFOLDER=1\n");
  ASSERT_EQ(Start(), StartUp::kRunning);
  ASSERT_TRUE(WaitForPicture());
  const fs::path day = window->GetSysParam().currentStorageFolder;
  ASSERT_EQ(day.parent_path(), shared);
  fs::remove(day);
  // The dated folder is replaced by a directory link to a folder outside the storage folder.
  fs::create_directory_symlink(elsewhere, day);
  presenter.shown.clear();
  window->OnCommand(ControlId::Capture);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, SubFolderRefusalText(SubFolder::kLink, day, 2));
  EXPECT_EQ(presenter.shown[0].icon, MessageIcon::kError);
  // The refused capture uses up no number.
  EXPECT_EQ(window->GetSysParam().runningIndex, 0);
}

}  // namespace
}  // namespace orvane::ui::testing
