#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/Utf8.h"
#include "platform/SystemFiles.h"
#include "platform/win32/WidePath.h"

namespace tavrelin::platform {
namespace {

// A wait on a pipe or console looks at the cancel flag this often.
constexpr DWORD kPollMilliseconds = 50;

// ERROR_DIRECTORY_NOT_SUPPORTED and ERROR_DISK_QUOTA_EXCEEDED, which not every header set names.
constexpr DWORD kDirectoryNotSupported = 336;
constexpr DWORD kDiskQuotaExceeded = 1295;

// The kind of each error code; where two kinds share a code, ErrorOf gives the first one's.
constexpr sys::ErrorRow kErrors[] = {
    {ERROR_SUCCESS, ErrorKind::None},
    {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_INVALID_DRIVE, ErrorKind::NotFound},
    {ERROR_BAD_NETPATH, ErrorKind::NotFound},
    {ERROR_FILE_EXISTS, ErrorKind::Exists},
    {ERROR_ALREADY_EXISTS, ErrorKind::Exists},
    {ERROR_DIRECTORY, ErrorKind::NotDirectory},
    {kDirectoryNotSupported, ErrorKind::IsDirectory},
    {ERROR_ACCESS_DENIED, ErrorKind::NoAccess},
    {ERROR_PRIVILEGE_NOT_HELD, ErrorKind::NoAccess},
    {ERROR_DISK_FULL, ErrorKind::NoSpace},
    {ERROR_HANDLE_DISK_FULL, ErrorKind::NoSpace},
    {kDiskQuotaExceeded, ErrorKind::QuotaExceeded},
    {ERROR_BAD_FILE_TYPE, ErrorKind::SpecialFile},
    {ERROR_CANT_RESOLVE_FILENAME, ErrorKind::LinkLoop},
    {ERROR_TOO_MANY_OPEN_FILES, ErrorKind::TooManyFiles},
    {ERROR_NOT_SAME_DEVICE, ErrorKind::OtherFileSystem},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorKind::NoMemory},
    {ERROR_OUTOFMEMORY, ErrorKind::NoMemory},
    {ERROR_FILE_TOO_LARGE, ErrorKind::TooLarge},
    {ERROR_FILENAME_EXCED_RANGE, ErrorKind::NameTooLong},
    {ERROR_WRITE_PROTECT, ErrorKind::ReadOnly},
    {ERROR_SHARING_VIOLATION, ErrorKind::InUse},
    {ERROR_LOCK_VIOLATION, ErrorKind::InUse},
    {ERROR_USER_MAPPED_FILE, ErrorKind::InUse},
    {ERROR_OPERATION_ABORTED, ErrorKind::Cancelled},
    {ERROR_CANCELLED, ErrorKind::Cancelled},
    {ERROR_NOT_SUPPORTED, ErrorKind::NotSupported},
    {ERROR_INVALID_FUNCTION, ErrorKind::NotSupported},
    {ERROR_INVALID_PARAMETER, ErrorKind::Invalid},
    {ERROR_INVALID_NAME, ErrorKind::Invalid},
    {ERROR_BAD_PATHNAME, ErrorKind::Invalid},
    {ERROR_CRC, ErrorKind::Io},
    {ERROR_READ_FAULT, ErrorKind::Io},
    {ERROR_WRITE_FAULT, ErrorKind::Io},
    {ERROR_IO_DEVICE, ErrorKind::Io},
    {ERROR_OPERATION_ABORTED, ErrorKind::Interrupted},  // no code of its own
};

Error Fail(ErrorKind kind) noexcept {
  const Error e = ErrorOf(kind);
  ::SetLastError(static_cast<DWORD>(e.code));
  return e;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A device, not a file: opening one to look at it could already act (a named pipe's server sees a
// client, a serial port its lines).
bool IsDevice(const std::wstring& wide) { return wide.rfind(L"\\\\.\\", 0) == 0; }

HANDLE Handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t Value(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

uint32_t ModeOf(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

// Which file a handle leads to, from FileIdInfo: what ReFS needs (its 128-bit ids), and all a
// handle opened only for writing may be asked (no FILE_READ_ATTRIBUTES). The volume is the serial
// number's low half, as GetFileInformationByHandle gives it; a 128-bit id is folded to 64 bits,
// which changes nothing for NTFS and FAT, whose ids fit in the low half.
bool IdOfHandle(HANDLE h, FileId& id) {
  FILE_ID_INFO data{};
  if (!::GetFileInformationByHandleEx(h, FileIdInfo, &data, sizeof data)) return false;
  uint64_t low = 0, high = 0;
  std::memcpy(&low, data.FileId.Identifier, 8);
  std::memcpy(&high, data.FileId.Identifier + 8, 8);
  id = {static_cast<uint32_t>(data.VolumeSerialNumber), low ^ high};
  return !id.Empty();
}

Error InfoOfHandle(HANDLE h, FileInfo& info) {
  info = {};
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    info.kind = FileKind::Other;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION data{};
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandle(h, &data)) {
    info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
                                                                        : FileKind::Regular;
    info.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info.mode = ModeOf(data.dwFileAttributes);
    info.links = data.nNumberOfLinks;
    info.id = {data.dwVolumeSerialNumber,
               (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow};
    info.modified = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                         data.ftLastWriteTime.dwLowDateTime);
  } else if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    info.kind = standard.Directory ? FileKind::Directory : FileKind::Regular;
    info.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    info.mode = 0666;
    info.links = standard.NumberOfLinks;
  } else {
    return LastError();
  }
  FileId wide;
  if (IdOfHandle(h, wide)) info.id = wide;
  // Without an identity every file would be "the same file": better to say nothing. (Wine gives
  // none for standard handles that are Unix descriptors.)
  if (info.id.Empty()) return Fail(ErrorKind::NotSupported);
  return {};
}

bool IsConsole(HANDLE h) noexcept {
  DWORD mode = 0;
  return ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode) != 0;
}

// A pipe or a console; other character devices (NUL, a serial port) answer at once, and waiting
// on their handles is not defined.
bool Waits(HANDLE h) noexcept { return ::GetFileType(h) == FILE_TYPE_PIPE || IsConsole(h); }

// Waits until a pipe or console has something to read, looking at the cancel flag meanwhile.
// False with the last error set when cancelled.
bool WaitReadable(const Io& io, HANDLE h) {
  const bool pipe = ::GetFileType(h) == FILE_TYPE_PIPE;
  if (!pipe && !IsConsole(h)) return true;
  for (;;) {
    if (io.cancelled && io.cancelled()) {
      ::SetLastError(ERROR_OPERATION_ABORTED);
      return false;
    }
    if (pipe) {
      DWORD available = 0;
      if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return true;  // ended
      if (available > 0) return true;
      ::Sleep(kPollMilliseconds);
    } else if (::WaitForSingleObject(h, kPollMilliseconds) == WAIT_OBJECT_0) {
      return true;
    }
  }
}

}  // namespace

Error LastError() noexcept { return ErrorFromCode(static_cast<int>(::GetLastError())); }

void SetError(const Error& e) noexcept { ::SetLastError(static_cast<DWORD>(e.code)); }

std::string ErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (n > 0 && text != nullptr) message.assign(text, text + n);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                              message.back() == u' ' || message.back() == u'.'))
    message.pop_back();
  if (message.empty()) return "error " + std::to_string(code);
  return StrToUtf8(message);
}

Error Inspect(const std::string& path, Follow follow, FileInfo& info) {
  info = {};
  if (path.empty()) return Fail(ErrorKind::NotFound);
  const std::wstring wide = Wide(path);
  if (IsDevice(wide)) {
    info.kind = FileKind::Other;
    return {};
  }
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::NotLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const Error e = InfoOfHandle(h, info);
  if (!e && follow == Follow::NotLinks) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      info.kind = FileKind::Link;
  }
  ::CloseHandle(h);
  return e;
}

// Windows has no creation mask: a new file gets the bits it is given.
uint32_t CreationMask() noexcept { return 0; }
uint32_t AllowedMode(uint32_t mode, uint32_t) noexcept { return mode & 0777; }

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" is in the current folder of drive C.
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
  }
  // The root of a drive or of the current drive keeps its separator.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);
    return path;
  }
  return path.substr(slash + 1);
}

// Upper case as the file systems compare names: one character at a time, with no language's
// rules (LOCALE_NAME_INVARIANT), as NTFS's own table has it.
OutputKey KeyOf(const std::string& path) {
  std::wstring full = ShellPath(path);
  if (!full.empty()) {
    std::wstring upper(full.size(), L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(),
                                  static_cast<int>(full.size()), upper.data(),
                                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n == static_cast<int>(upper.size())) full = std::move(upper);
  }
  std::string key = StrToUtf8(std::u16string(full.begin(), full.end()));
  std::string name = NameOf(key);
  return {std::move(key), std::move(name)};
}

ReadEnd StandardInput() noexcept {
  const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  return {Value(h), Waits(h)};
}

WriteEnd StandardOutput() noexcept {
  const HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return {Value(h), Waits(h)};
}

Error InheritedInput(int, ReadEnd&) noexcept { return Fail(ErrorKind::NotSupported); }

bool Seekable(ReadEnd end) noexcept { return ::GetFileType(Handle(end.value)) == FILE_TYPE_DISK; }

Error MoveBack(ReadEnd end, uint64_t bytes) noexcept {
  LARGE_INTEGER move{};
  move.QuadPart = -static_cast<LONGLONG>(bytes);
  return ::SetFilePointerEx(Handle(end.value), move, nullptr, FILE_CURRENT) ? Error{} : LastError();
}

Error Inspect(ReadEnd end, FileInfo& info) { return InfoOfHandle(Handle(end.value), info); }
Error Inspect(WriteEnd end, FileInfo& info) { return InfoOfHandle(Handle(end.value), info); }

InputFile::~InputFile() {
  if (end_.value != -1) ::CloseHandle(Handle(end_.value));
}

Error InputFile::Open(const std::string& path, bool streams) {
  // Others may read, write, rename and delete the file while it is read, as on POSIX.
  const std::wstring wide = Wide(path);
  if (IsDevice(wide) && !streams) return Fail(ErrorKind::Invalid);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Fail(ErrorKind::IsDirectory);
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  end_ = {Value(h), Waits(h)};
  if (const Error e = InfoOfHandle(h, info_)) return e;
  if (info_.kind == FileKind::Directory) return Fail(ErrorKind::IsDirectory);
  if (info_.kind != FileKind::Regular && !streams) return Fail(ErrorKind::Invalid);
  return {};
}

long Io::Read(ReadEnd end, std::span<uint8_t> buf) {
  const HANDLE h = Handle(end.value);
  if (end.waits && !WaitReadable(*this, h)) return -1;
  DWORD got = 0;
  const DWORD want = buf.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buf.size());
  if (!::ReadFile(h, buf.data(), want, &got, nullptr)) {
    // The writer of a pipe went away: that is its end.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return -1;
  }
  return static_cast<long>(got);
}

long Io::Write(WriteEnd end, std::span<const uint8_t> buf) {
  if (cancelled && end.waits && cancelled()) {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return -1;
  }
  DWORD put = 0;
  const DWORD want = buf.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buf.size());
  if (!::WriteFile(Handle(end.value), buf.data(), want, &put, nullptr)) return -1;
  return static_cast<long>(put);
}

Error Io::SyncData(WriteEnd end) {
  return ::FlushFileBuffers(Handle(end.value)) ? Error{} : LastError();
}

// NTFS has no folder to flush: a rename with MOVEFILE_WRITE_THROUGH is on the disk when it
// returns.
Error Io::SyncFolder(const std::string&) { return {}; }

// A rename over a file that another program has open fails with access denied (wine: whatever
// it shares; Windows: where it does not share deletion), as it does over a read-only file or in a
// folder this user may not change. A look with a handle that shares nothing tells the first:
// it fails with a sharing violation while anyone else has the file open, and the error says so.
Error Io::Rename(const std::string& from, const std::string& to, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  const std::wstring target = Wide(to);
  if (::MoveFileExW(Wide(from).c_str(), target.c_str(), flags)) return {};
  const Error e = LastError();
  if (!replace || ::GetLastError() != ERROR_ACCESS_DENIED) return e;
  const HANDLE look =
      ::CreateFileW(target.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    ::CloseHandle(look);
  } else if (::GetLastError() == ERROR_SHARING_VIOLATION) {
    return LastError();
  }
  ::SetLastError(static_cast<DWORD>(e.code));
  return e;
}

// Windows has no hint to start writeback early; FlushFileBuffers does all of it.
Error Io::StartWriteback(WriteEnd) { return {}; }

// No swapping of two names in one step: the commit replaces with MoveFileExW instead.
Error Io::Exchange(const std::string&, const std::string&) { return Fail(ErrorKind::NotSupported); }

// Every temporary file has a name on Windows.
Error Io::LinkOpen(WriteEnd, const std::string&) { return Fail(ErrorKind::NotSupported); }

// Handles, not descriptors: the limit is far beyond what a group holds.
std::size_t OpenFileLimit() noexcept { return 16384; }

Error Io::Link(const std::string& from, const std::string& to) {
  return ::CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr) ? Error{} : LastError();
}

Error Io::Remove(const std::string& path) {
  return ::DeleteFileW(Wide(path).c_str()) ? Error{} : LastError();
}

// Held open for reading its data, since a handle without data access leaves the file to any other
// opener, whatever it shares; shared for reading and writing, but not for deletion, which renaming
// the file, renaming another one over it and deleting it all ask. A hard link to it may still be
// made (that opens the file with no data access and shares everything). First, though, a look
// whether another program has it open without sharing deletion: the commit's rename would fail,
// and the second name could not go again while that program keeps it open.
Error HeldFile::Hold(const std::string& path) {
  Release();
  const std::wstring wide = Wide(path);
  const HANDLE look =
      ::CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (look == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION)
    return LastError();
  if (look != INVALID_HANDLE_VALUE) ::CloseHandle(look);
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  value_ = Value(h);
  if (const Error e = InfoOfHandle(h, info_)) {
    Release();
    return e;
  }
  BY_HANDLE_FILE_INFORMATION data{};
  if (::GetFileInformationByHandle(h, &data) &&
      (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    info_.kind = FileKind::Link;
  return {};
}

void HeldFile::Release() noexcept {
  if (value_ != -1) ::CloseHandle(Handle(std::exchange(value_, -1)));
}

namespace sys {

std::span<const ErrorRow> ErrorTable() noexcept { return kErrors; }
int FallbackCode() noexcept { return ERROR_IO_DEVICE; }

bool EndsInSeparator(const std::string& path) noexcept { return IsSeparator(path.back()); }

// UTF-16 code units on NTFS, FAT and exFAT alike.
std::size_t NameUnits(std::string_view name) { return Utf8ToStr(std::string(name)).size(); }

std::size_t CutToUnits(std::string_view name, std::size_t units) {
  const std::u16string wide = Utf8ToStr(std::string(name));
  if (wide.size() <= units) return name.size();
  std::size_t keep = units;
  if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;  // a whole pair
  return StrToUtf8(std::u16string_view(wide).substr(0, keep)).size();
}

Error MayCreateIn(const std::string&) { return {}; }
std::size_t NameMax(const std::string&) { return 255; }

// Windows has no files without a name: every temporary file has a hidden one.
Error OpenUnnamed(const std::string&, bool, WriteEnd&) { return ErrorOf(ErrorKind::NotSupported); }

// No file here is without a name (OpenUnnamed).
bool SyncsUnnamed(const std::string&) { return true; }

// No sharing of delete: while this process writes it, nobody removes it as a leftover.
Error CreateHidden(const std::string& path, WriteEnd& end) {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  end = {Value(h), false};
  return {};
}

void Lock(WriteEnd) noexcept {}

// The mode is the read-only attribute, given once the file has the output's name (AfterPlace).
Error ApplyMode(WriteEnd, uint32_t) { return {}; }

// The new file takes its rights from the folder, as the replaced one did.
uint32_t KeepAccessOf(const std::string&, WriteEnd, uint32_t mode) noexcept { return mode; }

// A file open without delete sharing cannot be renamed, not even by its own process.
bool ClosesBeforeRename() noexcept { return true; }

// Shown from the moment it has the output's name: the attributes go with it in the rename, and no
// step after the rename can leave the output hidden.
Error BeforeRename(WriteEnd end) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!::SetFileInformationByHandle(Handle(end.value), FileBasicInfo, &basic, sizeof basic))
    return LastError();
  return {};
}

Error Close(WriteEnd end) noexcept {
  return ::CloseHandle(Handle(end.value)) ? Error{} : LastError();
}

// Read-only where the input was: set only now, so that a temporary that is not committed can
// always be removed (should this fail, the output is writable).
void AfterPlace(const std::string& path, uint32_t mode) noexcept {
  if ((mode & 0200) == 0)
    ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
}

// MoveFileExW with MOVEFILE_WRITE_THROUGH replaces in one step and is on the disk when it
// returns; NTFS keeps the earlier file's blocks until its journal holds the new entry, so no
// earlier file needs a name of its own meanwhile.
bool KeepsEarlier() noexcept { return false; }

std::string InFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  const bool drive = path.size() == 2 && path[1] == ':';  // "C:" is drive C's current folder
  if (!path.empty() && !IsSeparator(path.back()) && !drive) path.push_back('\\');
  return path.append(name);
}

void ListNames(const std::string& folder, const std::function<void(std::string_view)>& each) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(Wide(InFolder(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view n = found.cFileName;
    each(StrToUtf8(std::u16string(n.begin(), n.end())));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Opened without any sharing, which fails while anyone else has the file open (a running Tavrelin
// writing it, an editor); deleted through that handle, so that it is the file looked at.
void RemoveLeftover(const std::string& path, std::span<const FileId> inputs) noexcept {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION data{};
  FileInfo info;
  const DWORD unwanted =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  if (::GetFileInformationByHandle(h, &data) && (data.dwFileAttributes & unwanted) == 0 &&
      (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0 && !InfoOfHandle(h, info) &&
      std::find(inputs.begin(), inputs.end(), info.id) == inputs.end()) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  }
  ::CloseHandle(h);
}

}  // namespace sys

}  // namespace tavrelin::platform
