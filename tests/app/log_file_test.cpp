/*
 * Tests CLogFile and CDebugLog, each writing into a fresh temporary folder and read back line by
 * line through Lines. Write returns 1 for a line it wrote and 0 otherwise. The cases cover a log
 * with no path, a restarted log, a time stamp, a cut message, a file that cannot be opened,
 * concurrent writers, and names planted as a link or as another user's file.
 */
#include "app/log_file.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "temp_folder.h"

namespace orvane {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& path) {
  // A file that cannot be read counts as empty, so a test sees no lines instead of failing here;
  // getline drops each line break.
  std::istringstream text(platform::ReadWholeFile(path).value_or(""));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

TEST(LogFile, WritesNothingBeforeAPathIsSet) {
  testing::TempFolder folder;
  CLogFile log;
  EXPECT_EQ(log.Write("%s", "lost"), 0);
  // is_empty shows that no file was made at all, not only that nothing was written into one.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(LogFile, SettingThePathStartsANewLog) {
  testing::TempFolder folder;
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "log.log", "old run\n"));
  CLogFile log;
  log.SetPath(folder / "log.log");
  // The old run's file is gone as soon as SetPath returns, before any Write.
  EXPECT_FALSE(fs::exists(folder / "log.log"));
  EXPECT_EQ(log.Write("job %d", 1), 1);
  EXPECT_THAT(Lines(folder / "log.log"), ::testing::ElementsAre("job 1"));
}

TEST(LogFile, TimeStampedLine) {
  testing::TempFolder folder;
  CLogFile log;
  log.SetPath(folder / "log.log");
  log.SetTimeStamp(true);
  ASSERT_EQ(log.Write("printer %s", "ready"), 1);
  // The clock is real, so only the stamp's shape is checked: two digits, two digits, four digits,
  // then the time.
  EXPECT_THAT(Lines(folder / "log.log"),
              ::testing::ElementsAre(::testing::MatchesRegex("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} : printer ready")));
}

TEST(LogFile, LongMessageIsCutNullFormatFails) {
  testing::TempFolder folder;
  CDebugLog log;  // a second object only for the test; the program has one
  log.SetFileName(folder / "QVCam.log");
  // A null format writes nothing and gives 0; a 5000-character argument then comes back as one
  // line of 2999 characters.
  EXPECT_EQ(log.Write(nullptr), 0);
  ASSERT_EQ(log.Write("%s", std::string(5000, 'x').c_str()), 1);
  EXPECT_THAT(Lines(folder / "QVCam.log"), ::testing::ElementsAre(std::string(2999, 'x')));
}

TEST(LogFile, UnopenableFileFails) {
  testing::TempFolder folder;
  CLogFile log;
  // The folder "missing" is never created, so opening the log fails and Write gives 0.
  log.SetPath(folder / "missing" / "log.log");
  EXPECT_EQ(log.Write("x"), 0);
}

TEST(LogFile, ConcurrentWritersGiveWholeLines) {
  testing::TempFolder folder;
  CLogFile log;
  CLogFile second;  // a second object on the same file, as the camera and print logs may be
  log.SetPath(folder / "log.log");
  second.SetPath(folder / "log.log");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(500, 'p');
  {
    // The jthreads join when this block ends, so the file is read only after every writer has
    // finished.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        // Odd threads write through log and even ones through second, so two objects append to one
        // file at once.
        for (int i = 0; i < kLines; ++i) (t % 2 ? log : second).Write("thread %d line %d %s", t, i, payload.c_str());
      });
    }
  }
  const std::vector<std::string> lines = Lines(folder / "log.log");
  // 8 threads × 200 lines gives 1600 lines. A line split or mixed with another would change the
  // count or fail the pattern below.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    EXPECT_THAT(line, ::testing::MatchesRegex("thread [0-9] line [0-9]+ p{500}"));
  }
}

// The camera's log lies in the temporary folder, which every user writes: a link put at its name
// is not followed, and a file another user made there is not written to.
TEST(LogFile, NeverWritesThroughALinkNorIntoAnotherUsersFile) {
  testing::TempFolder folder;
  const fs::path letter = folder / "letter.txt";
  ASSERT_TRUE(platform::WriteFileAtomically(letter, "the user's own\n"));
  const struct {
    const char* name;
    std::function<void(const fs::path& log)> plant;
  } cases[] = {
      {"a link", [&](const fs::path& log) { fs::create_symlink(letter, log); }},
      {"another user's file",
       [](const fs::path& log) {
         ASSERT_TRUE(platform::WriteFileAtomically(log, "theirs\n"));
         ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root may chown, so the other user's file is planted only then; the link case runs for
    // any user.
    if (std::string(c.name) != "a link" && ::geteuid() != 0) continue;  // only root gives a file away
    const fs::path log = folder / "QVCam.log";
    CDebugLog camera;
    camera.SetFileName(log);
    // The name is planted after SetFileName and before Write, so the refusal cannot rest on a
    // check made when the name was set.
    c.plant(log);
    const std::optional<std::string> planted = platform::ReadWholeFile(log);
    EXPECT_EQ(camera.Write("%s", "camera line"), 0);
    // Both the planted file and the letter the link points to must be unchanged.
    EXPECT_EQ(platform::ReadWholeFile(log), planted);
    EXPECT_EQ(platform::ReadWholeFile(letter), "the user's own\n");
    // Removing the log clears the name for the next case.
    fs::remove(log);
  }
}

}  // namespace
}  // namespace orvane
