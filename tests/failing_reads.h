// A file whose reads fail with an I/O error, as on a disk with a bad sector, for root too: the
// test program interposes read() and fails it for every descriptor open on that file. Or a file
// whose reads wait until the test lets them go, as on a stalled network disk: work that reads it
// is held up where the test can see it.
#pragma once

#include <filesystem>

namespace orvane::testing {

// For the life of the object, every read() of the file at `path` (the file itself, by its device
// and inode, whoever opened it) fails with EIO. The file must exist; one object at a time.
class FailingReads {
 public:
  explicit FailingReads(const std::filesystem::path& path);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;
};

// For the life of the object, every read() of the file at `path` (by its device and inode) waits
// until Release; the file must exist. One object at a time, and not beside a FailingReads.
class HeldReads {
 public:
  explicit HeldReads(const std::filesystem::path& path);
  ~HeldReads();  // releases
  HeldReads(const HeldReads&) = delete;
  HeldReads& operator=(const HeldReads&) = delete;

  // How many reads wait now.
  int Waiting() const;
  void Release();
};

}  // namespace orvane::testing
