/*
 * Checks how VARIANTs are cleared, copied, dereferenced and converted, by result code, value and
 * ownership. Two tables drive VariantChangeType: one compares the stored value, the other turns
 * each result into text and compares that. Ownership shows in the reference count of a stack
 * object and in whether two strings share memory. Most values sit in a wrapper that clears itself
 * at the end of its scope, so a test that borrows a pointer or sets an invalid tag empties the tag
 * first. The last test changes the locale of the whole process and puts it back before it checks
 * anything.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <variant>

#include "comrt/com.h"
#include "comrt/oleauto.h"

namespace {

// An object that counts its references; it offers IDispatch only when asked to.
class Counted : public IDispatch {
 public:
  explicit Counted(bool dispatch) : dispatch_(dispatch) {}
  // Starts at one for the test's own hold on the object, so a test that balances its references
  // ends at 1 again.
  ULONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // With dispatch_ false the object refuses IDispatch although the class derives from it, which
    // shows whether a conversion really asks through QueryInterface.
    if (riid == IID_IUnknown || (dispatch_ && riid == IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes: the objects live on the stack, and their count is read after the last release.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

 private:
  bool dispatch_;
};

// A VARIANT that clears itself.
struct Var : VARIANT {
  // The VARIANT base starts with indeterminate bytes, and both VariantClear and a conversion into
  // this object look at the old tag first.
  Var() { VariantInit(this); }
  ~Var() { VariantClear(this); }
  // A copy would hold the same string or interface pointer, and both destructors would release it.
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

// Overwrites the tag and pointer without releasing what was there, so v must own nothing when it
// is passed in. The explicit length keeps embedded zeros.
Var* make_bstr(Var& v, std::u16string_view s) {
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
  return &v;
}

// Valid for VT_BSTR only. The length comes from the BSTR and not from a terminator, so text after
// an embedded zero is compared too.
std::u16string text_of(const VARIANT& v) {
  return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

TEST(Variant, ClearReleasesWhatItOwnsAndNothingElse) {
  Counted obj(true);
  Var v;
  v.vt = VT_DISPATCH;
  v.pdispVal = &obj;
  // Gives v a reference of its own: the count goes from 1 to 2 here, and VariantClear must bring
  // it back to 1.
  obj.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 1u);

  IUnknown* punk = &obj;
  v.vt = VT_UNKNOWN | VT_BYREF;
  v.ppunkVal = &punk;
  EXPECT_EQ(VariantClear(&v), S_OK);  // a reference owns nothing
  EXPECT_EQ(obj.refs, 1u);

  make_bstr(v, u"freed");  // the sanitizer build catches a leak here
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  v.vt = 0x7FF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  // The refused tag is taken away by hand, so the destructor meets an empty value.
  v.vt = VT_EMPTY;
}

TEST(Variant, CopyIsDeep) {
  Var src, dst;
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocStringByteLen("a\0b", 3);  // odd byte length, embedded zero
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  // Checked in bytes because SysStringLen would answer 1 for three bytes and hide the loss of the
  // last one.
  EXPECT_EQ(SysStringByteLen(dst.bstrVal), 3u);
  EXPECT_EQ(std::memcmp(dst.bstrVal, "a\0b", 3), 0);
  EXPECT_EQ(VariantCopy(&src, &src), S_OK);  // no-op
  EXPECT_EQ(SysStringByteLen(src.bstrVal), 3u);

  // The destination's old value is released; an interface is AddRef'ed.
  Counted old_obj(true), new_obj(false);
  // The next lines write tag and pointer directly, so the string from the first copy has to be
  // freed here or it would leak.
  VariantClear(&dst);
  dst.vt = VT_UNKNOWN;
  dst.punkVal = &old_obj;
  old_obj.AddRef();
  VariantClear(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = &new_obj;
  new_obj.AddRef();
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  // old_obj went from 1 to 2 with the AddRef and back to 1 when the copy replaced it. new_obj
  // counts the test, src and dst, which makes 3.
  EXPECT_EQ(old_obj.refs, 1u);
  EXPECT_EQ(new_obj.refs, 3u);
  VariantClear(&dst);
  VariantClear(&src);
  EXPECT_EQ(new_obj.refs, 1u);

  Var bad;
  bad.vt = 0x7FF;
  EXPECT_EQ(VariantCopy(&dst, &bad), DISP_E_BADVARTYPE);
  bad.vt = VT_EMPTY;
}

TEST(Variant, CopyIndDereferences) {
  LONG n = 42;
  BSTR s = SysAllocString(u"text");
  Var inner;
  inner.vt = VT_R8;
  inner.dblVal = 2.5;
  Var ref, out;
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &n;
  // VariantCopyInd drops the VT_BYREF bit and fetches the value behind the pointer, so out ends up
  // with plain VT_I4.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 42);
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &s;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  // The copy needs memory of its own: out frees its string, and the test frees s at the end.
  EXPECT_NE(out.bstrVal, s);
  EXPECT_EQ(text_of(out), u"text");
  ref.vt = VT_VARIANT | VT_BYREF;
  ref.pvarVal = &inner;
  // A reference to a whole VARIANT takes the type of the inner value: the result is VT_R8, not
  // VT_VARIANT.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_R8);
  EXPECT_EQ(out.dblVal, 2.5);
  // In place: the reference is replaced by its value.
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &s;
  // From here on ref owns a new string that its destructor frees, while s still belongs to the
  // test.
  ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
  EXPECT_EQ(ref.vt, VT_BSTR);
  EXPECT_EQ(text_of(ref), u"text");
  Var null_ref;
  null_ref.vt = VT_I4 | VT_BYREF;
  null_ref.plVal = nullptr;
  // A null pointer behind VT_BYREF is reported instead of being read.
  EXPECT_EQ(VariantCopyInd(&out, &null_ref), E_INVALIDARG);
  SysFreeString(s);
}

// One conversion: the source, the target type, flags, and the expected
// result (an HRESULT for failures).
struct Conv {
  const char* name;
  VARIANT src;
  VARTYPE to;
  USHORT flags;
  HRESULT hr;
  // The alternative held decides which check runs: int64_t for integers, booleans and error codes,
  // double for floating values and dates, text for BSTR. Empty braces hold int64_t 0; a failing
  // case never reads it.
  std::variant<int64_t, double, std::u16string> want;
};

// This and the helpers like it return a plain VARIANT, because Var cannot be copied into a table.
// Nothing is freed automatically, so strings in a table need the loop after the test.
VARIANT v_i4(LONG x) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = x;
  return v;
}
// A date is stored as a double in the same union, so one helper serves both: v_r8(45351.5,
// VT_DATE) is noon of day 45351.
VARIANT v_r8(double x, VARTYPE vt = VT_R8) {
  VARIANT v{};
  v.vt = vt;
  v.dblVal = x;
  return v;
}
VARIANT v_bool(bool b) {
  VARIANT v{};
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT v_type(VARTYPE vt, int64_t bits = 0) {
  VARIANT v{};
  v.vt = vt;
  v.llVal = bits;
  return v;
}
// The BSTR is owned by the case table below and freed after the test.
VARIANT v_str(std::u16string_view s) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
  return v;
}

// Reads the union member that fits the tag, so the sign comes out right: a VT_UI1 of 255 gives
// 255, where cVal would give -1. The default serves VT_I8 and also the EMPTY and NULL targets,
// which are compared with 0.
int64_t integer_of(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1:
      return v.cVal;
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_BOOL:
      return v.boolVal;
    case VT_I4:
    case VT_INT:
      return v.lVal;
    case VT_ERROR:
      return v.scode;
    case VT_UI4:
    case VT_UINT:
      return v.ulVal;
    default:
      return v.llVal;
  }
}

// Some cases pin down one rule each. The date 45351.5 lies halfway between two integers and goes
// to the even 45352. The text 9007199254740993 is 2^53 + 1, which a double cannot hold, so text
// must reach VT_I8 without passing through one. In the date -1.25 the whole part counts back a day
// from 1899-12-30, but the fraction counts forward from midnight, giving 06:00 on 1899-12-29.
TEST(Variant, ChangeTypeTable) {
  const int64_t T = -1;  // VARIANT_TRUE
  const Conv cases[] = {
      // number to number: half to even, overflow outside the range
      {"2.5>I4", v_r8(2.5), VT_I4, 0, S_OK, int64_t(2)},
      {"3.5>I4", v_r8(3.5), VT_I4, 0, S_OK, int64_t(4)},
      {"-2.5>I4", v_r8(-2.5), VT_I4, 0, S_OK, int64_t(-2)},
      {"2.6>I2", v_r8(2.6), VT_I2, 0, S_OK, int64_t(3)},
      {"1e10>I4", v_r8(1e10), VT_I4, 0, DISP_E_OVERFLOW, {}},
      {"nan>I4", v_r8(NAN), VT_I4, 0, DISP_E_OVERFLOW, {}},
      {"70000>I2", v_i4(70000), VT_I2, 0, DISP_E_OVERFLOW, {}},
      {"-1>UI1", v_i4(-1), VT_UI1, 0, DISP_E_OVERFLOW, {}},
      {"255>UI1", v_i4(255), VT_UI1, 0, S_OK, int64_t(255)},
      {"-128>I1", v_i4(-128), VT_I1, 0, S_OK, int64_t(-128)},
      {"-1>UI4", v_i4(-1), VT_UI4, 0, DISP_E_OVERFLOW, {}},
      {"I4>I8", v_i4(INT32_MIN), VT_I8, 0, S_OK, int64_t(INT32_MIN)},
      {"I4>R8", v_i4(7), VT_R8, 0, S_OK, 7.0},
      {"1e39>R4", v_r8(1e39), VT_R4, 0, DISP_E_OVERFLOW, {}},
      {"date>I4", v_r8(45351.5, VT_DATE), VT_I4, 0, S_OK, int64_t(45352)},
      {"R8>DATE", v_r8(3e6), VT_DATE, 0, DISP_E_OVERFLOW, {}},
      // booleans
      {"true>I4", v_bool(true), VT_I4, 0, S_OK, int64_t(-1)},
      {"false>R8", v_bool(false), VT_R8, 0, S_OK, 0.0},
      {"5>BOOL", v_i4(5), VT_BOOL, 0, S_OK, T},
      {"0.0>BOOL", v_r8(0.0), VT_BOOL, 0, S_OK, int64_t(0)},
      {"0.25>BOOL", v_r8(0.25), VT_BOOL, 0, S_OK, T},
      {"true>BSTR", v_bool(true), VT_BSTR, 0, S_OK, u"-1"},
      {"false>BSTR", v_bool(false), VT_BSTR, 0, S_OK, u"0"},
      {"true>BSTR alpha", v_bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, u"True"},
      {"false>BSTR alpha", v_bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, u"False"},
      {"TRUE>BOOL", v_str(u" TRUE "), VT_BOOL, 0, S_OK, T},
      {"false>BOOL", v_str(u"false"), VT_BOOL, 0, S_OK, int64_t(0)},
      {"'0'>BOOL", v_str(u"0"), VT_BOOL, 0, S_OK, int64_t(0)},
      {"'-2'>BOOL", v_str(u"-2"), VT_BOOL, 0, S_OK, T},
      {"yes>BOOL", v_str(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
      // text to number
      {"' 1.5 '>R8", v_str(u" 1.5 "), VT_R8, 0, S_OK, 1.5},
      {"'-3'>I4", v_str(u"-3"), VT_I4, 0, S_OK, int64_t(-3)},
      {"'+7'>I4", v_str(u"+7"), VT_I4, 0, S_OK, int64_t(7)},
      {"'1e3'>I4", v_str(u"1e3"), VT_I4, 0, S_OK, int64_t(1000)},
      {"'.5'>R8", v_str(u".5"), VT_R8, 0, S_OK, 0.5},
      {"'2.5'>I4", v_str(u"2.5"), VT_I4, 0, S_OK, int64_t(2)},
      {"big>I8", v_str(u"9007199254740993"), VT_I8, 0, S_OK, int64_t(9007199254740993)},
      {"'1,5'>R8", v_str(u"1,5"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {"abc>I4", v_str(u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {"''>I4", v_str(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {"'12x'>I4", v_str(u"12x"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {"inf>R8", v_str(u"inf"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {"'1e999'>R8", v_str(u"1e999"), VT_R8, 0, DISP_E_OVERFLOW, {}},
      {"'99999'>I2", v_str(u"99999"), VT_I2, 0, DISP_E_OVERFLOW, {}},
      // number to text (more in NumbersAsAutomationWritesThem)
      {"0.1>BSTR", v_r8(0.1), VT_BSTR, 0, S_OK, u"0.1"},
      {"3>BSTR", v_r8(3.0), VT_BSTR, 0, S_OK, u"3"},
      {"-0>BSTR", v_r8(-0.0), VT_BSTR, 0, S_OK, u"0"},
      {"1/3>BSTR", v_r8(1.0 / 3), VT_BSTR, 0, S_OK, u"0.333333333333333"},
      {"I4>BSTR", v_i4(-2147467259), VT_BSTR, 0, S_OK, u"-2147467259"},
      // dates
      {"date>BSTR", v_r8(45351.75, VT_DATE), VT_BSTR, 0, S_OK, u"2024-02-29 18:00:00"},
      {"day>BSTR", v_r8(45351.0, VT_DATE), VT_BSTR, 0, S_OK, u"2024-02-29"},
      {"neg>BSTR", v_r8(-1.25, VT_DATE), VT_BSTR, 0, S_OK, u"1899-12-29 06:00:00"},
      {"iso>DATE", v_str(u"2024-02-29 18:00:00"), VT_DATE, 0, S_OK, 45351.75},
      {"isoT>DATE", v_str(u"2024-02-29T06:00"), VT_DATE, 0, S_OK, 45351.25},
      {"ch>DATE", v_str(u"31.12.2023"), VT_DATE, 0, S_OK, 45291.0},
      {"ch time>DATE", v_str(u"1.2.2024 12:00:00"), VT_DATE, 0, S_OK, 45323.5},
      {"30.2>DATE", v_str(u"30.02.2024"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
      {"junk>DATE", v_str(u"2024-02-29 noon"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
      // EMPTY, NULL, ERROR
      {"empty>I4", v_type(VT_EMPTY), VT_I4, 0, S_OK, int64_t(0)},
      {"empty>BOOL", v_type(VT_EMPTY), VT_BOOL, 0, S_OK, int64_t(0)},
      {"empty>BSTR", v_type(VT_EMPTY), VT_BSTR, 0, S_OK, u""},
      {"empty>NULL", v_type(VT_EMPTY), VT_NULL, 0, S_OK, {}},
      {"I4>EMPTY", v_i4(3), VT_EMPTY, 0, S_OK, {}},
      {"null>I4", v_type(VT_NULL), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {"I4>NULL", v_i4(3), VT_NULL, 0, DISP_E_TYPEMISMATCH, {}},
      {"error>I4", v_type(VT_ERROR, int32_t(E_FAIL)), VT_I4, 0, S_OK, int64_t(int32_t(E_FAIL))},
      {"I4>error", v_i4(int32_t(E_FAIL)), VT_ERROR, 0, S_OK, int64_t(int32_t(E_FAIL))},
      {"error>BSTR", v_type(VT_ERROR, 1), VT_BSTR, 0, DISP_E_TYPEMISMATCH, {}},
      {"error>R8", v_type(VT_ERROR, 1), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {"R8>error", v_r8(1), VT_ERROR, 0, DISP_E_TYPEMISMATCH, {}},
      // types
      {"bad source", v_type(0x7FF), VT_I4, 0, DISP_E_BADVARTYPE, {}},
      {"bad target", v_i4(1), 0x7FF, 0, DISP_E_BADVARTYPE, {}},
      {"byref target", v_i4(1), VT_I4 | VT_BYREF, 0, DISP_E_BADVARTYPE, {}},
      {"I4>DISPATCH", v_i4(1), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, {}},
  };
  for (const Conv& c : cases) {
    Var out;
    out.vt = VT_I2;  // a failed conversion leaves the destination alone
    const HRESULT hr = VariantChangeType(&out, &c.src, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << c.name;
    if (FAILED(hr)) {
      EXPECT_EQ(out.vt, VT_I2) << c.name;
      // The expected value of a failing case is only a placeholder, so the checks below must not
      // see it.
      continue;
    }
    // Stops the test on a wrong tag, since the checks below would then read the wrong union
    // member.
    ASSERT_EQ(out.vt, c.to) << c.name;
    if (const auto* i = std::get_if<int64_t>(&c.want)) {
      EXPECT_EQ(integer_of(out), *i) << c.name;
    } else if (const auto* d = std::get_if<double>(&c.want)) {
      // A Single lies in fltVal, and reading its bytes as dblVal would give another number. The
      // comparison allows a difference of four units in the last place.
      EXPECT_DOUBLE_EQ(c.to == VT_R4 ? double(out.fltVal) : out.dblVal, *d) << c.name;
    } else if (c.to == VT_BSTR) {
      EXPECT_EQ(text_of(out), std::get<std::u16string>(c.want)) << c.name;
    }
  }
  for (const Conv& c : cases) {
    // Strings are the only sources in the table that own memory. They are freed after the first
    // loop, which still needs them.
    if (c.src.vt == VT_BSTR) SysFreeString(c.src.bstrVal);
  }
}

VARIANT v_r4(float x) {
  VARIANT v{};
  v.vt = VT_R4;
  v.fltVal = x;
  return v;
}
// Currency is an integer count of ten-thousandths: 125000 stands for 12.5.
VARIANT v_cy(int64_t tenThousandths) {
  VARIANT v{};
  v.vt = VT_CY;
  v.cyVal.int64 = tenThousandths;
  return v;
}
// The value is the 96-bit integer from hi and lo divided by 10 to the power of scale, so (true, 3,
// 12500) is -12.5.
VARIANT v_dec(bool negative, BYTE scale, uint64_t lo, ULONG hi = 0) {
  VARIANT v{};
  v.decVal.scale = scale;
  v.decVal.sign = negative ? DECIMAL_NEG : 0;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  // DECIMAL covers the whole VARIANT, and its reserved first word lies where vt does, so number
  // and tag fit together.
  v.vt = VT_DECIMAL;
  return v;
}

// Numbers as OLE Automation converts them: a Double as text has at most 15
// significant digits and no exponent below 1E+15, a Single 7; Currency and
// Decimal are exact and round half to even. Each result is checked through
// its text, so one table serves every target type.
TEST(Variant, NumbersAsAutomationWritesThem) {
  struct Case {
    const char* name;
    VARIANT src;
    VARTYPE to;
    HRESULT hr;
    const char16_t* text;  // the result converted to text
  };
  const Case cases[] = {
      // Double and Single to text
      {"invoice id", v_r8(100000000), VT_BSTR, S_OK, u"100000000"},
      {"EAN", v_r8(7601000000000), VT_BSTR, S_OK, u"7601000000000"},
      {"2e12", v_r8(2e12), VT_BSTR, S_OK, u"2000000000000"},
      {"15 nines", v_r8(999999999999999), VT_BSTR, S_OK, u"999999999999999"},
      {"1e15", v_r8(1e15), VT_BSTR, S_OK, u"1E+15"},
      {"18 digits", v_r8(123456789012345678.0), VT_BSTR, S_OK, u"1.23456789012346E+17"},
      {"1e-4", v_r8(0.0001), VT_BSTR, S_OK, u"0.0001"},
      {"1.5e-5", v_r8(1.5e-5), VT_BSTR, S_OK, u"1.5E-05"},
      {"product noise", v_r8(16.339199999999998), VT_BSTR, S_OK, u"16.3392"},
      {"sum noise", v_r8(140.70000000000002), VT_BSTR, S_OK, u"140.7"},
      {"negative", v_r8(-2.5), VT_BSTR, S_OK, u"-2.5"},
      {"single 0.1", v_r4(0.1f), VT_BSTR, S_OK, u"0.1"},
      {"single 2^24", v_r4(16777216.0f), VT_BSTR, S_OK, u"1.677722E+07"},
      {"single 7 digits", v_r4(1234567.0f), VT_BSTR, S_OK, u"1234567"},
      // Currency
      {"CY>BSTR", v_cy(125000), VT_BSTR, S_OK, u"12.5"},
      {"CY>BSTR 4 decimals", v_cy(-123456), VT_BSTR, S_OK, u"-12.3456"},
      {"CY>R8", v_cy(125000), VT_R8, S_OK, u"12.5"},
      {"CY 2.5>I4", v_cy(25000), VT_I4, S_OK, u"2"},
      {"CY 3.5>I4", v_cy(35000), VT_I4, S_OK, u"4"},
      {"CY>BOOL", v_cy(1), VT_BOOL, S_OK, u"-1"},
      {"R8>CY", v_r8(12.345678), VT_CY, S_OK, u"12.3457"},
      {"R8 1e20>CY", v_r8(1e20), VT_CY, DISP_E_OVERFLOW, nullptr},
      {"I4>CY", v_i4(-7), VT_CY, S_OK, u"-7"},
      {"text>CY half even down", v_str(u"12.34565"), VT_CY, S_OK, u"12.3456"},
      {"text>CY half even up", v_str(u"12.34575"), VT_CY, S_OK, u"12.3458"},
      {"text>CY largest", v_str(u"922337203685477.5807"), VT_CY, S_OK, u"922337203685477.5807"},
      {"text>CY too large", v_str(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, nullptr},
      {"text>CY no number", v_str(u"12,5"), VT_CY, DISP_E_TYPEMISMATCH, nullptr},
      {"DEC>CY", v_dec(false, 5, 123456), VT_CY, S_OK, u"1.2346"},
      // Decimal
      {"DEC>BSTR", v_dec(true, 3, 12500), VT_BSTR, S_OK, u"-12.5"},
      {"DEC>BSTR below 1", v_dec(false, 6, 5), VT_BSTR, S_OK, u"0.000005"},
      {"DEC>BSTR 96 bits", v_dec(false, 0, UINT64_MAX, UINT32_MAX), VT_BSTR, S_OK,
       u"79228162514264337593543950335"},
      {"DEC>R8", v_dec(false, 2, 1407), VT_R8, S_OK, u"14.07"},
      {"DEC 0.5>I4", v_dec(false, 1, 5), VT_I4, S_OK, u"0"},
      {"DEC 1.5>I4", v_dec(false, 1, 15), VT_I4, S_OK, u"2"},
      {"DEC bad scale", v_dec(false, 29, 1), VT_BSTR, E_INVALIDARG, nullptr},
      {"R8 0.1>DEC", v_r8(0.1), VT_DECIMAL, S_OK, u"0.1"},
      {"R8 noise>DEC", v_r8(16.339199999999998), VT_DECIMAL, S_OK, u"16.3392"},
      {"R8 EAN>DEC", v_r8(7601000000000), VT_DECIMAL, S_OK, u"7601000000000"},
      {"R4>DEC", v_r4(0.1f), VT_DECIMAL, S_OK, u"0.1"},
      {"I4>DEC", v_i4(-42), VT_DECIMAL, S_OK, u"-42"},
      {"CY>DEC", v_cy(125000), VT_DECIMAL, S_OK, u"12.5"},
      {"text>DEC exact", v_str(u"12345678901234567890.123456789"), VT_DECIMAL, S_OK,
       u"12345678901234567890.123456789"},
      {"text>DEC 28 decimals", v_str(u"1e-29"), VT_DECIMAL, S_OK, u"0"},
      {"text>DEC -0", v_str(u"-0.000"), VT_DECIMAL, S_OK, u"0"},
      {"text>DEC too large", v_str(u"1e30"), VT_DECIMAL, DISP_E_OVERFLOW, nullptr},
  };
  for (const Case& c : cases) {
    Var out;
    const HRESULT hr = VariantChangeType(&out, &c.src, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.name;
    // Failing cases carry a null text, which must not reach the comparison.
    if (FAILED(hr)) continue;
    ASSERT_EQ(out.vt, c.to) << c.name;
    Var text;
    // Converts a second time, from the target type to text. For a VT_BSTR target this is merely a
    // copy.
    ASSERT_EQ(VariantChangeType(&text, &out, 0, VT_BSTR), S_OK) << c.name;
    EXPECT_EQ(text_of(text), c.text) << c.name;
  }
  for (const Case& c : cases) {
    if (c.src.vt == VT_BSTR) SysFreeString(c.src.bstrVal);
  }

  // The stored forms themselves.
  Var cy, dec;
  const VARIANT price = v_r8(12.35);
  ASSERT_EQ(VariantChangeType(&cy, &price, 0, VT_CY), S_OK);
  // 12.35 times 10000.
  EXPECT_EQ(cy.cyVal.int64, 123500);
  ASSERT_EQ(VariantChangeType(&dec, &price, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(dec.decVal.scale, 2);
  EXPECT_EQ(dec.decVal.sign, 0);
  EXPECT_EQ(dec.decVal.Hi32, 0u);
  // 1235 with scale 2 is the short decimal form, although the double 12.35 is not exactly that
  // number.
  EXPECT_EQ(dec.decVal.Lo64, 1235u);

  // Through a reference, as a caller passes a field it owns.
  CY amount{};
  amount.int64 = 57000;
  DECIMAL field = v_dec(false, 2, 1407).decVal;
  // A plain VARIANT will do, as it only points at amount and field and owns neither.
  VARIANT ref{};
  ref.vt = VT_BYREF | VT_CY;
  ref.pcyVal = &amount;
  Var seen;
  ASSERT_EQ(VariantChangeType(&seen, &ref, 0, VT_R8), S_OK);
  // An exact comparison works here: 57000 / 10000 rounds to the same double as the literal 5.7.
  EXPECT_EQ(seen.dblVal, 5.7);
  ref.vt = VT_BYREF | VT_DECIMAL;
  ref.pdecVal = &field;
  ASSERT_EQ(VariantChangeType(&seen, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(seen), u"14.07");
}

TEST(Variant, ChangeTypeInPlaceAndByReference) {
  Var v;
  make_bstr(v, u"  42 ");
  // Source and destination are one object, so the text has to be read before the old value is
  // released.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the text is freed
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(v), u"42");
  // The same type in place is the delicate case: freeing the string before copying it would lose
  // the text.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(v), u"42");

  double d = 1.5;
  Var ref, out;
  ref.vt = VT_R8 | VT_BYREF;
  ref.pdblVal = &d;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text_of(out), u"1.5");
  // The tag loses VT_BYREF and the result is stored in ref itself. 1.5 is a tie and goes to the
  // even 2.
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(ref.vt, VT_I4);
  EXPECT_EQ(ref.lVal, 2);
  EXPECT_EQ(d, 1.5);  // the referenced value is untouched

  Var inner;
  make_bstr(inner, u"7");
  ref.vt = VT_VARIANT | VT_BYREF;
  ref.pvarVal = &inner;
  // Takes two steps: from the reference to the inner VARIANT, then from its text "7" to a number.
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, 7);
  // Locals die in reverse order, so inner goes before ref; ref lets go of the pointer here.
  ref.vt = VT_EMPTY;
}

TEST(Variant, DispatchAndUnknownThroughQueryInterface) {
  Counted both(true), unknown_only(false);
  Var src, out;
  src.vt = VT_DISPATCH;
  src.pdispVal = &both;
  both.AddRef();
  ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.vt, VT_UNKNOWN);
  EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&both));
  // One reference each for the test, src and out.
  EXPECT_EQ(both.refs, 3u);
  ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  // In place, the reference gained for IDispatch is offset by releasing the old one, so the count
  // stays at 3.
  EXPECT_EQ(both.refs, 3u);
  VariantClear(&out);
  VariantClear(&src);
  EXPECT_EQ(both.refs, 1u);

  src.vt = VT_UNKNOWN;
  src.punkVal = &unknown_only;
  unknown_only.AddRef();
  // The code of the refused QueryInterface comes through unchanged, not as a type mismatch.
  EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  VariantClear(&src);
  // Neither failed conversion kept a reference.
  EXPECT_EQ(unknown_only.refs, 1u);

  src.vt = VT_DISPATCH;
  src.pdispVal = nullptr;
  // A null interface pointer converts to a null pointer of the other type and counts as success,
  // with no object to ask.
  ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.punkVal, nullptr);
}

TEST(Variant, ConversionsIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that old points to.
  const std::string saved = old ? old : "C";
  // German writes a decimal comma, so code that follows the locale would give "1234,5" and fail to
  // read "1234.5" back.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  Var v, out;
  v.vt = VT_R8;
  v.dblVal = 1234.5;
  const HRESULT to_text = VariantChangeType(&out, &v, 0, VT_BSTR);
  // Taken before the next conversion, which works in place and frees this string. After a failure
  // out holds no text to read.
  const std::u16string text = to_text == S_OK ? text_of(out) : u"";
  const HRESULT to_number = VariantChangeType(&out, &out, 0, VT_R8);
  // Results are gathered first and checked only after this line, so the checks run under the
  // restored locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(to_text, S_OK);
  EXPECT_EQ(text, u"1234.5");
  EXPECT_EQ(to_number, S_OK);
  EXPECT_EQ(out.dblVal, 1234.5);
}

}  // namespace
