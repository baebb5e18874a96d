/* The registry: keys and values in one store file per user. Plain C and C++.
 *
 * The store is an SQLite file. Its path is the environment variable
 * CORVANTA_REGISTRY when set, else $XDG_CONFIG_HOME/corvanta/registry.db,
 * else ~/.config/corvanta/registry.db (the home from HOME, else from the user
 * database; the folders as comrt::UserFolder makes and checks them, never
 * one of /tmp in place of a home). It decides which server libraries
 * get loaded, so it is created readable and writable by its owner only, and
 * a store file that another user owns, or a store file or folder that group
 * or others may write, is refused: every function then fails with ERROR_ACCESS_DENIED.
 * Each change is one transaction; several processes may share one store.
 *
 * Roots: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are trees of their own;
 * HKEY_CLASSES_ROOT is a view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
 *
 * Key paths are components joined by '\' ("a\\b\\c"); a trailing '\' is
 * ignored, an empty component (leading or doubled '\') is refused. Key and
 * value names match without regard to case (ASCII and Latin-1 letters);
 * enumeration shows a key's name as it was first created. The empty or null
 * value name is the key's default value.
 *
 * Text: the W functions take UTF-16. The A functions take UTF-8 for key
 * names, value names and REG_SZ / REG_EXPAND_SZ data, because the registry
 * holds file paths and paths are UTF-8 on this system; a name that is not
 * valid UTF-8 is read as Windows-1252. REG_SZ data set through an A function
 * is stored byte for byte and read back the same way; read through a W
 * function it is decoded as UTF-8, or as Windows-1252 when it is not valid
 * UTF-8. Character counts of the A functions are bytes.
 *
 * Every function returns a Win32 error code (ERROR_SUCCESS on success).
 * Access masks are accepted and not checked: access is decided by the
 * store's file permissions. */
#ifndef COMRT_REGISTRY_H
#define COMRT_REGISTRY_H

#include "comrt/types.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG* PLONG;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef FILETIME* PFILETIME;
struct _SECURITY_ATTRIBUTES;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

/* The predefined roots, sign-extended as the platform defines them. */
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)(LONG_PTR)(LONG)0x80000002u)

/* Access rights (accepted, not enforced). */
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

/* Value types. Data of REG_NONE, REG_BINARY and unknown types are bytes. */
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

/* RegCreateKeyEx options and dispositions. */
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

COMRT_BEGIN_C

/* Opens an existing key below hKey; a null or empty lpSubKey opens hKey
 * again. ERROR_FILE_NOT_FOUND when it does not exist. */
COMRT_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult);
COMRT_API LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult);
COMRT_API LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
COMRT_API LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

/* Opens or creates a key and all missing keys on its path in one
 * transaction; *lpdwDisposition (optional) tells which. lpClass and
 * lpSecurityAttributes are ignored. */
COMRT_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
COMRT_API LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
COMRT_API LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
COMRT_API LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

/* Closing a predefined root does nothing and succeeds. */
COMRT_API LONG RegCloseKey(HKEY hKey);

/* Reads a value. *lpType (optional) receives its type. With lpData null,
 * *lpcbData receives the size in bytes; when the buffer is too small the
 * result is ERROR_MORE_DATA and *lpcbData the size needed. Text values come
 * with their terminating zero, which the size counts (2 bytes in the W form,
 * 1 in the A form). */
COMRT_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
COMRT_API LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);

/* Writes a value. REG_SZ / REG_EXPAND_SZ data is stored up to its first
 * terminating zero within cbData bytes; REG_DWORD takes exactly 4 bytes;
 * other types take cbData bytes as they are. */
COMRT_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData);
COMRT_API LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData);

/* The old forms on the default value of hKey or of its subkey lpSubKey
 * (optional). RegQueryValue sizes are in bytes, as above; a missing default
 * value reads as the empty text. RegSetValue takes only REG_SZ, ignores
 * cbData and creates the subkey when needed. */
COMRT_API LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData);
COMRT_API LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);
COMRT_API LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData,
                            DWORD cbData);
COMRT_API LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);

/* Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some) with
 * its values. */
COMRT_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
COMRT_API LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
/* Deletes lpSubKey with everything below it in one transaction; with a null
 * lpSubKey, deletes the subkeys and values of hKey and keeps hKey. */
COMRT_API LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
COMRT_API LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
COMRT_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
COMRT_API LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

/* Enumeration by index from 0; ERROR_NO_MORE_ITEMS past the end. Subkeys
 * come in order of their names without regard to case, values in the order
 * they were created; the order is stable while the key does not change.
 * *lpcchName is the buffer size in characters on input and the length
 * without the terminator on output; a name that does not fit gives
 * ERROR_MORE_DATA. Class and time outputs are empty. */
COMRT_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime);
COMRT_API LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime);
/* Data and its size as for RegQueryValueEx. */
COMRT_API LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
COMRT_API LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

/* Counts and maximum lengths (names in characters without the terminator,
 * data in bytes); every output is optional. */
COMRT_API LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
COMRT_API LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

/* Groups the registry calls of this thread that follow, up to the matching
 * comrt_RegistryEndTransaction, into one transaction of the store: other
 * processes see all of their changes at once or none of them, and the reads
 * of a group see the store as it was when the group began (writing FALSE) or
 * took the store's write lock (writing TRUE). Groups nest; the outermost end
 * decides. Other threads of the process wait while a group is open, so a
 * group is short and always ended on the thread that began it. A failed call
 * inside a group changes nothing and leaves the group open.
 * comrt_RegistryEndTransaction(FALSE) undoes the whole group (at the
 * outermost end); ending with TRUE a group that an inner end undid gives
 * ERROR_CANTWRITE. Ending a group that this thread has not begun gives
 * ERROR_INVALID_FUNCTION. */
COMRT_API LONG comrt_RegistryBeginTransaction(BOOL writing);
COMRT_API LONG comrt_RegistryEndTransaction(BOOL commit);

/* Points the registry at another store file (UTF-8 path, relative to the
 * current directory; null goes back to the default above); refused with
 * ERROR_INVALID_FUNCTION while a group of calls is open. Closes the open
 * store; handles opened before become invalid (ERROR_INVALID_HANDLE). The new
 * store is opened and checked on first use, so this returns ERROR_SUCCESS. */
COMRT_API LONG comrt_RegistrySetStore(const char* path_utf8);
/* The path of the store in use, or that will be used on first access. The
 * text stays valid until the next comrt_RegistrySetStore. */
COMRT_API const char* comrt_RegistryStorePath(void);
/* The text of this thread's last registry call when it failed because of
 * the store itself, naming the store: a store that another process holds
 * locked makes a call wait about 2 s, then fail with ERROR_CANTREAD or
 * ERROR_CANTWRITE and leave "registry store <path> is locked by another
 * process" here; a store that is refused, cannot be opened or is no
 * registry store leaves a text of the same form. Empty after any other
 * outcome. Valid until the thread's next registry call (beginning and
 * ending a group of calls keeps it, so that it survives the group). */
COMRT_API const char* comrt_RegistryLastError(void);

COMRT_END_C

#ifdef UNICODE
#define RegOpenKeyEx RegOpenKeyExW
#define RegOpenKey RegOpenKeyW
#define RegCreateKeyEx RegCreateKeyExW
#define RegCreateKey RegCreateKeyW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegQueryValue RegQueryValueW
#define RegSetValue RegSetValueW
#define RegDeleteKey RegDeleteKeyW
#define RegDeleteTree RegDeleteTreeW
#define RegDeleteValue RegDeleteValueW
#define RegEnumKeyEx RegEnumKeyExW
#define RegEnumValue RegEnumValueW
#define RegQueryInfoKey RegQueryInfoKeyW
#else
#define RegOpenKeyEx RegOpenKeyExA
#define RegOpenKey RegOpenKeyA
#define RegCreateKeyEx RegCreateKeyExA
#define RegCreateKey RegCreateKeyA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegQueryValue RegQueryValueA
#define RegSetValue RegSetValueA
#define RegDeleteKey RegDeleteKeyA
#define RegDeleteTree RegDeleteTreeA
#define RegDeleteValue RegDeleteValueA
#define RegEnumKeyEx RegEnumKeyExA
#define RegEnumValue RegEnumValueA
#define RegQueryInfoKey RegQueryInfoKeyA
#endif

#endif
