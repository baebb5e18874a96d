// The Reg* functions over the store.
#include "comrt/registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "com/regread.hpp"
#include "comrt/codepage.h"
#include "registry/store.hpp"

using comrt::reg::RegError;
using comrt::reg::Stmt;
using comrt::reg::Store;
using comrt::reg::Transaction;

namespace {

// ---- Text ------------------------------------------------------------------

// Names compare folded: ASCII and the Latin-1 capitals (U+00C0..U+00DE but
// U+00D7), which in UTF-8 are 0xC3 followed by 0x80..0x9E.
std::string fold(std::string_view utf8) {
  // Only single bytes are changed in place, so the result is as long as the input. Capitals
  // outside these two ranges stay as they are, so names that differ only in such a letter count as
  // different names.
  std::string out(utf8);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      // In this range the small letter's second byte is 0x20 above the capital's: É is C3 89 and
      // becomes C3 A9, which is é.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

// Stored text is UTF-8, except REG_SZ data set through an A function, which
// is kept as given and may be Windows-1252.
std::u16string stored_to_utf16(std::string_view stored) {
  // Validity alone decides, as no code page is stored with the data: a lone byte E9 is not valid
  // UTF-8 and is read as ANSI, while ANSI bytes that happen to form valid UTF-8 are read as UTF-8.
  return comrt::is_valid_utf8(stored) ? comrt::from_utf8(stored) : comrt::from_ansi(stored);
}

// Only these two types are converted and terminated; data of other types passes in and out as raw
// bytes.
bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Converts between the caller's character form and the stored form. name and out serve key and
// value names, sz_in and sz_out the data of text values; the operations below pick the form
// through Ch, which is deduced from the caller's pointers.
template <class Ch>
struct Text;

template <>
struct Text<char> {
  // Null gives the empty name, which stands for the key itself in a path and for the default value
  // in a value name.
  static std::string name(const char* s) {
    if (!s) return {};
    std::string_view v(s);
    return comrt::is_valid_utf8(v) ? std::string(v) : comrt::ansi_to_utf8(v);
  }
  static std::string out(std::string_view utf8) { return std::string(utf8); }
  // Takes the bytes up to the first NUL, or all cb of them if there is none: "ab\0cd" with cb 5 is
  // stored as "ab". Nothing is converted here, which is why readers must check the encoding.
  static std::string sz_in(const BYTE* data, DWORD cb) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t n = 0;
    while (n < cb && p[n] != 0) ++n;
    return std::string(p, n);
  }
  // Returns the stored bytes unconverted, so text set through a W function reads here as UTF-8.
  // The terminator is part of the result and so counts in the sizes reported to the caller.
  static std::string sz_out(std::string_view stored) {
    std::string out(stored);
    out.push_back('\0');
    return out;
  }
};

template <>
struct Text<char16_t> {
  static std::string name(const char16_t* s) {
    if (!s) return {};
    return comrt::to_utf8(std::u16string_view(s));
  }
  static std::u16string out(std::string_view utf8) { return comrt::from_utf8(utf8); }
  // Stops at the first zero unit or at the end of the data, so the stored text never holds a
  // terminator, whether or not the caller passed one.
  static std::string sz_in(const BYTE* data, DWORD cb) {
    // The caller's buffer need not be aligned for char16_t.
    std::u16string text;
    // The i + 1 bound drops an odd last byte: with cb 5 the units at 0 and 2 are read and byte 4
    // is ignored.
    for (DWORD i = 0; i + 1 < cb; i += 2) {
      char16_t u;
      std::memcpy(&u, data + i, 2);
      if (u == 0) break;
      text.push_back(u);
    }
    return comrt::to_utf8(text);
  }
  // The size is in bytes with a two-byte terminator: stored "ab" gives 6 bytes.
  static std::string sz_out(std::string_view stored) {
    std::u16string text = stored_to_utf16(stored);
    std::string out(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    out.append(2, '\0');
    return out;
  }
};

// The bytes a value reads as through the Ch form.
template <class Ch>
std::string value_bytes(DWORD type, std::string_view stored) {
  // Every query and size computation goes through here, except query_value, which calls sz_out
  // itself, so the size reported for a value matches the bytes handed out.
  return is_text_type(type) ? Text<Ch>::sz_out(stored) : std::string(stored);
}

// Splits a key path into its components. A trailing '\' does not count; an
// empty component elsewhere does not name a key.
std::vector<std::string> split_path(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  std::vector<std::string> parts;
  // No parts means that the path names the starting key itself; walk then returns its start
  // unchanged.
  if (path.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('\\', start);
    std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Reached by a leading or doubled separator: "\A" and "A\\B" both fail, while "A\B\" has
    // already lost its last separator and gives A and B.
    if (part.empty()) throw RegError{ERROR_INVALID_PARAMETER};
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// ---- State -----------------------------------------------------------------

struct Registry {
  // Guards all the fields below and the store's connection; guarded holds it for the whole of an
  // operation.
  std::mutex mutex;
  std::optional<std::string> configured;  // set by comrt_RegistrySetStore
  std::optional<std::string> path;        // resolved on first use
  // Null until the first operation that needs it, and again after comrt_RegistrySetStore.
  std::unique_ptr<Store> store;
  pid_t store_pid = 0;  // the process that opened it
  // The path last reported on stderr as refused, so that repeated attempts at the same store print
  // one message.
  std::string refusal_reported;
  // Handle value to the id of a row in keys. Several handles may stand for one key, and deleting a
  // key leaves its handles here, so key_of has to check that the row still exists.
  std::unordered_map<uintptr_t, int64_t> handles;
  uintptr_t next_handle = 0x10000;
  // A group of calls of one thread that the store sees as one transaction
  // (comrt_RegistryBeginTransaction); other threads wait until it ends,
  // since they share the connection.
  std::thread::id group_owner;
  // The process that opened the group; it tells a group inherited through fork from one of this
  // process.
  pid_t group_pid = 0;
  // Count of begins not yet ended by the owner; the SQL transaction starts at the first and ends
  // with the last.
  int group_depth = 0;
  // Set as soon as one level ends without commit and kept until the next group starts, so that an
  // outer commit cannot save a group in which an inner level gave up.
  bool group_failed = false;
  std::condition_variable group_ended;
  // The store file as registry_stamp reads its header (read only).
  int stamp_fd = -1;
  // The process that opened stamp_fd, or 0 when none has; descriptors inherited through fork are
  // told apart by it.
  pid_t stamp_pid = 0;
  // Descriptors of an index file that another file took the name of: kept
  // open while the store's connection is, as closing any descriptor of a
  // file drops the process's locks on it, which SQLite holds on its index.
  std::vector<int> stamp_retired;
};

// This process's id: asked of the kernel once, and again in a forked child
// (every registry call compares it with the owner of the store and of a
// group of calls).
std::atomic<pid_t> g_pid{0};

pid_t own_pid() {
  // The static initializer registers the handler once per process, however many threads call. The
  // handler runs in the child and puts back 0, which getpid never returns, so the next call asks
  // the kernel again.
  static const int forgotten_at_fork = ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); });
  static_cast<void>(forgotten_at_fork);
  // Relaxed order is enough: threads that find 0 at the same time all store the same id, and no
  // other data depends on it.
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

Registry& registry() {
  // Never destroyed: handles may be closed from other static destructors.
  static Registry* r = new Registry;
  return *r;
}

const std::string& store_path(Registry& r) {
  // The choice is kept until comrt_RegistrySetStore resets it, so the default location is not
  // worked out again at each call. The caller must hold the mutex, since the result refers to
  // r.path.
  if (!r.path) r.path = r.configured ? *r.configured : comrt::reg::default_store_path();
  return *r.path;
}

Store& open_store(Registry& r) {
  // A connection must not be shared with a forked child: the child leaves
  // the one it inherited alone (closing it could touch the parent's
  // transaction) and opens its own, keeping its handles.
  if (r.store && r.store_pid != own_pid()) static_cast<void>(r.store.release());
  // From here on a store is opened. If that fails r.store stays null, so the next operation tries
  // again from the start.
  if (r.store) return *r.store;
  const std::string& path = store_path(r);
  std::string why;
  // The per-user default: its folders as the platform's rule makes them.
  if (!r.configured && (comrt::reg::default_store_path(true, &why).empty() || path.empty())) {
    comrt::reg::last_store_error() = "no registry store: " + why;
    throw RegError{ERROR_CANTOPEN};
  }
  // The file is checked and prepared before SQLite opens it; a refusal leaves its reason in why,
  // which goes into the last error text and, once, to stderr.
  try {
    comrt::reg::prepare_store_file(path, &why);
  } catch (const RegError&) {
    // Said once per store, so that a refused store does not fail silently.
    if (!why.empty() && r.refusal_reported != path) {
      std::fprintf(stderr, "registry store %s refused: %s\n", path.c_str(), why.c_str());
      r.refusal_reported = path;
    }
    comrt::reg::last_store_error() =
        "registry store " + path + (why.empty() ? " cannot be opened" : " refused: " + why);
    throw;
  }
  try {
    r.store = std::make_unique<Store>(path);
  } catch (const RegError&) {
    // A text that is already there is kept; the general one only fills the gap.
    if (comrt::reg::last_store_error().empty())
      comrt::reg::last_store_error() = "registry store " + path + " cannot be read";
    throw;
  }
  // Recorded only once the store is open: the comparison at the top of this function relies on it
  // to spot a connection inherited through fork.
  r.store_pid = own_pid();
  return *r.store;
}

// These keys have no entry in the handle table, so closing and deleting must recognise them before
// looking there.
bool is_predefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

std::optional<int64_t> find_child(Store& store, int64_t parent, const std::string& folded) {
  // Names match by their folded form, so the caller must pass the name through fold first; the
  // spelling in the name column plays no part.
  Stmt st(store, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  st.bind(1, parent).bind(2, folded);
  if (!st.step()) return std::nullopt;
  return st.int64(0);
}

int64_t create_child(Store& store, int64_t parent, const std::string& name,
                     const std::string& folded) {
  // The caller's spelling is kept for enumeration and the folded form for lookup. Callers look for
  // the child first, as walk does.
  Stmt st(store, "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
  st.bind(1, parent).bind(2, name).bind(3, folded);
  st.run();
  // Must be read before another insert on this connection; the registry's lock keeps other threads
  // from making one in between.
  return store.last_insert_id();
}

// Follows parts from start; creates what is missing when create is set.
int64_t walk(Store& store, int64_t start, const std::vector<std::string>& parts, bool create,
             bool* created = nullptr) {
  // With "Software\Foo" below a key that has SOFTWARE but no Foo, the first part is found through
  // its folded form "software" and only Foo is inserted. *created is set if at least one part was
  // made and is never cleared, so the caller must start it at false.
  int64_t id = start;
  for (const std::string& part : parts) {
    std::string folded = fold(part);
    if (auto child = find_child(store, id, folded)) {
      id = *child;
      continue;
    }
    // Leaves before the caller reaches its commit; guarded turns the exception into the return
    // code.
    if (!create) throw RegError{ERROR_FILE_NOT_FOUND};
    id = create_child(store, id, part, folded);
    if (created) *created = true;
  }
  return id;
}

// The key a handle stands for. HKEY_CLASSES_ROOT follows its path each time,
// since HKLM\SOFTWARE\Classes may have been deleted and made again.
int64_t key_of(Registry& r, Store& store, HKEY key, bool create) {
  // The two real roots have fixed row ids and need no lookup. create matters only for
  // HKEY_CLASSES_ROOT, where a writing call makes SOFTWARE\Classes if it is missing and a reading
  // call fails with ERROR_FILE_NOT_FOUND.
  if (key == HKEY_LOCAL_MACHINE) return comrt::reg::kLocalMachineId;
  if (key == HKEY_CURRENT_USER) return comrt::reg::kCurrentUserId;
  if (key == HKEY_CLASSES_ROOT)
    return walk(store, comrt::reg::kLocalMachineId, {"SOFTWARE", "Classes"}, create);
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == r.handles.end()) throw RegError{ERROR_INVALID_HANDLE};
  // A handle may outlive its key, for instance when another process deleted it. Without this check
  // a write through such a handle would be aimed at a key that no longer exists.
  Stmt st(store, "SELECT 1 FROM keys WHERE id = ?1");
  st.bind(1, it->second);
  if (!st.step()) throw RegError{ERROR_KEY_DELETED};
  return it->second;
}

HKEY new_handle(Registry& r, int64_t id) {
  // Values rise by 4 from 0x10000 (0x10000, 0x10004, ...) and are not given out again after a
  // close, so a closed handle is reported as invalid instead of meaning another key.
  uintptr_t value = r.next_handle;
  r.next_handle += 4;
  r.handles.emplace(value, id);
  return reinterpret_cast<HKEY>(value);
}

// Waits while another thread of the process has a group of calls open.
void wait_for_group(Registry& r, std::unique_lock<std::mutex>& lock) {
  // A group open in the parent of a forked child is the parent's.
  if (r.group_depth > 0 && r.group_pid != own_pid()) {
    // Cleared here because the thread that would have ended the group does not exist in the child;
    // without this the wait below could last forever.
    r.group_depth = 0;
    r.group_owner = std::thread::id();
  }
  const std::thread::id self = std::this_thread::get_id();
  // The wait gives up the mutex, so the owner can go on and end its group. The owner itself passes
  // at once, which lets it make registry calls inside its own group.
  r.group_ended.wait(lock, [&] { return r.group_depth == 0 || r.group_owner == self; });
}

// Runs one registry operation under the lock and turns failures into codes.
template <class F>
LONG guarded(F&& f, bool clear_error = true) {
  // The try block also covers taking the lock, so no exception reaches the C callers of the
  // exported functions.
  try {
    // The calls that begin and end a group pass false, so the text of a call that failed inside
    // the group can still be read after the group is ended.
    if (clear_error) comrt::reg::last_store_error().clear();
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    wait_for_group(r, lock);
    // The lock outlives the call of f, so the statements and the transaction inside f are
    // destroyed while it is still held.
    return f(r);
  } catch (const RegError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

// Hands out value data the way every query function does.
LONG deliver(DWORD type, const std::string& bytes, LPDWORD lpType, LPBYTE lpData,
             LPDWORD lpcbData) {
  // Type and needed size are written before the room is checked, so a caller that gets
  // ERROR_MORE_DATA knows how much to allocate.
  if (lpType) *lpType = type;
  if (!lpcbData) return ERROR_SUCCESS;
  // The room is saved first, since the next line overwrites it with the size. For a W text "ab"
  // and room 4, the caller gets size 6, ERROR_MORE_DATA and an untouched buffer.
  DWORD have = *lpcbData;
  *lpcbData = static_cast<DWORD>(bytes.size());
  // No buffer means a query for the size, which succeeds.
  if (!lpData) return ERROR_SUCCESS;
  if (have < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(lpData, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Copies a name into a counted buffer: *cch is the room on input and the
// length without the terminator on output.
template <class Ch>
LONG deliver_name(std::string_view utf8, Ch* buffer, LPDWORD cch) {
  // Room and length count units of Ch: "abc" needs room 4 and reports 3. Unlike deliver, a buffer
  // that is too small leaves *cch unchanged, so the caller does not learn the needed length here
  // and can take it from query_info_key.
  auto text = Text<Ch>::out(utf8);
  if (text.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::memcpy(buffer, text.data(), text.size() * sizeof(Ch));
  buffer[text.size()] = 0;
  *cch = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

void set_value(Store& store, int64_t key, const std::string& name, DWORD type,
               const std::string& data) {
  // An existing value is updated in place: it keeps its row, and with it its place in enum_value's
  // order, as well as the spelling it was first given. Setting "PATH" over "Path" changes the data
  // but still lists "Path".
  Stmt st(store,
          "INSERT INTO key_values(key_id, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
          " ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  st.bind(1, key).bind(2, name).bind(3, fold(name)).bind(4, static_cast<int64_t>(type));
  st.bind_blob(5, data);
  st.run();
}

// A value in its stored form: text has no terminator yet, and value_bytes or sz_out must make it
// ready for the caller.
struct StoredValue {
  DWORD type;
  std::string data;
};

std::optional<StoredValue> get_value(Store& store, int64_t key, const std::string& name) {
  Stmt st(store, "SELECT type, data FROM key_values WHERE key_id = ?1 AND folded = ?2");
  st.bind(1, key).bind(2, fold(name));
  if (!st.step()) return std::nullopt;
  // The data is copied into a string because SQLite's blob memory is not valid once the statement
  // is finished, which happens on return.
  return StoredValue{static_cast<DWORD>(st.int64(0)), std::string(st.blob(1))};
}

// Deletes the keys below id and all their values; with keep_top, id itself
// stays (its values go).
void delete_subtree(Store& store, int64_t id, bool keep_top) {
  {
    // Values go first: the recursive query finds the subtree through the rows of keys, so once
    // those were deleted the values below could no longer be found. The block finishes this
    // statement before the next begins.
    Stmt st(store,
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
            " SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
            " DELETE FROM key_values WHERE key_id IN sub");
    st.bind(1, id);
    st.run();
  }
  Stmt st(store,
          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
          " SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
          " DELETE FROM keys WHERE id IN sub AND id <> ?2");
  // With keep_top false the excluded id is 0, which spares nothing as long as no key has that id.
  st.bind(1, id).bind(2, keep_top ? id : int64_t{0});
  st.run();
}

// ---- The operations, for both text forms -----------------------------------

template <class Ch>
LONG open_key(HKEY hKey, const Ch* lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  return guarded([&](Registry& r) -> LONG {
    // The path is split before the store is opened, so a malformed one is rejected without
    // touching the store.
    auto parts = split_path(Text<Ch>::name(lpSubKey));
    Store& store = open_store(r);
    Transaction tx(store, false);
    int64_t id = walk(store, key_of(r, store, hKey, false), parts, false);
    // The handle is made after the commit, so that a failure up to there leaves no entry in the
    // table and a null result.
    tx.commit();
    *phkResult = new_handle(r, id);
    return ERROR_SUCCESS;
  });
}

template <class Ch>
LONG create_key(HKEY hKey, const Ch* lpSubKey, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  return guarded([&](Registry& r) -> LONG {
    auto parts = split_path(Text<Ch>::name(lpSubKey));
    Store& store = open_store(r);
    Transaction tx(store, true);
    bool created = false;
    // The disposition reports a new key if some part of the path was made: for "A\B" with A
    // present and B missing, created becomes true.
    int64_t id = walk(store, key_of(r, store, hKey, true), parts, true, &created);
    tx.commit();
    *phkResult = new_handle(r, id);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

template <class Ch>
LONG query_value_ex(HKEY hKey, const Ch* lpValueName, LPDWORD lpType, LPBYTE lpData,
                    LPDWORD lpcbData) {
  // Without a size there is no telling how much room lpData has.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    std::string name = Text<Ch>::name(lpValueName);
    Store& store = open_store(r);
    Transaction tx(store, false);
    auto value = get_value(store, key_of(r, store, hKey, false), name);
    tx.commit();
    // A missing default value is an error here, whereas query_value reads it as the empty text.
    if (!value) return ERROR_FILE_NOT_FOUND;
    return deliver(value->type, value_bytes<Ch>(value->type, value->data), lpType, lpData,
                   lpcbData);
  });
}

template <class Ch>
LONG set_value_ex(HKEY hKey, const Ch* lpValueName, DWORD dwType, const BYTE* lpData,
                  DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    std::string data;
    // Text is cut at its first terminator and stored without it; reading adds one again, so text
    // passed unterminated comes back terminated.
    if (is_text_type(dwType)) {
      if (lpData) data = Text<Ch>::sz_in(lpData, cbData);
    } else if (dwType == REG_DWORD) {
      // The size is checked first because exactly four bytes are read next; lpData cannot be null
      // at that point, as null with a nonzero size was turned away above.
      if (cbData != 4) return ERROR_INVALID_PARAMETER;
      data.assign(reinterpret_cast<const char*>(lpData), 4);
    } else if (cbData) {
      data.assign(reinterpret_cast<const char*>(lpData), cbData);
    }
    std::string name = Text<Ch>::name(lpValueName);
    Store& store = open_store(r);
    Transaction tx(store, true);
    set_value(store, key_of(r, store, hKey, true), name, dwType, data);
    tx.commit();
    return ERROR_SUCCESS;
  });
}

template <class Ch>
LONG query_value(HKEY hKey, const Ch* lpSubKey, Ch* lpData, PLONG lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    auto parts = split_path(Text<Ch>::name(lpSubKey));
    Store& store = open_store(r);
    Transaction tx(store, false);
    int64_t id = walk(store, key_of(r, store, hKey, false), parts, false);
    // The empty name is the default value, the only one this older form of query can reach.
    auto value = get_value(store, id, std::string());
    tx.commit();
    // A key without a default value reads as the empty text.
    if (value && !is_text_type(value->type)) return ERROR_INVALID_DATA;
    std::string bytes = Text<Ch>::sz_out(value ? value->data : std::string());
    if (!lpcbData) return ERROR_SUCCESS;
    // The size is signed in this function: a negative one counts as no room, so a call with a
    // buffer gets ERROR_MORE_DATA and the needed size.
    DWORD room = *lpcbData < 0 ? 0 : static_cast<DWORD>(*lpcbData);
    // deliver puts the needed size in room even when it fails, so room is copied back before rc is
    // returned.
    LONG rc = deliver(REG_SZ, bytes, nullptr, reinterpret_cast<LPBYTE>(lpData), &room);
    *lpcbData = static_cast<LONG>(room);
    return rc;
  });
}

template <class Ch>
LONG set_value(HKEY hKey, const Ch* lpSubKey, DWORD dwType, const Ch* lpData) {
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    auto parts = split_path(Text<Ch>::name(lpSubKey));
    // The length comes from the terminator, not from the size argument of RegSetValue, which the
    // exported functions ignore. sz_in takes bytes, hence the factor: three W units give 6.
    size_t length = 0;
    while (lpData[length] != 0) ++length;
    std::string data = Text<Ch>::sz_in(reinterpret_cast<const BYTE*>(lpData),
                                       static_cast<DWORD>(length * sizeof(Ch)));
    Store& store = open_store(r);
    Transaction tx(store, true);
    int64_t id = walk(store, key_of(r, store, hKey, true), parts, true);
    // This is the five-argument set_value on the store, not a recursion; the empty name selects
    // the default value.
    set_value(store, id, std::string(), REG_SZ, data);
    tx.commit();
    return ERROR_SUCCESS;
  });
}

template <class Ch>
LONG delete_key(HKEY hKey, const Ch* lpSubKey) {
  // Null is refused, but an empty string is accepted and names the key of the handle itself.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    auto parts = split_path(Text<Ch>::name(lpSubKey));
    // Needed for HKEY_CLASSES_ROOT in particular: it resolves to the ordinary key
    // SOFTWARE\Classes, which the check of root ids below would let through.
    if (parts.empty() && is_predefined(hKey)) return ERROR_ACCESS_DENIED;
    Store& store = open_store(r);
    Transaction tx(store, true);
    int64_t id = walk(store, key_of(r, store, hKey, false), parts, false);
    // Catches a root reached through an ordinary handle, such as one opened from
    // HKEY_LOCAL_MACHINE with an empty path.
    if (id == comrt::reg::kLocalMachineId || id == comrt::reg::kCurrentUserId)
      return ERROR_ACCESS_DENIED;
    {
      // A key that still has subkeys is refused; delete_tree removes those. One row is enough to
      // know.
      Stmt st(store, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      st.bind(1, id);
      if (st.step()) return ERROR_ACCESS_DENIED;
    }
    delete_subtree(store, id, false);
    tx.commit();
    return ERROR_SUCCESS;
  });
}

template <class Ch>
LONG delete_tree(HKEY hKey, const Ch* lpSubKey) {
  return guarded([&](Registry& r) -> LONG {
    auto parts = split_path(Text<Ch>::name(lpSubKey));
    Store& store = open_store(r);
    Transaction tx(store, true);
    int64_t top = key_of(r, store, hKey, false);
    int64_t id = walk(store, top, parts, false);
    // With a path the named key goes along with everything below it. Without one (null or empty)
    // the handle's own key is emptied but stays, so the handle remains usable and a root is not
    // lost.
    delete_subtree(store, id, parts.empty());
    tx.commit();
    return ERROR_SUCCESS;
  });
}

template <class Ch>
LONG delete_value(HKEY hKey, const Ch* lpValueName) {
  return guarded([&](Registry& r) -> LONG {
    std::string name = Text<Ch>::name(lpValueName);
    Store& store = open_store(r);
    Transaction tx(store, true);
    Stmt st(store, "DELETE FROM key_values WHERE key_id = ?1 AND folded = ?2");
    st.bind(1, key_of(r, store, hKey, false)).bind(2, fold(name));
    st.run();
    // Has to follow the DELETE directly, as it tells how many rows the last change touched; none
    // means that there was no such value.
    if (store.changes() == 0) return ERROR_FILE_NOT_FOUND;
    tx.commit();
    return ERROR_SUCCESS;
  });
}

template <class Ch>
void clear_class(Ch* lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  // The store keeps no class and no write time, so both read as empty. The terminator is written
  // only if the caller declared room for it.
  if (lpcchClass) {
    if (lpClass && *lpcchClass > 0) lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
}

template <class Ch>
LONG enum_key(HKEY hKey, DWORD dwIndex, Ch* lpName, LPDWORD lpcchName, Ch* lpClass,
              LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    Store& store = open_store(r);
    Transaction tx(store, false);
    // The index is a position in the list as it is now. Deleting the key at index 0 moves the one
    // at 1 to 0, so a caller that deletes while enumerating should ask for 0 again or go from the
    // highest index down. The order by folded name makes positions repeatable.
    Stmt st(store, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded, id LIMIT 1 OFFSET ?2");
    st.bind(1, key_of(r, store, hKey, false)).bind(2, static_cast<int64_t>(dwIndex));
    if (!st.step()) return ERROR_NO_MORE_ITEMS;
    LONG rc = deliver_name(st.text(0), lpName, lpcchName);
    // Class and time are touched only when the name was delivered.
    if (rc == ERROR_SUCCESS) clear_class(lpClass, lpcchClass, lpftLastWriteTime);
    return rc;
  });
}

template <class Ch>
LONG enum_value(HKEY hKey, DWORD dwIndex, Ch* lpValueName, LPDWORD lpcchValueName, LPDWORD lpType,
                LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return guarded([&](Registry& r) -> LONG {
    Store& store = open_store(r);
    Transaction tx(store, false);
    // Values are listed by row id, not by name, and the index shifts when an earlier value is
    // deleted.
    Stmt st(store,
            "SELECT name, type, data FROM key_values WHERE key_id = ?1 ORDER BY id"
            " LIMIT 1 OFFSET ?2");
    st.bind(1, key_of(r, store, hKey, false)).bind(2, static_cast<int64_t>(dwIndex));
    if (!st.step()) return ERROR_NO_MORE_ITEMS;
    LONG rc = deliver_name(st.text(0), lpValueName, lpcchValueName);
    DWORD type = static_cast<DWORD>(st.int64(1));
    // Runs even if the name did not fit, so type and data size are reported in any case; the
    // name's error then takes precedence. In turn, a name that fits is written even when the data
    // does not.
    LONG data_rc = deliver(type, value_bytes<Ch>(type, st.blob(2)), lpType, lpData, lpcbData);
    return rc != ERROR_SUCCESS ? rc : data_rc;
  });
}

template <class Ch>
LONG query_info_key(HKEY hKey, Ch* lpClass, LPDWORD lpcchClass, LPDWORD lpcSubKeys,
                    LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                    LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                    LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  return guarded([&](Registry& r) -> LONG {
    Store& store = open_store(r);
    Transaction tx(store, false);
    int64_t id = key_of(r, store, hKey, false);
    DWORD keys = 0, max_key = 0, values = 0, max_name = 0, max_data = 0;
    {
      Stmt st(store, "SELECT name FROM keys WHERE parent = ?1");
      st.bind(1, id);
      while (st.step()) {
        ++keys;
        // Measured in the caller's form and without terminator: "é" counts 2 in the A form (UTF-8
        // bytes) and 1 in the W form. The caller must add one unit for its buffer.
        max_key = std::max(max_key, static_cast<DWORD>(Text<Ch>::out(st.text(0)).size()));
      }
    }
    {
      Stmt st(store, "SELECT name, type, data FROM key_values WHERE key_id = ?1");
      st.bind(1, id);
      while (st.step()) {
        ++values;
        max_name = std::max(max_name, static_cast<DWORD>(Text<Ch>::out(st.text(0)).size()));
        DWORD type = static_cast<DWORD>(st.int64(1));
        // Unlike the name lengths this is in bytes and includes the terminator of text, so a
        // buffer of this size holds the largest value.
        max_data = std::max(max_data, static_cast<DWORD>(value_bytes<Ch>(type, st.blob(2)).size()));
      }
    }
    tx.commit();
    // The caller's variables are written only after the reads and the commit went through, so a
    // failure before that leaves them unchanged.
    clear_class(lpClass, lpcchClass, lpftLastWriteTime);
    if (lpcSubKeys) *lpcSubKeys = keys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = max_key;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = max_name;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = max_data;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    return ERROR_SUCCESS;
  });
}

}  // namespace

// ---- Exports ---------------------------------------------------------------

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  // The options and the access mask are ignored: a handle records only a key id, so one opened for
  // reading can also write.
  return open_key(hKey, lpSubKey, phkResult);
}
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  return open_key(hKey, lpSubKey, phkResult);
}
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return open_key(hKey, lpSubKey, phkResult);
}
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return open_key(hKey, lpSubKey, phkResult);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  // Class, options, access and security attributes are dropped; only the path and the disposition
  // have an effect.
  return create_key(hKey, lpSubKey, phkResult, lpdwDisposition);
}
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  return create_key(hKey, lpSubKey, phkResult, lpdwDisposition);
}
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return create_key(hKey, lpSubKey, phkResult, nullptr);
}
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return create_key(hKey, lpSubKey, phkResult, nullptr);
}

LONG RegCloseKey(HKEY hKey) {
  // The predefined keys are not in the table, so closing them succeeds without doing anything.
  if (is_predefined(hKey)) return ERROR_SUCCESS;
  return guarded([&](Registry& r) -> LONG {
    // Closing a handle twice gives ERROR_INVALID_HANDLE the second time. The key itself is not
    // affected, nor are other handles to it.
    return r.handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                              : ERROR_INVALID_HANDLE;
  });
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  return query_value_ex(hKey, lpValueName, lpType, lpData, lpcbData);
}
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  return query_value_ex(hKey, lpValueName, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  return set_value_ex(hKey, lpValueName, dwType, lpData, cbData);
}
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  return set_value_ex(hKey, lpValueName, dwType, lpData, cbData);
}

LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
  return query_value(hKey, lpSubKey, lpData, lpcbData);
}
LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  return query_value(hKey, lpSubKey, lpData, lpcbData);
}
LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
  return set_value(hKey, lpSubKey, dwType, lpData);
}
LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
  return set_value(hKey, lpSubKey, dwType, lpData);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return delete_key(hKey, lpSubKey); }
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) { return delete_key(hKey, lpSubKey); }
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return delete_tree(hKey, lpSubKey); }
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) { return delete_tree(hKey, lpSubKey); }
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return delete_value(hKey, lpValueName); }
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return delete_value(hKey, lpValueName); }

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return enum_key(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return enum_key(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return enum_value(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return enum_value(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  return query_info_key(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                        lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                        lpftLastWriteTime);
}
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  return query_info_key(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                        lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                        lpftLastWriteTime);
}

LONG comrt_RegistryBeginTransaction(BOOL writing) {
  return guarded(
      [&](Registry& r) -> LONG {
        // After the wait in guarded a nonzero depth means that this thread owns the group. SQLite
        // does not nest BEGIN, so only the count rises, and the writing argument of an inner call
        // has no effect.
        if (r.group_depth > 0) {
          ++r.group_depth;
          return ERROR_SUCCESS;
        }
        Store& store = open_store(r);
        // BEGIN IMMEDIATE takes the write lock now, so the group waits or fails here and not at
        // its first write, after it has already read. A plain BEGIN takes no lock until the first
        // statement.
        store.exec(writing ? "BEGIN IMMEDIATE" : "BEGIN");
        // The group is recorded last, so an exception from opening the store or from BEGIN leaves
        // none behind for other threads to wait on.
        r.group_owner = std::this_thread::get_id();
        r.group_pid = own_pid();
        r.group_depth = 1;
        r.group_failed = false;
        return ERROR_SUCCESS;
      },
      false);
}

LONG comrt_RegistryEndTransaction(BOOL commit) {
  return guarded(
      [&](Registry& r) -> LONG {
        if (r.group_depth == 0 || r.group_owner != std::this_thread::get_id())
          return ERROR_INVALID_FUNCTION;
        // Remembered even when outer levels are still open; the last end then rolls everything
        // back.
        if (!commit) r.group_failed = true;
        if (--r.group_depth > 0) return ERROR_SUCCESS;
        r.group_owner = std::thread::id();
        // The waiting threads cannot go on before this call returns, since the mutex is still
        // held; so COMMIT or ROLLBACK below runs before another thread's operation.
        r.group_ended.notify_all();
        // SQLite is in autocommit mode when no transaction is open. After some errors, such as a
        // full disk, it rolls back by itself, so the group's changes are already gone and are
        // reported as not written.
        if (!r.store || sqlite3_get_autocommit(r.store->db())) return ERROR_CANTWRITE;
        Store& store = *r.store;
        if (r.group_failed) {
          sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
          // Asking for a commit fails if an inner level gave up; asking for a rollback gets what
          // it asked for.
          return commit ? ERROR_CANTWRITE : ERROR_SUCCESS;
        }
        int rc = sqlite3_exec(store.db(), "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
          // The code is worked out before ROLLBACK, which would replace the connection's error
          // state. The rollback is needed because a failed COMMIT, for example on a busy database,
          // can leave the transaction open.
          LONG code = store.error_code(rc, true);
          sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
          return code;
        }
        return ERROR_SUCCESS;
      },
      false);
}

LONG comrt_RegistrySetStore(const char* path_utf8) {
  return guarded([&](Registry& r) -> LONG {
    // Only the thread that owns the group gets this far while one is open; switching would close
    // the connection under its transaction.
    if (r.group_depth > 0) return ERROR_INVALID_FUNCTION;
    if (r.store && r.store_pid != own_pid())
      static_cast<void>(r.store.release());  // inherited: see open_store
    // The connection is closed before the index descriptors below, since closing one of those
    // first would drop SQLite's locks while it still relied on them.
    r.store.reset();
    // The handles hold row ids of the old store, which mean nothing in another one; every open
    // handle becomes invalid.
    r.handles.clear();
    r.path.reset();
    // The store's connection is closed: so may its index's descriptors be.
    if (r.stamp_pid == own_pid()) {
      if (r.stamp_fd >= 0) ::close(r.stamp_fd);
      for (const int fd : r.stamp_retired) ::close(fd);
    }
    r.stamp_fd = -1;
    r.stamp_retired.clear();
    // Null or an empty path goes back to the per-user default. Nothing is opened here: a bad path
    // shows up at the next operation.
    if (path_utf8 && *path_utf8)
      r.configured = comrt::reg::absolute_path(path_utf8);
    else
      r.configured.reset();
    return ERROR_SUCCESS;
  });
}

const char* comrt_RegistryStorePath(void) {
  try {
    Registry& r = registry();
    // Takes the lock without waiting for a group, so this can be called while another thread has
    // one open.
    std::lock_guard<std::mutex> lock(r.mutex);
    // Points into the registry's own string and must not be used after a later
    // comrt_RegistrySetStore.
    return store_path(r).c_str();
  } catch (...) {
    return "";
  }
}

// The text should be read or copied before the next registry call, as guarded clears it at the
// start of most operations.
const char* comrt_RegistryLastError(void) { return comrt::reg::last_store_error().c_str(); }

namespace comrt::detail {

bool RegistryStamp::operator==(const RegistryStamp& o) const {
  // Two stamps are equal when the store file, the index file and the index header are all the
  // same. A commit to the log changes the header, and a replaced file shows in its device or inode
  // number.
  return path == o.path && dev == o.dev && ino == o.ino && index_dev == o.index_dev &&
         index_ino == o.index_ino && index_header == o.index_header;
}

bool registry_stamp(RegistryStamp* stamp) noexcept {
  try {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The store is not opened for a stamp. While a group is open none is given, as its uncommitted
    // changes would not show in the index header.
    if (!r.store || r.store_pid != own_pid() || r.group_depth > 0) return false;
    const std::string& path = store_path(r);
    struct stat store {};
    if (::stat(path.c_str(), &store) != 0 || !S_ISREG(store.st_mode)) return false;
    // The index SQLite keeps of the log while a connection is open (ours
    // is): held open, and opened again when another file takes its name.
    const std::string index = path + "-shm";
    if (r.stamp_pid != 0 && r.stamp_pid != own_pid()) {  // the parent's
      r.stamp_fd = -1;
      r.stamp_retired.clear();
      r.stamp_pid = 0;
    }
    struct stat named {};
    if (::stat(index.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    struct stat held {};
    // Compares the file held open with the one that has the name now, by device and inode.
    if (r.stamp_fd >= 0 && (::fstat(r.stamp_fd, &held) != 0 || held.st_dev != named.st_dev ||
                            held.st_ino != named.st_ino)) {
      r.stamp_retired.push_back(r.stamp_fd);
      r.stamp_fd = -1;
    }
    if (r.stamp_fd < 0) {
      // O_NOFOLLOW refuses a symbolic link in place of the index, and O_NONBLOCK keeps the open
      // from hanging on a pipe put there after the check above.
      r.stamp_fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (r.stamp_fd < 0) return false;
      r.stamp_pid = own_pid();
      // The name may have passed to another file between stat and open. No stamp is given then;
      // the descriptor is kept, and the next call compares it again and retires it if it still
      // differs.
      if (::fstat(r.stamp_fd, &held) != 0 || held.st_dev != named.st_dev ||
          held.st_ino != named.st_ino) {
        return false;
      }
    }
    // The index header is written twice, the second copy first: equal
    // copies are a header no writer is in the middle of.
    constexpr std::size_t kHeader = 48;
    char header[2 * kHeader];
    // A short read means that the index does not yet hold both copies, 96 bytes in all.
    if (::pread(r.stamp_fd, header, sizeof header, 0) != ssize_t(sizeof header)) return false;
    if (std::memcmp(header, header + kHeader, kHeader) != 0 || header[12] != 1) return false;
    // Filled only after every check has passed, so a stamp that could not be taken leaves the
    // caller's earlier one in place.
    stamp->path = path;
    stamp->dev = store.st_dev;
    stamp->ino = store.st_ino;
    stamp->index_dev = named.st_dev;
    stamp->index_ino = named.st_ino;
    stamp->index_header.assign(header, kHeader);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace comrt::detail
