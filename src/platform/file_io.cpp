#include "platform/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

namespace orvane::platform {
namespace fs = std::filesystem;

namespace {

ReadFailure FailureOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ReadFailure::kMissing;  // ENOTDIR: a file stands where a folder of the path should
    case EACCES:
    case EPERM: return ReadFailure::kDenied;
    case ENOMEM: return ReadFailure::kNoMemory;
    default: return ReadFailure::kUnreadable;
  }
}

// Nothing when `status` is that of a regular file within `maxBytes`.
std::optional<ReadFailure> RefusalOf(const struct stat& status, std::uintmax_t maxBytes) {
  if (!S_ISREG(status.st_mode)) return ReadFailure::kNotAFile;
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) return ReadFailure::kTooLarge;
  return std::nullopt;
}

}  // namespace

int OpenRegularFile(const fs::path& path, std::uintmax_t maxBytes, ReadFailure* failure, std::uintmax_t* size,
                    Reading reading) {
  const auto fail = [failure](ReadFailure why) {
    if (failure != nullptr) *failure = why;
    return -1;
  };
  const bool own = reading == Reading::kOwnFile;
  const auto refusalOf = [&](const struct stat& status) -> std::optional<ReadFailure> {
    if (own && (S_ISLNK(status.st_mode) || status.st_uid != ::geteuid())) return ReadFailure::kNotOwn;
    return RefusalOf(status, maxBytes);
  };
  // Looked at before it is opened: opening a FIFO waits for a writer, and opening a device may
  // start it.
  struct stat status {};
  if ((own ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status)) != 0) return fail(FailureOf(errno));
  if (const std::optional<ReadFailure> refused = refusalOf(status)) return fail(*refused);
  // Opened without waiting all the same, for whatever takes the name between the look and the
  // open; what was opened is looked at again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (own ? O_NOFOLLOW : 0));
  if (fd < 0) return fail(own && errno == ELOOP ? ReadFailure::kNotOwn : FailureOf(errno));
  const auto failClosing = [&](ReadFailure why) {
    ::close(fd);
    return fail(why);
  };
  if (::fstat(fd, &status) != 0) return failClosing(FailureOf(errno));
  if (const std::optional<ReadFailure> refused = refusalOf(status)) return failClosing(*refused);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failClosing(FailureOf(errno));
  if (size != nullptr) *size = static_cast<std::uintmax_t>(status.st_size);
  return fd;
}

std::optional<std::string> ReadWholeFile(const fs::path& path, std::uintmax_t maxBytes, ReadFailure* failure,
                                         Reading reading) {
  const auto fail = [failure](ReadFailure why) -> std::optional<std::string> {
    if (failure != nullptr) *failure = why;
    return std::nullopt;
  };
  std::uintmax_t size = 0;
  const int fd = OpenRegularFile(path, maxBytes, failure, &size, reading);
  if (fd < 0) return std::nullopt;
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  // Read straight into room for the whole file where its size is known, a byte more to see the
  // end without growing (a picture of 39 MB grown chunk by chunk is copied over and over). A file
  // that grows while it is read is refused as soon as it passes the limit.
  const std::uintmax_t room = maxBytes < std::numeric_limits<std::size_t>::max() ? maxBytes + 1 : maxBytes;
  try {
    std::string contents(static_cast<std::size_t>(std::min<std::uintmax_t>(size > 0 ? size + 1 : 65536, room)), '\0');
    std::size_t filled = 0;
    while (true) {
      if (filled == contents.size()) {
        if (filled > maxBytes) return fail(ReadFailure::kTooLarge);
        contents.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(contents.size() * 2, room)));
      }
      const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(FailureOf(errno));
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return contents;
  } catch (const std::exception&) {  // no memory for the bytes
    return fail(ReadFailure::kNoMemory);
  }
}

namespace {

// Repeats `step` (a pread or pwrite of what is left, at the offset reached) until all went through.
template <class Step>
bool TransferAllAt(int fd, std::size_t length, std::int64_t offset, Step step) {
  if (fd < 0 || offset < 0) return false;
  for (std::size_t done = 0; done < length;) {
    const ssize_t moved = step(done, length - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    done += static_cast<std::size_t>(moved);
  }
  return true;
}

}  // namespace

bool WriteAllAt(int fd, const void* bytes, std::size_t length, std::int64_t offset) {
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  return TransferAllAt(fd, length, offset, [&](std::size_t done, std::size_t left, off_t at) {
    return ::pwrite(fd, from + done, left, at);
  });
}

bool ReadAllAt(int fd, void* into, std::size_t length, std::int64_t offset) {
  auto* to = static_cast<std::uint8_t*>(into);
  return TransferAllAt(fd, length, offset, [&](std::size_t done, std::size_t left, off_t at) {
    return ::pread(fd, to + done, left, at);
  });
}

namespace {

// Longer extensions are left off the hidden name, which stays short whatever the target's.
constexpr std::size_t kLongestKeptExtension = 8;

// The user's umask, read without changing it: umask() sets it as it reads it, for every thread.
mode_t UserUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 022;
  char line[256];
  unsigned value = 022;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    found = std::sscanf(line, "Umask: %o", &value) == 1;
  }
  std::fclose(status);
  return static_cast<mode_t>(value & 0777);
}

// The target's extension for the hidden name, for writers that go by it; none when it is long.
std::string KeptExtension(const fs::path& target) {
  std::string extension = target.extension().string();
  if (extension.size() > kLongestKeptExtension) extension.clear();
  return extension;
}

// Errors of a file system that keeps no permissions (vfat and exFAT through FUSE).
bool KeepsNoPermissions(int error) { return error == ENOSYS || error == ENOTSUP || error == EPERM; }

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether `a` and `b` name the same folder as written (not as the file system resolves them).
bool SameFolder(const fs::path& a, const fs::path& b) {
  const auto normal = [](const fs::path& path) {
    fs::path folder = (path.empty() ? fs::path(".") : path).lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
    return folder;
  };
  return normal(a) == normal(b);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder` is the file open as `fd` itself, not a link or another file put there.
bool IsTheFile(int folder, const std::string& name, int fd) {
  struct stat file {}, named {};
  return ::fstat(fd, &file) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(file, named);
}

// Removes `name` from `folder` while it is the file open as `fd`.
void RemoveIfTheFile(int folder, const std::string& name, int fd) {
  if (!name.empty() && IsTheFile(folder, name, fd)) ::unlinkat(folder, name.c_str(), 0);
}

// A short unique hidden name, ".orvane-XXXXXX" and `extension`.
std::string HiddenName(const std::string& extension) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet (early at boot): the clock and a count; the exclusive create catches a clash.
    static std::atomic<std::uint64_t> count{0};
    const std::uint64_t mixed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
            0x9E3779B97F4A7C15ULL +
        count++;
    std::memcpy(random, &mixed, sizeof random);
  }
  std::string name = ".orvane-";
  for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name + extension;
}

// Gives the unnamed file open as `fd` the name `name` in `folder`, never over an existing name
// (EEXIST). Through its /proc link, which needs no privilege; where /proc is not mounted, by the
// descriptor itself, which needs it.
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
  return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The file being named: open as `fd` in the held `folder`, under the hidden name `name`, or with
// no name at all (empty).
struct WorkingFile {
  int folder;
  int fd;
  std::string& name;
};

// The working name is no longer the file written: another took its place.
constexpr int kSwapped = ESTALE;

// Takes `to` for the named working file without a rename that could replace a file: an empty
// file is made there first with an exclusive create, which fails on an existing name, and the
// rename then replaces only that. For file systems that have neither the exclusive rename nor
// hard links (vfat, exFAT on older kernels, some FUSE ones).
bool RenameOverReservation(const WorkingFile& file, const std::string& to) {
  const int reservation =
      ::openat(file.folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (reservation < 0) return false;  // EEXIST: the name is taken
  struct stat reserved {};
  const bool known = ::fstat(reservation, &reserved) == 0;
  ::close(reservation);
  if (::renameat(file.folder, file.name.c_str(), file.folder, to.c_str()) == 0) return true;
  const int error = errno;
  // Removed only while it is still the empty file made here.
  struct stat now {};
  if (known && ::fstatat(file.folder, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, reserved) &&
      now.st_size == 0) {
    ::unlinkat(file.folder, to.c_str(), 0);
  }
  errno = error;
  return false;
}

// Whether a hard link failed for want of hard links on the file system.
bool NoHardLinks(int error) {
  return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EINVAL || error == EMLINK;
}

// Gives the working file the free name `to` (EEXIST when it is taken). The file itself, through
// its descriptor, is linked to the name, which fails on an existing name; a hidden name is then
// removed while it is still the file. File systems without hard links get a rename that fails on
// an existing name, and those without that either a reservation of the name: the hidden name is
// looked at before, and the name given after, and whatever stands there but the file written is
// taken away again, and the naming fails (kSwapped).
bool TakeFreeName(WorkingFile& file, const std::string& to) {
  if (LinkUnnamed(file.fd, file.folder, to)) {
    RemoveIfTheFile(file.folder, file.name, file.fd);
    file.name.clear();
    return true;
  }
  if (file.name.empty() || !NoHardLinks(errno)) return false;
  if (!IsTheFile(file.folder, file.name, file.fd)) {
    errno = kSwapped;
    return false;
  }
  bool named = ::renameat2(file.folder, file.name.c_str(), file.folder, to.c_str(), RENAME_NOREPLACE) == 0;
  if (!named && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) named = RenameOverReservation(file, to);
  if (!named) return false;
  if (!IsTheFile(file.folder, to, file.fd)) {
    ::unlinkat(file.folder, to.c_str(), 0);
    errno = kSwapped;
    return false;
  }
  file.name.clear();
  return true;
}

// Puts the working file in place of the file named `to`, which keeps its permissions; never a
// read-only file or anything but a regular file. An unnamed file gets a hidden name first. The
// two are exchanged where the file system can, so that what stands at `to` afterwards can be
// looked at, and exchanged back when it is not the file written.
bool ReplaceName(WorkingFile& file, const std::string& to) {
  struct stat existing {};
  if (::fstatat(file.folder, to.c_str(), &existing, 0) == 0) {
    if (!S_ISREG(existing.st_mode)) return false;
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::fchmod(file.fd, existing.st_mode & 07777) != 0 && !KeepsNoPermissions(errno)) return false;
  }
  for (int attempt = 0; file.name.empty(); ++attempt) {
    std::string hidden = HiddenName(KeptExtension(to));
    if (LinkUnnamed(file.fd, file.folder, hidden)) file.name = std::move(hidden);
    else if (errno != EEXIST || attempt >= 100) return false;
  }
  if (!IsTheFile(file.folder, file.name, file.fd)) {
    errno = kSwapped;
    return false;
  }
  if (::renameat2(file.folder, file.name.c_str(), file.folder, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (!IsTheFile(file.folder, to, file.fd)) {
      ::renameat2(file.folder, file.name.c_str(), file.folder, to.c_str(), RENAME_EXCHANGE);
      errno = kSwapped;
      return false;
    }
    // The file replaced, under the hidden name now.
    ::unlinkat(file.folder, file.name.c_str(), 0);
    file.name.clear();
    return true;
  }
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // Nothing to exchange with, or no exchange on this file system: a plain rename, looked at after;
  // whatever it put at the name but the file written is taken away again.
  if (::renameat(file.folder, file.name.c_str(), file.folder, to.c_str()) != 0) return false;
  file.name.clear();
  if (IsTheFile(file.folder, to, file.fd)) return true;
  ::unlinkat(file.folder, to.c_str(), 0);
  errno = kSwapped;
  return false;
}

// Makes a name that was just given or taken in `folder` survive a power cut. Only an I/O error
// fails: file systems that cannot sync a folder (some FUSE ones) keep their names as they can.
bool SyncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno != EIO;
  ::close(fd);
  return synced;
}

// Gives the working file in `folder` the name `target` by `placement`; see FilePlacement. Once it
// has its name the file is there under it: a folder that cannot be flushed then only sets
// `nameMayBeLost`, and a folder moved since it was opened gives the path the file has now (or
// nothing where that cannot be told, the file left where it is).
std::optional<fs::path> Place(WorkingFile& file, const Folder& folder, const fs::path& target,
                              const FilePlacement& placement, bool* nameMayBeLost) {
  const auto named = [&](const std::string& name) -> std::optional<fs::path> {
    const bool synced = SyncFolder(file.folder);
    if (nameMayBeLost != nullptr) *nameMayBeLost = !synced;
    if (folder.StillThere()) return folder.path() / name;
    const fs::path now = folder.WhereNow();
    if (now.empty()) return std::nullopt;
    return now / name;
  };
  if (!target.has_filename() || !SameFolder(target.parent_path(), folder.path())) return std::nullopt;
  if (placement.replace) {
    if (!ReplaceName(file, target.filename().string())) return std::nullopt;
    return named(target.filename().string());
  }
  fs::path candidate = target;
  for (int attempt = 0; !candidate.empty(); ++attempt) {
    if (!SameFolder(candidate.parent_path(), folder.path())) return std::nullopt;
    if (TakeFreeName(file, candidate.filename().string())) return named(candidate.filename().string());
    if (errno != EEXIST || !placement.nextFree) return std::nullopt;
    candidate = placement.nextFree(target, attempt);
  }
  return std::nullopt;
}

// Walks `below` from the open folder `from` without following a link, making each missing level
// when `make`; the last level reached (or -1) and what the levels turned out to be. Each level is
// reached from the one before through its descriptor: nothing can be swapped in between the look
// at a level and the step into it. O_PATH needs no permission to read it.
int WalkBelow(int from, const fs::path& below, bool make, SubFolder& kind) {
  int folder = from;
  kind = SubFolder::kOwn;
  for (const fs::path& level : below) {
    const std::string name = level.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || (make && ::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST)) {
      kind = SubFolder::kUnusable;
      break;
    }
    const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat status {};
      const bool link = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
      kind = link ? SubFolder::kLink : SubFolder::kUnusable;
      break;
    }
    if (folder != from) ::close(folder);
    folder = next;
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
      kind = SubFolder::kUnusable;
      break;
    }
    if (status.st_uid != ::geteuid()) {
      kind = SubFolder::kForeign;
      break;
    }
  }
  if (kind == SubFolder::kOwn) return folder;
  if (folder != from) ::close(folder);
  return -1;
}

int OpenRoot(const fs::path& root) {
  return ::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

mode_t NewFileMode() { return 0666 & ~UserUmask(); }

struct Folder::Held {
  int fd = -1;
  fs::path path;
  fs::path root;   // taken as it is
  fs::path below;  // walked without following a link
  struct stat identity {};
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

Folder Folder::Open(const fs::path& path) { return OpenOwn(path, {}); }

Folder Folder::OpenOwn(const fs::path& root, const fs::path& below, SubFolder* kind) {
  SubFolder found = SubFolder::kUnusable;
  Folder folder;
  const int rootFd = below.is_absolute() ? -1 : OpenRoot(root);
  if (rootFd >= 0) {
    const int fd = WalkBelow(rootFd, below, true, found);
    if (fd != rootFd) ::close(rootFd);
    auto held = std::make_shared<Held>();
    held->fd = fd;
    if (fd >= 0 && ::fstat(fd, &held->identity) == 0) {
      held->root = root;
      held->below = below;
      held->path = below.empty() ? root : root / below;
      folder.held_ = std::move(held);
    } else if (found == SubFolder::kOwn) {
      found = SubFolder::kUnusable;
    }
  }
  if (kind != nullptr) *kind = found;
  return folder;
}

int Folder::descriptor() const { return held_ ? held_->fd : -1; }

const fs::path& Folder::path() const {
  static const fs::path none;
  return held_ ? held_->path : none;
}

bool Folder::StillThere() const {
  if (!held_) return false;
  const int root = OpenRoot(held_->root);
  if (root < 0) return false;
  SubFolder kind = SubFolder::kUnusable;
  const int fd = WalkBelow(root, held_->below, false, kind);
  struct stat now {};
  const bool same = fd >= 0 && ::fstat(fd, &now) == 0 && SameFile(now, held_->identity);
  if (fd >= 0 && fd != root) ::close(fd);
  ::close(root);
  return same;
}

fs::path Folder::WhereNow() const {
  if (!held_) return {};
  char where[PATH_MAX] = {};
  const std::string self = "/proc/self/fd/" + std::to_string(held_->fd);
  const ssize_t length = ::readlink(self.c_str(), where, sizeof where - 1);
  if (length <= 0 || where[0] != '/') return {};
  const std::string_view text(where, static_cast<std::size_t>(length));
  if (text.ends_with(" (deleted)")) return {};
  return fs::path(text);
}

fs::path NextDashedName(const fs::path& wanted, int attempt) {
  if (attempt < 0 || attempt > 9997) return {};
  return wanted.parent_path() /
         (wanted.stem().string() + "-" + std::to_string(attempt + 2) + wanted.extension().string());
}

PendingFile::PendingFile(const fs::path& target, Folder folder, WorkingName working) : target_(target) {
  if (!target.has_filename()) return;
  if (folder && !SameFolder(folder.path(), target.parent_path())) {
    errno = EXDEV;
    return;
  }
  folder_ = folder ? std::move(folder) : Folder::Open(target.parent_path());
  if (!folder_) return;
  const int dir = folder_.descriptor();
  if (working == WorkingName::kNone) {
    // Created with every permission the umask leaves, as any new file.
    fd_ = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) return;
  }
  // No unnamed files here (vfat, exFAT, some network file systems), or a name is wanted.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = HiddenName(KeptExtension(target));
    fd_ = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) working_ = std::move(name);
    else if (errno != EEXIST) return;
  }
}

PendingFile::~PendingFile() {
  if (fd_ < 0) return;
  if (!committed_ && !kept_) RemoveIfTheFile(folder_.descriptor(), working_, fd_);
  ::close(fd_);
}

fs::path PendingFile::path() const {
  if (working_.empty() || fd_ < 0 || !IsTheFile(folder_.descriptor(), working_, fd_)) return {};
  return folder_.path() / working_;
}

bool PendingFile::Write(std::string_view bytes) { return fd_ >= 0 && WriteAll(fd_, bytes); }

std::optional<fs::path> PendingFile::Commit(const FilePlacement& placement) {
  if (!FlushAndClose()) return std::nullopt;
  return Name(placement);
}

bool PendingFile::FlushAndClose() {
  if (committed_ || fd_ < 0) return false;
  int error = 0;
  if (::fchmod(fd_, NewFileMode()) != 0 && !KeepsNoPermissions(errno)) error = errno;
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  // Network file systems may report a failed write only when a descriptor is closed.
  if (error == 0) {
    const int duplicate = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0 || ::close(duplicate) != 0) error = errno;
  }
  errno = error;
  return error == 0;
}

std::optional<fs::path> PendingFile::Name(const FilePlacement& placement, const fs::path& name) {
  if (committed_ || fd_ < 0) return std::nullopt;
  WorkingFile file{folder_.descriptor(), fd_, working_};
  std::optional<fs::path> placed = Place(file, folder_, name.empty() ? target_ : name, placement, &nameMayBeLost_);
  // A file that got its name has no hidden name left to remove, even where its folder's place
  // could not be told.
  committed_ = placed.has_value();
  return placed;
}

std::optional<fs::path> WriteFile(const fs::path& target, std::string_view contents, const FilePlacement& placement) {
  PendingFile pending(target, placement.folder);
  if (!pending.ok() || !pending.Write(contents)) return std::nullopt;
  return pending.Commit(placement);
}

bool WriteFileAtomically(const fs::path& target, std::string_view contents) {
  return WriteFile(target, contents, FilePlacement::Replacing()).has_value();
}

std::optional<fs::path> MoveFile(const fs::path& from, const fs::path& to, const FilePlacement& placement,
                                 bool* nameMayBeLost) {
  if (!from.has_filename() || !SameFolder(from.parent_path(), to.parent_path())) return std::nullopt;
  const Folder folder = placement.folder ? placement.folder : Folder::Open(to.parent_path());
  if (!folder || !SameFolder(folder.path(), to.parent_path())) return std::nullopt;
  std::string name = from.filename().string();
  const int fd = ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  // Its bytes reach the disk before its name does.
  std::optional<fs::path> placed;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && ::fsync(fd) == 0) {
    WorkingFile file{folder.descriptor(), fd, name};
    placed = Place(file, folder, to, placement, nameMayBeLost);
  }
  ::close(fd);
  return placed;
}

}  // namespace orvane::platform
