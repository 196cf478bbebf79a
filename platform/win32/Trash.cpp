#include "platform/Trash.h"

// windows.h first: the shell's headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <string_view>
#include <utility>

#include "common/Utf8.h"
#include "platform/TrashTesting.h"
#include "platform/win32/RecycleCount.h"
#include "platform/win32/WidePath.h"

namespace tavrelin::platform {
namespace {

// The Recycle Bin takes a file only through the shell, which moves it there under the name it has
// at that moment; and the name to be replaced must hold the old or the new file at every moment.
// So the old file first gets a second name beside it (a hard link, which leaves it in place), the
// new file is renamed over the name, and then the shell recycles the second name. The second name
// says what the file is, since the Recycle Bin shows it and restores the file under it, beside
// the new one. From before the second name is made until just before the rename, the file at the
// name is held open without sharing deletion, so that no other program can put another file
// there meanwhile: the second name is one of the very file the rename replaces.
constexpr int kMostNumbers = 100;
constexpr std::size_t kNameMax = 255;  // UTF-16 units, on NTFS, FAT and exFAT alike

// Named after the name the file really has (the system drops the trailing dots and spaces of the
// path's last name, which would otherwise take the extension's place), cut to fit the folder.
std::string SecondName(const std::string& path, int number) {
  const std::string name = NameOf(path);
  const std::wstring full = ShellPath(path);
  std::string real = NameOf(StrToUtf8(std::u16string(full.begin(), full.end())));
  if (real.empty()) real = name;
  return path.substr(0, path.size() - name.size()) +
         ReplacedName(real, number, kNameMax, NameUnit::Utf16);
}

// Deletes a name of a file even when the file is read-only, which keeps Windows from deleting
// any of its names; the attribute is put back on the file, which other names still hold. True
// when the name is gone.
bool RemoveName(const std::wstring& name, const std::wstring& otherName) {
  if (::DeleteFileW(name.c_str())) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return false;
  ::SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (!::DeleteFileW(name.c_str())) {
    ::SetFileAttributesW(name.c_str(), attributes);
    return false;
  }
  if (!otherName.empty()) ::SetFileAttributesW(otherName.c_str(), attributes);
  return true;
}

// Learns from the shell whether a deleted item went to the Recycle Bin: it then reports the
// item there; an item deleted for good (a volume without a Recycle Bin, a file too large for it)
// has none. Lives on its caller's stack, so counting references is not needed.
class RecycleReport final : public IFileOperationProgressSink {
 public:
  bool recycled = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
      *object = static_cast<IFileOperationProgressSink*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result,
                                           IShellItem* inRecycleBin) override {
    recycled = SUCCEEDED(result) && inRecycleBin != nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                         IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                         IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                        IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T** Out() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

enum class Recycled { Yes, No, Unknown };

// The shell's file operation object, without any window: Yes when the item is in the Recycle Bin,
// No when the shell deleted it for good or failed; Unknown when this system's shell cannot
// recycle that way (wine has the object without its operations).
Recycled RecycleWithFileOperation(const std::wstring& path) {
  ComRef<IFileOperation> operation;
  if (FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                reinterpret_cast<void**>(operation.Out()))))
    return Recycled::Unknown;
  if (FAILED(operation->SetOperationFlags(FOF_NO_UI | FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE)))
    return Recycled::Unknown;
  ComRef<IShellItem> item;
  if (FAILED(::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                           reinterpret_cast<void**>(item.Out()))))
    return Recycled::No;
  RecycleReport report;
  if (FAILED(operation->DeleteItem(item.operator->(), &report))) return Recycled::Unknown;
  if (FAILED(operation->PerformOperations())) return Recycled::No;
  return report.recycled ? Recycled::Yes : Recycled::No;
}

// The number of items in the Recycle Bin of the drive that holds path, or -1.
long long ItemsInBin(const std::wstring& path) {
  std::wstring root(path.size() + 1, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return -1;
  SHQUERYRBINFO bin{};
  bin.cbSize = sizeof bin;
  if (FAILED(::SHQueryRecycleBinW(root.c_str(), &bin))) return -1;
  return bin.i64NumItems;
}

bool DeleteToBin(const std::wstring& path) {
  std::wstring from = path;
  from.push_back(L'\0');  // a list of names, ended by an empty one
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NO_UI;
  return ::SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted;
}

Recycled RecycleWithFileOperationCall(const std::wstring& path) {
  return RecycledByCount(path, {ItemsInBin, DeleteToBin}) ? Recycled::Yes : Recycled::No;
}

// The file operation object belongs to a single-threaded apartment: on a thread of another
// apartment, or where the object cannot recycle, the older call does it.
Recycled Recycle(const std::wstring& path) {
  const HRESULT apartment =
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Recycled outcome = Recycled::Unknown;
  if (SUCCEEDED(apartment)) {
    outcome = RecycleWithFileOperation(path);
    ::CoUninitialize();
  }
  if (outcome == Recycled::Unknown) outcome = RecycleWithFileOperationCall(path);
  return outcome;
}

std::function<bool(const std::string&)>& RecycleForTests() {
  static std::function<bool(const std::string&)> recycle;
  return recycle;
}

}  // namespace

bool RecycledByCount(const std::wstring& path, const RecycleCalls& calls) {
  const long long before = calls.itemsInBin(path);
  if (!calls.deleteToBin(path)) return false;
  return before >= 0 && calls.itemsInBin(path) > before;
}

Error PrepareTrash(Io& io, const std::string& path, TrashEntry& entry, HeldFile& hold) {
  if (const Error e = hold.Hold(path)) return e.kind == ErrorKind::NotFound ? Error{} : e;
  // A hard link to a link would be recycled as the file it leads to: a link is replaced without
  // a copy, and the outcome says so.
  if (hold.info().kind != FileKind::Regular) {
    hold.Release();
    return ErrorOf(ErrorKind::NotSupported);
  }
  for (int number = 1; number <= kMostNumbers; ++number) {
    const std::string second = SecondName(path, number);
    const Error e = io.Link(path, second);
    if (e.kind == ErrorKind::Exists) continue;
    FileInfo kept;
    if (!e && !Inspect(second, Follow::NotLinks, kept) && kept.id == hold.info().id) {
      entry = {second, path, kept.id};
      return {};
    }
    // Not the file held: no copy is claimed. (A name of the file held could not go while held.)
    hold.Release();
    if (!e) RemoveName(Wide(second), {});
    return e ? e : ErrorOf(ErrorKind::NotSupported);
  }
  hold.Release();
  return ErrorOf(ErrorKind::Exists);
}

// The second name was made of the file held at the path until the commit's rename replaced it.
Error KeepInTrash(Io&, const std::string&, const std::string&, const TrashEntry& prepared,
                  TrashEntry&) {
  return prepared.file.empty() ? ErrorOf(ErrorKind::NotSupported) : Error{};
}

bool DropFromTrash(const TrashEntry& entry) noexcept {
  try {
    return RemoveName(Wide(entry.file), Wide(entry.info));
  } catch (...) {
    return false;  // without memory for the names the second name stays; the file is not lost
  }
}

bool DropLeftName(const std::string& second, const std::string& path) noexcept {
  try {
    FileInfo kept, at;
    if (const Error e = Inspect(second, Follow::NotLinks, kept))
      return e.kind == ErrorKind::NotFound;
    if (Inspect(path, Follow::NotLinks, at) || !(at.id == kept.id)) return false;
    return RemoveName(Wide(second), Wide(path));
  } catch (...) {
    return false;
  }
}

Error FinishTrash(const TrashEntry& entry) noexcept {
  try {
    const auto& recycle = RecycleForTests();
    if (recycle ? recycle(entry.file) : Recycle(ShellPath(entry.file)) == Recycled::Yes) return {};
    // Whatever the shell left of the second name goes: the summary says the file was replaced.
    RemoveName(Wide(entry.file), {});
    return ErrorOf(ErrorKind::NotSupported);
  } catch (...) {
    return ErrorOf(ErrorKind::NoMemory);
  }
}

namespace seams {
void RecycleWith(std::function<bool(const std::string&)> recycle) {
  RecycleForTests() = std::move(recycle);
}
}  // namespace seams

}  // namespace tavrelin::platform
