// The calls that decide whether a written file survives a power cut, as the program makes them:
// the test program interposes fsync, the renames, the links and the removals, and logs those on
// paths in one folder. It can also make that folder act as a file system without unnamed files,
// the exclusive rename and hard links (vfat, exFAT on older kernels, some FUSE ones), fail or
// stall the syncs and writes of the files in it, as a failing or full disk does, and let a test
// act, as another user sharing the folder would, at the moments a working file is made and named.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::testing {

// For the life of the object, the calls on paths in `folder` (not below it) are logged as
// "fsync NAME", "rename FROM TO", "exchange A B", "link FROM TO" and "remove NAME", names relative
// to the folder ("." for the folder itself) and the program's working files (hidden or unnamed)
// all named ".temporary". One object at a time.
class FileCalls {
 public:
  // `withoutExclusiveRenameOrLinks`: the folder and the folders below it act as vfat does.
  explicit FileCalls(const std::filesystem::path& folder, bool withoutExclusiveRenameOrLinks = false);
  ~FileCalls();
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;

  std::vector<std::string> Log() const;

  // From now on an fsync of a file in the folder, or of the folder itself, fails with the error
  // `fault` gives for its name as logged ("." the folder, ".temporary" a working file); 0 lets
  // it through. The call is logged either way.
  void SetSyncFault(std::function<int(const std::string& name)> fault);
  // From now on a pwrite to a file in the folder fails with the error `fault` gives for it, 0 lets
  // it through: `offset` where it would begin, `size` the file's size before it. The fault may
  // also wait before it answers, as a stalled disk does.
  void SetWriteFault(std::function<int(std::int64_t offset, std::int64_t size)> fault);

  // The moments another user sharing the folder may act at: a working file was just made, or one
  // is about to be given its name.
  enum class Moment { kMade, kNaming };
  // From now on `act` runs at those moments for working files in the folder or below it, its own
  // file calls not interposed: `working` is the working file's hidden path (empty for a file with
  // no name) and `target`, at kNaming, the name it is to get.
  void SetWorkingFileHook(
      std::function<void(Moment moment, const std::filesystem::path& working, const std::filesystem::path& target)> act);
};

}  // namespace orvane::testing
