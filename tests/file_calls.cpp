/*
 * Interposes fsync, pwrite, openat, mkstemps, the rename, link and remove calls, and forwards each
 * to the next definition found through dlsym(RTLD_NEXT) after doing its test work. While a
 * FileCalls object is armed, successful calls that name a path directly in the watched folder are
 * appended to a log under logMutex, with working files (".orvane-" names or unnamed "#...
 * (deleted)" links) shown as ".temporary". The same mutex guards the fault and hook functions,
 * which are copied out before they run, so they may block while logging goes on. With FAT
 * emulation on, unnamed files, exclusive or exchanging renames and hard links in or below the
 * folder fail with EOPNOTSUPP, EINVAL or EPERM. The thread_local inHook flag lets the hook's own
 * calls through unlogged and unhooked.
 */
#include "file_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace {
namespace fs = std::filesystem;
using Moment = orvane::testing::FileCalls::Moment;

// Read without the lock by every interposed call; only the FileCalls constructor and destructor
// change it.
std::atomic<bool> armed{false};
bool emulateFat = false;
std::mutex logMutex;
// Absolute and lexically normal, with no trailing separator, so Within and InOrBelow can compare
// it with paths normalized the same way.
fs::path watched;
std::vector<std::string> entries;
std::function<int(const std::string&)> syncFault;
std::function<int(std::int64_t, std::int64_t)> writeFault;
std::function<void(Moment, const fs::path&, const fs::path&)> workingFileHook;
// The hook's own calls go through untouched.
thread_local bool inHook = false;

template <typename Function>
Function Real(const char* name) {
  // RTLD_NEXT skips this program's own definitions and reaches the library's; each wrapper keeps
  // the result in a function-local static, so the lookup runs once per wrapper.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The path of what is open as `fd`, or empty.
std::string PathOf(int fd) {
  char path[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminator, so the zeroed buffer and the size one short of it keep the
  // result terminated; a failed or empty link gives an empty string.
  return readlink(link.c_str(), path, sizeof path - 1) > 0 ? std::string(path) : std::string();
}

// `path` as a call relative to `folder` names it; a link to an open file ("/proc/self/fd/N", as
// an unnamed file is given its name through) names that file.
fs::path Resolved(int folder, const char* path) {
  if (path == nullptr) return {};
  const std::string text = path;
  // The offset 14 is the length of "/proc/self/fd/", so "/proc/self/fd/7" resolves to whatever
  // descriptor 7 names.
  if (text.rfind("/proc/self/fd/", 0) == 0) return PathOf(std::atoi(text.c_str() + 14));
  // Absolute and cwd-relative paths stay as given; Within and InOrBelow make them absolute against
  // the current directory later.
  if (text.empty() || text[0] == '/' || folder == AT_FDCWD) return fs::path(text);
  return fs::path(PathOf(folder)) / text;
}

// A working file of the program's: under a hidden name, or unnamed (its /proc link then reads
// "/folder/#inode (deleted)").
bool IsWorking(const std::string& name) {
  // For example ".orvane-x1" and "#4711 (deleted)" count as working files, while "#notes" does
  // not.
  return name.rfind(".orvane-", 0) == 0 || (name.rfind('#', 0) == 0 && name.ends_with(" (deleted)"));
}

// The name within the watched folder, or empty when the path lies elsewhere.
std::string Within(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code error;
  fs::path absolute = fs::absolute(path, error).lexically_normal();
  // "/t/" normalizes to "/t/" with an empty filename; taking its parent gives "/t" so it compares
  // equal to watched. The relative-path check keeps a bare root from being reduced.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  fs::path folder = absolute;
  std::string name = ".";
  // With watched "/t": "/t/a.jpg" gives folder "/t" and name "a.jpg", "/t" itself gives ".", and
  // "/t/sub/a.jpg" gives folder "/t/sub", so files below the folder are not logged.
  if (absolute != watched) {
    folder = absolute.parent_path();
    name = absolute.filename().string();
  }
  if (folder != watched) return {};
  return IsWorking(name) ? ".temporary" : name;
}

// Whether `path` is the watched folder or lies below it.
bool InOrBelow(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  // Compares whole components, so with watched "/t" the path "/t/sub" counts and "/tx" does not;
  // an absolute path shorter than watched leaves end before watched.end().
  const auto [end, ignored] = std::mismatch(watched.begin(), watched.end(), absolute.begin(), absolute.end());
  return end == watched.end();
}

void Note(const std::string& call, const fs::path& first, const fs::path* second = nullptr) {
  if (!armed || inHook) return;
  const std::string a = Within(first);
  const std::string b = second != nullptr ? Within(*second) : std::string();
  // An entry is made when either side lies in the folder; the side outside then appears as an
  // empty name.
  if (a.empty() && (second == nullptr || b.empty())) return;
  std::lock_guard lock(logMutex);
  entries.push_back(call + " " + a + (second != nullptr ? " " + b : std::string()));
}

// A copy taken under the lock: a fault may wait, and the log goes on meanwhile.
template <typename Fault>
Fault Current(const Fault& fault) {
  // The copy is returned and the lock released before the caller invokes it.
  std::lock_guard lock(logMutex);
  return fault;
}

// Runs the hook when `working` (made, or about to be named `target`) is a working file in the
// watched folder or below it.
void AtMoment(Moment moment, const fs::path& working, const fs::path& target = {}) {
  if (!armed || inHook || !IsWorking(working.filename().string())) return;
  // Unlike logging, hooks also fire for working files in folders below the watched one.
  if (!InOrBelow(working.parent_path())) return;
  const auto act = Current(workingFileHook);
  if (!act) return;
  // Set around the call so the hook's own file calls pass straight to the library.
  inHook = true;
  // An unnamed file's "#inode (deleted)" link is no path the hook could use, so it is handed an
  // empty path.
  const bool unnamed = working.filename().string().rfind('#', 0) == 0;
  act(moment, unnamed ? fs::path() : working, target);
  inHook = false;
}

// openat, its mode among `arguments` where the flags make a file.
int OpenAt(int folder, const char* path, int flags, va_list arguments) {
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask must match; a plain O_DIRECTORY open
  // does not count as unnamed.
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  // A mode is read from the variadic arguments only when the flags say the caller passed one;
  // mode_t arrives promoted to int.
  const mode_t mode = (flags & O_CREAT) != 0 || unnamed ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  if (armed && !inHook && emulateFat && unnamed && InOrBelow(Resolved(folder, path))) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  const int fd = real(folder, path, flags, mode);
  // Only made files reach the hook: unnamed ones, or O_CREAT with O_EXCL; opening an existing file
  // with O_CREAT alone does not.
  if (fd >= 0 && (unnamed || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))) {
    AtMoment(Moment::kMade, unnamed ? fs::path(PathOf(fd)) : Resolved(folder, path));
  }
  return fd;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (armed && !inHook) {
    const std::string path = PathOf(fd);
    // A non-empty name means the descriptor's file lies directly in the folder or is the folder
    // itself; the sync is logged before the fault decides, so failed syncs appear too.
    if (const std::string name = Within(path); !path.empty() && !name.empty()) {
      Note("fsync", path);
      if (const auto fault = Current(syncFault)) {
        if (const int error = fault(name); error != 0) {
          errno = error;
          return -1;
        }
      }
    }
  }
  static const auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (armed && !inHook) {
    struct stat status {};
    const auto fault = Current(writeFault);
    // The descriptor's path is looked up only when a fault is set.
    const std::string path = fault ? PathOf(fd) : std::string();
    if (!path.empty() && !Within(path).empty() && fstat(fd, &status) == 0) {
      // For example, a fault returning ENOSPC whenever offset is at least size fails an append at
      // offset 4096 to a 4096-byte file, with nothing written.
      if (const int error = fault(offset, status.st_size); error != 0) {
        errno = error;
        return -1;
      }
    }
  }
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, bytes, count, offset);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  // The va_list is handed on so OpenAt can read the mode only when the flags carry one.
  const int fd = OpenAt(folder, path, flags, arguments);
  va_end(arguments);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = OpenAt(folder, path, flags, arguments);
  va_end(arguments);
  return fd;
}

// A working file made by name from a template ("...XXXXXX.ext").
int mkstemps(char* pattern, int suffixLength) {
  static const auto real = Real<int (*)(char*, int)>("mkstemps");
  const int fd = real(pattern, suffixLength);
  // mkstemps has replaced the template's X characters, so the pattern now names the made file.
  if (fd >= 0) AtMoment(Moment::kMade, pattern);
  return fd;
}

int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath, unsigned int flags) {
  const fs::path from = Resolved(oldFolder, oldPath);
  const fs::path to = Resolved(newFolder, newPath);
  // Only RENAME_NOREPLACE and RENAME_EXCHANGE are refused; renameat2 with flags 0 goes through.
  if (armed && !inHook && emulateFat && (flags & (RENAME_NOREPLACE | RENAME_EXCHANGE)) != 0 &&
      InOrBelow(to.parent_path())) {
    errno = EINVAL;
    return -1;
  }
  // The hook runs before the real rename, so it can put something at the target first.
  AtMoment(Moment::kNaming, from, to);
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const int result = real(oldFolder, oldPath, newFolder, newPath, flags);
  // Logged only after the rename succeeded.
  if (result == 0) Note((flags & RENAME_EXCHANGE) != 0 ? "exchange" : "rename", from, &to);
  return result;
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath) {
  const fs::path from = Resolved(oldFolder, oldPath);
  const fs::path to = Resolved(newFolder, newPath);
  AtMoment(Moment::kNaming, from, to);
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  const int result = real(oldFolder, oldPath, newFolder, newPath);
  if (result == 0) Note("rename", from, &to);
  return result;
}

int rename(const char* oldPath, const char* newPath) {
  AtMoment(Moment::kNaming, oldPath, newPath);
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  const int result = real(oldPath, newPath);
  if (result == 0) {
    const fs::path to = newPath;
    Note("rename", oldPath, &to);
  }
  return result;
}

int linkat(int oldFolder, const char* oldPath, int newFolder, const char* newPath, int flags) {
  // AT_EMPTY_PATH with an empty path links the file open as oldFolder itself, such as an O_TMPFILE
  // descriptor, so its /proc path stands for the source.
  const fs::path from = (flags & AT_EMPTY_PATH) != 0 && oldPath != nullptr && oldPath[0] == '\0'
                            ? fs::path(PathOf(oldFolder))
                            : Resolved(oldFolder, oldPath);
  const fs::path to = Resolved(newFolder, newPath);
  // The refusal comes before the hook, so under emulation no naming moment is reported for a link.
  if (armed && !inHook && emulateFat && InOrBelow(to.parent_path())) {
    errno = EPERM;
    return -1;
  }
  AtMoment(Moment::kNaming, from, to);
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  const int result = real(oldFolder, oldPath, newFolder, newPath, flags);
  if (result == 0) Note("link", from, &to);
  return result;
}

int link(const char* oldPath, const char* newPath) {
  if (armed && !inHook && emulateFat && InOrBelow(fs::path(newPath).parent_path())) {
    errno = EPERM;
    return -1;
  }
  AtMoment(Moment::kNaming, oldPath, newPath);
  static const auto real = Real<int (*)(const char*, const char*)>("link");
  const int result = real(oldPath, newPath);
  if (result == 0) {
    const fs::path to = newPath;
    Note("link", oldPath, &to);
  }
  return result;
}

int unlinkat(int folder, const char* path, int flags) {
  // Resolved before the call, while the folder descriptor still names the folder the entry was in.
  const fs::path removed = Resolved(folder, path);
  static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  const int result = real(folder, path, flags);
  if (result == 0) Note("remove", removed);
  return result;
}

int unlink(const char* path) {
  static const auto real = Real<int (*)(const char*)>("unlink");
  const int result = real(path);
  if (result == 0) Note("remove", path);
  return result;
}

int remove(const char* path) {
  static const auto real = Real<int (*)(const char*)>("remove");
  const int result = real(path);
  if (result == 0) Note("remove", path);
  return result;
}

}  // extern "C"

namespace orvane::testing {

FileCalls::FileCalls(const fs::path& folder, bool withoutExclusiveRenameOrLinks) {
  // A second FileCalls while one is armed aborts the test program.
  if (armed) std::abort();
  std::lock_guard lock(logMutex);
  watched = fs::absolute(folder).lexically_normal();
  // Normalized as Within and InOrBelow normalize the paths they are given.
  if (watched.has_filename() == false) watched = watched.parent_path();
  entries.clear();
  emulateFat = withoutExclusiveRenameOrLinks;
  armed = true;
}

FileCalls::~FileCalls() {
  // Cleared first, so interposed calls stop consulting the functions before they are reset under
  // the lock.
  armed = false;
  std::lock_guard lock(logMutex);
  entries.clear();
  syncFault = {};
  writeFault = {};
  workingFileHook = {};
}

void FileCalls::SetSyncFault(std::function<int(const std::string& name)> fault) {
  std::lock_guard lock(logMutex);
  syncFault = std::move(fault);
}

void FileCalls::SetWriteFault(std::function<int(std::int64_t offset, std::int64_t size)> fault) {
  std::lock_guard lock(logMutex);
  writeFault = std::move(fault);
}

void FileCalls::SetWorkingFileHook(std::function<void(Moment, const fs::path&, const fs::path&)> act) {
  std::lock_guard lock(logMutex);
  workingFileHook = std::move(act);
}

std::vector<std::string> FileCalls::Log() const {
  std::lock_guard lock(logMutex);
  // Returned as a copy, so the test can read it while calls keep appending.
  return entries;
}

}  // namespace orvane::testing
