/*
 * Replaces read() for the test program: while armed with one file's device and inode, a read on
 * any descriptor of that file fails with EIO or, in hold mode, blocks until released. Every other
 * read, and every released one, goes to the next read() found through dlsym(RTLD_NEXT).
 * FailingReads and HeldReads share the armed state that Arm sets, and Arm aborts on a second
 * arming or on a path stat cannot see. HeldReads sets held before arming and counts blocked
 * readers under heldMutex for Waiting; Release clears held and wakes them all.
 */
#include "failing_reads.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

using Read = ssize_t (*)(int, void*, size_t);

std::atomic<bool> armed{false};
std::atomic<bool> holdMode{false};  // the reads of the file wait rather than fail
std::atomic<dev_t> failingDevice{0};
std::atomic<ino_t> failingInode{0};
std::mutex heldMutex;
std::condition_variable released;
bool held = false;  // under heldMutex: the reads wait
int waiting = 0;     // under heldMutex

bool OnTheFile(int fd) {
  struct stat status {};
  // Matching by device and inode catches every name and descriptor of the file; a failed fstat
  // never matches.
  return ::fstat(fd, &status) == 0 && status.st_dev == failingDevice.load() && status.st_ino == failingInode.load();
}

void Arm(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || armed.load()) std::abort();
  failingDevice = status.st_dev;
  failingInode = status.st_ino;
  armed = true;
}

Read RealRead() {
  static std::atomic<Read> real{nullptr};
  Read found = real.load();
  if (found == nullptr) {
    found = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    real = found;
  }
  return found;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  if (armed.load() && OnTheFile(fd)) {
    if (!holdMode.load()) {
      errno = EIO;
      return -1;
    }
    std::unique_lock lock(heldMutex);
    ++waiting;
    // The predicate lets a read that arrives after Release pass at once and absorbs spurious
    // wakeups.
    released.wait(lock, [] { return !held; });
    --waiting;
  }
  return RealRead()(fd, buffer, count);
}

namespace orvane::testing {

FailingReads::FailingReads(const std::filesystem::path& path) { Arm(path); }

FailingReads::~FailingReads() { armed = false; }

HeldReads::HeldReads(const std::filesystem::path& path) {
  {
    const std::lock_guard lock(heldMutex);
    held = true;
  }
  holdMode = true;
  Arm(path);
}

HeldReads::~HeldReads() {
  Release();
  armed = false;
  holdMode = false;
}

int HeldReads::Waiting() const {
  const std::lock_guard lock(heldMutex);
  return waiting;
}

void HeldReads::Release() {
  {
    const std::lock_guard lock(heldMutex);
    held = false;
  }
  released.notify_all();
}

}  // namespace orvane::testing
