/*
 * Runs the registry calls, in their A and W forms, against a store file in a temporary directory
 * and checks results, sizes and error codes. The fixture points the runtime at a new store before
 * a test and detaches it afterwards; that current store is process-wide state, and switching it
 * makes open handles unknown. Most checks go through helpers that open a key, do one read or write
 * and close it, turning a failed read into a "#code" string so that one comparison covers text and
 * errors. Later tests fork children, change file modes or hold a second SQLite connection to
 * observe the store from outside.
 */
#include "comrt/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace {

// Fixture whose tests share no data: gtest constructs a new object for each test, so dir_ and the
// store in it start afresh.
class Registry : public ::testing::Test {
 protected:
  // A zero here says only that the path was accepted. The permission tests below get the same
  // success for stores that the first real read or write then refuses.
  void SetUp() override { ASSERT_EQ(comrt_RegistrySetStore(dir_.file("reg.db").c_str()), 0); }
  // Runs before dir_ is destroyed, so the runtime has let go of the store by the time its
  // directory object goes away.
  void TearDown() override { comrt_RegistrySetStore(nullptr); }

  // Creates the missing keys of the path, writes one REG_SZ value and returns the first error met.
  // The handle is closed whether or not the write succeeded. A null or empty name addresses the
  // key's default value.
  static LONG set_sz(HKEY root, const char* path, const char* name, const char* text) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size counts the terminator, so "1" is stored as 2 bytes.
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
    return rc;
  }

  // The text of a value read through the A form, or the error as "#<code>".
  static std::string get_sz(HKEY root, const char* path, const char* name) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return "#" + std::to_string(rc);
    // A text that needs more than 512 bytes would come back as the code of ERROR_MORE_DATA, not
    // cut short.
    char buf[512];
    DWORD size = sizeof buf, type = 0;
    rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "#" + std::to_string(rc);
    // The reported size includes the terminator: "after" gives 6 and yields 5 characters. The test
    // for zero keeps the unsigned subtraction from wrapping on an empty value.
    return std::string(buf, size ? size - 1 : 0);
  }

  // Collects names by raising the index until ERROR_NO_MORE_ITEMS. Another error is recorded as a
  // test failure and ends the loop, which would otherwise have no end.
  static std::vector<std::string> subkeys(HKEY key) {
    std::vector<std::string> names;
    char buf[256];
    for (DWORD i = 0;; ++i) {
      // Both input and output: the call takes the room in buf and leaves the length of the name
      // without its terminator. Without the reset, a name such as "C" would leave room for 1
      // character in the next round.
      DWORD n = sizeof buf;
      LONG rc = RegEnumKeyExA(key, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(buf, n);
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(Registry, NamesResolveWithoutCaseAndThroughTheClassesView) {
  // The named value and the default value of the same key are stored side by side; the cases check
  // that neither hides the other.
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane", "root", "/opt/olvane"),
            ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane", nullptr, "default"),
            ERROR_SUCCESS);
  // Written through the classes root with an empty name, and read below both there and under
  // SOFTWARE\Classes with a null name, so the two roots and the two spellings of the default name
  // must agree.
  ASSERT_EQ(set_sz(HKEY_CLASSES_ROOT, "Corvanta.Manager\\CLSID", "", "{2034F536}"), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_CURRENT_USER, "Zürich\\ÄRZTE", "Größe", "gross"), ERROR_SUCCESS);

  // An expected "#2" is ERROR_FILE_NOT_FOUND, given alike for a missing key and a missing value,
  // and "#87" is ERROR_INVALID_PARAMETER. One trailing backslash is accepted, while a leading or
  // doubled one makes the path invalid.
  struct Case {
    HKEY root;
    const char* path;
    const char* name;
    std::string expected;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane", "root", "/opt/olvane"},
      {HKEY_LOCAL_MACHINE, "software\\PEMB\\velqor\\olvane", "ROOT", "/opt/olvane"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane\\", "root", "/opt/olvane"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane", "", "default"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane", nullptr, "default"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\corvanta.manager\\clsid", nullptr, "{2034F536}"},
      {HKEY_CLASSES_ROOT, "CORVANTA.MANAGER\\CLSID\\", "", "{2034F536}"},
      {HKEY_CURRENT_USER, "zürich\\ärzte", "GRÖSSE", "#2"},  // ß has no capital here
      {HKEY_CURRENT_USER, "ZÜRICH\\ärzte", "gRÖße", "gross"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Rostiva", "root", "#2"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Pemb\\Velqor\\Olvane", "missing", "#2"},
      {HKEY_CURRENT_USER, "SOFTWARE\\Pemb\\Velqor\\Olvane", "root", "#2"},
      {HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Pemb", "root", "#87"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\\\Pemb", "root", "#87"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(get_sz(c.root, c.path, c.name), c.expected) << c.path << " / " << c.name;
}

TEST_F(Registry, CreateReportsDispositionAndMakesTheWholePath) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // None of A, B and C exists yet, so one call has to make three levels; the disposition describes
  // the last of them.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B\\C", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
  RegCloseKey(key);
  // The same key in lower case, through the W form and with a trailing backslash, must be found
  // and not made a second time.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\a\\b\\c\\", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B", &key), ERROR_SUCCESS);
  EXPECT_EQ(subkeys(key), std::vector<std::string>{"C"});
  RegCloseKey(key);

  // Starts as a non-null value so that the check below proves that a failed open writes null into
  // the handle.
  key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
}

TEST_F(Registry, QuerySizesFollowTheBufferRules) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Sizes", &key), ERROR_SUCCESS);
  // Six characters and the terminator make 7 UTF-16 units, which is the 14 bytes expected of the W
  // form.
  const char16_t text[] = u"Grüezi";  // 6 characters
  ASSERT_EQ(
      RegSetValueExW(key, u"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
      ERROR_SUCCESS);
  DWORD number = 0x12345678;
  ASSERT_EQ(RegSetValueExW(key, u"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  // A REG_DWORD must be exactly as long as its type; 2 bytes are turned down when written, not
  // when read.
  EXPECT_EQ(RegSetValueExW(key, u"bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 2),
            ERROR_INVALID_PARAMETER);
  const BYTE bytes[] = {0, 1, 2, 0, 3};
  ASSERT_EQ(RegSetValueExA(key, "bytes", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);

  // Each case gives the buffer room in bytes and what must come back. The expected size is the
  // full size needed even when rc is ERROR_MORE_DATA, so a caller can enlarge its buffer and
  // repeat the call.
  struct Case {
    bool wide;
    const char* name;
    DWORD room;  // 0xFFFF: no buffer, size only
    LONG rc;
    DWORD size;
    DWORD type;
  } cases[] = {
      {true, "text", 0xFFFF, ERROR_SUCCESS, 14, REG_SZ},
      {true, "text", 14, ERROR_SUCCESS, 14, REG_SZ},
      {true, "text", 12, ERROR_MORE_DATA, 14, REG_SZ},    // no room for the terminator
      {false, "text", 0xFFFF, ERROR_SUCCESS, 8, REG_SZ},  // "Grüezi" is 7 UTF-8 bytes
      {false, "text", 7, ERROR_MORE_DATA, 8, REG_SZ},
      {false, "text", 8, ERROR_SUCCESS, 8, REG_SZ},
      {false, "number", 0xFFFF, ERROR_SUCCESS, 4, REG_DWORD},
      {true, "number", 3, ERROR_MORE_DATA, 4, REG_DWORD},
      {false, "bytes", 5, ERROR_SUCCESS, 5, REG_BINARY},
      {false, "BYTES", 4, ERROR_MORE_DATA, 5, REG_BINARY},
  };
  for (const Case& c : cases) {
    BYTE buf[64];
    DWORD size = c.room, type = 0;
    // A null data pointer with a size asks for the length alone and succeeds, whatever the size
    // held on entry.
    LPBYTE data = c.room == 0xFFFF ? nullptr : buf;
    // Widening char by char is correct here because the value names in the table are plain ASCII.
    std::u16string wname(c.name, c.name + std::strlen(c.name));
    LONG rc = c.wide ? RegQueryValueExW(key, wname.c_str(), nullptr, &type, data, &size)
                     : RegQueryValueExA(key, c.name, nullptr, &type, data, &size);
    EXPECT_EQ(rc, c.rc) << c.name << " room " << c.room;
    EXPECT_EQ(size, c.size) << c.name << " room " << c.room;
    EXPECT_EQ(type, c.type) << c.name;
  }

  BYTE buf[64];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "number", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(buf, &number, 4), 0);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "bytes", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(buf, bytes, 5), 0);
  // A buffer without a size is an error, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExA(key, "text", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, TextIsKeptUpToItsTerminatorAndBetweenForms) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Text", &key), ERROR_SUCCESS);
  // Stored up to the first terminator; data without one reads back with one.
  ASSERT_EQ(RegSetValueExA(key, "cut", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab\0cd"), 5),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "open", 0, REG_SZ, reinterpret_cast<const BYTE*>("xyz"), 3),
            ERROR_SUCCESS);
  // An 8-bit text that is not UTF-8 (1252 "Zürich") round-trips as bytes.
  ASSERT_EQ(RegSetValueExA(key, "ansi", 0, REG_SZ, reinterpret_cast<const BYTE*>("Z\xFCrich"), 7),
            ERROR_SUCCESS);
  const char16_t wide[] = u"Zürich €";
  ASSERT_EQ(RegSetValueExW(key, u"wide", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(wide),
                           sizeof wide),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // The W and A reads below share one stored value per name, so they show the conversion happening
  // on the way out and not in separate copies.
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Text", "cut"), "ab");
  // get_sz drops the last byte it is given. If the missing terminator had not been supplied on
  // reading, the result would be "xy".
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Text", "open"), "xyz");
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Text", "ansi"), "Z\xFCrich");
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Text", "wide"), "Zürich €");

  ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"TEXT", &key), ERROR_SUCCESS);
  char16_t buf[32];
  DWORD size = sizeof buf, type = 0;
  // Through the W form the byte 0xFC is decoded as 1252 and becomes ü, giving 6 characters and a
  // terminator, 14 bytes. The A read above returned that same byte unchanged.
  ASSERT_EQ(RegQueryValueExW(key, u"ansi", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"Zürich");
  EXPECT_EQ(size, 14u);
  // The previous call left 14 in size. The next text has 8 characters and a terminator, 18 bytes,
  // and would fail with ERROR_MORE_DATA without this reset.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(key, u"wide", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"Zürich €");
  EXPECT_EQ(type, DWORD{REG_EXPAND_SZ});
  RegCloseKey(key);
}

TEST_F(Registry, EnumerationOrderCountsAndLengths) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Enum", &key), ERROR_SUCCESS);
  // Created out of alphabetical order, and with one capital among small letters, so that neither
  // creation order nor plain byte order can pass for the expected sorting.
  for (const char* name : {"beta", "Alpha", "gamma", "Äther"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyA(key, name, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyA(key, "ALPHA", &again), ERROR_SUCCESS);  // the same key
  RegCloseKey(again);
  // Sorted without regard to case; names as first created.
  EXPECT_EQ(subkeys(key), (std::vector<std::string>{"Alpha", "beta", "gamma", "Äther"}));

  DWORD one = 1;
  for (const char* name : {"z", "a", "m"})
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
  // Eleven characters and a terminator make 12 bytes. The write matches "a" without regard to
  // case, so the entry keeps its name and its place while its type changes from REG_DWORD to
  // REG_SZ.
  ASSERT_EQ(RegSetValueExA(key, "A", 0, REG_SZ, reinterpret_cast<const BYTE*>("longer text"), 12),
            ERROR_SUCCESS);  // replaces "a" in place
  std::vector<std::string> names;
  std::vector<DWORD> types;
  for (DWORD i = 0;; ++i) {
    char name[16];
    DWORD n = sizeof name, type = 0;
    LONG rc = RegEnumValueA(key, i, name, &n, nullptr, &type, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, n);
    types.push_back(type);
  }
  // Values come in creation order, unlike subkeys, which are sorted. The "A" write adds no fourth
  // entry.
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));  // creation order
  EXPECT_EQ(types, (std::vector<DWORD>{REG_DWORD, REG_SZ, REG_DWORD}));

  char small[3];
  DWORD n = sizeof small;
  // Index 0 is "Alpha", whose 5 characters and terminator do not fit in 3 bytes. A name that is
  // too long is reported, not shortened.
  EXPECT_EQ(RegEnumKeyExA(key, 0, small, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char16_t wname[8];
  // The two sizes have different units: wn counts UTF-16 characters, data_size counts bytes.
  DWORD wn = 8, data_size = 2;
  BYTE data[2];
  // The name fits and the data does not. The call reports ERROR_MORE_DATA but still delivers the
  // name and the full data size, 12 units of 2 bytes.
  EXPECT_EQ(RegEnumValueW(key, 1, wname, &wn, nullptr, nullptr, data, &data_size), ERROR_MORE_DATA);
  EXPECT_EQ(std::u16string(wname), u"a");
  EXPECT_EQ(data_size, 24u);

  DWORD keys = 0, max_key = 0, values = 0, max_name = 0, max_data = 0;
  // The maximum lengths depend on the form of the call: names are measured in its own characters
  // without a terminator, text data in bytes with one.
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &keys, &max_key, nullptr, &values,
                             &max_name, &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(keys, 4u);
  EXPECT_EQ(max_key, 6u);  // "Äther" is 6 UTF-8 bytes
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(max_name, 1u);
  EXPECT_EQ(max_data, 12u);
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, &max_key, nullptr, &values,
                             &max_name, &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(max_key, 5u);    // and 5 UTF-16 units
  EXPECT_EQ(max_data, 24u);  // UTF-16 text with its terminator
  RegCloseKey(key);
}

TEST_F(Registry, DeletingKeysTreesAndValues) {
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf", "v", "1"), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", "top", "2"), ERROR_SUCCESS);

  // A key that still has subkeys cannot be deleted by this call, and the refusal leaves the
  // subtree as it was. RegDeleteTree is the call that takes children along.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf", "v"), "1");
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\LEAF\\"), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf", "v"), "#2");
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf"), ERROR_FILE_NOT_FOUND);
  // An empty path means the root itself, which must not be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);

  // A tree of the same name made again has none of the old values.
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf", "w", "3"), ERROR_SUCCESS);
  HKEY del = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", &del), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(del, nullptr), ERROR_SUCCESS);  // empties, keeps the key
  // Non-zero at the start, so the zeros checked below must have been written by the call.
  DWORD keys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyA(del, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(keys, 0u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(del);

  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf", "w", "3"), ERROR_SUCCESS);
  // Named from its parent, the key goes together with its contents, whereas the null subkey above
  // left the key standing.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"software\\del"), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", "top"), "#2");
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Leaf", "w"), "#2");
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del"), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(set_sz(HKEY_CURRENT_USER, "Vals", "keep", "k"), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_CURRENT_USER, "Vals", "drop", "d"), ERROR_SUCCESS);
  HKEY vals = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Vals", &vals), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(vals, "DROP"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(vals, "drop"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(vals);
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Vals", "keep"), "k");
}

TEST_F(Registry, ClassesViewSurvivesItsKeyBeingDeleted) {
  // Success on a store in which this test has written nothing shows that SOFTWARE\Classes is there
  // from the start; deleting a missing tree gives ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"), ERROR_SUCCESS);
  HKEY key = nullptr;
  // With the key behind it gone, the classes root behaves as an empty key and does not report a
  // deleted one.
  EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &key), ERROR_FILE_NOT_FOUND);
  // Writing through the classes root brings SOFTWARE\Classes back, as the read by way of the local
  // machine root confirms.
  ASSERT_EQ(set_sz(HKEY_CLASSES_ROOT, "CLSID\\{1}", nullptr, "one"), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{1}", nullptr), "one");
  EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT), std::vector<std::string>{"CLSID"});
}

TEST_F(Registry, StaleAndUnknownHandles) {
  // a is left pointing at a deleted key, while b stays on a live key until the store is changed.
  HKEY a = nullptr, b = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Stale\\Inner", &a), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Stale", &b), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeA(b, "inner"), ERROR_SUCCESS);
  // A key made again under the same name is another key.
  HKEY c = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Stale\\Inner", &c), ERROR_SUCCESS);
  RegCloseKey(c);

  DWORD size = 0, one = 1;
  char name[8];
  DWORD n = sizeof name;
  HKEY sub = nullptr;
  // The path exists again at this point, so this error shows that a handle is bound to the key it
  // opened and not to the key's name.
  EXPECT_EQ(RegQueryValueExA(a, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(a, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyExA(a, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyA(a, "x", &sub), ERROR_KEY_DELETED);
  // A handle to a deleted key still has to be closed, and that works once; afterwards the same
  // handle is unknown, which is a different error.
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyA(a, "x", &sub), ERROR_INVALID_HANDLE);

  // Another store makes every handle of the old one unknown.
  TempDir other;
  ASSERT_EQ(comrt_RegistrySetStore(other.file("other.db").c_str()), ERROR_SUCCESS);
  // The key behind b was not deleted, so ERROR_INVALID_HANDLE comes from the change of store
  // alone. The predefined roots belong to no store and can still be passed to RegCloseKey.
  EXPECT_EQ(RegQueryValueExA(b, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, OldDefaultValueForms) {
  // The length argument is 0 although the text has 20 characters. The size of 21 read back shows
  // that the length is taken from the text itself.
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Corvanta.Manager\\CurVer", REG_SZ,
                         "Corvanta.Manager.400", 0),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "x", REG_DWORD, "1", 0), ERROR_INVALID_PARAMETER);
  char buf[64];
  LONG size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "corvanta.manager\\curver", buf, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(buf, "Corvanta.Manager.400");
  EXPECT_EQ(size, 21);
  // Too small on purpose: the call must replace 4 with the 21 bytes needed.
  size = 4;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Corvanta.Manager\\CurVer", buf, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 21);

  // A key without a default value reads as the empty text.
  char16_t wbuf[8] = u"junk";
  size = sizeof wbuf;
  // This key exists only because "CurVer" was created beneath it. Its missing default value reads
  // as one UTF-16 terminator, 2 bytes, and the junk in the buffer must be overwritten.
  ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, u"Corvanta.Manager", wbuf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(wbuf[0], u'\0');
  EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, u"Nowhere", nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, StorePathFollowsTheEnvironment) {
  std::string mine = dir_.file("reg.db");
  EXPECT_EQ(std::string(comrt_RegistryStorePath()), mine);

  // The defaults are read in a child so this process keeps its environment.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // One bit per check, passed back as the exit status: 5 would mean that the first and the third
    // check failed.
    int bad = 0;
    setenv("CORVANTA_REGISTRY", "relative.db", 1);
    // A null store makes the runtime work out its path from the environment again, so this call
    // has to follow each change of a variable.
    comrt_RegistrySetStore(nullptr);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) ||
        std::string(comrt_RegistryStorePath()) != std::string(cwd) + "/relative.db")
      bad |= 1;
    // The variable just tested is removed before the next is set, otherwise it could still decide
    // the path.
    unsetenv("CORVANTA_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    comrt_RegistrySetStore(nullptr);
    if (std::string(comrt_RegistryStorePath()) != "/xdg/conf/corvanta/registry.db") bad |= 2;
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    comrt_RegistrySetStore(nullptr);
    if (std::string(comrt_RegistryStorePath()) != "/home/someone/.config/corvanta/registry.db")
      bad |= 4;
    // Leaves at once, so the child neither goes on with the parent's remaining tests nor runs its
    // exit handlers.
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Permission bits of the path itself, without following a symbolic link, or 0 when there is no
// such file. The mask removes the file type bits, which would spoil a comparison with 0600.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(Registry, NewStoreIsPrivateWhateverTheUmask) {
  std::string folder = dir_.file("deep/corvanta");
  std::string store = folder + "/registry.db";
  // With no bits masked, the modes found below are those the runtime asked for and owe nothing to
  // the umask of the environment.
  mode_t old = umask(0);
  ASSERT_EQ(comrt_RegistrySetStore(store.c_str()), ERROR_SUCCESS);
  // Kept in rc and checked later, because a failing ASSERT returns from the test and would skip
  // restoring the umask.
  LONG rc = set_sz(HKEY_CURRENT_USER, "Mode", "v", "1");
  umask(old);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  EXPECT_EQ(mode_of(dir_.file("deep")), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(store), 0600u);
  for (const char* suffix : {"-wal", "-shm"}) {
    // Whether these files exist at this moment depends on SQLite, so a mode of 0, meaning absent,
    // is skipped.
    mode_t m = mode_of(store + suffix);
    if (m) {
      EXPECT_EQ(m, 0600u) << suffix;
    }
  }
}

TEST_F(Registry, StoresOthersCouldChangeAreRefused) {
  // A store of ours that others can merely read is accepted and tightened to 0600. One that others
  // can write, or that lies beside a file or in a folder they can write, is refused with its mode
  // left alone.
  struct Case {
    const char* what;
    mode_t folder_mode;
    mode_t file_mode;
    const char* companion;  // a file beside the store, mode 0666
    LONG rc;
    mode_t file_mode_after;
  } cases[] = {
      {"ours, private", 0700, 0600, nullptr, ERROR_SUCCESS, 0600},
      {"ours, readable by others: tightened", 0755, 0644, nullptr, ERROR_SUCCESS, 0600},
      {"writable by group", 0700, 0660, nullptr, ERROR_ACCESS_DENIED, 0660},
      {"writable by others", 0700, 0602, nullptr, ERROR_ACCESS_DENIED, 0602},
      {"folder writable by others", 01777, 0600, nullptr, ERROR_ACCESS_DENIED, 0600},
      {"planted journal", 0700, 0600, "-journal", ERROR_ACCESS_DENIED, 0600},
      {"planted wal", 0700, 0600, "-wal", ERROR_ACCESS_DENIED, 0600},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string folder = dir_.file("case" + std::to_string(n++));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string store = folder + "/reg.db";
    {
      // An existing store made by an earlier run.
      ASSERT_EQ(comrt_RegistrySetStore(store.c_str()), ERROR_SUCCESS);
      ASSERT_EQ(set_sz(HKEY_CURRENT_USER, "Seed", "v", "1"), ERROR_SUCCESS);
      // Detaches the store before its side files are removed, so that the planted companion is the
      // only one the next use can find.
      ASSERT_EQ(comrt_RegistrySetStore(nullptr), ERROR_SUCCESS);
      unlink((store + "-wal").c_str());
      unlink((store + "-shm").c_str());
    }
    ASSERT_EQ(chmod(store.c_str(), c.file_mode), 0);
    if (c.companion) {
      std::string planted = store + c.companion;
      FILE* f = fopen(planted.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fclose(f);
      // Set explicitly because the umask applies to fopen: with 022 the file would be 0644 and no
      // longer writable by others.
      ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    // Succeeds for the refused cases too; the check of the files shows up in the read and the
    // write that follow.
    ASSERT_EQ(comrt_RegistrySetStore(store.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Seed", "v"),
              c.rc == ERROR_SUCCESS ? std::string("1") : "#" + std::to_string(c.rc))
        << c.what;
    EXPECT_EQ(set_sz(HKEY_CURRENT_USER, "Seed", "w", "2"), c.rc) << c.what;
    EXPECT_EQ(mode_of(store), c.file_mode_after) << c.what;
    comrt_RegistrySetStore(nullptr);
    chmod(folder.c_str(), 0700);
  }
}

TEST_F(Registry, StoreOfAnotherUserOrThroughALinkIsRefused) {
  std::string real = dir_.file("real.db");
  ASSERT_EQ(comrt_RegistrySetStore(real.c_str()), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_CURRENT_USER, "Seed", "v", "1"), ERROR_SUCCESS);
  comrt_RegistrySetStore(nullptr);

  std::string link = dir_.file("link.db");
  // The target is our own private store, accepted when named directly, so the link alone accounts
  // for the "#5", ERROR_ACCESS_DENIED.
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(comrt_RegistrySetStore(link.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Seed", "v"), "#5");

  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  ASSERT_EQ(comrt_RegistrySetStore(real.c_str()), ERROR_SUCCESS);
  // The owner changes after the path was set and before the first access, so the read has to
  // notice it.
  ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
  EXPECT_EQ(get_sz(HKEY_CURRENT_USER, "Seed", "v"), "#5");
}

TEST_F(Registry, SeveralProcessesWriteAtOnce) {
  // The children inherit an open store and a handle, and all write at once.
  HKEY shared = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", &shared), ERROR_SUCCESS);
  constexpr int kChildren = 3;
  constexpr int kValues = 60;
  // A starting gate: the children block in read until no process holds the write end, then see end
  // of file together.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its copy of the write end would hold the gate shut for itself and the
      // others.
      close(go[1]);
      char byte;
      // End of file returns 0. Other results exit with 100, which the failure count, capped at 99,
      // cannot reach.
      if (read(go[0], &byte, 1) != 0) _exit(100);
      int failures = 0;
      std::string path = "Child" + std::to_string(c);
      for (int i = 0; i < kValues; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(shared, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        DWORD v = static_cast<DWORD>(i);
        std::string name = "v" + std::to_string(i);
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
            ERROR_SUCCESS)
          ++failures;
        RegCloseKey(key);
      }
      // An exit status keeps 8 bits, so without a cap 256 failures would look like none.
      _exit(failures > 99 ? 99 : failures);
    }
    pids.push_back(pid);
  }
  // Closes the handle in the parent alone; the children go on using the copies they got from fork.
  RegCloseKey(shared);
  close(go[0]);
  close(go[1]);  // releases all children at once
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  for (int c = 0; c < kChildren; ++c) {
    HKEY key = nullptr;
    std::string path = "SOFTWARE\\Shared\\Child" + std::to_string(c);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The children write under separate keys with 60 distinct names, so a lost write shows as a
    // smaller count.
    EXPECT_EQ(values, DWORD{kValues});
    RegCloseKey(key);
  }
}

// What another process reads of SOFTWARE\Group v, through the registry.
std::string read_in_child(const std::string& store) {
  int out[2];
  if (pipe(out) != 0) return "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    comrt_RegistrySetStore(store.c_str());
    HKEY key = nullptr;
    // Stays as the answer when the key or the value cannot be read, which keeps "missing" apart
    // from an empty text.
    char buf[64] = "#gone";
    // One byte is held back so that buf[size] stays inside the array even for a text that fills
    // the room.
    DWORD size = sizeof buf - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", 0, KEY_READ, &key) == 0 &&
        RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == 0)
      buf[size] = 0;
    ssize_t n = write(out[1], buf, std::strlen(buf));
    _exit(n > 0 ? 0 : 1);
  }
  // The parent's own write end must be closed first, or the read loop below would wait for an end
  // of file that cannot come.
  close(out[1]);
  std::string text;
  char buf[64];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

// A group of calls is one transaction: another process sees none of its
// changes until it ends, a key deleted and made again is never seen gone,
// an undone group leaves nothing, and the outermost end decides.
TEST_F(Registry, AGroupOfCallsIsOneTransaction) {
  const std::string store = dir_.file("reg.db");
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v", "before"), ERROR_SUCCESS);

  ASSERT_EQ(comrt_RegistryBeginTransaction(TRUE), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group"), ERROR_SUCCESS);
  // The thread that owns the group sees its own uncommitted deletion, while the child process
  // below still reads the old value.
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v"), "#2");
  EXPECT_EQ(read_in_child(store), "before");
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v", "after"), ERROR_SUCCESS);
  // A failed call inside the group changes nothing and keeps the group.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read_in_child(store), "before");
  // Another thread of the process waits for the group.
  std::string seen;
  std::thread other([&] { seen = get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v"); });
  // Had the other thread not been held back, this time should let it store a text, "#2" or
  // "after"; an empty string means that get_sz has not returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(seen, "");
  ASSERT_EQ(comrt_RegistryEndTransaction(TRUE), ERROR_SUCCESS);
  other.join();
  EXPECT_EQ(seen, "after");
  EXPECT_EQ(read_in_child(store), "after");

  ASSERT_EQ(comrt_RegistryBeginTransaction(TRUE), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v", "undone"), ERROR_SUCCESS);
  EXPECT_EQ(comrt_RegistryEndTransaction(FALSE), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v"), "after");

  ASSERT_EQ(comrt_RegistryBeginTransaction(TRUE), ERROR_SUCCESS);
  // A nested begin joins the open group, so two ends are needed before anything is settled.
  ASSERT_EQ(comrt_RegistryBeginTransaction(FALSE), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v", "inner"), ERROR_SUCCESS);
  // The store cannot be changed while a group is open, not even to the same path.
  EXPECT_EQ(comrt_RegistrySetStore(store.c_str()), LONG{ERROR_INVALID_FUNCTION});
  // Ending the inner level with FALSE succeeds but condemns the whole group: the outer end with
  // TRUE then reports ERROR_CANTWRITE and "inner" is not stored.
  EXPECT_EQ(comrt_RegistryEndTransaction(FALSE), ERROR_SUCCESS);
  EXPECT_EQ(comrt_RegistryEndTransaction(TRUE), LONG{ERROR_CANTWRITE});
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group", "v"), "after");
  // Both levels are closed by now, so a further end has no group to act on.
  EXPECT_EQ(comrt_RegistryEndTransaction(TRUE), LONG{ERROR_INVALID_FUNCTION});
}

// A store whose write lock another connection holds (as another process
// would): a change waits a short while, then fails with the registry's write
// error and leaves a text that names the store. Reads go on meanwhile, and
// once the lock is gone the change goes through.
TEST_F(Registry, AStoreHeldLockedFailsAChangeWithATextNamingIt) {
  ASSERT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "v", "before"), ERROR_SUCCESS);
  const std::string store = dir_.file("reg.db");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
  // Takes the write lock at once without changing anything. Other writers are shut out and readers
  // are not, which is what the next checks rely on.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "v", "during"), LONG{ERROR_CANTWRITE});
  EXPECT_EQ(std::string(comrt_RegistryLastError()),
            "registry store " + store + " is locked by another process");
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "v"), "before");
  // The successful read has cleared the text, so it describes the latest call and not the last
  // failure.
  EXPECT_STREQ(comrt_RegistryLastError(), "");
  // A writing group cannot begin either, and says why.
  EXPECT_EQ(comrt_RegistryBeginTransaction(TRUE), LONG{ERROR_CANTWRITE});
  EXPECT_EQ(std::string(comrt_RegistryLastError()),
            "registry store " + store + " is locked by another process");

  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // The same call that failed above now succeeds without the store being set again, so a lock
  // failure leaves the runtime's connection usable.
  EXPECT_EQ(set_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "v", "after"), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Held", "v"), "after");
}

}  // namespace
