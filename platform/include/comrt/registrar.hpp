// Registry scripts: the text form in which a server describes the keys and
// values its registration writes and its unregistration removes.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'Sample Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Roots: HKCR, HKLM, HKCU or their HKEY_ names. A key is a bare word or a
// quoted name, optionally with a default value "= s 'text'" or "= d 'n'"
// and a block of subkeys and values. "val name = s 'text'" or "d '16'" /
// "d '0x10'" sets a named value. Key modifiers: NoRemove (never removed,
// only descended into), ForceRemove (its whole tree is replaced on
// registration and removed on unregistration), Delete (its tree is removed
// on registration and nothing is created). Inside quotes '' is a quote.
//
// %NAME% is replaced from the variables (%% is a literal %). Replacement
// happens inside the parsed words, so a value such as a path with a quote in
// it stays data and never changes the structure of the script. An unknown
// variable is an error.
//
// Unregistration removes, depth first, the keys the script names, except
// NoRemove keys; a key that still has subkeys the script does not name is
// kept. Named values are removed.
//
// The whole script is parsed before the store is touched: a syntax error
// changes nothing.
#ifndef COMRT_REGISTRAR_HPP
#define COMRT_REGISTRAR_HPP

#include <map>
#include <string>
#include <string_view>

#include "comrt/types.h"

namespace comrt {

using RegistryScriptVars = std::map<std::string, std::string>;

// Checks the script and its variables without touching the store. S_OK, or
// DISP_E_EXCEPTION with "line N: ..." in *error_message (optional).
COMRT_CXX_API HRESULT ParseRegistryScript(std::string_view script, const RegistryScriptVars& vars,
                                          std::string* error_message = nullptr);

// Registers (install) or unregisters the script. A syntax error gives
// DISP_E_EXCEPTION, with the message also set as the thread's error info; a
// store failure gives the HRESULT of its Win32 error.
COMRT_CXX_API HRESULT RunRegistryScript(std::string_view script, const RegistryScriptVars& vars,
                                        bool install, std::string* error_message = nullptr);

// Runs a server's script with %MODULE% set to the absolute path of the
// library that contains module_address.
COMRT_CXX_API HRESULT UpdateRegistryFromScript(std::string_view script, bool install,
                                               const void* module_address);

// The script of a class registered the standard way: the version-dependent
// ProgID "<prog_id>.1" and the version-independent one "<prog_id>" (with
// CurVer), both naming the class, and the class key (ForceRemove) with both
// ProgIDs and an apartment-threaded InprocServer32 of %MODULE%; every key's
// default value is the description.
COMRT_CXX_API std::string StandardClassScript(std::string_view prog_id,
                                              std::string_view description, const GUID& clsid);

}  // namespace comrt

#endif
