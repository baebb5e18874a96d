/* Basic Automation and Win32 types with their fixed widths and layouts.
 * Plain C and C++. LONG, HRESULT, DISPID and BOOL are 32-bit everywhere:
 * `long` is 64-bit on this platform and never appears at an interface. */
#ifndef COMRT_TYPES_H
#define COMRT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C++ callers need C linkage to find the unmangled exports; in C these three macros expand to
   nothing, so one declaration serves both languages. */
#define COMRT_EXTERN_C extern "C"
#define COMRT_BEGIN_C extern "C" {
#define COMRT_END_C }
#else
#define COMRT_EXTERN_C
#define COMRT_BEGIN_C
#define COMRT_END_C
#endif

/* Functions of the runtime library are exported under their usual names. */
#define COMRT_API COMRT_EXTERN_C __attribute__((visibility("default")))
/* C++ entities of the runtime library that clients link against. */
#define COMRT_CXX_API __attribute__((visibility("default")))
/* What an in-process server exports. */
#define COMRT_EXPORT COMRT_EXTERN_C __attribute__((visibility("default")))

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI

/* Many of these names are the same int32_t, so overloads cannot tell LONG, HRESULT and BOOL apart,
   and the compiler accepts one for another. Mixing them reverses meanings: S_OK is 0, which reads
   as FALSE. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef int32_t BOOL;
typedef int32_t INT;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef uint32_t LCID;
typedef uint16_t LANGID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
/* Days since 1899-12-30 with the time of day as the fraction: 1.5 is noon on 1899-12-31. */
typedef double DATE;
typedef void* PVOID;
typedef void* LPVOID;
/* Wide enough to hold a pointer, unlike ULONG and LONG, which would cut a 64-bit address in half. */
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef ULONG_PTR SIZE_T;

#ifdef __cplusplus
/* wchar_t has 32 bits on this platform, so text at interfaces uses char16_t and u"" literals. It
   is a type of its own in C++, distinct from WORD, yet has the size of the C definition below. */
typedef char16_t OLECHAR;
#else
typedef uint_least16_t OLECHAR;
#endif
typedef OLECHAR WCHAR;
/* To the compiler this is the same type as LPOLESTR, but a BSTR carries its length in front of the
   first character. It must come from the SysAllocString family and go back through SysFreeString;
   a plain string passed as one compiles and then fails. */
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;

#define TRUE 1
#define FALSE 0
/* All 16 bits are set, so this is -1 and not TRUE. Comparing a VARIANT_BOOL with TRUE fails even
   when it is true; test against VARIANT_FALSE instead. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* The fields add up to 16 bytes without padding, so a GUID may be compared or used as a map key by
   its raw bytes. */
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
/* C++ passes a reference where C passes a pointer; both travel as an address, so the two languages
   can call each other. C callers write &iid. */
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif
typedef IID* LPIID;
typedef CLSID* LPCLSID;

/* Eight WORDs, 16 bytes. The day of the week stands between month and day, which matters to
   positional initialisers. */
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

/* 100-nanosecond intervals since 1601-01-01 UTC. */
typedef struct _FILETIME {
  /* The low half comes first. Build the 64-bit value as ((ULONGLONG)high << 32) | low; the struct
     is only aligned to 4 bytes, so a cast to ULONGLONG* may be misaligned. */
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

/* Window handles at interfaces are 32-bit numbers from the runtime's table. */
typedef LONG HWND;

/* ---- HRESULT helpers and codes ---------------------------------------- */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
/* Only the sign bit decides, so S_FALSE counts as success; compare with S_OK where the difference
   matters. */
#define FAILED(hr) (((HRESULT)(hr)) < 0)
/* MAKE_HRESULT(1, 4, 0x200) gives 0x80040200. Nothing is masked: a code above 0xFFFF would spill
   into the facility bits. */
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
/* The mask also removes the sign bits that shifting a negative code brings in: 0x80070005 gives 7. */
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
/* Zero and values that are already failure codes pass unchanged, so applying it twice does no
   harm. ERROR_FILE_NOT_FOUND, 2, becomes 0x80070002. */
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((uint32_t)(x)&0x0000FFFFu) | 0x80070000u)))

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_NOTIMPL ((HRESULT)0x80004001u)
/* Facility 7 around Win32 code 14, so it equals HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY) but not that
   of ERROR_NOT_ENOUGH_MEMORY, which is 8. */
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_HANDLE ((HRESULT)0x80070006u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define REGDB_E_READREGDB ((HRESULT)0x80040150u)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151u)
#define REGDB_E_IIDNOTREG ((HRESULT)0x80040155u)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8u)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
#define RPC_E_WRONG_THREAD ((HRESULT)0x8001010Eu)
#define SELFREG_E_CLASS ((HRESULT)0x80040201u)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200u)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001u)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007u)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008u)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000Au)
#define DISP_E_BADINDEX ((HRESULT)0x8002000Bu)
#define DISP_E_UNKNOWNLCID ((HRESULT)0x8002000Cu)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000Du)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000Fu)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802Bu)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801Du)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4Au)

/* ---- Win32 error codes ------------------------------------------------ */
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_KEY_DELETED 1018L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_NO_UNICODE_TRANSLATION 1113L

#endif
