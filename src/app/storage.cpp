/*
 * Implements the storage side of CSysParam: choosing and making the storage folder and its folder
 * of the day, checking folders below it with platform::Folder::OpenOwn, and building picture names
 * by naming mode. ResolveStorageFolders sets currentStorageFolder, which BuildFileName and
 * BuildTempFileName then read. Each build first re-makes and checks that folder through
 * AcceptFolder. Names the user supplies pass AcceptName, and every refusal reaches
 * NamingHooks::nameRefused or, without it, the diagnostics output. FreeBaseName lists the target
 * folder once and appends "-2", "-3", ... until IsTaken finds no clash, so numbered and dated
 * names never overwrite existing files.
 */
#include "app/sys_param.h"

#include <cstdio>
#include <set>
#include <system_error>

#include "platform/diagnostics.h"
#include "platform/special_folders.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

// snprintf truncates to the 64-byte buffer. Arguments the format does not use are ignored, so a
// one-field format can pass zeros.
std::string Format(const char* format, int a, int b, int c) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

std::string DateText(const std::tm& time) {
  // Eight digits, year then month then day; tm_year counts from 1900 and tm_mon from 0.
  return Format("%04d%02d%02d", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday);
}

std::string DateTimeText(const std::tm& time) {
  // Fourteen digits with no separator: the date, then hour, minute and second.
  return DateText(time) + Format("%02d%02d%02d", time.tm_hour, time.tm_min, time.tm_sec);
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Success means a folder is there afterwards, so an existing folder counts and a file at that path
// fails; creation errors are swallowed.
bool MakeFolder(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return IsFolder(path);
}

// A base name is taken when a file of that name with any extension, or one of its "_NN"
// siblings, is already there.
bool IsTaken(const std::set<std::string>& names, const std::string& base) {
  // The set is sorted, so every name starting with `base` follows lower_bound contiguously. For
  // base "IMG00001", "IMG00001.JPG" and "IMG00001_03.JPG" are taken, but "IMG000012.JPG" and
  // "IMG00001-2.JPG" are not.
  for (auto it = names.lower_bound(base); it != names.end() && it->compare(0, base.size(), base) == 0; ++it) {
    if (it->size() == base.size() || (*it)[base.size()] == '.' || (*it)[base.size()] == '_') return true;
  }
  return false;
}

std::tm Now(const NamingHooks& hooks) {
  // An empty localTime hook falls back to the system clock.
  return hooks.localTime ? hooks.localTime() : NamingHooks::System().localTime();
}

// What the user is told about a refused name, by language (0 Simplified Chinese, 1 Traditional
// Chinese, 2 English), refusal and kind of name; %s stands for the name.
constexpr const char* kRefusalTexts[3][2][2] = {
    {{"文件名“%s”中含有不能用于文件名的字符", "文件名前缀“%s”中含有不能用于文件名的字符"},
     {"文件名“%s”太长", "文件名前缀“%s”太长，不能用于文件名"}},
    {{"檔案名「%s」中含有不能用於檔案名的字元", "檔案名首碼「%s」中含有不能用於檔案名的字元"},
     {"檔案名「%s」太長", "檔案名首碼「%s」太長，不能用於檔案名"}},
    {{"The file name \"%s\" contains characters that cannot be used in a file name",
      "The file name prefix \"%s\" contains characters that cannot be used in a file name"},
     {"The file name \"%s\" is too long", "The file name prefix \"%s\" is too long for a file name"}},
};

// What the user is told about a refused folder, by language and kind (a link, another user's);
// %s stands for the folder.
constexpr const char* kFolderRefusalTexts[3][2] = {
    {"文件夹“%s”是指向别处的链接，可能是其他用户放置的，不会在其中保存文件",
     "文件夹“%s”属于其他用户，不会在其中保存文件"},
    {"資料夾「%s」是指向別處的連結，可能是其他使用者放置的，不會在其中儲存檔案",
     "資料夾「%s」屬於其他使用者，不會在其中儲存檔案"},
    {"The folder \"%s\" is a link to another place, which another user may have put there: nothing is saved in it",
     "The folder \"%s\" belongs to another user: nothing is saved in it"},
};

std::string WithName(const char* text, const std::string& name) {
  std::string filled = text;
  // Replaces only the first "%s"; every text in both tables holds exactly one.
  filled.replace(filled.find("%s"), 2, name);
  return filled;
}

void Tell(const NameRefusal& refusal, const NamingHooks& hooks) {
  if (hooks.nameRefused) hooks.nameRefused(refusal);
  else platform::DebugOutput(refusal.message);
}

// Whether `baseName` can name a file; when not, the hooks hear why.
bool AcceptName(const std::string& name, const std::string& baseName, bool prefix, int language,
                const NamingHooks& hooks) {
  NameRefusal refusal;
  // Characters are checked before length, so a name that is both unsafe and too long reports
  // kUnsafeCharacters. `name` is checked for characters, `baseName` (for numbered mode, prefix
  // plus index) for length.
  if (!IsValidNamePart(name)) refusal.reason = NameRefusal::Reason::kUnsafeCharacters;
  else if (!FitsAsBaseName(baseName)) refusal.reason = NameRefusal::Reason::kTooLong;
  else return true;
  refusal.prefix = prefix;
  refusal.name = name;
  const bool tooLong = refusal.reason == NameRefusal::Reason::kTooLong;
  // Indexed by language column, then too-long (1) or unsafe (0), then prefix (1) or free name (0).
  refusal.message = WithName(kRefusalTexts[TextColumn(language)][tooLong][prefix], name);
  Tell(refusal, hooks);
  return false;
}

// Whether the current storage folder, made to exist, may take the files; when not, the hooks
// hear why.
bool AcceptFolder(const CSysParam& settings, const NamingHooks& hooks) {
  // Making the folder is a side effect of the check. Only kLink and kForeign are refused here; any
  // other kind, kUnusable included, passes.
  const SubFolder kind = settings.MakeCurrentFolder();
  if (kind != SubFolder::kLink && kind != SubFolder::kForeign) return true;
  NameRefusal refusal;
  refusal.reason = kind == SubFolder::kLink ? NameRefusal::Reason::kLinkedFolder : NameRefusal::Reason::kForeignFolder;
  refusal.name = settings.currentStorageFolder.string();
  refusal.message = SubFolderRefusalText(kind, settings.currentStorageFolder, settings.language);
  Tell(refusal, hooks);
  return false;
}

// `root` made to exist as the user chose it, and `below` inside it by platform::Folder::OpenOwn.
platform::Folder OpenBelow(const fs::path& root, const fs::path& below, SubFolder* kind) {
  // An empty root stands for the working directory.
  if (!MakeFolder(root.empty() ? fs::path(".") : root)) {
    if (kind != nullptr) *kind = SubFolder::kUnusable;
    return {};
  }
  return platform::Folder::OpenOwn(root, below, kind);
}

// The part of `current` below `storage`; empty when it is the storage folder itself or lies
// elsewhere.
fs::path BelowStorage(const fs::path& storage, const fs::path& current) {
  if (storage.empty() || current.empty()) return {};
  const fs::path below = current.lexically_relative(storage);
  // Purely lexical, with no links resolved. Storage "/pics" with current "/pics/A/B" gives "A/B";
  // "/pics" itself gives "." and "/other" gives "../other", both returned as empty.
  if (below.empty() || below == "." || *below.begin() == "..") return {};
  return below;
}

}  // namespace

// Two captures in one second, or after the running number was reset, must not overwrite the
// pictures already there: such a name gets "-2", "-3", ... appended.
fs::path FreeBaseName(const fs::path& base) {
  std::set<std::string> names;
  std::error_code error;
  // A read error ends the listing with the names gathered so far; a missing folder gives an empty
  // set, so `base` comes back unchanged.
  for (fs::directory_iterator it(base.parent_path(), error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  const std::string stem = base.filename().string();
  if (!IsTaken(names, stem)) return base;
  // Each candidate goes through IsTaken too, so "stem-2.JPG" or "stem-2_00.JPG" moves on to "-3".
  // The loop ends because the folder holds finitely many names.
  for (int suffix = 2;; ++suffix) {
    std::string candidate = stem + "-" + std::to_string(suffix);
    if (!IsTaken(names, candidate)) return base.parent_path() / candidate;
  }
}

SubFolder MakeOwnSubFolder(const fs::path& root, const fs::path& below) {
  SubFolder kind = SubFolder::kUnusable;
  // The opened folder is dropped at once; only the kind it reports is kept.
  platform::Folder::OpenOwn(root, below, &kind);
  return kind;
}

std::string SubFolderRefusalText(SubFolder kind, const fs::path& folder, int language) {
  if (kind != SubFolder::kLink && kind != SubFolder::kForeign) return {};
  // The second index is 1 for kForeign and 0 for kLink.
  return WithName(kFolderRefusalTexts[TextColumn(language)][kind == SubFolder::kForeign], folder.string());
}

NamingHooks NamingHooks::System() {
  NamingHooks hooks;
  hooks.localTime = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  return hooks;
}

bool FitsAsBaseName(std::string_view baseName) {
  // With 255 and 13, a base name may be at most 242 bytes.
  return baseName.size() + kBaseNameReserve <= kMaxFileNameBytes;
}

bool FolderExists(const fs::path& path) {
  std::string text = path.string();
  // Strips one trailing "/" but keeps a lone "/". Anything at the path counts, not only folders.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return false;
  std::error_code error;
  return fs::exists(text, error);
}

bool CreateFolderPath(const fs::path& path) {
  if (FolderExists(path)) return true;
  std::error_code error;
  fs::create_directories(path, error);
  return FolderExists(path);
}

bool IsValidNamePart(std::string_view name) {
  // Any "..", even inside as in "a..b", is refused.
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 names are accepted.
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

fs::path GetCommonDataFolder() {
  const fs::path folder = platform::CommonAppDataFolder() / "Morvath Software";
  if (!MakeFolder(folder)) return {};
  std::error_code error;
  // Changes the whole process's working directory; if that fails, the result is empty even though
  // the folder exists.
  fs::current_path(folder, error);
  if (error) return {};
  return folder;
}

fs::path CSysParam::GetDefaultStorageFolder() {
  // Tried in order: Pictures/Calvest, the common folder's Calvest, the common folder, Calvest
  // beside the program, then home.
  if (fs::path pictures = platform::PicturesFolder() / "Calvest"; MakeFolder(pictures)) return pictures;
  const fs::path common = platform::CommonAppDataFolder();
  if (MakeFolder(common / "Calvest")) return common / "Calvest";
  if (MakeFolder(common)) return common;
  if (fs::path beside = platform::ProgramFolder() / "Calvest"; MakeFolder(beside)) return beside;
  // Never the root of the file system.
  return platform::HomeFolder();
}

bool CSysParam::CreateFolderChain(const fs::path& filePath) {
  const fs::path folder = filePath.parent_path();
  // A bare file name has no folder to make.
  if (folder.empty()) return true;
  return MakeFolder(folder);
}

fs::path CSysParam::CurrentStorageFolder(const std::tm& today) const {
  return dateFolder ? storageFolder / DateText(today) : storageFolder;
}

bool CSysParam::ResolveStorageFolders(const std::tm& today) {
  // An empty storageFolder is replaced by the default and stored in the record.
  if (storageFolder.empty()) storageFolder = GetDefaultStorageFolder();
  currentStorageFolder = CurrentStorageFolder(today);
  bool storageReady = FolderExists(storageFolder) || CreateFolderPath(storageFolder);
  // Succeeds only if the storage folder exists and the current folder checks as kOwn.
  return storageReady && MakeCurrentFolder() == SubFolder::kOwn;
}

SubFolder CSysParam::MakeCurrentFolder(std::string_view name) const {
  SubFolder kind = SubFolder::kUnusable;
  OpenCurrentFolder(name, &kind);
  return kind;
}

platform::Folder CSysParam::OpenCurrentFolder(std::string_view name, SubFolder* kind) const {
  fs::path below = BelowStorage(storageFolder, currentStorageFolder);
  // Below the storage folder, the root is the storage folder and every level below it is checked;
  // elsewhere the current folder is the root with nothing below, taken as it is.
  const fs::path& root = below.empty() ? currentStorageFolder : storageFolder;
  if (!name.empty()) below /= name;
  return OpenBelow(root, below, kind);
}

platform::Folder CSysParam::OpenFolderOf(const fs::path& file, SubFolder* kind) const {
  const fs::path folder = file.parent_path();
  const fs::path below = BelowStorage(storageFolder, folder);
  // Uses the same split as OpenCurrentFolder, applied to the file's folder.
  return OpenBelow(below.empty() ? folder : storageFolder, below, kind);
}

fs::path CSysParam::BuildFileName(std::string_view extension, const NamingHooks& hooks) const {
  const std::tm now = Now(hooks);
  // An out-of-range mode returns empty before the folder is made or checked.
  if (namingMode < 0 || namingMode > 2 || !AcceptFolder(*this, hooks)) return {};
  fs::path name;
  switch (namingMode) {
    case 0: {
      // The index is padded to five digits: prefix "IMG" with index 42 gives "IMG00042", and
      // 123456 widens to "IMG123456".
      const std::string numbered = prefix + Format("%05d", runningIndex, 0, 0);
      if (!AcceptName(prefix, numbered, true, language, hooks)) return {};
      name = FreeBaseName(currentStorageFolder / numbered);
      break;
    }
    case 1:
      // The dated name is all digits, so it skips AcceptName; only the length reserve is implied.
      name = FreeBaseName(currentStorageFolder / DateTimeText(now));
      break;
    case 2: {
      // Without a prompt hook the free-name mode cannot produce a name.
      if (!hooks.askFreeName) return {};
      // With no extension given, the prompt is offered the settings' image extension.
      const std::string ext = extension.empty() ? GetImageExtension() : std::string(extension);
      std::optional<std::string> entered = hooks.askFreeName(language, currentStorageFolder, ext);
      if (!entered) return {};
      if (!AcceptName(*entered, *entered, false, language, hooks)) return {};
      // The prompt has asked before an existing file is overwritten.
      name = currentStorageFolder / *entered;
      break;
    }
    default:
      return {};
  }
  return name;
}

fs::path CSysParam::BuildTempFileName(const NamingHooks& hooks) const {
  const std::tm now = Now(hooks);
  if (!AcceptFolder(*this, hooks)) return {};
  // "Tmp" plus the fourteen date-and-time digits, suffixed when taken.
  return FreeBaseName(currentStorageFolder / ("Tmp" + DateTimeText(now)));
}

std::string CSysParam::GetImageExtension() const {
  switch (imageFormat) {
    // Format 0 saves black and white (colorMode 2) as TIF and every other colour mode as JPG.
    case 0: return colorMode == 2 ? "TIF" : "JPG";
    case 1: return "BMP";
    case 2: return "JPG";
    case 3: return "PNG";
    case 4: return "TIF";
    case 5: return "GIF";
    case 6: return "TGA";
    case 7: return "RAS";
    default: return {};
  }
}

std::string CSysParam::GetWatermarkText(const NamingHooks& hooks) const {
  std::string date;
  if (dateWatermark) {
    const std::tm now = Now(hooks);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d-%02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    date = buffer;
  }
  // With both kinds enabled, the date comes first, then a space, then the custom text.
  if (dateWatermark && customWatermark) return date + " " + watermarkText;
  if (dateWatermark) return date;
  if (customWatermark) return watermarkText;
  return {};
}

}  // namespace orvane
