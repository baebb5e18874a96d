/*
 * Wraps the layout control's dispatch interface in typed C++ methods. A wrapper packs its
 * arguments into variants and hands them with a fixed DISPID to Invoke, which reverses them, makes
 * the call, converts the answer to the type asked for and throws a COleDispatchException when
 * something fails. Text crosses in three forms: 8-bit text in the code page, UTF-16 kept as it is,
 * and UTF-8 for file paths and printer names. Single texts on the frequent paths borrow one buffer
 * per thread through TextArg, which must live until its call has returned.
 */
#include "print/mirvale/CMirvale.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "LayoutEngine.h"
#include "common/COleDispatchException.h"
#include "comrt/codepage.h"
#include "comrt/dispatch.hpp"
#include "comrt/oleauto.h"
#include "comrt/text16.hpp"

namespace {

// A string answer's text (a null BSTR is the empty text).
std::u16string_view Text(const CComVariant& v) {
  // The length comes from the BSTR's own count, so embedded NULs are kept. The view points into v
  // and ends with it.
  return {v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)};
}

// A null pointer is sent as an empty string.
CComVariant Ansi(const char* text) {
  return CComVariant(comrt::from_ansi(text ? text : "").c_str());
}
// UTF-16 text as it stands, every character kept (the engine lays out
// any script); a NUL ends the text, as it ends an 8-bit string.
CComVariant Wide(std::u16string_view text) {
  text = text.substr(0, std::min(comrt::find16(text, u'\0'), text.size()));
  CComVariant v;
  v.vt = VT_BSTR;
  // The variant owns this BSTR and frees it. An empty text still gets a real, zero-length BSTR.
  v.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
  if (!v.bstrVal) {
    // A failed allocation travels as an error value, since a null BSTR would read as empty text.
    v.vt = VT_ERROR;
    v.scode = E_OUTOFMEMORY;
  }
  return v;
}
// The one text argument of a call, in a BSTR the thread keeps for the
// purpose: the control only reads an [in] string while the call lasts, so
// one buffer serves call after call (a form puts a table cell's texts some
// thirty times a row and selects an object hundreds of times) and no
// string is made and freed for each. A call made while the buffer is in
// use (from within the control's handling of another), or one of a long
// text, gets a BSTR of its own.
struct ArgBuffer {
  BSTR text = nullptr;  // room for `room` characters and the end
  UINT room = 0;
  // Set by Take and cleared by the TextArg that took the buffer.
  bool busy = false;
};
thread_local ArgBuffer t_argBuffer;  // plain data: no guard on each call
// The buffer never grows beyond this many characters; a longer text is allocated for its one call
// and freed afterwards.
constexpr UINT kArgBufferMost = 4096;
// Frees the buffer when its thread ends and clears the record, so that no pointer to freed memory
// stays behind.
struct ArgBufferKeeper {
  ~ArgBufferKeeper() {
    SysFreeString(t_argBuffer.text);
    t_argBuffer = ArgBuffer{};
  }
};

// Holds the thread's buffer from construction to destruction, or an own BSTR when Take refuses. It
// cannot be copied, as two holders would both give the buffer back and the first would release it
// while the other still points to it.
class TextArg {
 public:
  // UTF-16 text as it stands, to its first NUL (as Wide).
  explicit TextArg(std::u16string_view text) {
    text = text.substr(0, std::min(comrt::find16(text, u'\0'), text.size()));
    if (char16_t* at = Take(text.size())) {
      // An empty view may carry a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (!text.empty()) std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
      return;
    }
    m_value = Wide(text);
  }
  // 8-bit text in the code page (as Ansi).
  struct FromAnsi {};
  TextArg(const char* text, FromAnsi) {
    const std::string_view bytes = text ? text : "";
    // One byte becomes one UTF-16 unit, so the byte count is also the length of the BSTR.
    if (char16_t* at = Take(bytes.size())) {
      for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *at++ = byte < 0x80 ? char16_t(byte) : comrt::ansi_to_char16(byte);
      }
      return;
    }
    m_value = Ansi(text);
  }
  ~TextArg() {
    // An own BSTR is left to the variant's destructor. For the shared one the type is emptied
    // first, or that destructor would free the buffer under the next call.
    if (!m_shared) return;
    m_value.vt = VT_EMPTY;  // the thread's buffer, not this value's
    t_argBuffer.busy = false;
  }
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  const CComVariant& Value() const { return m_value; }

 private:
  // The buffer made `length` characters long for this call, its characters
  // to be written; null when it cannot serve.
  char16_t* Take(std::size_t length) {
    ArgBuffer& buffer = t_argBuffer;
    // The busy test must come before Room: growing frees the old block, which an outer call may
    // still be reading.
    if (buffer.busy || length > kArgBufferMost || !Room(buffer, UINT(length))) return nullptr;
    // A BSTR is its byte count, its characters and a zero character; the
    // buffer's block keeps its room whatever count it holds.
    const UINT bytes = UINT(length) * UINT(sizeof(OLECHAR));
    // SysStringLen reads this count, kept in the four bytes before the characters, and not the
    // closing zero. A text of 5 characters stores 10.
    std::memcpy(reinterpret_cast<char*>(buffer.text) - sizeof bytes, &bytes, sizeof bytes);
    buffer.text[length] = u'\0';
    buffer.busy = true;
    m_value.vt = VT_BSTR;
    m_value.bstrVal = buffer.text;
    m_shared = true;
    return buffer.text;
  }
  static bool Room(ArgBuffer& buffer, UINT length) {
    if (length <= buffer.room && buffer.text) return true;
    // Starts at 64 and at least doubles, up to the limit: with room 64 a length of 100 gives 128,
    // and with room 128 a length of 300 gives 300. Take has already refused lengths above the
    // limit, so the result always fits.
    const UINT room = std::min(kArgBufferMost, std::max<UINT>({64, length, buffer.room * 2}));
    // The new block is allocated before the old one is freed, so a failure leaves the old buffer
    // usable. Nothing is copied over, because the caller writes the whole text afresh.
    BSTR grown = SysAllocStringLen(nullptr, room);
    if (!grown) return false;
    static thread_local ArgBufferKeeper keeper;  // frees the buffer with the thread
    static_cast<void>(keeper);
    SysFreeString(buffer.text);
    buffer.text = grown;
    buffer.room = room;
    return true;
  }
  CComVariant m_value;
  bool m_shared = false;
};

// A path or a printer name: UTF-8 text.
CComVariant Path(const char* path) {
  return CComVariant(comrt::from_utf8(path ? path : "").c_str());
}
// Any nonzero BOOL, such as 2, becomes a plain true before it is packed.
CComVariant Bool(BOOL v) { return CComVariant(v != FALSE); }
CComVariant Short(SHORT v) { return CComVariant(v); }
CComVariant Long(LONG v) { return CComVariant(v, VT_I4); }

// Turns a failed call into an exception, thrown by pointer, so handlers must catch
// COleDispatchException*. It takes over the three strings in info and frees them once the
// description is copied. The control's own scode wins over hr when it is set; a zeroed info gives
// the fixed text and hr.
[[noreturn]] void ThrowDispatch(HRESULT hr, const EXCEPINFO& info) {
  std::string text = "dispatch call failed";
  if (info.bstrDescription) {
    text = comrt::to_ansi(
        std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
  }
  auto* e = new COleDispatchException(text, info.dwHelpContext, info.wCode);
  e->m_scError = info.scode ? info.scode : hr;
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  throw e;
}

}  // namespace

const CLSID& CMirvale::ControlClsid() { return CLSID_MirvaleControl; }

// The single way to the control. Pass VT_EMPTY as result when no answer is wanted; otherwise the
// returned variant has exactly the type asked for, or the call throws.
CComVariant CMirvale::Invoke(DISPID id, WORD flags, VARTYPE result, const CComVariant* args,
                             std::size_t count) {
  EXCEPINFO info{};
  // With no control attached the caller gets the same exception type as for a failed call, here
  // with E_POINTER.
  if (!m_control) ThrowDispatch(E_POINTER, info);
  // Arguments go in reverse order; they stay owned by the caller.
  constexpr std::size_t kMaxArgs = comrt::kMaxParams;
  if (count > kMaxArgs) ThrowDispatch(E_INVALIDARG, info);
  VARIANTARG in[kMaxArgs];
  // IDispatch expects the last argument first: for PrintText, in[0] is the text and in[2] is x.
  // These are plain bitwise copies that are never cleared, so each string is freed once, by the
  // caller's variant.
  for (std::size_t k = 0; k < count; ++k) in[count - 1 - k] = args[k];
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{count ? in : nullptr, nullptr, UINT(count), 0};
  // A property put must name its value argument DISPID_PROPERTYPUT; this is a rule of IDispatch.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  CComVariant answer;
  UINT argError = 0;
  const HRESULT hr = m_control->Invoke(id, IID_NULL, 0, flags, &params,
                                       result == VT_EMPTY ? nullptr : &answer, &info, &argError);
  if (FAILED(hr)) ThrowDispatch(hr, info);
  // Callers read the union member of the type they asked for without looking at vt, so an answer
  // of another type is converted here, and a conversion that fails throws.
  if (result != VT_EMPTY && answer.vt != result) {
    const HRESULT cv = answer.ChangeType(result);
    if (FAILED(cv)) ThrowDispatch(cv, info);
  }
  return answer;
}

LONG CMirvale::GetLong(DISPID id) { return Invoke(id, DISPATCH_PROPERTYGET, VT_I4).lVal; }
SHORT CMirvale::GetShort(DISPID id) { return Invoke(id, DISPATCH_PROPERTYGET, VT_I2).iVal; }
std::string CMirvale::GetString(DISPID id) {
  const CComVariant v = Invoke(id, DISPATCH_PROPERTYGET, VT_BSTR);
  return comrt::to_ansi(Text(v));
}
// The value is taken over, so a string in it lives through the call and is freed on return.
void CMirvale::Put(DISPID id, CComVariant value) {
  Invoke(id, DISPATCH_PROPERTYPUT, VT_EMPTY, &value, 1);
}
void CMirvale::PutText(DISPID id, std::u16string_view text) {
  const TextArg value(text);
  Invoke(id, DISPATCH_PROPERTYPUT, VT_EMPTY, &value.Value(), 1);
}
// Calls a method whose one argument is an object name, borrowing the thread's buffer. This
// overload reads the name in the 8-bit code page, the next one takes UTF-16 unchanged.
SHORT CMirvale::CallWithName(DISPID id, const char* name) {
  const TextArg value(name, TextArg::FromAnsi{});
  return Invoke(id, DISPATCH_METHOD, VT_I2, &value.Value(), 1).iVal;
}
SHORT CMirvale::CallWithName(DISPID id, std::u16string_view name) {
  const TextArg value(name);
  return Invoke(id, DISPATCH_METHOD, VT_I2, &value.Value(), 1).iVal;
}
std::u16string_view CMirvale::GetTextInto(DISPID id, std::u16string& into) {
  const CComVariant v = Invoke(id, DISPATCH_PROPERTYGET, VT_BSTR);
  // Assigning to the caller's string lets its capacity serve again on the next call. The returned
  // view points into that string and holds until it is changed.
  into.assign(Text(v));
  return into;
}
SHORT CMirvale::Call(DISPID id, std::initializer_list<CComVariant> args) {
  return Invoke(id, DISPATCH_METHOD, VT_I2, args).iVal;
}
std::string CMirvale::CallString(DISPID id, std::initializer_list<CComVariant> args) {
  const CComVariant v = Invoke(id, DISPATCH_METHOD, VT_BSTR, args);
  return comrt::to_ansi(Text(v));
}

// These macros write the wrappers: MIRVALE_LONG(PageSize, 1) yields GetPageSize and SetPageSize on
// DISPID 1. MIRVALE_PUT makes a setter only, with wrap choosing how the value is packed, and
// MIRVALE_CALL a method without arguments that answers a SHORT.
#define MIRVALE_LONG(Name, id)                       \
  LONG CMirvale::Get##Name() { return GetLong(id); } \
  void CMirvale::Set##Name(LONG v) { Put(id, Long(v)); }
#define MIRVALE_SHORT(Name, id)                        \
  SHORT CMirvale::Get##Name() { return GetShort(id); } \
  void CMirvale::Set##Name(SHORT v) { Put(id, Short(v)); }
#define MIRVALE_PUT(Name, Type, id, wrap) \
  void CMirvale::Set##Name(Type v) { Put(id, wrap(v)); }
#define MIRVALE_CALL(Name, id) \
  SHORT CMirvale::Name() { return Call(id); }

// The number is all that ties a wrapper to a member of the control; the compiler cannot notice a
// wrong one, and the call would reach another member.
MIRVALE_LONG(PageSize, 1)
MIRVALE_LONG(MarginLeft, 6)
MIRVALE_LONG(MarginTop, 7)
MIRVALE_LONG(MarginRight, 8)
MIRVALE_LONG(MarginBottom, 9)
MIRVALE_LONG(Duplex, 56)
MIRVALE_LONG(PrintQuality, 57)
MIRVALE_LONG(DefaultSource, 73)
MIRVALE_SHORT(Copies, 74)
MIRVALE_LONG(Collate, 75)
MIRVALE_SHORT(PrintScale, 77)
MIRVALE_LONG(Orientation, 96)
MIRVALE_LONG(PageWidth, 113)
MIRVALE_LONG(PageHeight, 114)
LONG CMirvale::GetPrinterSourceInfo() { return GetLong(320); }

MIRVALE_CALL(GetPrinterCount, 165)
// Printer names are UTF-8 on this side, as the spooler spells them: a
// name in any script ("Empfang-Z\u00fcrich", Greek, Polish) keeps every
// character; the 8-bit code page would turn them into '?' or bytes of
// another name.
std::string CMirvale::GetPrinter(SHORT index) {
  const CComVariant v = Invoke(166, DISPATCH_METHOD, VT_BSTR, {Short(index)});
  return comrt::to_utf8(Text(v));
}
BOOL CMirvale::SelectPrinter(const char* device) {
  // Takes the UTF-8 spelling GetPrinter returns, so a listed name can be passed straight back. A
  // true VT_BOOL is -1, which is turned into TRUE.
  return Invoke(167, DISPATCH_METHOD, VT_BOOL, {Path(device)}).boolVal ? TRUE : FALSE;
}

SHORT CMirvale::LoadScriptFile(const char* path) { return Call(169, {Path(path)}); }
std::string CMirvale::GetScriptBytes() {
  const CComVariant v = Invoke(170, DISPATCH_PROPERTYGET, VT_BSTR);
  const std::size_t n = v.bstrVal ? SysStringLen(v.bstrVal) : 0;
  std::string bytes(n, '\0');
  // Each character of the answer carries one byte in its low half, so 0x00E4 becomes byte E4. No
  // code page is applied, and NUL bytes survive because the length comes from the BSTR.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = char(v.bstrVal[i] & 0xFF);
  return bytes;
}
MIRVALE_CALL(GetStatus, 212)
MIRVALE_CALL(ClearDocument, 214)
MIRVALE_CALL(ResetDocument, 258)
MIRVALE_CALL(ResetEngine, 336)
MIRVALE_PUT(InitFlag14, LONG, 14, Long)
MIRVALE_PUT(InitFlag52, BOOL, 52, Bool)
MIRVALE_PUT(InitFlag61, SHORT, 61, Short)
MIRVALE_PUT(InitFlag79, BOOL, 79, Bool)
MIRVALE_PUT(InitFlag82, BOOL, 82, Bool)
MIRVALE_PUT(InitFlag301, BOOL, 301, Bool)
MIRVALE_PUT(InitValue303, LONG, 303, Long)
SHORT CMirvale::InitSpec304(const char* values) { return Call(304, {Ansi(values)}); }

MIRVALE_SHORT(ObjectEditMode, 121)
MIRVALE_CALL(BeginOutput, 122)
MIRVALE_CALL(EndOutput, 123)
MIRVALE_CALL(NewPage, 124)
SHORT CMirvale::PrintText(LONG x, LONG y, const char* text) {
  return Call(135, {Long(x), Long(y), Ansi(text)});
}
SHORT CMirvale::PrintText(LONG x, LONG y, std::u16string_view text) {
  // Only PutText and CallWithName use the thread's buffer; here, as in other calls with several
  // arguments, the text gets a BSTR of its own.
  return Call(135, {Long(x), Long(y), Wide(text)});
}
SHORT CMirvale::DrawPicture(const char* file, LONG x, LONG y, LONG cx, LONG cy) {
  // The file name is read as UTF-8, unlike the 8-bit text of PrintText, so callers must not mix
  // the two encodings.
  return Call(136, {Path(file), Long(x), Long(y), Long(cx), Long(cy)});
}
MIRVALE_CALL(OutputObjects, 213)
void CMirvale::RefreshObjects() { Invoke(220, DISPATCH_METHOD, VT_EMPTY); }
SHORT CMirvale::PlaceSection(const char* name) { return Call(256, {Ansi(name)}); }
SHORT CMirvale::StoreSection(SHORT mode, const char* name) {
  return Call(259, {Short(mode), Ansi(name)});
}
MIRVALE_CALL(EndDocument, 265)

SHORT CMirvale::GetPageCount() { return GetShort(100); }
void CMirvale::SetJobName(const char* name) {
  // The job name goes through the 8-bit code page, unlike the printer name. The method's answer is
  // not asked for.
  Invoke(174, DISPATCH_METHOD, VT_EMPTY, {Ansi(name)});
}
MIRVALE_PUT(PrintFlag47, LONG, 47, Long)
SHORT CMirvale::PrintPages(SHORT first, SHORT last) {
  // Page numbers travel as 16-bit values, so 32767 is the highest that can be named.
  return Call(137, {Short(first), Short(last)});
}
SHORT CMirvale::SavePageEmf(const char* file, SHORT page) {
  return Call(142, {Path(file), Short(page)});
}

MIRVALE_PUT(PreviewPage, SHORT, 99, Short)
MIRVALE_PUT(PreviewZoom, SHORT, 93, Short)
void CMirvale::RefreshPreview() { Invoke(230, DISPATCH_METHOD, VT_EMPTY); }
LONG CMirvale::GetPreviewWindow() { return GetLong(120); }

MIRVALE_CALL(GetObjectCount, 190)
std::string CMirvale::GetObjectName(SHORT index) { return CallString(191, {Short(index)}); }
std::u16string_view CMirvale::GetObjectNameW(SHORT index, std::u16string& into) {
  // GetTextInto reads properties only; this is a method with an index, so the call is written out
  // here.
  const CComVariant v = Invoke(191, DISPATCH_METHOD, VT_BSTR, {Short(index)});
  into.assign(Text(v));
  return into;
}
SHORT CMirvale::RemoveObject(const char* name) { return CallWithName(192, name); }
SHORT CMirvale::SelectObject(const char* name) { return CallWithName(193, name); }
SHORT CMirvale::RemoveObject(std::u16string_view name) { return CallWithName(192, name); }
SHORT CMirvale::SelectObject(std::u16string_view name) { return CallWithName(193, name); }
// These getters pass no object name, so what they answer depends on the control's state at that
// moment and not on an argument.
LONG CMirvale::GetObjectLeft() { return GetLong(50); }
LONG CMirvale::GetObjectTop() { return GetLong(51); }
LONG CMirvale::GetObjectX2() { return GetLong(16); }
LONG CMirvale::GetObjectY2() { return GetLong(17); }
// Converts to the 8-bit code page, which cannot hold every character; the W form below keeps the
// text whole.
std::string CMirvale::GetObjectText() { return GetString(76); }
std::u16string_view CMirvale::GetObjectTextW(std::u16string& into) { return GetTextInto(76, into); }
MIRVALE_PUT(ObjectText, const char*, 76, Ansi)
std::string CMirvale::GetObjectTableText() { return GetString(36); }
MIRVALE_PUT(ObjectTableText, const char*, 36, Ansi)
std::string CMirvale::GetObjectAttributes1() { return GetString(80); }
std::string CMirvale::GetObjectAttributes2() { return GetString(81); }
std::u16string_view CMirvale::GetObjectTableTextW(std::u16string& into) {
  return GetTextInto(36, into);
}
std::u16string_view CMirvale::GetObjectAttributes1W(std::u16string& into) {
  return GetTextInto(80, into);
}
std::u16string_view CMirvale::GetObjectAttributes2W(std::u16string& into) {
  return GetTextInto(81, into);
}
SHORT CMirvale::SetObjectText(const char* name, const char* text) {
  return Call(237, {Ansi(name), Ansi(text)});
}
SHORT CMirvale::SetObjectText(const char* name, std::u16string_view text) {
  return Call(237, {Ansi(name), Wide(text)});
}
SHORT CMirvale::SetObjectText(std::u16string_view name, std::u16string_view text) {
  // An object name with characters outside the code page can be passed unchanged only through this
  // overload; the two above convert the name from 8-bit text.
  return Call(237, {Wide(name), Wide(text)});
}
SHORT CMirvale::SetObjectAttributes(const char* name, const char* attributes, SHORT which) {
  return Call(238, {Ansi(name), Ansi(attributes), Short(which)});
}
std::string CMirvale::GetObjectAttribute(const char* name, const char* key) {
  return CallString(240, {Ansi(name), Ansi(key)});
}
SHORT CMirvale::ModifyObject(const char* name, LONG v1, LONG v2, LONG v3, LONG v4,
                             std::u16string_view text, std::u16string_view text2,
                             std::u16string_view text3, std::u16string_view text4, LONG kind,
                             LONG option) {
  // Eleven arguments, the longest list here: comrt::kMaxParams must be at least 11, or Invoke
  // throws E_INVALIDARG.
  return Call(201, {Ansi(name), Long(v1), Long(v2), Long(v3), Long(v4), Wide(text), Wide(text2),
                    Wide(text3), Wide(text4), Long(kind), Long(option)});
}
SHORT CMirvale::AdjustObjectX(const char* name, LONG left) {
  return Call(233, {Ansi(name), Long(left)});
}
SHORT CMirvale::AdjustObjectY(const char* name, LONG top) {
  return Call(234, {Ansi(name), Long(top)});
}
// The setters from here on have no getter, apart from TableValue102. ForeColor uses the stock
// DISPID -513, DISPID_FORECOLOR. MIRVALE_PUT_TEXT adds UTF-16 overloads on the same DISPIDs as the
// 8-bit ones: SetTableText38 with a const char* goes through the code page, with a u16string_view
// it keeps every character and borrows the thread's buffer.
MIRVALE_PUT(GlobalShiftX, LONG, 97, Long)
MIRVALE_PUT(GlobalShiftY, LONG, 98, Long)

MIRVALE_PUT(PenWidth, LONG, 5, Long)
MIRVALE_PUT(PenStyle, LONG, 12, Long)
MIRVALE_PUT(ObjectBorderStyle, LONG, 20, Long)
MIRVALE_PUT(ObjectBorderColor, LONG, 21, Long)
MIRVALE_PUT(ObjectBKColor, LONG, 22, Long)
MIRVALE_PUT(ObjectAlign, LONG, 23, Long)
MIRVALE_PUT(ObjectMarginHorz, LONG, 24, Long)
MIRVALE_PUT(ObjectMarginVert, LONG, 25, Long)
MIRVALE_PUT(FontName, LONG, 30, Long)
MIRVALE_PUT(ObjectRotation, LONG, 42, Long)
MIRVALE_PUT(LineSpacing, LONG, 106, Long)
MIRVALE_PUT(ForeColor, LONG, -513, Long)
MIRVALE_PUT(TextAngle, SHORT, 15, Short)
MIRVALE_PUT(FontSize, SHORT, 31, Short)
MIRVALE_PUT(FontBold, BOOL, 28, Bool)
MIRVALE_PUT(FontItalic, BOOL, 29, Bool)
MIRVALE_PUT(FontStrikeout, BOOL, 32, Bool)
MIRVALE_PUT(FontUnderline, BOOL, 33, Bool)
MIRVALE_PUT(TableSep, const char*, 37, Ansi)
MIRVALE_PUT(ObjectFontName, const char*, 84, Ansi)

MIRVALE_PUT(TableValue101, LONG, 101, Long)
MIRVALE_PUT(TableClipBottom, LONG, 340, Long)
MIRVALE_LONG(TableValue102, 102)
MIRVALE_PUT(TableText38, const char*, 38, Ansi)
MIRVALE_PUT(TableText67, const char*, 67, Ansi)
MIRVALE_PUT(TableText35, const char*, 35, Ansi)
MIRVALE_PUT(TableText64, const char*, 64, Ansi)
#define MIRVALE_PUT_TEXT(Name, id) \
  void CMirvale::Set##Name(std::u16string_view v) { PutText(id, v); }
MIRVALE_PUT_TEXT(ObjectTableText, 36)
MIRVALE_PUT_TEXT(TableText38, 38)
MIRVALE_PUT_TEXT(TableText67, 67)
MIRVALE_PUT_TEXT(TableText35, 35)
MIRVALE_PUT_TEXT(TableText64, 64)

SHORT CMirvale::SaveObjectState(const char* name, const char* state) {
  return Call(312, {Ansi(name), Ansi(state)});
}
// The index for GetSavedObjectName is passed on without a range check here.
MIRVALE_CALL(ClearSavedObjects, 313)
MIRVALE_CALL(GetSavedObjectCount, 307)
std::string CMirvale::GetSavedObjectName(SHORT index) { return CallString(308, {Short(index)}); }
SHORT CMirvale::RestoreObjectState(const char* name, const char* state) {
  return Call(314, {Ansi(name), Ansi(state)});
}
MIRVALE_CALL(BeginRestorePage, 215)

void CMirvale::AdviseEvents(IDispatch* sink) {
  // The variant holds its reference to the sink only for the call. No cookie comes back, so the
  // caller must keep the pointer to hand it to UnadviseEvents.
  Invoke(1000, DISPATCH_METHOD, VT_EMPTY, {CComVariant(sink)});
}
void CMirvale::UnadviseEvents(IDispatch* sink) {
  Invoke(1001, DISPATCH_METHOD, VT_EMPTY, {CComVariant(sink)});
}
