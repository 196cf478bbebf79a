// Hands files to the dialog as Explorer does for a shell verb with a DropTarget: activates the
// dialog's drop target out of process (COM starts the program registered as its local server),
// enters it with a data object that holds the names as CF_HDROP, and drops.
//   drop_client [--ansi|--unterminated|--leave|--hang|--again|--hold] NAMES-FILE
// NAMES-FILE: UTF-8, one name a line, handed over in that order. --ansi: the names in the ANSI
// code page instead of UTF-16; --unterminated: a list whose last name runs to the end of its
// memory, without its terminating zeros; --leave: enters and leaves without a drop; --hang:
// enters and then waits for ever, holding the drop target; --again: drops a second time at
// once (prints again-effect=N and again-result=0xHRESULT); --hold: keeps the drop target for a
// second after the drop and says whether the dialog was there meanwhile
// (dialog-while-held=0|1). Prints enter-effect=N (and drop-effect=N) and ends with 0 once the
// calls went through, 2 when COM did not give a drop target.
#include <windows.h>
// After windows.h, whose types they take.
#include <oleidl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/win32/DropTargetClass.h"
#include "common/Utf8.h"

namespace {

enum class ListForm { Wide, Ansi, Unterminated };

// The CF_HDROP block: DROPFILES, then the names, each ending in a zero, and one more zero.
std::vector<unsigned char> DropFilesBlock(const std::vector<std::wstring>& Names, ListForm Form) {
  DROPFILES Header{};
  Header.pFiles = sizeof Header;
  Header.fWide = Form != ListForm::Ansi;
  std::vector<unsigned char> Block(sizeof Header);
  std::memcpy(Block.data(), &Header, sizeof Header);
  const auto Append = [&Block](const void* Bytes, std::size_t Size) {
    const auto* First = static_cast<const unsigned char*>(Bytes);
    Block.insert(Block.end(), First, First + Size);
  };
  for (const std::wstring& Name : Names) {
    if (Form == ListForm::Ansi) {
      const int Size =
          ::WideCharToMultiByte(CP_ACP, 0, Name.c_str(), -1, nullptr, 0, nullptr, nullptr);
      std::string Ansi(static_cast<std::size_t>(Size), '\0');
      ::WideCharToMultiByte(CP_ACP, 0, Name.c_str(), -1, Ansi.data(), Size, nullptr, nullptr);
      Append(Ansi.data(), Ansi.size());  // with its zero
    } else {
      Append(Name.c_str(), (Name.size() + 1) * sizeof(wchar_t));
    }
  }
  if (Form == ListForm::Ansi) {
    Block.push_back(0);
  } else if (Form == ListForm::Wide) {
    Block.insert(Block.end(), sizeof(wchar_t), 0);
  } else {
    Block.resize(Block.size() - sizeof(wchar_t));  // the last name's own zero goes too
  }
  return Block;
}

// A data object with one format, CF_HDROP in global memory, as the shell's own has among others.
class FileDropData final : public IDataObject {
 public:
  explicit FileDropData(std::vector<unsigned char> Block) : block_(std::move(Block)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Interface, void** Object) override {
    if (Object == nullptr) return E_POINTER;
    if (IsEqualIID(Interface, IID_IUnknown) || IsEqualIID(Interface, IID_IDataObject)) {
      *Object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Lives on the client's stack for the whole run.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* Format, STGMEDIUM* Medium) override {
    if (Format == nullptr || Medium == nullptr) return E_INVALIDARG;
    const HRESULT Offered = QueryGetData(Format);
    if (Offered != S_OK) return Offered;
    const HGLOBAL Memory = ::GlobalAlloc(GMEM_MOVEABLE, block_.size());
    if (Memory == nullptr) return E_OUTOFMEMORY;
    std::memcpy(::GlobalLock(Memory), block_.data(), block_.size());
    ::GlobalUnlock(Memory);
    Medium->tymed = TYMED_HGLOBAL;
    Medium->hGlobal = Memory;
    Medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* Format) override {
    if (Format == nullptr) return E_INVALIDARG;
    if (Format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if ((Format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return Format->dwAspect == DVASPECT_CONTENT ? S_OK : DV_E_DVASPECT;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* Out) override {
    if (Out != nullptr) Out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** Out) override {
    if (Out != nullptr) *Out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::vector<unsigned char> block_;
  ULONG references_ = 1;
};

std::vector<std::wstring> ReadNames(const wchar_t* Path) {
  std::ifstream File(Path, std::ios::binary);
  const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  std::vector<std::wstring> Names;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::u16string Name =
        tavrelin::Utf8ToStr(std::string_view(Text).substr(Start, End - Start));
    Names.emplace_back(Name.begin(), Name.end());
    Start = End + 1;
  }
  return Names;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ListForm Form = ListForm::Wide;
  bool Leave = false;
  bool Hang = false;
  bool Again = false;
  bool Hold = false;
  int Next = 1;
  for (; Next < argc - 1; ++Next) {
    const std::wstring Option = argv[Next];
    if (Option == L"--ansi")
      Form = ListForm::Ansi;
    else if (Option == L"--unterminated")
      Form = ListForm::Unterminated;
    else if (Option == L"--leave")
      Leave = true;
    else if (Option == L"--hang")
      Hang = true;
    else if (Option == L"--again")
      Again = true;
    else if (Option == L"--hold")
      Hold = true;
    else
      break;
  }
  if (Next != argc - 1) {
    std::fprintf(stderr,
                 "usage: drop_client [--ansi|--unterminated|--leave|--hang|--again|--hold] "
                 "NAMES-FILE\n");
    return 2;
  }
  FileDropData Data(DropFilesBlock(ReadNames(argv[Next]), Form));

  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDropTarget* Target = nullptr;
  const HRESULT Created =
      ::CoCreateInstance(tavrelin::win32::kDropTargetClass, nullptr, CLSCTX_LOCAL_SERVER,
                         IID_IDropTarget, reinterpret_cast<void**>(&Target));
  if (FAILED(Created) || Target == nullptr) {
    std::printf("activation failed: 0x%08lx\n", static_cast<unsigned long>(Created));
    ::CoUninitialize();
    return 2;
  }
  int Status = 0;
  DWORD Effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  HRESULT Result = Target->DragEnter(&Data, MK_LBUTTON, POINTL{0, 0}, &Effect);
  std::printf("enter-effect=%lu\n", static_cast<unsigned long>(Effect));
  if (FAILED(Result)) Status = 1;
  std::fflush(stdout);
  if (Hang) {
    for (;;) ::Sleep(INFINITE);
  }
  if (Leave) {
    if (FAILED(Target->DragLeave())) Status = 1;
  } else {
    Effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    Result = Target->Drop(&Data, 0, POINTL{0, 0}, &Effect);
    std::printf("drop-effect=%lu\n", static_cast<unsigned long>(Effect));
    if (FAILED(Result)) Status = 1;
    if (Again) {
      Effect = DROPEFFECT_COPY;
      Result = Target->Drop(&Data, 0, POINTL{0, 0}, &Effect);
      std::printf("again-effect=%lu\nagain-result=0x%08lx\n", static_cast<unsigned long>(Effect),
                  static_cast<unsigned long>(Result));
    }
    if (Hold) {
      ::Sleep(1000);
      const bool Shown = ::FindWindowW(nullptr, L"Advanced Tavrelin Sample") != nullptr;
      std::printf("dialog-while-held=%d\n", Shown ? 1 : 0);
    }
  }
  Target->Release();
  ::CoUninitialize();
  return Status;
}
