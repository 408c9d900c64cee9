#include "platform/media_writer.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "file_calls.h"
#include "platform/file_io.h"
#include "platform/media_probe.h"
#include "small_disk.h"
#include "temp_folder.h"

namespace orvane::platform {
namespace {

using orvane::testing::ProbeMediaFile;
using orvane::testing::TempFolder;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 10;
constexpr int kRate = 22050;

// Two seconds of blue pictures and, when asked, a stereo tone, written as fast as they encode.
void WriteTwoSeconds(CMediaWriter& writer, bool withSound) {
  const std::vector<std::uint8_t> blue = [] {
    std::vector<std::uint8_t> bytes(kWidth * kHeight * 3, 0);
    for (std::size_t i = 0; i < bytes.size(); i += 3) bytes[i] = 255;
    return bytes;
  }();
  std::vector<std::int16_t> tone(kRate / kFps * 2);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i / 2) * 0.1));
  }
  for (int frame = 0; frame < 2 * kFps; ++frame) {
    ASSERT_TRUE(writer.WriteVideoFrame(blue.data(), kWidth * 3));
    if (withSound) {
      ASSERT_TRUE(writer.WriteAudio(tone.data(), kRate / kFps));
    }
  }
}

// Noise does not compress: a few seconds fill a small disk.
std::vector<std::uint8_t> NoisePicture(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(kWidth * kHeight * 3);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// `count` pictures of noise, a packet or more each, whether or not the file takes them.
void WriteFrames(CMediaWriter& writer, int count) {
  for (int frame = 0; frame < count; ++frame) {
    writer.WriteVideoFrame(NoisePicture(static_cast<unsigned>(frame)).data(), kWidth * 3);
  }
}

struct FileCase {
  const char* name;
  bool withSound;
};

TEST(MediaWriterTest, WritesAsfWithWmv2AndSoundOnlyWhenGiven) {
  const FileCase cases[] = {{"clip.asf", true}, {"clip.avi", true}, {"clip.wmv", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    MediaFormat format{kWidth, kHeight, kFps, 400000, c.withSound ? kRate : 0, c.withSound ? 2 : 0};
    CMediaWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(folder / c.name, format, &error)) << error;
    WriteTwoSeconds(writer, c.withSound);
    ASSERT_TRUE(writer.Finish(&error)) << error;

    const auto probed = ProbeMediaFile(folder / c.name);
    ASSERT_TRUE(probed.opened);
    EXPECT_EQ(probed.container, "asf");
    const auto* video = probed.Find("wmv2");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, kWidth);
    EXPECT_EQ(video->height, kHeight);
    EXPECT_EQ(video->packets, 2 * kFps);
    EXPECT_NEAR(video->frameRate, kFps, 0.5);
    // Blue stays blue: high Cb, low Cr (a swapped channel order would turn it red).
    EXPECT_GT(video->first.u, 200);
    EXPECT_LT(video->first.v, 128);
    const auto* audio = probed.Find("wmav2");
    if (c.withSound) {
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(audio->sampleRate, kRate);
      EXPECT_NEAR(audio->seconds, 2.0, 0.15);
    } else {
      EXPECT_EQ(audio, nullptr);
      EXPECT_EQ(probed.streams.size(), 1u);
    }
    // Only the finished file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  }
}

TEST(MediaWriterTest, RefusesFormatsItCannotWrite) {
  const MediaFormat refused[] = {
      {161, 120, kFps, 0, 0, 0},     // odd width
      {160, 0, kFps, 0, 0, 0},       // no height
      {160, 120, 0, 0, 0, 0},        // frame rate below 1
      {160, 120, kFps, 0, kRate, 3}, // three channels
  };
  TempFolder folder;
  for (const auto& format : refused) {
    CMediaWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(folder / "clip.asf", format, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(writer.WriteVideoFrame(std::vector<std::uint8_t>(161 * 120 * 3).data(), 161 * 3));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(MediaWriterTest, AnUnfinishedRecordingLeavesNoFile) {
  TempFolder folder;
  {
    CMediaWriter writer;
    ASSERT_TRUE(writer.Open(folder / "clip.asf", {kWidth, kHeight, kFps, 0, kRate, 1}, nullptr));
    const std::vector<std::uint8_t> black(kWidth * kHeight * 3, 0);
    ASSERT_TRUE(writer.WriteVideoFrame(black.data(), kWidth * 3));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A file that took the recording's name while it was being recorded stays; the recording moves
// on to the next free name.
TEST(MediaWriterTest, AFinishedRecordingNeverReplacesAFile) {
  TempFolder folder;
  CMediaWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(folder / "clip.asf", {kWidth, kHeight, kFps, 0, 0, 0}, &error)) << error;
  WriteTwoSeconds(writer, false);
  ASSERT_TRUE(WriteFileAtomically(folder / "clip.asf", "earlier"));
  ASSERT_TRUE(writer.Finish(&error)) << error;
  EXPECT_EQ(writer.WrittenPath(), folder / "clip-2.asf");
  EXPECT_EQ(ReadWholeFile(folder / "clip.asf"), "earlier");
  EXPECT_EQ(ProbeMediaFile(folder / "clip-2.asf").streams.size(), 1u);
}

TEST(MediaWriterTest, AFolderThatCannotBeWrittenIsReported) {
  TempFolder folder;
  CMediaWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open(folder / "missing" / "clip.asf", {kWidth, kHeight, kFps, 0, 0, 0}, &error));
  EXPECT_FALSE(error.empty());
}

// A disk that fills at minute 59 keeps the 59 minutes: the recording ends at the failed write,
// and what came before it plays.
TEST(MediaWriterTest, ADiskThatFillsKeepsEverythingBeforeTheFault) {
  orvane::testing::SmallDisk disk(2 << 20);
  ORVANE_REQUIRE_SMALL_DISK(disk);
  CMediaWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(disk / "lecture.asf", {kWidth, kHeight, kFps, 2'000'000, 0, 0}, &error)) << error;
  int frames = 0;
  for (; frames < 100 * kFps; ++frames) {
    const std::vector<std::uint8_t> picture = NoisePicture(static_cast<unsigned>(frames));
    if (!writer.WriteVideoFrame(picture.data(), kWidth * 3)) break;
  }
  ASSERT_LT(frames, 100 * kFps) << "the disk never filled";
  ASSERT_TRUE(writer.WriteFailed());
  const std::vector<std::uint8_t> more = NoisePicture(1);
  EXPECT_FALSE(writer.WriteVideoFrame(more.data(), kWidth * 3)) << "nothing is written after the fault";
  EXPECT_FALSE(writer.Finish(&error));
  EXPECT_FALSE(error.empty());
  const std::filesystem::path kept = writer.WrittenPath();
  ASSERT_FALSE(kept.empty()) << "the recording was dropped";
  EXPECT_TRUE(kept == disk / "lecture-incomplete.asf" || kept == disk / "lecture.asf") << kept;
  const orvane::testing::ProbedFile probed = ProbeMediaFile(kept);
  ASSERT_TRUE(probed.opened);
  const orvane::testing::ProbedStream* video = probed.Find("wmv2");
  ASSERT_NE(video, nullptr);
  // The seconds before the fault, less the packet it tore.
  EXPECT_GE(video->packets, frames / 2) << frames << " pictures were encoded";
  EXPECT_GE(video->seconds, (frames / 2.0) / kFps);
  // Only the kept file is on the disk.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
}

// The file being recorded is the recording's own from its exclusive create to its name: it is
// written, cut, synced and made readable through its descriptor only. A link put at the name it
// is written under, where another user of a shared folder could put one, receives nothing,
// whether the recording ends whole or cut short by a full disk; and a second recording of the
// same name truncates nothing.
TEST(MediaWriterTest, TheFileBeingWrittenIsTheRecordingsOwn) {
  for (const bool cutShort : {false, true}) {
    SCOPED_TRACE(cutShort ? "cut short" : "whole");
    TempFolder folder;
    TempFolder elsewhere;
    const std::filesystem::path contract = elsewhere / "contract.pdf";
    ASSERT_TRUE(WriteFileAtomically(contract, "the only copy"));
    std::filesystem::permissions(contract, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    CMediaWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(folder / "clip.asf", {kWidth, kHeight, kFps, 0, 0, 0}, &error)) << error;
    const std::filesystem::path working = writer.WorkingPath();
    ASSERT_EQ(working.parent_path(), folder.path());
    ASSERT_TRUE(std::filesystem::remove(working));
    std::filesystem::create_symlink(contract, working);
    orvane::testing::FileCalls calls(folder.path());
    if (cutShort) calls.SetWriteFault([](std::int64_t offset, std::int64_t) { return offset > 100000 ? ENOSPC : 0; });
    WriteFrames(writer, 2 * kFps);
    writer.Finish(&error);
    EXPECT_EQ(ReadWholeFile(contract), "the only copy");
    EXPECT_EQ(std::filesystem::status(contract).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  TempFolder folder;
  CMediaWriter first;
  CMediaWriter second;
  std::string error;
  ASSERT_TRUE(first.Open(folder / "clip.asf", {kWidth, kHeight, kFps, 0, 0, 0}, &error)) << error;
  WriteTwoSeconds(first, false);
  ASSERT_TRUE(second.Open(folder / "clip.asf", {kWidth, kHeight, kFps, 0, 0, 0}, &error)) << error;
  WriteTwoSeconds(second, false);
  ASSERT_TRUE(first.Finish(&error)) << error;
  ASSERT_TRUE(second.Finish(&error)) << error;
  EXPECT_EQ(first.WrittenPath(), folder / "clip.asf");
  EXPECT_EQ(second.WrittenPath(), folder / "clip-2.asf");
  for (const auto& file : {folder / "clip.asf", folder / "clip-2.asf"}) {
    const orvane::testing::ProbedFile probed = ProbeMediaFile(file);
    ASSERT_TRUE(probed.opened) << file;
    ASSERT_NE(probed.Find("wmv2"), nullptr) << file;
    EXPECT_EQ(probed.Find("wmv2")->packets, 2 * kFps) << file;
  }
}

// The pictures in a kept file, or -1 when it cannot be read.
int PicturesIn(const std::filesystem::path& file) {
  const orvane::testing::ProbedFile probed = ProbeMediaFile(file);
  const orvane::testing::ProbedStream* video = probed.Find("wmv2");
  return probed.opened && video != nullptr ? video->packets : -1;
}

using SyncFault = std::function<int(const std::string& name)>;
using WriteFault = std::function<int(std::int64_t offset, std::int64_t size)>;

struct Finished {
  bool ok = false;
  std::string error;
  std::filesystem::path working;  // the hidden name it was written under
  KeptRecording kept;
};

// Two seconds of pictures recorded into `file` and finished, the syncs and writes in its folder
// given the faults. The writer is gone when this returns: what it kept stays kept.
Finished RecordTwoSecondsUnder(const std::filesystem::path& file, SyncFault syncFault, WriteFault writeFault) {
  Finished finished;
  CMediaWriter writer;
  if (!writer.Open(file, {kWidth, kHeight, kFps, 0, 0, 0}, &finished.error)) return finished;
  finished.working = writer.WorkingPath();
  orvane::testing::FileCalls calls(file.parent_path());
  if (syncFault) calls.SetSyncFault(std::move(syncFault));
  if (writeFault) calls.SetWriteFault(std::move(writeFault));
  WriteFrames(writer, 2 * kFps);
  finished.ok = writer.Finish(&finished.error);
  finished.kept = writer.Kept();
  return finished;
}

// A recording whose frames reached its file is never removed, whatever fails after: a file that
// cannot be synced (an I/O error, a quota an NFS home folder reports only then) may miss bytes
// and is kept as incomplete; a name too long for the mark of an incomplete file is cut to fit;
// and a failed last write of the trailer, the header rewritten at the start, keeps the packets.
TEST(MediaWriterTest, WhatFailsAtTheEndKeepsTheRecording) {
  // A base name as long as the station's names get: 80 three-byte characters and two letters.
  std::string longName;
  for (int i = 0; i < 80; ++i) longName += "页";
  longName += "ab";
  const struct {
    const char* what;
    std::string name;
    SyncFault syncFault;
    WriteFault writeFault;
    int fewestPictures;
  } cases[] = {
      {"sync: I/O error", "clip", [](const std::string& name) { return name == ".temporary" ? EIO : 0; }, {}, 2 * kFps},
      {"sync: quota", "clip", [](const std::string& name) { return name == ".temporary" ? EDQUOT : 0; }, {}, 2 * kFps},
      {"full disk, long name", longName, {}, [](std::int64_t offset, std::int64_t) { return offset > 100000 ? ENOSPC : 0; },
       2},
      // Every picture handed in: the last packet, written by the trailer before it went back to
      // the header, stays.
      {"header rewrite", "clip", {}, [](std::int64_t offset, std::int64_t size) { return offset == 0 && size > 0 ? EIO : 0; },
       2 * kFps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const Finished finished = RecordTwoSecondsUnder(folder / (c.name + ".asf"), c.syncFault, c.writeFault);
    EXPECT_FALSE(finished.ok);
    EXPECT_FALSE(finished.error.empty());
    EXPECT_FALSE(finished.kept.whole);
    EXPECT_TRUE(finished.kept.named);
    const std::string name = finished.kept.path.filename().string();
    EXPECT_TRUE(name.ends_with("-incomplete.asf")) << name;
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(finished.kept.path.parent_path(), folder.path());
    EXPECT_GE(PicturesIn(finished.kept.path), c.fewestPictures) << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  }
}

// Every name up to "-9999" taken: the finished recording stays under the hidden name it was
// written under, and says where.
TEST(MediaWriterTest, ARecordingThatCannotBeNamedStaysWhereItWasWritten) {
  TempFolder folder;
  std::ofstream(folder / "clip.asf").put('x');
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path taken = NextDashedName(folder / "clip.asf", attempt);
    if (taken.empty()) break;
    std::ofstream(taken).put('x');
  }
  const Finished finished = RecordTwoSecondsUnder(folder / "clip.asf", {}, {});
  EXPECT_FALSE(finished.ok);
  EXPECT_NE(finished.error.find(finished.working.string()), std::string::npos) << finished.error;
  EXPECT_EQ(finished.kept.path, finished.working);
  EXPECT_TRUE(finished.kept.whole);
  EXPECT_FALSE(finished.kept.named);
  EXPECT_EQ(PicturesIn(finished.working), 2 * kFps);
}

// A folder that cannot be flushed once the recording has its name leaves it there: it is saved,
// and its name may not survive a power cut.
TEST(MediaWriterTest, AFolderThatCannotBeFlushedStillSavesTheRecording) {
  TempFolder folder;
  const Finished finished =
      RecordTwoSecondsUnder(folder / "clip.asf", [](const std::string& name) { return name == "." ? EIO : 0; }, {});
  EXPECT_TRUE(finished.ok) << finished.error;
  EXPECT_EQ(finished.kept.path, folder / "clip.asf");
  EXPECT_TRUE(finished.kept.whole && finished.kept.named && finished.kept.nameMayBeLost);
  EXPECT_EQ(PicturesIn(finished.kept.path), 2 * kFps);
}

// What a crash, a power cut or SIGKILL leaves of a recording: its hidden file, as written so far.
std::filesystem::path LeftByACrash(const std::filesystem::path& target) {
  CMediaWriter writer;
  if (!writer.Open(target, {kWidth, kHeight, kFps, 0, 0, 0}, nullptr)) return {};
  WriteFrames(writer, 2 * kFps);
  const std::filesystem::path left = target.parent_path() / ".orvane-left.asf";
  std::filesystem::copy_file(writer.WorkingPath(), left);
  return left;
}

// The next start names what a crash left visibly, as a recording cut short, beside what it was
// meant for; what is not the user's own file is left alone.
TEST(MediaWriterTest, WhatACrashLeftIsNamedAsIncomplete) {
  constexpr mode_t kUmask = 027;
  const mode_t umaskBefore = ::umask(kUmask);
  TempFolder folder;
  TempFolder elsewhere;
  const std::filesystem::path target = folder / "clip.asf";
  const std::filesystem::path left = LeftByACrash(target);
  ASSERT_FALSE(left.empty());
  std::ofstream(folder / "clip-incomplete.asf").put('x');  // a name taken by then moves on
  const std::optional<KeptRecording> kept = KeepInterruptedRecording(left, target);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->path, folder / "clip-incomplete-2.asf");
  EXPECT_TRUE(kept->named);
  EXPECT_FALSE(kept->whole);
  EXPECT_GE(PicturesIn(kept->path), 2 * kFps - 3);
  EXPECT_FALSE(std::filesystem::exists(left));
  // Written private, kept as every other recording is: as the user's umask lets.
  EXPECT_EQ(std::filesystem::status(kept->path).permissions(), std::filesystem::perms(0666 & ~kUmask));

  // Nothing of the user's own: a link put at the name, a name gone, a file no frame reached.
  std::filesystem::create_symlink(elsewhere / "contract.pdf", folder / ".orvane-link.asf");
  EXPECT_FALSE(KeepInterruptedRecording(folder / ".orvane-link.asf", target));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / ".orvane-link.asf"));
  EXPECT_FALSE(KeepInterruptedRecording(folder / ".orvane-gone.asf", target));
  std::ofstream(folder / ".orvane-empty.asf").flush();
  EXPECT_FALSE(KeepInterruptedRecording(folder / ".orvane-empty.asf", target));
  ::umask(umaskBefore);
}

}  // namespace
}  // namespace orvane::platform
