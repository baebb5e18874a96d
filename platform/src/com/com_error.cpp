// _com_error and the functions that throw it.
#include <string>

#include "comrt/comdef.hpp"

namespace {

// The text points to a string literal, so nothing is owned or freed.
struct Message {
  HRESULT hr;
  const char16_t* text;
};

// The well-known codes with the texts the platform shows for them.
constexpr Message kMessages[] = {
    {S_OK, u"The operation completed successfully."},
    {S_FALSE, u"Incorrect function."},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_NOTIMPL, u"Not implemented"},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, u"The parameter is incorrect."},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_HANDLE, u"The handle is invalid."},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_ACCESSDENIED, u"Access is denied."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {REGDB_E_READREGDB, u"Could not read key from registry"},
    {REGDB_E_WRITEREGDB, u"Could not write key to registry"},
    {REGDB_E_IIDNOTREG, u"Interface not registered"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {CO_E_NOTINITIALIZED, u"CoInitialize has not been called."},
    {CO_E_DLLNOTFOUND, u"DLL for class not found"},
    {CO_E_ERRORINDLL, u"Error in the DLL"},
    {RPC_E_CHANGED_MODE, u"Cannot change thread mode after it is set."},
    {RPC_E_WRONG_THREAD,
     u"The application called an interface that was marshalled for a different thread."},
    {SELFREG_E_TYPELIB, u"Failed to register/unregister type library"},
    {SELFREG_E_CLASS, u"Failed to register/unregister class"},
    {DISP_E_UNKNOWNINTERFACE, u"Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, u"Member not found."},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch."},
    {DISP_E_UNKNOWNNAME, u"Unknown name."},
    {DISP_E_NONAMEDARGS, u"No named arguments."},
    {DISP_E_BADVARTYPE, u"Bad variable type."},
    {DISP_E_EXCEPTION, u"Exception occurred."},
    {DISP_E_OVERFLOW, u"Out of present range."},
    {DISP_E_BADINDEX, u"Invalid index."},
    {DISP_E_UNKNOWNLCID, u"Unknown language."},
    {DISP_E_ARRAYISLOCKED, u"Memory is locked."},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, u"Parameter not optional."},
    {TYPE_E_ELEMENTNOTFOUND, u"Element not found."},
    {TYPE_E_LIBNOTREGISTERED, u"Library not registered."},
    {TYPE_E_CANTLOADLIBRARY, u"Error loading type library/DLL."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), u"The data is invalid."},
    {HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
     u"The data area passed to a system call is too small."},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), u"The specified module could not be found."},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), u"The specified procedure could not be found."},
    {HRESULT_FROM_WIN32(ERROR_MORE_DATA), u"More data is available."},
    {HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), u"No more data is available."},
};

// Writes eight digits from the highest nibble down, leading zeros included: 0x80040210 gives
// "Unknown error 0x80040210".
std::u16string unknown_error(HRESULT hr) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text = u"Unknown error 0x";
  auto v = static_cast<uint32_t>(hr);
  for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(v >> shift) & 0xF];
  return text;
}

}  // namespace

// With fAddRef false the object takes over the caller's reference; either way the destructor
// releases one.
_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept
    : m_hresult(hr), m_perrinfo(perrinfo) {
  if (m_perrinfo && fAddRef) m_perrinfo->AddRef();
}

// Only the code and a new reference are taken over. Copying the cached BSTR pointers would make
// two destructors free the same strings.
_com_error::_com_error(const _com_error& that) noexcept
    : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo) {
  if (m_perrinfo) m_perrinfo->AddRef();
}

_com_error& _com_error::operator=(const _com_error& that) noexcept {
  if (this == &that) return *this;
  // The new reference is taken before the old one is dropped, so the count does not dip when both
  // sides hold the same error object.
  if (that.m_perrinfo) that.m_perrinfo->AddRef();
  if (m_perrinfo) m_perrinfo->Release();
  m_hresult = that.m_hresult;
  m_perrinfo = that.m_perrinfo;
  // The cached texts belong to the old error. Clearing them and m_loaded makes the next query
  // fetch those of the new one.
  m_message.clear();
  SysFreeString(m_description);
  SysFreeString(m_source);
  m_description = m_source = nullptr;
  m_loaded = false;
  return *this;
}

_com_error::~_com_error() {
  if (m_perrinfo) m_perrinfo->Release();
  SysFreeString(m_description);
  SysFreeString(m_source);
}

WORD _com_error::HRESULTToWCode(HRESULT hr) noexcept {
  auto v = static_cast<uint32_t>(hr);
  // 0x80040201 gives 1. The largest difference, 0xFDFF, fits a WORD. A result of 0 is ambiguous:
  // it stands for 0x80040200 as well as for any code outside the range.
  return (v >= 0x80040200u && v <= 0x8004FFFFu) ? static_cast<WORD>(v - 0x80040200u) : 0;
}

WORD _com_error::WCode() const noexcept { return HRESULTToWCode(m_hresult); }

// Hands out an added reference that the caller must release; null when there is no error object.
IErrorInfo* _com_error::ErrorInfo() const noexcept {
  if (m_perrinfo) m_perrinfo->AddRef();
  return m_perrinfo;
}

// Looks the text up on the first call and caches it. The pointer belongs to this object and ends
// with its destruction or the next assignment.
const char16_t* _com_error::ErrorMessage() const {
  if (m_message.empty()) {
    for (const Message& m : kMessages) {
      if (m.hr == m_hresult) {
        m_message = m.text;
        break;
      }
    }
    if (m_message.empty()) m_message = unknown_error(m_hresult);
  }
  return m_message.c_str();
}

void _com_error::Load() const {
  if (m_loaded) return;
  // Set before the calls, so a missing error object or a failed getter is not asked again.
  m_loaded = true;
  if (!m_perrinfo) return;
  BSTR text = nullptr;
  if (SUCCEEDED(m_perrinfo->GetDescription(&text))) m_description = text;
  // Reset so that a getter that leaves its argument alone cannot put the description's pointer
  // into m_source too, which would then be freed twice.
  text = nullptr;
  if (SUCCEEDED(m_perrinfo->GetSource(&text))) m_source = text;
}

// The string stays owned by this object, so the caller must not free it. Null when the error
// object gave none. Source works the same way.
BSTR _com_error::Description() const {
  Load();
  return m_description;
}

BSTR _com_error::Source() const {
  Load();
  return m_source;
}

// Throws the bare code and leaves any error object pending on the thread where it is.
void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// Attaches the thread's error object only if punk confirms that it reports errors for riid;
// otherwise a pending one might stem from an unrelated earlier call.
void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* info = nullptr;
  if (punk) {
    ISupportErrorInfo* support = nullptr;
    if (SUCCEEDED(
            punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
        support) {
      // Both tests compare with S_OK because S_FALSE, though a success code, means "no" here. The
      // order matters: GetErrorInfo takes the object off the thread, so it runs only after support
      // is confirmed.
      if (support->InterfaceSupportsErrorInfo(riid) == S_OK && GetErrorInfo(0, &info) != S_OK) {
        info = nullptr;
      }
      support->Release();
    }
  }
  throw _com_error(hr, info);
}
