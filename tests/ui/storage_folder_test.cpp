// A storage folder another local user can write (a shared scan folder): whatever they put in
// place of a working file or of the folder of the day at the worst moment, every writer leaves a
// regular file of the user's own at the name it reports, or reports a failure, and nothing
// outside the storage folder changes. A collected page swapped for a link is never read.
#include <QPrinter>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "app/sys_param.h"
#include "file_calls.h"
#include "imaging/capture_pipeline.h"
#include "imaging/image_file.h"
#include "imaging/pdf_document.h"
#include "imaging/printing/print_module.h"
#include "ocr/recognition_worker.h"
#include "platform/file_io.h"
#include "platform/media_writer.h"
#include "platform/message_ids.h"
#include "station_fixture.h"
#include "temp_folder.h"
#include "ui/multi_page_dialog.h"

namespace orvane::ui::testing {
namespace {
namespace fs = std::filesystem;
using Moment = ::orvane::testing::FileCalls::Moment;

constexpr char kPrivate[] = "the user's private letter\n";

// Every name below `folder` with what it holds: a file's bytes, a link's target.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) contents[name] = platform::ReadWholeFile(entry.path()).value_or("?");
    else contents[name] = "folder";
  }
  return contents;
}

// The shared storage folder with its folder of the day and two pages collected in it, the user's
// private folder beside it, and the settings folder.
class SharedStorage {
 public:
  SharedStorage() {
    EnsureApplication();
    fs::create_directories(day);
    fs::create_directories(outside);
    fs::create_directories(config);
    EXPECT_TRUE(platform::WriteFile(outside / "private.txt", kPrivate, platform::FilePlacement::NewFile()));
    settings.storageFolder = storage;
    settings.currentStorageFolder = day;
    settings.dateFolder = true;
    settings.language = 2;
    for (const fs::path& page : pages) {
      EXPECT_TRUE(imaging::SaveMatByExtension(page, cv::Mat(60, 80, CV_8UC3, cv::Scalar(40, 90, 200))));
    }
  }

  ::orvane::testing::TempFolder root;
  const fs::path storage = root / "storage";
  const fs::path day = storage / "20240102";
  const fs::path outside = root / "private";
  const fs::path config = root / "config";
  const std::vector<fs::path> pages{day / "Tmp20240102090000.jpg", day / "Tmp20240102090001.jpg"};
  CSysParam settings;
  // Called by a writer that checks its folder at the command and holds it through a long run (a
  // recording, a recognition), once it holds it.
  std::function<void()> held;
};

// A print job's printer: printing to the file chosen in the dialog, where another user puts a
// link to the user's private file as soon as the dialog is closed.
class PrintToFile : public imaging::PrinterChooser {
 public:
  PrintToFile(fs::path file, fs::path planted) : file_(std::move(file)), planted_(std::move(planted)) {}
  std::unique_ptr<QPrinter> ChoosePrinter(const std::string&) override {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file_.string()));
    // In the folder of the day, unless that is a link to the private folder already.
    if (!fs::is_symlink(file_.parent_path())) fs::create_symlink(planted_, file_);
    return printer;
  }
  void ShowPrintFailure(const std::string&) override {}

 private:
  fs::path file_;
  fs::path planted_;
};

// What a writer reports: the paths it says it wrote, none when it failed.
using Saved = std::vector<fs::path>;

struct Writer {
  const char* name;
  std::function<Saved(SharedStorage&)> save;
  bool inStorage = true;  // its file goes to the folder of the day; else to the settings folder
  bool holdsFolder = false;  // it checks its folder and holds it through a long run
};

Saved Captured(SharedStorage& shared, int colorMode) {
  shared.settings.colorMode = colorMode;
  imaging::CCaptureImageHelper helper(shared.settings.language);
  helper.SetSettings(shared.settings);
  Saved saved;
  helper.SaveCaptures({cv::Mat(60, 80, CV_8UC3, cv::Scalar(200, 90, 40))}, shared.day / "IMG00001", saved);
  return saved;
}

Saved Composed(SharedStorage& shared, int mode) {
  ScriptedPresenter presenter;
  const platform::TargetHandle owner = platform::CreateTarget([](const platform::Message&) { return 0; });
  Saved saved;
  {
    CMultiPageDlg composer(owner, mode, shared.settings.language, presenter);
    composer.SetSettings(shared.settings);
    composer.SetOutputPath(shared.day / (mode == CMultiPageDlg::kPdf ? "IMG00001.pdf" : "IMG00001.tif"));
    composer.OnInitDialog();
    for (const fs::path& page : shared.pages) composer.AddPage(page);
    composer.OnCombine();
    if (!composer.WrittenPath().empty()) saved.push_back(composer.WrittenPath());
  }
  platform::DestroyTarget(owner);
  return saved;
}

Saved Recorded(SharedStorage& shared) {
  const fs::path video = shared.day / "IMG00001.asf";
  // As the recording command does: the folder checked and held, or nothing recorded.
  const platform::Folder folder = shared.settings.OpenFolderOf(video);
  if (!folder) return {};
  if (shared.held) shared.held();
  platform::CMediaWriter writer;
  std::string error;
  if (!writer.Open(video, {64, 48, 10, 0, 0, 0}, &error, folder)) return {};
  const std::vector<std::uint8_t> picture(64 * 48 * 3, 128);
  for (int frame = 0; frame < 10; ++frame) writer.WriteVideoFrame(picture.data(), 64 * 3);
  if (!writer.Finish(&error)) return {};
  return {writer.WrittenPath()};
}

Saved Printed(SharedStorage& shared) {
  PrintToFile chooser(shared.day / "IMG00001.pdf", shared.outside / "private.txt");
  imaging::CPrintModule job(shared.settings.language, chooser);
  job.settings = shared.settings;
  if (!job.PrintImage(shared.pages[0])) return {};
  // The job names no file: what it printed is whatever PDF stands in the storage folder now.
  Saved saved;
  for (const auto& entry : fs::recursive_directory_iterator(shared.storage)) {
    if (!entry.is_symlink() && entry.path().extension() == ".pdf") saved.push_back(entry.path());
  }
  return saved;
}

Saved Recognised(SharedStorage& shared) {
  const fs::path document = shared.day / "IMG00001.docx";
  // As the recognition command does: the folder checked and held, or nothing written.
  const platform::Folder folder = shared.settings.OpenFolderOf(document);
  if (!folder) return {};
  if (shared.held) shared.held();
  ocr::CAutoWord word;
  const fs::path written = ocr::WriteRecognisedText(word, document, "识别的文字", false, folder);
  return written.empty() ? Saved{} : Saved{written};
}

Saved SettingsSaved(SharedStorage& shared) {
  CSysParam settings;
  if (!settings.SetIniPath(shared.config / "Sys.ini") || !settings.Save()) return {};
  return {shared.config / "Sys.ini"};
}

const Writer kWriters[] = {
    {"Jpeg", [](SharedStorage& shared) { return Captured(shared, 0); }},
    {"BlackAndWhiteTiff", [](SharedStorage& shared) { return Captured(shared, 2); }},
    {"MultipageTiff", [](SharedStorage& shared) { return Composed(shared, CMultiPageDlg::kTiff); }},
    {"CollectedPdf", [](SharedStorage& shared) { return Composed(shared, CMultiPageDlg::kPdf); }},
    {"TwoInOne",
     [](SharedStorage& shared) {
       imaging::CCaptureImageHelper helper(shared.settings.language);
       helper.SetSettings(shared.settings);
       const fs::path merged = helper.Merge2in1(shared.pages[0], shared.pages[1], shared.day / "IMG00001", false, 10);
       return merged.empty() ? Saved{} : Saved{merged};
     }},
    {"Recording", Recorded, true, true},
    {"PrintToFile", Printed},
    {"RecognisedText", Recognised, true, true},
    {"SysIni", SettingsSaved, false},
};

// What another user sharing the folder swaps for a link to the user's private file or folder.
enum class Swapped {
  kWorkingName,  // the working file's hidden name, or, for a file with none, the name it is to get
  kDayFolder,    // the folder of the day, moved aside
};

// When another user acts: once the station has checked the folder of the day and named the file,
// before the writer starts; while a long run holds the folder it checked; or as a working file is
// made or named.
enum class When { kAfterTheCheck, kWhileHeld, kMade, kNaming };

struct Attack {
  const Writer* writer;
  When when;
  Swapped swapped;
  bool withoutUnnamedFiles;  // the file system has no unnamed files, no exclusive rename, no links
};
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.writer->name; }

class SharedStorageFolder : public ::testing::TestWithParam<Attack> {};

TEST_P(SharedStorageFolder, EverySaveLeavesTheUsersOwnFileWhereItSaysOrFails) {
  const Attack& attack = GetParam();
  const Writer& writer = *attack.writer;
  SharedStorage shared;
  if (!writer.inStorage) {
    ASSERT_TRUE(platform::WriteFileAtomically(shared.config / "Sys.ini", "[Setting]\n"));
  }
  const fs::path watched = writer.inStorage ? shared.storage : shared.config;
  const auto before = Contents(shared.outside);

  // Another user sharing the folder: at the moment, each working name it sees becomes a link to
  // the user's private file (or a name about to be given to a file with none is taken by such a
  // link), or the folder of the day is moved aside and a link to the private folder put in its
  // place.
  std::set<fs::path> taken;
  bool planted = false;
  bool swapped = false;
  const fs::path letter = shared.outside / "private.txt";
  const auto swapTheDay = [&] {
    if (swapped) return;
    swapped = true;
    fs::rename(shared.day, shared.day.string() + ".moved");
    fs::create_symlink(shared.outside, shared.day);
  };
  Saved saved;
  {
    ::orvane::testing::FileCalls calls(watched, attack.withoutUnnamedFiles);
    const Moment moment = attack.when == When::kNaming ? Moment::kNaming : Moment::kMade;
    calls.SetWorkingFileHook([&](Moment now, const fs::path& working, const fs::path& target) {
      if (now != moment || attack.when == When::kAfterTheCheck || attack.when == When::kWhileHeld) return;
      if (attack.swapped == Swapped::kDayFolder) {
        swapTheDay();
      } else if (!working.empty()) {
        if (taken.insert(working).second) {
          fs::rename(working, working.string() + ".taken");
          fs::create_symlink(letter, working);
          swapped = true;
        }
      } else if (!target.empty() && !planted) {
        planted = swapped = true;
        std::error_code linkThere;  // a link put there before will do
        fs::create_symlink(letter, target, linkThere);
      }
    });
    if (attack.when == When::kAfterTheCheck) {
      ASSERT_EQ(shared.settings.MakeCurrentFolder(), SubFolder::kOwn);
      swapTheDay();
    }
    if (attack.when == When::kWhileHeld) shared.held = swapTheDay;
    saved = writer.save(shared);
  }

  // Only a file made with no name has no name to swap when it is made.
  EXPECT_TRUE(swapped || (attack.when == When::kMade && !attack.withoutUnnamedFiles &&
                          attack.swapped == Swapped::kWorkingName && writer.name != std::string("Recording")))
      << "the other user had a moment to act at";
  EXPECT_EQ(Contents(shared.outside), before) << "nothing outside the storage folder changes";
  const fs::path home = fs::canonical(watched);
  for (const fs::path& path : saved) {
    SCOPED_TRACE(path.string());
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_GT(status.st_size, 0);
    const fs::path real = fs::canonical(path);
    EXPECT_TRUE(std::mismatch(home.begin(), home.end(), real.begin(), real.end()).first == home.end())
        << "a name that leads into the storage folder";
    EXPECT_NE(platform::ReadWholeFile(path), kPrivate);
  }
}

std::vector<Attack> Attacks() {
  std::vector<Attack> attacks;
  for (const Writer& writer : kWriters)
    for (const bool stick : {false, true}) {
      for (const When when : {When::kMade, When::kNaming}) {
        attacks.push_back({&writer, when, Swapped::kWorkingName, stick});
        if (writer.inStorage) attacks.push_back({&writer, when, Swapped::kDayFolder, stick});
      }
      if (writer.inStorage) attacks.push_back({&writer, When::kAfterTheCheck, Swapped::kDayFolder, stick});
      if (writer.holdsFolder) attacks.push_back({&writer, When::kWhileHeld, Swapped::kDayFolder, stick});
    }
  return attacks;
}

std::string CaseName(const ::testing::TestParamInfo<Attack>& info) {
  const Attack& attack = info.param;
  static constexpr const char* kWhen[] = {"AfterTheCheck", "WhileHeld", "WhenMade", "WhenNamed"};
  return std::string(attack.writer->name) + (attack.swapped == Swapped::kDayFolder ? "_DayFolder" : "_WorkingName") +
         kWhen[static_cast<int>(attack.when)] + (attack.withoutUnnamedFiles ? "_OnAStick" : "");
}

INSTANTIATE_TEST_SUITE_P(Writers, SharedStorageFolder, ::testing::ValuesIn(Attacks()), CaseName);

// The pages a PDF, a multipage TIFF or a two-in-one picture is made of are read back from the
// storage folder: one swapped for a link to a private picture is refused, and the private
// picture ends up in no file.
TEST(CollectedPages, APageSwappedForALinkIsRefusedNotRead) {
  SharedStorage shared;
  const fs::path secret = shared.outside / "secret.png";
  ASSERT_TRUE(imaging::SaveMatByExtension(secret, cv::Mat(60, 80, CV_8UC3, cv::Scalar(0, 0, 255))));
  fs::remove(shared.pages[1]);
  fs::create_symlink(secret, shared.pages[1]);
  const struct {
    const char* reader;
    std::function<Saved()> read;
  } readers[] = {
      {"PDF", [&] { return Composed(shared, CMultiPageDlg::kPdf); }},
      {"TIFF", [&] { return Composed(shared, CMultiPageDlg::kTiff); }},
      {"TwoInOne",
       [&] {
         imaging::CCaptureImageHelper helper(shared.settings.language);
         helper.SetSettings(shared.settings);
         const fs::path merged = helper.Merge2in1(shared.pages[0], shared.pages[1], shared.day / "IMG", false, 10);
         return merged.empty() ? Saved{} : Saved{merged};
       }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.reader);
    EXPECT_EQ(reader.read(), Saved{});
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared.day)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Tmp20240102090000.jpg", "Tmp20240102090001.jpg"})) << "nothing written";
}

}  // namespace
}  // namespace orvane::ui::testing
