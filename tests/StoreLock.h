// A registry store held locked as another process would hold it: a
// connection of its own in exclusive locking mode with a write under way, so
// that neither readers nor writers of other connections get in until it is
// released.
#ifndef CORVANTA_TESTS_STORELOCK_H
#define CORVANTA_TESTS_STORELOCK_H

#include <sqlite3.h>

#include <string>

class StoreLock {
 public:
  explicit StoreLock(const std::string& store) {
    if (sqlite3_open(store.c_str(), &db_) != SQLITE_OK) return;
    held_ = sqlite3_exec(db_,
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                         " UPDATE keys SET name = name WHERE id = 1",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~StoreLock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

#endif
