// ITypeInfo and ITypeLib over the described probe library, LoadRegTypeLib
// and the type-library registry keys.
#include "comrt/typeinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "comrt/registry.h"
#include "dispatch/probe_object.hpp"
#include "temp_dir.hpp"

namespace {

using probe::CProbe;

// The test program provides the probe library, as a server does.
const comrt::TypeLibRegistration g_probe_lib(comrt::typelibs::ProbeLib::desc);

// Takes ownership of b and frees it, so the caller must not use the pointer again. SysStringLen
// gives the length, which keeps any embedded null characters. A null BSTR becomes an empty string,
// and SysFreeString accepts null.
std::u16string take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

// CHARS_IN_GUID includes the terminating null, on which the conversion of buf to a string depends.
std::u16string guid(const GUID& g) {
  char16_t buf[CHARS_IN_GUID];
  StringFromGUID2(g, buf, CHARS_IN_GUID);
  return buf;
}

// The default (or named) value of HKCR\path, or "<missing>".
std::u16string value(const std::u16string& path, const char16_t* name = nullptr) {
  // A key that does not open and a value that cannot be read give the same "<missing>", so a test
  // cannot tell the two apart.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return u"<missing>";
  }
  // The zeroed buffer ends the text even when the stored value has no terminator of its own. A
  // value longer than the buffer makes the query fail and so reads as "<missing>".
  char16_t buf[512] = {};
  // The size is in bytes, not characters: 512 characters are 1024 bytes.
  DWORD bytes = sizeof buf;
  const LONG r =
      RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &bytes);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? std::u16string(buf) : u"<missing>";
}

// Gives each test a fresh probe and the type info obtained from it. TearDown gives both back and
// then checks the count of live objects, so a test that leaks a reference to the probe fails there
// even if its own checks pass.
class TypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = CProbe::make();
    ASSERT_EQ(probe_->GetTypeInfo(0, 0, &info_), S_OK);
  }
  void TearDown() override {
    // When the assertion in SetUp fails, the test body is skipped but TearDown still runs, and
    // info_ may then be null.
    if (info_) info_->Release();
    probe_->Release();
    EXPECT_EQ(probe::g_alive, 0);
  }
  IProbeEx* probe_ = nullptr;
  ITypeInfo* info_ = nullptr;
};

TEST_F(TypeInfoTest, DescribesTheDualInterface) {
  UINT count = 0;
  EXPECT_EQ(probe_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* none = nullptr;
  // The probe reports one type info, so 0 is the only valid index and 1 is the first bad one.
  EXPECT_EQ(probe_->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info_->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IProbeEx);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  EXPECT_EQ(attr->cFuncs, 9);  // with the members of IProbe
  // The table size counts the seven slots of IDispatch, IUnknown's three among them, and the nine
  // functions: 7 + 9 = 16 pointers.
  EXPECT_EQ(attr->cbSizeVft, 16 * sizeof(void*));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  // The attributes go back through the type info that handed them out, while that object is still
  // held.
  info_->ReleaseTypeAttr(attr);

  BSTR name = nullptr;
  BSTR help = nullptr;
  ASSERT_EQ(info_->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(take(name), u"IProbeEx");
  EXPECT_EQ(take(help), u"IProbeEx Interface");
  // The argument is a member id, not a position in the function list; GetNames below takes an id
  // as well, while GetFuncDesc takes an index.
  ASSERT_EQ(info_->GetDocumentation(3, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(take(name), u"Name");
  EXPECT_EQ(take(help), u"property Name");
  EXPECT_EQ(info_->GetDocumentation(77, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[3] = {};
  UINT got = 0;
  ASSERT_EQ(info_->GetNames(4, names, 3, &got), S_OK);
  ASSERT_EQ(got, 2u);  // the member and its one passed parameter
  EXPECT_EQ(take(names[0]), u"Child");
  EXPECT_EQ(take(names[1]), u"index");

  ITypeLib* lib = nullptr;
  // Starts at a value no type of the library has, so the 2 expected below must come from the call.
  UINT index = 99;
  ASSERT_EQ(info_->GetContainingTypeLib(&lib, &index), S_OK);
  EXPECT_EQ(index, 2u);
  lib->Release();
}

TEST_F(TypeInfoTest, FuncDescGivesTheVtableForm) {
  FUNCDESC* fd = nullptr;
  ASSERT_EQ(info_->GetFuncDesc(0, &fd), S_OK);
  EXPECT_EQ(fd->memid, 1);
  EXPECT_EQ(fd->invkind, INVOKE_FUNC);
  // oVft is an offset in bytes, not a slot number. The first function follows the seven slots of
  // IDispatch, at 56 bytes with 8-byte pointers.
  EXPECT_EQ(fd->oVft, 7 * static_cast<SHORT>(sizeof(void*)));
  // In the vtable form the return value counts as a parameter: it is the last of the 13, at index
  // 12, a pointer flagged as out and retval.
  ASSERT_EQ(fd->cParams, 13);
  EXPECT_EQ(fd->lprgelemdescParam[3].tdesc.vt, VT_DATE);
  EXPECT_EQ(fd->lprgelemdescParam[3].paramdesc.wParamFlags, PARAMFLAG_FIN);
  EXPECT_EQ(fd->lprgelemdescParam[7].tdesc.vt, VT_PTR);
  EXPECT_EQ(fd->lprgelemdescParam[7].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(fd->lprgelemdescParam[12].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  EXPECT_EQ(fd->lprgelemdescParam[12].tdesc.lptdesc->vt, VT_BOOL);
  info_->ReleaseFuncDesc(fd);
  ASSERT_EQ(info_->GetFuncDesc(3, &fd), S_OK);
  EXPECT_EQ(fd->invkind, INVOKE_PROPERTYPUT);
  info_->ReleaseFuncDesc(fd);
  // Nine functions have the indexes 0 to 8, so 9 is the first past the end. It must agree with
  // cFuncs in the test above.
  EXPECT_EQ(info_->GetFuncDesc(9, &fd), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, InvokesThroughTheTable) {
  // The capitals check that names are found whatever their case.
  LPOLESTR name = const_cast<LPOLESTR>(u"TWICE");
  MEMBERID id = 0;
  ASSERT_EQ(info_->GetIDsOfNames(&name, 1, &id), S_OK);
  // The argument is text although Twice takes a LONG, so Invoke has to convert "21" to 21 before
  // the call; the doubled result is 42.
  probe::Call call{probe::v_bstr(u"21")};
  DISPPARAMS dp{&call.arg(0), nullptr, 1, 0};
  // Invoke takes an untyped pointer, so the object must be passed as the interface the type info
  // describes. A pointer to another interface could lead to a different vtable.
  ASSERT_EQ(info_->Invoke(static_cast<IProbeEx*>(probe_), id, DISPATCH_METHOD, &dp, &call.result,
                          nullptr, nullptr),
            S_OK);
  EXPECT_EQ(call.result.lVal, 42);
}

TEST(TypeLibTest, ListsTypesInLibraryOrder) {
  ITypeLib* lib = nullptr;
  // Asks for version 1.0 and gets the library's 1.2, as the attributes below show: a higher minor
  // version satisfies the request.
  ASSERT_EQ(LoadRegTypeLib(LIBID_ProbeLib, 1, 0, 0, &lib), S_OK);
  ASSERT_EQ(lib->GetTypeInfoCount(), 4u);
  const TYPEKIND kinds[] = {TKIND_DISPATCH, TKIND_ENUM, TKIND_DISPATCH, TKIND_COCLASS};
  for (UINT i = 0; i < 4; ++i) {
    TYPEKIND k = TKIND_MAX;
    EXPECT_EQ(lib->GetTypeInfoType(i, &k), S_OK);
    EXPECT_EQ(k, kinds[i]) << i;
  }
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_ProbeLib);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr;
  BSTR help = nullptr;
  // Index -1 means the library itself; from 0 on, the index picks a type, as in the call for type
  // 1 below.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(take(name), u"ProbeLib");
  EXPECT_EQ(take(help), u"Probe 1.2 Type Library");
  ASSERT_EQ(lib->GetDocumentation(1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(take(name), u"ProbeColor");
  EXPECT_EQ(take(help), u"The ProbeColor enumeration lists the probe colours.");

  // The enumeration lists its values as constants.
  ITypeInfo* colors = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(1, &colors), S_OK);
  const struct {
    const char16_t* name;
    LONG value;
  } values[] = {{u"enProbeRed", -1}, {u"enProbeGreen", 2}, {u"enProbeBlue", 7}};
  for (UINT i = 0; i < 3; ++i) {
    VARDESC* vd = nullptr;
    ASSERT_EQ(colors->GetVarDesc(i, &vd), S_OK);
    EXPECT_EQ(vd->varkind, VAR_CONST);
    EXPECT_EQ(vd->lpvarValue->lVal, values[i].value);
    BSTR vname = nullptr;
    UINT got = 0;
    ASSERT_EQ(colors->GetNames(vd->memid, &vname, 1, &got), S_OK);
    EXPECT_EQ(take(vname), values[i].name);
    // Released last, because the constant's value and its memid are both read from this
    // description.
    colors->ReleaseVarDesc(vd);
  }
  VARDESC* past = nullptr;
  EXPECT_EQ(colors->GetVarDesc(3, &past), TYPE_E_ELEMENTNOTFOUND);
  colors->Release();

  // The class leads to its default interface.
  ITypeInfo* cls = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Probe, &cls), S_OK);
  TYPEATTR* cattr = nullptr;
  ASSERT_EQ(cls->GetTypeAttr(&cattr), S_OK);
  EXPECT_EQ(cattr->typekind, TKIND_COCLASS);
  EXPECT_EQ(cattr->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
  cls->ReleaseTypeAttr(cattr);
  HREFTYPE ref = 0;
  INT flags = 0;
  // The way from class to interface takes two steps: this call gives only a reference, which
  // GetRefTypeInfo on the same type info turns into the interface's own.
  ASSERT_EQ(cls->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(cls->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ITypeInfo* def = nullptr;
  ASSERT_EQ(cls->GetRefTypeInfo(ref, &def), S_OK);
  TYPEATTR* dattr = nullptr;
  ASSERT_EQ(def->GetTypeAttr(&dattr), S_OK);
  EXPECT_EQ(dattr->guid, IID_IProbeEx);
  def->ReleaseTypeAttr(dattr);
  def->Release();
  cls->Release();
  ITypeInfo* nothing = nullptr;
  // IProbeRaw is not among the library's four types, so its GUID finds nothing.
  EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IProbeRaw, &nothing), TYPE_E_ELEMENTNOTFOUND);
  lib->Release();
}

TEST(TypeLibTest, LoadRegTypeLibMatchesVersions) {
  TempDir dir;
  // This test writes no keys to the store, so the lookups that succeed rely on the library
  // registered by g_probe_lib. With version 1.2, a request for 1.0 or 1.2 matches, 1.3 asks for
  // too high a minor version, and 2.0 for another major one.
  ASSERT_EQ(comrt_RegistrySetStore(dir.file("reg.db").c_str()), ERROR_SUCCESS);
  const struct {
    const GUID* libid;
    WORD major, minor;
    HRESULT hr;
  } cases[] = {
      {&LIBID_ProbeLib, 1, 0, S_OK},
      {&LIBID_ProbeLib, 1, 2, S_OK},
      {&LIBID_ProbeLib, 1, 3, TYPE_E_LIBNOTREGISTERED},
      {&LIBID_ProbeLib, 2, 0, TYPE_E_LIBNOTREGISTERED},
      {&IID_IProbe, 1, 0, TYPE_E_LIBNOTREGISTERED},
  };
  for (const auto& c : cases) {
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadRegTypeLib(*c.libid, c.major, c.minor, 0, &lib), c.hr)
        << c.major << "." << c.minor;
    // The pointer must stay null on failure, since the release below depends on it.
    EXPECT_EQ(lib != nullptr, c.hr == S_OK);
    if (lib) lib->Release();
  }
  // Done while dir still exists, because the store's path lies inside it.
  comrt_RegistrySetStore(nullptr);
}

TEST(TypeLibTest, RegistrationWritesAndRemovesItsKeys) {
  TempDir dir;
  ASSERT_EQ(comrt_RegistrySetStore(dir.file("reg.db").c_str()), ERROR_SUCCESS);
  // An interface of another library, which unregistration must leave.
  const std::u16string other = u"Interface\\{00000000-0000-0000-0000-0000000000AA}";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (other + u"\\TypeLib").c_str(), &key), ERROR_SUCCESS);
  const char16_t foreign[] = u"{00000000-0000-0000-0000-0000000000BB}";
  // The size is in bytes and includes the terminator: 39 characters make 78 bytes.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign), sizeof foreign);
  RegCloseKey(key);

  const comrt::TypeLibDesc& desc = comrt::typelibs::ProbeLib::desc;
  ASSERT_EQ(comrt::register_type_library(desc, "/opt/probe/libprobe.so", true), S_OK);
  const std::u16string lib = u"TypeLib\\" + guid(LIBID_ProbeLib) + u"\\1.2";
  EXPECT_EQ(value(lib), u"Probe 1.2 Type Library");
  EXPECT_EQ(value(lib + u"\\FLAGS"), u"0");
  EXPECT_EQ(value(lib + u"\\HELPDIR"), u"/opt/probe/");
  EXPECT_EQ(value(lib + u"\\0\\linux"), u"/opt/probe/libprobe.so");
  // The first entry spells out std::pair so that the list has a type to deduce; the second entry
  // takes its type from it.
  for (const auto& [iid, name] :
       {std::pair{&IID_IProbe, u"IProbe"}, {&IID_IProbeEx, u"IProbeEx"}}) {
    const std::u16string k = u"Interface\\" + guid(*iid);
    EXPECT_EQ(value(k), name);
    EXPECT_EQ(value(k + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(value(k + u"\\TypeLib"), guid(LIBID_ProbeLib));
    EXPECT_EQ(value(k + u"\\TypeLib", u"Version"), u"1.2");
  }
  EXPECT_EQ(value(u"Interface\\" + guid(IID_IProbeRaw)), u"<missing>");  // not dual

  ASSERT_EQ(comrt::register_type_library(desc, nullptr, false), S_OK);
  EXPECT_EQ(value(lib), u"<missing>");
  // The library's GUID key must go too, not just the 1.2 key below it, as no other version is
  // registered there.
  EXPECT_EQ(value(u"TypeLib\\" + guid(LIBID_ProbeLib)), u"<missing>");
  EXPECT_EQ(value(u"Interface\\" + guid(IID_IProbe)), u"<missing>");
  EXPECT_EQ(value(u"Interface\\" + guid(IID_IProbeEx)), u"<missing>");
  EXPECT_EQ(value(other + u"\\TypeLib"), foreign);
  // With the keys already gone, UnRegisterTypeLib reports an error, while register_type_library
  // treats the same state as success.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_ProbeLib, 1, 2, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(comrt::register_type_library(desc, nullptr, false), S_OK);  // twice is no failure
  comrt_RegistrySetStore(nullptr);
}

}  // namespace
