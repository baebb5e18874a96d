// The registry keys of type libraries, shared by LoadRegTypeLib and the
// registration functions. Private to the runtime.
#ifndef COMRT_SRC_DISPATCH_TYPELIB_KEYS_HPP
#define COMRT_SRC_DISPATCH_TYPELIB_KEYS_HPP

#include <string>

#include "comrt/types.h"

namespace comrt::dispatch_keys {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::u16string guid_text(REFGUID guid);
// "<maj>.<min>" in hexadecimal, as version keys are written.
std::u16string version_text(WORD major, WORD minor);
// "TypeLib\{LIBID}\<maj>.<min>"
std::u16string library_version_key(REFGUID libid, WORD major, WORD minor);

// The server library registered for the highest registered version with
// that major version and at least that minor one (UTF-8).
// TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT registered_path(REFGUID libid, WORD major, WORD minor, std::string* path);

}  // namespace comrt::dispatch_keys

#endif
