// The non-template parts of the object layer.
#include "comrt/atl.hpp"

#include <string>

#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/registrar.hpp"

// Leaves an error object for the calling thread and returns the code to hand on. When no error
// object can be made, the code is still returned, without a description.
HRESULT AtlReportError(const CLSID& clsid, const char16_t* lpszDesc, const IID& iid, HRESULT hRes) {
  // Zero would tell the caller that the call succeeded.
  if (hRes == 0) hRes = DISP_E_EXCEPTION;
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create)) || !create) return hRes;

  std::u16string source;
  LPOLESTR progid = nullptr;
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &progid)) && progid) {
    source = progid;
    CoTaskMemFree(progid);
  } else if (!IsEqualGUID(clsid, CLSID_NULL)) {
    // A class without a ProgID is named by its GUID; CLSID_NULL leaves the source empty.
    source = comrt::guid_to_string(clsid);
  }
  std::u16string description = lpszDesc ? lpszDesc : u"";
  create->SetGUID(iid);
  create->SetSource(source.data());
  create->SetDescription(description.data());

  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
    // The thread keeps its own reference, so the local one is released next.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hRes;
}

namespace comrt::atl {

HRESULT update_registry(const char* script, bool install, const void* module_address) {
  if (!script) return S_OK;
  return UpdateRegistryFromScript(script, install, module_address);
}

// Null stays null; otherwise the caller owns the result and frees it with SysFreeString.
BSTR alloc_bstr_from_ansi(const char* text) {
  if (!text) return nullptr;
  std::u16string wide = from_ansi(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace comrt::atl
