/*
 * Turns the stored abort text into COM error info for the calling thread, or into a BSTR handed to
 * the caller.
 */
#include "common/ComMethodFrame.h"

#include <new>

#include "common/AbortInfo.h"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"

HRESULT ReportAbortError(HRESULT code, REFIID iid, REFCLSID clsid) {
  const std::u16string description = comrt::from_utf8_or_ansi(GetAbortText());
  if (code == 0) {
    code = GetAbortHResult();
    if (code >= 0) code = E_FAIL;
  }
  ICreateErrorInfo* create = nullptr;
  // Without an error object the caller still gets the code, only no description.
  if (FAILED(CreateErrorInfo(&create)) || create == nullptr) return code;
  create->SetGUID(iid);
  LPOLESTR progId = nullptr;
  if (clsid != CLSID_NULL && SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId != nullptr) {
    create->SetSource(progId);
    CoTaskMemFree(progId);
  }
  create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
    SetErrorInfo(0, info);
    // SetErrorInfo holds its own reference, so the ones taken here are released.
    info->Release();
  }
  create->Release();
  return code;
}

bool CopyAbortTextOut(BSTR* pbstrAbort) {
  const std::u16string text =
      AbortInfo::lastCode != 0 ? comrt::from_utf8_or_ansi(GetAbortText()) : std::u16string();
  *pbstrAbort = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // An empty text still gives a BSTR, so null means that memory ran out; GetAbortInfoFramed
  // catches this and returns E_FAIL.
  if (*pbstrAbort == nullptr) throw std::bad_alloc();
  return !text.empty();
}
