// Slots, tables, GetIDsOfNames and Invoke of described interfaces.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dispatch/probe_object.hpp"

namespace {

using probe::Call;
using probe::CProbe;

// Takes the length from the BSTR and not from a terminator, so embedded nulls survive; a null BSTR
// reads as empty text.
std::u16string text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so a dual interface starts at 7 and one
// directly on IUnknown at 3. IProbeEx adds Twice and Swap at 14 and 15, which makes 16 slots.
TEST(DispatchSlots, ConstantsMatchTheVtable) {
  static_assert(IProbe::vtbl_slot::Echo == 7);
  static_assert(IProbe::vtbl_slot::get_Name == 9 && IProbe::vtbl_slot::put_Name == 10);
  static_assert(IProbe::vtbl_slot::Nothing == 13);
  static_assert(IProbeEx::vtbl_slot::Twice == 14);  // after the base's last slot
  static_assert(IProbeRaw::vtbl_slot::Bytes == 3);
  static_assert(comrt::vtbl_slot_count<IProbeEx>() == 16);

  // The pointers are null, so the check must work from the interface type alone, without an
  // object.
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IProbe*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IProbeEx*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<IProbeRaw*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_slot_of(&IProbeEx::Swap), 15u);
  EXPECT_EQ(comrt::vtbl_slot_of(&IProbeEx::Echo), 7u);  // inherited slots keep their place
}

TEST(DispatchTable, DescribesMembersAndTheirAutomationTypes) {
  const comrt::InterfaceDesc& ex = comrt::described<IProbeEx>::desc;
  EXPECT_EQ(ex.base, &comrt::described<IProbe>::desc);
  EXPECT_TRUE(ex.dual && ex.dispatch);
  EXPECT_EQ(ex.slot_count, 16);
  EXPECT_EQ(std::u16string(ex.name), u"IProbeEx");
  EXPECT_FALSE(comrt::described<IProbeRaw>::desc.dual);
  // Without a dual interface there is nothing for IDispatch::Invoke to call, so the entry is null.
  EXPECT_EQ(comrt::described<IProbeRaw>::desc.members[0].invoke, nullptr);

  const comrt::MemberDesc& echo = comrt::described<IProbe>::desc.members[0];
  EXPECT_EQ(echo.dispid, 1);
  EXPECT_EQ(echo.slot, 7);
  EXPECT_EQ(std::u16string(echo.help), u"method Echo");
  ASSERT_EQ(echo.param_count, 13);
  // DATE and DOUBLE, VARIANT_BOOL and SHORT are the same C++ types.
  const struct {
    int k;
    VARTYPE vt;
    comrt::ParamDir dir;
  } params[] = {
      {0, VT_BSTR, comrt::ParamDir::in},      {1, VT_I4, comrt::ParamDir::in},
      {2, VT_R8, comrt::ParamDir::in},        {3, VT_DATE, comrt::ParamDir::in},
      {4, VT_BOOL, comrt::ParamDir::in},      {5, VT_I4, comrt::ParamDir::in},
      {6, VT_I2, comrt::ParamDir::in},        {7, VT_BSTR, comrt::ParamDir::out},
      {10, VT_DATE, comrt::ParamDir::out},    {11, VT_I4, comrt::ParamDir::out},
      {12, VT_BOOL, comrt::ParamDir::retval},
  };
  for (const auto& p : params) {
    EXPECT_EQ(echo.params[p.k].vt, p.vt) << p.k;
    EXPECT_EQ(echo.params[p.k].dir, p.dir) << p.k;
  }
  // Members follow slot order and a property's get and put count separately: get_Child is slot 11,
  // so index 11 - 7 = 4. Its IProbe result is described as VT_DISPATCH because IProbe is dual.
  const comrt::MemberDesc& child = comrt::described<IProbe>::desc.members[4];
  EXPECT_EQ(child.kind, comrt::MemberKind::propget);
  EXPECT_EQ(child.params[1].vt, VT_DISPATCH);
  EXPECT_EQ(comrt::described<ProbeColor>::desc.values[0].value, -1);
}

// Gives each test a fresh probe held by two references, one as IProbeEx and one as IDispatch.
// Tests call through disp_ and read what the method recorded through obj(). TearDown drops both
// references and then expects no probe alive, so any reference a test or a call leaves behind
// fails there.
class DispatchInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = CProbe::make();
    ASSERT_NE(probe_, nullptr);
    ASSERT_EQ(probe_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp_)), S_OK);
    IErrorInfo* stale = nullptr;
    // GetErrorInfo takes the thread's error info away and hands over its reference, so nothing
    // from an earlier test is seen in this one.
    GetErrorInfo(0, &stale);
    if (stale) stale->Release();
  }
  void TearDown() override {
    disp_->Release();
    probe_->Release();
    EXPECT_EQ(probe::g_alive, 0) << "an object was leaked";
  }
  CProbe* obj() { return probe::impl(probe_); }

  IProbeEx* probe_ = nullptr;
  IDispatch* disp_ = nullptr;
};

TEST_F(DispatchInvoke, NamesIgnoreCaseAndGiveParameterPositions) {
  // The first name is the member and the rest are its parameters, whose ids are their positions:
  // Take(other, any) gives any 1 and other 0. One unknown parameter fails the call but the other
  // ids are still filled in, while an unknown member leaves its parameters unknown too.
  const struct {
    std::vector<const char16_t*> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  } cases[] = {
      {{u"echo"}, S_OK, {1}},
      {{u"NAME"}, S_OK, {3}},
      {{u"twice", u"VALUE"}, S_OK, {7, 0}},  // a member of the derived interface
      {{u"Take", u"any", u"other"}, S_OK, {5, 1, 0}},
      {{u"Take", u"nope", u"other"}, DISP_E_UNKNOWNNAME, {5, DISPID_UNKNOWN, 0}},
      {{u"Echo", u"pbStatus"},
       DISP_E_UNKNOWNNAME,
       {1, DISPID_UNKNOWN}},  // [retval] is never passed
      {{u"Missing", u"text"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
  };
  for (const auto& c : cases) {
    std::vector<LPOLESTR> names;
    for (const char16_t* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
    // The filler is not an expected id, so an entry the call fails to write shows up in the
    // comparison.
    std::vector<DISPID> ids(names.size(), 12345);
    EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                   LOCALE_USER_DEFAULT, ids.data()),
              c.hr);
    EXPECT_EQ(ids, c.ids);
  }
  LPOLESTR name = const_cast<LPOLESTR>(u"Echo");
  DISPID id = 0;
  // The interface id is reserved and must be IID_NULL, even when the name is known.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_IUnknown, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

// The arguments of one Echo with everything in its place, changed by a case.
struct EchoCall {
  // The text reference reaches Echo as it is, and an [out] overwrites
  // without freeing: the caller keeps its own pointer to free it.
  BSTR first_text = SysAllocString(u"old");
  // Echo replaces this pointer, while first_text keeps the original string reachable.
  BSTR old_text = first_text;
  // Starts with a string so that writing the count has something to clear first.
  VARIANT count_out = probe::v_bstr(u"cleared");
  DOUBLE factor_out = 0;
  DATE when_out = 0;
  LONG color_out = 0;
  SHORT small = 3;
  std::unique_ptr<Call> call;
  EchoCall() {
    // Several arguments deliberately differ from the parameter's type: the text "40" for a LONG, a
    // LONG for a DOUBLE, a SHORT by reference. There are twelve for Echo's thirteen parameters,
    // since the [retval] is not passed.
    call = std::make_unique<Call>(std::initializer_list<VARIANT>{
        probe::v_bstr(u"hi"), probe::v_bstr(u"40"), probe::v_i4(3), probe::v_r8(40000.5),
        probe::v_bool(true), probe::v_i4(enProbeBlue), probe::v_ref(VT_I2, &small),
        probe::v_ref(VT_BSTR, &old_text), probe::v_ref(VT_VARIANT, &count_out),
        probe::v_ref(VT_R8, &factor_out), probe::v_ref(VT_DATE, &when_out),
        probe::v_ref(VT_I4, &color_out)});
  }
  ~EchoCall() {
    // A VT_BYREF argument does not own what it points to, so clearing the call leaves old_text and
    // count_out to be freed here.
    call.reset();
    // After a successful Echo there are two strings to free; after a refused call both pointers
    // are the same string, which must be freed once.
    if (old_text != first_text) SysFreeString(first_text);
    SysFreeString(old_text);
    VariantClear(&count_out);
  }
};

TEST_F(DispatchInvoke, ConvertsArgumentsInReverseOrderAndWritesOuts) {
  EchoCall e;
  // DISPID 1 is Echo. The values expected below follow from its arithmetic: 40 * 2 = 80, 3.0 * 2 =
  // 6.0 and 40000.5 + 1 = 40001.5.
  ASSERT_EQ(e.call->invoke(disp_, 1), S_OK);
  EXPECT_EQ(obj()->seen_text_, u"hi");
  EXPECT_EQ(obj()->seen_count_, 40);  // the text "40" as LONG
  EXPECT_EQ(obj()->seen_factor_, 3.0);
  EXPECT_EQ(obj()->seen_when_, 40000.5);
  EXPECT_EQ(obj()->seen_flag_, VARIANT_TRUE);
  EXPECT_EQ(obj()->seen_color_, enProbeBlue);
  EXPECT_EQ(obj()->seen_small_, 3);  // read through its VT_BYREF
  EXPECT_EQ(text(e.old_text), u"hi!");
  ASSERT_EQ(e.count_out.vt, VT_I4);  // the BSTR the VARIANT held was cleared
  EXPECT_EQ(e.count_out.lVal, 80);
  EXPECT_EQ(e.factor_out, 6.0);
  EXPECT_EQ(e.when_out, 40001.5);
  EXPECT_EQ(e.color_out, enProbeBlue);
  // The [retval] arrives as the call's result; Echo negates the flag, so true comes back as
  // VARIANT_FALSE.
  ASSERT_EQ(e.call->result.vt, VT_BOOL);
  EXPECT_EQ(e.call->result.boolVal, VARIANT_FALSE);
}

TEST_F(DispatchInvoke, RefusesBadCallsBeforeCallingTheMethod) {
  const struct {
    const char* what;
    std::function<void(EchoCall&)> change;
    HRESULT hr;
    UINT arg_err;  // the index in rgvarg: 11 - the parameter's position
  } cases[] = {
      {"count not a number",
       [](EchoCall& e) {
         // The call owns its arguments, so the text "40" is freed before the slot is overwritten.
         VariantClear(&e.call->arg(1));
         e.call->arg(1) = probe::v_bstr(u"abc");
       },
       DISP_E_TYPEMISMATCH, 10},
      {"[out] text not by reference", [](EchoCall& e) { e.call->arg(7) = probe::v_i4(0); },
       DISP_E_TYPEMISMATCH, 4},
      {"[out] count of the wrong type",
       [](EchoCall& e) { e.call->arg(8) = probe::v_ref(VT_R8, &e.factor_out); },
       DISP_E_TYPEMISMATCH, 3},
      {"[out] with a null reference",
       [](EchoCall& e) { e.call->arg(9) = probe::v_ref(VT_R8, nullptr); }, E_POINTER, 2},
      {"flag from a text", [](EchoCall& e) { e.call->arg(4) = probe::v_bstr(u"maybe"); },
       DISP_E_TYPEMISMATCH, 7},
  };
  for (const auto& c : cases) {
    EchoCall e;
    c.change(e);
    EXPECT_EQ(e.call->invoke(disp_, 1), c.hr) << c.what;
    EXPECT_EQ(e.call->arg_err, c.arg_err) << c.what;
    // Echo stores its text before anything else, so an empty field proves it did not run. The
    // object is shared by all cases, so a run in one case would fail the later ones too.
    EXPECT_EQ(obj()->seen_text_, u"") << c.what << ": the method ran";
    EXPECT_EQ(text(e.old_text), u"old") << c.what;
    // A refused call must leave the caller's result empty, or the caller would read a value no
    // method produced.
    EXPECT_EQ(e.call->result.vt, VT_EMPTY) << c.what;
  }
}

TEST_F(DispatchInvoke, RefusesWrongMembersCountsAndNames) {
  // Each case passes the single argument 1. DISPID 3 is the property Name, 7 is Twice with one
  // parameter at position 0, and 6 is Nothing, for which one argument is already too many.
  const struct {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<DISPID> named;
    HRESULT hr;
  } cases[] = {
      {"unknown DISPID", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"method as a put", 7, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
      {"property as a method only", 3, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"put without its named argument", 3, DISPATCH_PROPERTYPUT, {}, DISP_E_PARAMNOTFOUND},
      {"put with another named argument", 3, DISPATCH_PROPERTYPUT, {0}, DISP_E_PARAMNOTFOUND},
      {"named argument out of range", 7, DISPATCH_METHOD, {1}, DISP_E_PARAMNOTFOUND},
      {"too many arguments", 6, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
  };
  for (const auto& c : cases) {
    Call call{probe::v_i4(1)};
    call.named(c.named);
    EXPECT_EQ(call.invoke(disp_, c.id, c.flags), c.hr) << c.what;
  }
  // Echo needs twelve arguments, and two are given.
  Call missing{probe::v_i4(1), probe::v_i4(2)};
  EXPECT_EQ(missing.invoke(disp_, 1), DISP_E_BADPARAMCOUNT);
  // Take(other, any) with one parameter named twice: the second is refused
  // and named as the bad one.
  Call twice{probe::v_i4(1), probe::v_i4(2)};
  twice.named({1, 1});
  EXPECT_EQ(twice.invoke(disp_, 5), DISP_E_PARAMNOTFOUND);
  // Named arguments stand first in rgvarg in the order of their ids, so the repeated one is at
  // index 1.
  EXPECT_EQ(twice.arg_err, 1u);
  // No arguments is right for Nothing, so the interface id is the only reason left to refuse this
  // call.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp_->Invoke(6, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  // Nothing counts its runs, so this shows that neither refused call to it got through.
  EXPECT_EQ(obj()->nothing_calls_, 0);
}

TEST_F(DispatchInvoke, PropertiesAndNamedArguments) {
  Call put{probe::v_bstr(u"Zed")};
  // The new value of a put has to be named DISPID_PROPERTYPUT; without it the same call fails with
  // DISP_E_PARAMNOTFOUND.
  put.named({DISPID_PROPERTYPUT});
  ASSERT_EQ(put.invoke(disp_, 3, DISPATCH_PROPERTYPUT), S_OK);
  // Script clients often cannot tell a method from a property and send both flags, so the
  // combination must read the property as well.
  for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
    Call get;
    ASSERT_EQ(get.invoke(disp_, 3, flags), S_OK);
    ASSERT_EQ(get.result.vt, VT_BSTR);
    EXPECT_EQ(text(get.result.bstrVal), u"Zed");
  }

  Call twice{probe::v_i4(21)};
  // A named argument is identified by its parameter's position, here 0 for value.
  twice.named({0});
  ASSERT_EQ(twice.invoke(disp_, 7), S_OK);
  EXPECT_EQ(twice.result.lVal, 42);

  // Take(other, any) with both named, given as (any, other).
  IProbe* other = CProbe::make<IProbe>(u"other");
  IDispatch* other_disp = nullptr;
  other->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&other_disp));
  // Call reverses its list, so rgvarg holds 5 and then the object. The ids {1, 0} follow rgvarg,
  // which binds 5 to any and the object to other.
  Call take{probe::v_disp(other_disp), probe::v_i4(5)};
  take.named({1, 0});
  ASSERT_EQ(take.invoke(disp_, 5), S_OK);
  // Take appends the type of any as a number, and VT_I4 is 3.
  EXPECT_EQ(text(take.result.bstrVal), u"other/3");
  // The call holds its own reference to the object, so the test can drop its two here.
  other_disp->Release();
  other->Release();

  Call nothing;
  EXPECT_EQ(nothing.invoke(disp_, 6, DISPATCH_METHOD, false), S_FALSE);  // success codes stay
}

TEST_F(DispatchInvoke, InterfaceArgumentsAndResultsKeepLifetimes) {
  {
    // The result owns the child, and the inner scope ends that ownership before the count is
    // checked again.
    Call child{probe::v_i4(2)};
    ASSERT_EQ(child.invoke(disp_, 4, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(child.result.vt, VT_DISPATCH);
    EXPECT_EQ(probe::g_alive, 2);
    // Borrowed from child.result, so it is valid only while child lives.
    IDispatch* child_disp = child.result.pdispVal;

    // Each v_disp adds a reference that passes to the call built from the case and is released
    // with it. The 8 in the descriptions is VT_BSTR, the type of the second argument.
    const struct {
      const char* what;
      VARIANT other;
      HRESULT hr;
      const char16_t* description;
    } cases[] = {
        {"VT_DISPATCH", probe::v_disp(child_disp), S_OK, u"child 2/8"},
        {"VT_UNKNOWN",
         [&] {
           VARIANT v = probe::v_disp(child_disp);
           // Every IDispatch is also an IUnknown and both pointers share the VARIANT's storage, so
           // changing the type is enough. The call then has to ask the object for IProbe itself.
           v.vt = VT_UNKNOWN;
           return v;
         }(),
         S_OK, u"child 2/8"},
        {"VT_BYREF|VT_DISPATCH", probe::v_ref(VT_DISPATCH, &child_disp), S_OK, u"child 2/8"},
        {"Nothing", probe::v_disp(nullptr), S_OK, u"null/8"},
        {"a number", probe::v_i4(1), DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const auto& c : cases) {
      Call take{c.other, probe::v_bstr(u"x")};
      EXPECT_EQ(take.invoke(disp_, 5), c.hr) << c.what;
      if (c.description) {
        EXPECT_EQ(text(take.result.bstrVal), c.description) << c.what;
      }
      if (FAILED(c.hr)) {
        // With two arguments, the parameter at position 0 is at index 1 in rgvarg.
        EXPECT_EQ(take.arg_err, 1u) << c.what;
      }
      if (c.other.vt == (VT_BYREF | VT_DISPATCH)) take.arg(0).vt = VT_EMPTY;  // not owned
    }
  }
  // Only the fixture's probe is left, so every reference the calls took on the child was given
  // back.
  EXPECT_EQ(probe::g_alive, 1);

  // Without pVarResult the [retval] object is released.
  Call dropped{probe::v_i4(1)};
  ASSERT_EQ(dropped.invoke(disp_, 4, DISPATCH_PROPERTYGET, false), S_OK);
  EXPECT_EQ(probe::g_alive, 1);

  // References of the parameter's type reach the method as they are: it sees
  // what they held (and, taking them over, releases it).
  IProbe* held = CProbe::make<IProbe>(u"held");
  IDispatch* held_disp = nullptr;
  held->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&held_disp));
  // Leaves held_disp as the only reference, so the object dies exactly when Swap releases what it
  // was given.
  held->Release();
  VARIANT any = probe::v_bstr(u"before");
  {
    Call swap{probe::v_ref(VT_VARIANT, &any), probe::v_ref(VT_DISPATCH, &held_disp)};
    // DISPID 8 is Swap, which frees both old values and writes new ones through the references.
    ASSERT_EQ(swap.invoke(disp_, 8), S_OK);
    swap.arg(0).vt = VT_EMPTY;
    swap.arg(1).vt = VT_EMPTY;
  }
  EXPECT_EQ(probe::g_alive, 1) << "the object the reference held was not released";
  EXPECT_EQ(held_disp, static_cast<IDispatch*>(probe_));
  EXPECT_EQ(obj()->seen_text_, u"before");
  EXPECT_EQ(text(any.bstrVal), u"swapped");
  VariantClear(&any);
  // Swap added this reference to the fixture's probe; without the release, TearDown would report a
  // leak.
  held_disp->Release();
}

TEST_F(DispatchInvoke, FailuresCarryErrorInfo) {
  // A failure becomes DISP_E_EXCEPTION only if the object supports error info for the interface
  // and the caller passed an EXCEPINFO. Otherwise the method's own code comes back and the thread
  // keeps the error info. A positive code such as 0x206 is a success and passes through unchanged.
  const struct {
    const char* what;
    LONG code;
    bool supports;
    bool with_excep;
    HRESULT hr;
    bool info_left;  // the thread's error info is still there after the call
  } cases[] = {
      {"supported", LONG(E_FAIL), true, true, DISP_E_EXCEPTION, false},
      {"no EXCEPINFO to fill", LONG(E_FAIL), true, false, E_FAIL, true},
      {"not supported for the interface", LONG(E_ACCESSDENIED), false, true, E_ACCESSDENIED, true},
      {"rule code", 0x206, true, true, 0x206, false},
  };
  for (const auto& c : cases) {
    obj()->error_info_ = c.supports;
    Call fail{probe::v_i4(c.code)};
    EXPECT_EQ(fail.invoke(disp_, 2, DISPATCH_METHOD, true, c.with_excep), c.hr) << c.what;
    if (c.hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(fail.excep.scode, E_FAIL) << c.what;
      EXPECT_EQ(text(fail.excep.bstrDescription), u"probe failed") << c.what;
      EXPECT_FALSE(text(fail.excep.bstrSource).empty()) << c.what;
    }
    if (SUCCEEDED(c.hr)) {
      // A rule code is a success, so the [retval] is still delivered; Fail sets it to
      // VARIANT_FALSE for every code but 0.
      EXPECT_EQ(fail.result.vt, VT_BOOL) << c.what;
      EXPECT_EQ(fail.result.boolVal, VARIANT_FALSE) << c.what;
    } else {
      EXPECT_EQ(fail.result.vt, VT_EMPTY) << c.what;
    }
    IErrorInfo* info = nullptr;
    // S_FALSE means there was none. Reading also takes the info away, so each case starts with a
    // clean thread.
    EXPECT_EQ(GetErrorInfo(0, &info), c.info_left ? S_OK : S_FALSE) << c.what;
    if (info) info->Release();
  }

  // Error info an earlier call left behind is not this call's.
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"stale"));
  IErrorInfo* stale = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&stale));
  // The thread now holds its own reference, so the test releases both of its pointers and the info
  // stays.
  SetErrorInfo(0, stale);
  stale->Release();
  create->Release();
  // Another thread's error info, set, replaced, taken and ended with the
  // thread meanwhile, leaves this thread's to be cleared all the same.
  std::thread([] {
    const auto set = [] {
      ICreateErrorInfo* made = nullptr;
      ASSERT_EQ(CreateErrorInfo(&made), S_OK);
      IErrorInfo* own = nullptr;
      made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&own));
      SetErrorInfo(0, own);
      own->Release();
      made->Release();
    };
    set();
    set();  // replaced
    SetErrorInfo(0, nullptr);
    SetErrorInfo(0, nullptr);  // cleared twice
    set();
    IErrorInfo* taken = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &taken), S_OK);
    // Gives the thread a reference again, so its end has something to release.
    SetErrorInfo(0, taken);  // held when the thread ends
    taken->Release();
  }).join();
  obj()->error_info_ = true;
  // Fail now returns E_FAIL without setting error info, so a description in the result could only
  // be the stale one.
  obj()->report_ = false;
  Call quiet{probe::v_i4(LONG(E_FAIL))};
  EXPECT_EQ(quiet.invoke(disp_, 2), DISP_E_EXCEPTION);
  EXPECT_EQ(quiet.excep.scode, E_FAIL);
  // The failure is still reported as an exception, but with no text, because the old info was
  // cleared before the method ran.
  EXPECT_EQ(quiet.excep.bstrDescription, nullptr);
}

}  // namespace
