// Private to the registry: the store file, its connection and statements.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "comrt/types.h"

namespace comrt::reg {

// Thrown inside the registry and turned into the Win32 result at the API.
struct RegError {
  LONG code;
};

// path made absolute against the current directory, so a later change of
// directory does not move the store.
std::string absolute_path(std::string path);

// The store path that applies when none was set: the environment variable,
// else "registry.db" in the user's settings folder (comrt::UserFolder),
// which make makes and checks. Empty, with the reason in *why, when there is
// no such folder of the user's own.
std::string default_store_path(bool make = false, std::string* why = nullptr);

// Creates (0700) the folder and the store file (0600) as needed and checks
// that neither the folder nor the file can be changed by anyone but us.
// Throws RegError(ERROR_ACCESS_DENIED) with *why set when the store is
// refused, RegError(ERROR_CANTOPEN) when it cannot be made.
void prepare_store_file(const std::string& path, std::string* why);

// The text of the thread's last registry failure that lies with the store
// itself (such as a store another process holds locked), naming the store;
// empty when there is none. Cleared at the start of every registry call.
std::string& last_store_error();

class Store;

// One prepared statement of the store's cache; reset when it goes out of
// scope so the next user finds it clean.
class Stmt {
 public:
  Stmt(Store& store, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, std::string_view text);
  Stmt& bind_blob(int index, std::string_view bytes);
  // True while a row is there; throws on failure.
  bool step();
  void run() {
    while (step()) {
    }
  }
  int64_t int64(int column) const;
  std::string_view text(int column) const;
  std::string_view blob(int column) const;

 private:
  Store& store_;
  sqlite3_stmt* stmt_;
};

class Store {
 public:
  // Opens the file at path (already prepared) and brings its schema up.
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sqlite3* db() const { return db_; }
  sqlite3_stmt* statement(const char* sql);
  // The Win32 code for the connection's last SQLite failure. A store held
  // locked by another process also leaves its text in last_store_error.
  LONG error_code(int rc, bool writing) const;
  void exec(const char* sql);

  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

 private:
  void set_up();

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// One transaction; rolled back unless committed. A writing transaction
// takes the store's write lock at once, so two writers queue instead of
// failing half-way. Inside a transaction that is already open on the
// connection (a caller's group of calls) it is a savepoint of that one, so a
// failed call still leaves nothing half done and the group commits as one.
class Transaction {
 public:
  Transaction(Store& store, bool writing);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Store& store_;
  bool writing_;
  bool nested_;
  bool open_ = true;
};

// Ids of the roots in the keys table.
inline constexpr int64_t kLocalMachineId = 1;
inline constexpr int64_t kCurrentUserId = 2;

}  // namespace comrt::reg
