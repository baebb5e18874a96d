/* Module handles and the file names of loaded libraries. Plain C and C++.
 *
 * An HMODULE / HINSTANCE is any address inside a loaded library (or the main
 * program): the functions find the library that contains it. A null handle
 * names the main program. Paths are UTF-8. */
#ifndef COMRT_MODULE_H
#define COMRT_MODULE_H

#include "comrt/types.h"

typedef void* HMODULE;
typedef void* HINSTANCE;

COMRT_BEGIN_C

/* Copies the absolute path of the library containing hModule (null: the main
 * program) into lpFilename and returns its length without the terminator.
 * When the buffer is too small the path is cut to nSize - 1 bytes and
 * terminated, the result is nSize and the last error is
 * ERROR_INSUFFICIENT_BUFFER. An address in no loaded library gives 0 and
 * ERROR_MOD_NOT_FOUND. */
COMRT_API DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
/* The same in UTF-16; nSize and the result count UTF-16 units. */
COMRT_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

/* Why the last CoGetClassObject on this thread could not load a server
 * library or find its entry point (the loader's text), or could not read the
 * registry store (the store's text, naming it; the call then fails with
 * HRESULT_FROM_WIN32(ERROR_CANTREAD)), or "" when it could.
 * Valid until the next load on this thread. */
COMRT_API const char* comrt_LastLoadError(void);

/* Every shared object and program has its own hidden __dso_handle, so its
 * address identifies the object the reference is compiled into. */
extern void* __dso_handle __attribute__((visibility("hidden")));

COMRT_END_C

/* An address inside the library (or program) whose code expands this. */
#define COMRT_THIS_MODULE ((HMODULE)&__dso_handle)

#ifdef __cplusplus
#include <string>

namespace comrt {

/* Absolute path of the library that contains the address (null: the main
 * program); empty when the address lies in no loaded object. */
COMRT_CXX_API std::string module_path(const void* address_in_module);
/* The folder of that library, ending with "/"; empty when unknown. */
COMRT_CXX_API std::string module_folder(const void* address_in_module);

/* An address inside the caller's own library. Internal linkage keeps every
 * expansion in the object it is compiled into, whatever the visibility
 * settings of that object are. */
static inline HMODULE this_module() noexcept { return COMRT_THIS_MODULE; }

}  // namespace comrt
#endif

#endif
