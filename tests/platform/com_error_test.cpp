// Per-thread error info and _com_error.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/oleauto.h"

namespace {

// Checks the error info slot that belongs to a thread and the _com_error exception that can carry
// such an object. make_info builds objects with one reference, the tests pass them to SetErrorInfo
// or to an exception, and refs reads the count between steps to show who holds the object. The
// slot outlives a test body, so the tests that fill it empty it again before they end.
constexpr GUID kIid = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// An error info made through CreateErrorInfo, with one reference.
IErrorInfo* make_info(const char16_t* description, const char16_t* source) {
  ICreateErrorInfo* create = nullptr;
  // ASSERT_EQ would return without a value, which a function that returns a pointer can't do, so
  // the helper uses EXPECT_EQ.
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetGUID(kIid);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(source));
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  // CreateErrorInfo gave one reference and QueryInterface a second; dropping the first leaves the
  // caller with exactly one, which the counts in the tests build on.
  create->Release();
  return info;
}

// Takes the length from the BSTR, so embedded nulls survive, and maps a null BSTR to a text that
// differs from an empty one. The caller still has to free the BSTR.
std::u16string text_of(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u"(null)"; }

// Release returns what is left, so the pair reports the count without changing it: with one holder
// it goes 1, 2, 1 and returns 1. The caller must hold a reference, or Release would destroy the
// object.
ULONG refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST(ErrorInfo, OneObjectBehindBothInterfaces) {
  IErrorInfo* info = make_info(u"Boom", u"Sample.Thing");
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&create)), S_OK);
  IUnknown* u1 = nullptr;
  IUnknown* u2 = nullptr;
  info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
  create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
  // COM identity: asking for IUnknown must give the same pointer whichever interface the question
  // goes through.
  EXPECT_EQ(u1, u2);
  // Starts non-null so that the check below proves the failed query cleared it.
  void* none = &none;
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  GUID g{};
  BSTR d = nullptr;
  BSTR s = nullptr;
  EXPECT_EQ(info->GetGUID(&g), S_OK);
  EXPECT_EQ(g, kIid);
  EXPECT_EQ(info->GetDescription(&d), S_OK);
  EXPECT_EQ(info->GetSource(&s), S_OK);
  EXPECT_EQ(text_of(d), u"Boom");
  EXPECT_EQ(text_of(s), u"Sample.Thing");
  SysFreeString(d);
  SysFreeString(s);
  u1->Release();
  u2->Release();
  create->Release();
  // Three queries succeeded and three releases went before this one, so zero shows that no call
  // kept a reference.
  EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfo, SetReplacesGetHandsOutAndClears) {
  IErrorInfo* first = make_info(u"first", u"");
  IErrorInfo* second = make_info(u"second", u"");
  ASSERT_EQ(SetErrorInfo(0, first), S_OK);
  EXPECT_EQ(refs(first), 2u) << "the thread holds a reference";
  ASSERT_EQ(SetErrorInfo(0, second), S_OK);
  EXPECT_EQ(refs(first), 1u) << "replaced, released";

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(got, second);
  // The count is 2 for the test's own reference and got; had the slot kept its reference too, it
  // would be 3.
  EXPECT_EQ(refs(second), 2u) << "the thread's reference moved to the caller";
  got->Release();
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE) << "reading cleared it";
  EXPECT_EQ(got, nullptr);

  SetErrorInfo(0, first);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE) << "null clears";
  EXPECT_EQ(refs(first), 1u);
  first->Release();
  second->Release();
}

TEST(ErrorInfo, BelongsToItsThreadAndIsReleasedAtThreadExit) {
  IErrorInfo* mine = make_info(u"main", u"");
  // Set before the worker starts, so that the worker's S_FALSE shows separate slots and not just
  // an empty one.
  SetErrorInfo(0, mine);
  IErrorInfo* theirs = make_info(u"worker", u"");
  std::thread([theirs] {
    IErrorInfo* got = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE) << "nothing from the main thread";
    SetErrorInfo(0, theirs);
  }).join();
  // join has returned, so the worker's thread-exit cleanup is complete and the count can be read
  // without a race.
  EXPECT_EQ(refs(theirs), 1u) << "the ending thread released its error info";
  EXPECT_EQ(theirs->Release(), 0u);

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  // The worker's SetErrorInfo did not replace the main thread's object.
  EXPECT_EQ(got, mine);
  got->Release();
  EXPECT_EQ(mine->Release(), 0u);
}

TEST(ComError, MessagesOfWellKnownAndUnknownCodes) {
  struct Case {
    HRESULT hr;
    const char16_t* text;
  } cases[] = {
      {E_FAIL, u"Unspecified error"},
      {E_NOTIMPL, u"Not implemented"},
      {E_INVALIDARG, u"The parameter is incorrect."},
      {E_POINTER, u"Invalid pointer"},
      {E_NOINTERFACE, u"No such interface supported"},
      {E_UNEXPECTED, u"Catastrophic failure"},
      {REGDB_E_CLASSNOTREG, u"Class not registered"},
      {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
      {DISP_E_EXCEPTION, u"Exception occurred."},
      {DISP_E_TYPEMISMATCH, u"Type mismatch."},
      {static_cast<HRESULT>(0x80041234u), u"Unknown error 0x80041234"},
      {0x00012345, u"Unknown error 0x00012345"},
  };
  // Codes without a text of their own print as eight hex digits with leading zeros, as 0x00012345
  // shows.
  for (const Case& c : cases) {
    _com_error e(c.hr);
    EXPECT_EQ(std::u16string(e.ErrorMessage()), c.text) << std::hex << c.hr;
    EXPECT_EQ(e.Error(), c.hr);
  }
  // 0x80040205 lies 5 above 0x80040200, where the wrapped 16-bit codes begin, so WCode gives 5.
  // E_FAIL is 0x80004005, outside that range, and gives 0.
  EXPECT_EQ(_com_error(static_cast<HRESULT>(0x80040205u)).WCode(), 5);
  EXPECT_EQ(_com_error(E_FAIL).WCode(), 0);
}

TEST(ComError, CarriesTheErrorInfoAcrossCopies) {
  IErrorInfo* info = make_info(u"Something failed", u"Sample.Thing");
  {
    // With true the exception adds its own reference, 1 to 2, and the test still has to release
    // the one it made.
    _com_error e(DISP_E_EXCEPTION, info, true);
    EXPECT_EQ(refs(info), 2u);
    _com_error copy = e;
    EXPECT_EQ(refs(info), 3u);
    EXPECT_EQ(text_of(copy.Description()), u"Something failed");
    EXPECT_EQ(text_of(copy.Source()), u"Sample.Thing");
    IErrorInfo* again = copy.ErrorInfo();
    EXPECT_EQ(again, info);
    // ErrorInfo() hands out a counted pointer, so the caller releases it.
    again->Release();
    // Assignment drops the reference the copy held, 3 to 2, while e keeps its own until the scope
    // ends.
    copy = _com_error(E_FAIL);
    EXPECT_EQ(copy.Description(), nullptr);
    EXPECT_EQ(copy.ErrorInfo(), nullptr);
    EXPECT_EQ(refs(info), 2u);
  }
  EXPECT_EQ(info->Release(), 0u);
}

// An object that says whether an interface sets error info.
class Reporter : public ISupportErrorInfo {
 public:
  explicit Reporter(bool supports) : supports_(supports) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISupportErrorInfo)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Never deletes: the tests keep a Reporter on the stack and read refs_ to check the balance.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return supports_ && IsEqualGUID(riid, kIid) ? S_OK : S_FALSE;
  }
  ULONG refs_ = 1;

 private:
  bool supports_;
};

TEST(ComError, IssueErrorExTakesTheThreadsErrorInfoOnlyWhenOffered) {
  Reporter yes(true);
  Reporter no(false);
  IErrorInfo* info = make_info(u"from the object", u"");
  SetErrorInfo(0, info);
  try {
    _com_issue_errorex(E_FAIL, &no, kIid);
    FAIL() << "no throw";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
    EXPECT_EQ(e.ErrorInfo(), nullptr);
  }
  try {
    // Finds the info only because the refused call above left it in the thread's slot.
    _com_issue_errorex(DISP_E_EXCEPTION, &yes, kIid);
    FAIL() << "no throw";
  } catch (const _com_error& e) {
    EXPECT_EQ(text_of(e.Description()), u"from the object");
  }
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << "the exception took it";
  // The query for ISupportErrorInfo added a reference to the object, and it was released before
  // the throw reached the test.
  EXPECT_EQ(yes.refs_, 1u);
  EXPECT_EQ(info->Release(), 0u);

  EXPECT_THROW(_com_issue_error(E_OUTOFMEMORY), _com_error);
}

TEST(ComError, NullSmartPointerThrowsEPointer) {
  comrt::com_ptr<IUnknown> p;
  try {
    // The arrow operator checks for null and throws, so AddRef is never reached.
    p->AddRef();
    FAIL() << "no throw";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  Reporter r(true);
  {
    comrt::com_ptr<ISupportErrorInfo> s(&r);
    EXPECT_EQ(r.refs_, 2u);
    comrt::com_ptr<IUnknown> u(s.get());  // asks for IUnknown
    // One reference from creation, one for s and one from the query made for u. Both pointers
    // release at the end of the scope, which brings the count back to 1.
    EXPECT_EQ(r.refs_, 3u);
    EXPECT_EQ(s->InterfaceSupportsErrorInfo(kIid), S_OK);
  }
  EXPECT_EQ(r.refs_, 1u);
}

}  // namespace
