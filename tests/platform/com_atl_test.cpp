// The object layer: creation with FinalConstruct / FinalRelease, COM maps,
// aggregation, the class factory, the module and error reporting.
#include <gtest/gtest.h>

#include <string>

#include "com_test_support.hpp"
#include "comrt/atl.hpp"
#include "comrt/comdef.hpp"

namespace {

// Tests drive small COM classes through creation, interface queries, aggregation and class
// factories, then check the string, variant and pointer wrappers on their own. CCounted adds to
// g_events at the stages of its life, so a test can still read what happened after the object is
// gone. The ObjectLayer fixture resets those counts and initialises g_module before a test, then
// terminates the module and expects a lock count of zero. Objects, factories and server locks
// taken in such a test must therefore be given back before it ends. The registration tests use
// modules of their own with the same object map.
constexpr IID IID_IFirst = {0xA1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr IID IID_ISecond = {0xA2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr CLSID CLSID_Counted = {0xC1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr CLSID CLSID_Solo = {0xC2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr CLSID CLSID_Hidden = {0xC3, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

struct IFirst : IDispatch {
  static const IID& iid() noexcept { return IID_IFirst; }
  virtual HRESULT STDMETHODCALLTYPE First(LONG* v) = 0;
};
struct ISecond : IDispatch {
  static const IID& iid() noexcept { return IID_ISecond; }
  virtual HRESULT STDMETHODCALLTYPE Second(LONG* v) = 0;
};

// What happened to the objects of a test.
struct Events {
  int constructs = 0;
  int final_constructs = 0;
  int final_releases = 0;
  int destructs = 0;
  // CCounted::FinalConstruct returns this value. A test sets a failure code before creating an
  // object, and assigning a fresh Events puts S_OK back.
  HRESULT final_construct_result = S_OK;
};
Events g_events;

// Two dual interfaces, so IDispatch is inherited twice.
template <class Derived>
class DispatchStub : public IFirst, public ISecond {
 public:
  // One override here fills the slot in both IDispatch bases. The two bases remain separate
  // subobjects, so a cast of the object to IDispatch or IUnknown must name the branch it goes
  // through.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  // First yields 1 and Second yields 2, so the value shows which interface a call really reached.
  HRESULT STDMETHODCALLTYPE First(LONG* v) override {
    *v = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Second(LONG* v) override {
    *v = 2;
    return S_OK;
  }
};

class CCounted : public CComObjectRootEx<CComSingleThreadModel>,
                 public CComCoClass<CCounted, &CLSID_Counted>,
                 public DispatchStub<CCounted>,
                 public ISupportErrorInfoImpl<&IID_IFirst, &IID_ISecond> {
 public:
  // The order of the map matters: its first entry, IFirst, also supplies the IUnknown identity.
  // IDispatch can be reached through both bases, so its entry names the ISecond branch; a plain
  // entry would be an ambiguous cast.
  DECLARE_NO_REGISTRY()
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(CCounted)
  COM_INTERFACE_ENTRY(IFirst)
  COM_INTERFACE_ENTRY(ISecond)
  COM_INTERFACE_ENTRY2(IDispatch, ISecond)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  CCounted() { ++g_events.constructs; }
  ~CCounted() { ++g_events.destructs; }
  HRESULT FinalConstruct() {
    ++g_events.final_constructs;
    // A reference taken and dropped here must not destroy the object.
    AddRef();
    // Without DECLARE_PROTECT_FINAL_CONSTRUCT the count would run 0, 1, 0 and this Release would
    // delete the object in the middle of its own construction.
    Release();
    return g_events.final_construct_result;
  }
  void FinalRelease() { ++g_events.final_releases; }

  // Error records the text and interface as the thread's error info and returns the code it was
  // given, so the caller sees E_FAIL.
  HRESULT Fail() { return Error(u"It failed", IID_IFirst, E_FAIL); }
};

// Its map holds IFirst alone, and the macro makes its factory refuse an outer object even when
// IUnknown is asked for.
class CSolo : public CComObjectRootEx<CComSingleThreadModel>,
              public CComCoClass<CSolo, &CLSID_Solo>,
              public DispatchStub<CSolo> {
 public:
  DECLARE_NOT_AGGREGATABLE(CSolo)
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CSolo)
  COM_INTERFACE_ENTRY(IFirst)
  END_COM_MAP()
};

// It has no CComCoClass base and so no class id of its own; the object map lists it as
// non-creatable.
class CHidden : public CComObjectRootEx<CComSingleThreadModel>, public DispatchStub<CHidden> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CHidden)
  COM_INTERFACE_ENTRY(ISecond)
  END_COM_MAP()
};

CComModule g_module;
BEGIN_OBJECT_MAP(g_object_map)
OBJECT_ENTRY(CLSID_Counted, CCounted)
OBJECT_ENTRY(CLSID_Solo, CSolo)
OBJECT_ENTRY_NON_CREATEABLE(CHidden)
END_OBJECT_MAP()

// The outer object of an aggregate: it holds the inner non-delegating
// unknown and hands IFirst out from it.
class Outer : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // IUnknown is answered here and not by the inner object, which makes the outer object the
    // identity of the whole aggregate. Other requests go to the inner non-delegating unknown.
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the tests keep Outer on the stack. The count starts at
  // 1 for that owner, so a test that balances its references ends at 1 again.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
  // A raw pointer that Outer does not release; the test that fills it must release it by hand.
  IUnknown* inner = nullptr;
};

// Reads the current count without changing it: with six references held, AddRef makes 7 and
// Release returns 6.
ULONG refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

class ObjectLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events = Events{};
    g_module.Init(g_object_map, comrt::this_module());
    // The tests compare the lock count with fixed numbers, so a lock left over from an earlier
    // test would falsify them.
    ASSERT_EQ(g_module.GetLockCount(), 0);
  }
  void TearDown() override {
    g_module.Term();
    EXPECT_EQ(g_module.GetLockCount(), 0) << "every object and lock given back";
  }
  // The caller owns the returned reference and must release it; until then the factory counts as a
  // lock on the module. A failed lookup is recorded as a test failure.
  IClassFactory* factory(REFCLSID clsid) {
    IClassFactory* cf = nullptr;
    EXPECT_EQ(g_module.GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)),
              S_OK);
    return cf;
  }
};

TEST_F(ObjectLayer, FinalReleaseRunsOnceAtTheLastRelease) {
  CComObject<CCounted>* obj = nullptr;
  ASSERT_EQ(CComObject<CCounted>::CreateInstance(&obj), S_OK);
  EXPECT_EQ(g_events.final_constructs, 1);
  EXPECT_EQ(g_module.GetLockCount(), 1) << "a live object holds the module";
  EXPECT_EQ(g_module.CanUnloadNow(), S_FALSE);
  // CreateInstance on CComObject hands the object back with a count of zero. Two AddRef calls make
  // 2, so the Release calls below return 1 and then 0, and the second one destroys the object.
  obj->AddRef();
  obj->AddRef();
  EXPECT_EQ(obj->Release(), 1u);
  EXPECT_EQ(g_events.final_releases, 0);
  EXPECT_EQ(obj->Release(), 0u);
  EXPECT_EQ(g_events.final_releases, 1);
  EXPECT_EQ(g_events.destructs, 1);
  EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
}

TEST_F(ObjectLayer, FailedFinalConstructDestroysTheObject) {
  g_events.final_construct_result = E_OUTOFMEMORY;
  // The pointer starts as a non-null marker, so the null check below proves that a failed creation
  // clears it.
  CComObject<CCounted>* obj = reinterpret_cast<CComObject<CCounted>*>(1);
  EXPECT_EQ(CComObject<CCounted>::CreateInstance(&obj), E_OUTOFMEMORY);
  EXPECT_EQ(obj, nullptr);
  // FinalRelease gives back what a partial FinalConstruct took, once.
  EXPECT_EQ(g_events.final_releases, 1);
  EXPECT_EQ(g_events.destructs, 1);

  // The same failure now goes through the class factory. The counts carry on from the first
  // attempt, so a second destruction brings destructs to 2.
  IClassFactory* cf = factory(CLSID_Counted);
  IFirst* first = reinterpret_cast<IFirst*>(1);
  EXPECT_EQ(cf->CreateInstance(nullptr, IID_IFirst, reinterpret_cast<void**>(&first)),
            E_OUTOFMEMORY);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(g_events.destructs, 2);
  cf->Release();
}

TEST_F(ObjectLayer, ComMapAnswersEveryInterfaceWithOneIdentity) {
  CComPtr<IFirst> first;
  ASSERT_EQ(CCounted::CreateInstance(&first), S_OK);
  CComQIPtr<ISecond> second(first);
  ASSERT_TRUE(second);
  CComQIPtr<IDispatch> disp(first);
  ASSERT_TRUE(disp);
  // The two IDispatch bases lie at different addresses, so equal pointers prove that the map took
  // the ISecond branch.
  EXPECT_EQ(static_cast<void*>(disp.p), static_cast<void*>(second.p)) << "IDispatch via ISecond";

  // COM compares objects by their IUnknown pointer, so asking through any of these three
  // interfaces has to give the same address.
  CComPtr<IUnknown> u1, u2, u3;
  first.QueryInterface(&u1);
  second.QueryInterface(&u2);
  disp.QueryInterface(&u3);
  EXPECT_EQ(u1, u2);
  EXPECT_EQ(u1, u3);
  EXPECT_EQ(static_cast<void*>(u1.p), static_cast<void*>(first.p)) << "the first entry";
  EXPECT_TRUE(first.IsEqualObject(second));

  LONG v = 0;
  second->Second(&v);
  EXPECT_EQ(v, 2);
  void* none = &none;
  EXPECT_EQ(first->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(refs(first), 6u) << "first, second, disp and u1..u3 share one count";
}

TEST_F(ObjectLayer, AggregationRules) {
  Outer outer;
  IClassFactory* cf = factory(CLSID_Counted);
  void* p = &p;
  EXPECT_EQ(cf->CreateInstance(&outer, IID_IFirst, &p), CLASS_E_NOAGGREGATION)
      << "an outer object must ask for IUnknown";
  EXPECT_EQ(p, nullptr);
  // The factory returns the inner object's non-delegating unknown, the one interface whose count
  // belongs to the inner object itself.
  ASSERT_EQ(cf->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(outer.refs, 1u) << "the inner object does not hold its outer";

  IFirst* first = nullptr;
  // The request passes from the outer object to the inner one, and the IFirst it returns delegates
  // AddRef outward: outer.refs goes from 1 to 2.
  ASSERT_EQ(outer.QueryInterface(IID_IFirst, reinterpret_cast<void**>(&first)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the inner interface counts on the outer object";
  IUnknown* id = nullptr;
  // This call is delegated to the outer object, which answers with itself and raises its count to
  // 3. The two releases below bring it back to 1.
  first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
  EXPECT_EQ(id, static_cast<IUnknown*>(&outer)) << "identity is the outer's";
  id->Release();
  first->Release();
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(g_module.GetLockCount(), 2) << "the aggregate and the factory in our hand";
  // The non-delegating count falls from 1 to 0 and the inner object dies. It must go before the
  // outer object leaves scope, since its interfaces delegate there.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(g_events.final_releases, 1);

  IClassFactory* solo = factory(CLSID_Solo);
  EXPECT_EQ(solo->CreateInstance(&outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(solo->CreateInstance(nullptr, IID_IFirst, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  solo->Release();
  cf->Release();
}

TEST_F(ObjectLayer, ModuleHandsOutFactoriesAndCountsLocks) {
  void* p = &p;
  // The non-creatable entry was declared without a class id, so CLSID_Hidden appears nowhere in
  // the map. The lookup by GUID_NULL below checks that the entry cannot be reached that way
  // either.
  EXPECT_EQ(g_module.GetClassObject(CLSID_Hidden, IID_IClassFactory, &p),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(g_module.GetClassObject(GUID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE)
      << "the non-creatable entry has no factory";
  EXPECT_EQ(g_module.GetClassObject(IID_IFirst, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);

  IClassFactory* a = factory(CLSID_Counted);
  IClassFactory* b = factory(CLSID_Counted);
  EXPECT_EQ(a, b) << "one factory per class";
  EXPECT_EQ(g_module.CanUnloadNow(), S_FALSE) << "factories in a client's hand";
  a->Release();
  b->Release();
  EXPECT_EQ(g_module.CanUnloadNow(), S_OK);

  IClassFactory* cf = factory(CLSID_Counted);
  // The server lock outlives the factory that set it: after the release below the count is still
  // 1. Any later factory of the module can undo it.
  cf->LockServer(TRUE);
  cf->Release();
  EXPECT_EQ(g_module.GetLockCount(), 1);
  EXPECT_EQ(g_module.CanUnloadNow(), S_FALSE) << "locked";
  cf = factory(CLSID_Counted);
  cf->LockServer(FALSE);
  cf->Release();
  EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
  // A null module means the running program. These tests are linked into it, so this_module() must
  // lead to the same path.
  EXPECT_EQ(comrt::module_path(g_module.GetModuleInstance()), comrt::module_path(nullptr));
}

class ModuleRegistration : public comtest::TempStore {};

int g_typelib_calls = 0;
std::string g_typelib_path;
bool g_typelib_install = false;
// Keeps the arguments of the latest call. The path is copied into a string, so it can be compared
// after the call returns.
HRESULT record_typelib(const char* path, bool install) {
  ++g_typelib_calls;
  g_typelib_path = path;
  g_typelib_install = install;
  return S_OK;
}

TEST_F(ModuleRegistration, CallsTheTypeLibraryHookOnlyWhenAsked) {
  g_typelib_calls = 0;
  // The hook is passed to Init, and g_module is initialised without one, so the test needs its own
  // module.
  CComModule module;
  module.Init(g_object_map, comrt::this_module(), nullptr, &record_typelib);
  EXPECT_EQ(module.RegisterServer(FALSE), S_OK);
  EXPECT_EQ(g_typelib_calls, 0);
  EXPECT_EQ(module.RegisterServer(TRUE), S_OK);
  EXPECT_EQ(g_typelib_calls, 1);
  EXPECT_TRUE(g_typelib_install);
  EXPECT_EQ(g_typelib_path, comrt::module_path(nullptr));
  EXPECT_EQ(module.UnregisterServer(TRUE), S_OK);
  EXPECT_EQ(g_typelib_calls, 2);
  EXPECT_FALSE(g_typelib_install);

  CComModule bare;
  bare.Init(g_object_map, comrt::this_module());
  EXPECT_EQ(bare.RegisterServer(TRUE), TYPE_E_CANTLOADLIBRARY) << "no type library to register";
}

class ErrorReporting : public comtest::TempStore {};

TEST_F(ErrorReporting, SetsDescriptionSourceAndInterface) {
  // This fixture does not reset the counts as ObjectLayer does. A failure code left in
  // final_construct_result by an earlier test would make the creations below fail.
  g_events = Events{};
  // The order of the cases matters, since the ProgID stays registered once written. Without one,
  // the source is the class id as text: 0xC1 becomes 000000C1 and the last byte ends the string as
  // 01.
  struct Case {
    bool registered;
    const char16_t* source;
  } cases[] = {{false, u"{000000C1-0000-0000-0000-000000000001}"}, {true, u"Sample.Counted.1"}};
  for (const Case& c : cases) {
    if (c.registered) {
      comtest::set_text(HKEY_CLASSES_ROOT,
                        "CLSID\\" + comrt::guid_to_string8(CLSID_Counted) + "\\ProgID", nullptr,
                        "Sample.Counted.1");
    }
    CComObject<CCounted>* obj = nullptr;
    ASSERT_EQ(CComObject<CCounted>::CreateInstance(&obj), S_OK);
    obj->AddRef();
    EXPECT_EQ(obj->Fail(), E_FAIL);
    EXPECT_EQ(obj->InterfaceSupportsErrorInfo(IID_ISecond), S_OK);
    EXPECT_EQ(obj->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    obj->Release();

    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the error from the thread and clears it, so the second round cannot read
    // the first one's. The error also outlives the object released above.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    // The error object takes over the reference, which is why info is not released here. It stays
    // usable until the end of the loop body.
    _com_error e(E_FAIL, info);
    EXPECT_EQ(std::u16string(e.Description()), u"It failed");
    EXPECT_EQ(std::u16string(e.Source()), c.source);
    GUID g{};
    info->GetGUID(&g);
    EXPECT_EQ(g, IID_IFirst);
  }
  EXPECT_EQ(AtlReportError(CLSID_Counted, u"no code given"), DISP_E_EXCEPTION);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  info->Release();
}

TEST(Wrappers, ComBstrOwnsItsText) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the
  // letter e is one. Bytes FC and DF become ü and ß.
  CComBSTR a(
      "Gr\xFC\xDF"
      "e");  // Windows-1252
  EXPECT_EQ(a.view(), u"Grüße");
  a.Append(u", ");
  a.Append("\x80");
  a += CComBSTR(u"!");
  EXPECT_EQ(a.view(), u"Grüße, €!");
  // Five letters, a comma and a space, the euro sign and the exclamation mark: 5 + 2 + 1 + 1 = 9
  // UTF-16 units.
  EXPECT_EQ(a.Length(), 9u);

  // The length is given because a search for the terminator would stop after the first letter.
  CComBSTR zeros(3, u"a\0b");
  CComBSTR copy = zeros;
  EXPECT_EQ(copy.Length(), 3u) << "embedded zeros survive a copy";
  EXPECT_NE(copy.m_str, zeros.m_str);
  EXPECT_TRUE(copy == zeros);

  // Detach passes ownership to the raw pointer and Attach takes it over, with no copy made, so the
  // address stays the same.
  BSTR raw = copy.Detach();
  EXPECT_EQ(copy.m_str, nullptr);
  CComBSTR back;
  back.Attach(raw);
  EXPECT_EQ(back.m_str, raw);
  // From here raw points to freed text and must not be used.
  BSTR* out = &back;  // an out parameter frees what was held
  EXPECT_EQ(*out, nullptr);
  *out = SysAllocString(u"new");
  EXPECT_TRUE(back == u"new");
  // An empty CComBSTR holds a null pointer, which counts as equal to empty text.
  CComBSTR empty;
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_TRUE(empty == u"");
  EXPECT_EQ(empty.Copy(), nullptr);
}

TEST(Wrappers, ComVariantTypesAndConversions) {
  // The constructor argument's C++ type selects the variant type; the narrow string is widened to
  // a BSTR, and a LONG can be marked as an error code instead.
  CComVariant i(LONG(7)), s(short(3)), d(2.5), b(true), t(u"text"), n("abc"), e(LONG(5), VT_ERROR);
  EXPECT_EQ(i.vt, VT_I4);
  EXPECT_EQ(i.lVal, 7);
  EXPECT_EQ(s.vt, VT_I2);
  EXPECT_EQ(d.vt, VT_R8);
  EXPECT_EQ(b.vt, VT_BOOL);
  EXPECT_EQ(b.boolVal, VARIANT_TRUE);
  EXPECT_EQ(t.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(t.bstrVal), u"text");
  EXPECT_EQ(std::u16string(n.bstrVal), u"abc");
  EXPECT_EQ(e.vt, VT_ERROR);

  CComVariant copy = t;
  EXPECT_NE(copy.bstrVal, t.bstrVal) << "deep copy";
  ASSERT_EQ(i.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(i.bstrVal), u"7");
  CComVariant bad(u"not a number");
  EXPECT_NE(bad.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(bad.vt, VT_BSTR) << "unchanged after a failed conversion";

  VARIANT out;
  VariantInit(&out);
  // Detach moves the string to the plain VARIANT, so the caller has to clear it.
  ASSERT_EQ(copy.Detach(&out), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(out.vt, VT_BSTR);
  VariantClear(&out);

  Outer unk;
  {
    CComVariant v(static_cast<IUnknown*>(&unk));
    EXPECT_EQ(v.vt, VT_UNKNOWN);
    EXPECT_EQ(unk.refs, 2u);
    CComVariant w = v;
    EXPECT_EQ(unk.refs, 3u);
  }
  EXPECT_EQ(unk.refs, 1u);
}

TEST(Wrappers, ComPtrCountsReferences) {
  Outer unk;
  {
    CComPtr<IUnknown> a(&unk);
    EXPECT_EQ(unk.refs, 2u);
    CComPtr<IUnknown> b = a;
    EXPECT_EQ(unk.refs, 3u);
    // A move hands the reference over without touching the count, so it stays at 3 and b is left
    // empty.
    CComPtr<IUnknown> c = std::move(b);
    EXPECT_EQ(unk.refs, 3u);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(a == c);
    // Detach and Attach pass the reference through raw without AddRef or Release. An extra call on
    // either side would show in the count.
    IUnknown* raw = c.Detach();
    EXPECT_EQ(unk.refs, 3u);
    c.Attach(raw);
    a = a;  // self-assignment keeps the reference
    EXPECT_EQ(unk.refs, 3u);
    // Taking the address drops the count from 3 to 2: c and the stack owner remain.
    IUnknown** slot = &a;  // an out parameter releases what was held
    EXPECT_EQ(unk.refs, 2u);
    EXPECT_EQ(*slot, nullptr);
  }
  EXPECT_EQ(unk.refs, 1u);
}

}  // namespace
