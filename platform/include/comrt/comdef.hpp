// COM errors as C++ exceptions, GUID text helpers and a throwing smart
// pointer for clients.
#ifndef COMRT_COMDEF_HPP
#define COMRT_COMDEF_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/types.h"

// An HRESULT with the error info that came with it. Exported, so that a
// catch clause in any library catches what another library throws.
class COMRT_CXX_API _com_error {
 public:
  // Takes over the caller's reference on perrinfo; with fAddRef it takes a
  // reference of its own instead.
  explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
  _com_error(const _com_error& that) noexcept;
  _com_error& operator=(const _com_error& that) noexcept;
  virtual ~_com_error();

  HRESULT Error() const noexcept { return m_hresult; }
  // The code of an interface-specific error (0x80040200..0x8004FFFF) less
  // 0x200, else 0.
  WORD WCode() const noexcept;
  // The error info with a new reference for the caller, or null.
  IErrorInfo* ErrorInfo() const noexcept;
  // The text of the HRESULT: a well-known message, or "Unknown error
  // 0x%08X". Owned by this object.
  const char16_t* ErrorMessage() const;
  // Texts from the error info, or null. Owned by this object: valid while it
  // lives, not to be freed.
  BSTR Description() const;
  BSTR Source() const;

  static HRESULT WCodeToHRESULT(WORD wCode) noexcept { return (HRESULT)(0x80040200u + wCode); }
  static WORD HRESULTToWCode(HRESULT hr) noexcept;

 private:
  void Load() const;

  HRESULT m_hresult;
  IErrorInfo* m_perrinfo;
  mutable std::u16string m_message;
  mutable bool m_loaded = false;
  mutable BSTR m_description = nullptr;
  mutable BSTR m_source = nullptr;
};

// Throws _com_error(hr).
[[noreturn]] COMRT_CXX_API void _com_issue_error(HRESULT hr);
// Throws _com_error(hr) with the thread's error info when punk says through
// ISupportErrorInfo that riid sets it.
[[noreturn]] COMRT_CXX_API void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);

namespace comrt {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
COMRT_CXX_API std::u16string guid_to_string(const GUID& guid);
COMRT_CXX_API std::string guid_to_string8(const GUID& guid);
// Reads the braced form (hex digits in any case); false for anything else.
COMRT_CXX_API bool guid_from_string(std::u16string_view text, GUID* guid);
COMRT_CXX_API bool guid_from_string(std::string_view text, GUID* guid);

// An interface pointer for clients that throws _com_error where a null
// pointer is used.
template <class T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(std::nullptr_t) noexcept {}
  // Takes a reference of its own (addref) or takes over the caller's.
  explicit com_ptr(T* p, bool addref = true) noexcept : p_(p) {
    if (p_ && addref) p_->AddRef();
  }
  // Asks unk for T; null when it lacks it.
  template <class U>
  explicit com_ptr(U* unk) noexcept requires(!std::is_same_v<T, U>) {
    if (unk) unk->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&p_));
  }
  com_ptr(const com_ptr& o) noexcept : com_ptr(o.p_) {}
  com_ptr(com_ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~com_ptr() { Release(); }
  com_ptr& operator=(com_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr,
                         DWORD context = CLSCTX_ALL) noexcept {
    Release();
    return ::CoCreateInstance(clsid, outer, context, uuidof<T>(), reinterpret_cast<void**>(&p_));
  }
  // A ProgID or a braced CLSID text.
  HRESULT CreateInstance(const char16_t* progid, IUnknown* outer = nullptr,
                         DWORD context = CLSCTX_ALL) noexcept {
    Release();
    CLSID clsid;
    HRESULT hr = ::CLSIDFromString(progid, &clsid);
    if (FAILED(hr)) return hr;
    return CreateInstance(clsid, outer, context);
  }

  T* operator->() const {
    if (!p_) _com_issue_error(E_POINTER);
    return p_;
  }
  T& operator*() const {
    if (!p_) _com_issue_error(E_POINTER);
    return *p_;
  }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // For out parameters: releases what was held.
  T** operator&() noexcept {
    Release();
    return &p_;
  }
  void Attach(T* p) noexcept {
    Release();
    p_ = p;
  }
  T* Detach() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Release() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace comrt

#endif
