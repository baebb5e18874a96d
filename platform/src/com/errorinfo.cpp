// Error info objects and the per-thread error info slot.
#include <atomic>
#include <new>
#include <string>

#include "com/errorinfo_held.hpp"
#include "comrt/com.h"
#include "comrt/oleauto.h"

namespace {

// Error info may be handed from thread to thread, so its count is atomic.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IErrorInfo)) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (IsEqualGUID(riid, IID_ICreateErrorInfo)) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* p) override { return out(source_, p); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override { return out(description_, p); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* p) override { return out(help_file_, p); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    *p = help_context_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR s) override { return in(s, &source_); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR s) override { return in(s, &description_); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR s) override { return in(s, &help_file_); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD c) override {
    help_context_ = c;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  static HRESULT out(const std::u16string& text, BSTR* p) {
    if (!p) return E_INVALIDARG;
    *p = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *p ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT in(LPOLESTR s, std::u16string* text) {
    try {
      text->assign(s ? s : u"");
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  GUID guid_ = GUID_NULL;
  std::u16string source_;
  std::u16string description_;
  std::u16string help_file_;
  DWORD help_context_ = 0;
};

// The thread's error info. The pointer itself is plain thread-local data,
// so that the calls that find it empty (every dispatch call clears it)
// reach it without the guard of a thread-local object; the keeper, made
// the first time an error info is kept, releases it when the thread ends.
thread_local IErrorInfo* t_info = nullptr;
struct Keeper {
  ~Keeper() {
    IErrorInfo* info = t_info;
    t_info = nullptr;
    if (info) {
      comrt::detail::error_infos_held.fetch_sub(1, std::memory_order_relaxed);
      info->Release();
    }
  }
};
void KeepUntilThreadEnd() {
  thread_local Keeper keeper;
  static_cast<void>(keeper);
}

}  // namespace

std::atomic<long> comrt::detail::error_infos_held{0};

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  auto* info = new (std::nothrow) ErrorInfo();
  *pperrinfo = info;
  return info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  IErrorInfo* const old = t_info;
  if (!perrinfo && !old) return S_OK;
  if (perrinfo) {
    KeepUntilThreadEnd();
    perrinfo->AddRef();
  }
  t_info = perrinfo;
  // The count changes only when the slot goes from empty to held or back.
  if (!old && perrinfo) comrt::detail::error_infos_held.fetch_add(1, std::memory_order_relaxed);
  if (old && !perrinfo) comrt::detail::error_infos_held.fetch_sub(1, std::memory_order_relaxed);
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  if (dwReserved != 0) return E_INVALIDARG;
  // Handing the object out clears the slot: the reference moves to the caller.
  *pperrinfo = t_info;
  t_info = nullptr;
  if (*pperrinfo) comrt::detail::error_infos_held.fetch_sub(1, std::memory_order_relaxed);
  return *pperrinfo ? S_OK : S_FALSE;
}
