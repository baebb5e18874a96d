// The sample server registered with the registration tool, created by
// ProgID and used through its vtable and through IDispatch.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comrt/com.h"
#include "comrt/registry.h"
#include "comrt/typeinfo.h"
#include "sample_server/sample.h"
#include "temp_dir.hpp"

namespace {

// Registers the server into a store of its own for each test, then uses it in this process and
// compares results, reference counts and whether the library is loaded. The registration tool runs
// as a child process and shares only the store file with the test, which reads it back through the
// registry calls. The teardown expects the server to unload, so a test has to give back every
// object, type library and handle it took.
const std::string kServer = SAMPLE_SERVER;

// The length comes from the BSTR itself, so embedded nulls are kept; a null BSTR reads as empty.
std::u16string text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Gives the braced text form used in key names. CHARS_IN_GUID includes the terminator, so the
// buffer can be returned as a string.
std::u16string guid(const GUID& g) {
  char16_t buf[CHARS_IN_GUID];
  StringFromGUID2(g, buf, CHARS_IN_GUID);
  return buf;
}

// Widens byte by byte, which is right for ASCII only; the server's path must therefore be ASCII
// for the comparisons to hold.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The default (or named) value of HKCR\path, or "<missing>".
std::u16string value(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return u"<missing>";
  }
  // Zero filled, so short text stored without a terminator still ends properly. A value larger
  // than the buffer's 2048 bytes gives an error and also reads as "<missing>".
  char16_t buf[1024] = {};
  DWORD bytes = sizeof buf;
  const LONG r =
      RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &bytes);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? std::u16string(buf) : u"<missing>";
}

// Unlike value(), this also finds a key that has no default value, so it can tell an empty key
// from an absent one.
bool key_exists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Runs the registration tool on the server against the store; its exit code.
int regsvr(const std::string& store, bool unregister) {
  std::vector<std::string> args = {CORVANTA_BIN_DIR "/regsvr", "--store", store};
  if (unregister) args.push_back("/u");
  args.push_back(kServer);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until execv has taken
    // them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit keeps the child from returning into the test run or
    // running the parent's exit handlers.
    _exit(127);
  }
  int status = 0;
  // A failed fork, a failed wait and a child ended by a signal all give -1, which no exit code can
  // equal.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool server_loaded() {
  // RTLD_NOLOAD finds the library only if it is already loaded, but a hit adds a reference.
  // Without the dlclose the question itself would keep the server loaded.
  void* h = dlopen(kServer.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// DllCanUnloadNow of the loaded server.
HRESULT can_unload_now() {
  void* h = dlopen(kServer.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // Neither S_OK nor S_FALSE, so a server that is not loaded cannot pass for either answer.
  if (!h) return E_UNEXPECTED;
  auto fn = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(h, "DllCanUnloadNow"));
  const HRESULT hr = fn ? fn() : E_UNEXPECTED;
  dlclose(h);
  return hr;
}

// For calls that need neither exception details nor the index of a wrong argument.
HRESULT disp_invoke(IDispatch* d, DISPID id, DISPPARAMS* dp, VARIANT* result) {
  return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, dp, result, nullptr, nullptr);
}

class SampleServer : public ::testing::Test {
 protected:
  // The store is chosen before anything is looked up, so this process reads the same file the
  // child registers into. A failed assertion here keeps the test body from running.
  void SetUp() override {
    store_ = dir_.file("reg.db");
    ASSERT_EQ(comrt_RegistrySetStore(store_.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(regsvr(store_, false), 0);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    // The server is checked before CoUninitialize, which may unload libraries itself and would
    // then hide a leaked reference.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(server_loaded()) << "something kept the server loaded";
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
  }
  // The caller owns the one reference returned. Failures are recorded with EXPECT because ASSERT
  // needs a void function, so callers test the pointer for null themselves.
  ISampleCalculator* create(const char16_t* progid = u"Sample.Calculator") {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progid, &clsid), S_OK);
    ISampleCalculator* calc = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                               reinterpret_cast<void**>(&calc)),
              S_OK);
    return calc;
  }

  TempDir dir_;
  std::string store_;
};

TEST_F(SampleServer, RegistrationWritesItsKeys) {
  const std::u16string clsid = guid(CLSID_SampleCalculator);
  const std::u16string cls = u"CLSID\\" + clsid;
  EXPECT_EQ(value(u"Sample.Calculator.1\\CLSID"), clsid);
  EXPECT_EQ(value(u"Sample.Calculator\\CurVer"), u"Sample.Calculator.1");
  EXPECT_EQ(value(cls), u"SampleCalculator Class");
  EXPECT_EQ(value(cls + u"\\ProgID"), u"Sample.Calculator.1");
  EXPECT_EQ(value(cls + u"\\VersionIndependentProgID"), u"Sample.Calculator");
  EXPECT_TRUE(key_exists(cls + u"\\Programmable"));
  EXPECT_EQ(value(cls + u"\\InprocServer32"), u16(kServer));
  EXPECT_EQ(value(cls + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(value(cls + u"\\TypeLib"), guid(LIBID_SampleLib));
  // The path under the library's id is version 1.0, then locale 0, then the platform.
  EXPECT_EQ(value(u"TypeLib\\" + guid(LIBID_SampleLib) + u"\\1.0\\0\\linux"), u16(kServer));
  EXPECT_EQ(value(u"Interface\\" + guid(IID_ISampleCalculator)), u"ISampleCalculator");
  EXPECT_EQ(value(u"Interface\\" + guid(IID_ISampleMemo) + u"\\TypeLib"), guid(LIBID_SampleLib));
  EXPECT_FALSE(key_exists(u"Interface\\" + guid(IID_ISampleCounter)));  // not a dispatch one
  EXPECT_FALSE(key_exists(u"CLSID\\" + guid(CLSID_SampleMemo)));        // not creatable

  // Both ids start as zero, so a lookup that wrote nothing could not compare equal below.
  CLSID versioned{};
  CLSID independent{};
  ASSERT_EQ(CLSIDFromProgID(u"Sample.Calculator.1", &versioned), S_OK);
  ASSERT_EQ(CLSIDFromProgID(u"Sample.Calculator", &independent), S_OK);
  EXPECT_EQ(versioned, CLSID_SampleCalculator);
  EXPECT_EQ(independent, CLSID_SampleCalculator);
}

TEST_F(SampleServer, CallsThroughTheVtable) {
  ISampleCalculator* calc = create();
  ASSERT_NE(calc, nullptr);
  LONG sum = 0;
  EXPECT_EQ(calc->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  // Starts true, so the false expected for "12a" must have been written by Check.
  VARIANT_BOOL status = VARIANT_TRUE;
  BSTR word = SysAllocString(u"12a");
  EXPECT_EQ(calc->Check(word, &status), S_OK);
  EXPECT_EQ(status, VARIANT_FALSE);
  SysFreeString(word);
  EXPECT_EQ(calc->Validate(-1, &status), SAMPLE_RULE_NEGATIVE);  // a rule, not a COM failure
  EXPECT_EQ(calc->put_Mode(static_cast<SampleMode>(9)), E_INVALIDARG);

  // Clients ask this interface whether the error info belongs to the interface they called before
  // they rely on it.
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(calc->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISampleCalculator), S_OK);
  support->Release();
  BSTR reason = SysAllocString(u"out of paper");
  EXPECT_EQ(calc->Explode(reason, &status), E_FAIL);
  SysFreeString(reason);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  BSTR source = nullptr;
  info->GetDescription(&description);
  info->GetSource(&source);
  EXPECT_EQ(text(description), u"out of paper");
  EXPECT_EQ(text(source), u"Sample.Calculator.1");
  SysFreeString(description);
  SysFreeString(source);
  info->Release();

  ISampleCounter* counter = nullptr;
  ASSERT_EQ(calc->QueryInterface(IID_ISampleCounter, reinterpret_cast<void**>(&counter)), S_OK);
  LONG n = 0;
  counter->Increment(&n);
  counter->Increment(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(counter->Reset(), S_OK);
  counter->Release();
  // Zero shows that the interfaces queried above shared this object's count and were all given
  // back.
  EXPECT_EQ(calc->Release(), 0u);
}

// Holds the arguments of one Invoke call: they are passed in parameter order, kept in the reverse
// order that rgvarg requires, and cleared at the end of the scope. With {"40", 2}, v[0] is 2 and
// v[1] is "40".
struct Args {
  explicit Args(std::vector<VARIANT> in_parameter_order) : v(std::move(in_parameter_order)) {
    std::reverse(v.begin(), v.end());
  }
  ~Args() {
    for (VARIANT& a : v) VariantClear(&a);
  }
  // The result points into v, so it is valid only while this object lives and v keeps its size. No
  // named arguments are set; a property put adds its own.
  DISPPARAMS params() { return DISPPARAMS{v.data(), nullptr, static_cast<UINT>(v.size()), 0}; }
  std::vector<VARIANT> v;
};

// The string belongs to the variant and is freed by whoever clears it, here the Args it is put
// into.
VARIANT bstr(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
VARIANT i4(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

TEST_F(SampleServer, CallsThroughInvoke) {
  ISampleCalculator* calc = create(u"Sample.Calculator.1");
  ASSERT_NE(calc, nullptr);
  // A plain conversion to the base, with no new reference, so only calc is released at the end.
  IDispatch* disp = calc;

  // The first name is the method and the rest are its parameters, which are numbered from 0. The
  // odd case shows that neither lookup depends on it.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"aDD"), const_cast<LPOLESTR>(u"B")};
  DISPID ids[2] = {};
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 1);  // the second parameter

  {
    // The text "40" has to be converted to a number for the sum to come out as 42.
    Args args({bstr(u"40"), i4(2)});
    DISPPARAMS dp = args.params();
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
  }
  {
    Args args({bstr(u"one"), i4(2)});
    DISPPARAMS dp = args.params();
    UINT arg_err = 99;
    EXPECT_EQ(disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, &arg_err),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(arg_err, 1u);  // a, last in rgvarg
  }
  {
    VARIANT_BOOL status = VARIANT_FALSE;
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BYREF | VT_BOOL;
    out.pboolVal = &status;
    Args args({bstr(u"123"), out});
    DISPPARAMS dp = args.params();
    ASSERT_EQ(disp->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(status, VARIANT_TRUE);
    // After the reversal v[0] is the by-reference status. Marked empty, it leaves the destructor
    // only the string to free.
    args.v[0].vt = VT_EMPTY;
  }
  {
    // The rule code is a success code, so Invoke passes it on as its own result and still fills in
    // the return value, unlike the exception case below.
    Args args({i4(-5)});
    DISPPARAMS dp = args.params();
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(disp->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr),
              SAMPLE_RULE_NEGATIVE);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
  }
  {
    Args args({bstr(u"jammed")});
    DISPPARAMS dp = args.params();
    // Zeroed so that a string the server leaves out is null when it is freed.
    EXCEPINFO excep{};
    EXPECT_EQ(disp->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_FAIL);
    EXPECT_EQ(text(excep.bstrDescription), u"jammed");
    EXPECT_EQ(text(excep.bstrSource), u"Sample.Calculator.1");
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
  }
  {
    // The enumeration travels as VT_I4; a put takes its value as the named
    // argument DISPID_PROPERTYPUT.
    Args args({i4(enModeLoud)});
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp = args.params();
    dp.rgdispidNamedArgs = &put;
    dp.cNamedArgs = 1;
    ASSERT_EQ(disp->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr),
              S_OK);
    // Starts at the other mode, so reading back enModeLoud shows that the put took effect.
    SampleMode mode = enModePlain;
    EXPECT_EQ(calc->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, enModeLoud);
  }

  ITypeInfo* info = nullptr;
  ASSERT_EQ(disp->GetTypeInfo(0, 0, &info), S_OK);
  BSTR name = nullptr;
  // MEMBERID_NIL asks about the interface itself, not one of its members; the null arguments skip
  // the texts that are not wanted.
  info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  EXPECT_EQ(text(name), u"ISampleCalculator");
  SysFreeString(name);
  info->Release();
  EXPECT_EQ(calc->Release(), 0u);
}

TEST_F(SampleServer, ObjectsKeepTheServerLoaded) {
  ISampleCalculator* calc = create();
  ASSERT_NE(calc, nullptr);
  // S_FALSE means the server is still in use, here because of the calculator.
  EXPECT_EQ(can_unload_now(), S_FALSE);

  VARIANT result;
  VariantInit(&result);
  {
    Args args({bstr(u"hello")});
    DISPPARAMS dp = args.params();
    ASSERT_EQ(disp_invoke(calc, 7, &dp, &result), S_OK);
  }
  ASSERT_EQ(result.vt, VT_DISPATCH);
  ISampleMemo* memo = nullptr;
  // Takes a reference of its own, so the memo outlives the VariantClear that drops the one in
  // result.
  ASSERT_EQ(result.pdispVal->QueryInterface(IID_ISampleMemo, reinterpret_cast<void**>(&memo)),
            S_OK);
  VariantClear(&result);
  LONG count = 0;
  EXPECT_EQ(calc->get_ObjectCount(&count), S_OK);
  EXPECT_EQ(count, 2);

  // The calculator is destroyed here although the memo it made is alive, so from now on the memo
  // alone keeps the library loaded.
  EXPECT_EQ(calc->Release(), 0u);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(server_loaded()) << "unloaded with a memo alive";
  EXPECT_EQ(can_unload_now(), S_FALSE);
  BSTR t = nullptr;
  EXPECT_EQ(memo->get_Text(&t), S_OK);
  EXPECT_EQ(text(t), u"hello");
  SysFreeString(t);
  EXPECT_EQ(memo->Release(), 0u);
  // The server now agrees to go but is still loaded; the teardown's CoFreeUnusedLibraries unloads
  // it.
  EXPECT_EQ(can_unload_now(), S_OK);
}

// The outer object of an aggregate: it hands every interface but IUnknown
// to the inner object.
class Outer : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // Answering IUnknown itself gives the pair a single identity. Passed on to the inner object,
    // the question would yield a second one.
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes, because the object lives on the test's stack; the count is there to be read.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // The 1 stands for the test's own hold on the object.
  ULONG refs = 1;
  // The inner object's own IUnknown, which keeps a count apart from refs and is released by the
  // test.
  IUnknown* inner = nullptr;
};

TEST_F(SampleServer, AggregationOnlyForIUnknown) {
  Outer outer;
  void* p = nullptr;
  // An outer object may ask only for IUnknown at creation, since it needs the inner object's own
  // one to control its life. Asking for another interface must fail and leave p null.
  EXPECT_EQ(CoCreateInstance(CLSID_SampleCalculator, &outer, CLSCTX_INPROC_SERVER,
                             IID_ISampleCalculator, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(CoCreateInstance(CLSID_SampleCalculator, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  ISampleCalculator* calc = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_ISampleCalculator, reinterpret_cast<void**>(&calc)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner object's interfaces count on the outer one
  LONG sum = 0;
  EXPECT_EQ(calc->Add(1, 2, &sum), S_OK);
  EXPECT_EQ(sum, 3);
  IUnknown* identity = nullptr;
  // Asked through the inner object's interface, yet the answer is the outer object. This takes
  // refs to 3, and the two releases below bring it back to 1.
  ASSERT_EQ(calc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  calc->Release();
  EXPECT_EQ(outer.refs, 1u);
  // This pointer does not forward to the outer object, so its count reaches zero and the inner
  // object is destroyed.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(SampleServer, TheMemoClassIsNotCreatable) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_SampleMemo, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  // Loads the library directly, past the registry, to show that the server itself also refuses the
  // class and not just the lookup. The dlclose at the end is needed for the teardown's check.
  void* h = dlopen(kServer.c_str(), RTLD_NOW);
  ASSERT_NE(h, nullptr);
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(h, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(CLSID_SampleMemo, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  dlclose(h);
}

TEST_F(SampleServer, TypeLibraryLoadsFromTheRegisteredServer) {
  // Were the server loaded already, the check after LoadRegTypeLib would prove nothing.
  ASSERT_FALSE(server_loaded());
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_SampleLib, 1, 0, 0, &lib), S_OK);
  EXPECT_TRUE(server_loaded());
  EXPECT_EQ(lib->GetTypeInfoCount(), 6u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ISampleCounter, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  // The counter derives from IUnknown, so it is a plain interface and not a dispatch one. Its 2
  // functions are Increment and Reset; inherited ones are not counted.
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, 2);
  // The attributes belong to info, so they go back before info is released.
  info->ReleaseTypeAttr(attr);
  info->Release();
  lib->Release();
  // CoFreeUnusedLibraries has not run here, so the last Release must itself have unloaded the
  // server.
  EXPECT_FALSE(server_loaded()) << "the type library did not let go of the server";
}

TEST_F(SampleServer, UnregistrationRemovesItsKeys) {
  ASSERT_EQ(regsvr(store_, true), 0);
  EXPECT_FALSE(key_exists(u"Sample.Calculator.1"));
  EXPECT_FALSE(key_exists(u"Sample.Calculator"));
  EXPECT_FALSE(key_exists(u"CLSID\\" + guid(CLSID_SampleCalculator)));
  // Only the server's own subkeys may go; the CLSID key is shared by all classes and has to stay.
  EXPECT_TRUE(key_exists(u"CLSID"));
  EXPECT_FALSE(key_exists(u"TypeLib\\" + guid(LIBID_SampleLib)));
  EXPECT_FALSE(key_exists(u"Interface\\" + guid(IID_ISampleCalculator)));
  EXPECT_FALSE(key_exists(u"Interface\\" + guid(IID_ISampleMemo)));
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_SampleLib, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(u"Sample.Calculator", &clsid), S_OK);
  EXPECT_EQ(regsvr(store_, true), 0);  // a second time is no failure
}

}  // namespace
