#include "Files.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <random>
#include <utility>

#include "Utf8.h"
#include "WidePath.h"

namespace tavrelin::platform {
namespace {

// A wait on a pipe or console looks at the cancel flag this often.
constexpr DWORD kPollMilliseconds = 50;

// ERROR_DIRECTORY_NOT_SUPPORTED and ERROR_DISK_QUOTA_EXCEEDED, which not every header set names.
constexpr DWORD kDirectoryNotSupported = 336;
constexpr DWORD kDiskQuotaExceeded = 1295;

ErrorKind KindOf(DWORD code) noexcept {
  switch (code) {
    case ERROR_SUCCESS:
      return ErrorKind::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::Exists;
    case ERROR_DIRECTORY:
      return ErrorKind::NotDirectory;
    case kDirectoryNotSupported:
      return ErrorKind::IsDirectory;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return ErrorKind::NoAccess;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::NoSpace;
    case kDiskQuotaExceeded:
      return ErrorKind::QuotaExceeded;
    case ERROR_BAD_FILE_TYPE:
      return ErrorKind::SpecialFile;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ErrorKind::LinkLoop;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrorKind::TooManyFiles;
    case ERROR_NOT_SAME_DEVICE:
      return ErrorKind::OtherFileSystem;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorKind::NoMemory;
    case ERROR_FILE_TOO_LARGE:
      return ErrorKind::TooLarge;
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorKind::NameTooLong;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::ReadOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return ErrorKind::InUse;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED:
      return ErrorKind::Cancelled;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ErrorKind::NotSupported;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ErrorKind::Invalid;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      return ErrorKind::Io;
    default:
      return ErrorKind::Other;
  }
}

DWORD CodeOf(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::None:
      return ERROR_SUCCESS;
    case ErrorKind::NotFound:
      return ERROR_FILE_NOT_FOUND;
    case ErrorKind::Exists:
      return ERROR_FILE_EXISTS;
    case ErrorKind::IsDirectory:
      return kDirectoryNotSupported;
    case ErrorKind::NotDirectory:
      return ERROR_DIRECTORY;
    case ErrorKind::SpecialFile:
      return ERROR_BAD_FILE_TYPE;
    case ErrorKind::NoAccess:
      return ERROR_ACCESS_DENIED;
    case ErrorKind::NoSpace:
      return ERROR_DISK_FULL;
    case ErrorKind::QuotaExceeded:
      return kDiskQuotaExceeded;
    case ErrorKind::TooManyFiles:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ErrorKind::OtherFileSystem:
      return ERROR_NOT_SAME_DEVICE;
    case ErrorKind::NoMemory:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ErrorKind::LinkLoop:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ErrorKind::Interrupted:
      return ERROR_OPERATION_ABORTED;
    case ErrorKind::TooLarge:
      return ERROR_FILE_TOO_LARGE;
    case ErrorKind::NameTooLong:
      return ERROR_FILENAME_EXCED_RANGE;
    case ErrorKind::ReadOnly:
      return ERROR_WRITE_PROTECT;
    case ErrorKind::InUse:
      return ERROR_SHARING_VIOLATION;
    case ErrorKind::Cancelled:
      return ERROR_OPERATION_ABORTED;
    case ErrorKind::NotSupported:
      return ERROR_NOT_SUPPORTED;
    case ErrorKind::Invalid:
      return ERROR_INVALID_PARAMETER;
    case ErrorKind::Io:
    case ErrorKind::Other:
      break;
  }
  return ERROR_IO_DEVICE;
}

Error Fail(ErrorKind kind) noexcept {
  ::SetLastError(CodeOf(kind));
  return ErrorOf(kind);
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

std::wstring HexSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  wchar_t suffix[20];
  const unsigned long long v = rng();
  for (int i = 0; i < 16; ++i) suffix[i] = L"0123456789abcdef"[(v >> (60 - 4 * i)) & 0xF];
  suffix[16] = L'\0';
  return suffix;
}

bool IsHex16(std::wstring_view s) {
  if (s.size() != 16) return false;
  for (const wchar_t c : s)
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  return true;
}

}  // namespace

Error LastError() noexcept {
  const DWORD code = ::GetLastError();
  return {static_cast<int>(code), KindOf(code)};
}

Error ErrorFromCode(int code) noexcept { return {code, KindOf(static_cast<DWORD>(code))}; }

Error ErrorOf(ErrorKind kind) noexcept { return {static_cast<int>(CodeOf(kind)), kind}; }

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

Error Io::Rename(const std::string& from, const std::string& to, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags) ? Error{} : LastError();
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

Leftovers::Leftovers(const std::string& folder) : prefix_(folder), nameMax_(255) {}

// A leftover of a killed run can be deleted; one that a running Tavrelin writes cannot (it is
// open without delete sharing).
void Leftovers::RemoveFor(const std::string& name) {
  std::u16string cut = Utf8ToStr(name);
  if (cut.size() > nameMax_ - 18) cut.resize(nameMax_ - 18);
  const std::wstring stem = L"." + std::wstring(cut.begin(), cut.end()) + L".";
  std::wstring folder = Wide(prefix_);
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + stem + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view n = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && n.size() == stem.size() + 16 &&
        IsHex16(n.substr(stem.size())))
      ::DeleteFileW((folder + std::wstring(n)).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Windows has no files without a name: every temporary file has a hidden one.
void TempFile::UseNamedFilesForTests(bool) noexcept {}
void TempFile::HideProcForTests(bool) noexcept {}

TempFile::~TempFile() { Discard(); }

Error TempFile::Create(const std::string& path, const FileInfo* existing) {
  if (const Error e = Check(path, existing)) return e;
  return Open();
}

Error TempFile::Check(const std::string& path, const FileInfo* existing) {
  Discard();
  if (path.empty()) return Fail(ErrorKind::NotFound);
  if (IsSeparator(path.back())) return Fail(ErrorKind::IsDirectory);
  path_ = path;
  folder_ = FolderOf(path);

  existing_ = {};
  nameMax_ = 255;  // UTF-16 code units on NTFS, FAT and exFAT alike
  if (folders_ == nullptr || folders_->NameMax(folder_) == 0) {
    FileInfo folder;
    if (const Error e = Inspect(folder_, Follow::Links, folder)) return e;
    if (folder.kind != FileKind::Directory) return Fail(ErrorKind::NotDirectory);
    if (folders_ != nullptr) folders_->Add(folder_, nameMax_);
  }
  if (Utf8ToStr(NameOf(path)).size() > nameMax_) return Fail(ErrorKind::NameTooLong);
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
  RemoveStaleTemporaries();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    // No sharing of delete: while this process writes it, nobody removes it as a leftover.
    const HANDLE h = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      end_ = {Value(h), false};
      tempName_ = std::move(name);
      return {};
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return LastError();
  }
  return Fail(ErrorKind::Exists);
}

std::string TempFile::HiddenStem() const {
  // "." + name + "." + 16 hex digits must fit 255 code units: a long name is cut.
  const std::u16string name = Utf8ToStr(NameOf(path_));
  std::size_t keep = name.size() > nameMax_ - 18 ? nameMax_ - 18 : name.size();
  if (keep > 0 && keep < name.size() && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF)
    --keep;  // not half a surrogate pair
  std::string stem(1, '.');
  stem += StrToUtf8(std::u16string_view(name).substr(0, keep));
  stem += '.';
  return stem;
}

std::string TempFile::FolderPrefix() const {
  return path_.substr(0, path_.size() - NameOf(path_).size());
}

std::string TempFile::HiddenName() const {
  const std::wstring hex = HexSuffix();
  return FolderPrefix() + HiddenStem() + std::string(hex.begin(), hex.end());
}

void TempFile::RemoveStaleTemporaries() const {
  // A leftover of a killed run can be deleted; one that a running Tavrelin writes cannot.
  const std::u16string stem = Utf8ToStr(HiddenStem());
  const std::wstring wideStem(stem.begin(), stem.end());
  std::wstring pattern = Wide(folder_);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  const std::wstring folder = pattern;
  pattern += wideStem + L"*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        name.size() == wideStem.size() + 16 && name.substr(0, wideStem.size()) == wideStem &&
        IsHex16(name.substr(wideStem.size())))
      ::DeleteFileW((folder + std::wstring(name)).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

Error TempFile::SetMode(uint32_t mode) {
  if (end_.value == -1) return Fail(ErrorKind::Invalid);
  mode_ = mode;
  // Shown from the moment it has the output's name: the attributes go with it in the rename, and
  // no step after the rename can leave the output hidden.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!::SetFileInformationByHandle(Handle(end_.value), FileBasicInfo, &basic, sizeof basic))
    return LastError();
  return {};
}

Error TempFile::Sync() {
  if (end_.value == -1) return Fail(ErrorKind::Invalid);
  return io_.SyncData(end_);
}

Error TempFile::Finish(uint32_t mode) {
  if (const Error e = SetMode(mode)) return e;
  return Sync();
}

Error TempFile::GiveName() { return {}; }

// MoveFileExW with MOVEFILE_WRITE_THROUGH replaces in one step and is on the disk when it
// returns; NTFS keeps the earlier file's blocks until its journal holds the new entry, so no
// earlier file needs a name of its own meanwhile.
Error TempFile::Place(bool replace) {
  if (end_.value == -1) return Fail(ErrorKind::Invalid);
  const bool closed = ::CloseHandle(Handle(std::exchange(end_.value, -1))) != 0;
  const Error closing = closed ? Error{} : LastError();
  if (closing) {
    Discard();
    return closing;
  }
  if (const Error e = io_.Rename(tempName_, path_, replace)) {
    Discard();
    return e;
  }
  tempName_.clear();
  placed_ = true;
  // The name is in place whole. Read-only where the input was: set only now, so that a temporary
  // that is not committed can always be removed (should this fail, the output is writable).
  if ((mode_ & 0200) == 0)
    ::SetFileAttributesW(Wide(path_).c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  return {};
}

bool TempFile::Settle() noexcept { return false; }

std::string TempFile::ReleaseEarlier() noexcept { return {}; }

// The earlier file is gone with the rename; a folder's flush, the only thing that could fail
// after it, does nothing here.
void TempFile::Undo() noexcept {}

Error TempFile::Commit(bool replace) {
  if (const Error e = Place(replace)) return e;
  return io_.SyncFolder(folder_);
}

void TempFile::Discard() noexcept {
  if (end_.value != -1) ::CloseHandle(Handle(std::exchange(end_.value, -1)));
  if (!tempName_.empty()) {
    (void)io_.Remove(tempName_);
    tempName_.clear();
  }
}

}  // namespace tavrelin::platform
