#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/Files.h"
#include "platform/FilesTesting.h"
#include "platform/SystemFiles.h"

// The commit of an output, the same on every system in its steps: checks before the work, a
// temporary file beside the output, its data on the disk, then the name, the folder's sync, and
// only then the earlier file's hidden name goes. The system's own calls are in SystemFiles.h.
namespace tavrelin::platform {
namespace {

std::atomic<bool> namedForTests{false};
std::atomic<bool> procHiddenForTests{false};

Error Fail(ErrorKind kind) noexcept {
  const Error e = ErrorOf(kind);
  SetError(e);
  return e;
}

// The mark that no user's own file carries: ".NAME" + kMark + 8 hex digits that check the whole
// NAME + "-" + 16 random hex digits.
constexpr std::string_view kMark = ".tavrelin-";
constexpr std::size_t kCheckDigits = 8;
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kTail = kMark.size() + kCheckDigits + 1 + kRandomDigits;
constexpr std::string_view kDigits = "0123456789abcdef";

std::string Hex(uint64_t v, std::size_t digits) {
  std::string s(digits, '0');
  for (std::size_t i = 0; i < digits; ++i) s[digits - 1 - i] = kDigits[(v >> (4 * i)) & 0xF];
  return s;
}

bool IsHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return kDigits.find(c) != std::string_view::npos; });
}

// FNV-1a over the name's bytes: a cut name still tells its output from others with the same
// start.
uint32_t NameCheck(std::string_view name) {
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The hidden name of an output without its random digits: "." + the name, cut so that the whole
// fits the folder's longest name, then the mark and the check.
std::string MarkedStem(const std::string& name, std::size_t nameMax) {
  const std::size_t room = nameMax > 1 + kTail ? nameMax - 1 - kTail : 0;
  std::string stem(1, '.');
  stem.append(name, 0, sys::CutToUnits(name, room));
  stem.append(kMark).append(Hex(NameCheck(name), kCheckDigits));
  return stem;
}

// The stem of a marked name, or nothing for any other name.
std::string_view StemOfMarked(std::string_view n) {
  if (n.size() <= 1 + kTail || n[0] != '.') return {};
  const std::string_view tail = n.substr(n.size() - kTail);
  if (!tail.starts_with(kMark) || tail[kMark.size() + kCheckDigits] != '-' ||
      !IsHex(tail.substr(kMark.size(), kCheckDigits)) ||
      !IsHex(tail.substr(tail.size() - kRandomDigits)))
    return {};
  return n.substr(0, n.size() - 1 - kRandomDigits);
}

std::string RandomDigits() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return Hex(rng(), kRandomDigits);
}

}  // namespace

Leftovers::Leftovers(const std::string& folder) : prefix_(folder), nameMax_(sys::NameMax(folder)) {
  sys::ListNames(folder, [&](std::string_view n) {
    if (!StemOfMarked(n).empty()) found_.emplace_back(n);
  });
  std::sort(found_.begin(), found_.end());
}

void Leftovers::RemoveFor(const std::string& name, std::span<const FileId> inputs) {
  const std::string stem = MarkedStem(name, nameMax_);
  auto it = std::lower_bound(found_.begin(), found_.end(), stem);
  while (it != found_.end() && it->starts_with(stem)) {
    if (StemOfMarked(*it) == stem) {
      sys::RemoveLeftover(sys::InFolder(prefix_, *it), inputs);
      it = found_.erase(it);  // looked at once: listed twice, an output finds nothing more
    } else {
      ++it;
    }
  }
}

bool HasEntry(const std::string& folder, std::string_view name) {
  bool found = false;
  sys::ListNames(folder, [&](std::string_view n) { found = found || n == name; });
  return found;
}

TempFile::~TempFile() { Discard(); }

Error TempFile::Create(const std::string& path, const FileInfo* existing) {
  if (const Error e = Check(path, existing)) return e;
  return Open();
}

Error TempFile::Check(const std::string& path, const FileInfo* existing) {
  Discard();
  placed_ = false;
  existing_ = {};
  if (path.empty()) return Fail(ErrorKind::NotFound);
  if (sys::EndsInSeparator(path)) return Fail(ErrorKind::IsDirectory);
  path_ = path;
  folder_ = FolderOf(path);

  // What would only fail at the commit fails now, before any work.
  const TakingFolders::Folder* seen = folders_ != nullptr ? folders_->Find(folder_) : nullptr;
  if (seen != nullptr) {
    nameMax_ = seen->nameMax;
    syncsUnnamed_ = seen->syncsUnnamed;
  } else {
    FileInfo folder;
    if (const Error e = Inspect(folder_, Follow::Links, folder)) return e;
    if (folder.kind != FileKind::Directory) return Fail(ErrorKind::NotDirectory);
    if (const Error e = sys::MayCreateIn(folder_)) return e;
    nameMax_ = sys::NameMax(folder_);
    syncsUnnamed_ = sys::SyncsUnnamed(folder_);
    if (folders_ != nullptr) folders_->Add(folder_, {nameMax_, syncsUnnamed_});
  }
  if (sys::NameUnits(NameOf(path)) > nameMax_) return Fail(ErrorKind::NameTooLong);
  if (existing != nullptr)
    existing_ = *existing;
  else
    (void)Inspect(path, Follow::NotLinks, existing_);
  if (existing_.kind == FileKind::Directory) return Fail(ErrorKind::IsDirectory);
  if (existing_.kind == FileKind::Other) return Fail(ErrorKind::SpecialFile);
  return {};
}

Error TempFile::Open() {
  if (end_.value != -1 || path_.empty()) return Fail(ErrorKind::Invalid);
  anonymous_ = false;
  if (!namedForTests) {
    const Error e = sys::OpenUnnamed(folder_, procHiddenForTests, end_);
    if (!e) {
      anonymous_ = true;
      return {};
    }
    if (e.kind != ErrorKind::NotSupported) return e;
  }
  // Leftovers of killed runs are the run's to remove, once per folder (Leftovers).
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const Error e = sys::CreateHidden(name, end_);
    if (!e) {
      tempName_ = std::move(name);
      return {};
    }
    if (e.kind != ErrorKind::Exists) return e;
  }
  return Fail(ErrorKind::Exists);
}

std::string TempFile::FolderPrefix() const {
  return path_.substr(0, path_.size() - NameOf(path_).size());
}

std::string TempFile::HiddenName() const {
  return FolderPrefix() + MarkedStem(NameOf(path_), nameMax_) + "-" + RandomDigits();
}

Error TempFile::SetMode(uint32_t mode) {
  if (end_.value == -1) return Fail(ErrorKind::Invalid);
  mode_ = mode & 0777;
  // The list is copied first: the permission bits given after it narrow it to mode_.
  if (existing_.kind == FileKind::Regular)
    mode_ = sys::KeepAccessOf(path_, end_, mode_ & existing_.mode);
  return sys::ApplyMode(end_, mode_);
}

Error TempFile::Sync() {
  if (end_.value == -1) return Fail(ErrorKind::Invalid);
  // Where the sync would make nothing last for a file without a name, the name comes first: the
  // sync then logs the file with its data, and the rename that follows moves that name.
  if (!syncsUnnamed_)
    if (const Error e = GiveName()) return e;
  return io_.SyncData(end_);
}

Error TempFile::Finish(uint32_t mode) {
  if (const Error e = SetMode(mode)) return e;
  return Sync();
}

Error TempFile::GiveName() {
  if (!anonymous_ || !tempName_.empty()) return {};
  if (end_.value == -1) return Fail(ErrorKind::Invalid);
  // Locked as a named one is, so that another run never takes it for what a killed run left.
  sys::Lock(end_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const Error e = io_.LinkOpen(end_, name);
    if (!e) {
      tempName_ = std::move(name);
      return {};
    }
    if (e.kind != ErrorKind::Exists) return e;
  }
  return Fail(ErrorKind::Exists);
}

Error TempFile::Close() noexcept {
  if (end_.value == -1) return {};
  return sys::Close(std::exchange(end_, WriteEnd{}));
}

// The file at the path keeps a second name where a rename may free its blocks; what it is, or
// nothing (Missing) where nothing stands there.
FileInfo TempFile::KeepEarlier() {
  FileInfo info;
  if (Inspect(path_, Follow::NotLinks, info)) return info;
  // A link's target is not freed when the link is replaced; only a file itself needs keeping,
  // and only where a rename may free its blocks before the new entry is on the disk.
  if (info.kind != FileKind::Regular || !sys::KeepsEarlier()) return info;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const Error e = io_.Link(path_, name);
    if (!e) {
      earlier_ = std::move(name);
      return info;
    }
    // Without hard links (or with a full folder) the rename goes on as it would without this.
    if (e.kind != ErrorKind::Exists) return info;
  }
  return info;
}

// The new file takes the path's place and the earlier one its hidden name, in one step.
Error TempFile::SwapIn() {
  if (const Error e = io_.Exchange(tempName_, path_)) return e;
  FileInfo earlier;
  const Error e = Inspect(tempName_, Follow::NotLinks, earlier);
  if (!e && (earlier.kind == FileKind::Regular || earlier.kind == FileKind::Link)) {
    earlier_ = std::move(tempName_);
    tempName_.clear();
    replacedOne_ = true;
    return {};
  }
  // A folder or a special file came to the path since Create looked: it goes back untouched.
  (void)io_.Exchange(tempName_, path_);
  if (e) return e;
  return Fail(earlier.kind == FileKind::Directory ? ErrorKind::IsDirectory
                                                  : ErrorKind::SpecialFile);
}

// Where nothing stood: the name is taken only while it is still free. Exists when a file came
// there meanwhile.
Error TempFile::TakeFreeName(HeldFile* held) {
  if (held != nullptr) held->Release();
  const Error e = io_.Rename(tempName_, path_, false);
  nothingEarlier_ = !e;
  return e;
}

// Over whatever stands at the path, which keeps a hidden name until Settle. Only a file the commit
// saw at the path is replaced: one that another program puts there where nothing stood, or in
// place of the one seen, is looked at again as the file there (swapped out and kept as that one
// would be), never replaced unseen.
Error TempFile::Replace(HeldFile* held) {
  constexpr int kTries = 8;  // another program that keeps changing the name wins in the end
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const Error swapped = SwapIn();
    if (!swapped) return {};
    if (swapped.kind != ErrorKind::NotFound && swapped.kind != ErrorKind::NotSupported)
      return swapped;
    FileInfo seen;
    if (swapped.kind == ErrorKind::NotSupported) seen = KeepEarlier();
    if (seen.kind == FileKind::Missing) {
      const Error e = TakeFreeName(held);
      if (e.kind != ErrorKind::Exists) return e;
      continue;
    }
    // No swap on this file system: the file replaced is the one just seen, as far as a look right
    // before the rename can tell.
    FileInfo now;
    if (Inspect(path_, Follow::NotLinks, now) || !(now.id == seen.id)) {
      if (!earlier_.empty()) (void)io_.Remove(ReleaseEarlier());
      continue;
    }
    replacedOne_ = true;
    // Nothing between the release and the rename: no other program can put its file at the path
    // until the handle is closed, and that file would be replaced unkept.
    if (held != nullptr) held->Release();
    return io_.Rename(tempName_, path_, true);
  }
  return Fail(ErrorKind::InUse);
}

Error TempFile::Place(bool replace, HeldFile* held) {
  auto failed = [this](Error e) {
    Discard();
    return e;
  };
  if (end_.value == -1 || placed_) return Fail(ErrorKind::Invalid);
  nothingEarlier_ = !replace;  // a commit that does not replace finds nothing there, or fails
  replacedOne_ = false;
  if (const Error e = sys::BeforeRename(end_)) return failed(e);
  if (sys::ClosesBeforeRename())
    if (const Error e = Close()) return failed(e);
  if (anonymous_ && tempName_.empty() && !replace) {
    // linkat never replaces a name: the file appears at the path whole, or not at all.
    if (const Error e = io_.LinkOpen(end_, path_)) return failed(e);
  } else {
    if (const Error e = GiveName()) return failed(e);
    if (const Error e = replace ? Replace(held) : io_.Rename(tempName_, path_, false))
      return failed(e);
    tempName_.clear();
  }
  placed_ = true;
  if (const Error e = Close()) {
    Undo();
    return e;
  }
  sys::AfterPlace(path_, mode_);
  if (Inspect(path_, Follow::NotLinks, placedFile_)) placedFile_ = {};
  return {};
}

std::string TempFile::ReleaseEarlier() noexcept { return std::exchange(earlier_, {}); }

bool TempFile::Settle() noexcept {
  const std::string earlier = ReleaseEarlier();
  if (earlier.empty()) return false;
  (void)io_.Remove(earlier);
  return true;
}

void TempFile::Undo() noexcept {
  if (!placed_) return;
  if (!earlier_.empty()) {
    if (!io_.Rename(earlier_, path_, true)) earlier_.clear();
  } else if (nothingEarlier_) {
    (void)io_.Remove(path_);
  }
  placed_ = false;
  Settle();  // an earlier file that could not be put back: its name would only be a leftover
}

Error TempFile::Commit(bool replace) {
  if (const Error e = Place(replace)) return e;
  if (const Error e = io_.SyncFolder(folder_)) {
    Undo();
    return e;
  }
  // The earlier file's name goes on the disk too, so that a crash leaves no hidden copy of it.
  if (Settle()) (void)io_.SyncFolder(folder_);
  return {};
}

void TempFile::Discard() noexcept {
  (void)Close();
  if (!tempName_.empty()) {
    (void)io_.Remove(tempName_);
    tempName_.clear();
  }
  Settle();
}

namespace seams {
void UseNamedFiles(bool named) noexcept { namedForTests = named; }
void HideProc(bool hidden) noexcept { procHiddenForTests = hidden; }
}  // namespace seams

}  // namespace tavrelin::platform
