#include "app/win32/DropTarget.h"

#include <oleidl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "app/win32/DropTargetClass.h"

namespace tavrelin::win32 {
namespace {

FORMATETC FileNamesFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool IsEmbeddingSwitch(std::u16string_view Argument) {
  constexpr std::u16string_view kName = u"embedding";
  if (Argument.size() != kName.size() + 1 || (Argument[0] != u'-' && Argument[0] != u'/'))
    return false;
  for (std::size_t i = 0; i < kName.size(); ++i) {
    char16_t c = Argument[i + 1];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kName[i]) return false;
  }
  return true;
}

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

// C:\… or \\server\share\… (\\?\… among them).
bool IsFullPath(std::u16string_view Name) {
  if (Name.size() < 3) return false;
  const char16_t Drive = Name[0];
  const bool Letter = (Drive >= u'A' && Drive <= u'Z') || (Drive >= u'a' && Drive <= u'z');
  if (Letter && Name[1] == u':' && IsSlash(Name[2])) return true;
  return IsSlash(Name[0]) && IsSlash(Name[1]) && !IsSlash(Name[2]);
}

std::u16string FromAnsi(const char* Text, std::size_t Length) {
  if (Length == 0) return {};
  const int Units = ::MultiByteToWideChar(CP_ACP, 0, Text, static_cast<int>(Length), nullptr, 0);
  if (Units <= 0) return {};
  std::wstring Wide(static_cast<std::size_t>(Units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, Text, static_cast<int>(Length), Wide.data(), Units);
  return std::u16string(Wide.begin(), Wide.end());
}

// The names of a DROPFILES list: zero-terminated names, one after the other, up to an empty one.
// Read here once from the first to the last (DragQueryFileW would walk the list from its start
// for every name), and never past Size bytes: a list that does not end within them gives none.
template <typename Char>
std::vector<std::u16string> ListedNames(const unsigned char* List, std::size_t Size) {
  std::vector<std::u16string> Names;
  const std::size_t Count = Size / sizeof(Char);
  const auto At = [List](std::size_t i) {
    Char c{};
    std::memcpy(&c, List + i * sizeof(Char), sizeof(Char));  // the list need not be aligned
    return c;
  };
  std::size_t i = 0;
  for (;;) {
    if (i >= Count) return {};  // the last name or the list's own end is missing
    if (At(i) == 0) return Names;
    const std::size_t Start = i;
    while (i < Count && At(i) != 0) ++i;
    std::u16string Name;
    if constexpr (sizeof(Char) == 1) {
      Name = FromAnsi(reinterpret_cast<const char*>(List) + Start, i - Start);
    } else {
      Name.reserve(i - Start);
      for (std::size_t k = Start; k < i; ++k) Name += static_cast<char16_t>(At(k));
    }
    if (IsFullPath(Name)) Names.push_back(std::move(Name));
    ++i;
  }
}

std::vector<std::u16string> NamesIn(HGLOBAL Block) {
  const SIZE_T Size = ::GlobalSize(Block);
  const auto* Memory = static_cast<const unsigned char*>(::GlobalLock(Block));
  if (Memory == nullptr) return {};
  std::vector<std::u16string> Names;
  DROPFILES Header{};
  if (Size >= sizeof Header) {
    std::memcpy(&Header, Memory, sizeof Header);
    if (Header.pFiles >= sizeof Header && Header.pFiles <= Size) {
      const unsigned char* List = Memory + Header.pFiles;
      const std::size_t Left = Size - Header.pFiles;
      Names = Header.fWide ? ListedNames<wchar_t>(List, Left) : ListedNames<char>(List, Left);
    }
  }
  ::GlobalUnlock(Block);
  return Names;
}

bool HoldsFiles(IDataObject* Data) {
  FORMATETC Format = FileNamesFormat();
  return Data != nullptr && Data->QueryGetData(&Format) == S_OK;
}

// What the one activation has brought so far, shared by the drop target and the wait for it.
struct DropState {
  bool Activated = false;  // the drop target was made
  ULONGLONG ActivatedAt = 0;
  bool Done = false;  // the names are in, or none will come: a later drop is refused
  std::vector<std::u16string> Names;
  IUnknown* Target = nullptr;  // the drop target while it lives
};

// How long the one who dropped has to let go of the drop target before the dialog is built.
constexpr ULONGLONG kLetGoMilliseconds = 2000;

DWORD CopyIfAllowed(bool Files, DWORD Allowed) {
  return Files && (Allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

class FileDropTarget final : public IDropTarget {
 public:
  explicit FileDropTarget(std::shared_ptr<DropState> State) : state_(std::move(State)) {}
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Interface, void** Object) override {
    if (Object == nullptr) return E_POINTER;
    if (IsEqualIID(Interface, IID_IUnknown) || IsEqualIID(Interface, IID_IDropTarget)) {
      *Object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG Left = --references_;
    if (Left == 0) {
      state_->Done = true;  // gone without a drop: no names will come
      state_->Target = nullptr;
      delete this;
    }
    return Left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* Data, DWORD, POINTL, DWORD* Effect) override {
    if (Effect == nullptr) return E_INVALIDARG;
    holdsFiles_ = HoldsFiles(Data);
    *Effect = CopyIfAllowed(holdsFiles_, *Effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* Effect) override {
    if (Effect == nullptr) return E_INVALIDARG;
    *Effect = CopyIfAllowed(holdsFiles_, *Effect);
    return S_OK;
  }
  // Left without a drop: the end comes with the last reference.
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* Data, DWORD, POINTL, DWORD* Effect) override {
    if (Effect == nullptr) return E_INVALIDARG;
    if (state_->Done) {  // a second drop, or one after the wait: nothing of it is taken
      *Effect = DROPEFFECT_NONE;
      return E_UNEXPECTED;
    }
    state_->Names = DroppedFiles(Data);
    state_->Done = true;
    *Effect = CopyIfAllowed(!state_->Names.empty(), *Effect);
    return S_OK;
  }

 private:
  ~FileDropTarget() = default;

  std::shared_ptr<DropState> state_;
  ULONG references_ = 1;
  bool holdsFiles_ = false;
};

class DropTargetFactory final : public IClassFactory {
 public:
  explicit DropTargetFactory(std::shared_ptr<DropState> State) : state_(std::move(State)) {}
  DropTargetFactory(const DropTargetFactory&) = delete;
  DropTargetFactory& operator=(const DropTargetFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Interface, void** Object) override {
    if (Object == nullptr) return E_POINTER;
    if (IsEqualIID(Interface, IID_IUnknown) || IsEqualIID(Interface, IID_IClassFactory)) {
      *Object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG Left = --references_;
    if (Left == 0) delete this;
    return Left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* Outer, REFIID Interface,
                                           void** Object) override {
    if (Object == nullptr) return E_POINTER;
    *Object = nullptr;
    if (Outer != nullptr) return CLASS_E_NOAGGREGATION;
    // One drop target for the one activation: the class is registered for a single use.
    if (state_->Activated || state_->Done) return CO_E_SERVER_STOPPING;
    auto* Target = new (std::nothrow) FileDropTarget(state_);
    if (Target == nullptr) return E_OUTOFMEMORY;
    state_->Activated = true;
    state_->ActivatedAt = ::GetTickCount64();
    state_->Target = static_cast<IDropTarget*>(Target);
    const HRESULT Result = Target->QueryInterface(Interface, Object);
    Target->Release();
    return Result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~DropTargetFactory() = default;

  std::shared_ptr<DropState> state_;
  ULONG references_ = 1;
};

// Dispatches the thread's messages until Done() holds, looking at least every tenth of a second.
// False when the thread is to end (WM_QUIT, posted again for the loop that follows).
template <typename Condition>
bool DispatchUntil(Condition Done) {
  const UINT_PTR Timer = ::SetTimer(nullptr, 0, 100, nullptr);
  bool Going = true;
  MSG Message{};
  while (!Done()) {
    const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
    if (Got == 0) {
      ::PostQuitMessage(static_cast<int>(Message.wParam));
      Going = false;
      break;
    }
    if (Got == -1) {
      Going = false;
      break;
    }
    if (Message.message == WM_TIMER && Message.hwnd == nullptr && Message.wParam == Timer) continue;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
  }
  if (Timer != 0) ::KillTimer(nullptr, Timer);
  return Going;
}

}  // namespace

bool IsEmbeddingStart(const std::vector<std::u16string>& Arguments) {
  return !Arguments.empty() && Arguments.size() <= 2 &&
         std::all_of(Arguments.begin(), Arguments.end(),
                     [](const std::u16string& Argument) { return IsEmbeddingSwitch(Argument); });
}

std::vector<std::u16string> DroppedFiles(IDataObject* Data) {
  if (Data == nullptr) return {};
  FORMATETC Format = FileNamesFormat();
  STGMEDIUM Medium{};
  if (FAILED(Data->GetData(&Format, &Medium))) return {};
  std::vector<std::u16string> Names;
  if (Medium.tymed == TYMED_HGLOBAL && Medium.hGlobal != nullptr) Names = NamesIn(Medium.hGlobal);
  ::ReleaseStgMedium(&Medium);
  return Names;
}

std::vector<std::u16string> ReceiveDroppedFiles(DWORD Wait) {
  auto State = std::make_shared<DropState>();
  auto* Factory = new (std::nothrow) DropTargetFactory(State);
  if (Factory == nullptr) return {};
  DWORD Cookie = 0;
  const HRESULT Registered = ::CoRegisterClassObject(kDropTargetClass, Factory, CLSCTX_LOCAL_SERVER,
                                                     REGCLS_SINGLEUSE, &Cookie);
  Factory->Release();  // COM holds the factory while the class is registered
  if (FAILED(Registered)) return {};

  // Until the names are in or none will come: nobody came within Wait, or the one who came
  // brought no drop within Wait of coming (a caller that hangs or died keeps nothing running).
  const ULONGLONG Started = ::GetTickCount64();
  const bool Going = DispatchUntil([&] {
    if (State->Done) return true;
    return ::GetTickCount64() - (State->Activated ? State->ActivatedAt : Started) >= Wait;
  });
  State->Done = true;
  ::CoRevokeClassObject(Cookie);
  // The one who dropped lets go of the drop target at once: answered here, before the dialog
  // builds its list, it is not kept waiting for that. (A later call is refused, see Drop.)
  const ULONGLONG Dropped = ::GetTickCount64();
  if (Going && State->Target != nullptr)
    DispatchUntil([&] {
      return State->Target == nullptr || ::GetTickCount64() - Dropped >= kLetGoMilliseconds;
    });
  return std::move(State->Names);
}

}  // namespace tavrelin::win32
