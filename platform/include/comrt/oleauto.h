/* BSTR, VARIANT, DISPPARAMS, EXCEPINFO and the OLE Automation functions.
 * The layouts are the standard Automation ones. Plain C and C++. */
#ifndef COMRT_OLEAUTO_H
#define COMRT_OLEAUTO_H

#include "comrt/types.h"

#ifdef __cplusplus
struct IUnknown;
struct IDispatch;
#else
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
#endif

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF
};

/* Currency: a count of ten-thousandths in 64 bits (12.5 is 125000). */
typedef union tagCY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY;

/* A decimal: a 96-bit magnitude divided by 10^scale (scale 0 to 28), with
 * DECIMAL_NEG in sign when negative. Its first word is the VARIANT's type. */
typedef struct tagDEC {
  WORD wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)
#define DEC_MAX_SCALE 28

typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;

/* The 16-bit type, three reserved words, then a value union the size of two
 * pointers; a DECIMAL overlays the whole (its first word being the type). */
struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        INT intVal;
        UINT uintVal;
        SHORT* piVal;
        LONG* plVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        DECIMAL* pdecVal;
        PVOID byref;
        struct {
          PVOID pvRecord;
          PVOID pRecInfo;
        } brecVal;
      };
    };
    DECIMAL decVal;
  };
};

#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_R8(v) ((v)->dblVal)
#define V_DATE(v) ((v)->date)
#define V_CY(v) ((v)->cyVal)
#define V_DECIMAL(v) ((v)->decVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_ERROR(v) ((v)->scode)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_I4REF(v) ((v)->plVal)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_BOOLREF(v) ((v)->pboolVal)
#define V_VARIANTREF(v) ((v)->pvarVal)

typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

/* VariantChangeType flags. */
#define VARIANT_NOVALUEPROP 0x1
#define VARIANT_ALPHABOOL 0x2
#define VARIANT_NOUSEROVERRIDE 0x4

#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_INVARIANT ((LCID)0x007F)

COMRT_BEGIN_C

/* BSTR: a 4-byte byte-length prefix, the characters, a terminating zero.
 * A null BSTR is the empty text. */
COMRT_API BSTR SysAllocString(const OLECHAR* psz);
COMRT_API BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
COMRT_API BSTR SysAllocStringByteLen(const char* psz, UINT len);
COMRT_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
COMRT_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch);
COMRT_API void SysFreeString(BSTR bstr);
COMRT_API UINT SysStringLen(BSTR bstr);
COMRT_API UINT SysStringByteLen(BSTR bstr);
/* Not an Automation function: bstr (null for a new one) made cch characters
 * long in place where the allocator can, keeping its first characters and
 * leaving the added ones unset, for a writer that fills a text of unknown
 * length in one pass. Answers the new BSTR, which replaces bstr; null when
 * there is no room, and bstr is left as it was. */
COMRT_API BSTR comrt_SysResizeStringLen(BSTR bstr, UINT cch);
/* Not an Automation function: the text of a malloc'd block made a BSTR in
 * place, for a string type that keeps a BSTR's count and characters behind a
 * header of its own. The block's 4-byte byte count lies at block + countAt,
 * followed by the characters and a zero character (after an odd count, one
 * zero byte first). Count and characters move to the block's start, which
 * may be shrunk; the answer is the BSTR, which SysFreeString frees and which
 * replaces the block. Null for a null block, or when the block would have to
 * grow (countAt 0) and there is no room: the block is left as it was. */
COMRT_API BSTR comrt_SysStringFromBlock(void* block, size_t countAt);

COMRT_API void VariantInit(VARIANTARG* pvarg);
COMRT_API HRESULT VariantClear(VARIANTARG* pvarg);
COMRT_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
COMRT_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
COMRT_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                    VARTYPE vt);
COMRT_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                                      USHORT wFlags, VARTYPE vt);

/* DATE is days since 1899-12-30; the fraction is the time of day. */
COMRT_API INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime);
COMRT_API INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime);
COMRT_API BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
COMRT_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

COMRT_API LPVOID CoTaskMemAlloc(SIZE_T cb);
COMRT_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
COMRT_API void CoTaskMemFree(LPVOID pv);

COMRT_END_C

#ifdef __cplusplus
namespace comrt {
// VariantClear, answered in place for a value that owns nothing (a number,
// a flag, a date or nothing at all): the same empty value, without the call.
inline HRESULT clear_variant(VARIANTARG* v) {
  constexpr unsigned kOwnsNothing = 1u << VT_EMPTY | 1u << VT_NULL | 1u << VT_I2 | 1u << VT_I4 |
                                    1u << VT_R4 | 1u << VT_R8 | 1u << VT_DATE | 1u << VT_BOOL |
                                    1u << VT_I8;
  if (v->vt >= 32 || !((kOwnsNothing >> v->vt) & 1u)) return VariantClear(v);
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->brecVal.pvRecord = nullptr;
  v->brecVal.pRecInfo = nullptr;
  return S_OK;
}
}  // namespace comrt
#endif

#endif
