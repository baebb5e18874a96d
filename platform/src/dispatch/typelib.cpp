// ITypeLib and ITypeInfo over described libraries, the process table of the
// libraries that loaded servers provide, and LoadRegTypeLib.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/dispatch.hpp"
#include "comrt/dynamic_library.hpp"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "comrt/typeinfo.h"
#include "dispatch/typelib_keys.hpp"

namespace comrt {
namespace {

// ---- The process table ----------------------------------------------------

struct Table {
  // Guards libs. It is held for a single scan or edit and is never held while a library is being
  // loaded: a server entering its libraries runs the TypeLibRegistration constructor, which takes
  // this same non-recursive mutex.
  std::mutex mutex;
  std::vector<const TypeLibDesc*> libs;  // in the order they were entered
};

// Never destroyed: servers leave the table from their static destructors,
// which may run after this library's.
Table& table() {
  // A function-local static is built on first use, so a registration that runs during static
  // initialisation finds a ready table whatever order the translation units start in.
  static Table* t = new Table;
  return *t;
}

// The newest entered library with that id, the same major version and at
// least that minor one; the highest minor wins.
const TypeLibDesc* find_library(REFGUID libid, WORD major, WORD minor) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const TypeLibDesc* best = nullptr;
  // The walk goes from newest to oldest and a later candidate must have a strictly higher minor,
  // so among equal versions the newest entry stays. With 1.2, 1.5 and 1.3 entered in that order
  // and 1.3 requested, 1.3 is taken first, 1.5 replaces it and 1.2 is skipped.
  for (auto it = t.libs.rbegin(); it != t.libs.rend(); ++it) {
    const TypeLibDesc* lib = *it;
    if (!IsEqualGUID(*lib->libid, libid) || lib->major != major || lib->minor < minor) continue;
    if (!best || lib->minor > best->minor) best = lib;
  }
  return best;
}

// The entered library that lists the interface (this very description
// first, else one with its IID), with the interface's index.
const TypeLibDesc* library_of(const InterfaceDesc& iface, UINT* index) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Pass 0 compares addresses over the whole table before pass 1 compares IIDs. Two loaded
  // libraries may describe the same IID, and a single pass testing both could return the other
  // library's entry just because it was entered later.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = t.libs.rbegin(); it != t.libs.rend(); ++it) {
      for (UINT i = 0; i < (*it)->entry_count; ++i) {
        const InterfaceDesc* d = (*it)->entries[i].iface;
        // Entries for enumerations and coclasses have no interface description to compare.
        if (!d) continue;
        if (pass == 0 ? d == &iface : IsEqualGUID(*d->iid, *iface.iid)) {
          *index = i;
          return *it;
        }
      }
    }
  }
  // The index is left untouched here, so callers must look at the returned pointer first.
  return nullptr;
}

// ---- Keeping the describing library loaded ----------------------------

// A reference on the shared library that holds a description, so the text
// and thunks it points at stay mapped while type information is in use. A
// description in the main program needs none.
class ModulePin {
 public:
  // dladdr finds the shared object that contains the address, so passing any object inside the
  // describing library is enough to pin it. When the lookup gives no file name, handle_ stays null
  // and the pin holds nothing.
  explicit ModulePin(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname && info.dli_fname[0]) {
      // RTLD_NOLOAD makes dlopen return a handle only for a library that is already mapped. The
      // call therefore adds a reference without running a load of its own.
      handle_ = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
  }
  ~ModulePin() {
    // This may be the last reference, after which the loader can unmap the description. Pointers
    // into it must be out of use by then, which is why the type objects share the pin for as long
    // as they live.
    if (handle_) dlclose(handle_);
  }
  ModulePin(const ModulePin&) = delete;
  ModulePin& operator=(const ModulePin&) = delete;

 private:
  void* handle_ = nullptr;
};

// ---- Helpers ----------------------------------------------------------------

BSTR alloc(const char16_t* s) { return s && *s ? SysAllocString(s) : nullptr; }

// A null out pointer means the caller does not want that text. An absent or empty text is handed
// out as a null BSTR, which Automation treats as an empty string.
void put_text(BSTR* out, const char16_t* s) {
  if (out) *out = alloc(s);
}

// Enumeration values are given member ids made of this base plus their index. The value at index 2
// becomes 0x40000002, and GetNames and GetDocumentation subtract the base to get 2 back.
// GetVarDesc must use the same base.
constexpr MEMBERID kEnumMemberBase = 0x40000000;

// Allocates a T and its trailing data as one zeroed block, so a single ::operator delete frees
// both. The head is rounded up to the strictest standard alignment: with a size of 52 and an
// alignment of 16, (52 + 15) & ~15 puts the tail at offset 64. No constructor runs, so T must be a
// plain structure that is valid when zeroed.
template <class T>
T* alloc_block(std::size_t extra, void** tail) {
  const std::size_t head =
      (sizeof(T) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  void* mem = ::operator new(head + extra, std::nothrow);
  if (!mem) return nullptr;
  std::memset(mem, 0, head + extra);
  *tail = static_cast<char*>(mem) + head;
  return static_cast<T*>(mem);
}

// Declared ahead because a type info points back at its library. The TypeInfoImpl members that
// call into the library are defined below, once this class is complete.
class TypeLibImpl;

// ---- ITypeInfo --------------------------------------------------------------

class TypeInfoImpl final : public ITypeInfo {
 public:
  // lib may be null: an interface standing on its own.
  TypeInfoImpl(TypeLibImpl* lib, UINT index, const LibEntry& entry, std::shared_ptr<ModulePin> pin);
  ~TypeInfoImpl();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ITypeInfo)) {
      *ppv = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  // Operations that are not provided still clear their out parameters, so a caller never reads an
  // uninitialised pointer after the failure.
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                     UINT* pcNames) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                          MEMBERID* pMemId) override;
  HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                                        WORD* pwOrdinal) override {
    if (pBstrDllName) *pBstrDllName = nullptr;
    if (pBstrName) *pBstrName = nullptr;
    if (pwOrdinal) *pwOrdinal = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) override {
    if (ppvObj) *ppvObj = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* pBstrMops) override {
    if (pBstrMops) *pBstrMops = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override {
    ::operator delete(pTypeAttr);
  }
  // The parameter and pointee arrays lie in the same block as the FUNCDESC, so this one delete
  // frees them too.
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override {
    ::operator delete(pFuncDesc);
  }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override {
    // The VARIANT lies inside the VARDESC's own block. Its contents are cleared, but it must not
    // be freed separately.
    if (pVarDesc && pVarDesc->lpvarValue) VariantClear(pVarDesc->lpvarValue);
    ::operator delete(pVarDesc);
  }

 private:
  const char16_t* type_name() const;
  const char16_t* type_help() const;
  // The members of an interface with those of its described bases first.
  const MemberDesc* member_by_id(MEMBERID memid) const {
    // Members can share a dispid, as the get and put of one property do. The first match in
    // base-first order is returned.
    for (const MemberDesc* m : members_) {
      if (m->dispid == memid) return m;
    }
    return nullptr;
  }

  // Starts at one, which is the reference the creator hands to its caller without a further
  // AddRef.
  std::atomic<ULONG> refs_{1};
  // A counted reference when not null, taken in the constructor and dropped in the destructor. The
  // library keeps no pointers to its type infos, so the two do not form a cycle.
  TypeLibImpl* lib_;
  UINT index_;
  // A copy, because get_type_info passes an entry that lives on its stack.
  LibEntry entry_;
  // Shared with the library object and its other type infos, so one loader handle serves them all.
  // The name, help and member pointers used here are valid because of it.
  std::shared_ptr<ModulePin> pin_;
  // Points into the descriptions and does not own them. The position in this list is the index
  // that GetFuncDesc takes; the list stays empty for enumerations and coclasses.
  std::vector<const MemberDesc*> members_;
};

// ---- ITypeLib ---------------------------------------------------------------

class TypeLibImpl final : public ITypeLib {
 public:
  // The description's own address tells the pin which shared library to hold. The description is
  // referenced and not copied, so it has to stay mapped as long as this object lives.
  explicit TypeLibImpl(const TypeLibDesc& lib)
      : lib_(lib), pin_(std::make_shared<ModulePin>(&lib)) {}

  const TypeLibDesc& desc() const { return lib_; }
  const std::shared_ptr<ModulePin>& pin() const { return pin_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ITypeLib)) {
      *ppv = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return lib_.entry_count; }
  // Each call builds a new object with its own count, so asking twice for one index gives two
  // distinct pointers. The new type info holds a reference on this library.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= lib_.entry_count) return TYPE_E_ELEMENTNOTFOUND;
    auto* info = new (std::nothrow) TypeInfoImpl(this, index, lib_.entries[index], pin_);
    if (!info) return E_OUTOFMEMORY;
    *ppTInfo = info;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (!pTKind) return E_INVALIDARG;
    if (index >= lib_.entry_count) return TYPE_E_ELEMENTNOTFOUND;
    // The same order of tests is used wherever an entry is read: interface, then enumeration, then
    // coclass as the remainder. A dual interface is reported as a dispatch type, a plain one as an
    // interface.
    const LibEntry& e = lib_.entries[index];
    *pTKind = e.iface         ? (e.iface->dual ? TKIND_DISPATCH : TKIND_INTERFACE)
              : e.enumeration ? TKIND_ENUM
                              : TKIND_COCLASS;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (!ppTinfo) return E_INVALIDARG;
    *ppTinfo = nullptr;
    // Enumerations are described without a GUID and so cannot be found this way. If an id occurs
    // twice, the lowest index wins.
    for (UINT i = 0; i < lib_.entry_count; ++i) {
      const LibEntry& e = lib_.entries[i];
      if ((e.iface && IsEqualGUID(*e.iface->iid, guid)) ||
          (e.coclass && IsEqualGUID(*e.coclass->clsid, guid))) {
        return GetTypeInfo(i, ppTinfo);
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (!ppTLibAttr) return E_INVALIDARG;
    // Raw storage, to match the ::operator delete in ReleaseTLibAttr. On failure the caller's
    // pointer has already been set to null.
    auto* attr = static_cast<TLIBATTR*>(::operator new(sizeof(TLIBATTR), std::nothrow));
    *ppTLibAttr = attr;
    if (!attr) return E_OUTOFMEMORY;
    std::memset(attr, 0, sizeof *attr);
    attr->guid = *lib_.libid;
    attr->lcid = 0;
    attr->syskind = SYS_WIN64;
    attr->wMajorVerNum = lib_.major;
    attr->wMinorVerNum = lib_.minor;
    attr->wLibFlags = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override {
    const char16_t* name = nullptr;
    const char16_t* help = nullptr;
    // Index -1 asks for the library itself. In a library of three types, 0 to 2 name the types,
    // while 3 or -2 gives TYPE_E_ELEMENTNOTFOUND.
    if (index == -1) {
      name = lib_.name;
      help = lib_.help;
    } else if (index >= 0 && static_cast<UINT>(index) < lib_.entry_count) {
      const LibEntry& e = lib_.entries[index];
      // The last branch reads coclass unchecked, so an entry must have at least one of its three
      // pointers set.
      name = e.iface ? e.iface->name : e.enumeration ? e.enumeration->name : e.coclass->name;
      help = e.iface ? e.iface->help : e.enumeration ? e.enumeration->help : e.coclass->help;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    put_text(pBstrName, name);
    put_text(pBstrDocString, help);
    if (pdwHelpContext) *pdwHelpContext = 0;
    if (pBstrHelpFile) *pBstrHelpFile = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL* pfName) override {
    if (pfName) *pfName = FALSE;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*,
                                     USHORT* pcFound) override {
    if (pcFound) *pcFound = 0;
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override {
    ::operator delete(pTLibAttr);
  }

 private:
  std::atomic<ULONG> refs_{1};
  const TypeLibDesc& lib_;
  std::shared_ptr<ModulePin> pin_;
};

// ---- ITypeInfo, the members -------------------------------------------------

TypeInfoImpl::TypeInfoImpl(TypeLibImpl* lib, UINT index, const LibEntry& entry,
                           std::shared_ptr<ModulePin> pin)
    : lib_(lib), index_(index), entry_(entry), pin_(std::move(pin)) {
  // Lets the type info outlive the caller's own reference on the library. get_type_info depends on
  // this, since it releases the library as soon as it has the type info.
  if (lib_) lib_->AddRef();
  if (!entry_.iface) return;
  std::vector<const InterfaceDesc*> chain;
  // Walking from the interface to its bases and inserting at the front reverses the order. For C
  // derived from B derived from A the chain becomes A, B, C; if A has two members, B's first
  // member gets index 2.
  for (const InterfaceDesc* d = entry_.iface; d; d = d->base) chain.insert(chain.begin(), d);
  for (const InterfaceDesc* d : chain) {
    for (UINT i = 0; i < d->member_count; ++i) members_.push_back(&d->members[i]);
  }
}

TypeInfoImpl::~TypeInfoImpl() {
  // This may delete the library object. The body runs before the members are destroyed, so pin_
  // still keeps the description mapped meanwhile.
  if (lib_) lib_->Release();
}

const char16_t* TypeInfoImpl::type_name() const {
  return entry_.iface         ? entry_.iface->name
         : entry_.enumeration ? entry_.enumeration->name
                              : entry_.coclass->name;
}

const char16_t* TypeInfoImpl::type_help() const {
  return entry_.iface         ? entry_.iface->help
         : entry_.enumeration ? entry_.enumeration->help
                              : entry_.coclass->help;
}

HRESULT TypeInfoImpl::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  auto* a = static_cast<TYPEATTR*>(::operator new(sizeof(TYPEATTR), std::nothrow));
  *ppTypeAttr = a;
  if (!a) return E_OUTOFMEMORY;
  std::memset(a, 0, sizeof *a);
  // The "no member" id is not zero, so these two have to be set after the memset.
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->cbAlignment = alignof(void*);
  a->tdescAlias.vt = VT_EMPTY;
  // An interface standing on its own has no library to take a version from and reports 0.0.
  if (lib_) {
    a->wMajorVerNum = lib_->desc().major;
    a->wMinorVerNum = lib_->desc().minor;
  }
  if (const InterfaceDesc* d = entry_.iface) {
    a->guid = *d->iid;
    a->typekind = d->dual ? TKIND_DISPATCH : TKIND_INTERFACE;
    // Counts the members of the described bases too, so it equals the number of indexes
    // GetFuncDesc accepts. The vtable size below is taken from slot_count instead: 10 slots with
    // 8-byte pointers give 80.
    a->cFuncs = static_cast<WORD>(members_.size());
    a->cImplTypes = 1;
    a->cbSizeVft = static_cast<WORD>(d->slot_count * sizeof(void*));
    a->cbSizeInstance = sizeof(void*);
    // TYPEFLAG_FDUAL is what register_interface looks for when it decides whether to write an
    // Interface key.
    if (d->dual) a->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  } else if (const EnumDesc* e = entry_.enumeration) {
    a->typekind = TKIND_ENUM;
    a->cVars = e->value_count;
    a->cbSizeInstance = sizeof(LONG);
    a->cbAlignment = alignof(LONG);
  } else {
    const CoClassDesc* c = entry_.coclass;
    a->guid = *c->clsid;
    a->typekind = TKIND_COCLASS;
    // Agrees with GetRefTypeOfImplType and GetImplTypeFlags, which answer for index 0 alone and
    // only when there is a default interface.
    a->cImplTypes = c->default_interface ? 1 : 0;
    if (c->creatable) a->wTypeFlags = TYPEFLAG_FCANCREATE;
  }
  return S_OK;
}

// The vtable form of a member: every parameter with its direction, the
// [out] ones as pointers, the HRESULT as the result.
HRESULT TypeInfoImpl::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= members_.size()) return TYPE_E_ELEMENTNOTFOUND;
  const MemberDesc& m = *members_[index];
  void* tail = nullptr;
  // The tail holds param_count ELEMDESCs followed by param_count TYPEDESCs. One TYPEDESC is
  // reserved for each parameter, whether or not it needs one, so that the same k indexes both
  // arrays.
  auto* fd = alloc_block<FUNCDESC>(m.param_count * (sizeof(ELEMDESC) + sizeof(TYPEDESC)), &tail);
  if (!fd) return E_OUTOFMEMORY;
  auto* params = static_cast<ELEMDESC*>(tail);
  auto* pointees = reinterpret_cast<TYPEDESC*>(params + m.param_count);
  for (UINT k = 0; k < m.param_count; ++k) {
    const ParamDesc& p = m.params[k];
    if (p.dir == ParamDir::in) {
      params[k].tdesc.vt = p.vt;
      params[k].paramdesc.wParamFlags = PARAMFLAG_FIN;
    } else {
      // A pointer type needs a second descriptor for what it points at. An [out] parameter
      // described as VT_I4 becomes VT_PTR with a pointee of VT_I4, and a retval carries the [out]
      // flag as well as its own.
      pointees[k].vt = p.vt;
      params[k].tdesc.vt = VT_PTR;
      params[k].tdesc.lptdesc = &pointees[k];
      params[k].paramdesc.wParamFlags =
          PARAMFLAG_FOUT | (p.dir == ParamDir::retval ? PARAMFLAG_FRETVAL : 0);
    }
  }
  fd->memid = m.dispid;
  fd->lprgelemdescParam = m.param_count ? params : nullptr;
  fd->funckind = FUNC_PUREVIRTUAL;
  // The cast needs the description's member kinds to have the same numeric values as INVOKEKIND.
  fd->invkind = static_cast<INVOKEKIND>(m.kind);
  fd->callconv = CC_STDCALL;
  fd->cParams = static_cast<SHORT>(m.param_count);
  // A byte offset and not a slot number: slot 7 with 8-byte pointers is 56.
  fd->oVft = static_cast<SHORT>(m.slot * sizeof(void*));
  fd->elemdescFunc.tdesc.vt = VT_HRESULT;
  *ppFuncDesc = fd;
  return S_OK;
}

// Enumeration values as constants of type VT_I4.
HRESULT TypeInfoImpl::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (!ppVarDesc) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  const EnumDesc* e = entry_.enumeration;
  // Interfaces and coclasses have no variables, so for them no index is valid.
  if (!e || index >= e->value_count) return TYPE_E_ELEMENTNOTFOUND;
  void* tail = nullptr;
  auto* vd = alloc_block<VARDESC>(sizeof(VARIANT), &tail);
  if (!vd) return E_OUTOFMEMORY;
  auto* value = static_cast<VARIANT*>(tail);
  VariantInit(value);
  value->vt = VT_I4;
  value->lVal = e->values[index].value;
  vd->memid = kEnumMemberBase + static_cast<MEMBERID>(index);
  vd->lpvarValue = value;
  vd->elemdescVar.tdesc.vt = VT_I4;
  vd->varkind = VAR_CONST;
  *ppVarDesc = vd;
  return S_OK;
}

HRESULT TypeInfoImpl::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!rgBstrNames || !pcNames) return E_INVALIDARG;
  *pcNames = 0;
  if (const EnumDesc* e = entry_.enumeration) {
    const MEMBERID i = memid - kEnumMemberBase;
    if (i < 0 || i >= e->value_count) return TYPE_E_ELEMENTNOTFOUND;
    // Having no room for names is not an error; the count stays 0.
    if (cMaxNames == 0) return S_OK;
    rgBstrNames[0] = alloc(e->values[i].name);
    *pcNames = 1;
    return S_OK;
  }
  const MemberDesc* m = member_by_id(memid);
  if (!m) return TYPE_E_ELEMENTNOTFOUND;
  // The member's name comes first, then its parameters in order, without the retval. For Add(a, b,
  // retval sum), room for eight names yields Add, a, b and a count of 3, while room for two yields
  // Add, a.
  UINT n = 0;
  if (n < cMaxNames) rgBstrNames[n++] = alloc(m->name);
  for (UINT k = 0; k < m->param_count && n < cMaxNames; ++k) {
    if (m->params[k].dir != ParamDir::retval) rgBstrNames[n++] = alloc(m->params[k].name);
  }
  *pcNames = n;
  return S_OK;
}

HRESULT TypeInfoImpl::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  const CoClassDesc* c = entry_.coclass;
  if (!c || !c->default_interface || index != 0) return TYPE_E_ELEMENTNOTFOUND;
  // A reference names the type by its index in the library; one outside it
  // by the index past the end.
  *pRefType = lib_ ? lib_->desc().entry_count : 0;
  // Compared by address and not by IID. If the default interface is entry 2 of 5 the reference is
  // 2; if the library does not list it the reference stays 5, which GetRefTypeInfo recognises as
  // out of range.
  if (lib_) {
    for (UINT i = 0; i < lib_->desc().entry_count; ++i) {
      if (lib_->desc().entries[i].iface == c->default_interface) *pRefType = i;
    }
  }
  return S_OK;
}

HRESULT TypeInfoImpl::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  const CoClassDesc* c = entry_.coclass;
  if (!c || !c->default_interface || index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = IMPLTYPEFLAG_FDEFAULT;
  return S_OK;
}

HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  // References inside the library resolve by index whatever kind of type this is. A number past
  // the end makes sense only for a coclass, whose default interface is then looked up through the
  // process table.
  if (lib_ && hRefType < lib_->desc().entry_count) return lib_->GetTypeInfo(hRefType, ppTInfo);
  const CoClassDesc* c = entry_.coclass;
  if (!c || !c->default_interface) return TYPE_E_ELEMENTNOTFOUND;
  return disp::get_type_info(*c->default_interface, ppTInfo);
}

HRESULT TypeInfoImpl::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!entry_.iface) return DISP_E_UNKNOWNNAME;
  // IDispatch reserves the interface id argument and requires IID_NULL there.
  return disp::get_ids_of_names(*entry_.iface, IID_NULL, rgszNames, cNames, pMemId);
}

HRESULT TypeInfoImpl::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                             VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!entry_.iface) return E_NOTIMPL;
  if (!pvInstance) return E_INVALIDARG;
  // The instance is a pointer to the described interface; every interface
  // begins with the IUnknown slots.
  return disp::invoke(*entry_.iface, static_cast<IUnknown*>(pvInstance), memid, IID_NULL, wFlags,
                      pDispParams, pVarResult, pExcepInfo, puArgErr);
}

HRESULT TypeInfoImpl::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                       DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const char16_t* name = nullptr;
  const char16_t* help = nullptr;
  // MEMBERID_NIL asks about the type itself, so it is tested before the id is treated as an
  // enumeration value or a dispid.
  if (memid == MEMBERID_NIL) {
    name = type_name();
    help = type_help();
  } else if (const EnumDesc* e = entry_.enumeration) {
    const MEMBERID i = memid - kEnumMemberBase;
    if (i < 0 || i >= e->value_count) return TYPE_E_ELEMENTNOTFOUND;
    // Enumeration values carry no help text here, so help stays null and the caller gets a null
    // BSTR.
    name = e->values[i].name;
  } else if (const MemberDesc* m = member_by_id(memid)) {
    name = m->name;
    help = m->help;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  put_text(pBstrName, name);
  put_text(pBstrDocString, help);
  if (pdwHelpContext) *pdwHelpContext = 0;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  return S_OK;
}

HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib) *ppTLib = nullptr;
  if (!lib_) return TYPE_E_ELEMENTNOTFOUND;
  // The caller receives its own reference on the library and must release it. Either out pointer
  // may be null.
  if (ppTLib) {
    lib_->AddRef();
    *ppTLib = lib_;
  }
  if (pIndex) *pIndex = index_;
  return S_OK;
}

}  // namespace

// ---- The C++ side -------------------------------------------------------------

TypeLibRegistration::TypeLibRegistration(const TypeLibDesc& lib) : lib_(lib) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The table stores the address, so the description must remain valid until the registration's
  // destructor has removed it.
  t.libs.push_back(&lib_);
}

TypeLibRegistration::~TypeLibRegistration() {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Searches from the end and removes one entry at most. If a description was entered twice, the
  // other entry stays for its own registration to remove. Decrementing inside the loop keeps end()
  // from being dereferenced and makes an empty table a no-op.
  for (auto it = t.libs.end(); it != t.libs.begin();) {
    --it;
    if (*it == &lib_) {
      t.libs.erase(it);
      break;
    }
  }
}

namespace disp {

// The new object starts with one reference, which passes to the caller. On failure *out is null.
HRESULT create_type_lib(const TypeLibDesc& lib, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) TypeLibImpl(lib);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT get_type_info(const InterfaceDesc& iface, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The library is taken out of the table under its lock, the module pin
  // outside it (the loader may be entering a server that enters the
  // table). The caller holds an object of the describing server, so that
  // server cannot be unloaded in between.
  UINT index = 0;
  if (const TypeLibDesc* lib = library_of(iface, &index)) {
    ITypeLib* tl = nullptr;
    HRESULT hr = create_type_lib(*lib, &tl);
    if (FAILED(hr)) return hr;
    hr = tl->GetTypeInfo(index, out);
    // The type info has taken its own reference on the library by now. If GetTypeInfo failed, this
    // release destroys the library object.
    tl->Release();
    return hr;
  }
  // No entered library lists the interface, so the type info stands alone. Without a library, its
  // GetContainingTypeLib fails.
  LibEntry entry;
  entry.iface = &iface;
  *out = new (std::nothrow) TypeInfoImpl(nullptr, 0, entry, std::make_shared<ModulePin>(&iface));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace disp
}  // namespace comrt

// ---- LoadRegTypeLib --------------------------------------------------------

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  // A loaded server can satisfy the request without the registry being read, even with a higher
  // minor: a request for 1.2 is met by a loaded 1.4.
  if (const comrt::TypeLibDesc* lib = comrt::find_library(rguid, wVerMajor, wVerMinor)) {
    return comrt::disp::create_type_lib(*lib, pptlib);
  }

  // Not provided by a loaded server: load the server the registry names
  // for it, which enters its libraries into the table.
  std::string path;
  const HRESULT found = comrt::dispatch_keys::registered_path(rguid, wVerMajor, wVerMinor, &path);
  if (FAILED(found)) return found;
  // Only an absolute path: a bare name would be searched for along the
  // loader's library path.
  if (path.empty() || path[0] != '/') return TYPE_E_CANTLOADLIBRARY;
  // The type library object holds its own reference on the server library,
  // so this one is dropped again on the way out.
  const comrt::DynamicLibrary server(path, comrt::DynamicLibrary::Trusted{});
  if (!server.Loaded()) return TYPE_E_CANTLOADLIBRARY;
  // Loading ran the server's static registrations, so the same search is repeated. A server that
  // loads but enters no matching library counts as a failure. The result is built before the local
  // server handle is destroyed, so the new object's pin is in place before that reference goes.
  if (const comrt::TypeLibDesc* lib = comrt::find_library(rguid, wVerMajor, wVerMinor)) {
    return comrt::disp::create_type_lib(*lib, pptlib);
  }
  return TYPE_E_CANTLOADLIBRARY;
}
