// Whole-file reading and writing. Every file the program writes is written whole or not at all,
// and a finished file takes its name without ever replacing another file, unless its writer was
// told that replacing is wanted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// Why a file could not be read whole.
enum class ReadFailure {
  kMissing,     // nothing of that name
  kNotAFile,    // a folder, FIFO, device or socket: refused without waiting on it or reading it
  kTooLarge,    // past the reader's limit: refused before it is read
  kDenied,      // no permission to read it
  kUnreadable,  // an I/O error while reading it
  kNoMemory,    // no room for its bytes
  kNotOwn,      // (Reading::kOwnFile) a link at its name, or another user's file: refused unread
};

// Which files a reader takes. A folder others may write (a shared storage folder) lets them put
// a link to one of the user's private files, or a file of their own, at the name of a page the
// station wrote: what it reads back from there is taken only as it left it.
enum class Reading {
  kAnyFile,  // whatever regular file the name leads to
  kOwnFile,  // a regular file of the user's own, the name itself no link
};

// The most any reader takes by default: a file past it is no file of the program's.
inline constexpr std::uintmax_t kMaxReadBytes = std::uintmax_t{1} << 30;

// A descriptor open for blocking reads on the regular file at `path` of at most `maxBytes`, its
// size in `size` (when given), or -1 and `failure` (when given) says why. Never waits on a FIFO or
// opens a device; the caller closes the descriptor.
int OpenRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes = kMaxReadBytes,
                    ReadFailure* failure = nullptr, std::uintmax_t* size = nullptr,
                    Reading reading = Reading::kAnyFile);

// The whole regular file as bytes, at most `maxBytes` of them; nothing when it is anything else,
// larger, or cannot be opened or read, and then `failure`, when given, says why. Never blocks on
// a FIFO or a device and never throws.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes = kMaxReadBytes,
                                         ReadFailure* failure = nullptr, Reading reading = Reading::kAnyFile);

// All `length` bytes written to, or read from, `fd` at `offset`, through interruptions and short
// transfers; false on an error or, reading, at the file's end.
bool WriteAllAt(int fd, const void* bytes, std::size_t length, std::int64_t offset);
bool ReadAllAt(int fd, void* into, std::size_t length, std::int64_t offset);

// What a folder below a folder the user chose (the folder of the day, a barcode's folder) turned
// out to be. A storage folder others may write lets them plant a link, or a folder of their own,
// at the name such a folder will have, to receive the user's files.
enum class SubFolder {
  kOwn,       // a folder of the user's own: files may go in it
  kLink,      // a link: refused, never followed
  kForeign,   // a folder another user owns: refused
  kUnusable,  // anything else (a file at its name, no permission to make it): the writers fail
};

// A folder held open from the moment it was looked at until the last file written in it has its
// name: files are made, named and read relative to it, so a name along its path swapped for a
// link meanwhile redirects nothing. Copies share the one descriptor.
class Folder {
 public:
  Folder() = default;  // none: a writer then opens its target's folder by the target's path

  // The folder at `path` as it is, links on the way followed: a folder the user chose, or one of
  // the program's own. None when it cannot be opened.
  static Folder Open(const std::filesystem::path& path);
  // `root` as Open takes it, then each level of `below` (relative: one name or several), made
  // with the user's umask when missing, looked at without following a link and taken only as a
  // folder of the user's own. `kind`, when given, says what the levels turned out to be; none
  // unless they are kOwn.
  static Folder OpenOwn(const std::filesystem::path& root, const std::filesystem::path& below,
                        SubFolder* kind = nullptr);

  explicit operator bool() const { return held_ != nullptr; }
  int descriptor() const;
  // The path it was reached by; its files are named by it.
  const std::filesystem::path& path() const;
  // Whether path() still leads to this folder the way it was first reached: false once a level
  // was renamed, removed or swapped for a link.
  bool StillThere() const;
  // Where the folder is now, read from its descriptor; empty when that cannot be told.
  std::filesystem::path WhereNow() const;

 private:
  struct Held;
  std::shared_ptr<const Held> held_;
};

// The name to try for a new file when `wanted` is taken, for attempt 0, 1, ...; an empty path
// ends the search.
using NextFreeName = std::function<std::filesystem::path(const std::filesystem::path& wanted, int attempt)>;

// The free-suffix style of numbered and dated names: "name-2.ext", "name-3.ext", ... for attempt
// 0, 1, ...; empty after "-9999".
std::filesystem::path NextDashedName(const std::filesystem::path& wanted, int attempt);

// How a finished file takes its name, and in which folder.
struct FilePlacement {
  // Replaces a file of that name: only for the program's own files and where the user said yes
  // to replacing. A read-only file (no write bit, even for root) is never replaced: the write
  // fails and the file stays as it was. The replacement keeps the old file's permissions.
  bool replace = false;
  // Without `replace`: the names tried in turn when the name is taken; none, and the write fails.
  // The name is taken by a link or a rename that fails on an existing name (or, where the file
  // system has neither, by an exclusive create of the name that the rename then replaces), so
  // two writers racing for one name never lose a file. Names in another folder are refused.
  NextFreeName nextFree;
  // The folder the file is written in, held since it was checked; none, and the target's folder
  // is opened by its path when the writing starts.
  Folder folder;

  static FilePlacement Replacing() { return {true, {}, {}}; }
  static FilePlacement NewFile(NextFreeName nextFree = {}) { return {false, std::move(nextFree), {}}; }
  // The same placement in `held`.
  FilePlacement In(Folder held) const {
    FilePlacement placement = *this;
    placement.folder = std::move(held);
    return placement;
  }
};

// The mode of a new file: read and written by whom the user's umask lets, as any program's.
mode_t NewFileMode();

// Whether a file that is being written has a name before it is whole.
enum class WorkingName {
  // None where the file system allows (an unnamed file, linked to its name when whole): nothing
  // can be put at its name meanwhile, and a crash leaves nothing behind.
  kNone,
  // A short unique hidden name beside the target, made by an exclusive create: for a writer whose
  // file must outlive a crash (a recording).
  kHidden,
};

// A file that becomes visible only when it is complete: written with no name, or under a short
// unique hidden name beside its target (with the target's extension) where the file system has
// no unnamed files or the writer asks for one, then given its name by Commit, relative to its
// folder held open from the start. Removed when it is never committed.
class PendingFile {
 public:
  // In `folder` when given (the target's folder must be its path), else in the target's folder
  // opened by its path.
  explicit PendingFile(const std::filesystem::path& target, Folder folder = {},
                       WorkingName working = WorkingName::kNone);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // False when the working file could not be made (folder missing or not writable, or a folder
  // given that is not the target's).
  bool ok() const { return fd_ >= 0; }
  // The hidden working name's path; empty while the file has no name, and once anything but the
  // file stands at it.
  std::filesystem::path path() const;
  const std::filesystem::path& target() const { return target_; }
  // The open descriptor, for reading and writing (a writer that closes its handle on the file
  // hands it a duplicate); the file holds it until it is destroyed.
  int descriptor() const { return fd_; }
  // Appends `bytes` through the open descriptor, every write checked.
  bool Write(std::string_view bytes);

  // Flushes the file to disk, gives it its name by `placement` and flushes its folder, so the
  // name survives a power cut once this returns. The file may be read and written as the user's
  // umask lets (a replaced file's permissions are kept). The path it got, or nothing (and the
  // working file is gone) when a flush or the naming failed. A name given whose folder could not
  // be flushed counts as given (see NameMayBeLost): the file is there, and writing it again would
  // only make a second one. A folder moved since it was opened gives the path the file has there.
  std::optional<std::filesystem::path> Commit(const FilePlacement& placement);

  // Commit in its two steps, for a writer that keeps its file whatever happens (see Keep).
  // Flushes the file to disk, made readable and writable as the user's umask lets, and ends the
  // writing (a close of a duplicate, where network file systems report a failed write); false
  // when any of it failed: its bytes may not all be on the disk. The file stays held for its name.
  bool FlushAndClose();
  // Gives the file `name` (the target when empty; in the same folder) by `placement` and flushes
  // its folder; the path it got, or nothing when no name could be had. The name is never given to
  // anything but this file: a hidden name swapped for a link or another file meanwhile fails it.
  std::optional<std::filesystem::path> Name(const FilePlacement& placement, const std::filesystem::path& name = {});
  // The file got its name but its folder could not be flushed: a power cut may take the name away.
  bool NameMayBeLost() const { return nameMayBeLost_; }
  // A file that is never named stays under its hidden name instead of being removed.
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path target_;
  Folder folder_;
  std::string working_;  // the hidden name, empty while it has none
  int fd_ = -1;
  bool committed_ = false;
  bool kept_ = false;
  bool nameMayBeLost_ = false;
};

// Writes `contents` whole to a working file in `target`'s folder (the placement's, when held),
// checking every write, the flush to disk and the close, and then gives it its name by
// `placement`. The path written, or nothing; no working file outlives a failure.
std::optional<std::filesystem::path> WriteFile(const std::filesystem::path& target,
                                               std::string_view contents,
                                               const FilePlacement& placement);

// WriteFile for the program's own files (the settings file): replacing, but never a read-only
// file.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view contents);

// Renames the regular file of the user's own at `from` to `to` in the same folder (the
// placement's, when held) by `placement`, never a link or another user's file put at its name;
// the file is flushed to disk before and its folder after (`nameMayBeLost`, when given, says
// whether that failed). The path it got, or nothing (and `from` stays).
std::optional<std::filesystem::path> MoveFile(const std::filesystem::path& from,
                                              const std::filesystem::path& to,
                                              const FilePlacement& placement, bool* nameMayBeLost = nullptr);

}  // namespace orvane::platform
