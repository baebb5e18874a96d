#include "registry/store.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "comrt/private_files.hpp"
#include "core/application.hpp"

namespace comrt::reg {
namespace {

// How long a call waits for a store that another process holds locked.
// Writes take milliseconds, so this is ample for writers that queue behind
// each other; a store held longer is held by a stuck or slow process, and
// the call then fails with its text rather than blocking the caller (and
// every other thread of the process behind the registry's lock).
constexpr int kBusyTimeoutMs = 2000;

std::string getenv_string(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string absolute_path(std::string path) {
  if (path.empty() || path.front() == '/') return path;
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return path;
    buf.resize(buf.size() * 2);
  }
  std::string cwd(buf.data());
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

namespace {

[[noreturn]] void refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  throw RegError{ERROR_ACCESS_DENIED};
}

[[noreturn]] void cannot_open(int err) {
  throw RegError{
      static_cast<LONG>(err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN)};
}

// Creates the missing folders of dir, each readable by its owner only.
void make_folders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return;
  if (errno != ENOENT) cannot_open(errno);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) make_folders(dir.substr(0, slash));
  if (!comrt::MakeMissingFolder(dir)) cannot_open(errno);
}

bool foreign_owner(const struct stat& st) { return st.st_uid != ::geteuid(); }

// A file of the store (or one SQLite keeps beside it) that exists must be a
// plain file of ours that nobody else may write; one others may read is
// tightened, since the store may hold paths the user wants private.
void check_existing(const std::string& path, int fd, const struct stat& st, std::string* why) {
  if (!S_ISREG(st.st_mode)) refuse(why, path + " is not a plain file");
  if (foreign_owner(st)) refuse(why, path + " belongs to another user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) refuse(why, path + " may be written by other users");
  if (st.st_mode & (S_IRGRP | S_IROTH | S_IXGRP | S_IXOTH)) {
    if (::fchmod(fd, st.st_mode & 0700) != 0) cannot_open(errno);
  }
}

// Checks an existing file without following a link; false when it is absent.
bool check_file(const std::string& path, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) refuse(why, path + " is a symbolic link");
    cannot_open(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    cannot_open(err);
  }
  try {
    check_existing(path, fd, st, why);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string default_store_path(bool make, std::string* why) {
  std::string env = getenv_string(comrt::application::kRegistryVariable);
  if (!env.empty()) return absolute_path(env);
  std::string error;
  const std::string folder =
      make ? comrt::UserFolder(comrt::UserFolderKind::kConfig, comrt::application::kName, &error)
           : comrt::UserFolderPath(comrt::UserFolderKind::kConfig, comrt::application::kName,
                                   nullptr, &error);
  if (folder.empty()) {
    if (why) *why = error;
    return {};
  }
  return folder + "registry.db";
}

void prepare_store_file(const std::string& path, std::string* why) {
  size_t slash = path.find_last_of('/');
  if (path.empty() || slash == std::string::npos || slash + 1 == path.size())
    throw RegError{ERROR_CANTOPEN};
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  make_folders(dir);

  // Whoever may write the folder may swap the store or plant the journal
  // SQLite would replay into it, even in a folder with the sticky bit.
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) != 0) cannot_open(errno);
  if (!S_ISDIR(dst.st_mode)) refuse(why, dir + " is not a folder");
  if (dst.st_uid != ::geteuid() && dst.st_uid != 0) refuse(why, dir + " belongs to another user");
  if (dst.st_mode & (S_IWGRP | S_IWOTH)) refuse(why, dir + " may be written by other users");

  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    int rc = ::fchmod(fd, 0600);
    int err = errno;
    ::close(fd);
    if (rc != 0) cannot_open(err);
  } else {
    if (errno != EEXIST) cannot_open(errno);
    // Gone again since the create failed: someone else is at work in the folder.
    if (!check_file(path, why)) cannot_open(ENOENT);
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) check_file(path + suffix, why);
}

// ---- Stmt ------------------------------------------------------------------

Stmt::Stmt(Store& store, const char* sql) : store_(store), stmt_(store.statement(sql)) {}

Stmt::~Stmt() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Stmt& Stmt::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throw RegError{store_.error_code(rc, false)};
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  int rc =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) throw RegError{store_.error_code(rc, false)};
  return *this;
}

Stmt& Stmt::bind_blob(int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL.
  static const char empty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw RegError{store_.error_code(rc, false)};
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw RegError{store_.error_code(rc, !sqlite3_stmt_readonly(stmt_))};
}

int64_t Stmt::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Stmt::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
           : std::string_view();
}

std::string_view Stmt::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
           : std::string_view();
}

// ---- Store -----------------------------------------------------------------

std::string& last_store_error() {
  thread_local std::string text;
  return text;
}

Store::Store(const std::string& path) : path_(path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw RegError{static_cast<LONG>(rc == SQLITE_CANTOPEN ? ERROR_CANTOPEN : ERROR_BADDB)};
  }
  try {
    set_up();
  } catch (...) {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Store::set_up() {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);

  // Switching a fresh file to WAL needs a moment alone with it, which the
  // busy handler does not wait for; other processes may be opening it too.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
      throw RegError{error_code(rc, true)};
    if (std::chrono::steady_clock::now() > deadline) {
      last_store_error() = "registry store " + path_ + " is locked by another process";
      throw RegError{ERROR_CANTOPEN};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Registration must survive a power cut as well as a crash.
  exec("PRAGMA synchronous=FULL");

  // A store already set up is only read here, so that processes opening it
  // do not queue behind a writer (or each other) for the write lock.
  const auto schema_version = [this] {
    Stmt st(*this, "PRAGMA user_version");
    return st.step() ? st.int64(0) : int64_t{0};
  };
  if (schema_version() == 1) return;
  Transaction tx(*this, true);
  int64_t version = schema_version();
  if (version > 1) throw RegError{ERROR_BADDB};
  if (version == 0) {
    exec(
        "CREATE TABLE IF NOT EXISTS keys("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " parent INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " folded TEXT NOT NULL,"
        " UNIQUE(parent, folded))");
    exec(
        "CREATE TABLE IF NOT EXISTS key_values("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " key_id INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " folded TEXT NOT NULL,"
        " type INTEGER NOT NULL,"
        " data BLOB NOT NULL,"
        " UNIQUE(key_id, folded))");
    exec(
        "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
        " (1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),"
        " (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user')");
    exec("INSERT OR IGNORE INTO keys(parent, name, folded) VALUES (1, 'SOFTWARE', 'software')");
    exec(
        "INSERT OR IGNORE INTO keys(parent, name, folded)"
        " SELECT id, 'Classes', 'classes' FROM keys WHERE parent = 1 AND folded = 'software'");
    exec("PRAGMA user_version = 1");
  }
  tx.commit();
}

sqlite3_stmt* Store::statement(const char* sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw RegError{error_code(rc, false)};
  }
  cache_.emplace(sql, stmt);
  return stmt;
}

LONG Store::error_code(int rc, bool writing) const {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      last_store_error() = "registry store " + path_ + " is locked by another process";
      return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      last_store_error() = "registry store " + path_ + " is unreadable (not a registry store)";
      return ERROR_BADDB;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    default:
      return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
  }
}

void Store::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw RegError{error_code(rc, true)};
}

// ---- Transaction -----------------------------------------------------------

Transaction::Transaction(Store& store, bool writing)
    : store_(store), writing_(writing), nested_(!sqlite3_get_autocommit(store.db())) {
  store_.exec(nested_ ? "SAVEPOINT call" : writing ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!open_ || sqlite3_get_autocommit(store_.db())) return;
  if (nested_) {
    sqlite3_exec(store_.db(), "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(store_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  int rc =
      sqlite3_exec(store_.db(), nested_ ? "RELEASE call" : "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw RegError{store_.error_code(rc, writing_)};
  open_ = false;
}

}  // namespace comrt::reg
