// The calls that decide whether a written file survives a power cut, as the program makes them:
// the test program interposes fsync, the renames, link and the removals, and logs those on paths
// in one folder. It can also make that folder act as a file system without the exclusive rename
// and without hard links (vfat, exFAT on older kernels, some FUSE ones), and fail or stall the
// syncs and writes of the files in it, as a failing or full disk does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::testing {

// For the life of the object, the calls on paths in `folder` (not below it) are logged as
// "fsync NAME", "rename FROM TO", "link FROM TO" and "remove NAME", names relative to the folder
// ("." for the folder itself) and the program's temporary files all named ".temporary". One
// object at a time.
class FileCalls {
 public:
  explicit FileCalls(const std::filesystem::path& folder, bool withoutExclusiveRenameOrLinks = false);
  ~FileCalls();
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;

  std::vector<std::string> Log() const;

  // From now on an fsync of a file in the folder, or of the folder itself, fails with the error
  // `fault` gives for its name as logged ("." the folder, ".temporary" a temporary file); 0 lets
  // it through. The call is logged either way.
  void SetSyncFault(std::function<int(const std::string& name)> fault);
  // From now on a pwrite to a file in the folder fails with the error `fault` gives for it, 0 lets
  // it through: `offset` where it would begin, `size` the file's size before it. The fault may
  // also wait before it answers, as a stalled disk does.
  void SetWriteFault(std::function<int(std::int64_t offset, std::int64_t size)> fault);
};

}  // namespace orvane::testing
