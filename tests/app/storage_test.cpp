/*
 * Tests CSysParam's naming of captured files and its storage folders. NamingHooks supply the
 * clock, the free-name prompt and the refusal notice, so each result is fixed. The Naming fixture
 * points currentStorageFolder at a temporary folder and fixes the time at 2026-12-10 09:30:05, so
 * a date name reads 20261210093005. BuildFileName gives a path without extension, or an empty path
 * for Cancel, an unknown mode or a refused name; each refusal is also passed to nameRefused.
 * SharedStorage checks that a folder of the day that is a link, or that another user owns, is
 * refused everywhere it is used.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "app/sys_param.h"
#include "platform/file_io.h"
#include "temp_folder.h"

namespace orvane {
namespace {
namespace fs = std::filesystem;

// tm_year counts from 1900 and tm_mon from 0, so At(2026, 12, 10, …) gives tm_year 126 and tm_mon
// 11.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

class Naming : public ::testing::Test {
 protected:
  Naming() {
    settings_.currentStorageFolder = folder_.path();
    // Every name built in a Naming test sees this one instant, so date and temporary names can be
    // predicted.
    hooks_.localTime = [] { return At(2026, 12, 10, 9, 30, 5); };
  }
  // Only the file's name matters: it takes that name so the next build must pick another.
  void Touch(const std::string& name) { std::ofstream(folder_ / name) << "picture"; }

  testing::TempFolder folder_;
  CSysParam settings_;
  NamingHooks hooks_;
};

struct NameCase {
  const char* name;
  int mode;
  int index;
  const char* expected;  // relative to the storage folder; empty for no name
};

class NameTable : public Naming, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTable, BuildsNameOfTheMode) {
  const NameCase& c = GetParam();
  settings_.namingMode = c.mode;
  settings_.runningIndex = c.index;
  hooks_.askFreeName = [](int, const fs::path&, const std::string&) { return std::optional<std::string>("page one"); };
  // An empty expected string stands for no name and is compared with an empty path.
  const fs::path expected = *c.expected ? folder_ / c.expected : fs::path();
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), expected);
}

// Mode 0 pads the index to five digits (7 gives IMG00007) but never cuts a longer one (123456
// gives IMG123456). Mode 1 is the date and time, mode 2 is the prompt's answer, and mode 3 gives
// no name.
INSTANTIATE_TEST_SUITE_P(Modes, NameTable,
                         ::testing::Values(NameCase{"PrefixAndIndex", 0, 7, "IMG00007"},
                                           NameCase{"SixDigitIndex", 0, 123456, "IMG123456"},
                                           NameCase{"DateAndTime", 1, 0, "20261210093005"},
                                           NameCase{"FreeName", 2, 0, "page one"},
                                           NameCase{"UnknownMode", 3, 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The prompt receives the settings' language, the storage folder and an extension. Image format 3
// gives PNG when no extension is passed, and an explicit "PDF" takes its place. Returning no
// answer, as Cancel does, gives an empty path.
TEST_F(Naming, FreeNamePromptGetsLanguageFolderAndExtensionCancelGivesEmpty) {
  settings_.namingMode = 2;
  settings_.language = 2;
  settings_.imageFormat = 3;
  std::string askedExtension;
  hooks_.askFreeName = [&](int language, const fs::path& folder, const std::string& extension) {
    EXPECT_EQ(language, 2);
    EXPECT_EQ(folder, folder_.path());
    askedExtension = extension;
    return std::optional<std::string>();
  };
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), fs::path());
  EXPECT_EQ(askedExtension, "PNG");
  settings_.BuildFileName("PDF", hooks_);
  EXPECT_EQ(askedExtension, "PDF");
}

TEST_F(Naming, UnsafeFreeNamesAndPrefixesAreRefused) {
  std::vector<NameRefusal> told;
  hooks_.nameRefused = [&](const NameRefusal& refusal) { told.push_back(refusal); };
  // The bad names hold path separators, parent references, a tab, characters reserved in file
  // names, or nothing at all.
  for (const char* bad : {"a/b", "..", "../x", "tab\there", "a:b", "a*b", "a?b", "a\"b", "a<b", "a|b", "a\\b", ""}) {
    told.clear();
    settings_.namingMode = 2;
    hooks_.askFreeName = [&](int, const fs::path&, const std::string&) { return std::optional<std::string>(bad); };
    EXPECT_EQ(settings_.BuildFileName({}, hooks_), fs::path()) << bad;
    settings_.namingMode = 0;
    settings_.prefix = bad;
    EXPECT_EQ(settings_.BuildFileName({}, hooks_), fs::path()) << bad;
    // Each bad string is refused twice: first as the free name (prefix false), then as the prefix
    // (prefix true), reported as it was given.
    ASSERT_EQ(told.size(), 2u) << bad;
    EXPECT_FALSE(told[0].prefix);
    EXPECT_TRUE(told[1].prefix);
    EXPECT_EQ(told[1].reason, NameRefusal::Reason::kUnsafeCharacters);
    EXPECT_EQ(told[1].name, bad);
  }
}

// A refused name is no Cancel: the user hears why, in the settings' language, and a name too
// long to take a picture's number, a free suffix and an extension is refused as well.
TEST_F(Naming, RefusedNamesAreExplainedInTheUsersLanguage) {
  // The longest free name accepted: kMaxFileNameBytes less kBaseNameReserve leaves room for a
  // number, a free suffix and an extension. A prefix five bytes shorter fits exactly with its five
  // digits, while four bytes shorter is one byte over.
  const std::string longest(kMaxFileNameBytes - kBaseNameReserve, 'n');
  struct Case {
    int mode;
    std::string name;  // the prefix or the free name
    int language;
    const char* message;  // empty: accepted
  } cases[] = {
      {2, "a/b", 2, "The file name \"a/b\" contains characters that cannot be used in a file name"},
      {0, "a:b", 0, "文件名前缀“a:b”中含有不能用于文件名的字符"},
      {2, longest, 1, ""},
      {2, longest + "n", 1, "檔案名「"},
      {0, longest.substr(5), 2, ""},  // with its five digits, exactly as long as a name may be
      {0, longest.substr(4), 2, "The file name prefix \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " in mode " + std::to_string(c.mode));
    std::vector<NameRefusal> told;
    hooks_.nameRefused = [&](const NameRefusal& refusal) { told.push_back(refusal); };
    hooks_.askFreeName = [&](int, const fs::path&, const std::string&) { return std::optional<std::string>(c.name); };
    settings_.namingMode = c.mode;
    settings_.prefix = c.name;
    settings_.language = c.language;
    const fs::path name = settings_.BuildFileName({}, hooks_);
    // An empty expected message marks an accepted name: a path is built and nothing is refused.
    if (*c.message == '\0') {
      EXPECT_FALSE(name.empty());
      EXPECT_TRUE(told.empty());
      continue;
    }
    EXPECT_TRUE(name.empty());
    ASSERT_EQ(told.size(), 1u);
    // rfind at position 0 checks only that the message begins with the expected text, so the
    // long-name cases fix just the message's opening.
    EXPECT_EQ(told[0].message.rfind(c.message, 0), 0u) << told[0].message;
    // The reason is told apart by length: a name over 200 bytes is expected to be refused as too
    // long, and a shorter one for its characters.
    EXPECT_EQ(told[0].reason, c.name.size() > 200 ? NameRefusal::Reason::kTooLong
                                                  : NameRefusal::Reason::kUnsafeCharacters);
  }
}

TEST_F(Naming, ExistingNamesGetAFreeSuffix) {
  settings_.namingMode = 1;
  // An existing file with the base name, whatever its extension, makes the next name take -2.
  Touch("20261210093005.JPG");
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), folder_ / "20261210093005-2");
  // A file whose name goes on with _01 also takes its base name, so the next free suffix is -3.
  Touch("20261210093005-2_01.jpg");  // a sibling of a two-camera capture counts too
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), folder_ / "20261210093005-3");

  settings_.namingMode = 0;
  settings_.runningIndex = 0;
  Touch("IMG00000.pdf");
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), folder_ / "IMG00000-2");
  // A six-digit IMG000001 is a different name, so index 1 still gets IMG00001.
  Touch("IMG000001.jpg");  // a longer number is another name
  settings_.runningIndex = 1;
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), folder_ / "IMG00001");
}

TEST_F(Naming, TempNameIsDatedAndFree) {
  // A temporary name is Tmp followed by the date and time, and it gets a free suffix in the same
  // way as other names.
  EXPECT_EQ(settings_.BuildTempFileName(hooks_), folder_ / "Tmp20261210093005");
  Touch("Tmp20261210093005.jpg");
  EXPECT_EQ(settings_.BuildTempFileName(hooks_), folder_ / "Tmp20261210093005-2");
}

TEST_F(Naming, MissingStorageFolderIsCreated) {
  // The day's folder and the level above it do not exist yet; BuildFileName creates both.
  settings_.currentStorageFolder = folder_ / "gone" / "20261210";
  settings_.namingMode = 1;
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), folder_ / "gone" / "20261210" / "20261210093005");
  EXPECT_TRUE(fs::is_directory(folder_ / "gone" / "20261210"));
}

// A storage folder every user may write, as a shared one is, with the folder of the day on; and a
// folder outside it that stands for one another user owns.
class SharedStorage : public ::testing::Test {
 protected:
  SharedStorage() {
    fs::create_directory(storage_);
    // perms::all lets every user write here, as in a shared folder.
    fs::permissions(storage_, fs::perms::all);
    fs::create_directory(elsewhere_);
    settings_.storageFolder = storage_;
    settings_.dateFolder = true;
    hooks_.localTime = [] { return At(2026, 12, 10, 9, 30, 5); };
    hooks_.nameRefused = [this](const NameRefusal& refusal) { told_.push_back(refusal); };
  }

  // Start-up does not take the folder of the day, and no name in it is given, for a capture nor
  // for collected pages; the user hears `message` each time.
  void ExpectRefused(NameRefusal::Reason reason, const std::string& message) {
    told_.clear();
    // Start-up refuses the day's folder yet still sets currentStorageFolder to it. Each later name
    // build must then find the refusal by itself.
    EXPECT_FALSE(settings_.ResolveStorageFolders(hooks_.localTime()));
    EXPECT_EQ(settings_.currentStorageFolder, day_);
    for (int mode : {0, 1}) {
      settings_.namingMode = mode;
      EXPECT_EQ(settings_.BuildFileName({}, hooks_), fs::path()) << "mode " << mode;
    }
    EXPECT_EQ(settings_.BuildTempFileName(hooks_), fs::path());
    // Two naming modes and one temporary name make three builds, and each must report its own
    // refusal.
    ASSERT_EQ(told_.size(), 3u);
    for (const NameRefusal& refusal : told_) {
      EXPECT_EQ(refusal.reason, reason);
      EXPECT_EQ(refusal.name, day_.string());
      EXPECT_EQ(refusal.message, message);
    }
    // Nothing may land in the place a link would lead to.
    EXPECT_TRUE(fs::is_empty(elsewhere_));
  }

  testing::TempFolder folder_;
  const fs::path storage_ = folder_ / "shared";
  const fs::path day_ = storage_ / "20261210";
  const fs::path elsewhere_ = folder_ / "elsewhere";
  CSysParam settings_;
  NamingHooks hooks_;
  std::vector<NameRefusal> told_;
};

TEST_F(SharedStorage, AFolderOfTheDayThatIsALinkIsNeverFollowed) {
  // The day's folder is put in place as a link to elsewhere_, as any user of the shared folder
  // could do.
  fs::create_directory_symlink(elsewhere_, day_);
  const struct {
    int language;
    std::string message;
  } cases[] = {
      {0, "文件夹“" + day_.string() + "”是指向别处的链接，可能是其他用户放置的，不会在其中保存文件"},
      {1, "資料夾「" + day_.string() + "」是指向別處的連結，可能是其他使用者放置的，不會在其中儲存檔案"},
      {2, "The folder \"" + day_.string() +
              "\" is a link to another place, which another user may have put there: nothing is saved in it"},
  };
  // The same refusal is checked in each of the three languages, with the folder's full path in the
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    settings_.language = c.language;
    ExpectRefused(NameRefusal::Reason::kLinkedFolder, c.message);
  }
  // A link to nowhere is not made into a folder either.
  fs::remove(day_);
  // A link whose target does not exist must not be followed into a newly created folder.
  fs::create_directory_symlink(elsewhere_ / "new", day_);
  // SubFolderRefusalText builds the English message the refusal should carry.
  ExpectRefused(NameRefusal::Reason::kLinkedFolder, SubFolderRefusalText(SubFolder::kLink, day_, 2));
  EXPECT_FALSE(fs::exists(elsewhere_ / "new"));
}

TEST_F(SharedStorage, AFolderOfTheDayAnotherUserOwnsIsRefused) {
  // Only root can give a folder to another user, so the test is skipped for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::create_directory(day_);
  ASSERT_EQ(::chown(day_.c_str(), 65534, 65534), 0);
  // The folder is writable by everyone, so only its owner can be the reason for refusing it.
  fs::permissions(day_, fs::perms::all);
  settings_.language = 2;
  ExpectRefused(NameRefusal::Reason::kForeignFolder,
                "The folder \"" + day_.string() + "\" belongs to another user: nothing is saved in it");
  EXPECT_TRUE(fs::is_empty(day_));
}

// The storage folder is the user's choice, and a link of theirs there is theirs to make.
TEST_F(SharedStorage, TheStorageFolderMayBeALinkTheUserMade) {
  const fs::path chosen = folder_ / "chosen";
  // The storage folder is reached through a link the user chose, and that link is followed.
  fs::create_directory_symlink(storage_, chosen);
  settings_.storageFolder = chosen;
  EXPECT_TRUE(settings_.ResolveStorageFolders(hooks_.localTime()));
  EXPECT_EQ(settings_.BuildFileName({}, hooks_), chosen / "20261210" / "20261210093005");
  // symlink_status shows the day's folder was made as a real folder, not a link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(day_)));
  EXPECT_TRUE(told_.empty());
}

TEST(ImageExtension, ByFormatAndColourMode) {
  const struct {
    int format;
    int colour;
    const char* extension;
  } cases[] = {{0, 0, "JPG"}, {0, 2, "TIF"}, {1, 2, "BMP"}, {2, 2, "JPG"}, {3, 0, "PNG"}, {4, 0, "TIF"},
               {5, 0, "GIF"}, {6, 0, "TGA"}, {7, 0, "RAS"}, {8, 0, ""},    {-1, 0, ""}};
  // Colour mode 2 turns format 0 from JPG into TIF, but format 2 stays JPG. Formats 8 and -1 have
  // no extension.
  for (const auto& c : cases) {
    CSysParam settings;
    settings.imageFormat = c.format;
    settings.colorMode = c.colour;
    EXPECT_EQ(settings.GetImageExtension(), c.extension) << c.format << "/" << c.colour;
  }
}

TEST(WatermarkText, BySwitches) {
  NamingHooks hooks;
  hooks.localTime = [] { return At(2026, 1, 2, 3, 4, 5); };
  const struct {
    bool date;
    bool custom;
    const char* text;
    const char* expected;
  } cases[] = {{true, false, "x", "2026/01/02-03:04:05"},
               {false, true, "Archiv", "Archiv"},
               {true, true, "", "2026/01/02-03:04:05 "},
               {true, true, "Archiv", "2026/01/02-03:04:05 Archiv"},
               {false, false, "Archiv", ""}};
  // With both switches on and empty text, the separating space still follows the date.
  for (const auto& c : cases) {
    CSysParam settings;
    settings.dateWatermark = c.date;
    settings.customWatermark = c.custom;
    settings.watermarkText = c.text;
    EXPECT_EQ(settings.GetWatermarkText(hooks), c.expected);
  }
}

TEST(Folders, ExistsWithTrailingSlashAndCreatesEveryLevel) {
  testing::TempFolder folder;
  // A trailing slash still finds the folder, while an empty path is no folder.
  EXPECT_TRUE(FolderExists(folder.path().string() + "/"));
  EXPECT_FALSE(FolderExists(folder / "none"));
  EXPECT_FALSE(FolderExists(""));
  EXPECT_TRUE(CreateFolderPath(folder / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));
  // CreateFolderChain takes the last component as a file name: it makes x/y but not file.jpg.
  EXPECT_TRUE(CSysParam::CreateFolderChain(folder / "x" / "y" / "file.jpg"));
  EXPECT_TRUE(fs::is_directory(folder / "x" / "y"));
  EXPECT_FALSE(fs::exists(folder / "x" / "y" / "file.jpg"));
}

TEST(Folders, StartUpResolvesTheDateSubFolder) {
  testing::TempFolder folder;
  CSysParam settings;
  settings.storageFolder = folder / "Calvest";
  settings.dateFolder = true;
  // The day's folder is named year, month, day from the time passed in; with dateFolder off, the
  // storage folder itself is used.
  EXPECT_TRUE(settings.ResolveStorageFolders(At(2026, 12, 31, 23, 59, 59)));
  EXPECT_EQ(settings.currentStorageFolder, folder / "Calvest" / "20261231");
  EXPECT_TRUE(fs::is_directory(settings.currentStorageFolder));
  settings.dateFolder = false;
  EXPECT_TRUE(settings.ResolveStorageFolders(At(2027, 1, 1, 0, 0, 0)));
  EXPECT_EQ(settings.currentStorageFolder, folder / "Calvest");
}

TEST(Folders, DefaultStorageFolderFallsBackWhenPicturesCannotBeMade) {
  testing::TempFolder folder;
  testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
  {
    testing::ScopedEnvironment pictures("XDG_PICTURES_DIR", (folder / "pictures").string());
    // The default is a Calvest folder inside XDG_PICTURES_DIR when that can be made.
    EXPECT_EQ(CSysParam::GetDefaultStorageFolder(), folder / "pictures" / "Calvest");
  }
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "blocked", "a file, not a folder"));
  testing::ScopedEnvironment pictures("XDG_PICTURES_DIR", (folder / "blocked").string());
  // When the pictures path is a plain file, the default falls back to Calvest inside
  // XDG_DATA_HOME.
  EXPECT_EQ(CSysParam::GetDefaultStorageFolder(), folder / "data" / "Calvest");
}

TEST(Folders, CommonDataFolderIsMadeAndBecomesTheWorkingFolder) {
  testing::TempFolder folder;
  const fs::path before = fs::current_path();
  testing::ScopedEnvironment data("XDG_DATA_HOME", folder.path().string());
  const fs::path common = GetCommonDataFolder();
  const fs::path working = fs::current_path();
  // GetCommonDataFolder changes the working folder, so the test restores it before checking and
  // later tests run where they began.
  fs::current_path(before);
  EXPECT_EQ(common, folder / "Morvath Software");
  EXPECT_EQ(working, folder / "Morvath Software");
}

}  // namespace
}  // namespace orvane
