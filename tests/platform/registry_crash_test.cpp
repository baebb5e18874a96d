// A process that dies in the middle of a registry change must leave the
// store as it was before that change. The program exports its own
// sqlite3_step, which the runtime's calls reach first, to kill the process
// at the n-th step of an operation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "comrt/registry.h"
#include "temp_dir.hpp"

namespace {
int g_steps_left = -1;  // -1: never die
}

extern "C" __attribute__((visibility("default"))) int sqlite3_step(sqlite3_stmt* stmt) {
  using Step = int (*)(sqlite3_stmt*);
  static Step real = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "sqlite3_step"));
  if (g_steps_left >= 0 && g_steps_left-- == 0) {
    // Alternate between the two ways a process ends without cleaning up.
    if (getpid() % 2) raise(SIGKILL);
    _exit(42);
  }
  return real(stmt);
}

namespace {

constexpr int kDepth = 12;

std::string deep_path(int levels) {
  std::string path = "SOFTWARE\\Deep";
  for (int i = 0; i < levels; ++i) path += "\\L" + std::to_string(i);
  return path;
}

bool key_exists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool has_value(const char* path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS) return false;
  LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int levels_present() {
  int n = 0;
  while (n < kDepth && key_exists(deep_path(n + 1))) ++n;
  return n;
}

std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

// Runs first() and then, with death armed at step k, second() in a child.
// Returns true when the child died before second() finished.
bool run_child(const std::string& store, int k, void (*first)(), void (*second)()) {
  comrt_RegistrySetStore(store.c_str());  // the child must not inherit an open store
  pid_t pid = fork();
  if (pid == 0) {
    first();
    g_steps_left = k;
    second();
    g_steps_left = -1;
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  bool died = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 42);
  EXPECT_TRUE(died || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  return died;
}

void write_marker() {
  DWORD one = 1;
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Marker", &key) != ERROR_SUCCESS) _exit(3);
  if (RegSetValueExA(key, "first", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4) !=
      ERROR_SUCCESS)
    _exit(3);
  RegCloseKey(key);
}

void create_deep() {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, deep_path(kDepth).c_str(), &key) != ERROR_SUCCESS) _exit(4);
  RegCloseKey(key);
}

void delete_deep() {
  if (RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Deep") != ERROR_SUCCESS) _exit(5);
}

void nothing() {}

TEST(RegistryCrash, DeathMidChangeLeavesEarlierChangesAndNoHalfChange) {
  TempDir dir;
  std::string store = dir.file("crash.db");
  int deaths = 0;
  for (int k = 0;; ++k) {
    ASSERT_LT(k, 1000) << "the creation never finished";
    std::string path = dir.file("create" + std::to_string(k) + ".db");
    bool died = run_child(path, k, write_marker, create_deep);
    comrt_RegistrySetStore(path.c_str());
    EXPECT_TRUE(has_value("SOFTWARE\\Marker", "first")) << "step " << k;
    int levels = levels_present();
    EXPECT_TRUE(levels == 0 || levels == kDepth) << "step " << k << ": " << levels << " levels";
    EXPECT_EQ(levels == kDepth, !died) << "step " << k;
    EXPECT_EQ(integrity(path), "ok");
    if (!died) break;
    ++deaths;
  }
  EXPECT_GE(deaths, kDepth);  // at least one death per level made

  // The same for taking a tree with values apart.
  deaths = 0;
  for (int k = 0;; ++k) {
    ASSERT_LT(k, 1000) << "the deletion never finished";
    comrt_RegistrySetStore(store.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Deep");
    create_deep();
    HKEY leaf = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, deep_path(kDepth).c_str(), &leaf), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(leaf, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_SUCCESS);
    RegCloseKey(leaf);
    bool died = run_child(store, k, nothing, delete_deep);
    comrt_RegistrySetStore(store.c_str());
    bool leaf_value = has_value(deep_path(kDepth).c_str(), "v");
    int levels = levels_present();
    if (died) {
      EXPECT_EQ(levels, kDepth) << "step " << k;
      EXPECT_TRUE(leaf_value) << "step " << k;
    } else {
      EXPECT_FALSE(key_exists("SOFTWARE\\Deep"));
    }
    EXPECT_EQ(integrity(store), "ok");
    if (!died) break;
    ++deaths;
  }
  EXPECT_GE(deaths, 2);  // the values and the keys go in separate steps
  comrt_RegistrySetStore(nullptr);
}

}  // namespace
