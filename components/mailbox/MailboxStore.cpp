/*
 * Keeps accounts, parties, settings, document types and documents in one SQLite database under a
 * root folder, and writes outgoing documents as files into a delivery folder. A document to be
 * sent goes from pending to transferring to sent, or from pending to expired, and the transfer log
 * records these steps. The transfer methods fit together in this order: LockTransfer, Recover,
 * ClaimList, then for one document at a time BeginDocument, Deliver and MarkSent, or ResetPending
 * when nothing was delivered. The methods share one connection and Transaction does not nest, so a
 * method that opens one must not be called inside another. Failures leave as StoreError with a
 * mailbox code.
 */
#include "MailboxStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "MailboxErrors.h"
#include "comrt/private_files.hpp"

namespace mailbox {
namespace {

// Deliver writes this many bytes between two calls of its progress callback, so it also sets how
// soon a cancel takes effect.
constexpr size_t kChunk = 64 * 1024;
// Failed logins allowed before the backoff starts, and its longest wait.
constexpr int64_t kFreeFailures = 5;
constexpr double kFirstBackoffSeconds = 30;
constexpr double kMaxBackoffSeconds = 15 * 60;
// A DATE counts in days, so waits in seconds are converted with this factor.
constexpr double kSecondsPerDay = 86400.0;

// Each statement has IF NOT EXISTS, so running it on an existing root changes nothing; for the
// same reason a column added here does not reach databases made earlier. Times are DATE values in
// days, and an expiry of 0 means none, as ClaimList reads it. The transfer_log has no foreign key
// to document, so its entries can outlive the document they name.
const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS setting(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS account(
  id INTEGER PRIMARY KEY, user TEXT NOT NULL UNIQUE, hash TEXT NOT NULL,
  owner_party TEXT NOT NULL DEFAULT '', failed INTEGER NOT NULL DEFAULT 0,
  last_failed REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS party(
  ean TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS doctype(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS document(
  id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE,
  doctype INTEGER NOT NULL REFERENCES doctype(id), owner TEXT NOT NULL,
  name TEXT NOT NULL, sender TEXT NOT NULL, recipient TEXT NOT NULL, type_name TEXT NOT NULL,
  mailbox_user TEXT NOT NULL, mailbox_address TEXT NOT NULL,
  state INTEGER NOT NULL, created REAL NOT NULL, expiry REAL NOT NULL, submitted REAL NOT NULL,
  sent REAL NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL, sender_kind INTEGER NOT NULL, recipient_kind INTEGER NOT NULL,
  packing INTEGER NOT NULL, test_flag INTEGER NOT NULL, tiers INTEGER NOT NULL,
  distribution INTEGER NOT NULL, language INTEGER NOT NULL, content BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS document_by_folder ON document(doctype, state, created, id);
CREATE INDEX IF NOT EXISTS document_by_state ON document(state);
CREATE TABLE IF NOT EXISTS attribute(
  document INTEGER NOT NULL REFERENCES document(id) ON DELETE CASCADE,
  name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(document, name));
CREATE TABLE IF NOT EXISTS transfer_log(
  id INTEGER PRIMARY KEY, document INTEGER NOT NULL, at REAL NOT NULL, event TEXT NOT NULL);
)";

[[noreturn]] void Fail(HRESULT code, const std::string& what) { throw StoreError(code, what); }

// SQLite keeps only the result of the latest call on a connection, so this must be asked before
// anything else uses db.
HRESULT CodeOf(sqlite3* db) { return CodeOfSqliteResult(sqlite3_errcode(db)); }

// One prepared statement; columns and parameters count from 0.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    // On an error SQLite leaves s_ null, so nothing leaks although the destructor does not run
    // after a throwing constructor.
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
      Fail(CodeOf(db), std::string("prepare: ") + sqlite3_errmsg(db));
  }
  // A Stmt declared after a Transaction is destroyed before it, so its statement is finalized
  // before any ROLLBACK runs.
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes SQLite copy the text, so
  // a temporary may be passed.
  Stmt& Bind(int i, std::string_view text) {
    Check(
        sqlite3_bind_text(s_, i + 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // Without this overload a string literal would convert equally well to string_view and to
  // std::string, and the call would be ambiguous.
  Stmt& Bind(int i, const char* text) { return Bind(i, std::string_view(text)); }
  Stmt& Bind(int i, const std::string& text) { return Bind(i, std::string_view(text)); }
  Stmt& Bind(int i, int64_t value) {
    Check(sqlite3_bind_int64(s_, i + 1, value));
    return *this;
  }
  // Without this overload a LONG could go to int64_t or to double, and the compiler would refuse
  // to choose.
  Stmt& Bind(int i, LONG value) { return Bind(i, static_cast<int64_t>(value)); }
  Stmt& Bind(int i, double value) {
    Check(sqlite3_bind_double(s_, i + 1, value));
    return *this;
  }
  // An empty std::string still has a non-null data pointer, so empty content is stored as a blob
  // of length 0 and not as NULL, which the NOT NULL column would refuse.
  Stmt& BindBlob(int i, const std::string& bytes) {
    Check(sqlite3_bind_blob64(s_, i + 1, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(CodeOf(db_), std::string("step: ") + sqlite3_errmsg(db_));
  }
  // Steps to the end, which a writing statement needs before its transaction can be committed.
  void Run() {
    while (Step()) {
    }
  }
  // Reads through the blob call with an explicit length, so bytes of 0 inside a value survive and
  // the same method serves text and document content. SQLite gives a null pointer for NULL and for
  // an empty blob; both become an empty string.
  std::string Text(int i) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }
  int64_t Int(int i) const { return sqlite3_column_int64(s_, i); }
  LONG Long(int i) const { return static_cast<LONG>(sqlite3_column_int64(s_, i)); }
  double Real(int i) const { return sqlite3_column_double(s_, i); }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(kErrStorage, std::string("bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

void ExecOn(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before it is freed; Fail throws and would
    // leave no later chance to free it.
    std::string what = message ? message : "exec";
    sqlite3_free(message);
    Fail(CodeOf(db), what);
  }
}

// A password in UTF-8 that is wiped when it goes.
class Secret {
 public:
  explicit Secret(std::string_view text) : text_(text) {}
  // sodium_memzero is not optimized away, as a plain memset on a dying buffer may be. Copying is
  // deleted below so that no second copy escapes this wipe.
  ~Secret() { sodium_memzero(text_.data(), text_.size()); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

void EnsureSodium() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and each Open may call this.
  if (sodium_init() < 0) Fail(kErrStorage, "libsodium cannot start");
}

// A hash to verify against when the user is unknown, so that an unknown
// user costs as much time as a wrong password.
const std::string& DummyHash() {
  // Made once, on first use, with the same limits as AddUser's hashes; other limits would make the
  // two checks differ in cost. If memory runs short the string stays empty, and CheckLogin tests
  // for that.
  static const std::string hash = [] {
    char out[crypto_pwhash_STRBYTES] = {};
    const char probe[] = "no account has this password";
    if (crypto_pwhash_str(out, probe, sizeof probe - 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
      return std::string();
    return std::string(out);
  }();
  return hash;
}

// Makes a missing folder 0700, whatever the umask (comrt::MakeMissingFolder).
void MakeFolder(const std::string& path) {
  if (!comrt::MakeMissingFolder(path))
    Fail(kErrStorage, "cannot create folder " + path + ": " + std::strerror(errno));
}

// Accounts and documents are private: refuse a link, what another user
// owns or what group or others may write, as the open entry itself says.
void RequireOwnPrivate(const struct stat& st, const char* what) {
  // The mask 022 picks the write bits of group and others: mode 0755 passes, while 0775 leaves 020
  // and is refused.
  if (st.st_uid != geteuid() || (st.st_mode & 022) != 0)
    Fail(kErrNotPrivate, std::string("the ") + what + " is not private to its owner");
}

void RequirePrivate(const std::string& path, const char* what) {
  // Checking the opened descriptor instead of the name means that the entry examined cannot be
  // swapped between two calls. O_NOFOLLOW turns a link into ELOOP, and O_NONBLOCK keeps the open
  // from hanging on a pipe.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) Fail(kErrNotPrivate, std::string("the ") + what + " is a link");
  if (fd < 0)
    Fail(kErrStorage, std::string("cannot read the ") + what + ": " + std::strerror(errno));
  struct stat st;
  const bool read = fstat(fd, &st) == 0;
  // Saved here because close may overwrite errno before the message is built.
  const int error = errno;
  close(fd);
  if (!read)
    Fail(kErrStorage, std::string("cannot read the ") + what + ": " + std::strerror(error));
  RequireOwnPrivate(st, what);
}

// POSIX record locks belong to a process and a file, not to a descriptor:
// closing any descriptor of the database drops every lock that the
// process's SQLite connections hold on it, and another process may then
// take the file as its own and checkpoint it under them. So the database
// is checked by its name, without a descriptor, and created only when it
// is not there.
void RequirePrivateDatabase(const std::string& path, bool create) {
  static constexpr char kWhat[] = "mailbox database";
  if (create) {
    // O_EXCL lets the open succeed only for a file that did not exist, so the descriptor closed
    // below cannot belong to a database in use. An existing file gives EEXIST and goes on to the
    // checks.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
    } else if (errno != EEXIST) {
      Fail(kErrStorage, "cannot create " + path + ": " + std::strerror(errno));
    }
  }
  struct stat st;
  // lstat describes a link itself; stat would follow it and the link test below could never be
  // true.
  if (lstat(path.c_str(), &st) != 0)
    Fail(kErrStorage, std::string("cannot read the ") + kWhat + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) Fail(kErrNotPrivate, std::string("the ") + kWhat + " is a link");
  RequireOwnPrivate(st, kWhat);
}

// The root and every folder above it: the root this user's alone, the
// folders above it ones that nobody but this user and root can change
// (comrt::EnsureFolderPath); missing ones are made 0700.
void RequireSafeRoot(const std::string& root) {
  std::string error;
  comrt::FolderRefusal refusal = comrt::FolderRefusal::kNone;
  if (!comrt::EnsureFolderPath(root, root, error, refusal))
    Fail(refusal == comrt::FolderRefusal::kOther ? kErrStorage : kErrNotPrivate,
         "the mailbox root is refused: " + error);
}

std::string NewUuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // These two lines set the version 4 and variant bits of a random UUID. For example 0xAB in byte
  // 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

// A rename is durable only once the folder holding the name is synced. Failure is returned, not
// thrown, because Deliver must still report the document as delivered.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const int rc = fsync(fd);
  close(fd);
  return rc == 0;
}

// Tests only whether stat succeeds, so a folder counts as well; Open uses it for the database and
// for the delivery folder.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The name depends on the uuid alone, which lets Recover work out after a crash which file a
// document would have become.
std::string FinalPath(const Store& store, const std::string& uuid) {
  return store.OutboxFolder() + "/" + uuid + ".xml";
}

}  // namespace

// A damaged database file, a busy one and a failing file system have codes
// of their own, so that the user learns what happened and what to do; memory
// run out is said as such.
HRESULT CodeOfSqliteResult(int result) {
  // The low byte is the primary code, so extended results are covered too: SQLITE_IOERR_WRITE is
  // 778, and 778 & 0xFF is 10, SQLITE_IOERR.
  switch (result & 0xFF) {
    case SQLITE_NOMEM:
      return E_OUTOFMEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kErrCorrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrBusy;
    case SQLITE_IOERR:
      return kErrIo;
    default:
      return kErrStorage;
  }
}

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so waiting for another program happens here and
  // what is read inside cannot be changed by another writer before the commit. A BEGIN inside an
  // open transaction fails.
  explicit Transaction(Store& store) : db_(store.db_) { ExecOn(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    ExecOn(db_, "COMMIT");
    // Set only after COMMIT succeeded; if COMMIT throws, the destructor still rolls back.
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

DATE Now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(since).count();
  // A DATE counts days from 30 December 1899, and 25569 is 1 January 1970 on that scale. Noon UTC
  // on that day, 43200 seconds, gives 25569.5.
  return 25569.0 + seconds / kSecondsPerDay;
}

std::unique_ptr<Store> Store::Open(const std::string& root, bool create,
                                   std::chrono::milliseconds busyWait) {
  EnsureSodium();
  if (root.empty() || root.front() != '/') Fail(kErrNoRoot, "the mailbox root is not absolute");
  // Owned from here on, so any Fail below runs the destructor, which closes the database handle.
  // SQLite usually hands one back even when opening fails.
  std::unique_ptr<Store> store(new Store(root));
  const std::string file = root + "/mailbox.db";
  // With create, the root must exist before the delivery folder can be made. Without it, a missing
  // database is reported as kErrNoRoot before any folder is created.
  if (create) {
    RequireSafeRoot(root);
    MakeFolder(store->OutboxFolder());
  } else if (!FileExists(file)) {
    Fail(kErrNoRoot, "no mailbox database in " + root);
  }
  RequirePrivate(root, "mailbox root");
  if (!create) RequireSafeRoot(root);
  // Must come before the open below, which does not pass SQLITE_OPEN_CREATE: a new database is
  // made here with mode 0600, not by SQLite with a mode of its own.
  RequirePrivateDatabase(file, create);
  if (!FileExists(store->OutboxFolder())) MakeFolder(store->OutboxFolder());
  RequirePrivate(store->OutboxFolder(), "delivery folder");
  // A link put there after the check above is refused by SQLite too.
  if (sqlite3_open_v2(file.c_str(), &store->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK)
    Fail(kErrStorage, "cannot open " + file);
  // Set before the first statement, since the switch to WAL may already meet a lock held by
  // another program and would otherwise fail at once.
  sqlite3_busy_timeout(store->db_, static_cast<int>(busyWait.count()));
  store->Exec("PRAGMA journal_mode=WAL");
  // In WAL mode FULL syncs the log at each commit, so a stored document or a changed state
  // survives a power cut; NORMAL could lose the latest commits. Recover depends on those states.
  store->Exec("PRAGMA synchronous=FULL");
  // Off by default in SQLite and kept per connection, so it is set at every open. Without it the
  // doctype reference and the cascade on attributes have no effect.
  store->Exec("PRAGMA foreign_keys=ON");
  if (create) store->Exec(kSchema);
  // A transfer looks for documents left in transfer by state alone; a root
  // made before that index gets it here.
  store->Exec("CREATE INDEX IF NOT EXISTS document_by_state ON document(state)");
  return store;
}

Store::~Store() {
  UnlockTransfer();
  // sqlite3_close refuses while statements are open; each Stmt is local to a function, so none is
  // left here.
  sqlite3_close(db_);
}

void Store::Exec(const char* sql) { ExecOn(db_, sql); }

// ---- Accounts -------------------------------------------------------------------

void Store::AddUser(const std::string& user, std::string_view password, const std::string& owner) {
  if (user.empty() || user.find('#') != std::string::npos)
    Fail(kErrBadUserName, "a user name must not be empty or hold '#'");
  Secret secret(password);
  // The result is a terminated string that holds its own salt and limits, so the account needs no
  // further columns to verify a password.
  char hash[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str(hash, secret.get().data(), secret.get().size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    Fail(E_OUTOFMEMORY, "cannot hash the password");
  // Opened only after the slow hashing, so that other programs are not kept from writing
  // meanwhile.
  Transaction tx(*this);
  Stmt find(db_, "SELECT 1 FROM account WHERE user = ?");
  // Inside the transaction nobody can add the same name between this check and the insert. The
  // UNIQUE constraint alone would surface as the general kErrStorage.
  if (find.Bind(0, user).Step()) Fail(kErrUserExists, "the user exists already");
  Stmt add(db_, "INSERT INTO account(user, hash, owner_party) VALUES(?, ?, ?)");
  add.Bind(0, user).Bind(1, std::string_view(hash)).Bind(2, owner).Run();
  tx.Commit();
}

LoginResult Store::CheckLogin(const std::string& user, std::string_view password,
                              std::string* owner) {
  Secret secret(password);
  std::string hash;
  int64_t failed = 0;
  double lastFailed = 0;
  bool known = false;
  {
    // The enclosing block finalizes this statement before the slow password check, so no read
    // stays open on the database during it.
    Stmt find(db_, "SELECT hash, owner_party, failed, last_failed FROM account WHERE user = ?");
    if (find.Bind(0, user).Step()) {
      known = true;
      hash = find.Text(0);
      if (owner) *owner = find.Text(1);
      failed = find.Int(2);
      lastFailed = find.Real(3);
    }
  }
  if (!known) {
    const std::string& dummy = DummyHash();
    if (!dummy.empty()) {
      const int ignored =
          crypto_pwhash_str_verify(dummy.c_str(), secret.get().data(), secret.get().size());
      (void)ignored;
    }
    // The same answer as for a wrong password, so the result does not tell whether the user
    // exists. No failure is counted, as there is no row to count it in.
    return LoginResult::Refused;
  }
  const DATE now = Now();
  if (failed >= kFreeFailures) {
    // The wait doubles with each further failure: 5 failures give 30 seconds, 6 give 60, 9 give
    // 480, and 10 would give 960 but are held to 900. Limiting the doublings to 10 keeps the power
    // small for any count.
    const int doublings = static_cast<int>(std::min<int64_t>(failed - kFreeFailures, 10));
    const double wait = std::min(kMaxBackoffSeconds, std::ldexp(kFirstBackoffSeconds, doublings));
    // A locked attempt ends before the password is checked and is not counted, so trying again
    // during the wait does not lengthen it.
    if ((now - lastFailed) * kSecondsPerDay < wait) return LoginResult::Locked;
  }
  const bool ok =
      crypto_pwhash_str_verify(hash.c_str(), secret.get().data(), secret.get().size()) == 0;
  Transaction tx(*this);
  if (ok) {
    Stmt reset(db_, "UPDATE account SET failed = 0, last_failed = 0 WHERE user = ?");
    reset.Bind(0, user).Run();
  } else {
    // The database adds the 1 itself instead of using the count read above, so wrong logins
    // arriving from two programs at once are both counted.
    Stmt count(db_, "UPDATE account SET failed = failed + 1, last_failed = ? WHERE user = ?");
    count.Bind(0, now).Bind(1, user).Run();
  }
  tx.Commit();
  // The owner was filled in before the password was checked and must not reach a caller whose
  // login was refused.
  if (!ok && owner) owner->clear();
  return ok ? LoginResult::Ok : LoginResult::Refused;
}

// ---- Directory and settings -------------------------------------------------------

void Store::AddParty(const std::string& ean, const std::string& name, bool active) {
  if (ean.empty()) Fail(E_INVALIDARG, "a party needs an EAN");
  // An existing EAN is updated in place, so calling this again is how a party is renamed or
  // switched between active and inactive.
  Stmt add(db_,
           "INSERT INTO party(ean, name, active) VALUES(?, ?, ?) "
           "ON CONFLICT(ean) DO UPDATE SET name = excluded.name, active = excluded.active");
  add.Bind(0, ean).Bind(1, name).Bind(2, static_cast<int64_t>(active ? 1 : 0)).Run();
}

std::vector<Party> Store::Parties() {
  Transaction tx(*this);
  std::vector<Party> parties;
  Stmt all(db_, "SELECT ean, name, active FROM party ORDER BY ean");
  while (all.Step()) parties.push_back({all.Text(0), all.Text(1), all.Int(2) != 0});
  tx.Commit();
  return parties;
}

void Store::SetSetting(const std::string& key, const std::string& value) {
  Stmt set(db_,
           "INSERT INTO setting(key, value) VALUES(?, ?) "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  set.Bind(0, key).Bind(1, value).Run();
}

// nullopt means the key was never set, which differs from a key set to an empty value.
std::optional<std::string> Store::Setting(const std::string& key) {
  Stmt get(db_, "SELECT value FROM setting WHERE key = ?");
  if (!get.Bind(0, key).Step()) return std::nullopt;
  return get.Text(0);
}

// ---- Document types -----------------------------------------------------------------

std::optional<int64_t> Store::FindDocType(const std::string& name) {
  Stmt find(db_, "SELECT id FROM doctype WHERE name = ?");
  if (!find.Bind(0, name).Step()) return std::nullopt;
  return find.Int(0);
}

int64_t Store::AddDocType(const std::string& name) {
  if (name.empty()) Fail(E_INVALIDARG, "a document type needs a name");
  // The lookup and the insert share one transaction, so two programs adding the same name get the
  // same id. FindDocType opens none of its own and can be called inside.
  Transaction tx(*this);
  std::optional<int64_t> id = FindDocType(name);
  if (!id) {
    Stmt add(db_, "INSERT INTO doctype(name) VALUES(?)");
    add.Bind(0, name).Run();
    id = sqlite3_last_insert_rowid(db_);
  }
  tx.Commit();
  return *id;
}

bool Store::DocTypeExists(int64_t id) {
  Stmt find(db_, "SELECT 1 FROM doctype WHERE id = ?");
  return find.Bind(0, id).Step();
}

// ---- Documents --------------------------------------------------------------------

namespace {
// Every column but the content, whose length comes instead; the content is
// read only for the one document a transfer sends.
constexpr char kDocumentColumns[] =
    "id, uuid, doctype, owner, name, sender, recipient, type_name, mailbox_user, "
    "mailbox_address, state, created, expiry, submitted, sent, priority, sender_kind, "
    "recipient_kind, packing, test_flag, tiers, distribution, language, length(content)";

// The indexes follow the order of kDocumentColumns, 0 to 23, and both must change together.
// BeginDocument appends the content as column 24, so a new column shifts that number too.
DocumentData ReadDocument(const Stmt& s) {
  DocumentData d;
  d.id = s.Int(0);
  d.uuid = s.Text(1);
  d.doctype = s.Int(2);
  d.owner = s.Text(3);
  d.name = s.Text(4);
  d.sender = s.Text(5);
  d.recipient = s.Text(6);
  d.typeName = s.Text(7);
  d.mailboxUser = s.Text(8);
  d.mailboxAddress = s.Text(9);
  d.state = s.Long(10);
  d.created = s.Real(11);
  d.expiry = s.Real(12);
  d.submitted = s.Real(13);
  d.sent = s.Real(14);
  d.priority = s.Long(15);
  d.senderKind = s.Long(16);
  d.recipientKind = s.Long(17);
  d.packing = s.Long(18);
  d.testFlag = s.Long(19);
  d.tiers = s.Long(20);
  d.distribution = s.Long(21);
  d.language = s.Long(22);
  d.contentSize = static_cast<size_t>(s.Int(23));
  return d;
}

// Needs d.id to be filled already, so it runs after ReadDocument.
void ReadAttributes(sqlite3* db, DocumentData& d) {
  Stmt one(db, "SELECT name, value FROM attribute WHERE document = ?");
  one.Bind(0, d.id);
  while (one.Step()) d.attributes[one.Text(0)] = one.Text(1);
}
}  // namespace

void Store::Insert(DocumentData& doc) {
  if (doc.content.size() > kMaxContentBytes) Fail(kErrContentTooLarge, "content too large");
  // The foreign key would refuse an unknown type as well, but only as kErrStorage; this check
  // gives the precise code.
  if (!DocTypeExists(doc.doctype)) Fail(kErrUnknownDocType, "unknown document type");
  std::string uuid = NewUuid();
  Transaction tx(*this);
  // The id is assigned by SQLite and sent keeps its default of 0. The 22 parameters are bound by
  // position as 0 to 21, so the column list and the calls below must stay in step.
  Stmt add(db_,
           "INSERT INTO document(uuid, doctype, owner, name, sender, recipient, type_name, "
           "mailbox_user, mailbox_address, state, created, expiry, submitted, priority, "
           "sender_kind, recipient_kind, packing, test_flag, tiers, distribution, language, "
           "content) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  add.Bind(0, uuid).Bind(1, doc.doctype).Bind(2, doc.owner).Bind(3, doc.name);
  add.Bind(4, doc.sender).Bind(5, doc.recipient).Bind(6, doc.typeName).Bind(7, doc.mailboxUser);
  add.Bind(8, doc.mailboxAddress).Bind(9, doc.state).Bind(10, doc.created).Bind(11, doc.expiry);
  add.Bind(12, doc.submitted).Bind(13, doc.priority).Bind(14, doc.senderKind);
  add.Bind(15, doc.recipientKind).Bind(16, doc.packing).Bind(17, doc.testFlag);
  add.Bind(18, doc.tiers).Bind(19, doc.distribution).Bind(20, doc.language);
  add.BindBlob(21, doc.content).Run();
  const int64_t id = sqlite3_last_insert_rowid(db_);
  for (const auto& [name, value] : doc.attributes) {
    Stmt one(db_, "INSERT OR REPLACE INTO attribute(document, name, value) VALUES(?, ?, ?)");
    one.Bind(0, id).Bind(1, name).Bind(2, value).Run();
  }
  // A store is no success before the document can be read back the ways
  // the mailbox finds it again: by its uuid, in its folder's listing, with
  // its content and attributes as written.
  Stmt back(db_,
            "SELECT id, content, (SELECT COUNT(*) FROM attribute WHERE document = document.id) "
            "FROM document WHERE uuid = ?");
  if (!back.Bind(0, uuid).Step() || back.Int(0) != id || back.Text(1) != doc.content ||
      back.Int(2) != static_cast<int64_t>(doc.attributes.size()))
    Fail(kErrCorrupt, "the stored document cannot be read back");
  Stmt listed(db_,
              "SELECT 1 FROM document WHERE doctype = ? AND state = ? AND created = ? AND id = ?");
  // Comparing created for equality works because SQLite stores the same 64-bit double that is
  // bound here.
  if (!listed.Bind(0, doc.doctype).Bind(1, doc.state).Bind(2, doc.created).Bind(3, id).Step())
    Fail(kErrCorrupt, "the stored document is not in its folder");
  // Everything above can still throw, and then the document and its attributes are rolled back
  // together.
  tx.Commit();
  // Nothing after the commit may fail: the document is stored.
  doc.id = id;
  doc.uuid = std::move(uuid);
  doc.contentSize = doc.content.size();
}

std::vector<DocumentData> Store::Documents(int64_t doctype, const std::string& owner) {
  // An empty owner switches the filter off and selects the documents of all owners; that is why
  // owner is bound twice here and in the other queries of this form. The id orders documents with
  // equal creation times.
  const std::string sql = std::string("SELECT ") + kDocumentColumns +
                          " FROM document WHERE doctype = ? AND (? = '' OR owner = ?) "
                          "ORDER BY created, id";
  // One transaction covers the documents and their attributes, so no other program can change the
  // attributes between the queries.
  Transaction tx(*this);
  std::vector<DocumentData> docs;
  Stmt all(db_, sql.c_str());
  all.Bind(0, doctype).Bind(1, owner).Bind(2, owner);
  while (all.Step()) docs.push_back(ReadDocument(all));
  for (DocumentData& d : docs) ReadAttributes(db_, d);
  tx.Commit();
  return docs;
}

std::vector<int64_t> Store::DocumentIds(int64_t doctype, const std::string& owner) {
  Stmt all(db_,
           "SELECT id FROM document WHERE doctype = ? AND (? = '' OR owner = ?) "
           "ORDER BY created, id");
  all.Bind(0, doctype).Bind(1, owner).Bind(2, owner);
  std::vector<int64_t> ids;
  while (all.Step()) ids.push_back(all.Int(0));
  return ids;
}

std::optional<DocumentData> Store::Document(int64_t id) {
  const std::string sql = std::string("SELECT ") + kDocumentColumns + " FROM document WHERE id = ?";
  Transaction tx(*this);
  Stmt one(db_, sql.c_str());
  // Leaving here rolls the transaction back, which costs nothing as it has written nothing.
  if (!one.Bind(0, id).Step()) return std::nullopt;
  DocumentData d = ReadDocument(one);
  ReadAttributes(db_, d);
  tx.Commit();
  return d;
}

LONG Store::PendingCount(int64_t doctype, const std::string& owner) {
  Stmt count(db_,
             "SELECT COUNT(*) FROM document WHERE doctype = ? AND state = ? "
             "AND (? = '' OR owner = ?)");
  // COUNT(*) yields one row even when nothing matches, so the result of Step needs no test.
  count.Bind(0, doctype).Bind(1, kStatePending).Bind(2, owner).Bind(3, owner).Step();
  return count.Long(0);
}

// ---- Transfer ---------------------------------------------------------------------

void Store::Log(int64_t id, const char* event) {
  // Opens no transaction: its callers run it inside theirs, so a log entry is committed or rolled
  // back with the state change it describes.
  Stmt log(db_, "INSERT INTO transfer_log(document, at, event) VALUES(?, ?, ?)");
  log.Bind(0, id).Bind(1, Now()).Bind(2, event).Run();
}

// Must run under the transfer lock, or it would take a document that another program is just
// sending for one left by a crash.
void Store::Recover() {
  Transaction tx(*this);
  std::vector<std::pair<int64_t, std::string>> stuck;
  {
    // The ids are collected first, because the updates below change the very state this query
    // searches by.
    Stmt find(db_, "SELECT id, uuid FROM document WHERE state = ?");
    find.Bind(0, kStateTransferring);
    while (find.Step()) stuck.emplace_back(find.Int(0), find.Text(1));
  }
  for (const auto& [id, uuid] : stuck) {
    // Deliver gives a file its final name only when it is complete. A crash after the rename but
    // before MarkSent therefore leaves the file and counts as sent; a crash before the rename
    // leaves at most a .tmp file, and the document becomes pending again.
    const bool delivered = FileExists(FinalPath(*this, uuid));
    Stmt set(db_, "UPDATE document SET state = ?, sent = ? WHERE id = ?");
    set.Bind(0, delivered ? kStateSent : kStatePending).Bind(1, delivered ? Now() : 0.0);
    set.Bind(2, id).Run();
    Log(id, delivered ? "recovered-sent" : "recovered-pending");
  }
  tx.Commit();
  // Only a document left in transfer can have left a temporary file, which
  // is only ever written under the transfer lock we hold. Removing just
  // those keeps a transfer from reading the whole delivery folder.
  for (const auto& [id, uuid] : stuck) unlink((FinalPath(*this, uuid) + ".tmp").c_str());
}

std::vector<int64_t> Store::ClaimList(int64_t doctype, const std::string& owner, LONG* expired) {
  Transaction tx(*this);
  {
    std::vector<int64_t> gone;
    // Expired documents are taken out first so that the second query no longer finds them. With a
    // current time of 45000.6, an expiry of 45000.5 has passed, 45000.7 has not, and 0 never does.
    Stmt find(db_,
              "SELECT id FROM document WHERE doctype = ? AND state = ? "
              "AND expiry > 0 AND expiry < ? AND (? = '' OR owner = ?)");
    find.Bind(0, doctype).Bind(1, kStatePending).Bind(2, Now()).Bind(3, owner).Bind(4, owner);
    while (find.Step()) gone.push_back(find.Int(0));
    for (const int64_t id : gone) {
      Stmt set(db_, "UPDATE document SET state = ? WHERE id = ?");
      set.Bind(0, kStateExpired).Bind(1, id).Run();
      Log(id, "expired");
    }
    if (expired) *expired = static_cast<LONG>(gone.size());
  }
  // The listed documents stay pending; BeginDocument claims them one by one, so a transfer that
  // stops early leaves the rest untouched.
  std::vector<int64_t> ids;
  Stmt find(db_,
            "SELECT id FROM document WHERE doctype = ? AND state = ? AND (? = '' OR owner = ?) "
            "ORDER BY created, id");
  find.Bind(0, doctype).Bind(1, kStatePending).Bind(2, owner).Bind(3, owner);
  while (find.Step()) ids.push_back(find.Int(0));
  tx.Commit();
  return ids;
}

bool Store::BeginDocument(int64_t id, DocumentData* doc) {
  Transaction tx(*this);
  const std::string sql = std::string("SELECT ") + kDocumentColumns +
                          ", content FROM document WHERE id = ? AND state = ?";
  Stmt find(db_, sql.c_str());
  // The state is tested again because the document may have changed since ClaimList; false tells
  // the caller to pass over it.
  if (!find.Bind(0, id).Bind(1, kStatePending).Step()) return false;
  *doc = ReadDocument(find);
  doc->content = find.Text(24);
  Stmt set(db_, "UPDATE document SET state = ? WHERE id = ?");
  set.Bind(0, kStateTransferring).Bind(1, id).Run();
  Log(id, "start");
  // Committed before Deliver writes a byte, so that after a crash the transferring state shows
  // Recover which document to look at.
  tx.Commit();
  // The row was read before the update, so the copy is brought into line by hand. Attributes are
  // not loaded by this method.
  doc->state = kStateTransferring;
  return true;
}

Delivery Store::Deliver(const DocumentData& doc, const std::function<bool(LONG)>& progress) {
  const std::string final = FinalPath(*this, doc.uuid);
  const std::string temp = final + ".tmp";
  // O_TRUNC lets a leftover temporary file of the same document be written over. The .tmp name
  // keeps an unfinished file apart from the finished .xml ones.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) Fail(kErrDelivery, "cannot create a delivery file");
  auto abandon = [&] {
    close(fd);
    unlink(temp.c_str());
  };
  size_t done = 0;
  // For 150000 bytes the chunks are 65536, 65536 and 18928, and progress hears 65536, 131072 and
  // 150000. Empty content still passes once, so progress is called with 0 and an empty file is
  // delivered.
  do {
    const size_t n = std::min(kChunk, doc.content.size() - done);
    size_t written = 0;
    while (written < n) {
      const ssize_t rc = write(fd, doc.content.data() + done + written, n - written);
      if (rc < 0 && errno == EINTR) continue;
      // n - written is above 0 here, so a result of 0 means no progress; treating it as a failure
      // avoids an endless loop.
      if (rc <= 0) {
        abandon();
        Fail(kErrDelivery, "cannot write a delivery file");
      }
      written += static_cast<size_t>(rc);
    }
    done += n;
    // A true result cancels. This is asked after the last chunk too, so a cancel still works until
    // the file gets its final name.
    if (progress(static_cast<LONG>(done))) {
      abandon();
      return Delivery::Cancelled;
    }
  } while (done < doc.content.size());
  // The content must be on disk before the rename. Otherwise a power cut could leave the final
  // name on an incomplete file, which Recover would count as sent.
  if (fsync(fd) != 0) {
    abandon();
    Fail(kErrDelivery, "cannot sync a delivery file");
  }
  // If close fails the rename is skipped. abandon is not used from here on because it would close
  // the descriptor a second time, and that number may by then belong to another file.
  if (close(fd) != 0 || rename(temp.c_str(), final.c_str()) != 0) {
    unlink(temp.c_str());
    Fail(kErrDelivery, "cannot finish a delivery file");
  }
  // From the rename on the document is in the delivery folder: a failing
  // folder sync must not make it go out a second time.
  return SyncFolder(OutboxFolder()) ? Delivery::Delivered : Delivery::DeliveredUnsynced;
}

void Store::MarkSent(int64_t id) {
  Transaction tx(*this);
  Stmt set(db_, "UPDATE document SET state = ?, sent = ? WHERE id = ?");
  set.Bind(0, kStateSent).Bind(1, Now()).Bind(2, id).Run();
  Log(id, "sent");
  tx.Commit();
}

void Store::ResetPending(int64_t id) {
  Transaction tx(*this);
  // The condition on the state keeps a document that is already sent or expired from becoming
  // pending and going out again.
  Stmt set(db_, "UPDATE document SET state = ? WHERE id = ? AND state = ?");
  set.Bind(0, kStatePending).Bind(1, id).Bind(2, kStateTransferring).Run();
  Log(id, "reset");
  tx.Commit();
}

bool Store::LockTransfer() {
  // A second call on the same store succeeds without locking again; locks are not counted, so a
  // single UnlockTransfer releases.
  if (lockFd_ >= 0) return true;
  const std::string path = root_ + "/transfer.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) Fail(kErrStorage, "cannot open the transfer lock");
  // An flock lock belongs to this open of the file, so another Store is refused even in the same
  // process, and the system drops the lock if the process dies. LOCK_NB returns at once instead of
  // waiting for the other transfer.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

void Store::UnlockTransfer() {
  if (lockFd_ < 0) return;
  // Closing the descriptor releases the lock. The file stays in place, since deleting it could let
  // two programs lock different files under the same name.
  close(lockFd_);
  lockFd_ = -1;
}

}  // namespace mailbox
