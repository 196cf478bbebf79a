/*
 * Answers a window's WM_GETOBJECT with an accessible object that speaks the dialog's own name,
 * description and role. AnswerGetObject asks the window system for its standard object, wraps it
 * in a NamedAccessible and turns the wrapper into the message result. A client's calls then reach
 * the wrapper, which answers those three questions for the window itself and passes the rest to
 * the standard object. The wrapper lives by its COM reference count, so it can outlast the call
 * that made it, and it releases the standard object when it goes.
 */
#include "app/win32/AccessibleText.h"

#include <oleacc.h>

#include <atomic>
#include <string>

#include "app/win32/WinText.h"

namespace tavrelin::win32 {
namespace {

// A client names its subject by a number: CHILDID_SELF (0) is the object itself, while 3, say, is
// its third simple element. Only the former gets the replaced texts, so that the rows of a list
// keep their own names.
bool Self(const VARIANT& Child) { return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF; }

// Hands out a fresh BSTR, which the caller then owns and frees.
HRESULT Give(const std::wstring& Text, BSTR* Out) {
  if (Out == nullptr) return E_POINTER;
  *Out = ::SysAllocString(Text.c_str());
  return *Out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The window system's object for a window, with its own name, description and role. Every other
// call goes to the object it wraps.
class NamedAccessible final : public IAccessible {
 public:
  // Takes over the caller's reference to Inner without adding one; the destructor gives it back.
  // The texts are copied, since Text holds only views and a client may ask long after they are
  // gone.
  NamedAccessible(IAccessible* Inner, const AccessibleText& Text)
      : inner_(Inner),
        name_(Wide(Text.Name)),
        description_(Wide(Text.Description)),
        role_(Text.Role) {}
  ~NamedAccessible() { inner_->Release(); }
  // A copy would release inner_ a second time.
  NamedAccessible(const NamedAccessible&) = delete;
  NamedAccessible& operator=(const NamedAccessible&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Out) override {
    if (Out == nullptr) return E_POINTER;
    // These must lead to the wrapper: passed on, they would hand the client the inner object with
    // its standard name and role.
    if (Id == __uuidof(IUnknown) || Id == __uuidof(IDispatch) || Id == __uuidof(IAccessible)) {
      *Out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(Id, Out);  // IEnumVARIANT, IOleWindow
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the members no longer exist after the delete.
    const ULONG Left = --references_;
    if (Left == 0) delete this;
    return Left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* Count) override {
    return inner_->GetTypeInfoCount(Count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT Index, LCID Locale, ITypeInfo** Info) override {
    return inner_->GetTypeInfo(Index, Locale, Info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID Id, LPOLESTR* Names, UINT Count, LCID Locale,
                                          DISPID* Ids) override {
    return inner_->GetIDsOfNames(Id, Names, Count, Locale, Ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID Member, REFIID Id, LCID Locale, WORD Flags,
                                   DISPPARAMS* Parameters, VARIANT* Result, EXCEPINFO* Exception,
                                   UINT* ArgumentError) override {
    return inner_->Invoke(Member, Id, Locale, Flags, Parameters, Result, Exception, ArgumentError);
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT Child, BSTR* Name) override {
    // An empty text means there is nothing to replace, so the standard name stands.
    if (Self(Child) && !name_.empty()) return Give(name_, Name);
    return inner_->get_accName(Child, Name);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT Child, BSTR* Description) override {
    if (Self(Child) && !description_.empty()) return Give(description_, Description);
    return inner_->get_accDescription(Child, Description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT Child, VARIANT* Role) override {
    if (!Self(Child) || role_ == 0) return inner_->get_accRole(Child, Role);
    if (Role == nullptr) return E_POINTER;
    // A role is a VARIANT, so its type must be set along with the number.
    Role->vt = VT_I4;
    Role->lVal = role_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** Parent) override {
    return inner_->get_accParent(Parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* Count) override {
    return inner_->get_accChildCount(Count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT Child, IDispatch** Object) override {
    return inner_->get_accChild(Child, Object);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT Child, BSTR* Value) override {
    return inner_->get_accValue(Child, Value);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT Child, VARIANT* State) override {
    return inner_->get_accState(Child, State);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT Child, BSTR* Help) override {
    return inner_->get_accHelp(Child, Help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* File, VARIANT Child, LONG* Topic) override {
    return inner_->get_accHelpTopic(File, Child, Topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT Child, BSTR* Shortcut) override {
    return inner_->get_accKeyboardShortcut(Child, Shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* Child) override {
    return inner_->get_accFocus(Child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* Children) override {
    return inner_->get_accSelection(Children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT Child, BSTR* Action) override {
    return inner_->get_accDefaultAction(Child, Action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG Flags, VARIANT Child) override {
    return inner_->accSelect(Flags, Child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* Left, LONG* Top, LONG* Width, LONG* Height,
                                        VARIANT Child) override {
    return inner_->accLocation(Left, Top, Width, Height, Child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG Direction, VARIANT Start, VARIANT* End) override {
    return inner_->accNavigate(Direction, Start, End);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG X, LONG Y, VARIANT* Child) override {
    return inner_->accHitTest(X, Y, Child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT Child) override {
    return inner_->accDoDefaultAction(Child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT Child, BSTR Name) override {
    return inner_->put_accName(Child, Name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT Child, BSTR Value) override {
    return inner_->put_accValue(Child, Value);
  }

 private:
  // Starts at 1 for the creator, who must call Release once. Atomic, so that counting from several
  // threads stays exact.
  std::atomic<ULONG> references_{1};
  IAccessible* inner_;
  std::wstring name_;
  std::wstring description_;
  LONG role_;
};

}  // namespace

bool AnswerGetObject(HWND Window, WPARAM W, LPARAM L, const AccessibleText& Text, LRESULT& Result) {
  // Only the low 32 bits of L carry the object id. OBJID_CLIENT is -4, and L may arrive as
  // 0x00000000FFFFFFFC or sign-extended; cut to a DWORD and read as a LONG, both give -4.
  if (static_cast<LONG>(static_cast<DWORD>(L)) != OBJID_CLIENT) return false;
  IAccessible* Standard = nullptr;
  if (FAILED(::CreateStdAccessibleObject(Window, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&Standard))) ||
      Standard == nullptr)
    return false;
  // From here the wrapper owns Standard, so it is not released in this function.
  auto* Named = new NamedAccessible(Standard, Text);
  // W must be the message's own value, and the window procedure has to return Result unchanged,
  // for it encodes the object for the client.
  Result = ::LresultFromObject(__uuidof(IAccessible), W, Named);
  Named->Release();  // the result holds its own reference
  return true;
}

}  // namespace tavrelin::win32
